// State machines: the records and their creation, the look-ups and the
// validator, and evaluation: exit times, conditions, transitions with their
// progress and events, interruption, requests, selectors.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "Modules/Animation/gaitora/ControllerMemory.h"
#include "Modules/Animation/gaitora/StateMachineBuilder.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"

using namespace gaitora;

namespace
{
// The first four values are parameter IDs, the last three state IDs. The type list given to
// b.Parameters carries no IDs, so kSpeed to kCount have to stay in the order of that list: float,
// bool, trigger, int.
enum : uint32_t
{
    kSpeed = 1,   // float
    kFlag = 2,    // bool
    kGo = 3,      // trigger
    kCount = 4,   // int
    kA = 100,
    kB = 200,
    kC = 300,
};

// Members are initialised in the order they are declared, so the builder and the heap have to come
// before the parameters, values and states made from them. A test first gives the states their
// transitions, then calls Start once to build the machine and its records, and then calls Step
// once per frame, changing parameters in between.
class StateMachineTest : public ::testing::Test
{
protected:
    StateMachineBuilder b;
    memory::HeapAllocator heap{kMemAnimation};
    ValueArrayConstant* parameters = b.Parameters({kFloatType, kBoolType, kTriggerType, kInt32Type});
    ValueArray* values = CreateValueArray(parameters, heap);
    StateConstant* a = b.State(kA, b.Clip(0, 1.0f));
    StateConstant* s = b.State(kB, b.Clip(1, 1.0f));
    StateConstant* c = b.State(kC, b.Clip(2, 2.0f));
    StateMachineConstant* sm = nullptr;
    StateMachineMemory* mem = nullptr;
    StateMachineOutput* out = nullptr;
    StateMachineWorkspace* ws = nullptr;
    // One byte per bool slot. Triggers are stored among the bools, so kFlag and kGo together need
    // two entries, and a trigger's slot index is valid here as well as in m_BoolValues.
    uint8_t triggers[2] = {};
    WeightStateMachineMixer mixer;
    StateMachineMixer* mixers[1] = {&mixer};
    SilentBehaviourPlayer player;
    StateStartRecord record;
    StateMachineInput in;

    // Releases what Start and the values initialiser took from the heap; the constants come from
    // the builder and are not released here. The interruption test also calls this by hand, at
    // first with mem, out and ws still null, and must then reset the pointers because gtest calls
    // it again at the end of the test.
    void TearDown() override
    {
        DestroyStateMachineWorkspace(ws, heap);
        DestroyStateMachineOutput(out, heap);
        DestroyStateMachineMemory(mem, heap);
        DestroyValueArray(values, heap);
    }
    void Start(std::vector<TransitionConstant*> anyState = {}, std::vector<SelectorStateConstant*> selectors = {})
    {
        // A state's index is its place in this list: a is 0, s is 1 and c is 2. Transition
        // destinations in the tests are these numbers, not the IDs kA, kB and kC.
        sm = b.Machine({a, s, c}, anyState, selectors);
        ASSERT_EQ(nullptr, ValidateStateMachineConstant(*sm));
        mem = CreateStateMachineMemory(*sm, heap);
        out = CreateStateMachineOutput(heap);
        // The workspace is sized from the machine and its leaf count, so it has to be created
        // after sm is final.
        ws = CreateStateMachineWorkspace(*sm, GetStateMachineLeafCount(*sm), heap);
        ws->m_Parameters = parameters;
        ws->m_TriggerScratch = triggers;
        out->m_Mixers = mixers;
        out->m_MixerCount = uint32_t(std::size(mixers));
        in.m_Parameters = values;
        in.m_StartRecord = &record;
        in.m_BehaviourPlayer = &player;
        // The first Step after Start runs at stage 1; Step then switches to 2 for the frames that
        // follow.
        in.m_EvaluationStage = 1;
        // Preparation reads the input, output, memory and workspace together, so it comes last,
        // after the mixers, parameters and scratch pointers have been filled in.
        PrepareStateMachine(*sm, in, *out, *mem, *ws);
    }
    void Step(float dt)
    {
        in.m_DeltaTime = dt;
        EvaluateStateMachine(*sm, in, *out, *mem, *ws);
        in.m_EvaluationStage = 2;
    }
    // Works for kFlag and kGo, which both live in the bool array. With kSpeed or kCount the index
    // would belong to another typed array, so tests write those values directly.
    void Set(uint32_t id, bool on) { values->m_BoolValues[FindParameterIndex(id)] = on ? 1 : 0; }
    // Takes two steps: the ID leads to an entry of the parameter list, and that entry's m_Index to
    // the slot in the array of its type. kGo is the third entry but the second bool, so its slot
    // is 1. The ID must be a known one, because a failed look-up gives -1 and is not checked here.
    uint32_t FindParameterIndex(uint32_t id) { return parameters->m_ValueArray[FindValueIndex(parameters, id)].m_Index; }
    // Bundles the current records for calls to single evaluation functions. The pointers are null
    // until Start has run, so it must be called after Start.
    StateMachineEvaluation Evaluation() { return StateMachineEvaluation{*sm, in, *out, *mem, *ws}; }
};

TEST_F(StateMachineTest, RecordsStartInTheDefaultStateWithoutATransition)
{
    Start();
    EXPECT_EQ(0u, mem->m_CurrentStateIndex);
    EXPECT_EQ(-1, mem->m_TransitionIndex);
    EXPECT_EQ(-1, mem->m_TransitionSource);
    EXPECT_EQ(kTransitionStarted, mem->m_TransitionFlags);
    EXPECT_EQ(nullptr, GetActiveTransition(*sm, *mem));
    // This reads true on a fresh record, where the source is -1, so the answer says something only
    // when a transition is known to be active.
    EXPECT_TRUE(IsAnyStateTransition(*mem));
    EXPECT_EQ(1u, ws->m_MotionSets->m_Count);

    // No synchronized layers: no auto weights, no motion sets.
    StateMachineConstant* empty = b.Machine({});
    // The count is changed before the memory and workspace are created, because their per-layer
    // arrays are sized at creation.
    empty->m_SynchronizedLayerCount = 0;
    StateMachineMemory* m = CreateStateMachineMemory(*empty, heap);
    StateMachineWorkspace* w = CreateStateMachineWorkspace(*empty, 0, heap);
    EXPECT_TRUE(m->m_SynchronizedLayerAutoWeightArray.IsNull());
    EXPECT_EQ(nullptr, w->m_MotionSets->m_BlendTreeInputs);
    DestroyStateMachineWorkspace(w, heap);
    DestroyStateMachineMemory(m, heap);

    // The first state matching by full path, path or name wins.
    StateConstant* early = b.State(1, nullptr);
    early->m_PathID = 7;
    StateConstant* late = b.State(7, nullptr);
    StateMachineConstant* lookup = b.Machine({early, late});
    // Order beats the kind of match: early matches 7 by its path and late by its ID, and the
    // result is 0 because early is listed first.
    EXPECT_EQ(0, FindStateIndex(*lookup, 7));
    EXPECT_EQ(-1, FindStateIndex(*lookup, 99));
}

// A machine may count more synchronized layers than its owner made mixers for
// (a damaged controller's count passes the validator up to its layer count):
// the layers past the owner's mixers are left alone, its own layer is driven.
TEST_F(StateMachineTest, SynchronizedLayersPastTheOwnersMixersAreLeftAlone)
{
    sm = b.Machine({a, s, c}, {}, {});
    // This has to be set before the memory and workspace are created. For that reason the test
    // repeats the set-up of Start by hand, with a mixer array of its own.
    sm->m_SynchronizedLayerCount = 2;
    mem = CreateStateMachineMemory(*sm, heap);
    out = CreateStateMachineOutput(heap);
    ws = CreateStateMachineWorkspace(*sm, GetStateMachineLeafCount(*sm), heap);
    ws->m_Parameters = parameters;
    ws->m_TriggerScratch = triggers;
    WeightStateMachineMixer beyond;
    // The 0.5 is a marker: the machine gives its sole playing state weight 1, so a weight that is
    // still 0.5 at the end was not written.
    for (float& w : beyond.weights)
        w = 0.5f;
    StateMachineMixer* owned[2] = {&mixer, &beyond};
    out->m_Mixers = owned;
    // The array holds two valid mixers but the count admits one. A write past the count would
    // therefore show up in beyond instead of reaching unknown memory.
    out->m_MixerCount = 1;
    in.m_Parameters = values;
    in.m_StartRecord = &record;
    in.m_BehaviourPlayer = &player;
    in.m_EvaluationStage = 1;
    PrepareStateMachine(*sm, in, *out, *mem, *ws);
    for (int frame = 0; frame < 3; ++frame)
        Step(0.25f);
    EXPECT_NE(mixer.motions[0].tree, nullptr);
    EXPECT_FLOAT_EQ(mixer.weights[0], 1.0f);
    EXPECT_EQ(beyond.motions[0].tree, nullptr);
    EXPECT_EQ(beyond.motions[1].tree, nullptr);
    for (float w : beyond.weights)
        EXPECT_FLOAT_EQ(w, 0.5f);
}

TEST_F(StateMachineTest, ExitTimesFireWhereTheTimeCrossesThem)
{
    Start();
    const StateMachineEvaluation e = Evaluation();
    // The times are normalized, and offset is how far now lies past the exit time that was
    // crossed. An exit time of 0.75 repeats, so 1.7 to 1.8 is tested against 1.75 and gives 0.05,
    // while 0.7 to 1.8 is tested against 0.75 and gives 1.05. From 0.9 to 1.1 neither 0.75 nor
    // 1.75 lies between. An exit time of 2.5 is taken as it stands, so 3.5 does not fire.
    struct Case
    {
        float exit, speed, before, now;
        bool fires;
        float offset;
    } cases[] = {
        {0.75f, 1, 0.7f, 0.8f, true, 0.05f},
        {0.75f, 1, 1.7f, 1.8f, true, 0.05f},   // every cycle
        {0.75f, 1, 0.9f, 1.1f, false, 0},
        {0.75f, 1, 0.7f, 1.8f, true, 1.05f},   // a jump over a cycle is tested against the first
        {2.5f, 1, 2.4f, 2.6f, true, 0.1f},     // one absolute time
        {2.5f, 1, 3.4f, 3.6f, false, 0},
        {0.25f, -1, 0.3f, 0.2f, true, -0.05f}, // backward
        {0.25f, 1, 0.3f, 0.2f, false, 0},
    };
    for (const Case& k : cases)
    {
        // A transition without conditions is used, so the exit time alone decides the result.
        TransitionConstant t;
        t.m_HasExitTime = true;
        t.m_ExitTime = k.exit;
        float offset = 0;
        EXPECT_EQ(k.fires, CheckTransition(e, t, k.now, k.before, k.speed, offset)) << k.exit << " " << k.before;
        // The offset is checked only for a transition that fired; for the others the test asks
        // nothing of it.
        if (k.fires)
        {
            EXPECT_NEAR(k.offset, offset, 1e-5f) << k.exit << " " << k.before;
        }
    }
    // Neither exit time nor conditions: never.
    TransitionConstant never;
    float offset = 0;
    EXPECT_FALSE(CheckTransition(e, never, 0.5f, 0.4f, 1, offset));
}

TEST_F(StateMachineTest, ConditionsByParameterKindAndMode)
{
    Start();
    const StateMachineEvaluation e = Evaluation();
    // kSpeed is the only float and kCount the only int, so both use slot 0 of their arrays.
    values->m_FloatValues[0] = 5.0f;
    values->m_IntValues[0] = 5;
    Set(kFlag, true);
    Set(kGo, false);
    // Threshold 4 against the value 5 separates greater from less. Equality with 5 holds for the
    // int and fails for the float, so the parameter's type, not just the mode, decides which
    // comparisons can hold.
    struct Case
    {
        uint32_t mode, parameter;
        float threshold;
        bool holds;
    } cases[] = {
        {kConditionGreater, kSpeed, 4, true}, {kConditionLess, kSpeed, 4, false},
        {kConditionEquals, kSpeed, 5, false}, {kConditionNotEqual, kSpeed, 4, false}, // floats never compare equal
        {kConditionEquals, kCount, 5, true},  {kConditionNotEqual, kCount, 5, false},
        {kConditionGreater, kCount, 4, true}, {kConditionIf, kCount, 0, false},
        {kConditionIf, kFlag, 0, true},       {kConditionIfNot, kFlag, 0, false},
        {kConditionIf, kGo, 0, false},        {kConditionIfNot, kGo, 0, false},      // a trigger knows only "set"
        {5, kFlag, 0, false},                 {kConditionIf, 99, 0, false},          // unknown mode, unknown parameter
    };
    for (const Case& k : cases)
    {
        ConditionConstant condition{k.mode, k.parameter, k.threshold, 0};
        EXPECT_EQ(k.holds, EvaluateCondition(e, condition)) << k.mode << " " << k.parameter;
    }
}

TEST_F(StateMachineTest, ATriggeredTransitionBlendsAndFinishes)
{
    // Goes to state 1 over 0.25 seconds once the trigger is set.
    TransitionConstant* go = b.Transition(1, 0.25f, {b.Condition(kConditionIf, kGo)});
    b.SetTransitions(a, {go});
    Start();
    Step(0.1f);
    EXPECT_EQ(kStateEventsEntered, out->m_CurrentStateEvents); // the first evaluation enters
    EXPECT_FALSE(mem->m_InTransition);
    Step(0.1f);
    EXPECT_EQ(kStateEventsUpdated, out->m_CurrentStateEvents);
    // The clip lasts one second, so normalized time equals the seconds played: two steps of 0.1.
    EXPECT_NEAR(0.2f, mem->m_CurrentStateTime, 1e-5f);

    Set(kGo, true);
    Step(0.1f);
    ASSERT_TRUE(mem->m_InTransition);
    EXPECT_EQ(1u, mem->m_NextStateIndex);
    // The source is the index of state a. A value of -1 would stand for a transition from any
    // state.
    EXPECT_EQ(0, mem->m_TransitionSource);
    EXPECT_EQ(go, GetActiveTransition(*sm, *mem));
    EXPECT_EQ(kStateEventsEntered, out->m_NextStateEvents);
    EXPECT_EQ(1, triggers[FindParameterIndex(kGo)]); // marked for the controller to reset
    // The frame that fires adds no step: the transition begins at progress 0.
    EXPECT_EQ(0.0f, mem->m_TransitionProgress);
    // The evaluation only marks the trigger in the scratch array. No controller runs here to reset
    // it, so the test does that; otherwise it would still be set in the following frames.
    Set(kGo, false);
    Step(0.1f);
    // A step of 0.1 over a duration of 0.25 is 0.4 of the transition. The leaving state's weight
    // is 1 minus the progress and the entering state's weight is the progress.
    EXPECT_NEAR(0.4f, mem->m_TransitionProgress, 1e-5f);
    EXPECT_NEAR(0.6f, mixer.weights[0], 1e-5f);
    EXPECT_NEAR(0.4f, mixer.weights[1], 1e-5f);
    EXPECT_EQ(kStateEventsUpdated, out->m_NextStateEvents);
    Step(0.1f);
    EXPECT_NEAR(0.8f, mem->m_TransitionProgress, 1e-5f);
    // The third blending step brings the progress to 1.2, past 1, so the transition ends within
    // this evaluation.
    Step(0.1f);
    EXPECT_TRUE(out->m_TransitionFinished);
    // The output still describes the state that just left, while the memory already names state 1
    // as current. Code that reads both after the finishing frame has to allow for that.
    EXPECT_EQ(kStateEventsExited, out->m_CurrentStateEvents);
    EXPECT_FALSE(mem->m_InTransition);
    EXPECT_EQ(1u, mem->m_CurrentStateIndex);
    EXPECT_EQ(0u, mem->m_PreviousStateIndex);
    // The flag is raised by the finishing evaluation and lasts for one frame; the next Step clears
    // it.
    EXPECT_TRUE(mem->m_PromoteNextMotions);
    Step(0.1f);
    EXPECT_FALSE(mem->m_PromoteNextMotions);
    EXPECT_EQ(kStateEventsUpdated, out->m_CurrentStateEvents);
}

TEST_F(StateMachineTest, ExitTimeAloneStartsATransitionWithItsOffset)
{
    TransitionConstant* leave = b.Transition(2, 0.5f);
    leave->m_HasExitTime = true;
    leave->m_ExitTime = 0.75f;
    b.SetTransitions(a, {leave});
    Start();
    // Seven steps reach 0.7, still short of the exit time of 0.75.
    for (int i = 0; i < 7; ++i)
        Step(0.1f);
    EXPECT_FALSE(mem->m_InTransition);
    Step(0.1f); // 0.7 -> 0.8 crosses 0.75
    ASSERT_TRUE(mem->m_InTransition);
    EXPECT_NEAR(0.75f, mem->m_TransitionExitTime, 1e-6f);
    // The step that fired adds only the part past the exit time.
    EXPECT_NEAR(0.05f / 0.5f, mem->m_TransitionProgress, 1e-4f);
}

TEST_F(StateMachineTest, InterruptionFollowsTheTransitionsSettings)
{
    struct Case
    {
        int32_t source;
        bool interrupted;
    } cases[] = {{kInterruptionNone, false}, {kInterruptionSource, true}, {kInterruptionDestination, false}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.source);
        // Each case needs fresh records, so those of the case before are released first. The
        // pointers are cleared because the closing TearDown would otherwise release them again if
        // Start stopped before replacing them.
        TearDown();
        mem = nullptr;
        out = nullptr;
        ws = nullptr;
        // TearDown released the values too. The new array also drops the kGo and kFlag settings of
        // the previous case.
        values = CreateValueArray(parameters, heap);
        // Ten seconds keeps this transition running through the second frame, where a step of 0.1
        // is a hundredth of it.
        TransitionConstant* slow = b.Transition(1, 10.0f, {b.Condition(kConditionIf, kGo)});
        slow->m_InterruptionSource = k.source;
        TransitionConstant* other = b.Transition(2, 0.5f, {b.Condition(kConditionIf, kFlag)});
        // Both transitions leave state a, and state 1 has none of its own. Thus kFlag can
        // interrupt when the source's transitions are tested, but not when the setting admits just
        // the destination's.
        b.SetTransitions(a, {slow, other});
        Start();
        Set(kGo, true);
        Step(0.1f);
        ASSERT_TRUE(mem->m_InTransition);
        // With kGo cleared, kFlag is the one condition that can fire in the second frame.
        Set(kGo, false);
        Set(kFlag, true);
        Step(0.1f);
        EXPECT_EQ(k.interrupted, out->m_Interrupted);
        EXPECT_EQ(k.interrupted ? 2u : 1u, mem->m_NextStateIndex);
        if (k.interrupted)
        {
            EXPECT_EQ(kStateEventsExited, out->m_InterruptedStateEvents);
            // The state that gets interrupted is the destination being blended in, index 1, and it
            // receives the exit event.
            EXPECT_EQ(1u, mem->m_InterruptedStateIndex);
            EXPECT_TRUE(mem->m_InterruptedPoseActive);
            // The pose at the moment of interruption is captured once; the fixture's mixer counts
            // such calls.
            EXPECT_EQ(1, mixer.captures);
        }
        // Assigning to the member keeps its address, which mixers[0] holds, and resets the capture
        // count and the weights for the next case.
        mixer = WeightStateMachineMixer();
    }
}

TEST_F(StateMachineTest, OrderedInterruptionTestsOnlyEarlierTransitions)
{
    TransitionConstant* first = b.Transition(2, 0.5f, {b.Condition(kConditionIf, kFlag)});
    TransitionConstant* active = b.Transition(1, 10.0f, {b.Condition(kConditionIf, kGo)});
    active->m_InterruptionSource = kInterruptionSourceThenDestination;
    active->m_OrderedInterruption = true;
    TransitionConstant* later = b.Transition(2, 0.5f, {b.Condition(kConditionIfNot, kGo)});
    // Positions in this list decide what counts as earlier: first is 0, active is 1 and later is
    // 2.
    b.SetTransitions(a, {first, active, later});
    Start();
    Set(kGo, true);
    Step(0.1f);
    ASSERT_EQ(1, mem->m_TransitionIndex);
    Set(kGo, false); // would fire the later transition
    Step(0.1f);
    EXPECT_FALSE(out->m_Interrupted);
    Set(kFlag, true); // the earlier one may interrupt
    Step(0.1f);
    EXPECT_TRUE(out->m_Interrupted);
    // The interrupting transition takes over as the active one, so the index moves from 1 to 0.
    EXPECT_EQ(0, mem->m_TransitionIndex);
}

TEST_F(StateMachineTest, RequestsSelfTransitionsAndStoppedStates)
{
    // A self transition is ignored while no transition is active.
    TransitionConstant* self = b.Transition(0, 0.5f, {b.Condition(kConditionIf, kFlag)});
    // Destination 0 is state a itself, so the condition holds in the next Step and still no
    // transition may start.
    b.SetTransitions(a, {self});
    Start();
    Set(kFlag, true);
    Step(0.1f);
    EXPECT_FALSE(mem->m_InTransition);

    // A cross-fade request of duration 0 finishes in the same evaluation.
    record.m_StateID = kC;
    record.m_NormalizedTime = 0.5f;
    // A request has two parts: the record says where to go, and this flag in the memory tells the
    // evaluation that it is waiting. Filling in the record alone is not enough.
    mem->m_StartRecordPending = true;
    Step(0.1f);
    EXPECT_TRUE(out->m_TransitionFinished);
    EXPECT_EQ(2u, mem->m_CurrentStateIndex);
    // An unknown state stays pending.
    record.m_StateID = 12345;
    mem->m_StartRecordPending = true;
    Step(0.1f);
    // The request for 12345 is not dropped, so it is still waiting during the last Step of this
    // test.
    EXPECT_TRUE(mem->m_StartRecordPending);
    EXPECT_EQ(2u, mem->m_CurrentStateIndex);

    // Speed 0: endless duration, the time stands.
    c->m_Speed = 0.0f;
    const float time = mem->m_CurrentStateTime;
    Step(0.1f);
    EXPECT_TRUE(std::isinf(mem->m_CurrentStateDuration));
    EXPECT_EQ(time, mem->m_CurrentStateTime);
}

TEST_F(StateMachineTest, SelectorsResolveAndACycleEndsInTheFirstState)
{
    SelectorStateConstant* entry = b.New<SelectorStateConstant>();
    entry->m_IsEntry = true;
    SelectorTransitionConstant* toC = b.New<SelectorTransitionConstant>();
    // A plain number is a state index. Selectors are named by kSelectorStateEncoding plus their
    // place in the list given to Start, where entry is 0 and loop is 1.
    toC->m_Destination = 2;
    toC->m_ConditionConstantArray = b.Pointers(std::vector<ConditionConstant*>{b.Condition(kConditionIf, kFlag)});
    entry->m_TransitionConstantArray = b.Pointers(std::vector<SelectorTransitionConstant*>{toC});
    SelectorStateConstant* loop = b.New<SelectorStateConstant>();
    SelectorTransitionConstant* back = b.New<SelectorTransitionConstant>();
    // The transition has no conditions, so whoever enters this selector is led back to it at once.
    back->m_Destination = kSelectorStateEncoding + 1; // itself
    loop->m_TransitionConstantArray = b.Pointers(std::vector<SelectorTransitionConstant*>{back});
    TransitionConstant* viaEntry = b.Transition(kSelectorStateEncoding + 0, 0.0f, {b.Condition(kConditionIf, kGo)});
    TransitionConstant* viaLoop = b.Transition(kSelectorStateEncoding + 1, 0.0f, {b.Condition(kConditionIf, kCount, 0)});
    // Needs a count above 0, so the loop stays out of play until the test sets the int to 1.
    viaLoop->m_ConditionConstantArray = b.Pointers(std::vector<ConditionConstant*>{b.Condition(kConditionGreater, kCount, 0)});
    b.SetTransitions(s, {viaLoop});
    b.SetTransitions(a, {viaEntry});
    // Start requires the validator to accept the machine, and it does so despite the selector that
    // leads to itself. Catching the cycle is therefore left to the evaluation.
    Start({}, {entry, loop});
    Set(kFlag, true);
    Set(kGo, true);
    // One Step covers the whole path: kGo fires viaEntry, the entry selector finds kFlag set and
    // picks state 2, and the duration of 0 finishes the transition in the same evaluation.
    Step(0.1f);
    EXPECT_EQ(2u, mem->m_CurrentStateIndex);
    EXPECT_NE(0u, mem->m_TransitionFlags & kTransitionThroughEntry);
    EXPECT_EQ(std::vector<uint32_t>{kStateMachineEventEnter}, player.messages);

    // From B the selector leads to itself: an error, and the layer goes to state 0.
    mem->m_CurrentStateIndex = 1;
    values->m_IntValues[0] = 1;
    // The capture has to exist before the Step that logs the error.
    TestLogCapture log;
    Step(0.1f);
    EXPECT_TRUE(log.Contains("selectors lead back to one another"));
    EXPECT_EQ(0u, mem->m_CurrentStateIndex);
}

TEST_F(StateMachineTest, TheValidatorRefusesEachBrokenIndex)
{
    Start();
    EXPECT_EQ(nullptr, ValidateStateMachineConstant(*sm));
    struct Case
    {
        const char* what;
        // The lambdas capture nothing and so convert to plain function pointers. For that reason
        // they get the builder as an argument.
        void (*spoil)(StateMachineBuilder&, StateMachineConstant&);
    } cases[] = {
        {"default state", [](StateMachineBuilder&, StateMachineConstant& m) { m.m_DefaultState = 3; }},
        {"destination", [](StateMachineBuilder& b, StateMachineConstant& m) {
             m.m_AnyStateTransitionConstantArray = b.Pointers(std::vector<TransitionConstant*>{b.Transition(3, 0)});
         }},
        {"selector destination", [](StateMachineBuilder& b, StateMachineConstant& m) {
             // The encoding plus 0 names the first selector, and this machine was built without
             // selectors.
             m.m_AnyStateTransitionConstantArray =
                 b.Pointers(std::vector<TransitionConstant*>{b.Transition(kSelectorStateEncoding, 0)});
         }},
        {"blend-tree index", [](StateMachineBuilder& b, StateMachineConstant& m) {
             // Index 1 would need a second blend tree, while the state was built from a single
             // clip.
             m.m_StateConstantArray[0]->m_BlendTreeConstantIndexArray = b.Array<int32_t>({1});
         }},
        {"empty state", [](StateMachineBuilder&, StateMachineConstant& m) { m.m_StateConstantArray[1] = nullptr; }},
    };
    for (const Case& k : cases)
    {
        // The machine is built anew for each case because spoil changes it in place. A leftover
        // from an earlier case would make the later ones pass for the wrong reason.
        StateMachineConstant* copy = b.Machine({b.State(kA, b.Clip(0, 1)), b.State(kB, nullptr), b.State(kC, nullptr)});
        k.spoil(b, *copy);
        EXPECT_NE(nullptr, ValidateStateMachineConstant(*copy)) << k.what;
    }
}

TEST(ControllerMemoryTest, RecordsFollowTheControllerConstant)
{
    StateMachineBuilder b;
    memory::HeapAllocator heap{kMemAnimation};
    StateMachineConstant* sm = b.Machine({b.State(1, b.Clip(0, 1))});
    sm->m_DefaultState = 0;
    LayerConstant* layer = b.New<LayerConstant>();
    layer->m_DefaultWeight = 0.5f;
    ControllerConstant* constant = b.New<ControllerConstant>();
    constant->m_LayerCount = 1;
    OffsetPtr<LayerConstant>* layers = AllocateOffsetPtrArray(b.allocator, 1, OffsetPtr<LayerConstant>());
    layers[0] = layer;
    constant->m_LayerArray = layers;
    // The counts have to agree with the lengths of the arrays set beside them; here both arrays
    // hold one entry.
    constant->m_StateMachineCount = 1;
    OffsetPtr<StateMachineConstant>* machines = AllocateOffsetPtrArray(b.allocator, 1, OffsetPtr<StateMachineConstant>());
    machines[0] = sm;
    constant->m_StateMachineArray = machines;
    constant->m_Values = b.Parameters({kFloatType, kTriggerType, kBoolType});

    ControllerMemory* memory = CreateControllerMemory(*constant, heap);
    EXPECT_EQ(0.5f, memory->m_LayerWeights[0]);
    EXPECT_EQ(1u, memory->m_Values->m_FloatValues.count);
    // The trigger and the bool share one array, hence two entries from three parameters.
    EXPECT_EQ(2u, memory->m_Values->m_BoolValues.count);
    ASSERT_FALSE(memory->m_StateMachineMemory[0].IsNull());
    ControllerWorkspace* workspace = CreateControllerWorkspace(*constant, heap);
    // The scratch exists because the parameters include a bool and a trigger. The bare controller
    // below has just a float and gets null.
    EXPECT_NE(nullptr, workspace->m_TriggerScratch);
    EXPECT_NE(nullptr, workspace->m_StateMachineOutput[0]);
    EXPECT_EQ(kStateEventsUnset, workspace->m_StateMachineOutput[0]->m_CurrentStateEvents);
    EXPECT_NE(nullptr, workspace->m_SynchronizedLayerScratch);
    DestroyControllerWorkspace(workspace, heap);
    DestroyControllerMemory(memory, heap);

    // No layers, machines or flags: null arrays throughout.
    ControllerConstant* bare = b.New<ControllerConstant>();
    bare->m_Values = b.Parameters({kFloatType});
    memory = CreateControllerMemory(*bare, heap);
    workspace = CreateControllerWorkspace(*bare, heap);
    EXPECT_TRUE(memory->m_LayerWeights.IsNull());
    EXPECT_TRUE(memory->m_StateMachineMemory.IsNull());
    EXPECT_EQ(nullptr, workspace->m_TriggerScratch);
    EXPECT_EQ(nullptr, workspace->m_StateMachineWorkspace);
    DestroyControllerWorkspace(workspace, heap);
    DestroyControllerMemory(memory, heap);

    AnimationSet* set = CreateAnimationSet(2, heap);
    EXPECT_EQ(-1, set->m_GravityWeightIndex);
    // Nothing else here frees this array or the copied values, so destroying the set has to. Both
    // are taken from the heap that is then handed to DestroyAnimationSet.
    set->m_Clips[1].m_Bindings.m_FloatCurveIndices = AllocateArray<int16_t>(heap, 4);
    set->m_Values = CopyValueArrayConstant(*bare->m_Values, heap);
    DestroyAnimationSet(set, heap);
    AnimationSetMemory* setMemory = CreateAnimationSetMemory(3, heap);
    EXPECT_EQ(1.0f, setMemory->m_Speed);
    EXPECT_EQ(0u, setMemory->m_StartRecords[2].m_StateID);
    DestroyAnimationSetMemory(setMemory, heap);
    BlobArray<float> zeros;
    AllocateZeroedFloatArray(zeros, 0, heap);
    EXPECT_EQ(nullptr, zeros.begin());
}
}
