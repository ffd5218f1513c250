/*
 * Holds the parts of the controller transfer that do not depend on a visitor type: the per-thread
 * allocator slot, the clip ID mapping for old states, and the check of a finished blob. The check
 * goes from the layers to the state machines and then to the parameter table, and it stops at the
 * first problem with a fixed text for it. It reads the blob and changes nothing.
 */
#include "Modules/Animation/ControllerConstantTransfer.h"

#include <algorithm>

namespace controllerstore
{
RuntimeBaseAllocator*& CurrentAllocator()
{
    // Null until an AllocatorScope on this thread sets it. Per-thread storage keeps transfers on
    // different threads from seeing each other's allocator.
    thread_local RuntimeBaseAllocator* allocator = nullptr;
    return allocator;
}

void ApplyLeafInfo(StateConstant& state, const dynamic_array<LeafInfoConstant>& leafInfo)
{
    if (leafInfo.empty())
        return;
    for (const OffsetPtr<BlendTreeConstant>& tree : state.m_BlendTreeConstantArray)
    {
        if (tree.IsNull())
            continue;
        for (const OffsetPtr<BlendTreeNodeConstant>& node : tree->m_NodeArray)
        {
            if (node.IsNull())
                continue;
            // Every comparison uses the stored ID, so the last match wins.
            const uint32_t stored = node->m_ClipID;
            // With an index offset of 10 and the IDs {7, 9}, a node stored with 9 becomes 10 + 1 =
            // 11. A node without a match keeps its stored ID.
            for (const LeafInfoConstant& entry : leafInfo)
                for (size_t l = 0; l < entry.m_IDArray.size(); ++l)
                    if (entry.m_IDArray[l] == stored)
                        node->m_ClipID = entry.m_IndexOffset + uint32_t(l);
        }
    }
}

const char* ValidateControllerConstant(const ControllerConstant& constant)
{
    if (constant.m_LayerCount != 0 && constant.m_LayerArray.IsNull())
        return "the controller's layers are missing";
    if (constant.m_StateMachineCount != 0 && constant.m_StateMachineArray.IsNull())
        return "the controller's state machines are missing";
    for (uint32_t i = 0; i < constant.m_LayerCount; ++i)
    {
        const LayerConstant* layer = constant.m_LayerArray[i].Get();
        if (layer == nullptr)
            return "a layer entry is empty";
        if (layer->m_StateMachineIndex >= constant.m_StateMachineCount)
            return "a layer names a state machine past the controller's";
        const StateMachineConstant* machine = constant.m_StateMachineArray[layer->m_StateMachineIndex].Get();
        // A null machine is let through here because the next loop reports it. The floor of 1 lets
        // a machine with a count of 0 still accept index 0.
        if (machine != nullptr && layer->m_StateMachineSynchronizedLayerIndex >= std::max<uint32_t>(1, machine->m_SynchronizedLayerCount))
            return "a layer names a synchronized layer past its state machine's";
    }
    for (uint32_t i = 0; i < constant.m_StateMachineCount; ++i)
    {
        const StateMachineConstant* machine = constant.m_StateMachineArray[i].Get();
        if (machine == nullptr)
            return "a state machine entry is empty";
        // A machine runs once per layer it is synchronized on: never more often than there are layers.
        if (machine->m_SynchronizedLayerCount > std::max<uint32_t>(1, constant.m_LayerCount))
            return "a state machine has more synchronized layers than the controller has layers";
        if (const char* reason = ValidateStateMachineConstant(*machine))
            return reason;
    }
    if (const ValueArrayConstant* values = constant.m_Values.Get())
    {
        const ValueArray* defaults = constant.m_DefaultValues.Get();
        for (const ValueConstant& value : values->m_ValueArray)
        {
            // If this is still ~0u after the chain, the type is not range-checked here. Without
            // default values the count is 0, so any index of a checked type fails.
            uint32_t slots = ~0u;
            if (value.m_Type == kFloatType)
                slots = defaults ? defaults->m_FloatValues.count : 0;
            else if (value.m_Type == kInt32Type)
                slots = defaults ? defaults->m_IntValues.count : 0;
            else if (value.m_Type == kBoolType || value.m_Type == kTriggerType)
                slots = defaults ? defaults->m_BoolValues.count : 0;
            if (slots != ~0u && value.m_Index >= slots)
                return "a parameter names a default value past the controller's";
        }
    }
    return nullptr;
}
}
