#pragma once
// A GPU buffer of fixed element count and stride that compute kernels read and
// write and scripts fill. The data a script hands over is checked against the
// buffer and against the script's own array before a byte is copied.
#include <cstdint>
#include <string>

class GfxDevice;
struct GfxBuffer;

enum ComputeBufferType : uint32_t
{
    kComputeBufferRaw = 1u << 0, kComputeBufferAppend = 1u << 1, kComputeBufferCounter = 1u << 2,
    kComputeBufferConstant = 1u << 3, kComputeBufferStructured = 1u << 4, kComputeBufferIndirectArguments = 1u << 8,
};

class ComputeBuffer
{
public:
    ComputeBuffer(uint64_t count, uint64_t stride, uint32_t type, uint32_t usage);
    ~ComputeBuffer();
    ComputeBuffer(const ComputeBuffer&) = delete;
    ComputeBuffer& operator=(const ComputeBuffer&) = delete;

    // The device target flags of a buffer type.
    static uint32_t TargetFlags(uint32_t type);

    // The byte count a script write copies, or 0 with the message of the argument
    // exception it raises. Products are taken in 64 bits.
    static uint64_t ValidateSetData(const ComputeBuffer& buffer, int64_t bufferStartIndex, int64_t elementCount,
        int64_t elementSize, const char* caller, std::string& error);
    // The script's write: validation against the buffer and the script's array of
    // arrayLength elements, then the copy. False with the exception message.
    bool SetDataFromScript(const void* arrayData, int64_t arrayLength, int64_t managedStartIndex, int64_t bufferStartIndex,
        int64_t elementCount, int64_t elementSize, std::string& error);

    void SetData(const void* data, uint64_t byteCount, uint64_t byteOffset);
    void SetCounterValue(uint32_t value);
    static void CopyCount(ComputeBuffer* source, ComputeBuffer* destination, uint32_t destinationOffset);

    uint64_t GetCount() const { return m_Count; }
    uint64_t GetStride() const { return m_Stride; }
    uint32_t GetType() const { return m_Type; }
    GfxBuffer* GetGfxBuffer() const { return m_Buffer; }
    uint32_t GetBufferID() const { return m_BufferID; }

    static ComputeBuffer* GetFirstLive();
    // The live buffer with that ID (the 32-bit handle sheets and recorded commands name it by), or null.
    static ComputeBuffer* FindByID(uint32_t id);
    ComputeBuffer* GetNextLive() const { return m_Next; }

private:
    void CreateGpuBuffer();

    uint64_t m_Count;
    uint64_t m_Stride;
    uint32_t m_BufferID = 0;
    uint32_t m_Type;
    uint32_t m_Usage;
    GfxBuffer* m_Buffer = nullptr;
    GfxDevice* m_Device = nullptr;
    ComputeBuffer* m_Next = nullptr;
    ComputeBuffer* m_Previous = nullptr;
};
