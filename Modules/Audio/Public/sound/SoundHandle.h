#pragma once
// A counted handle to a sound instance: the kit's sound, its mode, and the
// channels playing it or waiting for it. Only the parts the sound channels
// rely on are here; loading lives with the sound manager.
#include <atomic>
#include <cstdint>

#include "Modules/Audio/Public/sound/SoundList.h"
#include "Platform/SoundKit/SoundKit.h"

class SoundChannelInstance;

class SoundHandle
{
public:
    enum LoadState
    {
        kUnloaded = 0,
        kLoading = 1,
        kLoaded = 2,
        kFailed = 3,
    };

    struct Instance
    {
        SoundKit::Sound* m_Sound = nullptr;
        uint32_t m_Mode = 0;
        LoadState m_LoadState = kUnloaded;
        SoundList<SoundChannelInstance> m_Channels;
        SoundList<SoundChannelInstance> m_PendingChannels;
        std::atomic<int> m_References{ 0 };
    };

    SoundHandle() = default;
    explicit SoundHandle(Instance* instance) : m_Instance(instance) { Retain(); }
    SoundHandle(const SoundHandle& other) : m_Instance(other.m_Instance) { Retain(); }
    SoundHandle& operator=(const SoundHandle& other)
    {
        if (this != &other)
        {
            Release();
            m_Instance = other.m_Instance;
            Retain();
        }
        return *this;
    }
    ~SoundHandle() { Release(); }

    Instance* GetInstance() const { return m_Instance; }
    bool IsValid() const { return m_Instance != nullptr; }
    bool operator==(const SoundHandle& other) const { return m_Instance == other.m_Instance; }

private:
    void Retain()
    {
        if (m_Instance)
            m_Instance->m_References.fetch_add(1, std::memory_order_relaxed);
    }
    void Release()
    {
        if (m_Instance && m_Instance->m_References.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete m_Instance;
        m_Instance = nullptr;
    }
    Instance* m_Instance = nullptr;
};
