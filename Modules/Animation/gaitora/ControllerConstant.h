#pragma once
// The animator controller's runtime constant and its layers.
#include <cstdint>

#include "Modules/Animation/gaitora/BlobWriter.h"
#include "Modules/Animation/gaitora/ValueArray.h"

namespace gaitora
{
struct StateMachineConstant;

struct HumanPoseMask
{
    uint32_t word0 = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
};

struct SkeletonMaskElement
{
    uint32_t m_PathHash = 0;
    float m_Weight = 0.0f;
};

struct SkeletonMask
{
    BlobArray<SkeletonMaskElement> m_Data;
};

struct LayerConstant
{
    uint32_t m_StateMachineIndex = 0;
    uint32_t m_StateMachineSynchronizedLayerIndex = 0;
    HumanPoseMask m_BodyMask;
    OffsetPtr<SkeletonMask> m_SkeletonMask;
    uint32_t m_Binding = 0;
    int32_t m_LayerBlendingMode = 0;
    float m_DefaultWeight = 0.0f;
    bool m_IKPass = true;
    bool m_SyncedLayerAffectsTiming = false;
};
static_assert(sizeof(LayerConstant) == 48, "the layer record of the blob");

struct ControllerConstant
{
    uint32_t m_LayerCount = 0;
    OffsetPtr<OffsetPtr<LayerConstant>> m_LayerArray;
    uint32_t m_StateMachineCount = 0;
    OffsetPtr<OffsetPtr<StateMachineConstant>> m_StateMachineArray;
    OffsetPtr<ValueArrayConstant> m_Values;
    OffsetPtr<ValueArray> m_DefaultValues;
};
static_assert(sizeof(ControllerConstant) == 48, "the controller record of the blob");

// Releases the two pointer arrays and the record; the caller releases what they name first.
void DestroyControllerConstantShell(ControllerConstant* constant, RuntimeBaseAllocator& allocator);

size_t WriteLayerConstantBlob(BlobWriter& writer, const LayerConstant& layer);
// Checks a layer record at 'position' of a contiguous blob against the
// controller's state machine count. Null when sound, else the reason.
const char* ValidateLayerConstantBlob(const BlobValidator& blob, size_t position, uint32_t stateMachineCount);
}
