/*
 * Limits a group's alpha to 0 to 1, sends the change message down the transform tree and
 * multiplies group alphas up the parent chain. Changes enter through loading or SetAlpha and leave
 * through NotifyChanged. The message carries no value: canvas renderers that hear it mark their
 * alpha dirty and later call ComputeInheritedAlpha, which reads the groups as they stand then.
 */
#include "Modules/UI/CanvasGroup.h"

#include <cmath>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

namespace UI
{
MessageIdentifier kOnCanvasGroupChanged("OnCanvasGroupChanged", MessageIdentifier::kSendToScripts);

IMPLEMENT_OBJECT_CLASS(CanvasGroup, kClassCanvasGroup)
IMPLEMENT_OBJECT_SERIALIZE(CanvasGroup)

CanvasGroup::CanvasGroup(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode)
{
    m_Enabled = 1;
}

template<class TransferFunction>
void CanvasGroup::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Alpha, "m_Alpha");
    transfer.Transfer(m_Interactable, "m_Interactable");
    transfer.Transfer(m_BlocksRaycasts, "m_BlocksRaycasts");
    transfer.Transfer(m_IgnoreParentGroups, "m_IgnoreParentGroups");
    transfer.Align();
}

static float Clamp01(float v)
{
    // NaN fails both comparisons below and would pass through unchanged, so it is turned into 0
    // first.
    if (std::isnan(v))
        return 0.0f;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

void CanvasGroup::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Silent when bits 1 and 4 are both set: modes 5 and 7 send nothing, modes 1 and 4 do.
    if ((int32_t(mode) & 5) != 5)
        NotifyChanged();
}

void CanvasGroup::CheckConsistency()
{
    Super::CheckConsistency();
    m_Alpha = Clamp01(m_Alpha);
}

void CanvasGroup::SetAlpha(float alpha)
{
    if (alpha == m_Alpha)
        return;
    m_Alpha = Clamp01(alpha);
    // ComputeInheritedAlpha skips disabled groups, so their new value affects nobody yet;
    // JoinUpdateManagers sends its own notification.
    if (GetEnabled())
        NotifyChanged();
}

// Parents hear the message before their children. Recursion is as deep as the hierarchy.
static void SendDown(Transform& t)
{
    MessageData data;
    t.GetGameObject().SendMessageAny(kOnCanvasGroupChanged, data);
    for (int i = 0; i < t.GetChildrenCount(); ++i)
        SendDown(t.GetChild(i));
}

void CanvasGroup::NotifyChanged()
{
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr || !go->IsActiveInHierarchy())
        return;
    if (Transform* t = go->QueryTransform())
        SendDown(*t);
    else
    {
        MessageData data;
        go->SendMessageAny(kOnCanvasGroupChanged, data);
    }
}

float ComputeInheritedAlpha(Transform* start, Transform* stop, bool* stoppedByIgnore)
{
    float alpha = 1.0f;
    if (stoppedByIgnore)
        *stoppedByIgnore = false;
    for (Transform* t = start; t != nullptr && t != stop; t = t->GetParent())
    {
        GameObject& go = t->GetGameObject();
        bool ignore = false;
        for (int i = 0; i < go.GetComponentCount(); ++i)
        {
            Sedge::Component* c = go.GetComponentPtrAtIndex(i);
            if (c == nullptr || !c->Is<CanvasGroup>())
                continue;
            CanvasGroup* group = static_cast<CanvasGroup*>(c);
            if (!group->GetEnabled())
                continue;
            // Several groups on one object all count: 0.5 here and 0.8 on the parent give 0.4, or
            // 0.5 if this object ignores its parents.
            alpha *= group->m_Alpha;
            ignore = ignore || group->m_IgnoreParentGroups;
        }
        if (ignore)
        {
            if (stoppedByIgnore)
                *stoppedByIgnore = true;
            break;
        }
    }
    return alpha;
}
}  // namespace UI
