#pragma once
// Animator: plays an animator controller on its game object's hierarchy. Each
// frame (the director's animation stages through the animator's playable
// output, or UpdateAnimators for a caller with its own clock) an enabled
// animator runs its update pass (its controller playable steps the layers'
// state machines with its parameters; the transitions its triggers enable are
// taken and consume them), sends the clip events the states passed as
// messages to its game object, then its process pass (the playables evaluate
// into its values) and writes the values to the transforms and properties its
// controller bindings tie them to.
#include <cstdint>

#include "Modules/Animation/Director/AnimationStreamHandles.h"
#include "Modules/Animation/ObjectLinkList.h"
#include "Runtime/Animation/CullingRenderers.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Director/Core/PlayableHandle.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

class RuntimeAnimatorController;
class Transform;
class AnimationClip;
namespace gaitora { struct ControllerConstant; struct StateConstant; struct StateMachineConstant; struct AvatarConstant; struct SkeletonPose; }
struct AnimatorPlayback;
struct TransformHierarchy;

// What skin matrices read of an animator: its avatar and, with the hierarchy
// optimised away, its global skeleton pose (this frame's when `poseWritten`).
struct AnimatorSkinningPose
{
    const gaitora::AvatarConstant* avatar = nullptr;
    const gaitora::SkeletonPose* globalPose = nullptr;
    bool poseWritten = false;
};
class AnimatorControllerPlayable;

class AnimationPlayableOutput;

// An output that drives an animator: its handle, its source playable when it
// was bound (null without one) and its sort order (never negative).
struct AnimatorOutputBinding
{
    HPlayableOutput output;
    HPlayable source;
    int32_t sortOrder = 0;

    AnimationPlayableOutput* Resolve() const;
};

class Animator : public Behaviour
{
    DECLARE_OBJECT_CLASS(Animator, Behaviour)
public:
    // Parameter status codes of Set and Reset, as bits.
    enum Status : int32_t
    {
        kNothingDone = 0,
        kSucceeded = 1,
        kParameterTypeMismatch = 2,
        kParameterMissing = 4,
        kNoValidState = 8,
        kControlledByCurve = 16,
        kNoBoundOutput = 64,
    };
    // Busy while sending clip events: a receiver's own calls into the animator wait.
    enum BusyFlags : uint32_t
    {
        kInIKPass = 0x4,
        kFiringEvents = 0x8,
        // Sending state machine behaviour messages: a playback released meanwhile
        // is kept until the messages end (its playable is on the stack).
        kSendingStateMessages = 0x20,
    };

    Animator(MemLabelId label, ObjectCreationMode mode);
    ~Animator() override;
    void CleanupBeforeDestroy() override;

    void Reset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void JoinUpdateManagers() override;
    void LeaveUpdateManagers() override;
    void Deactivate(int mode) override;
    // The renderers under the animator watched again (an active game object only).
    void UpdateVisibilityRegistration();

    RuntimeAnimatorController* GetRuntimeAnimatorController() const;
    // Starts over from the controller's default state with every trigger cleared.
    void SetRuntimeAnimatorController(RuntimeAnimatorController* controller);
    // True while a controller with states is bound.
    bool HasBoundPlayables() const;

    // Parameters by id (the hash of their name); bool operations take bool and
    // trigger parameters alike. Gets leave the value at 0 unless they succeed.
    int32_t SetFloat(uint32_t id, float value);
    int32_t SetInteger(uint32_t id, int32_t value);
    int32_t SetBool(uint32_t id, bool value);
    int32_t GetFloat(uint32_t id, float& value);
    int32_t GetInteger(uint32_t id, int32_t& value);
    int32_t GetBool(uint32_t id, bool& value);
    // -1 without a controller playable.
    float GetLayerWeight(int32_t layer);
    void SetLayerWeight(int32_t layer, float weight);
    bool IsInTransition(int32_t layer);
    // `which`: 0 the current state, 1 the next one.
    bool GetAnimatorStateInfo(int32_t layer, int32_t which, struct AnimatorStateInfo& info);
    bool GetAnimatorTransitionInfo(int32_t layer, struct AnimatorTransitionInfo& info);
    // Every controller playable goes to the state (layer -1: the first layer
    // that has it) at its next evaluation.
    void Play(uint32_t stateHash, int32_t layer, float normalizedTime);
    int32_t SetTrigger(uint32_t id);
    int32_t ResetTrigger(uint32_t id);
    bool IsTriggerSet(uint32_t id) const;
    // Logs the message for a status of Set or Reset that is not success.
    void ReportParameterStatus(int32_t status, const char* parameter) const;

    // The playing state's name hash (0 before the first update) and its normalized time.
    uint32_t GetCurrentStateNameHash() const;
    float GetCurrentStateTime() const;

    // One frame of `deltaTime` seconds: both passes and the writes.
    void UpdateAnimator(float deltaTime);
    // The director's halves of a frame: the update pass with the clip events it
    // passed, and the process pass with the scene writes.
    void RunUpdatePass(float deltaTime);
    void RunProcessPass();
    // The same for a batch of animators: each pass runs as one job per animator
    // on the engine's job workers, and a generic animator's transforms are
    // written by jobs (one per hierarchy); what reaches script code or other
    // components (root motion, clip events, the property writes, a humanoid's
    // skeleton) runs on the main thread in batch order.
    static void RunUpdatePasses(Animator* const* animators, size_t count, float deltaTime);
    // The same with the frame's real delta for the animators of update mode 2 (unscaled time).
    static void RunUpdatePasses(Animator* const* animators, size_t count, float deltaTime, float unscaledDeltaTime);
    static void RunProcessPasses(Animator* const* animators, size_t count);
    // The playable that plays the controller (null without one with states).
    AnimatorControllerPlayable* GetControllerPlayable();
    // An override of the same base (or its clips) changed: the playback is made
    // again around the controller playable, whose state stays.
    void OnOverrideClipsChanged();
    // The controller's curves bound to the scene, and the avatar's nodes in the
    // scene; both built on demand, null while the animator plays nothing.
    const struct ControllerBindings* GetGenericBindings();
    const struct AvatarTransformBindings* GetAvatarBindings();

    // The outputs of graphs that drive this animator: an output is bound while
    // it targets the animator; the animation playables they feed are evaluated
    // after the controller's, each by its output's weight.
    void BindOutput(AnimationPlayableOutput& output);
    void UnbindOutput(AnimationPlayableOutput& output);
    void OnOutputSourceChanged(AnimationPlayableOutput& output, int sourcePort);
    const dynamic_array<AnimatorOutputBinding>& GetBoundOutputs() const { return m_BoundOutputs; }
    AnimationStreamHandles& GetStreamHandles() { return m_StreamHandles; }
    // Objects linked to this animator hear of the clips it binds changing.
    ObjectLinkList& GetLinkList() { return m_LinkList; }

    // Root motion: applied to the animator's transform when set; the last
    // update pass's delta and velocities in the parent's space either way.
    bool GetApplyRootMotion() const { return m_ApplyRootMotion != 0; }
    void SetApplyRootMotion(bool apply) { m_ApplyRootMotion = apply ? 1 : 0; }
    Vector3f GetDeltaPosition() const;
    Quaternionf GetDeltaRotation() const;
    Vector3f GetVelocity() const;
    Vector3f GetAngularVelocity() const;

    // The rig's description; the playback is built again with it.
    void SetAvatar(Object* avatar)
    {
        m_Avatar = PPtr<Object>(avatar);
        ReleaseRuntime();
    }
    Object* GetAvatar() const { return m_Avatar; }
    // Indices of the bones named by the hashes in the avatar's skeleton, for a
    // skinned mesh the animator drives; only an animator whose hierarchy is
    // optimised away answers. The first name the skeleton lacks ends the
    // search with an error; the indices after it are left as they are.
    bool GetSkinBoneIndices(const uint32_t* nameIDs, uint32_t count, int32_t* indices);
    // Read by skinning jobs: makes no playback.
    AnimatorSkinningPose GetSkinningPose() const;
    bool HasTransformHierarchy() const { return m_HasTransformHierarchy != 0; }
    void SetHasTransformHierarchy(bool keep) { m_HasTransformHierarchy = keep ? 1 : 0; }

    // 0 always animates; 1, while no renderer under the animator is visible,
    // steps the state machines and writes nothing; 2 then runs nothing (the
    // sources of its bound outputs pause) and catches up once when a renderer
    // comes into view. The renderers are watched from the next registration
    // (a change of mode, activation, a renderer added to the animator's object).
    int32_t GetCullingMode() const { return m_CullingMode; }
    void SetCullingMode(int32_t mode);
    bool IsVisible() const { return m_Visible; }
    int32_t GetUpdateMode() const { return m_UpdateMode; }
    // The graph that runs the animator's passes while it is enabled.
    HPlayableGraph GetGraph() const { return m_Graph; }
    // 0 normal, 1 physics-synchronous, 2 unscaled time (others give 0); the
    // animator's graph takes it when the animator is next enabled, as the stored
    // field does at load.
    void SetUpdateMode(int32_t mode) { m_UpdateMode = mode >= 0 && mode <= 2 ? mode : 0; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // The passes' note of what the process pass's jobs need of an animator
    // whose update end took its preparation, kept in batch order so that the
    // process pass finds it without reading the playbacks: the hierarchy its
    // write job writes, and whether its graph may read the scene.
    // `endedInJob`: its update job took the end.
    struct ProcessNote
    {
        TransformHierarchy* hierarchy = nullptr;
        bool readsScene = false;
        bool endedInJob = false;
    };
private:
    // Invisible under a culling mode: the process pass is skipped.
    bool Culled() const { return m_CullingMode != 0 && !m_Visible; }
    void ReleaseRenderers();
    void SetVisible(bool visible);
    // Pauses the sources of the bound outputs while culled under mode 2, plays them otherwise.
    void ApplyCullingToOutputs();
    static void OnRendererEvent(void* userData, void* renderer, int kind);

    const gaitora::ControllerConstant* Constant() const;
    // The first layer's state machine; null without one.
    const gaitora::StateMachineConstant* StateMachine() const;
    // The controller playable, bindings and evaluation records of the bound
    // controller, made when first needed; `constant` is Constant(), when known.
    AnimatorPlayback* Playback();
    AnimatorPlayback* Playback(const gaitora::ControllerConstant* constant);
    void ReleaseRuntime();
    void ReleaseBoundOutputs();
    // Out of the frame's list of enabled animators.
    void LeaveActiveList();
    // The parameter's bool slot when `id` names a trigger, else -1.
    int32_t TriggerSlot(uint32_t id) const;
    void FireCollectedEvents();
    // A pass's halves: the main thread's preparation (false: nothing to run),
    // the job, and the main thread's end.
    bool BeginUpdatePass(float deltaTime);
    // The preparation past the object's own reads: on the main thread, or
    // (`InJob`) in the job when it needs nothing of the main thread (false:
    // the main thread takes it after the jobs, and the job ran nothing).
    bool FinishUpdatePreparation(AnimatorPlayback& p);
    bool FinishUpdatePreparationInJob(AnimatorPlayback& p);
    void UpdatePassJob();
    // True when it took the job's preparation of the process pass.
    bool EndUpdatePass(uint64_t serial, ProcessNote& note);
    // The end in the job when none of it needs the main thread (no root
    // motion, events, behaviours or culling): true when it took it.
    bool EndUpdatePassInJob(AnimatorPlayback& p, uint64_t serial, ProcessNote& note);
    // The process pass's preparation as the update job sees it (see BeginProcessPass).
    void PrepareProcessPass(AnimatorPlayback& p) const;
    bool BeginProcessPass();
    void ProcessPassJob();
    void EndProcessPass();
    // A process pass's end taken by its job, which wrote the transforms: the
    // hierarchy the main thread queues for dispatch (null: none).
    struct ProcessEnd
    {
        TransformHierarchy* queue = nullptr;
        bool ended = false;
    };
    void EndProcessPassInJob(AnimatorPlayback& p, ProcessEnd& end);
    // The process jobs with the transform writes of generic animators with
    // their hierarchy (one job per hierarchy at a time).
    static void RunProcessJobs(dynamic_array<Animator*>& ready, const dynamic_array<ProcessNote>& notes, dynamic_array<ProcessEnd>& ends);
    // The main thread's halves of the passes read each animator's records,
    // last written by the workers: the records of the animators some places
    // on are asked for ahead of the loop at `i`, so that their misses overlap.
    enum class PassHalf { kBeginUpdate, kEndUpdate, kBeginProcess, kEndProcess };
    static void PrefetchAhead(Animator* const* animators, size_t count, size_t i, PassHalf half);
    // The same for a pass's jobs, item `i` of `count`; the thread runs the
    // `ahead` items after it next.
    static void PrefetchJobAhead(Animator* const* animators, size_t count, size_t i, uint32_t ahead, bool process);
    void WriteTransformsInJob();
    // Tells the scripts of the IK pass of `layer` when the layer has one, then applies the goals again.
    void RunIKPass(int32_t layer);
    void SendBuiltinRootMotion(Transform& root, const struct AnimatorRootMotionResults& motion);
    void ApplyRootMotion(Transform& root, const struct AnimatorRootMotionResults& motion);
    // The clip's events between the two unwrapped times; false when a receiver
    // destroyed the animator or took away its clip, controller or state.
    bool FireEvents(const AnimationClip& clip, float from, float to, bool loop, float weight = 1.0f, bool fireAtPassStart = true);
    // Runs `send` with the behaviour-message busy flag and the no-immediate-destroy
    // restriction; a playback released meanwhile goes afterwards. False when the
    // animator went.
    template<class F>
    bool SendStateMessages(F&& send);

    PPtr<Object> m_Avatar;
    PPtr<RuntimeAnimatorController> m_Controller;
    int32_t m_CullingMode;
    int32_t m_UpdateMode;
    uint8_t m_ApplyRootMotion;
    uint8_t m_LinearVelocityBlending;
    uint8_t m_HasTransformHierarchy;
    uint8_t m_AllowConstantClipSamplingOptimization;
    uint8_t m_KeepAnimatorControllerStateOnDisable;

    // The playback of the bound controller; the state index (the first
    // layer's) reads -1 before the first update.
    AnimatorPlayback* m_Runtime = nullptr;
    AnimatorPlayback* m_RetiredRuntime = nullptr;
    // The controller playable kept for the next playback by OnOverrideClipsChanged.
    AnimatorControllerPlayable* m_KeptControllerPlayable = nullptr;
    int32_t m_StateIndex = -1;
    uint32_t m_BusyFlags = 0;
    bool m_InManager = false;
    // In the frame's list of enabled animators.
    bool m_Listed = false;
    // The graph that runs the animator's passes while it is enabled.
    HPlayableGraph m_Graph;
    AnimatorOutputBinding* FindBoundOutput(AnimationPlayableOutput& output);
    dynamic_array<AnimatorOutputBinding> m_BoundOutputs = dynamic_array<AnimatorOutputBinding>(kMemAnimation);
    // The renderers under the animator whose visibility it follows.
    CullingRenderers m_CullingRenderers;
    bool m_Visible = false;
    AnimationStreamHandles m_StreamHandles;
    // To the avatar's and the controller's link lists; objects linked to this animator.
    ObjectLink m_AvatarLink;
    ObjectLinkList m_ControllerLinks;
    ObjectLinkList m_LinkList;
};

// Advances every enabled animator by one frame, in the order they were enabled.
void UpdateAnimators(float deltaTime);
// Where the batches' passes spend their time (nanoseconds, summed over the
// batches while set): a benchmark's breakdown of a frame.
struct AnimatorPassTimes
{
    enum Phase { kUpdateBegin, kUpdateJobs, kUpdateEnd, kProcessBegin, kProcessJobs, kProcessEnd, kPhaseCount };
    uint64_t ns[kPhaseCount] = {};
};
void SetAnimatorPassTimes(AnimatorPassTimes* times);
// How many animators take part in the frame's update.
size_t GetActiveAnimatorCount();

template<class TransferFunction>
void Animator::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (requires { transfer.DeclareVersion(3); })
        transfer.DeclareVersion(3);
    transfer.Transfer(m_Avatar, "m_Avatar");
    transfer.Transfer(m_Controller, "m_Controller");
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(m_CullingMode, "m_CullingMode");
        // Stored before version 3: a physics-step flag where the update mode is now.
        bool oldForm = false;
        if constexpr (requires { transfer.StoredVersionAtMost(2); })
            if (transfer.StoredVersionAtMost(2))
            {
                bool animatePhysics = false;
                transfer.Transfer(animatePhysics, "m_AnimatePhysics");
                m_UpdateMode = animatePhysics ? 1 : 0;
                oldForm = true;
            }
        if (!oldForm)
            transfer.Transfer(m_UpdateMode, "m_UpdateMode");
        transfer.Transfer(m_ApplyRootMotion, "m_ApplyRootMotion");
        transfer.Transfer(m_LinearVelocityBlending, "m_LinearVelocityBlending");
        transfer.Align();
        transfer.Transfer(m_HasTransformHierarchy, "m_HasTransformHierarchy");
        transfer.Transfer(m_AllowConstantClipSamplingOptimization, "m_AllowConstantClipSamplingOptimization");
        transfer.Transfer(m_KeepAnimatorControllerStateOnDisable, "m_KeepAnimatorControllerStateOnDisable");
        transfer.Align();
    }
}
