#pragma once
// Internal calls of the script component base and scriptable objects.
#include "Runtime/Core/ScriptingTypes.h"

class MonoBehaviour;

void RegisterMonoBehaviourBindings();

// The script component behind a receiver; raises the null-reference exception
// for a null or dead wrapper and for an object that is not a script component.
MonoBehaviour& MonoBehaviourOrRaise(ScriptingObjectPtr self);
