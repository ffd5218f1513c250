// Buffers of the Vulkan device: the engine's buffer operations over BufferMetal
// pages, compute-buffer data and counters, and the staging buffers of uploads.
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"

#include <algorithm>
#include <cstring>

// --- Staging ---------------------------------------------------------------------

bool StagingBuffer::Make(VkDeviceSize size)
{
    // Both transfer usages let the same buffer serve as source or destination of a copy, and the
    // mapping gives the CPU direct access through `contents`.
    return MakeMappedMetalBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT, buffer, memory, contents);
}

// Does not wait for the GPU, so commands using the buffer must have completed before the call.
// Freeing the memory also ends its mapping, which is why `contents` is cleared. The handles are
// reset so that a second call does nothing.
void StagingBuffer::Free()
{
    const VkDevice device = GetMetalGlobals().device;
    if (buffer != VK_NULL_HANDLE)
        vkDestroyBuffer(device, buffer, nullptr);
    if (memory != VK_NULL_HANDLE)
        vkFreeMemory(device, memory, nullptr);
    buffer = VK_NULL_HANDLE;
    memory = VK_NULL_HANDLE;
    contents = nullptr;
}

// --- Buffers ---------------------------------------------------------------------

void GfxDeviceMetal::SetConstantBufferData(uint64_t key, const void* data, uint32_t size)
{
    // Without constant buffer state the data is dropped silently; data longer than the registered
    // buffer is cut by the callee.
    if (m_ConstantBuffers != nullptr)
        m_ConstantBuffers->WriteConstantBufferByKey(key, data, size);
}

// The caller ends the buffer's life with DeleteBuffer, which also undoes the live count and the
// sheet entry made here.
GfxBuffer* GfxDeviceMetal::CreateBuffer(const GfxBufferDesc& desc)
{
    BufferMetal* buffer = new BufferMetal();
    buffer->desc = desc;
    buffer->device = this;
    ++m_LiveBuffers;
    if ((desc.target & 0x1F0u) != 0)
    {
        // Compute buffers (structured, raw, append, counter, indirect) may be read by draws through a sheet.
        buffer->sheetHandle = GenerateUniqueID();
        // The table holds a plain pointer, so the entry must be erased before the buffer is
        // deleted.
        m_SheetBuffers[buffer->sheetHandle] = buffer;
    }
    return buffer;
}

GfxBuffer* GfxDeviceMetal::CreateBufferWithScratchMemory(DynamicVBOScratchMemory** outScratch, uint64_t size, uint32_t target)
{
    // Dynamic geometry borrows the general scratch buffer's memory chunk by chunk:
    // no buffer is made per chunk and none is copied when the GPU still reads the last one.
    MetalDynamicVBOScratchMemory* scratch = new MetalDynamicVBOScratchMemory(m_Scratch[0]);
    GfxBufferDesc desc;
    desc.size = size;
    desc.target = target;
    desc.mode = kGfxBufferModeDynamic;
    BufferMetal* buffer = static_cast<BufferMetal*>(CreateBuffer(desc));
    buffer->WrapScratch(scratch->GetAllocation());
    if (outScratch != nullptr)
        *outScratch = scratch;
    else
        delete scratch;
    return buffer;
}

// The unnamed third argument is ignored; Initialize gets the data pointer alone.
void GfxDeviceMetal::UpdateBuffer(GfxBuffer* buffer, const void* data, uint32_t)
{
    BufferMetal* b = static_cast<BufferMetal*>(buffer);
    if (b != nullptr)
        b->Initialize(data);
}

void* GfxDeviceMetal::BeginBufferWrite(GfxBuffer* buffer, uint64_t offset, uint64_t size)
{
    BufferMetal* b = static_cast<BufferMetal*>(buffer);
    if (b == nullptr)
        return nullptr;
    // A scratch-backed buffer has memory only once a chunk was acquired.
    if (b->GetVkBuffer() == VK_NULL_HANDLE && (b->wrapsScratch || !b->Initialize(nullptr)))
        return nullptr;
    // Written as a subtraction so that a large offset plus size cannot wrap. A size of 0 means the
    // rest of the buffer: with 256 bytes and an offset of 64, 192 bytes are mapped.
    if (offset > b->desc.size || (size != 0 && size > b->desc.size - offset))
        return nullptr;
    return b->Map(b->dataOffset + offset, size == 0 ? b->desc.size - offset : size);
}

void GfxDeviceMetal::EndBufferWrite(GfxBuffer* buffer, uint64_t bytesWritten)
{
    if (BufferMetal* b = static_cast<BufferMetal*>(buffer))
        b->Unmap(bytesWritten);
}

// Unlike BeginBufferWrite this does not create storage. A null result means a direct write is not
// possible, because the mode is another one, the buffer has no memory yet or the range does not
// fit.
void* GfxDeviceMetal::BeginBufferWriteThreadable(GfxBuffer* buffer, uint64_t offset, uint64_t size)
{
    BufferMetal* b = static_cast<BufferMetal*>(buffer);
    // All storage is host-visible, so a direct write never waits for the GPU.
    if (b == nullptr || b->desc.mode != kMetalBufferUsageDirect || b->GetVkBuffer() == VK_NULL_HANDLE)
        return nullptr;
    if (offset > b->desc.size || (size != 0 && size > b->desc.size - offset))
        return nullptr;
    return b->Map(b->dataOffset + offset, size == 0 ? b->desc.size - offset : size);
}

void GfxDeviceMetal::EndBufferWriteThreadable(GfxBuffer* buffer, uint64_t bytesWritten)
{
    if (BufferMetal* b = static_cast<BufferMetal*>(buffer))
        b->Unmap(bytesWritten);
}

void GfxDeviceMetal::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    --m_LiveBuffers;
    // A handle of 0 means the buffer was never entered in the sheet table.
    if (const uint32_t handle = static_cast<BufferMetal*>(buffer)->sheetHandle)
        m_SheetBuffers.erase(handle);
    // A deleted buffer is no kernel's or random-write target's any more.
    for (BufferMetal** table : {m_RandomWriteBuffers, m_ComputeBuffers})
        for (int i = 0; i < 8; ++i)
            if (table[i] == buffer)
                table[i] = nullptr;
    delete static_cast<BufferMetal*>(buffer);
}

void GfxDeviceMetal::SetBufferName(GfxBuffer* buffer, const char* name)
{
    BufferMetal* b = static_cast<BufferMetal*>(buffer);
    if (b == nullptr)
        return;
    // A null name is stored as an empty string, and the label is applied after the name is in
    // place.
    b->name = name != nullptr ? name : "";
    b->ApplyLabel();
}

// `serial` refers to the buffer's own field; 0 means no write is outstanding, so clearing it at
// the end makes repeated calls return at once.
void GfxDeviceMetal::WaitForGPUWrite(BufferMetal&, uint64_t& serial)
{
    if (serial == 0)
        return;
    // A serial above the submitted one belongs to commands still being recorded, which would never
    // complete by waiting. With 41 submitted and a write marked 42, the work is submitted first.
    // The render pass is closed before that because a command buffer cannot end inside one.
    if (serial > m_Context.GetSubmittedSerial())
    {
        EndCurrentRenderPass();
        m_Context.Submit(MetalCommandContext::kWaitNone, false);
    }
    m_Context.WaitForSerial(serial);
    m_Context.RetireCompleted();
    serial = 0;
}

void GfxDeviceMetal::SetComputeBufferData(GfxBuffer* buffer, const void* data, uint32_t size, uint32_t offset)
{
    BufferMetal* b = static_cast<BufferMetal*>(buffer);
    if (b == nullptr || data == nullptr || b->GetVkBuffer() == VK_NULL_HANDLE)
        return;
    if (offset > b->desc.size || size > b->desc.size - offset)
        return;
    // Data and counter writes carry separate serials, so both are waited for before the CPU
    // writes; otherwise a GPU write still running could land on top of the new bytes.
    WaitForGPUWrite(*b, b->lastGPUWrite);
    WaitForGPUWrite(*b, b->lastCounterWrite);
    b->gpuWritten = 0;
    if (uint8_t* p = b->Map(b->dataOffset + offset, size))
    {
        std::memcpy(p, data, size);
        b->Unmap(size);
    }
}

void GfxDeviceMetal::GetComputeBufferData(GfxBuffer* buffer, void* destination, uint32_t size, uint32_t offset)
{
    BufferMetal* b = static_cast<BufferMetal*>(buffer);
    if (b == nullptr || destination == nullptr || b->GetVkBuffer() == VK_NULL_HANDLE)
        return;
    WaitForGPUWrite(*b, b->lastGPUWrite);
    b->gpuWritten = 0;
    // The read is limited by the page behind dataOffset. When the clamp leaves nothing, the
    // destination keeps its old content.
    const uint64_t count = ClampBufferRead(b->pageSize - b->dataOffset, offset, size);
    if (count > 0)
        std::memcpy(destination, b->current->contents + b->dataOffset + offset, size_t(count));
}

void GfxDeviceMetal::SetBufferCounterValue(GfxBuffer* buffer, uint32_t value)
{
    BufferMetal* b = static_cast<BufferMetal*>(buffer);
    if (b == nullptr || !b->hasCounter || b->GetVkBuffer() == VK_NULL_HANDLE)
        return;
    // The counter is the first 4 bytes of the page, ahead of the data at dataOffset, so waiting
    // for its own serial is what this write needs.
    WaitForGPUWrite(*b, b->lastCounterWrite);
    if (uint8_t* p = b->Map(0, 4))
    {
        std::memcpy(p, &value, 4);
        b->Unmap(4);
    }
}

void GfxDeviceMetal::CopyBufferCounterValue(GfxBuffer* source, GfxBuffer* destination, uint32_t offset)
{
    BufferMetal* s = static_cast<BufferMetal*>(source);
    BufferMetal* d = static_cast<BufferMetal*>(destination);
    if (s == nullptr || d == nullptr || s->GetVkBuffer() == VK_NULL_HANDLE || d->GetVkBuffer() == VK_NULL_HANDLE)
        return;
    // Four bytes must remain after the offset. With a page of 64 and data at 16, offset 44 leaves
    // exactly 4 and passes, while 48 leaves none and is refused.
    if (d->dataOffset + offset > d->pageSize || d->pageSize - d->dataOffset - offset < 4)
        return;
    // Vulkan does not allow buffer copies inside a render pass, so an open pass has to end before
    // the blit encoder is fetched.
    EndCurrentRenderPass();
    const VkCommandBuffer cmd = m_Context.GetBlitEncoder();
    if (cmd == VK_NULL_HANDLE)
        return;
    s->MarkUsed();
    d->MarkUsed();
    const VkBufferCopy region {0, d->dataOffset + offset, 4};
    vkCmdCopyBuffer(cmd, s->GetVkBuffer(), d->GetVkBuffer(), 1, &region);
    // The copy is part of the command buffer that will be submitted next, hence the submitted
    // serial plus one. WaitForGPUWrite uses it to decide whether to submit first.
    d->lastGPUWrite = m_Context.GetSubmittedSerial() + 1;
    d->gpuWritten = 1;
}

void GfxDeviceMetal::CopyBuffer(GfxBuffer* source, GfxBuffer* destination)
{
    BufferMetal* s = static_cast<BufferMetal*>(source);
    BufferMetal* d = static_cast<BufferMetal*>(destination);
    if (s == nullptr || d == nullptr || s == d || s->GetVkBuffer() == VK_NULL_HANDLE || d->GetVkBuffer() == VK_NULL_HANDLE)
        return;
    // Copies what fits in both buffers, counted from their data offsets, so a counter in front of
    // the data is neither read nor overwritten. A buffer copied onto itself was refused above,
    // since overlapping regions are not allowed.
    const uint64_t bytes = std::min(s->pageSize - s->dataOffset, d->pageSize - d->dataOffset);
    EndCurrentRenderPass();
    const VkCommandBuffer cmd = m_Context.GetBlitEncoder();
    if (cmd == VK_NULL_HANDLE || bytes == 0)
        return;
    s->MarkUsed();
    d->MarkUsed();
    const VkBufferCopy region {s->dataOffset, d->dataOffset, bytes};
    vkCmdCopyBuffer(cmd, s->GetVkBuffer(), d->GetVkBuffer(), 1, &region);
    // Later reads of the destination in this command buffer see the copy.
    VkMemoryBarrier barrier = MakeVk<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    // The host read bit is needed as well: waiting for completion alone does not make transfer
    // writes visible to a CPU read such as GetComputeBufferData.
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_HOST_BIT, 0, 1,
        &barrier, 0, nullptr, 0, nullptr);
    // Marks the destination as written by the commands now being recorded, so a later CPU read or
    // write of its data waits for this copy.
    d->lastGPUWrite = m_Context.GetSubmittedSerial() + 1;
    d->gpuWritten = 1;
}
