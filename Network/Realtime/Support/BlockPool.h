#pragma once
// Fixed-size blocks kept on a free list instead of going back to the heap. A busy
// connection makes and drops tens of thousands of commands, their shared-pointer
// blocks and their map nodes a second (and the arrays and tables of the values it
// reads), and every heap call goes through the engine's labelled allocator; the pool
// hands the same few hundred blocks round instead.
// Each thread keeps its own list, without a lock: a connection's threads make about
// as many blocks as they drop (the receive thread makes incoming commands and drops
// acknowledged outgoing ones, the dispatching thread the reverse), and a block
// dropped on another thread than its maker simply joins that thread's list.
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace Realtime
{
template <size_t Size, size_t Align>
class BlockPool
{
public:
    static void* Take()
    {
        if (!t_Closed)
        {
            Cache& cache = t_Cache;
            if (Node* node = cache.head)
            {
                cache.head = node->next;
                --cache.count;
                return node;
            }
        }
        return ::operator new(kBlockSize, std::align_val_t(kAlign));
    }

    static void Give(void* block) noexcept
    {
        if (!t_Closed)
        {
            Cache& cache = t_Cache;
            if (cache.count < kMaxKept)
            {
                Node* node = static_cast<Node*>(block);
                node->next = cache.head;
                cache.head = node;
                ++cache.count;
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
    static constexpr size_t kMaxKept = 1024;

    struct Cache
    {
        Node* head = nullptr;
        size_t count = 0;
        // At thread exit the kept blocks go back; blocks dropped later go straight to the heap.
        ~Cache()
        {
            t_Closed = true;
            while (Node* node = head)
            {
                head = node->next;
                ::operator delete(node, std::align_val_t(kAlign));
            }
        }
    };
    static inline thread_local Cache t_Cache;
    static inline thread_local bool t_Closed = false;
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

// A shared object whose control block and object come from the pool.
template <typename T, typename... Args>
std::shared_ptr<T> MakePooledShared(Args&&... args)
{
    return std::allocate_shared<T>(PooledAllocator<T>{}, std::forward<Args>(args)...);
}
}
