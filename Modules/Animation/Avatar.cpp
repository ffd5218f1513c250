/*
 * Builds the avatar constant lazily, caches it and frees it whenever the description changes.
 * GetAvatarConstant does the build and IsHuman goes through it, so the first query pays the cost.
 * SetHumanDescription drops the cached constant, which invalidates pointers handed out earlier,
 * and then tells the linked animators.
 */
#include "Modules/Animation/Avatar.h"

#include "Modules/Animation/AvatarBuilder.h"
#include "Modules/Animation/gaitora/Avatar.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(Avatar, kClassAvatar)
IMPLEMENT_OBJECT_SERIALIZE(Avatar)

MessageIdentifier kDidModifyAvatar("OnDidModifyAvatar");

Avatar::Avatar(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode), m_LinkList(this)
{
}

void Avatar::CleanupBeforeDestroy()
{
    // The animators forget the rig they built from this avatar.
    m_LinkList.SendMessage(kDidModifyAvatar);
    m_LinkList.Clear();
    Super::CleanupBeforeDestroy();
}

Avatar::~Avatar()
{
    ReleaseConstant();
}

void Avatar::ReleaseConstant()
{
    gaitora::DestroyAvatarConstant(m_Constant, m_Allocator);
    m_Constant = nullptr;
    m_ConstantBuilt = false;
}

const gaitora::AvatarConstant* Avatar::GetAvatarConstant()
{
    if (!m_ConstantBuilt)
    {
        // Set before the build, so a null result is cached too and not retried until
        // ReleaseConstant.
        m_ConstantBuilt = true;
        if (!m_HumanDescription.m_Skeleton.empty())
            m_Constant = AvatarBuilder::BuildFromDescription(m_HumanDescription, m_Humanoid != 0, GetName(), m_Allocator);
    }
    return m_Constant;
}

bool Avatar::IsHuman()
{
    const gaitora::AvatarConstant* constant = GetAvatarConstant();
    return constant != nullptr && gaitora::IsHumanAvatar(*constant);
}

void Avatar::SetHumanDescription(const HumanDescription& description, bool humanoid)
{
    ReleaseConstant();
    m_HumanDescription = description;
    m_Humanoid = humanoid ? 1 : 0;
    // Sent last, so an animator that reads the avatar in response finds the new description.
    m_LinkList.SendMessage(kDidModifyAvatar);
}
