#include "Modules/ParticleSystem/ParticleRenderNodes.h"

#include "Modules/ParticleSystem/ParticleGeometryJob.h"

#include <algorithm>

#include "Modules/ParticleSystem/ParticleSystemRenderer.h"
#include "Modules/ParticleSystem/ParticleSystemRendererSettings.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"

#include <cstring>
#include <new>

uint32_t ComputeParticleBatchKey(uint32_t vertexLayoutHash, int32_t trailsWithLightingData, uint32_t sheetTextureID)
{
    return ((((vertexLayoutHash * 33u) ^ uint32_t(trailsWithLightingData)) * 33u) ^ sheetTextureID) * 33u;
}

uint32_t ComputeParticleBatchClass(uint16_t renderMode, bool indices32, bool instancing)
{
    if (renderMode != kParticleRenderMesh)
        return 1;
    if (instancing)
        return indices32 ? 12 : 13;
    return indices32 ? 0 : 1;
}

void AppendBillboardDrawRanges(uint32_t particleCount, uint32_t vertexOffset, uint32_t indexOffset, uint32_t vertexStride,
    std::vector<ParticleDrawRange>& out)
{
    if (vertexStride == 0)
        return;
    uint64_t firstByte = vertexOffset;
    for (uint32_t done = 0; done < particleCount;)
    {
        const uint32_t quads = std::min(particleCount - done, kMaxQuadsPerRange);
        ParticleDrawRange range;
        range.indexByteOffset = indexOffset;
        range.indexCount = 6 * quads;
        range.baseVertex = uint32_t((firstByte + vertexStride - 1) / vertexStride);
        range.vertexCount = 4 * quads;
        out.push_back(range);
        firstByte += uint64_t(4) * vertexStride * quads;
        done += quads;
    }
}

void ComputeInstancedBaseIDs(const uint32_t* particleCounts, int meshCount, float* baseIDs)
{
    uint32_t before = 0;
    for (int k = 0; k < meshCount; ++k)
    {
        baseIDs[k] = particleCounts[k] != 0 ? float(before) + 0.5f : -1.0f;
        before += particleCounts[k];
    }
}

void BuildParticleDrawLayout(const VertexChannelsInfo& written, uint32_t stride, uint32_t requestedChannels,
    ParticleDrawLayout& out)
{
    out = ParticleDrawLayout();
    out.channels = written;
    out.sourceStride = stride;
    out.stride = stride;
    static const float kNormal[3] = {0.0f, 0.0f, -1.0f};
    static const float kTangent[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    static const uint8_t kWhite[4] = {255, 255, 255, 255};
    static const float kZero[4] = {};
    for (int c = 0; c < kShaderChannelBlendWeights; ++c)
    {
        if (((requestedChannels >> c) & 1u) == 0 || written.channels[c].IsValid())
            continue;
        struct Constant
        {
            const void* value;
            uint8_t format, dimension, bytes;
        };
        Constant k = {kZero, kVertexFormatFloat32, 2, 8};
        if (c == kShaderChannelVertex)
            k = {kZero, kVertexFormatFloat32, 3, 12};
        else if (c == kShaderChannelNormal)
            k = {kNormal, kVertexFormatFloat32, 3, 12};
        else if (c == kShaderChannelTangent)
            k = {kTangent, kVertexFormatFloat32, 4, 16};
        else if (c == kShaderChannelColor)
            k = {kWhite, kVertexFormatUNorm8, 4, 4};
        // Channel offsets are bytes: a stride past them leaves the channel out.
        if (out.stride > 255)
            break;
        std::memcpy(out.tail + out.tailBytes, k.value, k.bytes);
        ChannelInfo& channel = out.channels.channels[c];
        channel.stream = 0;
        channel.offset = uint8_t(out.stride);
        channel.format = k.format;
        channel.dimension = k.dimension;
        out.stride += k.bytes;
        out.tailBytes += k.bytes;
    }
}

void CopyParticleVertices(const uint8_t* source, uint32_t vertexCount, const ParticleDrawLayout& layout, uint8_t* out)
{
    if (layout.tailBytes == 0)
    {
        std::memcpy(out, source, size_t(vertexCount) * layout.sourceStride);
        return;
    }
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        std::memcpy(out, source, layout.sourceStride);
        std::memcpy(out + layout.sourceStride, layout.tail, layout.tailBytes);
        source += layout.sourceStride;
        out += layout.stride;
    }
}

int32_t FillParticleRenderNode(ParticleSystemRenderer& renderer, RenderNodeQueue& queue, const RenderNodeFillArgs& args)
{
    const ParticleRenderData& draw = renderer.GetRenderData();
    const ParticleRenderSettings& settings = renderer.GetRenderSettings();
    if (draw.particleCount == 0 || settings.m_RenderMode == kParticleRenderNone)
        return -1;
    if (settings.m_RenderMode == kParticleRenderMesh && draw.totalIndexCount == 0)
        return -1;
    const int32_t index = renderer.Renderer::FillRenderNode(queue, args);
    if (index < 0)
        return -1;
    RenderNode& node = queue.GetNode(uint32_t(index));
    auto* data = new (queue.AllocateNodeData(sizeof(ParticleNodeData))) ParticleNodeData();
    data->draw = draw;
    data->channels = renderer.GetVertexChannels();
    data->renderMode = settings.m_RenderMode;
    node.customData = data;
    node.drawCallback = &DrawParticleRenderNode;
    node.sortBias = settings.m_SortingFudge;
    node.batchHash = ComputeParticleBatchKey(settings.vertexLayoutHash, settings.trailsWithLightingData, 0);
    node.batchFlag = ComputeParticleBatchClass(settings.m_RenderMode, false, false);
    return index;
}

void DrawParticleRenderNode(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh)
{
    const RenderNode& node = queue.GetNode(nodeIndex);
    const auto* data = static_cast<const ParticleNodeData*>(node.customData);
    // Slot 1 draws trails, which particles do not have yet.
    if (data == nullptr || subMesh == 1 || data->draw.particleCount == 0)
        return;
    const ParticleFrameGeometry& geometry = GetParticleFrameGeometry();
    const uint32_t stride = data->draw.drawVertexStride;
    if (stride == 0 || (data->renderMode != kParticleRenderMesh &&
                           data->draw.vertexOffset + uint64_t(data->draw.particleCount) * 4 * stride > geometry.vertices.size()))
        return;
    GfxDevice& device = MainGfxDevice();
    // The vertices are in world space already.
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetWorldMatrix(identity);
    ParticleDrawLayout layout;
    BuildParticleDrawLayout(data->channels, stride, channelMask, layout);
    VertexDeclaration* declaration = device.GetVertexDeclaration(layout.channels);
    DynamicVBO& vbo = device.GetOrCreateDynamicVBO();
    if (data->renderMode == kParticleRenderMesh)
    {
        // The meshes' vertices and their indices, as the pass wrote them, in one draw.
        const uint32_t indexStride = data->draw.indices32 ? 4u : 2u;
        const uint64_t vertexBytes = uint64_t(data->draw.totalVertexCount) * stride;
        const uint64_t indexBytes = uint64_t(data->draw.totalIndexCount) * indexStride;
        if (data->draw.vertexOffset + vertexBytes > geometry.vertices.size() ||
            data->draw.indexOffset + indexBytes > geometry.indices.size())
            return;
        void* vertices = nullptr;
        void* indices = nullptr;
        if (!vbo.GetChunk(layout.stride, data->draw.totalVertexCount, indexStride, data->draw.totalIndexCount,
                kPrimitiveTriangles, &vertices, &indices))
            return;
        CopyParticleVertices(geometry.vertices.data() + data->draw.vertexOffset, data->draw.totalVertexCount, layout,
            static_cast<uint8_t*>(vertices));
        std::memcpy(indices, geometry.indices.data() + data->draw.indexOffset, size_t(indexBytes));
        vbo.ReleaseChunk(data->draw.totalVertexCount, data->draw.totalIndexCount);
        vbo.DrawChunk(declaration);
        return;
    }
    for (uint32_t done = 0; done < data->draw.particleCount;)
    {
        const uint32_t quads = std::min(data->draw.particleCount - done, kMaxQuadsPerRange);
        void* vertices = nullptr;
        void* indices = nullptr;
        if (!vbo.GetChunkIndexed(layout.stride, 4 * quads, 6 * quads, kPrimitiveTriangles, &vertices, &indices))
            return;
        CopyParticleVertices(geometry.vertices.data() + data->draw.vertexOffset + size_t(done) * 4 * stride, 4 * quads,
            layout, static_cast<uint8_t*>(vertices));
        WriteParticleQuadIndices(static_cast<uint16_t*>(indices), quads);
        vbo.ReleaseChunk(4 * quads, 6 * quads);
        vbo.DrawChunk(declaration);
        done += quads;
    }
}
