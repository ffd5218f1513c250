#include "Bindings/ScriptingClasses/GameCenterScriptingClasses.h"

SEDGE_DEFINE_SCRIPTING_CLASSES(GameCenter, SEDGE_GAME_CENTER_SCRIPTING_CLASSES, "SedgeEngine.GameCenterModule.dll")
