#pragma once
// Batch renderer groups: containers of instanced batches (one mesh and material,
// many instances whose matrices the group keeps) that cull their own instances.
// Each culling pass hands every registered group a culling context (the pass's
// planes and one visibility record per batch); the group writes which instances
// are visible, and each batch with visible instances becomes one render node of
// renderer type 13. The registry is empty unless a group is added, and then
// every path here costs nothing.
#include <atomic>
#include <cstdint>

#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Camera/MeshDrawSource.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Jobs/JobQueue.h"

class Mesh;
class RenderNodeQueue;
struct RenderNodeBatch;
class ShaderPropertySheet;
struct RenderNodePrepareContext;

// One batch as the group sees it: its instances are [offset, offset + instancesCount)
// of the visible index array; visibleCount stays -1 until the group writes it.
struct BatchVisibility
{
    int32_t offset;
    int32_t instancesCount;
    int32_t visibleCount;
};

// A group's culling context and output for one pass.
struct BatchRendererCullingOutput
{
    JobFence cullingJobsFence;
    Plane* cullingPlanes = nullptr;
    BatchVisibility* batchVisibility = nullptr;
    int32_t* visibleIndices = nullptr;
    int32_t cullingPlaneCount = 0;
    int32_t batchCount = 0;
    int32_t visibleIndexCount = 0;
};

struct BatchRendererGroup;
typedef JobFence (*BatchRendererGroupCullingFunction)(BatchRendererGroup& group, BatchRendererCullingOutput& output,
    const LODParameters& lodParameters);

struct BatchRendererGroup
{
    // Without a native callback the group culls through its script object's
    // culling callback.
    uint64_t scriptHandle = ~uint64_t(0);  // GC handle; all ones: none
    int32_t handleKind = 0;                // 2: scriptObject holds the object itself
    void* scriptObject = nullptr;
    BatchRendererGroupCullingFunction performCulling = nullptr;
    // One scene node (its renderer an InstancedMeshRenderer) and bounds per batch.
    dynamic_array<SceneNode> batchNodes{kMemRenderer};
    dynamic_array<AABB> batchBounds{kMemRenderer};
    const int32_t* instanceCounts = nullptr;  // one per batch
};

struct BatchCullingResults
{
    MemLabelId label;
    std::atomic<int32_t> refCount{1};
    dynamic_array<BatchRendererCullingOutput> outputs{kMemTempJobAlloc};  // one per registry entry
};

// The registry: entries may be null. Entry i's batches are renderer list 6 + i of a pass.
dynamic_array<BatchRendererGroup*>& GetBatchRendererGroups();
int32_t GetBatchRendererGroupCount();
// Adds a group at the first null entry (else at the end); returns its index.
int32_t AddBatchRendererGroup(BatchRendererGroup* group);
// Empties the group's entry; trailing null entries are dropped.
void RemoveBatchRendererGroup(BatchRendererGroup* group);

// Null when the registry is empty; otherwise one entry per registry entry (zero for null groups).
BatchCullingResults* CullBatchRendererGroups(int32_t planeCount, const Plane* planes, const LODParameters& lodParameters,
    uint64_t sceneMask);
BatchRendererCullingOutput MakeBatchCullingOutput(const BatchRendererGroup& group, const Plane* planes, int32_t planeCount);
void CompleteBatchCullingJobs(BatchCullingResults* results);
void AddBatchCullingResultsReference(BatchCullingResults* results);
// Drops one reference; the last frees every entry's arrays and the record.
void ReleaseBatchCullingResults(BatchCullingResults* results);
// The queue drops the reference in its clean-up slot when it is cleared.
void RegisterBatchCullingResultsRelease(RenderNodeQueue& queue, uint32_t slot, BatchCullingResults* results);

// Visible instances of a batch: a count the group never wrote (-1) or any other
// negative value means none.
inline int32_t GetBatchVisibleCount(const BatchVisibility& visibility)
{
    return visibility.visibleCount > 0 ? visibility.visibleCount : 0;
}

// The renderer of one batch: the mesh, its material, the instance data (the
// "sedge_ObjectToWorldArray" matrices and other per-instance values) and where
// the batch sits in the registry.
class InstancedMeshRenderer : public BaseRenderer
{
public:
    InstancedMeshRenderer(int32_t groupIndex, int32_t batchIndex, Mesh* mesh, int32_t materialInstanceID,
        ShaderPropertySheet* instanceData, int layer);
    ~InstancedMeshRenderer() override;

    int32_t FillRenderNode(RenderNodeQueue& queue, const RenderNodeFillArgs& args) override;
    int GetLayer() const override { return m_Layer; }
    int GetMaterialCount() const override { return 1; }
    int32_t GetMaterialInstanceID(int) const override { return m_Material; }
    int32_t GetGroupIndex() const { return m_GroupIndex; }
    int32_t GetBatchIndex() const { return m_BatchIndex; }
    Mesh* GetMesh() const;
    ShaderPropertySheet* GetInstanceData() const { return m_InstanceData; }

private:
    int32_t m_GroupIndex;
    int32_t m_BatchIndex;
    int32_t m_Mesh;
    int32_t m_Material;
    ShaderPropertySheet* m_InstanceData;
    int m_Layer;
};

// What a type-13 render node draws from (its custom data).
struct InstancedDrawSource
{
    MeshDrawSource mesh;
    ShaderPropertySheet* instanceData = nullptr;  // one reference held
    const int32_t* visibleIndices = nullptr;       // the batch's range of the group's array
    int32_t visibleCount = 0;
    int32_t groupIndex = 0;
    int32_t batchIndex = 0;
    uint8_t flags = 0;
};

// Renderer type 13's preparation (registered at start-up) and node callbacks.
void PrepareInstancedMeshRenderNodes(RenderNodePrepareContext& context);
void InstancedMeshRenderNodeDraw(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh);
// With the pass's instancing batcher: one instanced draw of each node's visible
// instances; without: each node drawn once per visible instance.
void InstancedMeshRenderNodeDrawBatch(RenderNodeQueue& queue, const RenderNodeBatch& batch, uint32_t channelMask);
void InstancedMeshRenderNodeRelease(RenderNodeQueue& queue, uint32_t nodeIndex);
