#pragma once
// AudioSampleProvider: a one-second ring of interleaved float frames carried
// from one producer thread to one consumer thread without locks. Providers are
// named by ids in a process-wide registry that holds one reference of each.
// The consumer never cuts sound abruptly: underruns fade out, restarts come
// after 64 frames of silence with a fade-in, skips fade the old audio out, and
// rates other than 1 change the tempo by splicing grains with crossfades.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "Platform/ScriptRuntime/ScriptRuntime.h"

class alignas(64) AudioSampleProvider
{
public:
    template<class F>
    struct Callback
    {
        F function = nullptr;
        void* userData = nullptr;
    };
    using FrameCountCallback = void (*)(void* userData, uint32_t id, uint32_t frames);
    using DestroyedCallback = void (*)(void* userData, AudioSampleProvider* provider);

    // Registry.
    static uint32_t Create(uint16_t channels, uint32_t sampleRate);
    static bool Destroy(uint32_t id);
    // A counted reference (Release when done), or null for an unknown id.
    static AudioSampleProvider* Acquire(uint32_t id);
    static bool Has(uint32_t id);
    // Test hook: the value the id counter continues from.
    static void SetIdCounterForTests(uint32_t value);

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    uint32_t GetId() const { return m_Id; }
    uint16_t GetChannelCount() const { return m_Channels; }
    uint32_t GetSampleRate() const { return m_SampleRate; }

    // Producer side.
    uint32_t PushSampleFrames(const float* samples, uint32_t frames);
    uint32_t FreeFrameCount() const;
    uint32_t BufferedFrameCount() const;
    void SkipFrames(int32_t frames) { m_PendingSkip.fetch_add(frames, std::memory_order_acq_rel); }
    void SkipAllFrames();
    int32_t GetPendingSkip() const { return m_PendingSkip.load(std::memory_order_acquire); }
    void SetEnabled(bool enabled) { m_Enabled.store(enabled, std::memory_order_release); }
    bool IsEnabled() const { return m_Enabled.load(std::memory_order_acquire); }
    void SetActive(bool active) { m_Active.store(active, std::memory_order_release); }
    void SetRateFactor(float rate);
    float GetRateFactor() const { return m_Rate.load(std::memory_order_acquire); }
    void SetPadWithSilence(bool pad);
    void SetScriptObject(System::Object* object);
    void SetFreeFrameThreshold(uint32_t frames) { m_FreeThreshold = frames; }

    Callback<FrameCountCallback> m_FramesAvailable, m_BufferEmpty, m_Overflow;
    Callback<DestroyedCallback> m_Destroyed;

    // Consumer side: fills `out` (`samples` floats, a whole number of frames);
    // returns the frames produced.
    uint32_t PullSampleFrames(float* out, size_t samples);
    bool IsFadedOut() const { return m_FadedOut; }

private:
    AudioSampleProvider(uint32_t id, uint16_t channels, uint32_t sampleRate);
    ~AudioSampleProvider();

    size_t Readable() const;
    size_t PlainRead(float* out, size_t samples);
    size_t ReadWithRate(float* out, size_t samples);
    size_t ReadFaster(float* out, size_t samples, size_t consumed, float rate);
    size_t ReadSlower(float* out, size_t samples, size_t consumed, float rate);
    void FadeOut(float* destination, const float* source, size_t samples);
    void FadeIn(float* samples, size_t count);
    void Crossfade(float* destination, const float* older, const float* newer, size_t samples, float from, float to) const;
    void ClearHistory();
    // Copies `count` samples of the history beginning `back` samples before its end.
    void CopyHistory(float* destination, size_t back, size_t count) const;
    uint64_t NextRandom();

    uint32_t m_Id;
    uint16_t m_Channels;
    uint32_t m_SampleRate;
    sr::GCHandle m_ScriptObject = sr::kInvalidHandle;
    uint32_t m_FreeThreshold = 0, m_LastNotifiedThreshold = 0;
    std::atomic<int32_t> m_RefCount{ 1 };
    std::atomic<int32_t> m_PendingSkip{ 0 };
    alignas(64) std::atomic<uint64_t> m_ReadPosition{ 0 };
    alignas(64) std::atomic<uint64_t> m_WritePosition{ 0 };
    alignas(64) std::vector<float> m_Ring;
    bool m_PadWithSilence = false;
    // Set by the consumer's pulls, read by the producer's pushes on another thread.
    std::atomic<bool> m_FadedOut { true };
    // The recent audio the slower rates splice from, oldest first, with its chunk sizes.
    std::vector<float> m_History;
    std::deque<size_t> m_HistoryChunks;
    std::vector<float> m_Chunk;
    uint64_t m_SplicePosition = 0;
    int32_t m_RandomState = 0;
    std::atomic<bool> m_Enabled{ true };
    std::atomic<bool> m_Active{ true };
    std::atomic<float> m_Rate{ 1.0f };
};

// The frames of 64-frame fades; the fade table holds 65 entries.
constexpr unsigned kSampleProviderFadeFrames = 64;

// Installs the providers behind the audio module interface.
void RegisterSampleProviderParts();

// AudioSampleProviderChannel: plays a provider through the kit as a channel
// whose unit pulls the provider's frames on the mixer thread.
class SoundChannel;
struct AudioSampleProviderChannel;
AudioSampleProviderChannel* CreateProviderChannel(uint32_t providerId);
void DestroyProviderChannel(AudioSampleProviderChannel* channel);
void SetProviderChannelVolume(AudioSampleProviderChannel* channel, float volume);
const SoundChannel& GetProviderSoundChannel(const AudioSampleProviderChannel* channel);
