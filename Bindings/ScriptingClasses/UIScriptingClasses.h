#pragma once
// The script classes and methods of "SedgeEngine.UIModule.dll"
// that native code reaches, one slot each, in the module's declaration order:
// CLASS(field, Required|Optional, namespace, class) and
// METHOD(field, Required|Optional, namespace, class, method). A class name with
// a slash is a nested class; "`1" marks a generic class.
#include "Runtime/Scripting/ScriptingClassesTable.h"

#define SEDGE_UI_SCRIPTING_CLASSES(CLASS, METHOD) \
    METHOD(Canvas_SendWillRenderCanvases, Required, "SedgeEngine", "Canvas", "SendWillRenderCanvases")

SEDGE_DECLARE_SCRIPTING_CLASSES(UI, SEDGE_UI_SCRIPTING_CLASSES)

// The canvas manager's per-frame call into the UI scripts; a raised exception is
// logged and goes no further. Nothing is called in a program that loaded no
// UI module scripts.
namespace UIScriptingClassesInvoker
{
void Canvas_SendWillRenderCanvases();
}
