#pragma once
// "SedgeEngine.AudioModule.dll": SedgeEngine.AudioSource, SedgeEngine.AudioClip,
// SedgeEngine.AudioSettings and SedgeEngine.Experimental.Audio.AudioSampleProvider.
// The engine's audio module registers the calls; until it does, each raises
// System.MissingMethodException.
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Component.h"
#include "ScriptAPI/CoreModule/Playables.h"

namespace SedgeEngine
{
inline constexpr char kAudioModuleAssembly[] = "SedgeEngine.AudioModule.dll";

struct AudioClip : Object
{
    struct PCMReaderCallback : sr::TypedDelegate<PCMReaderCallback, void, sr::Array<float>*>
    {
    };
    struct PCMSetPositionCallback : sr::TypedDelegate<PCMSetPositionCallback, void, int32_t>
    {
    };

    PCMReaderCallback* m_PCMReaderCallback = nullptr;
    PCMSetPositionCallback* m_PCMSetPositionCallback = nullptr;

    static bool GetData(AudioClip* clip, sr::Array<float>* data, int32_t numSamples, int32_t samplesOffset);
    static bool SetData(AudioClip* clip, sr::Array<float>* data, int32_t numsamples, int32_t samplesOffset);
    static AudioClip* Construct_Internal();
    System::String* GetName();
    void CreateUserSound(System::String* name, int32_t lengthSamples, int32_t channels, int32_t frequency, bool stream);
    float get_length();
    int32_t get_samples();
    int32_t get_channels();

    bool GetData(sr::Array<float>* data, int32_t offsetSamples);
    bool SetData(sr::Array<float>* data, int32_t offsetSamples);
    static AudioClip* Create(System::String* name, int32_t lengthSamples, int32_t channels, int32_t frequency, bool stream);
    static AudioClip* Create(System::String* name, int32_t lengthSamples, int32_t channels, int32_t frequency, bool stream,
        PCMReaderCallback* pcmreadercallback, PCMSetPositionCallback* pcmsetpositioncallback);

    void add_m_PCMReaderCallback(PCMReaderCallback* value);
    void remove_m_PCMReaderCallback(PCMReaderCallback* value);
    void add_m_PCMSetPositionCallback(PCMSetPositionCallback* value);
    void remove_m_PCMSetPositionCallback(PCMSetPositionCallback* value);

    // Engine-called.
    void InvokePCMReaderCallback_Internal(sr::Array<float>* data);
    void InvokePCMSetPositionCallback_Internal(int32_t position);
};

struct AudioSource : Behaviour
{
    static void PlayHelper(AudioSource* source, uint64_t delay);
    void Play(double delay);
    void Play();
    void PlayDelayed(float delay);
    void Stop(bool stopOneShots);
    void Stop();
    void set_volume(float value);
    AudioClip* get_clip();
    void set_clip(AudioClip* value);
    void set_spatialBlend(float value);
    void set_mute(bool value);
    void set_minDistance(float value);
    static void PlayClipAtPosition(AudioClip* clip, Vector3 position, float volume);
    static void PlayClipAtPosition(AudioClip* clip, Vector3 position) { PlayClipAtPosition(clip, position, 1.0f); }
};

struct AudioSettings : System::Object
{
    struct AudioConfigurationChangedCallback : sr::TypedDelegate<AudioConfigurationChangedCallback, void, bool>
    {
    };
    static inline AudioConfigurationChangedCallback* OnAudioConfigurationChanged = nullptr;
    static void add_OnAudioConfigurationChanged(AudioConfigurationChangedCallback* value);
    static void remove_OnAudioConfigurationChanged(AudioConfigurationChangedCallback* value);
    // Engine-called with whether the output device changed.
    static void InvokeOnAudioConfigurationChanged(bool deviceWasChanged);
};

// The audio playable wrappers: one playable handle each, equal by handle.
struct AudioClipPlayable
{
    Playables::PlayableHandle m_Handle;
    static constexpr bool kPointerFree = true;
    Playables::PlayableHandle GetPlayableHandle() const { return m_Handle; }
    bool Equals(AudioClipPlayable other) const { return Playables::PlayableHandle::op_Equality(m_Handle, other.m_Handle); }
};

struct AudioMixerPlayable
{
    Playables::PlayableHandle m_Handle;
    static constexpr bool kPointerFree = true;
    Playables::PlayableHandle GetPlayableHandle() const { return m_Handle; }
    bool Equals(AudioMixerPlayable other) const { return Playables::PlayableHandle::op_Equality(m_Handle, other.m_Handle); }
};

void RegisterAudioModule(sr::Image* image);
}

namespace SedgeEngine::Experimental::Audio
{
struct AudioSampleProvider : System::Object
{
    struct SampleFramesHandler : sr::TypedDelegate<SampleFramesHandler, void, AudioSampleProvider*, uint32_t>
    {
    };
    // How a native consumer pulls frames: provider id, interleaved frames, frame count -> frames taken.
    struct ConsumeSampleFramesCallback : sr::TypedDelegate<ConsumeSampleFramesCallback, uint32_t, uint32_t, intptr_t, uint32_t>
    {
    };

    uint32_t m_Id = 0;
    SedgeEngine::Object* m_Owner = nullptr;
    SampleFramesHandler* sampleFramesAvailable = nullptr;
    SampleFramesHandler* sampleFramesOverflow = nullptr;

    uint32_t get_id() { return m_Id; }
    SedgeEngine::Object* get_owner() { return m_Owner; }
    void Dispose();
    void Finalize() override;

    static bool InternalRemove(uint32_t providerId);
    static void InternalSetScriptingPtr(uint32_t providerId, AudioSampleProvider* provider);
    // Engine-called with a frame count.
    void InvokeSampleFramesAvailable(int32_t sampleFrameCount);
    void InvokeSampleFramesOverflow(int32_t droppedSampleFrameCount);
};
}
