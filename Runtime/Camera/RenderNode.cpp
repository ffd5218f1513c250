/*
 * Stores the render nodes of a queue, finds their property sheets and releases what they hold.
 * Nodes sit in one array, while their side data comes from pages through a bump allocator. Jobs
 * that read the queue register fences, and Clear completes those before it releases references,
 * frees pages and runs the clean-up slots, in that order. The remaining functions pass a node's
 * sheet and matrix to the device and classify a matrix's scale.
 */
#include "Runtime/Camera/RenderNode.h"

#include <cmath>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Transform/TransformHierarchy.h"

ShaderPropertySheet* RenderNode::GetPropertySheet(int32_t subMesh) const
{
    if (propertySheets == nullptr)
        return nullptr;
    if (!HasPerMaterialSheets())
        return static_cast<ShaderPropertySheet*>(propertySheets);
    // Slots count from the static batch's first sub-mesh: with first 5 and 2 materials, sub-mesh 6
    // uses slot 1, while 4 and 7 fall outside and have no sheet.
    const int32_t slot = subMesh - int32_t(staticBatchFirstSubMesh);
    if (slot < 0 || slot >= materialCount)
        return nullptr;
    return static_cast<const RenderNodePropertySheetEntry*>(propertySheets)[slot].sheet;
}

// Follows the same slot rule as GetPropertySheet; 0 stands for no sheet.
uint32_t RenderNode::GetPropertySheetKey(int32_t subMesh) const
{
    if (propertySheets == nullptr)
        return 0;
    // Bit 0 tells the storage mode and is no part of the content key.
    if (!HasPerMaterialSheets())
        return propertySheetInfo & ~1u;
    const int32_t slot = subMesh - int32_t(staticBatchFirstSubMesh);
    if (slot < 0 || slot >= materialCount)
        return 0;
    return static_cast<const RenderNodePropertySheetEntry*>(propertySheets)[slot].contentHash;
}

RenderNodeQueue::RenderNodeQueue(MemLabelId label)
    : m_Nodes(label), m_Pages("RenderNodeQueue", label), m_DependentFences(kMemDynamicArray), m_DeferredJobs(kMemDynamicArray)
{
}

void RenderNodeQueue::KickDeferredJobs()
{
    if (m_DeferredJobs.empty())
        return;
    JobFence fence;
    ScheduleJobList(fence, m_DeferredJobs.data(), uint32_t(m_DeferredJobs.size()), JobFence());
    // Registering the group's fence is what makes Clear wait for these jobs.
    AddDependentFence(fence);
    m_DeferredJobs.clear_dealloc();
}

RenderNodeQueue::~RenderNodeQueue()
{
    Clear(false);
}

// The reference holds only until the node array grows or is cleared.
RenderNode& RenderNodeQueue::AddNode()
{
    m_Nodes.push_back(RenderNode());
    return m_Nodes.back();
}

PageBumpAllocator& RenderNodeQueue::GetBumpAllocator()
{
    // Bound to the pages on first use.
    if (m_Bump.owner == nullptr)
        m_Bump.Init(&m_Pages);
    return m_Bump;
}

void* RenderNodeQueue::AllocateNodeData(size_t size)
{
    // Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
    return GetBumpAllocator().Allocate((size + 7) & ~size_t(7), 8);
}

void RenderNodeQueue::AddDependentFence(const JobFence& fence)
{
    if (!fence.IsEmpty())
        m_DependentFences.push_back(fence);
}

void RenderNodeQueue::CompleteDependentFences()
{
    for (JobFence& fence : m_DependentFences)
        CompleteJobFence(fence);
    m_DependentFences.clear();
}

// Takes the type's first free slot; false means the type is out of range or its slots are all
// taken, and nothing is stored.
bool RenderNodeQueue::SetCleanupSlot(uint32_t rendererType, CleanupFunction function, void* userData)
{
    if (rendererType >= kRendererTypeCount)
        return false;
    for (CleanupSlot& slot : m_Cleanup[rendererType])
        if (slot.function == nullptr)
        {
            slot.function = function;
            slot.userData = userData;
            return true;
        }
    return false;
}

void RenderNodeQueue::Clear(bool keepStorage)
{
    // Jobs that still read nodes or their sheets finish before anything is released.
    KickDeferredJobs();
    // Deferred jobs were kicked just before, so their fence is among those completed here.
    CompleteDependentFences();
    for (uint32_t i = 0; i < m_Nodes.size(); ++i)
    {
        RenderNode& node = m_Nodes[i];
        // Runs first, while the node's sheets and materials are still referenced.
        if (node.cleanupCallback)
            node.cleanupCallback(*this, i);
        if (node.propertySheets != nullptr)
        {
            if (node.HasPerMaterialSheets())
            {
                RenderNodePropertySheetEntry* entries = static_cast<RenderNodePropertySheetEntry*>(node.propertySheets);
                for (int32_t m = 0; m < node.materialCount; ++m)
                    if (entries[m].sheet)
                        entries[m].sheet->Release();
            }
            else
                static_cast<ShaderPropertySheet*>(node.propertySheets)->Release();
            node.propertySheets = nullptr;
        }
        if (node.materials != nullptr)
            for (int32_t m = 0; m < node.materialCount; ++m)
                if (node.materials[m].material)
                    node.materials[m].material->Release();
        node.materials = nullptr;
    }
    if (keepStorage)
        m_Nodes.resize_uninitialized(0);
    else
        m_Nodes.clear_dealloc();
    // Pages are freed even when the node array's storage is kept. This waits until the loop above
    // has finished reading node data, and the bump allocator is reset after it so that it does not
    // carve from freed pages.
    m_Pages.FreeAll();
    m_Bump.Reset();
    filledCount = 0;
    extraCount = 0;
    for (auto& row : m_Cleanup)
        for (CleanupSlot& slot : row)
            if (slot.function)
            {
                CleanupFunction function = slot.function;
                void* userData = slot.userData;
                // Emptied before the call, so a slot the function registers anew is not wiped
                // afterwards. Nodes and pages are already gone by then.
                slot = CleanupSlot();
                function(userData);
            }
}

void ApplyRenderNodePropertySheet(GfxDevice& device, const RenderNode& node, int32_t subMesh)
{
    if (const ShaderPropertySheet* sheet = node.GetPropertySheet(subMesh))
        device.ApplyPropertySheetShared(*sheet);
}

// Compares squared column lengths, so epsilon applies to squares: a uniform scale of 1.1 differs
// from 1 by 0.21.
uint32_t ComputeTransformType(const Matrix4x4f& m, float epsilon)
{
    float sq[3];
    for (int c = 0; c < 3; ++c)
        sq[c] = m.Get(0, c) * m.Get(0, c) + m.Get(1, c) * m.Get(1, c) + m.Get(2, c) * m.Get(2, c);
    const float det = m.Get(0, 0) * (m.Get(1, 1) * m.Get(2, 2) - m.Get(1, 2) * m.Get(2, 1)) -
                      m.Get(0, 1) * (m.Get(1, 0) * m.Get(2, 2) - m.Get(1, 2) * m.Get(2, 0)) +
                      m.Get(0, 2) * (m.Get(1, 0) * m.Get(2, 1) - m.Get(1, 1) * m.Get(2, 0));
    uint32_t flags = kNoScaleTransform;
    if (std::fabs(sq[0] - sq[1]) > epsilon || std::fabs(sq[0] - sq[2]) > epsilon)
        flags = kNonUniformScaleTransform;
    else if (std::fabs(sq[0] - 1.0f) > epsilon)
        flags = kUniformScaleTransform;
    // A negative determinant means an odd number of mirrored axes. Scale (1, 1, -1) has equal
    // squared lengths and would pass as unscaled, yet is marked odd negative and non-uniform here;
    // (-1, -1, 1) has determinant 1 and stays unscaled.
    if (det < 0.0f)
        flags |= kOddNegativeScaleTransform | kNonUniformScaleTransform;
    return flags;
}

void ApplyWorldMatrix(GfxDevice& device, const Matrix4x4f& world, uint32_t transformFlags)
{
    device.SetWorldMatrixAndType(world, transformFlags);
}

namespace
{
RenderNodeDrawCallback s_SpriteRendererDraw = nullptr;
}

// Holds one callback: a later registration replaces the earlier one, and the getter returns null
// before the first.
void RegisterSpriteRendererDrawCallback(RenderNodeDrawCallback callback) { s_SpriteRendererDraw = callback; }

RenderNodeDrawCallback GetSpriteRendererDrawCallback() { return s_SpriteRendererDraw; }
