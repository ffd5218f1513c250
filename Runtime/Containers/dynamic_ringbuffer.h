#pragma once
// dynamic_ringbuffer<T>: a growable single-producer single-consumer FIFO made of
// a chain of blocks. The producer appends to the last block and, when it is full,
// links a new block twice its size (while the total stays within the limit); the
// consumer reads from the first block and frees it once it has read it to the
// end and a next block exists. Counts are published with atomic stores, so the
// producer never waits for the consumer. Each block keeps its write count, its
// read count and its entries on separate 64-byte lines.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "Runtime/Allocator/MemoryMacros.h"

template<class T>
class dynamic_ringbuffer
{
    static_assert(std::is_trivially_copyable_v<T>, "entries are copied as bytes");

    struct alignas(64) Block
    {
        alignas(64) std::atomic<size_t> written;
        alignas(64) std::atomic<size_t> read;
        alignas(64) std::atomic<Block*> next;
        size_t capacity;
        T* Entries() { return reinterpret_cast<T*>(reinterpret_cast<char*>(this) + EntriesOffset()); }
        static constexpr size_t EntriesOffset() { return (sizeof(Block) + 63) & ~size_t(63); }
    };

public:
    explicit dynamic_ringbuffer(size_t firstCapacity = 1024, uint64_t limit = 4294967295ull,
        MemLabelId label = kMemSerialization)
        : m_Label(label), m_Limit(limit), m_FirstCapacity(firstCapacity == 0 ? 1 : firstCapacity)
    {
        m_First = m_Last = NewBlock(m_FirstCapacity);
        m_TotalCapacity = m_FirstCapacity;
    }
    ~dynamic_ringbuffer()
    {
        Block* b = m_First;
        while (b != nullptr)
        {
            Block* next = b->next.load(std::memory_order_relaxed);
            FreeBlock(b);
            b = next;
        }
    }
    dynamic_ringbuffer(const dynamic_ringbuffer&) = delete;
    dynamic_ringbuffer& operator=(const dynamic_ringbuffer&) = delete;

    // --- producer
    // A contiguous writable span at the write end (growing by a block when the
    // last one is full); null with length 0 when the limit is reached.
    T* write_ptr(size_t* length)
    {
        Block* b = m_Last;
        size_t used = b->written.load(std::memory_order_relaxed);
        if (used == b->capacity)
        {
            if (m_TotalCapacity + b->capacity * 2 > m_Limit)
            {
                *length = 0;
                return nullptr;
            }
            Block* grown = NewBlock(b->capacity * 2);
            m_TotalCapacity += grown->capacity;
            b->next.store(grown, std::memory_order_release);
            m_Last = b = grown;
            used = 0;
        }
        *length = b->capacity - used;
        return b->Entries() + used;
    }
    void write_advance(size_t count)
    {
        m_Last->written.fetch_add(count, std::memory_order_release);
    }
    bool push_back(const T& value)
    {
        size_t length = 0;
        T* at = write_ptr(&length);
        if (at == nullptr)
            return false;
        *at = value;
        write_advance(1);
        return true;
    }

    // --- consumer
    // The contiguous readable span at the read end; length 0 when empty.
    const T* read_ptr(size_t* length)
    {
        Block* b = m_First;
        for (;;)
        {
            const size_t read = b->read.load(std::memory_order_relaxed);
            const size_t written = b->written.load(std::memory_order_acquire);
            if (read < written)
            {
                *length = written - read;
                return b->Entries() + read;
            }
            // Read to the end: step to the next block once one exists.
            Block* next = b->next.load(std::memory_order_acquire);
            if (read < b->capacity || next == nullptr)
            {
                *length = 0;
                return nullptr;
            }
            m_First = next;
            FreeBlock(b);
            b = next;
        }
    }
    void read_advance(size_t count)
    {
        m_First->read.fetch_add(count, std::memory_order_release);
    }
    bool pop_front(T& out)
    {
        size_t length = 0;
        const T* at = read_ptr(&length);
        if (at == nullptr)
            return false;
        out = *at;
        read_advance(1);
        return true;
    }
    bool empty()
    {
        size_t length = 0;
        return read_ptr(&length) == nullptr;
    }

    size_t capacity() const { return m_TotalCapacity; }
    size_t block_count() const
    {
        size_t n = 0;
        for (Block* b = m_First; b != nullptr; b = b->next.load(std::memory_order_acquire))
            ++n;
        return n;
    }

private:
    Block* NewBlock(size_t capacity)
    {
        void* memory = SEDGE_MALLOC_ALIGNED(m_Label, Block::EntriesOffset() + capacity * sizeof(T), 64);
        Block* b = new (memory) Block;
        b->written.store(0, std::memory_order_relaxed);
        b->read.store(0, std::memory_order_relaxed);
        b->next.store(nullptr, std::memory_order_relaxed);
        b->capacity = capacity;
        return b;
    }
    void FreeBlock(Block* b)
    {
        b->~Block();
        SEDGE_FREE(m_Label, b);
    }

    MemLabelId m_Label;
    uint64_t m_Limit;
    size_t m_FirstCapacity;
    size_t m_TotalCapacity; // producer side
    Block* m_First;         // consumer side
    Block* m_Last;          // producer side
};
