#include "Runtime/GfxDevice/BatchRendering.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"

namespace
{
uint32_t FormatSize(uint8_t format)
{
    switch (format)
    {
        case kVertexFormatFloat: return 4;
        case kVertexFormatFloat16: return 2;
        default: return 1;
    }
}

uint32_t ChannelSize(const ChannelInfo& c) { return uint32_t(c.dimension & 0xF) * FormatSize(c.format); }
}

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
        if (info.stream != 0 || info.format != kVertexFormatFloat || (info.dimension & 0xF) != kDimensions[c] || info.offset != offset)
            return false;
        offset += ChannelSize(info);
    }
    // Colour and texture coordinates: contiguous in stream 0, a multiple of 4 bytes in all.
    bool any = false;
    uint32_t next = 0, total = 0;
    for (int c = kShaderChannelColor; c <= 11; ++c)
    {
        const ChannelInfo& info = layout.channels[c];
        if (!info.IsValid())
            continue;
        if (info.stream != 0 || (any && info.offset != next))
            return false;
        any = true;
        next = info.offset + ChannelSize(info);
        total += ChannelSize(info);
    }
    return total % 4 == 0;
}

uint32_t DynamicBatchChannels(uint32_t channelMask)
{
    const uint32_t upper = channelMask & 0xFF8u;  // bits 3-11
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
    if (int64_t(std::popcount(channelMask)) * vertexCount > kDynamicBatchMaxAttributes || !layoutBatchable)
        return false;
    return uses16BitIndices && baseVertex == 0;
}

uint32_t DynamicBatchIndexCount(int32_t topology, uint32_t n, bool firstInDraw)
{
    switch (topology)
    {
        case kPrimitiveTriangleStrip: return n + (n & 1) + (firstInDraw ? 0 : 2);
        case kPrimitiveQuads: return (n / 4) * 6;
        default: return n;
    }
}

int32_t BuildStaticBatchRanges(const BatchSubMesh* subMeshes, int32_t subMeshCount, const int32_t* subMeshIndices,
    int32_t count, bool tessellation, DrawBuffersRange* out)
{
    if (subMeshCount <= 0)
        return 0;
    int32_t rangeCount = 0;
    const BatchSubMesh* previous = nullptr;
    for (int32_t i = 0; i < count; ++i)
    {
        const BatchSubMesh& s = subMeshes[std::clamp(subMeshIndices[i], 0, subMeshCount - 1)];
        // Quads are drawn as triangles without tessellation, strips as triangles with it:
        // such sub-meshes take part with their triangulated range.
        const bool triangulated = (!tessellation && s.topology == kPrimitiveQuads) || (tessellation && s.topology == kPrimitiveTriangleStrip);
        const uint32_t first = triangulated ? s.triangulatedFirstIndexByte : s.firstIndexByte;
        const uint32_t indices = triangulated ? s.triangulatedIndexCount : s.indexCount;
        if (previous != nullptr && (s.topology == kPrimitiveTriangles || s.topology == kPrimitiveQuads) && s.topology == previous->topology)
        {
            // Contiguity and the count are taken in the range actually drawn, so a
            // merged quad range counts the triangle indices it really covers.
            const bool prevTriangulated = !tessellation && previous->topology == kPrimitiveQuads;
            const uint32_t prevFirst = prevTriangulated ? previous->triangulatedFirstIndexByte : previous->firstIndexByte;
            const uint32_t prevIndices = prevTriangulated ? previous->triangulatedIndexCount : previous->indexCount;
            if (first == prevFirst + 2 * prevIndices)
            {
                DrawBuffersRange& r = out[rangeCount - 1];
                r.indexCount += indices;
                const uint32_t end = std::max(r.firstVertex + r.vertexCount, s.firstVertex + s.vertexCount);
                r.firstVertex = std::min(r.firstVertex, s.firstVertex);
                r.vertexCount = end - r.firstVertex;
                previous = &s;
                continue;
            }
        }
        DrawBuffersRange& r = out[rangeCount++];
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
    const bool tessellation = device.IsShaderActive(kShaderHull) || device.IsShaderActive(kShaderDomain);
    // Ranges on the stack while they fit in 2,015 bytes.
    enum { kStackRanges = 2015 / sizeof(DrawBuffersRange) };
    DrawBuffersRange stackRanges[kStackRanges];
    dynamic_array<DrawBuffersRange> heapRanges(kMemTempAlloc);
    DrawBuffersRange* ranges = stackRanges;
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
void TransformPoint(const Matrix4x4f& m, const float* in, float* out)
{
    const float* d = m.m_Data;
    for (int r = 0; r < 3; ++r)
        out[r] = d[r] * in[0] + d[4 + r] * in[1] + d[8 + r] * in[2] + d[12 + r];
}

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
    const uint32_t srcStride = mesh.stream & 0xFFF;
    const uint32_t copyOffset = (mesh.stream >> 12) & 0xFF;
    const uint32_t copyBytes = (mesh.stream >> 20) & 0xFFF;
    const uint8_t* src = mesh.vertices + size_t(mesh.firstVertex) * srcStride;
    for (uint32_t v = 0; v < mesh.vertexCount; ++v, src += srcStride, dst += dstStride)
    {
        uint32_t in = 0, out = 0;
        float values[4];
        if (channelMask & (1u << kShaderChannelVertex))
        {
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
            out += 16;
        }
        if (copyBytes)
            std::memcpy(dst + out, src + copyOffset, copyBytes);
    }
}
}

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
        uint32_t largest = 0;
        for (uint32_t m = 0; m < job.meshCount; ++m)
            largest = std::max(largest, job.meshes[m].indexCount / 4 * 6);
        triangles.resize_uninitialized(largest);
    }

    uint32_t base = job.firstVertex;
    for (uint32_t m = 0; m < job.meshCount; ++m)
    {
        const DynamicBatchMesh& mesh = job.meshes[m];
        const uint16_t* indices = mesh.indices;
        uint32_t count = mesh.indexCount;
        if (quads)
        {
            uint16_t* t = triangles.data();
            for (uint32_t q = 0; q + 4 <= count; q += 4, t += 6)
            {
                const uint16_t* a = indices + q;
                t[0] = a[0]; t[1] = a[1]; t[2] = a[2];
                t[3] = a[0]; t[4] = a[2]; t[5] = a[3];
            }
            indices = triangles.data();
            count = count / 4 * 6;
        }
        const int32_t shift = int32_t(base) - int32_t(mesh.firstVertex);
        if (strip && base != 0 && count > 0 && indexOut != header.indexWrite)
        {
            // A degenerate join: the previous index again, then this mesh's first.
            *indexOut = indexOut[-1];
            ++indexOut;
            *indexOut++ = uint16_t(indices[0] + shift);
        }
        for (uint32_t i = 0; i < count; ++i)
            *indexOut++ = uint16_t(indices[i] + shift);
        if (strip && (count & 1) && count > 0)
        {
            *indexOut = indexOut[-1];
            ++indexOut;
        }
        TransformBatchVertices(mesh, job.channelMask, vertexOut, job.vertexStride);
        vertexOut += size_t(mesh.vertexCount) * job.vertexStride;
        base += mesh.vertexCount;
    }
}
