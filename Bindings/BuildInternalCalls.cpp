#include "Runtime/Scripting/ScriptingInternalCalls.h"

#include "Bindings/AnimationBindings.h"
#include "Bindings/CoroutineBindings.h"
#include "Bindings/GameObjectBindings.h"
#include "Bindings/MathBindings.h"
#include "Bindings/MonoBehaviourBindings.h"
#include "Bindings/ScriptingServicesBindings.h"
#include "Bindings/TimeBindings.h"
#include "Bindings/TransformBindings.h"

// The build's internal-call registrars, grouped by script class in module order.
// Each binding file contributes one registrar per internal call.
void RegisterBuildInternalCalls()
{
    RegisterGameObjectBindings();
    RegisterTransformBindings();
    RegisterMonoBehaviourBindings();
    RegisterCoroutineBindings();
    RegisterScriptingServicesBindings();
    RegisterAnimationBindings();
    RegisterMathBindings();
    RegisterTimeBindings();
}
