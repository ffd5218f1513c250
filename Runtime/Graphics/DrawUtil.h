#pragma once
// Immediate mesh draws on the main-thread device, below the renderers: one
// sub-mesh or every sub-mesh of a mesh with a given world matrix.
#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"

struct GfxBuffer;
class Mesh;

namespace DrawUtil
{
// Sub-mesh -1 draws every sub-mesh; the device's world matrix is put back after.
void DrawMesh(uint32_t channelMask, Mesh& mesh, int32_t subMesh, const Matrix4x4f& matrix, uint32_t transformFlags);
// The same with transform flags 1.
void DrawMeshWithMatrix(uint32_t channelMask, Mesh& mesh, const Matrix4x4f& matrix, int32_t subMesh);
// One sub-mesh (clamped to the last) with the current device state.
void DrawMeshRaw(uint32_t channelMask, Mesh& mesh, int32_t subMesh, Mesh* additionalStreams);
// Non-indexed draw of the current pass whose vertex and instance counts lie in
// the arguments buffer at argsOffset; refused (logged) without instancing or
// indirect draws, without a buffer or room in it for the four counts at the
// offset, and for quads on a device without them.
void DrawProceduralIndirect(int32_t topology, GfxBuffer* arguments, uint32_t argsOffset);
// Indexed draw whose counts lie in the arguments buffer; refused as above but
// for quads, which the index buffer already spells out as triangles.
void DrawProceduralIndexedIndirect(int32_t topology, GfxBuffer* indexBuffer, GfxBuffer* arguments, uint32_t argsOffset);
// Geometry without vertex data: the shader makes each vertex from its index.
// Quads are drawn through the device's shared quad index buffer when the device
// has no quads. Instance counts above 1 need instancing.
void DrawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount);
void DrawProceduralIndexed(int32_t topology, GfxBuffer* indexBuffer, int32_t indexCount, int32_t instanceCount,
    int32_t firstIndex);
}
