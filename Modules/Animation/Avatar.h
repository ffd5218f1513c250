#pragma once
// The avatar asset: a rig's description (its bones at rest and, for a
// humanoid, which bone plays each human bone). Its avatar constant is built
// from the description's bones the first time it is asked for.
#include "Modules/Animation/HumanDescription.h"
#include "Modules/Animation/ObjectLinkList.h"
#include "Modules/Animation/gaitora/memory/Allocator.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/NamedObject.h"

namespace gaitora
{
struct AvatarConstant;
}

// Sent through an avatar's link list to the animators that use it when its description changed.
extern MessageIdentifier kDidModifyAvatar;

class Avatar : public NamedObject
{
    DECLARE_OBJECT_CLASS(Avatar, NamedObject)
public:
    Avatar(MemLabelId label, ObjectCreationMode mode);
    ~Avatar() override;
    void CleanupBeforeDestroy() override;

    // Null while the description has no bones to build it from.
    const gaitora::AvatarConstant* GetAvatarConstant();
    bool IsValid() { return GetAvatarConstant() != nullptr; }
    bool IsHuman();
    bool IsHumanoid() const { return m_Humanoid != 0; }
    const HumanDescription& GetHumanDescription() const { return m_HumanDescription; }
    void SetHumanDescription(const HumanDescription& description, bool humanoid);
    // Animators link here.
    ObjectLinkList& GetLinkList() { return m_LinkList; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    void ReleaseConstant();

    HumanDescription m_HumanDescription;
    uint8_t m_Humanoid = 0;
    gaitora::memory::HeapAllocator m_Allocator{kMemAnimation};
    gaitora::AvatarConstant* m_Constant = nullptr;
    bool m_ConstantBuilt = false;
    ObjectLinkList m_LinkList;
};

template<class TransferFunction>
void Avatar::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(m_HumanDescription, "m_HumanDescription");
        transfer.Transfer(m_Humanoid, "m_Humanoid");
        transfer.Align();
        if constexpr (TransferFunction::IsReading())
            ReleaseConstant();
    }
}
