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
class SharedMeshData;
class SpriteRenderer;

struct SpriteNodeData
{
    SharedMeshData* mesh = nullptr; // one counted reference, dropped by ReleaseSpriteRenderNode
    ColorRGBAf color = ColorRGBAf(1, 1, 1, 1);
    bool flipX = false;
    bool flipY = false;
    int32_t maskInteraction = 0;
    Matrix4x4f worldMatrix;
    int32_t rendererInstanceID = 0;
};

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

// One node per visible sprite renderer that has something to draw.
void PrepareSpriteRenderNodes(SpriteRenderer* const* renderers, size_t count, dynamic_array<SpriteNodeData>& out);
void ReleaseSpriteRenderNode(SpriteNodeData& node);

// The one-stream layout the sprite vertices are written in for the channels a
// shader needs (position always; normal, tangent, colour, first texture coordinate).
uint32_t BuildSpriteVertexLayout(uint32_t neededChannels, VertexChannelsInfo& layout);
// That layout as the vertex writer uses it: the stride and the byte offset of
// each written channel (-1 when not written).
struct SpriteVertexLayout
{
    uint32_t stride = 0;
    int32_t normal = -1, tangent = -1, color = -1, uv = -1;
    explicit SpriteVertexLayout(uint32_t neededChannels);
};
// Writes a sprite's vertices into `out` in that layout; returns the vertices written.
uint32_t WriteSpriteVertices(const SharedMeshData& mesh, const Matrix4x4f& matrix, uint32_t flags, ColorRGBA32 color,
    const SpriteVertexLayout& layout, uint8_t* out);
inline uint32_t WriteSpriteVertices(const SharedMeshData& mesh, const Matrix4x4f& matrix, uint32_t flags, ColorRGBA32 color,
    uint32_t neededChannels, uint8_t* out)
{
    return WriteSpriteVertices(mesh, matrix, flags, color, SpriteVertexLayout(neededChannels), out);
}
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

// Draws one node through the device's dynamic VBO (the caller set its world matrix).
void DrawSpriteRenderNode(GfxDevice& device, const SpriteNodeData& node, uint32_t neededChannels);
// Draws a run of nodes, merging small ones with the same mask interaction into
// batched draws; returns the number of draw calls issued.
int DrawSpriteRenderNodesBatched(GfxDevice& device, const SpriteNodeData* nodes, size_t count, uint32_t neededChannels,
    bool allowBatching, uint32_t jobWorkerCount = 1);
