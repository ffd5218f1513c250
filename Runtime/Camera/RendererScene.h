#pragma once
// The engine-wide list of renderers that take part in culling: an entry and a
// world box per renderer in two parallel arrays (an entry's index is the
// renderer's SceneHandle), one visibility byte per entry, and the intermediate
// renderers of the frame. While culling jobs iterate the arrays the scene is
// locked: additions and removals are recorded and applied once it is unlocked.
// Main thread only.
#include <cstdint>

#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Containers/dynamic_array.h"

class Renderer;
struct MessageIdentifier;

namespace renderer_scene_detail
{
extern MessageIdentifier g_WillRenderObject;
}
// "OnWillRenderObject", tracked in the game objects' supported-messages masks.
inline const MessageIdentifier& GetWillRenderObjectMessage() { return renderer_scene_detail::g_WillRenderObject; }

// Bits of a visibility byte.
enum : uint8_t
{
    kSceneVisibleThisFrame = 1u << 0,
    kSceneVisibleLastFrame = 1u << 1,
    kSceneBecameVisibleSent = 1u << 2,
};

class RendererScene
{
public:
    RendererScene();
    ~RendererScene();
    RendererScene(const RendererScene&) = delete;
    RendererScene& operator=(const RendererScene&) = delete;

    // Unlocked: a new entry at the end and its handle. Locked: the wish is
    // recorded and -1 returned; the renderer is refreshed once unlocked.
    SceneHandle AddRenderer(Renderer* renderer);
    // Unlocked only: AddRenderer of each renderer (none null) in order, the
    // arrays growing once; the handle of the first (the rest follow it).
    SceneHandle AddRenderers(Renderer* const* renderers, size_t count);
    // The renderer that held the entry (null for an empty one). A handle outside
    // the array logs "Invalid SceneHandle" and changes nothing.
    Renderer* RemoveRenderer(SceneHandle handle);
    void CancelPendingAddition(Renderer* renderer);
    void ProcessPending();

    void BeginCameraRender();
    void EndCameraRender();
    void SetLocked(bool locked);
    bool IsLocked() const { return m_Lock > 0; }
    bool IsIntermediateLocked() const { return m_IntermediateLock > 0; }

    // After each culling pass: marks what lists 0 and 1 saw and sends
    // "OnBecameVisible" to the renderers seen for the first time this frame.
    void OnCullingVisibility(const CullingOutput& output);
    // Once per frame: "OnBecameInvisible" to those seen last frame but not this
    // one; the bytes move on to the next frame.
    void EndFrameVisibility();
    // "OnWillRenderObject" to each renderer's game object.
    void SendOnWillRenderObject(const dynamic_array<BaseRenderer*>& renderers);

    void ClearIntermediateRenderers();
    IntermediateRenderers& GetIntermediateRenderers() { return m_Intermediate; }

    void RebuildStaticScene();
    void ClearStaticScene();
    void SetRebuildNeeded() { m_RebuildNeeded = 1; }

    // Without occlusion data there are no static entries.
    uint32_t GetStaticCount() const { return 0; }
    uint32_t GetCount() const { return uint32_t(m_Nodes.size()); }
    uint32_t GetDynamicCount() const { return GetCount() - GetStaticCount(); }
    const SceneNode* GetNodes() const { return m_Nodes.data(); }
    const AABB* GetBounds() const { return m_Bounds.data(); }
    const SceneNode* GetDynamicNodes() const { return m_Nodes.data() + GetStaticCount(); }
    const AABB* GetDynamicBounds() const { return m_Bounds.data() + GetStaticCount(); }
    SceneNode& GetNode(SceneHandle handle) { return m_Nodes[size_t(handle)]; }
    AABB& GetBounds(SceneHandle handle) { return m_Bounds[size_t(handle)]; }
    uint8_t GetVisibility(SceneHandle handle) const { return m_Visibility[size_t(handle)]; }
    size_t GetPendingAdditionCount() const { return m_PendingAdditions.size(); }
    size_t GetPendingRemovalCount() const { return m_PendingRemovals.size(); }

private:
    struct PendingAddition
    {
        Renderer* renderer;
        uint8_t fresh;
    };
    void RemoveAt(SceneHandle handle);

    IntermediateRenderers m_Intermediate;
    int32_t m_IntermediateLock = 0;
    dynamic_array<PendingAddition> m_PendingAdditions;
    dynamic_array<SceneHandle> m_PendingRemovals;
    dynamic_array<SceneNode> m_Nodes;
    dynamic_array<AABB> m_Bounds;
    dynamic_array<uint8_t> m_Visibility;
    int32_t m_Lock = 0;
    uint8_t m_RebuildNeeded = 0;
};

namespace renderer_scene_detail
{
extern RendererScene* g_Scene;
}
// The scene, made at start-up and destroyed at shutdown; null outside.
inline RendererScene& GetRendererScene() { return *renderer_scene_detail::g_Scene; }
inline RendererScene* GetRendererScenePtr() { return renderer_scene_detail::g_Scene; }
void CreateRendererScene();
void DestroyRendererScene();
// Once per frame from the player loop: the visibility bytes move on a frame
// ("OnBecameInvisible" for renderers no camera saw), then renderer transforms
// that moved are brought into the scene.
void UpdateRendererSceneFrame();
