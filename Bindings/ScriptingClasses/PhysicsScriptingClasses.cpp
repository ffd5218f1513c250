#include "Bindings/ScriptingClasses/PhysicsScriptingClasses.h"

SEDGE_DEFINE_SCRIPTING_CLASSES(Physics, SEDGE_PHYSICS_SCRIPTING_CLASSES, "SedgeEngine.PhysicsModule.dll")
