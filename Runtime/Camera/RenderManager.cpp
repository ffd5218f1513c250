/*
 * Keeps the cameras that render in two depth-ordered ID lists and draws them. AddCamera and
 * RemoveCamera edit these lists at once outside a pass; while m_Rendering is set they only queue
 * IDs, which ApplyPendingChanges replays once the flag has dropped. Both render entry points go
 * through RenderCameraList, which groups a list into stacks, then culls and renders camera by
 * camera while publishing the current camera and stack. IDs are resolved again at each use, so
 * pointers are not kept across frames. The module that lists behaviours for InvokeOnRenderObject
 * is created and destroyed here with the manager.
 */
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RendererScene.h"

#include <algorithm>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/RenderingModule.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/IntermediateRendererManager.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Mono/MonoBehaviour.h"

namespace
{
RenderManager* s_RenderManager = nullptr;

// Null when the object is gone or is not a camera, so callers check the result before using it.
Camera* ResolveCamera(int32_t id)
{
    Object* object = Object::IDToPointer(id);
    return object != nullptr && object->Is<Camera>() ? static_cast<Camera*>(object) : nullptr;
}

// The camera module as script components reach it.
class CameraRenderingModule : public IRenderingModule
{
public:
    // The list is circular with this node as its head: empty means the head points at itself.
    CameraRenderingModule() { m_RenderObjects.next = m_RenderObjects.prev = &m_RenderObjects; }
    // Each removal takes out the first node and moves the head's next on, which is what ends the
    // loop.
    ~CameraRenderingModule() override
    {
        // Behaviours still listed keep unlinked nodes.
        while (m_RenderObjects.next != &m_RenderObjects)
            m_RenderObjects.next->RemoveFromList();
        m_RenderObjects.next = m_RenderObjects.prev = nullptr;
    }
    Sedge::Component* FindCamera(GameObject& gameObject) override { return gameObject.QueryComponent<Camera>(); }
    void AddImageFilter(Sedge::Component& camera, const ImageFilter& filter) override
    {
        // The cast is unchecked, so components of another type are ignored here.
        if (camera.Is<Camera>())
            static_cast<Camera&>(camera).AddImageFilter(filter);
    }
    void RemoveImageFilter(Sedge::Component& camera, Object* behaviour) override
    {
        if (camera.Is<Camera>())
            static_cast<Camera&>(camera).RemoveImageFilter(behaviour);
    }
    BehaviourListNode& GetRenderObjectList() override { return m_RenderObjects; }

    BehaviourListNode m_RenderObjects;
};
CameraRenderingModule* s_Module = nullptr;

// Temporaries asked for with sizes below 1 take the current camera's pixel size.
bool CurrentCameraSize(int32_t& width, int32_t& height)
{
    // Without a manager or a current camera the call returns false and leaves both outputs as they
    // were.
    Camera* camera = s_RenderManager != nullptr ? s_RenderManager->GetCurrentCamera() : nullptr;
    if (camera == nullptr)
        return false;
    const RectInt rect = camera->GetScreenViewportRectInt(true);
    width = rect.width;
    height = rect.height;
    return true;
}
}

RenderManager::RenderManager() : m_CurrentCamera(0), m_CurrentRenderStack(nullptr), m_Rendering(false)
{
}

RenderManager::~RenderManager() = default;

void RenderManager::RemoveFromList(CameraList& list, int32_t id)
{
    list.remove(id);
}

// Places the camera by its present target and depth. Since the ID is first taken out of every
// list, a second call moves the camera instead of listing it twice.
void RenderManager::AddCamera(Camera* camera)
{
    if (camera == nullptr)
        return;
    const int32_t id = camera->GetInstanceID();
    // RenderCameraList is walking the lists, so the request is queued. Clearing both queues first
    // makes the last request win: a removal followed by an addition leaves just the addition.
    if (m_Rendering)
    {
        RemoveFromList(m_PendingRemovals, id);
        RemoveFromList(m_PendingAdditions, id);
        m_PendingAdditions.push_back(id);
        return;
    }
    RemoveFromList(m_PendingAdditions, id);
    RemoveFromList(m_PendingRemovals, id);
    RemoveFromList(m_ScreenCameras, id);
    RemoveFromList(m_TextureCameras, id);
    CameraList& list = camera->GetTargetTexture() != nullptr ? m_TextureCameras : m_ScreenCameras;
    const float depth = camera->GetDepth();
    // Insertion goes before the first camera that is strictly deeper, so equal depths keep the
    // order they were added in: adding depth 0 to -1, 0, 5 gives -1, 0, 0, 5 with the new one
    // third. IDs that no longer resolve are passed over.
    for (CameraList::iterator it = list.begin(); it != list.end(); ++it)
    {
        Camera* other = ResolveCamera(*it);
        if (other != nullptr && other->GetDepth() > depth)
        {
            list.insert(it, id);
            return;
        }
    }
    list.push_back(id);
}

// Withdraws a queued addition in either case, then removes the camera now or queues the removal
// until the pass ends.
void RenderManager::RemoveCamera(Camera* camera)
{
    if (camera == nullptr)
        return;
    const int32_t id = camera->GetInstanceID();
    RemoveFromList(m_PendingAdditions, id);
    RemoveFromList(m_PendingRemovals, id);
    if (m_Rendering)
    {
        m_PendingRemovals.push_back(id);
    }
    else
    {
        RemoveFromList(m_ScreenCameras, id);
        RemoveFromList(m_TextureCameras, id);
    }
    // Outside a pass the first screen camera takes over as current, or 0 when there is none.
    // During a pass the current camera stays, and this runs when the queued removal is replayed.
    if (m_CurrentCamera == id && !m_Rendering)
        m_CurrentCamera = m_ScreenCameras.empty() ? 0 : m_ScreenCameras.front();
}

Camera* RenderManager::GetCurrentCamera() const
{
    return ResolveCamera(m_CurrentCamera);
}

void RenderManager::SetCurrentCamera(Camera* camera, CameraStackRenderingState* stack)
{
    m_CurrentCamera = camera != nullptr ? camera->GetInstanceID() : 0;
    m_CurrentRenderStack = stack;
}

// Must run with m_Rendering false, otherwise AddCamera and RemoveCamera would just queue the same
// requests again.
void RenderManager::ApplyPendingChanges()
{
    CameraList removals;
    // Swapped into a local list because RemoveCamera edits the pending lists while this loop walks
    // the IDs.
    removals.swap(m_PendingRemovals);
    for (int32_t id : removals)
        if (Camera* camera = ResolveCamera(id))
            RemoveCamera(camera);
    CameraList additions;
    additions.swap(m_PendingAdditions);
    for (int32_t id : additions)
        if (Camera* camera = ResolveCamera(id))
            AddCamera(camera);
}

// Renders one list, stack by stack. The caller sets m_Rendering first, which keeps the list
// unchanged during the walk.
void RenderManager::RenderCameraList(CameraList& list, bool screen, int32_t displayIndex,
    PostRenderCallback afterFlares, PostRenderCallback afterEffects)
{
    dynamic_array<Camera*> cameras(kMemTempAlloc);
    for (int32_t id : list)
        cameras.push_back(ResolveCamera(id));
    std::vector<CameraStack> stacks;
    BuildCameraStacks(cameras, stacks);
    for (size_t s = 0; s < stacks.size(); ++s)
    {
        // One state serves all cameras of a stack; the second argument below is true for the first
        // stack only.
        CameraStackRenderingState state;
        state.BeginCameraStack(stacks[s], s == 0);
        m_CurrentRenderStack = &state;
        for (int32_t id : stacks[s].cameras)
        {
            // Resolved again because rendering an earlier camera may have destroyed or disabled
            // this one.
            Camera* camera = ResolveCamera(id);
            if (camera == nullptr || !camera->GetEnabled())
                continue;
            // Screen cameras are drawn for display 0 alone; texture cameras ignore the index.
            if (screen && displayIndex != 0)
                continue;
            // Renderers that joined or left the scene since the last camera come in or go now.
            RendererScene* scene = GetRendererScenePtr();
            if (scene != nullptr)
                scene->BeginCameraRender();
            state.SetCurrentCamera(camera);
            m_CurrentCamera = id;
            CullResults results;
            camera->CullWithFlags(results, 0);
            // Enabled is read a second time, so a camera switched off during culling is not
            // rendered. The clean-up below still runs for it, keeping BeginCameraRender and
            // EndCameraRender paired.
            if (camera->GetEnabled())
            {
                camera->UpdateVelocity();
                camera->StandaloneRender(results, Camera::kRenderSetViewport, afterFlares, afterEffects);
            }
            if (IntermediateRendererManager* intermediate = GetIntermediateRendererManagerPtr())
                intermediate->ClearIntermediateRenderers(id, 0);
            if (scene != nullptr)
                scene->EndCameraRender();
        }
        state.SubmitStereoTargets();
        state.ReleaseTemporaries();
        // The published pointer refers to the local state, so it is cleared before that goes out
        // of scope.
        m_CurrentRenderStack = nullptr;
    }
}

void RenderManager::RenderCameras(int32_t displayIndex, PostRenderCallback afterFlares, PostRenderCallback afterEffects)
{
    m_Rendering = true;
    RenderCameraList(m_ScreenCameras, true, displayIndex, afterFlares, afterEffects);
    // The flag drops before the queued changes are applied, so that they reach the lists.
    m_Rendering = false;
    ApplyPendingChanges();
}

void RenderManager::RenderOffscreenCameras()
{
    // Realtime reflection probes refresh before any camera of the frame renders.
    if (ReflectionProbes* probes = GetReflectionProbesPtr())
        probes->TickRuntimeReflectionSystem();
    m_Rendering = true;
    RenderCameraList(m_TextureCameras, false, 0, nullptr, nullptr);
    m_Rendering = false;
    ApplyPendingChanges();
}

// Appends to the array without clearing it. The returned count includes null entries, so it
// matches GetAllCamerasCount.
int32_t RenderManager::GetAllCameras(dynamic_array<Camera*>& out) const
{
    int32_t written = 0;
    for (const CameraList* list : {&m_ScreenCameras, &m_TextureCameras})
    {
        for (int32_t id : *list)
        {
            out.push_back(ResolveCamera(id));
            ++written;
        }
    }
    return written;
}

void RenderManager::StorePreviousViewProjection()
{
    for (const CameraList* list : {&m_ScreenCameras, &m_TextureCameras})
        for (int32_t id : *list)
            if (Camera* camera = ResolveCamera(id))
                camera->StorePreviousViewProjection();
}

// Disabled cameras do not count, and the search stops at the first match.
bool RenderManager::AnyCameraWantsMotionVectors() const
{
    for (const CameraList* list : {&m_ScreenCameras, &m_TextureCameras})
        for (int32_t id : *list)
            if (Camera* camera = ResolveCamera(id))
                if (camera->GetEnabled() && (camera->GetDepthTextureMode() & Camera::kDepthTextureMotionVectors) != 0)
                    return true;
    return false;
}

// Affects screen cameras only, and among them those whose aspect is implicit; an aspect set
// explicitly is kept.
void RenderManager::OnScreenResized()
{
    for (int32_t id : m_ScreenCameras)
        if (Camera* camera = ResolveCamera(id))
            if (camera->IsImplicitAspect())
                camera->ResetAspect();
}

void RenderManager::InvokeOnRenderObject()
{
    if (s_Module == nullptr)
        return;
    BehaviourListNode& head = s_Module->m_RenderObjects;
    if (head.next == &head)
        return;
    // Taken one by one from a temporary head and put back first, so that
    // behaviours may add or remove themselves during the calls.
    BehaviourListNode pending;
    // Moves the whole chain over to the temporary head. The neighbours are relinked while head
    // still points at them; resetting head earlier would lose the chain.
    pending.prev = head.prev;
    pending.next = head.next;
    head.next->prev = &pending;
    head.prev->next = &pending;
    head.prev = head.next = &head;
    while (pending.next != &pending)
    {
        BehaviourListNode* node = pending.next;
        // Going in before the head means at the tail, so the order survives: with A, B, C listed,
        // during B's call the module list holds A, B and the temporary one C. Behaviours that join
        // now land in the module list and wait for the next invocation.
        node->InsertBefore(head);
        Behaviour* behaviour = node->behaviour;
        // The node is already back in its list, so skipping the call does not drop the behaviour.
        if (behaviour == nullptr || !behaviour->Is<MonoBehaviour>())
            continue;
        MonoBehaviour* script = static_cast<MonoBehaviour*>(behaviour);
        GameObject* go = script->GetGameObjectPtr();
        if (script->GetScriptInstance() != nullptr && go != nullptr && go->IsActiveInHierarchy())
            script->CallRenderObject();
    }
    pending.prev = pending.next = nullptr;
}

// Can be called again: an existing manager and module are kept.
void InitializeRenderManager()
{
    if (s_RenderManager == nullptr)
        s_RenderManager = new RenderManager();
    SetRenderBufferCameraSizeFunc(&CurrentCameraSize);
    if (s_Module == nullptr)
    {
        s_Module = new CameraRenderingModule();
        SetRenderingModule(s_Module);
    }
}

void CleanupRenderManager()
{
    // The size callback and the module are unregistered before their objects are deleted, so no
    // registration made here outlives them. A module registered by someone else in the meantime is
    // left in place.
    SetRenderBufferCameraSizeFunc(nullptr);
    if (s_Module != nullptr && GetRenderingModule() == s_Module)
        SetRenderingModule(nullptr);
    delete s_Module;
    s_Module = nullptr;
    delete s_RenderManager;
    s_RenderManager = nullptr;
}

// Valid only between initialisation and clean-up; GetRenderManagerPtr returns null outside that
// span.
RenderManager& GetRenderManager()
{
    return *s_RenderManager;
}

RenderManager* GetRenderManagerPtr()
{
    return s_RenderManager;
}
