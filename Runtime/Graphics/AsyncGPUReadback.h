#pragma once
// Asynchronous GPU readback: a request copies a region of a texture, or a range
// of a GPU buffer, into memory it owns once the GPU has produced it; its status
// says when. The manager pools requests, polls them once per frame and calls
// each finished request's callback. Main thread only.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDevice.h"

class Texture;

// Status values of a request.
enum : int32_t
{
    kReadbackDone = GfxAsyncReadbackData::kStatusDone,
    kReadbackInFlight = GfxAsyncReadbackData::kStatusInFlight,
    kReadbackError = GfxAsyncReadbackData::kStatusError,
};

// Byte count of the range, or 0 after logging why it cannot be read.
uint32_t ValidateBufferReadback(const GfxBuffer* buffer, uint32_t byteCount, uint32_t byteOffset);
// Destination bytes of the region, or 0 after logging. Bounds are summed in 64 bits.
uint64_t ValidateTextureReadback(const Texture* texture, uint32_t mip, uint32_t x, uint32_t width, uint32_t y,
    uint32_t height, uint32_t z, uint32_t depth, uint32_t destinationFormat);

class AsyncGPUReadbackBuffer
{
public:
    AsyncGPUReadbackBuffer() = default;
    ~AsyncGPUReadbackBuffer() { Release(); }
    AsyncGPUReadbackBuffer(const AsyncGPUReadbackBuffer&) = delete;
    AsyncGPUReadbackBuffer& operator=(const AsyncGPUReadbackBuffer&) = delete;

    // Destination memory of byteSize bytes (inline up to 64) and a device object.
    void Allocate(uint64_t byteSize, bool persistent);
    // Waits for an in-flight copy before the memory goes.
    void Release();

    int32_t RequestBuffer(GfxBuffer* buffer, uint32_t byteCount, uint32_t byteOffset);
    int32_t RequestTexture(Texture* texture, uint32_t mip, uint32_t x, uint32_t width, uint32_t y, uint32_t height,
        uint32_t z, uint32_t depth, uint32_t destinationFormat);
    // The whole level, in the texture's own format unless one is given.
    int32_t RequestTextureMip(Texture* texture, uint32_t mip, uint32_t destinationFormat = 0);
    int32_t Update(bool wait);
    int32_t GetStatus() const;

    const uint8_t* GetData() const { return m_Destination; }
    uint64_t GetCapacity() const { return m_Capacity; }
    uint64_t GetLayerSize() const { return m_LayerSize; }
    const AsyncReadbackRequest& GetRequest() const { return m_Request; }

private:
    GfxDevice* m_Device = nullptr;
    GfxAsyncReadbackData* m_Data = nullptr;
    AsyncReadbackRequest m_Request {};
    uint8_t* m_Destination = nullptr;
    uint8_t* m_Heap = nullptr;
    uint64_t m_LayerSize = 0;
    uint64_t m_Capacity = 0;
    alignas(16) uint8_t m_Inline[64] = {};
};

struct AsyncGPUReadbackManagedRequest;

// A request handed out with its version: a recycled request has a newer version.
struct AsyncGPUReadbackRequestHandle
{
    AsyncGPUReadbackManagedRequest* request = nullptr;
    uint32_t version = 0;
};

typedef void (*AsyncGPUReadbackCallback)(AsyncGPUReadbackRequestHandle request, void* userData);

struct AsyncGPUReadbackManagedRequest
{
    AsyncGPUReadbackManagedRequest* prev = nullptr;
    AsyncGPUReadbackManagedRequest* next = nullptr;
    AsyncGPUReadbackBuffer buffer;
    AsyncGPUReadbackCallback callback = nullptr;
    void* userData = nullptr;
    uint32_t version = 0;
};

class AsyncGPUReadbackManager
{
public:
    ~AsyncGPUReadbackManager();
    AsyncGPUReadbackRequestHandle RequestBuffer(GfxBuffer* buffer, uint32_t byteCount, uint32_t byteOffset);
    AsyncGPUReadbackRequestHandle RequestTexture(Texture* texture, uint32_t mip, uint32_t x, uint32_t width, uint32_t y,
        uint32_t height, uint32_t z, uint32_t depth, uint32_t destinationFormat);
    // Kept until the request finishes; called at once when it already has.
    void SetCallback(AsyncGPUReadbackManagedRequest* request, AsyncGPUReadbackCallback callback, void* userData);
    // Once per frame: recycles last frame's finished requests, then calls the newly finished ones' callbacks.
    void Update();
    void ReleaseAll();
    // Whether the handle still names the request it was issued as.
    static bool IsCurrent(AsyncGPUReadbackRequestHandle handle)
    {
        return handle.request != nullptr && handle.request->version == handle.version;
    }

private:
    struct List
    {
        AsyncGPUReadbackManagedRequest* first = nullptr;
        AsyncGPUReadbackManagedRequest* last = nullptr;
        void PushFront(AsyncGPUReadbackManagedRequest* r);
        void PushBack(AsyncGPUReadbackManagedRequest* r);
        void Remove(AsyncGPUReadbackManagedRequest* r);
    };
    AsyncGPUReadbackManagedRequest* Take();
    void Recycle(AsyncGPUReadbackManagedRequest* r);

    List m_Pending;    // newest first
    List m_Completed;  // in issue order
    List m_Free;       // longest-free first
};

AsyncGPUReadbackManager& GetAsyncGPUReadbackManager();
