/*
 * Creates and frees the run-time records of a playing state machine, finds states and the
 * transition in progress, and checks the indices held in a constant. Buffer sizes are the largest
 * need of any state on any synchronized layer, so one set of blend-tree records per layer fits
 * whichever state plays. The leaf count comes from the caller, who can get it from
 * GetStateMachineLeafCount, while the node count is measured here. Records must be released with
 * the allocator that made them.
 */
#include "Modules/Animation/gaitora/StateMachine.h"

#include <algorithm>
#include <cstring>
#include <new>


namespace gaitora
{
namespace
{
// Passes a failed allocation on as null. Otherwise the constructor sets the member defaults, such
// as a transition index of -1 in the memory record.
template<class T>
T* NewRecord(RuntimeBaseAllocator& allocator, size_t align = 8)
{
    void* block = allocator.Allocate(sizeof(T), align);
    return block != nullptr ? new (block) T() : nullptr;
}

// Suits only plain element types for which zero bytes are a valid start, here weights of 0.0f and
// null pointers.
template<class T>
T* AllocateZeroed(RuntimeBaseAllocator& allocator, size_t n, size_t align)
{
    T* array = AllocateArray<T>(allocator, n, align);
    if (array != nullptr)
        std::memset(static_cast<void*>(array), 0, n * sizeof(T));
    return array;
}

// Takes the maximum, not the sum, because each layer's workspace is reused from state to state.
// Trees of 3, 7 and 5 nodes give 7. A state without a tree on a layer adds nothing, so the result
// can be 0.
uint32_t StateMachineNodeCount(const StateMachineConstant& constant)
{
    uint32_t nodes = 0;
    for (const OffsetPtr<StateConstant>& state : constant.m_StateConstantArray)
        if (!state.IsNull())
            for (uint32_t layer = 0; layer < constant.m_SynchronizedLayerCount; ++layer)
                if (const BlendTreeConstant* tree = GetStateBlendTree(*state, layer))
                    nodes = std::max(nodes, tree->m_NodeArray.count);
    return nodes;
}

// One number names either kind of target: below the encoding base it is a state index, from there
// on a selector index plus the base. With three selectors, 30002 names the last one and 30003 is
// rejected. The first branch also keeps the subtraction from wrapping.
bool IsValidDestination(const StateMachineConstant& constant, uint32_t destination)
{
    if (destination < kSelectorStateEncoding)
        return destination < constant.m_StateConstantArray.count;
    return destination - kSelectorStateEncoding < constant.m_SelectorStateConstantArray.count;
}

// An empty list passes; only a null entry inside the list fails.
bool ConditionsPresent(const BlobArray<OffsetPtr<ConditionConstant>>& conditions)
{
    for (const OffsetPtr<ConditionConstant>& condition : conditions)
        if (condition.IsNull())
            return false;
    return true;
}

// Serves both the transitions of a state and the any-state list. The null test has to come first,
// as the later checks read through the entry.
const char* ValidateTransitions(const StateMachineConstant& constant, const BlobArray<OffsetPtr<TransitionConstant>>& list)
{
    for (const OffsetPtr<TransitionConstant>& transition : list)
    {
        if (transition.IsNull())
            return "a transition entry is empty";
        if (!IsValidDestination(constant, transition->m_DestinationState))
            return "a transition names a state or selector past the state machine's";
        if (!ConditionsPresent(transition->m_ConditionConstantArray))
            return "a transition condition entry is empty";
    }
    return nullptr;
}
}

StateMachineMemory* CreateStateMachineMemory(const StateMachineConstant& constant, RuntimeBaseAllocator& allocator)
{
    StateMachineMemory* memory = NewRecord<StateMachineMemory>(allocator);
    if (memory == nullptr)
        return nullptr;
    memory->m_SynchronizedLayerCount = constant.m_SynchronizedLayerCount;
    memory->m_SynchronizedLayerAutoWeightArray = AllocateZeroed<float>(allocator, constant.m_SynchronizedLayerCount, 4);
    // The index is taken as given here; ValidateStateMachineConstant is what tests it against the
    // state count.
    memory->m_CurrentStateIndex = constant.m_DefaultState;
    return memory;
}

void DestroyStateMachineMemory(StateMachineMemory* memory, RuntimeBaseAllocator& allocator)
{
    if (memory == nullptr)
        return;
    DeallocateIfSet(memory->m_SynchronizedLayerAutoWeightArray.Get(), allocator);
    allocator.Deallocate(memory);
}

// The three arrays run in parallel: entry i of each belongs to the same motion set. Outputs are
// sized by leaves and workspaces by nodes, so both counts must cover the largest tree that will be
// evaluated with them.
MotionSetMemory* CreateMotionSetMemory(uint32_t count, uint32_t nodeCount, uint32_t leafCount, RuntimeBaseAllocator& allocator)
{
    MotionSetMemory* memory = NewRecord<MotionSetMemory>(allocator);
    if (memory == nullptr)
        return nullptr;
    memory->m_Count = count;
    memory->m_BlendTreeInputs = AllocateZeroed<BlendTreeInput*>(allocator, count, 8);
    memory->m_BlendTreeOutputs = AllocateZeroed<BlendTreeOutput*>(allocator, count, 8);
    memory->m_BlendTreeWorkspaces = AllocateZeroed<BlendTreeWorkspace*>(allocator, count, 8);
    for (uint32_t i = 0; i < count; ++i)
    {
        memory->m_BlendTreeInputs[i] = CreateBlendTreeInput(allocator);
        memory->m_BlendTreeOutputs[i] = CreateBlendTreeOutput(leafCount, allocator);
        memory->m_BlendTreeWorkspaces[i] = CreateBlendTreeWorkspace(nodeCount, allocator);
    }
    return memory;
}

void DestroyMotionSetMemory(MotionSetMemory* memory, RuntimeBaseAllocator& allocator)
{
    if (memory == nullptr)
        return;
    // The loop relies on m_Count still being the count the arrays were made with. The records go
    // before the arrays, which hold the only pointers to them here.
    for (uint32_t i = 0; i < memory->m_Count; ++i)
    {
        DestroyBlendTreeInput(memory->m_BlendTreeInputs[i], allocator);
        DestroyBlendTreeOutput(memory->m_BlendTreeOutputs[i], allocator);
        DestroyBlendTreeWorkspace(memory->m_BlendTreeWorkspaces[i], allocator);
    }
    DeallocateIfSet(memory->m_BlendTreeInputs, allocator);
    DeallocateIfSet(memory->m_BlendTreeOutputs, allocator);
    DeallocateIfSet(memory->m_BlendTreeWorkspaces, allocator);
    allocator.Deallocate(memory);
}

// One motion set is made per synchronized layer. The parameters and trigger scratch stay null here
// for others to fill in.
StateMachineWorkspace* CreateStateMachineWorkspace(const StateMachineConstant& constant, uint32_t leafCount,
    RuntimeBaseAllocator& allocator)
{
    StateMachineWorkspace* workspace = NewRecord<StateMachineWorkspace>(allocator);
    if (workspace == nullptr)
        return nullptr;
    workspace->m_LeafCount = leafCount;
    workspace->m_MotionSets =
        CreateMotionSetMemory(constant.m_SynchronizedLayerCount, StateMachineNodeCount(constant), leafCount, allocator);
    return workspace;
}

// Frees the motion sets along with the record, but not the parameters or trigger scratch, which
// remain their owner's to release.
void DestroyStateMachineWorkspace(StateMachineWorkspace* workspace, RuntimeBaseAllocator& allocator)
{
    if (workspace == nullptr)
        return;
    DestroyMotionSetMemory(workspace->m_MotionSets, allocator);
    allocator.Deallocate(workspace);
}

StateMachineOutput* CreateStateMachineOutput(RuntimeBaseAllocator& allocator)
{
    return NewRecord<StateMachineOutput>(allocator);
}

// The mixer array the output points to is not freed, as the controller sets it and the output only
// borrows it.
void DestroyStateMachineOutput(StateMachineOutput* output, RuntimeBaseAllocator& allocator)
{
    if (output != nullptr)
        allocator.Deallocate(output);
}

// Frees the arrays of pointers but not the transitions and blend trees they point to. Those must
// be dealt with beforehand, while the arrays can still be read.
void DestroyStateConstantShell(StateConstant* state, RuntimeBaseAllocator& allocator)
{
    if (state == nullptr)
        return;
    DeallocateIfSet(state->m_BlendTreeConstantArray.data.Get(), allocator);
    DeallocateIfSet(state->m_BlendTreeConstantIndexArray.data.Get(), allocator);
    DeallocateIfSet(state->m_TransitionConstantArray.data.Get(), allocator);
    allocator.Deallocate(state);
}

// The same rule holds here: states, transitions and selectors are left alone, so a caller that
// owns them releases them before this call, for example each state with DestroyStateConstantShell.
void DestroyStateMachineConstantShell(StateMachineConstant* constant, RuntimeBaseAllocator& allocator)
{
    if (constant == nullptr)
        return;
    DeallocateIfSet(constant->m_SelectorStateConstantArray.data.Get(), allocator);
    DeallocateIfSet(constant->m_AnyStateTransitionConstantArray.data.Get(), allocator);
    DeallocateIfSet(constant->m_StateConstantArray.data.Get(), allocator);
    allocator.Deallocate(constant);
}

int32_t FindStateIndex(const StateMachineConstant& constant, uint32_t id)
{
    for (uint32_t i = 0; i < constant.m_StateConstantArray.count; ++i)
    {
        const StateConstant* state = constant.m_StateConstantArray[i].Get();
        // The three hashes are tested together per state, so index order decides between matches.
        // A name match on state 0 wins over a full-path match on state 3.
        if (state != nullptr && (state->m_FullPathID == id || state->m_PathID == id || state->m_NameID == id))
            return (int32_t)i;
    }
    return -1;
}

// Resolves the pair of source and index in the memory to a transition. Source 2 with index 1 is
// the second transition of state 2; source -1 with index 1 is the second any-state transition. A
// pair that doesn't fit the constant gives null, so callers must be ready for null even when the
// index isn't negative.
const TransitionConstant* GetActiveTransition(const StateMachineConstant& constant, const StateMachineMemory& memory)
{
    if (memory.m_TransitionIndex < 0)
        return nullptr;
    // The any-state list is the default, replaced below when the source names a state.
    const BlobArray<OffsetPtr<TransitionConstant>>* list = &constant.m_AnyStateTransitionConstantArray;
    if (memory.m_TransitionSource >= 0)
    {
        if ((uint32_t)memory.m_TransitionSource >= constant.m_StateConstantArray.count)
            return nullptr;
        const StateConstant* state = constant.m_StateConstantArray[memory.m_TransitionSource].Get();
        if (state == nullptr)
            return nullptr;
        list = &state->m_TransitionConstantArray;
    }
    if ((uint32_t)memory.m_TransitionIndex >= list->count)
        return nullptr;
    return (*list)[memory.m_TransitionIndex].Get();
}

// Gives the leaf count to pass to CreateStateMachineWorkspace. It is 0 when no state has a blend
// tree.
uint32_t GetStateMachineLeafCount(const StateMachineConstant& constant)
{
    uint32_t leaves = 0;
    for (const OffsetPtr<StateConstant>& state : constant.m_StateConstantArray)
        if (!state.IsNull())
            for (uint32_t layer = 0; layer < constant.m_SynchronizedLayerCount; ++layer)
                if (const BlendTreeConstant* tree = GetStateBlendTree(*state, layer))
                    leaves = std::max(leaves, GetBlendTreeLeafCount(*tree));
    return leaves;
}

// Stops at the first problem and returns a string literal, which the caller must not free. Null
// entries are refused before anything reads through them.
const char* ValidateStateMachineConstant(const StateMachineConstant& constant)
{
    const uint32_t states = constant.m_StateConstantArray.count;
    // Without any states there is nothing for the default index to name, so its value is not
    // tested.
    if (states != 0 && constant.m_DefaultState >= states)
        return "the default state is past the state machine's states";
    for (const OffsetPtr<StateConstant>& state : constant.m_StateConstantArray)
    {
        if (state.IsNull())
            return "a state entry is empty";
        if (const char* reason = ValidateTransitions(constant, state->m_TransitionConstantArray))
            return reason;
        // An index of -1 stands for no tree on that layer, which GetStateBlendTree reports as
        // null. With two trees, -1, 0 and 1 pass while -2 and 2 fail. The sign is tested before
        // the cast, since -1 as unsigned would exceed any count.
        for (int32_t index : state->m_BlendTreeConstantIndexArray)
            if (index < -1 || (index >= 0 && (uint32_t)index >= state->m_BlendTreeConstantArray.count))
                return "a state's blend-tree index is past its blend trees";
        // An empty tree entry is accepted, unlike an empty state or transition, because
        // GetStateBlendTree hands the null on and the counting loops skip it.
        for (const OffsetPtr<BlendTreeConstant>& tree : state->m_BlendTreeConstantArray)
            if (!tree.IsNull())
                if (const char* reason = ValidateBlendTree(*tree))
                    return reason;
    }
    if (const char* reason = ValidateTransitions(constant, constant.m_AnyStateTransitionConstantArray))
        return reason;
    for (const OffsetPtr<SelectorStateConstant>& selector : constant.m_SelectorStateConstantArray)
    {
        if (selector.IsNull())
            return "a selector entry is empty";
        for (const OffsetPtr<SelectorTransitionConstant>& transition : selector->m_TransitionConstantArray)
        {
            if (transition.IsNull())
                return "a selector transition entry is empty";
            // Selector transitions may also hold ~0u, which ordinary transitions may not. Without
            // this exception it would be read as a selector index far past the array and refused.
            if (transition->m_Destination != ~0u && !IsValidDestination(constant, transition->m_Destination))
                return "a selector names a state or selector past the state machine's";
            if (!ConditionsPresent(transition->m_ConditionConstantArray))
                return "a selector condition entry is empty";
        }
    }
    return nullptr;
}

}
