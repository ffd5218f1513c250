#pragma once
// Batched draws: a batch of renderer items drawn in one call. Every item's constants
// go into one scratch region, bound per item at its offset; each item brings its mesh
// buffers (or takes the last item's), textures, draw ranges and optionally instance
// data, drawn in chunks a draw can address.
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class VertexDeclaration;

// The draw range of the draw paths (its last word is the draw's first instance).
using DrawRange = DrawBuffersRange;

// Instance data an item draws: the batch hands the device one reference per item.
struct InstanceDataBlock
{
    int32_t label = 0;
    std::atomic<int32_t> references {0};
    uint32_t elementCount = 0;
    uint32_t elementSize = 0;
    void* data = nullptr;
};
// A block of `count` elements of `size` bytes copied from `elements`, holding `references`.
InstanceDataBlock* CreateInstanceDataBlock(MemLabelId label, uint32_t count, uint32_t size, const void* elements, int32_t references);
// Drops one reference: the last frees the data and the block with the block's label.
void ReleaseInstanceDataBlock(InstanceDataBlock* block);

enum : uint8_t
{
    kBatchItemBindItemBuffer = 1 << 0,
    kBatchItemNextMeshBuffers = 1 << 1,
    kBatchItemFrontFace = 1 << 2,
};
struct DrawBatchItem
{
    GfxBuffer* itemBuffer = nullptr;  // per-item data, may be null
    uint8_t flags = 0;
    uint32_t rangeCount = 0;
    uint8_t fragmentTextures = 0;
    uint8_t extraVertexTextures = 0, extraFragmentTextures = 0;
};
struct DrawBatchMeshBuffers
{
    VertexDeclaration* declaration = nullptr;
    GfxBuffer* indexBuffer = nullptr;  // may be null
    uint32_t streamCount = 0;
    GfxBuffer* vertexBuffers[8] = {};
};
// A binding word selects the vertex stage by bit 25 (its buffer slot in bits 4-7) and the
// fragment stage by bit 26 (its slot in bits 8-11).
inline bool BatchBindsVertex(uint32_t word) { return ((word >> 25) & 1u) != 0; }
inline bool BatchBindsFragment(uint32_t word) { return ((word >> 26) & 1u) != 0; }
inline int32_t BatchVertexSlot(uint32_t word) { return int32_t((word >> 4) & 0xFu); }
inline int32_t BatchFragmentSlot(uint32_t word) { return int32_t((word >> 8) & 0xFu); }
inline uint32_t MakeBatchBinding(bool vertex, int32_t vertexSlot, bool fragment, int32_t fragmentSlot)
{
    return (vertex ? 1u << 25 : 0u) | (fragment ? 1u << 26 : 0u) | (uint32_t(vertexSlot & 0xF) << 4) | (uint32_t(fragmentSlot & 0xF) << 8);
}
struct DrawBatchRecord
{
    int32_t itemCount = 0;
    DrawBatchItem* items = nullptr;  // allocated with kMemTempJobAlloc; the device frees it
    InstanceDataBlock* const* instanceData = nullptr;  // one per item, read when instance bindings are given
    const DrawRange* ranges = nullptr;                 // consumed in item order
    const GfxTextureParam* textures = nullptr;         // consumed in item order (fragment, extra vertex, extra fragment)
    const DrawBatchMeshBuffers* meshBuffers = nullptr;
    const uint8_t* itemConstants = nullptr;            // item count x per-item constant size
    uint32_t itemBufferBindings = 0;
    uint32_t itemConstantBindings = 0;
    uint32_t instanceDataBindings = 0;
    int32_t itemConstantSize = 0;
    uint32_t declaredConstantSize = 0;  // what the program's block reads, at least the item's bytes
};
// The items array of `count` items a batch record hands the device.
DrawBatchItem* AllocateDrawBatchItems(int32_t count);
