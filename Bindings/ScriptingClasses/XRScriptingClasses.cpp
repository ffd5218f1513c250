#include "Bindings/ScriptingClasses/XRScriptingClasses.h"

SEDGE_DEFINE_SCRIPTING_CLASSES(XR, SEDGE_XR_SCRIPTING_CLASSES, "SedgeEngine.XRModule.dll")

namespace XRScriptingClassesInvoker
{
void Internal_SubsystemInstances_Internal_ClearManagedInstances(System::Exception** exception)
{
    InvokeScriptingClassesMethod<void>(GetXRScriptingClasses()->Internal_SubsystemInstances_Internal_ClearManagedInstances,
        nullptr, exception);
}

void Internal_SubsystemDescriptors_Internal_ClearManagedDescriptors(System::Exception** exception)
{
    InvokeScriptingClassesMethod<void>(GetXRScriptingClasses()->Internal_SubsystemDescriptors_Internal_ClearManagedDescriptors,
        nullptr, exception);
}
}
