#pragma once
// The script classes and methods of "SedgeEngine.InputLegacyModule.dll"
// that native code reaches, one slot each, in the module's declaration order:
// CLASS(field, Required|Optional, namespace, class) and
// METHOD(field, Required|Optional, namespace, class, method). A class name with
// a slash is a nested class; "`1" marks a generic class.
#include "Runtime/Scripting/ScriptingClassesTable.h"

#define SEDGE_INPUT_LEGACY_SCRIPTING_CLASSES(CLASS, METHOD) \
    METHOD(SendMouseEvents_DoSendMouseEvents, Required, "SedgeEngine", "SendMouseEvents", "DoSendMouseEvents") \
    METHOD(SendMouseEvents_SetMouseMoved, Required, "SedgeEngine", "SendMouseEvents", "SetMouseMoved")

SEDGE_DECLARE_SCRIPTING_CLASSES(InputLegacy, SEDGE_INPUT_LEGACY_SCRIPTING_CLASSES)

// Callers of the legacy input table methods (static calls; an exception thrown
// without a slot is logged by the invocation).
namespace InputLegacyScriptingClassesInvoker
{
void SendMouseEvents_DoSendMouseEvents(int32_t skipTextureCameras, System::Exception** exception = nullptr);
void SendMouseEvents_SetMouseMoved(System::Exception** exception = nullptr);
}
