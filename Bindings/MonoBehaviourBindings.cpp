#include "Bindings/MonoBehaviourBindings.h"

#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingServices.h"

namespace
{
bool MonoBehaviour_GetUseGUILayout(ScriptingObjectPtr self)
{
    return MonoBehaviourOrRaise(self).GetUseGUILayout();
}

void MonoBehaviour_SetUseGUILayout(ScriptingObjectPtr self, bool value)
{
    MonoBehaviourOrRaise(self).SetUseGUILayout(value);
}

System::String* MonoBehaviour_GetScriptClassName(ScriptingObjectPtr self)
{
    return NewManagedStringFromUtf8(MonoBehaviourOrRaise(self).GetScriptReference().GetScriptClassName().c_str());
}

bool MonoBehaviour_IsObjectMonoBehaviour(ScriptingObjectPtr object)
{
    Object* native = NativeFromManagedOrRaise<Object>(object);
    return native->GetInstanceID() != 0 && native->Is<MonoBehaviour>();
}

void ScriptableObject_CreateScriptableObject(ScriptingObjectPtr self)
{
    CreateScriptableObject(self);
}
}

MonoBehaviour& MonoBehaviourOrRaise(ScriptingObjectPtr self)
{
    Object* object = NativeFromManagedOrRaise<Object>(self);
    if (!object->Is<MonoBehaviour>())
        RaiseNullReferenceException("The object is not a MonoBehaviour.");
    return *static_cast<MonoBehaviour*>(object);
}

void RegisterMonoBehaviourBindings()
{
    AddInternalCall("SedgeEngine.MonoBehaviour::get_useGUILayout", &MonoBehaviour_GetUseGUILayout);
    AddInternalCall("SedgeEngine.MonoBehaviour::set_useGUILayout", &MonoBehaviour_SetUseGUILayout);
    AddInternalCall("SedgeEngine.MonoBehaviour::GetScriptClassName", &MonoBehaviour_GetScriptClassName);
    AddInternalCall("SedgeEngine.MonoBehaviour::IsObjectMonoBehaviour", &MonoBehaviour_IsObjectMonoBehaviour);
    AddInternalCall("SedgeEngine.ScriptableObject::CreateScriptableObject", &ScriptableObject_CreateScriptableObject);
}
