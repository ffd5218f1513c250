/*
 * Hands out room in GPU buffers for geometry that is written on the CPU and drawn soon after.
 * GetChunk reserves and maps a piece of the calling thread's buffers, ReleaseChunk ends the writes
 * with the counts really used and turns quads into triangles, and DrawChunk draws from the state
 * those two left, so the calls come in that order. Reservations live in one record per thread; the
 * records are also linked on a shared stack, so that a device can take its buffers out of them. A
 * separate process-wide pool lends whole buffers until they are recycled at the end of a frame.
 */
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/Camera/Skybox.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Threads/AtomicStack.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Decided once for the process, by the first thread that has to create a buffer.
// ReserveGeometryBuffer tests for append alone, so another value makes chunks start at the front.
std::atomic<uint32_t> s_Mode{kGeometryBufferModeUndecided};
// Set on a thread's first use. A reset empties the record but does not free it, so the pointer
// stays good afterwards.
thread_local ThreadGeometryBuffers* t_Buffers = nullptr;

// Every thread's record, so that all of them can be reset.
AtomicStack& AllThreadBuffers()
{
    static AtomicStack* stack = CreateAtomicStack();
    return *stack;
}

// Unlike the thread records, this pool is one for the whole process and is changed without a lock,
// so its users have to take turns. A handle sits in inUse from its allocation until the recycle,
// then in the free list of its target.
struct TemporaryBuffers
{
    dynamic_array<GeometryBufferHandle> inUse{kMemGfxDevice};
    dynamic_array<GeometryBufferHandle> freeVertex{kMemGfxDevice};
    dynamic_array<GeometryBufferHandle> freeIndex{kMemGfxDevice};
};
TemporaryBuffers& Temporaries()
{
    static TemporaryBuffers* buffers = new TemporaryBuffers();
    return *buffers;
}

// The answer picks the restart mode in DecideMode and also tells users to take temporary buffers,
// so a renderer added here changes both.
bool IsRestartRenderer(int32_t renderer)
{
    switch (renderer)
    {
        case 13: case 16: case 18: case 21: case 22: case 23: return true;
        default: return false;
    }
}

// Works for multiples that are not powers of two, as vertex strides may be: 100 rounded up to 12
// is (100 + 11) / 12 * 12 = 108. A multiple of 0 returns the value unchanged instead of dividing
// by zero.
uint64_t RoundUp(uint64_t value, uint64_t multiple)
{
    return multiple == 0 ? value : (value + multiple - 1) / multiple * multiple;
}

// The device may back the buffer with per-frame scratch memory: `handle.scratch` then
// receives its allocator and every reservation takes a fresh chunk.
void CreateGeometryBuffer(GfxDevice& device, GeometryBufferHandle& handle, uint32_t target, uint64_t bytes, uint32_t stride)
{
    const bool vertex = target == kGfxBufferTargetVertex;
    // A vertex request of 100 bytes gets the minimum of 0x100000, and one of 0x100001 gets the
    // next granule, 0x110000. The slack lets later, slightly larger requests fit without a new
    // buffer.
    const uint64_t size = RoundUp(std::max<uint64_t>(bytes, vertex ? kGeometryMinVertexBufferBytes : kGeometryMinIndexBufferBytes),
        vertex ? kGeometryVertexBufferGranule : kGeometryIndexBufferGranule);
    DynamicVBOScratchMemory* scratch = nullptr;
    handle.buffer = device.CreateBufferWithScratchMemory(&scratch, size, target);
    handle.scratch = scratch;
    if (handle.buffer != nullptr)
        handle.buffer->desc.stride = stride;
}

void DecideMode(GfxDevice& device)
{
    uint32_t expected = kGeometryBufferModeUndecided;
    // The exchange lets one caller through. A later device leaves the mode as it is, even if its
    // renderer would have chosen the other one.
    if (s_Mode.compare_exchange_strong(expected, kGeometryBufferModeAppend))
    {
        if (IsRestartRenderer(device.GetRenderer()))
            s_Mode.store(kGeometryBufferModeRestart);
    }
}
}

ThreadGeometryBuffers& GetThreadGeometryBuffers()
{
    if (t_Buffers == nullptr)
    {
        t_Buffers = SEDGE_NEW(ThreadGeometryBuffers, kMemGfxDevice)();
        // Pushed once, at creation, and from then on reachable by ResetThreadGeometryBuffers,
        // which can run on another thread.
        AllThreadBuffers().Push(&t_Buffers->link);
    }
    return *t_Buffers;
}

GeometryBufferMode GetGeometryBufferMode()
{
    return GeometryBufferMode(s_Mode.load(std::memory_order_relaxed));
}

// The result is left in the thread's record: the chunk offset tells where the write begins, the
// end where the next append may begin. A request of zero bytes returns with the earlier chunk
// still recorded, and a failed creation leaves the buffer null for the caller to notice.
void ReserveGeometryBuffer(GfxDevice& device, uint32_t target, uint32_t count, uint32_t stride)
{
    // Widened before multiplying: 0x10000 vertices of 0x10000 bytes would wrap to 0 in 32 bits.
    const uint64_t bytes = uint64_t(count) * stride;
    if (bytes == 0)
        return;
    ThreadGeometryBuffers& t = GetThreadGeometryBuffers();
    const bool vertex = target == kGfxBufferTargetVertex;
    GeometryBufferHandle& handle = vertex ? t.vertexBuffer : t.indexBuffer;
    uint64_t& chunk = vertex ? t.vertexChunkOffset : t.indexChunkOffset;
    uint64_t& end = vertex ? t.vertexEnd : t.indexEnd;
    // A buffer of another device is that device's to delete; this one gets its own.
    if (handle.buffer != nullptr && handle.device != &device)
        ReleaseGeometryBufferHandle(*handle.device, handle);
    if (handle.buffer == nullptr)
    {
        DecideMode(device);
        CreateGeometryBuffer(device, handle, target, bytes, stride);
        handle.target = target;
        handle.device = &device;
        // Nothing has been appended to the new buffer; the end of the old one would push the first
        // chunk back for no reason.
        end = 0;
    }
    if (handle.buffer == nullptr)
        return;
    if (handle.scratch != nullptr)
    {
        // A failed chunk leaves the buffer without memory: the write that follows fails.
        device.AllocateFromScratch(static_cast<DynamicVBOScratchMemory*>(handle.scratch), handle.buffer,
            uint32_t(std::min<uint64_t>(bytes, UINT32_MAX)));
        chunk = 0;
        end = bytes;
        return;
    }
    if (GetGeometryBufferMode() == kGeometryBufferModeAppend)
    {
        // The chunk starts on a multiple of the stride because draws address it by vertex number,
        // not by byte. With the end at 100 and a stride of 32 it starts at byte 128, which
        // DrawChunk turns into first vertex 4. If it does not fit, the buffer is used again from
        // the front.
        const uint64_t offset = RoundUp(end, stride);
        if (offset + bytes <= handle.buffer->GetSize())
        {
            chunk = offset;
            end = offset + bytes;
            return;
        }
    }
    if (bytes > handle.buffer->GetSize())
    {
        // Nothing is copied over, since each chunk is written anew. Buffers with scratch memory
        // returned earlier, so there is no allocator to free along with this one, and the handle's
        // device and target still hold for the new buffer.
        device.DeleteBuffer(handle.buffer);
        CreateGeometryBuffer(device, handle, target, bytes, stride);
    }
    chunk = 0;
    end = bytes;
}

// Returns a snapshot of the thread's handle, with a null buffer when creation failed. The snapshot
// goes stale once a later reservation replaces the buffer by a larger one.
GeometryBufferHandle GetGeometryBufferHandle(GfxDevice& device, uint32_t target, uint32_t count, uint32_t stride)
{
    ReserveGeometryBuffer(device, target, count, stride);
    GeometryBufferHandle handle;
    handle.target = target;
    return ResolveGeometryBufferHandle(handle);
}

// A shared handle stands for its target only, and the buffer is looked up in the calling thread's
// record. Resolving the same handle on another thread therefore gives that thread's buffer.
// Temporary handles carry their own buffer and come back unchanged.
GeometryBufferHandle ResolveGeometryBufferHandle(const GeometryBufferHandle& handle)
{
    if (handle.temporary || handle.target == 0)
        return handle;
    const ThreadGeometryBuffers& t = GetThreadGeometryBuffers();
    GeometryBufferHandle out = handle.target == kGfxBufferTargetVertex ? t.vertexBuffer : t.indexBuffer;
    out.temporary = false;
    out.target = handle.target;
    return out;
}

// For a shared handle this is the latest reservation of the calling thread, so it has to be read
// before the thread reserves again. A temporary buffer belongs to one user from byte 0.
uint64_t GetGeometryBufferOffset(const GeometryBufferHandle& handle)
{
    if (handle.temporary || handle.target == 0)
        return 0;
    const ThreadGeometryBuffers& t = GetThreadGeometryBuffers();
    return handle.target == kGfxBufferTargetVertex ? t.vertexChunkOffset : t.indexChunkOffset;
}

bool UsesTemporaryGeometryBuffers(const GfxDevice& device)
{
    return IsRestartRenderer(device.GetRenderer());
}

GeometryBufferHandle AllocateTemporaryGeometryBuffer(GfxDevice& device, uint32_t target, size_t size)
{
    const bool vertex = target == kGfxBufferTargetVertex;
    // Rounding makes requests of similar size equal, so that they can take over each other's
    // buffers: index requests of 100 and of 2,000 bytes both become 0x800.
    size = size_t(RoundUp(size, vertex ? kGeometryVertexBufferGranule : kGeometryIndexBufferGranule));
    TemporaryBuffers& temporaries = Temporaries();
    dynamic_array<GeometryBufferHandle>& freeList = vertex ? temporaries.freeVertex : temporaries.freeIndex;
    GeometryBufferHandle handle;
    handle.temporary = true;
    handle.target = target;
    // A free buffer of the same size (any size when it borrows scratch memory) first; otherwise a new one.
    for (size_t i = freeList.size(); i-- > 0;)
        if (freeList[i].buffer != nullptr && freeList[i].device == &device &&
            (freeList[i].scratch != nullptr || freeList[i].buffer->GetSize() == size))
        {
            // The whole handle is taken over, with its device and scratch allocator. The loop ends
            // right after the erase, so the shifted list is not walked any further.
            handle = freeList[i];
            freeList.erase(freeList.begin() + i);
            break;
        }
    if (handle.buffer == nullptr)
    {
        DynamicVBOScratchMemory* scratch = nullptr;
        handle.buffer = device.CreateBufferWithScratchMemory(&scratch, size, target);
        handle.scratch = scratch;
        handle.device = &device;
    }
    if (handle.scratch != nullptr)
        device.AllocateFromScratch(static_cast<DynamicVBOScratchMemory*>(handle.scratch), handle.buffer, uint32_t(std::min<size_t>(size, UINT32_MAX)));
    temporaries.inUse.push_back(handle);
    return handle;
}

// Handles of all devices go back, as the argument is not looked at. From here on a buffer may be
// handed out again, so handles taken before this call must no longer be written or drawn.
void RecycleTemporaryGeometryBuffers(GfxDevice&)
{
    TemporaryBuffers& temporaries = Temporaries();
    for (GeometryBufferHandle& handle : temporaries.inUse)
    {
        handle.mappedData = nullptr;
        (handle.target == kGfxBufferTargetVertex ? temporaries.freeVertex : temporaries.freeIndex).push_back(handle);
    }
    temporaries.inUse.clear();
}

// An empty handle may be passed, because deleting a null scratch pointer does nothing. Resetting
// the handle makes a second release harmless.
void ReleaseGeometryBufferHandle(GfxDevice& device, GeometryBufferHandle& handle)
{
    if (handle.buffer != nullptr)
        device.DeleteBuffer(handle.buffer);
    delete static_cast<DynamicVBOScratchMemory*>(handle.scratch);
    handle = GeometryBufferHandle();
}

void ReleaseAllGeometryBuffers(GfxDevice& device)
{
    // Moves the buffers in use onto the free lists first, so that the loop below reaches them too.
    RecycleTemporaryGeometryBuffers(device);
    TemporaryBuffers& temporaries = Temporaries();
    for (dynamic_array<GeometryBufferHandle>* list : {&temporaries.freeVertex, &temporaries.freeIndex})
    {
        // Compacts the list in place: handles of other devices slide forward over the released
        // ones and keep their order.
        size_t kept = 0;
        for (GeometryBufferHandle& handle : *list)
        {
            if (handle.device == &device)
                ReleaseGeometryBufferHandle(device, handle);
            else
                (*list)[kept++] = handle;
        }
        list->resize_uninitialized(kept);
        if (kept == 0)
            list->clear_dealloc();
    }
    ResetThreadGeometryBuffers(device);
}

// Takes the whole stack at once and pushes each record back, so that it stays registered for the
// next reset. The records of other threads are written without a lock, so those threads must not
// reserve or write geometry meanwhile.
void ResetThreadGeometryBuffers(GfxDevice& device)
{
    AtomicStack& all = AllThreadBuffers();
    AtomicNode* node = all.PopAll();
    while (node != nullptr)
    {
        // Read before the record is pushed back, since the push gives the link a new successor.
        AtomicNode* next = node->Next();
        // The cast relies on `link` being the first member of ThreadGeometryBuffers.
        ThreadGeometryBuffers* t = reinterpret_cast<ThreadGeometryBuffers*>(node);
        if (t->vertexBuffer.device == &device || t->vertexBuffer.buffer == nullptr)
        {
            ReleaseGeometryBufferHandle(device, t->vertexBuffer);
            t->vertexChunkOffset = t->vertexEnd = 0;
        }
        if (t->indexBuffer.device == &device || t->indexBuffer.buffer == nullptr)
        {
            ReleaseGeometryBufferHandle(device, t->indexBuffer);
            t->indexChunkOffset = t->indexEnd = 0;
        }
        all.Push(&t->link);
        node = next;
    }
}

// Quad 0,1,2,3 becomes the triangles 0,1,2 and 0,2,3, which run the same way round. Ten indices
// hold two whole quads, so 12 are written and the last two are ignored.
uint32_t ConvertQuadsToTriangles(const uint16_t* quadIndices, uint32_t quadIndexCount, uint16_t* out)
{
    const uint32_t quads = quadIndexCount / 4;
    for (uint32_t q = 0; q < quads; ++q, out += 6)
    {
        uint16_t i[4];
        // Generated numbers fit 16 bits because ConvertQuads caps a list without caller indices at
        // kMaxQuadIndicesPerDraw.
        for (int k = 0; k < 4; ++k)
            i[k] = quadIndices != nullptr ? quadIndices[q * 4 + k] : uint16_t(q * 4 + k);
        out[0] = i[0];
        out[1] = i[1];
        out[2] = i[2];
        out[3] = i[0];
        out[4] = i[2];
        out[5] = i[3];
    }
    return quads * 6;
}

// On failure both pointers are null and the topology is -1, which makes a later DrawChunk do
// nothing. `outIndices` may be null, `outVertices` may not.
bool GeometryDynamicVBO::GetChunk(uint32_t vertexStride, uint32_t maxVertices, uint32_t indexStride, uint32_t maxIndices,
    int32_t topology, void** outVertices, void** outIndices)
{
    *outVertices = nullptr;
    if (outIndices != nullptr)
        *outIndices = nullptr;
    m_VertexChunk = m_IndexChunk = GeometryBufferHandle();
    m_Chunk = DynamicVBOChunkState();
    m_Chunk.vertexStride = vertexStride;
    m_Chunk.indexStride = indexStride;
    m_Chunk.vertexCount = maxVertices;
    m_Chunk.indexCount = maxIndices;
    m_Chunk.topology = topology;
    m_Indexed = maxIndices != 0;
    m_QuadsFromVertices = m_CallerQuads = false;
    m_QuadIndices.clear();
    uint64_t indexBytes = uint64_t(maxIndices) * indexStride;
    bool ok = true;
    if (topology == kPrimitiveQuads)
    {
        // Quads are kept on the CPU and written as triangles on release.
        ok = indexStride == 2 || maxIndices == 0;
        if (ok && maxIndices != 0)
        {
            m_QuadIndices.resize_uninitialized(maxIndices);
            m_Chunk.indexWritePointer = reinterpret_cast<uint8_t*>(m_QuadIndices.data());
            if (outIndices != nullptr)
                *outIndices = m_QuadIndices.data();
        }
        // Keeps the index block below from mapping GPU memory; ConvertQuads reserves it once the
        // real count is known.
        indexBytes = 0;
    }
    const uint64_t vertexBytes = uint64_t(maxVertices) * vertexStride;
    if (ok && vertexBytes != 0)
    {
        m_VertexChunk = GetGeometryBufferHandle(m_Device, kGfxBufferTargetVertex, maxVertices, vertexStride);
        m_VertexChunkOffset = GetGeometryBufferOffset(m_VertexChunk);
        *outVertices = m_VertexChunk.buffer ? m_Device.BeginBufferWrite(m_VertexChunk.buffer, m_VertexChunkOffset, vertexBytes) : nullptr;
        ok = *outVertices != nullptr;
    }
    if (ok && indexBytes != 0)
    {
        m_IndexChunk = GetGeometryBufferHandle(m_Device, kGfxBufferTargetIndex, maxIndices, indexStride);
        m_IndexChunkOffset = GetGeometryBufferOffset(m_IndexChunk);
        void* indices = m_IndexChunk.buffer ? m_Device.BeginBufferWrite(m_IndexChunk.buffer, m_IndexChunkOffset, indexBytes) : nullptr;
        if (outIndices != nullptr)
            *outIndices = indices;
        ok = indices != nullptr;
    }
    if (!ok)
    {
        // Ends a vertex write that had begun before the index part failed. With counts of zero the
        // quad conversion stops early as well.
        ReleaseChunk(0, 0);
        m_VertexChunk = m_IndexChunk = GeometryBufferHandle();
        m_Chunk.topology = -1;
        m_Indexed = false;
        *outVertices = nullptr;
        if (outIndices != nullptr)
            *outIndices = nullptr;
        return false;
    }
    m_Chunk.vertexBuffer = m_VertexChunk.buffer;
    m_Chunk.vertexOffset = m_VertexChunkOffset;
    m_Chunk.indexBuffer = m_IndexChunk.buffer;
    m_Chunk.indexOffset = m_IndexChunkOffset;
    // Geometry jobs write through the chunk state: the chunk is already mapped.
    m_Chunk.vertexWritePointer = static_cast<uint8_t*>(*outVertices);
    if (outIndices != nullptr)
        m_Chunk.indexWritePointer = static_cast<uint8_t*>(*outIndices);
    return true;
}

void GeometryDynamicVBO::ConvertQuads(uint32_t vertices, uint32_t indices)
{
    const bool fromCaller = !m_QuadIndices.empty();
    // Caller lists are converted whole (drawn in pieces); vertex-only quads need
    // the indices of one batch, which every batch reuses with a moved base vertex.
    const uint32_t count = fromCaller ? std::min<uint32_t>(indices, uint32_t(m_QuadIndices.size()))
                                      : std::min<uint32_t>(vertices, kMaxQuadIndicesPerDraw);
    const uint32_t quads = count / 4;
    m_Chunk.indexCount = 0;
    m_Chunk.topology = kPrimitiveTriangles;
    m_QuadsFromVertices = !fromCaller;
    m_CallerQuads = fromCaller;
    if (quads == 0)
        return;
    m_IndexChunk = GetGeometryBufferHandle(m_Device, kGfxBufferTargetIndex, quads * 6, 2);
    m_IndexChunkOffset = GetGeometryBufferOffset(m_IndexChunk);
    uint16_t* out = m_IndexChunk.buffer ? static_cast<uint16_t*>(
        m_Device.BeginBufferWrite(m_IndexChunk.buffer, m_IndexChunkOffset, uint64_t(quads) * 12)) : nullptr;
    if (out == nullptr)
        return;
    const uint32_t written = ConvertQuadsToTriangles(fromCaller ? m_QuadIndices.data() : nullptr, count, out);
    m_Device.EndBufferWrite(m_IndexChunk.buffer, uint64_t(written) * 2);
    m_Chunk.indexBuffer = m_IndexChunk.buffer;
    m_Chunk.indexOffset = m_IndexChunkOffset;
    m_Chunk.indexStride = 2;
    // For quads without caller indices this counts all batches and can exceed what was written:
    // 40,000 vertices give 60,000 here, while the buffer holds the 24,576 indices of one batch.
    // DrawChunk works out each batch's count itself.
    m_Chunk.indexCount = fromCaller ? written : vertices / 4 * 6;
    m_Indexed = true;
}

// The counts may be lower than those asked for in GetChunk. For quads the index chunk is still
// empty at this point, so only the vertex write is ended here; ConvertQuads then reserves, maps
// and ends an index chunk of its own.
void GeometryDynamicVBO::ReleaseChunk(uint32_t vertices, uint32_t indices)
{
    m_Chunk.vertexCount = vertices;
    m_Chunk.indexCount = indices;
    if (m_VertexChunk.buffer != nullptr)
        m_Device.EndBufferWrite(m_VertexChunk.buffer, uint64_t(vertices) * m_Chunk.vertexStride);
    if (m_IndexChunk.buffer != nullptr)
        m_Device.EndBufferWrite(m_IndexChunk.buffer, uint64_t(indices) * m_Chunk.indexStride);
    if (m_Chunk.topology == kPrimitiveQuads)
        ConvertQuads(vertices, indices);
    // Cleared only now, because the conversion reads the list.
    m_QuadIndices.clear();
    m_Chunk.vertexWritePointer = m_Chunk.indexWritePointer = nullptr;
}

void GeometryDynamicVBO::DrawChunk(VertexDeclaration* declaration)
{
    if (m_Chunk.topology < 0 || m_Chunk.vertexCount == 0 || m_VertexChunk.buffer == nullptr)
        return;
    if (m_Indexed && (m_Chunk.indexCount == 0 || m_Chunk.indexBuffer == nullptr))
        return;
    const uint32_t stride = m_Chunk.vertexStride;
    // The reservation already put the chunk on a multiple of the stride, so rounding up changes
    // nothing there. A stride of 0 is replaced by 1 for the division.
    const uint32_t firstVertex = uint32_t((m_VertexChunkOffset + (stride ? stride : 1) - 1) / (stride ? stride : 1));
    GfxBuffer* stream = m_VertexChunk.buffer;
    DrawBuffersRange range;
    range.topology = m_Chunk.topology;
    range.instanceCount = 1;
    if (!m_Indexed)
    {
        range.firstVertex = firstVertex;
        range.vertexCount = m_Chunk.vertexCount;
        m_Device.DrawBuffers(nullptr, &stream, &stride, 1, &range, 1, declaration);
        return;
    }
    const uint32_t indexBytes = m_Chunk.indexStride;
    if (m_QuadsFromVertices)
    {
        // Batches of at most 16,384 vertices over the one batch of converted indices.
        for (uint32_t done = 0; done + 4 <= m_Chunk.vertexCount;)
        {
            // 40,000 vertices are drawn as 16,384, 16,384 and 7,232. The moving base vertex lets
            // the same indices serve each batch, and fewer than four leftover vertices end the
            // loop.
            const uint32_t batch = std::min<uint32_t>(m_Chunk.vertexCount - done, kMaxQuadIndicesPerDraw) / 4 * 4;
            range.firstIndexByte = uint32_t(m_IndexChunkOffset);
            range.indexCount = batch / 4 * 6;
            range.baseVertex = int32_t(firstVertex + done);
            range.vertexCount = batch;
            m_Device.DrawBuffers(m_Chunk.indexBuffer, &stream, &stride, 1, &range, 1, declaration);
            done += batch;
        }
        return;
    }
    // Converted caller quads: long lists in pieces, nothing cut; other lists in one draw.
    const uint32_t piece = m_CallerQuads ? uint32_t(kMaxQuadIndicesPerDraw) / 4 * 6 : m_Chunk.indexCount;
    // A piece of caller quads is 24,576 indices, a multiple of 6, so no quad is split between two
    // draws.
    for (uint32_t first = 0; first < m_Chunk.indexCount; first += piece)
    {
        range.firstIndexByte = uint32_t(m_IndexChunkOffset + uint64_t(first) * indexBytes);
        range.indexCount = std::min(piece, m_Chunk.indexCount - first);
        range.baseVertex = int32_t(firstVertex);
        range.vertexCount = m_Chunk.vertexCount;
        m_Device.DrawBuffers(m_Chunk.indexBuffer, &stream, &stride, 1, &range, 1, declaration);
    }
}

namespace
{
DynamicVBO* CreateGeometryDynamicVBO(GfxDevice& device, MemLabelId label)
{
    return SEDGE_NEW(GeometryDynamicVBO, label)(device);
}

// A device going away frees its geometry buffers; the declarations the vertex
// formats cached were its objects too.
void ReleaseDeviceObjects(GfxDevice& device)
{
    ReleaseAllGeometryBuffers(device);
    ForgetMeshVertexDeclarations();
    ForgetSkyboxBuffers(device);
}

void InstallHooks(void*) { InstallGeometryDynamicVBO(); }
void RemoveHooks(void*) { SetDynamicVBOHooks(DynamicVBOHooks()); }
// A static object, so the pair is registered without a call from elsewhere. RemoveHooks puts a
// default-built hook set back.
RegisterRuntimeInitializeAndCleanup s_DynamicVBOHooks(InstallHooks, RemoveHooks);
}

void InstallGeometryDynamicVBO()
{
    DynamicVBOHooks hooks;
    hooks.create = CreateGeometryDynamicVBO;
    hooks.releaseBuffers = ReleaseDeviceObjects;
    SetDynamicVBOHooks(hooks);
}
