#pragma once
// Immediate mesh draws on the main-thread device, below the renderers: one
// sub-mesh or every sub-mesh of a mesh with a given world matrix.
#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"

class Mesh;

namespace DrawUtil
{
// Sub-mesh -1 draws every sub-mesh; the device's world matrix is put back after.
void DrawMesh(uint32_t channelMask, Mesh& mesh, int32_t subMesh, const Matrix4x4f& matrix, uint32_t transformFlags);
// One sub-mesh (clamped to the last) with the current device state.
void DrawMeshRaw(uint32_t channelMask, Mesh& mesh, int32_t subMesh, Mesh* additionalStreams);
}
