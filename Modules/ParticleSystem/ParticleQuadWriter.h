#pragma once
// The steps the billboard generators share for each group of four particles:
// the gather into lanes, the random corner flip, the texture-sheet corner
// coordinates, and the writer that turns four quads into sixteen vertices (the
// fixed 36-byte form, or the geometric streams followed by the particle's staged
// values). Lanes are float[4]: lane k is the group's k-th particle.
#include <cstddef>
#include <cstdint>

#include "Modules/ParticleSystem/ParticleGeometryFrame.h"
#include "Modules/ParticleSystem/ParticleSpriteUV.h"
#include "Modules/ParticleSystem/ParticleVertexStreams.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class ParticleSystemParticles;

// Bytes of a vertex in the fixed form: position, normal, colour, one UV set.
constexpr int kFixedBillboardVertexBytes = 36;

// Where a generator's group comes from: the visiting order (sorted, or
// consecutive from the first index) and the arrays it chose for the sizes.
struct ParticleQuadSource
{
    const ParticleSystemParticles* particles = nullptr;
    const ParticleSortEntry* sortEntries = nullptr; // null: consecutive particles
    const float* sizeX = nullptr;
    const float* sizeY = nullptr;
    const float* uvFrames = nullptr; // null without sheet animation
};

struct ParticleQuadLanes
{
    uint32_t index[4];       // particle index of each lane
    float position[3][4];
    float rotation[3][4];    // z only from the 2D gather
    float velocity[3][4];    // (velocity + animated velocity) x speed modifier
    float sizeX[4];
    float sizeY[4];
    float agePercent[4];
    uint32_t randomSeed[4];
    float uvFrame[4];        // 0 without sheet animation
};

// The particles at positions first .. first + 3 of the visiting order. Lanes past
// the particle count repeat the last particle (their vertices are never drawn).
void GatherParticleQuad(const ParticleQuadSource& source, size_t first, ParticleQuadLanes& out);
void GatherParticleQuad3D(const ParticleQuadSource& source, size_t first, ParticleQuadLanes& out);

// Which texture corner each output corner takes (corners 0 top-left, 1 top-right,
// 2 bottom-right, 3 bottom-left), per lane, mirrored in x and y by the shares.
constexpr uint32_t kFlipXStreamOffset = 693089735u;
constexpr uint32_t kFlipYStreamOffset = 13945730u;
void ComputeCornerFlipOrder(float flipX, float flipY, const uint32_t randomSeed[4], uint8_t order[4][4]);

// A sprite of a sheet in sprite mode: its rectangle in the texture, the pivot
// offset and the size scale of the particles that show it.

struct SheetCornerSettings
{
    int tilesX = 1;
    int tilesY = 1;
    uint32_t uvChannelMask = 1;           // bit 0: the current frame, bit 1: the next frame
    const SpriteUVEntry* sprites = nullptr; // sprite mode when not null
    int spriteCount = 0;
    float frameCount = 1.0f;
};

// The sprite a frame value shows, kept inside the table.
int SpriteIndexForFrame(float frameValue, int spriteCount);

// Per corner and lane: (u, v) of the current frame; and of the next frame with the
// blend and the frame value (custom streams only). frameValues = uvFrame x frame count.
struct QuadCornerUVs
{
    float uv[4][2][4];
    float next[4][4][4]; // u, v, blend, frame value
    // Corners (0, 1), (1, 1), (1, 0), (0, 0), and nothing for the next frame.
    void SetDefault();
};
void ComputeSheetCornerUVs(const SheetCornerSettings& sheet, const float frameValues[4], bool customStreams,
    QuadCornerUVs& out);

// Everything the writer needs for one group beyond the particles' own values.
struct BillboardQuadWrite
{
    // The particle of each lane, as the gather found it (the lanes past the count
    // repeat the last particle, so no index reaches past the arrays).
    const uint32_t* particleIndex = nullptr;
    bool customStreams = false;
    const VertexStreamTargets* targets = nullptr;
    size_t stagingStride = 0; // bytes of a particle's staged record; 0 without staging
    const float* velocityTransform = nullptr; // 3x3 by columns (the simulation-to-world matrix)
    const float (*centre)[4] = nullptr;      // [3][4]
    const float (*velocity)[4] = nullptr;    // [3][4], simulation space
    const float (*axis0)[4] = nullptr;       // corner 0 minus centre, [3][4]
    const float (*axis1)[4] = nullptr;       // corner 1 minus centre, [3][4]
    float normalBend = 0.0f;
    Vector3f baseNormal = Vector3f(0, 0, 0);
    const float (*corners)[4] = nullptr;     // [12][4]: corner 0 x, y, z, corner 1 x, y, z, ...
    const uint32_t* colors = nullptr;        // by particle index
    const QuadCornerUVs* uvs = nullptr;
    const uint8_t (*cornerOrder)[4] = nullptr; // [4 lanes][4 corners]
};

// Writes the sixteen vertices of the group (particle by particle, corners 0-3) at
// `cursor` and moves it past them. `staging` holds one record per particle index;
// a record's per-vertex places (texture coordinates, corner number, centre,
// velocity, speed) are filled here before it is copied into each vertex.
void WriteBillboardVertices(const BillboardQuadWrite& w, uint8_t* staging, uint8_t*& cursor);
