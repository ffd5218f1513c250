#pragma once
// The trail strip of one particle renderer: in the particles mode each particle's
// recorded points from its current position back, in the ribbon mode the live
// particles joined oldest first into ribbons. Every trail becomes two vertices a
// point in the plane of the view plus one repeat at each end, so all trails chain
// into one triangle strip. The writer never passes the vertex count reserved for
// it: a ribbon piece that would not fit is left out.
#include <cstddef>
#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

class ParticleSystemParticles;
struct ParticleSystemModules;

struct ParticleTrailJob
{
    const ParticleSystemParticles* particles = nullptr;
    const ParticleSystemModules* modules = nullptr;
    Matrix4x4f viewTransform;   // trail points into camera space
    Matrix4x4f outputTransform; // built points back out of it
    Matrix4x4f systemTransform; // simulation to world
    Vector3f systemScale = Vector3f(1, 1, 1);
    float shadowBias = 0.0f;
    bool meshRenderMode = false;
    bool convertToWorld = false;
};

// 24 bytes: position, colour, u, v (1 on one side of the line, 0 on the other).
struct TrailVertex
{
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(TrailVertex) == 24, "the trail vertex is 24 bytes");

// 52 bytes with lighting data: position, normal, tangent, colour, u, v.
struct LitTrailVertex
{
    float x, y, z;
    float nx, ny, nz;
    float tx, ty, tz, tw;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(LitTrailVertex) == 52, "the lit trail vertex is 52 bytes");

// The vertices to reserve for the renderer's trails this frame.
uint32_t ComputeTrailVertexCount(const ParticleSystemParticles& ps, const ParticleSystemModules& modules);
// Writes exactly `reserved` vertices (the unused rest as zero bytes) of the form
// the trail module's lighting data setting chooses; returns the vertices of trails.
uint32_t GenerateTrailGeometry(const ParticleTrailJob& job, void* output, uint32_t reserved);
