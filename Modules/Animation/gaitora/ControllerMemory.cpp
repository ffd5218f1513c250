/*
 * Builds and tears down the mutable records that accompany a controller constant: its memory, its
 * workspace and the animation set with its memory. Creation allocates the outer record first and
 * returns null if that fails, then fills per-machine, per-layer or per-clip arrays sized from the
 * constant or the given count. Slots keep the constant's indices, so machine i has slot i even
 * when other slots are empty. Destruction runs the other way, from the contents to the arrays to
 * the record, and must be given the allocator that made them.
 */
#include "Modules/Animation/gaitora/ControllerMemory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace gaitora
{
namespace
{
// Constructs in place, so the members' default initialisers apply; the block is later given back
// through the allocator without a delete.
template<class T>
T* NewRecord(RuntimeBaseAllocator& allocator, size_t align = 8)
{
    void* block = allocator.Allocate(sizeof(T), align);
    return block != nullptr ? new (block) T() : nullptr;
}

// Clears raw bytes and runs no constructor, so T must be a type for which all-zero bytes are a
// valid value, such as the numbers and plain pointers used here.
template<class T>
T* AllocateZeroed(RuntimeBaseAllocator& allocator, size_t n, size_t align)
{
    T* array = AllocateArray<T>(allocator, n, align);
    if (array != nullptr)
        std::memset(static_cast<void*>(array), 0, n * sizeof(T));
    return array;
}

// A missing array and an empty slot both come back as null, so callers need one test. The index is
// not checked against the count.
const StateMachineConstant* StateMachineAt(const ControllerConstant& constant, uint32_t i)
{
    return constant.m_StateMachineArray.IsNull() ? nullptr : constant.m_StateMachineArray[i].Get();
}
}

ControllerMemory* CreateControllerMemory(const ControllerConstant& constant, RuntimeBaseAllocator& allocator)
{
    ControllerMemory* memory = NewRecord<ControllerMemory>(allocator);
    if (memory == nullptr)
        return nullptr;
    memory->m_StateMachineCount = constant.m_StateMachineCount;
    memory->m_LayerCount = constant.m_LayerCount;
    memory->m_StateMachineMemory =
        AllocateOffsetPtrArray(allocator, constant.m_StateMachineCount, OffsetPtr<StateMachineMemory>());
    memory->m_LayerWeights = AllocateZeroed<float>(allocator, constant.m_LayerCount, 4);
    ValueArray* values = CreateValueArray(constant.m_Values.Get(), allocator);
    // The new value array is built from the layout in m_Values; the controller's defaults are
    // copied over it only if both exist.
    if (values != nullptr && !constant.m_DefaultValues.IsNull())
        ValueArrayCopy(*constant.m_DefaultValues, *values);
    memory->m_Values = values;
    // Weights start at zero, and a layer slot that is null keeps that zero.
    for (uint32_t i = 0; i < constant.m_LayerCount; ++i)
        if (const LayerConstant* layer = constant.m_LayerArray[i].Get())
            memory->m_LayerWeights[i] = layer->m_DefaultWeight;
    // A null machine leaves its slot null instead of shifting the later ones down.
    for (uint32_t i = 0; i < constant.m_StateMachineCount; ++i)
        if (const StateMachineConstant* machine = StateMachineAt(constant, i))
            memory->m_StateMachineMemory[i] = CreateStateMachineMemory(*machine, allocator);
    return memory;
}

void DestroyControllerMemory(ControllerMemory* memory, RuntimeBaseAllocator& allocator)
{
    if (memory == nullptr)
        return;
    // The slots live in m_StateMachineMemory, so that array can be released only after this loop.
    // The count comes from the record itself, and the constant is not needed here.
    for (uint32_t i = 0; i < memory->m_StateMachineCount; ++i)
        DestroyStateMachineMemory(memory->m_StateMachineMemory[i].Get(), allocator);
    DeallocateIfSet(memory->m_Values.Get(), allocator);
    DeallocateIfSet(memory->m_LayerWeights.Get(), allocator);
    DeallocateIfSet(memory->m_StateMachineMemory.Get(), allocator);
    allocator.Deallocate(memory);
}

ControllerWorkspace* CreateControllerWorkspace(const ControllerConstant& constant, RuntimeBaseAllocator& allocator)
{
    ControllerWorkspace* workspace = NewRecord<ControllerWorkspace>(allocator);
    if (workspace == nullptr)
        return nullptr;
    const uint32_t count = constant.m_StateMachineCount;
    workspace->m_StateMachineCount = count;
    workspace->m_StateMachineWorkspace = AllocateZeroed<StateMachineWorkspace*>(allocator, count, 8);
    workspace->m_StateMachineOutput = AllocateZeroed<StateMachineOutput*>(allocator, count, 8);
    // One scratch array serves all state machines, so it is sized for the largest: machines with
    // 2, 5 and 3 synchronized layers get 5 entries, not 10.
    uint32_t synchronized = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (const StateMachineConstant* machine = StateMachineAt(constant, i))
            synchronized = std::max(synchronized, machine->m_SynchronizedLayerCount);
    workspace->m_SynchronizedLayerScratch = AllocateZeroed<uint32_t>(allocator, synchronized, 4);
    // Both pointer arrays were cleared, so a skipped machine leaves null in its output and
    // workspace slots.
    for (uint32_t i = 0; i < count; ++i)
    {
        const StateMachineConstant* machine = StateMachineAt(constant, i);
        if (machine == nullptr)
            continue;
        workspace->m_StateMachineOutput[i] = CreateStateMachineOutput(allocator);
        workspace->m_StateMachineWorkspace[i] =
            CreateStateMachineWorkspace(*machine, GetStateMachineLeafCount(*machine), allocator);
    }
    // Gives the trigger scratch one byte for each bool or trigger parameter: two floats, one bool
    // and two triggers make 3. Without a value layout the count stays 0.
    uint32_t flags = 0;
    if (const ValueArrayConstant* values = constant.m_Values.Get())
        for (const ValueConstant& value : values->m_ValueArray)
            flags += value.m_Type == kBoolType || value.m_Type == kTriggerType ? 1 : 0;
    workspace->m_TriggerScratch = AllocateZeroed<uint8_t>(allocator, flags, 1);
    return workspace;
}

void DestroyControllerWorkspace(ControllerWorkspace* workspace, RuntimeBaseAllocator& allocator)
{
    if (workspace == nullptr)
        return;
    // The contents are released while the two pointer arrays that name them still exist.
    for (uint32_t i = 0; i < workspace->m_StateMachineCount; ++i)
    {
        DestroyStateMachineOutput(workspace->m_StateMachineOutput[i], allocator);
        DestroyStateMachineWorkspace(workspace->m_StateMachineWorkspace[i], allocator);
    }
    DeallocateIfSet(workspace->m_SynchronizedLayerScratch, allocator);
    DeallocateIfSet(workspace->m_TriggerScratch, allocator);
    DeallocateIfSet(workspace->m_StateMachineWorkspace, allocator);
    DeallocateIfSet(workspace->m_StateMachineOutput, allocator);
    allocator.Deallocate(workspace);
}

// The clips are constructed one by one, which leaves their binding arrays null until someone fills
// them. m_Clips is tested in the loop because the count is set even when the array is null.
AnimationSet* CreateAnimationSet(uint32_t clipCount, RuntimeBaseAllocator& allocator)
{
    AnimationSet* set = NewRecord<AnimationSet>(allocator);
    if (set == nullptr)
        return nullptr;
    set->m_ClipCount = clipCount;
    set->m_Clips = AllocateArray<AnimationSetClip>(allocator, clipCount, 8);
    for (uint32_t i = 0; set->m_Clips != nullptr && i < clipCount; ++i)
        new (&set->m_Clips[i]) AnimationSetClip();
    return set;
}

void DestroyAnimationSet(AnimationSet* set, RuntimeBaseAllocator& allocator)
{
    if (set == nullptr)
        return;
    for (uint32_t i = 0; set->m_Clips != nullptr && i < set->m_ClipCount; ++i)
    {
        ClipBindingIndices& b = set->m_Clips[i].m_Bindings;
        // The set owns these eight index arrays of each clip, so they must come from the same
        // allocator. Unset ones are skipped; m_MappingTable is not released here.
        for (int16_t* array : {b.m_FloatCurveIndices, b.m_IntCurveIndices, b.m_ObjectReferenceFlags,
                               b.m_PositionCurveIndices, b.m_QuaternionCurveIndices, b.m_ScaleCurveIndices,
                               b.m_EulerCurveIndices, b.m_RotationOrders})
            DeallocateIfSet(array, allocator);
    }
    DeallocateIfSet(set->m_Clips, allocator);
    DestroyValueArrayConstant(set->m_Values, allocator);
    allocator.Deallocate(set);
}

// Makes one start record per layer, each default-constructed because the allocator hands out raw
// storage.
AnimationSetMemory* CreateAnimationSetMemory(uint32_t layerCount, RuntimeBaseAllocator& allocator)
{
    AnimationSetMemory* memory = NewRecord<AnimationSetMemory>(allocator);
    if (memory == nullptr)
        return nullptr;
    memory->m_StartRecords = AllocateArray<StateStartRecord>(allocator, layerCount, 4);
    for (uint32_t i = 0; memory->m_StartRecords != nullptr && i < layerCount; ++i)
        new (&memory->m_StartRecords[i]) StateStartRecord();
    return memory;
}

void DestroyAnimationSetMemory(AnimationSetMemory* memory, RuntimeBaseAllocator& allocator)
{
    if (memory == nullptr)
        return;
    DeallocateIfSet(memory->m_StartRecords, allocator);
    allocator.Deallocate(memory);
}

// Overwrites data without releasing it, so the array must not own a block on entry.
void AllocateZeroedFloatArray(BlobArray<float>& array, uint32_t count, RuntimeBaseAllocator& allocator)
{
    array.count = count;
    array.data = AllocateZeroed<float>(allocator, count, 4);
}
}
