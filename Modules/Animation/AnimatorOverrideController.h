#pragma once
// AnimatorOverrideController: plays another controller's state machines with
// some of its clips replaced. The state machines, names and parameters are
// the base controller's (itself possibly an override); the clip list is the
// base's with every clip that has an override pair swapped for its
// replacement. The controller is a user of its base: a change there (or of a
// clip) clears its caches and tells its own animators.
#include "Modules/Animation/RuntimeAnimatorController.h"
#include "Modules/Animation/gaitora/memory/Allocator.h"

struct AnimationClipOverride
{
    PPtr<AnimationClip> m_OriginalClip;
    PPtr<AnimationClip> m_OverrideClip;

    static const char* GetTypeString() { return "AnimationClipOverride"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_OriginalClip, "m_OriginalClip");
        transfer.Transfer(m_OverrideClip, "m_OverrideClip");
    }
};

class AnimatorOverrideController : public RuntimeAnimatorController
{
    DECLARE_OBJECT_CLASS(AnimatorOverrideController, RuntimeAnimatorController)
public:
    AnimatorOverrideController(MemLabelId label, ObjectCreationMode mode);
    ~AnimatorOverrideController() override;
    static void InitializeClass();
    static void CleanupClass() {}

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;
    void ForgetDeletedMotion(AnimationClip*) override { ClearOverrideCaches(); }
    void RebindModifiedMotions() override { ClearOverrideCaches(); }

    RuntimeAnimatorController* GetController() const { return m_Controller; }
    void SetController(RuntimeAnimatorController* controller);
    // The replacement of `original` (null takes the pair away).
    void SetOverride(AnimationClip* original, AnimationClip* replacement);
    const dynamic_array<AnimationClipOverride>& GetOverrides() const { return m_Clips; }

    const gaitora::ControllerConstant* GetControllerConstant() const override;
    const AnimationSetBindings* GetAnimationSetBindings() const override;
    // The base's clips with the overrides applied (empty without a base).
    const AnimationClipVector& GetClipList() const override;
    core::string StringFromID(uint32_t id) const override;
    bool IsMultiThreaded() const override;
    // The base's behaviours: an override changes only clips.
    const dynamic_array<PPtr<MonoBehaviour>>* GetBehaviours() const override;
    const StateMachineBehaviourVectorDescription* GetBehaviourDescription() const override;

    // Drops the clip lists and bindings made from the base; they are made
    // again when next asked for.
    void ClearOverrideCaches();
    // The caches made anew, the controller a user of the clips it plays; without
    // a base with a blob the override pairs are dropped.
    void RebuildOverrides();
    // Tells a script that holds the controller that its clips changed (its
    // dirty callback).
    void TellScriptsOfChange();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    void LinkBase();
    void UnlinkBase();

    PPtr<RuntimeAnimatorController> m_Controller;
    dynamic_array<AnimationClipOverride> m_Clips;
    // Built from the effective clips on first use.
    mutable AnimationSetBindings* m_AnimationSet = nullptr;
    mutable gaitora::memory::HeapAllocator m_BindingAllocator;
    // To the base's link list: the base's messages reach this controller.
    ObjectLink m_BaseLink;
    mutable AnimationClipVector m_EffectiveClips;
    mutable bool m_EffectiveClipsValid = false;
};

template<class TransferFunction>
void AnimatorOverrideController::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Controller, "m_Controller");
    transfer.Transfer(m_Clips, "m_Clips");
    transfer.Align();
}
