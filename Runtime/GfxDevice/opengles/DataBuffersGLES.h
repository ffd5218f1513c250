#pragma once
// GPU buffers. A BufferGLES never owns a GL buffer itself: it holds a
// DataBufferGLES (one GL buffer of a fixed kind and size) taken from and given
// back to a process-wide pool, which knows by frame ids and fences which GL
// buffers the GPU may still read. Replacing a busy data buffer by a free one is
// how a rewrite avoids a stall.
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class DataBuffersGLES;
class GfxDeviceGLES;

// Target bits of a buffer descriptor beyond vertex (bit 0) and index (bit 1).
enum : uint32_t
{
    kGfxBufferTargetRandomWriteMask = 0x1F0,   // bits 4-8
    kGfxBufferTargetCounterMask = 0xC0,        // bits 6-7: kinds with a hidden counter
    kGfxBufferTargetIndirectArguments = 0x100, // bit 8
};

class DataBufferGLES
{
public:
    DataBufferGLES(DataBuffersGLES& pool, uint64_t size, uint32_t kind);
    ~DataBufferGLES();

    void AllocateStorage(uint64_t size, const void* data);
    void Upload(uint64_t offset, uint64_t size, const void* data);
    void* Map(uint64_t offset, uint64_t size, uint32_t access);
    void FlushMappedRange(uint64_t offset, uint64_t size);
    void Unmap();
    void CopyFrom(DataBufferGLES& source, uint64_t sourceOffset, uint64_t destinationOffset, uint64_t size);
    void MarkWritten();
    void MarkUsed();
    bool IsInFlight() const;

    uint32_t GetName() const { return m_Name; }
    uint64_t GetSize() const { return m_Size; }
    uint32_t GetKind() const { return m_Kind; }
    bool HasStorage() const { return m_StorageAllocated != 0; }
    uint32_t GetLastUseFrame() const { return m_LastUseFrame; }
    uint32_t GetLastWriteFrame() const { return m_LastWriteFrame; }
    // The pool drops names of a lost context without deleting them.
    void ForgetName() { m_Name = 0; }

private:
    int32_t BindTarget() const;

    DataBuffersGLES& m_Pool;
    uint32_t m_Name = 0;
    uint64_t m_Size;
    uint32_t m_Kind;
    uint32_t m_Usage;
    uint8_t m_StorageAllocated = 0;
    uint8_t m_ReadOnlyMapping = 0;
    uint32_t m_StorageFrame = 0;
    uint32_t m_LastWriteFrame = 0;
    uint32_t m_LastUseFrame = 0;
};

class DataBuffersGLES
{
public:
    enum { kKindCount = 11 };

    // One pool per process: reach it through Get().
    DataBuffersGLES() = default;
    ~DataBuffersGLES();
    DataBuffersGLES(const DataBuffersGLES&) = delete;
    DataBuffersGLES& operator=(const DataBuffersGLES&) = delete;

    static DataBuffersGLES& Get();
    static bool Exists();
    // Destroys every pooled buffer (deleting the GL buffers) and the pool.
    static void Destroy();

    DataBufferGLES* Acquire(uint64_t size, uint32_t kind, bool zeroFill);
    void Release(DataBufferGLES* buffer);
    void AdvanceFrame();
    // After a lost context: destroys every pooled record; with forgetNames no GL call is made.
    void DropAll(bool forgetNames);
    void Trim();

    uint32_t GetCurrentFrame() const { return m_CurrentFrame; }
    uint32_t GetLastCompletedFrame() const { return m_LastCompletedFrame; }
    size_t GetFreeCount(uint32_t kind) const { return kind < kKindCount ? m_Free[kind].size() : 0; }
    size_t GetPendingCount() const { return m_Pending.size(); }
    // GPU fences of the device: frame ids.
    uint64_t InsertFence() const { return m_CurrentFrame; }
    bool HasFencePassed(uint64_t frame) const { return m_LastCompletedFrame >= frame || m_CurrentFrame < frame; }
    // The GL usage hint of a kind; an unknown kind prints an error and gives GL_DYNAMIC_DRAW.
    static uint32_t UsageForKind(uint32_t kind);

private:
    struct Fence
    {
        void* sync;
        uint32_t frame;
    };
    void DestroyBuffer(DataBufferGLES* buffer);

    uint32_t m_CurrentFrame = 4;
    uint32_t m_LastCompletedFrame = 0;
    std::vector<DataBufferGLES*> m_Pending;
    std::multimap<uint64_t, DataBufferGLES*> m_Free[kKindCount];
    std::deque<Fence> m_Fences;
};

struct ComputeBufferStateGLES
{
    uint64_t gpuWriteStamp = 0;
    int32_t binding = -1;
    uint32_t counterOffset = 0;
    int32_t counterSlot = -1;
    uint64_t counterStamp = 0;
    TextureID bufferTexture = 0;
};

struct BufferGLES : GfxBuffer
{
    explicit BufferGLES(const GfxBufferDesc& desc, GfxDeviceGLES* device);
    ~BufferGLES() override;

    void Initialize(const void* data);
    void Update(const void* data);
    // size 0 means the whole buffer.
    void UpdateRange(const void* data, uint64_t offset, uint64_t size);
    // size 0 means up to the end; null when the buffer cannot be written this way.
    void* BeginWrite(uint64_t offset, uint64_t size);
    void EndWrite(uint64_t bytesWritten);
    // Replaces a slot's data buffer that is too small or in flight.
    void EnsureDataBuffer(DataBufferGLES*& slot, uint64_t size, uint32_t kind);
    bool IsRandomWrite() const { return (desc.target & kGfxBufferTargetRandomWriteMask) != 0; }
    uint32_t GetIndexSize() const { return desc.stride == 4 ? 4u : 2u; }
    // Buffer objects of every device that exist now.
    static uint64_t GetLiveCount();

    GfxDeviceGLES* device;
    DataBufferGLES* data = nullptr;
    DataBufferGLES* counter = nullptr;
    uint32_t kind = 0;
    ComputeBufferStateGLES* compute = nullptr;
    dynamic_array<uint8_t> shadow;
    uint8_t mapped = 0;
    uint64_t writeOffset = 0;
    uint32_t bufferID = 0;
};

// The data-buffer kind of a descriptor (computeAvailable: the compute capability).
uint32_t ChooseDataBufferKind(const GfxBufferDesc& desc, bool computeAvailable);
