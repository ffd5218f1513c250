/*
 * Keeps a table of callback systems and calls them synchronously when a caller reports events on a
 * slot, a subtree or a line of ancestors. A system is reached when two filters agree: its event
 * mask shares a bit with the reported events, and the slot's word in hierarchySystemInterested has
 * the system's bit. That word is filled transform by transform or from the types bound to a
 * system. The subtree, ancestor and single-slot entry points gather slots and hand them to
 * NotifyList, which does the filtering and the calls.
 */
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
TransformHierarchyChangeDispatch* s_HierarchyDispatch = nullptr;

void InitializeDispatch(void*) { CreateTransformHierarchyChangeDispatch(); }
void CleanupDispatch(void*) { DestroyTransformHierarchyChangeDispatch(); }
RegisterRuntimeInitializeAndCleanup s_HierarchyDispatchInitializer(InitializeDispatch, CleanupDispatch, -2);

// Lists of up to 124 entries stay on the stack; from 125 on they go to temporary memory, released
// before the function returns.
enum { kStackEntries = 124 };
}

TransformHierarchyChangeDispatch* GetTransformHierarchyChangeDispatch() { return s_HierarchyDispatch; }

void CreateTransformHierarchyChangeDispatch()
{
    // A second call keeps the existing instance and its registrations.
    if (s_HierarchyDispatch == nullptr)
        s_HierarchyDispatch = SEDGE_NEW(TransformHierarchyChangeDispatch, kMemDefault)();
}

void DestroyTransformHierarchyChangeDispatch()
{
    if (s_HierarchyDispatch != nullptr)
        SEDGE_DELETE(s_HierarchyDispatch, kMemDefault);
}

TransformHierarchyChangeDispatch::TransformHierarchyChangeDispatch() : m_SystemsByType(kMemHashMap) {}
TransformHierarchyChangeDispatch::~TransformHierarchyChangeDispatch() = default;

// Takes the lowest free entry and returns its index, which is also the system's bit position in
// the masks. interestMask must not be 0, since 0 is what marks an entry as free. A full table logs
// an error and gives the invalid handle.
TransformHierarchyChangeSystemHandle TransformHierarchyChangeDispatch::RegisterSystem(const char* name,
    uint32_t interestMask, Callback callback)
{
    for (uint32_t i = 0; i < kMaxTransformHierarchyChangeSystems; ++i)
    {
        if (m_Systems[i].interestMask != 0)
            continue;
        m_Systems[i].interestMask = interestMask;
        m_Systems[i].callback = callback;
        m_Systems[i].name = name;
        m_RegisteredSystems |= 1u << i;
        return i;
    }
    ErrorString("TransformHierarchyChangeDispatch only supports up to 31 systems");
    return kInvalidTransformHierarchyChangeSystemHandle;
}

TransformHierarchyChangeSystemHandle TransformHierarchyChangeDispatch::RegisterSystemForType(const char* name,
    const TypeRecord* type, uint32_t interestMask, Callback callback)
{
    const TransformHierarchyChangeSystemHandle handle = RegisterSystem(name, interestMask, callback);
    // A failed registration must stop here, before its handle is used as a shift count. A null
    // type leaves the system registered but bound to no type.
    if (handle == kInvalidTransformHierarchyChangeSystemHandle || type == nullptr)
        return handle;
    const uint32_t mask = 1u << handle;
    m_TypeBoundSystems |= mask;
    // Relies on a type and its descendants having consecutive runtime indices: index 40 with a
    // count of 3 marks 40, 41 and 42. A count of 0 still marks the type itself.
    const uint32_t count = type->descendantCount == 0 ? 1 : type->descendantCount;
    for (uint32_t i = 0; i < count; ++i)
        m_SystemsByType[int32_t(type->runtimeTypeIndex + i)] |= mask;
    return handle;
}

// Frees the entry for a later registration and resets the caller's handle, so a repeated call with
// the same variable returns at the range check.
void TransformHierarchyChangeDispatch::UnregisterSystem(TransformHierarchyChangeSystemHandle& handle)
{
    if (handle >= kMaxTransformHierarchyChangeSystems)
        return;
    const uint32_t mask = 1u << handle;
    m_RegisteredSystems &= ~mask;
    m_Systems[handle].interestMask = 0;
    m_Systems[handle].callback = nullptr;
    m_Systems[handle].name.clear();
    if (m_TypeBoundSystems & mask)
    {
        // Map entries stay in place with the bit removed, so a later lookup can find a mask of 0.
        for (auto& entry : m_SystemsByType)
            entry.second &= ~mask;
        m_TypeBoundSystems &= ~mask;
    }
    handle = kInvalidTransformHierarchyChangeSystemHandle;
}

void TransformHierarchyChangeDispatch::SetTransformInterest(TransformHierarchy& h, uint32_t slot,
    TransformHierarchyChangeSystemHandle handle, bool interested)
{
    // The invalid handle ends here too; shifting by it would be undefined.
    if (handle >= kMaxTransformHierarchyChangeSystems)
        return;
    if (interested)
        h.hierarchySystemInterested[slot] |= 1u << handle;
    else
        h.hierarchySystemInterested[slot] &= ~(1u << handle);
}

bool TransformHierarchyChangeDispatch::IsTransformInterested(const TransformHierarchy& h, uint32_t slot,
    TransformHierarchyChangeSystemHandle handle) const
{
    return handle < kMaxTransformHierarchyChangeSystems && (h.hierarchySystemInterested[slot] >> handle) & 1;
}

uint32_t TransformHierarchyChangeDispatch::GetSystemsBoundToType(uint32_t runtimeTypeIndex) const
{
    // Uses find so that asking about an unbound type does not insert an entry.
    auto it = m_SystemsByType.find(int32_t(runtimeTypeIndex));
    return it == m_SystemsByType.end() ? 0 : it->second;
}

void TransformHierarchyChangeDispatch::AddTypeBoundInterest(TransformHierarchy& h, uint32_t slot, const TypeRecord* type)
{
    h.hierarchySystemInterested[slot] |= GetSystemsBoundToType(type->runtimeTypeIndex);
}

// Rebuilds the type-bound part of the slot's interest from the given types and keeps the other
// bits. With bound systems 0110, interest 0011 and types that give 0100, the result is 0001 | 0100
// = 0101. A type-bound system's bit set by hand is therefore lost unless one of the types brings
// it back.
void TransformHierarchyChangeDispatch::RecomputeTypeBoundInterest(TransformHierarchy& h, uint32_t slot,
    const uint32_t* runtimeTypeIndices, uint32_t count)
{
    uint32_t interest = h.hierarchySystemInterested[slot] & ~m_TypeBoundSystems;
    for (uint32_t i = 0; i < count; ++i)
        interest |= GetSystemsBoundToType(runtimeTypeIndices[i]);
    h.hierarchySystemInterested[slot] = interest;
}

// Runs the systems in handle order, each getting one call with its interested slots in list order.
// The output array is sized for the whole list because one system may want every slot, and it is
// refilled for each system.
void TransformHierarchyChangeDispatch::NotifyList(TransformHierarchy& h, const int32_t* slots, uint32_t count,
    uint32_t events)
{
    TransformAccess stackOut[kStackEntries];
    TransformAccess* out = stackOut;
    if (count > kStackEntries)
        out = static_cast<TransformAccess*>(SEDGE_MALLOC(kMemTempAlloc, sizeof(TransformAccess) * count));
    for (uint32_t sys = 0; sys < kMaxTransformHierarchyChangeSystems; ++sys)
    {
        const System& system = m_Systems[sys];
        if ((system.interestMask & events) == 0 || system.callback == nullptr)
            continue;
        const uint32_t bit = 1u << sys;
        uint32_t n = 0;
        // Interest is read just before each system's call, so a change made by an earlier callback
        // counts for the later ones.
        for (uint32_t i = 0; i < count; ++i)
            if (h.hierarchySystemInterested[slots[i]] & bit)
                out[n++] = TransformAccess{&h, uint32_t(slots[i])};
        if (n != 0)
            system.callback(out, n);
    }
    if (out != stackOut)
        SEDGE_FREE(kMemTempAlloc, out);
}

// Copies the subtree's slots into a list before any callback runs, so the walk itself does not
// depend on links a callback might change.
void TransformHierarchyChangeDispatch::NotifySubtree(TransformHierarchy& h, uint32_t slot, uint32_t events)
{
    if (m_RegisteredSystems == 0)
        return;
    const uint32_t n = h.deepChildCount[slot];
    int32_t stackSlots[kStackEntries] = {};
    int32_t* slots = stackSlots;
    if (n > kStackEntries)
        slots = static_cast<int32_t*>(SEDGE_MALLOC(kMemTempAlloc, sizeof(int32_t) * n));
    // Follows the chain, as slot numbers need not be consecutive: with deepChildCount 3 and links
    // 5 to 9 to 2, the list is 5, 9, 2.
    int32_t s = int32_t(slot);
    for (uint32_t i = 0; i < n; ++i, s = h.nextIndices[s])
        slots[i] = s;
    NotifyList(h, slots, n, events);
    if (slots != stackSlots)
        SEDGE_FREE(kMemTempAlloc, slots);
}

// Reports from the slot up to the root. A negative slot is accepted and does nothing, so the
// parent index of a root (-1) can be passed directly.
void TransformHierarchyChangeDispatch::NotifySelfAndAncestors(TransformHierarchy& h, int32_t slot, uint32_t events)
{
    if (slot < 0 || m_RegisteredSystems == 0)
        return;
    uint32_t n = 0;
    // The depth is not stored, so a first walk counts the levels to size the list and a second one
    // fills it.
    for (int32_t s = slot; s != -1; s = h.parentIndices[s])
        ++n;
    int32_t stackSlots[kStackEntries] = {};
    int32_t* slots = stackSlots;
    if (n > kStackEntries)
        slots = static_cast<int32_t*>(SEDGE_MALLOC(kMemTempAlloc, sizeof(int32_t) * n));
    n = 0;
    for (int32_t s = slot; s != -1; s = h.parentIndices[s])
        slots[n++] = s;
    NotifyList(h, slots, n, events);
    if (slots != stackSlots)
        SEDGE_FREE(kMemTempAlloc, slots);
}

void TransformHierarchyChangeDispatch::NotifyTransform(TransformHierarchy& h, uint32_t slot, uint32_t events)
{
    const int32_t s = int32_t(slot);
    NotifyList(h, &s, 1, events);
}
