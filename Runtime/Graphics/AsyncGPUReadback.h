#pragma once
// Asynchronous GPU readback: a request copies a region of a texture, or a range
// of a GPU buffer, into memory it owns once the GPU has produced it; its status
// says when. The manager pools requests, polls them once per frame (from the
// player loop's "EarlyUpdate/UpdateAsyncReadbackManager" while the graphics
// module runs) and calls each finished request's callback, native or script
// delegate; a request's data stays readable until the next frame's poll. Main
// thread only.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"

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
    // A script delegate called with the script-side request value (strong handle).
    ManagedObjectHandle scriptCallback;
    uint32_t version = 0;
};

// The script side's request value ("SedgeEngine.Rendering.AsyncGPUReadbackRequest"):
// the request and the version it was issued under.
struct AsyncGPUReadbackScriptRequest
{
    AsyncGPUReadbackManagedRequest* request;
    int32_t version;
};

class AsyncGPUReadbackManager
{
public:
    // The graphics module's instance: made at its start, which fills the player
    // loop's readback slot; Destroy clears the slot and releases every request.
    static void Create();
    static void Destroy();
    ~AsyncGPUReadbackManager();
    AsyncGPUReadbackRequestHandle RequestBuffer(GfxBuffer* buffer, uint32_t byteCount, uint32_t byteOffset);
    AsyncGPUReadbackRequestHandle RequestTexture(Texture* texture, uint32_t mip, uint32_t x, uint32_t width, uint32_t y,
        uint32_t height, uint32_t z, uint32_t depth, uint32_t destinationFormat);
    // Kept until the request finishes; called at once when it already has.
    void SetCallback(AsyncGPUReadbackManagedRequest* request, AsyncGPUReadbackCallback callback, void* userData);
    // The same for a script delegate, which is held by a strong handle meanwhile.
    void SetCallback(AsyncGPUReadbackManagedRequest* request, ScriptingObjectPtr scriptDelegate);
    // Calls the delegate's "Invoke" with the request value; its exceptions are logged.
    static void InvokeCallback(AsyncGPUReadbackRequestHandle request, ScriptingObjectPtr scriptDelegate);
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

// The created instance, or one kept for code that runs without the graphics module.
AsyncGPUReadbackManager& GetAsyncGPUReadbackManager();

// What the command buffer's readback records and the script call do: issue the
// request and attach the delegate, or, when it was refused, call the delegate at
// once with the empty request (so the script sees it fail).
AsyncGPUReadbackRequestHandle RequestBufferReadbackWithCallback(GfxBuffer* buffer, uint32_t byteCount,
    uint32_t byteOffset, ScriptingObjectPtr scriptDelegate);
AsyncGPUReadbackRequestHandle RequestTextureReadbackWithCallback(Texture* texture, uint32_t mip, uint32_t x,
    uint32_t width, uint32_t y, uint32_t height, uint32_t z, uint32_t depth, uint32_t destinationFormat,
    ScriptingObjectPtr scriptDelegate);
