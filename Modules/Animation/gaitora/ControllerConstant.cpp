/*
 * Releases a controller constant's outer blocks, and writes and checks layer records in the
 * relative-offset blob form. The writer and the validator work with byte positions, not pointers,
 * and take field positions from offsetof, so both follow the struct's layout.
 */
#include "Modules/Animation/gaitora/ControllerConstant.h"

#include <cstddef>

namespace gaitora
{
void DestroyControllerConstantShell(ControllerConstant* constant, RuntimeBaseAllocator& allocator)
{
    if (constant == nullptr)
        return;
    // The arrays go before the record, because their pointers are stored inside it.
    DeallocateIfSet(constant->m_LayerArray.Get(), allocator);
    DeallocateIfSet(constant->m_StateMachineArray.Get(), allocator);
    allocator.Deallocate(constant);
}

// Returns the record's position in the blob, which the caller needs to point an offset at it.
size_t WriteLayerConstantBlob(BlobWriter& writer, const LayerConstant& layer)
{
    const size_t root = writer.Reserve(sizeof(LayerConstant), 8);
    writer.Put<uint32_t>(root + offsetof(LayerConstant, m_StateMachineIndex), layer.m_StateMachineIndex);
    writer.Put<uint32_t>(root + offsetof(LayerConstant, m_StateMachineSynchronizedLayerIndex), layer.m_StateMachineSynchronizedLayerIndex);
    writer.Put<HumanPoseMask>(root + offsetof(LayerConstant, m_BodyMask), layer.m_BodyMask);
    writer.Put<uint32_t>(root + offsetof(LayerConstant, m_Binding), layer.m_Binding);
    writer.Put<int32_t>(root + offsetof(LayerConstant, m_LayerBlendingMode), layer.m_LayerBlendingMode);
    writer.Put<float>(root + offsetof(LayerConstant, m_DefaultWeight), layer.m_DefaultWeight);
    writer.Put<uint8_t>(root + offsetof(LayerConstant, m_IKPass), layer.m_IKPass);
    writer.Put<uint8_t>(root + offsetof(LayerConstant, m_SyncedLayerAffectsTiming), layer.m_SyncedLayerAffectsTiming);
    const size_t field = root + offsetof(LayerConstant, m_SkeletonMask);
    // A layer without a mask gets no mask record and no offset is put. With one, the record is
    // reserved first, since both the offset and the element array need its position.
    if (const SkeletonMask* mask = layer.m_SkeletonMask.Get())
    {
        const size_t target = writer.Reserve(sizeof(SkeletonMask), 8);
        writer.PutOffset(field, target);
        const size_t elements = writer.PutArray(target, mask->m_Data.count, sizeof(SkeletonMaskElement), 4);
        writer.PutBytes(elements, mask->m_Data.begin(), mask->m_Data.count * sizeof(SkeletonMaskElement));
    }
    return root;
}

const char* ValidateLayerConstantBlob(const BlobValidator& blob, size_t position, uint32_t stateMachineCount)
{
    // Alignment and bounds are checked before any field is read; the reads below rely on this.
    if ((position & 7) != 0 || !blob.Contains(position, sizeof(LayerConstant)))
        return "layer record lies outside the blob";
    // Indices run from 0 to stateMachineCount - 1, so with no state machines every layer is
    // rejected.
    if (blob.Read<uint32_t>(position + offsetof(LayerConstant, m_StateMachineIndex)) >= stateMachineCount)
        return "layer names a state machine past the controller's";
    size_t mask;
    bool isNull;
    if (!blob.Resolve(position + offsetof(LayerConstant, m_SkeletonMask), sizeof(SkeletonMask), 8, mask, isNull))
        return "layer skeleton mask lies outside the blob";
    // A null mask is accepted, matching what the writer produces for a layer without one.
    if (!isNull)
    {
        uint32_t count;
        size_t elements;
        if (!blob.Array(mask, sizeof(SkeletonMaskElement), 4, count, elements))
            return "layer skeleton mask elements lie outside the blob";
    }
    return nullptr;
}
}
