#include "Bindings/ScriptingClasses/InputLegacyScriptingClasses.h"

SEDGE_DEFINE_SCRIPTING_CLASSES(InputLegacy, SEDGE_INPUT_LEGACY_SCRIPTING_CLASSES, "SedgeEngine.InputLegacyModule.dll")

namespace InputLegacyScriptingClassesInvoker
{
void SendMouseEvents_DoSendMouseEvents(int32_t skipTextureCameras, System::Exception** exception)
{
    InvokeScriptingClassesMethod<void>(GetInputLegacyScriptingClasses()->SendMouseEvents_DoSendMouseEvents, nullptr, exception,
        skipTextureCameras);
}

void SendMouseEvents_SetMouseMoved(System::Exception** exception)
{
    InvokeScriptingClassesMethod<void>(GetInputLegacyScriptingClasses()->SendMouseEvents_SetMouseMoved, nullptr, exception);
}
}
