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
        if (size > static_cast<size_t>(lane.end - lane.cursor))
            return NewBlock(lane, size, pointerFree);
        void* memory = lane.cursor;
        lane.cursor += size;
        if (lane.cursor + kEmptySlot > lane.zeroed)
            ZeroAhead(lane);
        return memory;
    }

private:
    // Blocks are zeroed a little at a time just ahead of the objects, so each
    // line is written while it is still in the cache; the slot after the last
    // object is always zero, which is where the liveness walk stops.
    static constexpr size_t kEmptySlot = 16;
    struct Lane
    {
        void* block = nullptr; // the current block, held here for the collector
        char* cursor = nullptr;
        char* zeroed = nullptr; // zero from the cursor up to here
        char* end = nullptr;
        size_t nextBlockSize = 0;
    };
    void* NewBlock(Lane& lane, size_t size, bool pointerFree);
    static void ZeroAhead(Lane& lane);
    static void ZeroRest(Lane& lane);

    Lane m_Scanned;
    Lane m_PointerFree;
    ObjectRegion* m_Outer;
};
}
