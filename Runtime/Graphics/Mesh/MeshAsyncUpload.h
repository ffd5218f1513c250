#pragma once
// Asynchronous mesh upload: vertex data kept in a streamed resource file is read
// by the asynchronous upload manager, converted on a job into the formats the
// device fetches, and turned into GPU buffers by the thread that executes the
// upload, without passing through the main thread's mesh data. The index list
// travels in the command; the mesh takes it over only after it was uploaded.
#include <atomic>
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Graphics/AsyncUploadManager.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Threads/AtomicNode.h"

struct GfxBuffer;

enum MeshUploadState : int32_t
{
    kMeshUploadPending = 0,
    kMeshUploadDone = 1,
    kMeshUploadFailed = 2,
};

struct MeshUploadCommand
{
    AtomicNode link;
    uint64_t fileOffset = 0;
    uint32_t readSize = 0;
    core::string path;
    VertexLayout sourceLayout{};   // as stored in the file
    VertexLayout deviceLayout{};   // in the formats the device fetches
    uint32_t convertChannelMask = 0;
    uint32_t vertexCount = 0;
    uint32_t convertedSize = 0;    // bytes of the device-layout copy
    uint32_t indexStride = 0;
    uint32_t indexCount = 0;
    uint32_t bufferUsage = 0;
    core::string name;
    bool giveIndicesToMesh = false;
    GfxBuffer* vertexBuffers[kVertexStreamCount] = {};
    GfxBuffer* indexBuffer = nullptr;
    bool layoutDiffers = false;
    void* loadedData = nullptr;
    void* deviceData = nullptr;
    std::atomic<int32_t> state{kMeshUploadPending};
    AsyncUploadHandle uploadHandle;
    AsyncUploadManager* manager = nullptr;
    std::atomic<int32_t> refCount{0};
    dynamic_array<uint8_t> indices{MemLabelId(kMemDynamicArray)};

    void Reset();
};

// A command with one reference (the caller's), from the pool.
MeshUploadCommand* AcquireMeshUploadCommand();
void ReleaseMeshUploadCommand(MeshUploadCommand* command);
// Queues the read (on `manager`, the engine's by default); the command holds one
// more reference until its upload ran or its read failed.
void QueueMeshUpload(MeshUploadCommand* command, AsyncUploadManager* manager = nullptr);
// Finishes the upload now on `device` when it has not run yet; returns the final state.
int32_t WaitForMeshUpload(MeshUploadCommand* command, GfxDevice& device);
// After a done upload: the buffers and (when the command was asked to give them)
// the uploaded indices move to the caller; the command keeps nothing.
void TakeMeshUploadResult(MeshUploadCommand* command, GfxBuffer* vertexBuffers[kVertexStreamCount],
    GfxBuffer*& indexBuffer, dynamic_array<uint8_t>& indices);

// Commands made beyond the pool's first 32 (for tests and diagnostics).
int GetMeshUploadCommandsInUse();
