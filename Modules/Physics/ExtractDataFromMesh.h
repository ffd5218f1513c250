#pragma once
// A mesh's vertex positions and triangle indices in the flat form cooking takes.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"

class Mesh;

enum ExtractDataFlags : uint32_t
{
    // Keep co-located vertices apart (no welding, `remap` left as it is).
    kExtractNoWeld = 1,
};

// False for a mesh without vertices (silently) and for one whose data the CPU
// cannot read (logged against the mesh); the outputs are then untouched.
bool ExtractDataFromMesh(Mesh& mesh, dynamic_array<Vector3f>& vertices, dynamic_array<uint32_t>& indices,
    dynamic_array<int32_t>& remap, uint32_t flags);
