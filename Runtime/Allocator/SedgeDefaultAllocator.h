#pragma once
// The general heap allocator. Every block carries a small header so that any
// alignment can be honoured and its size is known, and every block is recorded
// in a sparse bitmap indexed by address, so that Contains answers exactly
// whether a pointer is one of its blocks without reading the pointer's memory.
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Threads/Mutex.h"

template<class LLAlloc>
class SedgeDefaultAllocator : public BaseAllocator
{
public:
    explicit SedgeDefaultAllocator(const char* name);
    ~SedgeDefaultAllocator() override;

    void* Allocate(size_t size, size_t alignment) override;
    void* Reallocate(void* block, size_t size, size_t alignment) override;
    void Deallocate(void* block) override;
    bool TryDeallocate(void* block) override;
    bool Contains(const void* pointer) const override;
    size_t GetPtrSize(const void* block) const override;

    enum
    {
        kBlockOverhead = 23,
        kLevel1NodeSize = 1032,
        kLevel2NodeSize = 1032,
        kLevel3NodeSize = 264,
        kLeafNodeSize = 68,
    };

    // Number of address windows (4 GiB each) currently holding blocks.
    int GetRegionCount() const;

private:
    struct Leaf
    {
        uint32_t bits[16];
        uint32_t count;
    };
    struct Level3
    {
        Leaf* children[32];
        uint64_t count;
    };
    struct Level2
    {
        Level3* children[128];
        uint64_t count;
    };
    struct Level1
    {
        Level2* children[128];
        uint64_t count;
    };
    // One per 4 GiB window of addresses; the table grows as needed, so any
    // number of windows can be recorded.
    struct Region
    {
        uint32_t upper;
        Level1* root;
    };

    static uint64_t& HeaderWord(const void* block) { return ((uint64_t*)const_cast<void*>(block))[-1]; }
    static char* RawStart(const void* block);
    static void* Layout(char* raw, size_t size, size_t alignment);

    Region* FindRegion(uint32_t upper) const;
    Region* ClaimRegion(uint32_t upper);
    bool RegisterBlock(const void* block, size_t size);
    // False when the block is not recorded.
    bool UnregisterBlock(const void* block);
    bool IsRegistered(const void* block) const;
    template<class T>
    T* NewNode();
    template<class T>
    void FreeNode(T* node);

    mutable Mutex m_Mutex;
    Region* m_Regions = nullptr;
    int m_RegionCount = 0;
    int m_RegionCapacity = 0;
};

extern template class SedgeDefaultAllocator<LowLevelAllocator>;
