#include "Runtime/2D/Renderer/SpriteRendererJobs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GeometryJob.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
constexpr uint32_t kSpriteChannels = (1u << kVertexChannelPosition) | (1u << kVertexChannelNormal) |
    (1u << kVertexChannelTangent) | (1u << kVertexChannelColor) | (1u << kVertexChannelTexCoord0);

float SRGBToLinear(float c)
{
    if (c <= 0.04045f)
        return c / 12.92f;
    if (c < 1.0f)
        return std::pow((c + 0.055f) / 1.055f, 2.4f);
    return c == 1.0f ? 1.0f : std::pow(c, 2.2f);
}

ColorRGBA32 NodeColor(const ColorRGBAf& c)
{
    if (GetActiveColorSpace() == 1)
        return ColorRGBA32(ColorRGBAf(SRGBToLinear(c.r), SRGBToLinear(c.g), SRGBToLinear(c.b), c.a));
    return ColorRGBA32(c);
}

uint32_t NodeFlags(const SpriteNodeData& node, uint32_t needed)
{
    const uint32_t available = node.mesh->m_VertexData.GetChannelMask() & ~kVertexChannelMaskBones;
    uint32_t flags = kSpriteVertices;
    if ((needed & ~available) & (1u << kVertexChannelNormal))
        flags |= kSpriteWriteNormal;
    if ((needed & ~available) & (1u << kVertexChannelTangent))
        flags |= kSpriteWriteTangent;
    if (needed & (1u << kVertexChannelColor))
        flags |= kSpriteWriteColor;
    if ((needed & (1u << kVertexChannelTexCoord0)) && !(available & (1u << kVertexChannelTexCoord0)))
        flags |= kSpriteWriteTexCoord;
    if (node.flipX)
        flags |= kSpriteMirrorX;
    if (node.flipY)
        flags |= kSpriteMirrorY;
    return flags;
}

// A node that can join a batch: small, with indices.
bool IsBatchable(const SpriteNodeData& node, uint32_t channelCount)
{
    const uint32_t vertices = node.mesh->m_VertexData.GetVertexCount();
    const uint32_t indices = node.mesh->GetIndexCount();
    return vertices <= kSpriteBatchMaxSpriteVertices && indices > 0 &&
        vertices * channelCount <= kSpriteBatchMaxSpriteAttributes && indices < kSpriteBatchMaxIndices;
}

struct SpriteBatchRecord
{
    SpriteGeometryEntry sprites[kSpriteBatchRecordSprites];
    uint32_t spriteCount = 0;
    uint32_t firstVertex = 0; // inside the batch's vertices
    uint32_t channelMask = 0;
    uint32_t stride = 0;
};

constexpr uint32_t kMaxBatchRecords = 88;

// One allocation per batch. The items come first: the job function finds the
// batch from the items pointer it is given.
struct SpriteBatchJobData
{
    GeometryJobItem items[kMaxBatchRecords];
    SpriteBatchRecord records[kMaxBatchRecords];
    uint32_t recordCount = 0;
    uint32_t needed = 0;
};
static_assert(offsetof(SpriteBatchJobData, items) == 0, "the items start the batch");

// One geometry-job item per record: its vertices and indices at the write pointers.
void WriteSpriteBatchItem(GeometryJobItem* items, uint32_t index)
{
    const SpriteBatchJobData& data = *reinterpret_cast<const SpriteBatchJobData*>(items);
    const GeometryJobItem& item = items[index];
    if (item.vertexWrite == nullptr || item.indexWrite == nullptr)
        return;
    const SpriteBatchRecord& record = data.records[index];
    WriteSpriteGeometry(record.sprites, record.spriteCount, SpriteVertexLayout(data.needed), record.firstVertex,
        static_cast<uint8_t*>(item.vertexWrite), static_cast<uint16_t*>(item.indexWrite));
}

void CombineNothing(GeometryJobItem*, uint32_t) {}
} // namespace

void PrepareSpriteRenderNodes(SpriteRenderer* const* renderers, size_t count, dynamic_array<SpriteNodeData>& out)
{
    for (size_t i = 0; i < count; ++i)
    {
        SpriteRenderer* renderer = renderers[i];
        if (renderer == nullptr || renderer->GetCachedSprite() == nullptr || !renderer->PrepareForRender(false))
            continue;
        SharedMeshData* mesh = renderer->AcquireRenderMeshToDraw();
        if (mesh == nullptr)
            continue;
        if (mesh->m_SubMeshes.size() != 1 || mesh->GetIndexCount() == 0)
        {
            WarningString("Incomplete mesh data in Sprite. Please reimport or recreate the Sprite.");
            mesh->Release();
            continue;
        }
        if (mesh->m_VertexData.GetVertexCount() == 0 || mesh->m_IndexFormat != kIndexFormat16)
        {
            mesh->Release();
            continue;
        }
        SpriteNodeData& node = out.emplace_back();
        node.mesh = mesh;
        node.color = renderer->GetColor();
        node.flipX = renderer->GetFlipX();
        node.flipY = renderer->GetFlipY();
        node.maskInteraction = renderer->GetMaskInteraction();
        node.worldMatrix = renderer->GetWorldMatrix();
        node.rendererInstanceID = renderer->GetInstanceID();
    }
}

uint32_t WriteSpriteIndices(const SharedMeshData& mesh, uint32_t base, uint16_t* out)
{
    const uint32_t count = mesh.GetIndexCount();
    const uint16_t* in = reinterpret_cast<const uint16_t*>(mesh.m_IndexBuffer.data());
    if (count == 6)
    {
        for (uint32_t i = 0; i < 6; ++i)
            out[i] = uint16_t(in[i] + base);
        return 6;
    }
    for (uint32_t i = 0; i < count; ++i)
        out[i] = uint16_t(in[i] + base);
    return count;
}

void ReleaseSpriteRenderNode(SpriteNodeData& node)
{
    if (node.mesh != nullptr)
        node.mesh->Release();
    node.mesh = nullptr;
}

uint32_t BuildSpriteVertexLayout(uint32_t neededChannels, VertexChannelsInfo& layout)
{
    layout = VertexChannelsInfo();
    const uint32_t placed = (neededChannels & kSpriteChannels) | (1u << kVertexChannelPosition);
    return BuildPackedChannels(layout.channels, placed, 0);
}

SpriteVertexLayout::SpriteVertexLayout(uint32_t neededChannels)
{
    VertexChannelsInfo layout;
    stride = BuildSpriteVertexLayout(neededChannels, layout);
    auto offset = [&](int c) { return ChannelPresent(layout.channels[c]) ? int32_t(layout.channels[c].offset) : -1; };
    normal = offset(kVertexChannelNormal);
    tangent = offset(kVertexChannelTangent);
    color = offset(kVertexChannelColor);
    uv = offset(kVertexChannelTexCoord0);
}

namespace
{
// What the writer needs of a sprite mesh, looked up once per mesh.
struct SpriteVertexSource
{
    const SharedMeshData* mesh = nullptr;
    StridedChannel pos, uv;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    const uint16_t* indices = nullptr;
    // A quad (the usual sprite) read once: positions, texture coordinates, indices.
    float quadPositions[12];
    float quadUvs[8];
    uint16_t quadIndices[6];
};

bool GetSpriteVertexSource(const SharedMeshData& mesh, SpriteVertexSource& out)
{
    const VertexData& vd = mesh.m_VertexData;
    const ChannelInfo& pc = vd.GetChannel(kVertexChannelPosition);
    out.mesh = &mesh;
    out.vertexCount = 0;
    out.indexCount = 0;
    if (!vd.HasChannel(kVertexChannelPosition) || pc.format != 0 || ChannelDimension(pc) < 3 || vd.GetDataPtr() == nullptr)
        return false;
    out.vertexCount = vd.GetVertexCount();
    out.pos = vd.GetChannelData(kVertexChannelPosition);
    const ChannelInfo& tc = vd.GetChannel(kVertexChannelTexCoord0);
    const bool uvFloat = vd.HasChannel(kVertexChannelTexCoord0) && tc.format == 0 && ChannelDimension(tc) >= 2;
    out.uv = uvFloat ? vd.GetChannelData(kVertexChannelTexCoord0) : StridedChannel();
    out.indexCount = mesh.m_IndexFormat == kIndexFormat16 ? mesh.GetIndexCount() : 0;
    out.indices = reinterpret_cast<const uint16_t*>(mesh.m_IndexBuffer.data());
    if (out.vertexCount == 4)
    {
        for (uint32_t v = 0; v < 4; ++v)
        {
            std::memcpy(out.quadPositions + v * 3, out.pos.data + v * out.pos.stride, 12);
            if (out.uv.data != nullptr)
                std::memcpy(out.quadUvs + v * 2, out.uv.data + v * out.uv.stride, 8);
            else
                std::memset(out.quadUvs + v * 2, 0, 8);
        }
    }
    if (out.indexCount == 6)
        std::memcpy(out.quadIndices, out.indices, sizeof(out.quadIndices));
    return true;
}

// The per-vertex loop, with the written channels fixed at compile time for the
// common layouts so that small sprites pay no per-vertex tests.
template<bool kNormal, bool kTangent, bool kColor, bool kUv, uint32_t kCount>
inline __attribute__((always_inline)) void WriteVerticesLoopN(const SpriteVertexSource& source, const float* m, float sx,
    float sy, uint32_t packed, const SpriteVertexLayout& layout, uint8_t* out)
{
    static const float kDefaultNormal[3] = {0, 0, -1}, kDefaultTangent[4] = {1, 0, 0, -1};
    // Everything read in the loop is held in locals: stores through the byte
    // pointer could alias any memory and would force reloads otherwise.
    const float m0 = m[0] * sx, m1 = m[1] * sx, m2 = m[2] * sx;
    const float m4 = m[4] * sy, m5 = m[5] * sy, m6 = m[6] * sy;
    const float m8 = m[8], m9 = m[9], m10 = m[10], m12 = m[12], m13 = m[13], m14 = m[14];
    const size_t stride = layout.stride, posStride = source.pos.stride, uvStride = source.uv.stride;
    const size_t normalAt = size_t(layout.normal), tangentAt = size_t(layout.tangent), colorAt = size_t(layout.color),
                 uvAt = size_t(layout.uv);
    // One vertex: position transformed, stored one component at a time straight from registers.
    auto writeVertex = [&](uint8_t* o, float x, float y, float z, const void* texCoord) __attribute__((always_inline)) {
        const float wx = m0 * x + m4 * y + m8 * z + m12, wy = m1 * x + m5 * y + m9 * z + m13,
                    wz = m2 * x + m6 * y + m10 * z + m14;
        std::memcpy(o, &wx, 4);
        std::memcpy(o + 4, &wy, 4);
        std::memcpy(o + 8, &wz, 4);
        if constexpr (kNormal)
            std::memcpy(o + normalAt, kDefaultNormal, sizeof(kDefaultNormal));
        if constexpr (kTangent)
            std::memcpy(o + tangentAt, kDefaultTangent, sizeof(kDefaultTangent));
        if constexpr (kColor)
            std::memcpy(o + colorAt, &packed, 4);
        if constexpr (kUv)
        {
            if (texCoord != nullptr)
                std::memcpy(o + uvAt, texCoord, 8);
            else
                std::memset(o + uvAt, 0, 8);
        }
    };
    if constexpr (kCount == 4)
    {
        // Copies in locals stay in registers: stores through the byte pointer cannot change them.
        float p[12], t[8];
        std::memcpy(p, source.quadPositions, sizeof(p));
        std::memcpy(t, source.quadUvs, sizeof(t));
        for (uint32_t v = 0; v < 4; ++v, out += stride)
            writeVertex(out, p[v * 3], p[v * 3 + 1], p[v * 3 + 2], t + v * 2);
        return;
    }
    const uint8_t* src = source.pos.data;
    const uint8_t* uv = source.uv.data;
    const uint32_t count = kCount != 0 ? kCount : source.vertexCount;
    for (uint32_t v = 0; v < count; ++v, out += stride, src += posStride)
    {
        float x, y, z;
        std::memcpy(&x, src, 4);
        std::memcpy(&y, src + 4, 4);
        std::memcpy(&z, src + 8, 4);
        writeVertex(out, x, y, z, uv != nullptr ? uv + v * uvStride : nullptr);
    }
}

// Quads, the usual sprite, get a loop of known length.
template<bool kNormal, bool kTangent, bool kColor, bool kUv>
void WriteVerticesLoop(const SpriteVertexSource& source, const float* m, float sx, float sy, uint32_t packed,
    const SpriteVertexLayout& layout, uint8_t* out)
{
    if (source.vertexCount == 4)
        WriteVerticesLoopN<kNormal, kTangent, kColor, kUv, 4>(source, m, sx, sy, packed, layout, out);
    else
        WriteVerticesLoopN<kNormal, kTangent, kColor, kUv, 0>(source, m, sx, sy, packed, layout, out);
}

uint32_t WriteSourceVertices(const SpriteVertexSource& source, const Matrix4x4f& matrix, uint32_t flags,
    ColorRGBA32 color, const SpriteVertexLayout& layout, uint8_t* out)
{
    const float sx = (flags & kSpriteMirrorX) ? -1.0f : 1.0f, sy = (flags & kSpriteMirrorY) ? -1.0f : 1.0f;
    const uint32_t packed = color.GetUInt32();
    const float* m = matrix.m_Data;
    const bool n = layout.normal >= 0, t = layout.tangent >= 0, c = layout.color >= 0, u = layout.uv >= 0;
    if (!n && !t && c && u)
        WriteVerticesLoop<false, false, true, true>(source, m, sx, sy, packed, layout, out);
    else if (!n && !t && !c && u)
        WriteVerticesLoop<false, false, false, true>(source, m, sx, sy, packed, layout, out);
    else if (!n && !t && !c && !u)
        WriteVerticesLoop<false, false, false, false>(source, m, sx, sy, packed, layout, out);
    else if (!n && !t && c && !u)
        WriteVerticesLoop<false, false, true, false>(source, m, sx, sy, packed, layout, out);
    else if (n && !t)
    {
        if (c && u)
            WriteVerticesLoop<true, false, true, true>(source, m, sx, sy, packed, layout, out);
        else if (u)
            WriteVerticesLoop<true, false, false, true>(source, m, sx, sy, packed, layout, out);
        else if (c)
            WriteVerticesLoop<true, false, true, false>(source, m, sx, sy, packed, layout, out);
        else
            WriteVerticesLoop<true, false, false, false>(source, m, sx, sy, packed, layout, out);
    }
    else if (c && u)
        WriteVerticesLoop<true, true, true, true>(source, m, sx, sy, packed, layout, out);
    else if (u)
        WriteVerticesLoop<true, true, false, true>(source, m, sx, sy, packed, layout, out);
    else if (c)
        WriteVerticesLoop<true, true, true, false>(source, m, sx, sy, packed, layout, out);
    else
        WriteVerticesLoop<true, true, false, false>(source, m, sx, sy, packed, layout, out);
    return source.vertexCount;
}
} // namespace

uint32_t WriteSpriteVertices(const SharedMeshData& mesh, const Matrix4x4f& matrix, uint32_t flags, ColorRGBA32 color,
    const SpriteVertexLayout& layout, uint8_t* out)
{
    SpriteVertexSource source;
    if (!GetSpriteVertexSource(mesh, source))
        return 0;
    return WriteSourceVertices(source, matrix, flags, color, layout, out);
}

uint32_t WriteSpriteGeometry(const SpriteGeometryEntry* entries, uint32_t count, const SpriteVertexLayout& layout,
    uint32_t baseVertex, uint8_t* vertices, uint16_t* indices)
{
    SpriteVertexSource source;
    bool valid = false;
    uint32_t base = baseVertex;
    for (uint32_t i = 0; i < count; ++i)
    {
        const SpriteGeometryEntry& e = entries[i];
        if (e.mesh != source.mesh)
            valid = GetSpriteVertexSource(*e.mesh, source);
        if (!valid)
            continue;
        const uint32_t written = WriteSourceVertices(source, e.matrix, e.flags, e.color, layout, vertices);
        const uint32_t indexCount = source.indexCount;
        const uint16_t add = uint16_t(base);
        if (indexCount == 6)
        {
            uint16_t q[6];
            std::memcpy(q, source.quadIndices, sizeof(q));
            for (uint32_t k = 0; k < 6; ++k)
                q[k] = uint16_t(q[k] + add);
            std::memcpy(indices, q, sizeof(q));
        }
        else
        {
            const uint16_t* in = source.indices;
            for (uint32_t k = 0; k < indexCount; ++k)
                indices[k] = uint16_t(in[k] + add);
        }
        indices += indexCount;
        vertices += size_t(written) * layout.stride;
        base += written;
    }
    return base - baseVertex;
}

void DrawSpriteRenderNode(GfxDevice& device, const SpriteNodeData& node, uint32_t neededChannels)
{
    if (node.mesh == nullptr)
        return;
    const SharedMeshData& mesh = *node.mesh;
    VertexChannelsInfo layout;
    const uint32_t stride = BuildSpriteVertexLayout(neededChannels, layout);
    VertexDeclaration* declaration = device.GetVertexDeclaration(layout);
    DynamicVBO& vbo = device.GetOrCreateDynamicVBO();
    void* vertices = nullptr;
    void* indices = nullptr;
    if (!vbo.GetChunkIndexed(stride, mesh.m_VertexData.GetVertexCount(), mesh.GetIndexCount(), kPrimitiveTriangles,
            &vertices, &indices))
        return;
    const uint32_t indexCount = WriteSpriteIndices(mesh, 0, static_cast<uint16_t*>(indices));
    Matrix4x4f identity;
    identity.SetIdentity();
    const uint32_t written = WriteSpriteVertices(mesh, identity, NodeFlags(node, neededChannels), NodeColor(node.color),
        neededChannels, static_cast<uint8_t*>(vertices));
    vbo.ReleaseChunk(written, written != 0 ? indexCount : 0);
    vbo.DrawChunk(declaration);
}

int DrawSpriteRenderNodesBatched(GfxDevice& device, const SpriteNodeData* nodes, size_t count, uint32_t neededChannels,
    bool allowBatching, uint32_t jobWorkerCount)
{
    // Batched sprites share one contiguous layout.
    VertexChannelsInfo layout;
    const uint32_t stride = BuildSpriteVertexLayout(neededChannels, layout);
    const uint32_t channelCount = uint32_t(__builtin_popcount((neededChannels & kSpriteChannels) | 1u));
    const uint32_t recordThreshold = std::max<uint32_t>(4000, kSpriteBatchMaxIndices / std::max<uint32_t>(jobWorkerCount, 1));
    VertexDeclaration* declaration = device.GetVertexDeclaration(layout);
    int draws = 0;
    size_t p = 0;
    while (p < count)
    {
        const SpriteNodeData& first = nodes[p];
        if (!allowBatching || first.mesh == nullptr || !IsBatchable(first, channelCount))
        {
            device.SetWorldMatrix(first.worldMatrix);
            DrawSpriteRenderNode(device, first, neededChannels);
            ++draws;
            ++p;
            continue;
        }
        // Extend the run while the nodes fit one draw.
        uint32_t vertices = 0, indices = 0;
        size_t q = p;
        while (q < count && q - p < size_t(kMaxBatchRecords) * kSpriteBatchRecordSprites && nodes[q].mesh != nullptr && nodes[q].maskInteraction == first.maskInteraction &&
               IsBatchable(nodes[q], channelCount) &&
               vertices + nodes[q].mesh->m_VertexData.GetVertexCount() <= kSpriteBatchMaxVertices &&
               indices + nodes[q].mesh->GetIndexCount() <= kSpriteBatchMaxIndices)
        {
            vertices += nodes[q].mesh->m_VertexData.GetVertexCount();
            indices += nodes[q].mesh->GetIndexCount();
            ++q;
        }
        // Records of up to 64 sprites, closed early once their indices reach the threshold.
        SpriteBatchJobData* batch = SEDGE_NEW(SpriteBatchJobData, kMemTempJobAlloc)();
        batch->needed = neededChannels;
        uint32_t batchVertices = 0;
        for (size_t i = p; i < q; ++i)
        {
            if (batch->recordCount == 0 || batch->records[batch->recordCount - 1].spriteCount == kSpriteBatchRecordSprites ||
                batch->items[batch->recordCount - 1].indexCount >= recordThreshold)
            {
                SpriteBatchRecord& r = batch->records[batch->recordCount];
                r.firstVertex = batchVertices;
                r.stride = stride;
                r.channelMask = neededChannels;
                GeometryJobItem& item = batch->items[batch->recordCount++];
                item.vertexStride = stride;
                item.indexStride = 2;
            }
            const SpriteNodeData& node = nodes[i];
            SpriteBatchRecord& r = batch->records[batch->recordCount - 1];
            r.sprites[r.spriteCount++] = {node.mesh, node.worldMatrix, NodeFlags(node, neededChannels), NodeColor(node.color)};
            batch->items[batch->recordCount - 1].vertexCount += node.mesh->m_VertexData.GetVertexCount();
            batch->items[batch->recordCount - 1].indexCount += node.mesh->GetIndexCount();
            batchVertices += node.mesh->m_VertexData.GetVertexCount();
        }
        DynamicVBOGeometryJobs jobs;
        jobs.jobIndex = GetGeometryJobSet().NextJobIndex(device);
        jobs.topology = kPrimitiveTriangles;
        jobs.itemFunction = WriteSpriteBatchItem;
        jobs.combineFunction = CombineNothing;
        jobs.items = batch->items;
        jobs.itemCount = batch->recordCount;
        jobs.vertexStride = stride;
        jobs.indexStride = 2;
        Matrix4x4f identity;
        identity.SetIdentity();
        device.SetWorldMatrix(identity);
        device.ScheduleDynamicVBOGeometryJobs(jobs);
        // Drawing completes the jobs first; the batch and the nodes' meshes are
        // read by them until then.
        device.DrawDynamicVBOGeometryJobs(jobs.jobIndex, declaration);
        SEDGE_DELETE(batch, kMemTempJobAlloc);
        ++draws;
        p = q;
    }
    return draws;
}
