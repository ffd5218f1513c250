#pragma once
// Script fields that refer to a script component read later in the same load.
// Such a component has no script instance until it is read, so the field is
// noted while the file is read and filled once the load has handed its objects
// over: components that refer to each other in a ring all load filled.
#include <cstdint>

#include "Runtime/Scripting/ManagedObjectHandle.h"

namespace sr
{
struct Class;
}

// While a file is read: when `instanceID` is a script component of the load
// that is not read yet, notes that `slot` (inside the script object `holder`)
// takes its instance later, and answers true.
bool DeferScriptComponentReference(int32_t instanceID, sr::Class* fieldClass, ScriptingObjectPtr holder, void* slot);

// Main thread, before loaded script components wake: fills every noted slot
// whose component has been handed over, when the field's class can hold it.
// Slots whose holder is gone are forgotten.
void ResolveDeferredScriptReferences();
