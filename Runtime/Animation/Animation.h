#pragma once
// Animation: the legacy animation component. It plays the clips of its list by
// name without a controller: one state per clip, cross-faded and queued, advanced
// by the animation manager every frame (or physics step) and sampled onto the
// transforms and properties of its own hierarchy.
#include <cstddef>
#include <cstdint>

#include "Modules/Animation/Legacy/AnimationBinder.h"
#include "Runtime/Animation/CullingRenderers.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"

class AnimationClip;
class BindingKeySet;
class AnimationState;
class Renderer;
class Transform;

class Animation : public Behaviour
{
    DECLARE_OBJECT_CLASS(Animation, Behaviour)
public:
    // How starting a state treats the states already playing.
    enum PlayMode
    {
        kStopSameLayer = 0,
        kQueue = 1,
        kStopAll = 4,
    };
    enum CullingType
    {
        kCullAlwaysAnimate = 0,
        kCullBasedOnRenderers = 1,
    };
    enum DirtyFlags : uint32_t
    {
        kRebindDirty = 0x1,
        kResortDirty = 0x2,
    };
    enum { kMaxActiveStates = 32 };

    Animation(MemLabelId label, ObjectCreationMode mode);
    ~Animation() override;

    void Reset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void Deactivate(int mode) override;
    void CleanupBeforeDestroy() override;
    void JoinUpdateManagers() override;
    void LeaveUpdateManagers() override;

    AnimationClip* GetClip() const;
    void SetClip(AnimationClip* clip);
    // Adds a clip to the list; states made earlier get one for it too.
    void AddClip(AnimationClip* clip);
    // Takes every entry of the clip off the list; its states (and the queued
    // clones of them) stop, drop their curves and are deleted.
    void RemoveClip(AnimationClip* clip);
    size_t GetClipCount() const { return m_Animations.size(); }
    const dynamic_array<PPtr<AnimationClip>>& GetClips() const { return m_Animations; }

    int32_t GetWrapMode() const { return m_WrapMode; }
    void SetWrapMode(int32_t mode) { m_WrapMode = mode; }
    bool GetPlayAutomatically() const { return m_PlayAutomatically != 0; }
    void SetPlayAutomatically(bool on) { m_PlayAutomatically = on ? 1 : 0; }
    bool GetAnimatePhysics() const { return m_AnimatePhysics != 0; }
    void SetAnimatePhysics(bool on);
    int32_t GetCullingType() const { return m_CullingType; }
    void SetCullingType(int32_t type);
    bool IsVisible() const { return m_Visible != 0; }

    // Makes one state per legacy clip of the list, once (none while the list is empty).
    void BuildAnimationStates();
    bool HasBuiltAnimationStates() const { return !m_AnimationStates.empty(); }
    // Builds the states first.
    size_t GetAnimationStateCount();
    AnimationState* GetAnimationStateAtIndex(size_t index);
    AnimationState* FindAnimationStateWithClip(const AnimationClip* clip);
    AnimationState* GetState(const core::string& name);

    // Plays the default clip; false when there is none or it is not in the list.
    bool PlayDefaultAnimation(int mode);
    void Play(AnimationState& state, int mode);
    void CrossFade(AnimationState& state, int playModeFlags, bool clearQueue, float fadeLength);
    AnimationState* QueueCrossFade(AnimationState& state, bool playNow, int playMode, float fadeLength);
    AnimationState* CloneQueuedState(AnimationState& state);
    void Stop();
    bool IsPlaying();
    size_t GetQueueLength() const { return m_Queue.size(); }

    // The per-update step: advances the enabled states to globalTime, starts
    // queued clones and samples when any state contributes.
    void UpdateAnimation(double globalTime);
    void Sample();
    void SetVisible(bool visible);
    void RecomputeVisibility();
    void RefreshCullingRenderers();
    size_t GetCullingRendererCount() const { return m_CullingRenderers.size(); }

    // Weights of the blend over the given states, layer by layer: each state's
    // share of a binding every state listed animates (tests and tools).
    static void CalculateWeights(AnimationState* const* states, size_t count, float* weights);

    // The clip-change callback: a clip that changed keeps its states; one being
    // destroyed (null) is forgotten by every state that played it.
    static void OnClipChanged(AnimationClip* clip, dynamic_array<AnimationState*>& states);
    static void CullingRendererEvent(void* userData, void* renderer, int kind);

    BehaviourListNode& GetManagerNode() { return m_ManagerNode; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    struct QueuedAnimation
    {
        int32_t playMode;
        float fadeLength;
        AnimationState* state;
    };

    AnimationClip* CheckLegacyClip(AnimationClip* clip);
    void ReleaseAnimationStates();
    void DeleteState(size_t index);
    bool IsInStateList(const AnimationState* state) const;
    void ReportNotAttached(const AnimationState& state);
    void UpdateQueuedAnimations(bool& needsSample);
    void GetQueueTimes(int32_t layer, float& allStates, float& layerStates) const;
    void SyncLayer(int32_t layer);
    void SortAnimationStates();
    void ClearCullingRenderers();
    void FreeBoundCurves();

    // Sampling (AnimationSampling.cpp).
    void ValidateBoundCurves();
    void RebindIfDirty();
    void RebuildBindings();
    // One key per curve of the clip: rotations, Euler angles, positions, scales, then floats.
    static void CollectBindingKeys(AnimationClip& clip, BindingKeySet& keys);
    bool UpdateActiveStateCache();
    // The shares of the cached states whose bits the mask has (others 0).
    void CalculateWeightsCached(uint32_t mask, float* weights) const;
    void BlendGeneric();
    void BlendCached();
    void BlendAdditive();
    void WriteTransformValue(const AnimationBoundCurve& bound, int kind, const float* value);

    int32_t m_WrapMode;
    uint8_t m_PlayAutomatically;
    uint8_t m_AnimatePhysics;
    uint8_t m_Visible;
    int32_t m_CullingType;
    dynamic_array<Transform*> m_AnimatedTransforms;
    CullingRenderers m_CullingRenderers;
    dynamic_array<AnimationBoundCurve> m_BoundCurves;
    dynamic_array<AnimationState*> m_AnimationStates;
    AnimationState* m_ActiveStates[kMaxActiveStates];
    int32_t m_ActiveStateCount;
    uint32_t m_DirtyFlags;
    BehaviourListNode m_ManagerNode;
    dynamic_array<int32_t> m_SyncLayers;
    PPtr<AnimationClip> m_Animation;
    dynamic_array<PPtr<AnimationClip>> m_Animations;
    dynamic_array<QueuedAnimation> m_Queue;
    // Set while the update walks the states: removals then only mark states.
    bool m_Updating;
    // Cleared by the destructor: an update that ran a handler deleting this
    // component stops touching it.
    bool* m_AliveFlag;
};
