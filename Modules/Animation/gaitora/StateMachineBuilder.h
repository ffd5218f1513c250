/*
 * Each factory method places one record in the allocator and links it to records made earlier, so
 * a machine is built from the leaves up: clip trees go into states, conditions into transitions,
 * and both into the machine. Links between states are indices into the list given to the machine,
 * which lets transitions be attached after the states exist. The mixers stand at the other end:
 * the evaluation fetches a current or next motion mixer, feeds it a tree and times, and sets blend
 * weights that stay readable in plain arrays. A finished transition copies the next motion mixer
 * over the current one.
 */
#pragma once
// Builds state machine constants at run time in one chained allocator, released
// with the builder: for controllers made from code and for tests. Also a plain
// mixer pair that keeps the weights an evaluation sets, without playables.
#include <cmath>
#include <initializer_list>
#include <new>
#include <vector>

#include "Modules/Animation/gaitora/StateMachineEvaluation.h"

namespace gaitora
{
class StateMachineBuilder
{
    memory::ChainedAllocator m_Own{8192, kMemAnimation};

public:
    // Records from the builder's own allocator, or from one that outlives it (an asset's).
    RuntimeBaseAllocator& allocator;
    StateMachineBuilder() : allocator(m_Own) {}
    explicit StateMachineBuilder(RuntimeBaseAllocator& target) : allocator(target) {}
    // A copy would still refer to the first builder's m_Own and would hand out records that vanish
    // with it.
    StateMachineBuilder(const StateMachineBuilder&) = delete;
    StateMachineBuilder& operator=(const StateMachineBuilder&) = delete;

    // At least 8, and what the type asks for (the vector records ask for 16).
    template<class T>
    static constexpr size_t Alignment()
    {
        return alignof(T) > 8 ? alignof(T) : 8;
    }
    template<class T>
    T* New()
    {
        // The record is value-initialized, so the methods below set just the fields that differ
        // from the defaults. Nothing in the builder runs a record's destructor.
        return new (allocator.Allocate(sizeof(T), Alignment<T>())) T();
    }
    template<class T>
    BlobArray<T> Array(std::initializer_list<T> items)
    {
        return Array(std::vector<T>(items));
    }
    template<class T>
    BlobArray<T> Array(const std::vector<T>& items)
    {
        BlobArray<T> a;
        a.count = (uint32_t)items.size();
        T* p = AllocateArray<T>(allocator, items.size(), Alignment<T>());
        for (size_t i = 0; i < items.size(); ++i)
            new (&p[i]) T(items[i]);
        a.data = p;
        return a;
    }
    template<class T>
    BlobArray<OffsetPtr<T>> Pointers(const std::vector<T*>& items)
    {
        BlobArray<OffsetPtr<T>> a;
        a.count = (uint32_t)items.size();
        OffsetPtr<T>* p = AllocateArray<OffsetPtr<T>>(allocator, items.size(), Alignment<OffsetPtr<T>>());
        for (size_t i = 0; i < items.size(); ++i)
        {
            // Each slot is constructed in its final memory and assigned there, so a pointer stored
            // relative to its own address comes out right; filling a temporary and copying its
            // bytes would not give that.
            new (&p[i]) OffsetPtr<T>();
            p[i] = items[i];
        }
        a.data = p;
        return a;
    }

    // A tree of one clip; its length comes from the animation set, times the scale.
    BlendTreeConstant* Clip(uint32_t clip, float timeScale = 1.0f)
    {
        BlendTreeNodeConstant* node = New<BlendTreeNodeConstant>();
        node->m_ClipID = clip;
        node->m_Duration = timeScale;
        BlendTreeConstant* tree = New<BlendTreeConstant>();
        tree->m_NodeArray = Pointers(std::vector<BlendTreeNodeConstant*>{node});
        return tree;
    }
    // A state playing one tree on synchronized layer 0.
    StateConstant* State(uint32_t nameID, BlendTreeConstant* tree)
    {
        StateConstant* state = New<StateConstant>();
        // One ID fills all three fields, so a lookup finds the state whichever of them it
        // compares.
        state->m_NameID = state->m_PathID = state->m_FullPathID = nameID;
        // Without a tree the state still gets an index entry, -1: UpdateState walks this array to
        // reach the layer mixers, and an empty array would leave the state's times and events
        // unreported.
        if (tree != nullptr)
        {
            state->m_BlendTreeConstantIndexArray = Array<int32_t>({0});
            state->m_BlendTreeConstantArray = Pointers(std::vector<BlendTreeConstant*>{tree});
        }
        else
            state->m_BlendTreeConstantIndexArray = Array<int32_t>({-1});
        return state;
    }
    // The threshold matters for int and float parameters; EvaluateCondition does not read it for
    // bools and triggers.
    ConditionConstant* Condition(uint32_t mode, uint32_t parameter, float threshold = 0.0f)
    {
        ConditionConstant* c = New<ConditionConstant>();
        c->m_ConditionMode = mode;
        c->m_EventID = parameter;
        c->m_EventThreshold = threshold;
        return c;
    }
    // The destination is a state's index in the list given to Machine, or kSelectorStateEncoding
    // plus a selector's index. With neither conditions nor an exit time set, CheckTransition does
    // not fire the transition.
    TransitionConstant* Transition(uint32_t destination, float duration, std::vector<ConditionConstant*> conditions = {})
    {
        TransitionConstant* t = New<TransitionConstant>();
        t->m_DestinationState = destination;
        t->m_TransitionDuration = duration;
        t->m_ConditionConstantArray = Pointers(conditions);
        return t;
    }
    // Replaces the whole list. Its order is the priority: the search takes the first transition
    // that fires.
    void SetTransitions(StateConstant* state, std::vector<TransitionConstant*> transitions)
    {
        state->m_TransitionConstantArray = Pointers(transitions);
    }
    // A state's place in the list is the index transitions use. State 0 is also where an
    // out-of-range index or an unresolved selector path ends up.
    StateMachineConstant* Machine(std::vector<StateConstant*> states, std::vector<TransitionConstant*> anyState = {},
        std::vector<SelectorStateConstant*> selectors = {})
    {
        StateMachineConstant* sm = New<StateMachineConstant>();
        sm->m_StateConstantArray = Pointers(states);
        sm->m_AnyStateTransitionConstantArray = Pointers(anyState);
        sm->m_SelectorStateConstantArray = Pointers(selectors);
        sm->m_SynchronizedLayerCount = 1;
        return sm;
    }
    // Parameters of the given kinds with IDs 1, 2, ...
    ValueArrayConstant* Parameters(std::initializer_list<uint32_t> kinds)
    {
        std::vector<ValueConstant> values;
        // Next free slot of each value array, indexed by kind, so kinds must stay below 10.
        uint32_t counts[10] = {};
        uint32_t id = 1;
        for (uint32_t kind : kinds)
        {
            // Triggers keep their own type but share the bool array. For float, bool, trigger,
            // float the entries get IDs 1 to 4 and slots 0, 0, 1, 1.
            const uint32_t array = kind == kTriggerType ? kBoolType : kind;
            values.push_back(ValueConstant{id++, kind, counts[array]++});
        }
        ValueArrayConstant* constant = New<ValueArrayConstant>();
        constant->m_ValueArray = Array(values);
        return constant;
    }
};

// A motion mixer of one clip input and the default-values input, weighted by the
// blend tree's leaves. Clip lengths come from a table by clip ID (1 s without one).
class WeightMotionMixer final : public StateMotionMixer
{
public:
    // Input 0 is the clip, input 1 the default values.
    float weights[2] = {0.0f, 0.0f};
    const BlendTreeConstant* tree = nullptr;
    float motionTime = 0.0f;
    // Borrowed, not owned: the table must live as long as the mixer is evaluated.
    const std::vector<float>* clipLengths = nullptr;

    static float ClipLength(const void* table, uint32_t clip)
    {
        const std::vector<float>* lengths = static_cast<const std::vector<float>*>(table);
        return lengths != nullptr && clip < lengths->size() ? (*lengths)[clip] : 1.0f;
    }

    int GetInputCount() const override { return 2; }
    float GetInputWeight(int index) const override { return index >= 0 && index < 2 ? weights[index] : -1.0f; }
    // An index out of range or a negative weight is ignored and the old weight stays.
    void SetInputWeight(int index, float weight) override
    {
        if (index >= 0 && index < 2 && weight >= 0.0f)
            weights[index] = weight;
    }
    void BindBlendTree(const BlendTreeConstant* t, const StateConstant&, const AnimationSet*) override
    {
        if (t != nullptr)
            tree = t;
    }
    void EvaluateMotionWeights(const BlendTreeConstant& t, const StateConstant&, BlendTreeInput& input,
        BlendTreeOutput& output, BlendTreeWorkspace& workspace, const StateMachineInput&, bool, float) override
    {
        EvaluateBlendTree(t, input, output, workspace, clipLengths, &ClipLength);
        // The whole capacity is summed, not just the leaves of this tree. Leaves of 0.25 and 0.75
        // give the clip input weight 1.
        float sum = 0.0f;
        for (uint32_t i = 0; i < output.m_Capacity; ++i)
            sum += output.m_Leaves[i].m_Weight;
        weights[0] = sum;
    }
    bool SetMotionTimes(float, float, bool, float time, float, float) override
    {
        motionTime = time;
        // UpdateState takes this as "the motion is active" and uses it to decide on the
        // default-values input.
        return weights[0] > 0.0f;
    }
    void UseDefaultValues(bool on) override { weights[1] = on ? 1.0f : 0.0f; }
};

class WeightStateMachineMixer final : public StateMachineMixer
{
public:
    // Slot 0 plays the current state, slot 1 the next one.
    WeightMotionMixer motions[2];
    float weights[3] = {1.0f, 0.0f, 0.0f};
    const std::vector<float>* clipLengths = nullptr;
    bool currentEmpty = false;
    int captures = 0;

    void SetInputWeight(int index, float weight) override
    {
        if (index >= 0 && index < 3 && weight >= 0.0f)
            weights[index] = weight;
    }
    StateMotionMixer* GetMotionMixer(bool next) override
    {
        WeightMotionMixer& mixer = motions[next ? 1 : 0];
        // Passed on at each fetch because PromoteNextMotions replaces slot 1 with a fresh mixer
        // that has no table.
        mixer.clipLengths = clipLengths;
        return &mixer;
    }
    void CaptureInterruptedPose(bool, bool empty) override
    {
        // No pose is stored; the count and the flag let a test see that an interruption asked for
        // a capture.
        ++captures;
        currentEmpty = empty;
    }
    bool IsCurrentMotionsEmpty() const override { return currentEmpty; }
    void SetPoseCapturePending() override {}
    void PromoteNextMotions() override
    {
        motions[0] = motions[1];
        motions[1] = WeightMotionMixer();
        // The current slot now holds real motions, so an empty captured pose no longer describes
        // it.
        currentEmpty = false;
    }
};

// A behaviour player with no behaviours whose sender stays alive.
class SilentBehaviourPlayer final : public StateMachineBehaviourPlayer
{
public:
    // Set to false to make the evaluation stop as if the sender were destroyed.
    bool alive = true;
    std::vector<uint32_t> messages;
    bool IsSenderAlive() const override { return alive; }
    // True, like IsMainThreadOnly, so that ResolveDestination sends its selector messages here and
    // they can be read back from the list.
    bool HasBehaviours() const override { return true; }
    bool IsMainThreadOnly() const override { return true; }
    bool FireStateMachineMessage(uint32_t, uint32_t, uint32_t message) override
    {
        messages.push_back(message);
        return false;
    }
};
}
