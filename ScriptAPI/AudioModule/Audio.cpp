/*
 * Implements audio clips, sources, settings and sample providers for scripts and registers these
 * types with the script runtime. Many methods pass straight to an engine call; the others check
 * arguments, convert array lengths to sample frames or put several calls in order. A clip made by
 * script is built in two steps, first the object and then its sound, with the callbacks attached
 * in between. Control also runs the other way: the Invoke methods raise delegates kept in fields
 * and do nothing when the field is null. A sample provider is known to the engine by a number,
 * which Dispose gives up and sets to zero.
 */
#include "ScriptAPI/AudioModule/Audio.h"

#include <algorithm>

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/CoreModule/Transform.h"

namespace SedgeEngine
{
namespace
{
// GetData and SetData are static on the engine side, so the clip appears in the text signature as
// an ordinary first parameter. In instance calls such as GetName() the object is passed too but is
// absent from the text.
sr::InternalCall<bool (*)(ScriptObjectPtr, sr::Array<float>*, int32_t, int32_t)> s_GetData(
    "SedgeEngine.AudioClip::GetData(SedgeEngine.AudioClip,System.Single[],System.Int32,System.Int32)");
sr::InternalCall<bool (*)(ScriptObjectPtr, sr::Array<float>*, int32_t, int32_t)> s_SetData(
    "SedgeEngine.AudioClip::SetData(SedgeEngine.AudioClip,System.Single[],System.Int32,System.Int32)");
sr::InternalCall<ScriptObjectPtr (*)()> s_Construct("SedgeEngine.AudioClip::Construct_Internal()");
sr::InternalCall<System::String* (*)(ScriptObjectPtr)> s_GetName("SedgeEngine.AudioClip::GetName()");
sr::InternalCall<void (*)(ScriptObjectPtr, System::String*, int32_t, int32_t, int32_t, bool)> s_CreateUserSound(
    "SedgeEngine.AudioClip::CreateUserSound(System.String,System.Int32,System.Int32,System.Int32,System.Boolean)");
sr::InternalCall<float (*)(ScriptObjectPtr)> s_GetLength("SedgeEngine.AudioClip::get_length()");
sr::InternalCall<int32_t (*)(ScriptObjectPtr)> s_GetSamples("SedgeEngine.AudioClip::get_samples()");
sr::InternalCall<int32_t (*)(ScriptObjectPtr)> s_GetChannels("SedgeEngine.AudioClip::get_channels()");

// Two separate ways to start a source: this one is static and takes an unsigned integer delay, the
// next is an instance call and takes a double, which may be negative. PlayDelayed depends on that
// sign.
sr::InternalCall<void (*)(ScriptObjectPtr, uint64_t)> s_PlayHelper(
    "SedgeEngine.AudioSource::PlayHelper(SedgeEngine.AudioSource,System.UInt64)");
sr::InternalCall<void (*)(ScriptObjectPtr, double)> s_Play("SedgeEngine.AudioSource::Play(System.Double)");
sr::InternalCall<void (*)(ScriptObjectPtr, bool)> s_Stop("SedgeEngine.AudioSource::Stop(System.Boolean)");
sr::InternalCall<void (*)(ScriptObjectPtr, float)> s_SetVolume("SedgeEngine.AudioSource::set_volume(System.Single)");
sr::InternalCall<ScriptObjectPtr (*)(ScriptObjectPtr)> s_GetClip("SedgeEngine.AudioSource::get_clip()");
sr::InternalCall<void (*)(ScriptObjectPtr, ScriptObjectPtr)> s_SetClip("SedgeEngine.AudioSource::set_clip(SedgeEngine.AudioClip)");
sr::InternalCall<void (*)(ScriptObjectPtr, float)> s_SetSpatialBlend("SedgeEngine.AudioSource::set_spatialBlend(System.Single)");
sr::InternalCall<void (*)(ScriptObjectPtr, bool)> s_SetMute("SedgeEngine.AudioSource::set_mute(System.Boolean)");
sr::InternalCall<void (*)(ScriptObjectPtr, float)> s_SetMinDistance("SedgeEngine.AudioSource::set_minDistance(System.Single)");

// Sample providers are addressed by number, so these calls need no provider object and can still
// be made while one is being finalized.
sr::InternalCall<bool (*)(uint32_t)> s_InternalRemove(
    "SedgeEngine.Experimental.Audio.AudioSampleProvider::InternalRemove(System.UInt32)");
sr::InternalCall<void (*)(uint32_t, ScriptObjectPtr)> s_InternalSetScriptingPtr(
    "SedgeEngine.Experimental.Audio.AudioSampleProvider::InternalSetScriptingPtr(System.UInt32,SedgeEngine.Experimental.Audio.AudioSampleProvider)");

// Turns a pointer into a reference once it is known not to be null. It lets a static method raise
// the script runtime's null reference error at a chosen point, before it has side effects.
template<class T>
T& NotNull(T* self)
{
    if (self == nullptr)
        sr::RaiseNullReference();
    return *self;
}

// Guards the two instance methods that divide by the channel count. When the count is zero or less
// it logs and returns true, and the caller then returns false without raising. For a clip named
// Step and what = "GetData" the text reads: AudioClip.GetData: the clip 'Step' has no data to
// access. A null name is shown as nothing between the quotes.
bool HasNoChannels(AudioClip& clip, const char* what)
{
    if (clip.get_channels() > 0)
        return false;
    System::String* name = clip.GetName();
    Debug::Log(sr::Str((std::string("AudioClip.") + what + ": the clip '" + (name ? sr::ToUtf8(name) : std::string()) + "' has no data to access.").c_str()));
    return true;
}
}

// Static form, reached from the instance overload below. Its numSamples counts frames, meaning one
// value for each channel, and not single floats.
bool AudioClip::GetData(AudioClip* clip, sr::Array<float>* data, int32_t numSamples, int32_t samplesOffset)
{
    return s_GetData()(clip, data, numSamples, samplesOffset);
}

bool AudioClip::SetData(AudioClip* clip, sr::Array<float>* data, int32_t numsamples, int32_t samplesOffset)
{
    return s_SetData()(clip, data, numsamples, samplesOffset);
}

// Yields a clip object that has no sound yet; CreateUserSound supplies it. Create runs the two in
// that order.
AudioClip* AudioClip::Construct_Internal() { return static_cast<AudioClip*>(s_Construct()()); }
System::String* AudioClip::GetName() { return s_GetName()(this); }
void AudioClip::CreateUserSound(System::String* name, int32_t lengthSamples, int32_t channels, int32_t frequency, bool stream)
{
    s_CreateUserSound()(this, name, lengthSamples, channels, frequency, stream);
}
float AudioClip::get_length() { return s_GetLength()(this); }
int32_t AudioClip::get_samples() { return s_GetSamples()(this); }
int32_t AudioClip::get_channels() { return s_GetChannels()(this); }

// Fills the caller's array from the clip, starting at offsetSamples, and returns the engine's
// result.
bool AudioClip::GetData(sr::Array<float>* data, int32_t offsetSamples)
{
    if (HasNoChannels(*this, "GetData"))
        return false;
    // The array length is a count of floats, so dividing by the channels gives whole frames: 4096
    // floats for a stereo clip are 2048 frames. The division drops a remainder, so 7 floats make 3
    // stereo frames. A null array counts as 0 frames and is still passed on.
    const int32_t frames = data != nullptr ? int32_t(data->get_Length() / get_channels()) : 0;
    return GetData(this, data, frames, offsetSamples);
}

// Copies the array into the clip from offsetSamples onwards. Missing channels give false, while a
// bad offset or array raises ArgumentException, so callers have two kinds of failure to handle.
// The channel check comes first because the later division needs a count above zero.
bool AudioClip::SetData(sr::Array<float>* data, int32_t offsetSamples)
{
    if (HasNoChannels(*this, "SetData"))
        return false;
    // The offset is counted in frames from 0. In a clip of 100 samples 99 is the last one
    // accepted, and 100 is refused even though nothing lies past it yet.
    if (offsetSamples < 0 || offsetSamples >= get_samples())
        sr::Raise<System::ArgumentException>("The offset must lie within the clip's samples.", "offsetSamples");
    // Must come before the length is used for the frame count, since that line reads data without
    // a test of its own.
    if (data == nullptr || data->get_Length() == 0)
        sr::Raise<System::ArgumentException>("The sample array must not be null or empty.", "data");
    // Whole frames only, as in GetData; an array shorter than one frame gives 0. The check that
    // follows adds in 64 bits, so a large offset plus a large count cannot wrap to a negative sum
    // and pass. With 100 samples, offset 90 and 10 frames end exactly at 100 and are accepted,
    // while offset 91 gives 101 and is refused.
    const int32_t frames = int32_t(data->get_Length() / get_channels());
    // The frames must end inside the clip, not run on round its start.
    if (int64_t(offsetSamples) + int64_t(frames) > int64_t(get_samples()))
        sr::Raise<System::ArgumentException>("The sample frames run past the end of the clip.", "data");
    return SetData(this, data, frames, offsetSamples);
}

// Short form without callbacks: the two nulls make the full version skip both subscriptions.
AudioClip* AudioClip::Create(System::String* name, int32_t lengthSamples, int32_t channels, int32_t frequency, bool stream)
{
    return Create(name, lengthSamples, channels, frequency, stream, nullptr, nullptr);
}

AudioClip* AudioClip::Create(System::String* name, int32_t lengthSamples, int32_t channels, int32_t frequency, bool stream,
    PCMReaderCallback* pcmreadercallback, PCMSetPositionCallback* pcmsetpositioncallback)
{
    // All arguments are checked before Construct_Internal runs, so a refused call leaves no
    // half-built clip behind. The checks run in parameter order and the first failure is the one
    // reported: a length of 0 together with 0 channels raises for lengthSamples.
    if (name == nullptr)
        sr::Raise<System::ArgumentNullException>("name");
    if (lengthSamples <= 0)
        sr::Raise<System::ArgumentException>("Length of created clip must be larger than 0", "lengthSamples");
    if (channels <= 0)
        sr::Raise<System::ArgumentException>("Number of channels in created clip must be greater than 0", "channels");
    if (frequency <= 0)
        sr::Raise<System::ArgumentException>("Frequency in created clip must be greater than 0", "frequency");
    AudioClip* clip = Construct_Internal();
    // The callbacks are attached before CreateUserSound, so handlers are already in place if the
    // engine asks for data or sets a position while it creates the sound. Attaching them
    // afterwards could lose those first calls. The stream flag is not compared with the callbacks.
    if (pcmreadercallback != nullptr)
        clip->add_m_PCMReaderCallback(pcmreadercallback);
    if (pcmsetpositioncallback != nullptr)
        clip->add_m_PCMSetPositionCallback(pcmsetpositioncallback);
    clip->CreateUserSound(name, lengthSamples, channels, frequency, stream);
    return clip;
}

// Each field holds the combined handlers of its event, and null means there are none. Adding and
// removing go through the shared event helpers instead of assigning the field, so one subscriber
// does not replace another.
void AudioClip::add_m_PCMReaderCallback(PCMReaderCallback* value) { CombineIntoEvent(m_PCMReaderCallback, value); }
void AudioClip::remove_m_PCMReaderCallback(PCMReaderCallback* value) { RemoveFromEvent(m_PCMReaderCallback, value); }
void AudioClip::add_m_PCMSetPositionCallback(PCMSetPositionCallback* value) { CombineIntoEvent(m_PCMSetPositionCallback, value); }
void AudioClip::remove_m_PCMSetPositionCallback(PCMSetPositionCallback* value) { RemoveFromEvent(m_PCMSetPositionCallback, value); }

// Entry point for the engine when it wants samples; the handlers receive the array itself and
// write into it.
void AudioClip::InvokePCMReaderCallback_Internal(sr::Array<float>* data)
{
    // The field is read once into a local, so the delegate that was tested is the one invoked,
    // even if a handler changes the subscription while it runs.
    if (PCMReaderCallback* callback = m_PCMReaderCallback)
        callback->Invoke(data);
}

// Companion to the reader callback that reports a position, with the same single read of the
// field.
void AudioClip::InvokePCMSetPositionCallback_Internal(int32_t position)
{
    if (PCMSetPositionCallback* callback = m_PCMSetPositionCallback)
        callback->Invoke(position);
}

void AudioSource::PlayHelper(AudioSource* source, uint64_t delay) { s_PlayHelper()(source, delay); }
void AudioSource::Play(double delay) { s_Play()(this, delay); }
// Immediate start, expressed as the helper with a delay of 0.
void AudioSource::Play() { PlayHelper(this, 0); }
void AudioSource::PlayDelayed(float delay) { s_Play()(this, delay < 0 ? 0.0 : -double(delay)); }
void AudioSource::Stop(bool stopOneShots) { s_Stop()(this, stopOneShots); }
// The plain form passes true, so it stops one-shot sounds along with the main clip.
void AudioSource::Stop() { Stop(true); }
void AudioSource::set_volume(float value) { s_SetVolume()(this, value); }
AudioClip* AudioSource::get_clip() { return static_cast<AudioClip*>(s_GetClip()(this)); }
void AudioSource::set_clip(AudioClip* value) { s_SetClip()(this, value); }
void AudioSource::set_spatialBlend(float value) { s_SetSpatialBlend()(this, value); }
void AudioSource::set_mute(bool value) { s_SetMute()(this, value); }
void AudioSource::set_minDistance(float value) { s_SetMinDistance()(this, value); }

// Plays a clip through a temporary object that is created, started and scheduled for destruction
// here. Nothing is returned, so the caller cannot stop the sound or change it afterwards.
void AudioSource::PlayClipAtPosition(AudioClip* clip, Vector3 position, float volume)
{
    // Without a clip nothing is made: an object made first would never be destroyed.
    NotNull(clip);
    GameObject* go = sr::New<GameObject>(sr::Str("One shot audio"));
    go->get_transform()->set_position(position);
    // AddComponent is asked for exactly AudioSource, which is what justifies the unchecked cast.
    auto* source = static_cast<AudioSource*>(go->AddComponent(Typed::TypeOf<AudioSource>()));
    // Clip, blend and volume are set before PlayHelper, so the sound starts with its final
    // settings and from the position given above.
    source->set_clip(clip);
    source->set_spatialBlend(1.0f);
    source->set_volume(volume);
    PlayHelper(source, 0);
    const float length = NotNull(clip).get_length();
    // The lifetime is the clip length times the time scale, with the scale held at 0.01 or more. A
    // clip of 3 seconds gives a delay of 3 at scale 1, 1.5 at scale 0.5 and 0.03 at scale 0.
    // Without the lower bound a paused game would ask for destruction with no delay at all.
    Object::Destroy(go, length * std::max(Time::get_timeScale(), 0.01f));
}

// The delegate is a static field shared by the whole program, so a subscription lasts until it is
// removed. An object that subscribes should unsubscribe before it goes away, or its handler keeps
// being called.
void AudioSettings::add_OnAudioConfigurationChanged(AudioConfigurationChangedCallback* value) { CombineIntoEvent(OnAudioConfigurationChanged, value); }
void AudioSettings::remove_OnAudioConfigurationChanged(AudioConfigurationChangedCallback* value) { RemoveFromEvent(OnAudioConfigurationChanged, value); }
void AudioSettings::InvokeOnAudioConfigurationChanged(bool deviceWasChanged)
{
    if (AudioConfigurationChangedCallback* handler = OnAudioConfigurationChanged)
        handler->Invoke(deviceWasChanged);
}
}

namespace SedgeEngine::Experimental::Audio
{
bool AudioSampleProvider::InternalRemove(uint32_t providerId) { return s_InternalRemove()(providerId); }
// Links the engine's provider to its script object; passing null, as Dispose does, breaks the
// link.
void AudioSampleProvider::InternalSetScriptingPtr(uint32_t providerId, AudioSampleProvider* provider)
{
    s_InternalSetScriptingPtr()(providerId, provider);
}

// May be called repeatedly: an id of 0 means already released, and only the finalizer suppression
// is then repeated. The id is cleared last because both engine calls need it. If one of them
// raises, the id stays set and finalization is not suppressed, so a later Dispose can try again.
void AudioSampleProvider::Dispose()
{
    if (m_Id != 0)
    {
        // The script pointer is cleared before any removal, so the engine stops referring to this
        // object while the id is still valid.
        InternalSetScriptingPtr(m_Id, nullptr);
        // Only a provider whose owner tests false is removed from the engine here. With an owner
        // that tests true, Dispose just unlinks the script object and leaves the provider itself
        // in place.
        if (!SedgeEngine::Object::op_Implicit(m_Owner))
            InternalRemove(m_Id);
        m_Id = 0;
    }
    // Outside the if, so a provider that never had an id is also spared a finalizer run with
    // nothing to do.
    sr::SuppressFinalize(this);
}

void AudioSampleProvider::Finalize()
{
    // Finalizers run in no fixed order, so the owner may already have been finalized. Clearing the
    // reference first means that the owner test in Dispose sees null and not such an object.
    m_Owner = nullptr;
    try
    {
        Dispose();
    }
    catch (...)
    {
        // Together with the call at the end this does the work of a finally block: the base
        // finalizer runs whether Dispose returns or raises, and the original exception then
        // continues.
        System::Object::Finalize();
        throw;
    }
    System::Object::Finalize();
}

// Raises the event with this provider as sender. The count arrives as a signed integer and is
// converted to the unsigned type that the handlers take.
void AudioSampleProvider::InvokeSampleFramesAvailable(int32_t sampleFrameCount)
{
    if (SampleFramesHandler* handler = sampleFramesAvailable)
        handler->Invoke(this, uint32_t(sampleFrameCount));
}

// Same path for frames that were dropped; the number passed on is the count lost and not the count
// available.
void AudioSampleProvider::InvokeSampleFramesOverflow(int32_t droppedSampleFrameCount)
{
    if (SampleFramesHandler* handler = sampleFramesOverflow)
        handler->Invoke(this, uint32_t(droppedSampleFrameCount));
}
}

namespace SedgeEngine
{
void RegisterAudioModule(sr::Image* image)
{
    // One flag for the process, set before the definitions, so repeated or nested calls return
    // without defining a type again.
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    const char* ns = "SedgeEngine";
    constexpr uint32_t kInternal = sr::kMethodPrivate;

    using C = AudioClip;
    using GetDataStatic = bool (*)(C*, sr::Array<float>*, int32_t, int32_t);
    using GetDataMember = bool (C::*)(sr::Array<float>*, int32_t);
    using CreateShort = C* (*)(System::String*, int32_t, int32_t, int32_t, bool);
    using CreateFull = C* (*)(System::String*, int32_t, int32_t, int32_t, bool, C::PCMReaderCallback*, C::PCMSetPositionCallback*);
    // GetData, SetData and Create each have two overloads, and the casts choose between them.
    // GetDataStatic and GetDataMember serve SetData as well because the signatures are identical,
    // so changing the parameters of one method means giving it an alias of its own. The
    // four-argument forms are registered as private and the two-argument forms as public.
    sr::DefineClass<C, Object>(image, ns, "AudioClip")
        .Field("m_PCMReaderCallback", &C::m_PCMReaderCallback, sr::kFieldPrivate)
        .Field("m_PCMSetPositionCallback", &C::m_PCMSetPositionCallback, sr::kFieldPrivate)
        .Method<static_cast<GetDataStatic>(&C::GetData)>("GetData", {"clip", "data", "numSamples", "samplesOffset"}, kInternal)
        .Method<static_cast<GetDataStatic>(&C::SetData)>("SetData", {"clip", "data", "numsamples", "samplesOffset"}, kInternal)
        .Method<&C::Construct_Internal>("Construct_Internal", {}, kInternal)
        .Method<&C::GetName>("GetName", {}, kInternal)
        .Method<&C::CreateUserSound>("CreateUserSound", {"name", "lengthSamples", "channels", "frequency", "stream"}, kInternal)
        .Method<&C::get_length>("get_length")
        .Method<&C::get_samples>("get_samples")
        .Method<&C::get_channels>("get_channels")
        .Method<static_cast<GetDataMember>(&C::GetData)>("GetData", {"data", "offsetSamples"})
        .Method<static_cast<GetDataMember>(&C::SetData)>("SetData", {"data", "offsetSamples"})
        .Method<static_cast<CreateShort>(&C::Create)>("Create", {"name", "lengthSamples", "channels", "frequency", "stream"})
        .Method<static_cast<CreateFull>(&C::Create)>("Create",
            {"name", "lengthSamples", "channels", "frequency", "stream", "pcmreadercallback", "pcmsetpositioncallback"})
        .Method<&C::add_m_PCMReaderCallback>("add_m_PCMReaderCallback", {"value"}, kInternal)
        .Method<&C::remove_m_PCMReaderCallback>("remove_m_PCMReaderCallback", {"value"}, kInternal)
        .Method<&C::add_m_PCMSetPositionCallback>("add_m_PCMSetPositionCallback", {"value"}, kInternal)
        .Method<&C::remove_m_PCMSetPositionCallback>("remove_m_PCMSetPositionCallback", {"value"}, kInternal)
        .Method<&C::InvokePCMReaderCallback_Internal>("InvokePCMReaderCallback_Internal", {"data"}, kInternal)
        .Method<&C::InvokePCMSetPositionCallback_Internal>("InvokePCMSetPositionCallback_Internal", {"position"}, kInternal);
    // NestedIn ties the delegate to AudioClip, matching its place in C++. The clip's own entry
    // comes first here, and the other nested delegates below keep the same order.
    sr::DefineClass<C::PCMReaderCallback, System::MulticastDelegate>(image, ns, "PCMReaderCallback")
        .NestedIn<C>()
        .Method<&C::PCMReaderCallback::Invoke>("Invoke", {"data"});
    sr::DefineClass<C::PCMSetPositionCallback, System::MulticastDelegate>(image, ns, "PCMSetPositionCallback")
        .NestedIn<C>()
        .Method<&C::PCMSetPositionCallback::Invoke>("Invoke", {"position"});

    using S = AudioSource;
    using PlayTimed = void (S::*)(double);
    using PlayNow = void (S::*)();
    using StopFull = void (S::*)(bool);
    using StopShort = void (S::*)();
    using AtPositionFull = void (*)(C*, Vector3, float);
    using AtPositionShort = void (*)(C*, Vector3);
    // The timed Play and the Stop that takes a flag are registered as private, while the forms
    // without arguments are public. Scripts therefore reach a delayed start through PlayDelayed,
    // which takes care of the sign.
    sr::DefineClass<S, Behaviour>(image, ns, "AudioSource")
        .Method<&S::PlayHelper>("PlayHelper", {"source", "delay"}, kInternal)
        .Method<static_cast<PlayTimed>(&S::Play)>("Play", {"delay"}, kInternal)
        .Method<static_cast<PlayNow>(&S::Play)>("Play")
        .Method<&S::PlayDelayed>("PlayDelayed", {"delay"})
        .Method<static_cast<StopFull>(&S::Stop)>("Stop", {"stopOneShots"}, kInternal)
        .Method<static_cast<StopShort>(&S::Stop)>("Stop")
        .Method<&S::set_volume>("set_volume", {"value"})
        .Method<&S::get_clip>("get_clip")
        .Method<&S::set_clip>("set_clip", {"value"})
        .Method<&S::set_spatialBlend>("set_spatialBlend", {"value"})
        .Method<&S::set_mute>("set_mute", {"value"})
        .Method<&S::set_minDistance>("set_minDistance", {"value"})
        .Method<static_cast<AtPositionFull>(&S::PlayClipAtPosition)>("PlayClipAtPosition", {"clip", "position", "volume"})
        .Method<static_cast<AtPositionShort>(&S::PlayClipAtPosition)>("PlayClipAtPosition", {"clip", "position"});

    // Both playables are value types with a private handle as their one registered field, and they
    // sit in the SedgeEngine.Audio namespace, unlike the classes around them.
    sr::DefineValueType<AudioClipPlayable>(image, "SedgeEngine.Audio", "AudioClipPlayable")
        .Field("m_Handle", &AudioClipPlayable::m_Handle, sr::kFieldPrivate)
        .Method<&AudioClipPlayable::GetPlayableHandle>("GetPlayableHandle")
        .Method<&AudioClipPlayable::Equals>("Equals", {"other"});
    sr::DefineValueType<AudioMixerPlayable>(image, "SedgeEngine.Audio", "AudioMixerPlayable")
        .Field("m_Handle", &AudioMixerPlayable::m_Handle, sr::kFieldPrivate)
        .Method<&AudioMixerPlayable::GetPlayableHandle>("GetPlayableHandle")
        .Method<&AudioMixerPlayable::Equals>("Equals", {"other"});

    using A = AudioSettings;
    // The event's delegate is entered with StaticField because it belongs to the class and not to
    // an instance. The invoking method is private, which leaves add and remove as the public side
    // of the event.
    sr::DefineClass<A, System::Object>(image, ns, "AudioSettings")
        .StaticField("OnAudioConfigurationChanged", &A::OnAudioConfigurationChanged, sr::kFieldPrivate)
        .Method<&A::add_OnAudioConfigurationChanged>("add_OnAudioConfigurationChanged", {"value"})
        .Method<&A::remove_OnAudioConfigurationChanged>("remove_OnAudioConfigurationChanged", {"value"})
        .Method<&A::InvokeOnAudioConfigurationChanged>("InvokeOnAudioConfigurationChanged", {"deviceWasChanged"}, kInternal);
    sr::DefineClass<A::AudioConfigurationChangedCallback, System::MulticastDelegate>(image, ns, "AudioConfigurationChangedCallback")
        .NestedIn<A>()
        .Method<&A::AudioConfigurationChangedCallback::Invoke>("Invoke", {"deviceWasChanged"});

    using P = Experimental::Audio::AudioSampleProvider;
    const char* experimental = "SedgeEngine.Experimental.Audio";
    // The two event fields and the methods that raise them are private. The public entries are the
    // id, the owner and Dispose.
    sr::DefineClass<P, System::Object>(image, experimental, "AudioSampleProvider")
        .Field("m_Id", &P::m_Id, sr::kFieldPrivate)
        .Field("m_Owner", &P::m_Owner, sr::kFieldPrivate)
        .Field("sampleFramesAvailable", &P::sampleFramesAvailable, sr::kFieldPrivate)
        .Field("sampleFramesOverflow", &P::sampleFramesOverflow, sr::kFieldPrivate)
        .Method<&P::get_id>("get_id")
        .Method<&P::get_owner>("get_owner")
        .Method<&P::Dispose>("Dispose")
        .Method<&P::InternalRemove>("InternalRemove", {"providerId"}, kInternal)
        .Method<&P::InternalSetScriptingPtr>("InternalSetScriptingPtr", {"providerId", "provider"}, kInternal)
        .Method<&P::InvokeSampleFramesAvailable>("InvokeSampleFramesAvailable", {"sampleFrameCount"}, kInternal)
        .Method<&P::InvokeSampleFramesOverflow>("InvokeSampleFramesOverflow", {"droppedSampleFrameCount"}, kInternal);
    sr::DefineClass<P::SampleFramesHandler, System::MulticastDelegate>(image, experimental, "SampleFramesHandler")
        .NestedIn<P>()
        .Method<&P::SampleFramesHandler::Invoke>("Invoke", {"provider", "sampleFrameCount"});
    sr::DefineClass<P::ConsumeSampleFramesCallback, System::MulticastDelegate>(image, experimental, "ConsumeSampleFramesCallback")
        .NestedIn<P>()
        .Method<&P::ConsumeSampleFramesCallback::Invoke>("Invoke", {"providerId", "interleavedSampleFrames", "sampleFrameCount"});
}
}
