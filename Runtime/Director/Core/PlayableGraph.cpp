/*
 * Evaluates a graph of playables and manages their lifetime. Evaluate runs a fixed sequence: a
 * prepare pass walks from the outputs through the inputs, cycles are checked, outputs are
 * refreshed and their process functions run, notifications go out, and queued playables are freed.
 * WalkOutput, TreeStep and Visit share one FrameData per output walk, rewritten for each node on
 * the way down. Structural changes set flags through MarkChanged, which CheckCycles and
 * RefreshOutputs act on later. Destruction also has two phases: a playable is disconnected, marked
 * and queued first, and its memory goes in ProcessPendingDestroys.
 */
#include "Runtime/Director/Core/PlayableGraph.h"

#include <algorithm>

#include "Runtime/Director/Core/DirectorManager.h"
#include "Runtime/Logging/LogAssert.h"

PlayableGraph::PlayableGraph(const char* name) : m_Name(name != nullptr ? name : "")
{
}

// Gives back only the handle node. Playables and outputs are freed by DestroyContents, which has
// to run before the graph goes away.
PlayableGraph::~PlayableGraph()
{
    if (m_HandleNode != nullptr)
    {
        GetDirectorManager().ReleaseGraphNode(m_HandleNode);
        m_HandleNode = nullptr;
    }
}

HPlayableGraph PlayableGraph::GetHandle()
{
    if (m_HandleNode == nullptr)
    {
        m_HandleNode = GetDirectorManager().AcquireGraphNode();
        m_HandleNode->object = this;
    }
    HPlayableGraph handle;
    handle.node = m_HandleNode;
    handle.version = m_HandleNode->version;
    return handle;
}

// The graph owns the playable from here on: FreePlayable runs its destructor and releases its
// block with SEDGE_FREE, so it must come from a matching kMemDirector allocation.
void PlayableGraph::AddPlayable(Playable* playable)
{
    playable->m_Graph = this;
    m_Playables.push_back(playable);
    ++m_PlayableCount;
    MarkChanged();
}

void PlayableGraph::PostEvent(uint32_t kind)
{
    HPlayableGraph handle = GetHandle();
    // Versions start at 0 and Invalidate adds 2, so they stay even under that step; with the low
    // bit set no event is posted.
    if ((handle.node->version & 1u) == 0)
        GetDirectorManager().PostEvent(kind, handle);
}

bool PlayableGraph::ComputeThreadSafe() const
{
    for (Playable* playable : m_Playables)
        if (!playable->IsEligibleForThreadedPrepare())
            return false;
    return true;
}

void PlayableGraph::Play()
{
    if (HasFlag(kPlaying))
        return;
    // Worked out again on each start, so an earlier Demote is undone once no ineligible playable
    // is left. An empty graph counts as thread safe.
    SetFlag(kThreadSafe, ComputeThreadSafe());
    // A Manual graph still gets kPlaying, but no play event is posted for it.
    if (m_TimeUpdateMode != TimeUpdateMode::Manual)
        PostEvent(kDirectorEventPlay);
    m_Flags |= kPlaying;
}

void PlayableGraph::Stop()
{
    if (!HasFlag(kPlaying))
        return;
    PostEvent(kDirectorEventStop);
    m_Flags &= ~kPlaying;
}

void PlayableGraph::SetUpdateStage(int32_t stage)
{
    if (HasFlag(kPlaying) || stage < 0 || stage >= kDirectorUpdateStageCount)
        return;
    m_UpdateStage = stage;
}

void PlayableGraph::SetTimeUpdateMode(int32_t mode)
{
    if (mode == TimeUpdateMode::Manual)
        Stop();
    m_TimeUpdateMode = mode;
}

// Withdraws the graph from thread-safe preparation. The event goes out only while kThreadSafe is
// still set, so repeated calls in one pass post it once.
void PlayableGraph::Demote()
{
    if (HasFlag(kPlaying) && HasFlag(kThreadSafe))
        PostEvent(kDirectorEventDemote);
    m_Flags &= ~kThreadSafe;
}

struct PlayableGraph::Walk
{
    FrameData frame;
    bool allEligible = true;
    bool stopped = false;
};

// Combines the state inherited from above with the playable's own. Under a playing parent, a delay
// of 0.5 gives Delayed; with no delay, m_PlayState decides between Playing and Paused. A paused
// parent still lets a delay show as Delayed, and any other inherited state passes through
// unchanged.
static int32_t EffectiveState(int32_t s, const Playable& playable)
{
    if (s == kPlayStatePaused)
        return playable.m_Delay > 0.0 ? kPlayStateDelayed : kPlayStatePaused;
    if (s == kPlayStatePlaying)
    {
        if (playable.m_Delay > 0.0)
            return kPlayStateDelayed;
        return playable.m_PlayState != 0 ? kPlayStatePlaying : kPlayStatePaused;
    }
    return s;
}

void PlayableGraph::PreparePass(int32_t kind, uint64_t dspPosition, uint32_t sampleRate, bool threadSafeOnly, double delta)
{
    if (m_Evaluating)
    {
        ErrorString("A PlayableGraph is being directly or indirectly evaluated recursively.");
        return;
    }
    // Stays set for the whole pass, so a callback that evaluates this graph again is turned away
    // above instead of overwriting the walk in progress.
    m_Evaluating = 1;
    FrameData frameTemplate;
    frameTemplate.frameId = m_FrameId;
    frameTemplate.deltaTime = delta;
    frameTemplate.dspSamplePosition = dspPosition;
    frameTemplate.sampleRate = sampleRate;
    frameTemplate.evaluationKind = kind;
    frameTemplate.threadSafeOnly = threadSafeOnly ? 1 : 0;
    m_LastDelta = delta;
    if (m_Outputs.empty())
        WarningString("PlayableGraph being evaluated with no outputs. Playables will not be updated");
    for (size_t i = 0; i < m_Outputs.size(); ++i)
    {
        frameTemplate.output = m_Outputs[i];
        WalkOutput(frameTemplate, m_Outputs[i], (int)i);
    }
    m_Evaluating = 0;
}

void PlayableGraph::WalkOutput(const FrameData& frameTemplate, PlayableOutput* output, int index)
{
    Playable* source = output->GetSourcePlayable();
    // The output's hook gets its own copy, so its edits to the frame data do not leak into the
    // walk below.
    FrameData hookData = frameTemplate;
    output->PrepareFrame(hookData, index);
    if (source == nullptr)
        return;
    Walk walk;
    walk.frame = frameTemplate;
    WalkNode root;
    root.frameData = &walk.frame;
    root.playable = source;
    root.port = index;
    root.localDelta = frameTemplate.deltaTime;
    root.weight = 1.0f;
    TreeStep(walk, root, true);
    if (!walk.allEligible && frameTemplate.threadSafeOnly)
        Demote();
    // A connection change found anywhere in the walk has bubbled up to the root. In Evaluate,
    // RefreshOutputs follows the pass and so handles it in the same evaluation.
    if (root.changed)
    {
        output->m_TopologyChanged = 1;
        MarkChanged();
    }
}

// Visits one playable and then its inputs. Returning false abandons the rest of this output's
// walk; true also covers subtrees that were skipped.
bool PlayableGraph::TreeStep(Walk& walk, WalkNode& node, bool root)
{
    Playable* playable = node.playable;
    FrameData& frame = *node.frameData;
    if (root)
    {
        walk.allEligible = true;
        frame.effectiveWeight = frame.weight = node.weight;
        frame.effectiveParentDelay = 0.0;
        frame.effectiveParentSpeed = 1.0f;
        frame.effectivePlayState = EffectiveState(frame.effectivePlayState, *playable);
        frame.effectiveSpeed = (float)playable->m_Speed;
    }
    const bool eligible = playable->IsEligibleForThreadedPrepare();
    walk.allEligible = walk.allEligible && eligible;
    // Tested before Visit, so a thread-safe pass never runs an ineligible playable's callbacks.
    // Playables above it have already been visited by then.
    if (!walk.allEligible && frame.threadSafeOnly)
        return false;
    // A playable already visited this frame is not descended into again, which also ends the walk
    // on a cycle of ordinary playables. A passthrough continues regardless, because each port can
    // lead to a different input.
    if (!Visit(node) && !playable->HasFlag(Playable::kPassthrough))
        return true;
    // Saved after Visit, which may change the state, and before any child runs, because children
    // overwrite the shared frame. Each sibling is set up from these copies.
    const int32_t f = frame.effectivePlayState;
    const float g = frame.effectiveSpeed;
    const float h = frame.effectiveWeight;
    const double l = frame.effectiveParentDelay + playable->m_Delay * g;

    // Weights and speeds multiply down the tree: a node at weight 0.5 and speed 2 gives an input
    // of weight 0.5 and speed 1.5 an effective 0.25 and 3. The child also inherits localDelta as
    // Visit left it.
    auto child = [&](const PlayableInput& input) {
        WalkNode c = node;
        c.playable = input.source;
        c.parent = playable;
        c.weight = input.weight;
        c.port = input.sourceOutputPort;
        c.changed = 0;
        frame.effectiveWeight = input.weight * h;
        frame.weight = input.weight;
        frame.effectiveParentDelay = l;
        frame.parentPlayState = f;
        frame.effectiveParentSpeed = g;
        frame.effectivePlayState = EffectiveState(f, *input.source);
        frame.effectiveSpeed = (float)input.source->m_Speed * g;
        const bool go = TreeStep(walk, c, false);
        node.changed |= c.changed;
        return go;
    };
    if (playable->HasFlag(Playable::kPassthrough))
    {
        // A passthrough follows only the input that matches the port it was reached by. With two
        // inputs, port 1 takes input 1, while port 5 or -1 falls back to input 0.
        int index = node.port;
        if (index < 0 || index >= playable->GetInputCount())
            index = 0;
        if (index < playable->GetInputCount() && playable->GetInput(index).source != nullptr)
            return child(playable->GetInput(index));
        return true;
    }
    for (int i = 0; i < playable->GetInputCount(); ++i)
    {
        const PlayableInput input = playable->GetInput(i);
        if (input.source == nullptr)
            continue;
        if (!child(input))
            return false;
    }
    return true;
}

bool PlayableGraph::Visit(WalkNode& node)
{
    Playable& playable = *node.playable;
    FrameData& frame = *node.frameData;
    if (frame.frameId == playable.m_LastVisitedFrame)
        return false;
    playable.m_LastVisitedFrame = frame.frameId;
    const int32_t kind = frame.evaluationKind;
    // Play, stop and destroy passes only notify. They leave time, delay and kConnectionsChanged
    // untouched, so a pending connection change waits for a later evaluating pass.
    if (kind == EvaluationKind::GraphPlay || kind == EvaluationKind::GraphStop || kind == EvaluationKind::GraphDestroy)
    {
        playable.NotifyPlayState(frame.effectivePlayState, kind, &frame);
        return true;
    }
    if (frame.parentPlayState == kPlayStatePlaying && playable.m_Delay > 0.0)
    {
        // Delay is used up at the parent's speed. With delay 0.5, delta 0.2 and speed 1, 0.3
        // remains and no time passes below. With delay 0.1, delta 0.3 and speed 2, the result is
        // -0.5, so the delay ends and the unused 0.25 of the delta is played this frame.
        const double remaining = playable.m_Delay - node.localDelta * frame.effectiveParentSpeed;
        if (remaining > 0.0)
        {
            playable.m_Delay = remaining;
            node.localDelta = 0.0;
        }
        else
        {
            playable.m_PlayState = kPlayStatePlaying;
            playable.m_Delay = 0.0;
            // A zero parent speed never runs a delay out; the guard keeps the division defined.
            node.localDelta = frame.effectiveParentSpeed != 0.0f ? -remaining / frame.effectiveParentSpeed : 0.0;
            frame.effectivePlayState = frame.parentPlayState;
        }
    }
    if (frame.parentPlayState == kPlayStateDelayed || playable.m_Delay > 0.0)
    {
        playable.NotifyPlayState(frame.effectivePlayState, kind, &frame, node.localDelta);
        // Data preparation starts ahead of playback once the delay falls within the lead time: a
        // delay of 0.3 with a lead of 0.5 triggers it.
        if (playable.m_Delay <= playable.m_LeadTime)
            playable.InvokePrepareData(frame, node.localDelta);
    }
    else if (frame.effectivePlayState == kPlayStatePlaying)
    {
        // Time moves first, so the notification and PrepareFrame both see the new local time.
        playable.AdvanceTime(node.localDelta * frame.effectiveSpeed);
        playable.NotifyPlayState(frame.effectivePlayState, kind, &frame, node.localDelta);
        playable.PrepareFrame(node);
    }
    else
        playable.NotifyPlayState(frame.effectivePlayState, kind, &frame, node.localDelta);
    if (playable.HasFlag(Playable::kConnectionsChanged))
    {
        node.changed = 1;
        playable.m_Flags &= ~Playable::kConnectionsChanged;
    }
    return true;
}

void PlayableGraph::Evaluate(uint64_t dspPosition, uint32_t sampleRate, double delta)
{
    if (m_Evaluating)
    {
        ErrorString("A PlayableGraph is being directly or indirectly evaluated recursively.");
        return;
    }
    // A new id makes every playable unvisited for this pass. The guard above comes first so that a
    // rejected recursive call cannot change the id during a walk.
    ++m_FrameId;
    PreparePass(EvaluationKind::Evaluate, dspPosition, sampleRate, false, delta);
    CheckCycles();
    if (!HasFlag(kCyclic))
    {
        // Outputs must handle topology changes before they are asked for callbacks and processed.
        RefreshOutputs();
        std::vector<std::pair<PlayableOutputProcessFunction, PlayableOutput*>> byStage[kDirectorUpdateStageCount];
        dynamic_array<PlayableProcessCallback> callbacks(kMemTempAlloc);
        for (PlayableOutput* output : m_Outputs)
        {
            callbacks.clear();
            output->GetProcessCallbacks(callbacks);
            for (const PlayableProcessCallback& cb : callbacks)
                if (cb.updateStage >= 0 && cb.updateStage < kDirectorUpdateStageCount)
                    byStage[cb.updateStage].push_back({ cb.function, output });
        }
        // Stages run in ascending order, and within a stage each function is called once with all
        // its outputs. Pairs (F,A), (G,B), (F,C) become F with A and C, then G with B; a null
        // function marks a pair as already taken.
        for (auto& pairs : byStage)
            for (size_t i = 0; i < pairs.size(); ++i)
            {
                PlayableOutputProcessFunction function = pairs[i].first;
                if (function == nullptr)
                    continue;
                std::vector<PlayableOutput*> outputs;
                for (size_t j = i; j < pairs.size(); ++j)
                    if (pairs[j].first == function)
                    {
                        outputs.push_back(pairs[j].second);
                        pairs[j].first = nullptr;
                    }
                function(outputs.data(), (int)outputs.size());
            }
    }
    DeliverNotifications();
    m_Flags &= ~kEvaluationRequested;
    // Comes after processing and notifications, so playables destroyed during those steps keep
    // their memory until here.
    ProcessPendingDestroys();
    // Moves past the id just used, so a separate PreparePass, which does not advance it, does not
    // find the playables already visited. Starting at 10, the evaluation uses 11 and leaves 12.
    ++m_FrameId;
}

// The result is cached in kCyclic and recomputed only after MarkChanged has set kCycleCheck.
void PlayableGraph::CheckCycles()
{
    if (!HasFlag(kCycleCheck))
        return;
    bool cyclic = false;
    std::vector<std::pair<Playable*, int>> path;
    path.reserve(m_PlayableCount);
    for (PlayableOutput* output : m_Outputs)
    {
        Playable* source = output->GetSourcePlayable();
        if (source != nullptr && CycleTest(path, source, output->GetSourceOutputPort()))
        {
            cyclic = true;
            break;
        }
    }
    SetFlag(kCyclic, cyclic);
    m_Flags &= ~kCycleCheck;
    if (cyclic)
        WarningString("A cycle has been detected in an unnamed PlayableGraph; cycles are not supported.");
}

bool PlayableGraph::IsCyclic()
{
    CheckCycles();
    return HasFlag(kCyclic);
}

// Depth-first search where path holds only the current chain of playable and port pairs. A
// playable shared by two branches is popped in between and is not a cycle; meeting the same pair
// again within one chain is.
bool PlayableGraph::CycleTest(std::vector<std::pair<Playable*, int>>& path, Playable* playable, int port) const
{
    const std::pair<Playable*, int> key(playable, port);
    if (std::find(path.begin(), path.end(), key) != path.end())
        return true;
    path.push_back(key);
    bool found = false;
    if (playable->HasFlag(Playable::kPassthrough))
    {
        int index = port;
        if (index < 0 || index >= playable->GetInputCount())
            index = 0;
        if (index < playable->GetInputCount() && playable->GetInput(index).source != nullptr)
            found = CycleTest(path, playable->GetInput(index).source, playable->GetInput(index).sourceOutputPort);
    }
    else
    {
        for (int i = 0; i < playable->GetInputCount() && !found; ++i)
            if (playable->GetInput(i).source != nullptr)
                found = CycleTest(path, playable->GetInput(i).source, playable->GetInput(i).sourceOutputPort);
    }
    if (!found)
        path.pop_back();
    return found;
}

void PlayableGraph::RefreshOutputs()
{
    for (PlayableOutput* output : m_Outputs)
        if (output->m_TopologyChanged)
        {
            output->OnTopologyChanged();
            output->m_TopologyChanged = 0;
        }
    m_Flags &= ~kOutputsRefresh;
}

void PlayableGraph::DestroyPlayableSteps(Playable* playable)
{
    playable->DisconnectAllInputs();
    playable->DisconnectFromAllOutputs();
    playable->m_Flags |= Playable::kDestroyed;
    // Only a handle is queued and m_Playables is left alone, so callers may be iterating over that
    // list.
    m_PendingDestroys.push_back(playable->GetHandle());
    MarkChanged();
}

void PlayableGraph::DestroyPlayable(HPlayable handle)
{
    Playable* playable = handle.Resolve();
    if (playable == nullptr || playable->m_Graph != this)
        return;
    // Only the first entry in an empty queue posts the event; later ones are covered by the same
    // processing.
    const bool wasEmpty = m_PendingDestroys.empty();
    DestroyPlayableSteps(playable);
    if (wasEmpty)
        PostEvent(kDirectorEventProcessPendingDestroys);
}

void PlayableGraph::DestroySubgraph(HPlayable handle)
{
    Playable* top = handle.Resolve();
    if (top == nullptr || top->m_Graph != this || top->HasFlag(Playable::kDestroyed))
        return;
    const bool wasEmpty = m_PendingDestroys.empty();
    top->DisconnectFromAllOutputs();
    // Depth-first, each input's source before the playable itself; the walk
    // keeps an explicit stack so a deep or cyclic tree cannot overflow it.
    std::vector<std::pair<Playable*, int>> stack;
    stack.push_back({ top, 0 });
    while (!stack.empty())
    {
        Playable* p = stack.back().first;
        // This reference points into the stack, so it must not be used after the push below. For
        // inputs A and B, with C under A, the destroy order is C, A, B, top.
        int& next = stack.back().second;
        Playable* childToVisit = nullptr;
        while (next < p->GetInputCount())
        {
            Playable* source = p->GetInput(next++).source;
            if (source != nullptr && !source->HasFlag(Playable::kDestroyed) &&
                std::find_if(stack.begin(), stack.end(), [&](const auto& e) { return e.first == source; }) == stack.end())
            {
                childToVisit = source;
                break;
            }
        }
        if (childToVisit != nullptr)
        {
            stack.push_back({ childToVisit, 0 });
            continue;
        }
        stack.pop_back();
        if (!p->HasFlag(Playable::kDestroyed))
            DestroyPlayableSteps(p);
    }
    MarkChanged();
    if (wasEmpty)
        PostEvent(kDirectorEventProcessPendingDestroys);
}

// The playable must be in m_Playables, since the erase relies on finding it. It was built in
// place, so the destructor is called by hand; any extra memory shares the block and goes with it.
void PlayableGraph::FreePlayable(Playable* playable)
{
    playable->Destroy();
    m_Playables.erase(std::find(m_Playables.begin(), m_Playables.end(), playable));
    --m_PlayableCount;
    playable->~Playable();
    SEDGE_FREE(kMemDirector, playable);
}

void PlayableGraph::ProcessPendingDestroys()
{
    // Outputs drop dead or destroyed sources before any memory is released.
    for (PlayableOutput* output : m_Outputs)
    {
        Playable* source = output->m_SourcePlayable.Resolve();
        if (source == nullptr || source->HasFlag(Playable::kDestroyed))
            output->SetSourcePlayable(nullptr);
    }
    dynamic_array<HPlayable> pending(kMemDirector);
    // The queue is taken over first, so a destroy requested while freeing goes into a fresh queue
    // instead of the one being iterated.
    pending.swap(m_PendingDestroys);
    m_PendingDestroys.clear_dealloc();
    for (const HPlayable& handle : pending)
        if (Playable* playable = handle.Resolve())
            FreePlayable(playable);
}

void PlayableGraph::DeliverNotifications()
{
    if (!HasFlag(kNotificationsPending))
        return;
    for (PlayableOutput* output : m_Outputs)
        output->DeliverNotifications();
    m_Flags &= ~kNotificationsPending;
}

void PlayableGraph::DestroyContents()
{
    for (Playable* playable : m_Playables)
        if (!playable->HasFlag(Playable::kDestroyed))
            DestroyPlayableSteps(playable);
    // Must run while the outputs still exist, because it clears their source links.
    ProcessPendingDestroys();
    for (PlayableOutput* output : m_Outputs)
    {
        output->DestroyOutput();
        output->~PlayableOutput();
        SEDGE_FREE(kMemDirector, output);
    }
    m_Outputs.clear();
}
