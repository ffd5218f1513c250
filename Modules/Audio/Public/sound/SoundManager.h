#pragma once
// The sound manager: files every sound instance in one of its loading, loaded
// and disposed lists, shares loaded sounds between equal requests, moves
// non-blocking loads on each frame, starts the channels that waited for a
// sound, and destroys given-up instances once they have finished loading.
#include <cstdint>

#include "Modules/Audio/Public/sound/SoundHandle.h"
#include "Modules/Audio/Public/sound/SoundList.h"
#include "Platform/SoundKit/SoundKit.h"

class SoundChannelInstance;
class SampleClip;

// Told that a run-time sound id has gone.
typedef void (*SoundReleaseCallback)(uint32_t soundID, void* userData);
bool RegisterSoundReleaseCallback(SoundReleaseCallback callback, void* userData);
void UnregisterSoundReleaseCallback(SoundReleaseCallback callback, void* userData);
void InvokeSoundReleaseCallbacks(uint32_t soundID);

class SoundManager
{
public:
    SoundManager();
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    SoundList<SoundChannelInstance>& GetChannels() { return m_Channels; }

    SoundHandle GetHandle(const StreamedResource& resource, int subsoundIndex, uint32_t mode, uint32_t oneChannelOnly, SampleClip* clip, bool forceNew);
    SoundHandle IntegrateFMODSound(SoundHandle::Instance* instance, const StreamedResource& resource, uint32_t oneChannelOnly, int subsoundIndex, SoundHandle::LoadState state);
    // A handle to a sound made for an instance at run time (web streams): the
    // loaded instance that already plays that very sound, else the instance itself.
    SoundHandle GetHandleFromFMODSound(SoundHandle::Instance* instance, uint32_t oneChannelOnly, SampleClip* clip);
    SoundKit::Result CreateSoundInternal(const char* name, uint32_t mode, SoundKit::CreateSoundExInfo* info, SoundHandle& out, uint32_t oneChannelOnly, SampleClip* clip);
    // Sizes and offsets stay 64-bit; a range the kit cannot address gives an error.
    static SoundKit::Result LoadFMODSound(SoundHandle::Instance** out, const char* path, uint32_t mode, SampleClip* clip, uint64_t length, uint64_t offset, SoundKit::CreateSoundExInfo* info);

    void RegisterModifiedClip(SampleClip* clip);
    // Disposes every sound of the clip (or of its resource, when the clip is
    // gone) and waits, within the flush bound, until they are destroyed.
    void UnloadClip(SampleClip* clip);
    SoundList<SampleClip>& GetModifiedClips() { return m_ModifiedClips; }

    void DisposeSound(SoundHandle::Instance* instance);
    void Update();
    void UpdateChannels();
    // Waits until every disposed instance is destroyed, giving up after the
    // flush bound with an error: a load that never ends must not hang the caller.
    // True when the disposed list is empty.
    bool FlushDisposedSounds();

    // How long flushing and shutdown wait for loads still in flight.
    void SetFlushTimeoutSeconds(double seconds) { m_FlushTimeoutSeconds = seconds; }

    SoundList<SoundHandle::Instance>& GetLoadingSounds() { return m_LoadingSounds; }
    SoundList<SoundHandle::Instance>& GetLoadedSounds() { return m_LoadedSounds; }
    SoundList<SoundHandle::Instance>& GetDisposedSounds() { return m_DisposedSounds; }

private:
    // Offers an instance's waiting channels to the kit. A channel the kit was
    // not ready for stays waiting and is offered again next frame.
    void StartPendingChannels(SoundHandle::Instance* instance);
    // Frames of Update and kit updates until `done` or the bound; false on timeout.
    template<class F>
    bool PumpUntil(F&& done, bool sleep);

    SoundList<SoundChannelInstance> m_Channels;
    SoundList<SoundHandle::Instance> m_LoadingSounds;
    SoundList<SoundHandle::Instance> m_LoadedSounds;
    SoundList<SoundHandle::Instance> m_DisposedSounds;
    SoundList<SampleClip> m_ModifiedClips;
    double m_FlushTimeoutSeconds = 10.0;
};

SoundManager* GetSoundManager();
void SetSoundManager(SoundManager* manager);
