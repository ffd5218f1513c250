/*
 * Issues draws directly on the main device. Mesh draws run from DrawMeshWithMatrix through
 * DrawMesh, which swaps the device's world matrix, down to DrawMeshRaw, which resolves one
 * sub-mesh to buffers and an index range. Procedural draws take counts or an arguments buffer
 * instead: they check these against the device's capabilities, log and return when refused, and
 * otherwise draw and add to the frame statistics. The checks run before the device is asked to
 * draw, so a refused call leaves the statistics unchanged.
 */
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
    // The order of the tests matters: PrepareDraw fills the declaration, streams and range, so
    // range.indexCount means something only once it has succeeded. An empty range is skipped
    // without a log.
    if (source.buffers.indexBuffer != nullptr &&
        MeshDrawSource::PrepareDraw(source, device, channelMask, declaration, streams, range, subMesh) &&
        range.indexCount > 0)
        device.DrawBuffers(streams.indexBuffer, streams.vertexBuffers, streams.strides, streams.vertexBufferCount, &range,
            1, declaration);
    // Reached whether or not a draw was issued, so a filled source is released on both paths.
    source.Release();
}

void DrawMesh(uint32_t channelMask, Mesh& mesh, int32_t subMesh, const Matrix4x4f& matrix, uint32_t transformFlags)
{
    GfxDevice& device = MainGfxDevice();
    // Held by value and taken before ApplyWorldMatrix, which replaces the matrix that the last
    // line puts back.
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

void DrawMeshWithMatrix(uint32_t channelMask, Mesh& mesh, const Matrix4x4f& matrix, int32_t subMesh)
{
    DrawMesh(channelMask, mesh, subMesh, matrix, 1);
}

namespace
{
// The amount is 64-bit, so callers widen one factor before multiplying: 100000 vertices at 50000
// instances is 5000000000, beyond 32 bits.
void CountDraw(GfxDevice& device, int64_t primitives)
{
    GfxDeviceStats& stats = device.GetFrameStatsForWrite();
    stats.primitives += primitives;
    stats.vertices += primitives;
}

// Counts of 0 and 1 pass without instancing support. Negative counts pass too, so callers test the
// sign themselves.
bool CheckInstancing(int32_t instanceCount)
{
    if (instanceCount >= 2 && !IsInstancingAvailable())
    {
        ErrorString("Can't do instanced Graphics.DrawProcedural");
        return false;
    }
    return true;
}

// Must run before the arguments buffer's size is read, because this is where a null buffer is
// turned away.
bool CheckIndirectArguments(GfxBuffer* arguments)
{
    if (!IsInstancingAvailable() || !GetGraphicsCaps().hasIndirectDraw)
    {
        ErrorString("Can't do indirect Graphics.DrawProcedural");
        return false;
    }
    if (arguments == nullptr)
    {
        ErrorString("Graphics.DrawProceduralIndirect with invalid buffer");
        return false;
    }
    return true;
}
} // namespace

void DrawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount)
{
    if (!CheckInstancing(instanceCount))
        return;
    // The counts are cast to unsigned further down, where -1 would become 4294967295.
    if (vertexCount < 0 || instanceCount < 0)
    {
        ErrorString("Graphics.DrawProcedural needs counts of at least 0");
        return;
    }
    GfxDevice& device = MainGfxDevice();
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (topology != kPrimitiveQuads || caps.hasNativeQuads || device.HasTessellationProgram())
    {
        device.DrawPrimitives(topology, 0, uint32_t(vertexCount), uint32_t(instanceCount));
        CountDraw(device, int64_t(vertexCount) * instanceCount);
        return;
    }
    // Leftover vertices are dropped: 10 vertices give 2 quads and 12 indices. Fewer than 4 draw
    // nothing and log nothing.
    const int32_t quadCount = vertexCount / 4;
    if (vertexCount < 4)
        return;
    // 65540 is the first count that makes 16385 quads, whose last vertex index, 65539, needs more
    // than 16 bits. 65539 vertices still make 16384 quads, ending at index 65535.
    if (vertexCount >= 65540 && !caps.has32BitIndexBuffer)
    {
        ErrorString("Too much quads for DrawProcedural (platform does not support 32bits index buffer)");
        return;
    }
    GfxBuffer* quads = device.GetQuadsIndexBuffer(quadCount);
    if (quads == nullptr)
    {
        ErrorString("Unable to create ProceduralQuad Index Buffer");
        return;
    }
    // Each quad becomes two triangles, hence six indices.
    device.DrawIndexedPrimitives(kPrimitiveTriangles, quads, uint32_t(quadCount) * 6, uint32_t(instanceCount), 0);
    CountDraw(device, int64_t(vertexCount) * instanceCount);
}

void DrawProceduralIndexed(int32_t topology, GfxBuffer* indexBuffer, int32_t indexCount, int32_t instanceCount,
    int32_t firstIndex)
{
    if (!CheckInstancing(instanceCount))
        return;
    if (indexBuffer == nullptr || indexCount < 0 || instanceCount < 0 || firstIndex < 0)
    {
        ErrorString("Graphics.DrawProcedural needs an index buffer and counts of at least 0");
        return;
    }
    GfxDevice& device = MainGfxDevice();
    device.DrawIndexedPrimitives(topology, indexBuffer, uint32_t(indexCount), uint32_t(instanceCount), uint32_t(firstIndex));
    CountDraw(device, int64_t(indexCount) * instanceCount);
}

void DrawProceduralIndexedIndirect(int32_t topology, GfxBuffer* indexBuffer, GfxBuffer* arguments, uint32_t argsOffset)
{
    if (!CheckIndirectArguments(arguments))
        return;
    // Five 32-bit counts at the offset.
    const uint64_t kArgumentBytes = 20;
    // The sum is 64-bit so that an offset near the 32-bit limit cannot wrap past the test. In a
    // 40-byte buffer offset 20 fits exactly, while 24 would end at 44 and is refused.
    if (argsOffset % 4 != 0 || uint64_t(argsOffset) + kArgumentBytes > arguments->GetSize())
    {
        ErrorStringMsg("Graphics.DrawProceduralIndirect arguments at offset %u do not fit the buffer's %llu bytes (the "
                       "offset must be a multiple of 4)",
            argsOffset, static_cast<unsigned long long>(arguments->GetSize()));
        return;
    }
    if (indexBuffer == nullptr)
    {
        ErrorString("Graphics.DrawProceduralIndirect with invalid index buffer");
        return;
    }
    GfxDevice& device = MainGfxDevice();
    device.DrawIndexedPrimitivesIndirect(topology, indexBuffer, arguments, argsOffset);
    CountDraw(device, 1);
}

void DrawProceduralIndirect(int32_t topology, GfxBuffer* arguments, uint32_t argsOffset)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (!CheckIndirectArguments(arguments))
        return;
    // A range test, so it relies on the topology values from triangles to points being contiguous.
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
    // DrawProcedural's conversion to triangles needs the vertex count on the CPU, and here it
    // exists only in the buffer.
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
