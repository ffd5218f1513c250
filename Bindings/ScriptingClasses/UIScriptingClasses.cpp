#include "Bindings/ScriptingClasses/UIScriptingClasses.h"

#include "Runtime/Scripting/CommonScriptingClasses.h"

SEDGE_DEFINE_SCRIPTING_CLASSES(UI, SEDGE_UI_SCRIPTING_CLASSES, "SedgeEngine.UIModule.dll")

namespace UIScriptingClassesInvoker
{
void Canvas_SendWillRenderCanvases()
{
    // Looked up without a message first: tools and tests that draw canvases
    // without the UI scripts must not report the method as missing.
    if (FindManagedClass("SedgeEngine.UIModule.dll", "SedgeEngine", "Canvas") == nullptr)
        return;
    InvokeScriptingClassesMethod<void>(GetUIScriptingClasses()->Canvas_SendWillRenderCanvases, nullptr, nullptr);
}
}  // namespace UIScriptingClassesInvoker
