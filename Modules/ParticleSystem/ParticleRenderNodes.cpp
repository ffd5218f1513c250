/*
 * Turns a particle renderer's draw record into a render node, and later turns batches of such
 * nodes into device draw calls. FillParticleRenderNode copies the record into the queue's memory
 * and chooses callbacks by render mode and mask interaction; the callbacks lead to
 * DrawParticleNodes, with the masked ones setting a stencil test first. There, trail strips are
 * drawn first, then neighbouring nodes that satisfy SameRun are gathered and drawn together, from
 * device buffers or through the dynamic vertex buffer, while instanced nodes are drawn one by one.
 * Geometry jobs must be complete before vertices are read, and CreateMaskStencilStates must have
 * run before a masked draw can change the stencil state.
 */
#include "Modules/ParticleSystem/ParticleRenderNodes.h"

#include "Modules/ParticleSystem/ParticleGeometryJob.h"

#include <algorithm>

#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRenderer.h"
#include "Modules/ParticleSystem/ParticleSystemRendererSettings.h"
#include "Runtime/Camera/RenderLoops/RenderLoopBatching.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <cstring>
#include <new>

// Mixes the three values by multiply and xor in unsigned arithmetic, which wraps on overflow. The
// order of inputs matters: (1, 0, 0) gives 33 * 33 * 33 = 35937, while (1, 1, 0) gives ((33 ^ 1) *
// 33) * 33 = 34848. Different inputs can still collide, so equal keys do not prove equal layouts;
// SameRun compares the real channels and strides before nodes share a draw.
uint32_t ComputeParticleBatchKey(uint32_t vertexLayoutHash, int32_t trailsWithLightingData, uint32_t sheetTextureID)
{
    return ((((vertexLayoutHash * 33u) ^ uint32_t(trailsWithLightingData)) * 33u) ^ sheetTextureID) * 33u;
}

// Billboards and plain 16-bit meshes both get class 1, so the class alone does not tell them
// apart; SameRun separates them at draw time.
uint32_t ComputeParticleBatchClass(uint16_t renderMode, bool indices32, bool instancing)
{
    if (renderMode != kParticleRenderMesh)
        return 1;
    if (instancing)
        return indices32 ? 12 : 13;
    return indices32 ? 0 : 1;
}

// With 20,000 particles, offset 0 and stride 24, the first range has 16,384 quads (98,304 indices,
// 65,536 vertices, base vertex 0) and the second the other 3,616 quads (21,696 indices, 14,464
// vertices, base vertex 65,536). Ranges are appended, so entries already in `out` stay; zero
// particles append nothing.
void AppendBillboardDrawRanges(uint32_t particleCount, uint32_t vertexOffset, uint32_t indexOffset, uint32_t vertexStride,
    std::vector<ParticleDrawRange>& out)
{
    // The stride is a divisor below.
    if (vertexStride == 0)
        return;
    // Kept in 64 bits because the byte position grows by up to 65,536 strides a range and could
    // pass 32 bits.
    uint64_t firstByte = vertexOffset;
    for (uint32_t done = 0; done < particleCount;)
    {
        const uint32_t quads = std::min(particleCount - done, kMaxQuadsPerRange);
        ParticleDrawRange range;
        // Each range starts at the same index bytes, since the quad pattern is shared; only the
        // base vertex moves on.
        range.indexByteOffset = indexOffset;
        range.indexCount = 6 * quads;
        // The device counts base vertices in whole strides, so an offset between two vertices
        // rounds up: byte 100 with stride 24 gives vertex 5, at byte 120.
        range.baseVertex = uint32_t((firstByte + vertexStride - 1) / vertexStride);
        range.vertexCount = 4 * quads;
        out.push_back(range);
        firstByte += uint64_t(4) * vertexStride * quads;
        done += quads;
    }
}

// Keeps a running sum of the counts before each mesh. Counts {3, 0, 5, 2} give {0.5, -1, 3.5,
// 8.5}.
void ComputeInstancedBaseIDs(const uint32_t* particleCounts, int meshCount, float* baseIDs)
{
    uint32_t before = 0;
    for (int k = 0; k < meshCount; ++k)
    {
        // The half keeps a float that is truncated to an integer on the intended record even with
        // a small rounding error.
        baseIDs[k] = particleCounts[k] != 0 ? float(before) + 0.5f : -1.0f;
        before += particleCounts[k];
    }
}

// Goes through the requested channels in order and gives each one the particles lack a place after
// the existing vertex. For a source stride of 24 without normals and a pass that asks for them,
// the normal lands at offset 24, the tail holds 12 bytes and the stride becomes 36. Throughout,
// stride equals sourceStride plus tailBytes, which CopyParticleVertices relies on.
void BuildParticleDrawLayout(const VertexChannelsInfo& written, uint32_t stride, uint32_t requestedChannels,
    ParticleDrawLayout& out)
{
    // Clears what an earlier use left, as the tail below is built by appending.
    out = ParticleDrawLayout();
    out.channels = written;
    out.sourceStride = stride;
    out.stride = stride;
    static const float kNormal[3] = {0.0f, 0.0f, -1.0f};
    static const float kTangent[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    static const uint8_t kWhite[4] = {255, 255, 255, 255};
    static const float kZero[4] = {};
    // Stops before the blend weights, so that channel and those numbered after it get no constant
    // here.
    for (int c = 0; c < kShaderChannelBlendWeights; ++c)
    {
        // A channel the particles wrote keeps its own data; one the pass does not read costs no
        // bytes.
        if (((requestedChannels >> c) & 1u) == 0 || written.channels[c].IsValid())
            continue;
        struct Constant
        {
            const void* value;
            uint8_t format, dimension, bytes;
        };
        // The fallback for channels not named below is two zero floats, 8 bytes.
        Constant k = {kZero, VertexFormat::Float32, 2, 8};
        if (c == kShaderChannelVertex)
            k = {kZero, VertexFormat::Float32, 3, 12};
        else if (c == kShaderChannelNormal)
            k = {kNormal, VertexFormat::Float32, 3, 12};
        else if (c == kShaderChannelTangent)
            k = {kTangent, VertexFormat::Float32, 4, 16};
        else if (c == kShaderChannelColor)
            k = {kWhite, VertexFormat::UNorm8, 4, 4};
        // Channel offsets are bytes: a stride past them leaves the channel out.
        if (out.stride > 255)
            break;
        // The tail has 16 bytes for each shader channel and the largest constant is 16 bytes, so
        // the appended values fit.
        std::memcpy(out.tail + out.tailBytes, k.value, k.bytes);
        ChannelInfo& channel = out.channels.channels[c];
        channel.stream = 0;
        // Taken before the stride grows, so it is where this constant begins in the output vertex.
        // The check above keeps it within the 8 bits of the field.
        channel.offset = uint8_t(out.stride);
        channel.format = k.format;
        channel.dimension = k.dimension;
        out.stride += k.bytes;
        out.tailBytes += k.bytes;
    }
}

// `out` must have room for vertexCount * layout.stride bytes, and `source` must hold vertexCount *
// layout.sourceStride.
void CopyParticleVertices(const uint8_t* source, uint32_t vertexCount, const ParticleDrawLayout& layout, uint8_t* out)
{
    // Without a tail both strides are equal, so one block copy does for all vertices.
    if (layout.tailBytes == 0)
    {
        std::memcpy(out, source, size_t(vertexCount) * layout.sourceStride);
        return;
    }
    // With a tail the vertices move apart, so each is copied alone and followed by the same
    // constants: from 24-byte vertices with a 12-byte tail, vertex 2 moves from byte 48 to byte
    // 72.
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
    // Tested before the base fill, so a renderer with nothing to draw takes no node in the queue.
    if (draw.particleCount == 0 || settings.m_RenderMode == kParticleRenderNone)
        return -1;
    // An instanced mesh node needs its instance buffer; a node with expanded meshes needs indices.
    if (settings.m_RenderMode == kParticleRenderMesh && (draw.instanced ? draw.instanceHandle == 0 : draw.totalIndexCount == 0))
        return -1;
    // The qualified name calls the base class's fill directly, without virtual dispatch. A
    // negative result is passed on as "no node".
    const int32_t index = renderer.Renderer::FillRenderNode(queue, args);
    if (index < 0)
        return -1;
    RenderNode& node = queue.GetNode(uint32_t(index));
    // Built in place in memory from the queue, so nothing here deletes it; the node only carries
    // the pointer.
    auto* data = new (queue.AllocateNodeData(sizeof(ParticleNodeData))) ParticleNodeData();
    // Copied by value, so the draw callbacks work from this snapshot and do not go back to the
    // renderer.
    data->draw = draw;
    data->channels = renderer.GetVertexChannels();
    data->renderMode = settings.m_RenderMode;
    data->maskInteraction = renderer.GetStoredSettings().m_MaskInteraction;
    node.customData = data;
    // A stored interaction outside the three kinds draws without a mask.
    const int32_t mask = data->maskInteraction;
    // Used as the column of the tables below, so it must stay within 0 to 2; other stored values
    // become 0.
    const int maskIndex = mask == ParticleMaskInteraction::VisibleInsideMask || mask == ParticleMaskInteraction::VisibleOutsideMask ? int(mask) : 0;
    const int modeIndex = settings.m_RenderMode == kParticleRenderMesh ? 1 : 0;
    // Rows are billboard and mesh, columns no mask, inside and outside. Both tables must keep the
    // same order, since one pair of indices picks from both.
    static constexpr RenderNodeDrawCallback kSingleNodeDraws[2][3] = {
        {&DrawBillboardParticles, &DrawBillboardParticlesInsideMask, &DrawBillboardParticlesOutsideMask},
        {&DrawMeshParticles, &DrawMeshParticlesInsideMask, &DrawMeshParticlesOutsideMask}};
    static constexpr RenderNodeBatchCallback kBatchedDraws[2][3] = {
        {&DrawBillboardParticleBatch, &DrawBillboardParticleBatchInsideMask, &DrawBillboardParticleBatchOutsideMask},
        {&DrawMeshParticleBatch, &DrawMeshParticleBatchInsideMask, &DrawMeshParticleBatchOutsideMask}};
    node.drawCallback = kSingleNodeDraws[modeIndex][maskIndex];
    node.drawBatchCallback = kBatchedDraws[modeIndex][maskIndex];
    node.sortBias = settings.m_SortingFudge;
    // Sheet texture and layout go into the key because one batch binds a single sheet texture,
    // taken from its first node.
    node.batchHash = ComputeParticleBatchKey(settings.vertexLayoutHash, settings.trailsWithLightingData, draw.sheetTextureID);
    // The instanced classes make the render loops pick the procedural-instancing
    // variant: only nodes that draw instanced have them.
    node.batchFlag = ComputeParticleBatchClass(settings.m_RenderMode, draw.indices32, draw.instanced);
    return index;
}

namespace
{
// The device is stored beside the states so that CreateMaskStencilStates can tell when they belong
// to another device.
struct MaskStencil
{
    GfxDevice* device = nullptr;
    // None, inside the sprite masks, outside them.
    const DeviceStencilState* maskStencilStates[3] = {};
};
MaskStencil s_MaskStencil;

// Gives the node's snapshot when the entry has particles to draw, otherwise null, and callers skip
// null entries. The index is checked before the queue is asked for the node.
const ParticleNodeData* NodeDataOf(RenderNodeQueue& queue, const RenderNodeBatchEntry& entry)
{
    if (entry.nodeIndex >= queue.GetNodeCount() || entry.subMeshIndex == 1)
        return nullptr; // slot 1 draws the trails
    const auto* data = static_cast<const ParticleNodeData*>(queue.GetNode(entry.nodeIndex).customData);
    // A zero stride is refused because the run drawing divides by it.
    if (data == nullptr || data->draw.particleCount == 0 || data->renderMode == kParticleRenderNone ||
        data->draw.drawVertexStride == 0)
        return nullptr;
    return data;
}

// The geometry of the pass the node was filled in (its jobs are complete).
const ParticleFrameGeometry& GeometryOf(const ParticleNodeData& data)
{
    // Nodes without a geometry pointer of their own use the current frame's geometry.
    return data.draw.geometry != nullptr ? *data.draw.geometry : GetParticleFrameGeometry();
}

// A run of nodes whose geometry is in the pass's device buffers: one draw call,
// one range per mesh node; billboard nodes whose slots follow one another share
// ranges (the quads padding a slot are points), 16,384 quads of the shared quad
// indices each.
// Channels the pass reads that the particles lack come from the device's
// default streams.
void DrawRunFromBuffers(GfxDevice& device, const std::vector<const ParticleNodeData*>& nodes, uint32_t channelMask)
{
    // The first node can stand for the whole run, because SameRun has matched geometry, stride,
    // channels and, for meshes, index width.
    const ParticleFrameGeometry& geometry = GeometryOf(*nodes[0]);
    const uint32_t stride = nodes[0]->draw.drawVertexStride;
    const bool mesh = nodes[0]->renderMode == kParticleRenderMesh;
    std::vector<ParticleDrawRange> ranges;
    // Billboards: runs of slots in buffer order, as (first byte, quads).
    uint64_t runStart = 0, runEnd = 0;
    uint32_t runQuads = 0;
    // Turns the collected slots into ranges. Setting the count to zero makes a further call with
    // no new slots do nothing.
    auto endRun = [&]() {
        if (runQuads > 0)
            AppendBillboardDrawRanges(runQuads, uint32_t(runStart), nodes[0]->draw.indexOffset, stride, ranges);
        runQuads = 0;
    };
    for (const ParticleNodeData* n : nodes)
    {
        const ParticleRenderData& d = n->draw;
        if (!mesh)
        {
            // Slots are sized for a particle count rounded up to a multiple of 4: 5 particles at
            // stride 24 take 8 quads, 768 bytes.
            const uint64_t slotBytes = uint64_t(4) * stride * ParticleSystemParticles::RoundUp4(d.particleCount);
            // The new count is measured from the run's start, so the padding between slots is
            // included. After 5 particles at byte 0, a node of 3 at byte 768 gives 768 / 96 + 3 =
            // 11 quads: 8 of the first slot and 3 of the second.
            if (runQuads > 0 && d.vertexOffset == runEnd && d.indexOffset == nodes[0]->draw.indexOffset)
                runQuads = uint32_t((d.vertexOffset - runStart) / (uint64_t(4) * stride)) + d.particleCount;
            else
            {
                endRun();
                runStart = d.vertexOffset;
                runQuads = d.particleCount;
            }
            // The end of the padded slot, not of the last particle, because that is where a
            // neighbouring slot begins.
            runEnd = d.vertexOffset + slotBytes;
            continue;
        }
        ParticleDrawRange range;
        range.indexByteOffset = d.indexOffset;
        range.indexCount = d.totalIndexCount;
        // Rounds up to a whole vertex as AppendBillboardDrawRanges does.
        range.baseVertex = uint32_t((uint64_t(d.vertexOffset) + stride - 1) / stride);
        range.vertexCount = d.totalVertexCount;
        ranges.push_back(range);
    }
    // The last run has no following node to close it.
    endRun();
    std::vector<DrawBuffersRange> draws(ranges.size());
    uint32_t vertexEnd = 0;
    for (size_t r = 0; r < ranges.size(); ++r)
    {
        DrawBuffersRange& draw = draws[r];
        draw.topology = kPrimitiveTriangles;
        draw.firstIndexByte = ranges[r].indexByteOffset;
        draw.indexCount = ranges[r].indexCount;
        draw.baseVertex = int32_t(ranges[r].baseVertex);
        draw.firstVertex = ranges[r].baseVertex;
        draw.vertexCount = ranges[r].vertexCount;
        // One past the highest vertex a range reads, base vertex included; the default streams
        // below are given this count.
        vertexEnd = std::max(vertexEnd, ranges[r].baseVertex + ranges[r].vertexCount);
    }
    const VertexChannelsInfo& written = nodes[0]->channels;
    // Bit c is set when the particles supply channel c, the same bit order as the pass's channel
    // mask.
    uint32_t available = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (written.channels[c].IsValid())
            available |= 1u << c;
    MeshBuffers streams;
    streams.vertexBufferCount = 1;
    streams.vertexBuffers[0] = geometry.vertexBuffer;
    streams.strides[0] = stride;
    AddDefaultVertexStreams(device, streams, vertexEnd, channelMask, available, true);
    VertexDeclaration* declaration = BuildVertexDeclarationForChannels(written, device, channelMask | available, 1, true);
    // Only meshes with 32-bit indices use the wide buffer; billboards use the 16-bit one whatever
    // their node says.
    GfxBuffer* indices = mesh && nodes[0]->draw.indices32 ? geometry.indexBuffer32 : geometry.indexBuffer;
    device.DrawBuffers(indices, streams.vertexBuffers, streams.strides, streams.vertexBufferCount, draws.data(),
        int32_t(draws.size()), declaration);
}

// The billboards of a run of nodes sharing one layout, as many quads a draw as
// 16-bit indices into the shared quad pattern reach.
void DrawBillboardRun(GfxDevice& device, const std::vector<const ParticleNodeData*>& nodes, uint32_t channelMask)
{
    const ParticleFrameGeometry& geometry = GeometryOf(*nodes[0]);
    const uint32_t stride = nodes[0]->draw.drawVertexStride;
    ParticleDrawLayout layout;
    BuildParticleDrawLayout(nodes[0]->channels, stride, channelMask, layout);
    VertexDeclaration* declaration = device.GetVertexDeclaration(layout.channels);
    DynamicVBO& vbo = device.GetOrCreateDynamicVBO();
    uint64_t total = 0;
    // Counts real particles only: the copy below leaves out the padding of the slots.
    for (const ParticleNodeData* n : nodes)
        total += n->draw.particleCount;
    size_t node = 0;
    uint32_t doneInNode = 0;
    while (total > 0)
    {
        const uint32_t quads = uint32_t(std::min<uint64_t>(total, kMaxQuadsPerRange));
        void* vertices = nullptr;
        void* indices = nullptr;
        // Without a chunk the rest of the run is not drawn; chunks drawn before it stand.
        if (!vbo.GetChunkIndexed(layout.stride, 4 * quads, 6 * quads, kPrimitiveTriangles, &vertices, &indices))
            return;
        auto* out = static_cast<uint8_t*>(vertices);
        // A chunk can hold several nodes and a node can span chunks. Two nodes of 10,000 give a
        // first chunk of 10,000 + 6,384 quads, and the second starts at quad 6,384 of the second
        // node with 3,616 left.
        for (uint32_t written = 0; written < quads;)
        {
            const ParticleRenderData& d = nodes[node]->draw;
            const uint32_t take = std::min(quads - written, d.particleCount - doneInNode);
            CopyParticleVertices(geometry.vertices.data() + d.vertexOffset + size_t(doneInNode) * 4 * stride, 4 * take, layout,
                out + size_t(written) * 4 * layout.stride);
            written += take;
            doneInNode += take;
            if (doneInNode == d.particleCount)
            {
                ++node;
                doneInNode = 0;
            }
        }
        // Indices count from the start of the chunk, which is why a chunk may not exceed 16,384
        // quads, or 65,536 vertices.
        WriteParticleQuadIndices(static_cast<uint16_t*>(indices), quads);
        // The chunk is released with its final counts before it is drawn.
        vbo.ReleaseChunk(4 * quads, 6 * quads);
        vbo.DrawChunk(declaration);
        total -= quads;
    }
}

// The meshes of a run of nodes sharing one layout and index width, their indices
// moved by the vertices before them; 16-bit draws end before index 65,536.
void DrawMeshRun(GfxDevice& device, const std::vector<const ParticleNodeData*>& nodes, uint32_t channelMask)
{
    const ParticleFrameGeometry& geometry = GeometryOf(*nodes[0]);
    const uint32_t stride = nodes[0]->draw.drawVertexStride;
    const bool wide = nodes[0]->draw.indices32;
    const uint32_t indexStride = wide ? 4u : 2u;
    // 65,536 vertices make 65,535 the highest 16-bit index.
    const uint64_t vertexLimit = wide ? 0xFFFFFFFFull : 0x10000ull;
    ParticleDrawLayout layout;
    BuildParticleDrawLayout(nodes[0]->channels, stride, channelMask, layout);
    VertexDeclaration* declaration = device.GetVertexDeclaration(layout.channels);
    DynamicVBO& vbo = device.GetOrCreateDynamicVBO();
    for (size_t first = 0; first < nodes.size();)
    {
        uint64_t vertexCount = 0, indexCount = 0;
        size_t end = first;
        // Takes nodes while their vertices fit. 16-bit nodes of 40,000, 20,000 and 10,000 vertices
        // become a draw of 60,000 and one of 10,000. The first node is taken whatever its size, so
        // the outer loop moves on; one that is too large alone is caught by the limit test below.
        while (end < nodes.size() && (end == first || vertexCount + nodes[end]->draw.totalVertexCount <= vertexLimit))
        {
            vertexCount += nodes[end]->draw.totalVertexCount;
            indexCount += nodes[end]->draw.totalIndexCount;
            ++end;
        }
        void* vertices = nullptr;
        void* indices = nullptr;
        if (vertexCount > vertexLimit ||
            !vbo.GetChunk(layout.stride, uint32_t(vertexCount), indexStride, uint32_t(indexCount), kPrimitiveTriangles,
                &vertices, &indices))
            return;
        auto* outVertices = static_cast<uint8_t*>(vertices);
        auto* outIndices = static_cast<uint8_t*>(indices);
        // Vertices written before the current node in this draw. It restarts at 0 for each chunk,
        // since indices are relative to the chunk.
        uint32_t base = 0;
        for (size_t k = first; k < end; ++k)
        {
            const ParticleRenderData& d = nodes[k]->draw;
            CopyParticleVertices(geometry.vertices.data() + d.vertexOffset, d.totalVertexCount, layout, outVertices);
            outVertices += size_t(d.totalVertexCount) * layout.stride;
            const uint8_t* in = geometry.indices.data() + d.indexOffset;
            for (uint32_t i = 0; i < d.totalIndexCount; ++i, outIndices += indexStride)
            {
                if (wide)
                {
                    // Read through memcpy because the source is a byte array; no alignment is
                    // assumed.
                    uint32_t v;
                    std::memcpy(&v, in + size_t(i) * 4, 4);
                    v += base;
                    std::memcpy(outIndices, &v, 4);
                }
                else
                {
                    uint16_t v;
                    std::memcpy(&v, in + size_t(i) * 2, 2);
                    // The sum fits in 16 bits because the chunk holds at most 65,536 vertices:
                    // index 19,999 of a node placed after 40,000 vertices becomes 59,999.
                    v = uint16_t(v + base);
                    std::memcpy(outIndices, &v, 2);
                }
            }
            base += d.totalVertexCount;
        }
        vbo.ReleaseChunk(uint32_t(vertexCount), uint32_t(indexCount));
        vbo.DrawChunk(declaration);
        first = end;
    }
}

// One instanced draw per mesh: the mesh's vertices, its particles' records from
// the instance buffer the sheet names, which the shader finds from the draw's
// first instance (sedge_BaseInstanceID, half a record in).
void DrawInstancedNode(GfxDevice& device, const ParticleNodeData& data, uint32_t channelMask)
{
    const ParticleRenderData& d = data.draw;
    if (d.instanceHandle == 0)
        return;
    float baseIDs[4];
    // The base IDs count all particles before a mesh, in the same order as `first` below.
    ComputeInstancedBaseIDs(d.meshParticleCounts, 4, baseIDs);
    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.SetVector(FastPropertyName("sedge_ParticleUVShiftData"),
        Vector4f(d.uvShiftData[0], d.uvShiftData[1], d.uvShiftData[2], d.uvShiftData[3]), 0);
    sheet.SetFloat(FastPropertyName("sedge_ParticleUseMeshColors"), 0, d.useMeshColors ? 1.0f : 0.0f);
    sheet.SetBuffer(FastPropertyName("sedge_ParticleInstanceData"), d.instanceHandle, 0);
    uint32_t first = 0;
    // The step runs after `continue` too, so a mesh that is skipped still moves `first` past its
    // records and later meshes read their own. The count is added before k changes.
    for (int k = 0; k < 4; first += d.meshParticleCounts[k], ++k)
    {
        // The ID is looked up only for meshes with particles; an object that is not a Mesh becomes
        // null and is skipped.
        Mesh* mesh = d.meshParticleCounts[k] != 0 ? dynamic_cast<Mesh*>(Object::IDToPointer(d.meshIDs[k])) : nullptr;
        if (mesh == nullptr || mesh->GetSubMeshCount() == 0)
            continue;
        // Changed vertices or indices are uploaded before the buffers are fetched, so that the
        // draw uses the current mesh.
        if (mesh->GetDirtyFlags() & (Mesh::kDirtyVertices | Mesh::kDirtyIndices))
            mesh->UpdateGpuBuffers(&device);
        MeshBuffers buffers;
        if (!mesh->GetMeshBuffers(buffers) || buffers.vertexBufferCount == 0 || buffers.indexBuffer == nullptr)
            continue;
        const uint32_t available = mesh->GetMeshVertexFormat()->GetChannelMask();
        // A zero mask stands for all the channels the mesh has.
        const uint32_t requested = channelMask != 0 ? channelMask : available;
        VertexDeclaration* declaration = mesh->GetVertexDeclaration(device, requested);
        // Only submesh 0 is drawn, which is why meshes without submeshes are skipped above.
        const MeshDrawRange r = mesh->GetSubMeshDrawRange(0, false);
        const DrawBuffersRange range = r.ToDrawBuffersRange(d.meshParticleCounts[k], first);
        // The value differs for each mesh, so the sheet is applied again before each draw.
        sheet.SetFloat(FastPropertyName("sedge_BaseInstanceID"), 0, baseIDs[k]);
        device.ApplyPropertySheet(sheet);
        AddDefaultVertexStream(device, buffers, r.vertexCount + r.firstVertex + r.baseVertex, requested, available);
        device.DrawBuffers(buffers.indexBuffer, buffers.vertexBuffers, buffers.strides, buffers.vertexBufferCount, &range, 1,
            declaration);
    }
}

// Decides whether two nodes can share one draw. Billboard modes may differ among themselves, as
// their vertices are already expanded; only mesh against billboard matters. Index width counts for
// meshes alone, and two null geometry pointers match because both mean the current frame's
// geometry.
bool SameRun(const ParticleNodeData& a, const ParticleNodeData& b)
{
    const bool meshA = a.renderMode == kParticleRenderMesh, meshB = b.renderMode == kParticleRenderMesh;
    return meshA == meshB && a.draw.drawVertexStride == b.draw.drawVertexStride && a.channels == b.channels &&
           (!meshA || a.draw.indices32 == b.draw.indices32) && a.draw.geometry == b.draw.geometry;
}
} // namespace

// Does nothing before a main device exists, so it can be called again later.
void CreateMaskStencilStates()
{
    if (!HasMainGfxDevice())
        return;
    GfxDevice& device = MainGfxDevice();
    // Repeated calls on the same device keep the states; a different device gets new ones.
    if (s_MaskStencil.device == &device && s_MaskStencil.maskStencilStates[0] != nullptr)
        return;
    GfxStencilState state;
    // State 0 passes for any stored value.
    state.readMask = state.writeMask = 0xFF;
    state.stencilFuncFront = state.stencilFuncBack = kFuncAlways;
    s_MaskStencil.maskStencilStates[0] = device.CreateStencilState(state);
    // Inside: the mask's stored value is at least the reference; outside: below it.
    state.stencilEnable = 1;
    // Particles test the mask but must not change it, or later draws would see a different mask.
    state.writeMask = 0;
    // The reference is on the left of the comparison: with reference 1, stored 0 fails (1 <= 0)
    // and stored 2 passes.
    state.stencilFuncFront = state.stencilFuncBack = kFuncLEqual;
    s_MaskStencil.maskStencilStates[1] = device.CreateStencilState(state);
    // The complement of the test above: with reference 1, only stored 0 passes (1 > 0).
    state.stencilFuncFront = state.stencilFuncBack = kFuncGreater;
    s_MaskStencil.maskStencilStates[2] = device.CreateStencilState(state);
    // Recorded last, once all three states are made for this device.
    s_MaskStencil.device = &device;
}

void ReleaseMaskStencilStates()
{
    // Clears the device together with the states, so the next CreateMaskStencilStates call makes
    // all three again.
    s_MaskStencil = MaskStencil();
}

const DeviceStencilState* GetParticleMaskStencilState(int maskInteraction)
{
    // Null for values outside 0 to 2, and also before the states are made; SetMaskStencilState
    // then leaves the device's state as it was.
    return maskInteraction >= 0 && maskInteraction < 3 ? s_MaskStencil.maskStencilStates[maskInteraction] : nullptr;
}

namespace
{
// The trail strip's channels in its two vertex forms.
VertexChannelsInfo TrailChannels(bool lit)
{
    // The unlit vertex is 12 + 4 + 8 = 24 bytes, the lit one 12 + 12 + 16 + 4 + 8 = 52.
    // DrawTrailBatch uses these sizes as strides, so offsets here and strides there must change
    // together.
    VertexChannelsInfo c{};
    auto set = [&](int channel, uint8_t offset, uint8_t format, uint8_t dimension) {
        c.channels[channel].offset = offset;
        c.channels[channel].format = format;
        c.channels[channel].dimension = dimension;
    };
    set(kShaderChannelVertex, 0, VertexFormat::Float32, 3);
    if (!lit)
    {
        set(kShaderChannelColor, 12, VertexFormat::UNorm8, 4);
        set(kShaderChannelTexCoord0, 16, VertexFormat::Float32, 2);
        return c;
    }
    set(kShaderChannelNormal, 12, VertexFormat::Float32, 3);
    set(kShaderChannelTangent, 24, VertexFormat::Float32, 4);
    set(kShaderChannelColor, 40, VertexFormat::UNorm8, 4);
    set(kShaderChannelTexCoord0, 44, VertexFormat::Float32, 2);
    return c;
}

// The batch's slot-1 entries: each node's trail strip from the pass's trail
// vertices, one strip a draw.
void DrawTrailBatch(GfxDevice& device, RenderNodeQueue& queue, const RenderNodeBatch& batch, uint32_t channelMask, uint32_t step)
{
    // The trail vertices are read on the CPU below, so the jobs that write them must have
    // finished.
    CompleteParticleGeometryJobs();
    DynamicVBO& vbo = device.GetOrCreateDynamicVBO();
    for (uint32_t e = 0; e < batch.count; e += step)
    {
        const RenderNodeBatchEntry& entry = batch.entries[e];
        // The reverse of NodeDataOf's test: here only slot 1 counts.
        if (entry.subMeshIndex != 1 || entry.nodeIndex >= queue.GetNodeCount())
            continue;
        const auto* data = static_cast<const ParticleNodeData*>(queue.GetNode(entry.nodeIndex).customData);
        if (data == nullptr || data->draw.trailVertexCount == 0)
            continue;
        const ParticleRenderData& d = data->draw;
        const uint32_t stride = d.trailHasLightingData ? 52u : 24u;
        const ParticleFrameGeometry& geometry = GeometryOf(*data);
        // What lies outside the pass's trail vertices (a node of an earlier pass) is not drawn.
        if (uint64_t(d.trailVertexOffset) + uint64_t(d.trailVertexCount) * stride > geometry.trailVertices.size())
            continue;
        ParticleDrawLayout layout;
        BuildParticleDrawLayout(TrailChannels(d.trailHasLightingData), stride, channelMask, layout);
        void* vertices = nullptr;
        // No indices are requested: the strip is drawn in vertex order. Each strip gets its own
        // chunk, so no triangles join two nodes' trails.
        if (!vbo.GetChunk(layout.stride, d.trailVertexCount, 0, 0, kPrimitiveTriangleStrip, &vertices, nullptr))
            return;
        CopyParticleVertices(geometry.trailVertices.data() + d.trailVertexOffset, d.trailVertexCount, layout,
            static_cast<uint8_t*>(vertices));
        vbo.ReleaseChunk(d.trailVertexCount, 0);
        vbo.DrawChunk(device.GetVertexDeclaration(layout.channels));
    }
}
} // namespace

namespace
{
// What every batched callback draws; the masked ones set their stencil test first.
void DrawParticleNodes(RenderNodeQueue& queue, const RenderNodeBatch& batch, uint32_t channelMask)
{
    // The first entry is read below without a further test.
    if (batch.count == 0 || batch.entries == nullptr)
        return;
    // In an instanced batch each node's entry is followed by the loop's values.
    uint32_t step = 1;
    if (batch.settings.instancing != nullptr)
        batch.settings.instancing->GetInstanceEntryLayout(batch.count, &step, nullptr, nullptr, nullptr);
    // A step of zero would keep both entry loops on the first entry for ever.
    step = std::max(step, 1u);
    GfxDevice& device = MainGfxDevice();
    // The vertices are in world space already.
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetWorldMatrix(identity);
    const RenderNodeBatchEntry& first = batch.entries[0];
    // Applied before the trails, while the sheet texture is applied after them, so this call's
    // `_MainTex` override reaches only the particles.
    if (first.nodeIndex < queue.GetNodeCount())
        if (const ShaderPropertySheet* sheet = queue.GetNode(first.nodeIndex).GetPropertySheet(first.subMeshIndex))
            device.ApplyPropertySheet(*sheet);
    // A batch may hold trail slots beside particle slots of the same material.
    DrawTrailBatch(device, queue, batch, channelMask, step);
    // The batch shares its key, so its sheet texture: the first node's.
    if (const ParticleNodeData* data = NodeDataOf(queue, first); data != nullptr && data->draw.sheetTextureID != 0)
    {
        ShaderPropertySheet textures(kMemTempAlloc);
        textures.SetTextureID(FastPropertyName("_MainTex"), data->draw.sheetTextureID, kTexDim2D, 0);
        device.ApplyPropertySheet(textures);
    }
    std::vector<const ParticleNodeData*> run;
    // Draws and empties the collected nodes. The first node picks the path: device buffers when
    // the geometry is there, otherwise copies through the dynamic buffer.
    auto flush = [&]() {
        if (run.empty())
            return;
        if (GeometryOf(*run[0]).onDevice)
            DrawRunFromBuffers(device, run, channelMask);
        else if (run[0]->renderMode == kParticleRenderMesh)
            DrawMeshRun(device, run, channelMask);
        else
            DrawBillboardRun(device, run, channelMask);
        run.clear();
    };
    // The sizes, the onDevice flag and the vertices are read from here on, so the jobs must be
    // complete.
    CompleteParticleGeometryJobs();
    for (uint32_t e = 0; e < batch.count; e += step)
    {
        const ParticleNodeData* data = NodeDataOf(queue, batch.entries[e]);
        if (data == nullptr)
            continue;
        if (data->draw.instanced)
        {
            // Collected nodes are drawn first, so that the batch's order is kept around the
            // instanced node.
            flush();
            DrawInstancedNode(device, *data, channelMask);
            continue;
        }
        const ParticleFrameGeometry& geometry = GeometryOf(*data);
        // What lies outside the pass's geometry (a node of an earlier pass) is not drawn.
        const ParticleRenderData& d = data->draw;
        const bool mesh = data->renderMode == kParticleRenderMesh;
        // A billboard has 4 vertices per particle, so 10 particles at stride 24 end 960 bytes
        // after the offset. The product is formed in 64 bits so that it cannot wrap and pass the
        // test below.
        const uint64_t vertexEnd = d.vertexOffset +
            (mesh ? uint64_t(d.totalVertexCount) : uint64_t(d.particleCount) * 4) * d.drawVertexStride;
        const uint64_t indexEnd = d.indexOffset + uint64_t(d.totalIndexCount) * (d.indices32 ? 4u : 2u);
        if (vertexEnd > geometry.vertexBytes || (mesh && (d.totalIndexCount == 0 || indexEnd > geometry.indexBytes)))
            continue;
        // Comparing with the first node is enough, as each node in the run was matched against it.
        if (!run.empty() && !SameRun(*run[0], *data))
            flush();
        run.push_back(data);
    }
    // Draws the run still open when the entries end.
    flush();
}

// Masks write values of at least 1: the states compare the reference 1 with them.
void SetMaskStencilState(int maskInteraction)
{
    if (const DeviceStencilState* state = GetParticleMaskStencilState(maskInteraction))
        MainGfxDevice().SetStencilState(state, 1);
}

// Lets single nodes take the same path as batches. The batch points at an entry on this stack
// frame, so it is valid only during the call. `subMesh` becomes the entry's slot, so 1 draws the
// node's trail and other values its particles.
void DrawAsBatchOfOne(RenderNodeBatchCallback draw, RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask,
    int32_t subMesh)
{
    RenderNodeBatchEntry entry;
    entry.nodeIndex = nodeIndex;
    entry.subMeshIndex = subMesh;
    RenderNodeBatch batch;
    batch.entries = &entry;
    batch.count = 1;
    draw(queue, batch, channelMask);
}
} // namespace

// Sets no stencil state itself, so the draw uses whatever the device has at that time.
void DrawBillboardParticleBatch(RenderNodeQueue& queue, const RenderNodeBatch& batch, uint32_t channelMask)
{
    DrawParticleNodes(queue, batch, channelMask);
}

void DrawBillboardParticleBatchInsideMask(RenderNodeQueue& queue, const RenderNodeBatch& batch, uint32_t channelMask)
{
    // Set before the draw and not restored afterwards, so later draws must set the state they
    // need.
    SetMaskStencilState(ParticleMaskInteraction::VisibleInsideMask);
    DrawBillboardParticleBatch(queue, batch, channelMask);
}

void DrawBillboardParticleBatchOutsideMask(RenderNodeQueue& queue, const RenderNodeBatch& batch, uint32_t channelMask)
{
    SetMaskStencilState(ParticleMaskInteraction::VisibleOutsideMask);
    DrawBillboardParticleBatch(queue, batch, channelMask);
}

void DrawBillboardParticles(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh)
{
    // Goes through the batched callback, so single and batched draws share one implementation; the
    // masked variants below pass their own callback and so keep their stencil test.
    DrawAsBatchOfOne(&DrawBillboardParticleBatch, queue, nodeIndex, channelMask, subMesh);
}

void DrawBillboardParticlesInsideMask(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh)
{
    DrawAsBatchOfOne(&DrawBillboardParticleBatchInsideMask, queue, nodeIndex, channelMask, subMesh);
}

void DrawBillboardParticlesOutsideMask(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh)
{
    DrawAsBatchOfOne(&DrawBillboardParticleBatchOutsideMask, queue, nodeIndex, channelMask, subMesh);
}

// Has the same body as the billboard callback: whether meshes or quads are drawn follows from each
// node's stored render mode, not from the callback.
void DrawMeshParticleBatch(RenderNodeQueue& queue, const RenderNodeBatch& batch, uint32_t channelMask)
{
    DrawParticleNodes(queue, batch, channelMask);
}

void DrawMeshParticleBatchInsideMask(RenderNodeQueue& queue, const RenderNodeBatch& batch, uint32_t channelMask)
{
    // The stencil test has to be in place before the first trail or particle draw of the batch.
    SetMaskStencilState(ParticleMaskInteraction::VisibleInsideMask);
    DrawMeshParticleBatch(queue, batch, channelMask);
}

void DrawMeshParticleBatchOutsideMask(RenderNodeQueue& queue, const RenderNodeBatch& batch, uint32_t channelMask)
{
    SetMaskStencilState(ParticleMaskInteraction::VisibleOutsideMask);
    DrawMeshParticleBatch(queue, batch, channelMask);
}

void DrawMeshParticles(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh)
{
    DrawAsBatchOfOne(&DrawMeshParticleBatch, queue, nodeIndex, channelMask, subMesh);
}

void DrawMeshParticlesInsideMask(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh)
{
    // Passing the masked batch callback, not the plain one, is what gives a single node its mask
    // test.
    DrawAsBatchOfOne(&DrawMeshParticleBatchInsideMask, queue, nodeIndex, channelMask, subMesh);
}

void DrawMeshParticlesOutsideMask(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh)
{
    DrawAsBatchOfOne(&DrawMeshParticleBatchOutsideMask, queue, nodeIndex, channelMask, subMesh);
}
