/*
 * Forwards wrapper calls for an object; attaching keeps a wrapper that is already live and drops
 * the result, while detaching sets null directly.
 */
#include "Runtime/Scripting/ScriptingObjectWrapper.h"

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"

void AttachScriptingWrapper(Object& object, ScriptingObjectPtr wrapper)
{
    AttachManagedWrapper(wrapper, &object);
}

void DetachScriptingWrapper(Object& object)
{
    object.SetScriptingWrapper(nullptr);
}

ScriptingObjectPtr ScriptingWrapperFor(const Object* object)
{
    return object ? object->GetCachedScriptingObject() : nullptr;
}
