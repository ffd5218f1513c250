#pragma once
// The director manager: pools of connection records and handle nodes, the event
// queue that moves graphs between the idle and playing lists, and the player-loop
// systems that sample time and run the seven update stages.
#include <atomic>
#include <cstdint>
#include <vector>

#include "Runtime/Director/Core/PlayableGraph.h"
#include "Runtime/Threads/AtomicStack.h"

struct DirectorTimeRecord
{
    float deltaTime = 0.0f;
    float unscaledDeltaTime = 0.0f;
    float dspDeltaTime = 0.0f;
    uint64_t dspSamplePosition = 0;
    double dspSampleFraction = 0.0;
    double drift = 0.0;
    uint64_t expectedClock = 0;
    double expectedClockFraction = 0.0;
    uint32_t sampleRate = 0;
    uint32_t dspBufferSize = 0;
    uint64_t lastAudioClock = 0;

    void ResetAudio();
};

// The audio clock the director follows; absent when there is no audio module.
struct DirectorAudioClock
{
    uint32_t (*getSampleRate)() = nullptr;
    uint32_t (*getBufferSize)() = nullptr;
    uint64_t (*getClock)() = nullptr;
};

enum DirectorEventKind : uint32_t
{
    kDirectorEventPlay = 0,
    kDirectorEventStop = 1,
    kDirectorEventDestroy = 2,
    kDirectorEventRecomputeThreadSafety = 3,
    kDirectorEventDemote = 4,
    kDirectorEventProcessPendingDestroys = 5,
};

struct PlayableCallbackSet
{
    const void* methods[kPlayableCallbackCount] = {};
};

// Calls one behaviour method; `deltaTime` is the delta the callback reports.
// The default calls the script method on the playable's behaviour.
typedef void (*PlayableCallbackInvoker)(Playable& playable, PlayableCallback callback, const void* method,
                                        const FrameData* frameData, double deltaTime);

class DirectorManager
{
public:
    DirectorManager();
    ~DirectorManager();

    PlayableGraph* CreateGraph(const char* name);
    void DestroyGraph(HPlayableGraph handle);
    void PostEvent(uint32_t kind, HPlayableGraph graph);

    PlayableConnections* AcquireConnections(int sizeClass);
    void ReleaseConnections(PlayableConnections* record);
    PlayableConnections* GrowConnections(PlayableConnections* record);
    HandleNode* AcquirePlayableNode() { return AcquireNode(m_FreePlayableNodes); }
    HandleNode* AcquireGraphNode() { return AcquireNode(m_FreeGraphNodes); }
    HandleNode* AcquireOutputNode() { return AcquireNode(m_FreeOutputNodes); }
    void ReleasePlayableNode(HandleNode* node) { ReleaseNode(m_FreePlayableNodes, node); }
    void ReleaseGraphNode(HandleNode* node) { ReleaseNode(m_FreeGraphNodes, node); }
    void ReleaseOutputNode(HandleNode* node) { ReleaseNode(m_FreeOutputNodes, node); }

    void ProcessEvents();
    int16_t RegisterCallbackSet(const void* scriptClass, const PlayableCallbackSet& set);
    int16_t GetCallbackSetCode(const void* scriptClass) const;
    // The code of a behaviour class: looked up, else resolved from its methods
    // (Runtime/Director/Core/ScriptPlayableCallbacks.cpp).
    int16_t ResolveCallbackSetCode(sr::Class* scriptClass);
    const PlayableCallbackSet& GetCallbackSet(int16_t code) const;
    void DropCallbackTables();
    void SetCallbackInvoker(PlayableCallbackInvoker invoker) { m_Invoker = invoker; }
    PlayableCallbackInvoker GetCallbackInvoker() const { return m_Invoker; }
    void SetPaused(bool paused);
    void ZeroDeltasOnce();

    // The player-loop systems.
    void SampleTime(float deltaTime, float unscaledDeltaTime);
    void FixedSampleTime(float fixedDeltaTime, float unscaledDeltaTime);
    void RunStage(int stage);
    void DeferredEvaluate();
    void AudioClockStep(DirectorTimeRecord& record);

    void SetAudioClock(const DirectorAudioClock& clock) { m_AudioClock = clock; }
    const DirectorTimeRecord& GetFrameTime() const { return m_FrameTime; }
    const DirectorTimeRecord& GetFixedTime() const { return m_FixedTime; }
    // Graphs of a stage's lists, as the last stage run built them.
    const std::vector<PlayableGraph*>& GetStageGraphs(int stage, bool threadSafe) const
    {
        return threadSafe ? m_ThreadSafeLists[stage] : m_MainThreadLists[stage];
    }
    const std::vector<PlayableGraph*>& GetPlayingGraphs() const { return m_Playing; }
    const std::vector<PlayableGraph*>& GetIdleGraphs() const { return m_Idle; }
    int GetConnectionsMade(int sizeClass) const { return m_Made[sizeClass].load(); }
    int GetConnectionsInUse(int sizeClass) const { return m_InUse[sizeClass].load(); }
    size_t GetFreeConnectionsCount(int sizeClass);
    void BalancePools();
    bool IsPaused() const { return m_Paused != 0; }

    std::vector<HPlayableGraph> m_DeferredEvaluations;
    std::vector<HPlayableGraph> m_NotificationRequests;

private:
    struct Event
    {
        AtomicNode link;
        HandleNode* graphNode;
        uint32_t version;
        uint32_t kind;
    };
    struct ProcessEntry
    {
        PlayableOutputProcessFunction function;
        std::vector<PlayableOutput*> outputs;
    };
    HandleNode* AcquireNode(AtomicStack* stack);
    void ReleaseNode(AtomicStack* stack, HandleNode* node);
    PlayableConnections* MakeConnections(int sizeClass);
    void HandleEvent(const Event& event);
    void RebuildStageLists();
    void RebuildRegistry();
    void PrepareStage(int stage);
    static void Unlink(std::vector<PlayableGraph*>& list, PlayableGraph* graph);

    DirectorTimeRecord m_FrameTime;
    DirectorTimeRecord m_FixedTime;
    std::vector<PlayableGraph*> m_ThreadSafeLists[kDirectorUpdateStageCount];
    std::vector<PlayableGraph*> m_MainThreadLists[kDirectorUpdateStageCount];
    std::vector<ProcessEntry> m_Registry[kDirectorUpdateStageCount];
    std::vector<std::pair<const void*, int16_t>> m_CallbackMap;
    std::vector<PlayableCallbackSet> m_CallbackSets;
    std::vector<PlayableGraph*> m_Playing;
    std::vector<PlayableGraph*> m_Idle;
    PlayableCallbackSet m_EmptySet;
    PlayableCallbackInvoker m_Invoker;
    uint8_t m_Generation = 0;
    uint8_t m_Paused = 0;
    uint8_t m_ProcessingEvents = 0;
    uint8_t m_ZeroDeltasOnce = 0;
    uint8_t m_StageListsDirty = 1;
    uint8_t m_RegistryDirty = 1;
    float m_GrowthFactor = 1.0f;
    std::atomic<int32_t> m_Grew { 0 };
    std::atomic<int32_t> m_Made[5] {};
    std::atomic<int32_t> m_InUse[5] {};
    AtomicStack* m_FreeConnections[5] = {};
    AtomicStack* m_Events = nullptr;
    AtomicStack* m_FreePlayableNodes = nullptr;
    AtomicStack* m_FreeGraphNodes = nullptr;
    AtomicStack* m_FreeOutputNodes = nullptr;
    // Events popped past the tenth batch wait here for the next call.
    std::vector<Event*> m_Carried;
    DirectorAudioClock m_AudioClock;
};

DirectorManager& GetDirectorManager();
DirectorManager* GetDirectorManagerPtr();
// Engine start-up and shutdown of the manager (the runtime initialiser calls them).
void CreateDirectorManager();
void DestroyDirectorManager();
