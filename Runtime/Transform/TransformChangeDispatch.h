#pragma once
// Lets systems learn which transforms moved since they last asked, without
// callbacks at change time. Each system owns one bit (at most 64); setters set
// the bit on transforms that are interested and queue their hierarchy; a system
// collects its changed transforms in bulk, in parallel over the queued
// hierarchies, which clears its bits.
#include <cstdint>
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Transform/TransformHierarchy.h"

struct TypeRecord;
class GameObject;

enum TransformChangeKind
{
    kTransformChangePosition = 0,
    kTransformChangeRotation = 1,
    kTransformChangeScale = 2,
    kTransformChangeRenderer = 3,
    kTransformChangeParent = 4,
    kTransformChangeSiblingOrder = 5,
    kTransformChangeAnimation = 6,
    kTransformChangeDirect = 7,
    kTransformChangeLight = 8,
    kTransformChangeKindCount = 9,
};

enum : uint32_t
{
    kTransformChangePositionMask = 1u << kTransformChangePosition,
    kTransformChangeRotationMask = 1u << kTransformChangeRotation,
    kTransformChangeScaleMask = 1u << kTransformChangeScale,
    kTransformChangeParentMask = 1u << kTransformChangeParent,
    kTransformChangeSiblingOrderMask = 1u << kTransformChangeSiblingOrder,
    kTransformChangeAnimationMask = 1u << kTransformChangeAnimation,
    kTransformChangeDirectMask = 1u << kTransformChangeDirect,
};

typedef uint32_t TransformChangeSystemHandle;
enum : TransformChangeSystemHandle { kInvalidTransformChangeSystemHandle = 0xFFFFFFFFu };
enum { kMaxTransformChangeSystems = 64 };

class TransformChangeDispatch
{
public:
    typedef void (*DispatchCallback)(void* userData, unsigned jobIndex, const TransformAccess* transforms,
        const uint64_t* masks, uint32_t count);

    TransformChangeDispatch();
    ~TransformChangeDispatch();

    TransformChangeSystemHandle RegisterSystem(const char* name, uint32_t changeKindMask);
    TransformChangeSystemHandle RegisterSystemForType(const char* name, const TypeRecord* type, uint32_t changeKindMask);
    void UnregisterSystem(TransformChangeSystemHandle& handle);
    uint64_t SystemsInterestedIn(uint32_t changeKindMask) const;
    const core::string& GetSystemName(uint32_t bit) const { return m_SystemNames[bit]; }

    void SetTransformInterest(TransformHierarchy& h, uint32_t slot, TransformChangeSystemHandle handle, bool interested);
    bool IsTransformInterested(const TransformHierarchy& h, uint32_t slot, TransformChangeSystemHandle handle) const;
    void CopyKindMasks(TransformHierarchy& h) const;
    // The interested half of SetTransformInterest, for slots of a hierarchy whose
    // kind masks were just copied (a run of slots copies them once).
    static void AddInterestAfterKindCopy(TransformHierarchy& h, uint32_t slot, TransformChangeSystemHandle handle)
    {
        if (handle >= kMaxTransformChangeSystems)
            return;
        const uint64_t mask = uint64_t(1) << handle;
        h.systemInterested[slot] |= mask;
        h.combinedSystemInterest |= mask;
    }

    // Interests that follow component types, by runtime type index.
    uint64_t GetTypeBoundSystems() const { return m_TypeBoundSystems; }
    uint64_t GetSystemsBoundToType(uint32_t runtimeTypeIndex) const;
    void AddTypeBoundInterest(TransformHierarchy& h, uint32_t slot, const TypeRecord* type);
    // Interest = current interest without type-bound bits, plus the masks of the
    // given component types; changed bits that lost interest are dropped.
    void RecomputeTypeBoundInterest(TransformHierarchy& h, uint32_t slot, const uint32_t* runtimeTypeIndices, uint32_t count);

    // Called by every setter that changed something: the common case (already
    // queued) stays inline.
    void QueueHierarchy(TransformHierarchy& h)
    {
        m_PendingSystems |= h.combinedSystemChanged;
        // Changes only of the has-changed flag are read per transform by scripts and
        // never need collecting.
        if (h.changeDispatchIndex == -1 && (h.combinedSystemChanged & ~m_HasChangedSystems) != 0)
            AppendToQueue(h);
    }
    void RemoveFromQueue(TransformHierarchy& h);

    size_t CountChangedTransforms(uint64_t systemMask);
    void DispatchChangedTransforms(uint64_t systemMask, DispatchCallback callback, void* userData);
    size_t GetChangedTransforms(TransformChangeSystemHandle handle, dynamic_array<TransformAccess>& out);
    size_t GetChangedTransformsAndMasks(uint64_t systemMask, dynamic_array<TransformAccess>& out, dynamic_array<uint64_t>& masks);
    bool AnyTransformChanged(uint64_t systemMask);

    uint64_t GetPendingSystems() const { return m_PendingSystems; }
    size_t GetQueueSize() const { return m_QueuedHierarchies.size(); }
    TransformHierarchy* GetQueuedHierarchy(size_t i) const { return m_QueuedHierarchies[i]; }
    uint64_t GetRegisteredSystems() const { return m_RegisteredSystems; }
    uint64_t GetHasChangedSystems() const { return m_HasChangedSystems; }
    void SetHasChangedSystems(uint64_t mask) { m_HasChangedSystems = mask; }

private:
    struct JobData;
    static void RangeJob(void* userData);
    void AppendToQueue(TransformHierarchy& h);

    uint64_t m_PendingSystems = 0;
    dynamic_array<TransformHierarchy*> m_QueuedHierarchies;
    uint64_t m_ChangeKindSystems[kTransformChangeKindCount] = {};
    uint64_t m_RegisteredSystems = 0;
    core::string m_SystemNames[kMaxTransformChangeSystems];
    uint64_t m_TypeBoundSystems = 0;
    core::hash_map<int32_t, uint64_t> m_SystemsByType;
    uint64_t m_HasChangedSystems = 0;
};

namespace transform_detail
{
extern TransformChangeDispatch* g_ChangeDispatch;
}

// The one instance, built by a runtime initialiser; null before and after.
inline TransformChangeDispatch* GetTransformChangeDispatch() { return transform_detail::g_ChangeDispatch; }
void CreateTransformChangeDispatch();
void DestroyTransformChangeDispatch();
