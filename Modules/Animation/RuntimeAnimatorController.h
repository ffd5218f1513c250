#pragma once
// RuntimeAnimatorController: what an Animator plays. Animators reach a
// controller only through this interface: its state machine constant, its
// clips and the names behind its hashes.
#include <cstdint>

#include "Modules/Animation/ObjectLinkList.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"

namespace gaitora { struct ControllerConstant; }
struct AnimationSetBindings;
class MonoBehaviour;
struct StateMachineBehaviourVectorDescription;

typedef dynamic_array<PPtr<AnimationClip>> AnimationClipVector;

// Sent to a controller's users (its animators) when the controller or a clip
// it plays changed or went away.
extern MessageIdentifier kDidModifyAnimatorController;
// An override controller's clips changed; its blob did not.
extern MessageIdentifier kDidModifyOverrideClip;

class RuntimeAnimatorController : public NamedObject
{
    DECLARE_OBJECT_CLASS(RuntimeAnimatorController, NamedObject)
public:
    RuntimeAnimatorController(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode), m_LinkList(this) {}
    void CleanupBeforeDestroy() override;
    static void InitializeClass();
    static void CleanupClass() {}

    // A copy of the clip list.
    AnimationClipVector CopyAnimationClips() const;
    // Makes the controller a user of exactly the clips of its list, so that it
    // hears when they change or go.
    void RegisterClipUsers();
    // Animators and override controllers link their lists here.
    ObjectLinkList& GetLinkList() { return m_LinkList; }
    const ObjectLinkList& GetLinkList() const { return m_LinkList; }
    // The message through the link list to every linked object's owner.
    void NotifyLinked(const MessageIdentifier& message = kDidModifyAnimatorController) { m_LinkList.SendMessage(message); }
    // A clip of the list is about to go: what refers to it is dropped.
    virtual void ForgetDeletedMotion(AnimationClip*) {}
    // A clip of the list changed its curves: what was bound from them is bound again.
    virtual void RebindModifiedMotions() {}

    // The controller blob; null before one is read or made.
    virtual const gaitora::ControllerConstant* GetControllerConstant() const = 0;
    // The clips' curves bound for the blob; null before the asset awoke.
    virtual const AnimationSetBindings* GetAnimationSetBindings() const { return nullptr; }
    virtual const AnimationClipVector& GetClipList() const = 0;
    // The name stored for a hash; empty when there is none.
    virtual core::string StringFromID(uint32_t id) const = 0;
    virtual bool IsMultiThreaded() const { return true; }
    // The state machine behaviours of the states and which state holds which;
    // null for a controller without any.
    virtual const dynamic_array<PPtr<MonoBehaviour>>* GetBehaviours() const { return nullptr; }
    virtual const StateMachineBehaviourVectorDescription* GetBehaviourDescription() const { return nullptr; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
    }

private:
    void UnregisterClipUsers();
    ObjectLinkList m_LinkList;
    // Instance IDs: the clips this controller is a user of.
    dynamic_array<int32_t> m_UsedClips = dynamic_array<int32_t>(kMemAnimation);
};

// The hash that names parameters and states: CRC-32 of the UTF-8 name; null gives 0.
uint32_t AnimatorStringToHash(const char* name);
