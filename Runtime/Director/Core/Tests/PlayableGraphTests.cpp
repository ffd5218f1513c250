// Playables, graphs and the director manager driven through its stages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/Tests/ObjectModelTestFixture.h"
#include "Runtime/Director/Core/DirectorManager.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Player/PlayerLoop.h"

namespace
{
// Counts PrepareFrame calls and, when states is set, records each play state it is told of. The
// vector belongs to the test, so the pointer must be cleared before a local vector goes out of
// scope.
struct TracePlayable : Playable
{
    std::vector<int>* states = nullptr;
    int prepared = 0;
    TracePlayable() : Playable(0) {}
    void OnPlayStateChanged(int32_t state) override
    {
        if (states != nullptr)
            states->push_back(state);
    }
    void PrepareFrame(WalkNode& node) override
    {
        ++prepared;
        // The base version still runs, so counting does not replace the normal preparation.
        Playable::PrepareFrame(node);
    }
};

// The counters are static because the process callback is a plain function without an object. One
// call that handles two outputs adds 1 to processCalls and 2 to processedOutputs.
struct TestOutput : PlayableOutput
{
    static int processCalls;
    static int processedOutputs;
    int topologyChanges = 0;
    explicit TestOutput(PlayableGraph* graph) : PlayableOutput(0, graph) {}
    static void Process(PlayableOutput**, int count)
    {
        ++processCalls;
        processedOutputs += count;
    }
    void GetProcessCallbacks(dynamic_array<PlayableProcessCallback>& callbacks) override
    {
        callbacks.push_back({ Process, kDirectorUpdate });
    }
    void OnTopologyChanged() override { ++topologyChanges; }
};
int TestOutput::processCalls = 0;
int TestOutput::processedOutputs = 0;

// The manager is shared by all tests, so each test gets its own graph, and the static counters of
// TestOutput are reset before the test body runs.
class DirectorTest : public ::testing::Test
{
protected:
    DirectorManager& manager = GetDirectorManager();
    PlayableGraph* graph = nullptr;
    void SetUp() override
    {
        graph = manager.CreateGraph("test");
        graph->SetTimeUpdateMode(TimeUpdateMode::GameTime);
        TestOutput::processCalls = TestOutput::processedOutputs = 0;
    }
    void TearDown() override
    {
        // Destroying is followed by ProcessEvents so that queued work of this test is not left for
        // the next one.
        manager.DestroyGraph(graph->GetHandle());
        manager.ProcessEvents();
    }
    // Time is sampled before the stage runs, so the stage works with this frame's delta.
    void Frame(float delta)
    {
        manager.SampleTime(delta, delta);
        manager.RunStage(kDirectorUpdate);
    }
};

TEST_F(DirectorTest, ConnectRefusalsLeaveConnectionsAsTheyWere)
{
    TracePlayable* a = graph->CreatePlayable<TracePlayable>(0);
    TracePlayable* b = graph->CreatePlayable<TracePlayable>(0);
    TracePlayable* c = graph->CreatePlayable<TracePlayable>(0);
    b->SetInputCount(1);
    {
        TestLogCapture log;
        // b has one input, so port 0 is its sole valid input port. The refused call must also
        // leave a's output empty.
        EXPECT_FALSE(Playable::Connect(a, b, 0, 1)); // input port past the count
        EXPECT_EQ(nullptr, a->GetOutput(0));
        EXPECT_FALSE(Playable::Connect(a, b, 1, 0)); // no such output port
        EXPECT_FALSE(Playable::Connect(a, b, -2, 0));
        EXPECT_TRUE(log.Contains("attempting to explicitly set an output connection to a non-existing port"));
    }
    ASSERT_TRUE(Playable::Connect(a, b, 0, 0));
    {
        TestLogCapture log;
        // An input port of -1 would append an input to c, but a's output 0 already leads to b. The
        // refusal has to come before c grows, which the input count of 0 below confirms.
        EXPECT_FALSE(Playable::Connect(a, c, 0, -1));
        EXPECT_TRUE(log.Contains("Cannot connect output 0, it is already connected, the tree topology will be invalid. Disconnect it first"));
    }
    EXPECT_EQ(b, a->GetOutput(0));
    EXPECT_EQ(0, c->GetInputCount());
    {
        TestLogCapture log;
        // The count is 1, so this is the first index past the end and the one the message names.
        b->DisconnectInput(b->GetInputCount());
        EXPECT_TRUE(log.Contains("Attempt to disconnect invalid input (1)"));
    }
    // A negative weight is raised to 0. Reading the weight of a port that does not exist gives -1,
    // which a stored weight set this way cannot be confused with.
    b->SetInputWeight(0, -0.5f);
    EXPECT_EQ(0.0f, b->GetInputWeight(0));
    EXPECT_EQ(-1.0f, b->GetInputWeight(1));
    EXPECT_TRUE(Playable::Connect(a, nullptr, 0, 0)); // no destination: nothing to do
}

// Input port -1 appends an input with weight 1. The first three fit a record of size class 0; the
// fourth, at i = 3, moves the connections to class 1 and must keep the count right.
TEST_F(DirectorTest, AppendedInputsMoveToLargerRecords)
{
    TracePlayable* mixer = graph->CreatePlayable<TracePlayable>(0);
    for (int i = 0; i < 4; ++i)
    {
        TracePlayable* source = graph->CreatePlayable<TracePlayable>(0);
        ASSERT_TRUE(Playable::Connect(source, mixer, -1, -1));
        EXPECT_EQ(1.0f, mixer->GetInputWeight(i));
        EXPECT_EQ(i < 3 ? 0 : 1, mixer->m_Connections->sizeClass) << i;
    }
    EXPECT_EQ(4, mixer->GetInputCount());
}

// A source with several ports connected with port -1: the port it fills is the
// one the destination records.
TEST_F(DirectorTest, PortMinusOneFillsTheRecordedPort)
{
    TracePlayable* source = graph->CreatePlayable<TracePlayable>(0);
    TracePlayable* sink = graph->CreatePlayable<TracePlayable>(0);
    source->SetOutputCount(3);
    ASSERT_TRUE(Playable::Connect(source, sink, -1, -1));
    // With three free ports, -1 picks the last one, port 2, and not port 0. Disconnecting from the
    // sink's side can clear the source only if the sink recorded that same number.
    EXPECT_EQ(2, sink->GetInput(0).sourceOutputPort);
    EXPECT_EQ(sink, source->GetOutput(2));
    EXPECT_EQ(nullptr, source->GetOutput(0));
    sink->DisconnectInput(0);
    EXPECT_EQ(nullptr, source->GetOutput(2));
}

// Shrinking the inputs disconnects the removed ones, so no source keeps naming the playable.
TEST_F(DirectorTest, ShrinkingInputsDisconnectsTheirSources)
{
    TracePlayable* mixer = graph->CreatePlayable<TracePlayable>(0);
    TracePlayable* x = graph->CreatePlayable<TracePlayable>(0);
    TracePlayable* y = graph->CreatePlayable<TracePlayable>(0);
    ASSERT_TRUE(Playable::Connect(x, mixer, 0, -1));
    ASSERT_TRUE(Playable::Connect(y, mixer, 0, -1));
    // x feeds input 0 and y feeds input 1, so a count of 1 keeps x and drops y.
    mixer->SetInputCount(1);
    EXPECT_EQ(mixer, x->GetOutput(0));
    EXPECT_EQ(nullptr, y->GetOutput(0));
    // y can connect again only when its output 0 is really free; a leftover link would be refused
    // as already connected.
    EXPECT_TRUE(Playable::Connect(y, x, 0, -1));
}

// Checks one time step per wrap mode. With duration 2, time 1.5 and delta 1, the raw result is
// 2.5: loop wraps it to 0.5, none stops at 2 and marks it done, hold stops at 2 and marks it held,
// and the unknown mode 7 keeps 2.5.
TEST(PlayableTime, AdvanceTimeByWrapMode)
{
    struct Case
    {
        int wrap;
        double duration, time, delta, expected;
        uint32_t flags;
    };
    const Case cases[] = {
        { kWrapModeLoop, 2.0, 1.5, 1.0, 0.5, Playable::kLooped },
        { kWrapModeLoop, 0.0, 0.0, 1.0, 0.0, Playable::kLooped },
        { kWrapModeLoop, 2.0, 0.5, 1.0, 1.5, 0 },
        { kWrapModeNone, 2.0, 1.5, 1.0, 2.0, Playable::kDone },
        { kWrapModeNone, 2.0, 0.5, 1.0, 1.5, 0 },
        { kWrapModeHold, 2.0, 1.5, 1.0, 2.0, Playable::kHeld },
        { kWrapModeHold, 2.0, 0.5, 1.0, 1.5, 0 },
        { kWrapModeHold, 2.0, 1.0, -0.5, 0.5, 0 },
        { kWrapModeNone, 2.0, 0.25, -1.0, -0.75, 0 }, // a negative speed goes below 0
        { 7, 2.0, 1.5, 1.0, 2.5, 0 },
    };
    for (const Case& c : cases)
    {
        Playable p(0);
        p.m_WrapMode = c.wrap;
        p.m_Duration = c.duration;
        p.m_Time = c.time;
        p.AdvanceTime(c.delta);
        EXPECT_DOUBLE_EQ(c.expected, p.m_Time) << c.wrap << " " << c.time;
        // The mask leaves out kTimeAdvanced, which is also set after each of these steps and would
        // spoil the comparison.
        EXPECT_EQ(c.flags, p.m_Flags & (Playable::kLooped | Playable::kDone | Playable::kHeld)) << c.wrap;
        EXPECT_TRUE(p.HasFlag(Playable::kTimeAdvanced));
    }
    // The first advance after SetTime uses up the seek: the time stays at 3.0 instead of reaching
    // 3.5, and the previous time is the 1.0 from before the seek. The cleared kTimeAdvanced is
    // what MakeScriptFrameData reports to scripts as a seek.
    Playable seek(0);
    seek.m_Time = 1.0;
    seek.SetTime(3.0);
    seek.AdvanceTime(0.5);
    EXPECT_EQ(3.0, seek.m_Time);
    EXPECT_EQ(1.0, seek.m_PreviousTime);
    EXPECT_FALSE(seek.HasFlag(Playable::kTimeAdvanced));
}

// Traces a delay of 0.5 over frames of 0.2. After two frames 0.1 of the delay is left; the third
// uses that up and plays the other 0.1. The child therefore ends at 0.1 while its parent has
// advanced the full 0.6.
TEST_F(DirectorTest, DelayedChildStartsPlayingWithTheRestOfTheFrame)
{
    TracePlayable* parent = graph->CreatePlayable<TracePlayable>(0);
    TracePlayable* child = graph->CreatePlayable<TracePlayable>(0);
    std::vector<int> states;
    child->states = &states;
    child->m_Delay = 0.5;
    ASSERT_TRUE(Playable::Connect(child, parent, 0, -1));
    TestOutput* output = graph->CreateOutput<TestOutput>(graph);
    output->SetSourcePlayable(parent);
    graph->Play();
    const PlayState expected[] = { kPlayStateDelayed, kPlayStateDelayed, kPlayStatePlaying };
    for (PlayState e : expected)
    {
        Frame(0.2f);
        EXPECT_EQ(e, child->GetPlayState());
    }
    EXPECT_NEAR(0.1, child->m_Time, 1e-6);
    EXPECT_NEAR(0.6, parent->m_Time, 1e-6);
    // The child is prepared just in the frame in which it starts to play, not in the two delayed
    // ones.
    EXPECT_EQ(1, child->prepared);
    EXPECT_EQ(3, TestOutput::processCalls);
    ASSERT_FALSE(states.empty());
    // Only the last state is checked, so the test does not depend on which notifications came
    // before it.
    EXPECT_EQ(kPlayStatePlaying, states.back());
    // The vector is a local, and TearDown destroys the graph after this body has ended, so the
    // child must let go of it first.
    child->states = nullptr;
}

// Two outputs share one source. If each output's walk advanced it, the count would be 2 and the
// time 0.5 instead of 0.25.
TEST_F(DirectorTest, PlayableReachedTwiceIsPreparedOnce)
{
    TracePlayable* shared = graph->CreatePlayable<TracePlayable>(0);
    TestOutput* first = graph->CreateOutput<TestOutput>(graph);
    TestOutput* second = graph->CreateOutput<TestOutput>(graph);
    first->SetSourcePlayable(shared);
    second->SetSourcePlayable(shared);
    graph->Play();
    Frame(0.25f);
    EXPECT_EQ(1, shared->prepared);
    EXPECT_NEAR(0.25, shared->m_Time, 1e-6);
    // One call of the process function with both outputs.
    EXPECT_EQ(1, TestOutput::processCalls);
    EXPECT_EQ(2, TestOutput::processedOutputs);
}

TEST_F(DirectorTest, SelfConnectionStopsProcessingUntilTheCycleIsBroken)
{
    TracePlayable* p = graph->CreatePlayable<TracePlayable>(0);
    TestOutput* output = graph->CreateOutput<TestOutput>(graph);
    output->SetSourcePlayable(p);
    graph->Play();
    Frame(0.1f);
    EXPECT_EQ(1, TestOutput::processCalls);
    // Connect accepts the self-connection; the cycle is found when the graph is next run.
    ASSERT_TRUE(Playable::Connect(p, p, 0, -1));
    {
        TestLogCapture log;
        Frame(0.1f);
        EXPECT_TRUE(log.Contains("A cycle has been detected in an unnamed PlayableGraph; cycles are not supported."));
    }
    EXPECT_TRUE(graph->IsCyclic());
    // Still 1 from the frame before the cycle: a cyclic graph runs no process function.
    EXPECT_EQ(1, TestOutput::processCalls);
    // Breaking the cycle is enough. The next frame checks the graph again, clears the cyclic state
    // and processes the output without a new Play.
    p->DisconnectInput(0);
    Frame(0.1f);
    EXPECT_FALSE(graph->IsCyclic());
    EXPECT_EQ(2, TestOutput::processCalls);
}

// Destruction has two steps: DestroyPlayable marks the playable at once, and ProcessEvents carries
// it out. Between the two, p can still be read; after ProcessEvents the test goes through the
// handle alone.
TEST_F(DirectorTest, HandlesGoStaleOnDestructionAndNodeReuse)
{
    TracePlayable* p = graph->CreatePlayable<TracePlayable>(0);
    const HPlayable handle = p->GetHandle();
    EXPECT_TRUE(handle.IsValid());
    EXPECT_FALSE(HPlayable::Null().IsValid());
    graph->DestroyPlayable(handle);
    graph->DestroyPlayable(handle); // queued twice; the second entry is skipped
    EXPECT_TRUE(p->HasFlag(Playable::kDestroyed));
    manager.ProcessEvents();
    EXPECT_FALSE(handle.IsValid());
    EXPECT_EQ(0, graph->GetPlayableCount());
    // The new playable may take over the freed node. The old handle must stay invalid even then,
    // and not come back to life as a handle to q.
    TracePlayable* q = graph->CreatePlayable<TracePlayable>(0);
    const HPlayable fresh = q->GetHandle();
    EXPECT_TRUE(fresh.IsValid());
    EXPECT_FALSE(handle.IsValid());
}

TEST_F(DirectorTest, NoOutputsWarnsOnEveryPass)
{
    // A playable that no output leads to, so the graph is playing but has nothing to evaluate
    // from.
    graph->CreatePlayable<TracePlayable>(0);
    graph->Play();
    TestLogCapture log;
    Frame(0.1f);
    EXPECT_TRUE(log.Contains("PlayableGraph being evaluated with no outputs. Playables will not be updated"));
}

TEST_F(DirectorTest, ManualModeStopsAndStageIsFixedWhilePlaying)
{
    TracePlayable* p = graph->CreatePlayable<TracePlayable>(0);
    graph->CreateOutput<TestOutput>(graph)->SetSourcePlayable(p);
    graph->Play();
    // Play takes effect when events are processed. Without this call the graph would not yet be
    // playing when the stage change below is tried.
    manager.ProcessEvents();
    graph->SetUpdateStage(kDirectorLateUpdate);
    EXPECT_EQ(kDirectorUpdate, graph->GetUpdateStage());
    // Switching to manual takes the graph out of the stage's work: the frame prepares nothing, and
    // the graph is found among the idle ones.
    graph->SetTimeUpdateMode(TimeUpdateMode::Manual);
    Frame(0.1f);
    EXPECT_EQ(0, p->prepared);
    EXPECT_TRUE(std::find(manager.GetIdleGraphs().begin(), manager.GetIdleGraphs().end(), graph) !=
                manager.GetIdleGraphs().end());
}

// Each stop or play notification posts the opposite event: one event per batch.
struct PingPongPlayable : Playable
{
    int notifications = 0;
    PingPongPlayable() : Playable(0) {}
    void OnPlayStateChanged(int32_t state) override
    {
        ++notifications;
        // Ends the exchange, so the fourteenth notification posts no further event and the second
        // ProcessEvents call can finish the chain.
        if (notifications >= 14)
            return;
        if (state == kPlayStatePlaying)
            m_Graph->Stop();
        else
            m_Graph->Play();
    }
};

// One ProcessEvents call handles at most ten batches. Each batch here gives one notification and
// posts one event, so the first call stops at 10 and leaves an event waiting. The second call
// handles notifications 11 to 14 and then runs dry.
TEST_F(DirectorTest, EventsPastTheTenthBatchWaitForTheNextCall)
{
    PingPongPlayable* p = graph->CreatePlayable<PingPongPlayable>(0);
    graph->CreateOutput<TestOutput>(graph)->SetSourcePlayable(p);
    graph->Play();
    manager.ProcessEvents();
    EXPECT_EQ(10, p->notifications);
    manager.ProcessEvents();
    EXPECT_EQ(14, p->notifications);
}

TEST_F(DirectorTest, PoolsTopUpAfterGrowing)
{
    // Taken before draining, because other tests share this pool and may already have made
    // records.
    const int made = manager.GetConnectionsMade(1);
    // Drain the free records of class 1, then take one more.
    std::vector<PlayableConnections*> taken;
    while (manager.GetFreeConnectionsCount(1) != 0)
        taken.push_back(manager.AcquireConnections(1));
    // The free list is empty now, so this call has to make exactly one new record. Starting with 4
    // made and 4 free, the loop takes 4, this takes a fifth, and the made count becomes 5.
    taken.push_back(manager.AcquireConnections(1));
    const int now = manager.GetConnectionsMade(1);
    EXPECT_EQ(std::max(made, (int)taken.size() - 1) + 1, now);
    // SampleTime fills the free list up to the made count, even though the records in taken are
    // still out.
    manager.SampleTime(0.0f, 0.0f);
    EXPECT_EQ((size_t)now, manager.GetFreeConnectionsCount(1));
    // Goes back to the pool the records came from, as the test holds them by plain pointers.
    for (PlayableConnections* record : taken)
        manager.ReleaseConnections(record);
}

// The first sample has no earlier position, so its delta is 0. A step of 960 samples at 48000 per
// second then gives 0.02 seconds.
TEST(DirectorAudioClock, FollowsTheClockAndStartsAfreshAfterResume)
{
    DirectorManager& manager = GetDirectorManager();
    // Static so that the lambda without captures below can read it while the test moves it.
    static uint64_t clock = 0;
    DirectorAudioClock audio;
    audio.getSampleRate = [] { return 48000u; };
    audio.getBufferSize = [] { return 1024u; };
    audio.getClock = [] { return clock; };
    manager.SetAudioClock(audio);
    clock = 96000;
    manager.SampleTime(0.02f, 0.02f);
    EXPECT_EQ(96000u, manager.GetFrameTime().dspSamplePosition);
    EXPECT_EQ(0.0f, manager.GetFrameTime().dspDeltaTime);
    clock += 960;
    manager.SampleTime(0.02f, 0.02f);
    EXPECT_NEAR(96960.0, (double)manager.GetFrameTime().dspSamplePosition, 1.0);
    EXPECT_NEAR(0.02, manager.GetFrameTime().dspDeltaTime, 1e-6);
    // Pausing and resuming forgets the last position. Otherwise the jump from 96960 to 200000
    // would count as a delta of over 2 seconds.
    manager.SetPaused(true);
    manager.SetPaused(false);
    clock = 200000;
    manager.SampleTime(0.02f, 0.02f);
    EXPECT_EQ(200000u, manager.GetFrameTime().dspSamplePosition);
    EXPECT_EQ(0.0f, manager.GetFrameTime().dspDeltaTime);
    // The manager outlives the test, so the clock is taken away again; without one the sample
    // position reads 0.
    manager.SetAudioClock(DirectorAudioClock());
    manager.SampleTime(0.02f, 0.02f);
    EXPECT_EQ(0u, manager.GetFrameTime().dspSamplePosition);
}

// Thread-safe graphs are prepared as jobs; with no workers or eight the times agree.
TEST(DirectorJobs, WorkerCountDoesNotChangeResults)
{
    std::vector<std::vector<double>> results;
    for (int workers : { 0, 8 })
    {
        // An existing queue is used as it is and left alive; the worker count applies to a queue
        // created here, which is also destroyed here.
        const bool ownQueue = GetJobQueue() == nullptr;
        if (ownQueue)
            CreateJobQueue("Job", "Worker", workers);
        DirectorManager& manager = GetDirectorManager();
        std::vector<PlayableGraph*> graphs;
        std::vector<TracePlayable*> roots;
        for (int g = 0; g < 6; ++g)
        {
            PlayableGraph* graph = manager.CreateGraph("jobs");
            graph->SetTimeUpdateMode(TimeUpdateMode::GameTime);
            TracePlayable* root = graph->CreatePlayable<TracePlayable>(0);
            for (int c = 0; c < 3; ++c)
            {
                TracePlayable* child = graph->CreatePlayable<TracePlayable>(0);
                // Speeds of 0.5, 1.0 and 1.5 and delays from 0 to 0.5 give the graphs different
                // results to compare. Ten frames of 0.05 make half a second, so the fastest child
                // of graph 0 ends near 0.75.
                child->m_Speed = 0.5 * (c + 1);
                child->m_Delay = 0.1 * g;
                Playable::Connect(child, root, 0, -1);
            }
            graph->CreateOutput<TestOutput>(graph)->SetSourcePlayable(root);
            graph->Play();
            graphs.push_back(graph);
            roots.push_back(root);
        }
        for (int frame = 0; frame < 10; ++frame)
        {
            manager.SampleTime(0.05f, 0.05f);
            manager.RunStage(kDirectorUpdate);
        }
        EXPECT_EQ(6u, manager.GetStageGraphs(kDirectorUpdate, true).size());
        std::vector<double> times;
        for (TracePlayable* root : roots)
            for (int i = 0; i < root->GetInputCount(); ++i)
                times.push_back(root->GetInput(i).source->m_Time);
        results.push_back(times);
        for (PlayableGraph* graph : graphs)
            manager.DestroyGraph(graph->GetHandle());
        manager.ProcessEvents();
        if (ownQueue)
            DestroyJobQueue();
    }
    // Compares the doubles exactly, not within a tolerance: spreading graphs over workers must not
    // change even the last bit.
    EXPECT_EQ(results[0], results[1]);
}

// An output whose process function belongs to a chosen stage, whatever its graph's stage.
struct StagedOutput : PlayableOutput
{
    // Shared by all outputs of this type and read when the callbacks are asked for, so the test
    // sets it before it creates the graph.
    static inline int32_t stage = kDirectorUpdate;
    static inline int calls = 0;
    explicit StagedOutput(PlayableGraph* graph) : PlayableOutput(0, graph) {}
    static void Process(PlayableOutput**, int) { ++calls; }
    void GetProcessCallbacks(dynamic_array<PlayableProcessCallback>& callbacks) override
    {
        callbacks.push_back({ Process, stage });
    }
    void OnTopologyChanged() override {}
};

class DirectorLoopTest : public ObjectModelTest
{
protected:
    void TearDown() override { ReleaseLoops(); }
};

// The player loop's director systems: a graph played between two frames is prepared and
// processed in the next frame, at its output's stage also when that is not its graph's
// stage; once stopped it is not processed again.
TEST_F(DirectorLoopTest, AGraphPlayedBetweenFramesIsProcessedInTheNextAtItsOutputsStage)
{
    // Fails here if the loop has no director system, instead of later through call counts that
    // stay at 0.
    ASSERT_NE(nullptr, *GetPlayerLoopSlot("Update/DirectorUpdate"));
    DirectorManager& manager = GetDirectorManager();
    for (int32_t stage : { kDirectorUpdate, kDirectorAnimationBegin, kDirectorAnimationEnd, kDirectorLateUpdate })
    {
        SCOPED_TRACE(stage);
        StagedOutput::stage = stage;
        StagedOutput::calls = 0;
        PlayableGraph* graph = manager.CreateGraph("loop");
        graph->SetTimeUpdateMode(TimeUpdateMode::GameTime);
        TracePlayable* p = graph->CreatePlayable<TracePlayable>(0);
        graph->CreateOutput<StagedOutput>(graph)->SetSourcePlayable(p);
        // The graph exists but has not been played, so this frame must not process it.
        PlayerLoop();
        EXPECT_EQ(0, StagedOutput::calls);
        graph->Play();
        PlayerLoop();
        // Prepared once although the output's stage may differ from the graph's: a second stage in
        // the same frame must not prepare it again.
        EXPECT_EQ(1, p->prepared);
        EXPECT_EQ(1, StagedOutput::calls);
        graph->Stop();
        PlayerLoop();
        EXPECT_EQ(1, StagedOutput::calls);
        manager.DestroyGraph(graph->GetHandle());
        // Gives the director a frame after DestroyGraph before the next stage's graph is made.
        PlayerLoop();
    }
}
}
