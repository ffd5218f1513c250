/*
 * Sorts the spheres of registered culling groups into visibility and distance states with parallel
 * jobs, then reports what changed. Groups enter the manager's list when constructed and leave it
 * when destroyed. Each cull first destroys queued groups, then cuts the remaining spheres into job
 * ranges, waits for the jobs and sends events for the groups that target the culled camera. Jobs
 * write straight into each group's current state bytes, which are then compared with the previous
 * ones, so spheres, states and distances must stay in place until the fence completes.
 */
#include "Runtime/Camera/Culling/CullingGroup.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Null before creation and after destruction; groups constructed or destroyed in those periods
// skip registration.
CullingGroupManager* s_Manager = nullptr;
CullingGroupSendEventsFunction s_SendEvents = nullptr;

void CreateManager(void*) { CreateCullingGroupManager(); }
void DestroyManager(void*) { DestroyCullingGroupManager(); }
RegisterRuntimeInitializeAndCleanup s_ManagerInitializer(&CreateManager, &DestroyManager);

typedef float float4 __attribute__((vector_size(16)));
typedef int32_t int4 __attribute__((vector_size(16)));

// Bit 0 asks for the plane test and bit 1 for the distance test, so kTestBoth is their union.
enum TestMode : int32_t
{
    kTestNone = 0,
    kTestVisibility = 1,
    kTestDistance = 2,
    kTestBoth = 3,
};

// A job's view of one group. The pointers are borrowed from the group, and the reference point is
// filled only for the modes that test distance.
struct GroupRecord
{
    const BoundingSphere* spheres;
    Vector4f referencePoint;
    const Vector4f* distances;
    int32_t mode;
    uint64_t distanceCount;
    uint8_t cullBeyondLastBand;
    uint8_t* states;
};

// A run of consecutive spheres within one group; the group field indexes both the manager's list
// and the record array.
struct SubRange
{
    int32_t group;
    int32_t start;
    int32_t count;
};

// Head of a single allocation that also holds the group records and the sub-ranges behind it, so
// one free releases all three.
struct GroupJobData
{
    int32_t planeCount;
    // Lane k of block b holds plane b * 4 + k. Three blocks are the room for the 12 planes the
    // scheduler clamps to.
    float4 nx[3], ny[3], nz[3], d[3];
    int32_t blockCount;
    GroupRecord* groups;
    SubRange* subRanges;
    int32_t firstSubRange[kMaxJobRanges + 1];  // job j's sub-ranges: [first[j], first[j + 1])
    int32_t jobCount;
};

// A sphere is outside once its centre lies more than its radius behind any plane. With radius 2, a
// signed distance of -2 still counts as visible and -2.5 does not. With no planes every sphere is
// visible.
void VisibilityTest(const GroupJobData& data, const GroupRecord& group, int32_t start, int32_t count)
{
    for (int32_t i = start; i < start + count; ++i)
    {
        const BoundingSphere& s = group.spheres[i];
        const float4 cx = {s.x, s.x, s.x, s.x};
        const float4 cy = {s.y, s.y, s.y, s.y};
        const float4 cz = {s.z, s.z, s.z, s.z};
        const float4 r = {-s.radius, -s.radius, -s.radius, -s.radius};
        int4 outside = {0, 0, 0, 0};
        for (int b = 0; b < data.blockCount; ++b)
            outside |= (data.nx[b] * cx + data.ny[b] * cy + data.nz[b] * cz + data.d[b]) < r;
        const bool visible = (outside[0] | outside[1] | outside[2] | outside[3]) == 0;
        // Only the visible flag changes here; the band bits written by the distance test survive.
        group.states[i] = visible ? uint8_t(group.states[i] | kCullingGroupVisible) : uint8_t(group.states[i] & kCullingGroupBandMask);
    }
}

// The band is the number of thresholds exceeded by squared centre distance minus squared radius. A
// sphere at distance 10 with radius 6 gives 100 - 36 = 64; against distances 5 and 9, stored as 25
// and 81, it lands in band 1.
void DistanceBands(const GroupRecord& group, int32_t start, int32_t count)
{
    const Vector4f& p = group.referencePoint;
    // Four spheres at a time; a tail goes through a scratch block of four.
    for (int32_t i = start; i < start + count; i += 4)
    {
        const int32_t lanes = std::min(4, start + count - i);
        // Zeroed so that a short tail computes on defined values; the surplus lanes are never
        // stored.
        BoundingSphere block[4] = {};
        for (int32_t k = 0; k < lanes; ++k)
            block[k] = group.spheres[i + k];
        float4 v;
        for (int k = 0; k < 4; ++k)
        {
            const float dx = block[k].x - p.x, dy = block[k].y - p.y, dz = block[k].z - p.z;
            v[k] = dx * dx + dy * dy + dz * dz - block[k].radius * block[k].radius;
        }
        int4 band = {0, 0, 0, 0};
        for (uint64_t t = 0; t < group.distanceCount; ++t)
        {
            const Vector4f& threshold = group.distances[t];
            const float4 tv = {threshold.x, threshold.y, threshold.z, threshold.w};
            band -= v > tv;  // a true lane is -1
        }
        // Overwrites the whole state byte, which also clears the visible flag.
        for (int32_t k = 0; k < lanes; ++k)
            group.states[i + k] = uint8_t(band[k]);
    }
}

// Runs one job's sub-ranges. The scheduler gives each sphere to exactly one job, so the state
// writes need no lock.
void CullingGroupJob(void* userData, unsigned jobIndex)
{
    const GroupJobData& data = *static_cast<const GroupJobData*>(userData);
    for (int32_t s = data.firstSubRange[jobIndex]; s < data.firstSubRange[jobIndex + 1]; ++s)
    {
        const SubRange& range = data.subRanges[s];
        const GroupRecord& group = data.groups[range.group];
        switch (group.mode)
        {
            case kTestNone:
                for (int32_t i = range.start; i < range.start + range.count; ++i)
                    group.states[i] &= kCullingGroupBandMask;
                break;
            case kTestVisibility: VisibilityTest(data, group, range.start, range.count); break;
            case kTestDistance: DistanceBands(group, range.start, range.count); break;
            default:
                // Bands must come first: they replace the whole byte and would erase a visible
                // flag set earlier.
                DistanceBands(group, range.start, range.count);
                VisibilityTest(data, group, range.start, range.count);
                break;
        }
        // A band equal to the distance count means beyond the last threshold. With two distances
        // the bands are 0, 1 and 2, and a sphere in band 2 loses its visible flag.
        if (group.cullBeyondLastBand)
            for (int32_t i = range.start; i < range.start + range.count; ++i)
                if (uint64_t(group.states[i] & kCullingGroupBandMask) >= group.distanceCount)
                    group.states[i] &= kCullingGroupBandMask;
    }
}

void CullingGroupJobDone(void* userData) { SEDGE_FREE(kMemTempJobAlloc, userData); }
} // namespace

// With a null function, changes are still recorded as seen but reported to nobody.
void SetCullingGroupSendEventsFunction(CullingGroupSendEventsFunction function) { s_SendEvents = function; }

CullingGroupManager* GetCullingGroupManagerPtr() { return s_Manager; }

void CreateCullingGroupManager()
{
    if (s_Manager == nullptr)
        s_Manager = SEDGE_NEW(CullingGroupManager, kMemCulling)();
}

void DestroyCullingGroupManager()
{
    if (s_Manager == nullptr)
        return;
    // The pointer is cleared only after deletion, because the manager's destructor deletes queued
    // groups and their destructors call Remove through it.
    SEDGE_DELETE(s_Manager, kMemCulling);
    s_Manager = nullptr;
}

CullingGroup::CullingGroup()
    : m_States(kMemCulling), m_PreviousStates(kMemCulling), m_Distances(kMemCulling)
{
    if (s_Manager != nullptr)
        s_Manager->Add(this);
}

CullingGroup::~CullingGroup()
{
    if (s_Manager != nullptr)
        s_Manager->Remove(this);
    // The script handles are released by the binding that made them.
    m_ScriptHandle = 0;
    m_SpheresHandle = 0;
}

void CullingGroup::SetScriptHandles(uint32_t handle, uint32_t spheresHandle)
{
    m_ScriptHandle = handle;
    m_SpheresHandle = spheresHandle;
}

// Keeps the caller's pointer rather than a copy, so the array must outlive any job reading it. A
// null array counts as zero spheres.
void CullingGroup::SetBoundingSpheres(const BoundingSphere* spheres, int32_t count)
{
    m_Spheres = spheres;
    SetBoundingSphereCount(spheres != nullptr ? count : 0);
}

// Keeps both state arrays as long as the sphere count, since jobs and event sending index them by
// sphere. Resizing may move them, so it must not happen while a job is writing states.
void CullingGroup::SetBoundingSphereCount(int32_t count)
{
    if (count < 0)
        count = 0;
    m_SphereCount = count;
    m_States.resize_initialized(size_t(count), 0);
    m_PreviousStates.resize_initialized(size_t(count), 0);
}

// Stores each distance squared and repeated in four lanes, ready for comparison with four spheres
// at once: 10 becomes four times 100. A rejected count leaves the previous distances in place.
bool CullingGroup::SetBoundingDistances(const float* distances, int32_t count)
{
    if (count < 0 || count > kMaxBoundingDistances)
    {
        ErrorString(FormatText("A culling group takes at most %d bounding distances (%d given).",
            int(kMaxBoundingDistances), int(count)));
        return false;
    }
    m_Distances.resize_uninitialized(size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        const float squared = distances[i] * distances[i];
        m_Distances[size_t(i)] = Vector4f(squared, squared, squared, squared);
    }
    return true;
}

// The transform is looked up by ID on every call, so an ID that no longer yields a Transform falls
// back to the stored point.
Vector4f CullingGroup::GetReferencePoint() const
{
    if (m_ReferenceTransform != 0)
        if (Transform* t = dynamic_cast<Transform*>(Object::IDToPointer(m_ReferenceTransform)))
            return Vector4f(t->GetPosition(), 1.0f);
    return m_ReferencePoint;
}

// Gathers changed spheres and marks them as seen before calling the handler. A sphere sent by the
// visible-only pass therefore no longer differs in the general pass that follows. The handler is
// called even when nothing changed, with a count of zero.
void CullingGroup::SendChanges(bool visibleOnly)
{
    dynamic_array<CullingGroupEvent> events(kMemTempAlloc);
    for (int32_t i = 0; i < m_SphereCount; ++i)
    {
        const uint8_t current = m_States[size_t(i)];
        const uint8_t previous = m_PreviousStates[size_t(i)];
        if (current == previous || (visibleOnly && (current & kCullingGroupVisible) == 0))
            continue;
        events.push_back(CullingGroupEvent{i, previous, current, {0, 0}});
        m_PreviousStates[size_t(i)] = current;
    }
    if (s_SendEvents != nullptr)
        s_SendEvents(*this, events.data(), int32_t(events.size()));
}

void CullingGroup::SendVisibleChanges() { SendChanges(true); }
void CullingGroup::SendOtherChanges() { SendChanges(false); }

// Takes over the group: it is queued when a manager exists and deleted at once otherwise.
void CullingGroup::DestroyAfterFinalize(CullingGroup* group)
{
    if (group == nullptr)
        return;
    ErrorString("Culling group was not disposed. You have to call Dispose explicitly from the main thread. This will "
                "likely result in a crash.");
    // A culling job may be reading its spheres right now: the main thread destroys
    // it before it builds the next job.
    if (s_Manager != nullptr)
        s_Manager->QueueForDestruction(group);
    else
        SEDGE_DELETE(group, kMemCulling);
}

CullingGroupManager::CullingGroupManager() : m_Groups(kMemCulling), m_PendingDestruction(kMemCulling) {}

// Queued groups go first, while the list they remove themselves from still exists. Surviving
// groups are not owned here; index -1 marks them as unregistered.
CullingGroupManager::~CullingGroupManager()
{
    DestroyPendingGroups();
    for (CullingGroup* group : m_Groups)
        group->m_Index = -1;
}

void CullingGroupManager::Add(CullingGroup* group)
{
    group->m_Index = int32_t(m_Groups.size());
    m_Groups.push_back(group);
}

// Fills the gap with the last group, so removal takes constant time but changes the order:
// removing A from A, B, C leaves C, B. The index check makes removing an unregistered group
// harmless.
void CullingGroupManager::Remove(CullingGroup* group)
{
    const int32_t index = group->m_Index;
    if (index < 0 || size_t(index) >= m_Groups.size() || m_Groups[size_t(index)] != group)
        return;
    CullingGroup* last = m_Groups.back();
    m_Groups[size_t(index)] = last;
    last->m_Index = index;
    m_Groups.resize_uninitialized(m_Groups.size() - 1);
    // Has to follow the move above, since a group that was itself last has just been given its old
    // index again.
    group->m_Index = -1;
}

// The group stays in the main list until the queue is emptied; the flag makes scheduling and event
// sending pass over it.
void CullingGroupManager::QueueForDestruction(CullingGroup* group)
{
    Mutex::AutoLock lock(m_PendingMutex);
    group->m_PendingDestruction = 1;
    m_PendingDestruction.push_back(group);
}

// Takes the queue under the lock but deletes outside it, so the mutex is not held while
// destructors run. Groups queued meanwhile wait for the next call.
void CullingGroupManager::DestroyPendingGroups()
{
    dynamic_array<CullingGroup*> pending(kMemCulling);
    {
        Mutex::AutoLock lock(m_PendingMutex);
        pending.swap(m_PendingDestruction);
    }
    for (CullingGroup* group : pending)
        SEDGE_DELETE(group, kMemCulling);
}

// Packs everything the jobs need into one block and schedules them behind the dependency. With no
// spheres to test it returns with the fence cleared and nothing allocated.
void ScheduleCullingGroupJob(JobFence& fence, const SceneCullingParameters& params, int32_t cameraInstanceID,
    CullingGroupManager& manager, const JobFence& dependency)
{
    fence.Clear();
    const size_t groupCount = manager.GetGroupCount();
    uint64_t total = 0;
    for (size_t g = 0; g < groupCount; ++g)
        if (!manager.GetGroup(g)->IsPendingDestruction())
            total += uint64_t(manager.GetGroup(g)->GetSphereCount());
    if (total == 0)
        return;
    const int workers = GetJobWorkerCount();
    int jobCount = 1;
    // Aims for about 256 spheres per job, bounded by the worker count. With 4 workers, 1000
    // spheres give min(10, 4) = 4 jobs of 250, provided kMaxJobRanges allows it. Without workers
    // there is one job.
    if (workers > 0)
        jobCount = int(std::min<uint64_t>({uint64_t(workers) * 2 + 2, (total + 255) / 256, uint64_t(kMaxJobRanges)}));
    const int32_t perJob = int32_t(std::ceil(double(total) / double(jobCount)));
    // Each group needs one sub-range, plus one more wherever a job boundary cuts through it, so
    // this sum is an upper bound.
    const size_t maxSubRanges = groupCount + size_t(jobCount);
    const size_t size = sizeof(GroupJobData) + sizeof(GroupRecord) * groupCount + sizeof(SubRange) * maxSubRanges;
    char* block = static_cast<char*>(SEDGE_MALLOC_ALIGNED(kMemTempJobAlloc, size, 16));
    GroupJobData* data = new (block) GroupJobData();
    data->groups = reinterpret_cast<GroupRecord*>(block + sizeof(GroupJobData));
    data->subRanges = reinterpret_cast<SubRange*>(block + sizeof(GroupJobData) + sizeof(GroupRecord) * groupCount);

    // The viewer's planes in blocks of four; a partial block repeats the last plane.
    const int32_t planeCount = std::min<int32_t>(params.cullingPlaneCount, 12);
    data->planeCount = planeCount;
    data->blockCount = (planeCount + 3) / 4;
    for (int b = 0; b < data->blockCount; ++b)
        for (int lane = 0; lane < 4; ++lane)
        {
            // Repeating a plane cannot change the combined result. Six planes make two blocks,
            // with plane 5 also filling the last two lanes of the second.
            const Plane& p = params.cullingPlanes[std::min(b * 4 + lane, planeCount - 1)];
            data->nx[b][lane] = p.normal.x;
            data->ny[b][lane] = p.normal.y;
            data->nz[b][lane] = p.normal.z;
            data->d[b][lane] = p.distance;
        }

    // Groups pending destruction get a record too, which keeps record indices equal to list
    // indices.
    for (size_t g = 0; g < groupCount; ++g)
    {
        CullingGroup& group = *manager.GetGroup(g);
        GroupRecord& record = data->groups[g];
        record.spheres = group.GetSpheres();
        record.states = group.GetStates();
        const bool hasDistances = group.GetBoundingDistanceCount() != 0;
        // Only groups targeting this camera get the plane test; distance bands are computed for
        // every group that has distances.
        record.mode = group.GetTargetCamera() == cameraInstanceID ? (hasDistances ? kTestBoth : kTestVisibility)
                                                                   : (hasDistances ? kTestDistance : kTestNone);
        record.distanceCount = 0;
        record.cullBeyondLastBand = 0;
        record.distances = nullptr;
        if (record.mode == kTestDistance || record.mode == kTestBoth)
        {
            record.referencePoint = group.GetReferencePoint();
            record.distances = group.GetBoundingDistances();
            record.distanceCount = group.GetBoundingDistanceCount();
            record.cullBeyondLastBand = group.KeepsBeyondLastBand() ? 0 : 1;
        }
    }

    // Groups cut, in list order, into sub-ranges of at most perJob spheres per job.
    int32_t job = 0, inJob = 0, subRangeCount = 0;
    data->firstSubRange[0] = 0;
    for (size_t g = 0; g < groupCount; ++g)
    {
        const CullingGroup& group = *manager.GetGroup(g);
        if (group.IsPendingDestruction())
            continue;
        int32_t start = 0;
        int32_t left = group.GetSphereCount();
        while (left > 0)
        {
            // Checked before taking spheres, so an exactly filled last job opens no empty one.
            // With 250 per job and groups of 300 and 700, job 1 takes the last 50 of the first
            // group and 200 of the second.
            if (inJob == perJob)
            {
                data->firstSubRange[++job] = subRangeCount;
                inJob = 0;
            }
            const int32_t take = std::min(left, perJob - inJob);
            data->subRanges[subRangeCount++] = SubRange{int32_t(g), start, take};
            start += take;
            left -= take;
            inJob += take;
        }
    }
    data->jobCount = job + 1;
    // The closing entry gives the last job its end, as each job reads up to its successor's start.
    data->firstSubRange[data->jobCount] = subRangeCount;
    // The block now belongs to the jobs, and the completion callback frees it.
    ScheduleJobForEachDepends(fence, &CullingGroupJob, data, uint32_t(data->jobCount), dependency, &CullingGroupJobDone);
}

void CullingGroupManager::CullAndSendEvents(const SceneCullingParameters& params, int32_t cameraInstanceID,
    const JobFence& dependency)
{
    DestroyPendingGroups();
    JobFence fence;
    ScheduleCullingGroupJob(fence, params, cameraInstanceID, *this, dependency);
    // The wait must come before any event: sending reads the states the jobs write, and handlers
    // may resize or destroy groups.
    CompleteJobFence(fence);
    // Events may destroy groups: walk a copy of this camera's list.
    dynamic_array<CullingGroup*> targeted(kMemTempAlloc);
    for (CullingGroup* group : m_Groups)
        if (group->GetTargetCamera() == cameraInstanceID && !group->IsPendingDestruction())
            targeted.push_back(group);
    for (CullingGroup* group : targeted)
    {
        // A handler may have disposed of a group still in the copy.
        if (std::find(m_Groups.begin(), m_Groups.end(), group) == m_Groups.end())
            continue;
        group->SendVisibleChanges();
        group->SendOtherChanges();
    }
}
