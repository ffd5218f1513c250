#pragma once
// The records of one playing controller: its memory across frames (state
// machine memories, layer weights, parameter values), its workspace for one
// evaluation, and the animation set its clips are bound in with the set's
// per-layer memory.
#include <cstdint>

#include "Modules/Animation/gaitora/ClipValues.h"
#include "Modules/Animation/gaitora/ControllerConstant.h"
#include "Modules/Animation/gaitora/StateMachine.h"

namespace gaitora
{
struct ControllerMemory
{
    uint32_t m_StateMachineCount = 0;
    OffsetPtr<OffsetPtr<StateMachineMemory>> m_StateMachineMemory;
    uint32_t m_LayerCount = 0;
    OffsetPtr<float> m_LayerWeights;
    OffsetPtr<ValueArray> m_Values;
    // 0 before the first evaluation, 1 on the first with a time step, 2 after.
    int32_t m_EvaluationStage = 0;
};

struct ControllerWorkspace
{
    StateMachineWorkspace** m_StateMachineWorkspace = nullptr;
    StateMachineOutput** m_StateMachineOutput = nullptr;
    // One byte per bool or trigger parameter; the triggers an evaluation consumed.
    uint8_t* m_TriggerScratch = nullptr;
    uint32_t m_StateMachineCount = 0;
    uint32_t* m_SynchronizedLayerScratch = nullptr;
};

// One bound clip of an animation set: the clip, how many of its leading curves
// evaluation samples, and where its curves land in the set's values.
struct AnimationSetClip
{
    const void* m_Clip = nullptr;
    uint64_t m_CurveCount = 0;
    ClipBindingIndices m_Bindings;
};

struct AnimationSet
{
    uint32_t m_ClipCount = 0;
    AnimationSetClip* m_Clips = nullptr;
    ValueArrayConstant* m_Values = nullptr;
    int32_t m_GravityWeightIndex = -1;
    int32_t m_SecondIndex = -1;
    uint32_t m_Flags = 0;
};

struct AnimationSetMemory
{
    float m_Speed = 1.0f;
    uint64_t m_Reserved0 = 0;
    uint64_t m_Reserved1 = 0;
    // One start record per layer.
    StateStartRecord* m_StartRecords = nullptr;
};

ControllerMemory* CreateControllerMemory(const ControllerConstant& constant, RuntimeBaseAllocator& allocator);
void DestroyControllerMemory(ControllerMemory* memory, RuntimeBaseAllocator& allocator);
ControllerWorkspace* CreateControllerWorkspace(const ControllerConstant& constant, RuntimeBaseAllocator& allocator);
void DestroyControllerWorkspace(ControllerWorkspace* workspace, RuntimeBaseAllocator& allocator);
AnimationSet* CreateAnimationSet(uint32_t clipCount, RuntimeBaseAllocator& allocator);
void DestroyAnimationSet(AnimationSet* set, RuntimeBaseAllocator& allocator);
// `layerCount` start records, zeroed.
AnimationSetMemory* CreateAnimationSetMemory(uint32_t layerCount, RuntimeBaseAllocator& allocator);
void DestroyAnimationSetMemory(AnimationSetMemory* memory, RuntimeBaseAllocator& allocator);
// Sets the count and a zeroed array (null for 0).
void AllocateZeroedFloatArray(BlobArray<float>& array, uint32_t count, RuntimeBaseAllocator& allocator);
}
