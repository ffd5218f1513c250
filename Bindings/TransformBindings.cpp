#include "Bindings/TransformBindings.h"

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// The transform behind a receiver or argument; null when the wrapper is null or
// its native object is gone.
Transform* NativeTransform(ScriptingObjectPtr wrapper)
{
    Object* native = wrapper != nullptr ? static_cast<Object*>(NativeFromManaged(wrapper)) : nullptr;
    return native != nullptr && native->Is<Transform>() ? static_cast<Transform*>(native) : nullptr;
}

// As above for the receiver: a dead one raises the null-reference exception.
Transform& Self(ScriptingObjectPtr wrapper)
{
    Transform* t = NativeTransform(wrapper);
    if (t == nullptr)
        RaiseDestroyedObjectException(wrapper, "Transform");
    return *t;
}

ScriptingObjectPtr Transform_GetParent(ScriptingObjectPtr self)
{
    return ManagedWrapperForObject(Self(self).GetParent());
}

int32_t Transform_get_childCount(ScriptingObjectPtr self)
{
    return Self(self).GetChildrenCount();
}

ScriptingObjectPtr Transform_GetChild(ScriptingObjectPtr self, int32_t index)
{
    Transform* child = Self(self).GetChildChecked(index);
    if (child == nullptr)
        RaiseEngineException("Transform child out of bounds");
    return ManagedWrapperForObject(child);
}

void Transform_SetParent(ScriptingObjectPtr self, ScriptingObjectPtr parent, bool worldPositionStays)
{
    Self(self).SetParent(NativeTransform(parent),
        worldPositionStays ? Transform::kWorldPositionStays : Transform::kLocalPositionStays);
}

void Transform_DetachChildren(ScriptingObjectPtr self)
{
    Self(self).DetachChildren();
}

void Transform_SetAsFirstSibling(ScriptingObjectPtr self)
{
    Self(self).SetSiblingIndex(0, true);
}

bool Transform_get_hasChanged(ScriptingObjectPtr self)
{
    return Self(self).GetHasChanged();
}

void Transform_set_hasChanged(ScriptingObjectPtr self, bool value)
{
    Self(self).SetHasChanged(value);
}

ScriptingObjectPtr Transform_FindRelativeTransformWithPath(ScriptingObjectPtr transform, System::String* path,
    bool isActiveOnly)
{
    Transform& t = Self(transform);
    const core::string text = ManagedStringToNative(path);
    return ManagedWrapperForObject(t.FindRelativeTransformWithPath(text.c_str(), isActiveOnly));
}
}

void RegisterTransformBindings()
{
    AddInternalCall("SedgeEngine.Transform::GetParent", &Transform_GetParent);
    AddInternalCall("SedgeEngine.Transform::get_childCount", &Transform_get_childCount);
    AddInternalCall("SedgeEngine.Transform::GetChild", &Transform_GetChild);
    AddInternalCall("SedgeEngine.Transform::SetParent", &Transform_SetParent);
    AddInternalCall("SedgeEngine.Transform::DetachChildren", &Transform_DetachChildren);
    AddInternalCall("SedgeEngine.Transform::SetAsFirstSibling", &Transform_SetAsFirstSibling);
    AddInternalCall("SedgeEngine.Transform::get_hasChanged", &Transform_get_hasChanged);
    AddInternalCall("SedgeEngine.Transform::set_hasChanged", &Transform_set_hasChanged);
    AddInternalCall("SedgeEngine.Transform::FindRelativeTransformWithPath", &Transform_FindRelativeTransformWithPath);
}
