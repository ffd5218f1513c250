#pragma once
// Animation: the legacy animation component. It names a default clip and a list
// of clips; the playable states are made from the clips the first time they are
// asked for.
#include <cstddef>
#include <cstdint>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"

class AnimationClip;
class AnimationState;

class Animation : public Behaviour
{
    DECLARE_OBJECT_CLASS(Animation, Behaviour)
public:
    // How starting a state treats the states already playing.
    enum PlayMode
    {
        kStopSameLayer = 0,
        kStopAll = 4,
    };

    Animation(MemLabelId label, ObjectCreationMode mode);
    ~Animation() override;

    AnimationClip* GetClip() const;
    void SetClip(AnimationClip* clip);
    // Adds a clip to the list; states made earlier get one for it too.
    void AddClip(AnimationClip* clip);
    size_t GetClipCount() const { return m_Animations.size(); }

    // Makes one state per clip of the list on first use (missing clips are skipped).
    void BuildAnimationStates();
    bool HasBuiltAnimationStates() const { return m_StatesBuilt; }
    // Builds the states first.
    size_t GetAnimationStateCount();
    AnimationState* GetAnimationStateAtIndex(size_t index);
    AnimationState* FindAnimationStateWithClip(const AnimationClip* clip);

    // Plays the default clip; false when there is none.
    bool PlayDefaultAnimation(int mode);
    void Play(AnimationState& state, int mode);
    bool IsPlaying();

    // The clip-change callback: a clip that changed keeps its states; one being
    // destroyed (null) is forgotten by every state that played it.
    static void OnClipChanged(AnimationClip* clip, dynamic_array<AnimationState*>& states);

    void JoinUpdateManagers() override {}
    void LeaveUpdateManagers() override {}

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    AnimationState* AddState(AnimationClip* clip);
    void ReleaseAnimationStates();

    PPtr<AnimationClip> m_Animation;
    dynamic_array<PPtr<AnimationClip>> m_Animations;
    int32_t m_WrapMode;
    uint8_t m_PlayAutomatically;
    bool m_StatesBuilt;
    dynamic_array<AnimationState*> m_AnimationStates;
};
