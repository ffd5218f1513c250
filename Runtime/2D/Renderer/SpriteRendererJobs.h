#pragma once
// Sprite render nodes and their drawing. A visible sprite renderer becomes one
// node holding a counted reference to the mesh it draws, its colour, flips, mask
// interaction and world matrix. Drawing writes the sprite's vertices on the CPU
// into dynamic geometry with the colour and flips baked in: one node alone, or a
// run of small sprites merged into one draw whose vertices geometry jobs write.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"

class GfxDevice;
struct DeviceStencilState;
struct ChannelFormatList;
class MeshVertexFormat;
class RenderNodeQueue;
class SharedMeshData;
struct DrawBuffersRange;
struct MeshBuffers;
class SpriteRenderer;
struct RenderNode;
struct RenderNodeBatch;
struct RenderNodeBatchEntry;
struct SpriteRenderNodeData;

// Vertex-writer flags.
enum SpriteVertexFlags : uint32_t
{
    kSpriteWriteNormal = 1u << 3,
    kSpriteWriteColor = 1u << 4,
    kSpriteWriteTexCoord = 1u << 5,
    kSpriteWriteTangent = 1u << 6,
    kSpriteVertices = 1u << 8,
    kSpriteMirrorX = 1u << 9,
    kSpriteMirrorY = 1u << 10,
};

// Batch limits.
enum : uint32_t
{
    kSpriteBatchMaxSpriteVertices = 300,
    kSpriteBatchMaxSpriteAttributes = 900,
    kSpriteBatchMaxVertices = 65535,
    kSpriteBatchMaxIndices = 32000,
    kSpriteBatchRecordSprites = 64,
};

// The renderer's own node fill, for queues built outside the visible-list
// preparation: finishes a prepared tiling, then one node when the mesh to draw
// is one submesh with vertices and indices. Returns the node index or -1 (no
// node; a renderer with several materials warns).
int32_t FillSpriteRenderNode(SpriteRenderer& renderer, RenderNodeQueue& queue);
// The main-thread preparation over a visible list: one node per renderer that
// has something to draw; a mesh that is not one submesh with indices warns.
void PrepareSpriteRenderNodes(SpriteRenderer* const* renderers, size_t count, RenderNodeQueue& queue);
// The preparation callbacks of sprite renderers over a culling list's run of
// them: on the main thread (finishing tilings, building materials), and in a job
// (leaving renderers whose tiling or materials are not ready to the main thread).
void PrepareSpriteRenderNodes(struct RenderNodePrepareContext& context);
void PrepareSpriteRenderNodesJob(struct RenderNodePrepareContext& context);
// The node callbacks: release the node's references; draw one node (the caller
// set its world matrix); draw a run of nodes, merging small ones with the same
// mask interaction into batched draws.
void ReleaseSpriteRenderNode(RenderNodeQueue& queue, uint32_t nodeIndex);
void DrawSpriteRenderNode(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh);
void DrawSpriteRenderNodesBatched(RenderNodeQueue& queue, const RenderNodeBatch& batch, uint32_t channelMask);
// Draws count nodes as one draw whose vertices and indices geometry jobs write
// (records of up to 64 sprites, closed at recordThreshold indices). The jobs own
// the batch and a reference to each sprite's mesh until they have written.
void DrawSpriteBatch(GfxDevice& device, const RenderNodeQueue& queue, const RenderNodeBatchEntry* entries, size_t count,
    uint32_t neededChannels, uint32_t commonChannels, const ChannelFormatList& formats, uint32_t recordThreshold);
// The stencil states of the mask interactions (0 tests nothing, 1 draws inside
// sprite masks, 2 outside them; null for other values), made on the main device
// by its initialise callback and forgotten by its clean-up, so that no state
// outlives the device it belongs to.
void CreateSpriteMaskStencilStates();
void ForgetSpriteMaskStencilStates();
const DeviceStencilState* GetSpriteMaskStencilState(int32_t maskInteraction);
// Registers the draw callback the instancing batcher recognises sprite nodes by.
void RegisterSpriteRenderNodeCallbacks();

// A sprite mesh's own GPU buffers for a draw: `buffers` holds the mesh's streams
// and gets the device's default streams for needed channels the format lacks;
// the declaration and the range of the first submesh (quads as their triangle
// copy). False without a format, vertex buffer or index buffer.
bool PrepareSpriteMeshDraw(GfxDevice& device, const SharedMeshData& mesh, const MeshVertexFormat* format,
    uint32_t neededChannels, MeshBuffers& buffers, VertexDeclaration*& declaration, DrawBuffersRange& range);
// The per-node source of instanced sprite runs: the node's uploaded buffers.
bool GetSpriteNodeGeometry(const RenderNode& node, GfxDevice& device, uint32_t neededChannels, int32_t subMesh,
    VertexDeclaration*& declaration, MeshBuffers& buffers, DrawBuffersRange& range);

// The one-stream layout sprite vertices are written in: the source's colour and
// texture coordinates in `copied` keep their stored formats and are copied as
// they are; position, normal and tangent (constants) and a colour or first
// texture coordinate the source lacks get the default formats; other needed
// channels read the bytes of the channel before them.
struct SpriteVertexLayout
{
    VertexChannelsInfo channels;
    uint32_t stride = 0;
    uint32_t copied = 0;
    // Offsets of the constants written (-1 when not written): default normal and
    // tangent, the renderer's colour, a zero first texture coordinate.
    int32_t normal = -1, tangent = -1, color = -1, uv = -1;
    SpriteVertexLayout(uint32_t neededChannels, uint32_t copiedChannels, const ChannelFormatList& formats);
    // A single sprite: every colour and texture coordinate of its mesh is copied.
    SpriteVertexLayout(uint32_t neededChannels, const SharedMeshData& mesh);
};
// The colour and texture-coordinate channels a mesh can hand to the writer.
uint32_t SpriteCopiedChannels(const SharedMeshData& mesh);
// Writes a sprite's vertices into `out` in that layout; returns the vertices
// written (0 when its mesh lacks float positions or a copied channel).
uint32_t WriteSpriteVertices(const SharedMeshData& mesh, const Matrix4x4f& matrix, uint32_t flags, ColorRGBA32 color,
    const SpriteVertexLayout& layout, uint8_t* out);
// One sprite of a batch as the geometry writer reads it.
struct SpriteGeometryEntry
{
    const SharedMeshData* mesh;
    Matrix4x4f matrix;
    uint32_t flags;
    ColorRGBA32 color;
};
// Writes the vertices and indices (offset from baseVertex) of consecutive sprites;
// sprites sharing a mesh look its layout up once. Returns the vertices written.
uint32_t WriteSpriteGeometry(const SpriteGeometryEntry* entries, uint32_t count, const SpriteVertexLayout& layout,
    uint32_t baseVertex, uint8_t* vertices, uint16_t* indices);

// Copies a sprite's 16-bit indices adding base (nodes draw one triangle submesh).
uint32_t WriteSpriteIndices(const SharedMeshData& mesh, uint32_t base, uint16_t* out);

// Draws one node's geometry through the device's dynamic VBO.
void DrawSpriteNodeGeometry(GfxDevice& device, const SpriteRenderNodeData& node, uint32_t neededChannels);
// The batching of a run of nodes on a device; returns the number of draws.
int DrawSpriteNodes(GfxDevice& device, const RenderNodeQueue& queue, const RenderNodeBatchEntry* entries, size_t count,
    uint32_t neededChannels, bool allowBatching, uint32_t jobWorkerCount = 1);
