#pragma once
// Merging of vertices at exactly the same position (and, when given, with the
// same attributes) into one, for collision data taken from a mesh.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"

// Per-vertex attributes compared while welding: the four floats may differ by
// up to 1e-6, the four words must be identical.
struct WeldVertexAttributes
{
    float values[4];
    uint32_t words[4];
};

// Moves the unique vertices to the front, shrinks `positions` (and `attributes`
// when not null, which then has one record per position) to them and rewrites
// `indices` through the map, which `remap` receives (old vertex -> new vertex).
// False, with nothing changed, when no vertex was merged, and when an index
// names no vertex or the attributes do not match the positions.
bool WeldVertices(dynamic_array<Vector3f>& positions, dynamic_array<WeldVertexAttributes>* attributes,
    dynamic_array<uint32_t>& indices, dynamic_array<int32_t>& remap);
