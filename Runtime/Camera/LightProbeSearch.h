#pragma once
// Finding the light-probe cell that holds a position: a walk from cell to cell
// through the probes' tetrahedralisation, starting at the cell found for the
// same renderer last time, with the barycentric weights of the cell's corner
// probes. Inner cells are tetrahedra between four probes; outer cells on the
// hull are a hull triangle with its three probes' hull rays.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"

struct LightProbeCell
{
    // A negative fourth index marks an outer cell: -1 cubic, any other negative quadratic.
    int32_t indices[4];
    int32_t neighbors[4];  // neighbour i lies opposite corner i
    float matrix[9];       // 3 x 3, stored by rows
    Vector3f vector;       // used by outer cells
};

struct LightProbeTetrahedralization
{
    const LightProbeCell* cells = nullptr;
    uint32_t cellCount = 0;
    const Vector3f* hullRays = nullptr;  // one per probe
    const Vector3f* positions = nullptr;
    uint32_t probeCount = 0;
};

// Walks from `hint` (which ends at the cell the walk stopped in, or the next cell
// it would have examined when its steps ran out) and writes the four weights.
void FindProbeCell(const LightProbeTetrahedralization& tetra, const Vector3f& position, int32_t& hint, float weights[4]);

// Weights in an outer cell: (0, 0, 0, -1) for a position inside the hull.
void ComputeOuterCellWeights(const Vector3f corners[3], const Vector3f rays[3], const Vector3f& position,
    const LightProbeCell& cell, float weights[4]);

// The smallest root >= 0 of t^3 + a t^2 + b t + c (the largest root when none
// is), and the outer cell's parameter of the quadratic case.
float SolveOuterCellCubic(float a, float b, float c);
float SolveOuterCellQuadratic(float a, float b, float c);

inline uint32_t GetProbeCount(const LightProbeTetrahedralization& tetra) { return tetra.probeCount; }

// A table of 128-bit keys and their scene offsets, sorted by key.
struct SceneOffsetRecord
{
    uint64_t key[2];
    int32_t offset;
};

int32_t FindSceneOffset(const dynamic_array<SceneOffsetRecord>& table, const uint64_t key[2]);
void BuildSceneOffsetTable(const SceneOffsetRecord* source, size_t count, dynamic_array<SceneOffsetRecord>& table);
