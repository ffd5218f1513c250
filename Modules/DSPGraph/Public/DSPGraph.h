#pragma once
// A DSP graph: nodes that each run one audio job, typed ports, connections
// with an attenuation, parameters whose values change at scheduled clocks, and
// sample-provider slots. The main thread never edits a graph: it records
// commands into a list and submits it, and the side that owns the graph's mix
// applies the lists in submission order. Work that belongs to the main thread
// goes back through the graph's event queue.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "Runtime/Jobs/ScriptJobs.h"

class AudioSampleProvider;
struct DSPNode;

// One slot of a handle: a stale handle stays checkable, since nodes are
// never freed while their free list lives; the version tells it is stale.
struct DSPHandleNode
{
    DSPHandleNode* next = nullptr;
    int32_t index = -1;
    uint32_t version = 0;
};

struct DSPHandle
{
    DSPHandleNode* node = nullptr;
    uint32_t version = 0;

    bool IsValid() const { return node != nullptr && node->version == version; }
    bool IsBound() const { return IsValid() && node->index != -1; }
    // The slot the handle names, -1 when it is stale.
    int32_t Resolve() const { return IsValid() ? node->index : -1; }
};

// The handle nodes of an owner, filled with 128 when made; taking from an
// empty list makes a fresh node. Taking and releasing hold a short lock.
class ConcurrentFreeList
{
public:
    ConcurrentFreeList();
    DSPHandle Take();
    // Binds while the handle is still valid.
    static void Bind(const DSPHandle& handle, int32_t index);
    // The slot is unbound, every copy of the handle goes stale, the node returns.
    void Release(const DSPHandle& handle);

private:
    std::mutex m_Lock;
    std::vector<std::unique_ptr<DSPHandleNode>> m_All;
    std::vector<DSPHandleNode*> m_Free;
};

// Allocations a node's job made while its methods ran, chained after a header.
struct DSPJobAllocation
{
    DSPJobAllocation* next = nullptr;
};

// The description of a node job's type (the script-side job type of its
// IAudioJob): the graph runs the job's methods through it.
using ManagedJobInfo = ScriptJobReflectionData;

// Method indexes of a node's job and of an update job.
enum ManagedJobMethod : int
{
    kAudioJobExecute = 0, // run with the argument kAudioJobArgUpdate or kAudioJobArgDispose
};
enum ManagedJobArgument : intptr_t
{
    kAudioJobArgUpdate = 0,
    kAudioJobArgDispose = 2,
};

// Runs a method of one job, or of an update job and the node's job together,
// with a context and an argument, through the engine's script-job runner.
void RunManagedJobMethod(void* job, const ManagedJobInfo* info, void* secondJob, const ManagedJobInfo* secondInfo,
    int method, void* context, intptr_t argument);

struct DSPPortDesc
{
    int32_t channels = 0;
    int32_t format = 0;
};

struct DSPParamState
{
    float value[4] = {0, 0, 0, 0};
    int32_t firstKey = -1;
};

struct DSPParamKey
{
    int32_t next = -1;
    bool inUse = false;
    uint64_t clock = 0;
    float value[4] = {0, 0, 0, 0};
};

struct DSPProviderSlotDesc
{
    bool isArray = false;
    int32_t size = 0;
};

// One provider slot of a node: counted references, one entry unless the slot is an array.
using DSPProviderSlot = std::vector<AudioSampleProvider*>;

struct DSPNode
{
    DSPHandleNode* handleNode = nullptr;
    uint32_t version = 0;
    std::vector<uint32_t> outputWords;
    class DSPGraph* graph = nullptr;
    const ManagedJobInfo* jobInfo = nullptr;
    void* jobData = nullptr;
    std::vector<DSPPortDesc> inputPorts;
    std::vector<DSPPortDesc> outputPorts;
    int32_t firstInput = -1;
    int32_t firstOutput = -1;
    const float* parameterDescriptors = nullptr; // three floats each, the third the default
    uint32_t parameterCount = 0;
    std::vector<DSPParamState> parameters;
    std::vector<DSPProviderSlot> providerSlots;
    void* allocationList = nullptr;

    bool IsFree() const;
};

struct DSPGraphConnection
{
    DSPHandleNode* handleNode = nullptr;
    DSPParamState attenuation;
    int32_t source = 0;
    int32_t outputPort = 0;
    int32_t nextOutput = -1;
    int32_t destination = 0;
    int32_t inputPort = 0;
    int32_t nextInput = -1;
};

enum class DSPCommandType : uint32_t
{
    NodeCreate = 0,
    ParameterSet = 1,
    ParameterKeyAdd = 2,
    UpdateAudioJob = 3,
    LinkCreate = 4,
    LinkRelease = 5,
    DisconnectNodes = 6,
    AttenuationSet = 7,
    AttenuationKeyAdd = 8,
    NodeRelease = 9,
    PortAdd = 10,
    ProviderAttach = 11,
    NoOp = 12,
    ProviderDetach = 13,
    GraphClear = 14,
    GraphClearRequest = 15,
};

// Payloads, one per command type that has one.
struct DSPNodeCreatePayload { DSPHandle node; const ManagedJobInfo* jobInfo; void* jobData; const float* parameterDescriptors; uint32_t parameterCount; const DSPProviderSlotDesc* slots; uint32_t slotCount; void* allocationList; };
struct DSPParameterSetPayload { DSPHandle node; const ManagedJobInfo* jobInfo; uint32_t index; float value; uint32_t interpolationLength; };
struct DSPParameterKeyAddPayload { DSPHandle node; const ManagedJobInfo* jobInfo; uint32_t index; uint64_t clock; float value; bool sustain; };
struct DSPUpdateAudioJobPayload { DSPHandle node; DSPHandle request; std::atomic<bool>* fence; void* updateJobData; const ManagedJobInfo* updateJobInfo; const ManagedJobInfo* nodeJobInfo; };
struct DSPLinkCreatePayload { DSPHandle connection; DSPHandle source; uint32_t outputPort; DSPHandle destination; uint32_t inputPort; };
struct DSPLinkReleasePayload { DSPHandle connection; };
struct DSPDisconnectNodesPayload { DSPHandle source; uint32_t outputPort; DSPHandle destination; uint32_t inputPort; };
struct DSPAttenuationSetPayload { DSPHandle connection; float value[4]; uint32_t interpolationLength; };
struct DSPAttenuationKeyAddPayload { DSPHandle connection; uint64_t clock; float value[4]; bool sustain; };
struct DSPNodeReleasePayload { DSPHandle node; };
struct DSPPortAddPayload { DSPHandle node; DSPPortDesc port; bool input; };
// The payload holds a counted reference, dropped after the command.
struct DSPProviderAttachPayload { DSPHandle node; AudioSampleProvider* provider; int32_t slot; int32_t position; bool insert; bool owned; };
struct DSPProviderDetachPayload { DSPHandle node; int32_t slot; int32_t position; };

struct DSPCommand
{
    static constexpr size_t kPayloadBytes = 128;
    DSPCommandType type = DSPCommandType::NoOp;
    bool hasPayload = false;
    alignas(16) unsigned char payload[kPayloadBytes] = {};

    template<class P>
    static DSPCommand Make(DSPCommandType type, const P& p)
    {
        static_assert(sizeof(P) <= kPayloadBytes && std::is_trivially_copyable_v<P>, "payloads fit one buffer");
        DSPCommand c;
        c.type = type;
        c.hasPayload = true;
        ::new (c.payload) P(p);
        return c;
    }
    template<class P>
    const P& As() const { return *reinterpret_cast<const P*>(payload); }
};

// What the main thread learns from the applying side.
struct DSPGraphEvent
{
    enum Type { kDisposeNodeJob = 0, kClearRequested = 1, kNodeEvent = 2, kUpdateRequestDone = 3 };
    explicit DSPGraphEvent(Type t) : type(t) {}
    Type type;
    void* jobData = nullptr;
    const ManagedJobInfo* jobInfo = nullptr;
    void* allocationList = nullptr;
    DSPHandle request;
    bool failed = false;
    // A node event: the node, the key handlers registered under, its data.
    DSPHandle node;
    int64_t key = 0;
    std::vector<uint8_t> data;
};

// A node as handlers see it.
struct DSPNodeValue
{
    DSPHandle node;
    DSPHandle graph;
};
typedef void (*DSPNodeEventHandler)(void* user, const DSPNodeValue& node, const uint8_t* data);
typedef void (*DSPUpdateRequestCallback)(void* user, const DSPHandle& request);

// One slot of a graph's command lists: the commands recorded since BeginCommandList.
struct DSPCommandList
{
    bool inUse = false;
    std::vector<DSPCommand> commands;
};

// One slot of a graph's update requests, indexed by the request handle.
struct DSPNodeUpdateRequest
{
    bool inUse = false;
    bool done = false;
    void* result = nullptr;
    DSPUpdateRequestCallback callback = nullptr;
    void* user = nullptr;
    bool failed = false;
};

class DSPGraph
{
public:
    DSPGraph();
    ~DSPGraph();
    DSPGraph(const DSPGraph&) = delete;
    DSPGraph& operator=(const DSPGraph&) = delete;

    ConcurrentFreeList& GetHandles() { return m_Handles; }
    DSPHandle NewHandle() { return m_Handles.Take(); }
    // Slot 0: the node the graph owns for its whole life.
    const DSPHandle& GetRootHandle() const { return m_Root; }

    // Main thread: building and submitting lists.
    DSPHandle BeginCommandList();
    void AppendCommand(const DSPHandle& list, const DSPCommand& command);
    void SubmitCommandList(const DSPHandle& list);

    // The applying side: every submitted list, in order.
    void ApplyCommandLists();

    uint64_t GetDSPClock() const { return m_DSPClock; }
    void SetDSPClock(uint64_t clock) { m_DSPClock = clock; }

    // Read access for the mixing side and tests.
    const std::vector<DSPNode>& GetNodes() const { return m_Nodes; }
    const std::vector<DSPGraphConnection>& GetConnections() const { return m_Connections; }
    const std::vector<DSPParamKey>& GetKeys() const { return m_Keys; }
    const DSPNode* FindNode(const DSPHandle& node) const;
    const DSPGraphConnection* FindConnection(const DSPHandle& connection) const;
    // The keys of a parameter, in clock order.
    std::vector<DSPParamKey> KeysOf(const DSPParamState& parameter) const;
    bool HasOwnedProvider(uint32_t id) const;
    // Released (emptied) whenever the topology changes; the mixing side rebuilds it.
    std::vector<int32_t>& GetTopologyCache() { return m_TopologyCache; }
    std::vector<DSPGraphEvent> TakeEvents();
    // The mixing side's report to the main thread.
    void PostEvent(const DSPGraphEvent& event);

    // Main thread: handlers of node events, update requests, draining events.
    uint64_t AddEventHandler(int64_t key, DSPNodeEventHandler handler, void* user);
    void ReleaseEventHandlers();
    size_t GetEventHandlerCount() const { return m_Handlers.size(); }
    DSPHandle CreateUpdateRequest(DSPUpdateRequestCallback callback, void* user);
    // Done, result and failed flag of a request; false for a stale handle.
    bool GetUpdateRequest(const DSPHandle& request, bool* done, void** result, bool* failed) const;
    void ProcessEvents(bool clearing);
    // Handlers released, a clear queued, pending events drained as clearing.
    void ClearDSPGraph();
    void SetOwnHandle(const DSPHandle& handle) { m_Own = handle; }
    const DSPHandle& GetOwnHandle() const { return m_Own; }

private:
    void Apply(const DSPCommand& command);
    void CreateNode(const DSPNodeCreatePayload& p);
    void DestroyNode(int32_t index);
    int32_t CheckedNode(const DSPHandle& handle, const char* error) const;
    void SetParameter(DSPParamState& parameter, const float value[4], uint32_t length);
    void AddKey(DSPParamState& parameter, uint64_t clock, const float value[4], bool sustain);
    void DropKeys(DSPParamState& parameter, uint64_t upTo);
    void LinkCreate(const DSPLinkCreatePayload& p);
    void Disconnect(int32_t connection);
    bool Reaches(int32_t from, int32_t target) const;
    void ProviderAttach(const DSPProviderAttachPayload& p);
    void ProviderDetach(int32_t node, int32_t slot, int32_t position);
    void ReleaseTopology() { std::vector<int32_t>().swap(m_TopologyCache); }
    void SubmitClear();
    void DisposeNodeJob(const DSPGraphEvent& event);
    // The destructor's work: remaining lists applied, events processed, everything freed.
    void DestroyDSPGraph();

    struct Handler
    {
        uint64_t id;
        int64_t key;
        DSPNodeEventHandler function;
        void* user;
    };
    std::vector<Handler> m_Handlers;
    uint64_t m_NextHandlerId = 1;
    std::vector<DSPNodeUpdateRequest> m_Requests;
    DSPHandle m_Own;

    ConcurrentFreeList m_Handles;
    std::mutex m_QueueLock;
    std::deque<std::vector<DSPCommand>> m_Submitted;
    std::mutex m_EventLock;
    std::vector<DSPGraphEvent> m_Events;
    std::vector<DSPNode> m_Nodes;
    std::vector<DSPGraphConnection> m_Connections;
    std::vector<DSPParamKey> m_Keys;
    std::vector<DSPCommandList> m_Lists;
    std::vector<int32_t> m_TopologyCache;
    std::vector<uint32_t> m_OwnedProviders;
    uint64_t m_DSPClock = 0;
    DSPHandle m_Root;
};
