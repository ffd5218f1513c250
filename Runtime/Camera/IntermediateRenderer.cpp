/*
 * Carries draw requests issued from code through one frame's culling and drawing. A renderer gets
 * its matrix, bounds, material and flags from Initialize, then Add hands it to a list, which
 * stores its scene node, world box and scene mask at one shared index. Layer and shadow mode are
 * copied at that moment, so Initialize must run before Add. Once the list is marked culled it
 * refuses entries until the mark is lifted, as Clear(0) does while releasing the renderers it
 * owns.
 */
#include "Runtime/Camera/IntermediateRenderer.h"

#include <cmath>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Transform/TransformHierarchy.h"
#include "Runtime/Utilities/MemoryPool.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// One pool per kind of intermediate renderer.
MemoryPool* s_Pools[3] = {};
const char* const kPoolNames[3] = {
    "MeshIntermediateRenderer", "ProceduralIntermediateRenderer", "ProceduralIndirectIntermediateRenderer"};

// Only empty slots are filled, so a repeated call keeps the pools that exist; DestroyPools nulls
// the slots so that they can be filled again.
void CreatePools(void*)
{
    for (int i = 0; i < 3; ++i)
        if (s_Pools[i] == nullptr)
            s_Pools[i] = SEDGE_NEW(MemoryPool, kMemPoolAlloc)(kMemPoolAlloc, false, kPoolNames[i], 256, 64 * 256, 16);
}

void DestroyPools(void*)
{
    for (MemoryPool*& pool : s_Pools)
        if (pool != nullptr)
        {
            SEDGE_DELETE(pool, kMemPoolAlloc);
            pool = nullptr;
        }
}
RegisterRuntimeInitializeAndCleanup s_PoolInitializer(&CreatePools, &DestroyPools);

// Reads x, y and z of each vector through a pointer to x, so it relies on the three floats lying
// next to each other.
bool IsFinite(const AABB& box)
{
    const float* v[2] = {&box.m_Center.x, &box.m_Extent.x};
    for (const float* p : v)
        for (int i = 0; i < 3; ++i)
            if (!std::isfinite(p[i]))
                return false;
    return true;
}
} // namespace

IntermediateRenderer::~IntermediateRenderer()
{
    if (m_PropertySheet != nullptr)
        m_PropertySheet->Release();
}

// Ends the object's life: the destructor gives back the property sheet, and no member may be
// touched afterwards.
void IntermediateRenderer::Release()
{
    IntermediateRenderer* self = this;
    SEDGE_DELETE(self, kMemRenderer);
}

void IntermediateRenderer::SetPropertySheet(ShaderPropertySheet* sheet)
{
    // Retained before the old sheet is released: setting the sheet already held could otherwise
    // drop its last reference and leave a dead pointer. Null just lets go of the current sheet.
    if (sheet != nullptr)
        sheet->Retain();
    if (m_PropertySheet != nullptr)
        m_PropertySheet->Release();
    m_PropertySheet = sheet;
}

void IntermediateRenderer::Initialize(const Matrix4x4f& matrix, const AABB& localBounds, int32_t materialInstanceID,
    int layer, int shadowCastingMode, bool receiveShadows)
{
    m_Material = materialInstanceID;
    m_Layer = layer > 31 || layer < 0 ? 0 : layer;
    // Bits 6 to 12 are cleared before the new values go in, so old state does not linger there.
    // Only the low two bits of the shadow mode count: 5 is stored as 1.
    m_RendererFlags = (m_RendererFlags & ~0x1FC0u) | ((uint32_t(shadowCastingMode) & 3u) << kRendererCastShadowsShift) |
                      (receiveShadows ? kRendererReceiveShadowsBit : 0u) | kRendererVisibleBit;
    m_TransformInfo.worldMatrix = matrix;
    m_TransformInfo.transformType = ComputeTransformType(matrix, 0.00001f);
    // A NaN or infinity here would spread through the transform into the world box that Add passes
    // on for culling.
    if (IsFinite(localBounds))
    {
        m_TransformInfo.localAABB = localBounds;
        TransformAABB(localBounds, matrix, m_TransformInfo.worldAABB);
    }
    else
    {
        m_TransformInfo.localAABB = AABB::zero;
        m_TransformInfo.worldAABB = AABB::zero;
    }
}

// Writes in place into a node that must already exist in the queue; nothing is appended. Per-node
// data comes from the caller's allocator when one is given, otherwise from the queue's own.
int32_t FillCodeRendererNode(BaseRenderer& renderer, ShaderPropertySheet* sheet, RenderNodeQueue& queue,
    const RenderNodeFillArgs& args)
{
    if (args.nodeIndex < 0 || uint32_t(args.nodeIndex) >= queue.GetNodeCount())
        return -1;
    RenderNode& node = queue.GetNode(uint32_t(args.nodeIndex));
    renderer.FillRenderNodeTransform(args.lodFade, node);
    PageBumpAllocator& allocator = args.allocator != nullptr ? *args.allocator : queue.GetBumpAllocator();
    BaseRenderer::FillRenderNodePropertySheets(&sheet, 1, allocator, node);
    node.lodMask = 0;
    node.reserved = 0;
    ResetRenderNodeProbeData(node);
    renderer.FillRenderNodeMaterials(allocator, node);
    // Set explicitly, since whatever the slot held before would otherwise stay in the node.
    node.customData = nullptr;
    node.drawCallback = nullptr;
    node.secondDrawCallback = nullptr;
    node.drawBatchCallback = nullptr;
    node.cleanupCallback = nullptr;
    node.rendererInstanceID = 0;
    return args.nodeIndex;
}

int32_t IntermediateRenderer::FillRenderNode(RenderNodeQueue& queue, const RenderNodeFillArgs& args)
{
    return FillCodeRendererNode(*this, m_PropertySheet, queue, args);
}

int32_t IntermediateRenderers::Add(IntermediateRenderer* renderer, uint64_t sceneCullingMask)
{
    // A null renderer is accepted: it becomes an entry with a zero box, layer 0 and no flags, and
    // Clear skips it.
    return Add(renderer, renderer != nullptr ? renderer->GetTransformInfo().worldAABB : AABB::zero, sceneCullingMask);
}

int32_t IntermediateRenderers::Add(IntermediateRenderer* renderer, const AABB& worldBounds, uint64_t sceneCullingMask)
{
    if (m_Culled)
    {
        ErrorString("Unable to add Renderer to the Scene after Culling.\nPossible cause: A Camera callback, such as "
                    "OnPreRender, called Graphics.DrawMesh.\nSolution: If this is the cause, move the callback to "
                    "earlier in the frame, to in OnPreCull, for example.");
        return -1;
    }
    SceneNode node;
    node.renderer = renderer;
    node.layer = renderer != nullptr ? renderer->GetLayer() : 0;
    node.staticIndex = -1;
    node.dynamicOccludee = 1;
    // The shadow mode is shifted down from its place in the renderer flags, then up to its place
    // in the node flags.
    node.flags = renderer != nullptr ? (((renderer->GetRendererFlags() & kRendererCastShadowsMask) >> kRendererCastShadowsShift)
                                           << kSceneNodeShadowCastingShift)
                                     : 0u;
    // Pushed together so that one index names the same entry in all three arrays.
    m_Nodes.push_back(node);
    m_Bounds.push_back(worldBounds);
    m_SceneMasks.push_back(sceneCullingMask);
    return int32_t(m_Nodes.size() - 1);
}

void IntermediateRenderers::Clear(size_t first)
{
    // Done before the early return, so clearing an empty list from 0 also lifts the culled mark.
    // Clear(3) on five entries releases entries 3 and 4 and leaves the mark alone.
    if (first == 0)
        m_Culled = 0;
    const size_t count = m_Nodes.size();
    if (first >= count)
        return;
    for (size_t i = first; i < count; ++i)
        if (m_Nodes[i].renderer != nullptr)
            static_cast<IntermediateRenderer*>(m_Nodes[i].renderer)->Release();
    m_Nodes.resize_uninitialized(first);
    m_Bounds.resize_uninitialized(first);
    m_SceneMasks.resize_uninitialized(first);
}

void IntermediateRenderer::NotifyVisibleForCurrentCamera()
{
    RenderManager* manager = GetRenderManagerPtr();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    if (camera == nullptr)
        return;
    // Lives on this stack frame, so listeners may use the pointer only during the call.
    CameraCullingInfo info;
    CameraCullingInfo::FromCamera(info, *camera, camera->GetWorldToCameraMatrix());
    BaseRenderer* self = this;
    // The mask keeps the index below kRendererTypeCount.
    const uint32_t type = GetRendererType() & (kRendererTypeCount - 1);
    GetGlobalCallbacks().visibleRenderersByType[type].Invoke(&self, 1, &info);
}
