/*
 * Describes each record type of the blob once as a Transfer function, so one field order serves
 * reading and writing alike. TransferControllerConstant opens an AllocatorScope, makes the root if
 * needed and walks down: Record<T> lists a type's fields, PointerElement wraps a single record,
 * and the array helpers copy a blob array to temporary storage, pass it to the visitor and, when
 * reading, place the result in the blob's allocator. NewDefault and PlaceArray take that allocator
 * from CurrentAllocator, so both need an open scope. Type names and field names are part of the
 * stored form.
 */
#pragma once
// The stored form of the controller blob for every transfer visitor. Records
// come from the owning asset's allocator; an offset pointer that is null when
// it is transferred receives a fresh record with the stored defaults first, so
// after any transfer every single-record pointer of the blob is set. Blob
// arrays are staged in engine arrays for the visitor and placed in the
// allocator afterwards (the previous array stays unused there). Three
// conversions of older stored data run under the tolerant reader: states of
// version 1 drop their cycle offset, states of version 2 or lower map their
// blend-tree clip IDs through the stored leaf-info table, and blend-tree nodes
// of version 1 take their thresholds from the node-level array.
#include <cstring>
#include <new>

#include "Modules/Animation/gaitora/BlendTree.h"
#include "Modules/Animation/gaitora/ControllerConstant.h"
#include "Modules/Animation/gaitora/StateMachine.h"
#include "Modules/Animation/gaitora/ValueArray.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"

namespace controllerstore
{
using namespace gaitora;

// The allocator of the blob being transferred. Array elements are made by the
// visitors without arguments, so they find it here; one transfer per thread.
RuntimeBaseAllocator*& CurrentAllocator();

// Sets the thread's allocator for its lifetime and puts the earlier one back at the end, on early
// returns too, so scopes can nest. The allocator is held by address and must outlive the scope.
struct AllocatorScope
{
    RuntimeBaseAllocator* previous;
    explicit AllocatorScope(RuntimeBaseAllocator& allocator) : previous(CurrentAllocator()) { CurrentAllocator() = &allocator; }
    ~AllocatorScope() { CurrentAllocator() = previous; }
};

// A record with the stored defaults (which for a few fields differ from what
// the builders start from).
template<class T>
T* NewDefault()
{
    const size_t align = std::is_same_v<T, ConditionConstant> ? 4 : 8;
    void* memory = CurrentAllocator()->Allocate(sizeof(T), align);
    if (memory == nullptr)
        return nullptr;
    // The block is zeroed first, then T's own member initialisers run, then the stored defaults
    // below go on top. A later step overwrites an earlier one, so the order matters. The function
    // returns null when the allocator gives no memory, and its callers check for that.
    std::memset(memory, 0, sizeof(T));
    T* record = new (memory) T();
    if constexpr (std::is_same_v<T, TransitionConstant>)
    {
        // Remains in force where the visitor leaves the field untouched: such a transition has an
        // exit time of 0.9.
        record->m_ExitTime = 0.9f;
        record->m_OrderedInterruption = true;
    }
    if constexpr (std::is_same_v<T, StateConstant>)
        record->m_IKOnFeet = true;
    if constexpr (std::is_same_v<T, ConditionConstant>)
        record->m_ConditionMode = 1;
    return record;
}

// Declared ahead because PointerElement names it; the definition and the specialisations per type
// follow further down.
template<class T> struct Record;

// "OffsetPtr" whose single child "data" is the record.
template<class T>
struct PointerElement
{
    // Null in an element the visitor has just made. Transfer then creates the record, so a reader
    // can grow an array of these without knowing the allocator. The record belongs to the blob,
    // and this element never frees it.
    T* target = nullptr;
    static const char* GetTypeString() { return "OffsetPtr"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        if (target == nullptr)
            target = NewDefault<T>();
        if (target == nullptr)
            return;
        // Record only refers to the target, so the visitor reads straight into the blob's memory
        // and nothing has to be copied back.
        Record<T> record{*target};
        t.Transfer(record, "data");
    }
};

template<class TransferFunction, class T>
void TransferPointer(TransferFunction& t, OffsetPtr<T>& pointer, const char* name)
{
    // Made before the field is looked up: a tolerant read of data without the
    // field still leaves the record in place.
    PointerElement<T> element{pointer.Get()};
    if (element.target == nullptr)
        element.target = NewDefault<T>();
    t.Transfer(element, name);
    // Set also runs when writing, so a null pointer in the blob is replaced by the default record
    // that was just written.
    pointer.Set(element.target);
}

// Copies the staged elements one by one into a single block of the blob's allocator. Null stands
// for an empty array and for a failed allocation alike, so a caller has to take its count from the
// result: no block, count 0.
template<class T>
T* PlaceArray(const dynamic_array<T>& staged, size_t align)
{
    if (staged.empty())
        return nullptr;
    T* data = static_cast<T*>(CurrentAllocator()->Allocate(staged.size() * sizeof(T), align));
    if (data == nullptr)
        return nullptr;
    for (size_t i = 0; i < staged.size(); ++i)
        new (&data[i]) T(staged[i]);
    return data;
}

// A blob array of offset pointers to records.
template<class TransferFunction, class T>
void TransferPointerArray(TransferFunction& t, BlobArray<OffsetPtr<T>>& array, const char* name)
{
    dynamic_array<PointerElement<T>> staged(kMemTempAlloc);
    // Existing records go into the staging first. They are what a writer sends out, and an element
    // the visitor leaves in place is read into its old record.
    staged.resize_initialized(array.count);
    for (uint32_t i = 0; i < array.count; ++i)
        staged[i].target = array[i].Get();
    t.Transfer(staged, name);
    // A writer leaves the array alone, so a null entry is sent out as a default record but stays
    // null in the blob.
    if constexpr (TransferFunction::IsReading())
    {
        OffsetPtr<T>* data = nullptr;
        if (!staged.empty())
        {
            data = static_cast<OffsetPtr<T>*>(CurrentAllocator()->Allocate(staged.size() * sizeof(OffsetPtr<T>), 8));
            // Clearing the staging makes the loop below do nothing and the count 0, so the array
            // never claims entries it has no block for.
            if (data == nullptr)
                staged.clear();
        }
        for (size_t i = 0; i < staged.size(); ++i)
        {
            // The staging holds plain addresses; the offset pointers are constructed in their
            // final block and only set there.
            new (&data[i]) OffsetPtr<T>();
            data[i].Set(staged[i].target);
        }
        array.count = uint32_t(staged.size());
        array.data.Set(data);
    }
}

// A blob array of plain values; Stored is how one element is transferred.
template<class TransferFunction, class T, class Stored = T>
void TransferValueArray(TransferFunction& t, BlobArray<T>& array, const char* name)
{
    dynamic_array<Stored> staged(kMemTempAlloc);
    staged.resize_initialized(array.count);
    // Copies raw bytes, so T and Stored must agree in member order as well as in size; the
    // assertion below compares the sizes.
    for (uint32_t i = 0; i < array.count; ++i)
        std::memcpy(static_cast<void*>(&staged[i]), &array[i], sizeof(T));
    t.Transfer(staged, name);
    static_assert(sizeof(Stored) == sizeof(T), "a stored element has its record's layout");
    if constexpr (TransferFunction::IsReading())
    {
        // The count follows the block: five staged values give 5 with a block and 0 without one.
        // If the visitor left the staging untouched, the same values are placed again in a new
        // block.
        T* data = reinterpret_cast<T*>(PlaceArray(staged, alignof(T)));
        array.count = data == nullptr ? 0 : uint32_t(staged.size());
        array.data.Set(data);
    }
}

// Gives the visitor names for the two halves of a float2. Elements cross between the two types as
// bytes, so x and y must keep the order they have there.
struct StoredVector2
{
    float x = 0.0f, y = 0.0f;
    static const char* GetTypeString() { return "Vector2f"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(x, "x");
        t.Transfer(y, "y");
    }
};

// Mirrors ValueConstant in order and size. A field added to one has to be added to the other at
// the same place, or the byte copy puts values into the wrong members.
struct StoredValueConstant
{
    uint32_t m_ID = 0, m_Type = 0, m_Index = 0;
    static const char* GetTypeString() { return "ValueConstant"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(m_ID, "m_ID");
        t.Transfer(m_Type, "m_Type");
        t.Transfer(m_Index, "m_Index");
    }
};

struct StoredSkeletonMaskElement
{
    uint32_t m_PathHash = 0;
    float m_Weight = 0.0f;
    static const char* GetTypeString() { return "SkeletonMaskElement"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(m_PathHash, "m_PathHash");
        t.Transfer(m_Weight, "m_Weight");
    }
};

// A vector slot stored with three or four lanes; the unstored lane stays 0.
template<int Lanes>
struct StoredSlot
{
    // All four lanes are in memory whichever number is stored: two positions take eight lanes in
    // the blob and six in the stored data.
    float4s v;
    static const char* GetTypeString() { return Lanes == 3 ? "float3" : "float4"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(v.x, "x");
        t.Transfer(v.y, "y");
        t.Transfer(v.z, "z");
        if constexpr (Lanes == 4)
            t.Transfer(v.w, "w");
    }
};

// A neighbour list: a record held inline in its array, owning a blob array.
struct StoredNeighborList
{
    // Temporary memory for the staging; TransferNeighborLists copies the IDs into the blob's
    // allocator.
    dynamic_array<uint32_t> ids = dynamic_array<uint32_t>(kMemTempAlloc);
    static const char* GetTypeString() { return "MotionNeighborList"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& t) { t.Transfer(ids, "m_NeighborArray"); }
};

// Separate from TransferValueArray because an element owns an array of its own and cannot be moved
// as bytes. Placing happens at two levels: one block for the lists, then one block of IDs per list
// that has any. The lists {1, 2} and {} give two entries, the first with count 2 and a block, the
// second with count 0 and null.
template<class TransferFunction>
void TransferNeighborLists(TransferFunction& t, BlobArray<MotionNeighborList>& array, const char* name)
{
    dynamic_array<StoredNeighborList> staged(kMemTempAlloc);
    staged.resize_initialized(array.count);
    for (uint32_t i = 0; i < array.count; ++i)
        staged[i].ids.assign(array[i].m_NeighborArray.begin(), array[i].m_NeighborArray.end());
    t.Transfer(staged, name);
    if constexpr (TransferFunction::IsReading())
    {
        MotionNeighborList* lists = nullptr;
        if (!staged.empty())
            lists = static_cast<MotionNeighborList*>(CurrentAllocator()->Allocate(staged.size() * sizeof(MotionNeighborList), 8));
        // A failed allocation of the lists gives n = 0, and so an array of count 0 with a null
        // block. A failure for one list's IDs empties that list alone and keeps the positions of
        // the others.
        const size_t n = lists == nullptr ? 0 : staged.size();
        for (size_t i = 0; i < n; ++i)
        {
            new (&lists[i]) MotionNeighborList();
            uint32_t* ids = PlaceArray(staged[i].ids, 4);
            lists[i].m_NeighborArray.count = ids == nullptr ? 0 : uint32_t(staged[i].ids.size());
            lists[i].m_NeighborArray.data.Set(ids);
        }
        array.count = uint32_t(n);
        array.data.Set(lists);
    }
}

// Adapts a blob record to the visitor interface without adding anything to the record's own type.
// Both members are only declared here; a type that is transferred without specialising them
// compiles but does not link.
template<class T>
struct Record
{
    // A reference, so the wrapper must not outlive the record.
    T& r;
    static const char* GetTypeString();
    template<class TransferFunction>
    void Transfer(TransferFunction& t);
};

// Old data: one leaf-info entry of a state stored with version 2 or lower.
struct LeafInfoConstant
{
    dynamic_array<uint32_t> m_IDArray = dynamic_array<uint32_t>(kMemTempAlloc);
    // Added to an ID's position in m_IDArray to form the new clip ID.
    uint32_t m_IndexOffset = 0;
    static const char* GetTypeString() { return "LeafInfoConstant"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(m_IDArray, "m_IDArray");
        t.Transfer(m_IndexOffset, "m_IndexOffset");
    }
};

// Maps every node's stored clip ID through the leaf-info table; the last match wins.
void ApplyLeafInfo(StateConstant& state, const dynamic_array<LeafInfoConstant>& leafInfo);

// A full specialisation of a plain member function is an ordinary function, so in a header it
// needs inline to avoid duplicate definitions. The Transfer specialisations are still templates
// and do without it.
template<> inline const char* Record<ConditionConstant>::GetTypeString() { return "ConditionConstant"; }
template<> template<class F>
void Record<ConditionConstant>::Transfer(F& t)
{
    t.Transfer(r.m_ConditionMode, "m_ConditionMode");
    t.Transfer(r.m_EventID, "m_EventID");
    t.Transfer(r.m_EventThreshold, "m_EventThreshold");
    t.Transfer(r.m_ExitTime, "m_ExitTime");
}

template<> inline const char* Record<TransitionConstant>::GetTypeString() { return "TransitionConstant"; }
template<> template<class F>
void Record<TransitionConstant>::Transfer(F& t)
{
    TransferPointerArray(t, r.m_ConditionConstantArray, "m_ConditionConstantArray");
    t.Transfer(r.m_DestinationState, "m_DestinationState");
    t.Transfer(r.m_FullPathID, "m_FullPathID");
    t.Transfer(r.m_ID, "m_ID");
    t.Transfer(r.m_UserID, "m_UserID");
    t.Transfer(r.m_TransitionDuration, "m_TransitionDuration");
    t.Transfer(r.m_TransitionOffset, "m_TransitionOffset");
    t.Transfer(r.m_ExitTime, "m_ExitTime");
    t.Transfer(r.m_HasExitTime, "m_HasExitTime");
    t.Transfer(r.m_HasFixedDuration, "m_HasFixedDuration");
    // The Align calls are part of the stored layout, as is the field order. A visitor that works
    // by position finds the fields after the flags only if reader and writer align at the same
    // places.
    t.Align();
    t.Transfer(r.m_InterruptionSource, "m_InterruptionSource");
    t.Transfer(r.m_OrderedInterruption, "m_OrderedInterruption");
    t.Transfer(r.m_CanTransitionToSelf, "m_CanTransitionToSelf");
    t.Align();
}

template<> inline const char* Record<Blend1dDataConstant>::GetTypeString() { return "Blend1dDataConstant"; }
template<> template<class F>
void Record<Blend1dDataConstant>::Transfer(F& t)
{
    TransferValueArray(t, r.m_ChildThresholdArray, "m_ChildThresholdArray");
}

template<> inline const char* Record<Blend2dDataConstant>::GetTypeString() { return "Blend2dDataConstant"; }
template<> template<class F>
void Record<Blend2dDataConstant>::Transfer(F& t)
{
    // The template arguments are spelled out because Stored cannot be deduced from the call.
    TransferValueArray<F, float2, StoredVector2>(t, r.m_ChildPositionArray, "m_ChildPositionArray");
    TransferValueArray(t, r.m_ChildMagnitudeArray, "m_ChildMagnitudeArray");
    TransferValueArray<F, float2, StoredVector2>(t, r.m_ChildPairVectorArray, "m_ChildPairVectorArray");
    TransferValueArray(t, r.m_ChildPairAvgMagInvArray, "m_ChildPairAvgMagInvArray");
    TransferNeighborLists(t, r.m_ChildNeighborListArray, "m_ChildNeighborListArray");
}

template<> inline const char* Record<BlendDirectDataConstant>::GetTypeString() { return "BlendDirectDataConstant"; }
template<> template<class F>
void Record<BlendDirectDataConstant>::Transfer(F& t)
{
    TransferValueArray(t, r.m_ChildBlendEventIDArray, "m_ChildBlendEventIDArray");
    t.Transfer(r.m_NormalizedBlendValues, "m_NormalizedBlendValues");
    t.Align();
}

template<> inline const char* Record<BlendTreeNodeConstant>::GetTypeString() { return "BlendTreeNodeConstant"; }
template<> template<class F>
void Record<BlendTreeNodeConstant>::Transfer(F& t)
{
    // Only visitors that have DeclareVersion compile this call; for the others the branch is
    // dropped. The fields below describe version 2, and the branch at the end handles version 1.
    if constexpr (requires { t.DeclareVersion(2); })
        t.DeclareVersion(2);
    t.Transfer(r.m_BlendType, "m_BlendType");
    t.Transfer(r.m_BlendEventID, "m_BlendEventID");
    t.Transfer(r.m_BlendEventYID, "m_BlendEventYID");
    TransferValueArray(t, r.m_ChildIndices, "m_ChildIndices");
    // All three data records are transferred whatever m_BlendType says, so a set pointer tells
    // nothing about the node's type.
    TransferPointer(t, r.m_Blend1dData, "m_Blend1dData");
    TransferPointer(t, r.m_Blend2dData, "m_Blend2dData");
    TransferPointer(t, r.m_BlendDirectData, "m_BlendDirectData");
    t.Transfer(r.m_ClipID, "m_ClipID");
    t.Transfer(r.m_Duration, "m_Duration");
    t.Transfer(r.m_CycleOffset, "m_CycleOffset");
    t.Transfer(r.m_Mirror, "m_Mirror");
    t.Align();
    if constexpr (requires { t.StoredVersionIs(1); })
    {
        // Has to stay after the transfer of m_Blend1dData, which puts the record in place; the
        // node-level thresholds then replace whatever array that record holds. The pointer is null
        // here only if no record could be allocated, hence the second attempt and the check after
        // it.
        if (t.StoredVersionIs(1))
        {
            if (r.m_Blend1dData.IsNull())
                r.m_Blend1dData.Set(NewDefault<Blend1dDataConstant>());
            if (!r.m_Blend1dData.IsNull())
                TransferValueArray(t, r.m_Blend1dData->m_ChildThresholdArray, "m_ChildThresholdArray");
        }
    }
}

template<> inline const char* Record<BlendTreeConstant>::GetTypeString() { return "BlendTreeConstant"; }
template<> template<class F>
void Record<BlendTreeConstant>::Transfer(F& t)
{
    TransferPointerArray(t, r.m_NodeArray, "m_NodeArray");
}

template<> inline const char* Record<StateConstant>::GetTypeString() { return "StateConstant"; }
template<> template<class F>
void Record<StateConstant>::Transfer(F& t)
{
    // Version 3 is the form the fields below describe. The two checks further down add up: data of
    // version 1 passes both, data of version 2 only the one for the leaf info.
    if constexpr (requires { t.DeclareVersion(3); })
        t.DeclareVersion(3);
    TransferPointerArray(t, r.m_TransitionConstantArray, "m_TransitionConstantArray");
    TransferValueArray(t, r.m_BlendTreeConstantIndexArray, "m_BlendTreeConstantIndexArray");
    TransferPointerArray(t, r.m_BlendTreeConstantArray, "m_BlendTreeConstantArray");
    t.Transfer(r.m_NameID, "m_NameID");
    t.Transfer(r.m_PathID, "m_PathID");
    t.Transfer(r.m_FullPathID, "m_FullPathID");
    t.Transfer(r.m_TagID, "m_TagID");
    t.Transfer(r.m_SpeedParamID, "m_SpeedParamID");
    t.Transfer(r.m_MirrorParamID, "m_MirrorParamID");
    t.Transfer(r.m_CycleOffsetParamID, "m_CycleOffsetParamID");
    t.Transfer(r.m_TimeParamID, "m_TimeParamID");
    t.Transfer(r.m_Speed, "m_Speed");
    t.Transfer(r.m_CycleOffset, "m_CycleOffset");
    // Has to follow the read, so that it overrides the stored number: a version 1 state with an
    // offset of 0.25 ends up with 0, while a version 2 state keeps 0.25.
    if constexpr (requires { t.StoredVersionAtMost(1); })
        if (t.StoredVersionAtMost(1))
            r.m_CycleOffset = 0.0f;
    t.Transfer(r.m_IKOnFeet, "m_IKOnFeet");
    t.Transfer(r.m_WriteDefaultValues, "m_WriteDefaultValues");
    t.Transfer(r.m_Loop, "m_Loop");
    t.Transfer(r.m_Mirror, "m_Mirror");
    t.Align();
    if constexpr (requires { t.StoredVersionAtMost(2); })
    {
        // The trees must have been read by now, because ApplyLeafInfo rewrites the clip IDs in
        // their nodes. It may run only once per read, since a second pass would take mapped IDs
        // for stored ones: with the IDs {7, 8} and an offset of 8, a 7 would become 8 and then 9.
        if (t.StoredVersionAtMost(2))
        {
            dynamic_array<LeafInfoConstant> leafInfo(kMemTempAlloc);
            t.Transfer(leafInfo, "m_LeafInfoArray");
            ApplyLeafInfo(r, leafInfo);
        }
    }
}

template<> inline const char* Record<SelectorTransitionConstant>::GetTypeString() { return "SelectorTransitionConstant"; }
template<> template<class F>
void Record<SelectorTransitionConstant>::Transfer(F& t)
{
    t.Transfer(r.m_Destination, "m_Destination");
    TransferPointerArray(t, r.m_ConditionConstantArray, "m_ConditionConstantArray");
}

template<> inline const char* Record<SelectorStateConstant>::GetTypeString() { return "SelectorStateConstant"; }
template<> template<class F>
void Record<SelectorStateConstant>::Transfer(F& t)
{
    TransferPointerArray(t, r.m_TransitionConstantArray, "m_TransitionConstantArray");
    t.Transfer(r.m_FullPathID, "m_FullPathID");
    t.Transfer(r.m_IsEntry, "m_IsEntry");
    t.Align();
}

template<> inline const char* Record<StateMachineConstant>::GetTypeString() { return "StateMachineConstant"; }
template<> template<class F>
void Record<StateMachineConstant>::Transfer(F& t)
{
    TransferPointerArray(t, r.m_StateConstantArray, "m_StateConstantArray");
    TransferPointerArray(t, r.m_AnyStateTransitionConstantArray, "m_AnyStateTransitionConstantArray");
    TransferPointerArray(t, r.m_SelectorStateConstantArray, "m_SelectorStateConstantArray");
    t.Transfer(r.m_DefaultState, "m_DefaultState");
    // ValidateControllerConstant later holds this to the controller's layer count, or to 1 when
    // there are no layers.
    t.Transfer(r.m_SynchronizedLayerCount, "m_SynchronizedLayerCount");
}

// Refers to the mask inside the layer record, so the three words are read in place.
struct StoredHumanPoseMask
{
    HumanPoseMask& m;
    static const char* GetTypeString() { return "HumanPoseMask"; }
    template<class F>
    void Transfer(F& t)
    {
        t.Transfer(m.word0, "word0");
        t.Transfer(m.word1, "word1");
        t.Transfer(m.word2, "word2");
    }
};

template<> inline const char* Record<SkeletonMask>::GetTypeString() { return "SkeletonMask"; }
template<> template<class F>
void Record<SkeletonMask>::Transfer(F& t)
{
    TransferValueArray<F, SkeletonMaskElement, StoredSkeletonMaskElement>(t, r.m_Data, "m_Data");
}

template<> inline const char* Record<LayerConstant>::GetTypeString() { return "LayerConstant"; }
template<> template<class F>
void Record<LayerConstant>::Transfer(F& t)
{
    t.Transfer(r.m_StateMachineIndex, "m_StateMachineIndex");
    t.Transfer(r.m_StateMachineSynchronizedLayerIndex, "m_StateMachineSynchronizedLayerIndex");
    StoredHumanPoseMask mask{r.m_BodyMask};
    t.Transfer(mask, "m_BodyMask");
    TransferPointer(t, r.m_SkeletonMask, "m_SkeletonMask");
    t.Transfer(r.m_Binding, "m_Binding");
    // The cast is part of the stored field name. Changing the text, even just to drop the cast,
    // would make a lookup by name miss the field in existing data.
    t.Transfer(r.m_LayerBlendingMode, "(int&)m_LayerBlendingMode");
    t.Transfer(r.m_DefaultWeight, "m_DefaultWeight");
    t.Transfer(r.m_IKPass, "m_IKPass");
    t.Transfer(r.m_SyncedLayerAffectsTiming, "m_SyncedLayerAffectsTiming");
    t.Align();
}

template<> inline const char* Record<ValueArrayConstant>::GetTypeString() { return "ValueArrayConstant"; }
template<> template<class F>
void Record<ValueArrayConstant>::Transfer(F& t)
{
    TransferValueArray<F, ValueConstant, StoredValueConstant>(t, r.m_ValueArray, "m_ValueArray");
}

template<> inline const char* Record<ValueArray>::GetTypeString() { return "ValueArray"; }
template<> template<class F>
void Record<ValueArray>::Transfer(F& t)
{
    TransferValueArray<F, float3, StoredSlot<3>>(t, r.m_PositionValues, "m_PositionValues");
    TransferValueArray<F, float4s, StoredSlot<4>>(t, r.m_QuaternionValues, "m_QuaternionValues");
    TransferValueArray<F, float3, StoredSlot<3>>(t, r.m_ScaleValues, "m_ScaleValues");
    // For a parameter, m_Type picks the array and m_Index the slot in it; bool and trigger
    // parameters share m_BoolValues.
    TransferValueArray(t, r.m_FloatValues, "m_FloatValues");
    TransferValueArray(t, r.m_IntValues, "m_IntValues");
    TransferValueArray(t, r.m_BoolValues, "m_BoolValues");
    t.Align();
}

// The root: the layers and state machines as counted pointer arrays.
template<> inline const char* Record<ControllerConstant>::GetTypeString() { return "ControllerConstant"; }
template<> template<class F>
void Record<ControllerConstant>::Transfer(F& t)
{
    // The root keeps count and pointer as separate members, so a local BlobArray gives them the
    // form TransferPointerArray takes. Both have to be written back afterwards, since a read can
    // change the count and places a new block. When writing, the same values go back.
    BlobArray<OffsetPtr<LayerConstant>> layers;
    layers.count = r.m_LayerCount;
    layers.data.Set(r.m_LayerArray.Get());
    TransferPointerArray(t, layers, "m_LayerArray");
    r.m_LayerCount = layers.count;
    r.m_LayerArray.Set(layers.data.Get());
    BlobArray<OffsetPtr<StateMachineConstant>> machines;
    machines.count = r.m_StateMachineCount;
    machines.data.Set(r.m_StateMachineArray.Get());
    TransferPointerArray(t, machines, "m_StateMachineArray");
    r.m_StateMachineCount = machines.count;
    r.m_StateMachineArray.Set(machines.data.Get());
    // The parameter table and the default values have to fit together: ValidateControllerConstant
    // rejects a float, integer, bool or trigger parameter whose index lies past its default array.
    TransferPointer(t, r.m_Values, "m_Values");
    TransferPointer(t, r.m_DefaultValues, "m_DefaultValues");
}

// The asset's "m_Controller" field. On read, `constant` is replaced by a fresh
// root in `allocator` when null; the type-tree builder walks a default record.
template<class TransferFunction>
void TransferControllerConstant(TransferFunction& t, ControllerConstant*& constant, RuntimeBaseAllocator& allocator, const char* name)
{
    // Opened before the root is made, because NewDefault already needs the allocator, and kept
    // open for the whole walk.
    AllocatorScope scope(allocator);
    PointerElement<ControllerConstant> root{constant};
    if (root.target == nullptr)
        root.target = NewDefault<ControllerConstant>();
    // Without memory for a root nothing is transferred, and constant stays null.
    if (root.target == nullptr)
        return;
    // The root goes to the visitor as a plain record, without the OffsetPtr and "data" levels that
    // nested records have.
    Record<ControllerConstant> record{*root.target};
    t.Transfer(record, name);
    constant = root.target;
}

// Checks every index and count of a blob before an evaluator uses it: layers
// name existing state machines, state machines pass their own validator, and
// the parameter table names slots of the default values. Null when sound.
const char* ValidateControllerConstant(const ControllerConstant& constant);
}
