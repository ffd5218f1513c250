#pragma once
// All transforms under one root live in one TransformHierarchy: a single block
// holding parallel arrays, one entry per slot. Used slots form a doubly linked
// chain from slot 0 in depth-first pre-order, so a subtree is a run of
// deepChildCount consecutive chain entries. Free slots form a second chain.
#include <atomic>
#include <cstdint>
#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

class Transform;
struct TransformHierarchy;

// Local position, rotation and scale of one slot, laid out for four-lane loads.
struct alignas(16) TransformTRS
{
    Vector3f position;
    float positionW;  // always 0
    Quaternionf rotation;
    Vector3f scale;
    float scaleW;  // always 0
};
static_assert(sizeof(TransformTRS) == 48, "TransformTRS is three four-float lanes");

// The address of one transform: its hierarchy and slot.
struct TransformAccess
{
    TransformHierarchy* hierarchy = nullptr;
    uint32_t index = 0;

    static TransformAccess Null() { return TransformAccess(); }
    bool IsNull() const { return hierarchy == nullptr; }
    friend bool operator==(const TransformAccess& a, const TransformAccess& b)
    {
        return a.hierarchy == b.hierarchy && a.index == b.index;
    }
    friend bool operator!=(const TransformAccess& a, const TransformAccess& b) { return !(a == b); }
};

struct TransformHierarchy
{
    JobFence fence;
    uint32_t capacity;
    int32_t firstFree;
    TransformTRS* localTransforms;
    int32_t* parentIndices;
    uint32_t* deepChildCount;
    Transform** transforms;
    int32_t changeDispatchIndex;
    uint64_t combinedSystemChanged;
    uint64_t directChangeSystems;
    uint64_t positionChangeSystems;
    uint64_t rotationChangeSystems;
    uint64_t scaleChangeSystems;
    uint64_t* systemChanged;
    uint64_t* systemInterested;
    uint64_t combinedSystemInterest;
    uint32_t* hierarchySystemInterested;
    uint8_t* scaleFlags;
    int32_t* nextIndices;
    int32_t* prevIndices;
    MemLabelId memLabel;
    // Set while the used chain is slots 0, 1, 2, ... in order and the free chain
    // continues in slot order after it, as a freshly built block is. A subtree is
    // then the slot run [slot, slot + deepChildCount), so walks over it need no
    // dependent loads. Structural edits that break the order clear it.
    bool chainInSlotOrder;

    // Brings a world rotation into the space below the transform: from the root
    // down to it, each level's inverse local rotation applied on the left and the
    // result mirrored by that level's scale signs (a sign bit counts, -0 too).
    // Not normalised.
    static void InverseTransformRotation(const TransformAccess* access, Quaternionf* rotation);
    // Brings a direction into the transform's local space: each level's inverse
    // local rotation from the root down; with `mirror` 1 each component whose
    // local scale is below zero (-0 and NaN excluded) is negated. Ancestors are
    // always mirrored, the transform itself as `mirror` says. The fourth lane
    // passes through.
    static Vector4f InverseTransformDirection(const TransformHierarchy& hierarchy, uint32_t index, const Vector4f* direction,
        int32_t mirror);
    // Recomputes the transform's cached scale flags from its stored local scale.
    static void UpdateScaleFlags(TransformHierarchy& hierarchy, uint32_t index);
};

// Scale flags of a slot.
enum TransformScaleFlags : uint8_t
{
    kNoScaleTransform = 0,
    kUniformScaleTransform = 1,
    kNonUniformScaleTransform = 2,
    kOddNegativeScaleTransform = 4,
};

// A run of chain entries.
struct TransformSlotRange
{
    int32_t first;
    int32_t last;
};

// Moves each time a block is freed or slots are given up (a transform
// destroyed, a subtree moved to another block, a block regrown): a slot kept
// elsewhere still addresses its transform while the epoch it was found in stands.
extern std::atomic<uint64_t> g_TransformSlotEpoch;
inline uint64_t GetTransformSlotEpoch() { return g_TransformSlotEpoch.load(std::memory_order_relaxed); }

// Waits for the last job scheduled over the hierarchy and clears its fence.
inline void CompleteHierarchyFence(TransformHierarchy& h)
{
    if (!h.fence.IsEmpty())
        SyncFence(h.fence);
    h.fence.Clear();
}

class GameObject;

// A component's Transform slot kept for a hot loop over its owners: found again
// once a slot may have moved (the epoch) or the owner is another GameObject, so a
// stale slot is never returned. A Transform outside any hierarchy is asked each time.
class KeptTransformSlot
{
public:
    TransformAccess Get(const GameObject* owner)
    {
        if (m_Epoch != GetTransformSlotEpoch() || m_Owner != owner)
            return Find(owner);
        CompleteHierarchyFence(*m_Slot.hierarchy);
        return m_Slot;
    }
    // Asks for the kept block ahead of its use: a kept slot may be stale, so its
    // block is only ever asked for here, never read.
    void Prefetch() const
    {
        if (const char* block = reinterpret_cast<const char*>(m_Slot.hierarchy))
            for (int line = 0; line < 5; ++line) // a one-slot block's header and arrays
                __builtin_prefetch(block + 64 * line);
    }

private:
    TransformAccess Find(const GameObject* owner);
    TransformAccess m_Slot;
    uint64_t m_Epoch = 0; // never an epoch: nothing kept yet
    const GameObject* m_Owner = nullptr;
};

// Primitives over one hierarchy.
// A block of `count` slots, all free and chained in slot order.
TransformHierarchy* CreateTransformHierarchy(uint32_t count, MemLabelId label);
// Completes the fence, leaves the change dispatch queue and frees the block.
void DestroyTransformHierarchy(TransformHierarchy* h);
// Slots 0..last of a fresh block become the used chain.
void MarkPrefixUsed(TransformHierarchy& h, int32_t last);
// Inserts the chain first..last after slot `at`.
void LinkAfter(TransformHierarchy& h, int32_t at, int32_t first, int32_t last);
// Removes first..last from its chain and closes the gap.
void Unlink(TransformHierarchy& h, int32_t first, int32_t last);
// Pushes first..last in front of the free chain.
void FreeChain(TransformHierarchy& h, int32_t first, int32_t last);
void AddToDeepCounts(TransformHierarchy& h, int32_t slot, int32_t delta);
// The last chain entry of the subtree rooted at slot.
inline int32_t GetLastDescendantIndex(const TransformHierarchy& h, int32_t slot)
{
    if (h.chainInSlotOrder)
        return slot + int32_t(h.deepChildCount[slot]) - 1;
    int32_t s = slot;
    for (uint32_t n = h.deepChildCount[slot]; n > 1; --n)
        s = h.nextIndices[s];
    return s;
}
// Takes deepChildCount[sourceSlot] slots from the target's free chain and copies the
// subtree into them (values, flags, interest and change bits, transform pointers).
// Parent slots inside the copy are mapped to the new slots; the copy's first slot
// gets parent -1 (the caller links it). The copy is closed into its own chain.
TransformSlotRange CopySubtree(const TransformHierarchy& source, int32_t sourceSlot, TransformHierarchy& target,
    bool filterTypeBound, uint64_t typeBoundChangeMask, uint64_t extraChanged, uint32_t typeBoundHierarchyMask);
// A new block of exactly the subtree's slot count holding its copy in slots
// 0..n-1 (chained in slot order, the first slot's parent -1): what CopySubtree
// into a fresh block of that size gives.
TransformHierarchy* CreateTransformHierarchyCopy(const TransformHierarchy& source, int32_t sourceSlot, MemLabelId label);
// Scale flags of a local scale.
uint8_t ComputeScaleFlags(const Vector3f& scale);

// Slot-level structural moves. Each returns where the moved subtree's first
// transform now lives; transforms[] pointers travel with the slots, and the
// callers bring the Transform objects' accesses up to date.

// Grows the block when it cannot take `extra` more slots (to twice the need). Slot
// numbers are kept; the hierarchy may move to a new block, which is returned.
TransformHierarchy* EnsureHierarchyCapacity(TransformHierarchy* h, uint32_t extra);
// Capacity change to exactly newCapacity slots (not below the used count).
TransformHierarchy* SetHierarchyCapacity(TransformHierarchy* h, uint32_t newCapacity);
// Moves the subtree at `child` to be the last child of `newParent`. The child may be
// a root (its hierarchy is then consumed) or live in the parent's or another
// hierarchy. `newParent` must not be inside the child's subtree and must have room
// (EnsureHierarchyCapacity first when the hierarchies differ).
TransformAccess MoveSubtreeUnderParent(TransformAccess child, TransformAccess newParent);
// Moves the (non-root) subtree at `child` into a fresh hierarchy of its own.
TransformAccess MoveSubtreeToNewRoot(TransformAccess child, MemLabelId label);
// Relinks the (non-root) subtree at `child` so that it becomes child number
// `position` among its siblings (their order is given by the chain).
void MoveSubtreeToSiblingPosition(TransformAccess child, int32_t position);
// Frees the slots of a non-root subtree (transform pointers nulled). A root's
// hierarchy is destroyed instead.
void RemoveSubtree(TransformAccess child);

// Direct children of a slot in sibling order, as slots; returns the count.
uint32_t GetChildSlots(const TransformHierarchy& h, int32_t slot, int32_t* out, uint32_t maxCount);
uint32_t GetChildCount(const TransformHierarchy& h, int32_t slot);
