#pragma once
// Delivering a clip's event to the scripts of a game object: every script
// component with a method of the event's function name is called with the
// argument its one parameter asks for (a float, int, string, object, enum or
// the script event record), under the call restrictions of animation events.
#include <cstdint>

#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"

class AnimationState;
namespace Sedge { class Component; }
struct AnimatorStateInfo;

// The clip of the blend that fired the event and its weight.
struct AnimatorClipInfo
{
    int32_t m_ClipInstanceID = 0;
    float m_Weight = 0.0f;
};

namespace AnimationEventDelivery
{
// False only when the component's game object is not active in the hierarchy.
bool Fire(const AnimationEvent& event, Sedge::Component& component, AnimationState* stateSender,
    const AnimatorStateInfo* stateInfo, const AnimatorClipInfo* clipInfo);
// A new script event record filled from the event and the firing source.
ScriptingObjectPtr ToScriptObject(const AnimationEvent& event, AnimationState* stateSender,
    const AnimatorStateInfo* stateInfo, const AnimatorClipInfo* clipInfo);
}
