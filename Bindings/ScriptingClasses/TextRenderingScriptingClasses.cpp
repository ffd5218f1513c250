#include "Bindings/ScriptingClasses/TextRenderingScriptingClasses.h"

SEDGE_DEFINE_SCRIPTING_CLASSES(TextRendering, SEDGE_TEXT_RENDERING_SCRIPTING_CLASSES, "SedgeEngine.TextRenderingModule.dll")
