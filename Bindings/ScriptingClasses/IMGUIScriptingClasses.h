#pragma once
// The script classes and methods of "SedgeEngine.IMGUIModule.dll"
// that native code reaches, one slot each, in the module's declaration order:
// CLASS(field, Required|Optional, namespace, class) and
// METHOD(field, Required|Optional, namespace, class, method). A class name with
// a slash is a nested class; "`1" marks a generic class.
#include "Runtime/Scripting/ScriptingClassesTable.h"

#define SEDGE_IMGUI_SCRIPTING_CLASSES(CLASS, METHOD) \
    METHOD(Event_Internal_MakeMasterEventCurrent, Required, "SedgeEngine", "Event", "Internal_MakeMasterEventCurrent") \
    METHOD(GUI_CallWindowDelegate, Required, "SedgeEngine", "GUI", "CallWindowDelegate") \
    CLASS(GUIContent, Optional, "SedgeEngine", "GUIContent") \
    CLASS(GUISkin, Required, "SedgeEngine", "GUISkin") \
    CLASS(GUIStyle, Required, "SedgeEngine", "GUIStyle") \
    METHOD(GUITargetAttribute_GetGUITargetAttrValue, Required, "SedgeEngine", "GUITargetAttribute", "GetGUITargetAttrValue") \
    METHOD(GUIUtility_EndContainerGUIFromException, Required, "SedgeEngine", "GUIUtility", "EndContainerGUIFromException") \
    METHOD(GUIUtility_EndGUIFromException, Required, "SedgeEngine", "GUIUtility", "EndGUIFromException") \
    METHOD(GUIUtility_ProcessEvent, Required, "SedgeEngine", "GUIUtility", "ProcessEvent") \
    METHOD(GUIUtility_BeginGUI, Required, "SedgeEngine", "GUIUtility", "BeginGUI") \
    METHOD(GUIUtility_EndGUI, Required, "SedgeEngine", "GUIUtility", "EndGUI") \
    METHOD(GUIUtility_MarkGUIChanged, Required, "SedgeEngine", "GUIUtility", "MarkGUIChanged") \
    METHOD(GUIUtility_RemoveCapture, Required, "SedgeEngine", "GUIUtility", "RemoveCapture") \
    METHOD(GUIUtility_TakeCapture, Required, "SedgeEngine", "GUIUtility", "TakeCapture")

SEDGE_DECLARE_SCRIPTING_CLASSES(IMGUI, SEDGE_IMGUI_SCRIPTING_CLASSES)

// Callers of the immediate-mode GUI's table methods (static calls; an optional
// exception slot last, as for the core table's callers).
namespace IMGUIScriptingClassesInvoker
{
void Event_Internal_MakeMasterEventCurrent(int32_t displayIndex, System::Exception** exception = nullptr);
void GUI_CallWindowDelegate(ScriptingObjectPtr callback, int32_t id, int32_t instanceID, ScriptingObjectPtr skin,
    int32_t forceRect, float width, float height, ScriptingObjectPtr style, System::Exception** exception = nullptr);
// 0 when the method threw.
int32_t GUITargetAttribute_GetGUITargetAttrValue(ScriptingObjectPtr klass, const char* methodName,
    System::Exception** exception = nullptr);
bool GUIUtility_EndGUIFromException(ScriptingObjectPtr exceptionObject, System::Exception** exception = nullptr);
void GUIUtility_BeginGUI(int32_t skinMode, int32_t instanceID, int32_t useGUILayout, System::Exception** exception = nullptr);
void GUIUtility_EndGUI(int32_t layoutType, System::Exception** exception = nullptr);
void GUIUtility_MarkGUIChanged(System::Exception** exception = nullptr);
void GUIUtility_RemoveCapture(System::Exception** exception = nullptr);
void GUIUtility_TakeCapture(System::Exception** exception = nullptr);
}
