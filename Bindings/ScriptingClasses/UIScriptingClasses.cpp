#include "Bindings/ScriptingClasses/UIScriptingClasses.h"

#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"

SEDGE_DEFINE_SCRIPTING_CLASSES(UI, SEDGE_UI_SCRIPTING_CLASSES, "SedgeEngine.UIModule.dll")

namespace UIScriptingClassesInvoker
{
namespace
{
// A lookup that found no UI scripts, and what it looked in: the answer stands
// until the script classes are set up again or another scripting manager is in
// place, so that a program without the UI scripts pays no lookup by name each
// frame. Main thread only, as the canvas pass is.
struct AbsentScripts
{
    bool known = false;
    uint64_t generation = 0;
    const MonoManager* manager = nullptr;
};
AbsentScripts s_Absent;
}

void Canvas_SendWillRenderCanvases()
{
    // Looked up without a message first: tools and tests that draw canvases
    // without the UI scripts must not report the method as missing. Once the
    // table exists (it is remade at each load of the scripts) no lookup by name
    // is needed in the frame.
    const UIScriptingClasses* table = PeekUIScriptingClasses();
    if (table == nullptr)
    {
        const uint64_t generation = CommonScriptingClassesGeneration();
        const MonoManager* manager = MonoManagerInstanceOrNull();
        if (s_Absent.known && s_Absent.generation == generation && s_Absent.manager == manager)
            return;
        if (FindManagedClass("SedgeEngine.UIModule.dll", "SedgeEngine", "Canvas") == nullptr)
        {
            s_Absent = AbsentScripts{true, generation, manager};
            return;
        }
        s_Absent.known = false;
        table = GetUIScriptingClasses();
    }
    InvokeScriptingClassesMethod<void>(table->Canvas_SendWillRenderCanvases, nullptr, nullptr);
}
}  // namespace UIScriptingClassesInvoker
