#pragma once
// Attaching and detaching the script wrapper of an engine object: the wrapper's
// native-pointer field points at the object while attached; detaching clears it
// (script code then sees a destroyed object) and releases the GC handle.
#include "Runtime/Scripting/ManagedObjectHandle.h"

class Object;

void AttachScriptingWrapper(Object& object, ScriptingObjectPtr wrapper);
void DetachScriptingWrapper(Object& object);
// The object's wrapper when it has one; null otherwise.
ScriptingObjectPtr ScriptingWrapperFor(const Object* object);
