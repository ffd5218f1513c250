#pragma once
// What the particle renderer's render nodes carry for the draws: the batch key
// and class that group nodes into one draw call, and the draw ranges of the
// billboard and instanced draws in the frame's shared buffers.
#include <cstdint>
#include <vector>

#include "Modules/ParticleSystem/ParticleGeometrySetup.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"

// Renderers with the same layout, trail lighting and sheet texture batch together.
uint32_t ComputeParticleBatchKey(uint32_t vertexLayoutHash, int32_t trailsWithLightingData, uint32_t sheetTextureID);
// 1 for billboards; mesh particles 0 with 32-bit indices, 12 or 13 when instanced.
uint32_t ComputeParticleBatchClass(uint16_t renderMode, bool indices32, bool instancing);

// Quads one billboard draw range covers at most, so that 16-bit indices reach every vertex.
constexpr uint32_t kMaxQuadsPerRange = 16384;

struct ParticleDrawRange
{
    uint32_t indexByteOffset = 0; // where the range's indices start in the index buffer
    uint32_t indexCount = 0;
    uint32_t baseVertex = 0;
    uint32_t vertexCount = 0;
};

// The ranges of one billboard node: its particles in chunks of at most 16,384
// quads, each drawn from the shared quad indices with its own base vertex.
void AppendBillboardDrawRanges(uint32_t particleCount, uint32_t vertexOffset, uint32_t indexOffset, uint32_t vertexStride,
    std::vector<ParticleDrawRange>& out);

// The first instance (as the shader reads it, + 0.5) of each mesh's instanced draw;
// meshes without particles get no draw (-1).
void ComputeInstancedBaseIDs(const uint32_t* particleCounts, int meshCount, float* baseIDs);

// The layout a draw hands the device: the particles' own channels, and after
// them, as constants in every vertex, the channels the pass reads that the
// particles lack (a mesh without texture coordinates under a textured shader),
// so that every device has an input for every channel its shader reads.
struct ParticleDrawLayout
{
    VertexChannelsInfo channels;
    uint32_t sourceStride = 0;
    uint32_t stride = 0;
    uint32_t tailBytes = 0;
    uint8_t tail[kShaderChannelCount * 16] = {};
};
// Missing normals face -z, tangents +x, colours are white, other channels zero.
void BuildParticleDrawLayout(const VertexChannelsInfo& written, uint32_t stride, uint32_t requestedChannels,
    ParticleDrawLayout& out);
// `vertexCount` vertices of the source stride into the layout's stride.
void CopyParticleVertices(const uint8_t* source, uint32_t vertexCount, const ParticleDrawLayout& layout, uint8_t* out);

class ParticleSystemRenderer;
class RenderNodeQueue;
struct RenderNodeFillArgs;

// What a particle node carries to its draw: a snapshot of the renderer's draw
// record and vertex layout.
struct ParticleNodeData
{
    ParticleRenderData draw;
    VertexChannelsInfo channels;
    uint16_t renderMode = 0;
    int32_t maskInteraction = 0; // 1 inside the sprite masks, 2 outside them
};

// The renderer's node: the base fill, then the snapshot and the draw callback;
// -1 when the last pass left nothing to draw.
int32_t FillParticleRenderNode(ParticleSystemRenderer& renderer, RenderNodeQueue& queue, const RenderNodeFillArgs& args);
struct RenderNodeBatch;
// The draw callbacks of the nodes, by render mode (mesh or the billboard modes)
// and mask interaction. A batched callback draws a batch's nodes of the pass:
// each run of nodes with one layout is one draw call from the pass's device
// buffers, a range per node (billboards: per 16,384 quads of the shared quad
// pattern). A pass kept in CPU memory goes through the device's dynamic buffer
// in as few draws as the indices allow, mesh particles with their indices moved
// by the vertices before them. The mask variants first set the mask's stencil
// test; a single-node callback draws its node as a batch of one.
void DrawBillboardParticleBatch(RenderNodeQueue& queue, const RenderNodeBatch& batch, uint32_t channelMask);
void DrawBillboardParticleBatchInsideMask(RenderNodeQueue& queue, const RenderNodeBatch& batch, uint32_t channelMask);
void DrawBillboardParticleBatchOutsideMask(RenderNodeQueue& queue, const RenderNodeBatch& batch, uint32_t channelMask);
void DrawMeshParticleBatch(RenderNodeQueue& queue, const RenderNodeBatch& batch, uint32_t channelMask);
void DrawMeshParticleBatchInsideMask(RenderNodeQueue& queue, const RenderNodeBatch& batch, uint32_t channelMask);
void DrawMeshParticleBatchOutsideMask(RenderNodeQueue& queue, const RenderNodeBatch& batch, uint32_t channelMask);
void DrawBillboardParticles(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh);
void DrawBillboardParticlesInsideMask(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh);
void DrawBillboardParticlesOutsideMask(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh);
void DrawMeshParticles(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh);
void DrawMeshParticlesInsideMask(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh);
void DrawMeshParticlesOutsideMask(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh);

// The three stencil states of the mask interactions (none, inside, outside) on
// the main device: made once graphics start and again for a new device.
void CreateMaskStencilStates();
void ReleaseMaskStencilStates();
struct DeviceStencilState;
const DeviceStencilState* GetParticleMaskStencilState(int maskInteraction);
