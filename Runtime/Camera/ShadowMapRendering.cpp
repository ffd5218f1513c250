/*
 * Draws the shadow map of one light into a temporary texture and publishes the values that shaders
 * need to sample it. Caster nodes are first collected into a draw list that holds their caster
 * passes and split masks. RenderShadowMap then waits for the preparation job, sets the per-light
 * state and walks through the cube faces, cascade tiles or the spot view. Each view shares its
 * casters out over render jobs, and each job sorts its own slice by state and feeds it to a
 * batcher. Views, bias and keywords travel through the device and the shader context, so they must
 * be set before a split's jobs are made, because the jobs copy the context.
 */
#include "Runtime/Camera/ShadowMapRendering.h"

#include "Runtime/Graphics/CommandBuffer/RenderingEvents.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Runtime/Camera/PerLightShaderState.h"
#include "Runtime/Camera/RenderLoops/PerObjectShaderState.h"
#include "Runtime/Camera/RenderLoops/RenderLoopBatching.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/ShadowMapPreparation.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Camera/ShadowsForRenderLoops.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Billboard/BillboardShaderParams.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Keywords/ShaderKeywordMap.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/SharedMaterialData.h"

namespace
{
// The index starts at -1, so a name the lookup does not fill in gives a slot that SetVector and
// GetVector ignore.
int VectorSlot(const char* name)
{
    int index = -1;
    GetBuiltinVectorPropertyIndex(name, index);
    return index;
}

int MatrixSlot(const char* name)
{
    int index = -1;
    GetBuiltinMatrixPropertyIndex(name, index);
    return index;
}

void SetVector(GfxDevice& device, int index, const Vector4f& value)
{
    // An unresolved slot is dropped silently; without the range check it would write outside the
    // value array.
    if (index < 0 || index >= BuiltinShaderParamValues::kVectorCount)
        return;
    BuiltinShaderParamValues& values = device.GetBuiltinParamValuesForWrite();
    values.vectors[index] = value;
    // Marks the block as changed; a write to the array alone would not record that.
    values.dirty = 1;
}

void SetMatrix(GfxDevice& device, int index, const Matrix4x4f& value)
{
    if (index < 0 || index >= BuiltinShaderParamValues::kMatrixCount)
        return;
    BuiltinShaderParamValues& values = device.GetBuiltinParamValuesForWrite();
    values.matrices[index] = value;
    values.dirty = 1;
}

// Reads through the writable block but leaves the dirty flag alone, since nothing changes. An
// unresolved slot reads as zero.
Vector4f GetVector(GfxDevice& device, int index)
{
    if (index < 0 || index >= BuiltinShaderParamValues::kVectorCount)
        return Vector4f(0, 0, 0, 0);
    return device.GetBuiltinParamValuesForWrite().vectors[index];
}

// Built-in parameter slots, looked up by name when the object is built, so drawing works with
// plain indices.
struct Slots
{
    int lightPos = VectorSlot("_WorldSpaceLightPos0");
    int positionRange = VectorSlot("_LightPositionRange");
    int projectionParams = VectorSlot("_LightProjectionParams");
    int shadowBias = VectorSlot("sedge_LightShadowBias");
    int splitsNear = VectorSlot("_LightSplitsNear");
    int splitsFar = VectorSlot("_LightSplitsFar");
    int spheres[4] = {VectorSlot("sedge_ShadowSplitSpheres0"), VectorSlot("sedge_ShadowSplitSpheres1"),
        VectorSlot("sedge_ShadowSplitSpheres2"), VectorSlot("sedge_ShadowSplitSpheres3")};
    int sqRadii = VectorSlot("sedge_ShadowSplitSqRadii");
    int cascadeScales = VectorSlot("sedge_ShadowCascadeScales");
    int worldTransformParams = VectorSlot("sedge_WorldTransformParams");
    int worldToShadow[4] = {MatrixSlot("sedge_WorldToShadow0"), MatrixSlot("sedge_WorldToShadow1"),
        MatrixSlot("sedge_WorldToShadow2"), MatrixSlot("sedge_WorldToShadow3")};
};

const Slots& GetSlots()
{
    // Built on the first call and kept, so the built-in names must be resolvable by then. C++
    // guarantees that concurrent first calls build it once.
    static const Slots slots;
    return slots;
}

int Keyword(const char* name) { return GetGlobalKeywordMap().Find(name); }

// A name the keyword map does not know gives a negative index and is skipped, so callers need not
// check first.
void SetKeyword(ShaderPassContext& context, const char* name, bool on)
{
    const int k = Keyword(name);
    if (k < 0)
        return;
    if (on)
        context.keywords.Enable(k);
    else
        context.keywords.Disable(k);
}

// Bits 6 and 7 of the flags hold a two-bit mode, and 2 means two-sided: flags 0x80 give 2, flags
// 0xC0 give 3 and do not count.
bool IsTwoSided(const RenderNode& node) { return ((node.rendererFlags >> 6) & 3u) == 2u; }

// Trails, lines and particle systems draw without normal bias.
bool IsParticleGroup(const RenderNode& node) { return node.nodeKind >= 5 && node.nodeKind <= 7; }

// The part of a sort key that forces a new batch when it changes: mirrored transform, material and
// two-sidedness. The bits below (depth, sub mesh, type) influence order only.
const uint64_t kStateBits = ~((uint64_t(1) << 39) - 1);  // bits 39-63

bool IsClipDepthMinusOneToOne() { return GetGraphicsCaps().openGLDepthRange; }

// The combined matrix is refreshed last because it depends on both matrices set before it.
void SetViewAndProjection(GfxDevice& device, const Matrix4x4f& view, const Matrix4x4f& projection)
{
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(view);
    device.UpdateViewProjectionMatrix();
}

// Writes keywords into the context as well as built-in values, so it has to run before
// DrawShadowSplit copies the context for its jobs.
void BillboardFromView(GfxDevice& device, ShaderPassContext& context, const Matrix4x4f& view, const Vector3f& position)
{
    SetBillboardShaderParams(context.keywords, device.GetBuiltinParamValuesForWrite(), false, view, position);
}

// Colour is cleared to white along with depth 1, so a map that keeps depth in a colour format also
// starts at its largest value.
void ClearMap(GfxDevice& device)
{
    const float white[4] = {1, 1, 1, 1};
    device.Clear(kGfxClearAll, white, 1.0f, 0);
}

// World points go through the view first, then the projection. The product is used for the depth
// part of the sort keys.
Matrix4x4f SplitViewProjection(const Matrix4x4f& projection, const Matrix4x4f& view) { return projection * view; }
} // namespace

// Appends one pass entry for each material slot whose shader has a shadow caster pass, then one
// caster range covering those entries. A node that yields no entry adds no caster and returns
// false. The casters and splitMasks arrays grow together and must stay parallel, since drawing
// reads both with the same index.
bool CollectShadowCasterPasses(const RenderNodeQueue& queue, uint32_t nodeIndex, uint8_t splitMask,
    ShadowCasterDrawList& list)
{
    if (nodeIndex >= queue.GetNodeCount())
        return false;
    const RenderNode& node = queue.GetNode(nodeIndex);
    ShadowCasterRange range;
    range.nodeIndex = nodeIndex;
    // The range is half open, [firstPass, endPass), and starts out empty at the current end of the
    // list.
    range.firstPass = range.endPass = uint32_t(list.passes.size());
    for (int32_t slot = 0; slot < node.materialCount; ++slot)
    {
        SharedMaterialData* material = node.materials[slot].material;
        Shader* shader = material != nullptr ? material->shader : nullptr;
        // Slots without a material, shader or shader implementation cast nothing, but the node's
        // other slots still count.
        if (shader == nullptr || shader->GetShaderImpl() == nullptr)
            continue;
        const int32_t subShader = shader->GetShaderImpl()->activeSubShaderIndex;
        int passIndex = 0;
        if (shader->GetShadowCasterPass(subShader, passIndex) == nullptr)
            continue;
        ShadowCasterPassEntry entry;
        entry.material = material;
        entry.shader = shader;
        entry.subShaderIndex = subShader;
        int32_t subMesh = slot;
        // A batched node may have more materials than sub meshes; the extra slots then draw the
        // last one again. With 2 sub meshes starting at 10 and 3 materials, slots 0, 1 and 2 give
        // sub meshes 10, 11 and 11.
        if (node.IsStaticBatched() && subMesh >= int32_t(node.staticBatchSubMeshCount))
            subMesh = int32_t(node.staticBatchSubMeshCount) - 1;
        entry.subMesh = int32_t(node.staticBatchFirstSubMesh) + subMesh;
        list.passes.push_back(entry);
    }
    range.endPass = uint32_t(list.passes.size());
    if (range.endPass == range.firstPass)
        return false;
    list.casters.push_back(range);
    list.splitMasks.push_back(splitMask);
    return true;
}

// Packs the draw order into 64 bits, the most expensive changes highest: bit 63 two-sided, bits
// 40-61 material, bit 39 mirrored, bits 24-38 node type. Below that, a static batch has its first
// sub mesh, and other nodes have the sub mesh in bits 16-23 and depth in bits 0-13.
// RenderShadowCasters reads bits 39 and 63 back, so the layout must change in both places.
uint64_t MakeShadowCasterSortKey(const RenderNode& node, const ShadowCasterPassEntry& entry,
    const Matrix4x4f& splitViewProjection)
{
    uint64_t key = 0;
    if (node.IsStaticBatched())
        key |= uint64_t(node.staticBatchFirstSubMesh);
    else
    {
        const Vector3f c = node.worldAABB.GetCenter();
        const Matrix4x4f& m = splitViewProjection;
        const float z = m.Get(2, 0) * c.x + m.Get(2, 1) * c.y + m.Get(2, 2) * c.z + m.Get(2, 3);
        const float w = m.Get(3, 0) * c.x + m.Get(3, 1) * c.y + m.Get(3, 2) * c.z + m.Get(3, 3);
        // A zero w would divide by zero, so such a centre sorts at depth 0.
        float depth = w != 0.0f ? z / w : 0.0f;
        // A NaN or infinite depth, for instance from broken bounds, becomes 0, because converting
        // it to an integer would be undefined.
        depth = std::isfinite(depth) ? std::min(std::max(depth, 0.0f), 1.0f) : 0.0f;
        // Depth 0 to 1 maps to 14 bits: 0.5 gives 8191 and 1.0 gives 16383, so the value cannot
        // spill into the sub mesh bits.
        key |= uint64_t(uint32_t(depth * 16383.0f)) & 0x3FFFu;
        key |= (uint64_t(uint32_t(entry.subMesh)) & 0xFFu) << 16;
    }
    key |= (uint64_t(node.typeSortKey) & 0x7FFFu) << 24;
    key |= uint64_t((node.transformType & kTransformMirrored) != 0 ? 1 : 0) << 39;
    const uint32_t materialValue = entry.material != nullptr ? uint32_t(entry.material->materialInstanceID) : 0u;
    key |= (uint64_t(materialValue) & 0x3FFFFFu) << 40;
    key |= uint64_t(IsTwoSided(node) ? 1 : 0) << 63;
    return key;
}

// The sort is not stable, so casters with equal keys may come out in either order.
void SortShadowCasterKeys(ShadowCasterSortKey* keys, int32_t count)
{
    std::sort(keys, keys + count, [](const ShadowCasterSortKey& a, const ShadowCasterSortKey& b) { return a.key < b.key; });
}

// Each render job gets its own pass context built from the caller's, so keyword changes made while
// drawing stay within that job.
ShadowMapJobHeaderScratch::ShadowMapJobHeaderScratch(const ShaderPassContext& context)
    : GfxDeviceAsyncCommand::ArgScratch(kMemTempJobAlloc), passContext(kMemTempJobAlloc, context)
{
}

// Keys refer to passes by their index in the list, so the list must not change until the keys have
// been drawn. The loop also stops at the end of the list, which keeps a stale range from reading
// past it.
void AddShadowCasterSortKeys(const RenderNode& node, uint32_t nodeIndex, const ShadowCasterRange& range,
    const ShadowCasterDrawList& list, const Matrix4x4f& splitViewProjection, dynamic_array<ShadowCasterSortKey>& keys)
{
    for (uint32_t p = range.firstPass; p < range.endPass && p < list.passes.size(); ++p)
        if (list.passes[p].shader != nullptr && list.passes[p].material != nullptr)
            keys.push_back(ShadowCasterSortKey{MakeShadowCasterSortKey(node, list.passes[p], splitViewProjection),
                int32_t(nodeIndex), int32_t(p)});
}

// Draws the casters of one split: filters them by mask, sorts their passes by state and starts a
// new batch whenever state changes. The view, projection and caster bias of the split must already
// be set on the device. The casters and splitMasks arguments may be a slice of the list, while
// pass indices still refer to the whole list.
void RenderShadowCasters(GfxDevice& device, int32_t split, const Matrix4x4f& splitViewProjection,
    ShaderPassContext& context, const ShadowCasterRange* casters, const uint8_t* splitMasks, int32_t casterCount,
    const ShadowCasterDrawList& list, RenderNodeQueue& queue, bool dynamicBatching)
{
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();

    dynamic_array<ShadowCasterSortKey> keys(kMemTempAlloc);
    keys.reserve(list.passes.size());
    // One mask bit for each split or cube face: split 2 tests bit value 4.
    const uint8_t bit = uint8_t(1u << (split & 7));
    for (int32_t i = 0; i < casterCount; ++i)
    {
        // Without a mask array, each caster draws into the split.
        if (splitMasks != nullptr && (splitMasks[i] & bit) == 0)
            continue;
        const ShadowCasterRange& range = casters[i];
        if (range.nodeIndex >= queue.GetNodeCount())
            continue;
        AddShadowCasterSortKeys(queue.GetNode(range.nodeIndex), range.nodeIndex, range, list, splitViewProjection, keys);
    }
    SortShadowCasterKeys(keys.data(), int32_t(keys.size()));
    // Leaves before any device state has been changed, so there is nothing to put back.
    if (keys.empty())
        return;

    const Slots& slots = GetSlots();
    BuiltinShaderParamValues& builtins = device.GetBuiltinParamValuesForWrite();
    float savedBias = 0.0f, savedSlope = 0.0f;
    device.GetGlobalDepthBias(savedBias, savedSlope);
    device.SetGlobalDepthBias(1.0f, 1.0f);
    SetLodFadeDirect(builtins, context, 0, 0);
    RenderNodeBatcher batcher;
    batcher.Init(device, queue, dynamicBatching, true, false);
    LodFadeCache lodFade;
    lodFade.Init(batcher, builtins);
    // The split's bias as the caller set it. It is read once here, because the loop overwrites the
    // slot when it switches between particle and other groups.
    const Vector4f biasB = GetVector(device, slots.shadowBias);
    // The same bias with z, the normal bias of directional lights, set to zero: (0.001, 1, 0.02,
    // 0) becomes (0.001, 1, 0, 0).
    const Vector4f biasA(biasB.x, biasB.y, 0.0f, biasB.w);

    bool first = true;
    uint64_t lastState = 0;
    bool lastGroup = false, lastCrossFade = false;
    // Neither of the two modes used below (0 and -1), so the first batch sets the cull mode
    // whatever the device had before.
    int32_t forcedCull = -2;  // nothing set yet
    for (const ShadowCasterSortKey& k : keys)
    {
        const RenderNode& node = queue.GetNode(uint32_t(k.nodeIndex));
        const ShadowCasterPassEntry& entry = list.passes[size_t(k.passIndex)];
        lodFade.Set(node.lodFade, node.lodFadeMode);
        const bool crossFade = node.lodFadeMode == 2 || node.lodFadeMode == 3;
        const bool group = IsParticleGroup(node);
        const uint64_t state = k.key & kStateBits;
        // The group and the cross-fade are not part of the sort key, so neighbours with equal
        // state bits are compared on them separately.
        bool brk = first || state != lastState || group != lastGroup || crossFade != lastCrossFade;
        if (!brk)
        {
            // Nodes that share all state above can still differ in their property sheets, and then
            // they cannot go into one batch either.
            RenderNodePropertySheetEntry sheet = {};
            sheet.sheet = node.GetPropertySheet(entry.subMesh);
            sheet.contentHash = node.GetPropertySheetKey(entry.subMesh);
            sheet.layoutHash = node.propertySheetLayoutHash;
            brk = CheckBatchStateChange(batcher, sheet, node.batchFlag) != 0;
        }
        if (brk)
        {
            // The nodes gathered so far must be drawn before the changes below, or they would pick
            // up the next batch's bias, culling and material.
            batcher.Flush();
            if (first || group != lastGroup)
                SetVector(device, slots.shadowBias, group ? biasA : biasB);
            SetLodCrossFadeFlag(context, crossFade);
            Vector4f params = GetVector(device, slots.worldTransformParams);
            // Mirrored transforms reverse the winding, which shaders learn from w; x, y and z keep
            // their values.
            params.w = (k.key >> 39) & 1u ? -1.0f : 1.0f;
            SetVector(device, slots.worldTransformParams, params);
            // Two-sided casters force cull mode 0. The others use -1, the value also set when
            // drawing is finished.
            const int32_t cull = (k.key >> 63) != 0 ? 0 : -1;
            if (cull != forcedCull)
            {
                device.SetForceCullMode(cull);
                forcedCull = cull;
            }
            int passIndex = 0;
            // Entries keep the sub shader but not the pass, so it is looked up again, the same way
            // CollectShadowCasterPasses found it.
            const ShaderPass* pass = entry.shader->GetShadowCasterPass(entry.subShaderIndex, passIndex);
            if (pass != nullptr)
                batcher.ApplyMaterialPass(context, *entry.material, *entry.shader, *const_cast<ShaderPass*>(pass),
                    node.batchFlag, false);
            first = false;
            lastState = state;
            lastGroup = group;
            lastCrossFade = crossFade;
        }
        batcher.AddNode(uint32_t(k.nodeIndex), entry.subMesh);
    }
    // The last batch has no state change after it that would flush it.
    batcher.Flush();
    // Leaves the context without instancing and cross-fade keywords, whichever the last batch
    // used.
    SetKeyword(context, "INSTANCING_ON", false);
    SetKeyword(context, "PROCEDURAL_INSTANCING_ON", false);
    SetLodCrossFadeFlag(context, false);
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
    device.SetGlobalDepthBias(0.0f, 0.0f);
    device.SetForceCullMode(-1);
}

// Depth mode 2 is kept for renderers whose bit is set in the mask and falls back to 1 for the
// rest; other modes pass through. Renderer 13 keeps 2, renderer 3 gets 1. The range test comes
// first because shifting by a negative or too large number is undefined.
int32_t ResolveShadowMapDepthMode(int32_t depthMode, int32_t renderer)
{
    if (depthMode != 2)
        return depthMode;
    const bool supported = renderer >= 0 && renderer < 24 && ((0xC52004u >> renderer) & 1u) != 0;
    return supported ? 2 : 1;
}

namespace
{
// The light's command buffers of one event, for the passes in passMask.
void RaiseLightEvent(const ShadowMapJobHeader& header, int32_t event, uint32_t passMask, ShaderPassContext& context,
    RenderNodeQueue& queue)
{
    if (header.light == nullptr)
        return;
    // The marker names are fetched once, on the first call, and reused for each light.
    static const char* const kMarkers[kLightEventCount] = {GetLightEventMarkerName(0), GetLightEventMarkerName(1),
        GetLightEventMarkerName(2), GetLightEventMarkerName(3), GetLightEventMarkerName(4), GetLightEventMarkerName(5)};
    header.light->GetEvents().ExecuteCommandBuffers(event, passMask, context, &queue, kMarkers,
        header.light->m_LightInstanceID);
}
}

namespace
{
// What the render jobs of one map share.
struct ShadowRenderJobData : GfxDeviceAsyncCommand::Arg
{
    ShadowRenderJobData(const ShadowMapJobHeader& header_, const ShadowCasterDrawList& list_, RenderNodeQueue& queue_)
        : GfxDeviceAsyncCommand::Arg(kMemTempJobAlloc), header(&header_), list(&list_), queue(&queue_)
    {
    }
    const ShadowMapJobHeader* header;
    const ShadowCasterDrawList* list;
    RenderNodeQueue* queue;
};

// Runs one slice of a split's casters. The casts rely on DrawShadowSplit passing exactly these two
// types. Drawing goes through the scratch's device, which need not be the main one, so wireframe
// is switched off here as well as in RenderShadowMap.
void ShadowRenderJob(GfxDeviceAsyncCommand::ArgScratch* argScratch, const GfxDeviceAsyncCommand::Arg* argument)
{
    ShadowMapJobHeaderScratch& scratch = *static_cast<ShadowMapJobHeaderScratch*>(argScratch);
    const ShadowRenderJobData& data = *static_cast<const ShadowRenderJobData*>(argument);
    GfxDevice& device = *scratch.device;
    const int32_t lightType = data.header->lightType;
    const char* kind = lightType == kLightDirectional ? "Shadows.RenderJobDir"
        : lightType == kLightPoint                    ? "Shadows.RenderJobPoint"
                                                      : "Shadows.RenderJobSpot";
    device.BeginDebugGroup("Shadows.RenderJob");
    device.BeginDebugGroup(kind);
    const bool wireframe = device.GetWireframe();
    if (wireframe)
        device.SetWireframe(false);
    RenderShadowCasters(device, scratch.splitIndex, scratch.splitViewProjection, scratch.passContext, scratch.casters,
        scratch.splitMasks, scratch.casterCount, *data.list, *data.queue, scratch.dynamicBatching);
    if (wireframe)
        device.SetWireframe(true);
    device.EndDebugGroup(kind);
    device.EndDebugGroup("Shadows.RenderJob");
}

// The jobs draw with a copy of the caller's keywords without the stereo variants.
void PrepareShadowCasterScratchKeywords(GfxDeviceAsyncCommand::ArgScratch* const* scratches, uint32_t count)
{
    // The device has single-pass stereo switched off while a shadow map is drawn, so the keywords
    // must match. The caller's own context keeps them.
    for (uint32_t j = 0; j < count; ++j)
        for (const char* name : {"STEREO_INSTANCING_ON", "STEREO_MULTIVIEW_ON"})
        {
            const int keyword = GetGlobalKeywordMap().Find(name);
            if (keyword >= 0)
                static_cast<ShadowMapJobHeaderScratch*>(scratches[j])->passContext.keywords.Disable(keyword);
        }
}

// The split's casters shared out over render jobs (min(suggested, (n + 127) / 128)
// of them, the last taking the rest), run by the device in order.
void DrawShadowSplit(GfxDevice& device, ShadowRenderJobData& data, int32_t split, const Matrix4x4f& splitViewProjection,
    ShaderPassContext& context, bool dynamicBatching)
{
    const ShadowCasterDrawList& list = *data.list;
    const uint32_t items = uint32_t(list.casters.size());
    if (items == 0)
        return;
    const uint32_t suggested = uint32_t(std::max(1, device.GetRenderJobCount(int32_t(items))));
    // Rounds up to one job per 128 casters: 301 casters allow 3 jobs, however many more the device
    // suggests. The count is at least 1 and cannot exceed the number of casters, so no share is
    // empty.
    const uint32_t jobs = std::max(1u, std::min(suggested, (items + 127) / 128));
    // The division rounds down: 301 casters in 3 jobs give 100, 100 and, for the last, 101.
    const uint32_t share = items / jobs;
    GfxDeviceAsyncCommand::ArgScratch* stackScratches[250];
    // Up to 249 pointers fit the stack array; more come from the heap and are freed at the end.
    GfxDeviceAsyncCommand::ArgScratch** scratches = jobs < 250 ? stackScratches
        : static_cast<GfxDeviceAsyncCommand::ArgScratch**>(SEDGE_MALLOC(kMemTempAlloc, sizeof(void*) * jobs));
    for (uint32_t j = 0; j < jobs; ++j)
    {
        ShadowMapJobHeaderScratch* scratch = SEDGE_NEW(ShadowMapJobHeaderScratch, kMemTempJobAlloc)(context);
        const uint32_t first = j * share;
        scratch->casters = list.casters.data() + first;
        // The masks are offset by the same amount as the casters, so entry i of both slices
        // describes the same caster.
        scratch->splitMasks = first < list.splitMasks.size() ? list.splitMasks.data() + first : nullptr;
        scratch->casterCount = int32_t(j + 1 == jobs ? items - first : share);
        scratch->splitIndex = split;
        scratch->splitViewProjection = splitViewProjection;
        scratch->dynamicBatching = dynamicBatching;
        scratches[j] = scratch;
    }
    // Must follow the loop that creates the scratches and come before the jobs start, because it
    // edits the contexts they draw with.
    PrepareShadowCasterScratchKeywords(scratches, jobs);
    device.ExecuteAsyncRenderJobs(scratches, jobs, &ShadowRenderJob, &data, 0, items, nullptr, share);
    for (uint32_t j = 0; j < jobs; ++j)
        device.ReleaseAsyncCommandArg(scratches[j]);
    if (scratches != stackScratches)
        SEDGE_FREE(kMemTempAlloc, scratches);
}
} // namespace

// Returns a temporary texture holding the finished map, or null if there is no buffer manager or
// the texture cannot be had. Stereo, wireframe and the three shadow keywords are put back. The map
// stays the active target and the last view and projection stay set, so the caller binds its own
// before drawing on.
RenderTexture* RenderShadowMap(ShadowMapJobHeader& header, const ShadowCasterDrawList& list, RenderNodeQueue& queue,
    ShaderPassContext& context, uint32_t setActiveFlags)
{
    GfxDevice& device = MainGfxDevice();
    RenderBufferManager* buffers = GetRenderBufferManager();
    if (buffers == nullptr)
        return nullptr;
    const int32_t depthMode = ResolveShadowMapDepthMode(header.depthMode, device.GetRenderer());
    const uint32_t flags = header.cube != 0 ? RenderBufferManager::kCreateCube : 0u;
    RenderTexture* map = buffers->GetTextures().GetTempBufferBySize(header.width, header.height, uint32_t(depthMode),
        uint32_t(header.format), flags, 1);
    if (map == nullptr)
        return nullptr;
    map->SetName("Shadowmap");
    const bool bilinear = map->GetGraphicsFormat() == uint32_t(kRTFormatShadowMap)
        && (header.useCascadedShadowMaps || header.shadowType == kShadowSoft);
    // Bilinear filtering applies to comparison-sampled depth for soft shadows or cascades. Both
    // values are written, so what the temporary buffer had before does not matter.
    map->GetSettings().m_FilterMode = bilinear ? 1 : 0;
    map->ApplySettings();
    if (!map->IsCreated() && !map->Create())
    {
        // A buffer that cannot be created still goes back to the pool, because the caller receives
        // null and could not return it.
        buffers->GetTextures().ReleaseTempBuffer(map);
        return nullptr;
    }
    // The splits, face and spot matrices and light values used below are results of the
    // preparation job and are valid only after this wait.
    header.Complete();

    const Slots& slots = GetSlots();
    const bool minusOneToOne = IsClipDepthMinusOneToOne();
    // A clip depth of -1 to 1 spans twice the range of 0 to 1, so the bias doubles to stay the
    // same fraction of it: 0.05 becomes 0.1.
    const float clipBias = minusOneToOne ? header.shadowBias * 2.0f : header.shadowBias;
    const Vector3f& position = header.lightPosition;
    if (header.lightType == kLightDirectional)
    {
        const Vector3f& f = header.lightForward;
        // For a directional light the vector points towards the light and w is 0; the other types
        // store a position with w 1.
        SetVector(device, slots.lightPos, Vector4f(-f.x, -f.y, -f.z, 0.0f));
    }
    else
    {
        SetVector(device, slots.lightPos, Vector4f(position.x, position.y, position.z, 1.0f));
        if (header.lightType == kLightPoint)
        {
            const float range = header.range;
            float nearPlane = 0.0f, farPlane = 0.0f;
            GetPointLightShadowNearFar(range, header.shadowNearPlane, nearPlane, farPlane);
            // The inverse range lets shaders scale distances without dividing; a range of 0 gives
            // 0 instead of infinity.
            SetVector(device, slots.positionRange,
                Vector4f(position.x, position.y, position.z, range != 0.0f ? 1.0f / range : 0.0f));
            // x and y are the depth terms of a perspective projection. With near 0.1 and far 10
            // they are about -1.0101 and -0.1010; depth at distance d is y / d - x, which gives 0
            // at the near plane and 1 at the far plane.
            SetVector(device, slots.projectionParams,
                Vector4f(farPlane / (nearPlane - farPlane), farPlane * nearPlane / (nearPlane - farPlane),
                    header.shadowBias, 0.97f));
            SetVector(device, slots.shadowBias, Vector4f(clipBias, 0, 0, 0));
        }
    }

    // Single-pass stereo draws one view here.
    const int32_t stereo = device.GetSinglePassStereo();
    if (stereo != 0)
        device.SetSinglePassStereo(0);
    const bool wireframe = device.GetWireframe();
    if (wireframe)
        device.SetWireframe(false);
    const bool dynamicBatching = true;
    ShadowRenderJobData* jobData = SEDGE_NEW(ShadowRenderJobData, kMemTempJobAlloc)(header, list, queue);
    // Pass bits of the light events: cube faces 1-32, cascades 64-512, the spot view 1024.
    const uint32_t fullPassMask = header.lightType == kLightPoint ? 63u
        : header.lightType == kLightDirectional                  ? 960u
                                                                 : 1024u;
    // Raised before the keywords change, so these command buffers run with the keywords the caller
    // set.
    RaiseLightEvent(header, kLightEventBeforeShadowMap, fullPassMask, context, queue);
    // Casters draw their depth variants; the keywords the receivers use stay off meanwhile.
    const int depthKeyword = Keyword("SHADOWS_DEPTH"), cubeKeyword = Keyword("SHADOWS_CUBE"),
              screenKeyword = Keyword("SHADOWS_SCREEN");
    // An unknown keyword counts as off, and restoring it later does nothing.
    const bool depthWasOn = depthKeyword >= 0 && context.keywords.IsEnabled(depthKeyword);
    const bool cubeWasOn = cubeKeyword >= 0 && context.keywords.IsEnabled(cubeKeyword);
    const bool screenWasOn = screenKeyword >= 0 && context.keywords.IsEnabled(screenKeyword);
    SetKeyword(context, "SHADOWS_SCREEN", false);
    SetKeyword(context, "SHADOWS_DEPTH", header.lightType != kLightPoint);
    SetKeyword(context, "SHADOWS_CUBE", header.lightType == kLightPoint);

    if (header.lightType == kLightPoint)
    {
        for (int face = 0; face < 6; ++face)
        {
            // Each face is a target of its own and is cleared right after binding, so loading its
            // old contents would be wasted.
            RenderTexture::SetActive(map, 0, face, 0, setActiveFlags | kRTActivateDontLoadColor | kRTActivateDontLoadDepth);
            ClearMap(device);
            // All six faces use the same identity view and the light's position, so a billboard
            // does not turn differently from face to face.
            BillboardFromView(device, context, Matrix4x4f::identity, position);
            SetViewAndProjection(device, header.faceViews[face], header.faceProjections[face]);
            RaiseLightEvent(header, kLightEventBeforeShadowMapPass, 1u << face, context, queue);
            DrawShadowSplit(device, *jobData, face, SplitViewProjection(header.faceProjections[face], header.faceViews[face]),
                context, dynamicBatching);
            RaiseLightEvent(header, kLightEventAfterShadowMapPass, 1u << face, context, queue);
        }
    }
    else if (header.lightType == kLightDirectional)
    {
        // The whole atlas is bound and cleared once, before the tile viewports are set; clearing
        // inside the loop would erase tiles already drawn.
        RenderTexture::SetActive(map, 0, -1, 0, setActiveFlags);
        ClearMap(device);
        const bool soft = header.shadowType == kShadowSoft && !GetGraphicsCaps().hasNoSoftShadows
            && header.useCascadedShadowMaps && AreSoftShadowsEnabled(header.qualityShadows, header.qualityShadowDistance);
        // Keeps the index inside the splits array, which has four entries.
        const int32_t cascades = std::max(1, std::min(header.cascadeCount, int32_t(kMaxShadowCascades)));
        // Tiles are numbered row by row: in a 2 by 2 atlas, cascade 2 is row 1, column 0. A tile
        // without a valid split is skipped and keeps its cleared depth.
        for (int32_t row = 0, index = 0; row < header.atlasRows; ++row)
            for (int32_t column = 0; column < header.atlasColumns; ++column, ++index)
            {
                if (index >= cascades || !header.splits[index].valid)
                    continue;
                const ShadowSplitData& split = header.splits[index];
                SetViewAndProjection(device, split.view, split.projection);
                BillboardFromView(device, context, split.view, position);
                // Read after the split's projection is set, so it has the device's own depth
                // direction and scale. For an orthographic projection it is the depth change per
                // unit of distance.
                const float p22 = device.GetDeviceProjectionMatrix().Get(2, 2);
                // The offset grows with the texel size, so coarser cascades get more. A normal
                // bias of 0.4 and a texel of 0.02 give 0.008, or 0.0292 with soft shadows.
                float normalBias = header.normalBias * std::max(split.texelSize.x, split.texelSize.y);
                if (soft)
                    normalBias *= 3.65f;
                // x turns the bias from a distance into clip depth: bias 0.05 and a factor of
                // -0.01 give 0.0005. y is 1 here and 0 for spot and point lights.
                // RenderShadowCasters clears z for particle groups.
                SetVector(device, slots.shadowBias, Vector4f(-header.shadowBias * p22, 1.0f, normalBias, 0.0f));
                const RectInt tile(column * header.tileWidth, row * header.tileHeight, header.tileWidth, header.tileHeight);
                device.SetViewport(tile);
                // With a single cascade the outermost texels stay at the cleared depth, so no
                // caster touches the edge of the map: a 2048 tile is drawn from texel 1 to 2046.
                if (cascades == 1)
                    device.SetScissorRect(RectInt(tile.x + 1, tile.y + 1, tile.width - 2, tile.height - 2));
                // Cascade bits start at 64, so cascade 2 raises the event with 256.
                RaiseLightEvent(header, kLightEventBeforeShadowMapPass, 64u << index, context, queue);
                DrawShadowSplit(device, *jobData, index, SplitViewProjection(split.projection, split.view), context,
                    dynamicBatching);
                RaiseLightEvent(header, kLightEventAfterShadowMapPass, 64u << index, context, queue);
                // The scissor would otherwise also cut whatever is drawn after this map.
                if (cascades == 1)
                    device.DisableScissor();
            }
    }
    else
    {
        RenderTexture::SetActive(map, 0, -1, 0, setActiveFlags);
        ClearMap(device);
        SetViewAndProjection(device, header.spotView, header.spotProjection);
        BillboardFromView(device, context, header.spotView, position);
        // With reversed depth, farther means a smaller value, so the sign flips to keep pushing
        // casters away from the light.
        const float spotBias = GetGraphicsCaps().usesReverseZ ? -clipBias : clipBias;
        SetVector(device, slots.shadowBias, Vector4f(spotBias, 0, 0, 0));
        RaiseLightEvent(header, kLightEventBeforeShadowMapPass, 1024u, context, queue);
        DrawShadowSplit(device, *jobData, 0, SplitViewProjection(header.spotProjection, header.spotView), context,
            dynamicBatching);
        RaiseLightEvent(header, kLightEventAfterShadowMapPass, 1024u, context, queue);
    }
    // Restored before the closing event, so its command buffers see the receivers' keywords again,
    // as the opening ones did.
    SetKeyword(context, "SHADOWS_DEPTH", depthWasOn);
    SetKeyword(context, "SHADOWS_CUBE", cubeWasOn);
    SetKeyword(context, "SHADOWS_SCREEN", screenWasOn);
    RaiseLightEvent(header, kLightEventAfterShadowMap, fullPassMask, context, queue);
    // The caster bias belongs to this map only: whatever draws caster passes next
    // (a camera's depth texture, another light's map) must not inherit it.
    SetVector(device, slots.shadowBias, Vector4f(0, 0, 0, 0));

    // Shared by all splits, so it is released after the last one has been submitted.
    device.ReleaseAsyncCommandArg(jobData);
    if (wireframe)
        device.SetWireframe(true);
    if (stereo != 0)
        device.SetSinglePassStereo(stereo);
    return map;
}

// Publishes what receivers need to choose and sample a cascade. All four matrices and spheres are
// read whatever the cascade count, so unused entries must hold defined values.
void SetShadowCascadeShaderGlobals(const Matrix4x4f worldToShadow[4], int32_t cascadeCount,
    const float splitDistances[5], const Vector4f splitSpheres[4], ShaderPassContext& context)
{
    GfxDevice& device = MainGfxDevice();
    const Slots& slots = GetSlots();
    // Starts at 1: matrix 0 is not written here and has to be set separately, although its scale
    // is used below.
    for (int i = 1; i < 4; ++i)
        SetMatrix(device, slots.worldToShadow[i], worldToShadow[i]);
    // Five distances make four near and far pairs. With 0.3, 3, 8, 19 and 40, the near values are
    // 0.3, 3, 8, 19 and the far values 3, 8, 19, 40.
    SetVector(device, slots.splitsNear, Vector4f(splitDistances[0], splitDistances[1], splitDistances[2], splitDistances[3]));
    SetVector(device, slots.splitsFar, Vector4f(splitDistances[1], splitDistances[2], splitDistances[3], splitDistances[4]));
    for (int i = 0; i < 4; ++i)
        SetVector(device, slots.spheres[i], splitSpheres[i]);
    // The w of each sphere is passed on as stored, without squaring it here.
    SetVector(device, slots.sqRadii, Vector4f(splitSpheres[0].w, splitSpheres[1].w, splitSpheres[2].w, splitSpheres[3].w));
    float scale[4];
    for (int i = 0; i < 4; ++i)
    {
        const Matrix4x4f& m = worldToShadow[i];
        // The length of the matrix's first row is how far the shadow coordinate moves per world
        // unit. The small addition keeps the divisions below from dividing by zero when an unused
        // cascade has a zero matrix.
        scale[i] = std::sqrt(m.Get(0, 0) * m.Get(0, 0) + m.Get(0, 1) * m.Get(0, 1) + m.Get(0, 2) * m.Get(0, 2)) + 1e-6f;
    }
    // Scales relative to cascade 0: with 0.1 for the first and 0.025 for the second, the second
    // entry is 4.
    SetVector(device, slots.cascadeScales, Vector4f(1.0f, scale[0] / scale[1], scale[0] / scale[2], scale[0] / scale[3]));
    SetKeyword(context, "SHADOWS_SINGLE_CASCADE", cascadeCount < 2);
}

// Turns off every shadow keyword named here, so that objects drawn next without a shadow map do
// not keep a variant that samples one.
void DisableShadowKeywords(ShaderPassContext& context)
{
    for (const char* name : {"SHADOWS_DEPTH", "SHADOWS_SCREEN", "SHADOWS_CUBE", "SHADOWS_SOFT", "SHADOWS_SPLIT_SPHERES",
             "SHADOWS_SINGLE_CASCADE"})
        SetKeyword(context, name, false);
}
