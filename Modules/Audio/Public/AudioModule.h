#pragma once
// The engine's audio interface: how the player, script filters, video and the
// DSP graph reach audio without depending on its classes. The module sets it in
// the engine's audio slot (GetAudioInterface) when it starts.
#include <cstdint>

class MonoBehaviour;
struct AudioCustomFilter;
class AudioSampleProvider;
class AudioClip;
namespace SoundKit { class DSP; }

class IAudio
{
public:
    virtual ~IAudio() = default;
    virtual void SetPause(bool pause) = 0;
    virtual void SetApplicationPause(bool pause) = 0;
    virtual void FixedUpdate() = 0;
    virtual void Update() = 0;
    virtual uint64_t GetDSPClock() = 0;
    virtual int GetOutputSampleRate() = 0;
    virtual int GetDSPBufferSize() = 0;
    virtual void VideoPlaybackPlayerUpdate() = 0;
    virtual void VideoPlaybackEndOfFrame() = 0;
    virtual void VideoPlaybackSceneLoaded() = 0;
    virtual void VideoPlaybackPause() = 0;
    virtual void VideoPlaybackResume() = 0;
    virtual AudioClip* CreateClipFromURL(void* downloadProvider, const char* url, bool stream, bool secondFlag, int audioType) = 0;
    virtual bool IsStreamableURLType(const char* url) = 0;
    virtual SoundKit::DSP* GetOrCreateCustomFilterDSP(AudioCustomFilter* filter) = 0;
    virtual AudioCustomFilter* CreateCustomFilter(MonoBehaviour* behaviour) = 0;
    virtual void DestroyCustomFilter(AudioCustomFilter* filter) = 0;
    virtual SoundKit::DSP* GetCustomFilterDSP(AudioCustomFilter* filter) = 0;
    virtual int SetDSPBypass(SoundKit::DSP* dsp, bool bypass) = 0;
    virtual void Reserved19() = 0;
    virtual void Reserved20() = 0;
    virtual void Reserved21() = 0;
    virtual void ApplyAudioSettings(int loadMode) = 0;
    virtual bool SetOutputDevice(const uint8_t* identifier) = 0;
    virtual void SetSecondaryDeviceIdentifier(const uint8_t* identifier) = 0;
    virtual bool AcquireSampleProvider(uint32_t id, void* holder) = 0;
    virtual bool HasSampleProvider(uint32_t id) = 0;
    virtual void SetSampleProviderEnabled(AudioSampleProvider* provider, bool enabled) = 0;
    virtual uint32_t PullSampleFrames(AudioSampleProvider* provider, float* buffer, uint32_t floatCount) = 0;
    virtual int GetSampleProviderChannelCount(AudioSampleProvider* provider) = 0;
    virtual int GetSampleProviderSampleRate(AudioSampleProvider* provider) = 0;
    virtual bool IsAudioAvailable() = 0;
    virtual int GetNumOutputDrivers() = 0;
    virtual bool IsAudioDisabled() = 0;
};

// An object the module's five playback walkers (VideoPlaybackPlayerUpdate to
// VideoPlaybackResume) visit, in the order the objects were registered. Nothing
// in this player registers one: the walkers then do nothing.
class AudioPlaybackEntry
{
public:
    virtual ~AudioPlaybackEntry() = default;
    // The player-update walk clears `pending` of every entry and updates the active ones.
    virtual void PlayerUpdate() = 0;
    virtual void EndOfFrame() = 0;
    // The scene-loaded walk hands what the first returns to the second.
    virtual bool PlayingAtSceneLoad() = 0;
    virtual void SceneLoaded(bool playing) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;

    bool pending = false;
    bool active = false;
};
// The list lives while the module is started; false (nothing kept) when it is not.
bool RegisterAudioPlaybackEntry(AudioPlaybackEntry* entry);
void UnregisterAudioPlaybackEntry(AudioPlaybackEntry* entry);

// Start allocates the module and sets the audio slot; stop frees it and clears
// the slot. Each does nothing in the state it leads to.
void AudioModuleStart();
void AudioModuleStop();
bool IsAudioModuleStarted();

// The module's entry in the engine's module table: engine start-up starts it
// and installs its player-loop systems and pause handler, clean-up stops it.
struct ModuleCallbackTable;
void RegisterModule_Audio(ModuleCallbackTable& table);

// The player-loop hooks the module installs: the fixed step (when play mode is
// active in this frame) and the end of frame.
void AudioFixedUpdateHook(bool playModeActiveThisFrame);
void AudioEndOfFrameHook();
void VideoEndOfFrameHook(bool playerFlag, bool deviceAnswers);

// Set by the parts of the module that own the pieces the interface forwards to
// (custom filters, sample providers, clips from URLs); absent pieces answer
// null, false or 0.
struct AudioModuleParts
{
    SoundKit::DSP* (*getFilterDSP)(AudioCustomFilter* filter, bool create) = nullptr;
    AudioCustomFilter* (*createFilter)(MonoBehaviour* behaviour) = nullptr;
    void (*destroyFilter)(AudioCustomFilter* filter) = nullptr;
    bool (*acquireProvider)(uint32_t id, void* holder) = nullptr;
    bool (*hasProvider)(uint32_t id) = nullptr;
    void (*setProviderEnabled)(AudioSampleProvider* provider, bool enabled) = nullptr;
    uint32_t (*pullFrames)(AudioSampleProvider* provider, float* buffer, uint32_t floatCount) = nullptr;
    int (*providerChannels)(AudioSampleProvider* provider) = nullptr;
    int (*providerRate)(AudioSampleProvider* provider) = nullptr;
    AudioClip* (*createClipFromURL)(void* provider, const char* url, bool stream, bool secondFlag, int audioType) = nullptr;
    int (*audioTypeFromURL)(const char* url) = nullptr;
};
AudioModuleParts& GetAudioModuleParts();
