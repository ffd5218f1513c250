#include "Bindings/ScriptingClasses/VideoScriptingClasses.h"

SEDGE_DEFINE_SCRIPTING_CLASSES(Video, SEDGE_VIDEO_SCRIPTING_CLASSES, "SedgeEngine.VideoModule.dll")
