/*
 * Holds a graph of audio nodes and the links between them, and changes it through queued commands.
 * A command list is opened, filled and submitted; ApplyCommandLists later takes the lists in
 * submit order and Apply carries out each command. What must go back to the main thread, such as
 * job data to dispose or a finished update request, is posted as an event and drained by
 * ProcessEvents. Nodes, links, keys and lists live in growing vectors whose slots are reused, and
 * they refer to each other by index. The submit queue, the event queue and the handle list each
 * have their own lock, while the slot vectors are used without one.
 */
#include "Modules/DSPGraph/Public/DSPGraph.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Modules/Audio/Public/AudioSampleProvider.h"
#include "Modules/DSPGraph/Public/AudioOutputHookManager.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// Marks free node and connection slots.
DSPHandleNode s_Sentinel;

// Slots added when a vector has no free one left. Growth moves the elements, so references and
// pointers into these vectors do not survive it, while indices do.
constexpr size_t kNodeGrowth = 64;
constexpr size_t kConnectionGrowth = 128;
constexpr size_t kKeyGrowth = 128;
constexpr size_t kListGrowth = 16;
// The largest clock there is, so DropKeys called with it removes the whole list.
constexpr uint64_t kAllClocks = ~uint64_t(0);

void Fill4(float out[4], float v)
{
    for (int i = 0; i < 4; ++i)
        out[i] = v;
}

// Compares bytes, not numbers: 0.0 and -0.0 count as different, and a NaN equals another with the
// same bits.
bool Same4(const float a[4], const float b[4]) { return std::memcmp(a, b, sizeof(float) * 4) == 0; }

// A free link already carries attenuation 1.0 in all four channels, so a link that never gets an
// attenuation command has unity as its value.
DSPGraphConnection FreeConnection()
{
    DSPGraphConnection c;
    c.handleNode = &s_Sentinel;
    Fill4(c.attenuation.value, 1.0f);
    return c;
}

DSPNode FreeNode()
{
    DSPNode n;
    n.handleNode = &s_Sentinel;
    return n;
}
}

// Runs one method of a job through the script job interface. Without job data or info it does
// nothing. A second job is passed along only when its data is set, as for an update job that works
// on a node's own job. The integer argument travels in a pointer parameter.
void RunManagedJobMethod(void* job, const ManagedJobInfo* info, void* secondJob, const ManagedJobInfo* secondInfo,
    int method, void* context, intptr_t argument)
{
    if (job == nullptr || info == nullptr)
        return;
    const ScriptJobItem items[2] = {{job, info}, {secondJob, secondInfo}};
    ExecuteScriptJob(items, secondJob != nullptr ? 2 : 1, method, context, reinterpret_cast<void*>(argument));
}

// A default-constructed node has a null handle and counts as free too, not only one marked with
// the sentinel.
bool DSPNode::IsFree() const { return handleNode == &s_Sentinel || handleNode == nullptr; }

// --- Handles ---------------------------------------------------------------

ConcurrentFreeList::ConcurrentFreeList()
{
    // Fills the list up front so that the first 128 handles need no allocation in Take. The nodes
    // are held by unique_ptr, so their addresses stay the same when m_All grows, and handles can
    // keep raw pointers to them.
    for (int i = 0; i < 128; ++i)
    {
        m_All.push_back(std::make_unique<DSPHandleNode>());
        m_Free.push_back(m_All.back().get());
    }
}

DSPHandle ConcurrentFreeList::Take()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    DSPHandleNode* node;
    if (m_Free.empty())
    {
        m_All.push_back(std::make_unique<DSPHandleNode>());
        node = m_All.back().get();
    }
    else
    {
        // The handle released last is given out first. Its version was raised by Release, so the
        // new handle differs from old copies that point to the same node.
        node = m_Free.back();
        m_Free.pop_back();
    }
    return DSPHandle{node, node->version};
}

void ConcurrentFreeList::Bind(const DSPHandle& handle, int32_t index)
{
    if (handle.IsValid())
        handle.node->index = index;
}

void ConcurrentFreeList::Release(const DSPHandle& handle)
{
    // Releasing a handle that is no longer valid does nothing, which keeps one node from entering
    // the free list twice through the same stale copy.
    if (!handle.IsValid())
        return;
    std::lock_guard<std::mutex> lock(m_Lock);
    handle.node->index = -1;
    // Copies of the handle still carry the old number and stop matching from here on. This has to
    // happen before the node can be taken again.
    ++handle.node->version;
    m_Free.push_back(handle.node);
}

// --- The graph -------------------------------------------------------------

DSPGraph::DSPGraph()
{
    // The root takes slot 0 and gets a real handle at once, so CreateNode never picks that slot as
    // free and GraphClear can skip it by starting at 1.
    m_Root = m_Handles.Take();
    ConcurrentFreeList::Bind(m_Root, 0);
    DSPNode root = FreeNode();
    root.handleNode = m_Root.node;
    root.version = m_Root.version;
    root.graph = this;
    m_Nodes.push_back(root);
}

DSPGraph::~DSPGraph()
{
    DestroyDSPGraph();
}

void DSPGraph::DestroyDSPGraph()
{
    // The mixing side has no work in flight here; its fence is its own.
    ApplyCommandLists();
    // Handlers are still registered here and may run. They can submit commands, and a clear
    // request submits a list of its own, so the lists are applied once more afterwards, while the
    // nodes still exist.
    ProcessEvents(false);
    ApplyCommandLists();
    // Starts at 0, unlike GraphClear, so the root goes as well.
    for (size_t i = 0; i < m_Nodes.size(); ++i)
        if (!m_Nodes[i].IsFree())
            DestroyNode(int32_t(i));
    // Jobs of nodes destroyed just now are disposed too.
    for (const DSPGraphEvent& event : TakeEvents())
        if (event.type == DSPGraphEvent::kDisposeNodeJob)
            DisposeNodeJob(event);
        else if (event.type == DSPGraphEvent::kUpdateRequestDone && !event.request.IsBound())
            std::free(event.jobData);
    for (DSPNodeUpdateRequest& request : m_Requests)
        std::free(request.result);
    m_Handlers.clear();
}

// --- Events, handlers and requests (main thread) ------------------------------

uint64_t DSPGraph::AddEventHandler(int64_t key, DSPNodeEventHandler handler, void* user)
{
    // The id stored in the handler is the one returned, since the counter moves on only after the
    // return value is taken.
    m_Handlers.push_back(Handler{m_NextHandlerId, key, handler, user});
    return m_NextHandlerId++;
}

void DSPGraph::ReleaseEventHandlers() { m_Handlers.clear(); }

// Only queues the clear. Nodes stay in place until ApplyCommandLists reaches this list, after the
// lists submitted earlier.
void DSPGraph::SubmitClear()
{
    DSPHandle list = BeginCommandList();
    DSPCommand clear;
    clear.type = DSPCommandType::GraphClear;
    AppendCommand(list, clear);
    SubmitCommandList(list);
}

void DSPGraph::ClearDSPGraph()
{
    // Handlers go first so that no node event still waiting can reach them. The events are then
    // drained with clearing set, which still disposes jobs but counts node events and finished
    // requests as ignored.
    ReleaseEventHandlers();
    SubmitClear();
    ProcessEvents(true);
}

void DSPGraph::DisposeNodeJob(const DSPGraphEvent& event)
{
    DSPJobAllocation* header = static_cast<DSPJobAllocation*>(event.allocationList);
    if (event.jobData && event.jobInfo)
    {
        // With the node's chain current, memory the job frees in its dispose method is unlinked
        // from that chain, so what remains afterwards is what the job forgot.
        SetCurrentJobAllocationList(header);
        RunManagedJobMethod(event.jobData, event.jobInfo, nullptr, nullptr, kAudioJobExecute, header, kAudioJobArgDispose);
        SetCurrentJobAllocationList(nullptr);
    }
    // The data can be freed only after the dispose method has run on it.
    std::free(event.jobData);
    if (!header)
        return;
    unsigned leaked = 0;
    // The header is the start of the chain and not an allocation, so counting begins at the record
    // after it. A chain of header, A, B reports 2.
    for (DSPJobAllocation* a = header->next; a; a = a->next)
        ++leaked;
    if (leaked == 0)
        return;
    WarningString(FormatText("%u leaked DSP node allocations", leaked).c_str());
    FreeJobAllocations(*header);
}

// Drains events in batches until a pass finds none, because handlers and callbacks may post more.
// Each batch is taken out of the queue first, so m_EventLock is not held while they run and they
// can call PostEvent themselves.
void DSPGraph::ProcessEvents(bool clearing)
{
    int ignored = 0;
    for (;;)
    {
        std::vector<DSPGraphEvent> events = TakeEvents();
        if (events.empty())
            break;
        for (const DSPGraphEvent& event : events)
        {
            switch (event.type)
            {
                case DSPGraphEvent::kDisposeNodeJob: DisposeNodeJob(event); break;
                case DSPGraphEvent::kClearRequested:
                    // During a clear the request is dropped, as ClearDSPGraph has already released
                    // the handlers and submitted the command.
                    if (!clearing)
                    {
                        ReleaseEventHandlers();
                        SubmitClear();
                    }
                    break;
                case DSPGraphEvent::kNodeEvent:
                    // The node may have been released between posting and now. Its handle is then
                    // no longer bound and the event is passed to no one.
                    if (!clearing && event.node.IsBound())
                    {
                        const DSPNodeValue value {event.node, m_Own};
                        // A handler may add others: walk a copy.
                        const std::vector<Handler> handlers = m_Handlers;
                        for (const Handler& h : handlers)
                            if (h.key == event.key && h.function)
                                h.function(h.user, value, event.data.data());
                    }
                    // Counted in either mode, but reported only when clearing.
                    ++ignored;
                    break;
                case DSPGraphEvent::kUpdateRequestDone:
                {
                    const int32_t slot = event.request.IsBound() ? event.request.node->index : -1;
                    DSPNodeUpdateRequest* record = slot >= 0 && size_t(slot) < m_Requests.size() ? &m_Requests[size_t(slot)] : nullptr;
                    // Resetting the record also removes its callback, so nobody is called during a
                    // clear. inUse is set again because the request handle still refers to this
                    // slot, and the new result is stored in it below.
                    if (clearing && record)
                    {
                        std::free(record->result);
                        *record = DSPNodeUpdateRequest();
                        record->inUse = true;
                    }
                    if (record)
                    {
                        record->result = event.jobData;
                        record->failed = event.failed;
                        record->done = true;
                        if (record->callback)
                            record->callback(record->user, event.request);
                    }
                    else
                        std::free(event.jobData);
                    // The job data now belongs to the record, or was freed when there was no
                    // record to take it.
                    ++ignored;
                    break;
                }
            }
        }
    }
    if (clearing && ignored > 0)
        WarningString(FormatText("DSPGraph ignored %d node events while clearing.", ignored).c_str());
}

// Opens a list in the first unused slot. When all are taken, slot equals the old size, which is
// the first of the 16 new ones: with 16 lists open the next gets slot 16. m_Lists has no lock, so
// opening, filling and submitting must not overlap between threads.
DSPHandle DSPGraph::BeginCommandList()
{
    DSPHandle handle = m_Handles.Take();
    size_t slot = 0;
    while (slot < m_Lists.size() && m_Lists[slot].inUse)
        ++slot;
    if (slot == m_Lists.size())
        m_Lists.resize(m_Lists.size() + kListGrowth);
    m_Lists[slot].inUse = true;
    m_Lists[slot].commands.clear();
    m_Lists[slot].commands.reserve(8);
    ConcurrentFreeList::Bind(handle, int32_t(slot));
    return handle;
}

// Commands for a list that was submitted or never opened are dropped without an error.
void DSPGraph::AppendCommand(const DSPHandle& list, const DSPCommand& command)
{
    const int32_t slot = list.Resolve();
    if (slot < 0 || size_t(slot) >= m_Lists.size() || !m_Lists[size_t(slot)].inUse)
        return;
    m_Lists[size_t(slot)].commands.push_back(command);
}

// Hands the commands over and closes the list. Only the queue needs the lock. The handle is
// released last, so later appends through an old copy do not end up in whichever list uses the
// slot next.
void DSPGraph::SubmitCommandList(const DSPHandle& list)
{
    const int32_t slot = list.Resolve();
    if (slot < 0 || size_t(slot) >= m_Lists.size() || !m_Lists[size_t(slot)].inUse)
        return;
    DSPCommandList& entry = m_Lists[size_t(slot)];
    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        m_Submitted.push_back(std::move(entry.commands));
    }
    entry.commands = {};
    entry.inUse = false;
    m_Handles.Release(list);
}

// Runs submitted lists oldest first until the queue is empty, including those submitted while it
// works. The lock covers only taking a list out, so submitting threads never wait for commands to
// run.
void DSPGraph::ApplyCommandLists()
{
    for (;;)
    {
        std::vector<DSPCommand> commands;
        {
            std::lock_guard<std::mutex> lock(m_QueueLock);
            if (m_Submitted.empty())
                return;
            commands = std::move(m_Submitted.front());
            m_Submitted.pop_front();
        }
        for (const DSPCommand& command : commands)
            Apply(command);
    }
}

void DSPGraph::PostEvent(const DSPGraphEvent& event)
{
    std::lock_guard<std::mutex> lock(m_EventLock);
    m_Events.push_back(event);
}

std::vector<DSPGraphEvent> DSPGraph::TakeEvents()
{
    std::lock_guard<std::mutex> lock(m_EventLock);
    std::vector<DSPGraphEvent> events;
    // Swapping leaves an empty queue behind and keeps the time under the lock short, however many
    // events there are.
    events.swap(m_Events);
    return events;
}

// Gives the slot of a live node, or logs the caller's message and returns -1. FindNode makes the
// same checks but stays silent and returns null.
int32_t DSPGraph::CheckedNode(const DSPHandle& handle, const char* error) const
{
    const int32_t index = handle.IsBound() ? handle.node->index : -1;
    if (index < 0 || size_t(index) >= m_Nodes.size() || m_Nodes[size_t(index)].IsFree())
    {
        ErrorString(error);
        return -1;
    }
    return index;
}

// The pointer leads into m_Nodes, so it must not be kept across a command that creates nodes, as
// growth moves them.
const DSPNode* DSPGraph::FindNode(const DSPHandle& node) const
{
    const int32_t index = node.IsBound() ? node.node->index : -1;
    return index >= 0 && size_t(index) < m_Nodes.size() && !m_Nodes[size_t(index)].IsFree() ? &m_Nodes[size_t(index)] : nullptr;
}

const DSPGraphConnection* DSPGraph::FindConnection(const DSPHandle& connection) const
{
    const int32_t index = connection.IsBound() ? connection.node->index : -1;
    return index >= 0 && size_t(index) < m_Connections.size() && m_Connections[size_t(index)].handleNode != &s_Sentinel
        ? &m_Connections[size_t(index)]
        : nullptr;
}

std::vector<DSPParamKey> DSPGraph::KeysOf(const DSPParamState& parameter) const
{
    // Returns copies in list order, which is rising clock order because AddKey accepts nothing
    // else.
    std::vector<DSPParamKey> keys;
    for (int32_t k = parameter.firstKey; k >= 0 && size_t(k) < m_Keys.size(); k = m_Keys[size_t(k)].next)
        keys.push_back(m_Keys[size_t(k)]);
    return keys;
}

bool DSPGraph::HasOwnedProvider(uint32_t id) const
{
    return std::find(m_OwnedProviders.begin(), m_OwnedProviders.end(), id) != m_OwnedProviders.end();
}

void DSPGraph::Apply(const DSPCommand& c)
{
    switch (c.type)
    {
        case DSPCommandType::NodeCreate: CreateNode(c.As<DSPNodeCreatePayload>()); break;
        case DSPCommandType::ParameterSet:
        case DSPCommandType::ParameterKeyAdd:
        {
            const bool set = c.type == DSPCommandType::ParameterSet;
            const DSPHandle node = set ? c.As<DSPParameterSetPayload>().node : c.As<DSPParameterKeyAddPayload>().node;
            const int32_t n = CheckedNode(node, "Invalid DSP node handle when updating DSPNode parameter keys");
            if (n < 0)
                break;
            DSPNode& target = m_Nodes[size_t(n)];
            const ManagedJobInfo* expected = set ? c.As<DSPParameterSetPayload>().jobInfo : c.As<DSPParameterKeyAddPayload>().jobInfo;
            // Parameter indices mean something only for the job type the sender had in mind, so
            // its info pointer must be the very one the node was created with.
            if (expected != target.jobInfo)
            {
                ErrorString("Using incorrect DSPNode for given IAudioJob implementation.");
                break;
            }
            const uint32_t index = set ? c.As<DSPParameterSetPayload>().index : c.As<DSPParameterKeyAddPayload>().index;
            // The sender keeps the index in range; one outside is dropped.
            if (index >= target.parameters.size())
                break;
            float value[4];
            if (set)
            {
                // A parameter command carries one float, spread over all four channels: 0.5
                // becomes 0.5, 0.5, 0.5, 0.5. Attenuation commands bring four values of their own.
                Fill4(value, c.As<DSPParameterSetPayload>().value);
                SetParameter(target.parameters[index], value, c.As<DSPParameterSetPayload>().interpolationLength);
            }
            else
            {
                const DSPParameterKeyAddPayload& p = c.As<DSPParameterKeyAddPayload>();
                Fill4(value, p.value);
                AddKey(target.parameters[index], p.clock, value, p.sustain);
            }
            break;
        }
        case DSPCommandType::UpdateAudioJob:
        {
            const DSPUpdateAudioJobPayload& p = c.As<DSPUpdateAudioJobPayload>();
            bool ok = false;
            const int32_t n = CheckedNode(p.node, "Invalid DSP node handle when updating DSPNode job");
            if (n >= 0)
            {
                DSPNode& target = m_Nodes[size_t(n)];
                if (p.nodeJobInfo != target.jobInfo)
                    ErrorString("DSPNode passed to UpdateAudioJob does not match generic signature of method");
                else
                {
                    // Memory the update job allocates is recorded in the node's chain, so it is
                    // reported with the node's leaks if nobody frees it.
                    SetCurrentJobAllocationList(static_cast<DSPJobAllocation*>(target.allocationList));
                    RunManagedJobMethod(p.updateJobData, p.updateJobInfo, target.jobData, target.jobInfo, kAudioJobExecute,
                        &target, kAudioJobArgUpdate);
                    ok = true;
                    SetCurrentJobAllocationList(nullptr);
                    // The release store makes the update's writes visible to a thread that reads
                    // the flag as true with acquire order.
                    if (p.fence)
                        p.fence->store(true, std::memory_order_release);
                }
            }
            // Exactly one owner for the update job's data: with a bound request it travels in the
            // event, after failure too, and otherwise it is freed here.
            if (p.request.IsBound())
            {
                DSPGraphEvent event(DSPGraphEvent::kUpdateRequestDone);
                event.request = p.request;
                event.jobData = p.updateJobData;
                event.failed = !ok;
                PostEvent(event);
            }
            else
                std::free(p.updateJobData);
            break;
        }
        case DSPCommandType::LinkCreate: LinkCreate(c.As<DSPLinkCreatePayload>()); break;
        case DSPCommandType::LinkRelease:
            Disconnect(c.As<DSPLinkReleasePayload>().connection.Resolve());
            ReleaseTopology();
            break;
        case DSPCommandType::DisconnectNodes:
        {
            const DSPDisconnectNodesPayload& p = c.As<DSPDisconnectNodesPayload>();
            const int32_t s = p.source.Resolve(), d = p.destination.Resolve();
            int32_t found = -1;
            // Walks the source's outputs for the link that matches both ports and the destination.
            // Two nodes can share several links on different ports, so the nodes alone do not
            // identify one.
            if (s >= 0 && d >= 0 && size_t(s) < m_Nodes.size())
                for (int32_t k = m_Nodes[size_t(s)].firstOutput; k >= 0; k = m_Connections[size_t(k)].nextOutput)
                {
                    const DSPGraphConnection& link = m_Connections[size_t(k)];
                    if (link.outputPort == int32_t(p.outputPort) && link.destination == d && link.inputPort == int32_t(p.inputPort))
                    {
                        found = k;
                        break;
                    }
                }
            if (found < 0)
                ErrorString("DisconnectNodes failed to do disconnection");
            // With nothing found this passes -1, which Disconnect ignores.
            Disconnect(found);
            ReleaseTopology();
            break;
        }
        case DSPCommandType::AttenuationSet:
        case DSPCommandType::AttenuationKeyAdd:
        {
            const bool set = c.type == DSPCommandType::AttenuationSet;
            const DSPHandle handle = set ? c.As<DSPAttenuationSetPayload>().connection : c.As<DSPAttenuationKeyAddPayload>().connection;
            const int32_t k = handle.IsBound() ? handle.node->index : -1;
            if (k < 0 || size_t(k) >= m_Connections.size() || m_Connections[size_t(k)].handleNode == &s_Sentinel)
            {
                ErrorString(set ? "Invalid DSP connection handle when updating attenuation" : "Invalid DSP connection handle when updating attenuation keys");
                break;
            }
            DSPParamState& attenuation = m_Connections[size_t(k)].attenuation;
            if (set)
                SetParameter(attenuation, c.As<DSPAttenuationSetPayload>().value, c.As<DSPAttenuationSetPayload>().interpolationLength);
            else
                AddKey(attenuation, c.As<DSPAttenuationKeyAddPayload>().clock, c.As<DSPAttenuationKeyAddPayload>().value,
                    c.As<DSPAttenuationKeyAddPayload>().sustain);
            break;
        }
        case DSPCommandType::NodeRelease:
        {
            const int32_t n = CheckedNode(c.As<DSPNodeReleasePayload>().node, "Invalid DSP node handle when trying to destroy it");
            if (n < 0)
                break;
            const DSPNode& node = m_Nodes[size_t(n)];
            // The job's pointers must be copied out before DestroyNode resets the slot. The
            // dispose method itself runs later, when ProcessEvents handles the event.
            DSPGraphEvent event(DSPGraphEvent::kDisposeNodeJob);
            event.jobData = node.jobData;
            event.jobInfo = node.jobInfo;
            event.allocationList = node.allocationList;
            PostEvent(event);
            DestroyNode(n);
            break;
        }
        case DSPCommandType::PortAdd:
        {
            const DSPPortAddPayload& p = c.As<DSPPortAddPayload>();
            const int32_t n = CheckedNode(p.node, "Invalid DSP node handle trying to add ports");
            if (n < 0)
                break;
            // Ports are numbered in the order they are added, and LinkCreate uses those numbers.
            // outputWords grows with outputPorts so that one index fits both.
            DSPNode& node = m_Nodes[size_t(n)];
            if (p.input)
                node.inputPorts.push_back(p.port);
            else
            {
                node.outputPorts.push_back(p.port);
                node.outputWords.push_back(0);
            }
            break;
        }
        case DSPCommandType::ProviderAttach: ProviderAttach(c.As<DSPProviderAttachPayload>()); break;
        case DSPCommandType::ProviderDetach:
        {
            const DSPProviderDetachPayload& p = c.As<DSPProviderDetachPayload>();
            const int32_t n = CheckedNode(p.node, "Invalid DSP sample provider handle when trying to destroy it");
            if (n >= 0)
                ProviderDetach(n, p.slot, p.position);
            break;
        }
        case DSPCommandType::GraphClear:
        {
            int destroyed = 0;
            for (size_t i = 1; i < m_Nodes.size(); ++i)
                if (!m_Nodes[i].IsFree())
                {
                    DestroyNode(int32_t(i));
                    ++destroyed;
                }
            if (destroyed > 0)
            {
                WarningString(FormatText("Destroyed %d DSPNodes that were not cleaned up. Memory leak may result.", destroyed).c_str());
                ReleaseTopology();
            }
            break;
        }
        // Handlers belong to the main thread, so the clear is not done here. ProcessEvents answers
        // the event by releasing them and submitting a GraphClear.
        case DSPCommandType::GraphClearRequest: PostEvent(DSPGraphEvent(DSPGraphEvent::kClearRequested)); break;
        default: break; // 12 and unknown types do nothing
    }
}

// Puts a node in the first free slot. A new graph holds only the root, so the first node gets slot
// 1 and grows the vector from 1 to 65; the next one finds slot 2 free.
void DSPGraph::CreateNode(const DSPNodeCreatePayload& p)
{
    size_t slot = 0;
    while (slot < m_Nodes.size() && !m_Nodes[slot].IsFree())
        ++slot;
    if (slot == m_Nodes.size())
        m_Nodes.resize(m_Nodes.size() + kNodeGrowth, FreeNode());
    // Until this command is applied the caller's handle leads to no slot. The reference to the
    // node is taken only after the possible resize.
    ConcurrentFreeList::Bind(p.node, int32_t(slot));
    DSPNode& node = m_Nodes[slot];
    node = FreeNode();
    node.handleNode = p.node.node;
    node.version = p.node.version;
    node.graph = this;
    node.jobInfo = p.jobInfo;
    node.jobData = p.jobData;
    node.parameterDescriptors = p.parameterDescriptors;
    // Without descriptors the count becomes 0, which keeps the loop below from reading through a
    // null pointer.
    node.parameterCount = p.parameterDescriptors ? p.parameterCount : 0;
    node.parameters.resize(node.parameterCount);
    // Descriptors are a flat array of three values per parameter, the third being the start value.
    // Parameter 1 reads element 1 * 3 + 2 = 5.
    for (uint32_t i = 0; i < node.parameterCount; ++i)
        Fill4(node.parameters[i].value, p.parameterDescriptors[i * 3 + 2]);
    // A plain slot gets one empty provider entry and an array slot gets as many as its size; a
    // negative size counts as 0.
    for (uint32_t i = 0; p.slots && i < p.slotCount; ++i)
        node.providerSlots.emplace_back(!p.slots[i].isArray ? 1u : size_t(std::max(p.slots[i].size, 0)), nullptr);
    node.allocationList = p.allocationList;
}

void DSPGraph::DestroyNode(int32_t index)
{
    DSPNode& node = m_Nodes[size_t(index)];
    if (node.firstInput >= 0 || node.firstOutput >= 0)
    {
        // Disconnect takes the head link out of the list each time, so both loops end. It needs
        // the nodes at both ends, so links go before the slot is reset.
        while (node.firstOutput >= 0)
            Disconnect(node.firstOutput);
        while (node.firstInput >= 0)
            Disconnect(node.firstInput);
        ReleaseTopology();
    }
    // Keys sit in a pool shared by all parameters. Dropping the parameter without this would leave
    // them in use with nothing pointing to them.
    for (DSPParamState& parameter : node.parameters)
        DropKeys(parameter, kAllClocks);
    for (size_t s = 0; s < node.providerSlots.size(); ++s)
        ProviderDetach(index, int32_t(s), -1);
    // The handle is copied first because resetting the slot overwrites both of its parts.
    DSPHandle handle {node.handleNode, node.version};
    node = FreeNode();
    m_Handles.Release(handle);
}

// --- Parameters and keys ----------------------------------------------------

void DSPGraph::DropKeys(DSPParamState& parameter, uint64_t upTo)
{
    // Keys are in rising clock order, so stopping at the first later one is enough. The limit is
    // inclusive: keys at 100, 200 and 300 with upTo 200 leave only 300. A cleared key's slot can
    // be taken by the next AddKey.
    while (parameter.firstKey >= 0 && m_Keys[size_t(parameter.firstKey)].clock <= upTo)
    {
        DSPParamKey& key = m_Keys[size_t(parameter.firstKey)];
        parameter.firstKey = key.next;
        key = DSPParamKey();
    }
}

void DSPGraph::SetParameter(DSPParamState& parameter, const float value[4], uint32_t length)
{
    // Old keys go even when the value turns out to be the same, so setting the current value stops
    // a change that is under way.
    DropKeys(parameter, kAllClocks);
    if (Same4(value, parameter.value))
        return;
    if (length == 0)
    {
        std::memcpy(parameter.value, value, sizeof(float) * 4);
        return;
    }
    // The ramp ends on its last sample, not the one after: at clock 1000 with length 256 the key
    // lands on 1255. Length 1 gives the current clock, which AddKey still accepts. The test for 0
    // keeps the subtraction from wrapping.
    const uint64_t end = m_DSPClock + length;
    AddKey(parameter, end == 0 ? 0 : end - 1, value, false);
}

void DSPGraph::AddKey(DSPParamState& parameter, uint64_t clock, const float value[4], bool sustain)
{
    if (clock < m_DSPClock)
    {
        ErrorString("Scheduling float key for DSP clock in the past");
        return;
    }
    int32_t last = -1;
    // Walks to the tail and refuses a key that is not later than all others. After a key at 500,
    // another at 500 is rejected and 501 is accepted.
    for (int32_t k = parameter.firstKey; k >= 0; k = m_Keys[size_t(k)].next)
    {
        if (m_Keys[size_t(k)].clock >= clock)
        {
            ErrorString("Adding non-consecutive change key to parameter, aborting.");
            return;
        }
        last = k;
    }
    size_t slot = 0;
    while (slot < m_Keys.size() && m_Keys[slot].inUse)
        ++slot;
    if (slot == m_Keys.size())
        m_Keys.resize(m_Keys.size() + kKeyGrowth);
    // Both this reference and the held value are looked up after the resize, since growing the
    // pool moves the keys.
    DSPParamKey& key = m_Keys[slot];
    key.inUse = true;
    key.next = -1;
    key.clock = clock;
    // A sustained key holds the value reached so far until its clock.
    const float* held = last >= 0 ? m_Keys[size_t(last)].value : parameter.value;
    std::memcpy(key.value, sustain ? held : value, sizeof(float) * 4);
    // Linked in only once it is filled, either behind the last key or as the first of an empty
    // list.
    if (last >= 0)
        m_Keys[size_t(last)].next = int32_t(slot);
    else
        parameter.firstKey = int32_t(slot);
}

// --- Connections ------------------------------------------------------------

bool DSPGraph::Reaches(int32_t from, int32_t target) const
{
    // Searches depth first along the outputs. It has no record of visited nodes and ends because
    // LinkCreate refuses links that would close a cycle. A node reaches itself, so linking a node
    // to itself is refused too.
    if (from == target)
        return true;
    for (int32_t k = m_Nodes[size_t(from)].firstOutput; k >= 0; k = m_Connections[size_t(k)].nextOutput)
        if (Reaches(m_Connections[size_t(k)].destination, target))
            return true;
    return false;
}

void DSPGraph::LinkCreate(const DSPLinkCreatePayload& p)
{
    const int32_t s = p.source.Resolve(), d = p.destination.Resolve();
    if (s < 0 || d < 0 || size_t(s) >= m_Nodes.size() || size_t(d) >= m_Nodes.size())
        return;
    ReleaseTopology();
    const DSPNode& source = m_Nodes[size_t(s)];
    const DSPNode& destination = m_Nodes[size_t(d)];
    if (p.outputPort >= source.outputPorts.size())
    {
        ErrorString(FormatText("Invalid output port %u on node %u", p.outputPort, uint32_t(s)).c_str());
        return;
    }
    if (p.inputPort >= destination.inputPorts.size())
    {
        ErrorString(FormatText("Invalid input port %u on node %u", p.inputPort, uint32_t(d)).c_str());
        return;
    }
    const DSPPortDesc& in = destination.inputPorts[p.inputPort];
    const DSPPortDesc& out = source.outputPorts[p.outputPort];
    // Nothing is converted between ports, so channel count and format must both match.
    if (in.channels != out.channels || in.format != out.format)
    {
        ErrorString(FormatText("Trying to connect incompatible DSP ports together, aborting!\n\nInput: %d channel%s, format=%d.\nOutput: %d channel%s, format=%d.\n",
            in.channels, in.channels == 1 ? "" : "s", in.format, out.channels, out.channels == 1 ? "" : "s", out.format).c_str());
        return;
    }
    for (int32_t k = source.firstOutput; k >= 0; k = m_Connections[size_t(k)].nextOutput)
    {
        const DSPGraphConnection& link = m_Connections[size_t(k)];
        if (link.outputPort == int32_t(p.outputPort) && link.destination == d && link.inputPort == int32_t(p.inputPort))
        {
            ErrorString("Trying to make DSPNode connection that already exists, aborting!");
            return;
        }
    }
    // The new link closes a cycle if the destination already leads to the source. With 1 to 2 and
    // 2 to 3 in place, linking 3 to 1 asks whether 1 reaches 3, and it does.
    if (Reaches(d, s))
    {
        ErrorString("Trying to connect two nodes that would result in a DSP cycle, aborting!");
        return;
    }
    size_t slot = 0;
    while (slot < m_Connections.size() && m_Connections[slot].handleNode != &s_Sentinel)
        ++slot;
    if (slot == m_Connections.size())
        m_Connections.resize(m_Connections.size() + kConnectionGrowth, FreeConnection());
    // The handle is bound only after every check has passed, so a refused link takes no slot.
    ConcurrentFreeList::Bind(p.connection, int32_t(slot));
    DSPGraphConnection& link = m_Connections[slot];
    link = FreeConnection();
    link.handleNode = p.connection.node;
    link.source = s;
    link.outputPort = int32_t(p.outputPort);
    link.destination = d;
    link.inputPort = int32_t(p.inputPort);
    // The link goes to the front of two lists at once, the source's outputs and the destination's
    // inputs. Both must be kept in step, and Disconnect takes it out of both.
    link.nextOutput = m_Nodes[size_t(s)].firstOutput;
    m_Nodes[size_t(s)].firstOutput = int32_t(slot);
    link.nextInput = m_Nodes[size_t(d)].firstInput;
    m_Nodes[size_t(d)].firstInput = int32_t(slot);
}

void DSPGraph::Disconnect(int32_t c)
{
    // Accepts -1, out-of-range and already free slots, so callers can pass on a failed lookup.
    if (c < 0 || size_t(c) >= m_Connections.size() || m_Connections[size_t(c)].handleNode == &s_Sentinel)
        return;
    DSPGraphConnection& link = m_Connections[size_t(c)];
    // Walks the fields that hold the indices, starting with the list head, so removing the first
    // link needs no special case. With outputs 7, 4, 2, removing 4 makes link 7 point to 2. The
    // member pointer selects the input or the output list.
    auto unlink = [&](int32_t& head, int32_t DSPGraphConnection::*next) {
        for (int32_t* at = &head; *at >= 0; at = &(m_Connections[size_t(*at)].*next))
            if (*at == c)
            {
                *at = link.*next;
                return;
            }
    };
    unlink(m_Nodes[size_t(link.destination)].firstInput, &DSPGraphConnection::nextInput);
    unlink(m_Nodes[size_t(link.source)].firstOutput, &DSPGraphConnection::nextOutput);
    // The slot's handle goes stale with its version.
    m_Handles.Release(DSPHandle {link.handleNode, link.handleNode->version});
    // Must come before the reset, which would lose the index of the first key and leave the
    // attenuation's keys in use in the pool.
    DropKeys(link.attenuation, kAllClocks);
    link = FreeConnection();
}
