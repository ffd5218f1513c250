/*
 * Backs the script classes Component and Behaviour with native functions. Each function first
 * resolves the script object to its native one; calls that act on the owning game object mostly go
 * through OwnerOrRaise, so a missing owner raises before a lookup or message starts. The two
 * registration functions at the end tie these functions to their script-side names.
 */
#include "Bindings/ComponentBindings.h"

#include "Bindings/ScriptingServicesBindings.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ComponentQueries.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// --- SedgeEngine.Component

GameObject& OwnerOrRaise(ScriptingObjectPtr self)
{
    GameObject* go = SelfOrRaise<Sedge::Component>(self).GetGameObjectPtr();
    // This raise has to leave the function, because the return below dereferences go.
    if (go == nullptr)
        RaiseNullReferenceException("The component is not attached to any game object!");
    return *go;
}

ScriptingObjectPtr Component_get_transform(ScriptingObjectPtr self)
{
    return ScriptingWrapperFor(OwnerOrRaise(self).QueryTransform());
}

ScriptingObjectPtr Component_get_gameObject(ScriptingObjectPtr self)
{
    // Does not use OwnerOrRaise: a component without an owner passes null on to
    // ScriptingWrapperFor instead of raising here.
    return ScriptingWrapperFor(SelfOrRaise<Sedge::Component>(self).GetGameObjectPtr());
}

void Component_GetComponentFastPath(ScriptingObjectPtr self, System::Type* type, void* oneFurther)
{
    // The result leaves through memory next to oneFurther, which is why the call returns nothing.
    StoreResultBeforeAddress(oneFurther, GetComponentFastPath(OwnerOrRaise(self), type));
}

void Component_GetComponentsForListInternal(ScriptingObjectPtr self, System::Type* type, ScriptingObjectPtr list)
{
    ComponentQuery query;
    query.gameObject = &OwnerOrRaise(self);
    query.type = type;
    query.resultList = list;
    query.includeInactive = true;
    query.typedArray = true;
    // The matches are delivered in resultList, so the return value is dropped; recursive, single
    // and direction keep the defaults of ComponentQuery.
    GetComponentsOfType(query);
}

void Component_SendMessage(ScriptingObjectPtr self, System::String* methodName, ScriptingObjectPtr value, int32_t)
{
    ScriptingSendMessage(OwnerOrRaise(self), methodName, value);
}

void Component_BroadcastMessage(ScriptingObjectPtr self, System::String* methodName, ScriptingObjectPtr value, int32_t)
{
    ScriptingBroadcastMessage(OwnerOrRaise(self), methodName, value);
}

// --- SedgeEngine.Behaviour

bool Behaviour_get_enabled(ScriptingObjectPtr self)
{
    return SelfOrRaise<Behaviour>(self).GetEnabled();
}

void Behaviour_set_enabled(ScriptingObjectPtr self, bool value)
{
    SelfOrRaise<Behaviour>(self).SetEnabled(value);
}

bool Behaviour_get_isActiveAndEnabled(ScriptingObjectPtr self)
{
    // Reads the registration with the managers, not the flag behind get_enabled, so the two can
    // differ.
    return SelfOrRaise<Behaviour>(self).IsAddedToManagers();
}
}

void RegisterBindings_SedgeEngine_Behaviour()
{
    AddInternalCall("SedgeEngine.Behaviour::get_enabled", &Behaviour_get_enabled);
    AddInternalCall("SedgeEngine.Behaviour::set_enabled", &Behaviour_set_enabled);
    AddInternalCall("SedgeEngine.Behaviour::get_isActiveAndEnabled", &Behaviour_get_isActiveAndEnabled);
}

void RegisterBindings_SedgeEngine_Component()
{
    AddInternalCall("SedgeEngine.Component::get_transform", &Component_get_transform);
    AddInternalCall("SedgeEngine.Component::get_gameObject", &Component_get_gameObject);
    AddInternalCall("SedgeEngine.Component::GetComponentFastPath", &Component_GetComponentFastPath);
    AddInternalCall("SedgeEngine.Component::GetComponentsForListInternal", &Component_GetComponentsForListInternal);
    AddInternalCall("SedgeEngine.Component::SendMessage", &Component_SendMessage);
    AddInternalCall("SedgeEngine.Component::BroadcastMessage", &Component_BroadcastMessage);
}
