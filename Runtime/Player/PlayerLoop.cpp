/*
 * Runs one frame by walking a flat array of nodes, and decides between frames which array that is.
 * The functions work on one shared LoopState: the default loop, two buffers for replacement loops,
 * the root being walked and the root that waits. Setting a root only marks it as pending;
 * PlayerLoop makes it current at its next start, so a root set during a walk takes effect one
 * frame later. The default loop is built inside the first PlayerLoop call, and again in the first
 * call after ReleaseLoops.
 */
#include "Runtime/Player/PlayerLoop.h"

#include <cstring>

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/PlayerState.h"
#include "Runtime/Scripting/ManagedTempMemScope.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
struct LoopState
{
    PlayerLoopArray defaultLoop = PlayerLoopArray(kMemDynamicArray);
    PlayerLoopArray replacement[2] = {PlayerLoopArray(kMemDynamicArray), PlayerLoopArray(kMemDynamicArray)};
    // Not owned: this points into one of the arrays above, so it has to be replaced or nulled when
    // that array is emptied.
    LoopNode* current = nullptr;
    LoopNode* pending = nullptr;
    int bufferIndex = 0;
    bool running = false;
};

LoopState& State()
{
    static LoopState s_State;
    return s_State;
}

// Reads a strong handle's object directly and resolves other kinds through Target(). A node
// without a target gives null, and its method is then invoked without an instance.
ScriptingObjectPtr TargetOf(const LoopNode& node)
{
    if (node.scriptTarget.kind.load(std::memory_order_acquire) == kManagedHandleStrong)
        return node.scriptTarget.object.load(std::memory_order_acquire);
    return node.scriptTarget.HasTarget() ? node.scriptTarget.Target() : nullptr;
}

void WalkNode(LoopNode* node)
{
    for (;;)
    {
        // Asked before every pass, the first included. With two fixed steps due the answers are
        // true, true, false, so the phase runs twice; with none due it is skipped.
        if (node->repeatCondition != nullptr && !node->repeatCondition())
            return;
        // The running loop's nodes never change during the frame (a new loop waits in the other buffer).
        const uint64_t descendants = node->descendantCount;
        // In pre-order the first child directly follows its parent.
        LoopNode* child = node + 1;
        for (uint64_t visited = 0; visited < descendants; ++visited)
        {
            if (child->updateSlot != nullptr)
            {
                // The slot is read now: a module may have filled or cleared it meanwhile.
                if (PlayerLoopUpdateFunction f = *child->updateSlot)
                    f();
                ++child;
            }
            else if (child->scriptMethod != nullptr)
            {
                ManagedTempMemScope scope(true);
                ScriptingInvocation invocation(TargetOf(*child), child->scriptMethod);
                invocation.SetLogException(true);
                invocation.Invoke();
                ++child;
            }
            else
            {
                WalkNode(child);
                // The recursive call has run the child's whole subtree, so both counters step over
                // it. For a phase with 3 systems, visited grows by 3 here and by 1 in the loop
                // header, while child moves on by 4 to the next phase.
                visited += child->descendantCount;
                child += 1 + child->descendantCount;
            }
        }
        if (node->repeatCondition == nullptr)
            return;
    }
}

// Clears the flag on every way out of PlayerLoop. It is created after the recursion check, so a
// rejected nested call leaves the outer call's flag set.
struct ReentryGuard
{
    ReentryGuard() { State().running = true; }
    ~ReentryGuard() { State().running = false; }
};
}

LoopNode::~LoopNode()
{
    if (scriptTarget.HasTarget())
        ManagedObjectHandle::Release(scriptTarget);
}

bool FixedUpdateCondition()
{
    return GetTimeManager().TakeFixedStep();
}

void BuildDefaultLoop()
{
    LoopState& state = State();
    PlayerLoopSystemTable& table = GetPlayerLoopSystemTable();
    InitializePlayerLoopSystemTypes(table);
    state.defaultLoop.clear();
    // Root, phases and systems: 1 + 7 + 110 = 118 nodes, sized once because state.current keeps a
    // pointer into the array.
    state.defaultLoop.resize_initialized(1 + kPlayerLoopPhaseCount + kPlayerLoopSystemCount);
    LoopNode* nodes = state.defaultLoop.data();
    nodes[0].descendantCount = kPlayerLoopPhaseCount + kPlayerLoopSystemCount;
    size_t at = 1;
    const PlayerLoopPhase* phases = GetPlayerLoopPhases();
    for (int p = 0; p < kPlayerLoopPhaseCount; ++p)
    {
        LoopNode& phase = nodes[at++];
        phase.descendantCount = uint64_t(phases[p].systemCount);
        if (std::strcmp(phases[p].name, "FixedUpdate") == 0)
            phase.repeatCondition = &FixedUpdateCondition;
        for (int s = 0; s < phases[p].systemCount; ++s)
        {
            const int index = phases[p].firstSystem + s;
            LoopNode& system = nodes[at++];
            system.systemType = table.systemTypes[index];
            // The slot's address is stored, not its present function, so the loop can be built
            // before or after the slots are filled.
            system.updateSlot = &table.updateFunctions[index];
        }
    }
    state.current = nodes;
    GetGlobalCallbacks().playerQuit.Register(&RestoreDefaultLoop);
}

void RestoreDefaultLoop()
{
    LoopState& state = State();
    state.replacement[0].clear();
    state.replacement[1].clear();
    // Before the first frame there is no default loop to point at; null leaves the choice to
    // PlayerLoop, which builds one.
    state.pending = state.defaultLoop.empty() ? nullptr : state.defaultLoop.data();
}

void ReleaseLoops()
{
    LoopState& state = State();
    state.defaultLoop.clear_dealloc();
    state.replacement[0].clear_dealloc();
    state.replacement[1].clear_dealloc();
    state.current = nullptr;
    state.pending = nullptr;
    state.bufferIndex = 0;
    if (GetGlobalCallbacks().playerQuit.IsRegistered(&RestoreDefaultLoop))
        GetGlobalCallbacks().playerQuit.Unregister(&RestoreDefaultLoop);
}

void PlayerLoop()
{
    LoopState& state = State();
    if (state.running)
    {
        DebugStringToFile("An abnormal situation has occurred: the PlayerLoop internal function has been called "
            "recursively. Please contact Customer Support with a sample project so that we can reproduce the problem "
            "and troubleshoot it.", "./Runtime/Misc/PlayerLoop", 323, kError);
        return;
    }
    ReentryGuard guard;
    TimeManager& time = GetTimeManager();
    time.OnFrameEvent(kFrameStart);
    SamplePlayModeForThisFrame();
    if (state.pending != nullptr)
    {
        // Example: a loop built in buffer 0 is pending. The index becomes 1, buffer 1 with the
        // previous loop is cleared, and the next replacement will be built there while buffer 0 is
        // walked.
        state.bufferIndex ^= 1;
        // The pending root lives in the default loop or in the other buffer, never in this one.
        if (state.pending < state.replacement[state.bufferIndex].data() ||
            state.pending >= state.replacement[state.bufferIndex].data() + state.replacement[state.bufferIndex].size())
            state.replacement[state.bufferIndex].clear();
        state.current = state.pending;
        state.pending = nullptr;
    }
    if (state.defaultLoop.empty())
        BuildDefaultLoop();
    if (state.current != nullptr)
        WalkNode(state.current);
    // Graphics work configured to end with the frame ends here.
    SyncGraphicsJobs(0);
    time.OnFrameEvent(kFrameEnd);
}

const PlayerLoopArray& GetDefaultPlayerLoop()
{
    return State().defaultLoop;
}

PlayerLoopArray& GetPlayerLoopReplacementBuffer()
{
    LoopState& state = State();
    return state.replacement[state.bufferIndex];
}

void SetPendingPlayerLoop(LoopNode* root)
{
    State().pending = root;
}

LoopNode* GetCurrentPlayerLoop()
{
    return State().current;
}

int GetPlayerLoopBufferIndex()
{
    return State().bufferIndex;
}
