/*
 * Defines the Animation class table from its list and module name.
 */
#include "Bindings/ScriptingClasses/AnimationScriptingClasses.h"

SEDGE_DEFINE_SCRIPTING_CLASSES(Animation, SEDGE_ANIMATION_SCRIPTING_CLASSES, "SedgeEngine.AnimationModule.dll")
