#include "Bindings/ScriptingClasses/IMGUIScriptingClasses.h"

SEDGE_DEFINE_SCRIPTING_CLASSES(IMGUI, SEDGE_IMGUI_SCRIPTING_CLASSES, "SedgeEngine.IMGUIModule.dll")

namespace IMGUIScriptingClassesInvoker
{
namespace
{
const IMGUIScriptingClasses& Table()
{
    return *GetIMGUIScriptingClasses();
}
}

void Event_Internal_MakeMasterEventCurrent(int32_t displayIndex, System::Exception** exception)
{
    InvokeScriptingClassesMethod<void>(Table().Event_Internal_MakeMasterEventCurrent, nullptr, exception, displayIndex);
}

void GUI_CallWindowDelegate(ScriptingObjectPtr callback, int32_t id, int32_t instanceID, ScriptingObjectPtr skin,
    int32_t forceRect, float width, float height, ScriptingObjectPtr style, System::Exception** exception)
{
    InvokeScriptingClassesMethod<void>(Table().GUI_CallWindowDelegate, nullptr, exception, callback, id, instanceID, skin,
        forceRect, width, height, style);
}

int32_t GUITargetAttribute_GetGUITargetAttrValue(ScriptingObjectPtr klass, const char* methodName, System::Exception** exception)
{
    return InvokeScriptingClassesMethod<int32_t>(Table().GUITargetAttribute_GetGUITargetAttrValue, nullptr, exception, klass,
        methodName);
}

bool GUIUtility_EndGUIFromException(ScriptingObjectPtr exceptionObject, System::Exception** exception)
{
    return InvokeScriptingClassesMethod<bool>(Table().GUIUtility_EndGUIFromException, nullptr, exception, exceptionObject);
}

void GUIUtility_BeginGUI(int32_t skinMode, int32_t instanceID, int32_t useGUILayout, System::Exception** exception)
{
    InvokeScriptingClassesMethod<void>(Table().GUIUtility_BeginGUI, nullptr, exception, skinMode, instanceID, useGUILayout);
}

void GUIUtility_EndGUI(int32_t layoutType, System::Exception** exception)
{
    InvokeScriptingClassesMethod<void>(Table().GUIUtility_EndGUI, nullptr, exception, layoutType);
}

void GUIUtility_MarkGUIChanged(System::Exception** exception)
{
    InvokeScriptingClassesMethod<void>(Table().GUIUtility_MarkGUIChanged, nullptr, exception);
}

void GUIUtility_RemoveCapture(System::Exception** exception)
{
    InvokeScriptingClassesMethod<void>(Table().GUIUtility_RemoveCapture, nullptr, exception);
}

void GUIUtility_TakeCapture(System::Exception** exception)
{
    InvokeScriptingClassesMethod<void>(Table().GUIUtility_TakeCapture, nullptr, exception);
}
}
