#pragma once
// Test support for the blob tests: an allocator that counts live allocations, so
// that a release can be seen to free everything, and a chain skeleton.
#include <initializer_list>
#include <set>

#include "Modules/Animation/gaitora/Skeleton.h"
#include "Modules/Animation/gaitora/memory/Allocator.h"

namespace gaitora_test
{
struct CountingAllocator : RuntimeBaseAllocator
{
    gaitora::memory::HeapAllocator heap{kMemAnimation};
    std::set<void*> live;
    void* Allocate(size_t size, size_t align) override
    {
        void* p = heap.Allocate(size, align);
        live.insert(p);
        return p;
    }
    void Deallocate(void* p) override
    {
        live.erase(p);
        heap.Deallocate(p);
    }
};

// Nodes with the given identifiers, each the child of the one before.
inline gaitora::Skeleton* Chain(RuntimeBaseAllocator& a, std::initializer_list<uint32_t> ids)
{
    gaitora::Skeleton* s = gaitora::AllocateSkeleton(uint32_t(ids.size()), 0, a);
    uint32_t i = 0;
    for (uint32_t id : ids)
    {
        s->m_ID[i] = id;
        s->m_Node[i].m_ParentId = int32_t(i) - 1;
        ++i;
    }
    return s;
}
}
