/*
 * Defines the Audio class table from its list and module name.
 */
#include "Bindings/ScriptingClasses/AudioScriptingClasses.h"

SEDGE_DEFINE_SCRIPTING_CLASSES(Audio, SEDGE_AUDIO_SCRIPTING_CLASSES, "SedgeEngine.AudioModule.dll")
