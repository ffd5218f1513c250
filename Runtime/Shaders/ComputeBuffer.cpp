/*
 * Creates GPU buffers, keeps the live ComputeBuffer objects in a doubly linked list behind a
 * mutex, and moves script data into them. The constructor links the object and then asks the
 * device for the buffer; a refused size or failed creation leaves m_Buffer null, and the write,
 * counter and copy methods then do nothing. A script write enters at SetDataFromScript, which has
 * ValidateSetData check the buffer side, checks the array side itself and ends in SetData.
 * FindByID walks the list to turn an ID back into an object.
 */
#include "Runtime/Shaders/ComputeBuffer.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// Held while the head or the links change and while FindByID walks them. GetNextLive reads m_Next
// without it, so code walking the list by hand must keep buffers from coming and going meanwhile.
std::mutex s_LiveLock;
ComputeBuffer* s_FirstLive = nullptr;

std::string Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Formatted(const char* format, ...)
{
    // vsnprintf cuts the message at 511 characters and still terminates it.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// The largest byte size the device takes.
const uint64_t kMaxBufferBytes = 0xFFFFFFFFull;
}

ComputeBuffer::ComputeBuffer(uint64_t count, uint64_t stride, uint32_t type, uint32_t usage)
    : m_Count(count), m_Stride(stride), m_Type(type), m_Usage(usage)
{
    {
        // The inner block drops the lock before CreateGpuBuffer, so no device call runs under it.
        std::lock_guard<std::mutex> lock(s_LiveLock);
        m_Next = s_FirstLive;
        if (s_FirstLive)
            s_FirstLive->m_Previous = this;
        s_FirstLive = this;
    }
    CreateGpuBuffer();
}

ComputeBuffer::~ComputeBuffer()
{
    if (m_Buffer != nullptr && m_Device != nullptr)
    {
        m_Device->DeleteBuffer(m_Buffer);
        m_Device->FlushNativeResources(m_BufferID);
    }
    std::lock_guard<std::mutex> lock(s_LiveLock);
    // A node without a predecessor is the head, so s_FirstLive moves instead of a link.
    if (m_Previous)
        m_Previous->m_Next = m_Next;
    else if (s_FirstLive == this)
        s_FirstLive = m_Next;
    if (m_Next)
        m_Next->m_Previous = m_Previous;
}

uint32_t ComputeBuffer::TargetFlags(uint32_t type)
{
    uint32_t target = 0;
    if (type & kComputeBufferRaw) target |= 0x20;
    if (type & kComputeBufferAppend) target |= 0x40;
    if (type & kComputeBufferCounter) target |= 0x80;
    if (type & kComputeBufferConstant) target |= 0x200;
    if (type & kComputeBufferStructured) target |= 0x10;
    if (type & kComputeBufferIndirectArguments) target |= 0x100;
    // Without a raw, constant or indirect bit the buffer counts as structured: type 0 gives 0x10
    // and append alone gives 0x50.
    if ((type & (kComputeBufferRaw | kComputeBufferConstant | kComputeBufferIndirectArguments)) == 0)
        target |= 0x10;
    return target;
}

// Dividing the limit by the stride tests the size without forming the product: at stride 16 the
// largest accepted count is 268435455.
void ComputeBuffer::CreateGpuBuffer()
{
    GfxDevice* device = GetGpuProgramMainDevice();
    // The size product is checked in 64 bits: a wrapped size would make a small buffer.
    if (device == nullptr || m_Stride == 0 || m_Count > kMaxBufferBytes / m_Stride)
        return;
    // Taken before CreateBuffer, so a failed creation leaves a buffer that FindByID finds but
    // whose GfxBuffer is null.
    if (m_BufferID == 0)
        m_BufferID = device->GenerateUniqueID();
    GfxBufferDesc desc;
    desc.size = m_Count * m_Stride;
    desc.stride = uint32_t(m_Stride);
    desc.target = TargetFlags(m_Type);
    desc.usage = m_Usage;
    desc.mode = 0;
    m_Buffer = device->CreateBuffer(desc);
    if (m_Buffer == nullptr)
        return;
    // Set only on success, so a non-null m_Buffer implies a non-null m_Device; SetData,
    // SetCounterValue and CopyCount rely on that.
    m_Device = device;
    device->UpdateBuffer(m_Buffer, nullptr, 0);
}

// With stride 16 and 4-byte elements, start 8 and count 8 give offset 32 and return 32; start 2
// gives offset 8 and is refused.
uint64_t ComputeBuffer::ValidateSetData(const ComputeBuffer& buffer, int64_t bufferStartIndex, int64_t elementCount,
    int64_t elementSize, const char* caller, std::string& error)
{
    const uint64_t stride = buffer.m_Stride;
    if (stride == 0)
    {
        error = Formatted("%s : Compute Buffer stride is 0", caller);
        return 0;
    }
    // Either size may be the multiple: 4 against 16 passes, 12 against 16 fails. Refusing sizes
    // below 1 first also keeps the divisions below from dividing by zero.
    if (elementSize <= 0 || (uint64_t(elementSize) % stride != 0 && stride % uint64_t(elementSize) != 0))
    {
        error = Formatted("%s : One of C# data stride (%lld bytes) and Compute Buffer stride (%llu bytes) should be multiple of other.",
            caller, (long long)elementSize, (unsigned long long)stride);
        return 0;
    }
    // Negative indices and counts, and products past 64 bits, name no bytes of the buffer.
    const uint64_t bufferBytes = buffer.m_Count > UINT64_MAX / stride ? UINT64_MAX : buffer.m_Count * stride;
    const bool inRange = bufferStartIndex >= 0 && elementCount >= 0 &&
        uint64_t(bufferStartIndex) <= UINT64_MAX / uint64_t(elementSize) &&
        uint64_t(elementCount) <= UINT64_MAX / uint64_t(elementSize);
    const uint64_t offset = inRange ? uint64_t(bufferStartIndex) * uint64_t(elementSize) : UINT64_MAX;
    const uint64_t bytes = inRange ? uint64_t(elementCount) * uint64_t(elementSize) : UINT64_MAX;
    if (inRange && offset % stride != 0)
    {
        error = Formatted("%s : Compute Buffer offset (%llu bytes) is not integer multiple of Compute Buffer stride (%llu bytes).",
            caller, (unsigned long long)offset, (unsigned long long)stride);
        return 0;
    }
    // The remainder is formed only once offset is known to fit, so neither side can wrap: at
    // offset 1584 of 1600 bytes, 16 remain.
    if (!inRange || offset > bufferBytes || bytes > bufferBytes - offset)
    {
        // The products as the script sees them, held at the 64-bit limit when they pass it.
        int64_t shownBytes = 0, shownOffset = 0;
        if (__builtin_mul_overflow(elementCount, elementSize, &shownBytes))
            shownBytes = INT64_MAX;
        if (__builtin_mul_overflow(bufferStartIndex, elementSize, &shownOffset))
            shownOffset = INT64_MAX;
        error = Formatted("%s : Accessing %lld bytes at offset %lld for Compute Buffer of size %llu bytes is not possible.",
            caller, (long long)shownBytes, (long long)shownOffset, (unsigned long long)bufferBytes);
        return 0;
    }
    if (bytes % stride != 0)
    {
        error = Formatted("%s : Data size (%llu bytes) is not integer multiple of Compute Buffer stride (%llu bytes).",
            caller, (unsigned long long)bytes, (unsigned long long)stride);
        return 0;
    }
    return bytes;
}

bool ComputeBuffer::SetDataFromScript(const void* arrayData, int64_t arrayLength, int64_t managedStartIndex,
    int64_t bufferStartIndex, int64_t elementCount, int64_t elementSize, std::string& error)
{
    const char* caller = "ComputeBuffer.SetData()";
    const uint64_t bytes = ValidateSetData(*this, bufferStartIndex, elementCount, elementSize, caller, error);
    // An element count of 0 also yields 0 bytes, so only a filled error marks failure; the caller
    // must pass it in empty.
    if (bytes == 0 && !error.empty())
        return false;
    // The script's own array must hold the elements it hands over.
    if (managedStartIndex < 0 || arrayLength < 0 || managedStartIndex > arrayLength ||
        elementCount > arrayLength - managedStartIndex)
    {
        error = Formatted("%s : Bad indices/count arguments (managedBufferStartIndex:%lld computeBufferStartIndex:%lld count:%lld)",
            caller, (long long)managedStartIndex, (long long)bufferStartIndex, (long long)elementCount);
        return false;
    }
    // Validation has bounded the buffer offset, so that product cannot wrap. Zero bytes or a null
    // array succeed without a copy.
    if (bytes != 0 && arrayData != nullptr)
        SetData(static_cast<const uint8_t*>(arrayData) + uint64_t(managedStartIndex) * uint64_t(elementSize), bytes,
            uint64_t(bufferStartIndex) * uint64_t(elementSize));
    return true;
}

void ComputeBuffer::SetData(const void* data, uint64_t byteCount, uint64_t byteOffset)
{
    // These limits make the 32-bit casts lossless. The buffer's own size is not consulted, so a
    // direct caller must keep the range inside it.
    if (data == nullptr || byteCount == 0 || m_Buffer == nullptr || byteOffset > kMaxBufferBytes ||
        byteCount > kMaxBufferBytes - byteOffset)
        return;
    m_Device->SetComputeBufferData(m_Buffer, data, uint32_t(byteCount), uint32_t(byteOffset));
}

void ComputeBuffer::SetCounterValue(uint32_t value)
{
    if (m_Buffer != nullptr && (m_Type & (kComputeBufferAppend | kComputeBufferCounter)) != 0)
        m_Device->SetBufferCounterValue(m_Buffer, value);
}

void ComputeBuffer::CopyCount(ComputeBuffer* source, ComputeBuffer* destination, uint32_t destinationOffset)
{
    if (source == nullptr || destination == nullptr || source->m_Buffer == nullptr || destination->m_Buffer == nullptr)
        return;
    if (destinationOffset % 4 != 0)
    {
        WarningString("dstOffsetBytes must be a multiple of 4");
        return;
    }
    // The counter belongs to the source, so only its type is tested.
    if ((source->m_Type & (kComputeBufferAppend | kComputeBufferCounter)) != 0)
        source->m_Device->CopyBufferCounterValue(source->m_Buffer, destination->m_Buffer, destinationOffset);
}

ComputeBuffer* ComputeBuffer::GetFirstLive()
{
    std::lock_guard<std::mutex> lock(s_LiveLock);
    return s_FirstLive;
}

ComputeBuffer* ComputeBuffer::FindByID(uint32_t id)
{
    // 0 marks a buffer that never got an ID; searching for it would match such a buffer.
    if (id == 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(s_LiveLock);
    for (ComputeBuffer* b = s_FirstLive; b != nullptr; b = b->m_Next)
        if (b->m_BufferID == id)
            return b;
    return nullptr;
}
