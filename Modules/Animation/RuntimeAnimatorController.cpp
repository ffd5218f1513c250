#include "Modules/Animation/RuntimeAnimatorController.h"

#include <cstring>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/CRC32.h"

IMPLEMENT_OBJECT_CLASS(RuntimeAnimatorController, kClassRuntimeAnimatorController)
IMPLEMENT_OBJECT_SERIALIZE(RuntimeAnimatorController)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassRuntimeAnimatorController, &RuntimeAnimatorController::InitializeClass, nullptr,
    &RuntimeAnimatorController::CleanupClass)

MessageIdentifier kDidModifyAnimatorController("OnDidModifyAnimatorController");
MessageIdentifier kDidModifyOverrideClip("OnDidModifyOverrideClip");

namespace
{
void OnDidModifyMotion(Object* receiver, int, MessageData&)
{
    RuntimeAnimatorController& controller = *static_cast<RuntimeAnimatorController*>(receiver);
    controller.RebindModifiedMotions();
    controller.NotifyLinked();
}

void OnDidDeleteMotion(Object* receiver, int, MessageData& data)
{
    RuntimeAnimatorController& controller = *static_cast<RuntimeAnimatorController*>(receiver);
    if (AnimationClip* motion = data.GetData<AnimationClip*>())
        controller.ForgetDeletedMotion(motion);
    controller.NotifyLinked();
}

bool AddOnce(dynamic_array<int32_t>& list, int32_t id)
{
    for (int32_t i : list)
        if (i == id)
            return false;
    list.push_back(id);
    return true;
}
}

void RuntimeAnimatorController::InitializeClass()
{
    MessageHandler::Get().SetClassMessageCallback(GetTypeStatic(), kDidModifyMotion, &OnDidModifyMotion, nullptr);
    MessageHandler::Get().SetClassMessageCallback(GetTypeStatic(), kDidDeleteMotion, &OnDidDeleteMotion,
        AnimationClip::GetTypeStatic());
}

void RuntimeAnimatorController::CleanupBeforeDestroy()
{
    UnregisterClipUsers();
    // The animators let go of a controller that goes.
    NotifyLinked();
    m_LinkList.Clear();
    Super::CleanupBeforeDestroy();
}

AnimationClipVector RuntimeAnimatorController::CopyAnimationClips() const
{
    const AnimationClipVector& clips = GetClipList();
    AnimationClipVector copy(clips.get_memory_label());
    copy.assign(clips.begin(), clips.end());
    return copy;
}

void RuntimeAnimatorController::UnregisterClipUsers()
{
    for (int32_t id : m_UsedClips)
    {
        Object* object = Object::IDToPointer(id);
        if (object != nullptr && object->Is<AnimationClip>())
            static_cast<AnimationClip*>(object)->RemoveUser(*this);
    }
    m_UsedClips.clear();
}

void RuntimeAnimatorController::RegisterClipUsers()
{
    UnregisterClipUsers();
    for (const PPtr<AnimationClip>& reference : CopyAnimationClips())
        if (AnimationClip* clip = reference)
            if (AddOnce(m_UsedClips, clip->GetInstanceID()))
                clip->AddUser(*this);
}

uint32_t AnimatorStringToHash(const char* name)
{
    if (name == nullptr)
        return 0;
    return Crc32Compute(name, std::strlen(name));
}
