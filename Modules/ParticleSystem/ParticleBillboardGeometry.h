#pragma once
// Camera-facing (or otherwise oriented) quads for the billboard render modes:
// per particle its world centre, its clamped half extents, its pivot shift, the
// four corners by alignment (view, world, local, facing the camera position,
// across the velocity; 2D rotation or all three angles), horizontal or vertical
// quads in the camera's plane axes, and streaks stretched along the velocity as
// the camera sees it. The vertices go out through the
// group writer, four particles at a time.
#include <cstddef>
#include <cstdint>

#include "Modules/ParticleSystem/ParticleGeometryFrame.h"
#include "Modules/ParticleSystem/ParticleQuadWriter.h"
#include "Modules/ParticleSystem/ParticleSystemRendererSettings.h"

class ParticleSystemParticles;

// The roll of a camera about its forward axis against the shortest-arc frame from +z.
float ComputeCameraRollAngle(const Quaternionf& rotation);

struct BillboardGeometryInput
{
    const ParticleGeometryFrame* frame = nullptr;
    const ParticleRenderSettings* settings = nullptr;
    const ParticleSystemParticles* particles = nullptr;
    ParticleGeometryScratch scratch;
    // The texture sheet: grid tiles from the frame flags, sprites when in sprite mode.
    const SpriteUVEntry* sprites = nullptr;
    int spriteCount = 0;
};

// Corner offsets (from the centre) of one particle in the quad's own frame, then
// placed in the axes: hx, hy the half extents, pivotShift the pivot's offset in
// the quad frame, angles x, y, z (x and y 0 for 2D rotation).
void BuildQuadCornerOffsets(const Vector3f& a, const Vector3f& b, const Vector3f& c, float hx, float hy,
    const Vector3f& pivotShift, const Vector3f& angles, bool rotation3D, Vector3f offsets[4]);

// Writes four vertices per particle (the count rounded up to whole groups) at
// `cursor` and moves it past them; `staging` has room for the custom streams'
// records of the rounded count (unused without custom streams).
void GenerateBillboardGeometry(const BillboardGeometryInput& in, uint8_t* staging, uint8_t*& cursor);
// The same output by the form that serves every setting; the one above takes a
// faster form for the plain quads of one frame of axes.
void GenerateBillboardGeometryGeneral(const BillboardGeometryInput& in, uint8_t* staging, uint8_t*& cursor);
