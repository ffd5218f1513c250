/*
 * Keeps one bit per system and a queue of hierarchies with uncollected changes, and hands those
 * changes to systems in batches. Registration fills masks per change kind and per component type,
 * and the interest functions put system bits on hierarchy slots. QueueHierarchy adds a changed
 * hierarchy, and each collecting call ends in DispatchChangedTransforms, which splits the queue
 * into ranges, runs RangeJob on them and then closes the gaps in the queue. Collecting clears the
 * bits it reports, so a change reaches a system once. A hierarchy's changeDispatchIndex mirrors
 * its place in the queue, so both must change together.
 */
#include "Runtime/Transform/TransformChangeDispatch.h"

#include <atomic>
#include "Runtime/Allocator/BatchAllocator.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Jobs/BatchedJobs.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace transform_detail
{
// Has external linkage because the inline getter in the header reads it. Hierarchy code tests it
// for null, so hierarchies can be created and destroyed without a dispatch.
TransformChangeDispatch* g_ChangeDispatch = nullptr;
}

namespace
{
using transform_detail::g_ChangeDispatch;

void InitializeDispatch(void*) { CreateTransformChangeDispatch(); }
void CleanupDispatch(void*) { DestroyTransformChangeDispatch(); }
RegisterRuntimeInitializeAndCleanup s_DispatchInitializer(InitializeDispatch, CleanupDispatch, -2);

// Size of RangeJob's stack arrays, and so the largest count a callback gets in one call.
enum { kDispatchBatchSize = 32 };
}

void CreateTransformChangeDispatch()
{
    if (g_ChangeDispatch == nullptr)
        g_ChangeDispatch = SEDGE_NEW(TransformChangeDispatch, kMemDefault)();
}

void DestroyTransformChangeDispatch()
{
    if (g_ChangeDispatch != nullptr)
        SEDGE_DELETE(g_ChangeDispatch, kMemDefault);
}

TransformChangeDispatch::TransformChangeDispatch()
    : m_QueuedHierarchies(kMemDynamicArray)
    , m_SystemsByType(kMemHashMap)
{
    // Placeholders give GetSystemName a text for bits that were never registered.
    for (int i = 0; i < kMaxTransformChangeSystems; ++i)
        m_SystemNames[i] = FormatText("(unknown %d)", i);
}

TransformChangeDispatch::~TransformChangeDispatch() = default;

// Takes the lowest free bit, so a bit given back by UnregisterSystem is handed out again. With
// bits 0, 1 and 3 in use, the new system gets handle 2 and mask 4.
TransformChangeSystemHandle TransformChangeDispatch::RegisterSystem(const char* name, uint32_t changeKindMask)
{
    int bit = 0;
    // The range test comes first because shifting a 64-bit value by 64 is undefined.
    while (bit < kMaxTransformChangeSystems && (m_RegisteredSystems >> bit) & 1)
        ++bit;
    if (bit == kMaxTransformChangeSystems)
    {
        ErrorStringMsg("Only up to %d systems are supported in TransformChangeDispatch", int(kMaxTransformChangeSystems));
        return kInvalidTransformChangeSystemHandle;
    }
    const uint64_t mask = uint64_t(1) << bit;
    m_SystemNames[bit] = name;
    m_RegisteredSystems |= mask;
    for (int kind = 0; kind < kTransformChangeKindCount; ++kind)
        if (changeKindMask & (1u << kind))
            m_ChangeKindSystems[kind] |= mask;
    return TransformChangeSystemHandle(bit);
}

TransformChangeSystemHandle TransformChangeDispatch::RegisterSystemForType(const char* name, const TypeRecord* type,
    uint32_t changeKindMask)
{
    const TransformChangeSystemHandle handle = RegisterSystem(name, changeKindMask);
    // With a null type the system stays registered as an ordinary one, whose interest is set per
    // transform.
    if (handle == kInvalidTransformChangeSystemHandle || type == nullptr)
        return handle;
    const uint64_t mask = uint64_t(1) << handle;
    m_TypeBoundSystems |= mask;
    // A class and its subclasses are one interval of runtime type indices.
    const uint32_t count = type->descendantCount == 0 ? 1 : type->descendantCount;
    // Subclasses are entered here one by one, so later lookups need only the exact type index.
    // Index 40 with a count of 3 marks 40, 41 and 42.
    for (uint32_t i = 0; i < count; ++i)
        m_SystemsByType[int32_t(type->runtimeTypeIndex + i)] |= mask;
    return handle;
}

void TransformChangeDispatch::UnregisterSystem(TransformChangeSystemHandle& handle)
{
    // The handle is reset at the end, so a second call with the same variable stops here.
    if (handle == kInvalidTransformChangeSystemHandle || handle >= kMaxTransformChangeSystems)
        return;
    const uint64_t mask = uint64_t(1) << handle;
    // The name stays readable under its bit, marked as old, until another system takes the bit.
    core::string old("(old ");
    old += m_SystemNames[handle];
    old += ")";
    m_SystemNames[handle] = old;
    m_RegisteredSystems &= ~mask;
    m_PendingSystems &= ~mask;
    // Only type-bound systems have bits in the map, so others skip the walk over it.
    if (m_TypeBoundSystems & mask)
    {
        for (auto& entry : m_SystemsByType)
            entry.second &= ~mask;
        m_TypeBoundSystems &= ~mask;
    }
    for (int kind = 0; kind < kTransformChangeKindCount; ++kind)
        m_ChangeKindSystems[kind] &= ~mask;
    handle = kInvalidTransformChangeSystemHandle;
}

uint64_t TransformChangeDispatch::SystemsInterestedIn(uint32_t changeKindMask) const
{
    uint64_t systems = 0;
    for (int kind = 0; kind < kTransformChangeKindCount; ++kind)
        if (changeKindMask & (1u << kind))
            systems |= m_ChangeKindSystems[kind];
    return systems;
}

namespace
{
// Inline in the calls made per renderer (CopyKindMasks is a call otherwise).
inline void CopyKindMasksInto(TransformHierarchy& h, const uint64_t* kindSystems)
{
    h.directChangeSystems = kindSystems[kTransformChangeDirect];
    h.positionChangeSystems = kindSystems[kTransformChangePosition];
    h.rotationChangeSystems = kindSystems[kTransformChangeRotation];
    h.scaleChangeSystems = kindSystems[kTransformChangeScale];
}
}

void TransformChangeDispatch::CopyKindMasks(TransformHierarchy& h) const
{
    CopyKindMasksInto(h, m_ChangeKindSystems);
}

void TransformChangeDispatch::SetTransformInterest(TransformHierarchy& h, uint32_t slot,
    TransformChangeSystemHandle handle, bool interested)
{
    // A hierarchy holds its own copies of four kind masks, taken when it was allocated. A system
    // registered later is missing from them until they are copied again.
    CopyKindMasksInto(h, m_ChangeKindSystems);
    if (interested)
    {
        AddInterestAfterKindCopy(h, slot, handle);
        return;
    }
    if (handle >= kMaxTransformChangeSystems)
        return;
    const uint64_t mask = uint64_t(1) << handle;
    // The pending change goes along with the interest, so the system gets no report for a slot it
    // has left. The combined masks keep the bit because other slots may still need it; they can
    // therefore hold more bits than the slots do.
    h.systemChanged[slot] &= ~mask;
    h.systemInterested[slot] &= ~mask;
}

bool TransformChangeDispatch::IsTransformInterested(const TransformHierarchy& h, uint32_t slot,
    TransformChangeSystemHandle handle) const
{
    return handle < kMaxTransformChangeSystems && (h.systemInterested[slot] >> handle) & 1;
}

uint64_t TransformChangeDispatch::GetSystemsBoundToType(uint32_t runtimeTypeIndex) const
{
    auto it = m_SystemsByType.find(int32_t(runtimeTypeIndex));
    return it == m_SystemsByType.end() ? 0 : it->second;
}

void TransformChangeDispatch::AddTypeBoundInterest(TransformHierarchy& h, uint32_t slot, const TypeRecord* type)
{
    auto it = m_SystemsByType.find(int32_t(type->runtimeTypeIndex));
    if (it == m_SystemsByType.end())
        return;
    h.systemInterested[slot] |= it->second;
    h.combinedSystemInterest |= it->second;
}

void TransformChangeDispatch::RecomputeTypeBoundInterest(TransformHierarchy& h, uint32_t slot,
    const uint32_t* runtimeTypeIndices, uint32_t count)
{
    // Rebuilt from the component list rather than by subtracting one type, since another component
    // may still need the same bit. Interest 0111 with type-bound bits 0110 and components that
    // give 0100 becomes 0101.
    uint64_t interest = h.systemInterested[slot] & ~m_TypeBoundSystems;
    for (uint32_t i = 0; i < count; ++i)
        interest |= GetSystemsBoundToType(runtimeTypeIndices[i]);
    h.systemInterested[slot] = interest;
    h.systemChanged[slot] &= interest;
    h.combinedSystemInterest |= interest;
}

void TransformChangeDispatch::AppendToQueue(TransformHierarchy& h)
{
    // The size before the push is the index the new entry gets. QueueHierarchy calls this only at
    // index -1, which keeps a hierarchy from being queued twice.
    h.changeDispatchIndex = int32_t(m_QueuedHierarchies.size());
    m_QueuedHierarchies.push_back(&h);
}

void TransformChangeDispatch::RemoveFromQueue(TransformHierarchy& h)
{
    const int32_t index = h.changeDispatchIndex;
    // Covers hierarchies that are not queued (-1) and any index that does not lead back to this
    // hierarchy.
    if (index < 0 || size_t(index) >= m_QueuedHierarchies.size() || m_QueuedHierarchies[index] != &h)
    {
        h.changeDispatchIndex = -1;
        return;
    }
    // The last entry fills the hole, so removal takes constant time but does not keep the queue
    // order.
    TransformHierarchy* lastQueued = m_QueuedHierarchies.back();
    m_QueuedHierarchies[index] = lastQueued;
    lastQueued->changeDispatchIndex = index;
    m_QueuedHierarchies.pop_back();
    // Must come after the swap: if h was itself the last entry, the swap has just written its
    // index again.
    h.changeDispatchIndex = -1;
}

// Returns an upper bound, not an exact count: a hierarchy of 100 transforms with one changed adds
// 100. The collecting functions size their arrays by it, and CollectCallback writes without a
// bounds check.
size_t TransformChangeDispatch::CountChangedTransforms(uint64_t systemMask)
{
    if ((systemMask & m_PendingSystems) == 0 || m_QueuedHierarchies.empty())
        return 0;
    size_t count = 0;
    for (TransformHierarchy* h : m_QueuedHierarchies)
    {
        // Tested before the fence, so a hierarchy without interested transforms costs no wait.
        if ((h->combinedSystemInterest & systemMask) == 0)
            continue;
        // Jobs still running on the hierarchy may write its changed bits, so they must finish
        // before the bits are read.
        CompleteHierarchyFence(*h);
        if (h->combinedSystemChanged & systemMask)
            count += h->deepChildCount[0];
    }
    return count;
}

// Shared by all jobs of one dispatch. They only read it; what each job writes is its own entry in
// ranges and its own part of the queue.
struct TransformChangeDispatch::JobData
{
    uint64_t systemMask;
    TransformHierarchy** queue;
    DispatchCallback callback;
    void* userData;
    JobRange* ranges;
    int jobCount;
    uint64_t hasChangedSystems;
};

namespace
{
// A job receives a single pointer, so this pairs the shared data with the range to work on. The
// data pointer is untyped because JobData is private to the dispatch.
struct RangeRecord
{
    void* jobData;
    int rangeIndex;
};
}

// Reports and clears the requested bits in one range of the queue, and packs the hierarchies that
// still have changes at the front of that range. Batches run on across hierarchies, so one
// callback can receive transforms of several. The arrays are reused after each call, so a callback
// must copy what it wants to keep.
void TransformChangeDispatch::RangeJob(void* userData)
{
    const RangeRecord& record = *static_cast<const RangeRecord*>(userData);
    const JobData& data = *static_cast<const JobData*>(record.jobData);
    JobRange& range = data.ranges[record.rangeIndex];
    const uint64_t mask = data.systemMask;

    TransformAccess transforms[kDispatchBatchSize];
    uint64_t masks[kDispatchBatchSize];
    uint32_t batched = 0;
    uint64_t kept = 0;
    for (uint64_t i = 0; i < range.count; ++i)
    {
        TransformHierarchy* h = data.queue[range.startIndex + i];
        // Has-changed bits are left out, so they alone neither start a scan nor keep a hierarchy
        // queued.
        uint64_t d = h->combinedSystemChanged & ~data.hasChangedSystems;
        if (d & mask)
        {
            // Free slots never hold changed bits, so a straight pass over the block
            // finds the same transforms as the chain without its dependent loads.
            uint64_t* changed = h->systemChanged;
            const uint32_t capacity = h->capacity;
            for (uint32_t s = 0; s < capacity; ++s)
            {
                const uint64_t bits = changed[s] & mask;
                if (bits == 0)
                    continue;
                // Bits of systems outside the mask stay set for their own later collection.
                changed[s] &= ~bits;
                transforms[batched] = TransformAccess{h, s};
                masks[batched] = bits;
                if (++batched == kDispatchBatchSize)
                {
                    data.callback(data.userData, unsigned(record.rangeIndex), transforms, masks, batched);
                    batched = 0;
                }
            }
            d &= ~mask;
            h->combinedSystemChanged = d;
        }
        if (d != 0)
        {
            // Kept never exceeds i, so packing in place overwrites only entries already read. For
            // example, combined bits 0110 collected with mask 0010 leave 0100, and the hierarchy
            // stays queued.
            data.queue[range.startIndex + kept++] = h;
            // Any value but -1 stops QueueHierarchy from adding it again; the real index is
            // written once the queue is packed.
            h->changeDispatchIndex = -2;
        }
        else
        {
            h->changeDispatchIndex = -1;
        }
    }
    // The bits of a part-filled batch are already cleared, so without this call up to 31 changes
    // would be lost.
    if (batched != 0)
        data.callback(data.userData, unsigned(record.rangeIndex), transforms, masks, batched);
    range.count = kept;
}

// Runs the callback over the whole queue and returns only when all ranges are done. With a job
// queue, callbacks of different ranges may run at the same time; the job index tells them apart,
// and shared state needs atomic access.
void TransformChangeDispatch::DispatchChangedTransforms(uint64_t systemMask, DispatchCallback callback, void* userData)
{
    if ((systemMask & m_PendingSystems) == 0 || m_QueuedHierarchies.empty())
        return;

    JobRange ranges[kMaxJobRanges];
    const int jobCount = ComputeJobRanges(ranges, m_QueuedHierarchies.size(), 1);
    JobData data{systemMask, m_QueuedHierarchies.data(), callback, userData, ranges, jobCount, m_HasChangedSystems};
    RangeRecord records[kMaxJobRanges];
    JobFence jobFences[kMaxJobRanges];

    // Without a job queue the ranges run one after another on the calling thread.
    BatchedJobs* batch = GetJobQueue() != nullptr ? GetGlobalBatchedJobs() : nullptr;
    dynamic_array<JobFence> fences(kMemTempAlloc);
    for (int j = 0; j < jobCount; ++j)
    {
        records[j] = RangeRecord{&data, j};
        fences.clear();
        for (uint64_t i = 0; i < ranges[j].count; ++i)
        {
            TransformHierarchy* h = m_QueuedHierarchies[ranges[j].startIndex + i];
            if (h->fence.IsEmpty())
                continue;
            // Compares only with the previous fence, which is enough to merge runs of hierarchies
            // that share one.
            if (fences.empty() || !(fences.back() == h->fence))
                fences.push_back(h->fence);
            // The wait has moved to this range's dependency, or to the sync just before the direct
            // call.
            h->fence.Clear();
        }
        if (batch == nullptr)
        {
            for (JobFence& f : fences)
                SyncFence(f);
            RangeJob(&records[j]);
            continue;
        }
        JobFence dependency;
        BatchedJobs::CombineDependencies(dependency, batch, fences.data(), int(fences.size()), kMemTempJobAlloc);
        batch->ScheduleJob(jobFences[j], RangeJob, &records[j], dependency);
    }
    if (batch != nullptr)
        batch->KickJobs();
    // The bits can be dropped whole because the ranges cover the entire queue.
    m_PendingSystems &= ~systemMask;
    if (batch != nullptr)
        for (int j = 0; j < jobCount; ++j)
            SyncFence(jobFences[j]);

    // Fill the gaps left by dropped hierarchies with kept ones from the back.
    for (int j = 0; j + 1 < jobCount; ++j)
    {
        // Two ranges of four that kept 2 and 3 entries leave slots 2 and 3 open. Two entries from
        // the second range fill them, and the new size is 5.
        while (ranges[j].startIndex + ranges[j].count < ranges[j + 1].startIndex)
        {
            const int64_t from = JobRangeSteal(ranges, jobCount, j);
            if (from < 0)
                break;
            m_QueuedHierarchies[ranges[j].startIndex + ranges[j].count] = m_QueuedHierarchies[size_t(from)];
            ranges[j].count += 1;
        }
    }
    const size_t newSize = size_t(JobRangeEnd(ranges, jobCount));
    m_QueuedHierarchies.resize_uninitialized(newSize);
    // Replaces the -2 marks and the indices of moved entries, which RemoveFromQueue relies on.
    for (size_t i = 0; i < newSize; ++i)
        m_QueuedHierarchies[i]->changeDispatchIndex = int32_t(i);
}

namespace
{
struct CollectState
{
    TransformAccess* transforms;
    uint64_t* masks;
    std::atomic<size_t> count;
};

void CollectCallback(void* userData, unsigned, const TransformAccess* transforms, const uint64_t* masks, uint32_t count)
{
    CollectState& state = *static_cast<CollectState*>(userData);
    // Reserves a block of the output for this call: after a call with 32 entries, one with 5 gets
    // places 32 to 36. Relaxed order is enough, since the results are read only after the jobs are
    // synced. The order of the output depends on which job gets here first.
    const size_t at = state.count.fetch_add(count, std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i)
    {
        state.transforms[at + i] = transforms[i];
        if (state.masks != nullptr)
            state.masks[at + i] = masks[i];
    }
}

void CountCallback(void* userData, unsigned, const TransformAccess*, const uint64_t*, uint32_t)
{
    // Counts calls, not transforms: 40 changes in one range make two calls.
    static_cast<std::atomic<int>*>(userData)->fetch_add(1, std::memory_order_relaxed);
}
}

size_t TransformChangeDispatch::GetChangedTransforms(TransformChangeSystemHandle handle, dynamic_array<TransformAccess>& out)
{
    if (handle >= kMaxTransformChangeSystems)
    {
        out.resize_uninitialized(0);
        return 0;
    }
    const uint64_t mask = uint64_t(1) << handle;
    const size_t bound = CountChangedTransforms(mask);
    out.resize_uninitialized(bound);
    if (bound == 0)
        return 0;
    CollectState state{out.data(), nullptr, {0}};
    DispatchChangedTransforms(mask, CollectCallback, &state);
    const size_t count = state.count.load();
    // Cuts the array from the upper bound down to what was really written.
    out.resize_uninitialized(count);
    return count;
}

// The two arrays run in parallel: masks[i] holds the bits of systemMask that were set on out[i].
size_t TransformChangeDispatch::GetChangedTransformsAndMasks(uint64_t systemMask, dynamic_array<TransformAccess>& out,
    dynamic_array<uint64_t>& masks)
{
    const size_t bound = CountChangedTransforms(systemMask);
    out.resize_uninitialized(bound);
    masks.resize_uninitialized(bound);
    if (bound == 0)
        return 0;
    CollectState state{out.data(), masks.data(), {0}};
    DispatchChangedTransforms(systemMask, CollectCallback, &state);
    const size_t count = state.count.load();
    out.resize_uninitialized(count);
    masks.resize_uninitialized(count);
    return count;
}

// Asking also collects: the bits in the mask are cleared, so a second call returns false until
// something changes again, and a later GetChangedTransforms does not see these changes.
bool TransformChangeDispatch::AnyTransformChanged(uint64_t systemMask)
{
    std::atomic<int> calls{0};
    DispatchChangedTransforms(systemMask, CountCallback, &calls);
    return calls.load() != 0;
}
