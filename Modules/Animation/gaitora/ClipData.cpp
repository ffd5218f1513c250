/*
 * Builds, checks, stores and samples animation clips whose curves come in three kinds: streamed
 * cubic segments, dense frames at a fixed rate, and constants. The builders fill a Clip,
 * ValidateClip checks one, and WriteClipBlob or WriteClipStream stores it. To play it, a caller
 * makes a ClipMemory and a ClipOutput for the clip and passes both to EvaluateClip, which writes
 * streamed, dense and constant values in that order. ClipMemory remembers how far the stream was
 * read, so playing forward reads only new frames while a step back starts over.
 */
#include "Modules/Animation/gaitora/ClipData.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "Modules/Animation/gaitora/math/float4.h"

namespace gaitora
{
namespace
{
// The most negative finite float, so a key here comes before any finite time. It must stay finite:
// a held value has zero coefficients, and u * 0 is 0 for a huge u but NaN for an infinite one.
const float kLowestTime = -3.4028235e38f;

template<class T>
void FreeArray(BlobArray<T>& array, RuntimeBaseAllocator& allocator)
{
    DeallocateIfSet(array.begin(), allocator);
    array.count = 0;
    array.data = nullptr;
}

// Empties the array before allocating, so a failure leaves a valid empty array. The old pointer is
// dropped without being freed: pass an array that owns nothing. A count of zero succeeds with a
// null pointer.
template<class T>
bool AllocateZeroed(BlobArray<T>& array, uint32_t count, RuntimeBaseAllocator& allocator)
{
    array.count = 0;
    array.data = nullptr;
    if (count == 0)
        return true;
    T* p = AllocateArray<T>(allocator, count, 4);
    if (p == nullptr)
        return false;
    std::memset(static_cast<void*>(p), 0, size_t(count) * sizeof(T));
    array.count = count;
    array.data = p;
    return true;
}

float WordAsFloat(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

uint32_t FloatAsWord(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
}

Clip* CreateClip(RuntimeBaseAllocator& allocator)
{
    void* p = allocator.Allocate(sizeof(Clip), 8);
    return p != nullptr ? new (p) Clip() : nullptr;
}

// Frees the three arrays one by one before the record that points to them. It therefore fits clips
// whose arrays are allocations of their own, as the builders and ReadClipStream make them, and not
// one lying inside a blob, where the arrays share the blob's memory.
void DestroyClip(Clip* clip, RuntimeBaseAllocator& allocator)
{
    if (clip == nullptr)
        return;
    FreeArray(clip->m_StreamedClip.data, allocator);
    FreeArray(clip->m_DenseClip.m_SampleArray, allocator);
    FreeArray(clip->m_ConstantClip.data, allocator);
    allocator.Deallocate(clip);
}

uint32_t GetClipCurveCount(const Clip& clip)
{
    return clip.m_StreamedClip.curveCount + clip.m_DenseClip.m_CurveCount + clip.m_ConstantClip.data.count;
}

namespace
{
// Common body of the three creators. The segments hold five rows of one float per streamed curve:
// start time, then the coefficients a, b, c and d. If the second allocation fails, the record is
// given back, so the caller gets all or null.
ClipMemory* MakeClipMemory(const Clip& clip, uint32_t totalCurveCount, const StreamedClipSegments* shared, RuntimeBaseAllocator& allocator)
{
    void* p = allocator.Allocate(sizeof(ClipMemory), 8);
    if (p == nullptr)
        return nullptr;
    ClipMemory* memory = new (p) ClipMemory();
    memory->m_StreamedCurveCount = clip.m_StreamedClip.curveCount;
    // Below every finite time, so the first sample always reads the stream.
    memory->m_CachedTime = -std::numeric_limits<float>::infinity();
    const uint32_t sampled = clip.m_StreamedClip.curveCount + clip.m_DenseClip.m_CurveCount;
    // What remains of the total after the sampled curves: a total of 10 with 3 streamed and 2
    // dense leaves 5. A total below the sampled count gives 0 where the unsigned subtraction would
    // wrap.
    memory->m_ConstantCurveCount = totalCurveCount > sampled ? totalCurveCount - sampled : 0;
    // Shared tables are used only if their row length matches, since the sampler steps through
    // them by this memory's curve count. They are borrowed, so they must outlive the memory.
    // Without a match the memory falls back to segments of its own.
    if (shared != nullptr && shared->m_CurveCount == memory->m_StreamedCurveCount)
    {
        memory->m_Shared = shared;
        return memory;
    }
    if (memory->m_StreamedCurveCount != 0)
    {
        memory->m_Segments = AllocateArray<float>(allocator, size_t(5) * memory->m_StreamedCurveCount, 16);
        if (memory->m_Segments == nullptr)
        {
            allocator.Deallocate(memory);
            return nullptr;
        }
        std::memset(memory->m_Segments, 0, size_t(5) * memory->m_StreamedCurveCount * sizeof(float));
    }
    return memory;
}
}

ClipMemory* CreateClipMemoryWithCurveCount(const Clip& clip, uint32_t totalCurveCount, RuntimeBaseAllocator& allocator)
{
    return MakeClipMemory(clip, totalCurveCount, nullptr, allocator);
}

ClipMemory* CreateClipMemory(const Clip& clip, RuntimeBaseAllocator& allocator)
{
    return MakeClipMemory(clip, GetClipCurveCount(clip), nullptr, allocator);
}

ClipMemory* CreateClipMemory(const Clip& clip, const StreamedClipSegments* shared, RuntimeBaseAllocator& allocator)
{
    return MakeClipMemory(clip, GetClipCurveCount(clip), shared, allocator);
}

namespace
{
// Reads the stream's frames from word `position` on while their time is at
// most `time`, each key setting its curve's segment; returns the position
// after the last frame read. `frame(time)` is told of each frame read.
template<class Frame>
uint32_t ReadStreamedFrames(const StreamedClip& clip, uint32_t position, float time, float* segments, uint32_t n, Frame&& frame)
{
    const uint32_t* words = clip.data.begin();
    const uint32_t wordCount = clip.data.count;
    // Positions are in words here; the validator guarantees every frame fits,
    // and the bounds below keep an unvalidated stream inside its words too.
    while (position + 2 <= wordCount && WordAsFloat(words[position]) <= time)
    {
        const float frameTime = WordAsFloat(words[position]);
        const uint32_t keys = words[position + 1];
        // Divides the words left instead of multiplying the key count, which could overflow. With
        // 12 words and position 0, (12 - 2) / 5 allows two keys. On a larger count the position
        // stays at this frame.
        if (keys > (wordCount - position - 2) / 5)
            break;
        const uint32_t* key = words + position + 2;
        for (uint32_t k = 0; k < keys; ++k, key += 5)
        {
            const uint32_t curve = key[0];
            if (curve < n)
            {
                // The rows are n floats apart: with n = 3, curve 1 has its start time at 1 and its
                // a, b, c and d at 4, 7, 10 and 13. A later key for the same curve simply replaces
                // the segment.
                segments[curve] = frameTime;
                for (uint32_t f = 1; f < 5; ++f)
                    segments[size_t(f) * n + curve] = WordAsFloat(key[f]);
            }
        }
        position += 2 + 5 * keys;
        frame(frameTime);
    }
    return position;
}
}

// Unrolls the stream into one table of segments per number of frames passed, so that many memories
// can share them and a step back needs no new read. Table 0 is the state before any frame, table k
// the state after k frames. Returns null for no curves, for more than maxBytes or on a failed
// allocation; MakeClipMemory accepts that null.
StreamedClipSegments* CreateStreamedClipSegments(const StreamedClip& clip, size_t maxBytes, RuntimeBaseAllocator& allocator)
{
    const uint32_t n = clip.curveCount;
    if (n == 0)
        return nullptr;
    // Every frame a time could reach: a read to the end of the stream, the
    // frames counted first so a clip over the limit costs no tables.
    std::vector<float> segments(size_t(5) * n, 0.0f);
    std::vector<float> times;
    ReadStreamedFrames(clip, 0, std::numeric_limits<float>::infinity(), segments.data(), n,
        [&](float frameTime) { times.push_back(frameTime); });
    // Times and tables start at multiples of 16 within the block. Two curves and three frames take
    // 16 bytes of times (12 rounded up) and 4 tables of 10 floats, 160 bytes.
    const size_t header = (sizeof(StreamedClipSegments) + 15) & ~size_t(15);
    const size_t timeBytes = (times.size() * sizeof(float) + 15) & ~size_t(15);
    const size_t tableFloats = (times.size() + 1) * segments.size();
    // The division detects a product that wrapped. The header and times are compared with maxBytes
    // first, because the subtraction after them would wrap if they were larger.
    if (tableFloats / segments.size() != times.size() + 1 || header + timeBytes > maxBytes ||
        tableFloats > (maxBytes - header - timeBytes) / sizeof(float))
        return nullptr;
    const size_t bytes = header + timeBytes + tableFloats * sizeof(float);
    // The counting pass left the last state in the segments. Zeroing them makes table 0 the blank
    // state and lets the second pass start as the first did.
    std::fill(segments.begin(), segments.end(), 0.0f);
    std::vector<float> tables(segments);
    tables.reserve(tableFloats);
    ReadStreamedFrames(clip, 0, std::numeric_limits<float>::infinity(), segments.data(), n,
        [&](float) { tables.insert(tables.end(), segments.begin(), segments.end()); });
    // Record, times and tables share one allocation, so DestroyStreamedClipSegments needs a single
    // Deallocate and the inner pointers must never be freed on their own.
    uint8_t* block = static_cast<uint8_t*>(allocator.Allocate(bytes, 16));
    if (block == nullptr)
        return nullptr;
    StreamedClipSegments* shared = new (block) StreamedClipSegments();
    float* frameTimes = reinterpret_cast<float*>(block + header);
    float* table = reinterpret_cast<float*>(block + header + timeBytes);
    std::copy(times.begin(), times.end(), frameTimes);
    std::copy(tables.begin(), tables.end(), table);
    shared->m_CurveCount = n;
    shared->m_FrameCount = uint32_t(times.size());
    shared->m_FrameTimes = frameTimes;
    shared->m_Tables = table;
    return shared;
}

void DestroyStreamedClipSegments(StreamedClipSegments* segments, RuntimeBaseAllocator& allocator)
{
    if (segments != nullptr)
        allocator.Deallocate(segments);
}

void ReleaseClipMemory(ClipMemory* memory, RuntimeBaseAllocator& allocator)
{
    if (memory == nullptr)
        return;
    // Only the memory's own segments go; m_Shared is left to whoever created it.
    DeallocateIfSet(memory->m_Segments, allocator);
    allocator.Deallocate(memory);
}

// Sized for the curves this clip has now, and zeroed. Use it with that clip: EvaluateClip has no
// count of its own to check the room against.
ClipOutput* CreateClipOutput(const Clip& clip, RuntimeBaseAllocator& allocator)
{
    void* p = allocator.Allocate(sizeof(ClipOutput), 8);
    if (p == nullptr)
        return nullptr;
    ClipOutput* output = new (p) ClipOutput();
    const uint32_t count = GetClipCurveCount(clip);
    if (count != 0)
    {
        output->m_Values = AllocateArray<float>(allocator, count, 4);
        if (output->m_Values == nullptr)
        {
            allocator.Deallocate(output);
            return nullptr;
        }
        ClearClipOutput(*output, count);
    }
    return output;
}

void ClearClipOutput(ClipOutput& output, uint32_t count)
{
    if (output.m_Values != nullptr && count != 0)
        std::memset(output.m_Values, 0, count * sizeof(float));
}

void ReleaseClipOutput(ClipOutput* output, RuntimeBaseAllocator& allocator)
{
    if (output == nullptr)
        return;
    DeallocateIfSet(output->m_Values, allocator);
    allocator.Deallocate(output);
}

// First brings the segments up to the given time, then evaluates each curve's cubic. A repeated
// time skips the first step. The output needs room for the memory's streamed curve count.
void SampleStreamedClip(const StreamedClip& clip, float time, ClipMemory& memory, float* output)
{
    const uint32_t n = memory.m_StreamedCurveCount;
    const float* segments = memory.m_Segments;
    if (const StreamedClipSegments* shared = memory.m_Shared)
    {
        // The frames passed, as a read of the stream would: from the start
        // again when time went back.
        if (time != memory.m_CachedTime)
        {
            // m_Frame counts the frames passed and so names the table to read. Going forward
            // resumes the scan there. A frame exactly at the time counts as passed: with frames at
            // 0, 1 and 2, time 1 gives 2.
            uint32_t frame = time < memory.m_CachedTime ? 0 : memory.m_Frame;
            while (frame < shared->m_FrameCount && shared->m_FrameTimes[frame] <= time)
                ++frame;
            memory.m_Frame = frame;
            memory.m_CachedTime = time;
        }
        segments = shared->m_Tables + size_t(memory.m_Frame) * 5 * n;
    }
    else if (time != memory.m_CachedTime)
    {
        // Going back rereads from the first word but leaves the segments as they are. This relies
        // on the start of the stream setting every curve again, as the builder's keys at
        // kLowestTime do.
        if (time < memory.m_CachedTime)
        {
            memory.m_CachedTime = -std::numeric_limits<float>::infinity();
            memory.m_ReadPosition = 0;
        }
        // m_ReadPosition is kept in bytes while the reader counts words, hence the division and
        // the multiplication by 4.
        memory.m_ReadPosition = ReadStreamedFrames(clip, memory.m_ReadPosition / 4, time, memory.m_Segments, n, [](float) {}) * 4;
        memory.m_CachedTime = time;
    }
    const float* __restrict start = segments;
    const float* __restrict a = start + n;
    const float* __restrict b = a + n;
    const float* __restrict c = b + n;
    const float* __restrict d = c + n;
    float* __restrict out = output;
#if GAITORA_SSE2
    // Four curves at a time by the same operations in the same order (the
    // compiler's own vector loop first checks the arrays for overlaps); the
    // last four end the row, again over curves already written with the same values.
    if (n >= 4)
    {
        const __m128 t = _mm_set1_ps(time);
        const auto four = [&](uint32_t i) {
            const __m128 u = _mm_sub_ps(t, _mm_loadu_ps(start + i));
            __m128 v = _mm_add_ps(_mm_loadu_ps(b + i), _mm_mul_ps(u, _mm_loadu_ps(a + i)));
            v = _mm_add_ps(_mm_loadu_ps(c + i), _mm_mul_ps(u, v));
            _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(d + i), _mm_mul_ps(u, v)));
        };
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4)
            four(i);
        // With 6 curves the loop covers 0 to 3 and this call 2 to 5. It needs at least four
        // curves, or n - 4 would wrap; shorter rows take the scalar loop.
        if (i != n)
            four(n - 4);
        return;
    }
#endif
    // Horner's form of a*u^3 + b*u^2 + c*u + d, with u the time since the segment's own start, so
    // each curve may have begun at a different key.
    for (uint32_t i = 0; i < n; ++i)
    {
        const float u = time - start[i];
        out[i] = d[i] + u * (c[i] + u * (b[i] + u * a[i]));
    }
}

// Blends the two frames around the time. With begin 0 and rate 30, time 0.05 gives f = 1.5, so
// frames 1 and 2 are mixed half and half. Past the end both indices clamp to the last frame, and
// the blend of a frame with itself holds its value.
void SampleDenseClip(const DenseClip& clip, float time, float* output)
{
    if (clip.m_CurveCount == 0 || clip.m_FrameCount <= 0)
        return;
    const float f = (time - clip.m_BeginTime) * clip.m_SampleRate;
    float whole;
    const float r = std::modf(f, &whole);
    const int64_t last = clip.m_FrameCount - 1;
    const double wd = whole;
    // Converting a double beyond the range of int64_t is undefined, so huge and infinite positions
    // are replaced by an index just outside the frames, which the clamp then pulls in.
    const int64_t i = wd < -1e18 ? -1 : (wd > 1e18 ? last + 1 : (int64_t)wd);
    const int64_t a = std::clamp<int64_t>(i, 0, last);
    const int64_t b = std::clamp<int64_t>(i + 1, 0, last);
    // The output never overlaps the frames: with that said the lerp runs four lanes at a time.
    const uint32_t n = clip.m_CurveCount;
    const float* __restrict frameA = clip.m_SampleArray.begin() + a * n;
    const float* __restrict frameB = clip.m_SampleArray.begin() + b * n;
    float* __restrict out = output;
    for (uint32_t k = 0; k < n; ++k)
        out[k] = frameA[k] + r * (frameB[k] - frameA[k]);
}

// The memory must have been made for this clip: streamed sampling takes its count from the memory,
// while the offsets into the output come from the clip.
void EvaluateClip(const Clip& clip, float time, ClipMemory& memory, ClipOutput& output)
{
    if (output.m_Values == nullptr)
        return;
    float* out = output.m_Values;
    if (clip.m_StreamedClip.curveCount != 0)
        SampleStreamedClip(clip.m_StreamedClip, time, memory, out);
    out += clip.m_StreamedClip.curveCount;
    if (clip.m_DenseClip.m_CurveCount != 0)
        SampleDenseClip(clip.m_DenseClip, time, out);
    out += clip.m_DenseClip.m_CurveCount;
    // The memory may have been created with a total other than the clip's own count. The smaller
    // number keeps the copy within the clip's constants; values past it are left untouched.
    const uint32_t constants = std::min(memory.m_ConstantCurveCount, clip.m_ConstantClip.data.count);
    if (constants != 0)
        std::memcpy(out, clip.m_ConstantClip.data.begin(), constants * sizeof(float));
}

// Builders.
StreamedClipBuilder::StreamedClipBuilder(int32_t curveCount, size_t expectedKeyCount) : m_CurveCount(curveCount)
{
    m_Keys.reserve(expectedKeyCount);
}

// Makes a stepped curve: each value holds until the next key. The first time passed in is ignored,
// because that value must also hold for everything before it.
void StreamedClipBuilder::AddConstantCurve(int32_t curveIndex, const float* times, const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        m_Keys.push_back(Key { i == 0 ? kLowestTime : times[i], curveIndex, 0, 0, 0, values[i] });
}

// Turns a curve into stream keys, one curve index per component from 'first' on. Float keys at 0,
// 1 and 2 give four: the first value from kLowestTime, a cubic at 0 and at 1, and the last value
// held from 2. An empty curve adds nothing.
template<class T>
void StreamedClipBuilder::AddCurve(int32_t first, const AnimationCurveTpl<T>& curve)
{
    typedef CurveValueTraits<T> Tr;
    const int n = curve.GetKeyCount();
    if (n == 0)
        return;
    auto constant = [&](float time, const T& value) {
        const float* v = Tr::Ptr(const_cast<T&>(value));
        for (int c = 0; c < Tr::kComponents; ++c)
            m_Keys.push_back(Key { time, first + c, 0, 0, 0, v[c] });
    };
    // Holds the first value before the curve begins. It is skipped if the curve already starts at
    // kLowestTime, where it would double that key.
    if (curve.GetKey(0).time != kLowestTime)
        constant(kLowestTime, curve.GetKey(0).value);
    for (int i = 0; i + 1 < n; ++i)
    {
        typename AnimationCurveTpl<T>::Cache cache;
        curve.CalculateCacheData(cache, i, i + 1, 0.0f);
        for (int c = 0; c < Tr::kComponents; ++c)
            m_Keys.push_back(Key { curve.GetKey(i).time, first + c, Tr::Ptr(cache.coeff[0])[c], Tr::Ptr(cache.coeff[1])[c],
                                   Tr::Ptr(cache.coeff[2])[c], Tr::Ptr(cache.coeff[3])[c] });
    }
    constant(curve.GetKey(n - 1).time, curve.GetKey(n - 1).value);
}

void StreamedClipBuilder::AddFloatCurve(int32_t curveIndex, const AnimationCurve& curve)
{
    AddCurve(curveIndex, curve);
}

void StreamedClipBuilder::AddVector3Curve(int32_t first, const AnimationCurveTpl<Vector3f>& curve)
{
    AddCurve(first, curve);
}

void StreamedClipBuilder::AddQuaternionCurve(int32_t first, const AnimationCurveTpl<Quaternionf>& curve)
{
    AddCurve(first, curve);
}

bool StreamedClipBuilder::WriteTo(StreamedClip& clip, RuntimeBaseAllocator& allocator)
{
    // The reader needs frames in rising time. Being stable, the sort keeps keys of equal time and
    // curve in the order they were added, so the last one added wins when read.
    std::stable_sort(m_Keys.begin(), m_Keys.end(), [](const Key& x, const Key& y) {
        return x.time != y.time ? x.time < y.time : x.curveIndex < y.curveIndex;
    });
    std::vector<uint32_t> words;
    words.reserve(m_Keys.size() * 5 + 2);
    for (size_t i = 0; i < m_Keys.size();)
    {
        size_t j = i;
        // Keys of exactly equal time share one frame and its two header words. Two curves with a
        // single constant key each give 2 + 10 words, and the terminator makes 14.
        while (j < m_Keys.size() && m_Keys[j].time == m_Keys[i].time)
            ++j;
        words.push_back(FloatAsWord(m_Keys[i].time));
        words.push_back(uint32_t(j - i));
        for (size_t k = i; k < j; ++k)
        {
            words.push_back((uint32_t)m_Keys[k].curveIndex);
            words.push_back(FloatAsWord(m_Keys[k].a));
            words.push_back(FloatAsWord(m_Keys[k].b));
            words.push_back(FloatAsWord(m_Keys[k].c));
            words.push_back(FloatAsWord(m_Keys[k].d));
        }
        i = j;
    }
    // The terminator frame: the bits of +infinity and no keys. No finite time reaches it, so
    // playback stops in front of it, and ValidateClip rejects a stream without it.
    words.push_back(0x7F800000u);
    words.push_back(0);
    if (!AllocateZeroed(clip.data, (uint32_t)words.size(), allocator))
        return false;
    std::memcpy(clip.data.begin(), words.data(), words.size() * 4);
    clip.curveCount = (uint32_t)m_CurveCount;
    return true;
}

// Rounds a partial frame up and adds one for the frame at the begin: one second at 30 gives 31
// frames, 30.2 intervals give 32. A NaN range or one of 16777216 intervals or more falls back to
// two frames as well.
int32_t DenseClipFrameCount(float beginTime, float stopTime, float sampleRate)
{
    const float x = (stopTime - beginTime) * sampleRate;
    // In double: in float, 30 + 0.99999994 rounds up to 31 and gives a frame too many.
    const double rounded = x >= 0.0f ? std::trunc((double)x + 0.99999994) : std::trunc((double)x);
    // A stop before the begin (however far) gives the two frames, as no range does.
    return rounded >= 0.0 && rounded < 16777216.0 ? std::max((int32_t)rounded + 1, 2) : 2;
}

DenseClipBuilder::DenseClipBuilder(DenseClip& clip, uint32_t curveCount, RuntimeBaseAllocator& allocator, float beginTime,
                                   float stopTime, float sampleRate)
    : m_Clip(clip)
{
    const int32_t frames = DenseClipFrameCount(beginTime, stopTime, sampleRate);
    clip.m_FrameCount = frames;
    clip.m_CurveCount = curveCount;
    clip.m_SampleRate = sampleRate;
    clip.m_BeginTime = beginTime;
    // On failure both counts become zero, which turns the Sample methods into no-ops. The caller
    // can tell only from the clip. The builder keeps a reference, so the clip must outlive it.
    if (!AllocateZeroed(clip.m_SampleArray, (uint32_t)frames * curveCount, allocator))
    {
        clip.m_FrameCount = 0;
        clip.m_CurveCount = 0;
    }
}

// Frames are stored as whole rows: with 4 curves, frame 2 of column 1 is at 2 * 4 + 1 = 9. Frame f
// is taken at begin + f / rate, the inverse of what SampleDenseClip computes. A column past the
// row writes nothing.
void DenseClipBuilder::SampleFloatCurve(uint32_t column, const AnimationCurve& curve)
{
    for (int32_t f = 0; f < m_Clip.m_FrameCount && column < m_Clip.m_CurveCount; ++f)
        m_Clip.m_SampleArray[f * m_Clip.m_CurveCount + column] = curve.Evaluate(m_Clip.m_BeginTime + f / m_Clip.m_SampleRate);
}

void DenseClipBuilder::SampleVector3Curve(uint32_t first, const AnimationCurveTpl<Vector3f>& curve)
{
    for (int32_t f = 0; f < m_Clip.m_FrameCount && first + 3 <= m_Clip.m_CurveCount; ++f)
    {
        Vector3f v = curve.Evaluate(m_Clip.m_BeginTime + f / m_Clip.m_SampleRate);
        const float* p = CurveValueTraits<Vector3f>::Ptr(v);
        for (int c = 0; c < 3; ++c)
            m_Clip.m_SampleArray[f * m_Clip.m_CurveCount + first + c] = p[c];
    }
}

void DenseClipBuilder::SampleQuaternionCurve(uint32_t first, const AnimationCurveTpl<Quaternionf>& curve)
{
    // All four columns must fit or nothing is written. SampleDenseClip later blends each column by
    // itself, so a quaternion read between two frames is in general not of unit length.
    for (int32_t f = 0; f < m_Clip.m_FrameCount && first + 4 <= m_Clip.m_CurveCount; ++f)
    {
        Quaternionf q = curve.Evaluate(m_Clip.m_BeginTime + f / m_Clip.m_SampleRate);
        const float* p = CurveValueTraits<Quaternionf>::Ptr(q);
        for (int c = 0; c < 4; ++c)
            m_Clip.m_SampleArray[f * m_Clip.m_CurveCount + first + c] = p[c];
    }
}

// Stored forms.
const char* ValidateClip(const Clip& clip)
{
    const StreamedClip& s = clip.m_StreamedClip;
    if (s.curveCount != 0 || s.data.count != 0)
    {
        const uint32_t* words = s.data.begin();
        uint32_t position = 0;
        bool terminated = false;
        uint64_t keyCount = 0;
        float previous = -std::numeric_limits<float>::infinity();
        while (position < s.data.count)
        {
            if (s.data.count - position < 2)
                return "streamed clip frame is truncated";
            const float time = WordAsFloat(words[position]);
            const uint32_t keys = words[position + 1];
            // NaN is tested by name because it compares false with everything and would pass the
            // order test. Equal times are allowed.
            if (std::isnan(time) || time < previous)
                return "streamed clip frames are out of order";
            previous = time;
            if (keys > (s.data.count - position - 2) / 5)
                return "streamed clip frame has more keys than words";
            for (uint32_t k = 0; k < keys; ++k)
                if (words[position + 2 + 5 * k] >= s.curveCount)
                    return "streamed clip key names a curve past the curve count";
            keyCount += keys;
            position += 2 + 5 * keys;
            if (time == std::numeric_limits<float>::infinity())
            {
                terminated = true;
                break;
            }
        }
        if (!terminated)
            return "streamed clip has no terminator frame";
        // The writer gives every curve a key at least (its value before the first
        // one): a larger count would only make each player allocate for curves
        // the stream cannot hold.
        if (s.curveCount > keyCount)
            return "streamed clip has more curves than keys";
    }
    const DenseClip& d = clip.m_DenseClip;
    if (d.m_CurveCount != 0 || d.m_SampleArray.count != 0)
    {
        if (d.m_FrameCount <= 0 || d.m_CurveCount == 0)
            return "dense clip has curves without frames";
        // Multiplied in 64 bits: 65536 frames of 65536 curves would wrap to 0 in 32 bits and match
        // an empty array.
        if ((uint64_t)d.m_FrameCount * d.m_CurveCount != d.m_SampleArray.count)
            return "dense clip sample count does not match its frames";
        if (!std::isfinite(d.m_SampleRate) || !std::isfinite(d.m_BeginTime))
            return "dense clip timing is not finite";
    }
    return nullptr;
}

// Appends the clip as a record with its three arrays behind it and returns the record's position,
// so an outer record can point to it. The fixed offsets repeat the memory layout of Clip and must
// change with it. With the root at 0 and the stream words at 72, the pointer at 8 holds 64. An
// empty array returns position 0, but then PutBytes copies nothing.
size_t WriteClipBlob(BlobWriter& writer, const Clip& clip)
{
    const size_t root = writer.Reserve(sizeof(Clip), 8);
    size_t e = writer.PutArray(root + 0, clip.m_StreamedClip.data.count, 4, 4);
    writer.PutBytes(e, clip.m_StreamedClip.data.begin(), clip.m_StreamedClip.data.count * 4);
    writer.Put<uint32_t>(root + 16, clip.m_StreamedClip.curveCount);
    writer.Put<int32_t>(root + 24, clip.m_DenseClip.m_FrameCount);
    writer.Put<uint32_t>(root + 28, clip.m_DenseClip.m_CurveCount);
    writer.Put<float>(root + 32, clip.m_DenseClip.m_SampleRate);
    writer.Put<float>(root + 36, clip.m_DenseClip.m_BeginTime);
    e = writer.PutArray(root + 40, clip.m_DenseClip.m_SampleArray.count, 4, 4);
    writer.PutBytes(e, clip.m_DenseClip.m_SampleArray.begin(), clip.m_DenseClip.m_SampleArray.count * 4);
    e = writer.PutArray(root + 56, clip.m_ConstantClip.data.count, 4, 4);
    writer.PutBytes(e, clip.m_ConstantClip.data.begin(), clip.m_ConstantClip.data.count * 4);
    return root;
}

namespace
{
void PutWord(std::vector<uint8_t>& stream, uint32_t w)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&w);
    stream.insert(stream.end(), p, p + 4);
}

// The elements are copied as 4 bytes each, so T must be a 4-byte type.
template<class T>
void PutArray(std::vector<uint8_t>& stream, const BlobArray<T>& array)
{
    PutWord(stream, array.count);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(array.begin());
    if (array.count != 0)
        stream.insert(stream.end(), p, p + array.count * 4);
}

struct WordReader
{
    const uint8_t* data;
    size_t size;
    size_t position = 0;
    bool Word(uint32_t& w)
    {
        // The position never passes the size, so this subtraction cannot wrap. A failed read moves
        // nothing.
        if (size - position < 4)
            return false;
        std::memcpy(&w, data + position, 4);
        position += 4;
        return true;
    }
    template<class T>
    bool Array(BlobArray<T>& array, RuntimeBaseAllocator& allocator)
    {
        uint32_t count;
        // The count is compared with the words really left before anything is allocated. With 10
        // bytes remaining, at most two elements are accepted.
        if (!Word(count) || (int32_t)count < 0 || count > (size - position) / 4)
            return false;
        if (!AllocateZeroed(array, count, allocator))
            return false;
        if (count != 0)
            std::memcpy(array.begin(), data + position, size_t(count) * 4);
        position += size_t(count) * 4;
        return true;
    }
};
}

// Appends to whatever the stream already holds. The order of the fields is the format:
// ReadClipStream reads the same sequence, so both must change together. An empty clip takes eight
// words, 32 bytes.
void WriteClipStream(const Clip& clip, std::vector<uint8_t>& stream)
{
    PutArray(stream, clip.m_StreamedClip.data);
    PutWord(stream, clip.m_StreamedClip.curveCount);
    PutWord(stream, (uint32_t)clip.m_DenseClip.m_FrameCount);
    PutWord(stream, clip.m_DenseClip.m_CurveCount);
    PutWord(stream, FloatAsWord(clip.m_DenseClip.m_SampleRate));
    PutWord(stream, FloatAsWord(clip.m_DenseClip.m_BeginTime));
    PutArray(stream, clip.m_DenseClip.m_SampleArray);
    PutArray(stream, clip.m_ConstantClip.data);
}

// The caller owns the returned clip and frees it with DestroyClip. 'consumed' is set only on
// success and tells where the data after the clip starts. If the clip record itself cannot be
// allocated, null comes back with 'error' untouched.
Clip* ReadClipStream(const uint8_t* data, size_t size, size_t& consumed, RuntimeBaseAllocator& allocator, const char** error)
{
    Clip* clip = CreateClip(allocator);
    if (clip == nullptr)
        return nullptr;
    WordReader r { data, size };
    uint32_t frameCount = 0, rate = 0, begin = 0;
    // The chain stops at the first failed read. Arrays not reached are still empty from the
    // constructor, so DestroyClip can release a half-read clip.
    const bool read = r.Array(clip->m_StreamedClip.data, allocator) && r.Word(clip->m_StreamedClip.curveCount) &&
                      r.Word(frameCount) && r.Word(clip->m_DenseClip.m_CurveCount) && r.Word(rate) && r.Word(begin) &&
                      r.Array(clip->m_DenseClip.m_SampleArray, allocator) && r.Array(clip->m_ConstantClip.data, allocator);
    clip->m_DenseClip.m_FrameCount = (int32_t)frameCount;
    clip->m_DenseClip.m_SampleRate = WordAsFloat(rate);
    clip->m_DenseClip.m_BeginTime = WordAsFloat(begin);
    const char* reason = read ? ValidateClip(*clip) : "clip data is truncated";
    if (reason != nullptr)
    {
        if (error != nullptr)
            *error = reason;
        DestroyClip(clip, allocator);
        return nullptr;
    }
    consumed = r.position;
    return clip;
}
}
