/*
 * Ties a component to the game object that owns it: its name, instance ID and active state are
 * read through m_GameObject, with a fallback while that is null. The pointer comes from the game
 * object when it takes the component in, or from the reference that Transfer loads.
 * CheckConsistency then makes sure that the owner's list names this component too.
 */
#include "Runtime/BaseClasses/Component.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace Sedge
{
IMPLEMENT_OBJECT_CLASS(Component, kClassComponent)

Component::Component(MemLabelId label, ObjectCreationMode mode)
    : EditorExtension(label, mode)
    , m_GameObject(nullptr)
{
}

Component::~Component() = default;

const char* Component::GetName() const
{
    return m_GameObject != nullptr ? m_GameObject->GetName() : GetClassName();
}

void Component::SetName(const char* name)
{
    if (m_GameObject != nullptr)
        m_GameObject->SetName(name);
}

void Component::SetEnabled(bool)
{
    WarningStringObject(FormatText("Component of class '%s' does not support SetEnabled calls. Do not call SetEnabled on this class.",
        GetClassName()), this);
}

int32_t Component::GetGameObjectInstanceID() const
{
    return m_GameObject != nullptr ? m_GameObject->GetInstanceID() : 0;
}

bool Component::IsActiveInHierarchy() const
{
    return m_GameObject != nullptr && m_GameObject->IsActiveInHierarchy();
}

void Component::CheckConsistency()
{
    Super::CheckConsistency();
    if (m_GameObject == nullptr || m_GameObject->GetComponentIndex(this) >= 0)
        return;
    ErrorStringObject(FormatText("CheckConsistency: GameObject does not reference component %s. Fixing.", GetClassName()),
        m_GameObject);
    // Goes through the full add, so the component also takes the owner's hide flags and gets its
    // awake call here.
    m_GameObject->AppendComponent(this);
}

template<class TransferFunction>
void Component::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // An object copy leaves m_GameObject as it is, so the copy is not tied to its source's owner.
    if (transfer.IsPerformingObjectCopy())
        return;
    PPtr<GameObject> owner(m_GameObject);
    transfer.Transfer(owner, "m_GameObject", kHideInEditorMask | kStrongPPtrMask);
    // A remap may have changed the ID held in owner, so the pointer is resolved again just as
    // after a read.
    if (transfer.IsReading() || transfer.IsRemapPPtrTransfer())
    {
        // Anything that is not a game object becomes null.
        Object* resolved = ResolveForLoading(owner.GetInstanceID(), transfer.GetReferenceResolveFlags());
        m_GameObject = resolved != nullptr && resolved->Is<GameObject>() ? static_cast<GameObject*>(resolved) : nullptr;
    }
}

IMPLEMENT_OBJECT_SERIALIZE(Component)

// Subclasses' transfers visit this part with every visitor.
template void Component::Transfer(SequentialBinaryWrite&);
template void Component::Transfer(SequentialBinaryRead&);
template void Component::Transfer(InstanceIDRemapTransfer&);
}
