#pragma once
// A playable is one node of a playable graph: numbered inputs fed by other
// playables, numbered output ports feeding others, a local time and a play state.
// Outside code reaches playables only through HPlayable handles.
#include <cfloat>
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Director/Core/PlayableHandle.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"
#include "Runtime/Threads/AtomicNode.h"

class AnimatedPropertyEvaluator;
class PlayableGraph;
namespace sr { struct Class; }
class PlayableOutput;
struct FrameData;

enum PlayState : int32_t
{
    kPlayStatePaused = 0,
    kPlayStatePlaying = 1,
    kPlayStateDelayed = 2,
};

enum PlayableWrapMode : int32_t
{
    kWrapModeHold = 0,
    kWrapModeLoop = 1,
    kWrapModeNone = 2,
};

namespace EvaluationKind
{
enum : int32_t
{
    Update = 0,
    GraphPlay = 1,
    GraphStop = 2,
    Evaluate = 3,
    GraphDestroy = 4,
};
}

// The record a prepare pass carries down the tree.
struct FrameData
{
    uint64_t frameId = 0;
    double deltaTime = 0.0;
    uint64_t dspSamplePosition = 0;
    uint32_t sampleRate = 0;
    void* playerData = nullptr;
    float effectiveWeight = 1.0f;
    float weight = 1.0f;
    double effectiveParentDelay = 0.0;
    float effectiveParentSpeed = 1.0f;
    int32_t parentPlayState = kPlayStatePlaying;
    float effectiveSpeed = 1.0f;
    int32_t effectivePlayState = kPlayStatePlaying;
    int32_t evaluationKind = EvaluationKind::Update;
    int32_t threadSafeOnly = 0;
    PlayableOutput* output = nullptr;
};

class Playable;

// One playable on the current path of a walk.
struct WalkNode
{
    FrameData* frameData = nullptr;
    Playable* playable = nullptr;
    Playable* parent = nullptr;
    int32_t port = 0;
    double localDelta = 0.0;
    float weight = 1.0f;
    uint8_t changed = 0;
};

struct PlayableInput
{
    Playable* source = nullptr;
    float weight = 0.0f;
    int32_t sourceOutputPort = 0;
};

// Taken from the director manager's pools, one per playable.
struct PlayableConnections
{
    AtomicNode link;
    dynamic_array<PlayableInput> inputs;
    dynamic_array<Playable*> outputs;
    int32_t sizeClass = 0;
};

// The ten script callbacks of a playable behaviour, in callback-set order.
enum PlayableCallback
{
    kCallbackPrepareData = 0,
    kCallbackPrepareFrame,
    kCallbackProcessFrame,
    kCallbackOnPlayableDestroy,
    kCallbackOnPlayableCreate,
    kCallbackOnBehaviourDelay,
    kCallbackOnBehaviourPlay,
    kCallbackOnBehaviourPause,
    kCallbackOnGraphStart,
    kCallbackOnGraphStop,
    kPlayableCallbackCount
};

// A line per playable start: the table pointer, the connections, the kind and
// the delay a mixer reads of each input share one cache line.
class alignas(64) Playable
{
public:
    enum Flags : uint32_t
    {
        kPrepareThreadSafe = 0x001,
        kDestroyed = 0x002,
        kTimeSet = 0x004,
        kPropagateSetTime = 0x008,
        kGraphStarted = 0x010,
        kGraphStopped = 0x020,
        kDone = 0x040,
        kTimeAdvanced = 0x080,
        kConnectionsChanged = 0x100,
        kLooped = 0x200,
        kHeld = 0x400,
        kPassthrough = 0x800,
    };

    explicit Playable(int32_t dataKind);
    virtual ~Playable();

    virtual void SetInputCount(int count);
    virtual void SetInputWeight(int index, float weight);
    virtual void PrepareFrame(WalkNode& node);
    virtual void SetTime(double time);
    virtual void* GetAsset() { return nullptr; }
    virtual void ProcessFrame(const FrameData& frameData, void* playerData);
    // The script class that stands for the playable: the behaviour's class,
    // else SedgeEngine.Playables.Playable; each engine playable names its own.
    virtual sr::Class* GetScriptClass() const;
    virtual bool IsOfScriptClass(const sr::Class* klass) const { return klass != nullptr && klass == Playable::GetScriptClass(); }
    virtual void OnApplicationPause(bool) {}
    virtual void OnPlayStateChanged(int32_t) {}
    virtual void Destroy();
    virtual void AdvanceTime(double delta);
    virtual bool ConnectInput(Playable* source, int inputPort, int sourceOutputPort);
    virtual void DisconnectOutput(int port);

    HPlayable GetHandle();
    static bool Connect(Playable* source, Playable* destination, int sourcePort, int destinationPort);
    void DisconnectInput(int index);
    void DisconnectAllInputs();
    void DisconnectFromAllOutputs();
    float GetInputWeight(int index) const;
    void Play();
    void Pause();
    PlayState GetPlayState() const;
    void SetPrepareThreadSafe(bool threadSafe);
    bool IsEligibleForThreadedPrepare() const;

    // Run for every playable a traversal visits.
    // `localDelta` is the walk node's delta, reported to the play-state callbacks.
    void NotifyPlayState(int32_t effectiveState, int32_t kind, const FrameData* frameData, double localDelta = 0.0);
    void DeliverGraphStart();
    void DeliverGraphStop();
    void InvokePrepareData(const FrameData& frameData, double localDelta)
    {
        InvokeCallback(kCallbackPrepareData, &frameData, localDelta);
    }

    // The script behaviour (held strongly) and its callback-set code, resolved
    // here on the main thread so the playable is never prepared on a worker.
    void SetScriptBehaviour(ScriptingObjectPtr behaviour);
    ScriptingObjectPtr GetScriptBehaviour() const { return m_ScriptBehaviour.Target(); }
    // The cached code when non-zero; 0 without a behaviour; else the code of the
    // behaviour's class, stored.
    int16_t GetCallbackCode();
    // Owned from here on: applied to the behaviour before each PrepareFrame
    // callback, destroyed through the animation module with the playable.
    void SetAnimatedPropertyEvaluator(AnimatedPropertyEvaluator* evaluator);
    AnimatedPropertyEvaluator* GetAnimatedPropertyEvaluator() const { return m_AnimatedPropertyEvaluator; }

    int GetInputCount() const { return (int)m_Connections->inputs.size(); }
    int GetOutputCount() const { return (int)m_Connections->outputs.size(); }
    const PlayableInput& GetInput(int index) const { return m_Connections->inputs[index]; }
    Playable* GetOutput(int port) const { return m_Connections->outputs[port]; }
    // Sets the number of output ports; new ports are free.
    void SetOutputCount(int count);

    PlayableConnections* m_Connections = nullptr;
    PlayableGraph* m_Graph = nullptr;
    HandleNode* m_HandleNode = nullptr;
    int32_t m_DataKind;
    uint32_t m_Flags = 0x101;
    int32_t m_Reserved = 0;
    int32_t m_WrapMode = kWrapModeNone;
    // Beside the kind, in the line a call through the table reads: a mixer
    // asks both of each input it weighs.
    double m_Delay = 0.0;
    AnimatedPropertyEvaluator* m_AnimatedPropertyEvaluator = nullptr;
    ManagedObjectHandle m_ScriptBehaviour;
    uint64_t m_LastVisitedFrame = ~uint64_t(0);
    double m_Time = 0.0;
    double m_PreviousTime = 0.0;
    double m_Duration = DBL_MAX;
    double m_Speed = 1.0;
    float m_LeadTime = 0.0f;
    int32_t m_PlayState = kPlayStatePlaying;
    int8_t m_LastNotifiedEffectiveState = -1;
    int8_t m_LastNotifiedPlayState = -1;
    int16_t m_CallbackSetCode = 0;
    uint64_t m_ExtraMemorySize = 0;
    void* m_ExtraMemory = nullptr;

    bool HasFlag(uint32_t f) const { return (m_Flags & f) != 0; }
    void SetFlag(uint32_t f, bool on) { m_Flags = on ? (m_Flags | f) : (m_Flags & ~f); }

protected:
    // Calls one behaviour callback through the playable's callback set; nothing
    // when the playable has no behaviour.
    void InvokeCallback(PlayableCallback callback, const FrameData* frameData, double deltaTime);
    void MarkConnectionsChanged();
};
