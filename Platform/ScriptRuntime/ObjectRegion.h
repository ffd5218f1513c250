#pragma once
// Object regions: many small objects made together in a few large blocks.
#include <cstddef>

namespace sr
{
// Work that makes many small objects together and drops them together (a
// parsed document) takes them from a few large blocks instead of one block
// each. While a region is open on a thread, the objects made there whose
// classes have no finalizer are carved from its blocks in order; a reference
// to any of them keeps its whole block alive, so neighbours live and die
// together. Handles, the liveness walk and every other use of an object work
// as for any object. Open it on the stack (its blocks are held there); regions
// nest.
class ObjectRegion
{
public:
    ObjectRegion();
    ~ObjectRegion();
    ObjectRegion(const ObjectRegion&) = delete;
    ObjectRegion& operator=(const ObjectRegion&) = delete;

    // Zeroed memory for an object, or null when it is too large for a block.
    void* Allocate(size_t size, bool pointerFree)
    {
        size = (size + 7) & ~size_t(7);
        Lane& lane = pointerFree ? m_PointerFree : m_Scanned;
        if (size > static_cast<size_t>(lane.limit - lane.cursor))
            return NewBlock(lane, size, pointerFree);
        void* memory = lane.cursor;
        lane.cursor += size;
        return memory;
    }

private:
    struct Lane
    {
        void* block = nullptr; // the current block, held here for the collector
        char* cursor = nullptr;
        char* limit = nullptr;
        size_t nextBlockSize = 0;
    };
    void* NewBlock(Lane& lane, size_t size, bool pointerFree);

    Lane m_Scanned;
    Lane m_PointerFree;
    ObjectRegion* m_Outer;
};
}
