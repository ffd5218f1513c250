#pragma once
// Value types that cross to the engine by address; field order is fixed.
#include "ScriptAPI/CoreModule/Quaternion.h"
#include "ScriptAPI/CoreModule/Vector.h"
