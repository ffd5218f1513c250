#pragma once
// A clip's sampled data: a streamed part (cubic segments in a time-ordered key
// stream), a dense part (frames at a fixed rate) and a constant part, with the
// memory and output of one playing instance, the builders that write the two
// sampled parts, and the clip data's blob and sequential stored forms.
#include <cstdint>
#include <vector>

#include "Modules/Animation/gaitora/BlobWriter.h"
#include "Modules/Animation/gaitora/ValueArray.h"
#include "Runtime/Math/AnimationCurve.h"

namespace gaitora
{
struct StreamedClip
{
    BlobArray<uint32_t> data;
    uint32_t curveCount = 0;
};

struct DenseClip
{
    int32_t m_FrameCount = 0;
    uint32_t m_CurveCount = 0;
    float m_SampleRate = 0.0f;
    float m_BeginTime = 0.0f;
    BlobArray<float> m_SampleArray;
};

struct ConstantClip
{
    BlobArray<float> data;
};

struct Clip
{
    StreamedClip m_StreamedClip;
    DenseClip m_DenseClip;
    ConstantClip m_ConstantClip;
};
static_assert(sizeof(StreamedClip) == 24 && sizeof(DenseClip) == 32 && sizeof(ConstantClip) == 16 && sizeof(Clip) == 72,
              "the clip blob's records");

// The segments a streamed part's instances read, made once per clip: table f
// holds every curve's segment after the stream's first f frames (table 0 all
// zero), laid out as an instance's own segments. Instances of one clip then
// share a few cache lines and keep only the number of frames they passed.
struct StreamedClipSegments
{
    uint32_t m_CurveCount = 0;
    uint32_t m_FrameCount = 0;
    // The time of each frame in stream order, then the frame count + 1 tables.
    const float* m_FrameTimes = nullptr;
    const float* m_Tables = nullptr;
};

struct ClipMemory
{
    // Each streamed curve's current cubic segment, by field: the start times of
    // all curves, then their a, b, c and d coefficients (5 x the curve count),
    // so the per-frame evaluation runs over the curves four lanes at a time.
    // Null with shared segments: the current one is table m_Frame of those.
    float* m_Segments = nullptr;
    uint32_t m_StreamedCurveCount = 0;
    float m_CachedTime = 0.0f;
    uint32_t m_ReadPosition = 0;
    uint32_t m_ConstantCurveCount = 0;
    const StreamedClipSegments* m_Shared = nullptr;
    uint32_t m_Frame = 0;
};

struct ClipOutput
{
    float* m_Values = nullptr;
};

Clip* CreateClip(RuntimeBaseAllocator& allocator);
// Releases the three parts' arrays and the record.
void DestroyClip(Clip* clip, RuntimeBaseAllocator& allocator);
uint32_t GetClipCurveCount(const Clip& clip);
ClipMemory* CreateClipMemory(const Clip& clip, RuntimeBaseAllocator& allocator);
// An instance that reads `shared` (made from the same clip) in place of segments of its own.
ClipMemory* CreateClipMemory(const Clip& clip, const StreamedClipSegments* shared, RuntimeBaseAllocator& allocator);
ClipMemory* CreateClipMemoryWithCurveCount(const Clip& clip, uint32_t totalCurveCount, RuntimeBaseAllocator& allocator);
void ReleaseClipMemory(ClipMemory* memory, RuntimeBaseAllocator& allocator);
ClipOutput* CreateClipOutput(const Clip& clip, RuntimeBaseAllocator& allocator);
void ClearClipOutput(ClipOutput& output, uint32_t count);
void ReleaseClipOutput(ClipOutput* output, RuntimeBaseAllocator& allocator);

// The streamed part's tables in one block of `allocator`; null without a
// streamed part or when they would take more than `maxBytes`.
StreamedClipSegments* CreateStreamedClipSegments(const StreamedClip& clip, size_t maxBytes, RuntimeBaseAllocator& allocator);
void DestroyStreamedClipSegments(StreamedClipSegments* segments, RuntimeBaseAllocator& allocator);

// One float per curve: streamed, then dense, then constant curves.
void EvaluateClip(const Clip& clip, float time, ClipMemory& memory, ClipOutput& output);
void SampleStreamedClip(const StreamedClip& clip, float time, ClipMemory& memory, float* output);
void SampleDenseClip(const DenseClip& clip, float time, float* output);

// Writes the streamed part from cubic segments of curves.
class StreamedClipBuilder
{
public:
    StreamedClipBuilder(int32_t curveCount, size_t expectedKeyCount);
    void AddConstantCurve(int32_t curveIndex, const float* times, const float* values, int count);
    void AddFloatCurve(int32_t curveIndex, const AnimationCurve& curve);
    void AddVector3Curve(int32_t firstCurveIndex, const AnimationCurveTpl<Vector3f>& curve);
    void AddQuaternionCurve(int32_t firstCurveIndex, const AnimationCurveTpl<Quaternionf>& curve);
    bool WriteTo(StreamedClip& clip, RuntimeBaseAllocator& allocator);

    struct Key
    {
        float time;
        int32_t curveIndex;
        float a, b, c, d;
    };

private:
    template<class T>
    void AddCurve(int32_t firstCurveIndex, const AnimationCurveTpl<T>& curve);
    std::vector<Key> m_Keys;
    int32_t m_CurveCount;
};

// The frames of a dense part from begin to stop at the rate: at least two.
int32_t DenseClipFrameCount(float beginTime, float stopTime, float sampleRate);

// Samples curves into the dense part's frame table.
class DenseClipBuilder
{
public:
    DenseClipBuilder(DenseClip& clip, uint32_t curveCount, RuntimeBaseAllocator& allocator, float beginTime, float stopTime,
                     float sampleRate);
    bool IsValid() const { return m_Clip.m_SampleArray.count == (uint32_t)m_Clip.m_FrameCount * m_Clip.m_CurveCount; }
    void SampleFloatCurve(uint32_t column, const AnimationCurve& curve);
    void SampleVector3Curve(uint32_t firstColumn, const AnimationCurveTpl<Vector3f>& curve);
    void SampleQuaternionCurve(uint32_t firstColumn, const AnimationCurveTpl<Quaternionf>& curve);

private:
    DenseClip& m_Clip;
};

// Blob form: the 72-byte record, then the three parts' arrays.
size_t WriteClipBlob(BlobWriter& writer, const Clip& clip);
// Sequential stored form (4-byte words, no alignment steps).
void WriteClipStream(const Clip& clip, std::vector<uint8_t>& stream);
// Reads and validates; null (with the reason) for damaged data.
Clip* ReadClipStream(const uint8_t* data, size_t size, size_t& consumed, RuntimeBaseAllocator& allocator,
                     const char** error = nullptr);

// The one check of a clip's indices and counts after load: streamed frames stay
// inside the words and end with the terminator, key curve indices stay below the
// curve count, and the dense frame table holds frame count x curve count samples.
// Returns null when the clip is sound, else the reason.
const char* ValidateClip(const Clip& clip);
}
