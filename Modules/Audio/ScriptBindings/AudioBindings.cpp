/*
 * Exposes audio clips, sources and sample providers to scripts as plain functions. Clip and source
 * calls first turn the script object into its native one through SelfOrRaise, which yields a
 * reference, so there is no null to test; provider calls work by numeric id instead. The functions
 * check or convert arguments where needed and leave the work to the native classes. Nothing can be
 * called until the Register functions at the end have bound each function to its script name.
 */
#include "Modules/Audio/ScriptBindings/AudioBindings.h"

#include <cstdint>

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioSampleProvider.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"

namespace
{
// The legacy delay argument of Play counts samples at this rate.
constexpr double kLegacyDelayRate = 44100.0;

// The float elements of a script array, when it holds `floats` of them.
float* FloatsOrNull(System::Array* array, uint64_t floats)
{
    // A longer array is accepted, a shorter one is not. A request for 0 floats also gives null, so
    // no element address is taken from an array that may be empty, and the callers return false
    // for it.
    if (array == nullptr || ScriptingArrayElementSize(array) != sizeof(float) || ScriptingArrayLength(array) < floats)
        return nullptr;
    return floats == 0 ? nullptr : static_cast<float*>(ManagedArrayElementAddress(array, 0, sizeof(float)));
}

bool AudioClip_GetData(ScriptingObjectPtr self, System::Array* data, int32_t samples, int32_t offset)
{
    // The float count is computed in 64 bits: 1024 frames of a stereo clip need 2048 floats, and
    // 1,500,000,000 frames need 3,000,000,000, more than an int32 holds. Negative counts are
    // refused first, as the unsigned conversion would make them huge. A channel count below 1 is
    // taken as 1.
    AudioClip& clip = SelfOrRaise<AudioClip>(self);
    if (IsAudioOff() || samples < 0)
        return false;
    // The array must hold every channel of every frame asked for.
    float* values = FloatsOrNull(data, uint64_t(samples) * uint64_t(std::max(clip.GetChannelCount(), 1)));
    return values != nullptr && clip.GetData(values, samples, offset);
}

// Refuses a range that leaves the clip as a whole instead of cutting it short. With 1000 frames in
// the clip, 100 frames at offset 900 end exactly at 1000 and pass; 101 are refused with an error.
// The sum is made in 64 bits so that it cannot wrap.
bool AudioClip_SetData(ScriptingObjectPtr self, System::Array* data, int32_t samples, int32_t offset)
{
    AudioClip& clip = SelfOrRaise<AudioClip>(self);
    if (IsAudioOff() || samples < 0)
        return false;
    // Frames past the clip's end would be written round its start.
    if (offset < 0 || uint64_t(offset) + uint64_t(samples) > uint64_t(clip.GetSampleCount()))
    {
        ErrorStringObject("AudioClip.SetData: the sample frames run past the end of the clip.", &clip);
        return false;
    }
    float* values = FloatsOrNull(data, uint64_t(samples) * uint64_t(std::max(clip.GetChannelCount(), 1)));
    return values != nullptr && clip.SetData(values, samples, offset);
}

ScriptingObjectPtr AudioClip_Construct_Internal()
{
    AudioClip* clip = Object::Produce<AudioClip>();
    if (clip == nullptr)
        return nullptr;
    // The new clip is reset and awakened before its wrapper is made, so scripts never hold one
    // that has skipped either step.
    clip->Reset();
    clip->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return ScriptingWrapperFor(static_cast<Object*>(clip));
}

System::String* AudioClip_GetName(ScriptingObjectPtr self)
{
    AudioClip& clip = SelfOrRaise<AudioClip>(self);
    const char* name = clip.GetName();
    // A missing and an empty name both reach the script as a null string, not as an empty one.
    return name != nullptr && name[0] != '\0' ? ScriptingStringFromCStr(name) : nullptr;
}

void AudioClip_CreateUserSound(ScriptingObjectPtr self, System::String* name, int32_t lengthSamples, int32_t channels, int32_t frequency, bool stream)
{
    // The character pointer is meant for the length of this call only.
    SelfOrRaise<AudioClip>(self).CreateUserSound(ManagedStringToNative(name).c_str(), lengthSamples, channels, frequency, stream);
}

float AudioClip_get_length(ScriptingObjectPtr self) { return SelfOrRaise<AudioClip>(self).GetLengthSeconds(); }
// Counts frames, the unit SetData checks its range in, so it is not multiplied by the channels.
int32_t AudioClip_get_samples(ScriptingObjectPtr self) { return int32_t(SelfOrRaise<AudioClip>(self).GetSampleCount()); }
int32_t AudioClip_get_channels(ScriptingObjectPtr self) { return SelfOrRaise<AudioClip>(self).GetChannelCount(); }

// Turns the old sample delay into the time that Play takes: 44100 becomes -1.0 and 22050 becomes
// -0.5, whatever the clip's own frequency. A delay of 0 gives a zero time and no warning; any
// other delay warns and still plays.
void AudioSource_PlayHelper(ScriptingObjectPtr self, uint64_t delay)
{
    AudioSource& source = SelfOrRaise<AudioSource>(self);
    if (delay != 0)
        WarningStringObject("Delayed playback via the optional argument of Play is deprecated. Use PlayDelayed instead!", &source);
    // The delay counts from now, as PlayDelayed's does: a negative time.
    source.Play(-double(delay) / kLegacyDelayRate);
}

// The time is passed on unchanged, so its sign keeps the meaning it has for PlayHelper: negative
// counts from now.
void AudioSource_Play(ScriptingObjectPtr self, double time) { SelfOrRaise<AudioSource>(self).Play(time); }
void AudioSource_Stop(ScriptingObjectPtr self, bool stopOneShots) { SelfOrRaise<AudioSource>(self).Stop(stopOneShots); }
void AudioSource_set_volume(ScriptingObjectPtr self, float volume) { SelfOrRaise<AudioSource>(self).SetVolume(volume); }

ScriptingObjectPtr AudioSource_get_clip(ScriptingObjectPtr self)
{
    AudioClip* clip = SelfOrRaise<AudioSource>(self).GetAudioClip();
    // A source without a clip gives the script null; no wrapper is asked for.
    return clip ? ScriptingWrapperFor(static_cast<Object*>(clip)) : nullptr;
}

void AudioSource_set_clip(ScriptingObjectPtr self, ScriptingObjectPtr clip)
{
    // Unlike self, the clip may be absent, so it is looked up as a pointer and handed on even when
    // null.
    SelfOrRaise<AudioSource>(self).SetAudioClip(NativeOrNull<AudioClip>(clip));
}

void AudioSource_set_spatialBlend(ScriptingObjectPtr self, float blend) { SelfOrRaise<AudioSource>(self).SetSpatialBlend(blend); }
void AudioSource_set_mute(ScriptingObjectPtr self, bool mute) { SelfOrRaise<AudioSource>(self).SetMute(mute); }
void AudioSource_set_minDistance(ScriptingObjectPtr self, float distance) { SelfOrRaise<AudioSource>(self).SetMinDistance(distance); }
bool AudioSampleProvider_InternalRemove(uint32_t providerId) { return AudioSampleProvider::Destroy(providerId); }

void AudioSampleProvider_InternalSetScriptingPtr(uint32_t providerId, ScriptingObjectPtr provider)
{
    // An id that no longer names a provider is ignored without an error. A successful Acquire must
    // be matched by the Release below, after the last use of the pointer.
    if (AudioSampleProvider* native = AudioSampleProvider::Acquire(providerId))
    {
        native->SetScriptObject(provider);
        native->Release();
    }
}
} // namespace

// The strings must match the script side's class and method names, and each function's parameters
// the script declaration. Renaming or changing either side means changing both.
void RegisterBindings_SedgeEngine_AudioClip()
{
    AddInternalCall("SedgeEngine.AudioClip::GetData", &AudioClip_GetData);
    AddInternalCall("SedgeEngine.AudioClip::SetData", &AudioClip_SetData);
    AddInternalCall("SedgeEngine.AudioClip::Construct_Internal", &AudioClip_Construct_Internal);
    AddInternalCall("SedgeEngine.AudioClip::GetName", &AudioClip_GetName);
    AddInternalCall("SedgeEngine.AudioClip::CreateUserSound", &AudioClip_CreateUserSound);
    AddInternalCall("SedgeEngine.AudioClip::get_length", &AudioClip_get_length);
    AddInternalCall("SedgeEngine.AudioClip::get_samples", &AudioClip_get_samples);
    AddInternalCall("SedgeEngine.AudioClip::get_channels", &AudioClip_get_channels);
}

void RegisterBindings_SedgeEngine_AudioSource()
{
    AddInternalCall("SedgeEngine.AudioSource::PlayHelper", &AudioSource_PlayHelper);
    AddInternalCall("SedgeEngine.AudioSource::Play", &AudioSource_Play);
    AddInternalCall("SedgeEngine.AudioSource::Stop", &AudioSource_Stop);
    AddInternalCall("SedgeEngine.AudioSource::set_volume", &AudioSource_set_volume);
    AddInternalCall("SedgeEngine.AudioSource::get_clip", &AudioSource_get_clip);
    AddInternalCall("SedgeEngine.AudioSource::set_clip", &AudioSource_set_clip);
    AddInternalCall("SedgeEngine.AudioSource::set_spatialBlend", &AudioSource_set_spatialBlend);
    AddInternalCall("SedgeEngine.AudioSource::set_mute", &AudioSource_set_mute);
    AddInternalCall("SedgeEngine.AudioSource::set_minDistance", &AudioSource_set_minDistance);
}

void RegisterBindings_SedgeEngine_Experimental_Audio_AudioSampleProvider()
{
    AddInternalCall("SedgeEngine.Experimental.Audio.AudioSampleProvider::InternalRemove", &AudioSampleProvider_InternalRemove);
    AddInternalCall("SedgeEngine.Experimental.Audio.AudioSampleProvider::InternalSetScriptingPtr", &AudioSampleProvider_InternalSetScriptingPtr);
}
