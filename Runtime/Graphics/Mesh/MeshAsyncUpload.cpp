/*
 * Loads a mesh's vertex bytes from a file in the background and turns them, together with an index
 * copy held in memory, into device buffers. Pooled, reference-counted commands carry each request:
 * the caller acquires one, fills it, queues it, waits for its state, takes the results and
 * releases it. Once queued, a command passes through the read callback, a conversion job and the
 * upload callback, all sharing its fields. Its atomic state leaves pending when the upload has run
 * or when a size check or the read fails.
 */
#include "Runtime/Graphics/Mesh/MeshAsyncUpload.h"

#include <algorithm>
#include <cstring>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Threads/CappedSemaphore.h"
#include "Runtime/Utilities/ConcurrentFreeList.h"
#include "Runtime/Utilities/RuntimeStatic.h"

namespace
{
struct MeshUploadPool
{
    enum { kPreallocated = 32 };
    MeshUploadPool() : commands(ConcurrentFreeList<MeshUploadCommand>::Create(kPreallocated, kMemGfxDevice)) {}
    ~MeshUploadPool() { ConcurrentFreeList<MeshUploadCommand>::Destroy(commands); }

    ConcurrentFreeList<MeshUploadCommand>* commands;
    // Signalled whenever a command finishes or fails.
    CappedSemaphore finished;
    // Commands acquired and not yet fully released; kept only as a count, so relaxed ordering is
    // enough.
    std::atomic<int> inUse{0};
};

RuntimeStatic<MeshUploadPool> s_Pool(kMemGfxDevice, 16, "Graphics", "MeshUploadPool");

MeshUploadPool& Pool()
{
    if (!s_Pool.IsInitialized())
        s_Pool.Initialize();
    return *s_Pool;
}

// The release store publishes the buffers and data written before it to the acquire loads in
// WaitForMeshUpload. The state must be stored before the signal, or a woken waiter could still
// read pending and sleep again. Call it before dropping the callbacks' reference, because a
// recycled command is reset to pending.
void Finish(MeshUploadCommand* command, int32_t state)
{
    command->state.store(state, std::memory_order_release);
    Pool().finished.Signal();
}

// Bytes a layout's streams need for `count` vertices.
uint64_t LayoutBytes(const VertexLayout& layout, uint32_t count)
{
    // Stream offsets count from the start of the block, so the furthest end is the size, not the
    // sum. With 100 vertices, a stream at offset 0 with stride 12 ends at 1200 and one at offset
    // 1200 with stride 8 ends at 2000: the result is 2000. The 64-bit product keeps large counts
    // from wrapping.
    uint64_t end = 0;
    for (const VertexStreamDesc& stream : layout.streams)
        if (stream.channelMask != 0)
            end = std::max<uint64_t>(end, stream.offset + uint64_t(count) * stream.stride);
    return end;
}

void ConvertJob(void* userData)
{
    MeshUploadCommand* command = static_cast<MeshUploadCommand*>(userData);
    // With equal layouts there is nothing to convert, since deviceData already points at the
    // loaded bytes.
    if (command->layoutDiffers)
        CopyChannels(command->vertexCount, command->convertChannelMask, command->sourceLayout.streams,
            command->sourceLayout.channels, static_cast<const uint8_t*>(command->loadedData), command->deviceLayout.streams,
            command->deviceLayout.channels, static_cast<uint8_t*>(command->deviceData));
}

JobFence OnReadComplete(bool success, const AsyncUploadCallbackArgs& args)
{
    MeshUploadCommand* command = static_cast<MeshUploadCommand*>(args.userData);
    if (!success)
    {
        // No upload follows a failed read, so the reference taken in QueueMeshUpload is given back
        // here.
        Finish(command, kMeshUploadFailed);
        ReleaseMeshUploadCommand(command);
        return JobFence();
    }
    command->loadedData = args.buffer;
    // The extra block, requested only for differing layouts, receives the converted vertices;
    // otherwise the read buffer is uploaded directly.
    command->deviceData = command->layoutDiffers ? args.extraData : args.buffer;
    JobFence fence;
    ScheduleJob(fence, &ConvertJob, command);
    return fence;
}

// On the thread that executes uploads, with its device: the buffers are made
// here, never on a worker, and the index bytes come from the command's own copy.
int OnUpload(GfxDevice& device, const AsyncUploadCallbackArgs& args)
{
    MeshUploadCommand* command = static_cast<MeshUploadCommand*>(args.userData);
    const VertexLayout& layout = command->deviceLayout;
    for (int s = 0; s < int(kVertexStreamCount); ++s)
    {
        const VertexStreamDesc& stream = layout.streams[s];
        // A skipped stream keeps the null pointer set by Reset.
        if (stream.channelMask == 0 || stream.stride == 0 || command->vertexCount == 0)
            continue;
        GfxBufferDesc desc;
        desc.size = uint64_t(command->vertexCount) * stream.stride;
        desc.stride = stream.stride;
        desc.target = kGfxBufferTargetVertex;
        desc.usage = command->bufferUsage;
        command->vertexBuffers[s] = device.CreateBuffer(desc);
        if (command->vertexBuffers[s] != nullptr)
            device.UpdateBuffer(command->vertexBuffers[s], static_cast<const uint8_t*>(command->deviceData) + stream.offset, 0);
    }
    const uint64_t indexBytes = uint64_t(command->indexCount) * command->indexStride;
    if (indexBytes != 0)
    {
        GfxBufferDesc desc;
        desc.size = indexBytes;
        desc.stride = command->indexStride;
        desc.target = kGfxBufferTargetIndex;
        desc.usage = command->bufferUsage;
        command->indexBuffer = device.CreateBuffer(desc);
        if (command->indexBuffer != nullptr)
            device.UpdateBuffer(command->indexBuffer, command->indices.data(), 0);
    }
    if (!command->giveIndicesToMesh)
        command->indices.clear_dealloc();
    // Everything the waiter may touch, the index copy included, must be settled before this, as it
    // can take the results as soon as the state changes.
    Finish(command, kMeshUploadDone);
    ReleaseMeshUploadCommand(command);
    return kAsyncUploadFinished;
}
}

// Pooled commands keep their old contents, so every acquire starts here. Buffer pointers are
// dropped without destroying the buffers, so results have to be taken before the last release. The
// reference count is set by the caller.
void MeshUploadCommand::Reset()
{
    fileOffset = 0;
    readSize = 0;
    path.clear();
    sourceLayout = VertexLayout{};
    deviceLayout = VertexLayout{};
    convertChannelMask = vertexCount = convertedSize = 0;
    indexStride = indexCount = bufferUsage = 0;
    name.clear();
    giveIndicesToMesh = false;
    for (GfxBuffer*& b : vertexBuffers)
        b = nullptr;
    indexBuffer = nullptr;
    layoutDiffers = false;
    loadedData = deviceData = nullptr;
    state.store(kMeshUploadPending, std::memory_order_relaxed);
    uploadHandle = AsyncUploadHandle();
    manager = nullptr;
    indices.clear_dealloc();
}

MeshUploadCommand* AcquireMeshUploadCommand()
{
    MeshUploadPool& pool = Pool();
    MeshUploadCommand* command = pool.commands->Get();
    command->Reset();
    command->refCount.store(1, std::memory_order_relaxed);
    pool.inUse.fetch_add(1, std::memory_order_relaxed);
    return command;
}

// Accepts null. Only the call that drops the count from 1 to 0 goes on to recycle the command.
void ReleaseMeshUploadCommand(MeshUploadCommand* command)
{
    if (command == nullptr || command->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    command->indices.clear_dealloc();
    MeshUploadPool& pool = Pool();
    pool.inUse.fetch_sub(1, std::memory_order_relaxed);
    // Must come last: once back in the list, another thread may acquire and reset the command.
    pool.commands->Put(command);
}

void QueueMeshUpload(MeshUploadCommand* command, AsyncUploadManager* manager)
{
    // This second reference belongs to the callbacks and keeps the command alive until they
    // finish, even if the caller releases early. It also leaves the command valid for the handle
    // assignment below.
    command->refCount.fetch_add(1, std::memory_order_acq_rel);
    command->state.store(kMeshUploadPending, std::memory_order_relaxed);
    command->layoutDiffers = !VertexLayoutEquals(command->sourceLayout, command->deviceLayout);
    command->manager = manager != nullptr ? manager : &GetAsyncUploadManager();
    AsyncUploadCallbacks callbacks;
    callbacks.readComplete = &OnReadComplete;
    callbacks.upload = &OnUpload;
    callbacks.userData = command;
    // What the buffers will read must lie inside what is read (or converted):
    // the manager's offsets are 32-bit, and the stored sizes are not trusted.
    const uint64_t deviceBytes = LayoutBytes(command->deviceLayout, command->vertexCount);
    // For example, 100 vertices of stride 20 need 2000 bytes, so a readSize of 1999 is refused;
    // 300 indices of 2 bytes need 600 bytes in the index copy.
    const bool fits = command->fileOffset <= 0xFFFFFFFFu &&
        LayoutBytes(command->sourceLayout, command->vertexCount) <= command->readSize &&
        deviceBytes <= (command->layoutDiffers ? uint64_t(command->convertedSize) : uint64_t(command->readSize)) &&
        uint64_t(command->indexCount) * command->indexStride <= command->indices.size();
    if (!fits)
    {
        // Refusal shows only through the state: nothing is queued, and a later wait returns failed
        // at once.
        Finish(command, kMeshUploadFailed);
        ReleaseMeshUploadCommand(command);
        return;
    }
    command->uploadHandle = command->manager->QueueUpload(command->path.c_str(), uint32_t(command->fileOffset),
        command->readSize, command->layoutDiffers ? command->convertedSize : 0u, callbacks);
}

int32_t WaitForMeshUpload(MeshUploadCommand* command, GfxDevice& device)
{
    int32_t state = command->state.load(std::memory_order_acquire);
    if (state != kMeshUploadPending)
        return state;
    if (command->manager != nullptr && !AsyncUploadManager::IsComplete(command->uploadHandle))
    {
        const AsyncUploadQualityValues quality = GetAsyncUploadQualityValues();
        AsyncUploadSettings settings;
        settings.bufferSizeMB = quality.bufferSizeMB;
        settings.persistentBuffer = quality.persistentBuffer;
        command->manager->SyncUpload(device, command->uploadHandle, settings);
    }
    // The semaphore is shared by all commands, so a wake-up may belong to another one; the state
    // is checked again each time.
    while ((state = command->state.load(std::memory_order_acquire)) == kMeshUploadPending)
        Pool().finished.WaitForSignal();
    return state;
}

// Moves ownership of the buffers to the caller and overwrites the passed pointers without
// destroying what they held. A second call yields null buffers. The caller's index array changes
// only when giveIndicesToMesh is set.
void TakeMeshUploadResult(MeshUploadCommand* command, GfxBuffer* vertexBuffers[kVertexStreamCount], GfxBuffer*& indexBuffer,
    dynamic_array<uint8_t>& indices)
{
    for (int s = 0; s < int(kVertexStreamCount); ++s)
    {
        vertexBuffers[s] = command->vertexBuffers[s];
        command->vertexBuffers[s] = nullptr;
    }
    indexBuffer = command->indexBuffer;
    command->indexBuffer = nullptr;
    if (command->giveIndicesToMesh)
        indices.swap(command->indices);
    // After a swap this frees what the caller's array held before.
    command->indices.clear_dealloc();
}

int GetMeshUploadCommandsInUse()
{
    return Pool().inUse.load(std::memory_order_relaxed);
}
