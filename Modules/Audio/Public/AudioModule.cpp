/*
 * Puts one object behind the engine's audio interface and forwards its calls to the audio manager,
 * the sound manager or the functions in the AudioModuleParts table. InitializeAudioModule starts
 * the module, then fills the two player-loop slots and registers the pause handler;
 * CleanupAudioModule undoes this in the opposite direction, so nothing calls in while the module
 * is freed. The loop functions reach the object through s_Module and do nothing while it is null.
 */
#include "Modules/Audio/Public/AudioModule.h"

#include <algorithm>
#include <vector>

#include "Modules/Audio/Public/AudioCustomFilter.h"
#include "Modules/Audio/Public/AudioSampleProvider.h"
#include "Modules/Audio/Public/AudioWebStream.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/ModuleRegistration.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"

namespace
{
// Looks the audio manager up on each call instead of keeping a pointer, so calls made while there
// is no manager do nothing or answer with a default.
class AudioModule final : public IAudio
{
public:
    void SetPause(bool pause) override
    {
        if (AudioManager* m = GetAudioManagerPtr())
            m->SetPause(pause);
    }
    void SetApplicationPause(bool pause) override
    {
        if (AudioManager* m = GetAudioManagerPtr())
            m->SetApplicationPause(pause);
    }
    void FixedUpdate() override
    {
        if (AudioManager* m = GetAudioManagerPtr())
            m->FixedUpdate();
    }
    void Update() override
    {
        if (AudioManager* m = GetAudioManagerPtr())
        {
            float delta = 0.0f, unscaled = 0.0f;
            // Presence and type are checked before the cast; without a time manager both deltas
            // stay 0 and the audio manager is still updated.
            if (Object* time = ManagerInstanceAt(kTimeManager); time && time->Is(TimeManager::GetTypeStatic()))
            {
                delta = static_cast<TimeManager*>(time)->GetDeltaTime();
                unscaled = static_cast<TimeManager*>(time)->GetUnscaledDeltaTime();
            }
            m->Update(delta, unscaled);
        }
        // Runs after the audio manager's update, and also when there is no audio manager.
        if (SoundManager* sounds = GetSoundManager())
            sounds->Update();
    }
    uint64_t GetDSPClock() override { AudioManager* m = GetAudioManagerPtr(); return m ? m->GetDSPClock() : 0; }
    int GetOutputSampleRate() override { AudioManager* m = GetAudioManagerPtr(); return m ? m->GetOutputSampleRate() : 0; }
    int GetDSPBufferSize() override { AudioManager* m = GetAudioManagerPtr(); return m ? m->GetDSPBufferSize() : 0; }
    void VideoPlaybackPlayerUpdate() override
    {
        for (AudioPlaybackEntry* entry : Entries())
        {
            // Cleared before PlayerUpdate, so a flag that an entry raises on itself during its own
            // update lasts until the next walk.
            entry->pending = false;
            if (entry->active)
                entry->PlayerUpdate();
        }
    }
    void VideoPlaybackEndOfFrame() override
    {
        for (AudioPlaybackEntry* entry : Entries())
            entry->EndOfFrame();
    }
    void VideoPlaybackSceneLoaded() override
    {
        for (AudioPlaybackEntry* entry : Entries())
            entry->SceneLoaded(entry->PlayingAtSceneLoad());
    }
    void VideoPlaybackPause() override
    {
        for (AudioPlaybackEntry* entry : Entries())
            entry->Pause();
    }
    void VideoPlaybackResume() override
    {
        for (AudioPlaybackEntry* entry : Entries())
            entry->Resume();
    }
    AudioClip* CreateClipFromURL(void* provider, const char* url, bool stream, bool secondFlag, int audioType) override
    {
        auto create = GetAudioModuleParts().createClipFromURL;
        return create ? create(provider, url, stream, secondFlag, audioType) : nullptr;
    }
    bool IsStreamableURLType(const char* url) override
    {
        auto typeOf = GetAudioModuleParts().audioTypeFromURL;
        int type = typeOf ? typeOf(url) : 0;
        // Types 0 and 13 are refused. Without a type function the type is 0, so the answer is
        // false for any URL.
        return type != 0 && type != 13;
    }
    SoundKit::DSP* GetOrCreateCustomFilterDSP(AudioCustomFilter* filter) override
    {
        auto get = GetAudioModuleParts().getFilterDSP;
        // The true asks for the DSP to be made when missing; GetCustomFilterDSP goes through the
        // same function with false and only looks.
        return get && filter ? get(filter, true) : nullptr;
    }
    AudioCustomFilter* CreateCustomFilter(MonoBehaviour* behaviour) override
    {
        auto create = GetAudioModuleParts().createFilter;
        return create ? create(behaviour) : nullptr;
    }
    void DestroyCustomFilter(AudioCustomFilter* filter) override
    {
        auto destroy = GetAudioModuleParts().destroyFilter;
        if (filter && destroy)
            destroy(filter);
    }
    SoundKit::DSP* GetCustomFilterDSP(AudioCustomFilter* filter) override
    {
        auto get = GetAudioModuleParts().getFilterDSP;
        return get && filter ? get(filter, false) : nullptr;
    }
    int SetDSPBypass(SoundKit::DSP* dsp, bool bypass) override
    {
        return dsp ? dsp->setBypass(bypass) : SoundKit::kErrInvalidParam;
    }
    void Reserved19() override {}
    void Reserved20() override {}
    void Reserved21() override {}
    void ApplyAudioSettings(int) override
    {
        // The argument is ignored: whatever its value, the settings are applied by running the
        // manager's AwakeFromLoad.
        if (AudioManager* m = GetAudioManagerPtr())
            m->AwakeFromLoad();
    }
    bool SetOutputDevice(const uint8_t* identifier) override
    {
        AudioManager* m = GetAudioManagerPtr();
        return m ? m->SetOutputDevice(identifier) : false;
    }
    void SetSecondaryDeviceIdentifier(const uint8_t* identifier) override
    {
        if (AudioManager* m = GetAudioManagerPtr())
            m->SetSecondaryDeviceIdentifier(identifier);
    }
    bool AcquireSampleProvider(uint32_t id, void* holder) override
    {
        auto acquire = GetAudioModuleParts().acquireProvider;
        return acquire ? acquire(id, holder) : false;
    }
    bool HasSampleProvider(uint32_t id) override
    {
        auto has = GetAudioModuleParts().hasProvider;
        return has ? has(id) : false;
    }
    void SetSampleProviderEnabled(AudioSampleProvider* provider, bool enabled) override
    {
        auto set = GetAudioModuleParts().setProviderEnabled;
        if (set && provider)
            set(provider, enabled);
    }
    uint32_t PullSampleFrames(AudioSampleProvider* provider, float* buffer, uint32_t floatCount) override
    {
        auto pull = GetAudioModuleParts().pullFrames;
        // Takes a count of floats but returns frames: 1024 floats from a two-channel provider give
        // at most 512.
        return pull && provider ? pull(provider, buffer, floatCount) : 0;
    }
    int GetSampleProviderChannelCount(AudioSampleProvider* provider) override
    {
        auto get = GetAudioModuleParts().providerChannels;
        return get && provider ? get(provider) : 0;
    }
    int GetSampleProviderSampleRate(AudioSampleProvider* provider) override
    {
        auto get = GetAudioModuleParts().providerRate;
        return get && provider ? get(provider) : 0;
    }
    bool IsAudioAvailable() override { return GetAudioManagerPtr() != nullptr; }
    int GetNumOutputDrivers() override { AudioManager* m = GetAudioManagerPtr(); return m ? m->GetNumOutputDrivers() : 0; }
    // A missing manager counts as disabled, so this answers true where the other queries fall back
    // to false or 0.
    bool IsAudioDisabled() override { AudioManager* m = GetAudioManagerPtr(); return !m || m->IsAudioDisabled(); }

    std::vector<AudioPlaybackEntry*> playbacks;

private:
    // A walk goes over a copy: an entry may unregister itself (or another) while called.
    std::vector<AudioPlaybackEntry*> Entries() const { return playbacks; }
};

AudioModule* s_Module = nullptr;
} // namespace

AudioModuleParts& GetAudioModuleParts()
{
    // Made on the first call and independent of s_Module, so parts can fill the table whether or
    // not the module is started.
    static AudioModuleParts s_Parts;
    return s_Parts;
}

void AudioModuleStart()
{
    if (s_Module)
        return;
    s_Module = new AudioModule();
    // The object must exist before it is published. The parts register afterwards; a forwarder
    // called before its function is set returns its default.
    SetAudioInterface(s_Module);
    RegisterSampleProviderParts();
    RegisterAudioWebStreamParts();
    InstallAudioCustomFilters();
}

void AudioModuleStop()
{
    if (!s_Module)
        return;
    // The slot is cleared before the delete, so nobody can fetch a pointer to the freed module
    // from it. The playback list goes with the module, but the entries belong to their owners and
    // must be registered again after a restart.
    SetAudioInterface(nullptr);
    UninstallAudioCustomFilters();
    delete s_Module;
    s_Module = nullptr;
}

bool IsAudioModuleStarted() { return s_Module != nullptr; }

bool RegisterAudioPlaybackEntry(AudioPlaybackEntry* entry)
{
    if (s_Module == nullptr || entry == nullptr)
        return false;
    // A second registration of the same entry still answers true but adds nothing, so a walk calls
    // the entry once.
    if (std::find(s_Module->playbacks.begin(), s_Module->playbacks.end(), entry) == s_Module->playbacks.end())
        s_Module->playbacks.push_back(entry);
    return true;
}

// A walk already under way continues over its own copy, so an entry removed during it may still be
// called and has to outlive that walk.
void UnregisterAudioPlaybackEntry(AudioPlaybackEntry* entry)
{
    if (s_Module != nullptr)
        s_Module->playbacks.erase(std::remove(s_Module->playbacks.begin(), s_Module->playbacks.end(), entry), s_Module->playbacks.end());
}

void AudioFixedUpdateHook(bool playModeActiveThisFrame)
{
    if (playModeActiveThisFrame && s_Module)
        s_Module->FixedUpdate();
}

// Unlike the fixed step, this update does not depend on play mode.
void AudioEndOfFrameHook()
{
    if (s_Module)
        s_Module->Update();
}

void VideoEndOfFrameHook(bool playerFlag, bool deviceAnswers)
{
    if (s_Module && playerFlag && deviceAnswers)
        s_Module->VideoPlaybackEndOfFrame();
}

namespace
{
// SetLoopSystem finds the slots by these strings, and a name without a slot is skipped silently,
// so they must match the player loop's names exactly.
const char* const kFixedUpdateSystem = "FixedUpdate/AudioFixedUpdate";
const char* const kUpdateSystem = "PostLateUpdate/UpdateAudio";

// A player is always in play mode.
void FixedUpdateSystem() { AudioFixedUpdateHook(true); }
void UpdateSystem() { AudioEndOfFrameHook(); }

void OnPlayerPauseChanged(bool paused)
{
    // The manager gets two separate calls: SetPlayerPaused here, then SetApplicationPause through
    // the module.
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->SetPlayerPaused(paused);
    if (s_Module)
        s_Module->SetApplicationPause(paused);
}

// Changes a slot only when it holds `expected`. Installing passes null, so a slot already taken by
// another function is left alone; removing passes the module's own function, so a replacement put
// there later survives the clean-up.
void SetLoopSystem(const char* name, PlayerLoopUpdateFunction function, PlayerLoopUpdateFunction expected)
{
    if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot(name))
        if (*slot == expected)
            *slot = function;
}

void InitializeAudioModule()
{
    // Keeps a second initialization from registering the pause handler twice.
    if (IsAudioModuleStarted())
        return;
    AudioModuleStart();
    SetLoopSystem(kFixedUpdateSystem, &FixedUpdateSystem, nullptr);
    SetLoopSystem(kUpdateSystem, &UpdateSystem, nullptr);
    GetGlobalCallbacks().playerPauseChanged.Register(&OnPlayerPauseChanged);
}

void CleanupAudioModule()
{
    if (!IsAudioModuleStarted())
        return;
    // The callback and loop slots are taken back first, while the module they lead to still
    // exists.
    GetGlobalCallbacks().playerPauseChanged.Unregister(&OnPlayerPauseChanged);
    SetLoopSystem(kFixedUpdateSystem, nullptr, &FixedUpdateSystem);
    SetLoopSystem(kUpdateSystem, nullptr, &UpdateSystem);
    AudioModuleStop();
}

// Audio has no work at this step, so an empty function fills the place before the start and
// clean-up functions.
void NoAudioModuleHook() {}
ModuleDescriptor s_AudioModuleDescriptor = { nullptr, 0 };
} // namespace

void RegisterModule_Audio(ModuleCallbackTable& table)
{
    RegisterModule(table, s_AudioModuleDescriptor, &NoAudioModuleHook, &InitializeAudioModule, &CleanupAudioModule);
}
