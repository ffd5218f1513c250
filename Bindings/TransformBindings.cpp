/*
 * Gives scripts their access to Transform: small free functions unpack the script's arguments,
 * call the native Transform and hand back the result, and one registration function binds them by
 * name. Every call starts by resolving the script object through Self. Math structs travel by
 * pointer in both directions, while numbers, flags and object references are passed and returned
 * directly. The functions keep no state of their own, so what persists between calls lives in the
 * Transform. Nothing here is reachable from scripts until RegisterBindings_SedgeEngine_Transform
 * has run.
 */
#include "Bindings/TransformBindings.h"

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Resolves the script object to its native Transform through SelfOrRaise. The functions below rely
// on it and make no check of self themselves, so a new binding should go through it as well.
Transform& Self(ScriptingObjectPtr self)
{
    return SelfOrRaise<Transform>(self);
}

// The result is written through ret instead of being returned, the pattern the struct getters
// below share. The caller supplies the storage, and ret is dereferenced without a test.
void Transform_get_position_Injected(ScriptingObjectPtr self, Vector3f* ret) { *ret = Self(self).GetPosition(); }
void Transform_set_position_Injected(ScriptingObjectPtr self, const Vector3f* value) { Self(self).SetPosition(*value); }
void Transform_GetPositionAndRotation_Injected(ScriptingObjectPtr self, Vector3f* position, Quaternionf* rotation)
{
    // One call fills both outputs, which saves a script that needs the whole pose a second
    // crossing into native code.
    Self(self).GetPositionAndRotation(*position, *rotation);
}
void Transform_get_localPosition_Injected(ScriptingObjectPtr self, Vector3f* ret) { *ret = Self(self).GetLocalPosition(); }
void Transform_set_localPosition_Injected(ScriptingObjectPtr self, const Vector3f* value) { Self(self).SetLocalPosition(*value); }
void Transform_get_rotation_Injected(ScriptingObjectPtr self, Quaternionf* ret) { *ret = Self(self).GetRotation(); }
void Transform_set_rotation_Injected(ScriptingObjectPtr self, const Quaternionf* value)
{
    Transform& t = Self(self);
    // A script can build a quaternion of any length, so it is normalised before it is stored. For
    // example (0, 0, 0, 2) has length 2 and is stored as (0, 0, 0, 1). Without this step the extra
    // length would reach the transform's rotation.
    t.SetRotation(NormalizeSafe(*value));
}
void Transform_get_localRotation_Injected(ScriptingObjectPtr self, Quaternionf* ret) { *ret = Self(self).GetLocalRotation(); }
void Transform_set_localRotation_Injected(ScriptingObjectPtr self, const Quaternionf* value)
{
    Transform& t = Self(self);
    // Normalised for the same reason as the world rotation; the two setters should stay in step.
    t.SetLocalRotation(NormalizeSafe(*value));
}
void Transform_get_localScale_Injected(ScriptingObjectPtr self, Vector3f* ret) { *ret = Self(self).GetLocalScale(); }
void Transform_set_localScale_Injected(ScriptingObjectPtr self, const Vector3f* value) { Self(self).SetLocalScale(*value); }
// Only a getter is bound for this scale; scripts change the size through localScale.
void Transform_get_lossyScale_Injected(ScriptingObjectPtr self, Vector3f* ret) { *ret = Self(self).GetLossyScale(); }
void Transform_get_worldToLocalMatrix_Injected(ScriptingObjectPtr self, Matrix4x4f* ret) { *ret = Self(self).GetWorldToLocalMatrix(); }
void Transform_get_localToWorldMatrix_Injected(ScriptingObjectPtr self, Matrix4x4f* ret) { *ret = Self(self).GetLocalToWorldMatrix(); }
void Transform_TransformDirection_Injected(ScriptingObjectPtr self, const Vector3f* d, Vector3f* ret) { *ret = Self(self).TransformDirection(*d); }
void Transform_TransformVector_Injected(ScriptingObjectPtr self, const Vector3f* v, Vector3f* ret) { *ret = Self(self).TransformVector(*v); }
void Transform_TransformPoint_Injected(ScriptingObjectPtr self, const Vector3f* p, Vector3f* ret) { *ret = Self(self).TransformPoint(*p); }
void Transform_InverseTransformPoint_Injected(ScriptingObjectPtr self, const Vector3f* p, Vector3f* ret)
{
    *ret = Self(self).InverseTransformPoint(*p);
}
void Transform_RotateAroundInternal_Injected(ScriptingObjectPtr self, const Vector3f* axis, float angle)
{
    // The axis and the angle go through as given: no normalising and no unit conversion happens at
    // this level.
    Self(self).RotateAroundInternal(*axis, angle);
}

// Turns the forward axis towards the point; a degenerate up keeps the shortest
// turn from +z, a point on the transform changes nothing.
void Transform_Internal_LookAt_Injected(ScriptingObjectPtr self, const Vector3f* point, const Vector3f* worldUp)
{
    // The direction is taken from the world position, so point has to be a world position too.
    // With the transform at (1, 0, 0) and point at (1, 0, 5), direction is (0, 0, 5).
    Transform& t = Self(self);
    const Vector3f direction = *point - t.GetPosition();
    Quaternionf rotation;
    if (LookRotationToQuaternion(direction, *worldUp, &rotation))
    {
        // The rotation is used only when the helper reports success; returning here keeps the
        // fallback from overwriting it.
        t.SetRotation(rotation);
        return;
    }
    // Reached when direction and worldUp gave no rotation. For a direction of (0, 5, 0) that fails
    // with an up of (0, 1, 0), length is 5, the unit direction is (0, 1, 0), and the result is the
    // quarter turn from +z to +y.
    const float length = Magnitude(direction);
    // The threshold also guards the division: a direction of zero length would otherwise give NaN
    // components.
    if (length > 1e-5f)
        t.SetRotation(FromToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), direction / length));
}

ScriptingObjectPtr Transform_GetParent(ScriptingObjectPtr self)
{
    return ScriptingWrapperFor(Self(self).GetParent());
}

void Transform_SetParent(ScriptingObjectPtr self, ScriptingObjectPtr parent, bool worldPositionStays)
{
    // The parent is looked up with NativeOrNull, not ArgumentOrRaise, so a null parent is an
    // accepted argument here, unlike in IsChildOf. The script's bool becomes the enum value that
    // SetParent takes.
    Self(self).SetParent(NativeOrNull<Transform>(parent), worldPositionStays ? Transform::kWorldPositionStays : Transform::kLocalPositionStays);
}

int32_t Transform_get_childCount(ScriptingObjectPtr self)
{
    return Self(self).GetChildrenCount();
}

ScriptingObjectPtr Transform_GetChild(ScriptingObjectPtr self, int32_t index)
{
    // The range check is left to GetChildChecked, whose null result is turned into a script
    // exception. The test has to stay ahead of the wrapper call so that a bad index is reported as
    // an error and not as a missing child.
    Transform* child = Self(self).GetChildChecked(index);
    if (child == nullptr)
        RaiseEngineException("Transform child out of bounds");
    return ScriptingWrapperFor(child);
}

void Transform_DetachChildren(ScriptingObjectPtr self)
{
    Self(self).DetachChildren();
}

void Transform_SetAsFirstSibling(ScriptingObjectPtr self)
{
    Self(self).SetSiblingIndex(0, true);
}

bool Transform_IsChildOf(ScriptingObjectPtr self, ScriptingObjectPtr parent)
{
    // Self is resolved in its own statement, so a bad self is reported before a bad parent.
    Transform& t = Self(self);
    return t.IsChildOf(ArgumentOrRaise<Transform>(parent, "parent"));
}

bool Transform_get_hasChanged(ScriptingObjectPtr self)
{
    return Self(self).GetHasChanged();
}

void Transform_set_hasChanged(ScriptingObjectPtr self, bool value)
{
    Self(self).SetHasChanged(value);
}

bool Transform_Internal_ClaimSyncWatch(ScriptingObjectPtr self) { return Self(self).ClaimSyncWatch(); }
bool Transform_Internal_TakeSyncChanged(ScriptingObjectPtr self) { return Self(self).TakeSyncChanged(); }
bool Transform_Internal_TakeSyncChangedPose_Injected(ScriptingObjectPtr self, Vector3f* position, Quaternionf* rotation)
{
    // The bool says how the call went and the pose leaves through the two pointers, so a script
    // gets both in one call.
    return Self(self).TakeSyncChangedPose(*position, *rotation);
}

ScriptingObjectPtr Transform_FindRelativeTransformWithPath(ScriptingObjectPtr transform, System::String* path, bool isActiveOnly)
{
    Transform& t = Self(transform);
    MarshalledString text(path);
    // The character pointer is used inside the same full expression that makes the string, so even
    // a temporary from ToCore lives until the search returns. Keeping the pointer in a variable
    // for a later statement could leave it dangling.
    return ScriptingWrapperFor(t.FindRelativeTransformWithPath(text.ToCore().c_str(), isActiveOnly));
}
}

// Binds each function above to its script name. The names are plain strings the compiler can't
// check against the script side, so renaming a method or changing its parameters has to be done in
// both places.
void RegisterBindings_SedgeEngine_Transform()
{
    AddInternalCall("SedgeEngine.Transform::get_position_Injected", &Transform_get_position_Injected);
    AddInternalCall("SedgeEngine.Transform::set_position_Injected", &Transform_set_position_Injected);
    AddInternalCall("SedgeEngine.Transform::GetPositionAndRotation_Injected", &Transform_GetPositionAndRotation_Injected);
    AddInternalCall("SedgeEngine.Transform::get_localPosition_Injected", &Transform_get_localPosition_Injected);
    AddInternalCall("SedgeEngine.Transform::set_localPosition_Injected", &Transform_set_localPosition_Injected);
    AddInternalCall("SedgeEngine.Transform::get_rotation_Injected", &Transform_get_rotation_Injected);
    AddInternalCall("SedgeEngine.Transform::set_rotation_Injected", &Transform_set_rotation_Injected);
    AddInternalCall("SedgeEngine.Transform::get_localRotation_Injected", &Transform_get_localRotation_Injected);
    AddInternalCall("SedgeEngine.Transform::set_localRotation_Injected", &Transform_set_localRotation_Injected);
    AddInternalCall("SedgeEngine.Transform::get_localScale_Injected", &Transform_get_localScale_Injected);
    AddInternalCall("SedgeEngine.Transform::set_localScale_Injected", &Transform_set_localScale_Injected);
    AddInternalCall("SedgeEngine.Transform::get_lossyScale_Injected", &Transform_get_lossyScale_Injected);
    AddInternalCall("SedgeEngine.Transform::get_worldToLocalMatrix_Injected", &Transform_get_worldToLocalMatrix_Injected);
    AddInternalCall("SedgeEngine.Transform::get_localToWorldMatrix_Injected", &Transform_get_localToWorldMatrix_Injected);
    AddInternalCall("SedgeEngine.Transform::TransformDirection_Injected", &Transform_TransformDirection_Injected);
    AddInternalCall("SedgeEngine.Transform::TransformVector_Injected", &Transform_TransformVector_Injected);
    AddInternalCall("SedgeEngine.Transform::TransformPoint_Injected", &Transform_TransformPoint_Injected);
    AddInternalCall("SedgeEngine.Transform::InverseTransformPoint_Injected", &Transform_InverseTransformPoint_Injected);
    AddInternalCall("SedgeEngine.Transform::RotateAroundInternal_Injected", &Transform_RotateAroundInternal_Injected);
    AddInternalCall("SedgeEngine.Transform::Internal_LookAt_Injected", &Transform_Internal_LookAt_Injected);
    // The names without the _Injected suffix belong to functions that take no math struct by
    // pointer.
    AddInternalCall("SedgeEngine.Transform::GetParent", &Transform_GetParent);
    AddInternalCall("SedgeEngine.Transform::SetParent", &Transform_SetParent);
    AddInternalCall("SedgeEngine.Transform::get_childCount", &Transform_get_childCount);
    AddInternalCall("SedgeEngine.Transform::GetChild", &Transform_GetChild);
    AddInternalCall("SedgeEngine.Transform::DetachChildren", &Transform_DetachChildren);
    AddInternalCall("SedgeEngine.Transform::SetAsFirstSibling", &Transform_SetAsFirstSibling);
    AddInternalCall("SedgeEngine.Transform::FindRelativeTransformWithPath", &Transform_FindRelativeTransformWithPath);
    AddInternalCall("SedgeEngine.Transform::IsChildOf", &Transform_IsChildOf);
    AddInternalCall("SedgeEngine.Transform::get_hasChanged", &Transform_get_hasChanged);
    AddInternalCall("SedgeEngine.Transform::set_hasChanged", &Transform_set_hasChanged);
    AddInternalCall("SedgeEngine.Transform::Internal_ClaimSyncWatch", &Transform_Internal_ClaimSyncWatch);
    AddInternalCall("SedgeEngine.Transform::Internal_TakeSyncChanged", &Transform_Internal_TakeSyncChanged);
    AddInternalCall("SedgeEngine.Transform::Internal_TakeSyncChangedPose_Injected", &Transform_Internal_TakeSyncChangedPose_Injected);
}
