#pragma once
// AudioManager: owner of the sound kit for the whole engine. It opens and
// closes the kit, builds the channel-group tree every sound plays into, keeps
// the global volume, the two pauses and the DSP clock, drives the per-frame
// update and reports every failing kit call in one fixed way.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Modules/Audio/Public/AudioEffectInternal.h"
#include "Modules/Audio/Public/sound/SoundHandle.h"
#include "Platform/SoundKit/SoundKit.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Core/Containers/String.h"

class SoundManager;

// The project's audio settings as they are stored (class version 2).
struct AudioSettings
{
    float volume = 1.0f;                 // "m_Volume"
    float rolloffScale = 1.0f;           // "Rolloff Scale"
    float dopplerFactor = 1.0f;          // "Doppler Factor"
    int defaultSpeakerMode = 2;          // "Default Speaker Mode"
    int sampleRate = 0;                  // "m_SampleRate"
    int dspBufferSize = 0;               // "m_DSPBufferSize"
    int virtualVoiceCount = 512;         // "m_VirtualVoiceCount"
    int realVoiceCount = 32;             // "m_RealVoiceCount"
    std::string spatializerPlugin;       // "m_SpatializerPlugin"
    std::string ambisonicDecoderPlugin;  // "m_AmbisonicDecoderPlugin"
    bool disableAudio = false;           // "m_DisableAudio"
    bool virtualizeEffects = true;       // "m_VirtualizeEffects"
    int requestedDSPBufferSize = 0;      // "m_RequestedDSPBufferSize"

    void CheckConsistency();

    // Plug-in names are stored as engine strings.
    template<class TransferFunction>
    static void TransferName(TransferFunction& transfer, std::string& name, const char* key)
    {
        core::string stored(name.c_str());
        transfer.Transfer(stored, key);
        if constexpr (TransferFunction::IsReading())
            name.assign(stored.c_str(), stored.size());
    }

    // Transfer order of the stored form; written with version 1 or older,
    // the requested buffer length is the stored buffer length.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer, int readVersion)
    {
        transfer.Transfer(volume, "m_Volume");
        transfer.Transfer(rolloffScale, "Rolloff Scale");
        transfer.Transfer(dopplerFactor, "Doppler Factor");
        transfer.Transfer(defaultSpeakerMode, "Default Speaker Mode");
        transfer.Transfer(sampleRate, "m_SampleRate");
        transfer.Transfer(dspBufferSize, "m_DSPBufferSize");
        transfer.Transfer(virtualVoiceCount, "m_VirtualVoiceCount");
        transfer.Transfer(realVoiceCount, "m_RealVoiceCount");
        TransferName(transfer, spatializerPlugin, "m_SpatializerPlugin");
        TransferName(transfer, ambisonicDecoderPlugin, "m_AmbisonicDecoderPlugin");
        transfer.Transfer(disableAudio, "m_DisableAudio");
        transfer.Transfer(virtualizeEffects, "m_VirtualizeEffects");
        transfer.Align();
        if (readVersion <= 1)
            requestedDSPBufferSize = dspBufferSize;
        else
            transfer.Transfer(requestedDSPBufferSize, "m_RequestedDSPBufferSize");
    }
};

// The record every internal effect reads on the mixer thread. The mixer's
// master unit is the only writer of the clock; the main thread writes the rest.
// All fields are atomics so that neither side reads a torn value.
struct AudioHostInfo
{
    std::atomic<uint64_t> dspClock{ 0 };
    std::atomic<uint32_t> flags{ 0 };     // bit 0 updated, bit 1 player paused
    std::atomic<uint32_t> sampleRate{ 0 };
    std::atomic<uint32_t> dspBufferLength{ 0 };
};

// What the manager needs of an audio source; sources register themselves.
class IAudioManagedSource
{
public:
    virtual ~IAudioManagedSource() = default;
    virtual SoundKit::Channel* GetStartChannel() = 0;
    virtual double GetStartDelay() const = 0;
    virtual void SetStartScheduled(uint64_t startClock) = 0;
    virtual void UpdatePauseState() = 0;
    // Whether the channel waiting to start still exists, and how a scheduled
    // start reaches it; sources whose channel may not have a kit channel yet
    // override both.
    virtual bool HasStartChannel() { return GetStartChannel() != nullptr; }
    virtual void ScheduleStart(uint64_t startClock);
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void ReleaseKitResources() {}
    virtual void ReloadAfterReset() {}
};

class IAudioManagedListener
{
public:
    virtual ~IAudioManagedListener() = default;
    // What sources read of the listener they hear through: its position and
    // velocity at its last update, and its world-to-local matrix (16 floats,
    // column major).
    virtual SoundKit::Vector GetListenerPosition() const { return {}; }
    virtual SoundKit::Vector GetListenerVelocity() const { return {}; }
    virtual const float* GetListenerMatrix() const { return nullptr; }
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void ReleaseKitResources() {}
    virtual void ApplyAfterReset() {}
};

// Told when the kit opens and when it closes.
class IAudioKitObserver
{
public:
    virtual ~IAudioKitObserver() = default;
    virtual void OnKitOpening(class AudioManager& manager) = 0;
    virtual void OnKitClosing() = 0;
};

// One failing kit call, logged as "%s(%d) : Error executing %s (%s)".
void ReportFMODCall(int result, const char* file, int line, const char* callText);
#define FMOD_ASSERT(x) \
    do { int fmodResult_ = (x); if (fmodResult_ != SoundKit::kOK) ReportFMODCall(fmodResult_, __FILE__, __LINE__, #x); } while (0)

// The global manager in slot 3 of the manager table, read from the global
// managers file. Tools and tests that drive the kit on their own make one
// outside the object system with the default constructor.
class AudioManager : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(AudioManager, GlobalGameManager)
public:
    AudioManager();
    AudioManager(MemLabelId label, ObjectCreationMode mode);
    ~AudioManager() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    AudioSettings& GetSettings() { return m_Settings; }
    const AudioSettings& GetSettings() const { return m_Settings; }
    // Changes every time the kit opens (0 while closed): objects made on one
    // opening of the kit must not be released on another.
    uint32_t GetKitGeneration() const { return m_KitGeneration; }
    void Reset() override { Super::Reset(); m_Settings = AudioSettings(); m_RequestedDevice = {}; m_SecondaryDevice = {}; }
    void CheckConsistency() override { Super::CheckConsistency(); m_Settings.CheckConsistency(); }

    // Applies the settings: opens the kit, reopens it when the configuration changed.
    void AwakeFromLoad(AwakeFromLoadMode mode = kDefaultAwakeFromLoad) override;
    void CleanupBeforeDestroy() override;

    bool InitFMOD(SoundKit::OutputType outputType);
    bool InitOutput(bool firstPass, SoundKit::OutputType outputType);
    void CloseFMOD();
    void ReloadFMODSounds(SoundKit::OutputType* outputBefore = nullptr);
    void RerouteReverb();

    // The frame's scaled and unscaled delta times drive the mixers' transitions.
    void Update(float deltaTime = 0.0f, float unscaledDeltaTime = 0.0f);
    void FixedUpdate();
    void SetPause(bool pause);
    void SetApplicationPause(bool pause);
    bool GetPause() const { return m_ListenerPause; }
    bool GetApplicationPause() const { return m_ApplicationPause; }

    uint64_t GetDSPClock() const;
    int GetOutputSampleRate() const;
    int GetDSPBufferSize() const;
    int GetNumOutputDrivers() const;
    uint64_t GetTotalPausedClock() const { return m_TotalPausedClock; }
    uint64_t GetPauseStartClock() const { return m_PauseStartClock; }

    // The sound of a clip fed by a registered web download, made through the
    // sound manager; null (with the kit's error kept as the last error) when the
    // kit cannot make it.
    SoundHandle::Instance* CreateFMODSound(uint32_t webStreamHandle, uint32_t soundType, SoundKit::SoundFormat format, int frequency,
        int channels, bool stream, bool compressed, class SampleClip* clip);
    bool SetOutputDevice(const uint8_t* identifier);
    void SetSecondaryDeviceIdentifier(const uint8_t* identifier);
    void UpdateListener(const SoundKit::Vector& position, const SoundKit::Vector& velocity,
        const SoundKit::Vector& up, const SoundKit::Vector& forward);

    SoundKit::System* GetFMODSystem() const { return m_FMODSystem; }
    SoundKit::ChannelGroup* GetChannelGroup_FMODMaster() const { return m_ChannelGroup_FMODMaster; }
    SoundKit::ChannelGroup* GetChannelGroup_FX_IgnoreVolume() const { return m_ChannelGroup_FX_IgnoreVol; }
    SoundKit::ChannelGroup* GetChannelGroup_FX_UseVolume() const { return m_ChannelGroup_FX_UseVol; }
    SoundKit::ChannelGroup* GetChannelGroup_NoFX_IgnoreVolume() const { return m_ChannelGroup_NoFX_IgnoreVol; }
    SoundKit::ChannelGroup* GetChannelGroup_NoFX_UseVolume() const { return m_ChannelGroup_NoFX_UseVol; }
    // The group a source routes into by its two flags.
    SoundKit::ChannelGroup* GetRoutingGroup(bool bypassListenerEffects, bool ignoreListenerVolume) const;
    SoundKit::DSP* GetMasterDSP() const { return m_MasterDSP; }
    // The internal output recorder made at start-up (null while the kit is closed).
    SoundKit::Output* GetRecorderOutput() const { return m_RecorderOutput; }
    // What the output's init gets for the platform: the audio-session mode
    // (int32), then "Force IOS Speakers When Recording" and "mix with others" (a byte each).
    const uint8_t* GetPlatformOutputData() const { return m_PlatformOutputData; }
    AudioHostInfo& GetHostInfo() { return m_HostInfo; }
    // Effects offered by plug-in libraries (refreshed by GetEffectDefinitions).
    std::vector<AudioEffectInternal*>& GetEffectList() { return m_EffectList; }
    // The record effects that need spatializer data but are not spatializers
    // share; its listener matrix follows the last registered listener.
    SedgeAudioSpatializerData& GetSharedSpatializerData() { return m_SharedSpatializerData; }

    bool IsAudioDisabled() const { return m_Settings.disableAudio; }
    bool IsEmulatedOutput() const { return m_EmulatedOutput; }
    const std::string& GetLastFMODErrorString() const { return m_LastErrorString; }
    int GetLastFMODErrorCode() const { return m_LastErrorCode; }

    // Source, listener and observer lists.
    void AddPlayingSource(IAudioManagedSource* source);
    void AddWaitingSource(IAudioManagedSource* source);
    void RemoveSource(IAudioManagedSource* source);
    void AddListener(IAudioManagedListener* listener);
    void RemoveListener(IAudioManagedListener* listener);
    void AddKitObserver(IAudioKitObserver* observer) { m_Observers.push_back(observer); }
    // Reverb zones: applied every frame, set up after a reopen, released on close.
    void AddReverbZone(class AudioReverbZone* zone);
    void RemoveReverbZone(class AudioReverbZone* zone);
    // Audio outputs of playable graphs, whose audio playables' groups are
    // released when the kit closes.
    void AddPlayableOutput(struct AudioPlayableOutput* output);
    void RemovePlayableOutput(struct AudioPlayableOutput* output);
    // Mixers: updated every frame, their runtimes released when the kit closes.
    void AddMixer(class AudioMixer* mixer);
    void RemoveMixer(class AudioMixer* mixer);
    const std::vector<class AudioMixer*>& GetMixers() const { return m_Mixers; }
    const std::vector<IAudioManagedSource*>& GetPlayingSources() const { return m_PlayingSources; }
    bool IsWaitingSource(const IAudioManagedSource* source) const;
    void RemoveWaitingSource(IAudioManagedSource* source);
    // The channel group a mixer group plays into, by the group's instance ID;
    // the mixer registers its groups here.
    void SetMixerGroupChannelGroup(int32_t instanceID, SoundKit::ChannelGroup* group);
    SoundKit::ChannelGroup* GetMixerGroupChannelGroup(int32_t instanceID) const;
    bool IsPlayingSource(const IAudioManagedSource* source) const;
    // The listener sources hear through: the one that joined last; null when none.
    IAudioManagedListener* GetActiveListener() const { return m_Listeners.empty() ? nullptr : m_Listeners.back(); }
    size_t GetListenerCount() const { return m_Listeners.size(); }

    // Where the DSP-clock of a scheduled start lands: a positive delay is a
    // time on the audio timeline, shifted by the time spent paused; a negative
    // one counts from the current clock.
    static uint64_t ScheduledStartClock(double delay, int rate, uint64_t totalPausedClock, uint64_t currentClock);

    // The engine-wide configuration-change listeners (device changes and resets).
    using ConfigurationChangedCallback = std::function<void(bool deviceWasChanged)>;
    void AddConfigurationChangedCallback(ConfigurationChangedCallback callback) { m_ConfigCallbacks.push_back(std::move(callback)); }
    void RequestReset() { m_ResetRequested = true; }
    void SetConfigurationChanged(bool deviceChanged) { m_ConfigurationChanged = true; m_DeviceWasChanged = m_DeviceWasChanged || deviceChanged; }
    void DeliverConfigurationChanged();

    // The player's pause state, as the host record's bit 1 reports it.
    void SetPlayerPaused(bool paused) { m_PlayerPaused = paused; }

    // The kit's system callback (device list changes).
    static SoundKit::Result SystemCallback(SoundKit::System* system, int type, void* data1, void* data2);

    struct ActiveConfig
    {
        int speakerMode = 2, sampleRate = 0, dspBufferSize = 0, virtualVoices = 512, realVoices = 32;
    };
    const ActiveConfig& GetActiveConfig() const { return m_Active; }

private:
    bool CheckStartup(int result, const char* message);
    void EvaluatePause();
    void StartWaitingSources();
    void DestroyGroups();

    AudioSettings m_Settings;
    SoundKit::System* m_FMODSystem = nullptr;
    SoundKit::ChannelGroup* m_ChannelGroup_FMODMaster = nullptr;
    SoundKit::ChannelGroup* m_ChannelGroup_FX_IgnoreVol = nullptr;
    SoundKit::ChannelGroup* m_ChannelGroup_FX_UseVol = nullptr;
    SoundKit::ChannelGroup* m_ChannelGroup_NoFX_IgnoreVol = nullptr;
    SoundKit::ChannelGroup* m_ChannelGroup_NoFX_UseVol = nullptr;
    SoundKit::DSP* m_MasterDSP = nullptr;
    SoundKit::Output* m_RecorderOutput = nullptr;
    uint8_t m_PlatformOutputData[6] = {};
    ActiveConfig m_Active;
    int m_LastRequestedDSPBufferSize = 0;
    int m_DeviceDefaultDSPBufferSize = -1;
    float m_AppliedVolume = 1.0f;
    unsigned m_DriverCaps = 0;
    int m_DriverSpeakerMode = 2;
    struct DeviceId { uint8_t bytes[16] = {}; };
    DeviceId m_RequestedDevice, m_SecondaryDevice;
    bool m_ListenerPause = false, m_ApplicationPause = false;
    bool m_ConfigurationChanged = false, m_DeviceWasChanged = false, m_ResetRequested = false;
    int m_ConfigNotificationDepth = 0;
    bool m_EmulatedOutput = false;
    // Set by InitOutput when its output lists no device (a machine without audio).
    bool m_OutputHadNoDevice = false;
    bool m_PlayerPaused = false;
    uint64_t m_PauseStartClock = 0, m_TotalPausedClock = 0;
    std::string m_LastErrorString;
    int m_LastErrorCode = 0;
    std::vector<IAudioManagedSource*> m_PlayingSources;
    std::vector<IAudioManagedSource*> m_WaitingSources;
    std::vector<IAudioManagedListener*> m_Listeners;
    std::vector<IAudioKitObserver*> m_Observers;
    std::map<int32_t, SoundKit::ChannelGroup*> m_MixerGroupChannelGroups;
    uint32_t m_KitGeneration = 0;
    std::vector<ConfigurationChangedCallback> m_ConfigCallbacks;
    AudioHostInfo m_HostInfo;
    std::vector<AudioEffectInternal*> m_EffectList;
    std::vector<class AudioReverbZone*> m_ReverbZones;
    std::vector<struct AudioPlayableOutput*> m_PlayableOutputs;
    std::vector<class AudioMixer*> m_Mixers;
    SedgeAudioSpatializerData m_SharedSpatializerData;
    // The sound manager made at start-up when no other was installed.
    SoundManager* m_OwnSoundManager = nullptr;
};

template<class TransferFunction>
void AudioManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    int readVersion = 2;
    if constexpr (requires { transfer.DeclareVersion(2); })
        transfer.DeclareVersion(2);
    if constexpr (requires { transfer.StoredVersionAtMost(1); })
        if (transfer.StoredVersionAtMost(1))
            readVersion = 1;
    m_Settings.Transfer(transfer, readVersion);
}

// The manager the engine uses: the one installed with SetAudioManager, else
// the one in slot 3 of the manager table; null when none.
AudioManager* GetAudioManagerPtr();
void SetAudioManager(AudioManager* manager);
AudioManager& GetAudioManager();
SoundKit::System* GetFMODSystem();

// The kit's file callbacks over the engine's file accessor, and its rolloff
// callback (the engine computes attenuation itself).
namespace AudioKitCallbacks
{
SoundKit::Result FileOpen(const char* name, int unicode, unsigned* fileSize, void** handle, void** userData);
SoundKit::Result FileClose(void* handle, void* userData);
SoundKit::Result FileRead(void* handle, void* buffer, unsigned sizeBytes, unsigned* bytesRead, void* userData);
SoundKit::Result FileSeek(void* handle, unsigned position, void* userData);
float Rolloff(SoundKit::Channel* channel, float distance);
// The kit's memory under the label of its memory type.
MemLabelId MemoryLabelIdForType(unsigned type);
const char* MemoryLabelForType(unsigned type);
void* MemoryAlloc(unsigned size, unsigned type);
void* MemoryRealloc(void* block, unsigned size, unsigned type);
void MemoryFree(void* block, unsigned type);
} // namespace AudioKitCallbacks
