#include "Modules/Animation/AnimatorController.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(AnimatorController, kClassAnimatorController)
IMPLEMENT_OBJECT_SERIALIZE(AnimatorController)

AnimatorController::AnimatorController(MemLabelId label, ObjectCreationMode mode)
    : RuntimeAnimatorController(label, mode)
    , m_TOS(kMemAnimation)
    , m_AnimationClips(kMemAnimation)
{
}

const ControllerConstant* AnimatorController::GetControllerConstant() const
{
    return m_Controller.m_StateConstantArray.empty() ? nullptr : &m_Controller;
}

core::string AnimatorController::StringFromID(uint32_t id) const
{
    for (const TOSEntry& e : m_TOS)
        if (e.first == id)
            return e.second;
    return core::string();
}

void AnimatorController::AddName(const char* name)
{
    const uint32_t id = AnimatorStringToHash(name);
    for (const TOSEntry& e : m_TOS)
        if (e.first == id)
            return;
    TOSEntry entry;
    entry.first = id;
    entry.second = name;
    m_TOS.push_back(entry);
}

void AnimatorController::AddClip(AnimationClip* clip)
{
    m_AnimationClips.push_back(PPtr<AnimationClip>(clip));
}

void AnimatorController::AddState(const char* name, int32_t motion, const char* trigger, bool loop, float speed)
{
    StateConstant state;
    state.m_NameID = AnimatorStringToHash(name);
    state.m_TriggerID = trigger != nullptr && trigger[0] != '\0' ? AnimatorStringToHash(trigger) : 0;
    state.m_MotionIndex = motion;
    state.m_Loop = loop ? 1 : 0;
    state.m_Speed = speed;
    m_Controller.m_StateConstantArray.push_back(state);
    AddName(name);
    if (state.m_TriggerID != 0)
        AddName(trigger);
}
