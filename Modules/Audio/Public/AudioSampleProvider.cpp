/*
 * Carries interleaved float samples from a producer to the mixer through one ring buffer per
 * provider. PushSampleFrames fills the ring; PullSampleFrames empties it through ReadWithRate,
 * which copies, shortens or stretches the sound, and fades the edges where sound starts, stops or
 * is skipped. No lock guards the ring: the producer alone moves the write position and the
 * consumer alone the read position, so there may be one of each at a time. A registry maps ids to
 * counted providers, and a provider channel plays one through a DSP of the kit.
 */
#include "Modules/Audio/Public/AudioSampleProvider.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioModule.h"
#include "Modules/Audio/Public/sound/SoundChannel.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
struct Registry
{
    // Guards the map, not the counter, which is atomic. An entry in the map stands for one
    // reference, which Destroy gives back.
    std::shared_mutex lock;
    std::map<uint32_t, AudioSampleProvider*> providers;
    std::atomic<uint32_t> counter{ 0 };
};

Registry& GetRegistry()
{
    static Registry s_Registry;
    return s_Registry;
}

const float* FadeTable()
{
    // A rising half-cosine: entry 0 is 0, entry 32 is 0.5. The extra last entry is exactly 1 and
    // lets FadeGains interpolate from entry 63 to 64 without leaving the table.
    static const std::vector<float> s_Table = [] {
        std::vector<float> table(kSampleProviderFadeFrames + 1);
        for (unsigned k = 0; k < kSampleProviderFadeFrames; ++k)
            table[k] = 0.5f - 0.5f * std::cos(float(k) * 0.049087387f);
        table[kSampleProviderFadeFrames] = 1.0f;
        return table;
    }();
    return s_Table.data();
}

// The gains at table position p (0 to 63 and its fraction).
void FadeGains(float p, float& fadeOut, float& fadeIn)
{
    // The second gain mirrors the first, so the two add up to 1. At p = 63 they are about 0.9994
    // and 0.0006, at 32 both are 0.5, at 0 they are 0 and 1; a falling p therefore fades one sound
    // out and the other in.
    const float* T = FadeTable();
    p = std::clamp(p, 0.0f, 63.0f);
    const int i = std::min(int(p), 63);
    const float f = p - float(i);
    fadeOut = T[i] + f * (T[i + 1] - T[i]);
    fadeIn = T[64 - i] + f * (T[63 - i] - T[64 - i]);
}
} // namespace

// ---------------------------------------------------------------- registry

AudioSampleProvider::AudioSampleProvider(uint32_t id, uint16_t channels, uint32_t sampleRate)
    : m_Id(id), m_Channels(channels), m_SampleRate(sampleRate), m_Ring(size_t(channels) * sampleRate)
{
}

AudioSampleProvider::~AudioSampleProvider()
{
    // Called first, while the provider's members are still intact for the callback to use.
    if (m_Destroyed.function)
        m_Destroyed.function(m_Destroyed.userData, this);
    // The script runtime may already be shut down when the last reference goes; the handle is then
    // left alone.
    if (m_ScriptObject != sr::kInvalidHandle && sr::IsInitialized())
        sr::FreeHandle(m_ScriptObject);
}

uint32_t AudioSampleProvider::Create(uint16_t channels, uint32_t sampleRate)
{
    Registry& registry = GetRegistry();
    uint32_t id = ++registry.counter;
    // Zero is not given out as an id: when the counter wraps from 4294967295 to 0, the next
    // provider gets 1.
    if (id == 0)
        id = ++registry.counter;
    auto* provider = new AudioSampleProvider(id, channels, sampleRate);
    std::unique_lock<std::shared_mutex> lock(registry.lock);
    registry.providers[id] = provider;
    return id;
}

bool AudioSampleProvider::Destroy(uint32_t id)
{
    Registry& registry = GetRegistry();
    AudioSampleProvider* provider = nullptr;
    {
        // The lock covers only the map. Release comes after it, because it may delete the provider
        // and run the destroyed callback, which could then enter the registry again without a
        // deadlock.
        std::unique_lock<std::shared_mutex> lock(registry.lock);
        auto it = registry.providers.find(id);
        if (it == registry.providers.end())
            return false;
        provider = it->second;
        registry.providers.erase(it);
    }
    provider->Release();
    return true;
}

AudioSampleProvider* AudioSampleProvider::Acquire(uint32_t id)
{
    Registry& registry = GetRegistry();
    std::shared_lock<std::shared_mutex> lock(registry.lock);
    auto it = registry.providers.find(id);
    if (it == registry.providers.end())
        return nullptr;
    // The reference is taken under the lock; otherwise Destroy could drop the last one between the
    // lookup and this line. The caller must give it back with Release.
    it->second->AddRef();
    return it->second;
}

bool AudioSampleProvider::Has(uint32_t id)
{
    Registry& registry = GetRegistry();
    std::shared_lock<std::shared_mutex> lock(registry.lock);
    return registry.providers.count(id) != 0;
}

void AudioSampleProvider::SetIdCounterForTests(uint32_t value) { GetRegistry().counter = value; }

void AudioSampleProvider::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The acquire-release order makes the other holders' writes visible before the delete.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void AudioSampleProvider::SetScriptObject(System::Object* object)
{
    if (m_ScriptObject != sr::kInvalidHandle)
        sr::FreeHandle(m_ScriptObject);
    // A weak handle, so the provider does not keep the script object alive. Passing null just
    // drops the previous handle.
    m_ScriptObject = object ? sr::NewWeakHandle(object) : sr::kInvalidHandle;
}

// ---------------------------------------------------------------- producer

uint32_t AudioSampleProvider::FreeFrameCount() const
{
    if (m_Channels == 0)
        return 0;
    // The positions are running sample counts, reduced modulo the capacity only on access, so
    // their difference is the fill. A stereo ring of 96000 samples with write at 100000 and read
    // at 90000 holds 10000, leaving 43000 frames free.
    const uint64_t used = m_WritePosition.load(std::memory_order_acquire) - m_ReadPosition.load(std::memory_order_acquire);
    return uint32_t((m_Ring.size() - used) / m_Channels);
}

uint32_t AudioSampleProvider::BufferedFrameCount() const
{
    return m_Channels == 0 ? 0 : uint32_t(Readable() / m_Channels);
}

size_t AudioSampleProvider::Readable() const
{
    return size_t(m_WritePosition.load(std::memory_order_acquire) - m_ReadPosition.load(std::memory_order_acquire));
}

uint32_t AudioSampleProvider::PushSampleFrames(const float* samples, uint32_t frames)
{
    if (!samples || !IsEnabled())
        return 0;
    const size_t wanted = size_t(frames) * m_Channels;
    if (wanted == 0)
        return 0;
    // Taken before the copy so that the notification below can tell whether this push crossed the
    // threshold.
    const uint32_t freeBefore = FreeFrameCount();
    const size_t capacity = m_Ring.size();
    size_t written = 0;
    while (written < wanted)
    {
        const uint64_t write = m_WritePosition.load(std::memory_order_relaxed);
        const uint64_t read = m_ReadPosition.load(std::memory_order_acquire);
        const size_t room = capacity - size_t(write - read);
        const size_t at = size_t(write % capacity);
        // A run ends at the ring's end, so a push that wraps takes two turns: with capacity 8,
        // write at 6, room 5 and 4 samples wanted, it copies 2 and then 2. A full ring gives 0 and
        // ends the loop.
        const size_t run = std::min({ wanted - written, room, capacity - at });
        if (run == 0)
            break;
        std::memcpy(m_Ring.data() + at, samples + written, run * sizeof(float));
        // Published after the copy with release order, so a consumer that sees the new position
        // also sees the samples.
        m_WritePosition.store(write + run, std::memory_order_release);
        written += run;
    }
    const uint32_t writtenFrames = uint32_t(written / m_Channels);
    const uint32_t freeAfter = freeBefore - std::min(freeBefore, writtenFrames);
    const uint32_t threshold = m_FreeThreshold;
    // Notifies when this push brings the free space down to the threshold, or when the threshold
    // was raised since the last notice. With a threshold of 100, going from 150 to 90 notifies and
    // from 90 to 50 does not; after raising it to 200, the next push does so once more.
    if (freeAfter <= threshold && (freeBefore > threshold || m_LastNotifiedThreshold < threshold))
    {
        m_LastNotifiedThreshold = threshold;
        const int32_t skip = GetPendingSkip();
        uint32_t count = BufferedFrameCount();
        // Frames about to be skipped are not offered as available; a skip larger than the fill
        // gives 0 instead of wrapping around. While sound is still audible, a fade's length is
        // held back too.
        count = skip > 0 && uint32_t(skip) > count ? 0 : count - uint32_t(std::max(skip, 0));
        if (!m_FadedOut)
            count = count > kSampleProviderFadeFrames ? count - kSampleProviderFadeFrames : 0;
        if (m_FramesAvailable.function)
            m_FramesAvailable.function(m_FramesAvailable.userData, m_Id, count);
    }
    if (written < wanted)
    {
        // What did not fit is the end of the pushed block; frames already in the ring are kept.
        const uint32_t dropped = uint32_t((wanted - written) / m_Channels);
        if (m_Overflow.function)
            m_Overflow.function(m_Overflow.userData, m_Id, dropped);
        WarningStringMsg("AudioSampleProvider buffer overflow. %u sample frames discarded.", dropped);
    }
    return writtenFrames;
}

void AudioSampleProvider::SkipAllFrames()
{
    if (m_Channels == 0)
        return;
    // Only asks for the skip: the read position belongs to the consumer, which discards the frames
    // in its next pull. The request replaces an earlier one, and a failed exchange counts the
    // buffered frames again, since the consumer may have lowered the request meanwhile.
    int32_t current = m_PendingSkip.load(std::memory_order_acquire);
    while (!m_PendingSkip.compare_exchange_weak(current, int32_t(BufferedFrameCount()), std::memory_order_acq_rel))
    {
    }
}

void AudioSampleProvider::SetRateFactor(float rate)
{
    if (rate >= 0.0f) // also refuses NaN
        m_Rate.store(rate, std::memory_order_release);
}

void AudioSampleProvider::SetPadWithSilence(bool pad)
{
    // A change in either direction marks the sound as faded out, so the next audible block begins
    // with the gap and a fade-in.
    if (pad != m_PadWithSilence)
        m_FadedOut = true;
    m_PadWithSilence = pad;
}

// ---------------------------------------------------------------- consumer

void AudioSampleProvider::FadeOut(float* destination, const float* source, size_t samples)
{
    const size_t frames = samples / m_Channels;
    float p = 63.0f;
    // The step stretches the curve over the block whatever its length: 64 frames go down by 1 from
    // 63 to 0, 32 frames by 2 from 63 to 1.
    const float step = frames ? 64.0f / float(frames) : 0.0f;
    for (size_t f = 0; f < frames; ++f, p -= step)
    {
        float out, in;
        FadeGains(p, out, in);
        for (size_t c = 0; c < m_Channels; ++c)
            destination[f * m_Channels + c] = out * source[f * m_Channels + c];
    }
    // Set for an empty block too, which is how a pull that read nothing still records the stop.
    m_FadedOut = true;
}

void AudioSampleProvider::FadeIn(float* samples, size_t count)
{
    const size_t frames = count / m_Channels;
    float p = 63.0f;
    const float step = frames ? 64.0f / float(frames) : 0.0f;
    for (size_t f = 0; f < frames; ++f, p -= step)
    {
        // Takes the same falling path as FadeOut but applies the mirrored gain, which rises.
        float out, in;
        FadeGains(p, out, in);
        for (size_t c = 0; c < m_Channels; ++c)
            samples[f * m_Channels + c] *= in;
    }
    m_FadedOut = false;
}

void AudioSampleProvider::Crossfade(float* destination, const float* older, const float* newer, size_t samples, float from, float to) const
{
    const size_t frames = samples / m_Channels;
    // From 1 to 0 moves from `older` to `newer`. The destination may be the same block as `older`,
    // because each sample is read before its place is written.
    float p = from * 63.0f;
    const float step = frames ? (to - from) * 64.0f / float(frames) : 0.0f;
    for (size_t f = 0; f < frames; ++f, p += step)
    {
        float out, in;
        FadeGains(p, out, in);
        for (size_t c = 0; c < m_Channels; ++c)
        {
            const size_t i = f * m_Channels + c;
            destination[i] = out * older[i] + in * newer[i];
        }
    }
}

size_t AudioSampleProvider::PlainRead(float* out, size_t samples)
{
    const size_t capacity = m_Ring.size();
    size_t done = 0;
    while (done < samples && capacity != 0)
    {
        const uint64_t read = m_ReadPosition.load(std::memory_order_relaxed);
        const uint64_t write = m_WritePosition.load(std::memory_order_acquire);
        const size_t at = size_t(read % capacity);
        // The consumer's side of the push loop: a run ends at the ring's end or at the last
        // written sample, so the result may be shorter than asked.
        const size_t run = std::min({ samples - done, size_t(write - read), capacity - at });
        if (run == 0)
            break;
        std::memcpy(out + done, m_Ring.data() + at, run * sizeof(float));
        // Stored after the copy, so the producer cannot reuse the space while it is still being
        // read.
        m_ReadPosition.store(read + run, std::memory_order_release);
        done += run;
    }
    return done;
}

uint64_t AudioSampleProvider::NextRandom()
{
    // A linear congruential step. The full 64-bit value is returned but only its low 32 bits are
    // kept as state, so a given state repeats the same sequence; from 0 the first value is 12345.
    const uint64_t x = uint64_t(int64_t(m_RandomState)) * 1103515245ull + 12345ull;
    m_RandomState = int32_t(uint32_t(x));
    return x;
}

void AudioSampleProvider::ClearHistory()
{
    if (!m_History.empty() || m_HistoryChunks.size() > 1)
    {
        m_History.clear();
        m_HistoryChunks.clear();
    }
    m_SplicePosition = 0;
    m_RandomState = 0;
}

void AudioSampleProvider::CopyHistory(float* destination, size_t back, size_t count) const
{
    const size_t total = m_History.size();
    // `back` is the distance from the newest sample. With 1000 samples of history, 300 back and
    // 500 wanted, it copies the 300 samples from index 700.
    back = std::min(back, total);
    count = std::min(count, back);
    std::memcpy(destination, m_History.data() + (total - back), count * sizeof(float));
}

size_t AudioSampleProvider::ReadWithRate(float* out, size_t samples)
{
    const float rate = GetRateFactor();
    // Rate 0 takes nothing from the ring and does not ask the producer for more.
    if (rate == 0.0f)
        return 0;
    size_t result;
    const size_t frames = samples / m_Channels;
    // How much of the ring this block uses up, in whole frames: 512 stereo frames use 1536 samples
    // at rate 1.5 and 512 samples at rate 0.5. A rate so close to 1 that the count equals the
    // output, such as 1.001 here, is read plainly.
    const size_t consumed = size_t(std::trunc(double(rate) * double(frames))) * m_Channels;
    if (rate == 1.0f)
    {
        // Normal speed drops the history, so a later slow-down does not splice in old sound.
        ClearHistory();
        result = PlainRead(out, samples);
    }
    else if (consumed == samples)
        result = PlainRead(out, samples);
    else if (rate > 1.0f)
        result = ReadFaster(out, samples, consumed, rate);
    else
        result = ReadSlower(out, samples, consumed, rate);
    const uint32_t freeFrames = FreeFrameCount();
    // Reported after each read that leaves free space, so the producer can refill before the next
    // block.
    if (m_BufferEmpty.function && freeFrames != 0)
        m_BufferEmpty.function(m_BufferEmpty.userData, m_Id, freeFrames);
    return result;
}

// Plays faster without resampling: reads `consumed` samples, keeps the start and end of that chunk
// and cuts out the middle under a crossfade.
size_t AudioSampleProvider::ReadFaster(float* out, size_t samples, size_t consumed, float rate)
{
    ClearHistory();
    // One chunk of up to `consumed` samples; its storage is kept between calls.
    consumed = std::min(consumed, m_Ring.size());
    if (m_Chunk.size() < consumed)
        m_Chunk.resize(consumed);
    const size_t m = PlainRead(m_Chunk.data(), consumed);
    // When the ring gave no more than was asked for, the tail lines up with the start, the
    // crossfade mixes equal samples and the chunk comes out uncut.
    const size_t kept = std::min(m, samples);
    const size_t fadeLength = size_t(std::trunc((double(rate) - 0.5) * 64.0)) * m_Channels;
    const uint64_t x = NextRandom();
    const size_t c = std::min(fadeLength, kept);
    size_t offset = 0;
    if (fadeLength < kept)
    {
        const size_t span = (kept - c) / m_Channels;
        // Mono at rate 2 for 512 samples: the chunk has 1024, the fade 96, the span is 416, and x
        // is 12345 because the state was just reset, so the cut starts at 281.
        offset = span ? size_t(x % span) * m_Channels : 0;
    }
    // Includes the fade region, since Crossfade reads the older sound from `out` itself.
    std::memcpy(out, m_Chunk.data(), (offset + c) * sizeof(float));
    // Placed so that the output ends on the chunk's last sample. In the example the tail begins at
    // 793: 96 samples are crossfaded and the remaining 135, from 889 to 1023, are copied.
    const float* tail = m_Chunk.data() + (m - (kept - offset));
    Crossfade(out + offset, out + offset, tail, c, 1.0f, 0.0f);
    std::memcpy(out + offset + c, tail + c, (kept - offset - c) * sizeof(float));
    return kept;
}

// Plays slower without resampling: adds `consumed` new samples to a history, continues from where
// the last block stopped and fills the rest with overlapping grains from the history. It reports a
// full block even when the ring gave nothing.
size_t AudioSampleProvider::ReadSlower(float* out, size_t samples, size_t consumed, float rate)
{
    const size_t ch = m_Channels;
    const size_t frames = samples / ch;
    const size_t fadeLength = size_t(std::trunc(double(rate) * 128.0)) * ch;
    // Keep enough history: the oldest chunk goes while the rest still holds more than needed.
    if (m_HistoryChunks.size() > 1 && m_History.size() - m_HistoryChunks.front() > samples + 2 * consumed + fadeLength)
    {
        // The limit tested above is the farthest back a grain can start, so dropping the chunk
        // does not narrow the choice of grains.
        m_History.erase(m_History.begin(), m_History.begin() + std::ptrdiff_t(m_HistoryChunks.front()));
        m_HistoryChunks.pop_front();
    }
    const size_t before = m_History.size();
    // Grown for the full read, then cut back to what arrived, so the history holds only real
    // samples.
    m_History.resize(before + consumed);
    const size_t m = PlainRead(m_History.data() + before, consumed);
    m_History.resize(before + m);
    if (m)
        m_HistoryChunks.push_back(m);
    const size_t total = m_History.size();
    if (total < ch)
    {
        // Less than one frame of history: nothing to splice from.
        std::fill(out, out + samples, 0.0f);
        m_SplicePosition = 0;
        return samples;
    }
    // Positions here are distances back from the newest sample, so the m samples just added push
    // the old stopping point further back: 300 becomes 556 after 256 new ones.
    size_t pos = std::min<size_t>(size_t(m_SplicePosition) + m, total);
    size_t written = std::min(pos, samples);
    CopyHistory(out, pos, written);
    m_SplicePosition = pos - written;
    const size_t span = frames + size_t(std::trunc(double(rate) * double(frames)));
    while (written < samples)
    {
        const uint64_t x = NextRandom();
        // Mono at rate 0.5 for 512 samples has a fade of 64, 256 consumed and a span of 768, so a
        // grain starts 320 to 1087 samples back.
        pos = fadeLength + consumed + (span ? size_t(x % span) : 0) * ch;
        const size_t overlap = std::min({ fadeLength, written, total - ch });
        // Short history pulls the start nearer, so that the grain stays inside it.
        pos = std::min(pos, total - overlap);
        const size_t count = std::min(pos > overlap ? pos - overlap : 0, samples - written);
        if (count == 0)
        {
            // No new sample can be gained from so short a history; silence ends a loop that would
            // otherwise not advance.
            std::fill(out + written, out + samples, 0.0f);
            break;
        }
        // The new grain's first `overlap` samples crossfade with the end already written.
        float* at = out + (written - overlap);
        const float* grain = m_History.data() + (total - pos);
        Crossfade(at, at, grain, overlap, 1.0f, 0.0f);
        std::memcpy(at + overlap, grain + overlap, count * sizeof(float));
        written += count;
        // What the grain leaves unplayed is where the next block continues.
        m_SplicePosition = pos - count - overlap;
    }
    return samples;
}

uint32_t AudioSampleProvider::PullSampleFrames(float* out, size_t samples)
{
    const size_t ch = m_Channels;
    if (ch == 0 || samples / ch == 0)
        return 0;
    // Only whole frames are delivered; a trailing part of a frame in the buffer is not touched.
    samples = samples / ch * ch;
    if (Readable() == 0)
    {
        // Gives the producer a last chance to push from inside the callback, which is why the ring
        // is tested again right after.
        if (m_BufferEmpty.function)
            m_BufferEmpty.function(m_BufferEmpty.userData, m_Id, FreeFrameCount());
        if (Readable() == 0)
        {
            if (!m_PadWithSilence)
                return 0;
            std::fill(out, out + samples, 0.0f);
            return uint32_t(samples / ch);
        }
    }
    float* view = out;
    size_t size = samples;
    const int32_t skip = GetPendingSkip();
    const bool active = m_Active.load(std::memory_order_acquire);
    if (skip > 0)
    {
        size_t heard = 0;
        if (!m_FadedOut)
        {
            // If sound is audible, the first skipped frames are played as a fade-out instead of
            // being cut off abruptly. They count towards the skip: with 1000 to skip and 64 heard
            // at normal speed, 936 remain to be discarded.
            const size_t wanted = std::min<size_t>(std::min<size_t>(size_t(skip), kSampleProviderFadeFrames) * ch, size);
            heard = ReadWithRate(view, wanted);
            FadeOut(view, view, heard);
            view += heard;
            size -= heard;
        }
        size_t discard = (size_t(skip) - heard / ch) * ch;
        size_t discarded = 0;
        while (discarded < discard)
        {
            const uint64_t read = m_ReadPosition.load(std::memory_order_relaxed);
            const size_t run = std::min(discard - discarded, Readable());
            if (run == 0)
                break;
            // Moving the read position is enough to discard samples; nothing is copied.
            m_ReadPosition.store(read + run, std::memory_order_release);
            discarded += run;
        }
        // Subtracts only what was really passed, so the rest of a skip that emptied the ring stays
        // pending for the next pull.
        m_PendingSkip.fetch_sub(int32_t(heard / ch + discarded / ch), std::memory_order_acq_rel);
    }
    else if (active && m_FadedOut)
    {
        // The silence gap before a restart; a block shorter than the gap is all gap.
        const size_t gap = std::min<size_t>(kSampleProviderFadeFrames * ch, size);
        std::fill(view, view + gap, 0.0f);
        view += gap;
        size -= gap;
    }
    size_t r = 0;
    // Stays true for an inactive provider, which reads nothing; the branch below then marks it
    // faded out, and it starts again with the gap and a fade-in.
    bool ringEmpty = true;
    if (active && size > 0)
    {
        r = ReadWithRate(view, size);
        ringEmpty = Readable() == 0;
    }
    else if (active)
        ringEmpty = Readable() == 0;
    if (r > 0 && m_FadedOut)
        FadeIn(view, std::min<size_t>(kSampleProviderFadeFrames * ch, r));
    if (r < size || ringEmpty)
    {
        // The next pull may find nothing, so the end of this block is faded now, even when the
        // block itself is full but the ring has run empty.
        const size_t tail = std::min<size_t>(kSampleProviderFadeFrames * ch, r);
        FadeOut(view + (r - tail), view + (r - tail), tail);
        if (r < size)
        {
            // With padding the caller gets a full block; without it the block shrinks to what was
            // read.
            if (m_PadWithSilence)
                std::fill(view + r, view + size, 0.0f);
            else
                size = r;
        }
    }
    // Counts from the start of `out`, so the fade-out and the silent gap are part of the result.
    return uint32_t((view + size - out) / std::ptrdiff_t(ch));
}

// ---------------------------------------------------------------- the module's parts

namespace
{
// The holder the module interface fills: a counted reference slot.
bool AcquireInto(uint32_t id, void* holder)
{
    // Acquired before the old reference is released, so a slot that already holds this provider
    // cannot drop it to zero. An unknown id leaves the slot as it was.
    AudioSampleProvider* provider = AudioSampleProvider::Acquire(id);
    if (!provider)
        return false;
    auto*& slot = *static_cast<AudioSampleProvider**>(holder);
    if (slot)
        slot->Release();
    slot = provider;
    return true;
}
} // namespace

void RegisterSampleProviderParts()
{
    AudioModuleParts& parts = GetAudioModuleParts();
    parts.acquireProvider = &AcquireInto;
    parts.hasProvider = [](uint32_t id) { return AudioSampleProvider::Has(id); };
    // These functions use the pointer unchecked; AudioModule tests it for null before calling
    // them.
    parts.setProviderEnabled = [](AudioSampleProvider* provider, bool enabled) { provider->SetEnabled(enabled); };
    parts.pullFrames = [](AudioSampleProvider* provider, float* buffer, uint32_t floatCount) {
        return provider->PullSampleFrames(buffer, floatCount);
    };
    parts.providerChannels = [](AudioSampleProvider* provider) { return int(provider->GetChannelCount()); };
    parts.providerRate = [](AudioSampleProvider* provider) { return int(provider->GetSampleRate()); };
}

// ---------------------------------------------------------------- provider channels

struct AudioSampleProviderChannel
{
    SoundKit::DSP* dsp = nullptr;
    SoundChannel soundChannel;
    // A counted reference, taken by CreateProviderChannel and given back by
    // DestroyProviderChannel.
    AudioSampleProvider* provider = nullptr;
    std::vector<float> scratch; // the provider's frames when its channel count differs from the output's
    uint32_t kitGeneration = 0;
};

namespace
{
std::set<AudioSampleProviderChannel*>& LiveChannels()
{
    static std::set<AudioSampleProviderChannel*> s_Live;
    return s_Live;
}

SoundKit::Result ProviderChannelRead(SoundKit::DSPState* state, const float*, float* out, unsigned length, int, int outChannels)
{
    void* data = nullptr;
    FMOD_ASSERT(state->instance->getUserData(&data));
    auto* channel = static_cast<AudioSampleProviderChannel*>(data);
    if (!channel || !channel->provider)
        return SoundKit::kErrInternal;
    AudioSampleProvider& provider = *channel->provider;
    const int ch = provider.GetChannelCount();
    if (ch == outChannels)
    {
        // The frame count can be ignored because CreateProviderChannel turned padding on, so a
        // short ring still fills the block.
        provider.PullSampleFrames(out, size_t(length) * size_t(ch));
        return SoundKit::kOK;
    }
    // Another layout than the output's: pulled into the scratch block, then spread.
    const size_t wanted = std::min(size_t(length) * size_t(ch), channel->scratch.size());
    // Limited to the scratch block's size, so the callback does not allocate.
    const uint32_t frames = provider.PullSampleFrames(channel->scratch.data(), wanted);
    // Mono goes to all outputs. Otherwise outputs beyond the provider's channels repeat its last
    // one, so stereo on six outputs puts channel 1 on outputs 1 to 5; surplus provider channels
    // are dropped. Frames that were not delivered become silence.
    for (unsigned f = 0; f < length; ++f)
        for (int c = 0; c < outChannels; ++c)
            out[size_t(f) * size_t(outChannels) + size_t(c)] =
                f < frames ? channel->scratch[size_t(f) * size_t(ch) + size_t(ch == 1 ? 0 : std::min(c, ch - 1))] : 0.0f;
    return SoundKit::kOK;
}
} // namespace

AudioSampleProviderChannel* CreateProviderChannel(uint32_t providerId)
{
    AudioManager* manager = GetAudioManagerPtr();
    SoundKit::System* system = manager ? manager->GetFMODSystem() : nullptr;
    AudioSampleProvider* provider = AudioSampleProvider::Acquire(providerId);
    if (!provider || !system)
    {
        // The provider may have been found although the kit is closed; its reference must then be
        // given back.
        if (provider)
            provider->Release();
        return nullptr;
    }
    auto* channel = new AudioSampleProviderChannel();
    channel->provider = provider;
    LiveChannels().insert(channel);
    provider->SetPadWithSilence(true);
    // Stands as the block size if the kit's call leaves it unchanged.
    unsigned block = 1024;
    system->getDSPBufferSize(&block, nullptr);
    channel->scratch.resize(size_t(block) * std::max<size_t>(provider->GetChannelCount(), 1));

    SoundKit::DSPDescription description;
    std::snprintf(description.name, sizeof(description.name), "AudioSampleProviderChannel");
    description.channels = provider->GetChannelCount();
    description.read = &ProviderChannelRead;
    description.userData = channel;
    SoundKit::DSP* dsp = nullptr;
    FMOD_ASSERT(system->createDSP(&description, &dsp));
    if (!dsp)
    {
        // Works on a half-built channel: with no DSP and no sound channel yet, only the provider
        // reference and the record are given up.
        DestroyProviderChannel(channel);
        return nullptr;
    }
    channel->dsp = dsp;
    // Must be set before playDSP: if that fails, DestroyProviderChannel compares this number to
    // decide whether the DSP is to be released.
    channel->kitGeneration = manager->GetKitGeneration();
    FMOD_ASSERT(dsp->setUserData(channel));
    SoundKit::Channel* kitChannel = nullptr;
    // Started paused, so that mode and frequency are in place before the first sound;
    // UpdatePauseState at the end lets it run.
    FMOD_ASSERT(system->playDSP(-1, dsp, true, &kitChannel));
    if (!kitChannel)
    {
        DestroyProviderChannel(channel);
        return nullptr;
    }
    FMOD_ASSERT(kitChannel->setMode(SoundKit::kModeLoopNormal | SoundKit::kMode3D | SoundKit::kModeSoftware));
    FMOD_ASSERT(kitChannel->setFrequency(float(provider->GetSampleRate())));
    channel->soundChannel = SoundChannel::Create(SoundHandle(), true);
    channel->soundChannel->SetFMODChannel(kitChannel);
    channel->soundChannel->m_Paused = false;
    channel->soundChannel->UpdatePauseState();
    return channel;
}

void DestroyProviderChannel(AudioSampleProviderChannel* channel)
{
    if (!channel)
        return;
    // Playback stops before the DSP is released, and the provider goes after both, because the
    // read callback uses it through the channel.
    if (channel->soundChannel.IsValid())
        channel->soundChannel->Stop();
    channel->soundChannel = SoundChannel();
    AudioManager* manager = GetAudioManagerPtr();
    // A unit of a kit that closed went with it.
    if (channel->dsp && manager && manager->GetKitGeneration() == channel->kitGeneration)
        FMOD_ASSERT(channel->dsp->release());
    channel->dsp = nullptr;
    LiveChannels().erase(channel);
    if (channel->provider)
        channel->provider->Release();
    delete channel;
}

void SetProviderChannelVolume(AudioSampleProviderChannel* channel, float volume)
{
    if (!channel || !channel->soundChannel.IsValid())
        return;
    // Out-of-range volumes are clamped to 0 to 1, and UpdateVolume is needed to pass the new value
    // on.
    channel->soundChannel->m_SourceVolume = std::clamp(volume, 0.0f, 1.0f);
    channel->soundChannel->UpdateVolume();
}

const SoundChannel& GetProviderSoundChannel(const AudioSampleProviderChannel* channel)
{
    // Gives callers with a null channel an invalid SoundChannel to refer to; being static, it
    // outlives the call.
    static const SoundChannel s_None;
    return channel ? channel->soundChannel : s_None;
}
