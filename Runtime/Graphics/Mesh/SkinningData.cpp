/*
 * Allocates and frees the memory block of a skinning pass, adds blend-shape deltas at four
 * vertices, and reads, converts and resizes packed bone influences. A pose starts with one
 * reference, and the release that takes the count to zero waits for its fence before freeing.
 * Sampling first turns channel weights into a list of weighted frames, then looks the four
 * vertices up in each frame. The bone weight methods share one array: vertexCount + 1 offsets,
 * then the influences they point at. They check that layout against the caller's vertex count
 * before following an offset.
 */
#include "Runtime/Graphics/Mesh/SkinningData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Profiler/ProfilerMarker.h"

// The skinning passes' markers (category 8, rendering).
NativeProfilerMarker gMeshSkinningUpdate(8, "MeshSkinning.Update", 0);
NativeProfilerMarker gMeshSkinningUpdateImmediate(8, "MeshSkinning.UpdateImmediate", 0);
NativeProfilerMarker gMeshSkinningPrepare(8, "MeshSkinning.Prepare", 0);
NativeProfilerMarker gMeshSkinningRender(8, "MeshSkinning.Render", 0);
NativeProfilerMarker gMeshSkinningWaitForSkinThreads(8, "MeshSkinning.WaitForSkinThreads", 0);
NativeProfilerMarker gMeshSkinningSkinOnGPU(8, "MeshSkinning.SkinOnGPU", 0);
NativeProfilerMarker gMeshSkinningCalcMatrices(8, "MeshSkinning.CalcMatrices", 0);
NativeProfilerMarker gUpdateSkinnedMeshBoundingVolumes(8, "UpdateSkinnedMeshBoundingVolumes", 0);

// --- pose

SkinningPose* SkinningPose::Create(int32_t bones, int32_t blendShapes)
{
    // Negative counts become 0. The arguments only size the block: boneCount and
    // activeBlendShapeCount are left at 0 below and have to be set separately.
    bones = std::max(bones, 0);
    blendShapes = std::max(blendShapes, 0);
    // Rounds the header up to a multiple of 64, for example 100 to 128, so the matrices behind it
    // start on a cache line like the block itself.
    const size_t header = (sizeof(SkinningPose) + 63) & ~size_t(63);
    const size_t size = header + size_t(std::max(bones, 1)) * sizeof(Matrix4x4f) + size_t(blendShapes) * sizeof(float);
    void* memory = SEDGE_MALLOC_ALIGNED(kMemTempJobAlloc, size, 64);
    if ((reinterpret_cast<uintptr_t>(memory) & 63u) != 0)
        ErrorString("cachedPose should be cache line aligned");
    std::memset(memory, 0, size);
    SkinningPose* pose = new (memory) SkinningPose();
    pose->boneWeights = nullptr;
    pose->bonesPerVertex = 0;
    pose->boneCount = 0;
    pose->vertexCount = 0;
    pose->blendShapeWeights = nullptr;
    pose->activeBlendShapeCount = 0;
    pose->blendShapes = nullptr;
    pose->managerValue = 0;
    pose->sharedMeshData = nullptr;
    pose->flag = 1;
    // Relaxed order is enough because no other thread can see the pose yet.
    pose->refCount.store(1, std::memory_order_relaxed);
    pose->skinMatrices = reinterpret_cast<Matrix4x4f*>(static_cast<uint8_t*>(memory) + header);
    // Without blend shapes the pointer stays null. The offset must use the same max(bones, 1) as
    // the size computation, or the weights would overlap the matrices or run past the block.
    if (blendShapes > 0)
        pose->blendShapeWeights = reinterpret_cast<float*>(pose->skinMatrices + std::max(bones, 1));
    return pose;
}

void SkinningPose::Release(SkinningPose* pose)
{
    // fetch_sub returns the count before the decrement, so 1 marks the last reference.
    // Acquire-release order makes the other holders' writes visible to the thread that frees.
    if (pose == nullptr || pose->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Jobs still reading the pose finish first.
    SyncFence(pose->fence);
    if (pose->sharedMeshData != nullptr)
        pose->sharedMeshData->Release();
    // The pose was built with placement new, so its destructor is run by hand. Matrices and
    // blend-shape weights sit in the same block and go with it; boneWeights and blendShapes are
    // not freed here.
    pose->~SkinningPose();
    SEDGE_FREE(kMemTempJobAlloc, pose);
}

// --- blend-shape sampling

namespace
{
struct ActiveFrame
{
    int32_t frame;
    float weight;
};

// Appends at most two frames for a channel at weight w. With full weights 30, 60 and 100, w = 80
// lies halfway between the last two, so each gets 0.5.
void AddActiveFrames(const BlendShapeData& shapes, const MeshBlendShapeChannel& channel, float w, float lower, float upper,
    std::vector<ActiveFrame>& out)
{
    const int32_t first = channel.frameIndex, count = channel.frameCount;
    const int32_t frames = int32_t(shapes.fullWeights.size());
    if (count <= 0 || first < 0 || first + count > frames || first + count > int32_t(shapes.shapes.size()))
        return;
    w = std::max(w, lower);
    const float* full = shapes.fullWeights.data() + first;
    // Below the first full weight, or with a single frame, the first frame is scaled from zero: w
    // = 15 against 30 gives 0.5. A full weight of 0 yields no frame instead of a division by zero.
    if (w < full[0] || count == 1)
    {
        const float t = full[0] != 0.0f ? std::min(std::max(w / full[0], lower), upper) : 0.0f;
        if (std::fabs(t) > 1e-6f)
            out.push_back({first, t});
        return;
    }
    int32_t j = 0;
    // Stops at count - 2 at the latest, so full[j + 1] stays inside the channel.
    while (j + 1 < count - 1 && w > full[j + 1])
        ++j;
    const float span = full[j + 1] - full[j];
    // Two neighbours with equal full weights have no span to divide by; t = 1 then picks the later
    // frame alone.
    const float t = span != 0.0f ? (w - full[j]) / span : 1.0f;
    // The two thresholds drop frames of negligible weight, so a w exactly on a full weight adds
    // one frame, not two.
    if (t < 0.999999f)
        out.push_back({first + j, 1.0f - t});
    if (t > 1e-6f)
        out.push_back({first + j + 1, std::min(t, upper)});
}
}

// Deltas are added to what positions and normals already hold, so the caller must fill them
// beforehand. normals may be null.
void SampleBlendShapes(const BlendShapeSampleContext& context, const uint32_t vertexIndices[4], float positions[12],
    float normals[12])
{
    if (context.shapes == nullptr || context.channelWeights == nullptr)
        return;
    const BlendShapeData& shapes = *context.shapes;
    const int32_t channels = std::min<int32_t>(context.channelWeightCount, int32_t(shapes.channels.size()));
    std::vector<ActiveFrame> active;
    active.reserve(size_t(std::max(channels, 0)));
    for (int32_t c = 0; c < channels; ++c)
        AddActiveFrames(shapes, shapes.channels[size_t(c)], context.channelWeights[c], context.lowerBound,
            context.upperBound, active);
    for (const ActiveFrame& a : active)
    {
        const MeshBlendShape& frame = shapes.shapes[size_t(a.frame)];
        // The sum is taken in 64 bits so a large firstVertex cannot wrap around and pass the test.
        if (uint64_t(frame.firstVertex) + frame.vertexCount > shapes.vertices.size())
            continue;
        const BlendShapeVertex* begin = shapes.vertices.data() + frame.firstVertex;
        const BlendShapeVertex* end = begin + frame.vertexCount;
        for (int k = 0; k < 4; ++k)
        {
            // The binary search relies on each frame's vertices being sorted by ascending index. A
            // vertex that is not found has no delta in this frame.
            const BlendShapeVertex* found = std::lower_bound(begin, end, vertexIndices[k],
                [](const BlendShapeVertex& v, uint32_t index) { return v.index < index; });
            if (found == end || found->index != vertexIndices[k])
                continue;
            positions[k] += found->vertex.x * a.weight;
            positions[4 + k] += found->vertex.y * a.weight;
            positions[8 + k] += found->vertex.z * a.weight;
            if (context.wantNormals && frame.hasNormals && normals != nullptr)
            {
                normals[k] += found->normal.x * a.weight;
                normals[4 + k] += found->normal.y * a.weight;
                normals[8 + k] += found->normal.z * a.weight;
            }
        }
    }
}

// --- variable bone weights

bool VariableBoneCountWeights::IsConsistent(uint32_t vertexCount) const
{
    // Offsets are absolute positions in m_Data, and vertex v owns entries d[v] up to but excluding
    // d[v + 1]. Two vertices with one and two influences give offsets 3, 4, 6 followed by three
    // entries. Offsets must not point into the table, decrease or pass the end. Bone numbers are
    // not checked.
    const dynamic_array<uint32_t>& d = m_Data;
    if (d.size() < size_t(vertexCount) + 1)
        return false;
    for (size_t v = 0; v <= vertexCount; ++v)
        if (d[v] < size_t(vertexCount) + 1 || d[v] > d.size() || (v > 0 && d[v] < d[v - 1]))
            return false;
    return true;
}

void VariableBoneCountWeights::GetFirstBoneIndices(int32_t* out, uint32_t vertexCount) const
{
    std::memset(out, 0, size_t(vertexCount) * sizeof(int32_t));
    if (!IsConsistent(vertexCount))
        return;
    // Takes the first stored influence, whatever its weight. Vertices without influences keep bone
    // 0.
    for (uint32_t v = 0; v < vertexCount; ++v)
        if (m_Data[v + 1] > m_Data[v])
            out[v] = int32_t(m_Data[m_Data[v]] & 0xFFFF);
}

namespace
{
// Keeps the first n influences of each vertex and rescales them to sum to 1. An entry holds the
// weight in its high 16 bits and the bone in its low 16. Weights 30000, 20000 and 10000 with n = 2
// become 0.6 and 0.4. Unused slots are not written, so callers reset the records first. The
// strides step from one record to the next in floats and ints.
void ToFixedWeights(const dynamic_array<uint32_t>& d, uint32_t vertexCount, uint32_t n, float* weights, int32_t* bones,
    size_t recordFloats, size_t recordBones)
{
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        float* w = weights + v * recordFloats;
        int32_t* b = bones + v * recordBones;
        const uint32_t taken = std::min(d[v + 1] - d[v], n);
        uint32_t sum = 0;
        for (uint32_t k = 0; k < taken; ++k)
            sum += d[d[v] + k] >> 16;
        // Influences that all weigh 0 stay 0 rather than becoming 0/0.
        const float scale = sum != 0 ? 1.0f / float(sum) : 0.0f;
        for (uint32_t k = 0; k < taken; ++k)
        {
            const uint32_t entry = d[d[v] + k];
            w[k] = scale * float(entry >> 16);
            b[k] = int32_t(entry & 0xFFFF);
        }
    }
}
}

void VariableBoneCountWeights::ToBoneWeights2(BoneWeights2* out, uint32_t vertexCount) const
{
    for (uint32_t v = 0; v < vertexCount; ++v)
        out[v] = BoneWeights2();
    if (IsConsistent(vertexCount))
        ToFixedWeights(m_Data, vertexCount, 2, out[0].weight, out[0].boneIndex, sizeof(BoneWeights2) / sizeof(float),
            sizeof(BoneWeights2) / sizeof(int32_t));
}

void VariableBoneCountWeights::ToBoneWeights4(BoneWeights4* out, uint32_t vertexCount) const
{
    for (uint32_t v = 0; v < vertexCount; ++v)
        out[v] = BoneWeights4();
    if (IsConsistent(vertexCount))
        ToFixedWeights(m_Data, vertexCount, 4, out[0].weight, out[0].boneIndex, sizeof(BoneWeights4) / sizeof(float),
            sizeof(BoneWeights4) / sizeof(int32_t));
}

int32_t VariableBoneCountWeights::GetMaxBoneIndex(uint32_t vertexCount) const
{
    if (!IsConsistent(vertexCount))
        return 0;
    int32_t largest = 0;
    // The influences of consecutive vertices are contiguous, so one run covers them all. Entries
    // of weight 0 count too, and 0 is also the result when there are none.
    for (size_t i = m_Data[0]; i < m_Data[vertexCount]; ++i)
        largest = std::max(largest, int32_t(m_Data[i] & 0xFFFF));
    return largest;
}

void VariableBoneCountWeights::GetBoneVertexLists(std::vector<std::vector<uint32_t>>& out, uint32_t vertexCount) const
{
    out.clear();
    if (!IsConsistent(vertexCount))
        return;
    // A first pass counts entries per bone so each list can be reserved exactly. The lists end at
    // the highest bone used, and unused bones below it get empty ones.
    std::vector<uint32_t> counts;
    for (size_t i = m_Data[0]; i < m_Data[vertexCount]; ++i)
    {
        const uint32_t bone = m_Data[i] & 0xFFFF;
        if (bone >= counts.size())
            counts.resize(bone + 1, 0);
        ++counts[bone];
    }
    out.resize(counts.size());
    for (size_t b = 0; b < counts.size(); ++b)
        out[b].reserve(counts[b]);
    // Visiting vertices in order leaves each list ascending. A vertex that names a bone twice
    // appears twice.
    for (uint32_t v = 0; v < vertexCount; ++v)
        for (uint32_t i = m_Data[v]; i < m_Data[v + 1]; ++i)
            out[m_Data[i] & 0xFFFF].push_back(v);
}

void VariableBoneCountWeights::Resize(uint32_t oldVertexCount, uint32_t newVertexCount)
{
    if (m_Data.empty() || oldVertexCount == newVertexCount)
        return;
    if (!IsConsistent(oldVertexCount))
    {
        ErrorString("Variable bone weights do not match the mesh's vertices; they are dropped.");
        m_Data.clear();
        return;
    }
    const uint32_t m = oldVertexCount, n = newVertexCount;
    if (n < m)
    {
        // Cut the removed vertices' influences, then their offsets.
        const uint32_t cut = m_Data[n];
        // The influences go first, while the old offsets still locate them. Going from three
        // vertices to one with offsets 4, 5, 7, 8 cuts the array to 5 elements, erases the last
        // two offsets, and lowers the rest by 2 to give 2, 3.
        m_Data.resize_uninitialized(cut);
        m_Data.erase(m_Data.begin() + (n + 1), m_Data.begin() + (m + 1));
        for (uint32_t v = 0; v <= n; ++v)
            m_Data[v] -= m - n;
        return;
    }
    const uint32_t added = n - m;
    const uint32_t oldSize = uint32_t(m_Data.size());
    dynamic_array<uint32_t> grown(kMemGeometry);
    // Each added vertex needs two elements, one offset and one influence. Growing one vertex with
    // offsets 2, 3 to three vertices gives 4, 5, 6, 7 and a size of 7.
    grown.resize_uninitialized(size_t(oldSize) + 2 * added);
    for (uint32_t v = 0; v <= m; ++v)
        grown[v] = m_Data[v] + added;
    // The new vertices' offsets point at their influences, appended at the end.
    for (uint32_t k = 0; k < added; ++k)
        grown[m + 1 + k] = oldSize + added + k + 1;
    std::copy(m_Data.begin() + (m + 1), m_Data.end(), grown.begin() + (n + 1));
    // Each appended influence has the full weight 65535 on bone 0.
    for (uint32_t k = 0; k < added; ++k)
        grown[oldSize + added + k] = 0xFFFF0000u;
    m_Data.swap(grown);
}
