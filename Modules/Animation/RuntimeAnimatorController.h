#pragma once
// RuntimeAnimatorController: what an Animator plays. Animators reach a
// controller only through this interface: its state machine constant, its
// clips and the names behind its hashes.
#include <cstdint>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"

namespace gaitora { struct ControllerConstant; }
struct AnimationSetBindings;

typedef dynamic_array<PPtr<AnimationClip>> AnimationClipVector;

class RuntimeAnimatorController : public NamedObject
{
    DECLARE_OBJECT_CLASS(RuntimeAnimatorController, NamedObject)
public:
    RuntimeAnimatorController(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}

    // The controller blob; null before one is read or made.
    virtual const gaitora::ControllerConstant* GetControllerConstant() const = 0;
    // The clips' curves bound for the blob; null before the asset awoke.
    virtual const AnimationSetBindings* GetAnimationSet() const { return nullptr; }
    virtual const AnimationClipVector& GetClipList() const = 0;
    // The name stored for a hash; empty when there is none.
    virtual core::string StringFromID(uint32_t id) const = 0;
    virtual bool IsMultiThreadedStateMachine() const { return true; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
    }
};

// The hash that names parameters and states: CRC-32 of the UTF-8 name; null gives 0.
uint32_t AnimatorStringToHash(const char* name);
