/*
 * Hands out GL buffers by kind and size and takes them back, delaying reuse until the GPU has
 * passed the frame that last used them. A user calls Acquire(), uploads or maps, calls MarkUsed()
 * when the GPU will read the buffer, and at the end Release(); a busy buffer waits in m_Pending
 * until AdvanceFrame() finds its frame completed and moves it to m_Free. GL storage is made
 * lazily, at the first upload, map or copy into it. BufferGLES sits on top and may swap its data
 * buffer before a write, so its GL name must not be kept across writes.
 */
#include "Runtime/GfxDevice/opengles/DataBuffersGLES.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
DataBuffersGLES* s_Pool = nullptr;

// Kinds whose pooled size must equal the request; Acquire() lets the sizes of the others vary.
bool IsExactKind(uint32_t kind) { return kind == 1 || kind == 5 || kind == 9; }
bool IsIndexKind(uint32_t kind) { return kind >= 4 && kind <= 6; }
bool IsVertexKind(uint32_t kind) { return kind <= 2; }
}

// Random write wins over the other targets, but only with compute available; otherwise the index,
// vertex and constant bits are tested in that order. An index buffer with a random-write bit and
// mode 1 gets kind 9 with compute and kind 5 without. Modes above 4 are treated like mode 1.
uint32_t ChooseDataBufferKind(const GfxBufferDesc& desc, bool computeAvailable)
{
    const uint32_t mode = desc.mode;
    if ((computeAvailable || !(desc.target & kGfxBufferTargetRandomWriteMask)) && (desc.target & kGfxBufferTargetRandomWriteMask))
        return 9;
    if (desc.target & kGfxBufferTargetIndex)
    {
        static const uint32_t kByMode[5] = {4, 5, 6, 5, 5};
        return mode < 5 ? kByMode[mode] : 5;
    }
    if (desc.target & kGfxBufferTargetVertex)
    {
        static const uint32_t kByMode[5] = {0, 1, 2, 3, 1};
        return mode < 5 ? kByMode[mode] : 1;
    }
    if (desc.target & kGfxBufferTargetConstant)
        return mode == 0 ? 7 : 8;
    return 0;
}

// --- DataBufferGLES -------------------------------------------------------

DataBufferGLES::DataBufferGLES(DataBuffersGLES& pool, uint64_t size, uint32_t kind)
    : m_Pool(pool), m_Size(size), m_Kind(kind), m_Usage(DataBuffersGLES::UsageForKind(kind))
{
}

DataBufferGLES::~DataBufferGLES()
{
    // The name is 0 when no storage was ever made or ForgetName() dropped it, and then there is
    // nothing to delete.
    if (m_Name != 0 && gApiGLES)
        gApiGLES->DeleteBuffer(m_Name);
}

// Going through GL_COPY_WRITE_BUFFER leaves the bindings that draws read alone.
// GL_ELEMENT_ARRAY_BUFFER in particular is part of the bound vertex array object, so an upload
// through it replaces that object's index buffer.
int32_t DataBufferGLES::BindTarget() const
{
    const GraphicsCapsGLES& caps = gApiGLES->GetCaps();
    if (IsIndexKind(m_Kind))
        return caps.useRequestedTargetForUploads ? kGLElementArrayBuffer : (caps.hasCopyBuffer ? kGLCopyWriteBuffer : kGLElementArrayBuffer);
    if (IsVertexKind(m_Kind))
        return caps.useRequestedTargetForUploads ? kGLArrayBuffer : (caps.hasCopyBuffer ? kGLCopyWriteBuffer : kGLArrayBuffer);
    return caps.hasCopyBuffer ? kGLCopyWriteBuffer : kGLArrayBuffer;
}

// On a buffer that already has a name this gives the same name new storage, and the old contents
// are gone. Null data leaves the new bytes undefined.
void DataBufferGLES::AllocateStorage(uint64_t size, const void* data)
{
    if (m_Name == 0 || m_Name == 0xFFFFFFFFu)
        gApiGLES->glGenBuffers(1, &m_Name);
    gApiGLES->BufferData(m_Name, BindTarget(), int64_t(size), data, m_Usage);
    m_Size = size;
    m_StorageFrame = m_Pool.GetCurrentFrame();
    m_StorageAllocated = 1;
}

void DataBufferGLES::Upload(uint64_t offset, uint64_t size, const void* data)
{
    if (!m_StorageAllocated)
    {
        // A first upload that covers the whole buffer allocates and fills it in one call. A
        // smaller one, such as 100 bytes into a size of 256, needs all 256 allocated first,
        // because BufferSubData can neither create nor grow storage.
        if (offset == 0 && size == m_Size)
        {
            AllocateStorage(m_Size, data);
            m_LastWriteFrame = m_Pool.GetCurrentFrame();
            return;
        }
        AllocateStorage(m_Size, nullptr);
    }
    if (data)
        gApiGLES->BufferSubData(m_Name, BindTarget(), int64_t(offset), int64_t(size), data);
    m_LastWriteFrame = m_Pool.GetCurrentFrame();
}

void* DataBufferGLES::Map(uint64_t offset, uint64_t size, uint32_t access)
{
    if (!m_StorageAllocated)
        AllocateStorage(m_Size, nullptr);
    // Kept for Unmap(), which must not stamp a write for a mapping that could only read.
    m_ReadOnlyMapping = (access & GL_MAP_READ_BIT) && !(access & GL_MAP_WRITE_BIT) ? 1 : 0;
    return gApiGLES->MapBufferRange(m_Name, BindTarget(), int64_t(offset), int64_t(size), access);
}

// GL counts this offset from the start of the mapping, not of the buffer, and accepts the call
// only for a range mapped with GL_MAP_FLUSH_EXPLICIT_BIT.
void DataBufferGLES::FlushMappedRange(uint64_t offset, uint64_t size)
{
    if (gApiGLES->GetCaps().hasMapBufferRange)
        gApiGLES->FlushMappedBufferRange(m_Name, BindTarget(), int64_t(offset), int64_t(size));
}

void DataBufferGLES::Unmap()
{
    gApiGLES->UnmapBuffer(m_Name, BindTarget());
    if (!m_ReadOnlyMapping)
        m_LastWriteFrame = m_Pool.GetCurrentFrame();
}

void DataBufferGLES::CopyFrom(DataBufferGLES& source, uint64_t sourceOffset, uint64_t destinationOffset, uint64_t size)
{
    if (!m_StorageAllocated)
        AllocateStorage(m_Size, nullptr);
    gApiGLES->CopyBufferSubData(source.m_Name, m_Name, int64_t(sourceOffset), int64_t(destinationOffset), int64_t(size));
    m_LastWriteFrame = m_Pool.GetCurrentFrame();
}

void DataBufferGLES::MarkWritten() { m_LastWriteFrame = m_Pool.GetCurrentFrame(); }
void DataBufferGLES::MarkUsed() { m_LastUseFrame = m_Pool.GetCurrentFrame(); }

bool DataBufferGLES::IsInFlight() const
{
    // With frame 10 current and frame 7 completed, a buffer used in frame 8 is in flight and one
    // used in frame 7 is not. A buffer never marked used has stamp 0, which no completed frame can
    // be below, so it is free at once.
    return m_LastUseFrame <= m_Pool.GetCurrentFrame() && m_Pool.GetLastCompletedFrame() < m_LastUseFrame;
}

// --- DataBuffersGLES ------------------------------------------------------

DataBuffersGLES& DataBuffersGLES::Get()
{
    if (s_Pool == nullptr)
        s_Pool = SEDGE_NEW(DataBuffersGLES, kMemGfxDevice)();
    return *s_Pool;
}

bool DataBuffersGLES::Exists() { return s_Pool != nullptr; }

void DataBuffersGLES::Destroy()
{
    if (s_Pool)
        SEDGE_DELETE(s_Pool, kMemGfxDevice);
}

DataBuffersGLES::~DataBuffersGLES()
{
    // Only buffers that were given back are in these lists, so owners have to release theirs
    // before the pool goes.
    for (DataBufferGLES* buffer : m_Pending)
        DestroyBuffer(buffer);
    for (auto& list : m_Free)
        for (auto& entry : list)
            DestroyBuffer(entry.second);
    if (gApiGLES && gApiGLES->glDeleteSync)
        for (const Fence& fence : m_Fences)
            gApiGLES->glDeleteSync(static_cast<GLsync>(fence.sync));
}

void DataBuffersGLES::DestroyBuffer(DataBufferGLES* buffer)
{
    SEDGE_DELETE(buffer, kMemGfxDevice);
}

uint32_t DataBuffersGLES::UsageForKind(uint32_t kind)
{
    // Indexed by kind: an added kind needs its hint at the same position and a larger kKindCount.
    static const uint32_t kUsage[kKindCount] = {GL_STATIC_DRAW, GL_DYNAMIC_DRAW, GL_STREAM_DRAW, GL_STATIC_COPY, GL_STATIC_DRAW,
        GL_DYNAMIC_DRAW, GL_STREAM_DRAW, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, GL_DYNAMIC_DRAW, GL_DYNAMIC_DRAW};
    if (kind < kKindCount)
        return kUsage[kind];
    PrintConsole("ERROR: Invalid DataBufferGLES usage: %d\n", int(kind));
    return GL_DYNAMIC_DRAW;
}

DataBufferGLES* DataBuffersGLES::Acquire(uint64_t size, uint32_t kind, bool zeroFill)
{
    if (kind >= kKindCount)
        kind = 8;
    const uint64_t minimum = gApiGLES ? uint64_t(gApiGLES->GetCaps().minBufferSize) : 64u;
    const bool exact = IsExactKind(kind);
    const uint64_t wanted = exact ? size : std::max(size, minimum);
    // A request of 1000 bytes with a minimum of 64 accepts free buffers from 1000 to 1500 bytes,
    // so one of 1200 is reused and one of 1600 is left for larger requests. lower_bound() finds
    // the smallest that fits. For exact kinds both limits equal size.
    const uint64_t largest = exact ? size : std::max(size * 3 / 2, minimum);
    auto& list = m_Free[kind];
    auto it = list.lower_bound(wanted);
    DataBufferGLES* buffer = nullptr;
    if (it != list.end() && it->first <= largest)
    {
        buffer = it->second;
        list.erase(it);
        // A reused buffer still holds its former owner's bytes. Only the requested size is
        // cleared; the excess of a larger buffer keeps old data.
        if (zeroFill && size > 0)
        {
            if (void* p = buffer->Map(0, size, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT))
                std::memset(p, 0, size_t(size));
            buffer->Unmap();
        }
        return buffer;
    }
    buffer = SEDGE_NEW(DataBufferGLES, kMemGfxDevice)(*this, wanted, kind);
    // Without zeroFill the new record goes out with neither GL name nor storage.
    if (zeroFill && wanted > 0)
    {
        buffer->AllocateStorage(wanted, nullptr);
        if (void* p = buffer->Map(0, wanted, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT))
            std::memset(p, 0, size_t(wanted));
        buffer->Unmap();
    }
    return buffer;
}

// From here on the pool owns the buffer and Trim() may destroy it, so the caller must drop its
// pointer. Null is accepted, which lets owners release slots they never filled.
void DataBuffersGLES::Release(DataBufferGLES* buffer)
{
    if (buffer == nullptr)
        return;
    if (!buffer->IsInFlight())
        m_Free[buffer->GetKind()].emplace(buffer->GetSize(), buffer);
    else
        m_Pending.push_back(buffer);
}

void DataBuffersGLES::AdvanceFrame()
{
    ApiGLES* api = gApiGLES;
    // Without fences completion is assumed: both counters step together and keep their starting
    // distance of 4 (ids 4 and 0), so a buffer used in frame 4 becomes free after four advances.
    if (api && api->GetCaps().isES3OrDesktop && api->glFenceSync)
    {
        while (!m_Fences.empty())
        {
            const Fence& fence = m_Fences.front();
            const GLenum result = api->glClientWaitSync(static_cast<GLsync>(fence.sync), 0, 0);
            // Fences are queued in frame order, so the first one not yet signaled ends the poll.
            // The zero timeout keeps this from waiting for the GPU.
            if (result != GL_ALREADY_SIGNALED)
                break;
            m_LastCompletedFrame = fence.frame;
            api->glDeleteSync(static_cast<GLsync>(fence.sync));
            m_Fences.pop_front();
        }
        // Inserted before the counter moves, so the fence follows the commands of the frame whose
        // id it carries.
        m_Fences.push_back(Fence {api->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0), m_CurrentFrame});
    }
    else
        ++m_LastCompletedFrame;
    ++m_CurrentFrame;
    for (size_t i = 0; i < m_Pending.size();)
    {
        DataBufferGLES* buffer = m_Pending[i];
        if (buffer->IsInFlight())
        {
            ++i;
            continue;
        }
        m_Free[buffer->GetKind()].emplace(buffer->GetSize(), buffer);
        // The last element fills the hole and i stays put, so the moved buffer is tested next.
        m_Pending[i] = m_Pending.back();
        m_Pending.pop_back();
    }
    if (m_CurrentFrame % 10 == 0)
        Trim();
}

void DataBuffersGLES::Trim()
{
    for (auto& list : m_Free)
        for (auto it = list.begin(); it != list.end();)
        {
            DataBufferGLES* buffer = it->second;
            const uint32_t age = m_CurrentFrame - buffer->GetLastUseFrame();
            // Larger buffers are given up sooner: 600000 bytes reach the cap of 50 and go after 9
            // unused frames, while 64 bytes weigh about 0.01 and stay for 59. A buffer never
            // marked used has stamp 0, so its age is the frame number itself.
            const float weight = std::min(float(buffer->GetSize()) * 0.00016666666f, 50.0f);
            if (weight + float(age) >= 59.0f && !buffer->IsInFlight())
            {
                DestroyBuffer(buffer);
                it = list.erase(it);
            }
            else
                ++it;
        }
}

// Reaches only free and pending buffers; those held by owners stay as they are. Forgetting the
// name first is what keeps the destructor from deleting a GL buffer.
void DataBuffersGLES::DropAll(bool forgetNames)
{
    auto drop = [&](DataBufferGLES* buffer) {
        if (forgetNames)
            buffer->ForgetName();
        DestroyBuffer(buffer);
    };
    for (DataBufferGLES* buffer : m_Pending)
        drop(buffer);
    m_Pending.clear();
    for (auto& list : m_Free)
    {
        for (auto& entry : list)
            drop(entry.second);
        list.clear();
    }
}

// --- BufferGLES -----------------------------------------------------------

namespace
{
std::atomic<uint64_t> s_LiveBuffers{0};
}

uint64_t BufferGLES::GetLiveCount() { return s_LiveBuffers.load(); }

BufferGLES::BufferGLES(const GfxBufferDesc& d, GfxDeviceGLES* owner) : device(owner), shadow(kMemDynamicArray)
{
    ++s_LiveBuffers;
    desc = d;
    kind = ChooseDataBufferKind(d, GetGraphicsCaps().SupportsCompute());
}

// A data buffer the GPU still reads outlives this object in the pool's pending list. The device
// forgets the compute registration while the compute state still exists.
BufferGLES::~BufferGLES()
{
    --s_LiveBuffers;
    DataBuffersGLES& pool = DataBuffersGLES::Get();
    pool.Release(data);
    pool.Release(counter);
    data = counter = nullptr;
    if (device)
        device->ForgetBuffer(this);
    if (compute)
    {
        if (device)
            device->ForgetComputeBuffer(this);
        SEDGE_DELETE(compute, kMemGfxDevice);
    }
}

// The old contents are not carried over, so a caller must rewrite them or copy them first, as
// UpdateRange() does. For random-write buffers a newly acquired data buffer starts zeroed.
void BufferGLES::EnsureDataBuffer(DataBufferGLES*& slot, uint64_t size, uint32_t dataKind)
{
    DataBuffersGLES& pool = DataBuffersGLES::Get();
    if (slot && (slot->GetSize() < size || slot->IsInFlight()))
    {
        pool.Release(slot);
        slot = nullptr;
    }
    if (slot == nullptr)
        slot = pool.Acquire(size, dataKind, IsRandomWrite());
    // Kind 3 gets its storage at once instead of at the first write, and keeps the larger size if
    // the pool gave it one.
    if (dataKind == 3 && !(slot->HasStorage() && slot->GetSize() >= size))
        slot->AllocateStorage(std::max(size, slot->GetSize()), nullptr);
}

void BufferGLES::Initialize(const void* contents)
{
    EnsureDataBuffer(data, desc.size, kind);
    if (desc.target & kGfxBufferTargetCounterMask)
        EnsureDataBuffer(counter, 4, 9);
    if (contents)
        data->Upload(0, desc.size, contents);
    // The test for an existing state keeps a second Initialize() from registering the buffer
    // again.
    if (IsRandomWrite() && compute == nullptr)
    {
        compute = SEDGE_NEW(ComputeBufferStateGLES, kMemGfxDevice)();
        if (device)
            device->RegisterComputeBuffer(this);
    }
}

void BufferGLES::Update(const void* contents)
{
    EnsureDataBuffer(data, desc.size, kind);
    data->Upload(0, desc.size, contents);
}

void BufferGLES::UpdateRange(const void* contents, uint64_t offset, uint64_t size)
{
    if (size == 0)
        size = desc.size;
    if (offset > desc.size || size > desc.size - offset)
        return;
    // A replaced (in-flight) buffer must not lose the bytes outside the range.
    DataBufferGLES* previous = data;
    const bool partial = offset != 0 || size != desc.size;
    if (previous && partial && (previous->IsInFlight() || previous->GetSize() < desc.size))
    {
        // Acquired before the old buffer is released, so the pool cannot hand the same one back.
        // The old bytes are copied by GL, then the new range goes on top: writing 100 bytes at
        // offset 50 of 256 keeps the other 156.
        DataBufferGLES* fresh = DataBuffersGLES::Get().Acquire(desc.size, kind, false);
        if (previous->HasStorage())
            fresh->CopyFrom(*previous, 0, 0, std::min(previous->GetSize(), desc.size));
        DataBuffersGLES::Get().Release(previous);
        data = fresh;
    }
    else
        EnsureDataBuffer(data, desc.size, kind);
    data->Upload(offset, size, contents);
}

// Each successful call is to be followed by EndWrite(), which relies on the offset and the mapped
// flag set here. With range mapping only modes 1, 2 and 4 can be written this way; without it each
// mode writes to the shadow copy.
void* BufferGLES::BeginWrite(uint64_t offset, uint64_t size)
{
    if (offset > desc.size)
        return nullptr;
    if (size == 0)
        size = desc.size - offset;
    if (size > desc.size - offset)
        return nullptr;
    if (gApiGLES->GetCaps().hasMapBufferRange)
    {
        void* p = nullptr;
        switch (desc.mode)
        {
            case 1:
                // The whole size, whatever the range: the dynamic geometry appends its
                // chunks at growing offsets, and storage sized to each chunk's end was
                // never the size of a pooled one (its kind takes exact sizes). A chunk
                // after the first one is written unsynchronized into the storage the
                // first one took: no draw has read that range since (the writer starts
                // again at offset 0 when it wraps, and that takes fresh storage).
                if (offset == 0 || data == nullptr || !data->HasStorage() || data->GetSize() < desc.size)
                    EnsureDataBuffer(data, desc.size, kind);
                p = data->Map(offset, size, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
                break;
            case 2:
                // Only a write at offset 0 may change storage. Later chunks have to land in the
                // storage that holds the earlier ones, even if it is in flight.
                if (offset == 0 || data == nullptr)
                    EnsureDataBuffer(data, desc.size, kind);
                p = data->Map(offset, size, GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
                break;
            // An existing buffer is kept even at offset 0 and while in flight. As the mapping is
            // unsynchronized, the writer itself must keep off ranges the GPU may still read.
            case 4:
                // The buffer may not exist yet: make it before mapping.
                if (data == nullptr)
                    EnsureDataBuffer(data, desc.size, kind);
                p = data->Map(offset, size, GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
                break;
            default:
                return nullptr;
        }
        if (p)
        {
            mapped = 1;
            writeOffset = offset;
        }
        return p;
    }
    // The shadow covers the whole buffer, so a write at any accepted offset fits.
    if (shadow.size() < desc.size)
        shadow.resize_initialized(size_t(desc.size), 0);
    writeOffset = offset;
    return shadow.data() + offset;
}

void BufferGLES::EndWrite(uint64_t bytesWritten)
{
    if (mapped)
    {
        // The 0 is relative to the mapping: after BeginWrite(512, 256), EndWrite(100) flushes
        // buffer bytes 512 to 611. The flush has to come before Unmap(), as bytes not flushed are
        // undefined afterwards.
        data->FlushMappedRange(0, bytesWritten);
        data->Unmap();
        mapped = 0;
        return;
    }
    if (shadow.size() < writeOffset + bytesWritten)
        return;
    EnsureDataBuffer(data, std::max<uint64_t>(writeOffset + bytesWritten, desc.size), kind);
    data->Upload(writeOffset, bytesWritten, shadow.data() + writeOffset);
    // Mode 0 gives the CPU copy back after the upload; other modes keep it for the next write.
    if (desc.mode == 0)
        shadow.clear_dealloc();
}
