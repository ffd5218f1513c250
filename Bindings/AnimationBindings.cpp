/*
 * Lets scripts start the default animation of an Animation component and walk its states by index.
 * The calls resolve the script object to its native component first and raise when there is none.
 */
#include "Bindings/AnimationBindings.h"

#include "Bindings/ScriptingClasses/AnimationScriptingClasses.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"

namespace
{
bool Animation_PlayDefaultAnimation(ScriptingObjectPtr self, int32_t mode)
{
    return SelfOrRaise<Animation>(self).PlayDefaultAnimation(mode);
}

ScriptingObjectPtr Animation_GetStateAtIndex(ScriptingObjectPtr self, int32_t index)
{
    Animation& animation = SelfOrRaise<Animation>(self);
    const size_t count = animation.GetAnimationStateCount();
    // With 3 states, indices 0 to 2 pass while 3 and -1 raise. The lookup below does not check
    // again and relies on the raise leaving this function.
    if (index < 0 || size_t(index) >= count)
        RaiseEngineException("Animation State out of bounds!");
    AnimationState* state = animation.GetAnimationStateAtIndex(size_t(index));
    // The script object is found through a handle record kept inside the state itself, so it is
    // tied to the state and not to the index.
    return ScriptObjectForHandleRecord(&state->GetScriptHandleRecord(), GetAnimationScriptingClasses()->AnimationState);
}

int32_t Animation_GetStateCount(ScriptingObjectPtr self)
{
    return int32_t(SelfOrRaise<Animation>(self).GetAnimationStateCount());
}

}

void RegisterBindings_SedgeEngine_Animation()
{
    AddInternalCall("SedgeEngine.Animation::PlayDefaultAnimation", &Animation_PlayDefaultAnimation);
    AddInternalCall("SedgeEngine.Animation::GetStateAtIndex", &Animation_GetStateAtIndex);
    AddInternalCall("SedgeEngine.Animation::GetStateCount", &Animation_GetStateCount);
}
