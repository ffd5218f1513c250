/*
 * Polls the pointer once per Update and turns it into press and release steps, each resolved to a
 * scene object by a ray cast from the camera that Start looks up. BeginPress remembers the object
 * it hit, and EndPress compares it with the object under the release point to decide whether the
 * press counts as a tap. Without a camera the ray cast yields null and Send drops the message, so
 * input is still read but nobody is notified.
 */
#include "Network/Rooms/PointerEventForwarder.h"

#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "ScriptAPI/PhysicsModule/Physics.h"

namespace Rooms
{
namespace S = SedgeEngine;

void PointerEventForwarder::Start()
{
    camera = S::Typed::GetComponent<S::Camera>(get_gameObject());
    if (!S::Object::op_Implicit(camera))
        S::Debug::LogError(sr::Str("PointerEventForwarder needs a camera on its own game object; it forwards no taps"), this);
}

void PointerEventForwarder::Update()
{
    // Tracking reads the mouse position even while a touch is active, and costs one extra ray cast
    // per frame.
    if (TrackPointedObject)
    {
        const S::Vector3 mouse = S::Input::get_mousePosition();
        set_pointedObject(ObjectUnderPointer(S::Vector2{mouse.x, mouse.y}));
    }
    // The mouse is read only while no finger is down, so one frame is handled either as mouse
    // input or as touch input, not both.
    if (S::Input::get_touchCount() < 1)
    {
        const S::Vector3 mouse3 = S::Input::get_mousePosition();
        const S::Vector2 mouse{mouse3.x, mouse3.y};
        pointerPosition = mouse;
        if (S::Input::GetMouseButtonDown(0))
            BeginPress(mouse);
        // Tested after the button-down check, so a click that starts and ends within one frame
        // still runs BeginPress before EndPress.
        if (S::Input::GetMouseButtonUp(0))
            EndPress(mouse);
        if (S::Input::GetMouseButtonDown(1))
        {
            // The press flag stays as it is: only the primary button presses.
            pressStart = mouse;
            pressedObject = ObjectUnderPointer(mouse);
            Send(pressedObject, "OnSecondaryDown");
        }
        return;
    }
    const S::Touch touch = S::Input::GetTouch(0);
    pointerPosition = touch.m_Position;
    // Only the first touch counts. Phases other than Began and Ended just refresh pointerPosition,
    // which keeps DragOffset current during a drag.
    if (touch.m_Phase == S::TouchPhase::Began)
        BeginPress(touch.m_Position);
    else if (touch.m_Phase == S::TouchPhase::Ended)
        EndPress(touch.m_Position);
}

// Screen-space movement since the press began: a press at (100, 50) with the pointer now at (130,
// 45) gives (30, -5). Zero while nothing is pressed.
S::Vector2 PointerEventForwarder::DragOffset() const
{
    if (!isPressed)
        return S::Vector2{};
    return S::Vector2{pointerPosition.x - pressStart.x, pointerPosition.y - pressStart.y};
}

S::GameObject* PointerEventForwarder::ObjectUnderPointer(S::Vector2 screenPosition)
{
    if (!S::Object::op_Implicit(camera))
        return nullptr;
    const S::Ray ray = camera->ScreenPointToRay(S::Vector3{screenPosition.x, screenPosition.y, 0.0f});
    S::RaycastHit hit{};
    if (!S::Physics::Raycast(ray, hit, kRayLength, S::Physics::DefaultRaycastLayers))
        return nullptr;
    // Written only on a hit, so after a miss it still holds the point of an earlier ray.
    lastHitPoint = hit.get_point();
    S::Component* collider = hit.get_collider();
    return S::Object::op_Implicit(collider) ? collider->get_gameObject() : nullptr;
}

void PointerEventForwarder::BeginPress(S::Vector2 screenPosition)
{
    pressStart = screenPosition;
    // Set even when the ray hits nothing, so a drag that starts over empty space still has an
    // offset.
    isPressed = true;
    pressedObject = ObjectUnderPointer(screenPosition);
    Send(pressedObject, "OnTapDown");
}

// Pressing on A and releasing over B sends A only OnTapUp, and B hears nothing.
void PointerEventForwarder::EndPress(S::Vector2 screenPosition)
{
    if (S::Object::op_Implicit(pressedObject))
    {
        S::GameObject* released = ObjectUnderPointer(screenPosition);
        if (S::Object::op_Equality(released, pressedObject))
        {
            // A touch: the tap, and the touch report of a click notifier on the object.
            Send(pressedObject, "OnTouched");
            Send(pressedObject, "OnTapped");
        }
        // The receiver may have destroyed itself on OnTapped.
        Send(pressedObject, "OnTapUp");
        pressedObject = nullptr;
    }
    pressStart = S::Vector2{};
    isPressed = false;
}

void PointerEventForwarder::Send(S::GameObject* target, const char* message)
{
    // Checked on every send, because an earlier message of the same release may have removed the
    // target.
    if (S::Object::op_Implicit(target))
        target->SendMessage(sr::Str(message), S::SendMessageOptions::DontRequireReceiver);
}

void RegisterRooms(sr::Image* image)
{
    // A null image or an already defined class ends the call, so repeated calls define the class
    // once.
    if (image == nullptr || sr::FindClass(image, "", "PointerEventForwarder") != nullptr)
        return;
    using P = PointerEventForwarder;
    sr::DefineClass<P, S::MonoBehaviour>(image, "", "PointerEventForwarder")
        .Field("pressedObject", &P::pressedObject, sr::kFieldPrivate)
        .Field("TrackPointedObject", &P::TrackPointedObject)
        .Field("pressStart", &P::pressStart, sr::kFieldPrivate)
        .Field("pointerPosition", &P::pointerPosition, sr::kFieldPrivate)
        .Field("isPressed", &P::isPressed, sr::kFieldPrivate)
        .Field("camera", &P::camera, sr::kFieldPrivate)
        .StaticField("lastHitPoint", &P::lastHitPoint)
        .StaticField("s_PointedObject", &P::s_PointedObject, sr::kFieldPrivate)
        .Method<&P::Start>("Start")
        .Method<&P::Update>("Update")
        .Method<&P::DragOffset>("DragOffset")
        .Method<&P::ObjectUnderPointer>("ObjectUnderPointer", {"screenPosition"})
        .Method<&P::BeginPress>("BeginPress", {"screenPosition"})
        .Method<&P::EndPress>("EndPress", {"screenPosition"})
        .Method<&P::get_pointedObject>("get_pointedObject")
        .Method<&P::set_pointedObject>("set_pointedObject", {"value"});
}
}  // namespace Rooms
