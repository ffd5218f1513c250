#include "Bindings/ScriptingClasses/UIScriptingClasses.h"

SEDGE_DEFINE_SCRIPTING_CLASSES(UI, SEDGE_UI_SCRIPTING_CLASSES, "SedgeEngine.UIModule.dll")
