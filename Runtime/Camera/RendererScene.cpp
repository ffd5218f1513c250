/*
 * Keeps the renderers known to the scene in parallel arrays of nodes, bounds and visibility, where
 * a renderer's handle is its index. While the scene is locked, additions and removals are queued
 * so that indices stay put, and ProcessPending applies them once it is unlocked. Culling results
 * mark entries as visible, and comparing the marks of consecutive frames decides when a renderer
 * hears that it became visible or invisible. UpdateRendererSceneFrame closes a frame's visibility
 * before the renderers are updated for the next.
 */
#include "Runtime/Camera/RendererScene.h"

#include <algorithm>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RendererUpdateManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace renderer_scene_detail
{
RendererScene* g_Scene = nullptr;
MessageIdentifier g_WillRenderObject("OnWillRenderObject",
    MessageIdentifier::kSendToScripts | MessageIdentifier::kUseNotificationManager);
}

namespace
{
// A reference, so assigning s_Scene changes g_Scene itself.
RendererScene*& s_Scene = renderer_scene_detail::g_Scene;
const MessageIdentifier& kWillRenderObject = renderer_scene_detail::g_WillRenderObject;

void CreateScene(void*) { CreateRendererScene(); }
void DestroyScene(void*) { DestroyRendererScene(); }
RegisterRuntimeInitializeAndCleanup s_SceneInitializer(&CreateScene, &DestroyScene);

void OnCullingResults(void* visibleLists, bool)
{
    // Culling results can arrive while no scene exists. The untyped pointer has to be a
    // CullingOutput.
    if (s_Scene != nullptr && visibleLists != nullptr)
        s_Scene->OnCullingVisibility(*static_cast<const CullingOutput*>(visibleLists));
}
} // namespace

void CreateRendererScene()
{
    if (s_Scene == nullptr)
        s_Scene = SEDGE_NEW_ALIGNED(RendererScene, kMemRenderer, 16)();
}

void DestroyRendererScene()
{
    if (s_Scene == nullptr)
        return;
    SEDGE_DELETE(s_Scene, kMemRenderer);
    // Cleared after the destructor has run, so code called from the destructor still finds the
    // scene.
    s_Scene = nullptr;
}

void UpdateRendererSceneFrame()
{
    if (s_Scene == nullptr)
        return;
    // Comes first because it also applies queued changes, so the manager's update starts from
    // settled handles when nothing holds the lock.
    s_Scene->EndFrameVisibility();
    RendererUpdateContext context;
    context.scene = s_Scene;
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
    {
        // A new frame: renderers moved from here on keep this frame's previous world
        // matrix, and those not moved since count as still for motion vectors.
        manager->SetCounter(manager->GetCounter() + 1);
        manager->UpdateAll(context);
    }
}

RendererScene::RendererScene()
    : m_Intermediate(kMemDynamicArray)
    , m_PendingAdditions(kMemDynamicArray)
    , m_PendingRemovals(kMemDynamicArray)
    , m_Nodes(kMemDynamicArray)
    , m_Bounds(kMemDynamicArray)
    , m_Visibility(kMemDynamicArray)
{
    GetGlobalCallbacks().cullingResults.Register(&OnCullingResults);
}

RendererScene::~RendererScene()
{
    ClearIntermediateRenderers();
    ClearStaticScene();
    GetGlobalCallbacks().cullingResults.Unregister(&OnCullingResults);
    // Renderers still listed lose their handle with the scene (those leaving it may be gone already).
    for (SceneNode& node : m_Nodes)
        if (node.renderer != nullptr && (node.flags & kSceneNodeRemovalPending) == 0)
            node.renderer->SetSceneHandle(kInvalidSceneHandle);
}

// Returns the new entry's index; storing it on the renderer is left to the caller. Under the lock
// the result is kInvalidSceneHandle, and ProcessPending later calls the renderer's
// RefreshSceneState instead.
SceneHandle RendererScene::AddRenderer(Renderer* renderer)
{
    if (renderer == nullptr)
        return kInvalidSceneHandle;
    if (IsLocked())
    {
        PendingAddition* slot = nullptr;
        // A renderer has one pending slot at most, so adding it repeatedly under the lock
        // refreshes it once.
        for (PendingAddition& p : m_PendingAdditions)
            if (p.renderer == renderer)
                slot = &p;
        if (slot == nullptr)
        {
            m_PendingAdditions.push_back(PendingAddition{renderer, 0});
            slot = &m_PendingAdditions.back();
        }
        slot->fresh = 1;
        // A removal of this same renderer's entry is pending: it comes back after it.
        for (SceneHandle h : m_PendingRemovals)
            if (h >= 0 && size_t(h) < m_Nodes.size() && m_Nodes[size_t(h)].renderer == renderer)
                slot->fresh = 0;
        return kInvalidSceneHandle;
    }
    SceneNode node;
    node.renderer = renderer;
    node.layer = renderer->GetLayer();
    node.staticIndex = -1;
    node.dynamicOccludee = 1;
    m_Nodes.push_back(node);
    m_Bounds.push_back(AABB());
    m_Visibility.push_back(0);
    return SceneHandle(m_Nodes.size() - 1);
}

// Appends a block with consecutive handles and returns the first: with 10 entries present, adding
// 3 returns 10 and the renderers own 10, 11 and 12. The pointers must not be null, and the scene
// must be unlocked, as nothing is queued here.
SceneHandle RendererScene::AddRenderers(Renderer* const* renderers, size_t count)
{
    const size_t first = m_Nodes.size();
    m_Nodes.resize_uninitialized(first + count);
    m_Bounds.resize_uninitialized(first + count);
    m_Visibility.resize_uninitialized(first + count);
    for (size_t i = 0; i < count; ++i)
    {
        SceneNode node;
        node.renderer = renderers[i];
        node.layer = renderers[i]->GetLayer();
        node.staticIndex = -1;
        node.dynamicOccludee = 1;
        m_Nodes[first + i] = node;
        m_Bounds[first + i] = AABB();
        m_Visibility[first + i] = 0;
    }
    return SceneHandle(first);
}

Renderer* RendererScene::RemoveRenderer(SceneHandle handle)
{
    if (handle < 0 || size_t(handle) >= m_Nodes.size())
    {
        ErrorString("Invalid SceneHandle");
        return nullptr;
    }
    Renderer* renderer = static_cast<Renderer*>(m_Nodes[size_t(handle)].renderer);
    if (IsLocked())
    {
        // Removing a renderer also withdraws its queued addition, so it does not come back when
        // the queues are processed.
        for (PendingAddition& p : m_PendingAdditions)
            if (renderer != nullptr && p.renderer == renderer)
                p.renderer = nullptr;
        m_Nodes[size_t(handle)].flags |= kSceneNodeRemovalPending;
        // A handle is queued once only. A second removal would hit whichever entry had moved into
        // the slot after the first.
        if (std::find(m_PendingRemovals.begin(), m_PendingRemovals.end(), handle) == m_PendingRemovals.end())
            m_PendingRemovals.push_back(handle);
        return renderer;
    }
    RemoveAt(handle);
    return renderer;
}

void RendererScene::RemoveAt(SceneHandle handle)
{
    // Static entries keep their slots, because closing the gap would shift the indices of the
    // others; a null renderer marks the slot as empty.
    if (uint32_t(handle) < GetStaticCount())
    {
        m_Nodes[size_t(handle)].renderer = nullptr;
        m_Visibility[size_t(handle)] = 0;
        return;
    }
    // The last entry fills the hole and its renderer is told the new handle. With 5 dynamic
    // entries, removing 1 moves entry 4 to slot 1 and leaves 4. Order is not kept, so handles must
    // not be remembered elsewhere across a removal.
    const size_t last = m_Nodes.size() - 1;
    if (size_t(handle) != last)
    {
        m_Nodes[size_t(handle)] = m_Nodes[last];
        m_Bounds[size_t(handle)] = m_Bounds[last];
        m_Visibility[size_t(handle)] = m_Visibility[last];
        if (BaseRenderer* moved = m_Nodes[size_t(handle)].renderer)
            moved->SetSceneHandle(handle);
    }
    m_Nodes.resize_uninitialized(last);
    m_Bounds.resize_uninitialized(last);
    m_Visibility.resize_uninitialized(last);
}

// Slots are emptied, not erased, so a loop indexing the array keeps its place; ProcessPending
// passes over empty ones.
void RendererScene::CancelPendingAddition(Renderer* renderer)
{
    for (PendingAddition& p : m_PendingAdditions)
        if (p.renderer == renderer)
            p.renderer = nullptr;
}

void RendererScene::ProcessPending()
{
    if (IsLocked())
        return;
    // Fresh additions first, so that a renderer also waiting for the removal of its
    // old entry is refreshed only after that removal below.
    for (size_t i = 0; i < m_PendingAdditions.size(); ++i)
    {
        // The slot is copied and emptied before RefreshSceneState, so nothing that call runs finds
        // this renderer still waiting.
        PendingAddition p = m_PendingAdditions[i];
        if (p.fresh && p.renderer != nullptr)
        {
            m_PendingAdditions[i].renderer = nullptr;
            p.renderer->RefreshSceneState(false);
        }
    }
    // Removals go from the highest handle down, so the entry moved into a hole is never one still
    // waiting for removal. With entries 0-4 and removals 1 and 4, going upward would move entry 4
    // into slot 1, then find handle 4 out of range and leave that entry in the scene.
    std::sort(m_PendingRemovals.begin(), m_PendingRemovals.end());
    for (size_t i = m_PendingRemovals.size(); i-- > 0;)
    {
        const SceneHandle h = m_PendingRemovals[i];
        if (size_t(h) < m_Nodes.size())
        {
            // A static slot outlives its removal, so the flag has to be cleared or it would stay
            // on the emptied slot.
            m_Nodes[size_t(h)].flags &= ~kSceneNodeRemovalPending;
            RemoveRenderer(h);
        }
    }
    m_PendingRemovals.clear_dealloc();
    for (size_t i = 0; i < m_PendingAdditions.size(); ++i)
    {
        PendingAddition p = m_PendingAdditions[i];
        if (!p.fresh && p.renderer != nullptr)
        {
            m_PendingAdditions[i].renderer = nullptr;
            p.renderer->RefreshSceneState(false);
        }
    }
    m_PendingAdditions.clear_dealloc();
}

void RendererScene::BeginCameraRender()
{
    ProcessPending();
    if (m_RebuildNeeded)
    {
        m_RebuildNeeded = 0;
        RebuildStaticScene();
    }
}

void RendererScene::EndCameraRender() { ProcessPending(); }

// Locks are counted, so they nest; each true needs a matching false.
void RendererScene::SetLocked(bool locked)
{
    const int32_t step = locked ? 1 : -1;
    m_Lock += step;
    m_IntermediateLock += step;
}

void RendererScene::OnCullingVisibility(const CullingOutput& output)
{
    const uint32_t staticCount = GetStaticCount();
    const size_t count = m_Visibility.size();
    for (int32_t list = 0; list < 2 && list < output.listCount; ++list)
    {
        const IndexList& visible = output.lists[list];
        // Dynamic indices start at 0 in their own list but lie behind the static entries here:
        // with 100 static entries, dynamic index 7 is entry 107.
        const uint32_t offset = list == kStaticRenderers ? 0u : staticCount;
        for (int32_t k = 0; k < visible.size; ++k)
        {
            const size_t i = size_t(visible.indices[k]) + offset;
            if (i < count)
                m_Visibility[i] |= kSceneVisibleThisFrame;
        }
    }
    // BecameVisible may lead to renderers being added or removed; under the lock this is queued,
    // and the arrays keep their size during the loop.
    SetLocked(true);
    for (size_t i = 0; i < m_Visibility.size(); ++i)
        if (m_Visibility[i] == kSceneVisibleThisFrame && m_Nodes[i].renderer != nullptr)
        {
            m_Visibility[i] |= kSceneBecameVisibleSent;
            static_cast<Renderer*>(m_Nodes[i].renderer)->BecameVisible();
        }
    SetLocked(false);
}

void RendererScene::EndFrameVisibility()
{
    SetLocked(true);
    for (size_t i = 0; i < m_Visibility.size(); ++i)
    {
        // Only the last-frame mark is left when an entry was seen in the previous frame but not in
        // this one.
        if (m_Visibility[i] == kSceneVisibleLastFrame && m_Nodes[i].renderer != nullptr)
            static_cast<Renderer*>(m_Nodes[i].renderer)->BecameInvisible();
        // Moves this frame's mark to the last-frame position and drops the rest. A renderer seen
        // in frame 1 and not in frame 2 carries the last-frame mark through frame 2, gets
        // BecameInvisible at its end, and is then at 0.
        m_Visibility[i] = uint8_t((m_Visibility[i] & kSceneVisibleThisFrame) << 1);
    }
    SetLocked(false);
    ProcessPending();
}

void RendererScene::SendOnWillRenderObject(const dynamic_array<BaseRenderer*>& renderers)
{
    // Message handlers may add or remove renderers; those changes wait in the queues until the
    // next ProcessPending.
    SetLocked(true);
    for (BaseRenderer* base : renderers)
    {
        Renderer* renderer = static_cast<Renderer*>(base);
        if (renderer != nullptr && renderer->GetGameObjectPtr() != nullptr)
        {
            MessageData data;
            renderer->GetGameObjectPtr()->SendMessageAny(kWillRenderObject, data);
        }
    }
    SetLocked(false);
}

void RendererScene::ClearIntermediateRenderers() { m_Intermediate.Clear(0); }

void RendererScene::ClearStaticScene()
{
    for (SceneNode& node : m_Nodes)
        node.staticIndex = -1;
    // Dropping empty entries moves others to new handles, which must not happen under the lock;
    // the static indices are reset either way.
    if (IsLocked())
        return;
    for (size_t i = 0; i < m_Nodes.size();)
    {
        if (m_Nodes[i].renderer == nullptr)
            RemoveAt(SceneHandle(i));  // re-examine the entry that moved in
        else
            ++i;
    }
}

void RendererScene::RebuildStaticScene()
{
    // Without an occlusion-culling module no static data is ever loaded: the
    // static part stays empty.
    ClearStaticScene();
}
