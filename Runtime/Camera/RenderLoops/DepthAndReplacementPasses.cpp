/*
 * Draws objects, given as a list or as a whole render node queue, either through their shadow
 * caster passes to lay down depth or with a replacement shader. Each entry point allocates a pass
 * object that holds a reference on the shared scene, fills its item list on the calling thread and
 * gives it to RunPassJobs. That schedules a sort job and render jobs which wait on its fence, then
 * leaves the release to the device. The render jobs share the sorted items and the queue, but each
 * writes only to its own pass context. Separately, CombineDepthNormalsTexture fills a camera stack
 * texture with a material cached by instance ID.
 */
#include "Runtime/Camera/RenderLoops/DepthAndReplacementPasses.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/PerLightShaderState.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderLoops/PerObjectShaderState.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderLoops/RenderLoopBatching.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Shaders/Keywords/ShaderKeywordMap.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTags.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/SharedMaterialData.h"

// The highest bits weigh most, so items group by subshader first, then by static batch, then by
// coarse distance, and only then by material. From the top: subshader 8 bits, batch 14, distance
// 10, material 8, first submesh 8, type key 16.
uint64_t MakeDepthSortKey(const RenderNode& node, int32_t materialInstanceID, int32_t subShader, float distance)
{
    uint32_t bits;
    // Copies the float's bit pattern so that its top ten bits (sign, exponent, one mantissa bit)
    // can serve as an integer. 1.0 gives 254, 1.5 gives 255 and 2.0 gives 256, so distances from
    // 1.0 up to 1.5 tie and the material decides. Negative distances come after the positive ones,
    // and within either sign the larger magnitude comes later.
    std::memcpy(&bits, &distance, 4);
    // Nodes outside a static batch share the largest value, 0x3FFF, which puts them behind the
    // batched nodes of the same subshader.
    const uint64_t batched = node.IsStaticBatched() ? (uint64_t(node.typeSortKey) & 0x3FFFu) : 0x3FFFu;
    // The lowest bit of the instance ID is dropped before eight bits are kept, so IDs 10 and 11
    // give the same field. Equal keys therefore do not prove equal materials, and the render job
    // compares the pointers itself.
    return (uint64_t(node.typeSortKey) & 0xFFFFu) | (uint64_t(node.staticBatchFirstSubMesh & 0xFFu) << 16) |
           (uint64_t((uint32_t(materialInstanceID) >> 1) & 0xFFu) << 24) | (uint64_t(bits >> 22) << 32) |
           (batched << 42) | (uint64_t(uint32_t(subShader) & 0xFFu) << 56);
}

bool DepthItemLess(const DepthItem& a, const DepthItem& b)
{
    if (a.sortKey != b.sortKey)
        return a.sortKey < b.sortKey;
    // The slot only separates items whose keys match. Two nodes with the same key and slot compare
    // as equal, so nothing may depend on their order.
    return a.materialSlot < b.materialSlot;
}

// The sorting fingerprint outranks the state key, so the explicit draw order holds even where it
// splits up items that share a material.
bool ReplacementItemLess(const ReplacementItem& a, const ReplacementItem& b)
{
    if (a.sortingFingerprint != b.sortingFingerprint)
        return a.sortingFingerprint < b.sortingFingerprint;
    if (a.sortKey != b.sortKey)
        return a.sortKey < b.sortKey;
    // Reversed on purpose of the comparison: among equal keys the item with the larger batchOrder
    // is drawn first.
    return a.batchOrder > b.batchOrder;
}

// One more job is allowed for each full 256 items, within the suggested number and never below
// one. With 4 suggested, 255 items give 1 job, 256 give 2 and 5000 give 4; a suggestion of 0 still
// gives 1.
uint32_t DepthPassJobCount(uint32_t itemCount, uint32_t suggestedJobs)
{
    return std::max(1u, std::min(suggestedJobs, itemCount / 256 + 1));
}

namespace
{
// Only the third row of the matrix is applied to the centre of the bounds, with no divide by w, so
// the matrix has to be affine. The sign is kept as the view matrix gives it.
float ViewZ(const Matrix4x4f& m, const RenderNode& node)
{
    const Vector3f c = node.worldAABB.GetCenter();
    return m.Get(2, 0) * c.x + m.Get(2, 1) * c.y + m.Get(2, 2) * c.z + m.Get(2, 3);
}

// Maps a material slot to a submesh of the mesh the node draws. Within a static batch, slots past
// the node's last submesh repeat that last one: with first submesh 5 and count 2, slot 3 gives 6.
// With a count of 0 the slot is added unclamped.
int32_t SubMeshOf(const RenderNode& node, int32_t slot)
{
    int32_t subMesh = slot;
    if (node.staticBatchSubMeshCount != 0 && subMesh >= int32_t(node.staticBatchSubMeshCount))
        subMesh = int32_t(node.staticBatchSubMeshCount) - 1;
    return int32_t(node.staticBatchFirstSubMesh) + subMesh;
}

// Appends at most one item, and silently none when the slot, material, shader, queue or pass rules
// the object out. The render job relies on the node index and slot having been checked here.
void AddDepthItem(const RenderNode& node, uint32_t nodeIndex, int32_t slot, float distance,
    const ReplacementPair& replacement, dynamic_array<DepthItem>& items)
{
    if (slot < 0 || slot >= node.materialCount)
        return;
    const RenderNodeMaterial& entry = node.materials[slot];
    const SharedMaterialData* material = entry.material;
    const Shader* own = material != nullptr ? material->shader : nullptr;
    if (own == nullptr || own->GetShaderImpl() == nullptr)
        return;
    const ShaderImpl& impl = *own->GetShaderImpl();
    // A custom queue of 0 or more on the node's material entry overrides the queue of the shader's
    // active subshader; a negative one means there is no override.
    const int32_t queue = entry.customRenderQueue >= 0 ? entry.customRenderQueue : impl.GetRenderQueue(impl.activeSubShaderIndex);
    if (queue > kOpaqueQueueLimit)
        return;
    const ReplacementShader pair{replacement.shader, replacement.tagNameID};
    // The subshader is chosen even without a replacement shader, in which case the object's own
    // shader is drawn. A negative index means that nothing matches and the object is left out.
    const int s = SelectReplacementSubShader(*own, pair, material);
    if (s < 0)
        return;
    const Shader* drawn = replacement.shader != nullptr ? replacement.shader : own;
    int passIndex = 0;
    // Depth is written by the shadow caster pass, so a shader without one in the chosen subshader
    // leaves no depth at all.
    if (drawn->GetShadowCasterPass(s, passIndex) == nullptr)
        return;
    DepthItem item;
    item.sortKey = MakeDepthSortKey(node, material->materialInstanceID, s, distance);
    item.nodeIndex = nodeIndex;
    item.subShaderIndex = s;
    item.shader = drawn;
    item.materialSlot = slot;
    items.push_back(item);
}

// Unlike the depth items there is no queue limit and no need for a shadow caster pass, so
// transparent objects are taken too. Without a replacement shader nothing is added.
void AddReplacementItem(const RenderNode& node, uint32_t nodeIndex, int32_t slot, float distance,
    const ReplacementPair& replacement, dynamic_array<ReplacementItem>& items)
{
    if (replacement.shader == nullptr || slot < 0 || slot >= node.materialCount)
        return;
    const SharedMaterialData* material = node.materials[slot].material;
    const Shader* own = material != nullptr ? material->shader : nullptr;
    if (own == nullptr)
        return;
    const ReplacementShader pair{replacement.shader, replacement.tagNameID};
    const int s = SelectReplacementSubShader(*own, pair, material);
    if (s < 0)
        return;
    ReplacementItem item;
    item.sortKey = MakeDepthSortKey(node, material->materialInstanceID, s, distance);
    item.nodeIndex = nodeIndex;
    item.subShaderIndex = s;
    item.shader = replacement.shader;
    item.materialSlot = slot;
    item.sortingFingerprint = node.sortingFingerprint;
    item.sortingGroup = node.sortingGroup;
    item.batchOrder = node.batchOrder;
    items.push_back(item);
}

uint32_t SceneNodeCount(const RenderNodeQueue& queue)
{
    // A filledCount of 0 is taken as not set and selects all nodes; any other value is capped at
    // the node count so that the index stays in range.
    return queue.filledCount != 0 ? std::min(queue.filledCount, queue.GetNodeCount()) : queue.GetNodeCount();
}

int Keyword(const char* name) { return GetGlobalKeywordMap().Find(name); }

// Turns off the instancing keywords in the job's context once its draws are done. A keyword the
// global map does not know has a negative index and is skipped.
void InstancingKeywordsOff(ShaderPassContext& context)
{
    for (const char* name : {"INSTANCING_ON", "PROCEDURAL_INSTANCING_ON"})
    {
        const int k = Keyword(name);
        if (k >= 0)
            context.keywords.Disable(k);
    }
}

// One render job of either pass: its share of the sorted items, drawn through
// the device the job is handed, with its own copy of the pass context.
struct DepthOrReplacementPassScratch : GfxDeviceAsyncCommand::ArgScratch
{
    // The context is copied when the scratch is made, so changes the caller makes to its own
    // context after scheduling do not reach the job.
    DepthOrReplacementPassScratch(const ShaderPassContext& context)
        : GfxDeviceAsyncCommand::ArgScratch(kMemTempJobAlloc), passContext(kMemTempJobAlloc, context)
    {
    }
    ShaderPassContext passContext;
};

// What the jobs of one call share; released once the device has run them.
template<class Item>
struct DepthOrReplacementPass : GfxDeviceAsyncCommand::Arg
{
    explicit DepthOrReplacementPass(SharedRendererScene& shared)
        : GfxDeviceAsyncCommand::Arg(kMemTempJobAlloc), sharedCullData(&shared), items(kMemTempJobAlloc)
    {
        // This reference keeps the render node queue alive after the entry point has returned,
        // while jobs still read nodes from it.
        sharedCullData->AddRef();
    }
    ~DepthOrReplacementPass() override
    {
        // The sort job works on the items of this object, so it must have ended before the members
        // are destroyed. The scene reference is given up only after that.
        CompleteJobFence(sortFence);
        sharedCullData->Release();
    }
    RenderNodeQueue& Queue() const { return sharedCullData->renderNodeQueue; }

    SharedRendererScene* sharedCullData;
    dynamic_array<Item> items;
    JobFence sortFence;
    Matrix4x4f worldToCamera;
    bool dynamicBatching = false;
};

struct DepthPass : DepthOrReplacementPass<DepthItem>
{
    using DepthOrReplacementPass<DepthItem>::DepthOrReplacementPass;
    // Replaced in NewDepthPass by the value of the current quality level; 1 is also the fallback
    // there.
    int32_t shadowProjection = 1;
    bool instancingAllowed = true;
};

struct ReplacementPass : DepthOrReplacementPass<ReplacementItem>
{
    using DepthOrReplacementPass<ReplacementItem>::DepthOrReplacementPass;
};

void SortDepthItemsJob(void* userData)
{
    // The user data must be the DepthPass pointer itself, as RunPassJobs passes it: the cast back
    // from void* does not adjust a pointer to a base class.
    dynamic_array<DepthItem>& items = static_cast<DepthPass*>(userData)->items;
    IntroSortRenderList(items.data(), items.data() + items.size(), &DepthItemLess);
}

void SortReplacementItemsJob(void* userData)
{
    dynamic_array<ReplacementItem>& items = static_cast<ReplacementPass*>(userData)->items;
    IntroSortRenderList(items.data(), items.data() + items.size(), &ReplacementItemLess);
}

// Walks its range of the sorted items and collects neighbours that share material, shader, pass
// and state into one batch. The batcher is flushed whenever one of these changes, which is why the
// sort order decides how many batches result.
void DepthPassRenderJob(GfxDeviceAsyncCommand::ArgScratch* argScratch, const GfxDeviceAsyncCommand::Arg* argument)
{
    DepthOrReplacementPassScratch& scratch = *static_cast<DepthOrReplacementPassScratch*>(argScratch);
    const DepthPass& pass = *static_cast<const DepthPass*>(argument);
    RenderNodeQueue& queue = pass.Queue();
    ShaderPassContext& passContext = scratch.passContext;
    GfxDevice& device = *scratch.device;
    device.BeginDebugGroup("DepthPass.Job");
    RenderNodeBatcher batcher;
    batcher.Init(device, queue, pass.dynamicBatching, pass.instancingAllowed, false);
    BuiltinShaderParamValues& builtins = device.GetBuiltinParamValuesForWrite();
    LodFadeCache lodFade;
    lodFade.Init(batcher, builtins);
    device.SetViewMatrix(pass.worldToCamera);
    // The copied context may still hold the bias of a light's shadow map. Zero keeps the caster
    // passes from shifting the depth by it.
    passContext.properties.SetVector(FastPropertyName("sedge_LightShadowBias"), Vector4f(0, 0, 0, 0), 0);
    SetShadowKeywords(passContext.keywords, 1, 1, pass.shadowProjection, 0, 1);
    const SharedMaterialData* lastMaterial = nullptr;
    const Shader* lastShader = nullptr;
    const ShaderPass* lastPass = nullptr;
    // No real state equals this value, since states use only bits 0 to 16, so the first item
    // always applies its pass.
    uint32_t lastState = 0xFFFFFFFFu;
    // The range is clamped to the list, so a share that reaches past the last item ends there.
    const uint32_t end = std::min(scratch.firstItem + scratch.itemCount, uint32_t(pass.items.size()));
    for (uint32_t i = scratch.firstItem; i < end; ++i)
    {
        const DepthItem& item = pass.items[i];
        const RenderNode& node = queue.GetNode(item.nodeIndex);
        SharedMaterialData* material = node.materials[item.materialSlot].material;
        int passIndex = 0;
        const ShaderPass* shaderPass = item.shader->GetShadowCasterPass(item.subShaderIndex, passIndex);
        if (material == nullptr || shaderPass == nullptr)
            continue;
        // Packs what must not be mixed in a batch: the subshader in the low 15 bits, mirroring,
        // which flips the triangle winding, in 0x8000, and LOD fade modes 2 and 3 in 0x10000.
        // Subshader 1 on a mirrored node with mode 2 gives 0x18001.
        const uint32_t state = (uint32_t(item.subShaderIndex) & 0x7FFFu) |
                               ((node.transformType & kTransformMirrored) ? 0x8000u : 0u) |
                               ((node.lodFadeMode == 2 || node.lodFadeMode == 3) ? 0x10000u : 0u);
        const int32_t subMesh = SubMeshOf(node, item.materialSlot);
        lodFade.Set(node.lodFade, node.lodFadeMode);
        bool fresh = material != lastMaterial || item.shader != lastShader || shaderPass != lastPass || state != lastState;
        if (!fresh)
        {
            // Nodes with the same material can still differ in their property sheets or batch
            // flag. This check runs only when the cheaper comparisons have found no change.
            RenderNodePropertySheetEntry entry = {};
            entry.sheet = node.GetPropertySheet(subMesh);
            entry.contentHash = node.GetPropertySheetKey(subMesh);
            entry.layoutHash = node.propertySheetLayoutHash;
            fresh = CheckBatchStateChange(batcher, entry, node.batchFlag) != 0;
        }
        if (fresh)
        {
            // The nodes collected so far belong to the previous pass, so they must be drawn before
            // the new one is applied.
            batcher.Flush();
            lastMaterial = material;
            lastShader = item.shader;
            lastPass = shaderPass;
            lastState = state;
            // Has to come before ApplyMaterialPass, which is given this context and its keywords.
            SetLodCrossFadeFlag(passContext, (state & 0x10000u) != 0);
            batcher.ApplyMaterialPass(passContext, *material, *const_cast<Shader*>(item.shader),
                *const_cast<ShaderPass*>(shaderPass), node.batchFlag, false);
        }
        batcher.AddNode(item.nodeIndex, subMesh);
    }
    // The loop flushes only on a change of state, so the last batch is still waiting here.
    batcher.Flush();
    InstancingKeywordsOff(passContext);
    SetLodCrossFadeFlag(passContext, false);
    device.EndDebugGroup("DepthPass.Job");
}

// Draws item by item without comparing against the previous item. All passes of an object's
// subshader run in order before the next object starts, which keeps the sorted order intact for
// shaders with several passes.
void ReplacementPassRenderJob(GfxDeviceAsyncCommand::ArgScratch* argScratch, const GfxDeviceAsyncCommand::Arg* argument)
{
    DepthOrReplacementPassScratch& scratch = *static_cast<DepthOrReplacementPassScratch*>(argScratch);
    const ReplacementPass& pass = *static_cast<const ReplacementPass*>(argument);
    RenderNodeQueue& queue = pass.Queue();
    ShaderPassContext& passContext = scratch.passContext;
    GfxDevice& device = *scratch.device;
    device.BeginDebugGroup("ReplacementPass.Job");
    RenderNodeBatcher batcher;
    batcher.Init(device, queue, pass.dynamicBatching, true, false);
    device.SetViewMatrix(pass.worldToCamera);
    BuiltinShaderParamValues& builtins = device.GetBuiltinParamValuesForWrite();
    const uint32_t end = std::min(scratch.firstItem + scratch.itemCount, uint32_t(pass.items.size()));
    for (uint32_t i = scratch.firstItem; i < end; ++i)
    {
        const ReplacementItem& item = pass.items[i];
        const RenderNode& node = queue.GetNode(item.nodeIndex);
        SharedMaterialData* material = node.materials[item.materialSlot].material;
        const ShaderImpl* impl = item.shader->GetShaderImpl();
        // The item list was built without looking at the replacement shader's implementation or
        // its number of subshaders, so both are checked before indexing.
        if (material == nullptr || impl == nullptr || item.subShaderIndex < 0 ||
            size_t(item.subShaderIndex) >= impl->subShaders.size())
            continue;
        SetLodFadeDirect(builtins, passContext, node.lodFade, node.lodFadeMode);
        SubShader& sub = const_cast<ShaderImpl*>(impl)->subShaders[size_t(item.subShaderIndex)];
        for (ShaderPass& shaderPass : sub.passes)
            batcher.ApplyPassForNode(passContext, *material, *const_cast<Shader*>(item.shader), shaderPass, item.nodeIndex,
                SubMeshOf(node, item.materialSlot));
    }
    InstancingKeywordsOff(passContext);
    SetLodCrossFadeFlag(passContext, false);
    device.EndDebugGroup("ReplacementPass.Job");
}

// Sorts the items in a job, then hands the device one scratch per render job
// (min(suggested, n / 256 + 1) jobs of n / jobs items, the last taking the rest),
// to run after the sort; the scratches and the pass are released behind them.
template<class Pass>
void RunPassJobs(Pass* pass, JobFunc sort, GfxDeviceAsyncCommand::Function job, const ShaderPassContext& passContext)
{
    GfxDevice& device = MainGfxDevice();
    const uint32_t n = uint32_t(pass->items.size());
    // With no items no job is started, but the pass already holds a scene reference, so it still
    // has to be released.
    if (n == 0)
    {
        device.ReleaseAsyncCommandArg(pass);
        return;
    }
    ScheduleJob(pass->sortFence, sort, pass);
    // The count from the device is signed: without the lower bound, -1 would turn into a huge
    // unsigned suggestion. As jobs never exceed n / 256 + 1, the share n / jobs is at least one
    // item; 1000 items in 3 jobs give 333 each, and the last takes 334.
    const uint32_t jobs = DepthPassJobCount(n, uint32_t(std::max(1, device.GetRenderJobCount(int32_t(n)))));
    GfxDeviceAsyncCommand::ArgScratch* stackScratches[249];
    // The stack array covers up to 249 jobs; more than that takes at least 63744 items and uses a
    // temporary allocation, freed at the end.
    GfxDeviceAsyncCommand::ArgScratch** scratches = jobs <= 249 ? stackScratches
        : static_cast<GfxDeviceAsyncCommand::ArgScratch**>(SEDGE_MALLOC(kMemTempAlloc, sizeof(void*) * jobs));
    for (uint32_t j = 0; j < jobs; ++j)
        scratches[j] = SEDGE_NEW(DepthOrReplacementPassScratch, kMemTempJobAlloc)(passContext);
    // The sort fence goes along with the jobs because they read the items in sorted order, while
    // the sort may still be running at this point.
    device.ExecuteAsyncRenderJobs(scratches, jobs, job, pass, 0, n, &pass->sortFence, n / jobs);
    for (uint32_t j = 0; j < jobs; ++j)
        device.ReleaseAsyncCommandArg(scratches[j]);
    // Released through the device rather than deleted, since queued jobs may still use it. The
    // pass must not be touched by the caller after this.
    device.ReleaseAsyncCommandArg(pass);
    if (scratches != stackScratches)
        SEDGE_FREE(kMemTempAlloc, scratches);
}

// Without build settings dynamic batching counts as off.
bool DynamicBatchingOn()
{
    const BuildSettings* settings = GetBuildSettings();
    return settings != nullptr && settings->enableDynamicBatching;
}


int32_t CurrentShadowProjection()
{
    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    // Settings that are not loaded, or that have no levels, give projection 1 instead of reading a
    // current level that does not exist.
    return quality != nullptr && !quality->GetLevels().empty() ? quality->GetCurrent().shadowProjection : 1;
}
}

// Appends in list order and sorts nothing; the key uses the distance already stored in each
// object. The list may end up shorter than the reserved size, as unsuitable objects are dropped.
void BuildDepthItemsForObjects(const RenderNodeQueue& queue, const dynamic_array<RenderObject>& objects,
    const ReplacementPair& replacement, dynamic_array<DepthItem>& items)
{
    items.reserve(objects.size());
    for (const RenderObject& object : objects)
        AddDepthItem(queue.GetNode(object.nodeIndex), object.nodeIndex, object.MaterialSlot(), object.sortDistance,
            replacement, items);
}

void BuildDepthItemsForQueue(const RenderNodeQueue& queue, const Matrix4x4f& worldToCamera,
    const ReplacementPair& replacement, dynamic_array<DepthItem>& items)
{
    const uint32_t count = SceneNodeCount(queue);
    items.reserve(count);
    for (uint32_t n = 0; n < count; ++n)
    {
        const RenderNode& node = queue.GetNode(n);
        // A node is left out only when both bits of 0xC0 are set; 0x40 or 0x80 alone keeps it.
        if ((node.rendererFlags & 0xC0u) == 0xC0u || node.materialCount <= 0)
            continue;
        // Measured once per node, so all its material slots get the same distance bits. The
        // reserve above counts nodes, so nodes with several materials can make the list grow past
        // it.
        const float z = ViewZ(worldToCamera, node);
        for (int32_t slot = 0; slot < node.materialCount; ++slot)
            AddDepthItem(node, n, slot, z, replacement, items);
    }
}

void BuildReplacementItemsForObjects(const RenderNodeQueue& queue, const dynamic_array<RenderObject>& objects,
    const ReplacementPair& replacement, dynamic_array<ReplacementItem>& items)
{
    items.reserve(objects.size());
    for (const RenderObject& object : objects)
        AddReplacementItem(queue.GetNode(object.nodeIndex), object.nodeIndex, object.MaterialSlot(), object.sortDistance,
            replacement, items);
}

// Takes each material slot of every counted node, without the renderer flag test that the depth
// version makes.
void BuildReplacementItemsForQueue(const RenderNodeQueue& queue, const Matrix4x4f& worldToCamera,
    const ReplacementPair& replacement, dynamic_array<ReplacementItem>& items)
{
    const uint32_t count = SceneNodeCount(queue);
    items.reserve(count);
    for (uint32_t n = 0; n < count; ++n)
    {
        const RenderNode& node = queue.GetNode(n);
        const float z = ViewZ(worldToCamera, node);
        for (int32_t slot = 0; slot < node.materialCount; ++slot)
            AddReplacementItem(node, n, slot, z, replacement, items);
    }
}


namespace
{
DepthPass* NewDepthPass(SharedRendererScene& sharedCullData, const Matrix4x4f& worldToCamera, uint32_t flags)
{
    DepthPass* pass = SEDGE_NEW(DepthPass, kMemTempJobAlloc)(sharedCullData);
    pass->worldToCamera = worldToCamera;
    pass->shadowProjection = CurrentShadowProjection();
    // Bit 0 of the flags turns dynamic batching off for this pass, even when the build settings
    // allow it; the other bits are not read.
    pass->dynamicBatching = DynamicBatchingOn() && (flags & 1u) == 0;
    return pass;
}

// The returned pass already owns a scene reference, so it must go to RunPassJobs, which releases
// it on every path.
ReplacementPass* NewReplacementPass(SharedRendererScene& sharedCullData, const Matrix4x4f& worldToCamera)
{
    ReplacementPass* pass = SEDGE_NEW(ReplacementPass, kMemTempJobAlloc)(sharedCullData);
    pass->worldToCamera = worldToCamera;
    pass->dynamicBatching = DynamicBatchingOn();
    return pass;
}
} // namespace

void RenderDepthPassForObjects(const dynamic_array<RenderObject>& renderObjects, SharedRendererScene& sharedCullData,
    const Matrix4x4f& worldToCamera, const ReplacementPair& replacementPair, uint32_t flags,
    ShaderPassContext& passContext)
{
    // Leaves before anything is allocated, so there is nothing to release; RunPassJobs needs the
    // main device even for an empty pass.
    if (renderObjects.empty() || !HasMainGfxDevice())
        return;
    DepthPass* pass = NewDepthPass(sharedCullData, worldToCamera, flags);
    BuildDepthItemsForObjects(pass->Queue(), renderObjects, replacementPair, pass->items);
    RunPassJobs(pass, &SortDepthItemsJob, &DepthPassRenderJob, passContext);
}

void RenderDepthPassForQueue(SharedRendererScene& sharedCullData, const Matrix4x4f& worldToCamera,
    const ReplacementPair& replacementPair, uint32_t flags, ShaderPassContext& passContext)
{
    if (SceneNodeCount(sharedCullData.renderNodeQueue) == 0 || !HasMainGfxDevice())
        return;
    DepthPass* pass = NewDepthPass(sharedCullData, worldToCamera, flags);
    // The items are complete before the sort is scheduled, so the list is not appended to while a
    // job works on it.
    BuildDepthItemsForQueue(pass->Queue(), worldToCamera, replacementPair, pass->items);
    RunPassJobs(pass, &SortDepthItemsJob, &DepthPassRenderJob, passContext);
}

void RenderReplacementPassForObjects(const dynamic_array<RenderObject>& renderObjects,
    SharedRendererScene& sharedCullData, const Matrix4x4f& worldToCamera, const Shader* replacementShader,
    const char* tagName, ShaderPassContext& passContext)
{
    if (renderObjects.empty() || !HasMainGfxDevice())
        return;
    // The tag name is resolved to its ID once here, and the subshader choice for each object then
    // works with the ID.
    const ReplacementPair pair{replacementShader, ShaderTags::GetTagID(tagName)};
    ReplacementPass* pass = NewReplacementPass(sharedCullData, worldToCamera);
    BuildReplacementItemsForObjects(pass->Queue(), renderObjects, pair, pass->items);
    RunPassJobs(pass, &SortReplacementItemsJob, &ReplacementPassRenderJob, passContext);
}

void RenderReplacementPassForQueue(SharedRendererScene& sharedCullData, const Matrix4x4f& worldToCamera,
    const Shader* replacementShader, const char* tagName, ShaderPassContext& passContext)
{
    if (SceneNodeCount(sharedCullData.renderNodeQueue) == 0 || !HasMainGfxDevice())
        return;
    const ReplacementPair pair{replacementShader, ShaderTags::GetTagID(tagName)};
    ReplacementPass* pass = NewReplacementPass(sharedCullData, worldToCamera);
    BuildReplacementItemsForQueue(pass->Queue(), worldToCamera, pair, pass->items);
    RunPassJobs(pass, &SortReplacementItemsJob, &ReplacementPassRenderJob, passContext);
}

namespace
{
// By instance ID: a material destroyed by a scene unload is made again.
int32_t s_CombineDepthNormals = 0;
}

// Returns null when the shader, the material, a current camera stack, the device or the texture is
// missing. On success the texture is left as the active target and bound for later shaders.
RenderTexture* CombineDepthNormalsTexture()
{
    Material* material = s_CombineDepthNormals != 0
        ? dynamic_cast<Material*>(Object::IDToPointer(s_CombineDepthNormals)) : nullptr;
    if (material == nullptr)
    {
        Shader* shader = GetScriptMapper().FindShader("Hidden/Internal-CombineDepthNormals");
        if (shader == nullptr)
            return nullptr;
        material = Material::CreateMaterial(shader, 61);
        // An ID of 0 stands for no material, so a failed creation is tried again on the next call.
        s_CombineDepthNormals = material != nullptr ? material->GetInstanceID() : 0;
    }
    RenderManager* manager = GetRenderManagerPtr();
    CameraStackRenderingState* stack = manager != nullptr ? manager->GetCurrentRenderStack() : nullptr;
    if (stack == nullptr || material == nullptr || !HasMainGfxDevice())
        return nullptr;
    RenderTexture* texture = stack->GetOrCreateTemporaryBuiltin(4, -1, -1, 0, 8, 0, 0, 1);
    if (texture == nullptr)
        return nullptr;
    // The normals are in world space: the camera's view turns them as the forward path draws them.
    if (Camera* camera = manager->GetCurrentCamera())
        material->SetMatrix(FastPropertyName("_CombineWorldToCamera"), camera->GetWorldToCameraMatrix());
    texture->SetName("Camera DepthNormals");
    // Nearest filtering returns a texel as it was written, instead of blending the depth and
    // normals of neighbouring surfaces.
    texture->GetSettings().m_FilterMode = kTexFilterNearest;
    texture->ApplySettings();
    // The texture must be the active target before the clear, which acts on whatever is bound.
    RenderTexture::SetActive(texture, 0, -1, 0);
    const float clear[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    MainGfxDevice().Clear(kGfxClearAll, clear, 1.0f, 0);
    ShaderPassContext& context = *GlobalShaderPassContext;
    ImageFilters::BlitMaterial(context, nullptr, texture, 0, *material, 0, 0, -1, Vector2f(1.0f, 1.0f),
        Vector2f(0.0f, 0.0f));
    // Both names get the same texture in the global pass context, so shaders that use either one
    // read this result.
    for (const char* name : {"_CameraDepthNormalsTexture", "_LastCameraDepthNormalsTexture"})
        context.properties.SetTextureID(FastPropertyName(name), texture->GetTextureID(), 2, 0);
    return texture;
}

void ClearCombineDepthNormalsMaterial()
{
    // Only the ID is forgotten and the material object is not destroyed here; the next call to
    // CombineDepthNormalsTexture makes a new one.
    s_CombineDepthNormals = 0;
}
