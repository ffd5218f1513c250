#pragma once
// The GPU buffers of one drawable geometry record (a mesh's shared data, a
// sprite's render data): up to four vertex buffers and one index buffer, all
// made on one device. A refresh with an equal description of a dynamic buffer
// rewrites it in place; anything else makes a new buffer.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GfxDevice;
struct MeshBuffers;

// Creates a buffer with `data` (the whole description's size), or rewrites
// `existing` in place when it is dynamic (usage 1, 2 or 4) with an equal
// description; any other existing buffer is deleted. Returns the buffer to keep.
GfxBuffer* CreateOrUpdateMeshBuffer(GfxDevice& device, GfxBuffer* existing, const GfxBufferDesc& desc, const void* data,
    const char* name);

class MeshBufferSet
{
public:
    enum { kVertexBufferCount = 4 };

    MeshBufferSet() = default;
    ~MeshBufferSet() { Release(); }
    MeshBufferSet(const MeshBufferSet&) = delete;
    MeshBufferSet& operator=(const MeshBufferSet&) = delete;

    // The index buffer and the vertex buffers up to the first empty slot.
    void GetMeshBuffers(MeshBuffers& out) const;
    // Creates or refreshes one slot from `size` bytes of `data`; nothing when they
    // do not cover the description.
    void UpdateIndexBuffer(GfxDevice& device, const GfxBufferDesc& desc, const void* data, uint64_t size, const char* name);
    void UpdateVertexBuffer(GfxDevice& device, int stream, const GfxBufferDesc& desc, const void* data, uint64_t size,
        const char* name);
    // Takes buffers made elsewhere on `device` (an asynchronous upload) after releasing its own.
    void Adopt(GfxDevice& device, GfxBuffer* const vertexBuffers[kVertexBufferCount], GfxBuffer* indexBuffer);
    void Release();
    void ReleaseIndexBuffer();
    void ReleaseVertexBuffer(int stream);
    uint64_t GetGpuMemorySize() const;

    // True when the buffers were made on a device that has been destroyed since:
    // they went with it and must not be drawn or deleted.
    bool IsOnGoneDevice() const;
    // Drops such buffers without touching them or any device.
    void ForgetGoneDevice();

    GfxDevice* GetDevice() const { return m_Device; }
    // Null for buffers of a gone device: the device freed them.
    GfxBuffer* GetIndexBuffer() const;
    GfxBuffer* GetVertexBuffer(int stream) const;

private:
    // Buffers of another device are released before this one makes new ones.
    void UseDevice(GfxDevice& device);

    GfxDevice* m_Device = nullptr;
    uint64_t m_DeviceSerial = 0;
    // The destroyed-device count when m_Device was last known alive.
    mutable uint64_t m_CheckedAt = 0;
    GfxBuffer* m_IndexBuffer = nullptr;
    GfxBuffer* m_VertexBuffers[kVertexBufferCount] = {};
};

// Appends the extra set's vertex buffers after the list's streams; false (the
// list unchanged past 8 streams) when one would be the ninth.
bool AppendMeshBuffers(const MeshBufferSet& extra, MeshBuffers& out);
