/*
 * Draws batches of mesh instances whose visibility is decided by each group's own culling
 * callback, native or script. CullBatchRendererGroups prepares one output per group slot and
 * starts the callbacks; the results object is reference counted and holds the arrays the culling
 * jobs write. While render nodes are prepared, each InstancedMeshRenderer finds its batch through
 * its group and batch index and stores a slice of the visible indices in its node. The draw
 * callbacks read that slice later, so the queue holds a reference to the results until its
 * cleanup. Group indices must stay stable throughout, which is why removed groups leave null
 * slots.
 */
#include "Runtime/Camera/BatchRendererGroup.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/RenderLoops/RenderLoopBatching.h"
#include "Runtime/Camera/RenderNodePrepare.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Threads/AtomicThreadFence.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Created by the first GetBatchRendererGroups call. It holds plain pointers: deleting the array
// does not delete the groups.
dynamic_array<BatchRendererGroup*>* s_Groups = nullptr;

// The script side reads the culling output and the view parameters in place.
static_assert(sizeof(JobFence) == 16 && sizeof(BatchRendererCullingOutput) == 56
        && offsetof(BatchRendererCullingOutput, cullingPlanes) == 16
        && offsetof(BatchRendererCullingOutput, cullingPlaneCount) == 40,
    "the script side's culling output layout");
static_assert(sizeof(BatchVisibility) == 12, "the script side's visibility record");
// Filled by position in InvokeScriptCulling and read in place by the script side. The assert below
// checks only the total, 4 + 12 + 3 * 4 = 28 bytes, so swapping two four-byte fields would still
// build and must be avoided.
struct ScriptLODParameters
{
    int32_t isOrthographic;
    Vector3f cameraPosition;
    float fieldOfView;
    float orthoSize;
    int32_t cameraPixelHeight;
};
static_assert(sizeof(ScriptLODParameters) == 28, "the script side's view parameters");

// A strong handle kind means scriptObject can be used directly; otherwise the object is looked up
// through its handle. All bits set marks a group without a handle.
ScriptingObjectPtr GroupScriptObject(const BatchRendererGroup& group)
{
    if (group.handleKind == kManagedHandleStrong)
        return static_cast<ScriptingObjectPtr>(group.scriptObject);
    if (group.scriptHandle == ~uint64_t(0))
        return nullptr;
    return ManagedObjectFromGCHandle(uint32_t(group.scriptHandle));
}

// False when the group cannot cull (no script object, no script runtime): its
// entry is then all zero. A callback that raises is logged; batches it did not
// write keep their -1 counts and draw nothing.
bool InvokeScriptCulling(const BatchRendererGroup& group, BatchRendererCullingOutput& output,
    const LODParameters& lodParameters)
{
    ScriptingObjectPtr object = GroupScriptObject(group);
    const CoreScriptingClasses* classes = PeekCoreScriptingClasses();
    if (object == nullptr || classes == nullptr || classes->BatchRendererGroup_InvokeOnPerformCulling == nullptr)
        return false;
    ScriptLODParameters view{lodParameters.isOrthographic, lodParameters.cameraPosition, lodParameters.fieldOfView,
        lodParameters.orthoSize, lodParameters.cameraPixelHeight};
    System::Exception* exception = nullptr;
    CoreScriptingClassesInvoker::BatchRendererGroup_InvokeOnPerformCulling(object, &output, &view, &exception);
    if (exception != nullptr)
        LogManagedException(exception);
    // Still true after an exception: the output arrays stay in place, and whatever the callback
    // wrote before raising is kept.
    return true;
}

// The memory is not initialized and no constructors run, so the caller fills it. A count of zero
// or less gives null, which FreeOutputArrays accepts. Release must use the same label,
// kMemTempJobAlloc.
template<class T>
T* AllocateArray(int32_t count)
{
    if (count <= 0)
        return nullptr;
    return static_cast<T*>(SEDGE_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(T) * size_t(count), 16));
}

void FreeOutputArrays(BatchRendererCullingOutput& output)
{
    if (output.cullingPlanes != nullptr)
        SEDGE_FREE(kMemTempJobAlloc, output.cullingPlanes);
    if (output.batchVisibility != nullptr)
        SEDGE_FREE(kMemTempJobAlloc, output.batchVisibility);
    if (output.visibleIndices != nullptr)
        SEDGE_FREE(kMemTempJobAlloc, output.visibleIndices);
    // Cleared pointers make a second call on the same output do nothing.
    output.cullingPlanes = nullptr;
    output.batchVisibility = nullptr;
    output.visibleIndices = nullptr;
}

void ReleaseFromQueue(void* results)
{
    ReleaseBatchCullingResults(static_cast<BatchCullingResults*>(results));
}

// The pass's results for the type-13 nodes: the queue keeps one reference and
// the node jobs wait for every group's culling.
void* BeginInstancedPreparation(RenderNodeQueuePrepareContext& context)
{
    BatchCullingResults* results = context.batchCullingResults;
    if (results == nullptr)
        return nullptr;
    // Two references are taken for two separate holders. This one belongs to the queue and is
    // returned by ReleaseFromQueue; the one after the registration belongs to the preparation and
    // is returned by EndInstancedPreparation. Nodes keep pointers into the arrays after
    // preparation ends, so the queue's own reference is needed.
    AddBatchCullingResultsReference(results);
    RegisterBatchCullingResultsRelease(*context.queue, 0, results);
    AddBatchCullingResultsReference(results);
    // The fences become dependencies because preparation reads the visible counts that the culling
    // jobs write; running earlier could read counts that are not final.
    for (const BatchRendererCullingOutput& output : results->outputs)
        if (!output.cullingJobsFence.IsEmpty())
            context.dependencies.push_back(output.cullingJobsFence);
    return results;
}

void EndInstancedPreparation(void* results)
{
    ReleaseBatchCullingResults(static_cast<BatchCullingResults*>(results));
}

void InitializeBatchRendererGroups(void*)
{
    RegisterRenderNodePrepareCallbacks(kRendererBatchRendererGroup, &PrepareInstancedMeshRenderNodes,
        &DeferRenderNodesToMainThread, &BeginInstancedPreparation, &EndInstancedPreparation);
}

void CleanupBatchRendererGroups(void*)
{
    RegisterRenderNodePrepareCallbacks(kRendererBatchRendererGroup, nullptr, nullptr, nullptr, nullptr);
    if (s_Groups != nullptr)
        SEDGE_DELETE(s_Groups, kMemRenderer);
    s_Groups = nullptr;
}

// A static object whose constructor hands both functions to the runtime's start-up and shutdown.
RegisterRuntimeInitializeAndCleanup s_BatchRendererGroupsInitializer(
    InitializeBatchRendererGroups, CleanupBatchRendererGroups, 0);
} // namespace

dynamic_array<BatchRendererGroup*>& GetBatchRendererGroups()
{
    if (s_Groups == nullptr)
        s_Groups = SEDGE_NEW(dynamic_array<BatchRendererGroup*>, kMemRenderer)(kMemRenderer);
    return *s_Groups;
}

// Counts slots, including null ones left by removed groups, so it can exceed the number of live
// groups.
int32_t GetBatchRendererGroupCount() { return s_Groups != nullptr ? int32_t(s_Groups->size()) : 0; }

// Fills the first free slot before growing: adding D to [A, null, C] returns 1. The returned index
// is what an InstancedMeshRenderer needs to find its group's culling output.
int32_t AddBatchRendererGroup(BatchRendererGroup* group)
{
    dynamic_array<BatchRendererGroup*>& groups = GetBatchRendererGroups();
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i] == nullptr)
        {
            groups[i] = group;
            return int32_t(i);
        }
    groups.push_back(group);
    return int32_t(groups.size() - 1);
}

// Clears the slot instead of erasing it, because erasing would shift the indices of later groups.
// Trailing nulls can go without that effect: removing B from [A, B, C] leaves [A, null, C], and
// then removing C leaves [A].
void RemoveBatchRendererGroup(BatchRendererGroup* group)
{
    if (s_Groups == nullptr)
        return;
    for (BatchRendererGroup*& entry : *s_Groups)
        if (entry == group)
            entry = nullptr;
    while (!s_Groups->empty() && s_Groups->back() == nullptr)
        s_Groups->pop_back();
}

// Lays the batches out one after another in a shared index array, each with room for all its
// instances. Counts of 3, -2 and 4 give offsets 0, 3 and 3 and a total of 7, the negative count
// being taken as 0. The visible count starts at -1, meaning the callback has not written it yet.
BatchRendererCullingOutput MakeBatchCullingOutput(const BatchRendererGroup& group, const Plane* planes, int32_t planeCount)
{
    BatchRendererCullingOutput output;
    const int32_t batchCount = int32_t(group.batchNodes.size());
    output.batchVisibility = AllocateArray<BatchVisibility>(batchCount);
    int32_t total = 0;
    for (int32_t b = 0; b < batchCount; ++b)
    {
        const int32_t instances = group.instanceCounts != nullptr ? std::max(group.instanceCounts[b], 0) : 0;
        output.batchVisibility[b] = BatchVisibility{total, instances, -1};
        total += instances;
    }
    output.visibleIndices = AllocateArray<int32_t>(total);
    if (planeCount > 0 && planes != nullptr)
    {
        output.cullingPlanes = AllocateArray<Plane>(planeCount);
        std::memcpy(static_cast<void*>(output.cullingPlanes), planes, sizeof(Plane) * size_t(planeCount));
    }
    output.cullingPlaneCount = std::max(planeCount, 0);
    output.batchCount = batchCount;
    output.visibleIndexCount = total;
    return output;
}

// Returns null when there are no group slots at all. Otherwise the outputs match the slots one to
// one, with default entries for null slots, so a group index works on both arrays.
BatchCullingResults* CullBatchRendererGroups(int32_t planeCount, const Plane* planes, const LODParameters& lodParameters,
    uint64_t)
{
    if (s_Groups == nullptr || s_Groups->empty())
        return nullptr;
    BatchCullingResults* results = SEDGE_NEW(BatchCullingResults, kMemTempJobAlloc)();
    results->label = kMemTempJobAlloc;
    results->outputs.resize_initialized(s_Groups->size(), BatchRendererCullingOutput());
    for (size_t i = 0; i < s_Groups->size(); ++i)
    {
        BatchRendererGroup* group = (*s_Groups)[i];
        if (group == nullptr)
            continue;
        BatchRendererCullingOutput& output = results->outputs[i];
        output = MakeBatchCullingOutput(*group, planes, planeCount);
        if (group->performCulling != nullptr)
        {
            // A native callback is skipped when there is nothing to cull, and the fence then stays
            // empty. The script callback below has no such test and runs for empty groups as well.
            if (output.batchCount != 0 && output.visibleIndexCount != 0)
                output.cullingJobsFence = group->performCulling(*group, output, lodParameters);
        }
        else if (!InvokeScriptCulling(*group, output, lodParameters))
        {
            // The group could not cull, so its arrays are released and the entry is reset.
            // Preparation then finds no batches in it and skips its nodes.
            FreeOutputArrays(output);
            output = BatchRendererCullingOutput();
        }
    }
    return results;
}

// Blocks until every group's culling jobs are finished, then clears the fences. The arrays and the
// reference count are left alone, so the results stay readable.
void CompleteBatchCullingJobs(BatchCullingResults* results)
{
    if (results == nullptr)
        return;
    for (BatchRendererCullingOutput& output : results->outputs)
    {
        CompleteJobFence(output.cullingJobsFence);
        output.cullingJobsFence.Clear();
    }
}

void AddBatchCullingResultsReference(BatchCullingResults* results)
{
    // Relaxed order is enough for taking a reference: the caller already holds one, and no other
    // data is published by the increment.
    if (results != nullptr)
        results->refCount.fetch_add(1, std::memory_order_relaxed);
}

// Only the caller that takes the count from 1 to 0 goes on to free anything; the others return at
// once. The acquire-release decrement makes earlier writes by the other holders visible to that
// last one.
void ReleaseBatchCullingResults(BatchCullingResults* results)
{
    if (results == nullptr || results->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    AtomicThreadFence(std::memory_order_seq_cst);
    for (BatchRendererCullingOutput& output : results->outputs)
    {
        // Waits before freeing, since an unfinished job could still be writing to the arrays.
        CompleteJobFence(output.cullingJobsFence);
        FreeOutputArrays(output);
    }
    // Copied out first because the label is stored in the object being deleted.
    const MemLabelId label = results->label;
    SEDGE_DELETE(results, label);
}

void RegisterBatchCullingResultsRelease(RenderNodeQueue& queue, uint32_t slot, BatchCullingResults* results)
{
    (void)slot;
    queue.SetCleanupSlot(kRendererBatchRendererGroup, &ReleaseFromQueue, results);
}

// Stores the mesh as an instance ID, 0 for none, and not as a pointer, so a mesh destroyed later
// is noticed in GetMesh. The property sheet is retained here and released in the destructor.
InstancedMeshRenderer::InstancedMeshRenderer(int32_t groupIndex, int32_t batchIndex, Mesh* mesh, int32_t materialInstanceID,
    ShaderPropertySheet* instanceData, int layer)
    : BaseRenderer(kRendererBatchRendererGroup), m_GroupIndex(groupIndex), m_BatchIndex(batchIndex),
      m_Mesh(mesh != nullptr ? mesh->GetInstanceID() : 0), m_Material(materialInstanceID), m_InstanceData(instanceData),
      m_Layer(layer)
{
    if (m_InstanceData != nullptr)
        m_InstanceData->Retain();
    // The instances carry their own matrices: the node's is the identity.
    m_TransformInfo.worldMatrix = Matrix4x4f::identity;
    m_TransformInfo.prevWorldMatrix = Matrix4x4f::identity;
}

InstancedMeshRenderer::~InstancedMeshRenderer()
{
    if (m_InstanceData != nullptr)
        m_InstanceData->Release();
}

// Looks the mesh up again on each call without loading it. Null covers a missing object as well as
// an ID that now names another type.
Mesh* InstancedMeshRenderer::GetMesh() const
{
    Object* object = ResolveInstanceIDNoLoad(m_Mesh);
    return object != nullptr && object->Is<Mesh>() ? static_cast<Mesh*>(object) : nullptr;
}

int32_t InstancedMeshRenderer::FillRenderNode(RenderNodeQueue& queue, const RenderNodeFillArgs& args)
{
    return FillCodeRendererNode(*this, m_InstanceData, queue, args);
}

// Turns a run of scene nodes of this renderer type into render nodes. A skipped scene node
// advances position but not nextNode, so the render nodes stay dense and the unused slot serves
// the next candidate.
void PrepareInstancedMeshRenderNodes(RenderNodePrepareContext& context)
{
    const BatchCullingResults* results = context.owner != nullptr
        ? static_cast<const BatchCullingResults*>(context.owner->typeUserData[kRendererBatchRendererGroup]) : nullptr;
    for (; context.position < context.end; ++context.position)
    {
        const SceneNode* scene = context.GetSceneNode(context.position);
        if (scene == nullptr || scene->renderer == nullptr
            || scene->renderer->GetRendererType() != kRendererBatchRendererGroup)
            break;
        if ((scene->flags & kSceneNodeRemovalPending) != 0)
            continue;
        InstancedMeshRenderer& renderer = *static_cast<InstancedMeshRenderer*>(scene->renderer);
        Mesh* mesh = renderer.GetMesh();
        const int32_t group = renderer.GetGroupIndex();
        const int32_t batch = renderer.GetBatchIndex();
        // The group index is checked against the outputs, not the current groups, because the
        // outputs reflect the slots that existed when culling ran.
        if (mesh == nullptr || results == nullptr || group < 0 || size_t(group) >= results->outputs.size())
            continue;
        const BatchRendererCullingOutput& output = results->outputs[size_t(group)];
        if (batch < 0 || batch >= output.batchCount || output.batchVisibility == nullptr)
            continue;
        const BatchVisibility& visibility = output.batchVisibility[batch];
        const int32_t visible = GetBatchVisibleCount(visibility);
        if (visible == 0)
            continue;
        const RenderNodePrepareEntry entry = context.GetEntry(context.position);
        RenderNodeFillArgs args;
        args.lodFade = entry.lodMask != 0 ? ComputeLODFadePacked(entry.lodMask, entry.lodActiveMask, entry.lodFade) : 0u;
        args.nodeIndex = int32_t(context.nextNode);
        args.allocator = &context.allocator;
        // Growing happens before the node reference is taken below, as a resize may move the
        // nodes.
        if (context.nextNode >= context.queue->GetNodeCount())
            context.queue->ResizeNodes(context.nextNode + 1);
        InstancedDrawSource source;
        if (!source.mesh.Fill(*mesh, nullptr))
            continue;
        // On failure the mesh data filled above is given back here, since no node will own it and
        // no cleanup callback will run for it.
        if (renderer.FillRenderNode(*context.queue, args) == -1)
        {
            source.mesh.Release();
            continue;
        }
        RenderNode& node = context.queue->GetNode(context.nextNode);
        node.typeSortKey = mesh->GetMeshID();
        // Batches join runs and draw instanced where the pass and material allow it.
        node.batchFlag = 3u;
        source.instanceData = renderer.GetInstanceData();
        // The node takes its own reference to the sheet, so the sheet outlives the renderer if
        // that is destroyed before drawing. InstancedMeshRenderNodeRelease returns it.
        if (source.instanceData != nullptr)
            source.instanceData->Retain();
        // Points at this batch's slice inside the culling results, without copying. With offset 3
        // the batch's first visible index is element 3 of the shared array.
        source.visibleIndices = output.visibleIndices != nullptr ? output.visibleIndices + visibility.offset : nullptr;
        source.visibleCount = visible;
        source.groupIndex = group;
        source.batchIndex = batch;
        // Shift binds tighter than the mask, so this extracts bit 2: flags of 4 give 1, flags of 3
        // give 0.
        source.flags = uint8_t(renderer.GetRendererFlags() >> 2 & 1u);
        node.customData = new (context.AllocateNodeData(sizeof(InstancedDrawSource))) InstancedDrawSource(source);
        node.drawCallback = &InstancedMeshRenderNodeDraw;
        node.drawBatchCallback = &InstancedMeshRenderNodeDrawBatch;
        node.cleanupCallback = &InstancedMeshRenderNodeRelease;
        node.nodeKind = 10;
        // Advanced last, once the node has its data and callbacks, so an incomplete node is not
        // counted.
        ++context.nextNode;
    }
}

// Draws without instancing: one draw call per visible instance, each with its own matrix from the
// property sheet. The sheet is applied once, ahead of the loop, because all the instances share
// it.
void InstancedMeshRenderNodeDraw(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh)
{
    const RenderNode& node = queue.GetNode(nodeIndex);
    const InstancedDrawSource* source = static_cast<const InstancedDrawSource*>(node.customData);
    if (source == nullptr || source->visibleCount <= 0 || source->instanceData == nullptr)
        return;
    GfxDevice& device = MainGfxDevice();
    VertexDeclaration* declaration = nullptr;
    MeshBuffers streams;
    DrawBuffersRange range;
    if (!MeshDrawSource::PrepareDraw(source->mesh, device, channelMask, declaration, streams, range, subMesh))
        return;
    device.ApplyPropertySheet(*source->instanceData);
    const dynamic_array<Matrix4x4f> matrices =
        source->instanceData->GetMatrixArray(FastPropertyName("sedge_ObjectToWorldArray"));
    for (int32_t i = 0; i < source->visibleCount; ++i)
    {
        // Without an index list the instances are taken in order from 0.
        const int32_t instance = source->visibleIndices != nullptr ? source->visibleIndices[i] : i;
        // An index the group wrote outside its matrices draws nothing.
        if (instance < 0 || size_t(instance) >= matrices.size())
            continue;
        ApplyWorldMatrix(device, matrices[size_t(instance)], node.transformType);
        device.DrawBuffers(streams.indexBuffer, streams.vertexBuffers, streams.strides, streams.vertexBufferCount, &range,
            1, declaration);
    }
}

// Draws each node of a batch, either instanced through the batcher or, when the batch has none,
// one by one through InstancedMeshRenderNodeDraw. Both paths skip nodes with nothing visible or no
// property sheet.
void InstancedMeshRenderNodeDrawBatch(RenderNodeQueue& queue, const RenderNodeBatch& batch, uint32_t channelMask)
{
    InstancingBatcher* batcher = batch.settings.instancing;
    // An instanced batch gives each node `stride` entries: its own, then the probe
    // values the loop stored beside it.
    uint32_t stride = 1, shOffset = 1;
    if (batcher != nullptr)
        batcher->GetInstanceEntryLayout(batch.count, &stride, &shOffset, nullptr, nullptr);
    const bool withProbes = batcher != nullptr && (batcher->GetBuiltinMask() & 0x7F0u) != 0;
    // Steps over whole groups of entries and stops before an incomplete one: with a stride of 2
    // and a count of 4 it visits entries 0 and 2.
    for (uint32_t e = 0; e + stride <= batch.count; e += stride)
    {
        const RenderNodeBatchEntry& entry = batch.entries[e];
        const RenderNode& node = queue.GetNode(entry.nodeIndex);
        const InstancedDrawSource* source = static_cast<const InstancedDrawSource*>(node.customData);
        if (source == nullptr || source->visibleCount <= 0 || source->instanceData == nullptr)
            continue;
        if (batcher == nullptr)
        {
            InstancedMeshRenderNodeDraw(queue, entry.nodeIndex, channelMask, entry.subMeshIndex);
            continue;
        }
        // One instanced draw of the batch's visible instances (in fills the batcher sizes).
        InstanceProbeSetup probes;
        if (withProbes && node.lightProbeProxyVolumeIndex == 0xFFFF)
        {
            // The probe values sit shOffset entries after the node's own entry. They are read as
            // rows of four floats, with sha starting at row 0 and shb at row 3.
            const float(*values)[4] = reinterpret_cast<const float(*)[4]>(batch.entries[e + shOffset].AsFloat4());
            probes.sha = values;
            probes.shb = values + 3;
        }
        probes.mirrored = (node.transformType & kTransformMirrored) != 0;
        batcher->RenderInstances(queue, source->instanceData, probes, source->mesh, entry.subMeshIndex, channelMask,
            source->visibleCount, source->visibleIndices);
    }
}

// Returns the mesh data and the sheet reference that preparation took. Clearing customData makes a
// repeated call do nothing and makes both draw callbacks skip the node. The visible indices are
// not freed here, as they belong to the culling results.
void InstancedMeshRenderNodeRelease(RenderNodeQueue& queue, uint32_t nodeIndex)
{
    RenderNode& node = queue.GetNode(nodeIndex);
    if (InstancedDrawSource* source = static_cast<InstancedDrawSource*>(node.customData))
    {
        source->mesh.Release();
        if (source->instanceData != nullptr)
            source->instanceData->Release();
        source->instanceData = nullptr;
        node.customData = nullptr;
    }
}
