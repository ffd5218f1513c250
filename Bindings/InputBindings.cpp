/*
 * Answers script queries about keys, buttons, axes, touches, the pointer, acceleration and text
 * composition, and casts camera rays into the 3D and 2D physics worlds. The input calls check or
 * convert their script arguments where needed and then read the input manager or the current
 * touches; no state is kept here. Both ray calls pass through one shared camera check and one
 * layer mask before they query their physics module, and they return the script wrapper of the
 * object hit, or null. Two registration functions bind the calls to their script names.
 */
#include "Bindings/InputBindings.h"

#include <cmath>
#include <limits>

#include "PlatformDependent/iPhonePlayer/TouchInput.h"
#include "Modules/Physics/Public/IPhysics.h"
#include "Modules/Physics/Public/IRaycast.h"
#include "Modules/Physics/RaycastHit.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Interfaces/IPhysics2D.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
enum : int32_t { kMouseButtonCount = 7 };

// Codes 1-669 are keys; 0 is "none" and never pressed; anything else raises.
bool KeyCodeOrRaise(int32_t code)
{
    if (code < 0 || code >= kKeyCodeCount)
        RaiseArgumentException("Invalid KeyCode enum.");
    return code != 0;
}

// Maps a mouse button index to its key code. The buttons occupy consecutive codes, so index 2
// gives kMouseButton0 + 2, and the mouse calls can use the same key queries as the keyboard.
int32_t MouseButtonKeyCodeOrRaise(int32_t button)
{
    // The unsigned cast folds both bounds into one test: -1 becomes 4294967295 and is refused, as
    // is 7, while 0 to 6 pass.
    if (uint32_t(button) >= uint32_t(kMouseButtonCount))
        RaiseArgumentException("Invalid mouse button index.");
    return kMouseButton0 + button;
}

bool Input_GetKeyInt(int32_t code)
{
    // Code 0 stops at the && and reads as false without reaching the input manager; an invalid
    // code has already raised by then.
    return KeyCodeOrRaise(code) && GetInputManager().GetKey(code);
}

bool Input_GetKeyDownInt(int32_t code)
{
    return KeyCodeOrRaise(code) && GetInputManager().GetKeyDown(code);
}

bool Input_GetKeyUpInt(int32_t code)
{
    return KeyCodeOrRaise(code) && GetInputManager().GetKeyUp(code);
}

// Resolves the key by name on each call. A name that maps to code 0 raises here, whereas the
// integer form quietly answers false for 0.
bool Input_GetKeyDownString(System::String* name)
{
    // Kept in a local because both the lookup and the error message need the text.
    const core::string text = MarshalledString(name).ToCore();
    const int32_t code = NameToKeyCode(text.c_str());
    if (code == 0)
        RaiseArgumentException("Input Key named: %s is unknown", text.c_str());
    return GetInputManager().GetKeyDown(code);
}

float Input_GetAxis(System::String* name)
{
    // The temporary string lives until the end of the full expression, so the c_str() pointer is
    // valid during the call and dangles afterwards. The other calls that take a name in one line
    // depend on the same rule.
    return GetInputManager().GetAxis(MarshalledString(name).ToCore().c_str());
}

float Input_GetAxisRaw(System::String* name)
{
    return GetInputManager().GetAxisRaw(MarshalledString(name).ToCore().c_str());
}

bool Input_GetButton(System::String* name)
{
    return GetInputManager().GetButton(MarshalledString(name).ToCore().c_str());
}

bool Input_GetButtonDown(System::String* name)
{
    return GetInputManager().GetButtonDown(MarshalledString(name).ToCore().c_str());
}

bool Input_GetButtonUp(System::String* name)
{
    return GetInputManager().GetButtonUp(MarshalledString(name).ToCore().c_str());
}

bool Input_GetMouseButton(int32_t button)
{
    return GetInputManager().GetKey(MouseButtonKeyCodeOrRaise(button));
}

bool Input_GetMouseButtonDown(int32_t button)
{
    return GetInputManager().GetKeyDown(MouseButtonKeyCodeOrRaise(button));
}

bool Input_GetMouseButtonUp(int32_t button)
{
    return GetInputManager().GetKeyUp(MouseButtonKeyCodeOrRaise(button));
}

void Input_GetTouch_Injected(int32_t index, TouchRecord* ret)
{
    // The bound is the touch count at the moment of the call: with two touches, 0 and 1 pass and 2
    // raises.
    if (index < 0 || index >= GetFrameTouchCount())
        RaiseArgumentException("Index out of bounds.");
    // An index in range can still fail to yield a record; that raises too, so the script never
    // receives `ret` as a normal result in that case.
    if (!GetFrameTouch(index, *ret))
        RaiseArgumentException("Internal error.");
}

int32_t Input_get_touchCount()
{
    return GetFrameTouchCount();
}

bool Input_get_touchSupported()
{
    // A fixed answer; no device is asked.
    return true;
}

bool Input_get_mousePresent()
{
    return false;
}

void Input_get_mousePosition_Injected(Vector3f* ret)
{
    // The pointer position has two components; the script's vector gets z = 0.
    const Vector2f& position = GetInputManager().GetMousePosition();
    *ret = Vector3f(position.x, position.y, 0.0f);
}

void Input_get_mouseScrollDelta_Injected(Vector2f* ret)
{
    *ret = GetInputManager().GetScrollDelta();
}

void Input_get_acceleration_Injected(Vector3f* ret)
{
    *ret = GetAcceleration();
}

int32_t Input_get_imeCompositionMode()
{
    return GetInputManager().GetIMECompositionMode();
}

void Input_set_imeCompositionMode(int32_t mode)
{
    // The mode travels as a plain integer in both directions, and its range is not checked at this
    // level.
    GetInputManager().SetIMECompositionMode(mode);
}

System::String* Input_get_compositionString()
{
    return ScriptingStringFromCore(GetInputManager().GetCompositionString());
}

void Input_get_compositionCursorPos_Injected(Vector2f* ret)
{
    *ret = GetInputManager().GetCompositionCursorPos();
}

void Input_set_compositionCursorPos_Injected(const Vector2f* value)
{
    GetInputManager().SetCompositionCursorPos(*value);
}

// The checks every camera ray makes before a physics world is asked: a live
// camera, a distance above the single-precision epsilon, the module, and a
// direction that normalises (returned in `direction`).
const Camera* CastableCamera(ScriptingObjectPtr camera, const Ray& ray, float distance, bool moduleRegistered, Vector3f& direction)
{
    const Camera* native = NativeOrNull<Camera>(camera);
    // Negative and zero distances fail here along with a missing camera or module. `direction` is
    // left unwritten on each null return, so callers must test the result before using it.
    if (native == nullptr || distance < std::numeric_limits<float>::epsilon() || !moduleRegistered)
        return nullptr;
    const Vector3f& d = ray.GetDirection();
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Keeps the division below away from zero and near-zero lengths. A direction of (0, 3, 4) has
    // length 5 and becomes (0, 0.6, 0.8).
    if (length <= 1e-5f)
        return nullptr;
    direction = Vector3f(d.x / length, d.y / length, d.z / length);
    return native;
}

// The camera's own masks decide what its ray meets; "Ignore Raycast" (layer 2) never.
int32_t CameraRayMask(const Camera& camera)
{
    // A layer must be set in both masks to survive, and then bit 2 is cleared. With a culling mask
    // of 15 and an event mask of 6, the common bits are 6, and removing 4 leaves 2, so only layer
    // 1 can be hit.
    return int32_t(camera.GetCullingMask() & camera.GetEventMask() & ~(1u << 2));
}

// The closest 3D collider the camera ray meets in the camera's physics scene;
// the GameObject of its rigid body when it has one. The layer-mask argument is not used.
ScriptingObjectPtr CameraRaycastHelper_RaycastTry_Injected(ScriptingObjectPtr camera, const Ray* ray, float distance, int32_t)
{
    IRaycast* raycast = GetRaycastInterface();
    IPhysics* physics = GetPhysicsInterface();
    Vector3f direction;
    // Two modules are needed: one finds the scene, the other runs the query. Either pointer may be
    // null up to this point, and the null return below keeps both from being used in that case.
    const Camera* native = CastableCamera(camera, *ray, distance, raycast != nullptr && physics != nullptr, direction);
    if (native == nullptr)
        return nullptr;
    const int32_t scene = physics->GetPhysicsSceneHandleForGameObject(native->GetGameObject());
    RaycastHit hit {};
    // The ray is rebuilt with the unit direction so that `distance` counts as a length, not as a
    // multiple of the vector the script supplied.
    if (!raycast->Raycast(scene, Ray(ray->GetOrigin(), direction), CameraRayMask(*native), 0, hit, distance))
        return nullptr;
    return ScriptingWrapperFor(raycast->GetHitGameObject(hit));
}

// The same in the 2D physics world.
ScriptingObjectPtr CameraRaycastHelper_RaycastTry2D_Injected(ScriptingObjectPtr camera, const Ray* ray, float distance, int32_t)
{
    IPhysics2D* physics = GetPhysics2DInterface();
    Vector3f direction;
    // A single interface does both the scene lookup and the query in 2D, so one null test covers
    // the module.
    const Camera* native = CastableCamera(camera, *ray, distance, physics != nullptr, direction);
    if (native == nullptr)
        return nullptr;
    const PhysicsSceneHandle2D scene = physics->GetPhysicsSceneHandle(native->GetGameObjectPtr());
    RaycastHit2D hit;
    // The 2D query takes the origin and the unit direction separately instead of a rebuilt ray;
    // `hit` is read only after it reports success.
    if (!physics->GetRayIntersection(scene, ray->GetOrigin(), direction, CameraRayMask(*native), hit, distance))
        return nullptr;
    return ScriptingWrapperFor(physics->GetHitGameObject(hit));
}
}

// The entries with the _Injected suffix exchange structs such as vectors and touch records through
// pointers, while the others pass plain values or managed strings. Changing how a function passes
// its data therefore concerns its registered name as well as its signature.
void RegisterBindings_SedgeEngine_Input()
{
    AddInternalCall("SedgeEngine.Input::GetKeyInt", &Input_GetKeyInt);
    AddInternalCall("SedgeEngine.Input::GetKeyUpInt", &Input_GetKeyUpInt);
    AddInternalCall("SedgeEngine.Input::GetKeyDownInt", &Input_GetKeyDownInt);
    AddInternalCall("SedgeEngine.Input::GetKeyDownString", &Input_GetKeyDownString);
    AddInternalCall("SedgeEngine.Input::GetAxis", &Input_GetAxis);
    AddInternalCall("SedgeEngine.Input::GetAxisRaw", &Input_GetAxisRaw);
    AddInternalCall("SedgeEngine.Input::GetButton", &Input_GetButton);
    AddInternalCall("SedgeEngine.Input::GetButtonDown", &Input_GetButtonDown);
    AddInternalCall("SedgeEngine.Input::GetButtonUp", &Input_GetButtonUp);
    AddInternalCall("SedgeEngine.Input::GetMouseButton", &Input_GetMouseButton);
    AddInternalCall("SedgeEngine.Input::GetMouseButtonDown", &Input_GetMouseButtonDown);
    AddInternalCall("SedgeEngine.Input::GetMouseButtonUp", &Input_GetMouseButtonUp);
    AddInternalCall("SedgeEngine.Input::GetTouch_Injected", &Input_GetTouch_Injected);
    AddInternalCall("SedgeEngine.Input::get_touchCount", &Input_get_touchCount);
    AddInternalCall("SedgeEngine.Input::get_touchSupported", &Input_get_touchSupported);
    AddInternalCall("SedgeEngine.Input::get_mousePresent", &Input_get_mousePresent);
    AddInternalCall("SedgeEngine.Input::get_mousePosition_Injected", &Input_get_mousePosition_Injected);
    AddInternalCall("SedgeEngine.Input::get_mouseScrollDelta_Injected", &Input_get_mouseScrollDelta_Injected);
    AddInternalCall("SedgeEngine.Input::get_acceleration_Injected", &Input_get_acceleration_Injected);
    AddInternalCall("SedgeEngine.Input::get_imeCompositionMode", &Input_get_imeCompositionMode);
    AddInternalCall("SedgeEngine.Input::set_imeCompositionMode", &Input_set_imeCompositionMode);
    AddInternalCall("SedgeEngine.Input::get_compositionString", &Input_get_compositionString);
    AddInternalCall("SedgeEngine.Input::get_compositionCursorPos_Injected", &Input_get_compositionCursorPos_Injected);
    AddInternalCall("SedgeEngine.Input::set_compositionCursorPos_Injected", &Input_set_compositionCursorPos_Injected);
}

// Both functions keep the unnamed last integer in their signatures so that they still accept the
// four arguments the script call passes, although the mask comes from the camera.
void RegisterBindings_SedgeEngine_CameraRaycastHelper()
{
    AddInternalCall("SedgeEngine.CameraRaycastHelper::RaycastTry_Injected", &CameraRaycastHelper_RaycastTry_Injected);
    AddInternalCall("SedgeEngine.CameraRaycastHelper::RaycastTry2D_Injected", &CameraRaycastHelper_RaycastTry2D_Injected);
}
