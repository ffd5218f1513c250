/*
 * Turns a run of render nodes into as few device draws as their data allows. RenderMeshBatch walks
 * the entries and picks a path for each group: the instancing batcher, one call with merged index
 * ranges for static batches, jobs that combine small meshes, or a draw of its own.
 * DrawDynamicBatch describes the meshes in one block of job data, and DynamicBatchJob later writes
 * their vertices in world space with renumbered 16-bit indices. The index counts reserved while
 * planning have to agree with what the job writes. The job data holds mesh references and is
 * released by the jobs, not by the code that schedules them.
 */
#include "Runtime/GfxDevice/BatchRendering.h"

#include <algorithm>
#include <cstddef>
#include <bit>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Camera/MeshDrawSource.h"
#include "Runtime/Camera/RenderLoops/RenderLoopBatching.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/GeometryJob.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"

namespace
{
// Bytes per component. Every format other than the two float ones counts as one byte.
uint32_t FormatSize(uint8_t format)
{
    switch (format)
    {
        case VertexFormat::Float32: return 4;
        case VertexFormat::Float16: return 2;
        default: return 1;
    }
}

// The low four bits of dimension are the component count; the upper bits must not enter the size.
// Two Float16 components take 4 bytes.
uint32_t BatchChannelSize(const ChannelInfo& c) { return uint32_t(c.dimension & 0xF) * FormatSize(c.format); }
}

// Accepts the layouts that TransformBatchVertices can read: transformed channels as packed floats
// from offset 0, and everything else as one block it can copy whole.
bool VertexLayoutIsBatchable(const VertexChannelsInfo& layout)
{
    // Position, normal and tangent: floats of 3, 3 and 4, packed from offset 0.
    static const uint8_t kDimensions[3] = {3, 3, 4};
    uint32_t offset = 0;
    for (int c = kShaderChannelVertex; c <= kShaderChannelTangent; ++c)
    {
        const ChannelInfo& info = layout.channels[c];
        if (!info.IsValid())
            continue;
        // An absent channel takes no room, so a tangent must sit at offset 24 after position and
        // normal, but at 12 if there is no normal.
        if (info.stream != 0 || info.format != VertexFormat::Float32 || (info.dimension & 0xF) != kDimensions[c] || info.offset != offset)
            return false;
        offset += BatchChannelSize(info);
    }
    // Colour and texture coordinates: contiguous in stream 0, a multiple of 4 bytes in all.
    bool any = false;
    uint32_t next = 0, total = 0;
    for (int c = kShaderChannelColor; c <= 11; ++c)
    {
        const ChannelInfo& info = layout.channels[c];
        if (!info.IsValid())
            continue;
        // The first channel of the block may start at any offset; each later one must begin where
        // the previous ended. A 4-byte colour at 12 has to be followed by a channel at 16.
        if (info.stream != 0 || (any && info.offset != next))
            return false;
        any = true;
        next = info.offset + BatchChannelSize(info);
        total += BatchChannelSize(info);
    }
    // A layout with none of these channels has a total of 0 and passes.
    return total % 4 == 0;
}

// Closes the gaps between the lowest and highest channel in bits 3-11, since the source bytes are
// copied as one block and whatever lies between comes along. For 0x29 (bits 0, 3 and 5) the upper
// part is 0x28, the filled range is 0x38 and the result is 0x39.
uint32_t DynamicBatchChannels(uint32_t channelMask)
{
    const uint32_t upper = channelMask & 0xFF8u;  // bits 3-11
    // Without an upper bit the leading zero count would be 32 and the shift below would be out of
    // range.
    if (upper == 0)
        return channelMask;
    const uint32_t low = uint32_t(std::countr_zero(upper));
    const uint32_t high = 31u - uint32_t(std::countl_zero(upper));
    const uint32_t filled = ((2u << high) - 1u) & ~((1u << low) - 1u);
    return channelMask | filled;
}

bool CanDynamicBatchMesh(bool hasVertexData, bool layoutBatchable, bool uses16BitIndices, uint32_t channelMask,
    int32_t vertexCount, int32_t baseVertex)
{
    if (vertexCount > kDynamicBatchMaxVertices || !hasVertexData)
        return false;
    // The attribute count is channels in the mask times vertices, widened to 64 bits so that the
    // product cannot overflow.
    if (int64_t(std::popcount(channelMask)) * vertexCount > kDynamicBatchMaxAttributes || !layoutBatchable)
        return false;
    // DynamicBatchJob reads indices as uint16_t and corrects them by firstVertex alone, so neither
    // wide indices nor a base vertex can be represented.
    return uses16BitIndices && baseVertex == 0;
}

// Number of indices DynamicBatchJob writes for a mesh with n source indices; the two must change
// together. A strip of 5 takes 6 as the first of a draw and 8 later, with two joining indices.
// Quads give 6 for every 4, and a remainder below 4 is dropped.
uint32_t DynamicBatchIndexCount(int32_t topology, uint32_t n, bool firstInDraw)
{
    switch (topology)
    {
        case kPrimitiveTriangleStrip: return n + (n & 1) + (firstInDraw ? 0 : 2);
        case kPrimitiveQuads: return (n / 4) * 6;
        default: return n;
    }
}

// Writes at most one range per requested sub-mesh, so out needs room for count entries. Only
// neighbours in the given order are merged, which means the order of subMeshIndices decides how
// few ranges result.
int32_t BuildStaticBatchRanges(const BatchSubMesh* subMeshes, int32_t subMeshCount, const int32_t* subMeshIndices,
    int32_t count, bool tessellation, DrawBuffersRange* out)
{
    if (subMeshCount <= 0)
        return 0;
    int32_t rangeCount = 0;
    const BatchSubMesh* previous = nullptr;
    for (int32_t i = 0; i < count; ++i)
    {
        // An index outside the table is moved to the nearest valid sub-mesh; the check above
        // guarantees there is at least one.
        const BatchSubMesh& s = subMeshes[std::clamp(subMeshIndices[i], 0, subMeshCount - 1)];
        // Quads are drawn as triangles without tessellation, strips as triangles with it:
        // such sub-meshes take part with their triangulated range.
        const bool triangulated = (!tessellation && s.topology == kPrimitiveQuads) || (tessellation && s.topology == kPrimitiveTriangleStrip);
        const uint32_t first = triangulated ? s.triangulatedFirstIndexByte : s.firstIndexByte;
        const uint32_t indices = triangulated ? s.triangulatedIndexCount : s.indexCount;
        // Only lists can be merged by adding counts. Running two strips together would create
        // triangles between them, so strips keep their own range, even when drawn triangulated.
        if (previous != nullptr && (s.topology == kPrimitiveTriangles || s.topology == kPrimitiveQuads) && s.topology == previous->topology)
        {
            // Contiguity and the count are taken in the range actually drawn, so a
            // merged quad range counts the triangle indices it really covers.
            const bool prevTriangulated = !tessellation && previous->topology == kPrimitiveQuads;
            const uint32_t prevFirst = prevTriangulated ? previous->triangulatedFirstIndexByte : previous->firstIndexByte;
            const uint32_t prevIndices = prevTriangulated ? previous->triangulatedIndexCount : previous->indexCount;
            // Offsets are in bytes and counts in indices of 2 bytes: a range at byte 600 with 30
            // indices is continued by one that starts at byte 660.
            if (first == prevFirst + 2 * prevIndices)
            {
                DrawBuffersRange& r = out[rangeCount - 1];
                r.indexCount += indices;
                // The vertex span grows to cover both parts. Vertices 0-23 joined with 40-49 give
                // first 0 and count 50. The end has to be taken before firstVertex is lowered,
                // because it is computed from the old start.
                const uint32_t end = std::max(r.firstVertex + r.vertexCount, s.firstVertex + s.vertexCount);
                r.firstVertex = std::min(r.firstVertex, s.firstVertex);
                r.vertexCount = end - r.firstVertex;
                previous = &s;
                continue;
            }
        }
        DrawBuffersRange& r = out[rangeCount++];
        // Storage from the heap arrives uninitialised, so every field gets its default before the
        // known ones are set.
        r = DrawBuffersRange();
        r.topology = triangulated ? kPrimitiveTriangles : s.topology;
        r.firstIndexByte = first;
        r.indexCount = indices;
        r.baseVertex = s.baseVertex;
        r.firstVertex = s.firstVertex;
        r.vertexCount = s.vertexCount;
        previous = &s;
    }
    return rangeCount;
}

void DrawStaticBatch(GfxDevice& device, const Matrix4x4f& world, const BatchSubMesh* subMeshes, int32_t subMeshCount,
    const int32_t* subMeshIndices, int32_t count, GfxBuffer* indexBuffer, GfxBuffer* const* streams,
    const uint32_t* strides, int32_t streamCount, VertexDeclaration* declaration)
{
    device.SetWorldMatrixAndType(world, 0);
    // Decides which index range each sub-mesh uses, so it has to reflect the shader stages bound
    // for this very draw.
    const bool tessellation = device.IsShaderStageActive(kShaderHull) || device.IsShaderStageActive(kShaderDomain);
    // Ranges on the stack while they fit in 2,015 bytes.
    enum { kStackRanges = 2015 / sizeof(DrawBuffersRange) };
    DrawBuffersRange stackRanges[kStackRanges];
    dynamic_array<DrawBuffersRange> heapRanges(kMemTempAlloc);
    DrawBuffersRange* ranges = stackRanges;
    // One range per sub-mesh is the worst case, so comparing count with the stack capacity is
    // enough before building.
    if (count > int32_t(kStackRanges))
    {
        heapRanges.resize_uninitialized(size_t(count));
        ranges = heapRanges.data();
    }
    const int32_t rangeCount = BuildStaticBatchRanges(subMeshes, subMeshCount, subMeshIndices, count, tessellation, ranges);
    if (rangeCount > 0)
        device.DrawBuffers(indexBuffer, streams, strides, streamCount, ranges, rangeCount, declaration);
}

namespace
{
// The matrix is stored by columns with the translation in elements 12 to 14, and the bottom row is
// ignored. in and out must not overlap, since out[0] is written before in[0] is read for the next
// row.
void TransformPoint(const Matrix4x4f& m, const float* in, float* out)
{
    const float* d = m.m_Data;
    for (int r = 0; r < 3; ++r)
        out[r] = d[r] * in[0] + d[4 + r] * in[1] + d[8 + r] * in[2] + d[12 + r];
}

// Leaves out the translation. The result is not normalised, so a scale in the matrix stays in its
// length.
void TransformDirection(const Matrix4x4f& m, const float* in, float* out)
{
    const float* d = m.m_Data;
    for (int r = 0; r < 3; ++r)
        out[r] = d[r] * in[0] + d[4 + r] * in[1] + d[8 + r] * in[2];
}

// Positions by the world matrix, normals and tangents by its rotation part
// (tangent sign kept), the other batch channels copied as they are.
void TransformBatchVertices(const DynamicBatchMesh& mesh, uint32_t channelMask, uint8_t* dst, uint32_t dstStride)
{
    // The packed word holds the source stride in its low 12 bits, the copy offset in the next 8
    // and the copy size in the top 12. 0x00C18024 means a stride of 36, an offset of 24 and 12
    // bytes to copy.
    const uint32_t srcStride = mesh.stream & 0xFFF;
    const uint32_t copyOffset = (mesh.stream >> 12) & 0xFF;
    const uint32_t copyBytes = (mesh.stream >> 20) & 0xFFF;
    const uint8_t* src = mesh.vertices + size_t(mesh.firstVertex) * srcStride;
    for (uint32_t v = 0; v < mesh.vertexCount; ++v, src += srcStride, dst += dstStride)
    {
        // Both offsets move only past channels in the mask, so the mask must name exactly the
        // position, normal and tangent the source has; a missing bit would make the later reads
        // start too early.
        uint32_t in = 0, out = 0;
        float values[4];
        if (channelMask & (1u << kShaderChannelVertex))
        {
            // Goes through a local array because the vertex data is addressed as bytes and need
            // not be aligned for floats.
            std::memcpy(values, src + in, 12);
            float moved[3];
            TransformPoint(mesh.world, values, moved);
            std::memcpy(dst + out, moved, 12);
            in += 12;
            out += 12;
        }
        if (channelMask & (1u << kShaderChannelNormal))
        {
            std::memcpy(values, src + in, 12);
            float turned[3];
            TransformDirection(mesh.world, values, turned);
            std::memcpy(dst + out, turned, 12);
            in += 12;
            out += 12;
        }
        if (channelMask & (1u << kShaderChannelTangent))
        {
            std::memcpy(values, src + in, 16);
            float turned[4];
            TransformDirection(mesh.world, values, turned);
            turned[3] = values[3];
            std::memcpy(dst + out, turned, 16);
            // Only out moves on here: the block copied next has its own source offset.
            out += 16;
        }
        if (copyBytes)
            std::memcpy(dst + out, src + copyOffset, copyBytes);
    }
}
}

// Writes one job's share of a draw from the header and record with the same index. Nothing is
// checked against the size of the destination, so the counts set up in DrawDynamicBatch have to
// cover all that is written here.
void DynamicBatchJob(const DynamicBatchJobHeader* headers, const DynamicBatchJobRecord* records, uint32_t jobIndex)
{
    const DynamicBatchJobHeader& header = headers[jobIndex];
    const DynamicBatchJobRecord& job = records[jobIndex];
    uint8_t* vertexOut = header.vertexWrite;
    uint16_t* indexOut = header.indexWrite;
    const bool strip = job.sourceTopology == kPrimitiveTriangleStrip;
    const bool quads = job.sourceTopology == kPrimitiveQuads;

    // Quads become triangles (a, b, c) and (a, c, d) in one scratch list.
    dynamic_array<uint16_t> triangles(kMemTempAlloc);
    if (quads)
    {
        // One scratch list serves every mesh in turn, so it is sized for the largest: 10 quad
        // indices need 10 / 4 * 6 = 12 entries.
        uint32_t largest = 0;
        for (uint32_t m = 0; m < job.meshCount; ++m)
            largest = std::max(largest, job.meshes[m].indexCount / 4 * 6);
        triangles.resize_uninitialized(largest);
    }

    // Number within the whole draw of the next vertex to be written. It starts after the vertices
    // of earlier jobs, because all jobs of a draw share one vertex range.
    uint32_t base = job.firstVertex;
    for (uint32_t m = 0; m < job.meshCount; ++m)
    {
        const DynamicBatchMesh& mesh = job.meshes[m];
        const uint16_t* indices = mesh.indices;
        uint32_t count = mesh.indexCount;
        if (quads)
        {
            uint16_t* t = triangles.data();
            // Stops at the last complete quad, which agrees with the count computed below.
            for (uint32_t q = 0; q + 4 <= count; q += 4, t += 6)
            {
                const uint16_t* a = indices + q;
                t[0] = a[0]; t[1] = a[1]; t[2] = a[2];
                t[3] = a[0]; t[4] = a[2]; t[5] = a[3];
            }
            indices = triangles.data();
            count = count / 4 * 6;
        }
        // Source indices count from the start of the mesh's vertex data, while the output holds
        // only the sub-mesh's vertices. With firstVertex 100 and base 24 the shift is -76, so
        // index 103 becomes 27. It can be negative, hence the signed type.
        const int32_t shift = int32_t(base) - int32_t(mesh.firstVertex);
        // The join reads indexOut[-1], so something must already have been written by this job.
        if (strip && base != 0 && count > 0 && indexOut != header.indexWrite)
        {
            // A degenerate join: the previous index again, then this mesh's first.
            *indexOut = indexOut[-1];
            ++indexOut;
            *indexOut++ = uint16_t(indices[0] + shift);
        }
        for (uint32_t i = 0; i < count; ++i)
            *indexOut++ = uint16_t(indices[i] + shift);
        // An odd strip repeats its last index so that the next mesh starts at an even position and
        // keeps its winding. Strips 0 1 2 and 3 4 5 come out as 0 1 2 2, 2 3, 3 4 5 5: ten
        // indices, the 4 + 6 that DynamicBatchIndexCount reserves.
        if (strip && (count & 1) && count > 0)
        {
            *indexOut = indexOut[-1];
            ++indexOut;
        }
        // Vertices are written in the order the shifts assume; base moves on only after this
        // mesh's indices are done.
        TransformBatchVertices(mesh, job.channelMask, vertexOut, job.vertexStride);
        vertexOut += size_t(mesh.vertexCount) * job.vertexStride;
        base += mesh.vertexCount;
    }
}

// --- Batches of render nodes -------------------------------------------------

namespace
{
// The job items the geometry-job system fills with destinations share the
// headers' layout, so the records follow them in one block.
static_assert(sizeof(GeometryJobItem) == sizeof(DynamicBatchJobHeader), "job items are the batch job headers");
static_assert(offsetof(GeometryJobItem, indexStride) == offsetof(DynamicBatchJobHeader, indexSize), "same fields");

// Everything a scheduled draw needs, in one allocation. items has to remain the first member,
// because the job functions receive only that pointer and cast it back to the whole block.
struct DynamicBatchJobData
{
    GeometryJobItem items[kDynamicBatchMaxJobs];
    DynamicBatchJobRecord records[kDynamicBatchMaxJobs];
    // The meshes the jobs read, one reference per run of equal meshes, dropped when
    // the jobs are done (with a render thread that is after this draw returns).
    uint32_t retainedCount;
    // Each recorded mesh adds at most one reference, so jobs times meshes per job is the most that
    // can be needed.
    SharedMeshData* retained[kDynamicBatchMaxJobs * kDynamicBatchMaxMeshesPerJob];
};

void RunDynamicBatchItem(GeometryJobItem* items, uint32_t index)
{
    // No chunk could be had: nothing to write into.
    if (items[index].vertexWrite == nullptr || (items[index].indexCount && items[index].indexWrite == nullptr))
        return;
    const DynamicBatchJobData* data = reinterpret_cast<const DynamicBatchJobData*>(items);
    DynamicBatchJob(reinterpret_cast<const DynamicBatchJobHeader*>(items), data->records, index);
}

// Gives back each reference DrawDynamicBatch took and then the block itself, under the label it
// was allocated with. Nothing may use the items afterwards.
void FreeDynamicBatchJobs(GeometryJobItem* items, uint32_t)
{
    DynamicBatchJobData* data = reinterpret_cast<DynamicBatchJobData*>(items);
    for (uint32_t i = 0; i < data->retainedCount; ++i)
        data->retained[i]->Release();
    SEDGE_FREE(kMemTempJobAlloc, data);
}

// Returns null for a node without a draw source or mesh, and for a mesh without sub-meshes.
// ClampedSubMesh relies on that last case being ruled out.
const SharedMeshData* NodeMesh(const RenderNode& node)
{
    const MeshDrawSource* source = static_cast<const MeshDrawSource*>(node.customData);
    const SharedMeshData* mesh = source ? source->sharedMesh : nullptr;
    return mesh != nullptr && !mesh->m_SubMeshes.empty() ? mesh : nullptr;
}

// An index out of range on either side gives the last sub-mesh: with three sub-meshes, both 7 and
// -1 select number 2. The mesh must have at least one.
const SubMesh& ClampedSubMesh(const SharedMeshData& mesh, int32_t index)
{
    const int32_t last = int32_t(mesh.m_SubMeshes.size()) - 1;
    return mesh.m_SubMeshes[size_t(index < 0 || index > last ? last : index)];
}

BatchSubMesh ToBatchSubMesh(const SubMesh& s)
{
    BatchSubMesh b;
    b.firstIndexByte = s.firstByte;
    b.indexCount = s.indexCount;
    b.topology = s.topology;
    b.baseVertex = int32_t(s.baseVertex);
    b.firstVertex = s.firstVertex;
    b.vertexCount = s.vertexCount;
    b.triangulatedFirstIndexByte = s.triangulatedFirstByte;
    b.triangulatedIndexCount = s.triangulatedIndexCount;
    return b;
}

// The attribute limit counts the channels the batch names, including filled gaps, whether or not
// this mesh has them.
bool CanDynamicBatch(const SharedMeshData& mesh, const SubMesh& s, uint32_t batchChannels)
{
    return CanDynamicBatchMesh(mesh.m_VertexData.GetDataPtr() != nullptr, mesh.m_VertexData.IsBatchable(),
        mesh.m_IndexFormat == kIndexFormat16, batchChannels, int32_t(s.vertexCount), int32_t(s.baseVertex));
}

// Position, normal and tangent as the mesh has them (the source is read in that
// order), the colour and texture coordinates the batch channels name.
uint32_t BatchLayoutChannels(uint32_t meshChannels, uint32_t batchChannels)
{
    // With mesh channels 0x1F and batch channels 0x11 the result is 0x17: normal and tangent stay
    // although the batch does not ask for them, and channel 3 drops out.
    return meshChannels & (batchChannels | 0x7u);
}
}

// Handles the entries in order. Every turn of the loop consumes at least one entry, and a group is
// made only from neighbours, so the caller's sorting decides how well nodes combine.
void RenderMeshBatch(RenderNodeQueue& queue, const RenderNodeBatch& batch, uint32_t channelMask)
{
    if (batch.settings.instancing != nullptr)
    {
        batch.settings.instancing->RenderNodes(queue, batch.entries, batch.count, channelMask, PrepareMeshNodeDraw);
        return;
    }
    if (batch.count == 0)
        return;
    GfxDevice& device = MainGfxDevice();
    const RenderNodeBatchEntry* entries = batch.entries;
    // The property sheet comes from the first entry alone and is applied once, ahead of all the
    // draws below.
    ApplyRenderNodePropertySheet(device, queue.GetNode(entries[0].nodeIndex), entries[0].subMeshIndex);
    const uint32_t batchChannels = DynamicBatchChannels(channelMask);

    uint32_t i = 0;
    while (i < batch.count)
    {
        RenderNode& node = queue.GetNode(entries[i].nodeIndex);
        const SharedMeshData* mesh = NodeMesh(node);
        if (mesh == nullptr)
        {
            ++i;
            continue;
        }
        const MeshDrawSource& source = *static_cast<const MeshDrawSource*>(node.customData);
        const SubMesh& s = ClampedSubMesh(*mesh, entries[i].subMeshIndex);
        VertexDeclaration* declaration = nullptr;
        MeshBuffers streams;
        DrawBuffersRange range;
        // Runs before a path is chosen, because both batching paths need its result. A static
        // group that could not be bound is passed over without a draw.
        const bool bound = MeshDrawSource::PrepareDraw(source, device, channelMask, declaration, streams, range, entries[i].subMeshIndex);
        // A strip may need one more index to reach an even length, so the estimate includes it.
        const uint32_t firstIndices = s.indexCount + (s.topology == kPrimitiveTriangleStrip ? 1 : 0);

        if (node.IsStaticBatched())
        {
            dynamic_array<int32_t> subMeshIndices(kMemTempAlloc);
            subMeshIndices.push_back(entries[i].subMeshIndex);
            uint64_t total = firstIndices;
            uint32_t j = i + 1;
            for (; j < batch.count; ++j)
            {
                const RenderNode& next = queue.GetNode(entries[j].nodeIndex);
                const SharedMeshData* nextMesh = NodeMesh(next);
                // A node without a mesh does not end the group; it is stepped over and counted as
                // handled when i moves to j.
                if (nextMesh == nullptr)
                    continue;
                const MeshDrawSource& nextSource = *static_cast<const MeshDrawSource*>(next.customData);
                const SubMesh& ns = ClampedSubMesh(*nextMesh, entries[j].subMeshIndex);
                // Up to three indices more per strip: two for the join and one for an odd length.
                // The sum is 64 bits wide so that it cannot wrap before the limit is tested.
                const uint64_t grown = total + ns.indexCount + (ns.topology == kPrimitiveTriangleStrip ? 3 : 0);
                // The group shares one set of buffers and one declaration, so it ends at the first
                // node whose mesh key, topology or first vertex buffer differs. Differences in
                // channels matter only where the shader's mask uses them.
                if (next.GetMeshKey() != node.GetMeshKey() || ns.topology != s.topology
                    || nextSource.buffers.vertexBuffers[0] != source.buffers.vertexBuffers[0]
                    || ((nextMesh->m_VertexData.GetChannelMask() ^ mesh->m_VertexData.GetChannelMask()) & channelMask) != 0
                    || grown > kStaticBatchMaxIndices)
                    break;
                total = grown;
                subMeshIndices.push_back(entries[j].subMeshIndex);
            }
            if (bound)
            {
                dynamic_array<BatchSubMesh> subMeshes(kMemTempAlloc);
                // The collected indices are looked up in the first node's table, so all its
                // sub-meshes are converted, not just those drawn.
                for (const SubMesh& m : mesh->m_SubMeshes)
                    subMeshes.push_back(ToBatchSubMesh(m));
                // The group is drawn with the first node's world matrix.
                DrawStaticBatch(device, node.worldMatrix, subMeshes.data(), int32_t(subMeshes.size()), subMeshIndices.data(),
                    int32_t(subMeshIndices.size()), streams.indexBuffer, streams.vertexBuffers, streams.strides,
                    streams.vertexBufferCount, declaration);
            }
            i = j;
            continue;
        }

        uint32_t runEnd = i + 1;
        // Conditions on the first mesh. Line strips are left out because the job has no join for
        // them. Mirrored nodes are too: mirroring reverses the winding, and a combined draw uses a
        // single unmirrored matrix for all its meshes.
        const bool canStart = bound && s.topology != kPrimitiveLineStrip && firstIndices < kDynamicBatchMaxIndices
            && batch.settings.dynamicBatching && source.additionalMesh == nullptr && !(node.transformType & kTransformMirrored)
            && CanDynamicBatch(*mesh, s, batchChannels);
        uint64_t vertexTotal = s.vertexCount, indexTotal = firstIndices;
        if (canStart)
        {
            const VertexChannelsInfo& firstLayout = source.vertexFormat;
            const uint32_t firstSet = BatchLayoutChannels(mesh->m_VertexData.GetChannelMask(), batchChannels);
            for (; runEnd < batch.count; ++runEnd)
            {
                const RenderNode& next = queue.GetNode(entries[runEnd].nodeIndex);
                const SharedMeshData* nextMesh = NodeMesh(next);
                if (nextMesh == nullptr || next.IsStaticBatched() || (next.transformType & kTransformMirrored))
                    break;
                const MeshDrawSource& nextSource = *static_cast<const MeshDrawSource*>(next.customData);
                const SubMesh& ns = ClampedSubMesh(*nextMesh, entries[runEnd].subMeshIndex);
                if (nextSource.additionalMesh != nullptr || ns.topology != s.topology || !CanDynamicBatch(*nextMesh, ns, batchChannels))
                    break;
                // The jobs store vertex numbers in 16 bits, so the vertex total of the run is kept
                // below a fixed limit.
                const uint64_t vertices = vertexTotal + ns.vertexCount;
                const uint64_t indices = indexTotal + ns.indexCount + (ns.topology == kPrimitiveTriangleStrip ? 3 : 0);
                if (vertices >= kDynamicBatchMaxDrawVertices || indices > kDynamicBatchMaxIndices || nextSource.buffers.vertexBufferCount == 0)
                    break;
                // Colour and texture coordinates are copied as bytes into a layout taken from the
                // first mesh. A mesh with other channels, formats or component counts would be
                // misread, so it ends the run.
                bool sameFormats = BatchLayoutChannels(nextMesh->m_VertexData.GetChannelMask(), batchChannels) == firstSet;
                for (int c = kShaderChannelColor; sameFormats && c <= 11; ++c)
                    if (batchChannels >> c & 1u)
                    {
                        const ChannelInfo& a = firstLayout.channels[c];
                        const ChannelInfo& b = nextSource.vertexFormat.channels[c];
                        sameFormats = a.format == b.format && (a.dimension & 0xF) == (b.dimension & 0xF);
                    }
                if (!sameFormats)
                    break;
                vertexTotal = vertices;
                indexTotal = indices;
            }
        }
        // A run of one gains nothing from being combined, and one without vertices or indices has
        // nothing to write; both fall through to the single draw.
        if (runEnd - i > 1 && vertexTotal != 0 && indexTotal != 0)
        {
            DrawDynamicBatch(device, queue, entries + i, runEnd - i, channelMask, batchChannels, source.vertexFormat, s.topology);
            i = runEnd;
            continue;
        }
        // Drawn alone.
        ApplyWorldMatrix(device, node, node.transformType);
        if (node.drawCallback)
            node.drawCallback(queue, entries[i].nodeIndex, channelMask, entries[i].subMeshIndex);
        ++i;
    }
}

// Expects a run already checked by RenderMeshBatch, with one topology and one set of channel
// formats. Each turn of the outer loop makes one draw of up to kDynamicBatchMaxJobs jobs.
void DrawDynamicBatch(GfxDevice& device, RenderNodeQueue& queue, const RenderNodeBatchEntry* entries, uint32_t count,
    uint32_t, uint32_t batchChannels, const VertexChannelsInfo& firstMeshLayout, int32_t topology)
{
    // The batch layout: transformed channels as floats, the others copied in the first mesh's formats.
    const RenderNode& first = queue.GetNode(entries[0].nodeIndex);
    const SharedMeshData* firstMesh = NodeMesh(first);
    if (firstMesh == nullptr)
        return;
    const uint32_t layoutChannels = BatchLayoutChannels(firstMesh->m_VertexData.GetChannelMask(), batchChannels);
    VertexChannelsInfo layout = {};
    // All bits set marks that no copied channel has been found yet; the smallest offset seen
    // becomes the start of the block.
    uint32_t stride = 0, copyOffset = 0xFFFFFFFFu, copyBytes = 0;
    static const uint8_t kFloatDimensions[3] = {3, 3, 4};
    for (int c = 0; c <= 11; ++c)
    {
        if (!(layoutChannels >> c & 1u))
            continue;
        ChannelInfo info = firstMeshLayout.channels[c];
        if (c <= kShaderChannelTangent)
        {
            info.format = VertexFormat::Float32;
            info.dimension = kFloatDimensions[c];
        }
        else
        {
            copyOffset = std::min<uint32_t>(copyOffset, info.offset);
            copyBytes += BatchChannelSize(info);
        }
        info.stream = 0;
        // Offsets are reassigned without gaps, in the order TransformBatchVertices writes.
        // Position, normal and a 4-byte colour land at 0, 12 and 24 with a stride of 28.
        info.offset = uint8_t(stride);
        layout.channels[c] = info;
        stride += BatchChannelSize(info);
    }
    if (copyOffset == 0xFFFFFFFFu)
        copyOffset = 0;
    VertexDeclaration* declaration = device.GetVertexDeclaration(layout);
    // Index count at which a job is closed: an even share per worker, but at least 4000 so that
    // small runs are not split into tiny jobs. Meshes are never divided, so the last one may carry
    // a job past it.
    const uint32_t budget = std::max<uint32_t>(4000, kDynamicBatchMaxIndices / std::max(1, GetJobWorkerCount()));
    const bool strip = topology == kPrimitiveTriangleStrip;

    uint32_t next = 0;
    while (next < count)
    {
        DynamicBatchJobData* data = static_cast<DynamicBatchJobData*>(
            SEDGE_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(DynamicBatchJobData), 16));
        // The block is raw memory and no constructor runs, so this count has to be set before the
        // first use. Items and records are filled in as jobs open.
        data->retainedCount = 0;
        uint32_t jobCount = 0, drawVertices = 0, drawIndices = 0;
        bool jobOpen = false, drawEnded = false;
        while (next < count && !drawEnded)
        {
            const RenderNode& node = queue.GetNode(entries[next].nodeIndex);
            const SharedMeshData* mesh = NodeMesh(node);
            if (mesh == nullptr)
            {
                ++next;
                continue;
            }
            const SubMesh& s = ClampedSubMesh(*mesh, entries[next].subMeshIndex);
            // Skipped before a job is opened, so every job has at least one mesh with something to
            // write.
            if (s.vertexCount == 0 || s.indexCount == 0)
            {
                ++next;
                continue;
            }
            const uint32_t added = DynamicBatchIndexCount(topology, s.indexCount, drawIndices == 0);
            // Tested only while a job is open, so the first mesh of a draw is never refused and
            // the outer loop is sure to advance. The refused mesh starts the next draw.
            if (jobOpen && drawIndices + added >= kDynamicBatchMaxIndices)
                break;
            if (!jobOpen)
            {
                DynamicBatchJobRecord& r = data->records[jobCount];
                r.topology = topology == kPrimitiveQuads ? int32_t(kPrimitiveTriangles) : topology;
                r.sourceTopology = uint32_t(topology);
                // The vertices counted so far belong to earlier jobs, which makes this the job's
                // starting number within the draw.
                r.firstVertex = drawVertices;
                r.channelMask = layoutChannels;
                r.vertexStride = stride;
                r.meshCount = 0;
                data->items[jobCount] = GeometryJobItem();
                data->items[jobCount].vertexStride = stride;
                data->items[jobCount].indexStride = 2;
                ++jobCount;
                jobOpen = true;
            }
            DynamicBatchJobRecord& r = data->records[jobCount - 1];
            GeometryJobItem& item = data->items[jobCount - 1];
            DynamicBatchMesh& m = r.meshes[r.meshCount++];
            m.world = node.worldMatrix;
            // firstByte is a byte offset, so it is added before the cast to 16-bit indices.
            m.indices = reinterpret_cast<const uint16_t*>(mesh->m_IndexBuffer.data() + s.firstByte);
            const uint32_t sourceStride = mesh->m_VertexData.GetStream(0).stride;
            m.vertices = mesh->m_VertexData.GetDataPtr() + mesh->m_VertexData.GetStream(0).offset;
            m.indexCount = s.indexCount;
            m.firstVertex = s.firstVertex;
            m.vertexCount = s.vertexCount;
            m.stream = PackBatchStream(sourceStride, copyOffset, copyBytes);
            m.transformFlags = node.transformType;
            // Compares with the latest reference only: meshes A, A, B, A take three references,
            // and FreeDynamicBatchJobs drops the same three.
            if (data->retainedCount == 0 || data->retained[data->retainedCount - 1] != mesh)
            {
                mesh->AddRef();
                data->retained[data->retainedCount++] = const_cast<SharedMeshData*>(mesh);
            }
            item.vertexCount += s.vertexCount;
            // added includes strip joins, padding and the growth from quads to triangles, so the
            // item asks for exactly as many indices as the job writes.
            item.indexCount += added;
            drawVertices += s.vertexCount;
            drawIndices += added;
            ++next;
            if (item.indexCount >= budget || r.meshCount == kDynamicBatchMaxMeshesPerJob)
            {
                jobOpen = false;
                // A strip draw ends with its job, since a join repeats the previous index and a
                // job can read only its own output. Lists may go on in another job until all slots
                // are used.
                drawEnded = strip || jobCount == kDynamicBatchMaxJobs;
            }
        }
        // All remaining entries were skipped. Nothing has been scheduled and no reference taken,
        // so the block is freed directly.
        if (jobCount == 0)
        {
            SEDGE_FREE(kMemTempJobAlloc, data);
            continue;
        }
        DynamicVBOGeometryJobs jobs;
        jobs.jobIndex = GetGeometryJobSet().NextJobIndex(device);
        jobs.topology = topology == kPrimitiveQuads ? int32_t(kPrimitiveTriangles) : topology;
        jobs.itemFunction = RunDynamicBatchItem;
        // Once scheduled, the block belongs to the jobs and is freed by this function. After that
        // call only the job index, kept in the local description, is used here.
        jobs.combineFunction = FreeDynamicBatchJobs;
        jobs.items = data->items;
        jobs.itemCount = jobCount;
        jobs.vertexStride = stride;
        jobs.indexStride = 2;
        device.ScheduleDynamicGeometryJobs(jobs);
        Matrix4x4f identity;
        // The jobs have already moved the vertices into world space, so the draw itself must not
        // transform them again.
        device.SetWorldMatrixAndType(identity.SetIdentity(), 0);
        device.DrawDynamicGeometry(jobs.jobIndex, declaration);
    }
}
