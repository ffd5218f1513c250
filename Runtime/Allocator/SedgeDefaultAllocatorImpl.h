#pragma once
// Template definitions of SedgeDefaultAllocator, for instantiation over other
// low-level allocators.
#include "Runtime/Allocator/SedgeDefaultAllocator.h"

#include <cstring>

namespace sedge_default_allocator
{
inline uint32_t UpperHalf(uintptr_t a) { return (uint32_t)((uint64_t)a >> 32); }
inline unsigned Level1Index(uintptr_t a) { return (unsigned)(a >> 25) & 127; }
inline unsigned Level2Index(uintptr_t a) { return (unsigned)(a >> 18) & 127; }
inline unsigned Level3Index(uintptr_t a) { return (unsigned)(a >> 13) & 31; }
inline unsigned LeafWord(uintptr_t a) { return (unsigned)(a >> 9) & 15; }
inline uint32_t LeafBit(uintptr_t a) { return 1u << ((a >> 4) & 31); }
}

template<class LLAlloc>
SedgeDefaultAllocator<LLAlloc>::SedgeDefaultAllocator(const char* name)
    : BaseAllocator(name, false)
{
}

template<class LLAlloc>
SedgeDefaultAllocator<LLAlloc>::~SedgeDefaultAllocator()
{
    // Blocks still alive keep their heap memory; only the region table goes.
    LowLevelAllocator::Free(m_Regions, sizeof(Region) * (size_t)m_RegionCapacity);
}

template<class LLAlloc>
template<class T>
T* SedgeDefaultAllocator<LLAlloc>::NewNode()
{
    T* node = (T*)LowLevelAllocator::Malloc(sizeof(T));
    if (node == nullptr)
        return nullptr;
    std::memset(node, 0, sizeof(T));
    AddBookKeepingBytes((int64_t)sizeof(T));
    return node;
}

template<class LLAlloc>
template<class T>
void SedgeDefaultAllocator<LLAlloc>::FreeNode(T* node)
{
    AddBookKeepingBytes(-(int64_t)sizeof(T));
    LowLevelAllocator::Free(node, sizeof(T));
}

template<class LLAlloc>
typename SedgeDefaultAllocator<LLAlloc>::Region* SedgeDefaultAllocator<LLAlloc>::FindRegion(uint32_t upper) const
{
    for (int i = 0; i < m_RegionCount; ++i)
        if (m_Regions[i].upper == upper && m_Regions[i].root != nullptr)
            return &m_Regions[i];
    return nullptr;
}

template<class LLAlloc>
typename SedgeDefaultAllocator<LLAlloc>::Region* SedgeDefaultAllocator<LLAlloc>::ClaimRegion(uint32_t upper)
{
    if (Region* region = FindRegion(upper))
        return region;
    for (int i = 0; i < m_RegionCount; ++i)
    {
        if (m_Regions[i].root == nullptr)
        {
            m_Regions[i].upper = upper;
            return &m_Regions[i];
        }
    }
    if (m_RegionCount == m_RegionCapacity)
    {
        const int capacity = m_RegionCapacity ? m_RegionCapacity * 2 : 8;
        Region* regions = (Region*)LowLevelAllocator::Realloc(m_Regions, sizeof(Region) * (size_t)capacity,
            sizeof(Region) * (size_t)m_RegionCapacity);
        if (regions == nullptr)
            return nullptr;
        AddBookKeepingBytes((int64_t)sizeof(Region) * (capacity - m_RegionCapacity));
        m_Regions = regions;
        m_RegionCapacity = capacity;
    }
    Region* region = &m_Regions[m_RegionCount++];
    region->upper = upper;
    region->root = nullptr;
    return region;
}

template<class LLAlloc>
bool SedgeDefaultAllocator<LLAlloc>::RegisterBlock(const void* block, size_t size)
{
    const uintptr_t a = (uintptr_t)block;
    Mutex::AutoLock lock(m_Mutex);
    Region* region = ClaimRegion(sedge_default_allocator::UpperHalf(a));
    if (region == nullptr)
        return false;
    const bool newRoot = region->root == nullptr;
    if (newRoot && (region->root = NewNode<Level1>()) == nullptr)
        return false;
    Level1* root = region->root;
    Level2*& l2 = root->children[sedge_default_allocator::Level1Index(a)];
    const bool newL2 = l2 == nullptr;
    if (newL2 && (l2 = NewNode<Level2>()) == nullptr)
        goto undoRoot;
    {
        Level3*& l3 = l2->children[sedge_default_allocator::Level2Index(a)];
        const bool newL3 = l3 == nullptr;
        if (newL3 && (l3 = NewNode<Level3>()) == nullptr)
            goto undoL2;
        Leaf*& leaf = l3->children[sedge_default_allocator::Level3Index(a)];
        if (leaf == nullptr && (leaf = NewNode<Leaf>()) == nullptr)
        {
            if (newL3)
            {
                FreeNode(l3);
                l3 = nullptr;
            }
            goto undoL2;
        }
        leaf->bits[sedge_default_allocator::LeafWord(a)] |= sedge_default_allocator::LeafBit(a);
        leaf->count++;
        l3->count++;
        l2->count++;
        root->count++;
        RegisterAllocationData(size, kBlockOverhead);
        return true;
    }
undoL2:
    if (newL2)
    {
        FreeNode(l2);
        l2 = nullptr;
    }
undoRoot:
    if (newRoot)
    {
        FreeNode(region->root);
        region->root = nullptr;
    }
    return false;
}

template<class LLAlloc>
bool SedgeDefaultAllocator<LLAlloc>::IsRegistered(const void* block) const
{
    const uintptr_t a = (uintptr_t)block;
    if (block == nullptr || (a & 15) != 0)
        return false;
    const Region* region = FindRegion(sedge_default_allocator::UpperHalf(a));
    if (region == nullptr)
        return false;
    const Level2* l2 = region->root->children[sedge_default_allocator::Level1Index(a)];
    if (l2 == nullptr)
        return false;
    const Level3* l3 = l2->children[sedge_default_allocator::Level2Index(a)];
    if (l3 == nullptr)
        return false;
    const Leaf* leaf = l3->children[sedge_default_allocator::Level3Index(a)];
    return leaf != nullptr && (leaf->bits[sedge_default_allocator::LeafWord(a)] & sedge_default_allocator::LeafBit(a)) != 0;
}

template<class LLAlloc>
bool SedgeDefaultAllocator<LLAlloc>::UnregisterBlock(const void* block)
{
    if (!IsRegistered(block))
        return false;
    const uintptr_t a = (uintptr_t)block;
    Region* region = FindRegion(sedge_default_allocator::UpperHalf(a));
    Level1* root = region->root;
    Level2*& l2 = root->children[sedge_default_allocator::Level1Index(a)];
    Level3*& l3 = l2->children[sedge_default_allocator::Level2Index(a)];
    Leaf*& leaf = l3->children[sedge_default_allocator::Level3Index(a)];
    RegisterDeallocationData((size_t)(HeaderWord(block) >> 1), kBlockOverhead);
    leaf->bits[sedge_default_allocator::LeafWord(a)] &= ~sedge_default_allocator::LeafBit(a);
    if (--leaf->count == 0)
    {
        FreeNode(leaf);
        leaf = nullptr;
    }
    if (--l3->count == 0)
    {
        FreeNode(l3);
        l3 = nullptr;
    }
    if (--l2->count == 0)
    {
        FreeNode(l2);
        l2 = nullptr;
    }
    if (--root->count == 0)
    {
        FreeNode(root);
        region->root = nullptr;
    }
    return true;
}

template<class LLAlloc>
char* SedgeDefaultAllocator<LLAlloc>::RawStart(const void* block)
{
    const uint64_t header = HeaderWord(block);
    size_t gap = 0;
    if (header & 1)
        gap = ((const uint32_t*)block)[-3] >> 1;
    return (char*)const_cast<void*>(block) - 8 - gap;
}

template<class LLAlloc>
void* SedgeDefaultAllocator<LLAlloc>::Layout(char* raw, size_t size, size_t alignment)
{
    const size_t gap = (alignment - 1) & (size_t)(0 - 8 - (uintptr_t)raw);
    if (gap >= 5)
        std::memset(raw, 0xAB, gap - 4);
    if (gap > 0)
        *(uint32_t*)(raw + gap - 4) = (uint32_t)(gap * 2 + 1);
    char* block = raw + gap + 8;
    HeaderWord(block) = ((uint64_t)size << 1) | (gap > 0 ? 1u : 0u);
    return block;
}

template<class LLAlloc>
void* SedgeDefaultAllocator<LLAlloc>::Allocate(size_t size, size_t alignment)
{
    if (alignment < 16)
        alignment = 16;
    if (size > SIZE_MAX - alignment - 7 || size >= (1ull << 62))
        return nullptr;
    char* raw = (char*)LLAlloc::Malloc(size + alignment + 7);
    if (raw == nullptr)
        return nullptr;
    void* block = Layout(raw, size, alignment);
    if (!RegisterBlock(block, size))
    {
        // Without a record the block could never be found again.
        LLAlloc::Free(raw, size + kBlockOverhead);
        return nullptr;
    }
    return block;
}

template<class LLAlloc>
void* SedgeDefaultAllocator<LLAlloc>::Reallocate(void* block, size_t size, size_t alignment)
{
    if (block == nullptr)
        return Allocate(size, alignment);
    if (alignment < 16)
        alignment = 16;
    if (size > SIZE_MAX - alignment - 7 || size >= (1ull << 62))
        return nullptr;
    const size_t oldSize = (size_t)(HeaderWord(block) >> 1);
    char* oldRaw = RawStart(block);
    const size_t oldGap = (size_t)((char*)block - 8 - oldRaw);
    {
        Mutex::AutoLock lock(m_Mutex);
        if (!UnregisterBlock(block))
            return nullptr;
    }
    char* raw = (char*)LLAlloc::Realloc(oldRaw, size + alignment + 7, oldSize + kBlockOverhead);
    if (raw == nullptr)
    {
        RegisterBlock(block, oldSize);
        return nullptr;
    }
    const size_t gap = (alignment - 1) & (size_t)(0 - 8 - (uintptr_t)raw);
    if (gap != oldGap)
        std::memmove(raw + gap + 8, raw + oldGap + 8, oldSize < size ? oldSize : size);
    void* moved = Layout(raw, size, alignment);
    if (!RegisterBlock(moved, size))
    {
        LLAlloc::Free(raw, size + kBlockOverhead);
        return nullptr;
    }
    return moved;
}

template<class LLAlloc>
bool SedgeDefaultAllocator<LLAlloc>::TryDeallocate(void* block)
{
    if (block == nullptr)
        return false;
    {
        Mutex::AutoLock lock(m_Mutex);
        if (!UnregisterBlock(block))
            return false;
    }
    const size_t size = (size_t)(HeaderWord(block) >> 1);
    LLAlloc::Free(RawStart(block), size + kBlockOverhead);
    return true;
}

template<class LLAlloc>
void SedgeDefaultAllocator<LLAlloc>::Deallocate(void* block)
{
    // A block that is not recorded here is left alone rather than handed to the
    // heap with a guessed layout.
    TryDeallocate(block);
}

template<class LLAlloc>
bool SedgeDefaultAllocator<LLAlloc>::Contains(const void* pointer) const
{
    Mutex::AutoLock lock(m_Mutex);
    return IsRegistered(pointer);
}

template<class LLAlloc>
size_t SedgeDefaultAllocator<LLAlloc>::GetPtrSize(const void* block) const
{
    return block ? (size_t)(HeaderWord(block) >> 1) : 0;
}

template<class LLAlloc>
int SedgeDefaultAllocator<LLAlloc>::GetRegionCount() const
{
    Mutex::AutoLock lock(m_Mutex);
    int count = 0;
    for (int i = 0; i < m_RegionCount; ++i)
        if (m_Regions[i].root != nullptr)
            ++count;
    return count;
}
