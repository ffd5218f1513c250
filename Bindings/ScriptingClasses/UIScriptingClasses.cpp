#include "Bindings/ScriptingClasses/UIScriptingClasses.h"

#include "Runtime/Scripting/CommonScriptingClasses.h"

SEDGE_DEFINE_SCRIPTING_CLASSES(UI, SEDGE_UI_SCRIPTING_CLASSES, "SedgeEngine.UIModule.dll")

namespace UIScriptingClassesInvoker
{
void Canvas_SendWillRenderCanvases()
{
    // Looked up without a message first: tools and tests that draw canvases
    // without the UI scripts must not report the method as missing. Once the
    // table exists (it is remade at each load of the scripts) no lookup by name
    // is needed in the frame.
    const UIScriptingClasses* table = PeekUIScriptingClasses();
    if (table == nullptr)
    {
        if (FindManagedClass("SedgeEngine.UIModule.dll", "SedgeEngine", "Canvas") == nullptr)
            return;
        table = GetUIScriptingClasses();
    }
    InvokeScriptingClassesMethod<void>(table->Canvas_SendWillRenderCanvases, nullptr, nullptr);
}
}  // namespace UIScriptingClassesInvoker
