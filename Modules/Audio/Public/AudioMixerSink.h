#pragma once
#include <atomic>
#include <cstddef>
#include <mutex>

// Where the mixer's output may be captured. The mixer thread appends to the
// capture while the main thread reads how much is there, reads it, changes the
// mute or takes the capture away: the capture and its count sit behind a lock
// held only for a block's copy, so once Written() says n, the first n samples
// are final, and once ClearCapture() returns the mixer never writes the buffer again.
class AudioMixerSink
{
public:
    AudioMixerSink(float* capture, size_t capacity, bool muteOutput);
    AudioMixerSink(const AudioMixerSink&) = delete;
    AudioMixerSink& operator=(const AudioMixerSink&) = delete;

    size_t Written() const;
    bool HasCapture() const;
    // After this the caller may free the buffer; the sink is removed at the mixer's next update.
    void ClearCapture();
    bool MuteOutput() const { return m_MuteOutput.load(std::memory_order_relaxed); }
    void SetMuteOutput(bool mute) { m_MuteOutput.store(mute, std::memory_order_relaxed); }

    // The mixer thread: appends what fits of `total` samples of `in`, then
    // writes `out` (silence when muted).
    void Process(const float* in, float* out, size_t total);

private:
    mutable std::mutex m_Mutex;
    float* m_Capture;
    size_t m_Capacity;
    size_t m_Written = 0;
    std::atomic<bool> m_MuteOutput;
};
