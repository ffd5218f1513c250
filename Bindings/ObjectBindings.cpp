/*
 * Implements the script calls on the base engine object: destruction, search, cloning, names, hide
 * flags and text form. Functions that need a live object resolve it with SelfOrRaise, while
 * destruction and the text form accept a wrapper with no native object and handle that case
 * themselves. Native results go back through ScriptingWrapperFor or one of the string helpers. The
 * Register function at the end ties each function to its script name.
 */
#include "Bindings/ObjectBindings.h"

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/Instantiate.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingServices.h"

namespace
{
void Object_Destroy(ScriptingObjectPtr object, float delay)
{
    const int32_t id = InstanceIDOfArgument(object);
    // An ID of 0 means there is no object to destroy, so the call ends quietly and the delay is
    // ignored.
    if (id != 0)
        ScriptingDestroy(id, delay);
}

void Object_DestroyImmediate(ScriptingObjectPtr object, bool allowDestroyingAssets)
{
    Object* native = NativeOrNull<Object>(object);
    if (native == nullptr)
        return;
    ScriptingExceptionSlot exception;
    // The destroy call reports a refusal through the slot instead of raising it, and RaiseIfSet
    // raises it once that call has returned. The native pointer must not be used after this line,
    // as the object may be gone.
    ScriptingDestroyImmediate(native, allowDestroyingAssets, exception.Address());
    exception.RaiseIfSet();
}

ScriptingObjectPtr Object_FindObjectsOfType(System::Type* type)
{
    return ScriptingFindObjectsOfType(type, kFindSceneObjects);
}

void Object_DontDestroyOnLoad(ScriptingObjectPtr object)
{
    GetSceneManager().DontDestroyOnLoad(SelfOrRaise<Object>(object));
}

int32_t Object_get_hideFlags(ScriptingObjectPtr self)
{
    return SelfOrRaise<Object>(self).GetHideFlags();
}

void Object_set_hideFlags(ScriptingObjectPtr self, int32_t flags)
{
    SelfOrRaise<Object>(self).SetHideFlags(flags);
}

int32_t Object_GetOffsetOfInstanceIDInCPlusPlusObject()
{
    return int32_t(GetOffsetOfInstanceIDInCPlusPlusObject());
}

ScriptingObjectPtr Object_Internal_CloneSingle(ScriptingObjectPtr source)
{
    return ScriptingWrapperFor(CloneObject(SelfOrRaise<Object>(source)));
}

ScriptingObjectPtr Object_Internal_InstantiateSingle_Injected(ScriptingObjectPtr source, const Vector3f* position,
    const Quaternionf* rotation)
{
    Object& object = SelfOrRaise<Object>(source);
    // Position and rotation arrive by address and are read without a null test, so the script side
    // must pass both.
    return ScriptingWrapperFor(InstantiateObject(object, *position, *rotation));
}

// "name (type)": the script class name for a script component, else the
// engine class under the engine's namespace.
System::String* Object_ToString(ScriptingObjectPtr self)
{
    Object* object = NativeOrNull<Object>(self);
    // A missing native object gives the text "null" instead of an exception, so scripts can still
    // print a destroyed object.
    if (object == nullptr)
        return ScriptingStringFromCStr("null");
    core::string typeName;
    const sr::Class* klass = ManagedObjectClass(self);
    // With the name Gate, a script class Door in namespace Game gives "Gate (Game.Door)", and
    // without a namespace "Gate (Door)". An engine class Light gives "Gate (SedgeEngine.Light)". A
    // script component whose managed class is not found also takes the engine branch, which avoids
    // passing a null class on.
    if (object->IsScriptComponent() && klass != nullptr)
    {
        const char* ns = ManagedClassNamespace(klass);
        typeName = ns != nullptr && ns[0] != '\0' ? FormatText("%s.%s", ns, ManagedClassName(klass))
                                                 : core::string(ManagedClassName(klass));
    }
    else
    {
        typeName = FormatText("SedgeEngine.%s", object->GetClassName());
    }
    return ScriptingStringFromCore(FormatText("%s (%s)", object->GetName(), typeName.c_str()));
}

System::String* Object_GetName(ScriptingObjectPtr self)
{
    return ScriptingStringFromCStr(SelfOrRaise<Object>(self).GetName());
}

void Object_SetName(ScriptingObjectPtr self, System::String* name)
{
    Object& object = SelfOrRaise<Object>(self);
    MarshalledString text(name);
    object.SetName(text.ToCore().c_str());
}

ScriptingObjectPtr Object_FindObjectFromInstanceID(int32_t instanceID)
{
    // Nothing is raised here for an ID without an object; the lookup result goes straight to
    // ScriptingWrapperFor.
    return ScriptingWrapperFor(Object::IDToPointer(instanceID));
}
}

void RegisterBindings_SedgeEngine_Object()
{
    AddInternalCall("SedgeEngine.Object::Destroy", &Object_Destroy);
    AddInternalCall("SedgeEngine.Object::DestroyImmediate", &Object_DestroyImmediate);
    AddInternalCall("SedgeEngine.Object::FindObjectsOfType", &Object_FindObjectsOfType);
    AddInternalCall("SedgeEngine.Object::DontDestroyOnLoad", &Object_DontDestroyOnLoad);
    AddInternalCall("SedgeEngine.Object::get_hideFlags", &Object_get_hideFlags);
    AddInternalCall("SedgeEngine.Object::set_hideFlags", &Object_set_hideFlags);
    AddInternalCall("SedgeEngine.Object::GetOffsetOfInstanceIDInCPlusPlusObject", &Object_GetOffsetOfInstanceIDInCPlusPlusObject);
    AddInternalCall("SedgeEngine.Object::Internal_CloneSingle", &Object_Internal_CloneSingle);
    AddInternalCall("SedgeEngine.Object::Internal_InstantiateSingle_Injected", &Object_Internal_InstantiateSingle_Injected);
    AddInternalCall("SedgeEngine.Object::ToString", &Object_ToString);
    AddInternalCall("SedgeEngine.Object::GetName", &Object_GetName);
    AddInternalCall("SedgeEngine.Object::SetName", &Object_SetName);
    AddInternalCall("SedgeEngine.Object::FindObjectFromInstanceID", &Object_FindObjectFromInstanceID);
}
