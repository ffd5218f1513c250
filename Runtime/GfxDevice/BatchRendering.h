#pragma once
// Drawing batches of mesh nodes that share a material pass: the test whether a
// vertex layout can be batched, the conditions on a mesh for dynamic batching,
// the merged draw of statically batched sub-meshes, and the geometry job that
// writes a dynamic batch (indices rebased, vertices moved to world space).
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"

class GfxDevice;
class VertexDeclaration;
struct VertexChannelsInfo;

enum
{
    kDynamicBatchMaxVertices = 300,
    kDynamicBatchMaxAttributes = 900,
    kDynamicBatchMaxIndices = 32000,
    kDynamicBatchMaxDrawVertices = 65536,
    kDynamicBatchMaxJobs = 88,
    kDynamicBatchMaxMeshesPerJob = 64,
    kStaticBatchMaxIndices = 0x60000,
};

// One sub-mesh as batching sees it; quads also carry their range as triangles.
struct BatchSubMesh
{
    uint32_t firstIndexByte = 0;
    uint32_t indexCount = 0;
    int32_t topology = kPrimitiveTriangles;
    int32_t baseVertex = 0;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    uint32_t triangulatedFirstIndexByte = 0;
    uint32_t triangulatedIndexCount = 0;
};

bool VertexLayoutIsBatchable(const VertexChannelsInfo& layout);

// The shader's channel mask with the gaps among colour and texture coordinates
// (bits 3-11) filled: a batched layout must be contiguous there.
uint32_t DynamicBatchChannels(uint32_t channelMask);

// Whether a mesh may join a dynamic batch, from what its shared data says of it.
bool CanDynamicBatchMesh(bool hasVertexData, bool layoutBatchable, bool uses16BitIndices, uint32_t channelMask,
    int32_t vertexCount, int32_t baseVertex);

// Indices a sub-mesh of n indices adds to a dynamic draw: strips padded to even
// length and joined by two degenerate indices, quads as two triangles each.
uint32_t DynamicBatchIndexCount(int32_t topology, uint32_t n, bool firstInDraw);

// Draw ranges of a run of statically batched sub-meshes (sub-mesh indices into
// the combined mesh, clamped to its last): contiguous triangle or quad ranges
// merge. Returns the number of ranges written (at most `count`).
int32_t BuildStaticBatchRanges(const BatchSubMesh* subMeshes, int32_t subMeshCount, const int32_t* subMeshIndices,
    int32_t count, bool tessellation, DrawBuffersRange* out);

// One draw for a run of statically batched nodes sharing a combined mesh.
void DrawStaticBatch(GfxDevice& device, const Matrix4x4f& world, const BatchSubMesh* subMeshes, int32_t subMeshCount,
    const int32_t* subMeshIndices, int32_t count, GfxBuffer* indexBuffer, GfxBuffer* const* streams,
    const uint32_t* strides, int32_t streamCount, VertexDeclaration* declaration);

// --- Dynamic batch jobs ------------------------------------------------------

// Filled by the geometry-job system with the destinations; the counts by batching.
struct DynamicBatchJobHeader
{
    uint8_t* vertexWrite = nullptr;
    uint16_t* indexWrite = nullptr;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    uint32_t vertexStride = 0;
    uint32_t indexSize = 2;
};
static_assert(sizeof(DynamicBatchJobHeader) == 32, "job headers are 32 bytes");

// The source stream of a batched mesh: its stride, where the copied channels
// start and how many bytes they take.
inline uint32_t PackBatchStream(uint32_t stride, uint32_t copyOffset, uint32_t copyBytes)
{
    return (stride & 0xFFF) | ((copyOffset & 0xFF) << 12) | ((copyBytes & 0xFFF) << 20);
}

struct DynamicBatchMesh
{
    Matrix4x4f world;
    const uint16_t* indices = nullptr;  // the mesh's index data at the sub-mesh's first index
    const uint8_t* vertices = nullptr;  // stream 0 of the mesh
    uint32_t indexCount = 0;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    uint32_t stream = 0;                // PackBatchStream
    uint32_t transformFlags = 0;
    uint32_t padding = 0;
};
static_assert(sizeof(DynamicBatchMesh) == 104, "batched mesh entries are 104 bytes");

struct DynamicBatchJobRecord
{
    int32_t topology = kPrimitiveTriangles;  // quads are recorded as triangles
    uint32_t firstVertex = 0;                // of this job within the draw
    uint32_t channelMask = 0;
    uint32_t vertexStride = 0;
    uint32_t meshCount = 0;
    uint32_t sourceTopology = kPrimitiveTriangles;
    DynamicBatchMesh meshes[kDynamicBatchMaxMeshesPerJob];
};

static_assert(sizeof(DynamicBatchJobRecord) == 6680, "job records are 6680 bytes");

// The job body: writes job `jobIndex`'s indices and world-space vertices.
void DynamicBatchJob(const DynamicBatchJobHeader* headers, const DynamicBatchJobRecord* records, uint32_t jobIndex);

// --- Batches of render nodes -------------------------------------------------

class RenderNodeQueue;
struct RenderNodeBatch;
struct RenderNodeBatchEntry;

// The batch callback of mesh nodes: instanced through the pass's batcher when it
// has one; else statically batched runs merged, small meshes joined into dynamic
// batches, and every other node drawn alone.
void RenderMeshBatch(RenderNodeQueue& queue, const RenderNodeBatch& batch, uint32_t channelMask);

// Joins a run of dynamically batchable mesh nodes into as few draws as the index
// and job limits allow, their vertices moved to world space by geometry jobs.
void DrawDynamicBatch(GfxDevice& device, RenderNodeQueue& queue, const RenderNodeBatchEntry* entries, uint32_t count,
    uint32_t shaderChannels, uint32_t batchChannels, const VertexChannelsInfo& firstMeshLayout, int32_t topology);
