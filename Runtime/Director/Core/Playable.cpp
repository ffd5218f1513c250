/*
 * Keeps the links, local clock, play state and script callbacks of one graph node. A link is
 * stored twice, in the source's output port and in the destination's input slot, so the connect
 * and disconnect methods update both ends and flag the change to the graph. Port and slot arrays
 * live in a record borrowed from the director manager, which growing may replace, so m_Connections
 * must be read again afterwards. Script calls go through InvokeCallback, which depends on the
 * callback code resolved when a behaviour is set. Destroy() ends the script side; the destructor
 * then hands back the pooled pieces.
 */
#include "Runtime/Director/Core/Playable.h"

#include <cmath>

#include "Runtime/Director/Core/DirectorManager.h"
#include "Runtime/Director/Core/PlayableGraph.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Modules/Animation/AnimatedPropertyBuilder.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"

Playable::Playable(int32_t dataKind) : m_DataKind(dataKind)
{
    m_Connections = GetDirectorManager().AcquireConnections(0);
    // A playable starts with one free output port, which lets Connect with port -1 work straight
    // away.
    m_Connections->outputs.push_back(nullptr);
}

Playable::~Playable()
{
    DirectorManager& manager = GetDirectorManager();
    manager.ReleaseConnections(m_Connections);
    m_Connections = nullptr;
    if (m_HandleNode != nullptr)
    {
        manager.ReleasePlayableNode(m_HandleNode);
        m_HandleNode = nullptr;
    }
}

// The node is taken on the first request and kept, so later handles share it and carry its current
// version.
HPlayable Playable::GetHandle()
{
    if (m_HandleNode == nullptr)
    {
        m_HandleNode = GetDirectorManager().AcquirePlayableNode();
        m_HandleNode->object = this;
    }
    HPlayable handle;
    handle.node = m_HandleNode;
    handle.version = m_HandleNode->version;
    return handle;
}

void Playable::MarkConnectionsChanged()
{
    m_Flags |= kConnectionsChanged;
    if (m_Graph != nullptr)
        m_Graph->MarkChanged();
}

void Playable::SetOutputCount(int count)
{
    if (count < 1)
        count = 1;
    while ((int)m_Connections->outputs.size() > count)
        m_Connections->outputs.pop_back();
    while ((int)m_Connections->outputs.size() < count)
    {
        // A record of size class n is grown before it reaches 4 << n entries: in class 0 the limit
        // is 4, so adding a fourth port grows it first.
        if ((int)m_Connections->outputs.size() + 1 >= (4 << m_Connections->sizeClass))
            m_Connections = GetDirectorManager().GrowConnections(m_Connections);
        m_Connections->outputs.push_back(nullptr);
    }
}

// Writes the source's port first, then asks the destination to record the input, and frees the
// port again if that is refused. A destinationPort of -1 appends an input, while 0 or more must
// name an existing slot. A null destination counts as success and changes nothing; a null source
// still fills an input slot.
bool Playable::Connect(Playable* source, Playable* destination, int sourcePort, int destinationPort)
{
    if (destination == nullptr)
        return true;
    int recordedPort = sourcePort;
    int filledPort = -1;
    if (source != nullptr)
    {
        // With port -1 the connection takes the source's last port, and the
        // destination records the same one.
        const int port = sourcePort == -1 ? source->GetOutputCount() - 1 : sourcePort;
        if (port >= source->GetOutputCount() || port < 0)
        {
            ErrorString("attempting to explicitly set an output connection to a non-existing port");
            return false;
        }
        if (source->m_Connections->outputs[port] != nullptr)
        {
            ErrorStringMsg("Cannot connect output %d, it is already connected, the tree topology will be invalid. Disconnect it first", port);
            return false;
        }
        source->m_Connections->outputs[port] = destination;
        source->MarkConnectionsChanged();
        filledPort = port;
        recordedPort = port;
    }
    if (destination->ConnectInput(source, destinationPort, recordedPort))
        return true;
    if (source != nullptr)
        source->m_Connections->outputs[filledPort] = nullptr;
    return false;
}

bool Playable::ConnectInput(Playable* source, int inputPort, int sourceOutputPort)
{
    if (sourceOutputPort == -1)
        sourceOutputPort = 0;
    dynamic_array<PlayableInput>* inputs = &m_Connections->inputs;
    if (inputPort >= 0)
    {
        // An existing slot keeps its weight, so one created by SetInputCount stays at 0 until
        // SetInputWeight is called. An appended slot starts at 1.
        if (inputPort >= (int)inputs->size())
            return false;
        (*inputs)[inputPort].source = source;
        (*inputs)[inputPort].sourceOutputPort = sourceOutputPort;
    }
    else if (inputPort == -1)
    {
        if ((int)inputs->size() + 1 >= (4 << m_Connections->sizeClass))
        {
            m_Connections = GetDirectorManager().GrowConnections(m_Connections);
            // Growing may hand back another record, so the array pointer has to be taken again
            // before the push.
            inputs = &m_Connections->inputs;
        }
        PlayableInput input;
        input.source = source;
        input.weight = 1.0f;
        input.sourceOutputPort = sourceOutputPort;
        inputs->push_back(input);
    }
    else
        return false;
    MarkConnectionsChanged();
    return true;
}

void Playable::DisconnectInput(int index)
{
    if (index < 0 || index >= GetInputCount())
    {
        ErrorStringMsg("Attempt to disconnect invalid input (%d)", index);
        return;
    }
    PlayableInput& slot = m_Connections->inputs[index];
    // The source and port are copied out before the slot is cleared, because they are needed below
    // to free the other end of the link.
    Playable* source = slot.source;
    const int port = slot.sourceOutputPort;
    slot.source = nullptr;
    slot.weight = 1.0f;
    slot.sourceOutputPort = -1;
    MarkConnectionsChanged();
    if (source != nullptr && port != -1)
        source->DisconnectOutput(port);
}

// Empties the slots but leaves their number unchanged; SetInputCount(0) is what removes them.
void Playable::DisconnectAllInputs()
{
    for (int i = 0; i < GetInputCount(); ++i)
        if (m_Connections->inputs[i].source != nullptr)
            DisconnectInput(i);
}

// Works from the consumer's side: its DisconnectInput clears the slot and then calls back into
// DisconnectOutput with the port recorded there. Ports are set to null rather than removed, so the
// index loop stays valid.
void Playable::DisconnectFromAllOutputs()
{
    for (int port = 0; port < GetOutputCount(); ++port)
    {
        Playable* consumer = m_Connections->outputs[port];
        if (consumer == nullptr)
            continue;
        for (int i = 0; i < consumer->GetInputCount(); ++i)
            if (consumer->m_Connections->inputs[i].source == this)
            {
                consumer->DisconnectInput(i);
                break;
            }
    }
}

// Clears this end only. DisconnectInput is the call that clears both ends, and it reaches this
// method for the source's half.
void Playable::DisconnectOutput(int port)
{
    if (port < 0 || port >= GetOutputCount())
    {
        ErrorStringMsg("Attempt to disconnect invalid output (%d)", port);
        return;
    }
    m_Connections->outputs[port] = nullptr;
    MarkConnectionsChanged();
}

void Playable::SetInputCount(int count)
{
    if (count < 0)
        return;
    // Inputs that go away are disconnected first, so no source keeps naming this
    // playable in its output ports.
    for (int i = count; i < GetInputCount(); ++i)
        if (m_Connections->inputs[i].source != nullptr)
            DisconnectInput(i);
    // Grows until the limit exceeds the count: for 10 inputs, limits 4 and 8 are too small and 16
    // is enough. Growth stops at class 4, whose limit is 64.
    while (count >= (4 << m_Connections->sizeClass) && m_Connections->sizeClass < 4)
        m_Connections = GetDirectorManager().GrowConnections(m_Connections);
    PlayableInput empty;
    m_Connections->inputs.resize_initialized(count, empty);
    MarkConnectionsChanged();
}

void Playable::SetInputWeight(int index, float weight)
{
    if (weight < 0.0f || index < 0 || index >= GetInputCount())
        return;
    m_Connections->inputs[index].weight = weight;
}

// Returns -1 for a bad index, which can't be confused with a weight set through SetInputWeight,
// since that ignores negative values.
float Playable::GetInputWeight(int index) const
{
    if (index < 0 || index >= GetInputCount())
        return -1.0f;
    return m_Connections->inputs[index].weight;
}

void Playable::Play()
{
    m_PlayState = kPlayStatePlaying;
    // A delay above zero hides the stored state in GetPlayState, so both Play and Pause clear it
    // to take effect at once.
    m_Delay = 0.0;
}

void Playable::Pause()
{
    m_PlayState = kPlayStatePaused;
    m_Delay = 0.0;
}

PlayState Playable::GetPlayState() const
{
    if (m_Delay > 0.0)
        return kPlayStateDelayed;
    return (PlayState)m_PlayState;
}

bool Playable::IsEligibleForThreadedPrepare() const
{
    return HasFlag(kPrepareThreadSafe) && m_CallbackSetCode == 0;
}

void Playable::SetPrepareThreadSafe(bool threadSafe)
{
    const bool before = IsEligibleForThreadedPrepare();
    SetFlag(kPrepareThreadSafe, threadSafe);
    if (before != threadSafe && m_Graph != nullptr && m_Graph->HasFlag(PlayableGraph::kPlaying))
        GetDirectorManager().PostEvent(kDirectorEventRecomputeThreadSafety, m_Graph->GetHandle());
}

void Playable::SetTime(double time)
{
    // Only the first set since the last advance saves the previous time. From time 2, SetTime(5)
    // then SetTime(7) leaves previous 2 and current 7.
    if (!HasFlag(kTimeSet))
        m_PreviousTime = m_Time;
    m_Time = time;
    m_Flags |= kTimeSet;
    if (HasFlag(kPropagateSetTime))
        for (int i = 0; i < GetInputCount(); ++i)
            if (m_Connections->inputs[i].source != nullptr)
                m_Connections->inputs[i].source->SetTime(time);
}

// An explicit SetTime replaces one advance: the delta is skipped, the set time stands for this
// step, and kTimeAdvanced is cleared to show it. kLooped and kHeld describe the latest advance
// only, whereas kDone stays until DeliverGraphStart clears it.
void Playable::AdvanceTime(double delta)
{
    m_Flags &= ~(kLooped | kHeld);
    const bool timeSet = HasFlag(kTimeSet);
    if (!timeSet)
    {
        m_PreviousTime = m_Time;
        switch (m_WrapMode)
        {
            case kWrapModeNone:
                m_Time = std::min(m_Time + delta, m_Duration);
                if (std::fabs(m_Time - m_Duration) <= 1e-30)
                    m_Flags |= kDone;
                break;
            case kWrapModeLoop:
            {
                const double t = m_Time + delta;
                if (m_Duration <= t)
                {
                    m_Flags |= kLooped;
                    // With duration 4, time 3.5 and delta 1, 4.5 wraps to 0.5. A duration near
                    // zero gives 0 instead, as fmod by zero yields NaN. Only the upper end wraps;
                    // a negative delta can take the time below 0.
                    m_Time = std::fabs(m_Duration) <= 1e-6 ? 0.0 : std::fmod(t, m_Duration);
                }
                else
                    m_Time = t;
                break;
            }
            case kWrapModeHold:
            {
                double t = m_Time + delta;
                if (t > m_Duration)
                    t = m_Duration;
                m_Time = t;
                // The exact comparison works because t was just clamped to this same value; kHeld
                // is therefore set again on each advance spent at the end.
                if (t == m_Duration)
                    m_Flags |= kHeld;
                break;
            }
            default:
                m_Time += delta;
                break;
        }
    }
    SetFlag(kTimeAdvanced, !timeSet);
    m_Flags &= ~kTimeSet;
}

void Playable::InvokeCallback(PlayableCallback callback, const FrameData* frameData, double deltaTime)
{
    // Code 0 means no behaviour or no resolved set, so there is no table to look in. A null method
    // below means the set has no entry for this callback.
    if (m_CallbackSetCode <= 0)
        return;
    DirectorManager& manager = GetDirectorManager();
    const void* method = manager.GetCallbackSet(m_CallbackSetCode).methods[callback];
    PlayableCallbackInvoker invoker = manager.GetCallbackInvoker();
    if (method != nullptr && invoker != nullptr)
        invoker(*this, callback, method, frameData, deltaTime);
}

void Playable::SetScriptBehaviour(ScriptingObjectPtr behaviour)
{
    ManagedObjectHandle::Release(m_ScriptBehaviour);
    // The old code must go before GetCallbackCode runs, because that returns any non-zero cached
    // code without looking at the new behaviour.
    m_CallbackSetCode = 0;
    if (behaviour != nullptr)
        ManagedObjectHandle::AcquireStrong(m_ScriptBehaviour, behaviour);
    GetCallbackCode();
}

sr::Class* Playable::GetScriptClass() const
{
    if (ScriptingObjectPtr behaviour = GetScriptBehaviour())
        return ManagedObjectClass(behaviour);
    return FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine.Playables", "Playable");
}

int16_t Playable::GetCallbackCode()
{
    if (m_CallbackSetCode != 0)
        return m_CallbackSetCode;
    ScriptingObjectPtr behaviour = GetScriptBehaviour();
    if (behaviour == nullptr)
        return 0;
    m_CallbackSetCode = GetDirectorManager().ResolveCallbackSetCode(ManagedObjectClass(behaviour));
    return m_CallbackSetCode;
}

void Playable::SetAnimatedPropertyEvaluator(AnimatedPropertyEvaluator* evaluator)
{
    if (m_AnimatedPropertyEvaluator != nullptr && m_AnimatedPropertyEvaluator != evaluator)
        if (IAnimation* animation = GetAnimationInterface())
            animation->DestroyAnimatedPropertyEvaluator(m_AnimatedPropertyEvaluator);
    m_AnimatedPropertyEvaluator = evaluator;
}

// The callback runs once per start, but kDone is cleared on every call, including repeated
// Evaluate passes on a started graph.
void Playable::DeliverGraphStart()
{
    if (!HasFlag(kGraphStarted))
        InvokeCallback(kCallbackOnGraphStart, nullptr, 0.0);
    m_Flags &= ~(kGraphStarted | kGraphStopped | kDone);
    m_Flags |= kGraphStarted;
}

void Playable::DeliverGraphStop()
{
    // Passes only when started and not yet stopped, so a second stop, or a stop without a start,
    // calls nothing.
    if ((m_Flags & (kGraphStarted | kGraphStopped)) != kGraphStarted)
        return;
    InvokeCallback(kCallbackOnGraphStop, nullptr, 0.0);
    m_Flags = (m_Flags & ~(kGraphStarted | kGraphStopped)) | kGraphStopped;
}

// Callback order matters to scripts: graph start comes before the play-state callback, and graph
// stop after it. Stop and destroy passes report paused whatever the effective state. Going from
// playing (1, 1) to a GraphStop with effective state 1 reports 0, so the pause callback fires; a
// later update reports 1 and fires play again. The last-notified fields begin at -1, so the first
// visit reports any of the three states.
void Playable::NotifyPlayState(int32_t effectiveState, int32_t kind, const FrameData* frameData, double localDelta)
{
    if (kind == EvaluationKind::GraphPlay || kind == EvaluationKind::Evaluate)
        DeliverGraphStart();
    const int32_t reported = (kind == EvaluationKind::GraphStop || kind == EvaluationKind::GraphDestroy) ? 0 : effectiveState;
    if (effectiveState != m_LastNotifiedEffectiveState || reported != m_LastNotifiedPlayState)
    {
        m_LastNotifiedEffectiveState = (int8_t)effectiveState;
        m_LastNotifiedPlayState = (int8_t)reported;
        OnPlayStateChanged(reported);
        if (reported == kPlayStatePlaying)
            InvokeCallback(kCallbackOnBehaviourPlay, frameData, localDelta);
        else if (reported == kPlayStateDelayed)
            InvokeCallback(kCallbackOnBehaviourDelay, frameData, localDelta);
        else if (reported == kPlayStatePaused)
            InvokeCallback(kCallbackOnBehaviourPause, frameData, localDelta);
    }
    if (kind == EvaluationKind::GraphStop)
        DeliverGraphStop();
}

void Playable::PrepareFrame(WalkNode& node)
{
    // Animated fields first, so the callback sees this frame's values; also for
    // a behaviour whose class defines no callback.
    if (m_AnimatedPropertyEvaluator != nullptr)
        m_AnimatedPropertyEvaluator->Evaluate(GetScriptBehaviour(), (float)m_Time);
    InvokeCallback(kCallbackPrepareFrame, node.frameData, node.localDelta);
}

// Reports the frame's own delta, unlike PrepareFrame, which reports the walk node's local delta.
void Playable::ProcessFrame(const FrameData& frameData, void*)
{
    InvokeCallback(kCallbackProcessFrame, &frameData, frameData.deltaTime);
}

// Both callbacks must run while the behaviour handle and callback code are still set, since
// InvokeCallback does nothing at code 0. The handle node is invalidated here but stays with the
// playable until the destructor returns it to the pool.
void Playable::Destroy()
{
    if (HasFlag(kGraphStarted))
        DeliverGraphStop();
    InvokeCallback(kCallbackOnPlayableDestroy, nullptr, 0.0);
    if (m_AnimatedPropertyEvaluator != nullptr)
    {
        if (IAnimation* animation = GetAnimationInterface())
            animation->DestroyAnimatedPropertyEvaluator(m_AnimatedPropertyEvaluator);
        m_AnimatedPropertyEvaluator = nullptr;
    }
    ManagedObjectHandle::Release(m_ScriptBehaviour);
    m_CallbackSetCode = 0;
    if (m_HandleNode != nullptr)
        m_HandleNode->Invalidate();
}
