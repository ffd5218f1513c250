/*
 * Drives the canvases through a frame and keeps the list and the per-canvas sets of changed
 * renderers that this work reads. CreateCanvasManager builds the single manager and plugs free
 * functions into the player loop; these look the manager up when called and pass control to its
 * methods. Batches are updated from a copy of the list, camera and world canvases are then handed
 * to cameras, and overlay canvases are drawn directly per display. Camera and overlay passes share
 * one global depth-test property, so each sets its own value before drawing. The list holds plain
 * pointers, so a canvas has to be taken out with RemoveCanvas before it dies.
 */
#include "Modules/UI/CanvasManager.h"

#include <algorithm>
#include <cmath>

#include "Bindings/ScriptingClasses/UIScriptingClasses.h"
#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasRenderer.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Graphics/IntermediateRendererManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/VRDeviceShim.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchy.h"

namespace UI
{
namespace
{
// Named once: a name lookup each frame costs more than the rest of an empty frame's canvas pass.
const FastPropertyName& GUIZTestMode()
{
    // Built on the first call, so no name is looked up during static initialisation.
    static const FastPropertyName s_Name("sedge_GUIZTestMode");
    return s_Name;
}

// Null before CreateCanvasManager and after DestroyCanvasManager; the hooks test for that.
CanvasManager* s_Manager = nullptr;
NativeProfilerMarker s_RenderOverlaysMarker(27, "RUDU.Rendering.RenderOverlays", 0);
NativeProfilerMarker s_EmitScreenSpaceCamerasMarker(27, "RUDU.Rendering.EmitScreenSpaceCamerasGeometryForCamera", 0);
NativeProfilerMarker s_EmitGeometryForCameraMarker(27, "RUDU.Rendering.EmitGeometryForCamera", 0);
NativeProfilerMarker s_EmitWorldScreenspaceMarker(27, "RUDU.Rendering.EmitWorldScreenspaceCameraGeometry", 0);
NativeProfilerMarker s_UpdateBatchesMarker(27, "RUDU.Rendering.UpdateBatches", 0);
}

CanvasManager* GetCanvasManager() { return s_Manager; }

namespace
{
// Declared ahead because creation installs these addresses and destruction compares against them.
void PrepareCameraCanvasesHook();
void UpdateBatchesHook();
void UpdateRectTransformsHook();
// Shared by creation and destruction so that both visit the same slots. A path without a slot is
// skipped.
const char* const kRectTransformSystems[] = {"EarlyUpdate/UpdateCanvasRectTransform", "PostLateUpdate/UpdateCanvasRectTransform"};
void EmitOffscreenHook();
void EmitOnscreenHook();
void RenderOverlaysHook(int display);
void EmitForRenderingCamera(Camera& camera);
}  // namespace

void CreateCanvasManager()
{
    // A repeated call stops here, which also keeps the camera callback below from being registered
    // twice.
    if (s_Manager != nullptr)
        return;
    s_Manager = new CanvasManager();
    // The player loop reaches the canvases through its hooks; hooks already set are kept.
    PlayerLoopHooks& hooks = GetPlayerLoopSystemTable().hooks;
    if (hooks.CanvasUpdateHook1 == nullptr)
        hooks.CanvasUpdateHook1 = &PrepareCameraCanvasesHook;
    if (hooks.CanvasUpdateHook2 == nullptr)
        hooks.CanvasUpdateHook2 = &UpdateBatchesHook;
    // Canvas rectangles follow the screen before the scripts' Update and again
    // after their LateUpdate.
    for (const char* system : kRectTransformSystems)
        if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot(system))
            if (*slot == nullptr)
                *slot = &UpdateRectTransformsHook;
    if (hooks.CanvasGeometryHook1 == nullptr)
        hooks.CanvasGeometryHook1 = &EmitOffscreenHook;
    if (hooks.CanvasGeometryHook2 == nullptr)
        hooks.CanvasGeometryHook2 = &EmitOnscreenHook;
    if (hooks.CanvasOverlayHook == nullptr)
        hooks.CanvasOverlayHook = &RenderOverlaysHook;
    GetGlobalCallbacks().beforeCameraRender.Register(&EmitForRenderingCamera);
}

void DestroyCanvasManager()
{
    PlayerLoopHooks& hooks = GetPlayerLoopSystemTable().hooks;
    // A hook is cleared just when it still holds the function installed here; one that was set by
    // somebody else stays in place.
    if (hooks.CanvasUpdateHook1 == &PrepareCameraCanvasesHook)
        hooks.CanvasUpdateHook1 = nullptr;
    for (const char* system : kRectTransformSystems)
        if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot(system))
            if (*slot == &UpdateRectTransformsHook)
                *slot = nullptr;
    if (hooks.CanvasUpdateHook2 == &UpdateBatchesHook)
        hooks.CanvasUpdateHook2 = nullptr;
    if (hooks.CanvasGeometryHook1 == &EmitOffscreenHook)
        hooks.CanvasGeometryHook1 = nullptr;
    if (hooks.CanvasGeometryHook2 == &EmitOnscreenHook)
        hooks.CanvasGeometryHook2 = nullptr;
    if (hooks.CanvasOverlayHook == &RenderOverlaysHook)
        hooks.CanvasOverlayHook = nullptr;
    GetGlobalCallbacks().beforeCameraRender.Unregister(&EmitForRenderingCamera);
    delete s_Manager;
    // Back to null, so late hook calls do nothing and CreateCanvasManager can build a new manager.
    s_Manager = nullptr;
}

void CanvasManager::AddCanvas(Canvas* canvas)
{
    // Null and already listed canvases are ignored, so a canvas appears at most once.
    if (canvas == nullptr || std::find(m_Canvases.begin(), m_Canvases.end(), canvas) != m_Canvases.end())
        return;
    // Camera and world canvases simply go to the end; their drawing order comes from SortCanvases.
    if (canvas->GetRenderMode() != kScreenSpaceOverlay)
    {
        m_Canvases.push_back(canvas);
        return;
    }
    // An overlay canvas goes before the first entry with a higher order, so equal orders keep
    // their order of arrival: adding a 5 to 0, 5, 10 gives 0, 5, new 5, 10.
    const int32_t order = canvas->GetSortingOrder();
    for (auto it = m_Canvases.begin(); it != m_Canvases.end(); ++it)
        if ((*it)->GetSortingOrder() > order)
        {
            m_Canvases.insert(it, canvas);
            return;
        }
    m_Canvases.push_back(canvas);
}

// Drops the pending renderers together with the list entry, since the map is keyed by the pointer
// and would otherwise keep a key for a canvas that is gone. Nothing happens for a canvas that is
// not listed.
void CanvasManager::RemoveCanvas(Canvas* canvas)
{
    m_Canvases.erase(std::remove(m_Canvases.begin(), m_Canvases.end(), canvas), m_Canvases.end());
    m_DirtyRenderers.erase(canvas);
}

int32_t CanvasManager::IndexOf(const Canvas* canvas) const
{
    // Compares pointers without reading through them, so UpdateBatches can ask about a canvas that
    // may no longer exist.
    const auto it = std::find(m_Canvases.begin(), m_Canvases.end(), canvas);
    return int32_t(it - m_Canvases.begin());
}

// Orders by render mode, then by a rule of that mode, then by instance ID, which settles ties the
// same way on each run of the sort. World canvases have no rule of their own and go straight to
// the ID.
bool CompareCanvases(Canvas* a, Canvas* b)
{
    const int32_t ma = a->GetRenderMode(), mb = b->GetRenderMode();
    if (ma != mb)
        return ma < mb;
    // The farther plane comes first: a canvas at distance 100 sorts before one at 10 and so lies
    // behind it. The distance is read from the root canvas, which must exist for camera canvases.
    if (ma == kScreenSpaceCamera && a->GetRootCanvas()->m_PlaneDistance != b->GetRootCanvas()->m_PlaneDistance)
        return a->GetRootCanvas()->m_PlaneDistance > b->GetRootCanvas()->m_PlaneDistance;
    if (ma == kScreenSpaceOverlay && a->GetSortingOrder() != b->GetSortingOrder())
        return a->GetSortingOrder() < b->GetSortingOrder();
    return a->GetInstanceID() < b->GetInstanceID();
}

// Reads modes, distances and orders as they are now. A canvas whose values change later keeps its
// old place until this runs again.
void CanvasManager::SortCanvases()
{
    std::stable_sort(m_Canvases.begin(), m_Canvases.end(), CompareCanvases);
}

void CanvasManager::AddDirtyRenderer(Canvas* canvas, CanvasRenderer* renderer)
{
    // Without a canvas, or with an inactive one, nothing is filed. The renderer still keeps its
    // dirty bits, so the change can be filed later.
    if (canvas == nullptr)
        return;
    GameObject* go = canvas->GetGameObjectPtr();
    if (go == nullptr || !go->IsActiveInHierarchy())
        return;
    // Creates the canvas's set on first use; filing the same renderer twice leaves one entry.
    m_DirtyRenderers[canvas].insert(renderer);
}

// May leave an empty set behind; RemoveCanvasEntry or RemoveCanvas drops the entry itself.
void CanvasManager::RemoveDirtyRenderer(Canvas* canvas, CanvasRenderer* renderer)
{
    if (canvas == nullptr)
        return;
    auto it = m_DirtyRenderers.find(canvas);
    if (it != m_DirtyRenderers.end())
        it->second.erase(renderer);
}

// Forgets the pending renderers but leaves the canvas in the list, unlike RemoveCanvas.
void CanvasManager::RemoveCanvasEntry(Canvas* canvas)
{
    m_DirtyRenderers.erase(canvas);
}

size_t CanvasManager::GetDirtyCount(Canvas* canvas) const
{
    auto it = m_DirtyRenderers.find(canvas);
    return it == m_DirtyRenderers.end() ? 0 : it->second.size();
}

void CanvasManager::SyncDirtyRenderers(JobFence& batchFence, Canvas* canvas)
{
    auto it = m_DirtyRenderers.find(canvas);
    if (it == m_DirtyRenderers.end())
        return;
    // The batch job may still be reading the elements that SyncToInstructions is about to rewrite,
    // so it has to finish first. A canvas with no entry returned above without waiting.
    CompleteJobFence(batchFence);
    // A sync may file renderers again; take the set first.
    std::set<CanvasRenderer*> renderers;
    // The map entry stays with an empty set; whatever is filed during the loop waits there for the
    // next call.
    renderers.swap(it->second);
    for (CanvasRenderer* r : renderers)
        r->SyncToInstructions();
}

void CanvasManager::UpdateBatches()
{
    // The UI scripts rebuild their dirty layouts, clipping and meshes first, so
    // this frame's batches hold what they hand the canvas renderers.
    UIScriptingClassesInvoker::Canvas_SendWillRenderCanvases();
    // Copied after the script call, so canvases the scripts just added take part. Those added
    // during the loop wait for the next pass.
    const std::vector<Canvas*> canvases = m_Canvases;
    // An update can remove other canvases. If A's update removes B from A, B, C, the list size is
    // 2 and IndexOf(B) returns 2, so B is skipped without being touched.
    for (Canvas* c : canvases)
        if (IndexOf(c) < int32_t(m_Canvases.size()))
            c->UpdateBatches(false);
}

namespace
{
// Gives null for an ID that no longer resolves or belongs to another type; callers skip those.
Camera* CameraFromID(int32_t id)
{
    Object* o = Object::IDToPointer(id);
    return o != nullptr && o->Is<Camera>() ? static_cast<Camera*>(o) : nullptr;
}
}  // namespace

void CanvasManager::EmitGeometryForCameras(int32_t selector, int32_t display)
{
    RenderManager* rm = GetRenderManagerPtr();
    if (rm == nullptr)
        return;
    // Set anew in each pass, because RenderOverlays leaves a different value in the same global
    // property.
    GlobalShaderPassContext->properties.SetFloat(GUIZTestMode(), 0, 4.0f);
    std::vector<Camera*> cameras;
    auto collect = [&](const RenderManager::CameraList& list) {
        for (int32_t id : list)
            if (Camera* camera = CameraFromID(id))
            {
                // The camera must target the main display even when display is -1. Asking for
                // display 1 therefore collects no camera.
                const int32_t target = camera->GetTargetDisplay();
                if ((display == -1 || target == display) && IsMainDisplay(target))
                    cameras.push_back(camera);
            }
    };
    if (selector & 2)
        collect(rm->GetTextureCameras());
    if (selector & 1)
        collect(rm->GetScreenCameras());
    uint16_t counter = 0;
    const std::vector<Canvas*> canvases = m_Canvases;
    for (Canvas* c : canvases)
    {
        const int32_t mode = c->GetRenderMode();
        // Overlay canvases belong to no camera; RenderOverlays draws them.
        if (mode == kScreenSpaceOverlay)
            continue;
        // A world canvas goes to every collected camera, a camera canvas just to its own. With two
        // cameras, one world canvas and one camera canvas bound to the second camera, this makes
        // three calls.
        for (Camera* camera : cameras)
            if (mode == kWorldSpace || c->GetWorldCamera() == camera)
                c->AddBatchesToCamera(camera, counter, false);
    }
    // The callbacks follow one list: the on-screen one only when it alone was asked for.
    const RenderManager::CameraList& list = selector == 1 ? rm->GetScreenCameras() : rm->GetTextureCameras();
    // IDs are resolved again instead of reusing the collected cameras, and the main-display test
    // is not applied here: with display -1 the callbacks also run for cameras of other displays.
    for (int32_t id : list)
        if (Camera* camera = CameraFromID(id))
            if (display == -1 || camera->GetTargetDisplay() == display)
                m_CameraGeometryCallbacks.Invoke(camera, camera);
}

namespace
{
// The hook slots hold plain function pointers with no object, so each hook fetches the manager and
// does nothing when there is none.
void PrepareCameraCanvasesHook()
{
    if (CanvasManager* m = GetCanvasManager())
        m->PrepareCameraCanvases();
}
void UpdateBatchesHook()
{
    if (CanvasManager* m = GetCanvasManager())
        m->UpdateBatches();
}
void UpdateRectTransformsHook()
{
    if (CanvasManager* m = GetCanvasManager())
        m->UpdateCanvasRectTransforms();
}
void EmitOffscreenHook()
{
    if (CanvasManager* m = GetCanvasManager())
        m->EmitGeometryForCameras(2, -1);
}
// A separate pass from the off-screen one, with its own counter starting at 0.
void EmitOnscreenHook()
{
    if (CanvasManager* m = GetCanvasManager())
        m->EmitGeometryForCameras(1, -1);
}
void RenderOverlaysHook(int display)
{
    if (CanvasManager* m = GetCanvasManager())
        m->RenderOverlays(display);
}
// A camera rendered on its own (a script's render call) takes its canvases'
// geometry before it culls. The same event comes again from inside the render,
// after the cull: by then the frame's emission has served the camera, and what
// came now would not be drawn.
void EmitForRenderingCamera(Camera& camera)
{
    CanvasManager* m = GetCanvasManager();
    if (m == nullptr || camera.IsRendering())
        return;
    // Without an intermediate renderer manager there is no cull state to go by, and the emission
    // goes ahead.
    if (IntermediateRendererManager* irm = GetIntermediateRendererManagerPtr())
        if (irm->GetIntermediateRenderers(camera.GetInstanceID()).IsCulled())
            return;
    m->EmitGeometryForCamera(&camera);
}

}  // namespace

void CanvasManager::WarnAboutVR(const Canvas& canvas)
{
    IVRDeviceShim* vr = GetVRDeviceInterface();
    // The flag is set only once a warning was logged, so overlays drawn while VR is off do not use
    // it up; enabling VR later still warns.
    if (m_WarnedAboutVR || vr == nullptr || !vr->GetActive())
        return;
    GameObject* go = canvas.GetGameObjectPtr();
    const char* tail = " with a render mode of ScreenSpaceOverlay is being used while VR is also enabled. "
                       "This Canvas will continue to incur a rendering cost, but will not be visible while in VR. "
                       "Is this intentional?";
    // A missing game object or an empty name selects the shorter text, which starts "A Canvas with
    // a render mode".
    const char* name = go != nullptr ? go->GetName() : nullptr;
    if (name != nullptr && name[0] != 0)
        WarningStringObject(FormatText("A Canvas named \"%s\"%s", name, tail), go);
    else
        WarningStringObject(FormatText("A Canvas%s", tail), go);
    m_WarnedAboutVR = true;
}

void CanvasManager::UpdateCanvasRectTransforms()
{
    // The copy lives for the whole loop, so a change to m_Canvases during an update does not upset
    // the iteration.
    for (Canvas* c : std::vector<Canvas*>(m_Canvases))
        c->UpdateCanvasRectTransform(false);
}

// The device drives one display: every index falls back to the screen.
Vector2f GetDisplaySize(int32_t display)
{
    (void)display;
    ScreenManager* screen = GetScreenManagerPtr();
    // Without a screen manager the size is 0 by 0; RenderOverlays guards its divisions for that
    // case.
    return screen ? Vector2f(float(screen->GetWidth()), float(screen->GetHeight())) : Vector2f(0, 0);
}

bool IsMainDisplay(int32_t display)
{
    return display == 0;
}

void CanvasManager::PrepareCameraCanvases()
{
    // Overlay and world canvases are passed over: the first have no camera, the second keep the
    // place their transform gives them.
    for (Canvas* c : std::vector<Canvas*>(m_Canvases))
        if (c->GetRenderMode() == kScreenSpaceCamera)
            c->PlaceInFrontOfCamera();
}

void CanvasManager::EmitGeometryForCamera(Camera* camera)
{
    if (camera == nullptr)
        return;
    // Camera and world canvases depth-test with the scene.
    GlobalShaderPassContext->properties.SetFloat(GUIZTestMode(), 0, 4.0f);
    // Starts at 0 for each camera, while EmitGeometryForCameras uses one counter for its whole
    // pass.
    uint16_t counter = 0;
    const std::vector<Canvas*> canvases = m_Canvases;
    for (Canvas* c : canvases)
    {
        const int32_t mode = c->GetRenderMode();
        // World canvases go to whichever camera asks; unlike in the list pass, its target display
        // is not checked.
        if (mode == kWorldSpace || (mode == kScreenSpaceCamera && c->GetWorldCamera() == camera))
            c->AddBatchesToCamera(camera, counter, true);
    }
    // Runs even when no canvas matched, since listeners may draw on this camera's plane without
    // one.
    m_CameraGeometryCallbacks.Invoke(camera, camera);
}

void CanvasManager::RenderOverlays(int32_t display)
{
    if (!HasMainGfxDevice())
        return;
    ProfilerMarkerScope profile(s_RenderOverlaysMarker);
    MainGfxDevice().BeginDebugGroup(s_RenderOverlaysMarker.GetName());
    // The clear, viewport and shader values wait for the first matching canvas, so a display
    // without overlays leaves the target untouched, and later canvases do not clear away earlier
    // ones.
    bool setUp = false;
    // Walks the live list, whose order is the drawing order; canvases must not be added or removed
    // while this runs.
    for (Canvas* c : m_Canvases)
    {
        if (c->GetTargetDisplay() != display || c->GetRenderMode() != kScreenSpaceOverlay)
            continue;
        if (!setUp)
        {
            GfxDevice& device = MainGfxDevice();
            const float clear[4] = {0, 0, 0, 0};
            device.Clear(4, clear, 1.0f, 0);
            const Vector2f size = GetDisplaySize(display);
            const int32_t w = int32_t(std::lround(size.x)), h = int32_t(std::lround(size.y));
            device.SetViewport(RectInt(0, 0, w, h));
            // Holds width, height, 1 + 1/width and 1 + 1/height: 1920 by 1080 gives about 1.00052
            // and 1.00093. A zero size gives 1 instead of dividing by zero.
            SetBuiltinVector(device, "_ScreenParams", Vector4f(float(w), float(h), w != 0 ? 1.0f + 1.0f / float(w) : 1.0f,
                h != 0 ? 1.0f + 1.0f / float(h) : 1.0f));
            // Overlays ignore depth.
            GlobalShaderPassContext->properties.SetFloat(GUIZTestMode(), 0, 8.0f);
            setUp = true;
        }
        WarnAboutVR(*c);
        c->RenderOverlay();
    }
    // Must pair with BeginDebugGroup above; a return added inside the loop would leave the group
    // open.
    MainGfxDevice().EndDebugGroup(s_RenderOverlaysMarker.GetName());
}
}  // namespace UI
