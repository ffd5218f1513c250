#include "Runtime/Transform/TransformHierarchy.h"

#include <cmath>
#include <cstring>
#include "Runtime/Allocator/BatchAllocator.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Transform/TransformChangeDispatch.h"

std::atomic<uint64_t> g_TransformSlotEpoch{1};

namespace
{
void AdvanceTransformSlotEpoch()
{
    g_TransformSlotEpoch.fetch_add(1, std::memory_order_relaxed);
}

// A block of `count` slots and its header, its free chain in slot order; the
// slots' other arrays are the caller's to write.
TransformHierarchy* AllocateTransformHierarchy(uint32_t count, MemLabelId label)
{
    TransformHierarchy* h = nullptr;
    TransformTRS* trs = nullptr;
    int32_t* parents = nullptr;
    uint32_t* deep = nullptr;
    Transform** transforms = nullptr;
    uint8_t* scaleFlags = nullptr;
    uint64_t* changed = nullptr;
    uint64_t* interested = nullptr;
    uint32_t* hierarchyInterested = nullptr;
    int32_t* next = nullptr;
    int32_t* prev = nullptr;

    BatchAllocator batch;
    batch.Allocate(h, 1);
    batch.Allocate(trs, count);
    batch.Allocate(parents, count);
    batch.Allocate(deep, count);
    batch.Allocate(transforms, count);
    batch.Allocate(scaleFlags, count);
    batch.Allocate(changed, count);
    batch.Allocate(interested, count);
    batch.Allocate(hierarchyInterested, count);
    batch.Allocate(next, count);
    batch.Allocate(prev, count);
    if (batch.Commit(label) == nullptr)
        return nullptr;

    ::new(static_cast<void*>(h)) TransformHierarchy();
    h->capacity = count;
    h->firstFree = count > 0 ? 0 : -1;
    h->localTransforms = trs;
    h->parentIndices = parents;
    h->deepChildCount = deep;
    h->transforms = transforms;
    h->changeDispatchIndex = -1;
    h->combinedSystemChanged = 0;
    h->systemChanged = changed;
    h->systemInterested = interested;
    h->combinedSystemInterest = 0;
    h->hierarchySystemInterested = hierarchyInterested;
    h->scaleFlags = scaleFlags;
    h->nextIndices = next;
    h->prevIndices = prev;
    h->memLabel = label;
    h->chainInSlotOrder = true;
    h->directChangeSystems = h->positionChangeSystems = h->rotationChangeSystems = h->scaleChangeSystems = 0;
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        dispatch->CopyKindMasks(*h);
    for (uint32_t i = 0; i < count; ++i)
    {
        prev[i] = int32_t(i) - 1;
        next[i] = i + 1 < count ? int32_t(i + 1) : -1;
    }
    return h;
}
} // namespace

TransformHierarchy* CreateTransformHierarchy(uint32_t count, MemLabelId label)
{
    TransformHierarchy* h = AllocateTransformHierarchy(count, label);
    if (h == nullptr)
        return nullptr;
    int32_t* parents = h->parentIndices;
    uint32_t* deep = h->deepChildCount;
    Transform** transforms = h->transforms;
    uint8_t* scaleFlags = h->scaleFlags;
    uint64_t* changed = h->systemChanged;
    uint64_t* interested = h->systemInterested;
    uint32_t* hierarchyInterested = h->hierarchySystemInterested;
    for (uint32_t i = 0; i < count; ++i)
    {
        parents[i] = -1;
        deep[i] = 0;
        transforms[i] = nullptr;
        scaleFlags[i] = 0;
        changed[i] = 0;
        interested[i] = 0;
        hierarchyInterested[i] = 0;
    }
    return h;
}

void DestroyTransformHierarchy(TransformHierarchy* h)
{
    if (h == nullptr)
        return;
    AdvanceTransformSlotEpoch();
    CompleteHierarchyFence(*h);
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        dispatch->RemoveFromQueue(*h);
    const MemLabelId label = h->memLabel;
    h->~TransformHierarchy();
    SEDGE_FREE(label, h);
}

void MarkPrefixUsed(TransformHierarchy& h, int32_t last)
{
    // A fresh block chains its slots in order; anything else is not known to be.
    h.chainInSlotOrder = h.chainInSlotOrder && h.firstFree == 0;
    const int32_t after = h.nextIndices[last];
    h.firstFree = after;
    if (after != -1)
        h.prevIndices[after] = -1;
    h.nextIndices[last] = -1;
}

void LinkAfter(TransformHierarchy& h, int32_t at, int32_t first, int32_t last)
{
    h.chainInSlotOrder = false;
    const int32_t after = h.nextIndices[at];
    h.nextIndices[at] = first;
    h.prevIndices[first] = at;
    h.nextIndices[last] = after;
    if (after != -1)
        h.prevIndices[after] = last;
}

void Unlink(TransformHierarchy& h, int32_t first, int32_t last)
{
    h.chainInSlotOrder = false;
    const int32_t before = h.prevIndices[first];
    const int32_t after = h.nextIndices[last];
    if (before != -1)
        h.nextIndices[before] = after;
    if (after != -1)
        h.prevIndices[after] = before;
    h.prevIndices[first] = -1;
    h.nextIndices[last] = -1;
}

void FreeChain(TransformHierarchy& h, int32_t first, int32_t last)
{
    h.chainInSlotOrder = false;
    h.prevIndices[first] = -1;
    h.nextIndices[last] = h.firstFree;
    if (h.firstFree != -1)
        h.prevIndices[h.firstFree] = last;
    h.firstFree = first;
}

void AddToDeepCounts(TransformHierarchy& h, int32_t slot, int32_t delta)
{
    for (int32_t s = slot; s != -1; s = h.parentIndices[s])
        h.deepChildCount[s] += delta;
}

void TransformHierarchy::UpdateScaleFlags(TransformHierarchy& hierarchy, uint32_t index)
{
    hierarchy.scaleFlags[index] = ComputeScaleFlags(hierarchy.localTransforms[index].scale);
}

uint8_t ComputeScaleFlags(const Vector3f& s)
{
    const bool odd = (std::signbit(s.x) ^ std::signbit(s.y) ^ std::signbit(s.z)) != 0;
    if (odd)
        return kOddNegativeScaleTransform | kNonUniformScaleTransform;
    const float eps = 1e-4f;
    const bool uniform = std::fabs(s.x - s.y) <= eps && std::fabs(s.y - s.z) <= eps && std::fabs(s.z - s.x) <= eps;
    if (!uniform)
        return kNonUniformScaleTransform;
    if (std::fabs(s.x - 1.0f) > eps && std::fabs(s.y - 1.0f) > eps && std::fabs(s.z - 1.0f) > eps)
        return kUniformScaleTransform;
    return kNoScaleTransform;
}

TransformSlotRange CopySubtree(const TransformHierarchy& source, int32_t sourceSlot, TransformHierarchy& target,
    bool filterTypeBound, uint64_t typeBoundChangeMask, uint64_t extraChanged, uint32_t typeBoundHierarchyMask)
{
    const uint32_t n = source.deepChildCount[sourceSlot];
    // Source parents are mapped through a small table keyed by source slot; the
    // stack holds it for ordinary subtrees.
    int32_t stackMap[256];
    int32_t* map = stackMap;
    const bool onHeap = source.capacity > 256;
    if (onHeap)
        map = static_cast<int32_t*>(SEDGE_MALLOC(kMemTempAlloc, sizeof(int32_t) * source.capacity));

    target.chainInSlotOrder = false;
    const int32_t first = target.firstFree;
    int32_t dst = first;
    int32_t last = -1;
    int32_t src = sourceSlot;
    for (uint32_t i = 0; i < n; ++i)
    {
        map[src] = dst;
        target.localTransforms[dst] = source.localTransforms[src];
        target.scaleFlags[dst] = source.scaleFlags[src];
        target.deepChildCount[dst] = source.deepChildCount[src];
        target.transforms[dst] = source.transforms[src];
        target.parentIndices[dst] = i == 0 ? -1 : map[source.parentIndices[src]];
        uint64_t interest = source.systemInterested[src];
        uint32_t hierarchyInterest = source.hierarchySystemInterested[src];
        if (filterTypeBound)
        {
            interest &= typeBoundChangeMask;
            hierarchyInterest &= typeBoundHierarchyMask;
        }
        const uint64_t changed = interest & (extraChanged | source.systemChanged[src]);
        target.systemInterested[dst] = interest;
        target.systemChanged[dst] = changed;
        target.hierarchySystemInterested[dst] = hierarchyInterest;
        target.combinedSystemInterest |= interest;
        target.combinedSystemChanged |= changed;
        last = dst;
        dst = target.nextIndices[dst];
        src = source.nextIndices[src];
    }
    target.firstFree = dst;
    if (dst != -1)
        target.prevIndices[dst] = -1;
    target.nextIndices[last] = -1;
    target.prevIndices[first] = -1;

    if (onHeap)
        SEDGE_FREE(kMemTempAlloc, map);
    return TransformSlotRange{first, last};
}

TransformHierarchy* CreateTransformHierarchyCopy(const TransformHierarchy& source, int32_t sourceSlot, MemLabelId label)
{
    // The copy writes every slot of a block its size: only the free chain is
    // set first. A fresh block hands out its slots in slot order, so the copy
    // lands in 0..n-1 and the chain stays in slot order.
    TransformHierarchy* h = AllocateTransformHierarchy(source.deepChildCount[sourceSlot], label);
    if (h == nullptr)
        return nullptr;
    CopySubtree(source, sourceSlot, *h, false, 0, 0, 0);
    h->chainInSlotOrder = true;
    return h;
}

TransformHierarchy* SetHierarchyCapacity(TransformHierarchy* h, uint32_t newCapacity)
{
    if (newCapacity == h->capacity || newCapacity < h->deepChildCount[0])
        return h;
    // Slots are moved one for one, so every stored slot number stays valid; only
    // the free chain is rebuilt over the new block.
    CompleteHierarchyFence(*h);
    TransformHierarchy* n = CreateTransformHierarchy(newCapacity, h->memLabel);
    if (n == nullptr)
        return h;
    const uint32_t copy = h->capacity < newCapacity ? h->capacity : newCapacity;
    std::memcpy(n->localTransforms, h->localTransforms, sizeof(TransformTRS) * copy);
    std::memcpy(n->parentIndices, h->parentIndices, sizeof(int32_t) * copy);
    std::memcpy(n->deepChildCount, h->deepChildCount, sizeof(uint32_t) * copy);
    std::memcpy(n->transforms, h->transforms, sizeof(Transform*) * copy);
    std::memcpy(n->scaleFlags, h->scaleFlags, copy);
    std::memcpy(n->systemChanged, h->systemChanged, sizeof(uint64_t) * copy);
    std::memcpy(n->systemInterested, h->systemInterested, sizeof(uint64_t) * copy);
    std::memcpy(n->hierarchySystemInterested, h->hierarchySystemInterested, sizeof(uint32_t) * copy);
    std::memcpy(n->nextIndices, h->nextIndices, sizeof(int32_t) * copy);
    std::memcpy(n->prevIndices, h->prevIndices, sizeof(int32_t) * copy);
    n->combinedSystemChanged = h->combinedSystemChanged;
    n->combinedSystemInterest = h->combinedSystemInterest;
    // Old free slots first, in chain order, then the new ones: the order survives.
    n->chainInSlotOrder = h->chainInSlotOrder;

    if (newCapacity < h->capacity)
    {
        // Shrinking: compact the used chain into slots 0..n-1 is not needed by any
        // caller; refuse rather than drop slots in use above the new end.
        for (int32_t s = 0; s != -1; s = h->nextIndices[s])
            if (uint32_t(s) >= newCapacity)
            {
                DestroyTransformHierarchy(n);
                return h;
            }
    }
    // Rebuild the free chain: free slots of the old block below the copy, then the new ones.
    n->firstFree = -1;
    int32_t lastFree = -1;
    auto pushFree = [&](int32_t s) {
        n->prevIndices[s] = lastFree;
        n->nextIndices[s] = -1;
        if (lastFree == -1)
            n->firstFree = s;
        else
            n->nextIndices[lastFree] = s;
        lastFree = s;
    };
    for (int32_t s = h->firstFree; s != -1; s = h->nextIndices[s])
        if (uint32_t(s) < copy)
            pushFree(s);
    for (uint32_t s = h->capacity; s < newCapacity; ++s)
        pushFree(int32_t(s));

    DestroyTransformHierarchy(h);
    return n;
}

TransformHierarchy* EnsureHierarchyCapacity(TransformHierarchy* h, uint32_t extra)
{
    const uint32_t needed = h->deepChildCount[0] + extra;
    if (h->capacity < needed)
        return SetHierarchyCapacity(h, needed * 2);
    return h;
}

namespace
{
// Takes the (non-root) subtree at slot c out of its chain and frees its slots.
void ReleaseSubtreeSlots(TransformHierarchy& h, int32_t c)
{
    const int32_t n = int32_t(h.deepChildCount[c]);
    const int32_t parent = h.parentIndices[c];
    const int32_t last = GetLastDescendantIndex(h, c);
    // The last subtree of an ordered block leaves the used slots a prefix, and the
    // freed run goes in front of the free slots that follow it.
    const bool staysInOrder = h.chainInSlotOrder && last == int32_t(h.deepChildCount[0]) - 1;
    AdvanceTransformSlotEpoch();
    for (int32_t s = c, i = 0; i < n; ++i, s = h.nextIndices[s])
    {
        h.transforms[s] = nullptr;
        h.systemChanged[s] = 0;
    }
    Unlink(h, c, last);
    FreeChain(h, c, last);
    AddToDeepCounts(h, parent, -n);
    h.chainInSlotOrder = staysInOrder;
}
}

TransformAccess MoveSubtreeUnderParent(TransformAccess child, TransformAccess newParent)
{
    TransformHierarchy& src = *child.hierarchy;
    TransformHierarchy& dst = *newParent.hierarchy;
    const int32_t c = int32_t(child.index);
    const int32_t p = int32_t(newParent.index);
    const int32_t n = int32_t(src.deepChildCount[c]);

    if (&src == &dst)
    {
        const int32_t oldParent = src.parentIndices[c];
        const int32_t last = GetLastDescendantIndex(src, c);
        Unlink(src, c, last);
        AddToDeepCounts(src, oldParent, -n);
        // The insertion point is taken after the unlink: the parent's old last
        // descendant may have been inside the moved subtree.
        const int32_t at = GetLastDescendantIndex(src, p);
        LinkAfter(src, at, c, last);
        src.parentIndices[c] = p;
        AddToDeepCounts(src, p, n);
        return child;
    }

    const int32_t at = GetLastDescendantIndex(dst, p);
    // Appending after the last used slot of an ordered block keeps it ordered: the
    // copy takes the next free slots in order.
    const bool appendsInOrder = dst.chainInSlotOrder && at == int32_t(dst.deepChildCount[0]) - 1;
    const TransformSlotRange range = CopySubtree(src, c, dst, false, 0, 0, 0);
    LinkAfter(dst, at, range.first, range.last);
    dst.chainInSlotOrder = appendsInOrder;
    dst.parentIndices[range.first] = p;
    AddToDeepCounts(dst, p, n);

    if (c == 0)
        DestroyTransformHierarchy(&src);
    else
        ReleaseSubtreeSlots(src, c);
    return TransformAccess{&dst, uint32_t(range.first)};
}

TransformAccess MoveSubtreeToNewRoot(TransformAccess child, MemLabelId label)
{
    TransformHierarchy& src = *child.hierarchy;
    const int32_t c = int32_t(child.index);
    TransformHierarchy* fresh = CreateTransformHierarchyCopy(src, c, label);
    if (fresh == nullptr)
        return TransformAccess();
    ReleaseSubtreeSlots(src, c);
    return TransformAccess{fresh, 0};
}

void MoveSubtreeToSiblingPosition(TransformAccess child, int32_t position)
{
    TransformHierarchy& h = *child.hierarchy;
    const int32_t c = int32_t(child.index);
    const int32_t parent = h.parentIndices[c];
    if (parent == -1)
        return;
    const int32_t last = GetLastDescendantIndex(h, c);
    Unlink(h, c, last);
    // Walk the remaining children to the one that will precede the moved subtree.
    // The parent's deep count still includes the unlinked subtree: count it out.
    int32_t remaining = int32_t(h.deepChildCount[parent]) - 1 - int32_t(h.deepChildCount[c]);
    int32_t at = parent;
    int32_t s = h.nextIndices[parent];
    for (int32_t i = 0; i < position && remaining > 0 && s != -1; ++i)
    {
        remaining -= int32_t(h.deepChildCount[s]);
        at = GetLastDescendantIndex(h, s);
        s = h.nextIndices[at];
    }
    LinkAfter(h, at, c, last);
}

void RemoveSubtree(TransformAccess child)
{
    TransformHierarchy& h = *child.hierarchy;
    const int32_t c = int32_t(child.index);
    if (h.parentIndices[c] == -1 && c == 0)
    {
        DestroyTransformHierarchy(&h);
        return;
    }
    ReleaseSubtreeSlots(h, c);
}

uint32_t GetChildSlots(const TransformHierarchy& h, int32_t slot, int32_t* out, uint32_t maxCount)
{
    uint32_t count = 0;
    int32_t remaining = int32_t(h.deepChildCount[slot]) - 1;
    int32_t s = h.nextIndices[slot];
    while (remaining > 0 && s != -1)
    {
        if (count < maxCount)
            out[count] = s;
        ++count;
        const int32_t size = int32_t(h.deepChildCount[s]);
        remaining -= size;
        s = h.nextIndices[GetLastDescendantIndex(h, s)];
    }
    return count;
}

uint32_t GetChildCount(const TransformHierarchy& h, int32_t slot)
{
    return GetChildSlots(h, slot, nullptr, 0);
}
