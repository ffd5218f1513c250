#pragma once
// Fixed-size blocks kept on a free list instead of going back to the heap. A busy
// connection makes and drops tens of thousands of commands, their shared-pointer
// blocks and their map nodes a second, and every heap call goes through the engine's
// labelled allocator; the pool hands the same few hundred blocks round instead.
// Blocks move between threads (the receive thread makes a command, the dispatching
// thread drops it), so the list is shared behind a short spin lock.
#include <atomic>
#include <cstddef>
#include <new>

namespace Realtime
{
template <size_t Size, size_t Align>
class BlockPool
{
public:
    static void* Take()
    {
        {
            Guard guard;
            if (Node* node = s_Head)
            {
                s_Head = node->next;
                --s_Count;
                return node;
            }
        }
        return ::operator new(kBlockSize, std::align_val_t(kAlign));
    }

    static void Give(void* block) noexcept
    {
        {
            Guard guard;
            if (s_Count < kMaxKept)
            {
                Node* node = static_cast<Node*>(block);
                node->next = s_Head;
                s_Head = node;
                ++s_Count;
                return;
            }
        }
        ::operator delete(block, std::align_val_t(kAlign));
    }

private:
    struct Node
    {
        Node* next;
    };
    static constexpr size_t kBlockSize = Size < sizeof(Node) ? sizeof(Node) : Size;
    static constexpr size_t kAlign = Align < alignof(Node) ? alignof(Node) : Align;
    // Enough for a few connections' worth of in-flight traffic; beyond it blocks go back.
    static constexpr size_t kMaxKept = 8192;

    struct Guard
    {
        Guard()
        {
            while (s_Lock.test_and_set(std::memory_order_acquire))
            {
            }
        }
        ~Guard() { s_Lock.clear(std::memory_order_release); }
    };

    static inline std::atomic_flag s_Lock;
    static inline Node* s_Head = nullptr;
    static inline size_t s_Count = 0;
};

// A standard allocator over BlockPool for containers and shared pointers that
// allocate one element at a time (map nodes, shared-pointer control blocks).
template <typename T>
struct PooledAllocator
{
    using value_type = T;
    PooledAllocator() noexcept = default;
    template <typename U>
    PooledAllocator(const PooledAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t count)
    {
        if (count == 1)
            return static_cast<T*>(BlockPool<sizeof(T), alignof(T)>::Take());
        return static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t(alignof(T))));
    }
    void deallocate(T* pointer, size_t count) noexcept
    {
        if (count == 1)
            BlockPool<sizeof(T), alignof(T)>::Give(pointer);
        else
            ::operator delete(pointer, std::align_val_t(alignof(T)));
    }
    template <typename U>
    bool operator==(const PooledAllocator<U>&) const noexcept
    {
        return true;
    }
};
}
