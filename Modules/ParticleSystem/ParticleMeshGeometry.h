#pragma once
// The matrix a mesh particle draws its mesh with: its random mirroring, its size,
// its world position, its rotation (three angles, or an angle about its axis of
// rotation), the orientation basis of the alignment (view, world, local, facing
// the camera position, along the velocity) and the pivot offset, measured in the
// size of the meshes' common bounds.
#include <cstddef>

#include "Modules/ParticleSystem/ParticleGeometryFrame.h"
#include "Modules/ParticleSystem/ParticleQuadWriter.h"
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

class VertexData;

// One usable mesh: its vertex data and its triangle list.
struct MeshParticleSource
{
    const VertexData* vertices = nullptr;
    const void* indices = nullptr;
    bool indices32 = false;
    uint32_t indexCount = 0;
};

// The texture sheet a mesh particle shows.
struct MeshParticleSheet
{
    bool animated = false;       // replace the channel-mask sets by the frame's cell
    uint32_t channelMask = 0;
    int tilesX = 1, tilesY = 1;
    float frameCount = 1.0f;
    const SpriteUVEntry* sprites = nullptr; // sprite mode when not null
    int spriteCount = 0;
};

// One particle's copy of a mesh: every vertex moved by the particle's matrix, in
// the layout of the renderer's streams, at `cursor`, which moves past it. With
// custom streams, `record` is the particle's staged record (written here for the
// centre, velocity, speed, texture coordinates and corner number before it is
// copied into each vertex).
void WriteMeshParticleVertices(const MeshParticleSource& mesh, const MeshParticleTransform& m, uint32_t color,
    const ParticleRenderSettings& settings, const VertexStreamTargets* targets, uint8_t* record, const Vector3f& velocity,
    const MeshParticleSheet& sheet, float uvFrame, uint8_t*& cursor);
// The mesh's triangle list offset by `base`, 16- or 32-bit.
void WriteMeshParticleIndices(const MeshParticleSource& mesh, uint32_t base, bool indices32, uint8_t*& cursor);

// The CPU path for a job's particles in visit order: the vertices and indices of
// each particle's mesh until the vertex limit or the reserved counts would be passed.
struct MeshParticleGeometryInput
{
    const ParticleGeometryFrame* frame = nullptr;
    const ParticleRenderSettings* settings = nullptr;
    const ParticleSystemParticles* particles = nullptr;
    ParticleGeometryScratch scratch;
    const MeshParticleSource* meshes = nullptr;
    int meshCount = 0;
    bool indices32 = false;
    uint32_t vertexLimit = 0xFFFFu;
    uint32_t reservedVertices = 0;
    uint32_t reservedIndices = 0;
    MeshParticleSheet sheet;
    bool alignToDirection = false;
};
// Returns how many particles were written.
size_t GenerateMeshParticleGeometry(const MeshParticleGeometryInput& in, uint8_t* staging, uint8_t* vertices,
    uint8_t* indices);
// The instanced path: each visited particle's record (its mesh matrix's columns
// X, Y, Z and T, its colour, its sheet frame) at its slot, the particles of mesh m
// after those of the meshes before it (instanceCounts per mesh), `stride` bytes
// apart. Returns how many records were written.
size_t WriteMeshParticleInstances(const MeshParticleGeometryInput& in, const uint32_t* instanceCounts, uint32_t stride,
    uint8_t* out);
