/*
 * Prepares canvas elements for batching and manages the lifetime of what a canvas keeps for
 * drawing. An element's bounds are turned into canvas space once, and the two rectangle encodings
 * made there serve later overlap and visibility tests. An element and a material slot then become
 * a render instruction, which holds its own mesh reference unless it stands for a nested canvas.
 * Element lists and renderer slots point at each other by index, so removal leaves holes instead
 * of shifting records. Teardown completes the batch fence before it releases anything the jobs
 * read.
 */
#include "Modules/UI/UIStructs.h"

#include <cmath>

#include "Modules/UI/UIJobs.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace UI
{
void UIElementRenderData::UpdateCanvasBounds()
{
    MinMaxAABB box;
    if (localBounds.IsValid())
    {
        // The bits of the corner number pick max or min per axis: corner 5 (binary 101) takes max
        // x, min y, max z. All eight are needed because a rotation can make any of them an
        // extreme.
        for (int corner = 0; corner < 8; ++corner)
        {
            const Vector3f p((corner & 1) ? localBounds.m_Max.x : localBounds.m_Min.x,
                (corner & 2) ? localBounds.m_Max.y : localBounds.m_Min.y,
                (corner & 4) ? localBounds.m_Max.z : localBounds.m_Min.z);
            box.Encapsulate(matrix.MultiplyPoint3(p));
        }
    }
    canvasBounds = box;
    // Negating the far edges lets one four-lane "greater than" test overlap. A box with x 10 to 30
    // has A.x = 10 and A.z = -30; a neighbour with x 30 to 40 has B.z = -30, which is not greater,
    // so touching edges do not overlap.
    rectA = Vector4f(box.m_Min.x, box.m_Min.y, -box.m_Max.x, -box.m_Max.y);
    rectB = Vector4f(box.m_Max.x, box.m_Max.y, -box.m_Min.x, -box.m_Min.y);
    coplanar = std::fabs(box.m_Min.z) <= 0.001f && std::fabs(box.m_Max.z) <= 0.001f;
}

bool IsMeshFullyTransparent(const VertexData& vertexData)
{
    const ChannelInfo& channel = vertexData.GetChannel(kVertexChannelColor);
    // Without a four-component colour there is no alpha to judge, so the mesh counts as visible.
    if (!channel.IsValid() || ChannelDimension(channel) != 4)
        return false;
    const StridedChannel data = vertexData.GetChannelData(kVertexChannelColor);
    if (data.data == nullptr)
        return false;
    const uint32_t count = vertexData.GetVertexCount();
    // Only an alpha byte of 0 is invisible here; the next step, 1/255, is about 0.0039 and already
    // above the float limit below.
    if (channel.format == VertexFormat::UNorm8)
    {
        for (uint32_t v = 0; v < count; ++v)
            if (data.data[size_t(v) * data.stride + 3] != 0)
                return false;
        return true;
    }
    if (channel.format == VertexFormat::Float32)
    {
        for (uint32_t v = 0; v < count; ++v)
        {
            float a;
            std::memcpy(&a, data.data + size_t(v) * data.stride + 12, 4);
            // The negated test makes a NaN alpha count as visible. Comparing as double matters at
            // the limit: 0.001f is slightly above 0.001, so it is visible too.
            if (!(double(a) <= 0.001))
                return false;
        }
        return true;
    }
    return false;
}

bool IsLiveMaterial(int32_t instanceID)
{
    Object* o = Object::IDToPointer(instanceID);
    return o != nullptr && o->Is<Material>();
}

void FillRenderInstruction(UIInstruction& instruction, const UIElementRenderData& element, int32_t materialSlot, bool screenSpace)
{
    UIInstruction& I = instruction;
    // A nested canvas skips the drawable test and takes no mesh reference, so none may be released
    // for it. Its textureSize and clipRect keep their old values.
    if (element.nestedCanvas)
    {
        I.material = 0;
        I.mainTexture = I.alphaTexture = 0;
        I.subMesh = SubMesh();
        I.subMesh.indexCount = I.subMesh.vertexCount = 0;
        I.meshData = element.meshData;
        I.sequenceIndex = element.sequenceIndex;
        I.matrix = element.matrix;
        I.rectA = element.rectA;
        I.rectB = element.rectB;
        I.bounds = element.canvasBounds;
        I.color = element.color;
        I.inheritedAlpha = element.inheritedAlpha;
        I.rectClipping = 0;
        I.alphaOnlyTexture = 0;
        I.coplanar = element.coplanar;
        I.nestedCanvas = 1;
        I.drawable = 1;
        return;
    }
    // Cleared first, so after an early return this flag is the only field set; the rest may be
    // left from earlier use.
    I.drawable = 0;
    int32_t lastLiveMaterial = 0;
    if (!IsSlotDrawable(element, materialSlot, screenSpace, lastLiveMaterial))
        return;
    const SubMesh& sub = element.subMeshes[materialSlot];
    const int32_t material = element.materials[materialSlot];
    I.subMesh = sub;
    I.material = material;
    I.mainTexture = element.mainTexture;
    I.alphaTexture = element.alphaTexture;
    I.textureSize = element.textureInfo;
    I.alphaOnlyTexture = element.alphaOnlyTexture;
    I.sequenceIndex = element.sequenceIndex;
    I.matrix = element.matrix;
    I.rectA = element.rectA;
    I.rectB = element.rectB;
    I.bounds = element.canvasBounds;
    I.color = element.color;
    I.inheritedAlpha = element.inheritedAlpha;
    I.rectClipping = element.rectClipping;
    I.clipRect = element.clipRect;
    I.coplanar = element.coplanar;
    I.nestedCanvas = 0;
    // The reference is taken only once the slot has passed every test, so a rejected instruction
    // owes no release.
    element.meshData->AddRef();
    I.meshData = element.meshData;
    I.drawable = 1;
}

// The returned reference holds only until the next call, which may move the array.
UIBatch& CanvasBatchData::AddBatch()
{
    batches.push_back(UIBatch());
    return batches.back();
}

UISubBatch& CanvasBatchData::AddSubBatch()
{
    UISubBatch entry;
    entry.range.topology = -1;
    subBatches.push_back(entry);
    return subBatches.back();
}

// Handles are reset as they are released, so a second call, such as the destructor's, finds
// nothing left to free.
void CanvasBatchData::Release()
{
    CompleteJobFence(batchJobFence);
    for (UISubBatch& s : subBatches)
        if (s.sheet)
        {
            s.sheet->Release();
            s.sheet = nullptr;
        }
    // The geometry job writes into the mesh buffers, so it must end before they are released
    // below; -1 means no job is pending.
    if (geometryJobFence != -1)
    {
        if (HasMainGfxDevice())
            MainGfxDevice().WaitOnGeometryJob(geometryJobFence);
        geometryJobFence = -1;
    }
    if (meshBuffers)
    {
        ReleaseMeshBuffers(meshBuffers);
        meshBuffers = nullptr;
    }
    batches.clear_dealloc();
    subBatches.clear_dealloc();
    keys.clear_dealloc();
    depths.clear_dealloc();
    order.clear_dealloc();
    records.clear_dealloc();
    digitTables.clear_dealloc();
    for (UIGatheredRun& run : gathered)
    {
        run.keys.clear_dealloc();
        run.places.clear_dealloc();
        run.indexPlaces.clear_dealloc();
        run.vertexScratch.clear_dealloc();
        run.indexScratch.clear_dealloc();
        run.columns.clear_dealloc();
        run.columnTally.clear_dealloc();
    }
    usedSubBatchCount = 0;
    channelMask = 0;
}

void AddCanvasElement(UIRendererSlot& slot, CanvasElementList& list)
{
    slot.list = &list;
    // Both indices are read before the arrays grow, so they name the entries appended next.
    slot.elementIndex = int32_t(list.elements.size());
    slot.slotIndex = int32_t(list.slots.size());
    list.elements.push_back(UIElementRenderData());
    list.slots.push_back(&slot);
    list.flags |= kListAllDirty;
}

void RemoveCanvasElement(UIRendererSlot& slot, CanvasElementList& list)
{
    // The batch job may still read the record whose mesh is released here.
    if (list.batchFence)
        CompleteJobFence(*list.batchFence);
    if (slot.list == &list)
    {
        if (slot.elementIndex >= 0 && size_t(slot.elementIndex) < list.elements.size())
        {
            UIElementRenderData& e = list.elements[slot.elementIndex];
            if (e.meshData)
            {
                e.meshData->Release();
                e.meshData = nullptr;
            }
        }
        // The entry is nulled, not erased, so the indices held by the other slots stay valid.
        if (slot.slotIndex >= 0 && size_t(slot.slotIndex) < list.slots.size())
            list.slots[slot.slotIndex] = nullptr;
        // Unlinking comes last because it resets the indices used above to -1.
        slot.Unlink();
    }
    list.flags |= kListAllDirty;
}

static void DetachAndRelease(JobFence& batchFence, CanvasElementList& list)
{
    CompleteJobFence(batchFence);
    // Entries are null where a renderer was removed, and a slot now linked to another list is left
    // alone.
    for (UIRendererSlot* slot : list.slots)
        if (slot && slot->list == &list)
            slot->Unlink();
    for (UIElementRenderData& e : list.elements)
        if (e.meshData && !e.nestedCanvas)
        {
            e.meshData->Release();
            e.meshData = nullptr;
        }
}

void ClearCanvasElements(JobFence& batchFence, CanvasElementList& list)
{
    DetachAndRelease(batchFence, list);
    list.slots.clear();
    list.elements.clear();
    list.vertexTotal = list.indexTotal = 0;
    list.flags = 0;
}

void DestroyCanvasElements(JobFence& batchFence, CanvasElementList& list)
{
    DetachAndRelease(batchFence, list);
    list.slots.clear_dealloc();
    list.elements.clear_dealloc();
    list.vertexTotal = list.indexTotal = 0;
}
}  // namespace UI
