/*
 * Declares the registry of structural event listeners and the calls that report events to it. A
 * system registers to get a handle, its bit is then set on transforms directly or through types,
 * and a Notify call runs the matching callbacks before it returns. Interest bits live in the
 * hierarchy's slots, while the registry holds the systems and the type map.
 */
#pragma once
// Tells systems at once, on the main thread, about structural events of
// transforms: subtrees moving between hierarchies or slots, parents and child
// lists changing, transforms being destroyed, hierarchies cleared and Transform
// objects replaced. Each transform carries one interest bit per system (at most 31).
#include <cstdint>
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Transform/TransformHierarchy.h"

struct TypeRecord;

// Values are single bits, so one system mask or one Notify call can combine several, such as 1 | 4
// = 5 for moved and parent changed.
enum TransformHierarchyEvent : uint32_t
{
    kHierarchyEventMoved = 1,           // now in another hierarchy or slot
    kHierarchyEventChildrenChanged = 2, // sent for the transform and its ancestors
    kHierarchyEventParentChanged = 4,
    kHierarchyEventDestroyed = 8,
    kHierarchyEventReplaced = 16,
    kHierarchyEventCleared = 32,
};

typedef uint32_t TransformHierarchyChangeSystemHandle;
enum : TransformHierarchyChangeSystemHandle { kInvalidTransformHierarchyChangeSystemHandle = 0xFFFFFFFFu };
// Handles run from 0 to 30, so a system's bit fits in a uint32_t mask.
enum { kMaxTransformHierarchyChangeSystems = 31 };

class TransformHierarchyChangeDispatch
{
public:
    // Called with a count of at least 1. The array is reused or released after the call, so a
    // callback must copy what it wants to keep. The events themselves are not passed.
    typedef void (*Callback)(const TransformAccess* transforms, uint32_t count);

    struct System
    {
        // Zero marks the entry as free.
        uint32_t interestMask = 0;
        Callback callback = nullptr;
        core::string name;
    };

    TransformHierarchyChangeDispatch();
    ~TransformHierarchyChangeDispatch();

    TransformHierarchyChangeSystemHandle RegisterSystem(const char* name, uint32_t interestMask, Callback callback);
    TransformHierarchyChangeSystemHandle RegisterSystemForType(const char* name, const TypeRecord* type,
        uint32_t interestMask, Callback callback);
    void UnregisterSystem(TransformHierarchyChangeSystemHandle& handle);

    void SetTransformInterest(TransformHierarchy& h, uint32_t slot, TransformHierarchyChangeSystemHandle handle, bool interested);
    bool IsTransformInterested(const TransformHierarchy& h, uint32_t slot, TransformHierarchyChangeSystemHandle handle) const;

    uint32_t GetTypeBoundSystems() const { return m_TypeBoundSystems; }
    uint32_t GetSystemsBoundToType(uint32_t runtimeTypeIndex) const;
    // Adds the bits bound to the type and removes none; RecomputeTypeBoundInterest is the one that
    // drops bits no longer backed by a type.
    void AddTypeBoundInterest(TransformHierarchy& h, uint32_t slot, const TypeRecord* type);
    void RecomputeTypeBoundInterest(TransformHierarchy& h, uint32_t slot, const uint32_t* runtimeTypeIndices, uint32_t count);

    void NotifySubtree(TransformHierarchy& h, uint32_t slot, uint32_t events);
    void NotifySelfAndAncestors(TransformHierarchy& h, int32_t slot, uint32_t events);
    void NotifyTransform(TransformHierarchy& h, uint32_t slot, uint32_t events);

    uint32_t GetRegisteredSystems() const { return m_RegisteredSystems; }
    const System& GetSystem(uint32_t i) const { return m_Systems[i]; }

private:
    void NotifyList(TransformHierarchy& h, const int32_t* slots, uint32_t count, uint32_t events);

    // Bit i is set while entry i is registered; at zero, the subtree and ancestor calls return
    // before gathering slots.
    uint32_t m_RegisteredSystems = 0;
    System m_Systems[kMaxTransformHierarchyChangeSystems];
    uint32_t m_TypeBoundSystems = 0;
    // Maps a runtime type index to the systems bound to it; its masks hold no bit that
    // m_TypeBoundSystems lacks.
    core::hash_map<int32_t, uint32_t> m_SystemsByType;
};

TransformHierarchyChangeDispatch* GetTransformHierarchyChangeDispatch();
void CreateTransformHierarchyChangeDispatch();
void DestroyTransformHierarchyChangeDispatch();
