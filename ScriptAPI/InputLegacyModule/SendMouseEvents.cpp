/*
 * Finds what the mouse is over and turns it, with the state of button 0, into script messages.
 * DoSendMouseEvents empties the current hits, lets each eligible camera fill the three slots in
 * turn, then hands each slot to SendEvents. SendEvents compares the hit with two tables that
 * outlive the frame: the last hit, for arrive, hover and leave, and the pressed hit, for press,
 * hold, click and release. The slots are independent, so an object found in two of them gets its
 * messages twice. The class constructor must have made the tables before either method indexes
 * them.
 */
#include "ScriptAPI/InputLegacyModule/SendMouseEvents.h"

#include <cmath>
#include <limits>

#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/Display.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Mathf.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/InputLegacyModule/Input.h"

namespace SedgeEngine
{
namespace
{
sr::InternalCall<ScriptObjectPtr (*)(ScriptObjectPtr, Ray*, float, int32_t)> s_RaycastTry(
    "SedgeEngine.CameraRaycastHelper::RaycastTry_Injected(SedgeEngine.Camera,SedgeEngine.Ray&,System.Single,System.Int32)");
sr::InternalCall<ScriptObjectPtr (*)(ScriptObjectPtr, Ray*, float, int32_t)> s_RaycastTry2D(
    "SedgeEngine.CameraRaycastHelper::RaycastTry2D_Injected(SedgeEngine.Camera,SedgeEngine.Ray&,System.Single,System.Int32)");

// An instance method: the signature text lists just the point, while the function type takes the
// layer itself as its first argument.
sr::InternalCall<ScriptObjectPtr (*)(ScriptObjectPtr, Vector3*)> s_GUILayerHitTest(
    "SedgeEngine.GUILayer::HitTest_Injected(SedgeEngine.Vector3&)");

// The seven pointer messages, made once.
struct Messages
{
    System::String* press = sr::Str("OnMousePress");
    System::String* hold = sr::Str("OnMouseHold");
    System::String* click = sr::Str("OnMouseClick");
    System::String* release = sr::Str("OnMouseRelease");
    System::String* hover = sr::Str("OnMouseHover");
    System::String* leave = sr::Str("OnMouseLeave");
    System::String* arrive = sr::Str("OnMouseArrive");
};

// Made on the first call rather than at program start, because creating the strings needs a
// running script runtime.
const Messages& PointerMessages()
{
    // Held in a static the collector scans, so the strings stay alive.
    static Messages s_Messages;
    return s_Messages;
}

sr::Array<HitInfo>* NewHitTable()
{
    return sr::Array<HitInfo>::New(SendMouseEvents::kSlotCount);
}
}

void HitInfo::SendMessage(System::String* name) const
{
    target->SendMessage(name, nullptr, SendMessageOptions::DontRequireReceiver);
}

bool HitInfo::op_Implicit(HitInfo exists)
{
    return Object::op_Implicit(exists.target) && Object::op_Implicit(exists.camera);
}

// The camera counts as well: the same object seen through another camera is a different hit and
// leads to a leave followed by an arrive.
bool HitInfo::Compare(HitInfo lhs, HitInfo rhs)
{
    return Object::op_Equality(lhs.target, rhs.target) && Object::op_Equality(lhs.camera, rhs.camera);
}

void SendMouseEvents::StaticConstructor()
{
    lastHits = NewHitTable();
    pressedHits = NewHitTable();
    currentHits = NewHitTable();
}

// The flag lasts for one dispatch, which clears it at its end. That dispatch sees empty slots, so
// objects hovered before get their leave message.
void SendMouseEvents::SetMouseMoved()
{
    mouseUsed = true;
}

GUIElement* GUILayer::HitTest(Vector3 screenPosition)
{
    return static_cast<GUIElement*>(s_GUILayerHitTest()(this, &screenPosition));
}

GameObject* CameraRaycastHelper::RaycastTry(Camera* cam, Ray ray, float distance, int32_t layerMask)
{
    return static_cast<GameObject*>(s_RaycastTry()(cam, &ray, distance, layerMask));
}

GameObject* CameraRaycastHelper::RaycastTry2D(Camera* cam, Ray ray, float distance, int32_t layerMask)
{
    return static_cast<GameObject*>(s_RaycastTry2D()(cam, &ray, distance, layerMask));
}

// Cameras are visited in the order GetAllCameras gives them, and a later hit replaces an earlier
// one in the same slot.
void SendMouseEvents::DoSendMouseEvents(int32_t skipTextureCameras)
{
    sr::RunClassConstructor(sr::ClassOf<SendMouseEvents>());
    const Vector3 mousePosition = Input::get_mousePosition();
    const int32_t cameraCount = Camera::get_allCamerasCount();
    // The array is kept between frames and replaced when the camera count changes, which spares an
    // allocation per frame.
    if (cameraCache == nullptr || cameraCache->get_Length() != cameraCount)
        cameraCache = sr::Array<Camera*>::New(cameraCount);
    Camera::GetAllCameras(cameraCache);
    // The table is reused, so hits of the previous frame must go before the cameras are asked;
    // SendEvents has its own copy of them in lastHits.
    for (int32_t i = 0; i < kSlotCount; ++i)
        (*currentHits)[i] = HitInfo{nullptr, nullptr};
    if (!mouseUsed)
    {
        for (Camera* camera : *cameraCache)
        {
            // Skips empty or dead entries and, when asked to, cameras that draw into a texture
            // instead of the screen.
            if (!SedgeEngine::Object::op_Implicit(camera) || (skipTextureCameras != 0 && SedgeEngine::Object::op_Implicit(camera->get_targetTexture())))
                continue;
            Vector3 point = mousePosition;
            const Vector3 relative = Display::RelativeMouseAt(mousePosition);
            // A vector of almost zero length means there is no display-relative position to use;
            // the plain mouse position then stands and the display checks are skipped. Otherwise x
            // and y are the position on the display and z is its index.
            if (relative.x * relative.x + relative.y * relative.y + relative.z * relative.z >= 9.9999994e-11f)
            {
                const int32_t display = int32_t(relative.z);
                if (display != camera->get_targetDisplay())
                    continue;
                float width = float(Screen::get_width());
                float height = float(Screen::get_height());
                sr::Array<Display*>* displays = Display::get_displays();
                // Display 0, or an index outside the array, keeps the Screen size; other displays
                // use their own system size.
                if (display > 0 && displays != nullptr && display < displays->get_Length())
                {
                    width = float((*displays)[display]->get_systemWidth());
                    height = float((*displays)[display]->get_systemHeight());
                }
                const float u = relative.x / width;
                const float v = relative.y / height;
                // Written as a negated range test so that NaN, as from 0 divided by 0, also skips
                // the camera. On a 1920 by 1080 display, the point (960, 540) gives 0.5 and 0.5
                // and passes.
                if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f))
                    continue;
                point = Vector3{relative.x, relative.y, 0.0f};
            }
            // The lower edges belong to the rectangle and the upper ones do not. With two cameras
            // side by side that meet at x = 960, a point at 960 belongs to the right one alone.
            const Rect rect = camera->get_pixelRect();
            if (!(point.x >= rect.m_XMin && point.x < rect.m_XMin + rect.m_Width && point.y >= rect.m_YMin &&
                    point.y < rect.m_YMin + rect.m_Height))
                continue;
            // The GUI slot: only a camera with a GUI layer changes it.
            auto* layer = static_cast<GUILayer*>(camera->GetComponent(Typed::TypeOf<GUILayer>()));
            if (SedgeEngine::Object::op_Implicit(layer))
            {
                GUIElement* element = layer->HitTest(point);
                (*currentHits)[0] = SedgeEngine::Object::op_Implicit(element) ? HitInfo{element->get_gameObject(), camera}
                                                                               : HitInfo{nullptr, nullptr};
            }
            // A zero event mask turns off the physics rays, but the GUI slot has already been
            // handled by then.
            if (camera->get_eventMask() == 0)
                continue;
            const Ray ray = camera->ScreenPointToRay(point);
            const float z = ray.m_Direction.z;
            // Stretches the depth between the clip planes by the slant of the ray: planes at 1 and
            // 101 with z = 0.5 give 100 / 0.5 = 200. A z near zero would make the division
            // useless, so the ray gets no limit.
            const float distance = Mathf::Approximately(0.0f, z)
                ? std::numeric_limits<float>::infinity()
                : std::fabs((camera->get_farClipPlane() - camera->get_nearClipPlane()) / z);
            // A layer must be both drawn by the camera and enabled for events to be hit.
            const int32_t mask = camera->get_cullingMask() & camera->get_eventMask();
            // A camera that clears its view hides what the cameras before it found.
            const int32_t clearFlags = camera->get_clearFlags();
            const bool clears = clearFlags == 1 || clearFlags == 2;
            // On a miss, a camera that does not clear leaves the earlier camera's hit in place, as
            // its view is drawn over the other.
            if (GameObject* hit = CameraRaycastHelper::RaycastTry(camera, ray, distance, mask))
                (*currentHits)[1] = HitInfo{hit, camera};
            else if (clears)
                (*currentHits)[1] = HitInfo{nullptr, nullptr};
            if (GameObject* hit = CameraRaycastHelper::RaycastTry2D(camera, ray, distance, mask))
                (*currentHits)[2] = HitInfo{hit, camera};
            else if (clears)
                (*currentHits)[2] = HitInfo{nullptr, nullptr};
        }
    }
    for (int32_t i = 0; i < kSlotCount; ++i)
        SendEvents(i, (*currentHits)[i]);
    // Cleared after the slots are sent, so that the next frame casts rays again unless a handler
    // sets it anew.
    mouseUsed = false;
}

// Press an object A, drag to B and let go there: A gets press, then hold while the button is down,
// then release without a click. B gets arrive and hover when the pointer reaches it.
void SendMouseEvents::SendEvents(int32_t i, HitInfo hit)
{
    sr::RunClassConstructor(sr::ClassOf<SendMouseEvents>());
    const Messages& messages = PointerMessages();
    const bool down = Input::GetMouseButtonDown(0);
    const bool held = Input::GetMouseButton(0);
    // References into the tables, so the assignments below are kept for the next frame.
    HitInfo& pressed = (*pressedHits)[i];
    HitInfo& last = (*lastHits)[i];
    if (down)
    {
        if (HitInfo::op_Implicit(hit))
        {
            pressed = hit;
            pressed.SendMessage(messages.press);
        }
    }
    else if (!held)
    {
        // The pressed object gets its release wherever the pointer is now. A click comes first,
        // and just when the pointer is still on the same object through the same camera.
        if (HitInfo::op_Implicit(pressed))
        {
            if (HitInfo::Compare(hit, pressed))
                pressed.SendMessage(messages.click);
            pressed.SendMessage(messages.release);
            pressed = HitInfo{nullptr, nullptr};
        }
    }
    else if (HitInfo::op_Implicit(pressed))
    {
        pressed.SendMessage(messages.hold);
    }

    // Two empty hits compare equal too, hence the test before hover is sent.
    if (HitInfo::Compare(hit, last))
    {
        if (HitInfo::op_Implicit(hit))
            hit.SendMessage(messages.hover);
    }
    else
    {
        if (HitInfo::op_Implicit(last))
            last.SendMessage(messages.leave);
        if (HitInfo::op_Implicit(hit))
        {
            hit.SendMessage(messages.arrive);
            hit.SendMessage(messages.hover);
        }
    }
    last = hit;
}

// The two GUI classes go into the core image, the rest into the caller's.
void RegisterSendMouseEvents(sr::Image* image)
{
    // The engine finds the native classes' script faces in the core module's image.
    sr::Image* core = sr::GetOrCreateImage(kCoreModuleAssembly);
    sr::DefineClass<GUIElement, Behaviour>(core, "SedgeEngine", "GUIElement");
    sr::DefineClass<GUILayer, Behaviour>(core, "SedgeEngine", "GUILayer").Method<&GUILayer::HitTest>("HitTest", {"screenPosition"});
    sr::DefineClass<CameraRaycastHelper, System::Object>(image, "SedgeEngine", "CameraRaycastHelper")
        .Method<&CameraRaycastHelper::RaycastTry>("RaycastTry", {"cam", "ray", "distance", "layerMask"})
        .Method<&CameraRaycastHelper::RaycastTry2D>("RaycastTry2D", {"cam", "ray", "distance", "layerMask"});
    sr::DefineClass<SendMouseEvents, System::Object>(image, "SedgeEngine", "SendMouseEvents")
        .StaticField("mouseUsed", &SendMouseEvents::mouseUsed)
        .StaticField("lastHits", &SendMouseEvents::lastHits)
        .StaticField("pressedHits", &SendMouseEvents::pressedHits)
        .StaticField("currentHits", &SendMouseEvents::currentHits)
        .StaticField("cameraCache", &SendMouseEvents::cameraCache)
        .Method<&SendMouseEvents::SetMouseMoved>("SetMouseMoved")
        .Method<&SendMouseEvents::DoSendMouseEvents>("DoSendMouseEvents", {"skipTextureCameras"})
        .Method<&SendMouseEvents::SendEvents>("SendEvents", {"i", "hit"})
        .ClassConstructor<&SendMouseEvents::StaticConstructor>();
    sr::DefineValueType<HitInfo>(image, "SedgeEngine", "HitInfo")
        .Field("target", &HitInfo::target)
        .Field("camera", &HitInfo::camera)
        .Method<&HitInfo::SendMessage>("SendMessage", {"name"})
        .Method<&HitInfo::op_Implicit>("op_Implicit", {"exists"})
        .Method<&HitInfo::Compare>("Compare", {"lhs", "rhs"})
        .NestedIn<SendMouseEvents>();
}
}
