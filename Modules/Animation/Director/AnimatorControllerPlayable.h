#pragma once
// Plays a runtime animator controller: its parameters, one state machine
// record per layer, and the clip playables of the states each layer is in and
// moving to. The update pass steps the state machines; the process pass
// samples the states' clips with their blend-tree weights, blends the current
// and next state by the transition's weights and the layers over each other
// into the animator's values.
#include <cstdint>
#include <vector>

#include "Modules/Animation/Director/AnimationFlatEvaluation.h"
#include "Modules/Animation/Director/AnimationPlayable.h"
#include "Modules/Animation/StateMachineBehaviourPlayer.h"
#include "Modules/Animation/gaitora/RootMotion.h"
#include "Runtime/BaseClasses/PPtr.h"

class AnimationLayerMixerPlayable;
class RuntimeAnimatorController;
namespace gaitora
{
struct ControllerConstant;
struct StateMachineConstant;
struct StateMachineMemory;
struct ValueArray;
struct ValueArrayMask;
struct ValueArrayWeight;
struct ValueArrayConstant;
}
struct ControllerLayerRuntime;

// The state information of one layer (which: 0 current, 1 next).
struct AnimatorStateInfo
{
    uint32_t m_FullPath = 0;
    uint32_t m_Name = 0;
    uint32_t m_Path = 0;
    uint32_t m_Tag = 0;
    float m_NormalizedTime = 0.0f;
    float m_Length = 0.0f;
    float m_Speed = 1.0f;
    // The speed parameter's value for the state (1 without one).
    float m_SpeedMultiplier = 1.0f;
    bool m_Loop = false;
};

// The transition a layer runs.
struct AnimatorTransitionInfo
{
    uint32_t m_FullPath = 0;
    uint32_t m_UserName = 0;
    uint32_t m_Name = 0;
    bool m_HasFixedDuration = false;
    float m_Duration = 0.0f;
    float m_NormalizedTime = 0.0f;
    bool m_AnyState = false;
};

class AnimatorControllerPlayable : public AnimationPlayable, public IStateMachineBehaviourSender
{
public:
    explicit AnimatorControllerPlayable(RuntimeAnimatorController* controller = nullptr);
    ~AnimatorControllerPlayable() override;
    sr::Class* GetScriptClass() const override { return AnimationScriptClass("AnimatorControllerPlayable"); }

    RuntimeAnimatorController* GetAnimatorController() const;
    // Starts over from each layer's default state with the parameters' defaults.
    void SetAnimatorController(RuntimeAnimatorController* controller);
    // Another controller of the same blob (an override of the same base): the
    // state stays, the bindings are made again.
    void ReplaceAnimatorController(RuntimeAnimatorController* controller);
    // The clip playables take the controller's clips again (its overrides changed).
    void RebindStateClips();
    // Its slot of the playable's reserved word says nothing for the controller playable.
    bool GetReservedFlag() const { return false; }
    // True while the controller has a layer with states.
    bool IsValid() const;
    int32_t GetLayerCount() const;
    // Whether the layer asks for an IK pass: a valid state, the layer there and its IK pass flag set.
    bool LayerHasIKPass(int32_t layer) const;

    // The parameter of `id` (any kind with `type` 0), or null; its slot in `index`.
    bool FindParameter(uint32_t id, uint32_t type, uint32_t& index) const;
    gaitora::ValueArray* GetParameters();

    // Parameter status codes, as bits.
    enum ParameterStatus : int32_t
    {
        kParameterSucceeded = 1,
        kParameterTypeMismatch = 2,
        kParameterDoesNotExist = 4,
        kNoValidState = 8,
    };
    // Bool operations take bool and trigger parameters alike.
    int32_t SetFloat(uint32_t id, float value);
    int32_t SetInteger(uint32_t id, int32_t value);
    int32_t SetBool(uint32_t id, bool value);
    int32_t GetFloat(uint32_t id, float& value);
    int32_t GetInteger(uint32_t id, int32_t& value);
    int32_t GetBool(uint32_t id, bool& value);
    // The layer's weight (the base layer's is 1); -1 for no such layer.
    float GetLayerWeight(int32_t layer) const;
    void SetLayerWeight(int32_t layer, float weight);

    // One step of every layer's state machine: transitions taken, times advanced,
    // consumed triggers reset; the clip playables get their times. `constant`,
    // when not null, is the blob the controller of `controllerID` has this
    // frame, as the caller found it: the lookup of the controller is spared.
    void UpdateStateMachines(float deltaTime, int32_t controllerID = 0, const gaitora::ControllerConstant* constant = nullptr);
    // A valid state at evaluation stage 1 moves to stage 2.
    void CompleteFirstEvaluation();
    // which: 0 current, 1 next (in a transition), 2 the state a finished
    // transition left, 3 the state an interruption left.
    bool GetAnimatorStateInfo(int32_t layer, int32_t which, AnimatorStateInfo& info) const;
    // False (with a warning) for a layer the controller does not have.
    bool ValidateLayerIndex(int32_t layer) const;
    // Asks the layer's state machine to enter the state at its next evaluation
    // (layer -1: the first layer with that state; time -infinity keeps a state
    // already playing as it is).
    bool GotoState(int32_t layer, uint32_t stateID, float normalizedTime, float transitionDuration, float transitionTime);
    bool IsInTransition(int32_t layer) const;
    // False, leaving `info` as it is, outside a transition.
    bool GetAnimatorTransitionInfo(int32_t layer, AnimatorTransitionInfo& info) const;
    int32_t GetCurrentStateIndex(int32_t layer) const;

    // The states' clips' root motion, blended by their weights (the base layer's).
    void ProcessRootMotion(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input,
        AnimationNodeValues& output) override;
    void ProcessAnimation(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input,
        AnimationNodeValues& output) override;
    const gaitora::RootMotionResult& GetRootMotion() const { return m_RootMotion; }
    // The process pass evaluates a flat program of the layers' clips where it
    // can (on by default); off, the playables are walked. Both give the same
    // values: the switch lets the two be compared.
    void SetFlatEvaluation(bool on)
    {
        m_FlatEvaluation = on;
        m_Flat.Forget();
    }
    // At the end of the update pass: the flat program takes the frame's
    // weights while the step's records are in the cache.
    void AnticipateFlatEvaluation();
    // Whether the last process pass went by the flat program.
    bool LastEvaluationWasFlat() const { return m_LastEvaluationFlat; }
    // Process passes the flat program evaluated whole (its layers fused).
    uint32_t WholeFlatEvaluationCount() const { return m_Flat.WholeFrameCount(); }
    // Asks for the lines the passes read of the controller's records, in two
    // steps a while apart: the records its own lines name, then (with those
    // in the cache) what they name.
    void PrefetchRecords() const;
    void PrefetchRecordTargets() const;
    // A layer whose state and motions stay as they were steps only its times
    // (on by default); off, every step evaluates the motions in full. Both give
    // the same results: the switch lets the two be compared.
    void SetSteadySteps(bool on);
    // Whether the layer's last update pass took such a step.
    bool LastStepWasSteady(int32_t layer) const;
    // Whether the last update pass moved the times alone, from each layer's
    // steady record (every layer steady with no transition to test).
    bool LastStepMovedTimesOnly() const { return m_LastStepTimesOnly; }
    void CollectAnimationClips(dynamic_array<AnimationClip*>& clips) override;
    // Each layer's state machine mixer with the layer's last evaluated pose: an
    // interrupted transition's pose playable freezes it.
    void PrepareDefaultPose(AnimatorPlayableDataSet& dataSet, AnimationNodeState& state) override;
    void CollectClipPlayables(dynamic_array<AnimationClipPlayable*>& playables) override;
    void CollectAnimationEvents(dynamic_array<AnimationEventSource>& events, float weight) override;
    void CollectControllerPlayables(dynamic_array<AnimatorControllerPlayable*>& playables) override;
    void AllocateBindings(AnimatorPlayableDataSet& dataSet) override;
    void DeallocateBindings() override;

    // The state machine behaviours: one copy per playable of each (one shared
    // instance for a class marked shared between animators).
    bool CreateStateMachineBehaviours();
    void DestroyStateMachineBehaviours();
    bool IsSenderAlive() const override { return !m_Released && IsValid() && m_BoundConstant != nullptr; }
    // Its animator let it go while it was sending messages: it sends no more.
    void MarkReleased() { m_Released = true; }
    bool HasStateMachineBehaviours() const override { return !m_Behaviours.empty(); }
    // The state machines step on the main thread when behaviours hear of them
    // or the controller is not multi-threaded (not to be prepared on a worker).
    bool StepsOnMainThread() const { return HasStateMachineBehaviours() || !IsEligibleForThreadedPrepare(); }
    const dynamic_array<int32_t>& GetStateMachineBehaviours() const override { return m_Behaviours; }
    const StateMachineBehaviourVectorDescription* GetStateMachineBehaviourVectorDescription() const override;
    StateMachineBehaviourPlayer& GetBehaviourPlayer() { return m_BehaviourPlayer; }
    // Sends the state messages of `mask` that the last step reported, for every
    // layer (-1) or one; false when no behaviour method ran.
    bool FireBehaviourMessages(uint32_t mask, int32_t layer);
    // Connects, leaving both playables' inputs-changed marks clear.
    static void ConnectAnimationPlayables(Playable* source, Playable* destination, int sourcePort, int destinationPort);

private:
    const gaitora::ControllerConstant* Constant() const;
    // The parameter's slot when it has one of the two types; its status otherwise.
    int32_t ParameterSlot(uint32_t id, uint32_t type, uint32_t otherType, uint32_t& slot);
    // Builds the layers' state machines and private trees from the controller's
    // blob; nothing while they stand for the current blob.
    void BindController(const gaitora::ControllerConstant* constant);
    void ReleaseRuntime();
    inline AnimationClipPlayable* ClipPlayable(ControllerLayerRuntime& layer, int slot, int32_t clipID);
    AnimationClipPlayable* MakeClipPlayable(ControllerLayerRuntime& layer, int slot, int32_t clipID);
    void BuildLayerTree(ControllerLayerRuntime& layer, uint32_t index);
    // The layer mixer's input weights from the layers' weights and states.
    void UpdateLayerWeights();
    // What a steady step of a layer reads and writes, in one line: made after
    // a step that kept the state, its motions and their weights, outside any
    // transition, in a state with none to test. While every layer has one and
    // the float parameters keep their bits, a step moves the times from these
    // records alone; whatever else may change a layer's step clears them.
    struct alignas(64) SteadyLayer
    {
        static constexpr int kClips = 5;
        // Null for a layer that plays nothing (it never steps).
        gaitora::StateMachineMemory* memory = nullptr;
        AnimationClipPlayable* clips[kClips] = {};
        // The state's speed and its motions' length, as the step reads them.
        float speed = 0.0f;
        float length = 1.0f;
        uint8_t clipCount = 0;
        bool loop = false;
        bool ready = false;
    };
    void ForgetSteadyLayers();
    // The steady record of a layer after its full step.
    void NoteSteadyLayer(ControllerLayerRuntime& r, SteadyLayer& steady, bool entered);
    bool SameSteadyParameters() const;
    void KeepSteadyParameters();
    // The times of every layer from its steady record; false (nothing
    // changed) when a layer has none.
    bool StepSteadyLayers(float deltaTime);
    // Whether a frame reads the layer mixer and the layers' weights: not
    // while the flat program keeps them, unless the root motion (last frame's
    // was not the cleared one) blends through the mixer.
    bool ReadsLayerMixer() const { return !m_Flat.LayersKept() || !m_RootMotionCleared; }
public:
    // The bytes from the object's start that a frame reads: what only
    // behaviours, a full blend tree evaluation or root motion read comes
    // last, left out of a frame without root motion. Reads nothing of the object.
    size_t FrameBytes(bool rootMotion) const
    {
        const char* end = rootMotion ? reinterpret_cast<const char*>(this + 1) : reinterpret_cast<const char*>(&m_BehaviourPlayer);
        return size_t(end - reinterpret_cast<const char*>(this));
    }
private:
    bool PrepareFlatEvaluation(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input,
        const AnimationNodeValues& output);
    // The private tree's objects live in the arena while it has room.
    template<class T, class... Args>
    T* NewPrivate(Args&&... args);
    template<class T>
    void DeletePrivate(T* object);

    // What both passes read of the controller playable comes first (its first
    // line beside the base's is what the begin passes prefetch), a steady
    // frame's in three lines; the arena, the flat program and what only a
    // binding or behaviours read follow.
    PPtr<RuntimeAnimatorController> m_Controller;
    dynamic_array<int32_t> m_Behaviours = dynamic_array<int32_t>(kMemDynamicArray);
    bool m_Released = false;
    // A layer may still be at its first evaluation.
    bool m_FirstEvaluationPending = false;
    // Set while the record holds the cleared result: a frame without root
    // motion leaves it unwritten.
    bool m_RootMotionCleared = false;
    bool m_FlatEvaluation = true;
    bool m_SteadySteps = true;
    bool m_LastEvaluationFlat = false;
    // The last step left the layers' weights as it found them.
    bool m_StepKeptWeights = false;
    bool m_LastStepTimesOnly = false;
    // Bit i: layer i (below 32) plays a state. The process passes weigh the
    // layers by it without reading the layers' records.
    uint32_t m_PlayingLayers = 0;
    // The bound layers (as many as m_Layers holds).
    uint32_t m_LayerCount = 0;
    const gaitora::ControllerConstant* m_BoundConstant = nullptr;
    gaitora::ValueArray* m_Parameters = nullptr;
    // A steady step reads the parameters' floats (where m_Parameters keeps
    // them), the bits the steady records were made under (while kept) and
    // the records, one per layer; both arrays are made with the binding.
    const float* m_FloatParameters = nullptr;
    uint32_t* m_SteadyParameters = nullptr;
    SteadyLayer* m_SteadyLayers = nullptr;
    // Blends the layers' state machine mixers.
    AnimationLayerMixerPlayable* m_LayerMixer = nullptr;
    uint32_t m_FloatParameterCount = 0;
    bool m_SteadyParametersKept = false;
    // The base layer's state index (as its record holds it), read every update pass.
    int32_t m_BaseStateIndex = -1;
    // The controller's own lists come from the arena too while it is bound.
    AnimationPlayableVector<AnimationFlatLayerSource> m_FlatSources = MakeVector<AnimationFlatLayerSource>();
    AnimationPlayableVector<float> m_LayerWeights = MakeVector<float>();
    AnimationPlayableVector<ControllerLayerRuntime*> m_Layers = MakeVector<ControllerLayerRuntime*>();
    AnimationPlayableVector<uint8_t> m_TriggerScratch = MakeVector<uint8_t>();
    // The layers' runtimes, state machine records, private playables, their
    // binding records and the lists the passes read, made together when the
    // controller is bound (the first block sized for all of it).
    AnimationPlayableArena m_Arena{8192};
    AnimationFlatProgram m_Flat;
    StateMachineBehaviourPlayer m_BehaviourPlayer{this};
    AnimatorPlayableDataSet* m_DataSet = nullptr;
    // Read by a full evaluation of a blend tree only (the trees keep a pointer to it).
    std::vector<float> m_ClipLengths;
    gaitora::RootMotionResult m_RootMotion;
};
