#pragma once
// The particle geometry of a culling pass: after each pass has collected its
// visible particle renderers, every renderer with something to draw gets a job
// record, its ranges in the pass's shared vertex and index data, and its vertices
// (billboards share one block of quad indices); each renderer keeps where its
// geometry lies for its draws. The jobs write into the pass's device buffers,
// kept from frame to frame; where the device cannot map them they write into
// CPU memory, which the draws copy into the device's dynamic buffer.
#include <cstdint>
#include <string>

#include "Runtime/Containers/dynamic_array.h"

class BaseRenderer;
struct GfxBuffer;
struct CameraCullingInfo;

// Where a renderer's geometry of the last pass lies.
struct ParticleFrameGeometry;

struct ParticleRenderData
{
    uint32_t vertexOffset = 0;
    uint32_t indexOffset = 0;
    uint32_t particleCount = 0; // 0: nothing to draw
    uint32_t drawVertexStride = 0;
    uint32_t totalVertexCount = 0; // mesh particles
    uint32_t totalIndexCount = 0;
    bool indices32 = false;
    uint32_t sheetTextureID = 0; // the texture sheet's, bound as "_MainTex"; 0: none
    const ParticleFrameGeometry* geometry = nullptr; // the pass's, which the offsets are in
    // Mesh particles drawn instanced: the instance buffer's sheet handle (0: none),
    // each mesh (instance ID) with its particles, which lie in mesh order in the
    // buffer; the sheet cell lookup (apply, tiles across, 1 / across, 1 / down).
    bool instanced = false;
    uint32_t instanceHandle = 0;
    int32_t meshIDs[4] = {};
    uint32_t meshParticleCounts[4] = {};
    float uvShiftData[4] = {0, 1, 1, 1};
    bool useMeshColors = false;
    // The trail strip in the pass's trail vertices: its vertex count, first byte and form.
    uint32_t trailVertexCount = 0;
    uint32_t trailVertexOffset = 0;
    bool trailHasLightingData = false;
};

// Kept from frame to frame (its capacity is reused), so not in frame-temporary memory.
struct ParticleFrameGeometry
{
    // The pass's bytes when they are not on the device.
    dynamic_array<uint8_t> vertices{MemLabelId(kMemParticles)};
    dynamic_array<uint8_t> indices{MemLabelId(kMemParticles)};
    // The main device's buffers, grown when a pass outgrows them; the 32-bit
    // index buffer holds the ranges of the meshes with 32-bit indices.
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    GfxBuffer* indexBuffer32 = nullptr;
    uint64_t deviceSerial = 0; // of the device that made them
    uint32_t vertexBytes = 0; // the pass's
    uint32_t indexBytes = 0;
    bool onDevice = false; // the pass's bytes are in the buffers
    bool mapped = false; // its jobs write them until CompleteParticleGeometryJobs
    bool mapped32 = false; // the 32-bit index buffer too
    uint32_t passes = 0; // culling passes prepared so far
    // The pass's trail strips, drawn through the dynamic buffer.
    dynamic_array<uint8_t> trailVertices{MemLabelId(kMemParticles)};
};
// The last camera pass's geometry, its jobs complete. Shadow passes keep theirs
// apart (until the next camera pass), so that the camera's draws after them
// still find its own.
ParticleFrameGeometry& GetParticleFrameGeometry();
// Waits for the jobs writing the last pass's geometry.
void CompleteParticleGeometryJobs();

struct ParticleCameraParameters;
// What a job's frame takes from the pass's viewer.
ParticleCameraParameters ParticleCameraParametersOf(const CameraCullingInfo& pass);

// Keeps every pass's geometry in CPU memory (drawn through the dynamic buffer),
// so that DescribeParticleQuads can read what was drawn; mesh particles are not
// instanced then.
void KeepParticleGeometryInCPUMemory(bool keep);
bool IsParticleGeometryKeptInCPUMemory();
// Where the last camera pass drew each particle: one line a particle (its quad,
// or its mesh when every particle has the same vertex count) with its mean
// position in normalised device coordinates and its colour's alpha, after a
// first line "particles N"; empty when the geometry is not in CPU memory.
std::string DescribeParticleQuads();

// The buffers go back to the device while it still runs (its clean-up).
void ReleaseParticleGeometryBuffers();

void PrepareParticleGeometryJobs(BaseRenderer* const* renderers, int32_t count, const CameraCullingInfo& pass);
// The culling passes' visible particle renderers reach PrepareParticleGeometryJobs.
void RegisterParticleGeometryPreparation();
void UnregisterParticleGeometryPreparation();
