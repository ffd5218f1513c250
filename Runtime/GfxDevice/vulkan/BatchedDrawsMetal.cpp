// Batched draws of the Vulkan device: the batch record's items drawn with their
// constants, item buffers, textures, mesh buffers and instance data.
#include "Runtime/GfxDevice/vulkan/BatchedDrawsMetal.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"

namespace
{
// The constant-buffer state's stage slots of a pair's two stages.
enum { kBatchVertexStage = 1, kBatchFragmentStage = 2 };

// Dividing makes this work for a nonzero alignment that is not a power of two as well. At
// alignment 64, 100 becomes 163 / 64 * 64 = 128, 128 stays 128 and 0 stays 0.
uint64_t RoundUp(uint64_t value, uint64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}
}

// Makes two allocations under one label, the header and then its data, and keeps the label in the
// header for ReleaseInstanceDataBlock. With null `elements` the data is allocated but left
// unwritten, so the caller has to fill it before the draw. With zero bytes `data` stays null,
// which DrawBuffers treats as nothing to draw. `references` has to match the number of releases to
// come, one per item that names the block.
InstanceDataBlock* CreateInstanceDataBlock(MemLabelId label, uint32_t count, uint32_t size, const void* elements, int32_t references)
{
    void* memory = SEDGE_MALLOC(label, sizeof(InstanceDataBlock));
    InstanceDataBlock* block = new (memory) InstanceDataBlock();
    block->label = label.identifier;
    block->references.store(references);
    block->elementCount = count;
    block->elementSize = size;
    const size_t bytes = size_t(count) * size;
    if (bytes > 0)
    {
        block->data = SEDGE_MALLOC(label, bytes);
        if (elements != nullptr)
            std::memcpy(block->data, elements, bytes);
    }
    return block;
}

void ReleaseInstanceDataBlock(InstanceDataBlock* block)
{
    // fetch_sub returns the count before the subtraction, so just the caller that takes it from 1
    // to 0 goes on to free.
    if (block == nullptr || block->references.fetch_sub(1) != 1)
        return;
    // The label is copied out first because the last free still needs it after the block is
    // destroyed.
    const MemLabelId label(block->label);
    if (block->data != nullptr)
        SEDGE_FREE(label, block->data);
    block->~InstanceDataBlock();
    SEDGE_FREE(label, block);
}

DrawBatchItem* AllocateDrawBatchItems(int32_t count)
{
    // A count of zero or less still gives one constructed item, so the caller gets a real array to
    // hand over.
    const size_t n = size_t(std::max(1, count));
    DrawBatchItem* items = static_cast<DrawBatchItem*>(SEDGE_MALLOC(kMemTempJobAlloc, n * sizeof(DrawBatchItem)));
    for (size_t i = 0; i < n; ++i)
        new (items + i) DrawBatchItem();
    return items;
}

// Takes the largest size among the current draw parameters' blocks at the slot, since several
// entries may name the same one. Returns 0 without parameters or a match; DrawBuffers then falls
// back to its own minimum.
uint32_t GfxDeviceMetal::DeclaredBlockSize(int32_t slot) const
{
    uint32_t size = 0;
    if (m_DrawParams != nullptr)
        for (const ConstantBufferParam& cb : m_DrawParams->GetConstantBuffers())
            if (cb.bindIndex == slot && cb.size > 0)
                size = std::max(size, uint32_t(cb.size));
    return size;
}

// Binds one memory range to each stage the word selects and returns false once a bind fails,
// skipping those after it. A word selecting vertex slot 3 and fragment slot 5 makes three binds:
// vertex 3, fragment 5 and vertex 5. A word that selects neither stage binds nothing and still
// returns true.
bool GfxDeviceMetal::BindBatchBlock(uint32_t word, int32_t pool, uint32_t size, const ScratchAllocation& memory, uint32_t offset)
{
    ConstantBufferStateMetal& state = *m_ConstantBuffers;
    bool bound = true;
    if (BatchBindsVertex(word))
        bound = state.BindExternalConstantBuffer(kBatchVertexStage, BatchVertexSlot(word), pool, size, memory, offset);
    if (BatchBindsFragment(word))
    {
        // The pair's stages read one set whose blocks take the vertex stage's binding of their slot.
        const int32_t slot = BatchFragmentSlot(word);
        bound = bound && state.BindExternalConstantBuffer(kBatchFragmentStage, slot, pool, size, memory, offset);
        // The extra vertex bind is needed just where the first one did not already cover this
        // slot.
        if (!BatchBindsVertex(word) || BatchVertexSlot(word) != slot)
            bound = bound && state.BindExternalConstantBuffer(kBatchVertexStage, slot, pool, size, memory, offset);
    }
    return bound;
}

// Runs in three phases: reserve scratch memory for the whole batch, walk the items with cursors
// into the shared arrays, then release what the batch handed over. Failures clear `drawable`
// instead of returning, so the releases at the end run in either case.
void GfxDeviceMetal::DrawBuffers(const DrawBatchRecord& batch)
{
    const int32_t count = std::max(0, batch.itemCount);
    const uint64_t alignment = std::max<uint64_t>(64, GetUniformOffsetAlignment());
    // Every item's constants in one region, each at a stride of whole alignments; the
    // region holds what the program's block reads past the last item's start.
    ScratchAllocation constants;
    // A stride of 0 means the batch has no per-item constants, and the item loop then binds none.
    uint64_t stride = 0;
    bool drawable = count > 0 && batch.items != nullptr;
    const uint32_t itemSize = uint32_t(std::max(0, batch.itemConstantSize));
    const uint32_t constantBytes = std::max(itemSize, batch.declaredConstantSize);
    if (drawable && itemSize > 0 && batch.itemConstants != nullptr)
    {
        stride = RoundUp(itemSize, alignment);
        // Three items of 80 bytes with a 200-byte block at alignment 64 get a stride of 128 and a
        // total of 2 * 128 + 256 = 512. Sizes and offsets are 32-bit, so a larger total counts as
        // a failed allocation.
        const uint64_t total = stride * uint64_t(count - 1) + RoundUp(constantBytes, alignment);
        uint8_t* contents = total <= 0xFFFFFFFFull ? static_cast<uint8_t*>(m_Scratch[0]->Allocate(uint32_t(total), &constants, uint32_t(alignment)))
                                                   : nullptr;
        drawable = contents != nullptr;
        for (int32_t i = 0; i < count && drawable; ++i)
            std::memcpy(contents + uint64_t(i) * stride, batch.itemConstants + uint64_t(i) * itemSize, itemSize);
    }
    // Instance data: each item's elements in chunks a draw can address, each chunk at a
    // whole alignment, the program's block readable from the last chunk's start.
    const bool instanced = batch.instanceDataBindings != 0 && batch.instanceData != nullptr;
    ScratchAllocation instances;
    uint8_t* instanceContents = nullptr;
    uint32_t instanceBlock = 0;
    if (drawable && instanced)
    {
        uint64_t total = 0;
        for (int32_t i = 0; i < count; ++i)
        {
            const InstanceDataBlock* block = batch.instanceData[i];
            if (block == nullptr || block->elementSize == 0 || block->data == nullptr)
                continue;
            // The most elements whose bytes still fit 32 bits: 268435455 for 16-byte elements. The
            // draw loop below has to split blocks by the same rule, or its writes would run past
            // the region sized here.
            const uint64_t perChunk = 0xFFFFFFFFull / block->elementSize;
            for (uint64_t left = block->elementCount; left > 0; left -= std::min(left, perChunk))
                total += RoundUp(std::min(left, perChunk) * block->elementSize, alignment);
        }
        const uint32_t vertexBlock = BatchBindsVertex(batch.instanceDataBindings) ? DeclaredBlockSize(BatchVertexSlot(batch.instanceDataBindings)) : 0;
        const uint32_t fragmentBlock =
            BatchBindsFragment(batch.instanceDataBindings) ? DeclaredBlockSize(BatchFragmentSlot(batch.instanceDataBindings)) : 0;
        // The floor of 16 keeps the bound size above zero when the program declares no block at
        // these slots.
        instanceBlock = std::max({vertexBlock, fragmentBlock, 16u});
        // This tail covers the last chunk, which is bound with at least `instanceBlock` bytes. A
        // final chunk of 32 bytes under a 256-byte block still reads inside the region.
        total += RoundUp(instanceBlock, alignment);
        if (total <= 0xFFFFFFFFull)
            instanceContents = static_cast<uint8_t*>(m_Scratch[0]->Allocate(uint32_t(total), &instances, uint32_t(alignment)));
        drawable = instanceContents != nullptr && BindBatchBlock(batch.instanceDataBindings, 1, instanceBlock, instances, instances.offset);
    }
    uint64_t instanceAt = 0;
    // These cursors move forward through arrays shared by the items. They have to advance for an
    // item that ends up skipped too, or each later item would read its neighbour's ranges,
    // textures or mesh.
    const GfxTextureParam* textures = batch.textures;
    const DrawRange* ranges = batch.ranges;
    const DrawBatchMeshBuffers* mesh = nullptr;
    int32_t nextMesh = 0;
    for (int32_t i = 0; i < count && drawable; ++i)
    {
        const DrawBatchItem& item = batch.items[i];
        const DrawRange* itemRanges = ranges;
        if (ranges != nullptr)
            ranges += item.rangeCount;
        const bool frontFace = (item.flags & kBatchItemFrontFace) != 0;
        if (uint8_t(frontFace ? 1 : 0) != m_FrontFaceFlag)
            SetFrontFaceFlag(frontFace ? 1 : 0);
        if (item.fragmentTextures > 0 && textures != nullptr)
        {
            SetTextures(kShaderFragment, item.fragmentTextures, textures);
            textures += item.fragmentTextures;
        }
        // An item without the flag keeps the previous item's mesh buffers. If the first item lacks
        // it, `mesh` is still null and the item is skipped below.
        if ((item.flags & kBatchItemNextMeshBuffers) != 0 && batch.meshBuffers != nullptr)
            mesh = &batch.meshBuffers[nextMesh++];
        bool bound = true;
        // The bound size is the program's block, not the item's bytes, so it may reach into the
        // next item's constants. With a stride of 128, item 2 starts 256 bytes into the region.
        if (stride != 0)
            bound = BindBatchBlock(batch.itemConstantBindings, 2, constantBytes, constants, constants.offset + uint32_t(uint64_t(i) * stride));
        if ((item.flags & kBatchItemBindItemBuffer) != 0 && item.itemBuffer != nullptr)
        {
            const BufferMetal* buffer = static_cast<const BufferMetal*>(item.itemBuffer);
            ScratchAllocation memory;
            memory.buffer = buffer->GetVkBuffer();
            memory.offset = uint32_t(buffer->dataOffset);
            memory.size = uint32_t(std::min<uint64_t>(buffer->desc.size, 0xFFFFFFFFull));
            // A block binds at whole alignments of the device's uniform offsets.
            bound = bound && buffer->dataOffset % alignment == 0 &&
                    BindBatchBlock(batch.itemBufferBindings, 3, memory.size, memory, memory.offset);
        }
        // Extra textures follow the item's fragment textures in the shared array, vertex before
        // fragment, so this order has to match how the array was filled.
        for (const auto& [stage, extra] : {std::pair {kShaderVertex, item.extraVertexTextures}, std::pair {kShaderFragment, item.extraFragmentTextures}})
            if (extra > 0 && textures != nullptr)
            {
                SetTextures(stage, extra, textures);
                textures += extra;
            }
        InstanceDataBlock* block = instanced ? batch.instanceData[i] : nullptr;
        // An item whose pipeline or buffers cannot be had is left out; the others are drawn.
        if (!bound || mesh == nullptr || mesh->declaration == nullptr || mesh->streamCount > 8 || itemRanges == nullptr || item.rangeCount == 0 ||
            (instanced && block == nullptr))
        {
            ++m_PassStats.skippedDraws;
            continue;
        }
        uint32_t strides[8] = {};
        for (uint32_t s = 0; s < mesh->streamCount; ++s)
            strides[s] = mesh->vertexBuffers[s] != nullptr ? mesh->vertexBuffers[s]->desc.stride : 0;
        const int32_t streams = int32_t(mesh->streamCount);
        // Both the plain and the instanced path draw through this. BeginBufferDraw receives just
        // the first range's topology, so one item's ranges are expected to share it. A null
        // command buffer means nothing is recorded, and this is not counted in skippedDraws.
        auto drawRanges = [&](const DrawRange* r, uint32_t n) {
            if (TessellatedVertexProgram() != nullptr)
            {
                DrawTessellatedWithOverlay(mesh->indexBuffer, mesh->vertexBuffers, strides, streams, r, int32_t(n), mesh->declaration);
                return;
            }
            BufferMetal* index = nullptr;
            const VkCommandBuffer cmd = BeginBufferDraw(static_cast<const VertexDeclarationMetal*>(mesh->declaration), strides, streams,
                r[0].topology, mesh->indexBuffer, mesh->vertexBuffers, index);
            if (cmd != VK_NULL_HANDLE)
                ExecuteDrawRanges(cmd, index, r, int32_t(n));
        };
        if (block == nullptr)
        {
            drawRanges(itemRanges, item.rangeCount);
            continue;
        }
        // The item's one range once per chunk, each chunk's elements its instances.
        if (block->elementSize > 0 && block->data != nullptr)
        {
            const uint64_t perChunk = 0xFFFFFFFFull / block->elementSize;
            for (uint64_t first = 0; first < block->elementCount;)
            {
                const uint64_t n = std::min<uint64_t>(block->elementCount - first, perChunk);
                const uint64_t bytes = n * block->elementSize;
                std::memcpy(instanceContents + instanceAt, static_cast<const uint8_t*>(block->data) + first * block->elementSize, bytes);
                // Each chunk is bound at its own offset before its draw. If that fails, the item's
                // remaining chunks are dropped and the next item goes on from the same
                // `instanceAt`.
                if (!BindBatchBlock(batch.instanceDataBindings, 1, std::max(uint32_t(bytes), instanceBlock), instances,
                        instances.offset + uint32_t(instanceAt)))
                    break;
                // The range is copied because the batch's ranges are const and the instance count
                // differs per chunk.
                DrawRange range = itemRanges[0];
                range.instanceCount = uint32_t(n);
                drawRanges(&range, 1);
                // Advancing by the rounded size keeps the next chunk's offset bindable: 100 bytes
                // at alignment 64 move it by 128.
                instanceAt += RoundUp(bytes, alignment);
                first += n;
            }
        }
    }
    m_ConstantBuffers->ReleaseExternalConstantBuffers();
    // One reference is dropped per item, whether it was drawn or skipped; null entries are ignored
    // by the release.
    for (int32_t i = 0; i < count && instanced; ++i)
        ReleaseInstanceDataBlock(batch.instanceData[i]);
    // The label matches AllocateDrawBatchItems. The record's `items` pointer is dead after this,
    // so a record cannot be drawn twice.
    if (batch.items != nullptr)
        SEDGE_FREE(kMemTempJobAlloc, batch.items);
}

void GfxDeviceMetal::DrawBuffersBatched(GfxBuffer* indexBuffer, uint8_t flags, GfxBuffer* const* vertexStreams, const uint32_t* strides,
    int32_t streamCount, const DrawBuffersRange* draws, int32_t drawCount, VertexDeclaration* declaration)
{
    // The batch's items draw once at their buffers' own strides: stereo, and strides
    // other than the streams', keep the core's draw of the ranges.
    bool asBatch = m_SinglePassStereo == kSinglePassStereoNone && drawCount > 0 && draws != nullptr && declaration != nullptr &&
                   streamCount >= 0 && streamCount <= 8 && (streamCount == 0 || vertexStreams != nullptr);
    // DrawBuffers takes strides from the buffers' descriptions, so a caller's differing stride
    // would be lost there.
    for (int32_t i = 0; i < streamCount && asBatch; ++i)
        asBatch = vertexStreams[i] != nullptr && (strides == nullptr || strides[i] == vertexStreams[i]->desc.stride);
    if (!asBatch)
    {
        GfxDevice::DrawBuffersBatched(indexBuffer, flags, vertexStreams, strides, streamCount, draws, drawCount, declaration);
        return;
    }
    // One item over the shared streams, drawing every range.
    DrawBatchMeshBuffers mesh;
    mesh.declaration = declaration;
    mesh.indexBuffer = indexBuffer;
    mesh.streamCount = uint32_t(streamCount);
    std::copy(vertexStreams, vertexStreams + streamCount, mesh.vertexBuffers);
    DrawBatchRecord batch;
    batch.itemCount = 1;
    batch.items = AllocateDrawBatchItems(1);
    // The front-face bit repeats the device's current state, so DrawBuffers does not change it.
    batch.items[0].flags = kBatchItemNextMeshBuffers | (m_FrontFaceFlag != 0 ? kBatchItemFrontFace : 0);
    batch.items[0].rangeCount = uint32_t(drawCount);
    batch.ranges = draws;
    // `mesh` lives on this stack frame, which is enough because DrawBuffers reads it during the
    // call.
    batch.meshBuffers = &mesh;
    DrawBuffers(batch);
}

uint64_t GfxDeviceMetal::GetUniformOffsetAlignment()
{
    if (m_UniformAlignment == 0)
    {
        // Zero marks a value not queried yet. The minimum of 1 makes the cached result stick and
        // keeps RoundUp from dividing by zero.
        VkPhysicalDeviceProperties properties {};
        vkGetPhysicalDeviceProperties(GetMetalGlobals().physicalDevice, &properties);
        m_UniformAlignment = std::max<uint64_t>(1, properties.limits.minUniformBufferOffsetAlignment);
    }
    return m_UniformAlignment;
}
