/*
 * Caches the world positions of renderers' probe anchors, culls reflection probes against a
 * camera's planes, and picks the two probes and blend factor for each renderer. Anchors are
 * counted by instance ID; those without a live transform wait in a dirty set until Update resolves
 * them, and later moves arrive through the transform change dispatch. A cull gathers candidates by
 * scene mask, tests their bounds in jobs, and rebuilds a list that holds hidden candidates as well
 * as visible ones. Per-object selection then ranks probes from such a list by importance, overlap
 * and distance. Probe data is shared with its manager, so the culling code holds the data mutex
 * while reading it.
 */
#include "Runtime/Camera/ReflectionProbeCulling.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Camera/ReflectionProbe.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Transform/Transform.h"

// --- Anchors --------------------------------------------------------------------

namespace
{
// Null before Create and after Destroy. The hierarchy callback is static and reaches the manager
// through this pointer.
ReflectionProbeAnchorManager* s_AnchorManager = nullptr;

// The type check matters because an instance ID can name an object that is not a transform; such
// an ID gives null, just like an ID with no object.
Transform* ResolveTransform(int32_t instanceID)
{
    Object* object = Object::IDToPointer(instanceID);
    return object != nullptr && object->Is<Transform>() ? static_cast<Transform*>(object) : nullptr;
}
}

ReflectionProbeAnchorManager* GetReflectionProbeAnchorManagerPtr() { return s_AnchorManager; }

// Registration happens only here, so both dispatches must exist before the manager does. If one is
// absent its handle stays invalid, and the later calls that would use that handle are skipped.
ReflectionProbeAnchorManager::ReflectionProbeAnchorManager()
{
    if (TransformChangeDispatch* changes = GetTransformChangeDispatch())
        m_ChangeSystem = changes->RegisterSystem("ReflectionProbeAnchorManager::kChangeSystem",
            kTransformChangePositionMask | kTransformChangeRotationMask | kTransformChangeScaleMask
                | kTransformChangeParentMask);
    if (TransformHierarchyChangeDispatch* hierarchy = GetTransformHierarchyChangeDispatch())
        m_HierarchySystem = hierarchy->RegisterSystem("ReflectionProbeAnchorManager::kHierarchyChangeSystem", 40,
            &ReflectionProbeAnchorManager::OnHierarchyChanged);
}

ReflectionProbeAnchorManager::~ReflectionProbeAnchorManager()
{
    // Interest is withdrawn while the system handles are still registered, since SetInterest needs
    // them. Unresolved anchors are passed over because they hold no interest.
    for (auto& entry : m_Anchors)
        if (!entry.second.unresolved)
            if (Transform* t = ResolveTransform(entry.first))
                SetInterest(*t, false);
    if (TransformChangeDispatch* changes = GetTransformChangeDispatch())
        if (m_ChangeSystem != kInvalidTransformChangeSystemHandle)
            changes->UnregisterSystem(m_ChangeSystem);
    if (TransformHierarchyChangeDispatch* hierarchy = GetTransformHierarchyChangeDispatch())
        if (m_HierarchySystem != kInvalidTransformHierarchyChangeSystemHandle)
            hierarchy->UnregisterSystem(m_HierarchySystem);
}

void ReflectionProbeAnchorManager::Create()
{
    if (s_AnchorManager == nullptr)
        s_AnchorManager = SEDGE_NEW(ReflectionProbeAnchorManager, kMemDefault)();
}

void ReflectionProbeAnchorManager::Destroy()
{
    if (s_AnchorManager != nullptr)
        SEDGE_DELETE(s_AnchorManager, kMemDefault);
    s_AnchorManager = nullptr;
}

// Turns both kinds of notification on or off together. Interest belongs to a hierarchy and an
// index rather than to the transform object, so it has to be set again when an anchor gets a new
// place.
void ReflectionProbeAnchorManager::SetInterest(Transform& transform, bool interested)
{
    TransformAccess access = transform.GetTransformAccess();
    if (access.IsNull())
        return;
    if (TransformChangeDispatch* changes = GetTransformChangeDispatch())
        if (m_ChangeSystem != kInvalidTransformChangeSystemHandle)
            changes->SetTransformInterest(*access.hierarchy, access.index, m_ChangeSystem, interested);
    if (TransformHierarchyChangeDispatch* hierarchy = GetTransformHierarchyChangeDispatch())
        if (m_HierarchySystem != kInvalidTransformHierarchyChangeSystemHandle)
            hierarchy->SetTransformInterest(*access.hierarchy, access.index, m_HierarchySystem, interested);
}

// Counts one more user of the anchor. Only the first one looks up the transform and sets interest;
// later calls just raise the count. ID 0 means no anchor and is ignored here and in RemoveAnchor.
void ReflectionProbeAnchorManager::AddAnchor(int32_t anchorInstanceID)
{
    if (anchorInstanceID == 0)
        return;
    AnchorRecord& record = m_Anchors[anchorInstanceID];
    if (record.refCount == 0)
    {
        if (Transform* t = ResolveTransform(anchorInstanceID))
        {
            SetInterest(*t, true);
            record.position = t->GetPosition();
            record.unresolved = 0;
        }
        else
        {
            // The record is kept even though nothing has this ID yet, so the anchor can be added
            // before its transform is loaded. Its position stays at the origin until Update finds
            // the transform.
            record.unresolved = 1;
            m_DirtyAnchors.insert(anchorInstanceID);
        }
    }
    ++record.refCount;
}

// Must balance AddAnchor. With two users the first call leaves a count of 1 and the record stays;
// the second drops it to 0 and removes the record.
void ReflectionProbeAnchorManager::RemoveAnchor(int32_t anchorInstanceID)
{
    if (anchorInstanceID == 0)
        return;
    auto it = m_Anchors.find(anchorInstanceID);
    if (it == m_Anchors.end())
        return;
    if (--it->second.refCount > 0)
        return;
    // An unresolved anchor has no interest to withdraw but does sit in the dirty set. Left there,
    // its ID would make Update create a record again through m_Anchors[id].
    if (it->second.unresolved)
        m_DirtyAnchors.erase(anchorInstanceID);
    else if (Transform* t = ResolveTransform(anchorInstanceID))
        SetInterest(*t, false);
    m_Anchors.erase(it);
}

// Waiting anchors are resolved before changes are fetched, so an anchor found now has its interest
// set and its position read in the same call. Cached positions are only as fresh as the last
// Update.
void ReflectionProbeAnchorManager::Update()
{
    dynamic_array<int32_t> resolved(kMemTempAlloc);
    for (int32_t id : m_DirtyAnchors)
    {
        Transform* t = ResolveTransform(id);
        if (t == nullptr)
            continue;
        SetInterest(*t, true);
        AnchorRecord& record = m_Anchors[id];
        record.position = t->GetPosition();
        record.unresolved = 0;
        // Resolved IDs are gathered and erased afterwards, so the set is not altered while the
        // loop walks it. IDs still without a transform stay for the next Update.
        resolved.push_back(id);
    }
    for (int32_t id : resolved)
        m_DirtyAnchors.erase(id);

    TransformChangeDispatch* changes = GetTransformChangeDispatch();
    if (changes == nullptr || m_ChangeSystem == kInvalidTransformChangeSystemHandle)
        return;
    dynamic_array<TransformAccess> changed(kMemTempAlloc);
    changes->GetChangedTransforms(m_ChangeSystem, changed);
    for (const TransformAccess& access : changed)
    {
        // A change names a slot in a hierarchy, and that slot may hold no transform.
        Transform* t = access.hierarchy->transforms[access.index];
        if (t == nullptr)
            continue;
        auto it = m_Anchors.find(t->GetInstanceID());
        if (it != m_Anchors.end())
            it->second.position = t->GetPosition();
    }
}

// Puts anchors whose hierarchy changed back into the waiting state. The old position stays
// readable until the next Update, which looks the transform up again and sets interest at its
// current hierarchy and index.
void ReflectionProbeAnchorManager::OnHierarchyChanged(const TransformAccess* transforms, uint32_t count)
{
    ReflectionProbeAnchorManager* self = s_AnchorManager;
    if (self == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* t = transforms[i].hierarchy->transforms[transforms[i].index];
        if (t == nullptr)
            continue;
        self->SetInterest(*t, false);
        const int32_t id = t->GetInstanceID();
        self->m_Anchors[id].unresolved = 1;
        self->m_DirtyAnchors.insert(id);
    }
}

const ReflectionProbeAnchorManager::AnchorRecord* ReflectionProbeAnchorManager::FindRecord(int32_t instanceID) const
{
    auto it = m_Anchors.find(instanceID);
    return it != m_Anchors.end() ? &it->second : nullptr;
}

// Gives the origin for an anchor that was never added; HasAnchor tells that case from an anchor
// really at the origin.
Vector3f ReflectionProbeAnchorManager::GetAnchorPosition(const Transform& anchor) const
{
    const AnchorRecord* record = FindRecord(anchor.GetInstanceID());
    return record != nullptr ? record->position : Vector3f(0.0f, 0.0f, 0.0f);
}

bool ReflectionProbeAnchorManager::HasAnchor(const Transform& anchor) const
{
    return FindRecord(anchor.GetInstanceID()) != nullptr;
}

ReflectionProbe* ReflectionProbeAnchorManager::GetProbeAnchorBounds(const Transform* anchor, const AABB& bounds,
    AABB& outBounds, int16_t& probeIndex, int16_t& probeValue) const
{
    // Outputs get their "no pin" values first, so every early return leaves the renderer's own
    // bounds and -1 for both index and importance.
    outBounds = bounds;
    probeIndex = -1;
    probeValue = -1;
    if (anchor == nullptr)
        return nullptr;
    const AnchorRecord* record = FindRecord(anchor->GetInstanceID());
    if (record == nullptr)
        return nullptr;  // treated as a renderer without an anchor
    GameObject* go = anchor->GetGameObjectPtr();
    ReflectionProbe* probe = go != nullptr ? go->QueryComponent<ReflectionProbe>() : nullptr;
    // Only a probe of type 0 that has a slot in the manager's data can pin the renderer; dataIndex
    // starts at -1. The bounds then remain the renderer's own.
    if (probe != nullptr && probe->m_Type == 0 && probe->dataIndex != -1)
    {
        probeIndex = int16_t(probe->dataIndex);
        probeValue = probe->m_Importance;
        return probe;
    }
    // Only the centre moves; the renderer's extents are kept. Probes are then chosen as if the
    // renderer stood at its anchor.
    outBounds.m_Center = record->position;
    return nullptr;
}

// --- Culling -------------------------------------------------------------------

namespace
{
enum { kMinProbesPerJob = 16 };

// Shared by all jobs of one cull, from scheduling until the combine step deletes it. The planes
// are copied in, but the candidates and both outputs are borrowed, so the caller must keep them
// alive until the fence completes.
struct ProbeCullingJobData
{
    Plane planes[SceneCullingParameters::kMaxCullingPlanes];
    int32_t planeCount = 0;
    ReflectionProbes* probes = nullptr;
    const int32_t* candidates = nullptr;
    JobRange ranges[kMaxJobRanges];
    int32_t rangeCount = 0;
    int32_t written[kMaxJobRanges] = {};
    int32_t* outIndices = nullptr;
    int32_t* outCount = nullptr;
};

// Writes its hits from the start of its own range in outIndices. A range cannot yield more hits
// than it has candidates, so jobs do not write into each other's slots.
void ProbeCullingJob(void* userData, unsigned jobIndex)
{
    ProbeCullingJobData& job = *static_cast<ProbeCullingJobData*>(userData);
    const JobRange& range = job.ranges[jobIndex];
    // Held for the whole loop because bounds is a reference to the manager's array, which must not
    // change while it is read.
    std::lock_guard<std::mutex> lock(job.probes->GetDataMutex());
    const dynamic_array<AABB>& bounds = job.probes->GetProbeBounds();
    int32_t written = 0;
    for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
    {
        // The mutex was released after the candidates were gathered, so an index is checked
        // against the array's present size.
        const int32_t p = job.candidates[i];
        // The probe box keeps world axes however its object turns, so it is
        // tested against the pass's planes as they are.
        if (p >= 0 && size_t(p) < bounds.size() && IntersectAABBPlaneBounds(bounds[size_t(p)], job.planes, job.planeCount))
            job.outIndices[range.startIndex + uint64_t(written++)] = p;
    }
    job.written[jobIndex] = written;
}

// Closes the gaps between the ranges' hits. If ranges start at 0 and 16 with 3 and 5 hits, the
// second group moves to slots 3 to 7 and the count becomes 8.
void ProbeCullingCombine(void* userData)
{
    ProbeCullingJobData* job = static_cast<ProbeCullingJobData*>(userData);
    int32_t total = 0;
    for (int32_t j = 0; j < job->rangeCount; ++j)
    {
        const int32_t* from = job->outIndices + job->ranges[j].startIndex;
        std::copy(from, from + job->written[j], job->outIndices + total);
        total += job->written[j];
    }
    *job->outCount = total;
    // The combine step owns the job data at this point; nothing may use it afterwards.
    SEDGE_DELETE(job, kMemTempJobAlloc);
}
}

void ScheduleReflectionProbeCulling(JobFence& fence, const SceneCullingParameters& parameters, ReflectionProbes& probes,
    const int32_t* candidates, int32_t candidateCount, int32_t* outIndices, int32_t* outCount)
{
    // Returns without touching the fence or outCount, so a caller that reads the count must set it
    // to zero beforehand.
    if (candidateCount <= 0)
        return;
    ProbeCullingJobData* job = SEDGE_NEW(ProbeCullingJobData, kMemTempJobAlloc)();
    // Limits the count to the size of the job's plane array; planes beyond it are not tested.
    job->planeCount = std::min<int32_t>(parameters.cullingPlaneCount, SceneCullingParameters::kMaxCullingPlanes);
    for (int32_t i = 0; i < job->planeCount; ++i)
        job->planes[i] = parameters.cullingPlanes[i];
    job->probes = &probes;
    job->candidates = candidates;
    job->outIndices = outIndices;
    job->outCount = outCount;
    job->rangeCount = ComputeJobRanges(job->ranges, uint64_t(candidateCount), kMinProbesPerJob);
    ScheduleJobForEach(fence, &ProbeCullingJob, job, uint32_t(job->rangeCount), &ProbeCullingCombine);
}

// Appends to the list without clearing it. Bounds and data run in parallel, so one probe index
// serves both.
void BuildVisibleReflectionProbes(dynamic_array<VisibleReflectionProbe>& visible, ReflectionProbes& probes,
    const int32_t* candidates, int32_t candidateCount, const int32_t* visibleIndices, int32_t visibleCount)
{
    std::lock_guard<std::mutex> lock(probes.GetDataMutex());
    const dynamic_array<AABB>& bounds = probes.GetProbeBounds();
    const dynamic_array<ReflectionProbeData>& data = probes.GetProbeData();
    // One flag per probe turns the visible index list into a direct lookup, instead of a search
    // through it for each candidate.
    dynamic_array<uint8_t> isVisible(bounds.size(), uint8_t(0), kMemTempAlloc);
    for (int32_t i = 0; i < visibleCount; ++i)
        if (visibleIndices[i] >= 0 && size_t(visibleIndices[i]) < isVisible.size())
            isVisible[size_t(visibleIndices[i])] = 1;
    // The clamp keeps a negative count from becoming a huge unsigned size.
    visible.reserve(visible.size() + size_t(std::max(candidateCount, 0)));
    for (int32_t i = 0; i < candidateCount; ++i)
    {
        const int32_t p = candidates[i];
        if (p < 0 || size_t(p) >= bounds.size())
            continue;
        VisibleReflectionProbe entry;
        entry.probeData = data[size_t(p)];
        entry.bounds = bounds[size_t(p)];
        entry.probeIndex = p;
        entry.isVisible = isVisible[size_t(p)];
        visible.push_back(entry);
    }
}

void CullReflectionProbes(CullResults& results)
{
    results.visibleReflectionProbes.clear();
    ReflectionProbes* probes = GetReflectionProbesPtr();
    if (!results.parameters.cullReflectionProbes || probes == nullptr || probes->GetEnabledProbes().empty())
        return;
    {
        // This scope must end before the jobs are waited for. They lock the same non-recursive
        // mutex, so holding it across CompleteJobFence would deadlock.
        std::lock_guard<std::mutex> lock(probes->GetDataMutex());
        const dynamic_array<ReflectionProbeData>& data = probes->GetProbeData();
        results.reflectionProbeCandidates.clear();
        for (size_t i = 0; i < data.size(); ++i)
            if ((data[i].sceneCullingMask & results.parameters.sceneCullingMask) != 0)
                results.reflectionProbeCandidates.push_back(int32_t(i));
    }
    const int32_t count = int32_t(results.reflectionProbeCandidates.size());
    // The order starts as the identity: entry i refers to candidate i, not to probe i.
    results.reflectionProbeOrder.resize_uninitialized(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        results.reflectionProbeOrder[size_t(i)] = i;
    if (count == 0)
        return;
    // Sized for the case where every candidate is visible, since each job writes at its own
    // candidate offsets.
    results.reflectionProbeVisibleIndices.resize_uninitialized(size_t(count));
    results.reflectionProbeVisibleCount = 0;
    ScheduleReflectionProbeCulling(results.reflectionProbeCullingFence, results.parameters, *probes,
        results.reflectionProbeCandidates.data(), count, results.reflectionProbeVisibleIndices.data(),
        &results.reflectionProbeVisibleCount);
    // The visible indices and their count are final only once the combine step has run, so the
    // list cannot be built earlier.
    CompleteJobFence(results.reflectionProbeCullingFence);
    BuildVisibleReflectionProbes(results.visibleReflectionProbes, *probes, results.reflectionProbeCandidates.data(), count,
        results.reflectionProbeVisibleIndices.data(), results.reflectionProbeVisibleCount);
}

// --- Per-object selection -----------------------------------------------------

namespace
{
// The box comes from the world bounds but the position from the probe's transform, so the two
// centres can differ.
PerObjectReflectionProbeEntry EntryFromProbeData(const ReflectionProbeData& data, const AABB& bounds)
{
    PerObjectReflectionProbeEntry entry;
    entry.boxCenter = bounds.m_Center;
    entry.boxExtent = bounds.m_Extent;
    entry.textureID = data.textureID;
    entry.hdrDecode = data.hdrDecode;
    entry.position = data.localToWorld.GetPosition();
    entry.boxProjection = data.boxProjection ? 1.0f : 0.0f;
    return entry;
}

// Shared faces count as inside, so two equal boxes are each inside the other.
bool BoxInside(const AABB& a, const AABB& b)
{
    const Vector3f aMin = a.GetMin(), aMax = a.GetMax(), bMin = b.GetMin(), bMax = b.GetMax();
    for (int i = 0; i < 3; ++i)
        if (aMin[i] < bMin[i] || aMax[i] > bMax[i])
            return false;
    return true;
}

// The floor keeps a flat node, such as a plane with no thickness, from causing a division by zero
// in the blend. It equals the floor for overlaps, so a flat node fully inside a probe still gives
// a ratio of 1.
float NodeVolume(const AABB& node)
{
    const Vector3f& e = node.m_Extent;
    return std::max(2.0f * e.x * 2.0f * e.y * 2.0f * e.z, 0.00001f);
}
}

PerObjectReflectionProbeData MakeDefaultPerObjectReflectionProbeData(const ReflectionProbes& probes)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Infinite extents make the sky's box cover everything.
    const AABB sky(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(inf, inf, inf));
    PerObjectReflectionProbeData data;
    data.entries[0] = EntryFromProbeData(probes.GetDefaultProbeData(), sky);
    data.entries[1] = data.entries[0];
    data.blendFactor = 1.0f;
    return data;
}

// Multiplies the overlap lengths of the three axes. A node spanning -1 to 1 and a probe spanning
// 0.5 to 2.5 on x overlap by 0.5; with full overlap of 2 on y and z the volume is 2.
float ReflectionProbeOverlapVolume(const AABB& node, const AABB& probe)
{
    float volume = 1.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float lo = std::max(node.m_Center[i] - node.m_Extent[i], probe.m_Center[i] - probe.m_Extent[i]);
        const float hi = std::min(node.m_Center[i] + node.m_Extent[i], probe.m_Center[i] + probe.m_Extent[i]);
        // Written as a negated test so that NaN bounds also count as apart.
        if (!(hi >= lo))
            return -1.0f;
        volume *= hi - lo;
    }
    // Boxes that only touch have zero volume; the floor keeps them above zero, so the caller's
    // weight test accepts them.
    return std::max(volume, 0.00001f);
}

// Returns the share of the first probe, with the rest going to the second. A weight1 of zero or
// less means there is no second probe, and its importance and box are then not read.
float ReflectionProbeBlendFactor(int32_t importance0, const AABB& box0, int32_t importance1, const AABB& box1,
    const AABB& node, int32_t usage, float weight0, float weight1)
{
    const float v = NodeVolume(node);
    if (weight1 > 0.0f)
    {
        // The more important probe gets the part of the node it covers: an overlap of 6 in a node
        // of volume 8 gives 0.75.
        if (importance0 > importance1)
            return weight0 / v;
        // Here the second probe takes its coverage first: an overlap of 2 in a volume of 8 leaves
        // 0.75 for the first.
        if (importance0 < importance1)
            return 1.0f - weight1 / v;
        // At equal importance the inner box acts as the more important one, so a small probe
        // inside a large one dominates where it covers the node. Equal boxes take this branch.
        if (BoxInside(box0, box1))
            return weight0 / v;
        if (BoxInside(box1, box0))
            return 1.0f - weight1 / v;
        // Neither box holds the other, so the overlaps are compared directly: 3 and 1 give 0.75.
        return weight0 / (weight0 + weight1);
    }
    // Usage 2 blends a lone probe with whatever fills the second entry, which
    // SampleReflectionProbesForNode takes from the defaults. An overlap of 2 in a volume of 8
    // gives 0.25 probe and 0.75 default.
    if (usage == 2)
        return std::clamp(weight0 / v, 0.0f, 1.0f);
    return 1.0f;
}

// True when a ranks ahead of b: higher importance first, then larger overlap, then the nearer box
// centre.
bool CompareReflectionProbeCandidates(const AABB& node, const VisibleReflectionProbe* probes,
    const ReflectionProbeCandidate& a, const ReflectionProbeCandidate& b)
{
    if (a.importance != b.importance)
        return a.importance > b.importance;
    const float dw = a.weight - b.weight;
    // Squaring gives a tolerance without regard to sign. Overlaps 0.003 apart square to 0.000009
    // and count as tied; 0.004 apart gives 0.000016 and the larger one wins.
    if (dw * dw > 0.00001f)
        return a.weight > b.weight;
    const float da = SqrMagnitude(probes[a.probeIndex].bounds.m_Center - node.m_Center);
    const float db = SqrMagnitude(probes[b.probeIndex].bounds.m_Center - node.m_Center);
    return da < db;
}

void SampleReflectionProbesForNode(const PerObjectReflectionProbeData& defaults, const VisibleReflectionProbe* probes,
    const AABB& nodeBounds, uint32_t rendererFlags, int16_t anchorIndex, int16_t anchorValue, const uint32_t* candidates,
    uint32_t candidateCount, PerObjectReflectionProbeData& out)
{
    // Tested before the anchor, so a node without candidates gets the defaults even if an anchor
    // index is passed.
    if (candidates == nullptr || candidateCount == 0)
    {
        out = defaults;
        return;
    }
    // The usage is held in bits 13 and 14 of the flags; 0x4000, for example, gives 2.
    int32_t usage = int32_t((rendererFlags >> 13) & 3);
    dynamic_array<ReflectionProbeCandidate> list(kMemTempAlloc);
    if (anchorIndex != -1)
    {
        list.push_back(ReflectionProbeCandidate{anchorIndex, 1.0f, anchorValue});
        // A pinned probe is used alone: usage 3 sets the blend factor to 1 below, whatever the
        // flags ask for.
        usage = 3;
    }
    else
    {
        list.reserve(candidateCount);
        for (uint32_t i = 0; i < candidateCount; ++i)
        {
            const VisibleReflectionProbe& probe = probes[candidates[i]];
            const float weight = ReflectionProbeOverlapVolume(nodeBounds, probe.bounds);
            if (weight > 0.0f)
                list.push_back(ReflectionProbeCandidate{int64_t(candidates[i]), weight, probe.probeData.importance});
        }
        if (list.empty())
        {
            out = defaults;
            return;
        }
    }
    if (list.size() >= 2)
        std::sort(list.begin(), list.end(), [&](const ReflectionProbeCandidate& a, const ReflectionProbeCandidate& b) {
            return CompareReflectionProbeCandidates(nodeBounds, probes, a, b);
        });
    // Entries beyond the list come from the defaults, so a node with one probe still has a valid
    // second entry to blend with.
    for (int e = 0; e < 2; ++e)
        out.entries[e] = size_t(e) < list.size()
            ? EntryFromProbeData(probes[list[size_t(e)].probeIndex].probeData, probes[list[size_t(e)].probeIndex].bounds)
            : defaults.entries[e];
    if (usage == 3)
        out.blendFactor = 1.0f;
    else
    {
        const ReflectionProbeCandidate& c0 = list[0];
        const bool two = list.size() >= 2;
        const AABB& box1 = two ? probes[list[1].probeIndex].bounds : AABB();
        // Without a second probe, the zero weight is what tells the blend function so; the -1 and
        // the empty box are placeholders it does not read.
        out.blendFactor = ReflectionProbeBlendFactor(c0.importance, probes[c0.probeIndex].bounds,
            two ? list[1].importance : -1, box1, nodeBounds, usage, c0.weight, two ? list[1].weight : 0.0f);
    }
    for (PerObjectReflectionProbeEntry& entry : out.entries)
    {
        if (!(entry.boxProjection > 0.0f))
            continue;
        const AABB box(entry.boxCenter, entry.boxExtent);
        // Box projection expects shaded points to lie inside the box, so the box grows to take in
        // the node. On one axis, a box from -5 to 5 and a node reaching 7 give -5 to 7: centre 1,
        // extent 6. The entry's position is left alone.
        const Vector3f lo = Min(box.GetMin(), nodeBounds.GetMin());
        const Vector3f hi = Max(box.GetMax(), nodeBounds.GetMax());
        entry.boxCenter = (lo + hi) * 0.5f;
        entry.boxExtent = (hi - lo) * 0.5f;
    }
}
