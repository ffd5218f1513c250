#include "Runtime/Scripting/ScriptingInternalCalls.h"

// The build's internal-call registrars, grouped by script class in module order.
// Each binding file contributes one registrar per internal call.
void RegisterBuildInternalCalls()
{
}
