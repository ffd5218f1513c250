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

// A standard allocator for growing arrays (the entries of parameter tables and key/value
// tables): a request of up to 2 KiB takes a block of the next power of two from that
// size's pool, so the tables a reader makes for each message cost no heap call.
template <typename T>
struct SizeClassAllocator
{
    using value_type = T;

    T* allocate(size_t count)
    {
        const size_t bytes = count * sizeof(T);
        switch (ClassOf(bytes))
        {
            case 0: return static_cast<T*>(BlockPool<64, kAlign>::Take());
            case 1: return static_cast<T*>(BlockPool<128, kAlign>::Take());
            case 2: return static_cast<T*>(BlockPool<256, kAlign>::Take());
            case 3: return static_cast<T*>(BlockPool<512, kAlign>::Take());
            case 4: return static_cast<T*>(BlockPool<1024, kAlign>::Take());
            case 5: return static_cast<T*>(BlockPool<2048, kAlign>::Take());
            default: return static_cast<T*>(::operator new(bytes, std::align_val_t(kAlign)));
        }
    }
    void deallocate(T* pointer, size_t count) noexcept
    {
        switch (ClassOf(count * sizeof(T)))
        {
            case 0: BlockPool<64, kAlign>::Give(pointer); return;
            case 1: BlockPool<128, kAlign>::Give(pointer); return;
            case 2: BlockPool<256, kAlign>::Give(pointer); return;
            case 3: BlockPool<512, kAlign>::Give(pointer); return;
            case 4: BlockPool<1024, kAlign>::Give(pointer); return;
            case 5: BlockPool<2048, kAlign>::Give(pointer); return;
            default: ::operator delete(pointer, std::align_val_t(kAlign)); return;
        }
    }
    template <typename U>
    bool operator==(const SizeClassAllocator<U>&) const noexcept
    {
        return true;
    }

    SizeClassAllocator() noexcept = default;
    template <typename U>
    SizeClassAllocator(const SizeClassAllocator<U>&) noexcept {}

private:
    static constexpr size_t kAlign = alignof(T) > 16 ? alignof(T) : 16;
    // 0 for up to 64 bytes, 1 up to 128, ... 5 up to 2048, 6 beyond.
    static int ClassOf(size_t bytes)
    {
        if (bytes <= 64)
            return 0;
        const int shift = 64 - __builtin_clzll(static_cast<unsigned long long>(bytes - 1));
        return shift > 11 ? 6 : shift - 6;
    }
};

// A shared object whose control block and object come from the pool.
template <typename T, typename... Args>
std::shared_ptr<T> MakePooledShared(Args&&... args)
{
    return std::allocate_shared<T>(PooledAllocator<T>{}, std::forward<Args>(args)...);
}
}
