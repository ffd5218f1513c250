#include "Runtime/Graphics/DrawUtil.h"

#include "Runtime/Camera/MeshDrawSource.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/GfxDevice.h"

namespace DrawUtil
{
void DrawMeshRaw(uint32_t channelMask, Mesh& mesh, int32_t subMesh, Mesh* additionalStreams)
{
    MeshDrawSource source;
    if (!source.Fill(mesh, additionalStreams))
        return;
    GfxDevice& device = MainGfxDevice();
    VertexDeclaration* declaration = nullptr;
    MeshBuffers streams;
    DrawBuffersRange range;
    if (source.buffers.indexBuffer != nullptr &&
        MeshDrawSource::PrepareDraw(source, device, channelMask, declaration, streams, range, subMesh) &&
        range.indexCount > 0)
        device.DrawBuffers(streams.indexBuffer, streams.vertexBuffers, streams.strides, streams.vertexBufferCount, &range,
            1, declaration);
    source.Release();
}

void DrawMesh(uint32_t channelMask, Mesh& mesh, int32_t subMesh, const Matrix4x4f& matrix, uint32_t transformFlags)
{
    GfxDevice& device = MainGfxDevice();
    const Matrix4x4f saved = device.GetWorldMatrix();
    ApplyWorldMatrix(device, matrix, transformFlags);
    if (subMesh == -1)
    {
        for (int32_t i = 0; i < mesh.GetSubMeshCount(); ++i)
            DrawMeshRaw(channelMask, mesh, i, nullptr);
    }
    else
        DrawMeshRaw(channelMask, mesh, subMesh, nullptr);
    device.SetWorldMatrix(saved);
}
}
