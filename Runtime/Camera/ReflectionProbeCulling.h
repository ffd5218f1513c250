#pragma once
// Reflection probes as a culling pass sees them: the anchor manager that caches
// the world positions of renderers' probe anchors, the jobs that find the probes
// a camera can see, and the per-object choice of the two probes (and their
// blend) a renderer is shaded with.
#include <cstdint>

#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Containers/hash_set.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"

class Transform;
struct CullResults;
struct SceneCullingParameters;
struct RenderNode;

// --- Anchors --------------------------------------------------------------------

class ReflectionProbeAnchorManager
{
public:
    struct AnchorRecord
    {
        uint32_t unresolved = 1;  // no live transform has the instance ID
        int32_t refCount = 0;
        Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);
    };

    ReflectionProbeAnchorManager();
    ~ReflectionProbeAnchorManager();
    static void Create();
    static void Destroy();

    void AddAnchor(int32_t anchorInstanceID);
    void RemoveAnchor(int32_t anchorInstanceID);
    // Resolves waiting anchors and refreshes the positions of moved ones.
    void Update();
    Vector3f GetAnchorPosition(const Transform& anchor) const;
    bool HasAnchor(const Transform& anchor) const;
    // The cube probe on the anchor's object that pins the renderer (index and
    // importance out), or null with the bounds moved to the anchor's position.
    ReflectionProbe* GetProbeAnchorBounds(const Transform* anchor, const AABB& bounds, AABB& outBounds,
        int16_t& probeIndex, int16_t& probeValue) const;

    const AnchorRecord* FindRecord(int32_t instanceID) const;
    bool IsDirty(int32_t instanceID) const { return m_DirtyAnchors.find(instanceID) != m_DirtyAnchors.end(); }

private:
    void SetInterest(Transform& transform, bool interested);
    static void OnHierarchyChanged(const TransformAccess* transforms, uint32_t count);

    core::hash_set<int32_t> m_DirtyAnchors;
    core::hash_map<int32_t, AnchorRecord> m_Anchors;
    TransformChangeSystemHandle m_ChangeSystem = kInvalidTransformChangeSystemHandle;
    TransformHierarchyChangeSystemHandle m_HierarchySystem = kInvalidTransformHierarchyChangeSystemHandle;
};

ReflectionProbeAnchorManager* GetReflectionProbeAnchorManagerPtr();

// --- Culling -------------------------------------------------------------------

// One scene-matching probe of a culling pass, visible or not.
struct VisibleReflectionProbe
{
    ReflectionProbeData probeData;
    AABB bounds;
    int64_t probeIndex = -1;
    uint8_t isVisible = 0;
};

// The candidates (probes whose scene mask meets the pass's) are culled against
// the pass's planes by jobs; the combine step writes the visible indices, in
// candidate order, and their count.
void ScheduleReflectionProbeCulling(JobFence& fence, const SceneCullingParameters& parameters,
    ReflectionProbes& probes, const int32_t* candidates, int32_t candidateCount, int32_t* outIndices, int32_t* outCount);
// Every candidate, in probe order, with its visibility.
void BuildVisibleReflectionProbes(dynamic_array<VisibleReflectionProbe>& visible, ReflectionProbes& probes,
    const int32_t* candidates, int32_t candidateCount, const int32_t* visibleIndices, int32_t visibleCount);
// The camera cull's probe step: candidates by scene mask, culling jobs, then
// the results' visible probe list (empty when the pass does not cull probes).
void CullReflectionProbes(CullResults& results);

// --- Per-object selection -----------------------------------------------------

// The two probes (and their blend) one renderer is shaded with.
struct PerObjectReflectionProbeEntry
{
    Vector3f boxCenter = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f boxExtent = Vector3f(0.0f, 0.0f, 0.0f);
    int32_t textureID = 0;
    Vector4f hdrDecode = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);
    float boxProjection = 0.0f;
};

struct PerObjectReflectionProbeData
{
    PerObjectReflectionProbeEntry entries[2];
    float blendFactor = 1.0f;
};

// The manager's sky entries, as a node without overlapping probes gets them.
PerObjectReflectionProbeData MakeDefaultPerObjectReflectionProbeData(const ReflectionProbes& probes);

// Volume of the boxes' intersection (at least 0.00001; touching counts), -1 apart.
float ReflectionProbeOverlapVolume(const AABB& node, const AABB& probe);
float ReflectionProbeBlendFactor(int32_t importance0, const AABB& box0, int32_t importance1, const AABB& box1,
    const AABB& node, int32_t usage, float weight0, float weight1);
struct ReflectionProbeCandidate
{
    int64_t probeIndex;
    float weight;
    int32_t importance;
};
bool CompareReflectionProbeCandidates(const AABB& node, const VisibleReflectionProbe* probes,
    const ReflectionProbeCandidate& a, const ReflectionProbeCandidate& b);
// anchorIndex/anchorValue come from the node's probe anchor (-1 when none pins it).
void SampleReflectionProbesForNode(const PerObjectReflectionProbeData& defaults, const VisibleReflectionProbe* probes,
    const AABB& nodeBounds, uint32_t rendererFlags, int16_t anchorIndex, int16_t anchorValue, const uint32_t* candidates,
    uint32_t candidateCount, PerObjectReflectionProbeData& out);
