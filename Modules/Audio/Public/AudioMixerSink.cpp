/*
 * Appends the samples passing through to a caller's buffer until it is full, then forwards or
 * silences them; one mutex guards the buffer pointer, capacity and written count.
 */
#include "Modules/Audio/Public/AudioMixerSink.h"

#include <algorithm>
#include <cstring>

AudioMixerSink::AudioMixerSink(float* capture, size_t capacity, bool muteOutput)
    : m_Capture(capture), m_Capacity(capture ? capacity : 0), m_MuteOutput(muteOutput)
{
}

size_t AudioMixerSink::Written() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Written;
}

bool AudioMixerSink::HasCapture() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Capture != nullptr;
}

void AudioMixerSink::ClearCapture()
{
    // Waits out a copy in progress, so once this returns Process no longer writes to the buffer.
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Capture = nullptr;
    m_Capacity = 0;
}

void AudioMixerSink::Process(const float* in, float* out, size_t total)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Capture && m_Written < m_Capacity)
        {
            // With capacity 1000 and 900 written, a block of 256 stores 100 and drops 156.
            const size_t count = std::min(total, m_Capacity - m_Written);
            std::memcpy(m_Capture + m_Written, in, sizeof(float) * count);
            m_Written += count;
        }
    }
    if (MuteOutput())
        std::fill(out, out + total, 0.0f);
    else if (out != in)
        std::memcpy(out, in, sizeof(float) * total);
}
