#pragma once
// Dense integer handles with per-handle bit flags and data columns; freed handles
// can be held back for a number of frees before they are reused. Not
// thread-safe: owners lock.
//
// The column storage belongs to the owner (the manager grows it under label
// Default through the references it was given); the owner frees it.
#include <cstddef>
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"

class HandleManager
{
public:
    enum { kMaxColumns = 8 };

    explicit HandleManager(uint32_t reuseDelay = 0);

    // A column of one bit per handle; new handles get defaultFlag, and the
    // counter tracks how many bits are set.
    bool AddBitColumn(uint32_t*& words, int& setCount, bool defaultFlag);
    // A column of elementSize bytes per handle; new handles get newValue, freed
    // ones freedValue (both elementSize bytes, kept by pointer).
    bool AddDataColumn(uint32_t elementSize, void*& data, const void* newValue, const void* freedValue);

    uint32_t Allocate();
    void Free(uint32_t handle);
    void Reset();

    int GetCapacity() const { return m_Capacity; }
    int GetCount() const { return m_Count; }
    size_t GetWaitingCount() const { return m_FreeQueue.size() - m_FreeHead; }

private:
    struct BitColumn
    {
        uint32_t** words;
        int* setCount;
        bool defaultFlag;
    };
    struct DataColumn
    {
        uint32_t elementSize;
        void** data;
        const void* newValue;
        const void* freedValue;
    };

    void Grow();

    int32_t m_Capacity = 0;
    int32_t m_Count = 0;
    uint32_t m_ReuseDelay;
    uint32_t m_FreeHead = 0;
    dynamic_array<uint32_t> m_FreeQueue;
    BitColumn m_BitColumns[kMaxColumns];
    int m_BitColumnCount = 0;
    DataColumn m_DataColumns[kMaxColumns];
    int m_DataColumnCount = 0;
};
