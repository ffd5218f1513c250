#pragma once
// The byte stream cooked collision data goes through: out of the cooker, back
// into mesh creation.
#include "Modules/Physics/Kit/PxKit.h"
#include "Runtime/Allocator/MemoryLabels.h"

class MemoryStream : public physx::PxOutputStream, public physx::PxInputStream
{
public:
    // With data null a block of `capacity` bytes is allocated and owned; otherwise
    // the caller's `capacity` bytes are wrapped as data to read.
    MemoryStream(void* data, uint32_t capacity, MemLabelId label);
    ~MemoryStream() override;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    physx::PxU32 write(const void* src, physx::PxU32 count) override;
    // Reads no further than the bytes the stream holds; a short count is the end.
    physx::PxU32 read(void* dest, physx::PxU32 count) override;

    const uint8_t* GetData() const { return m_Data; }
    uint32_t GetSize() const { return m_Size; }
    uint32_t GetCapacity() const { return m_Capacity; }
    uint32_t GetReadPosition() const { return m_ReadPosition; }

private:
    bool m_OwnsData = false;
    MemLabelId m_Label;
    uint32_t m_ReadPosition = 0;
    uint32_t m_Size = 0;
    uint32_t m_Capacity = 0;
    uint8_t* m_Data = nullptr;
};
