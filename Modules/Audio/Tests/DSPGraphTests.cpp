// DSP graph commands: lists apply in order, refused commands leave the graph as
// it was with their message, keys stay in strictly increasing clock order, and
// stale handles find nothing.
#include <gtest/gtest.h>

#include <functional>

#include "Modules/Audio/Public/AudioSampleProvider.h"
#include "Modules/DSPGraph/Public/AudioOutputHookManager.h"
#include "Modules/DSPGraph/Public/DSPGraph.h"
#include "Modules/DSPGraph/Public/DSPGraphFactory.h"
#include "Modules/Audio/Tests/AudioTestLog.h"
#include "Runtime/Logging/LogAssert.h"

using audiotest::CountLogged;

namespace
{
// Both values are empty, so only their addresses differ. Nodes here carry &kGain, and naming
// &kOther in a command is enough to make it mismatch.
const ManagedJobInfo kGain {};
const ManagedJobInfo kOther {};
// Each parameter takes three floats with its default last: index 2 gives 0.5 and index 5 gives 3.
// Payloads that pass this array give the count as 2, which is parameters and not floats, so a new
// parameter needs three more values here and a larger count there.
const float kParameters[] = {0, 1, 0.5f, 0, 10, 3}; // two parameters, defaults 0.5 and 3

// Drives one graph purely through command lists. Handles come from NewHandle before the command
// that fills them, so after a refused command the handle still exists but looks up to nothing; the
// tests rely on that to detect refusals. gtest builds a new fixture object per test, so slot
// numbers and the clock start afresh each time.
class DSPGraphTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        audiotest::ClearLog();
        SetConsoleHook(audiotest::CaptureConsole);
        // Node jobs run as compiled job code.
        m_CompilerWasActive = IsJobCompilerActive();
        // The previous setting is read before this call overwrites it, because TearDown has to put
        // it back for tests outside this fixture.
        SetJobCompilerActive(true);
    }
    void TearDown() override
    {
        SetJobCompilerActive(m_CompilerWasActive);
        SetConsoleHook(nullptr);
    }
    bool m_CompilerWasActive = false;

    // Sends the commands as one list and applies it.
    void Run(std::initializer_list<DSPCommand> commands)
    {
        // The list is begun, filled, submitted and applied before returning, so callers can
        // inspect the graph on the next line.
        DSPHandle list = graph.BeginCommandList();
        for (const DSPCommand& c : commands)
            graph.AppendCommand(list, c);
        graph.SubmitCommandList(list);
        graph.ApplyCommandLists();
    }
    // A port is described as {channels, format}, so the default node has one stereo input and one
    // stereo output, both of format 0. Passing other lists gives the mismatched nodes that the
    // link test needs.
    DSPHandle Node(std::vector<DSPPortDesc> inputs = {{2, 0}}, std::vector<DSPPortDesc> outputs = {{2, 0}}, const ManagedJobInfo* job = &kGain)
    {
        DSPHandle node = graph.NewHandle();
        // Slot 0 is a single provider and slot 1 an array that starts with two entries. The
        // payload carries only a pointer to these descriptions.
        static const DSPProviderSlotDesc slots[] = {{false, 0}, {true, 2}};
        Run({DSPCommand::Make(DSPCommandType::NodeCreate, DSPNodeCreatePayload{node, job, nullptr, kParameters, 2, slots, 2, nullptr})});
        // Ports are added after creation because the command names an existing node. Each goes in
        // its own list, in the order given.
        for (const DSPPortDesc& port : inputs)
            Run({DSPCommand::Make(DSPCommandType::PortAdd, DSPPortAddPayload{node, port, true})});
        for (const DSPPortDesc& port : outputs)
            Run({DSPCommand::Make(DSPCommandType::PortAdd, DSPPortAddPayload{node, port, false})});
        return node;
    }
    // Returns the handle whether or not the link was accepted; callers must ask FindConnection to
    // learn which.
    DSPHandle Link(const DSPHandle& from, const DSPHandle& to, uint32_t out = 0, uint32_t in = 0)
    {
        DSPHandle connection = graph.NewHandle();
        Run({DSPCommand::Make(DSPCommandType::LinkCreate, DSPLinkCreatePayload{connection, from, out, to, in})});
        return connection;
    }
    // Only builds the command, so several keys can go into one Run call. The sustain flag makes
    // the graph ignore the value given here.
    DSPCommand Key(const DSPHandle& node, uint64_t clock, float value, bool sustain = false, uint32_t index = 0)
    {
        return DSPCommand::Make(DSPCommandType::ParameterKeyAdd, DSPParameterKeyAddPayload{node, &kGain, index, clock, value, sustain});
    }
    // Targets parameter 0. The job argument exists so that a test can name a type the node was not
    // created with.
    DSPCommand Set(const DSPHandle& node, float value, uint32_t length, const ManagedJobInfo* job = &kGain)
    {
        return DSPCommand::Make(DSPCommandType::ParameterSet, DSPParameterSetPayload{node, job, 0, value, length});
    }
    // The node must be live, since the lookup result is dereferenced directly. Tests call this
    // again after each Run instead of keeping the reference.
    const DSPParamState& Parameter(const DSPHandle& node, size_t index = 0) { return graph.FindNode(node)->parameters[index]; }
    // Reduces a parameter's keys to their clocks in stored order, so one vector comparison checks
    // both which keys were kept and their order.
    std::vector<uint64_t> KeyClocks(const DSPParamState& parameter)
    {
        std::vector<uint64_t> clocks;
        for (const DSPParamKey& key : graph.KeysOf(parameter))
            clocks.push_back(key.clock);
        return clocks;
    }

    DSPGraph graph;
};

TEST_F(DSPGraphTest, NodesStartAtTheirDefaultsWithTheirProviderSlots)
{
    DSPHandle node = Node();
    const DSPNode* n = graph.FindNode(node);
    ASSERT_NE(nullptr, n);
    // Holds because this is the first node made in a new graph.
    EXPECT_EQ(1, node.Resolve()); // slot 0 is the root's
    // The single default is spread over the value's lanes: lane 3 is checked for the first
    // parameter and lane 0 for the second.
    EXPECT_EQ(0.5f, n->parameters[0].value[3]);
    EXPECT_EQ(3.0f, n->parameters[1].value[0]);
    ASSERT_EQ(2u, n->providerSlots.size());
    // A slot that is not an array still holds one entry even though its description says 0, while
    // the array slot takes its stated size of 2.
    EXPECT_EQ(1u, n->providerSlots[0].size());
    EXPECT_EQ(2u, n->providerSlots[1].size());
    EXPECT_EQ(std::vector<uint32_t>({0}), n->outputWords);
}

TEST_F(DSPGraphTest, KeysAreScheduledInStrictlyIncreasingOrder)
{
    DSPHandle node = Node();
    graph.SetDSPClock(1000);
    // The rows build on each other. With the clock at 1000, 999 is in the past; the second 1000 is
    // not past but does not exceed the last key; 1200 is ahead of the clock yet behind the key at
    // 1500.
    const struct { uint64_t clock; const char* refusal; } keys[] = {
        {1000, nullptr},                                                     // the current clock is accepted
        {999, "Scheduling float key for DSP clock in the past"},
        {1000, "Adding non-consecutive change key to parameter, aborting."}, // the same clock again
        {1500, nullptr},
        {1200, "Adding non-consecutive change key to parameter, aborting."},
    };
    for (const auto& k : keys)
    {
        // Two rows expect the same message, so without clearing, the last one would count 2.
        audiotest::ClearLog();
        Run({Key(node, k.clock, 1.0f)});
        // Rows without a refusal compare 0 with 0 here; their acceptance is shown by the clock
        // list after the loop.
        EXPECT_EQ(k.refusal ? 1 : 0, k.refusal ? CountLogged(k.refusal) : 0) << k.clock;
    }
    EXPECT_EQ(std::vector<uint64_t>({1000, 1500}), KeyClocks(Parameter(node)));
    // A sustained key holds the last key's value.
    Run({Key(node, 2000, 9.0f, true)});
    // The key was sent with 9 but stores 1, the value of the key at 1500.
    EXPECT_EQ(1.0f, graph.KeysOf(Parameter(node)).back().value[0]);
    // Setting the current value drops the keys and changes nothing else.
    Run({Set(node, 0.5f, 100)});
    // The parameter still holds its default of 0.5, as its keys have only been scheduled. Setting
    // 0.5 over 100 samples is therefore no change, and no new key replaces the dropped ones.
    EXPECT_TRUE(KeyClocks(Parameter(node)).empty());
    EXPECT_EQ(0.5f, Parameter(node).value[0]);
    // Length 1 places the key at the current clock; 0 sets at once.
    Run({Set(node, 2.0f, 1)});
    EXPECT_EQ(std::vector<uint64_t>({1000}), KeyClocks(Parameter(node)));
    Run({Set(node, 4.0f, 0)});
    // The key left by the previous step must go too, or it would later override the value just
    // set.
    EXPECT_TRUE(KeyClocks(Parameter(node)).empty());
    EXPECT_EQ(4.0f, Parameter(node).value[2]);
    // Another job type's node is refused.
    audiotest::ClearLog();
    Run({Set(node, 7.0f, 0, &kOther)});
    // The job type is compared before anything is written, so the value stays at 4 and does not
    // become 7.
    EXPECT_EQ(1, CountLogged("Using incorrect DSPNode for given IAudioJob implementation."));
    EXPECT_EQ(4.0f, Parameter(node).value[0]);
}

TEST_F(DSPGraphTest, LinksAreRefusedForBadPortsDuplicatesAndCycles)
{
    // Creation order matters: slot 0 is the root's, so a, b and c become nodes 1, 2 and 3, and the
    // port messages below quote those numbers.
    DSPHandle a = Node(), b = Node(), c = Node(), mono = Node({{1, 0}}, {{1, 0}}), float16 = Node({{2, 1}}, {{2, 1}});
    // The chain a to b to c is what makes a link from c back to a a cycle, and a second link from
    // a to b a duplicate.
    ASSERT_NE(nullptr, graph.FindConnection(Link(a, b)));
    ASSERT_NE(nullptr, graph.FindConnection(Link(b, c)));
    // Each row breaks one rule. Ports are numbered from 0 and these nodes have one each way, so
    // output 1 and input 3 do not exist. The mono row differs in channel count and the float16 row
    // only in format.
    const struct { DSPHandle from, to; uint32_t out, in; const char* message; } refused[] = {
        {a, a, 0, 0, "would result in a DSP cycle"},
        {c, a, 0, 0, "would result in a DSP cycle"},
        {a, b, 0, 0, "connection that already exists"},
        {a, b, 1, 0, "Invalid output port 1 on node 1"},
        {a, b, 0, 3, "Invalid input port 3 on node 2"},
        {a, mono, 0, 0, "Input: 1 channel, format=0.\nOutput: 2 channels, format=0."},
        {a, float16, 0, 0, "incompatible DSP ports"}, // equal channels, other format
    };
    for (const auto& r : refused)
    {
        // Both cycle rows expect the same text, so the log has to start empty for each row.
        audiotest::ClearLog();
        const DSPHandle link = Link(r.from, r.to, r.out, r.in);
        EXPECT_EQ(nullptr, graph.FindConnection(link)) << r.message;
        EXPECT_EQ(1, CountLogged(r.message)) << r.message;
    }
    // An invalid node handle connects nothing, says nothing and keeps the cache.
    graph.GetTopologyCache() = {1, 2, 3};
    audiotest::ClearLog();
    // The handle is allocated but no NodeCreate is sent for it, so it resolves to no node.
    DSPHandle stale = graph.NewHandle();
    EXPECT_EQ(nullptr, graph.FindConnection(Link(stale, b)));
    // The three entries are only a marker. If the failed link had counted as a change of topology,
    // the cache would not have kept them.
    EXPECT_EQ(3u, graph.GetTopologyCache().size());
    EXPECT_EQ(0, CountLogged("DSP"));
}

TEST_F(DSPGraphTest, AFreedConnectionGivesBackItsKeysAndItsSlotStartsClean)
{
    DSPHandle a = Node(), b = Node();
    DSPHandle link = Link(a, b);
    const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    DSPAttenuationKeyAddPayload key {link, 10, {}, false};
    std::copy(half, half + 4, key.value);
    // Both commands share a list, so the key is attached and handed back within a single apply.
    Run({DSPCommand::Make(DSPCommandType::AttenuationKeyAdd, key), DSPCommand::Make(DSPCommandType::LinkRelease, DSPLinkReleasePayload{link})});
    EXPECT_FALSE(link.IsValid());
    // Walks the whole key pool, not one parameter's chain, so a key that lost its owner without
    // being freed would show up here.
    for (const DSPParamKey& k : graph.GetKeys())
        EXPECT_FALSE(k.inUse);
    DSPHandle again = Link(a, b);
    const DSPGraphConnection* fresh = graph.FindConnection(again);
    ASSERT_NE(nullptr, fresh);
    // A new connection starts at full attenuation 1 with no keys, which -1 stands for. Anything
    // left from the released link, which had a key of 0.5, would show here.
    EXPECT_EQ(1.0f, fresh->attenuation.value[0]);
    EXPECT_EQ(-1, fresh->attenuation.firstKey);
    // A stale handle finds nothing, and says so for attenuation.
    audiotest::ClearLog();
    // The old handle still finds nothing although a new connection now joins the same two nodes.
    Run({DSPCommand::Make(DSPCommandType::AttenuationKeyAdd, DSPAttenuationKeyAddPayload{link, 20, {}, false})});
    EXPECT_EQ(1, CountLogged("Invalid DSP connection handle when updating attenuation keys"));
    // This command finds the connection by its nodes and ports, so no connection handle is needed.
    // The first call removes it; the identical second call has nothing to remove and logs the
    // failure.
    Run({DSPCommand::Make(DSPCommandType::DisconnectNodes, DSPDisconnectNodesPayload{a, 0, b, 0})});
    EXPECT_EQ(nullptr, graph.FindConnection(again));
    Run({DSPCommand::Make(DSPCommandType::DisconnectNodes, DSPDisconnectNodesPayload{a, 0, b, 0})});
    EXPECT_EQ(1, CountLogged("DisconnectNodes failed to do disconnection"));
}

TEST_F(DSPGraphTest, ProvidersAreSetInsertedAndDetached)
{
    DSPHandle node = Node();
    const uint32_t id = AudioSampleProvider::Create(2, 48000);
    // Sends one attach command. Every call acquires its own reference for the payload, including
    // the calls that are refused.
    auto attach = [&](int32_t slot, int32_t position, bool insert, bool owned) {
        AudioSampleProvider* provider = AudioSampleProvider::Acquire(id); // the payload's reference
        Run({DSPCommand::Make(DSPCommandType::ProviderAttach, DSPProviderAttachPayload{node, provider, slot, position, insert, owned})});
    };
    // Position -1 with insert set means the end of the array, which grows from 2 to 3.
    attach(1, -1, true, false); // appended: size 3
    EXPECT_EQ(3u, graph.FindNode(node)->providerSlots[1].size());
    // Setting replaces an existing entry, so the position must be below the size: 0 to 2 here.
    attach(1, 3, false, false); // set at the size: refused
    EXPECT_EQ(1, CountLogged("Trying to set provider at index 3 in array of size 3"));
    // Inserting at 5 would leave a gap after the three entries, so it is refused as well.
    attach(1, 5, true, false);
    EXPECT_EQ(1, CountLogged("Trying to insert provider at index 5 in array of size 3"));
    // The owned flag makes the graph record the provider's id, which the lookup on the next line
    // finds.
    attach(0, 0, false, true); // owned by the graph
    EXPECT_TRUE(graph.HasOwnedProvider(id));
    Run({DSPCommand::Make(DSPCommandType::ProviderDetach, DSPProviderDetachPayload{node, 1, 0})});
    // Detaching from an array removes the entry and shrinks it from 3 to 2.
    EXPECT_EQ(2u, graph.FindNode(node)->providerSlots[1].size());
    // Detaching the owned one unregisters it.
    Run({DSPCommand::Make(DSPCommandType::ProviderDetach, DSPProviderDetachPayload{node, 0, -1})});
    EXPECT_FALSE(graph.HasOwnedProvider(id));
    EXPECT_FALSE(AudioSampleProvider::Has(id));
}

// What the last update job saw.
struct Seen
{
    // The job entry point is a plain function pointer and cannot capture test locals, so it leaves
    // what it received in statics.
    static inline void* update = nullptr;
    static inline void* node = nullptr;
    static inline void* context = nullptr;
    static inline intptr_t argument = -1;
};

TEST_F(DSPGraphTest, ReleaseClearAndLongListsAndEvents)
{
    DSPHandle a = Node(), b = Node();
    Link(a, b);
    // Only the addresses of these two values matter: the tests check that the same pointers come
    // back from the job call and the events.
    int jobData = 0;
    int nodeJob = 5;
    ManagedJobInfo update;
    // A lambda without captures converts to the function pointer that the table holds.
    update.compiledFunctions[kAudioJobExecute] = [](void* u, void* n, void*, void* context, void* argument, void*, int32_t) {
        Seen::update = u;
        Seen::node = n;
        Seen::context = context;
        Seen::argument = reinterpret_cast<intptr_t>(argument);
    };
    // The node's own job value, which the update job runs against.
    {
        // This node is released, and its event taken, before the block ends. Otherwise the event
        // counts and the final count of leftover nodes would be too high.
        DSPHandle withJob = graph.NewHandle();
        Run({DSPCommand::Make(DSPCommandType::NodeCreate, DSPNodeCreatePayload{withJob, &kGain, &nodeJob, kParameters, 2, nullptr, 0, nullptr})});
        // With an empty request handle and no fence, the update runs during the apply and posts no
        // completion event; the single event taken below belongs to the release.
        Run({DSPCommand::Make(DSPCommandType::UpdateAudioJob, DSPUpdateAudioJobPayload{withJob, DSPHandle{}, nullptr, std::malloc(4), &update, &kGain})});
        EXPECT_EQ(0, CountLogged("UpdateAudioJob"));
        EXPECT_EQ(&nodeJob, Seen::node);
        EXPECT_EQ(graph.FindNode(withJob), Seen::context);
        EXPECT_EQ(intptr_t(kAudioJobArgUpdate), Seen::argument);
        // Its release hands the job value back for disposal; this one is the test's own.
        Run({DSPCommand::Make(DSPCommandType::NodeRelease, DSPNodeReleasePayload{withJob})});
        // Taking the events empties the queue, so later counts start from zero. It also keeps the
        // disposal of nodeJob, a local variable, from being carried out.
        const std::vector<DSPGraphEvent> released = graph.TakeEvents();
        ASSERT_EQ(1u, released.size());
        EXPECT_EQ(&nodeJob, released[0].jobData);
    }
    std::atomic<bool> fence {false};
    DSPHandle request = graph.NewHandle();
    // Binds the handle by hand, as this test makes no CreateUpdateRequest call. The completion
    // event is posted for a bound request.
    ConcurrentFreeList::Bind(request, 0);
    // Nine commands (past the first buffer) apply like a short list.
    Run({Key(a, 1, 1), Key(a, 2, 1), Key(a, 3, 1), Key(a, 4, 1), Key(a, 5, 1), Key(a, 6, 1), Key(a, 7, 1), Key(a, 8, 1),
        DSPCommand::Make(DSPCommandType::UpdateAudioJob, DSPUpdateAudioJobPayload{a, request, &fence, &jobData, &update, &kGain})});
    // The clocks rise from 1 to 8, so all eight keys are accepted; the update is the ninth
    // command.
    EXPECT_EQ(8u, KeyClocks(Parameter(a)).size());
    // The fence is already set when the apply returns, so no waiting is needed.
    EXPECT_TRUE(fence.load());
    EXPECT_EQ(&jobData, Seen::update);
    std::vector<DSPGraphEvent> events = graph.TakeEvents();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(DSPGraphEvent::kUpdateRequestDone, events[0].type);
    EXPECT_FALSE(events[0].failed);
    // A release posts the job's disposal; a stale handle is refused.
    Run({DSPCommand::Make(DSPCommandType::NodeRelease, DSPNodeReleasePayload{a})});
    // The release clears the handle's validity, which is why the second release below is refused.
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(nullptr, graph.FindConnection(DSPHandle{}));
    Run({DSPCommand::Make(DSPCommandType::NodeRelease, DSPNodeReleasePayload{a})});
    EXPECT_EQ(1, CountLogged("Invalid DSP node handle when trying to destroy it"));
    events = graph.TakeEvents();
    // Only the successful release posts an event, although two were sent.
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(DSPGraphEvent::kDisposeNodeJob, events[0].type);
    // Clearing keeps the root and warns only when something was left.
    Run({DSPCommand{}}); // type 12: nothing
    Run({DSPCommand::Make(DSPCommandType::GraphClear, 0)});
    // Only b is left, since a and withJob were released and the root is not counted.
    EXPECT_EQ(1, CountLogged("Destroyed 1 DSPNodes that were not cleaned up. Memory leak may result."));
    EXPECT_EQ(nullptr, graph.FindNode(b));
    EXPECT_NE(nullptr, graph.FindNode(graph.GetRootHandle()));
    Run({DSPCommand::Make(DSPCommandType::GraphClear, 0)});
    // The total stays at 1, so the second clear, with only the root present, added no warning.
    EXPECT_EQ(1, CountLogged("Destroyed"));
    Run({DSPCommand::Make(DSPCommandType::GraphClearRequest, 0)});
    // The request form posts one event for the receiver of events to act on.
    ASSERT_EQ(1u, graph.TakeEvents().size());
}
}

namespace
{
// Handlers, callbacks and job functions are plain function pointers, so their results are kept in
// these globals.
int g_HandlerCalls = 0;
int g_CallbackCalls = 0;
int g_Disposed = 0;
DSPNodeValue g_Seen;
uint8_t g_SeenData = 0;

// Keeps a copy of the node value and the first data byte; null data is recorded as 0.
void Handler(void*, const DSPNodeValue& node, const uint8_t* data)
{
    ++g_HandlerCalls;
    g_Seen = node;
    g_SeenData = data ? data[0] : 0;
}
void Callback(void*, const DSPHandle&) { ++g_CallbackCalls; }
void* g_DisposedContext = nullptr;
// Counts only calls that carry the dispose argument, but records the context of every call.
void Dispose(void*, void*, void*, void* context, void* argument, void*, int32_t)
{
    // Method 0 with the dispose argument and the node's allocation list as context.
    if (reinterpret_cast<intptr_t>(argument) == kAudioJobArgDispose)
        ++g_Disposed;
    g_DisposedContext = context;
}
ManagedJobInfo Disposable()
{
    ManagedJobInfo info;
    info.compiledFunctions[kAudioJobExecute] = &Dispose;
    return info;
}
// Commands and events refer to this by address and the disposal calls through it later, so it has
// to live at namespace scope.
const ManagedJobInfo kDisposable = Disposable();

// Adds event builders to the graph fixture. These tests post events directly, or let commands post
// them, and then dispatch or drop them.
class DSPGraphEventsTest : public DSPGraphTest
{
protected:
    void SetUp() override
    {
        DSPGraphTest::SetUp();
        // Resets the counters only; the last seen node, data and context keep their old values
        // until a call replaces them.
        g_HandlerCalls = g_CallbackCalls = g_Disposed = 0;
    }
    // The key selects the handler, and the one data byte lets the test tell which event arrived.
    static DSPGraphEvent NodeEvent(const DSPHandle& node, int64_t key, uint8_t data)
    {
        DSPGraphEvent event(DSPGraphEvent::kNodeEvent);
        event.node = node;
        event.key = key;
        event.data = {data};
        return event;
    }
    // Gives the event a heap block as the finished job's data, which is read back later as the
    // request's result.
    static DSPGraphEvent RequestDone(const DSPHandle& request)
    {
        DSPGraphEvent event(DSPGraphEvent::kUpdateRequestDone);
        event.request = request;
        event.jobData = std::malloc(8);
        return event;
    }
};

TEST_F(DSPGraphEventsTest, NodeEventsReachTheirHandlersAndRequestsComplete)
{
    DSPHandle node = Node();
    // The same function is registered under two keys, so a count of 1 shows that only the handler
    // for the event's key was called.
    graph.AddEventHandler(7, &Handler, nullptr);
    graph.AddEventHandler(8, &Handler, nullptr);
    DSPHandle stale = graph.NewHandle();
    graph.PostEvent(NodeEvent(node, 7, 42));
    graph.PostEvent(NodeEvent(stale, 7, 1)); // a node that is gone reaches no one
    DSPHandle request = graph.CreateUpdateRequest(&Callback, nullptr);
    graph.PostEvent(RequestDone(request));
    graph.ProcessEvents(false);
    EXPECT_EQ(1, g_HandlerCalls);
    EXPECT_EQ(42, g_SeenData);
    EXPECT_EQ(node.node, g_Seen.node.node);
    EXPECT_EQ(1, g_CallbackCalls);
    // Both flags start opposite to the expected answer, so a lookup that wrote nothing would fail
    // the checks.
    bool done = false, failed = true;
    void* result = nullptr;
    ASSERT_TRUE(graph.GetUpdateRequest(request, &done, &result, &failed));
    EXPECT_TRUE(done);
    EXPECT_FALSE(failed);
    EXPECT_NE(nullptr, result);
    EXPECT_EQ(0, CountLogged("ignored"));
}

TEST_F(DSPGraphEventsTest, DisposedJobsReportTheirLeaks)
{
    const struct { int allocations; const char* warning; } cases[] = {{0, nullptr}, {2, "2 leaked DSP node allocations"}};
    for (const auto& c : cases)
    {
        audiotest::ClearLog();
        g_Disposed = 0;
        // The list head lives on the stack and the node keeps its address, so it must outlast
        // ProcessEvents, which still uses it as the dispose context.
        DSPJobAllocation header;
        // Job memory allocated while this list is current is linked to it. The list is switched
        // off again after the loop so that later allocations do not join it.
        SetCurrentJobAllocationList(&header);
        for (int i = 0; i < c.allocations; ++i)
            AllocateJobMemory(32);
        SetCurrentJobAllocationList(nullptr);
        DSPHandle node = graph.NewHandle();
        Run({DSPCommand::Make(DSPCommandType::NodeCreate, DSPNodeCreatePayload{node, &kDisposable, std::malloc(4), nullptr, 0, nullptr, 0, &header}),
            DSPCommand::Make(DSPCommandType::NodeRelease, DSPNodeReleasePayload{node})});
        // The release only queues the disposal; the job's dispose call happens here.
        graph.ProcessEvents(false);
        EXPECT_EQ(1, g_Disposed) << c.allocations;
        EXPECT_EQ(&header, g_DisposedContext) << c.allocations;
        // Any leaked blocks are off the list afterwards, for the row with two allocations as well
        // as the empty one.
        EXPECT_EQ(nullptr, header.next);
        EXPECT_EQ(c.warning ? 1 : 0, CountLogged("leaked DSP node allocations")) << c.allocations;
    }
}

TEST_F(DSPGraphEventsTest, TheFactoryDestroysGraphsClearingFirst)
{
    // The registry is shared by the whole process, so it is emptied first for the Exists checks to
    // mean anything.
    DSPGraphFactory::Cleanup();
    DSPGraphFactory::ClearAllGraphs();
    EXPECT_FALSE(DSPGraphFactory::Exists());
    // The factory deletes the graph through its handle, so the test never does, and it must not
    // use this pointer after DestroyGraph.
    DSPGraph* owned = new DSPGraph();
    const DSPHandle handle = DSPGraphFactory::Register(owned);
    EXPECT_EQ(owned, DSPGraphFactory::GetGraph(handle));
    owned->AddEventHandler(7, &Handler, nullptr);
    DSPHandle request = owned->CreateUpdateRequest(&Callback, nullptr);
    DSPHandle node = owned->NewHandle();
    DSPCommand create = DSPCommand::Make(DSPCommandType::NodeCreate, DSPNodeCreatePayload{node, &kGain, nullptr, nullptr, 0, nullptr, 0, nullptr});
    // The Run helper works on the fixture's own graph, so the list is built by hand for this one.
    DSPHandle list = owned->BeginCommandList();
    owned->AppendCommand(list, create);
    owned->SubmitCommandList(list);
    owned->ApplyCommandLists();
    owned->PostEvent(NodeEvent(node, 7, 1));
    owned->PostEvent(RequestDone(request));
    // Clearing drops both events with one warning; nothing runs; the leftover
    // node is destroyed with its own warning.
    DSPGraphFactory::DestroyGraph(handle);
    // The count covers both queued events, the request's completion included, despite the wording.
    EXPECT_EQ(1, CountLogged("DSPGraph ignored 2 node events while clearing."));
    EXPECT_EQ(1, CountLogged("Destroyed 1 DSPNodes that were not cleaned up."));
    EXPECT_EQ(0, g_HandlerCalls);
    EXPECT_EQ(0, g_CallbackCalls);
    // A handle to a destroyed graph gives null.
    EXPECT_EQ(nullptr, DSPGraphFactory::GetGraph(handle));
    // Shutdown with nothing left says nothing; with a graph left, an error.
    audiotest::ClearLog();
    DSPGraphFactory::Cleanup();
    EXPECT_EQ(0, CountLogged("still exists on shutdown"));
    // Left registered on purpose: Cleanup has to report it and also remove it, as the last check
    // shows.
    DSPGraphFactory::Register(new DSPGraph());
    DSPGraphFactory::Cleanup();
    EXPECT_EQ(1, CountLogged("One or more DSPGraph's still exists on shutdown"));
    EXPECT_FALSE(DSPGraphFactory::Exists());
}
}
