#pragma once
// The allocation interface of every gaitora record, and its three allocators: the
// engine heap under a label, a bump allocator over one caller-owned block, and a
// growing chain of blocks released at once.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"

class RuntimeBaseAllocator
{
public:
    virtual void* Allocate(size_t size, size_t align) = 0;
    virtual void Deallocate(void* p) = 0;

protected:
    ~RuntimeBaseAllocator() = default;
};

namespace gaitora
{
namespace memory
{
class HeapAllocator : public RuntimeBaseAllocator
{
public:
    explicit HeapAllocator(MemLabelId label) : m_Label(label) {}
    void* Allocate(size_t size, size_t align) override;
    void Deallocate(void* p) override;

private:
    MemLabelId m_Label;
};

class InPlaceAllocator : public RuntimeBaseAllocator
{
public:
    InPlaceAllocator(void* block, size_t size)
        : m_Current(reinterpret_cast<uintptr_t>(block)), m_Start(reinterpret_cast<uintptr_t>(block)), m_Size(size) {}
    void* Allocate(size_t size, size_t align) override;
    void Deallocate(void*) override {}
    size_t GetUsed() const { return m_Current - m_Start; }

private:
    uintptr_t m_Current;
    uintptr_t m_Start;
    size_t m_Size;
};

class ChainedAllocator : public RuntimeBaseAllocator
{
public:
    ChainedAllocator(size_t blockSize, MemLabelId label) : m_BlockSize(blockSize), m_Label(label) {}
    ~ChainedAllocator() { Reset(); }
    ChainedAllocator(const ChainedAllocator&) = delete;
    ChainedAllocator& operator=(const ChainedAllocator&) = delete;

    void* Allocate(size_t size, size_t align) override;
    void Deallocate(void*) override {}
    // Frees every block of the chain, in chain order.
    void Reset();
    // Adds a block of at least the size ahead of a read.
    bool Reserve(size_t size);

    struct BlockHeader
    {
        BlockHeader* next;
        uintptr_t dataStart;
        size_t capacity;
    };
    const BlockHeader* GetFirstBlock() const { return m_First; }

private:
    BlockHeader* MakeBlock(size_t size, size_t align);

    BlockHeader* m_First = nullptr;
    BlockHeader* m_Current = nullptr;
    uintptr_t m_Position = 0;
    size_t m_BlockSize;
    MemLabelId m_Label;
};
}
}
