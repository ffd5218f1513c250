#pragma once
// The base of every playable that produces animation. Its evaluation memory
// comes from its own heap allocator; the binding flags drive the preparation
// walk that binds a tree to an Animator's data set. Every animation operation
// passes the call on to the animation inputs by default, so a concrete
// playable overrides only the operations it takes part in. Inputs reached
// through a playable of another data kind (a script playable) are followed
// through it.
#include <cstdint>

#include "Modules/Animation/gaitora/memory/Allocator.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Director/Core/Playable.h"

class AnimationClip;
class AnimationClipPlayable;
class AnimatorControllerPlayable;
class DependentsLink;
struct AnimationPlayableEvaluationConstant;
struct AnimationPlayableEvaluationInput;
namespace gaitora { struct AnimationNodeValues; struct RootMotionResult; }
using gaitora::AnimationNodeValues;
struct AnimatorPlayableDataSet;
// What a default-pose preparation hands down: the pose a capture freezes (the
// layer's last evaluated pose), or none.
struct AnimationNodeState
{
    const AnimationNodeValues* source = nullptr;
};

enum : int32_t
{
    kAnimationPlayableDataKind = 0,
};

// An event source met while collecting events, with the weight it reaches the root with.
struct AnimationEventSource
{
    class AnimationPlayable* playable;
    float weight;
};

class AnimationPlayable : public Playable
{
public:
    AnimationPlayable();
    ~AnimationPlayable() override;

    void PrepareFrame(WalkNode&) override {}
    void Destroy() override;
    bool ConnectInput(Playable* source, int inputPort, int sourceOutputPort) override;
    // Its own script class, and the playable's.
    bool IsOfScriptClass(const sr::Class* klass) const override
    {
        return klass != nullptr && (klass == GetScriptClass() || Playable::IsOfScriptClass(klass));
    }
    // The class of that name in the animation module's SedgeEngine.Animations.
    static sr::Class* AnimationScriptClass(const char* name);

    virtual void ProcessRootMotion(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input, AnimationNodeValues& output);
    virtual void ProcessAnimation(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input, AnimationNodeValues& output);
    virtual void CollectAnimationClips(dynamic_array<AnimationClip*>& clips);
    virtual void PrepareDefaultPose(AnimatorPlayableDataSet& dataSet, AnimationNodeState& state);
    virtual void CollectAnimationEvents(dynamic_array<AnimationEventSource>& events, float weight);
    virtual void CollectControllerPlayables(dynamic_array<AnimatorControllerPlayable*>& playables);
    virtual void CollectClipPlayables(dynamic_array<AnimationClipPlayable*>& playables);
    virtual void RegisterDependencies(DependentsLink* link);
    virtual void AllocateBindings(AnimatorPlayableDataSet& dataSet);
    virtual void DeallocateBindings();
    virtual void SetEventWeight(float) {}
    // The root motion the last root-motion pass left in the playable; null for
    // a playable that keeps none.
    virtual const gaitora::RootMotionResult* GetRootMotionResult() const { return nullptr; }

    // The animation playable behind input `index` of `playable` (followed through
    // playables of other kinds by their source port), or null; `index` becomes
    // the port of the result that the chain reaches.
    static AnimationPlayable* GetAnimationInput(const Playable* playable, int& index);
    // The top-most playable of `dataKind` on the chain of single outputs above `playable`.
    static Playable* FindRootAnimationPlayable(Playable* playable, int32_t dataKind);
    // The weight of input slot `index` of this playable.
    float GetAnimationInputWeight(int index) const { return GetInputWeight(index); }

    // Marks the playable for rebinding and its root's subtree for preparation.
    void InvalidateBindings();
    // The preparation walk: rebinds what needs it, then the inputs, then clears
    // the subtree mark.
    void PrepareBindings(AnimatorPlayableDataSet& dataSet);

    gaitora::memory::HeapAllocator m_Allocator;
    uint8_t m_InputsChanged = 0;
    uint8_t m_DefaultPosePending = 0;
    uint8_t m_NeedsBinding = 0;
    uint8_t m_SubtreeNeedsBinding = 0;
    uint8_t m_BindingsAllocated = 0;

protected:
    template<class F>
    void ForEachAnimationInput(F&& f)
    {
        // Read afresh on each step: an operation may change the connections.
        for (int i = 0; i < GetInputCount(); ++i)
        {
            int port = i;
            if (AnimationPlayable* input = GetAnimationInput(this, port))
                f(*input, i);
        }
    }
};
