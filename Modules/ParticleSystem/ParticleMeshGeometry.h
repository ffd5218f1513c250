#pragma once
// The matrix a mesh particle draws its mesh with: its random mirroring, its size,
// its world position, its rotation (three angles, or an angle about its axis of
// rotation), the orientation basis of the alignment (view, world, local, facing
// the camera position, along the velocity) and the pivot offset, measured in the
// size of the meshes' common bounds.
#include <cstddef>

#include "Modules/ParticleSystem/ParticleGeometryFrame.h"
#include "Modules/ParticleSystem/ParticleSystemRendererSettings.h"
#include "Runtime/Math/Matrix3x3.h"

class ParticleSystemParticles;

struct MeshParticleTransform
{
    Vector3f x, y, z; // basis columns with rotation, scale and mirroring
    Vector3f t;       // translation
    Vector3f nx, ny, nz; // the normal basis: rotation only
};

// Seed offset of the three mirroring draws of a particle.
constexpr uint32_t kMeshFlipSeedOffset = 0xEE4F2BC1u;

// What every particle of a job shares.
struct MeshTransformSetup
{
    enum Basis { kFixed, kFacing, kVelocity };
    Basis basisKind = kFixed;
    Matrix3x3f basis;             // kFixed
    Vector3f scale = Vector3f(1, 1, 1);
    float roll = 0.0f;
    Vector3f pivotOffset = Vector3f(0, 0, 0);
    Vector3f flip = Vector3f(0, 0, 0);
    bool negateAngles = false;    // the shape module aligns particles to their direction
};

MeshTransformSetup PrepareMeshTransformSetup(const ParticleGeometryFrame& frame, const ParticleRenderSettings& settings,
    bool alignToDirection);
void ComputeMeshParticleTransform(const MeshTransformSetup& setup, const ParticleGeometryFrame& frame,
    const ParticleSystemParticles& particles, size_t index, MeshParticleTransform& out);
