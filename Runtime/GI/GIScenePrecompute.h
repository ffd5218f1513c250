#pragma once
// The GI precompute of a scene's static surfaces, as the data builder runs it.
// Each surface (a renderer's mesh in world space whose first UV set unwraps it
// inside [0, 1]) gets a square of the system's output sized by its area, with a
// gutter that repeats its edge texels so filtering never reaches a neighbour;
// every 2 x 2 texels of the square are one cluster. Form factors between
// clusters count only what the surfaces leave in sight of each other, and each
// cluster's sky visibility is the cosine-weighted share of its rays that leave
// the scene.
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Enlighten/ProbeSet.h"
#include "Runtime/GI/GISystemBuilder.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

struct GISurface
{
    std::vector<float> positions;   // world space, 3 per vertex
    std::vector<float> uv;          // 2 per vertex, inside [0, 1]
    std::vector<uint32_t> indices;  // triangles, clockwise seen from the lit side
    uint32_t albedo = 0xFFFFFFFFu;  // RGBA8, red in the low byte
    Hash128 instance;               // the renderer's instance hash in the scene mapping
};

struct GIPrecomputeSettings
{
    float texelsPerUnit = 4.0f;
    int32_t maxOutputSize = 256;
    int32_t skyRays = 64;
};

struct GIPrecomputeResult
{
    GISystemSource source;
    // Where each surface's UV square lies in the system's output: scale xy, offset zw.
    std::vector<Vector4f> surfaceST;
};

// False with the reason in `error` for a surface that cannot be laid out
// (no triangles, an index past its vertices, UVs outside [0, 1], no area,
// numbers that are not finite) or an output larger than the settings allow.
bool PrecomputeGISystem(const std::vector<GISurface>& surfaces, const GIPrecomputeSettings& settings,
                        const Geo::GeoGuid& id, GIPrecomputeResult& result, std::string& error);

// The probe set of light probes standing among a system's surfaces (after
// PrecomputeGISystem accepted them): rays spread evenly about each probe; one
// that meets a surface's lit side gives its share of the sphere to the
// surface's nearest cluster, one that leaves the scene to the sky, each share
// projected on the nine spherical-harmonic basis functions. False with the
// reason for a probe that is not finite, too many or no probes, or a ray
// count out of range.
bool PrecomputeGIProbeSet(const std::vector<GISurface>& surfaces, const GIPrecomputeResult& system,
                          const std::vector<Vector3f>& probes, int32_t rays, Enlighten::ProbeGraph& graph,
                          std::string& error);
