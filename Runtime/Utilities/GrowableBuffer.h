#pragma once
// A byte buffer that grows in steps: 64-byte aligned storage under a memory label.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"

class GrowableBuffer
{
public:
    enum { kDefaultGrowthStep = 1024, kAlignment = 64 };

    explicit GrowableBuffer(MemLabelId label = kMemDefault, size_t growthStep = kDefaultGrowthStep);
    // Same label, capacity, size and growth step; the bytes in use are copied.
    GrowableBuffer(const GrowableBuffer& other);
    GrowableBuffer& operator=(const GrowableBuffer&) = delete;
    ~GrowableBuffer();

    // Makes room for at least n bytes, rounded up to the growth step.
    void Reserve(size_t n);
    // Appends size bytes; returns where they were written.
    void* Append(const void* bytes, size_t size);
    void Clear() { m_Size = 0; }

    uint8_t* GetData() { return static_cast<uint8_t*>(m_Data); }
    const uint8_t* GetData() const { return static_cast<const uint8_t*>(m_Data); }
    size_t GetSize() const { return m_Size; }
    size_t GetCapacity() const { return m_Capacity; }
    size_t GetGrowthStep() const { return m_GrowthStep; }
    MemLabelId GetMemLabel() const { return m_Label; }

private:
    MemLabelId m_Label;
    void* m_Data;
    size_t m_Capacity;
    size_t m_Size;
    size_t m_GrowthStep;
};
