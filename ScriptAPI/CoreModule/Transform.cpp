/*
 * Gives scripts their view of a scene node by forwarding calls to functions the engine looks up by
 * signature text. A call object is declared for each engine entry point, small helpers pass
 * structs to it by address, and the Transform members are thin wrappers that choose the call and
 * convert what comes back. World and local pose live in the engine and not in this object, so a
 * getter reads the current value and a setter takes effect at once. Translate, Rotate and
 * RotateAround are built from those wrappers as a read, some vector or quaternion arithmetic and a
 * write. RegisterTransform then publishes the members, and the child enumerator, to the script
 * image.
 */
#include "ScriptAPI/CoreModule/Transform.h"

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/RectTransform.h"

namespace SedgeEngine
{
namespace
{
using Self = ScriptObjectPtr;
// Adjacent string literals are joined at compile time, so both arguments must be literals.
// "GetParent" with "()" becomes "SedgeEngine.Transform::GetParent()". The signature part names the
// script-side parameter types, and has to stay in step with the C++ function type in the same
// declaration.
#define SEDGE_TRANSFORM_CALL(name, signature) "SedgeEngine.Transform::" name signature
// A struct crosses this boundary by pointer, shown as & in the signature text, for getters and
// setters alike. The leading Self is the instance and does not appear in the text.
sr::InternalCall<void (*)(Self, Vector3*)> s_GetPosition(SEDGE_TRANSFORM_CALL("get_position_Injected", "(SedgeEngine.Vector3&)"));
sr::InternalCall<void (*)(Self, Vector3*)> s_SetPosition(SEDGE_TRANSFORM_CALL("set_position_Injected", "(SedgeEngine.Vector3&)"));
sr::InternalCall<void (*)(Self, Vector3*, Quaternion*)> s_GetPositionAndRotation(
    SEDGE_TRANSFORM_CALL("GetPositionAndRotation_Injected", "(SedgeEngine.Vector3&,SedgeEngine.Quaternion&)"));
sr::InternalCall<void (*)(Self, Vector3*)> s_GetLocalPosition(SEDGE_TRANSFORM_CALL("get_localPosition_Injected", "(SedgeEngine.Vector3&)"));
sr::InternalCall<void (*)(Self, Vector3*)> s_SetLocalPosition(SEDGE_TRANSFORM_CALL("set_localPosition_Injected", "(SedgeEngine.Vector3&)"));
sr::InternalCall<void (*)(Self, Quaternion*)> s_GetRotation(SEDGE_TRANSFORM_CALL("get_rotation_Injected", "(SedgeEngine.Quaternion&)"));
sr::InternalCall<void (*)(Self, Quaternion*)> s_SetRotation(SEDGE_TRANSFORM_CALL("set_rotation_Injected", "(SedgeEngine.Quaternion&)"));
sr::InternalCall<void (*)(Self, Quaternion*)> s_GetLocalRotation(SEDGE_TRANSFORM_CALL("get_localRotation_Injected", "(SedgeEngine.Quaternion&)"));
sr::InternalCall<void (*)(Self, Quaternion*)> s_SetLocalRotation(SEDGE_TRANSFORM_CALL("set_localRotation_Injected", "(SedgeEngine.Quaternion&)"));
sr::InternalCall<void (*)(Self, Vector3*)> s_GetLocalScale(SEDGE_TRANSFORM_CALL("get_localScale_Injected", "(SedgeEngine.Vector3&)"));
sr::InternalCall<void (*)(Self, Vector3*)> s_SetLocalScale(SEDGE_TRANSFORM_CALL("set_localScale_Injected", "(SedgeEngine.Vector3&)"));
sr::InternalCall<void (*)(Self, Vector3*)> s_GetLossyScale(SEDGE_TRANSFORM_CALL("get_lossyScale_Injected", "(SedgeEngine.Vector3&)"));
sr::InternalCall<void (*)(Self, Matrix4x4*)> s_WorldToLocal(SEDGE_TRANSFORM_CALL("get_worldToLocalMatrix_Injected", "(SedgeEngine.Matrix4x4&)"));
sr::InternalCall<void (*)(Self, Matrix4x4*)> s_LocalToWorld(SEDGE_TRANSFORM_CALL("get_localToWorldMatrix_Injected", "(SedgeEngine.Matrix4x4&)"));
// Object references and plain scalars such as bool, int32_t and float are passed and returned
// directly, so these calls need no local for a result.
sr::InternalCall<Self (*)(Self)> s_GetParent(SEDGE_TRANSFORM_CALL("GetParent", "()"));
sr::InternalCall<void (*)(Self, Self, bool)> s_SetParent(SEDGE_TRANSFORM_CALL("SetParent", "(SedgeEngine.Transform,System.Boolean)"));
// Calls of this shape take the input vector first and the result vector second. Both have the same
// pointer type, so the compiler would not notice if they were swapped.
sr::InternalCall<void (*)(Self, Vector3*, Vector3*)> s_TransformDirection(
    SEDGE_TRANSFORM_CALL("TransformDirection_Injected", "(SedgeEngine.Vector3&,SedgeEngine.Vector3&)"));
sr::InternalCall<void (*)(Self, Vector3*, Vector3*)> s_TransformVector(
    SEDGE_TRANSFORM_CALL("TransformVector_Injected", "(SedgeEngine.Vector3&,SedgeEngine.Vector3&)"));
sr::InternalCall<void (*)(Self, Vector3*, Vector3*)> s_TransformPoint(
    SEDGE_TRANSFORM_CALL("TransformPoint_Injected", "(SedgeEngine.Vector3&,SedgeEngine.Vector3&)"));
sr::InternalCall<void (*)(Self, Vector3*, Vector3*)> s_InverseTransformPoint(
    SEDGE_TRANSFORM_CALL("InverseTransformPoint_Injected", "(SedgeEngine.Vector3&,SedgeEngine.Vector3&)"));
// The angle here is in radians, unlike the degrees that RotateAround takes.
sr::InternalCall<void (*)(Self, Vector3*, float)> s_RotateAroundInternal(
    SEDGE_TRANSFORM_CALL("RotateAroundInternal_Injected", "(SedgeEngine.Vector3&,System.Single)"));
// The first vector is the world point to face and the second is the up direction. Internal_LookAt
// passes them in that order.
sr::InternalCall<void (*)(Self, Vector3*, Vector3*)> s_LookAt(
    SEDGE_TRANSFORM_CALL("Internal_LookAt_Injected", "(SedgeEngine.Vector3&,SedgeEngine.Vector3&)"));
sr::InternalCall<int32_t (*)(Self)> s_ChildCount(SEDGE_TRANSFORM_CALL("get_childCount", "()"));
sr::InternalCall<Self (*)(Self, int32_t)> s_GetChild(SEDGE_TRANSFORM_CALL("GetChild", "(System.Int32)"));
sr::InternalCall<void (*)(Self)> s_DetachChildren(SEDGE_TRANSFORM_CALL("DetachChildren", "()"));
sr::InternalCall<void (*)(Self)> s_SetAsFirstSibling(SEDGE_TRANSFORM_CALL("SetAsFirstSibling", "()"));
sr::InternalCall<bool (*)(Self, Self)> s_IsChildOf(SEDGE_TRANSFORM_CALL("IsChildOf", "(SedgeEngine.Transform)"));
sr::InternalCall<bool (*)(Self)> s_GetHasChanged(SEDGE_TRANSFORM_CALL("get_hasChanged", "()"));
sr::InternalCall<void (*)(Self, bool)> s_SetHasChanged(SEDGE_TRANSFORM_CALL("set_hasChanged", "(System.Boolean)"));
sr::InternalCall<bool (*)(Self)> s_ClaimSyncWatch(SEDGE_TRANSFORM_CALL("Internal_ClaimSyncWatch", "()"));
sr::InternalCall<bool (*)(Self)> s_TakeSyncChanged(SEDGE_TRANSFORM_CALL("Internal_TakeSyncChanged", "()"));
// Here the signature text lists the Transform itself, so the first Self is an ordinary argument of
// a static function and not an implied instance. That is why FindRelativeTransformWithPath is
// static too.
sr::InternalCall<Self (*)(Self, System::String*, bool)> s_FindRelative(
    SEDGE_TRANSFORM_CALL("FindRelativeTransformWithPath", "(SedgeEngine.Transform,System.String,System.Boolean)"));
#undef SEDGE_TRANSFORM_CALL

// A value-type getter: the engine writes into a zeroed local.
template<class V>
V Get(sr::InternalCall<void (*)(Self, V*)>& call, Transform* self)
{
    // V is deduced from the call object, so s_GetRotation yields a Quaternion and s_WorldToLocal a
    // Matrix4x4 without naming the type. Starting from a zeroed value means that no uninitialised
    // memory is returned should the engine write nothing.
    V value{};
    call()(self, &value);
    return value;
}
template<class V>
void Set(sr::InternalCall<void (*)(Self, V*)>& call, Transform* self, V value)
{
    // The value parameter is this function's own copy, so the engine receives the address of a
    // live local and the caller's variable cannot be changed through it. That address is valid
    // only until Set returns.
    call()(self, &value);
}
Vector3 Convert(sr::InternalCall<void (*)(Self, Vector3*, Vector3*)>& call, Transform* self, Vector3 input)
{
    // Input and result are separate locals, so the engine can write the result while still reading
    // the input.
    Vector3 result{};
    call()(self, &input, &result);
    return result;
}
}

// The pose wrappers from here on differ only in the call object they hand to Get or Set. World and
// local versions sit side by side with equal types, so the compiler accepts a mix-up between them.
Vector3 Transform::get_position() { return Get(s_GetPosition, this); }
void Transform::set_position(Vector3 value) { Set(s_SetPosition, this, value); }
void Transform::GetPositionAndRotation(sr::Out<Vector3> position, sr::Out<Quaternion> rotation)
{
    // Both outputs receive a value before the engine is called, so the caller's variables do not
    // keep old contents if the call leaves them unwritten. The raw pointers are then passed on,
    // and the engine fills the caller's storage directly.
    position = Vector3{};
    rotation = Quaternion{};
    s_GetPositionAndRotation()(this, position.ptr, rotation.ptr);
}
Vector3 Transform::get_localPosition() { return Get(s_GetLocalPosition, this); }
void Transform::set_localPosition(Vector3 value) { Set(s_SetLocalPosition, this, value); }
Quaternion Transform::get_rotation() { return Get(s_GetRotation, this); }
void Transform::set_rotation(Quaternion value) { Set(s_SetRotation, this, value); }
Quaternion Transform::get_localRotation() { return Get(s_GetLocalRotation, this); }
void Transform::set_localRotation(Quaternion value) { Set(s_SetLocalRotation, this, value); }
Vector3 Transform::get_localScale() { return Get(s_GetLocalScale, this); }
void Transform::set_localScale(Vector3 value) { Set(s_SetLocalScale, this, value); }
Vector3 Transform::get_lossyScale() { return Get(s_GetLossyScale, this); }
// The two matrix getters map in opposite directions: this one takes world coordinates to local
// ones, the next takes local to world.
Matrix4x4 Transform::get_worldToLocalMatrix() { return Get(s_WorldToLocal, this); }
Matrix4x4 Transform::get_localToWorldMatrix() { return Get(s_LocalToWorld, this); }

void Transform::set_parent(Transform* value)
{
    // The check looks at the runtime type of this object, since a RectTransform can be reached
    // through a Transform pointer. It only logs, with this object as the context; the parent is
    // still changed below.
    if (sr::Is<RectTransform>(this))
        Debug::LogWarning(sr::Str("Parent of RectTransform is being set with parent property. Consider using the SetParent method "
                                  "instead, with the worldPositionStays argument set to false. This will retain local orientation "
                                  "and scale rather than world orientation and scale, which can prevent common UI scaling issues."),
            this);
    // Passing true asks the engine to keep the world pose, as the one-argument SetParent and
    // set_internalParent do. Callers who want the local values kept must use the two-argument form
    // with false.
    SetParent(value, true);
}

// The engine hands back an untyped object pointer, and FromEngine turns it into a Transform
// pointer. GetChild and the path search do the same.
Transform* Transform::GetParent() { return FromEngine<Transform>(s_GetParent()(this)); }
void Transform::SetParent(Transform* parent, bool worldPositionStays) { s_SetParent()(this, parent, worldPositionStays); }

// Both branches end in a world position write; relativeTo only decides how the offset is read.
// With World, position (1,0,0) plus offset (0,0,2) gives (1,0,2). With Self, the offset is first
// turned from this transform's axes into world axes by TransformDirection.
void Transform::Translate(Vector3 translation, Space relativeTo)
{
    const Vector3 position = get_position();
    if (relativeTo == Space::World)
        set_position(position + translation);
    else
        set_position(position + TransformDirection(translation));
}

// Quaternion products apply the right-hand factor first, so the side on which the new turn is
// multiplied decides whose axes it uses. The overloads without a Space argument choose Self.
void Transform::Rotate(Vector3 eulers, Space relativeTo)
{
    // The components are angles in degrees about x, y and z, combined into one rotation by
    // Quaternion::Euler.
    const Quaternion e = Quaternion::Euler(eulers.x, eulers.y, eulers.z);
    // For Self the turn goes on the right of the local rotation, so it happens about the object's
    // own axes. For World, with q as the current rotation, the product is q * (q⁻¹ * e * q), which
    // reduces to e * q, a turn about the world axes. The repeated reads of the rotation agree
    // because nothing is written until the whole product is ready.
    if (relativeTo == Space::Self)
        set_localRotation(get_localRotation() * e);
    else
        set_rotation(get_rotation() * (Quaternion::Inverse(get_rotation()) * e * get_rotation()));
}

// Takes the angle in degrees, and point and axis in world space. The position is moved along an
// arc here, then the turn of the object itself is left to the engine.
void Transform::RotateAround(Vector3 point, Vector3 axis, float angle)
{
    // The position is read before anything is written, because the arc is computed from the
    // starting place.
    const Vector3 position = get_position();
    const Quaternion q = Quaternion::AngleAxis(angle, axis);
    // Rotates the offset from the pivot and adds the pivot back. With point (1,0,0), position
    // (3,0,0) and 180 degrees about the y axis, the offset (2,0,0) becomes (-2,0,0) and the new
    // position is (-1,0,0).
    set_position(point + q * (position - point));
    // The internal call expects radians, so 180 degrees is passed as about 3.14159. Dropping the
    // factor would make the object's turn disagree with its movement along the arc.
    RotateAroundInternal(axis, angle * Mathf::Deg2Rad);
}

void Transform::RotateAroundInternal(Vector3 axis, float angle) { s_RotateAroundInternal()(this, &axis, angle); }

void Transform::LookAt(Transform* target)
{
    // A target that fails Object's own truth test, null included, leaves the rotation untouched.
    // Otherwise the target's position at this moment is used, so following a moving target takes
    // repeated calls.
    if (Object::op_Implicit(target))
        LookAt(target->get_position(), Vector3::upVector);
}

// The point-taking LookAt overloads end here, with the world up vector filled in when the caller
// gives none.
void Transform::Internal_LookAt(Vector3 worldPosition, Vector3 worldUp) { s_LookAt()(this, &worldPosition, &worldUp); }
// The conversions share one shape and differ only in the engine function chosen, so a direction, a
// vector and a point are not interchangeable. InverseTransformPoint is the one that goes from
// world to local.
Vector3 Transform::TransformDirection(Vector3 direction) { return Convert(s_TransformDirection, this, direction); }
Vector3 Transform::TransformVector(Vector3 vector) { return Convert(s_TransformVector, this, vector); }
Vector3 Transform::TransformPoint(Vector3 position) { return Convert(s_TransformPoint, this, position); }
Vector3 Transform::InverseTransformPoint(Vector3 position) { return Convert(s_InverseTransformPoint, this, position); }
int32_t Transform::get_childCount() { return s_ChildCount()(this); }
// The index is passed on as given, without a range check at this level. Enumerator::get_Current
// relies on this call, so it should be used only after MoveNext has returned true.
Transform* Transform::GetChild(int32_t index) { return FromEngine<Transform>(s_GetChild()(this, index)); }
void Transform::DetachChildren() { s_DetachChildren()(this); }
void Transform::SetAsFirstSibling() { s_SetAsFirstSibling()(this); }
bool Transform::IsChildOf(Transform* parent) { return s_IsChildOf()(this, parent); }
bool Transform::get_hasChanged() { return s_GetHasChanged()(this); }
void Transform::set_hasChanged(bool value) { s_SetHasChanged()(this, value); }
bool Transform::Internal_ClaimSyncWatch() { return s_ClaimSyncWatch()(this); }
bool Transform::Internal_TakeSyncChanged() { return s_TakeSyncChanged()(this); }

Transform* Transform::Find(System::String* n)
{
    // Null is rejected with an exception before the engine is reached. Raise does not return, so
    // the search below runs only with a real string.
    if (n == nullptr)
        sr::Raise(sr::NewArgumentNullException("n"));
    return FindRelativeTransformWithPath(this, n, false);
}

// The search starts from the transform argument and uses no instance. Find passes itself and
// false, while the flag stays open to other callers.
Transform* Transform::FindRelativeTransformWithPath(Transform* transform, System::String* path, bool isActiveOnly)
{
    return FromEngine<Transform>(s_FindRelative()(transform, path, isActiveOnly));
}

// Each call creates a new enumerator with its own index, so nested loops over the same transform
// do not disturb each other.
System::Collections::IEnumerator* Transform::GetEnumerator()
{
    return sr::New<Enumerator>(this);
}

bool Transform::Enumerator::MoveNext()
{
    // The child count is read again on each step, so children added or removed during a loop
    // change where it ends. The enumerator remembers a position and not a child, so reordering
    // during a loop can change which child comes next.
    const int32_t count = outer->get_childCount();
    // The index starts at -1 and is raised before the test. With two children the calls give index
    // 0 and true, 1 and true, then 2 and false; with no children the first call already returns
    // false.
    return ++currentIndex < count;
}

void RegisterTransform(sr::Image* image)
{
    sr::DefineEnum<Space>(image, "SedgeEngine", "Space").EnumValue("World", Space::World).EnumValue("Self", Space::Self);
    using T = Transform;
    // Overloaded members need a static_cast to pick one function, and the name list must follow
    // that overload's parameters in number and order. Helpers marked kMethodPrivate are registered
    // but are not part of the public script surface.
    sr::DefineClass<T, Component>(image, "SedgeEngine", "Transform")
        .Interface<System::Collections::IEnumerable>()
        .Method<&T::get_position>("get_position")
        .Method<&T::set_position>("set_position", {"value"})
        .Method<&T::GetPositionAndRotation>("GetPositionAndRotation", {"position", "rotation"})
        .Method<&T::get_localPosition>("get_localPosition")
        .Method<&T::set_localPosition>("set_localPosition", {"value"})
        .Method<&T::get_eulerAngles>("get_eulerAngles")
        .Method<&T::set_eulerAngles>("set_eulerAngles", {"value"})
        .Method<&T::get_localEulerAngles>("get_localEulerAngles")
        .Method<&T::set_localEulerAngles>("set_localEulerAngles", {"value"})
        .Method<&T::get_right>("get_right")
        .Method<&T::get_up>("get_up")
        .Method<&T::get_forward>("get_forward")
        .Method<&T::get_rotation>("get_rotation")
        .Method<&T::set_rotation>("set_rotation", {"value"})
        .Method<&T::get_localRotation>("get_localRotation")
        .Method<&T::set_localRotation>("set_localRotation", {"value"})
        .Method<&T::get_localScale>("get_localScale")
        .Method<&T::set_localScale>("set_localScale", {"value"})
        .Method<&T::get_lossyScale>("get_lossyScale")
        .Method<&T::get_worldToLocalMatrix>("get_worldToLocalMatrix")
        .Method<&T::get_localToWorldMatrix>("get_localToWorldMatrix")
        .Method<&T::get_parent>("get_parent")
        .Method<&T::set_parent>("set_parent", {"value"})
        .Method<&T::get_internalParent>("get_internalParent", {}, sr::kMethodPrivate)
        .Method<&T::set_internalParent>("set_internalParent", {"value"}, sr::kMethodPrivate)
        .Method<&T::GetParent>("GetParent", {}, sr::kMethodPrivate)
        .Method<static_cast<void (T::*)(T*)>(&T::SetParent)>("SetParent", {"p"})
        .Method<static_cast<void (T::*)(T*, bool)>(&T::SetParent)>("SetParent", {"parent", "worldPositionStays"})
        .Method<static_cast<void (T::*)(Vector3, Space)>(&T::Translate)>("Translate", {"translation", "relativeTo"})
        .Method<static_cast<void (T::*)(Vector3)>(&T::Translate)>("Translate", {"translation"})
        .Method<static_cast<void (T::*)(Vector3, Space)>(&T::Rotate)>("Rotate", {"eulers", "relativeTo"})
        .Method<static_cast<void (T::*)(Vector3)>(&T::Rotate)>("Rotate", {"eulers"})
        .Method<static_cast<void (T::*)(float, float, float)>(&T::Rotate)>("Rotate", {"xAngle", "yAngle", "zAngle"})
        .Method<&T::RotateAround>("RotateAround", {"point", "axis", "angle"})
        .Method<&T::RotateAroundInternal>("RotateAroundInternal", {"axis", "angle"}, sr::kMethodPrivate)
        .Method<static_cast<void (T::*)(T*)>(&T::LookAt)>("LookAt", {"target"})
        .Method<static_cast<void (T::*)(Vector3)>(&T::LookAt)>("LookAt", {"worldPosition"})
        .Method<static_cast<void (T::*)(Vector3, Vector3)>(&T::LookAt)>("LookAt", {"worldPosition", "worldUp"})
        .Method<&T::Internal_LookAt>("Internal_LookAt", {"worldPosition", "worldUp"}, sr::kMethodPrivate)
        .Method<&T::TransformDirection>("TransformDirection", {"direction"})
        .Method<&T::TransformVector>("TransformVector", {"vector"})
        .Method<static_cast<Vector3 (T::*)(Vector3)>(&T::TransformPoint)>("TransformPoint", {"position"})
        .Method<static_cast<Vector3 (T::*)(float, float, float)>(&T::TransformPoint)>("TransformPoint", {"x", "y", "z"})
        .Method<&T::InverseTransformPoint>("InverseTransformPoint", {"position"})
        .Method<&T::get_childCount>("get_childCount")
        .Method<&T::GetChild>("GetChild", {"index"})
        .Method<&T::DetachChildren>("DetachChildren")
        .Method<&T::SetAsFirstSibling>("SetAsFirstSibling")
        .Method<&T::IsChildOf>("IsChildOf", {"parent"})
        .Method<&T::get_hasChanged>("get_hasChanged")
        .Method<&T::set_hasChanged>("set_hasChanged", {"value"})
        .Method<&T::Internal_ClaimSyncWatch>("Internal_ClaimSyncWatch", {}, sr::kMethodPrivate)
        .Method<&T::Internal_TakeSyncChanged>("Internal_TakeSyncChanged", {}, sr::kMethodPrivate)
        .Method<&T::Find>("Find", {"n"})
        .Method<&T::FindRelativeTransformWithPath>("FindRelativeTransformWithPath", {"transform", "path", "isActiveOnly"},
            sr::kMethodPrivate)
        .VirtualMethod<&T::GetEnumerator>("GetEnumerator");
    // The enumerator is registered under its short name and tied to Transform by NestedIn, after
    // Transform itself has been defined above. Its two fields are declared private, so scripts are
    // meant to move it through MoveNext and Reset.
    sr::DefineClass<T::Enumerator, System::Object>(image, "SedgeEngine", "Enumerator")
        .NestedIn<T>()
        .Interface<System::Collections::IEnumerator>()
        .Field("outer", &T::Enumerator::outer, sr::kFieldPrivate)
        .Field("currentIndex", &T::Enumerator::currentIndex, sr::kFieldPrivate)
        .VirtualMethod<&T::Enumerator::get_Current>("get_Current")
        .VirtualMethod<&T::Enumerator::MoveNext>("MoveNext")
        .VirtualMethod<&T::Enumerator::Reset>("Reset");
}
}
