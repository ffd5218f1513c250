/*
 * Keeps a mesh's shared data, vertex layouts and GPU buffers in a draw source, then turns them
 * into the arguments of one draw call. Fill takes the references, and the node draw callback goes
 * through PrepareMeshNodeDraw to PrepareDraw, which reads the source without changing it. The
 * release callback gives the references back. A node reaches its source through its custom data
 * pointer, so a node without one draws nothing and releases nothing.
 */
#include "Runtime/Camera/MeshDrawSource.h"

#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

bool MeshDrawSource::Fill(Mesh& mesh, Mesh* additional)
{
    // Drops what an earlier Fill took, so refilling leaks no reference and a failure below leaves
    // the source empty.
    Release();
    MeshBuffers b;
    if (!mesh.GetMeshBuffers(b, additional) || b.vertexBufferCount == 0)
        return false;
    buffers = b;
    sharedMesh = mesh.AcquireSharedMeshData();
    vertexFormat = mesh.GetVertexData().GetChannelsInfo();
    if (additional != nullptr)
    {
        additionalMesh = additional->AcquireSharedMeshData();
        // The additional mesh's streams sit behind the main mesh's in the buffer list, so its
        // stream numbers move up by the count of leading main vertex buffers. With two main
        // streams, additional stream 0 becomes 2.
        int mainStreams = 0;
        while (mainStreams < int(kVertexStreamCount) && mesh.GetVertexBuffer(mainStreams) != nullptr)
            ++mainStreams;
        additionalFormat = additional->GetVertexData().GetChannelsInfo();
        for (ChannelInfo& c : additionalFormat.channels)
            if (c.IsValid())
                c.stream = uint8_t(c.stream + mainStreams);
    }
    return true;
}

// The reset to a default source nulls both pointers, so a second call does nothing. Copying the
// struct takes no reference, so only one copy may be released.
void MeshDrawSource::Release()
{
    if (sharedMesh)
        sharedMesh->Release();
    if (additionalMesh)
        additionalMesh->Release();
    *this = MeshDrawSource();
}

bool MeshDrawSource::PrepareDraw(const MeshDrawSource& source, GfxDevice& device, uint32_t channelMask,
    VertexDeclaration*& declaration, MeshBuffers& streams, DrawBuffersRange& range, int32_t subMesh)
{
    // The outputs are still untouched when this check fails, so callers must not use them after
    // false.
    const SharedMeshData* mesh = source.sharedMesh;
    if (mesh == nullptr || mesh->m_SubMeshes.empty() || source.buffers.vertexBufferCount == 0)
        return false;
    const int32_t last = int32_t(mesh->m_SubMeshes.size()) - 1;
    // A negative index selects the last sub-mesh too, not the first. The empty check above keeps
    // last at 0 or more.
    const SubMesh& s = mesh->m_SubMeshes[size_t(subMesh < 0 || subMesh > last ? last : subMesh)];

    // Tessellation takes quads as they are and needs strips as triangles; without it quads become triangles.
    const bool tessellation = device.IsShaderStageActive(kShaderHull) || device.IsShaderStageActive(kShaderDomain);
    const bool triangulated = tessellation ? s.topology == kPrimitiveTriangleStrip : s.topology == kPrimitiveQuads;
    range = DrawBuffersRange();
    range.topology = triangulated ? int32_t(kPrimitiveTriangles) : s.topology;
    range.firstIndexByte = triangulated ? s.triangulatedFirstByte : s.firstByte;
    range.indexCount = triangulated ? s.triangulatedIndexCount : s.indexCount;
    range.baseVertex = int32_t(s.baseVertex);
    range.firstVertex = s.firstVertex;
    range.vertexCount = s.vertexCount;

    streams = source.buffers;
    // The main mesh wins where both have a channel; the additional one only fills gaps.
    VertexChannelsInfo layout = source.vertexFormat;
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (!layout.channels[c].IsValid() && source.additionalFormat.channels[c].IsValid())
            layout.channels[c] = source.additionalFormat.channels[c];

    // Requested channels the meshes lack read constant defaults: white colour from
    // the first default buffer, a normal facing -z and tangent +x from the second.
    const uint32_t vertexCount = mesh->m_VertexData.GetVertexCount();
    struct Default { int channel; int kind; uint8_t offset; uint8_t format; uint8_t dimension; };
    static const Default kDefaults[] = {
        {kShaderChannelNormal, 1, 0, VertexFormat::Float32, 3},
        {kShaderChannelTangent, 1, 12, VertexFormat::Float32, 4},
        {kShaderChannelColor, 0, 4, VertexFormat::UNorm8, 4},
    };
    // Stream given to each default buffer, or -1 until first needed. Normal and tangent share one:
    // with two streams bound and both missing, stream 2 is added with stride 28, the normal at
    // byte 0 and the tangent at byte 12.
    int defaultStream[2] = {-1, -1};
    for (const Default& d : kDefaults)
    {
        if (!(channelMask >> d.channel & 1u) || layout.channels[d.channel].IsValid())
            continue;
        if (defaultStream[d.kind] < 0)
        {
            // With no stream slot left the channel stays out of the declaration, and the draw
            // still goes ahead.
            if (streams.vertexBufferCount >= kMaxVertexStreams)
                continue;
            GfxBuffer* buffer = device.GetDefaultVertexBuffer(d.kind, vertexCount);
            if (buffer == nullptr)
                continue;
            defaultStream[d.kind] = streams.vertexBufferCount;
            streams.vertexBuffers[streams.vertexBufferCount] = buffer;
            streams.strides[streams.vertexBufferCount++] = d.kind == 0 ? 20 : 28;
        }
        layout.channels[d.channel] = ChannelInfo {uint8_t(defaultStream[d.kind]), d.offset, d.format, d.dimension};
    }
    declaration = device.GetVertexDeclaration(layout);
    return true;
}

bool PrepareMeshNodeDraw(const RenderNode& node, GfxDevice& device, uint32_t channelMask, int32_t subMesh,
    VertexDeclaration*& declaration, MeshBuffers& streams, DrawBuffersRange& range)
{
    const MeshDrawSource* source = static_cast<const MeshDrawSource*>(node.customData);
    return source != nullptr && MeshDrawSource::PrepareDraw(*source, device, channelMask, declaration, streams, range, subMesh);
}

void MeshRenderNodeDraw(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh)
{
    GfxDevice& device = MainGfxDevice();
    VertexDeclaration* declaration = nullptr;
    MeshBuffers streams;
    DrawBuffersRange range;
    const RenderNode& node = queue.GetNode(nodeIndex);
    if (!PrepareMeshNodeDraw(node, device, channelMask, subMesh, declaration, streams, range))
        return;
    if (const ShaderPropertySheet* sheet = node.GetPropertySheet(subMesh))
        device.ApplyPropertySheet(*sheet);
    device.DrawBuffers(streams.indexBuffer, streams.vertexBuffers, streams.strides, streams.vertexBufferCount, &range, 1, declaration);
}

void MeshRenderNodeRelease(RenderNodeQueue& queue, uint32_t nodeIndex)
{
    RenderNode& node = queue.GetNode(nodeIndex);
    // Only the references are given back; the custom data pointer and the memory behind it stay as
    // they are.
    if (MeshDrawSource* source = static_cast<MeshDrawSource*>(node.customData))
        source->Release();
}
