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
// One sub-mesh (clamped to the last) with the current device state.
void DrawMeshRaw(uint32_t channelMask, Mesh& mesh, int32_t subMesh, Mesh* additionalStreams);
// Non-indexed draw of the current pass whose vertex and instance counts lie in
// the arguments buffer at argsOffset; refused (logged) without instancing or
// indirect draws, without a buffer or room in it for the four counts at the
// offset, and for quads on a device without them.
void DrawProceduralIndirect(int32_t topology, GfxBuffer* arguments, uint32_t argsOffset);
}
