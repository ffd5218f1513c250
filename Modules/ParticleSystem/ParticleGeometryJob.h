#pragma once
// A particle geometry job: what it holds (its frame, its copy of the renderer's
// settings, the particles and the modules), the worker-side preparation (draw
// order, the colours the vertices carry) and the choice of generator.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Modules/ParticleSystem/ParticleGeometryFrame.h"
#include "Modules/ParticleSystem/ParticleSpriteUV.h"
#include "Modules/ParticleSystem/ParticleSystemRendererSettings.h"
#include "Runtime/Math/Color.h"

class ParticleSystemParticles;
struct ParticleSystemModules;

struct MeshParticleSource;

struct ParticleSystemGeometryJob
{
    ParticleGeometryFrame frame;
    ParticleRenderSettings settings;
    const ParticleSystemParticles* particles = nullptr;
    const ParticleSystemModules* modules = nullptr;
    // Mesh particles: the usable meshes, the index width and what was reserved.
    const MeshParticleSource* meshes = nullptr;
    int meshCount = 0;
    bool indices32 = false;
    uint32_t vertexLimit = 0xFFFFu;
    uint32_t totalVertexCount = 0;
    uint32_t totalIndexCount = 0;
    // Instanced mesh particles: one record of instanceStride bytes per particle,
    // the particles of each mesh together (instanceCounts per mesh), no indices.
    bool instanced = false;
    uint32_t instanceStride = 0;
    const uint32_t* instanceCounts = nullptr;
    // Sprite mode's frames (the texture sheet module's table).
    const SpriteUVEntry* sprites = nullptr;
    int spriteCount = 0;
};

// Draw-order entries compared by their keys' bit patterns as unsigned integers.
void SortParticlesDescending(ParticleSortEntry* entries, size_t count);
void SortParticlesAscending(ParticleSortEntry* entries, size_t count);
// The entries of every particle for the sort mode, sorted and padded to whole
// groups of four by repeating the last; returns the padded count (0 unsorted).
size_t BuildParticleDrawOrder(uint16_t sortMode, const ParticleGeometryFrame& frame,
    const ParticleSystemParticles& particles, ParticleSortEntry* entries);

// Each particle's colour with the colour modules applied, in linear space when
// asked; and, when `frames` is given and the sheet module animates, each
// particle's texture-sheet frame (meshCount as the sheet module takes it).
void ComputeRenderColorsAndFrames(const ParticleSystemModules* modules, const ParticleSystemParticles& particles,
    ColorRGBA32* colors, bool linear, float* frames = nullptr, int meshCount = 0);
// One 8-bit channel from gamma to linear space.
uint8_t GammaToLinear8(uint8_t value);

// Bytes the job's vertices take: four vertices per particle of whole groups of
// four, or for mesh particles the vertices reserved (instanced: the records).
size_t ParticleGeometryVertexBytes(const ParticleSystemGeometryJob& job);
// Prepares the job on its worker and writes its vertices at `vertices` (and for
// mesh particles their indices at `indices`).
void GenerateParticleGeometry(ParticleSystemGeometryJob& job, uint8_t* vertices, uint8_t* indices = nullptr);

// What a renderer asks of the frame's shared vertex and index buffers.
struct ParticleSlotRequest
{
    uint16_t renderMode = kParticleRenderBillboard;
    uint32_t particleCount = 0;
    uint32_t vertexStride = 0;
    // Mesh particles: the vertices and indices of the particles drawn, and the index width.
    uint32_t meshVertexCount = 0;
    uint32_t meshIndexCount = 0;
    bool indices32 = false;
};

// The ranges of one job in the shared buffers; each starts on a multiple of its stride.
struct ParticleGeometrySlot
{
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    uint32_t vertexStride = 0;
    uint32_t indexStride = 2;
};

// Billboards share one block of quad indices, written once: at most this many quads.
constexpr uint32_t kMaxSharedQuads = 16384;

struct ParticleSlotLayout
{
    std::vector<ParticleGeometrySlot> slots; // one per renderer with geometry, then the quad index block
    std::vector<int32_t> slotOf;             // per request: its slot, -1 for none
    std::vector<uint32_t> vertexOffset;      // per request, bytes
    std::vector<uint32_t> indexOffset;       // per request, bytes
    uint32_t vertexBytes = 0;
    uint32_t indexBytes = 0;
    int32_t quadIndexSlot = -1;
};

// Lays the requests out one after the other in the shared buffers, billboards
// with their vertices only, mesh particles with their indices too, and after
// every mesh index the quad block all billboards draw with.
void LayoutParticleGeometrySlots(const ParticleSlotRequest* requests, size_t count, ParticleSlotLayout& out);
// Triangles 0-1-2 and 0-2-3 of each four-vertex quad.
void WriteParticleQuadIndices(uint16_t* out, uint32_t quadCount);

// Mesh particles in particle order, each with its mesh (mesh 0, or its own choice
// among several), up to the particle whose mesh would bring the vertices to the
// limit: a draw never needs more vertices than its index width reaches, and the
// geometry never outgrows the range reserved for it.
struct MeshParticleTotals
{
    size_t particles = 0;
    uint32_t vertices = 0;
    uint32_t indices = 0;
};
MeshParticleTotals CountMeshParticleGeometry(const ParticleSystemParticles& particles, int meshCount,
    const uint32_t* meshVertexCounts, const uint32_t* meshIndexCounts, uint32_t vertexLimit);
