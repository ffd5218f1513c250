#include "Bindings/ScriptingClasses/Physics2DScriptingClasses.h"

SEDGE_DEFINE_SCRIPTING_CLASSES(Physics2D, SEDGE_PHYSICS2D_SCRIPTING_CLASSES, "SedgeEngine.Physics2DModule.dll")
