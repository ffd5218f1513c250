#pragma once
// Kit collision meshes cooked from engine meshes: straight into a kit mesh (at
// run time) or into bytes (baked collision data).
#include <cstdint>

#include "Modules/Physics/Kit/PxKit.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Matrix4x4.h"

class Mesh;

// Cooking options: faster simulation, mesh cleaning, welding co-located vertices.
enum MeshCookingOptions : uint32_t
{
    kCookForFasterSimulation = 2,
    kEnableMeshCleaning = 4,
    kWeldColocatedVertices = 8,
    kDefaultMeshCookingOptions = 14,
};
// Scaling flags: non-zero applies the matrix to the vertices; 4 also flips the winding.
enum MeshScalingFlags : uint32_t
{
    kMeshScalingMirrored = 4,
};

// A physx::PxConvexMesh* when `convex`, else a physx::PxTriangleMesh*; null when
// the mesh gives no data or the kit refuses it.
void* CookMeshIntoKit(Mesh& mesh, bool convex, uint32_t options, const Matrix4x4f& matrix, uint32_t scalingFlags);
// The cooked bytes in `out`; empty (and false) on failure, a refused convex
// hull logged against the mesh.
bool CookMeshToStream(Mesh& mesh, bool convex, dynamic_array<uint8_t>& out);
