#include "Runtime/Graphics/DrawUtil.h"

#include "Runtime/Camera/MeshDrawSource.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"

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

void DrawProceduralIndirect(int32_t topology, GfxBuffer* arguments, uint32_t argsOffset)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (!IsInstancingAvailable() || !caps.hasIndirectDraw)
    {
        ErrorString("Can't do indirect Graphics.DrawProcedural");
        return;
    }
    if (arguments == nullptr)
    {
        ErrorString("Graphics.DrawProceduralIndirect with invalid buffer");
        return;
    }
    if (topology < kPrimitiveTriangles || topology > kPrimitivePoints)
    {
        ErrorStringMsg("Graphics.DrawProceduralIndirect with invalid topology %d", topology);
        return;
    }
    // Four 32-bit counts read at the offset: outside the buffer the device would
    // read memory that is not the buffer's.
    const uint64_t kArgumentBytes = 16;
    if (argsOffset % 4 != 0 || uint64_t(argsOffset) + kArgumentBytes > arguments->GetSize())
    {
        ErrorStringMsg("Graphics.DrawProceduralIndirect arguments at offset %u do not fit the buffer's %llu bytes (the "
                       "offset must be a multiple of 4)",
            argsOffset, static_cast<unsigned long long>(arguments->GetSize()));
        return;
    }
    if (topology == kPrimitiveQuads && !caps.hasNativeQuads)
    {
        ErrorString("DrawProceduralIndirect can't draw quads if platform does not support quad topology");
        return;
    }
    GfxDevice& device = MainGfxDevice();
    device.DrawPrimitivesIndirect(topology, arguments, argsOffset);
    // The counts are on the GPU: the totals only learn that a draw happened (the
    // device counts the draw call itself).
    GfxDeviceStats& stats = device.GetFrameStatsForWrite();
    ++stats.primitives;
    ++stats.vertices;
}
}
