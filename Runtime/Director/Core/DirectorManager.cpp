/*
 * Drives playable graphs through the player loop. The sampling systems fill a frame or a fixed
 * time record; each stage system then applies posted events, prepares the stage's graphs and calls
 * process functions with their outputs. Play, stop and destroy requests are queued on an atomic
 * stack and take effect in ProcessEvents. The playing and idle lists own the graphs, while the
 * stage lists and the process registry are caches rebuilt from the playing list when marked dirty.
 * Handle nodes and connection records are recycled through further atomic stacks.
 */
#include "Runtime/Director/Core/DirectorManager.h"

#include "Runtime/Director/Core/ScriptPlayableCallbacks.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

// Null before CreateDirectorManager and after DestroyDirectorManager.
static DirectorManager* s_DirectorManager = nullptr;

// Dereferences without a check, so it may be called only while the manager exists; code that can
// run outside that time takes the pointer from GetDirectorManagerPtr.
DirectorManager& GetDirectorManager()
{
    return *s_DirectorManager;
}

DirectorManager* GetDirectorManagerPtr()
{
    return s_DirectorManager;
}

// Zero here means "not known yet": the next AudioClockStep reads the rate, buffer size and clock
// again and anchors the sample position anew. The two game deltas are left alone.
void DirectorTimeRecord::ResetAudio()
{
    dspDeltaTime = 0.0f;
    dspSamplePosition = 0;
    dspSampleFraction = 0.0;
    drift = 0.0;
    expectedClock = 0;
    expectedClockFraction = 0.0;
    sampleRate = 0;
    dspBufferSize = 0;
    lastAudioClock = 0;
}

DirectorManager::DirectorManager() : m_Invoker(&InvokeScriptPlayableCallback)
{
    for (AtomicStack*& stack : m_FreeConnections)
        stack = CreateAtomicStack();
    m_Events = CreateAtomicStack();
    m_FreePlayableNodes = CreateAtomicStack();
    m_FreeGraphNodes = CreateAtomicStack();
    m_FreeOutputNodes = CreateAtomicStack();
    m_DeferredEvaluations.reserve(10);
    m_NotificationRequests.reserve(10);
    // Only the pool of playable nodes is filled in advance; the graph and output pools start empty
    // and fill as nodes are released.
    for (int i = 0; i < 128; ++i)
    {
        HandleNode* node = SEDGE_NEW(HandleNode, kMemDirector)();
        node->version = 2;
        m_FreePlayableNodes->Push(&node->link);
    }
}

// Steps back from the embedded link to the node that contains it. The link must come from one of
// the three node stacks; one from a connection stack would give a wrong address.
static HandleNode* NodeOf(AtomicNode* link)
{
    return reinterpret_cast<HandleNode*>(reinterpret_cast<char*>(link) - offsetof(HandleNode, link));
}

static PlayableConnections* ConnectionsOf(AtomicNode* link)
{
    return reinterpret_cast<PlayableConnections*>(reinterpret_cast<char*>(link) - offsetof(PlayableConnections, link));
}

DirectorManager::~DirectorManager()
{
    // Graphs go before the pools, so that anything they release while being torn down still finds
    // its stack and is freed below. A graph whose destroy event is still waiting is in one of
    // these lists too.
    for (std::vector<PlayableGraph*>* list : { &m_Playing, &m_Idle })
        for (PlayableGraph* graph : *list)
        {
            graph->DestroyContents();
            SEDGE_DELETE(graph, kMemDirector);
        }
    m_Playing.clear();
    m_Idle.clear();
    for (Event* event : m_Carried)
        SEDGE_FREE(kMemTempJobAlloc, event);
    // Pending events are freed without being handled. The link's address is used as the event's
    // address, so the link has to stay the first member of Event.
    while (AtomicNode* n = m_Events->Pop())
        SEDGE_FREE(kMemTempJobAlloc, n);
    for (AtomicStack*& stack : m_FreeConnections)
    {
        while (AtomicNode* n = stack->Pop())
        {
            PlayableConnections* record = ConnectionsOf(n);
            SEDGE_DELETE(record, kMemDirector);
        }
        DestroyAtomicStack(stack);
    }
    for (AtomicStack* stack : { m_FreePlayableNodes, m_FreeGraphNodes, m_FreeOutputNodes })
    {
        while (AtomicNode* n = stack->Pop())
        {
            HandleNode* node = NodeOf(n);
            SEDGE_DELETE(node, kMemDirector);
        }
        DestroyAtomicStack(stack);
    }
    DestroyAtomicStack(m_Events);
}

// Prefers a recycled node and allocates only when the stack is empty, so a pool has no upper
// limit.
HandleNode* DirectorManager::AcquireNode(AtomicStack* stack)
{
    if (AtomicNode* n = stack->Pop())
        return NodeOf(n);
    return SEDGE_NEW(HandleNode, kMemDirector)();
}

void DirectorManager::ReleaseNode(AtomicStack* stack, HandleNode* node)
{
    // Invalidate before the push: once on the stack, the node can be taken and reused at once.
    node->Invalidate();
    stack->Push(&node->link);
}

PlayableConnections* DirectorManager::MakeConnections(int sizeClass)
{
    PlayableConnections* record = SEDGE_NEW(PlayableConnections, kMemDirector)();
    record->sizeClass = sizeClass;
    // Room doubles with each class: 4 entries for class 0, 8 for class 1, up to 64 for class 4.
    record->inputs.reserve(size_t(4) << sizeClass, true);
    record->outputs.reserve(size_t(4) << sizeClass, true);
    return record;
}

PlayableConnections* DirectorManager::AcquireConnections(int sizeClass)
{
    PlayableConnections* record;
    if (AtomicNode* n = m_FreeConnections[sizeClass]->Pop())
        record = ConnectionsOf(n);
    else
    {
        record = MakeConnections(sizeClass);
        // Newly made records are counted and the growth flag is raised, which tells BalancePools
        // that a class ran dry.
        m_Made[sizeClass].fetch_add(1);
        int32_t expected = 0;
        m_Grew.compare_exchange_strong(expected, 1);
    }
    m_InUse[sizeClass].fetch_add(1);
    // Released records keep their old entries, so they are emptied here before reuse.
    record->inputs.clear();
    record->outputs.clear();
    return record;
}

void DirectorManager::ReleaseConnections(PlayableConnections* record)
{
    // The size class is read while the record still belongs to the caller; after the push it may
    // already have a new owner.
    m_InUse[record->sizeClass].fetch_sub(1);
    m_FreeConnections[record->sizeClass]->Push(&record->link);
}

// Returns the record to use from now on. Below class 4 the old record goes back to its pool, so
// the caller must replace its pointer: a full class 0 record with 4 inputs becomes a class 1
// record with room for 8.
PlayableConnections* DirectorManager::GrowConnections(PlayableConnections* record)
{
    // The largest class grows in place, from 64 to 128 entries and so on, and keeps its class, so
    // it later returns to the same pool with the larger arrays.
    if (record->sizeClass >= 4)
    {
        record->inputs.reserve(record->inputs.capacity() * 2, true);
        record->outputs.reserve(record->outputs.capacity() * 2, true);
        return record;
    }
    PlayableConnections* bigger = AcquireConnections(record->sizeClass + 1);
    for (const PlayableInput& input : record->inputs)
        bigger->inputs.push_back(input);
    for (Playable* output : record->outputs)
        bigger->outputs.push_back(output);
    ReleaseConnections(record);
    return bigger;
}

size_t DirectorManager::GetFreeConnectionsCount(int sizeClass)
{
    // Counted by draining and refilling; only for inspection on the main thread.
    std::vector<AtomicNode*> nodes;
    while (AtomicNode* n = m_FreeConnections[sizeClass]->Pop())
        nodes.push_back(n);
    // Pushed back in reverse so that the node first popped is on top again.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        m_FreeConnections[sizeClass]->Push(*it);
    return nodes.size();
}

// Tops up connection classes that ran empty, so that later requests need not allocate. Does
// nothing unless AcquireConnections made a record since the last run.
void DirectorManager::BalancePools()
{
    int32_t expected = 1;
    // The flag is cleared before the pools are examined, so growth that happens meanwhile raises
    // it again for the next call.
    if (!m_Grew.compare_exchange_strong(expected, 0))
        return;
    for (int k = 0; k < 5; ++k)
    {
        const int made = m_Made[k].load();
        if (made == 0 || !m_FreeConnections[k]->IsEmpty())
            continue;
        // Computed once, before the loop raises the count. The fraction is dropped: 5 records at a
        // factor of 0.5 would add 2.
        const int extra = (int)(m_GrowthFactor * (float)made);
        for (int i = 0; i < extra; ++i)
        {
            m_FreeConnections[k]->Push(&MakeConnections(k)->link);
            m_Made[k].fetch_add(1);
        }
    }
}

PlayableGraph* DirectorManager::CreateGraph(const char* name)
{
    PlayableGraph* graph = SEDGE_NEW(PlayableGraph, kMemDirector)(name);
    // A new graph waits in the idle list until a play event moves it.
    m_Idle.push_back(graph);
    return graph;
}

void DirectorManager::DestroyGraph(HPlayableGraph handle)
{
    PlayableGraph* graph = handle.Resolve();
    if (graph == nullptr)
        return;
    // Invalidate makes handles already given out stale, so a second call with the same handle
    // returns early. The object pointer is then put back, so that the new handle in the event
    // still finds the graph when ProcessEvents deletes it.
    graph->m_HandleNode->Invalidate();
    graph->m_HandleNode->object = graph;
    PostEvent(kDirectorEventDestroy, graph->GetHandle());
}

// Stores the handle's node and version rather than the graph pointer, so an event for a graph that
// an earlier event destroyed is skipped. The event is freed after it has been handled.
void DirectorManager::PostEvent(uint32_t kind, HPlayableGraph graph)
{
    Event* event = static_cast<Event*>(SEDGE_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(Event), 16));
    event->graphNode = graph.node;
    event->version = graph.version;
    event->kind = kind;
    m_Events->Push(&event->link);
}

// A graph that is not in the list is ignored, so callers can try several lists without knowing
// where it is. The order of the others is kept.
void DirectorManager::Unlink(std::vector<PlayableGraph*>& list, PlayableGraph* graph)
{
    auto it = std::find(list.begin(), list.end(), graph);
    if (it != list.end())
        list.erase(it);
}

void DirectorManager::HandleEvent(const Event& event)
{
    HPlayableGraph handle;
    handle.node = event.graphNode;
    handle.version = event.version;
    PlayableGraph* graph = handle.Resolve();
    if (graph == nullptr)
        return;
    // Play raises the id a second time after its pass: starting at 7, the pass runs as 8 and the
    // graph continues at 9, so the play pass has an id to itself.
    ++graph->m_FrameId;
    bool dirty = true;
    switch (event.kind)
    {
        case kDirectorEventPlay:
            // Removed from both lists first, so playing a graph twice does not list it twice.
            Unlink(m_Playing, graph);
            Unlink(m_Idle, graph);
            graph->PreparePass(EvaluationKind::GraphPlay, 0, 0, false, 0.0);
            ++graph->m_FrameId;
            m_Playing.push_back(graph);
            break;
        case kDirectorEventStop:
            Unlink(m_Playing, graph);
            Unlink(m_Idle, graph);
            graph->PreparePass(EvaluationKind::GraphStop, 0, 0, false, 0.0);
            // Delivered here because the graph leaves the playing list and no later stage will run
            // it.
            graph->DeliverNotifications();
            m_Idle.push_back(graph);
            break;
        case kDirectorEventDestroy:
            Unlink(m_Playing, graph);
            Unlink(m_Idle, graph);
            // The stage lists are caches: a freed graph must not wait in them for the rebuild.
            for (int s = 0; s < kDirectorUpdateStageCount; ++s)
            {
                Unlink(m_ThreadSafeLists[s], graph);
                Unlink(m_MainThreadLists[s], graph);
            }
            // The last pass and its notifications need the contents, so they come before the
            // teardown. After the delete nothing below may touch the graph.
            graph->PreparePass(EvaluationKind::GraphDestroy, 0, 0, false, 0.0);
            graph->DeliverNotifications();
            graph->DestroyContents();
            SEDGE_DELETE(graph, kMemDirector);
            break;
        case kDirectorEventRecomputeThreadSafety:
        {
            const bool before = graph->HasFlag(PlayableGraph::kThreadSafe);
            const bool now = graph->ComputeThreadSafe();
            graph->SetFlag(PlayableGraph::kThreadSafe, now);
            // The caches depend on the flag's value, so they are rebuilt only when it changed.
            dirty = before != now;
            break;
        }
        case kDirectorEventDemote:
            graph->SetFlag(PlayableGraph::kThreadSafe, false);
            break;
        case kDirectorEventProcessPendingDestroys:
            graph->ProcessPendingDestroys();
            dirty = false;
            break;
        default:
            dirty = false;
            break;
    }
    if (dirty)
        m_StageListsDirty = m_RegistryDirty = 1;
}

void DirectorManager::ProcessEvents()
{
    // A handler that ends up here again returns at once; events it posted are picked up by the
    // next batch of the outer call.
    if (m_ProcessingEvents)
        return;
    // Most calls find nothing posted: no batch to run or carry, and no stack frame for them.
    if (m_Carried.empty() && m_Events->IsEmpty())
        return;
    [this]() __attribute__((noinline)) {
        // The stack yields newest first: appends what is posted to `into`, oldest first.
        auto takePosted = [this](std::vector<Event*>& into) {
            std::vector<Event*> popped;
            for (AtomicNode* n = m_Events->PopAll(); n != nullptr;)
            {
                AtomicNode* next = n->Next();
                popped.push_back(reinterpret_cast<Event*>(n));
                n = next;
            }
            into.insert(into.end(), popped.rbegin(), popped.rend());
        };
        m_ProcessingEvents = 1;
        for (int batch = 0; batch < 10; ++batch)
        {
            std::vector<Event*> events;
            // Events carried over are older than those on the stack, so they go first.
            events.swap(m_Carried);
            takePosted(events);
            if (events.empty())
                break;
            for (Event* event : events)
            {
                HandleEvent(*event);
                SEDGE_FREE(kMemTempJobAlloc, event);
            }
        }
        // Events still posted after the tenth batch wait for the next call.
        takePosted(m_Carried);
        m_ProcessingEvents = 0;
    }();
}

// Gives a class a code made of the set's 1-based position and the 2-bit generation: the first set
// in generation 1 gets (1 << 2) | 1 = 5. A class without any method is recorded as -1 and takes no
// place among the sets.
int16_t DirectorManager::RegisterCallbackSet(const void* scriptClass, const PlayableCallbackSet& set)
{
    bool any = false;
    for (const void* method : set.methods)
        any = any || method != nullptr;
    int16_t code = -1;
    if (any)
    {
        m_CallbackSets.push_back(set);
        code = (int16_t)(((int)m_CallbackSets.size() << 2) | m_Generation);
    }
    m_CallbackMap.push_back({ scriptClass, code });
    return code;
}

int16_t DirectorManager::GetCallbackSetCode(const void* scriptClass) const
{
    for (const auto& entry : m_CallbackMap)
        if (entry.first == scriptClass)
            return entry.second;
    // Zero means the class has not been registered, as opposed to -1 for one known to have no
    // callbacks.
    return 0;
}

const PlayableCallbackSet& DirectorManager::GetCallbackSet(int16_t code) const
{
    // Zero, -1 and codes from another generation give the empty set, so callers need no check of
    // their own. Code 5 in generation 1 passes and leads to position 1, index 0.
    if (code <= 0 || (code & 3) != m_Generation)
        return m_EmptySet;
    const size_t position = (size_t)(code >> 2);
    if (position == 0 || position > m_CallbackSets.size())
        return m_EmptySet;
    return m_CallbackSets[position - 1];
}

void DirectorManager::DropCallbackTables()
{
    m_CallbackMap.clear();
    m_CallbackSets.clear();
    // Codes handed out earlier must not select a set registered later at the same position; the
    // changed generation makes them fall back to the empty set. It counts 0 to 3 and wraps.
    m_Generation = (uint8_t)((m_Generation + 1) & 3);
}

void DirectorManager::SetPaused(bool paused)
{
    m_Paused = paused ? 1 : 0;
    for (PlayableGraph* graph : m_Playing)
        for (Playable* playable : graph->GetPlayables())
            playable->OnApplicationPause(paused);
    if (!paused)
    {
        // The audio clock may have moved on during the pause; starting afresh keeps that gap from
        // being taken for drift.
        m_FrameTime.ResetAudio();
        m_FixedTime.ResetAudio();
    }
}

// Takes effect in the next SampleTime, which zeroes the frame deltas once and clears the flag.
void DirectorManager::ZeroDeltasOnce()
{
    m_ZeroDeltasOnce = 1;
    m_FrameTime.ResetAudio();
    m_FixedTime.ResetAudio();
}

// Advances two sample positions by the unscaled delta: the expected clock, which follows game time
// and snaps to the audio clock when too far off, and the DSP position, which is steered gently
// towards the audio clock. Without a clock source the audio fields stay zero.
void DirectorManager::AudioClockStep(DirectorTimeRecord& r)
{
    if (m_AudioClock.getClock == nullptr)
    {
        r.ResetAudio();
        return;
    }
    if (r.sampleRate == 0)
        r.sampleRate = m_AudioClock.getSampleRate();
    if (r.dspBufferSize == 0)
        r.dspBufferSize = m_AudioClock.getBufferSize();
    const uint64_t c = m_AudioClock.getClock();
    if (r.lastAudioClock == 0)
        r.lastAudioClock = c;
    // Whole samples go into the position and the rest is carried over: 44100 Hz times 0.0125 s is
    // about 551.25, so 551 now and about 0.25 kept. Dropping the rest would make the position lag
    // more with every frame.
    double s = (double)r.sampleRate * (double)r.unscaledDeltaTime;
    const double whole = std::floor(s);
    r.expectedClock += (uint64_t)whole;
    r.expectedClockFraction += s - whole;
    if (r.expectedClockFraction > 1.0)
    {
        r.expectedClock += 1;
        r.expectedClockFraction -= 1.0;
    }
    // The difference is taken as double, since the unsigned values would wrap when the clock is
    // ahead. With a buffer of 1024, more than 2048 samples apart makes the expected clock jump.
    const double gap = std::fabs((double)r.expectedClock - (double)c);
    if (gap > 2.0 * r.dspBufferSize)
    {
        r.expectedClock = c;
        r.expectedClockFraction = 0.0;
    }
    // First step after a reset: the position starts at the clock and the step itself advances by
    // nothing, so the DSP delta is 0 this time.
    if (r.dspSamplePosition == 0)
    {
        r.dspSampleFraction = 0.0;
        r.drift = 0.0;
        s = 0.0;
        r.dspSamplePosition = c;
    }
    // Updated only when the clock has moved, as one reading can last several frames. The cast
    // keeps the sign: a clock 100 samples behind gives -100. Averaging with the old value damps
    // jumps: a steady 800 builds up as 400, 600, 700.
    if (c != r.lastAudioClock)
        r.drift = 0.5 * r.drift + 0.5 * (double)(int32_t)(uint32_t)(c - r.dspSamplePosition);
    // Drift within half a buffer is ignored. Beyond that, half of it is worked off per second: a
    // drift of 1000 with a buffer of 1024 and a delta of 0.02 adds 10 samples.
    const double correction = std::fabs(r.drift) > 0.5 * r.dspBufferSize ? 0.5 * r.drift * r.unscaledDeltaTime : 0.0;
    // Held at zero so that a large negative correction cannot move the position backwards.
    const double a = std::max(s + correction, 0.0);
    const double aWhole = std::floor(a);
    r.dspSamplePosition += (uint64_t)aWhole;
    r.dspSampleFraction += a - aWhole;
    if (r.dspSampleFraction > 1.0)
    {
        r.dspSamplePosition += 1;
        r.dspSampleFraction -= 1.0;
    }
    // Uses the corrected step, so graphs on the DSP clock run slightly faster or slower until the
    // drift is gone.
    r.dspDeltaTime = r.sampleRate != 0 ? (float)(a / r.sampleRate) : 0.0f;
    r.lastAudioClock = c;
}

void DirectorManager::SampleTime(float deltaTime, float unscaledDeltaTime)
{
    BalancePools();
    m_FrameTime.deltaTime = deltaTime;
    m_FrameTime.unscaledDeltaTime = unscaledDeltaTime;
    AudioClockStep(m_FrameTime);
    // Zeroed only after AudioClockStep, which has already used the real delta for the sample
    // positions.
    if (m_ZeroDeltasOnce)
    {
        m_FrameTime.deltaTime = 0.0f;
        m_FrameTime.unscaledDeltaTime = 0.0f;
        m_ZeroDeltasOnce = 0;
    }
    // Rebuilt before the ids are raised, so that graphs which have just started or stopped are
    // counted correctly.
    if (m_StageListsDirty)
        RebuildStageLists();
    for (int stage = kDirectorUpdate; stage < kDirectorUpdateStageCount; ++stage)
    {
        for (PlayableGraph* graph : m_ThreadSafeLists[stage])
            ++graph->m_FrameId;
        for (PlayableGraph* graph : m_MainThreadLists[stage])
            ++graph->m_FrameId;
    }
}

void DirectorManager::FixedSampleTime(float fixedDeltaTime, float unscaledDeltaTime)
{
    m_FixedTime.deltaTime = fixedDeltaTime;
    m_FixedTime.unscaledDeltaTime = unscaledDeltaTime;
    if (m_StageListsDirty)
        RebuildStageLists();
    // Fixed stages get new frame ids here and the others in SampleTime, because fixed steps can
    // run several times or not at all in a frame.
    for (int stage = kDirectorFixedUpdate; stage <= kDirectorFixedUpdatePostPhysics; ++stage)
    {
        for (PlayableGraph* graph : m_ThreadSafeLists[stage])
            ++graph->m_FrameId;
        for (PlayableGraph* graph : m_MainThreadLists[stage])
            ++graph->m_FrameId;
    }
}

void DirectorManager::RebuildStageLists()
{
    for (int s = 0; s < kDirectorUpdateStageCount; ++s)
    {
        m_ThreadSafeLists[s].clear();
        m_MainThreadLists[s].clear();
    }
    for (PlayableGraph* graph : m_Playing)
    {
        // Used as an array index, so it must lie from 0 to kDirectorUpdateStageCount - 1. The
        // thread-safe flag then puts the graph into exactly one of the stage's two lists.
        const int s = graph->GetUpdateStage();
        (graph->HasFlag(PlayableGraph::kThreadSafe) ? m_ThreadSafeLists[s] : m_MainThreadLists[s]).push_back(graph);
    }
    m_StageListsDirty = 0;
}

namespace
{
// Work item for one graph, with its own copy of the time record, so a job needs nothing but the
// array.
struct StageEntry
{
    DirectorTimeRecord time;
    PlayableGraph* graph;
};

// Picks the step length and sample position for a graph's time mode. A mode not listed gets a step
// of 0, so only the position moves.
void PassArguments(const DirectorTimeRecord& r, int32_t mode, double& delta, uint64_t& position)
{
    switch (mode)
    {
        case TimeUpdateMode::GameTime:
            delta = r.deltaTime;
            position = r.expectedClock;
            break;
        case TimeUpdateMode::UnscaledGameTime:
            delta = r.unscaledDeltaTime;
            position = r.expectedClock;
            break;
        case TimeUpdateMode::DSPClock:
            delta = r.dspDeltaTime;
            position = r.dspSamplePosition;
            break;
        default:
            delta = 0.0;
            position = r.expectedClock;
            break;
    }
}

void PrepareEntry(const StageEntry& entry, bool threadSafeOnly)
{
    double delta;
    uint64_t position;
    PassArguments(entry.time, entry.graph->GetTimeUpdateMode(), delta, position);
    entry.graph->PreparePass(EvaluationKind::Update, position, entry.time.sampleRate, threadSafeOnly, delta);
}

void PrepareEntryJob(void* userData, unsigned index)
{
    PrepareEntry(static_cast<StageEntry*>(userData)[index], true);
}
}

void DirectorManager::PrepareStage(int stage)
{
    // Stages up to kDirectorFixedUpdatePostPhysics run on fixed time and the later ones on frame
    // time, so the order of the stage constants matters.
    const DirectorTimeRecord& r = stage <= kDirectorFixedUpdatePostPhysics ? m_FixedTime : m_FrameTime;
    std::vector<StageEntry> entries;
    entries.reserve(m_ThreadSafeLists[stage].size());
    for (PlayableGraph* graph : m_ThreadSafeLists[stage])
        entries.push_back({ r, graph });
    if (!entries.empty())
    {
        if (GetJobQueue() != nullptr)
        {
            JobFence fence;
            ScheduleJobForEach(fence, PrepareEntryJob, entries.data(), (uint32_t)entries.size());
            // The jobs read the local array, so it must not go away before they finish; the wait
            // also keeps main-thread graphs from being prepared alongside them.
            SyncFence(fence);
        }
        else
            for (unsigned i = 0; i < entries.size(); ++i)
                PrepareEntryJob(entries.data(), i);
    }
    for (PlayableGraph* graph : m_MainThreadLists[stage])
        PrepareEntry({ r, graph }, false);
}

// Groups the outputs of playing graphs by stage and process function, so one call handles outputs
// of several graphs: two graphs whose outputs name the same function yield one entry with two
// outputs. Entries keep the order in which functions are first met, and cyclic graphs are left
// out.
void DirectorManager::RebuildRegistry()
{
    for (auto& registry : m_Registry)
        registry.clear();
    dynamic_array<PlayableProcessCallback> callbacks(kMemTempAlloc);
    for (PlayableGraph* graph : m_Playing)
    {
        graph->CheckCycles();
        if (graph->HasFlag(PlayableGraph::kCyclic))
            continue;
        for (PlayableOutput* output : graph->GetOutputs())
        {
            callbacks.clear();
            output->GetProcessCallbacks(callbacks);
            for (const PlayableProcessCallback& cb : callbacks)
            {
                // The stage indexes the registry and the function is called unchecked later, so
                // unusable callbacks are dropped here.
                if (cb.updateStage < 0 || cb.updateStage >= kDirectorUpdateStageCount || cb.function == nullptr)
                    continue;
                std::vector<ProcessEntry>& registry = m_Registry[cb.updateStage];
                auto it = std::find_if(registry.begin(), registry.end(),
                                       [&](const ProcessEntry& e) { return e.function == cb.function; });
                if (it == registry.end())
                    it = registry.insert(registry.end(), ProcessEntry { cb.function, {} });
                it->outputs.push_back(output);
            }
        }
    }
    m_RegistryDirty = 0;
}

void DirectorManager::RunStage(int stage)
{
    // Comes before the test for an idle stage, because an event can start a graph or mark the
    // caches dirty.
    ProcessEvents();
    // A stage without graphs or process functions, with nothing to rebuild, has no work:
    // most frames of most stages.
    if (!m_StageListsDirty && !m_RegistryDirty && m_ThreadSafeLists[stage].empty() &&
        m_MainThreadLists[stage].empty() && m_Registry[stage].empty())
        return;
    // The stage's work apart, so that the common return needs no stack frame.
    [this, stage]() __attribute__((noinline)) {
        if (m_StageListsDirty)
            RebuildStageLists();
        // Graphs are prepared before their outputs are refreshed and processed, so process
        // functions see this step's state.
        PrepareStage(stage);
        for (std::vector<PlayableGraph*>* list : { &m_ThreadSafeLists[stage], &m_MainThreadLists[stage] })
            for (PlayableGraph* graph : *list)
            {
                // The flag is read ahead of RefreshOutputs, and the registry is rebuilt once after
                // the loop, when the outputs of the whole stage are up to date.
                if (graph->HasFlag(PlayableGraph::kOutputsRefresh))
                    m_RegistryDirty = 1;
                graph->CheckCycles();
                if (!graph->HasFlag(PlayableGraph::kCyclic))
                    graph->RefreshOutputs();
            }
        if (m_RegistryDirty)
            RebuildRegistry();
        // A copy: a process function may post events but never runs them here.
        const std::vector<ProcessEntry> registry = m_Registry[stage];
        for (const ProcessEntry& entry : registry)
            entry.function(const_cast<PlayableOutput**>(entry.outputs.data()), (int)entry.outputs.size());
    }();
}

// Runs evaluations requested earlier, then notifications. Events are applied after each round, so
// a graph destroyed by the first round no longer resolves in the second.
void DirectorManager::DeferredEvaluate()
{
    for (const HPlayableGraph& handle : m_DeferredEvaluations)
    {
        PlayableGraph* graph = handle.Resolve();
        if (graph == nullptr || !graph->HasFlag(PlayableGraph::kEvaluationRequested))
            continue;
        double delta;
        uint64_t position;
        PassArguments(m_FrameTime, graph->GetTimeUpdateMode(), delta, position);
        graph->Evaluate(position, m_FrameTime.sampleRate, 0.0);
    }
    m_DeferredEvaluations.clear();
    ProcessEvents();
    for (const HPlayableGraph& handle : m_NotificationRequests)
        if (PlayableGraph* graph = handle.Resolve())
            graph->DeliverNotifications();
    m_NotificationRequests.clear();
    ProcessEvents();
}

// Player-loop systems.
namespace
{
void DirectorSampleTime()
{
    // Without a time manager the deltas are 0, so graphs on game time stand still.
    TimeManager* time = GetTimeManagerPtr();
    GetDirectorManager().SampleTime(time ? time->GetDeltaTime() : 0.0f, time ? time->GetUnscaledDeltaTime() : 0.0f);
}
void DirectorFixedSampleTime()
{
    TimeManager* time = GetTimeManagerPtr();
    GetDirectorManager().FixedSampleTime(time ? time->GetFixedDeltaTime() : 0.0f,
                                         time ? time->GetUnscaledDeltaTime() : 0.0f);
}
void DirectorFixedUpdate() { GetDirectorManager().RunStage(kDirectorFixedUpdate); }
void DirectorFixedUpdatePostPhysics() { GetDirectorManager().RunStage(kDirectorFixedUpdatePostPhysics); }
void DirectorUpdate() { GetDirectorManager().RunStage(kDirectorUpdate); }
void DirectorUpdateAnimationBegin() { GetDirectorManager().RunStage(kDirectorAnimationBegin); }
void DirectorUpdateAnimationEnd() { GetDirectorManager().RunStage(kDirectorAnimationEnd); }
void DirectorDeferredEvaluate() { GetDirectorManager().DeferredEvaluate(); }
void DirectorLateUpdate()
{
    GetDirectorManager().RunStage(kDirectorLateUpdate);
    // Events posted by process functions of this last stage are applied now instead of waiting for
    // the next frame.
    GetDirectorManager().ProcessEvents();
}
// Without a graphics device that can render images this system does nothing.
void DirectorRenderImage() {}

struct SystemEntry
{
    const char* name;
    PlayerLoopUpdateFunction function;
};
// The animators' passes run at the animation stages of PreLateUpdate; the tween
// engine (Packages/Tween) steps in the scripts' LateUpdate after them, so an
// object that an animator and a tween both move ends where the tween puts it.
const SystemEntry kDirectorSystems[] = {
    { "EarlyUpdate/DirectorSampleTime", DirectorSampleTime },
    { "FixedUpdate/DirectorFixedSampleTime", DirectorFixedSampleTime },
    { "FixedUpdate/DirectorFixedUpdate", DirectorFixedUpdate },
    { "FixedUpdate/DirectorFixedUpdatePostPhysics", DirectorFixedUpdatePostPhysics },
    { "Update/DirectorUpdate", DirectorUpdate },
    { "PreLateUpdate/DirectorUpdateAnimationBegin", DirectorUpdateAnimationBegin },
    { "PreLateUpdate/DirectorUpdateAnimationEnd", DirectorUpdateAnimationEnd },
    { "PreLateUpdate/DirectorDeferredEvaluate", DirectorDeferredEvaluate },
    { "PostLateUpdate/DirectorLateUpdate", DirectorLateUpdate },
    { "PostLateUpdate/DirectorRenderImage", DirectorRenderImage },
};

void InitializeDirector(void*)
{
    // The manager must exist before any slot is filled, as the systems dereference it without a
    // check. Names the player loop does not know are skipped.
    CreateDirectorManager();
    for (const SystemEntry& entry : kDirectorSystems)
        if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot(entry.name))
            *slot = entry.function;
}

void CleanupDirector(void*)
{
    for (const SystemEntry& entry : kDirectorSystems)
        if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot(entry.name))
            if (*slot == entry.function)
                *slot = nullptr;
    DestroyDirectorManager();
}

// Constructed during static initialisation, which is how the two functions above become known to
// the runtime; no other call to them is needed.
RegisterRuntimeInitializeAndCleanup s_DirectorInitializer(InitializeDirector, CleanupDirector);
}

void CreateDirectorManager()
{
    // A second call keeps the existing manager and its graphs.
    if (s_DirectorManager == nullptr)
        s_DirectorManager = SEDGE_NEW(DirectorManager, kMemDirector)();
}

void DestroyDirectorManager()
{
    if (s_DirectorManager != nullptr)
        SEDGE_DELETE(s_DirectorManager, kMemDirector);
    // Set only after the delete, so code run by the destructor can still reach the manager.
    s_DirectorManager = nullptr;
}
