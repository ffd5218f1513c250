#pragma once
// A sound instance is one kit sound as the engine holds it: where its bytes
// live, the kit's container and playable sound, its load state, and the
// channels playing it or waiting for it. A SoundHandle is a counted weak handle
// to an instance; the instance goes back to the sound manager when its last
// handle goes and it has finished loading.
#include <atomic>
#include <cstdint>

#include "Modules/Audio/Public/SampleClipRef.h"
#include "Modules/Audio/Public/sound/SoundList.h"
#include "Platform/SoundKit/SoundKit.h"
#include "Runtime/File/StreamedResource.h"

class SoundChannelInstance;
class SoundChannel;

// The user data the sound layer hands to the kit: a type tag (CRC-32 of the
// type's text), the owner and the text.
struct SoundUserDataGeneric
{
    uint32_t m_Tag = 0;
    void* m_Owner = nullptr;
    const char* m_TypeText = nullptr;

    template<class T>
    static const char* GetUserDataString();
    template<class T>
    static uint32_t GetTag();
};

// Ids under which the release callbacks learn that a sound has gone; shared
// with clips. Never 0.
uint32_t NextRuntimeSoundID();
// Test hook: sets the counter the next id is computed from.
void SetRuntimeSoundIDCounterForTests(uint32_t value);

class SoundHandle
{
public:
    enum LoadState : int32_t
    {
        kUnloaded = 0,
        kLoadingFSB = 1,
        kLoadingSubsound = 2,
        kLoaded = 3,
        kFailed = 4,
    };

    class Instance;

    // The record every handle points at; the instance holds one reference
    // while it lives.
    struct SharedData
    {
        std::atomic<int> m_Count{ 1 };
        Instance* m_Object = nullptr;
    };

    class Instance
    {
    public:
        Instance();
        ~Instance();
        Instance(const Instance&) = delete;
        Instance& operator=(const Instance&) = delete;

        SoundChannel CreateChannel(SoundHandle& handle, bool paused);
        void UpdateLoadState();
        void FinishLoad();
        static SoundKit::Sound* GetSubSound(SoundKit::Sound* sound, int index);
        void ReleaseIfNotReferenced();
        void Dispose();
        // Offers a waiting channel to the kit; `notReady` tells a deferral
        // worth offering again from a failure that is not.
        bool StartPendingChannel(SoundChannelInstance& channel, bool* notReady);

        LoadState GetLoadState() const { return m_LoadState.load(std::memory_order_acquire); }
        void SetLoadState(LoadState state) { m_LoadState.store(state, std::memory_order_release); }
        SharedData* GetShared() const { return m_Shared; }
        // Drops the instance's own reference; every handle then reads empty.
        void DetachShared();

        SoundListNode<Instance> m_ManagerNode;
        uint32_t m_ID;
        SoundUserDataGeneric m_UserData;
        int32_t m_SubsoundIndex = -1;
        SoundList<SoundChannelInstance> m_PlayingChannels;
        SoundKit::SoundFormat m_SampleFormat = SoundKit::kFormatNone;
        uint8_t* m_Data = nullptr;
        uint64_t m_DataSize = 0;
        void* m_PCMData = nullptr;
        // Written by the file-reading thread while loading, read on the main thread.
        std::atomic<SoundKit::Sound*> m_FSB{ nullptr };
        SoundKit::Sound* m_Sound = nullptr;
        std::atomic<LoadState> m_LoadState{ kUnloaded };
        uint32_t m_Mode = 0;
        SampleClipRef m_Clip;
        uint32_t m_OneChannelOnly = 0;
        StreamedResource m_Resource;
        SoundList<SoundChannelInstance> m_PendingChannels;
        bool m_Disposed = false;

    private:
        SharedData* m_Shared = nullptr;
    };

    SoundHandle() = default;
    explicit SoundHandle(Instance* instance);
    SoundHandle(const SoundHandle& other);
    SoundHandle& operator=(const SoundHandle& other);
    ~SoundHandle();

    void Release() { *this = SoundHandle(); }
    SoundChannel CreateChannel(bool paused);

    Instance* GetInstance() const { return m_Shared ? m_Shared->m_Object : nullptr; }
    bool IsValid() const { return GetInstance() != nullptr; }
    LoadState GetLoadState() const
    {
        Instance* instance = GetInstance();
        return instance ? instance->GetLoadState() : kUnloaded;
    }
    bool operator==(const SoundHandle& other) const { return GetInstance() == other.GetInstance(); }

private:
    SharedData* m_Shared = nullptr;
};
