/*
 * Shades opaque objects in two stages: surface values go into a G-buffer, then lights are blended
 * over it into a light buffer. RunDeferredShading drives the path: it sorts and splits the
 * objects, fills the G-buffer through render jobs, applies reflections and lights, and decodes the
 * light buffer unless an HDR camera target already serves as one. Objects unsuited to this path go
 * back to the caller in a forward list. The stencil links the stages: G-buffer jobs write a
 * reference for each object, which the later passes can test. The order matters because lighting
 * reads the depth and textures the G-buffer stage leaves behind.
 */
#include "Runtime/Camera/RenderLoops/DeferredShadingRenderLoop.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/RenderLoops/DeferredLightShapes.h"
#include "Runtime/Camera/RenderLoops/DeferredReflections.h"
#include "Runtime/Camera/PerLightShaderState.h"
#include "Runtime/Camera/ShadowMapPreparation.h"
#include "Runtime/Camera/ShadowMapRendering.h"
#include "Runtime/Camera/ShadowsForRenderLoops.h"
#include "Runtime/Camera/LightUtil.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Camera/RenderLoops/DepthAndReplacementPasses.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderLoops/PerObjectShaderState.h"
#include "Runtime/Camera/RenderLoops/ProbeLighting.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderLoops/RenderLoopBatching.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Graphics/CommandBuffer/RenderingEvents.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Keywords/ShaderKeywordMap.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/SharedMaterialData.h"

// Gives the first four layers set in `mask` a stencil bit of their own, lowest layer first, from
// bit 3 downwards. With mask 0x14, layer 2 gets channel 3, layer 4 gets channel 2, and `count`
// ends at 2.
void BuildLightLayerStencilTable(LightLayerStencilTable& table, uint32_t mask)
{
    table = LightLayerStencilTable();
    table.mask = mask;
    for (int32_t layer = 0; layer < 32; ++layer)
    {
        if ((mask & (1u << layer)) == 0)
            continue;
        if (table.count < 4)
            table.channel[layer] = 3 - table.count;
        // Layers past the fourth get no channel but are still counted, so a count above 4 tells
        // that the channels did not suffice.
        ++table.count;
    }
}

// Collects the stencil bits of the layers a light leaves out. If layer 2 holds channel 3 and the
// culling mask lacks layer 2, the result is 0x08. An excluded layer without a channel adds
// nothing.
uint32_t GetLightLayerStencilBits(int32_t cullingMask, const LightLayerStencilTable& table)
{
    if (cullingMask == -1)
        return 0;
    uint32_t bits = 0;
    for (int32_t layer = 0; layer < 32; ++layer)
        if ((uint32_t(cullingMask) & (1u << layer)) == 0 && table.channel[layer] != -1)
            bits |= 1u << table.channel[layer];
    return bits;
}

// Builds the stencil value an object leaves in the G-buffer: 0x80 marks the pixel as covered, 0x40
// marks an object without baked light, and the low four bits hold its layer's channel. An object
// without a lightmap, with probe mode 0 and on a layer with channel 3, gets 0x80 + 0x40 + 0x08 =
// 0xC8.
uint32_t DeferredStencilReference(const RenderNode& node, const LightLayerStencilTable& table, uint32_t reservedBits)
{
    uint32_t reference = 0x80u;
    const uint32_t probeMode = (node.rendererFlags & kRendererLightProbeUsageMask) >> kRendererLightProbeUsageShift;
    if (node.lightmapIndex > 0xFFFD && probeMode < 2)
        reference |= 0x40u;
    // The range test has to come first, since the layer is used as an array index.
    if (node.layer >= 0 && node.layer < 32 && table.channel[node.layer] != -1)
        reference |= 1u << table.channel[node.layer];
    return reference | reservedBits;
}

// Compares keys one after another, and the first that differs decides. Objects that share state
// end up next to each other, so the G-buffer jobs can draw them in longer runs.
bool CompareDeferredObjects(const DeferredSortData& data, const RenderObject& a, const RenderObject& b)
{
    if (a.sortingFingerprint != b.sortingFingerprint)
        return int32_t(a.sortingFingerprint - b.sortingFingerprint) < 0;
    if (a.renderQueue != b.renderQueue)
        return a.renderQueue < b.renderQueue;
    if (data.useDistance)
    {
        // The top byte of a float holds its sign and the upper seven exponent bits, so for
        // positive distances one bucket spans a factor of four. 2.0 and 7.9 both give 0x40, while
        // 8.0 gives 0x41. Within a bucket the state keys below decide.
        uint32_t da, db;
        std::memcpy(&da, &a.sortDistance, 4);
        std::memcpy(&db, &b.sortDistance, 4);
        if ((da >> 24) != (db >> 24))
            return (da >> 24) < (db >> 24);
    }
    const RenderNode& na = data.queue->GetNode(a.nodeIndex);
    const RenderNode& nb = data.queue->GetNode(b.nodeIndex);
    if (na.IsStaticBatched() != nb.IsStaticBatched())
        return na.IsStaticBatched();
    // Both nodes are static batched from here on, because a mismatch has already returned. Ending
    // on the first submesh puts neighbouring pieces of a batch in sequence.
    if (na.IsStaticBatched())
    {
        if (a.sortKey != b.sortKey)
            return a.sortKey < b.sortKey;
        if (na.typeSortKey != nb.typeSortKey)
            return na.typeSortKey < nb.typeSortKey;
        return na.staticBatchFirstSubMesh < nb.staticBatchFirstSubMesh;
    }
    // Packs both lightmap indices into one key with the dynamic one in the high half: lightmap 3
    // with dynamic lightmap 1 gives 0x00010003.
    const uint32_t la = uint32_t(na.lightmapIndex) | (uint32_t(na.dynamicLightmapIndex) << 16);
    const uint32_t lb = uint32_t(nb.lightmapIndex) | (uint32_t(nb.dynamicLightmapIndex) << 16);
    if (la != lb)
        return la < lb;
    if (a.sortKey != b.sortKey)
        return a.sortKey < b.sortKey;
    if (a.instancingWord != b.instancingWord)
        return a.instancingWord > b.instancingWord;
    return a.sortDistance > b.sortDistance;
}

// Decides for each object whether it stays in the deferred path. Objects that leave are appended
// to `forward` and flagged at their index in `forwardFlags`, but remain in `objects`, so the two
// arrays stay parallel. The list must not be reordered after this call.
void SplitDeferredObjects(const RenderNodeQueue& queue, dynamic_array<RenderObject>& objects, bool mainLightOnlyUnbaked,
    int32_t shadowmaskMode, DeferredSplit& split, dynamic_array<RenderObject>& forward)
{
    split.forwardFlags.assign(objects.size(), 0);
    split.usedLayers = 0;
    forward.reserve(forward.size() + objects.size());
    for (size_t i = 0; i < objects.size(); ++i)
    {
        RenderObject& object = objects[i];
        const ShaderImpl* impl = object.shader != nullptr ? object.shader->GetShaderImpl() : nullptr;
        // The choice is stored in the list itself, because the G-buffer jobs read the subshader
        // index from there. An index that is already set is kept.
        if (object.subShaderIndex == -1 && impl != nullptr)
            object.subShaderIndex = int16_t(impl->pathSubShader[kRenderPathDeferred]);
        const RenderNode& node = queue.GetNode(object.nodeIndex);
        if (impl == nullptr || object.subShaderIndex < 0)
        {
            // The forward loop chooses its own subshader.
            RenderObject handed = object;
            handed.subShaderIndex = -1;
            forward.push_back(handed);
            split.forwardFlags[i] = 1;
            continue;
        }
        const uint32_t baked = node.lightmapIndex;
        const uint32_t probeMode = (node.rendererFlags & kRendererLightProbeUsageMask) >> kRendererLightProbeUsageShift;
        // Two cases leave the deferred path: an object with baked light (a lightmap index up to
        // 0xFFFD, or probe mode 2 and above) while `mainLightOnlyUnbaked` is set, and any lightmap
        // index but 0xFFFF in shadowmask mode 2.
        if (((baked <= 0xFFFD || probeMode >= 2) && mainLightOnlyUnbaked) || (baked != 0xFFFF && shadowmaskMode == 2))
        {
            RenderObject handed = object;
            // As above, the copy drops the deferred subshader so that the forward loop can pick
            // one.
            handed.subShaderIndex = -1;
            forward.push_back(handed);
            split.forwardFlags[i] = 1;
            continue;
        }
        // Reached by deferred objects only, so layers used solely by forward objects do not take
        // up one of the four stencil channels.
        if (node.layer >= 0 && node.layer < 32)
            split.usedLayers |= 1u << node.layer;
    }
}

namespace
{
// Instance IDs of the cached materials and of the shaders they were made from, with 0 for none. An
// ID is looked up again on each use, so no pointer to a material is held between frames.
int32_t s_DeferredMaterial = 0;
int32_t s_ReflectionsMaterial = 0, s_ReflectionsShader = 0;
int32_t s_DeferredShader = 0;

// Returns the cached material for `shader` and updates both IDs when it has to make one. The
// result is null for a null shader, for one with too few passes, or when creation fails.
Material* CachedMaterial(int32_t& materialID, int32_t& shaderID, Shader* shader, int32_t passesNeeded)
{
    if (shader == nullptr)
        return nullptr;
    const ShaderImpl* impl = shader->GetShaderImpl();
    // Counts the passes of the active subshader; a shader without an implementation or subshaders
    // counts as 0 and fails the test below.
    const int32_t passes = impl != nullptr && !impl->subShaders.empty()
        ? int32_t(impl->subShaders[size_t(impl->activeSubShaderIndex)].passes.size()) : 0;
    if (passes < passesNeeded)
    {
        ErrorStringObject(FormatText("This custom render path shader needs to have at least %i passes.", passesNeeded),
            shader);
        return nullptr;
    }
    Material* material = materialID != 0 ? dynamic_cast<Material*>(Object::IDToPointer(materialID)) : nullptr;
    // Comparing shader IDs catches a changed shader setting: the cached material may still exist
    // but belong to the former shader.
    if (material == nullptr || shaderID != shader->GetInstanceID())
    {
        material = Material::CreateMaterial(shader, 61);
        materialID = material != nullptr ? material->GetInstanceID() : 0;
        shaderID = shader->GetInstanceID();
    }
    return material;
}

// Entry i of this array and of the name array below describe the same G-buffer target: the
// built-in temporary texture it is made from and the shader property it is read through.
const int kGBufferBuiltin[5] = {10, 11, 12, 13, 16};
const char* const kGBufferNames[5] = {"_CameraGBufferTexture0", "_CameraGBufferTexture1", "_CameraGBufferTexture2",
    "_CameraGBufferTexture3", "_CameraGBufferTexture4"};

// Binds a texture by name on the pass context's property sheet. `texture` is dereferenced and must
// not be null.
void SetTexture(ShaderPassContext& context, const char* name, RenderTexture* texture)
{
    context.properties.SetTextureID(FastPropertyName(name), texture->GetTextureID(), 2, 0);
}

// What the G-buffer's render jobs share: the context (one reference), the sorted
// objects and their split; released through the device once they ran.
struct DeferredRenderLoop : GfxDeviceAsyncCommand::Arg
{
    explicit DeferredRenderLoop(CameraRenderContext& owner)
        : GfxDeviceAsyncCommand::Arg(kMemTempJobAlloc), context(&owner), objects(kMemTempJobAlloc)
    {
        context->AddRef();
    }
    ~DeferredRenderLoop() override { ReleaseCameraRenderContext(context); }
    CameraRenderContext* context;
    // The list and its split are copies, so the jobs do not depend on arrays that live on the
    // stack of RunDeferredShading.
    dynamic_array<RenderObject> objects;
    DeferredSplit split;
    LightLayerStencilTable table;
    bool dynamicBatching = false;
};

// One render job of the G-buffer, with its own copy of the pass context.
struct DeferredRenderLoopScratch : GfxDeviceAsyncCommand::ArgScratch
{
    explicit DeferredRenderLoopScratch(const ShaderPassContext& context)
        : GfxDeviceAsyncCommand::ArgScratch(kMemTempJobAlloc), passContext(kMemTempJobAlloc, context)
    {
    }
    // A job changes keywords and properties as it draws, so jobs sharing one context would disturb
    // each other's state.
    ShaderPassContext passContext;
};

// Draws one slice of the sorted objects. Consecutive objects are gathered in the batcher while
// their draw state matches; a change flushes the gathered run and applies the new material pass,
// stencil reference and keywords.
void RenderGBufferJob(GfxDeviceAsyncCommand::ArgScratch* argScratch, const GfxDeviceAsyncCommand::Arg* argument)
{
    DeferredRenderLoopScratch& scratch = *static_cast<DeferredRenderLoopScratch*>(argScratch);
    const DeferredRenderLoop& loop = *static_cast<const DeferredRenderLoop*>(argument);
    GfxDevice& device = *scratch.device;
    ShaderPassContext& passContext = scratch.passContext;
    RenderNodeQueue& queue = *loop.context->queue;
    GfxStencilState stencil;
    stencil.stencilEnable = 1;
    stencil.readMask = 0xFF;
    // 0xCF is the union of the bits a stencil reference can hold here: 0x80, 0x40 and the four
    // layer channels 0x0F. The bits 0x30 keep whatever they held.
    stencil.writeMask = 0xCF;
    stencil.stencilPassOpFront = stencil.stencilPassOpBack = kStencilOpReplace;
    const DeviceStencilState* stencilState = device.CreateStencilState(stencil);
    RenderNodeBatcher batcher;
    batcher.Init(device, queue, loop.dynamicBatching, true, false);
    DeferredObjectState objectState;
    objectState.Init(batcher, device.GetBuiltinParamValuesForWrite(), passContext);
    DrawState last;
    // The last slice may reach past the end of the list, so it is clamped.
    const size_t end = std::min(size_t(scratch.firstItem) + scratch.itemCount, loop.objects.size());
    for (size_t i = scratch.firstItem; i < end; ++i)
    {
        const RenderObject& object = loop.objects[i];
        // Objects handed to the forward loop are still in the list and would be drawn twice
        // without this test.
        if (loop.split.forwardFlags[i] != 0 || object.subShaderIndex < 0)
            continue;
        const RenderNode& node = queue.GetNode(object.nodeIndex);
        const int32_t slot = object.MaterialSlot();
        SharedMaterialData* material = slot < node.materialCount ? node.materials[slot].material : nullptr;
        ShaderImpl* impl = object.shader->GetShaderImpl();
        if (material == nullptr || impl == nullptr || size_t(object.subShaderIndex) >= impl->subShaders.size())
            continue;
        DrawState state;
        state.material = material;
        state.shader = object.shader;
        // One word for the parts of the state that are not pointers: the subshader in the low 15
        // bits, 0x8000 for mirrored transforms and 0x10000 for LOD cross-fading. Subshader 2 on a
        // mirrored node gives 0x8002.
        state.subShaderWord = (uint32_t(object.subShaderIndex) & 0x7FFFu) |
                              ((node.transformType & kTransformMirrored) ? 0x8000u : 0u) |
                              ((node.lodFadeMode == 2 || node.lodFadeMode == 3) ? 0x10000u : 0u);
        state.lightmapIndex = uint32_t(node.lightmapIndex) | (uint32_t(node.dynamicLightmapIndex) << 16);
        // As part of the draw state, the reference ends a run when it changes. It is device state,
        // so objects with different references cannot share a draw.
        state.stencilWord = DeferredStencilReference(node, loop.table, 0);
        for (ShaderPass& pass : impl->subShaders[size_t(object.subShaderIndex)].passes)
        {
            if (pass.lightModeIndex != kPassDeferred)
                continue;
            state.pass = &pass;
            bool fresh = CompareDrawState(state, last);
            if (!fresh)
            {
                // With equal draw state, a different per-node property sheet can still end the
                // run.
                RenderNodePropertySheetEntry entry = {};
                entry.sheet = node.GetPropertySheet(object.subMeshIndex);
                entry.contentHash = node.GetPropertySheetKey(object.subMeshIndex);
                entry.layoutHash = node.propertySheetLayoutHash;
                fresh = CheckBatchStateChange(batcher, entry, node.batchFlag) != 0;
            }
            // The node's own built-ins end the run themselves when they change.
            objectState.Apply(node, object.subMeshIndex, passContext);
            if (fresh)
            {
                // Flushing has to come before the new state is applied, or the gathered nodes
                // would be drawn with the next object's material and stencil reference.
                batcher.Flush();
                last = state;
                SetLodCrossFadeFlag(passContext, (state.subShaderWord & 0x10000u) != 0);
                batcher.ApplyMaterialPass(passContext, *material, *object.shader, pass, node.batchFlag, false);
                device.SetStencilState(stencilState, int32_t(state.stencilWord));
            }
            batcher.AddNode(object.nodeIndex, object.subMeshIndex);
        }
    }
    // The last run is still waiting in the batcher here, and must be drawn before the cross-fade
    // keyword and culling are reset.
    batcher.Flush();
    SetLodCrossFadeFlag(passContext, false);
    device.SetInvertCulling(false);
}

// The G-buffer objects into the bound targets: the sorted objects shared out over
// render jobs of the device (min(suggested, n / 256 + 1) of them).
void RenderGBuffer(CameraRenderContext& context, const dynamic_array<RenderObject>& objects, DeferredSplit& split,
    const LightLayerStencilTable& table, const ShaderPassContext& passContext)
{
    GfxDevice& device = MainGfxDevice();
    const uint32_t n = uint32_t(objects.size());
    // Nothing to draw also means nothing to divide among jobs, so no shared argument is allocated.
    if (n == 0)
        return;
    DeferredRenderLoop* loop = SEDGE_NEW(DeferredRenderLoop, kMemTempJobAlloc)(context);
    loop->objects.assign(objects.begin(), objects.end());
    loop->split.forwardFlags.assign(split.forwardFlags.begin(), split.forwardFlags.end());
    loop->split.usedLayers = split.usedLayers;
    loop->table = table;
    const BuildSettings* build = GetBuildSettings();
    loop->dynamicBatching = build != nullptr && build->enableDynamicBatching;
    const uint32_t suggested = uint32_t(std::max(1, device.GetRenderJobCount(int32_t(n))));
    // With 1000 objects and 8 suggested jobs this gives min(8, 1000 / 256 + 1) = 4 jobs, and the
    // slice size passed below is 1000 / 4 = 250. The lower bound of 1 keeps that division valid.
    const uint32_t jobs = std::max(1u, std::min(suggested, n / 256 + 1));
    GfxDeviceAsyncCommand::ArgScratch* stackScratches[250];
    // Up to 249 job pointers fit on the stack. A larger number comes from the temporary heap and
    // is freed at the end of the method.
    GfxDeviceAsyncCommand::ArgScratch** scratches = jobs < 250 ? stackScratches
        : static_cast<GfxDeviceAsyncCommand::ArgScratch**>(SEDGE_MALLOC(kMemTempAlloc, sizeof(void*) * jobs));
    for (uint32_t j = 0; j < jobs; ++j)
        scratches[j] = SEDGE_NEW(DeferredRenderLoopScratch, kMemTempJobAlloc)(passContext);
    device.ExecuteAsyncRenderJobs(scratches, jobs, &RenderGBufferJob, loop, 0, n, nullptr, n / jobs);
    // The arguments are given back through the device and not deleted here, because the jobs may
    // still be using them.
    for (uint32_t j = 0; j < jobs; ++j)
        device.ReleaseAsyncCommandArg(scratches[j]);
    device.ReleaseAsyncCommandArg(loop);
    if (scratches != stackScratches)
        SEDGE_FREE(kMemTempAlloc, scratches);
}
} // namespace

// Null when the settings are missing, the mode is 0 or the shader is unusable; RunDeferredShading
// then returns false before it changes anything. Two passes are required: pass 0 draws lights and
// pass 1 is the final pass.
Material* GetDeferredMaterial()
{
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    if (settings == nullptr)
        return nullptr;
    const BuiltinShaderSettings& deferred = settings->GetBuiltinShaderSettings(kBuiltinShaderDeferred);
    if (deferred.m_Mode == 0)
        return nullptr;
    return CachedMaterial(s_DeferredMaterial, s_DeferredShader, deferred.m_Shader.Get(), 2);
}

// Unlike the deferred material, this one is optional: on null, RunDeferredShading leaves out the
// reflections and goes on with the lights.
Material* GetDeferredReflectionsMaterial()
{
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    if (settings == nullptr)
        return nullptr;
    const BuiltinShaderSettings& reflections = settings->GetBuiltinShaderSettings(kBuiltinShaderDeferredReflections);
    if (reflections.m_Mode == 0)
        return nullptr;
    return CachedMaterial(s_ReflectionsMaterial, s_ReflectionsShader, reflections.m_Shader.Get(), 1);
}

// Destroys the cached materials and forgets their IDs and shaders, so the next request builds new
// ones. Calling it again without such a request does nothing.
void ReleaseDeferredShadingMaterials()
{
    for (int32_t* id : {&s_DeferredMaterial, &s_ReflectionsMaterial})
    {
        if (Object* material = *id != 0 ? Object::IDToPointer(*id) : nullptr)
            DestroyObjectImmediate(material);
        *id = 0;
    }
    s_DeferredShader = 0;
    s_ReflectionsShader = 0;
}

// Loads one light's keywords, matrix, textures and vectors. Keywords and vectors go to the global
// pass context, so the caller must draw with that same context for them to take effect. A light
// without shared data changes nothing.
void SetupDeferredLight(const ActiveLight& light, Material& deferred)
{
    ShaderPassContext& context = *GlobalShaderPassContext;
    const SharedLightData* data = light.light;
    if (data == nullptr)
        return;
    SetLightKeywords(*data, context);

    // Light space for cookies and falloff, as the forward passes have it: a point
    // light's local space over its range, a spot light's cone (x and y over w
    // within half a unit of its axis), a directional light's cookie tiling.
    Matrix4x4f worldToLight;
    bool haveMatrix = true;
    const Matrix4x4f& worldToLocal = data->m_WorldToLocal;
    Matrix4x4f toUnit, scale;
    toUnit.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
    if (data->m_Type == kLightPoint || data->m_Type == kLightSpot)
        haveMatrix = CalculateWorldToLightMatrix(*data, worldToLight);
    else if (data->m_Type == kLightDirectional)
    {
        // A cookie size of 0 counts as 1 to avoid dividing by zero. With size 10, x = 5 in the
        // light's space becomes 5 / 10 + 0.5 = 1 and x = -5 becomes 0, so one tile is centred on
        // the light's axis. The zero z scale drops the distance along the light.
        const float size = data->m_CookieSize != 0.0f ? data->m_CookieSize : 1.0f;
        scale.SetScale(Vector3f(1.0f / size, 1.0f / size, 0.0f));
        worldToLight = toUnit * scale * worldToLocal;
    }
    else
        haveMatrix = false;
    if (haveMatrix && HasMainGfxDevice())
    {
        // The index is looked up once: -2 means not yet tried, -1 means there is no such built-in
        // matrix, and 0 or more is the slot to write.
        static int s_WorldToLight = -2;
        if (s_WorldToLight == -2 && !GetBuiltinMatrixPropertyIndex("sedge_WorldToLight", s_WorldToLight))
            s_WorldToLight = -1;
        if (s_WorldToLight >= 0)
        {
            BuiltinShaderParamValues& values = MainGfxDevice().GetBuiltinParamValuesForWrite();
            values.matrices[s_WorldToLight] = worldToLight;
            values.dirty = 1;
        }
    }

    // The cookie, or the default spot cookie for lights without one; the falloff texture.
    Texture* cookie = data->m_Cookie;
    if (cookie == nullptr)
        if (RenderSettings* settings = GetRenderSettings())
            cookie = settings->GetSpotCookie();
    // Without any, white: an unset texture would read whatever an earlier light left globally.
    if (cookie == nullptr && data->m_Type == kLightSpot)
        cookie = GetWhiteTexture();
    deferred.SetTexture(FastPropertyName("_LightTexture0"), cookie);
    deferred.SetTexture(FastPropertyName("_LightTextureB0"), GetAttenuationTexture());

    // The w of `_LightPos` becomes 1 / range², so squared distance times w reaches 1 at the edge
    // of the range. A range of 10 gives 0.01. A range of 0 or less counts as 1 to keep the
    // division valid.
    const float range = data->m_Range > 0.0f ? data->m_Range : 1.0f;
    const Vector3f position = data->GetWorldPosition();
    const Vector3f forward = data->m_LocalToWorld.GetAxisZ();
    context.properties.SetVector(FastPropertyName("_LightPos"),
        Vector4f(position.x, position.y, position.z, 1.0f / (range * range)), 0);
    context.properties.SetVector(FastPropertyName("_LightDir"), Vector4f(forward.x, forward.y, forward.z, 0.0f), 0);
    const Vector4f& color = data->m_ShaderData.color;
    context.properties.SetVector(FastPropertyName("_LightColor"), color, 0);
}

// Stores the matrix that takes clip space back to world space. It depends on the camera alone, so
// setting it once before the light loop is enough.
void SetDeferredLightingMatrices(const CameraRenderContext& context, Material& lighting)
{
    // Lights find each pixel's world position from its depth d, taken as 2d - 1: with a
    // reversed depth range that is the clip depth negated, so the z row is turned round.
    Matrix4x4f projection;
    ApplyReversedZToProjection(GetGraphicsCaps().usesReverseZ, context.camera->GetProjectionMatrix(), projection);
    Matrix4x4f viewProjection = projection * context.worldToCamera, inverse;
    // A singular matrix has no inverse; identity then gives the shader defined values.
    if (!viewProjection.InvertGeneral(inverse))
        inverse.SetIdentity();
    lighting.SetMatrix(FastPropertyName("_DeferredInvViewProj"), inverse);
}

void SetCameraDepthTextures(RenderTexture* depth, ShaderPassContext& passContext)
{
    // A depth-only texture (the copy) holds its depth as its main texture.
    const TextureID id = depth->IsDepthTexture() ? depth->GetTextureID() : depth->GetDepthTextureID();
    // Without a depth texture the two properties keep their earlier binding.
    if (id == 0)
        return;
    for (const char* name : {"_CameraDepthTexture", "_LastCameraDepthTexture"})
        passContext.properties.SetTextureID(FastPropertyName(name), id, 2, 0);
}

// Copies the bound depth buffer into a texture on the two OpenGL renderers. Elsewhere, or when the
// texture cannot be made, it returns false and leaves `depthTarget` as it was. It has to run while
// the G-buffer's depth is still bound.
bool CopyDeferredDepth(GfxDevice& device, CameraStackRenderingState& stack, uint32_t depthFormat,
    RenderTexture*& depthTarget)
{
    const int32_t renderer = device.GetRenderer();
    if (renderer != kGfxRendererOpenGLES3x && renderer != kGfxRendererOpenGLCore)
        return false;
    device.BeginDebugGroup("RenderDeferred.CopyDepth");
    RenderTexture* copy = stack.GetOrCreateTemporaryBuiltin(5, -1, -1, depthFormat != 0 ? depthFormat : 2u, 142, 4, 0, 1);
    if (copy != nullptr)
    {
        copy->SetName("Deferred Depth");
        // Filtering between two depths at an edge would give a depth that belongs to neither
        // surface.
        copy->GetSettings().m_FilterMode = kTexFilterNearest;
        copy->ApplySettings();
        device.ResolveDepthIntoTexture(copy->GetColorSurface(), copy->GetDepthSurface());
        depthTarget = copy;
    }
    device.EndDebugGroup("RenderDeferred.CopyDepth");
    return copy != nullptr;
}

// Draws one light into the light buffer: shadow map first, then the light's values, an optional
// stencil marking pass, and the light's shape or a full-screen quad as the plan says. `shadow` may
// be null for an unshadowed light.
void RenderDeferredLight(CameraRenderContext& context, const ActiveLight& light, Material& deferred, int32_t pass,
    bool multiplyBlend, const LightLayerStencilTable& table, RenderTexture* lightTarget, RenderSurfaceBase* depthSurface,
    ShaderPassContext& passContext, ShadowedLightEntry* shadow)
{
    GfxDevice& device = MainGfxDevice();
    Camera& camera = *context.camera;
    const char* group = multiplyBlend ? "RenderDeferred.Light" : "RenderPrePass.Light";
    device.BeginDebugGroup(group);
    // The map first: drawing and collecting it sets light values of its own.
    // A light without a shadow map is drawn unshadowed.
    if (shadow == nullptr || !RenderDeferredLightShadows(context, *shadow, passContext))
        DisableShadowKeywords(passContext);
    SetupDeferredLight(light, deferred);
    const int32_t bakeState = light.bakeClass == 1 ? 1 : 0;
    const DeferredLightDrawPlan plan = PlanDeferredLight(light, table, bakeState);
    passContext.properties.SetFloat(FastPropertyName("_LightAsQuad"), 0, plan.asQuad ? 1.0f : 0.0f);

    RenderSurfaceBase* colors[1] = {lightTarget->GetColorSurface()};
    RenderTexture* owners[1] = {lightTarget};
    // Drawing the shadow map can leave other targets bound, so the light buffer is bound again
    // when needed. Lights that changed no targets skip the switch.
    if (RenderTexture::GetActive(0) != lightTarget || device.GetActiveRenderDepthSurface() != depthSurface)
        RenderTexture::SetActive(1, colors, depthSurface, owners, 0, -1, 0, 0);
    // Inverted culling would discard the full-screen quad, so culling is forced off for it and
    // handed back after the draw.
    const bool forcedCull = plan.asQuad && device.GetInvertCulling();
    if (forcedCull)
        device.SetForceCullMode(kCullOff);
    {
        DeviceMatrixScope saved(device);
        if (plan.asQuad)
        {
            // The quad gets an orthographic projection and an identity world matrix, while a light
            // volume needs the camera's own matrices to land on the right pixels. The scope
            // restores the former matrices either way.
            LoadFullScreenOrthoMatrix(device, 0.0f, camera.GetFar());
            Matrix4x4f identity;
            device.SetWorldMatrix(identity.SetIdentity());
        }
        else
        {
            device.SetProjectionMatrix(camera.GetProjectionMatrix());
            device.SetViewMatrix(context.worldToCamera);
        }
        // Marking has to precede the light's own draw, whose stencil state comes from the same
        // plan and can test the marks.
        if (plan.marking)
        {
            const int32_t channels = BeginStencilMarking(device, passContext, plan);
            if (channels != -1)
                DrawLightShape(device, camera, light, plan, channels);
            EndStencilMarking(device);
        }
        // Without HDR the light buffer holds exp2(-light): lights multiply into it.
        if (multiplyBlend)
        {
            // Destination colour times source, with the old value dropped, is a plain product, and
            // products of exp2(-light) add the light: 1 and 2 units give 0.5 * 0.25 = 0.125 =
            // exp2(-3). The factors must be set before SetPass reads the material.
            deferred.SetFloat(FastPropertyName("_SrcBlend"), float(kBlendDstColor));
            deferred.SetFloat(FastPropertyName("_DstBlend"), float(kBlendZero));
        }
        const int32_t channels = deferred.SetPass(pass, passContext, device, -1);
        if (channels != -1)
        {
            // These states come after SetPass so that the plan's values replace those of the pass.
            device.SetStencilState(device.CreateStencilState(plan.lightStencil), plan.lightReference);
            GfxRasterState raster;
            raster.cullMode = plan.cullMode;
            device.SetRasterState(device.CreateRasterState(raster));
            GfxDepthState depth;
            // Light shapes are not part of the scene, so they test against its depth without
            // writing their own.
            depth.depthWrite = 0;
            depth.depthFunc = plan.depthFunc;
            device.SetDepthState(device.CreateDepthState(depth));
            DrawLightShape(device, camera, light, plan, channels);
        }
    }
    if (forcedCull)
        device.SetForceCullMode(-1);
    if (shadow != nullptr)
        FinishDeferredLightShadows(*shadow);
    device.EndDebugGroup(group);
}

// Finds the box around the shadow receivers and starts the shadow maps for it. Returns false, with
// `set` untouched, when shadows are off or unavailable, there are no lights, a replacement shader
// is in use, or nothing receives shadows. `objects` may include ones handed to the forward loop,
// and these count as well.
bool PrepareDeferredLoopShadows(CameraRenderContext& context, const dynamic_array<RenderObject>& objects,
    DeferredShadowSet& set)
{
    const ActiveLights* lights = context.lights;
    if (context.hasReplacementShader != 0 || lights == nullptr || lights->lights.empty() || !AreShadowsEnabled(true) ||
        !context.camera->AreShadowsAvailable())
        return false;
    // Receivers: objects that take shadows within the shadow distance, or that
    // reach into it with their bounds along the view direction.
    const float shadowDistance = std::min(context.camera->GetFar(), GetCurrentShadowDistance());
    const Matrix4x4f& view = context.worldToCamera;
    const Vector3f forward(view.Get(2, 0), view.Get(2, 1), view.Get(2, 2));
    MinMaxAABB receivers;
    for (const RenderObject& object : objects)
    {
        const RenderNode& node = context.queue->GetNode(object.nodeIndex);
        if ((node.rendererFlags & kRendererReceiveShadowsBit) == 0)
            continue;
        const Vector3f& c = node.worldAABB.GetCenter();
        const Vector3f& e = node.worldAABB.GetExtent();
        // The third row of the view matrix yields view-space z, which is negative in front of the
        // camera; negated, it is the distance along the view direction. `reach` is half the box's
        // length along that direction.
        const float depth = -(forward.x * c.x + forward.y * c.y + forward.z * c.z + view.Get(2, 3));
        const float reach = std::abs(e.x * forward.x) + std::abs(e.y * forward.y) + std::abs(e.z * forward.z);
        // With a shadow distance of 50, a box centred at depth 54 is kept when its reach is 5,
        // since 4 < 5, and dropped when it is 3. The first test covers boxes with no reach at all.
        if (depth <= shadowDistance || depth - shadowDistance < reach)
            receivers.Encapsulate(MinMaxAABB(node.worldAABB));
    }
    if (!receivers.IsValid())
        return false;
    // Padding gives a flat box some thickness: a ground plane at y = 0 becomes a box from -0.01 to
    // 0.01.
    receivers.m_Min -= Vector3f(0.01f, 0.01f, 0.01f);
    receivers.m_Max += Vector3f(0.01f, 0.01f, 0.01f);
    PrepareDeferredShadowMaps(context, set, receivers);
    return true;
}

// Draws the lights one after another into the light buffer, between the camera's lighting events.
// It also releases the shadow maps when `shadowed` is true, so `shadows` is used up afterwards.
void RenderDeferredLighting(CameraRenderContext& context, const ActiveLights* lights, Material& deferred,
    DeferredShadowSet& shadows, bool shadowed, bool hdr, const LightLayerStencilTable& table, RenderTexture* lightBuffer,
    RenderSurfaceBase* lightColor, RenderSurfaceBase* depth, ShaderPassContext& passContext)
{
    Camera& camera = *context.camera;
    GfxDevice& device = MainGfxDevice();
    device.BeginDebugGroup("RenderDeferred.Lighting");
    LoadLightMeshes();
    SetDeferredLightingMatrices(context, deferred);
    const bool wireframe = device.GetWireframe();
    // In wireframe mode the light shapes would shade only the pixels along their edges, so it is
    // off until the lights are done.
    device.SetWireframe(false);
    const DeviceStencilState* noStencil = device.CreateStencilState(GfxStencilState());
    RenderTexture::SetActive(1, &lightColor, depth, &lightBuffer, 0, -1, 0, 0);
    // The material is cached between cameras and keeps its blend factors, so an HDR camera must
    // replace the multiplying ones a previous camera may have left. Without HDR,
    // RenderDeferredLight sets its own.
    if (hdr)
    {
        // Lights add into the HDR light buffer.
        deferred.SetFloat(FastPropertyName("_SrcBlend"), float(kBlendOne));
        deferred.SetFloat(FastPropertyName("_DstBlend"), float(kBlendOne));
    }
    ExecuteCameraEvent(camera, kCameraEventBeforeLighting, *context.queue);
    if (lights != nullptr)
        for (const ActiveLight& light : lights->lights)
            if (light.light != nullptr)
                RenderDeferredLight(context, light, deferred, 0, !hdr, table, lightBuffer, depth, passContext,
                    shadowed ? FindDeferredShadowEntry(shadows, light) : nullptr);
    // The last light's shadow keywords would otherwise stay on for the event below and later
    // passes.
    DisableShadowKeywords(passContext);
    if (shadowed)
        ReleaseDeferredShadowMaps(shadows, passContext);
    device.SetStencilState(noStencil, 0);
    ExecuteCameraEvent(camera, kCameraEventAfterLighting, *context.queue);
    device.SetWireframe(wireframe);
    device.EndDebugGroup("RenderDeferred.Lighting");
}

// Runs the whole deferred path for one camera. On success `forward` has gained the objects the
// forward loop must draw, and the camera's target is bound again. False means the deferred path
// was not completed, and the caller must not rely on its image.
bool RunDeferredShading(CameraRenderContext& context, dynamic_array<RenderObject>& opaque,
    dynamic_array<RenderObject>& forward, const ActiveLights* lights)
{
    Material* deferred = GetDeferredMaterial();
    RenderManager* manager = GetRenderManagerPtr();
    CameraStackRenderingState* stack = manager != nullptr ? manager->GetCurrentRenderStack() : nullptr;
    if (deferred == nullptr || !HasMainGfxDevice() || stack == nullptr)
        return false;
    Camera& camera = *context.camera;
    GfxDevice& device = MainGfxDevice();
    ShaderPassContext& passContext = *GlobalShaderPassContext;
    const ShaderKeywordSet savedKeywords = passContext.keywords;
    RenderNodeQueue& queue = *context.queue;

    dynamic_array<RenderObject> objects(kMemTempJobAlloc);
    // Sorting and subshader choices are made on a copy, so the caller's list keeps its order and
    // contents.
    objects.assign(opaque.begin(), opaque.end());
    DeferredSortData sortData;
    sortData.queue = &queue;
    // Sorting must come before the split, because the split's flags refer to objects by index.
    IntroSortRenderList(objects.data(), objects.data() + objects.size(),
        [&sortData](const RenderObject& a, const RenderObject& b) { return CompareDeferredObjects(sortData, a, b); });

    bool mainLightOnlyUnbaked = false;
    uint32_t keptLayers = 0xFFFFFFFFu;
    if (lights != nullptr)
    {
        // Keeps the layers that no light with a non-empty mask leaves out. Lights with an empty
        // mask are passed over, as they would clear every layer.
        for (const ActiveLight& light : lights->lights)
            if (light.cullingMask != 0)
                keptLayers &= uint32_t(light.cullingMask);
        mainLightOnlyUnbaked = lights->hasMainLight && !lights->lights.empty() && lights->lights[0].bakeClass == 1;
    }
    const int32_t shadowmaskMode = 0;
    DeferredSplit split;
    SplitDeferredObjects(queue, objects, mainLightOnlyUnbaked, shadowmaskMode, split, forward);
    LightLayerStencilTable table;
    // A layer needs a stencil channel only if it is in use and some light excludes it. With
    // objects on layers 0 and 2 and one light that excludes layer 2, the mask is 0x4 and layer 2
    // gets channel 3.
    BuildLightLayerStencilTable(table, split.usedLayers & ~keptLayers);
    if (RenderSettings* settings = GetRenderSettings())
        settings->SetupAmbientGlobals();

    // Shadow-map jobs of the lights that cast shadows over the G-buffer's receivers.
    DeferredShadowSet shadows;
    const bool shadowed = PrepareDeferredLoopShadows(context, objects, shadows);

    // G-buffer: targets 0-3 at the camera target's size, cleared, drawn together
    // into the camera target's depth and stencil, so forward objects drawn later
    // and the sky are hidden behind the G-buffer objects.
    device.BeginDebugGroup("RenderDeferred.GBuffer");
    device.SetInvertCulling(false);
    RenderTexture* cameraTarget = camera.GetCurrentTargetTexture();
    // The camera's own depth is usable when it has one and is not multisampled. Otherwise G-buffer
    // target 0 is created with depth, and the lights test against that.
    const bool cameraDepth = cameraTarget != nullptr && cameraTarget->GetRenderTextureDesc().depthFormat != 0 &&
                             cameraTarget->GetRenderTextureDesc().antiAliasing <= 1;
    // With HDR the camera's float target is the light buffer: lights and
    // reflections add into it and no final pass decodes it.
    const bool hdr = stack->GetFlags().hdr && cameraTarget != nullptr && cameraDepth &&
                     IsFloatFormat(cameraTarget->GetRenderTextureDesc().colorFormat);
    passContext.properties.SetFloat(FastPropertyName("_HDRLightBuffer"), 0, hdr ? 1.0f : 0.0f);
    RenderTexture* targets[4] = {};
    const GraphicsCaps& caps = GetGraphicsCaps();
    const uint32_t defaultFormat = uint32_t(caps.GetDefaultGraphicsFormat(0));
    const uint32_t normalsFormat = caps.IsFormatSupported(75, 4, 0) ? 75u : defaultFormat;
    RenderSurfaceBase* colors[4] = {};
    if (hdr)
    {
        // The camera target is cleared as the camera says; the other targets below.
        camera.ApplyTargetAndViewport();
        // Depth and stencil are cleared here along with the colour, because with HDR the G-buffer
        // clear further down touches colour alone.
        if (camera.GetClearFlags() != Camera::kDontClear)
        {
            const ColorRGBAf background = camera.GetBackgroundColor();
            const float clear[4] = {background.r, background.g, background.b, background.a};
            device.Clear(kGfxClearAll, clear, 1.0f, 0);
        }
    }
    for (int i = 0; i < 4; ++i)
    {
        // Target 3 is the light buffer. With HDR the camera target takes its place, so emission
        // and light go straight into the image.
        if (i == 3 && hdr)
        {
            targets[i] = cameraTarget;
            colors[i] = cameraTarget->GetColorSurface();
            continue;
        }
        targets[i] = stack->GetOrCreateTemporaryBuiltin(kGBufferBuiltin[i], -1, -1, i == 0 && !cameraDepth ? 2u : 0u,
            i < 2 ? defaultFormat : normalsFormat, 0, 0, 1);
        if (targets[i] == nullptr)
        {
            device.EndDebugGroup("RenderDeferred.GBuffer");
            passContext.keywords = savedKeywords;
            // A partly built G-buffer is abandoned: the split has already filled `forward`, and
            // keeping those entries could draw objects twice if the caller renders the scene
            // another way.
            forward.clear();
            return false;
        }
        targets[i]->SetName("Deferred GBuffer");
        targets[i]->GetSettings().m_FilterMode = kTexFilterNearest;
        targets[i]->ApplySettings();
        colors[i] = targets[i]->GetColorSurface();
    }
    RenderSurfaceBase* depth = cameraDepth ? cameraTarget->GetDepthSurface() : targets[0]->GetDepthSurface();
    const float zero[4] = {0, 0, 0, 0};
    // Depth and stencil survive when the camera asks not to clear, or when HDR has cleared them
    // already.
    const uint32_t clearMask = camera.GetClearFlags() == Camera::kDontClear || hdr ? kGfxClearColor : kGfxClearAll;
    // With HDR just the first three targets are bound for the clear, since clearing the fourth to
    // zero would wipe the camera's background. All four are bound again before drawing.
    RenderTexture::SetActive(hdr ? 3 : 4, colors, depth, targets, 0, -1, 0, 0);
    device.Clear(clearMask, zero, 1.0f, 0);
    if (hdr)
        RenderTexture::SetActive(4, colors, depth, targets, 0, -1, 0, 0);
    device.SetViewMatrix(context.worldToCamera);
    ExecuteCameraEvent(camera, kCameraEventBeforeGBuffer, queue);
    RenderGBuffer(context, objects, split, table, passContext);
    ExecuteCameraEvent(camera, kCameraEventAfterGBuffer, queue);
    device.EndDebugGroup("RenderDeferred.GBuffer");

    // Devices that cannot sample the depth buffer while it is bound read a copy.
    RenderTexture* depthCopy = nullptr;
    // The source of the copy is the depth bound for the G-buffer, so this must run before
    // reflections or lights change the targets.
    CopyDeferredDepth(device, *stack, cameraDepth ? cameraTarget->GetRenderTextureDesc().depthFormat : 2u, depthCopy);
    context.depthTarget = depthCopy != nullptr ? depthCopy : (cameraDepth ? cameraTarget : targets[0]);
    context.depthTargetIsTexture = depthCopy != nullptr;
    SetCameraDepthTextures(context.depthTarget, passContext);
    // With HDR, target 3 is left out because it is the camera target, which lights are about to
    // draw into.
    for (int i = 0; i < (hdr ? 3 : 4); ++i)
        SetTexture(passContext, kGBufferNames[i], targets[i]);
    SetTexture(passContext, "_CameraNormalsTexture", targets[2]);
    SetTexture(passContext, "_LastCameraNormalsTexture", targets[2]);

    // Reflections: the default one and the probes, added to the light buffer.
    if (Material* reflections = GetDeferredReflectionsMaterial())
    {
        RenderTexture* reflected = RenderDeferredReflections(context, *stack, depth, hdr, *reflections, passContext);
        AddReflectionsToLightBuffer(context, reflected, targets[3], depth, hdr, *reflections, passContext);
    }

    // Lighting: each light over its volume, multiplied into the light buffer (target 3).
    RenderDeferredLighting(context, lights, *deferred, shadows, shadowed, hdr, table, targets[3], colors[3], depth,
        passContext);

    if (hdr)
    {
        // The light buffer is the image: no final pass, its events still run.
        ExecuteCameraEvent(camera, kCameraEventBeforeFinalPass, queue);
        ExecuteCameraEvent(camera, kCameraEventAfterFinalPass, queue);
    }
    else
        RenderDeferredFinalPass(context, *deferred, targets[3], passContext);
    // Put back to 0 so that later passes and cameras do not take their light buffer for an HDR
    // one.
    passContext.properties.SetFloat(FastPropertyName("_HDRLightBuffer"), 0, 0.0f);

    if ((camera.GetDepthTextureMode() & Camera::kDepthTextureDepthNormals) != 0)
    {
        device.BeginDebugGroup("RenderDeferred.CombineDepthNormals");
        context.depthNormalsTexture = CombineDepthNormalsTexture();
        device.EndDebugGroup("RenderDeferred.CombineDepthNormals");
    }
    // Lighting may have left other targets and matrices bound, so the camera's target, view matrix
    // and keywords are restored for the forward objects that follow.
    camera.ApplyTargetAndViewport();
    device.SetViewMatrix(context.worldToCamera);
    device.SetInvertCulling(false);
    passContext.keywords = savedKeywords;
    return true;
}

// Runs for cameras without HDR, after the lights are done. The events before and after the pass
// are sent even when the material pass cannot be set.
void RenderDeferredFinalPass(CameraRenderContext& context, Material& deferred, RenderTexture* lightBuffer,
    ShaderPassContext& passContext)
{
    GfxDevice& device = MainGfxDevice();
    Camera& camera = *context.camera;
    RenderNodeQueue& queue = *context.queue;
    const DeviceStencilState* noStencil = device.CreateStencilState(GfxStencilState());
    // Final pass: the light buffer decoded into the camera's target over the
    // G-buffer pixels only (stencil 0x80); the background keeps the camera's clear.
    device.BeginDebugGroup("RenderDeferred.FinalPass");
    // The camera target's own depth is the G-buffer's when it has one.
    camera.ApplyTargetAndViewport();
    if (camera.GetClearFlags() != Camera::kDontClear)
    {
        const ColorRGBAf background = camera.GetBackgroundColor();
        const float clear[4] = {background.r, background.g, background.b, background.a};
        // Colour alone is cleared: the camera's depth and stencil may be the G-buffer's, and the
        // stencil test below needs its 0x80 bits.
        device.Clear(kGfxClearColor, clear, 1.0f, 0);
    }
    // 128 is 0x80, the bit DeferredStencilReference sets for each G-buffer object.
    passContext.properties.SetFloat(FastPropertyName("_StencilNonBackground"), 0, 128.0f);
    SetTexture(passContext, "_LightBuffer", lightBuffer);
    ExecuteCameraEvent(camera, kCameraEventBeforeFinalPass, queue);
    {
        // A full-screen quad of its own: a blit without a source would leave its
        // empty "_MainTex" on the global sheet for the transparent objects after.
        DeviceMatrixScope saved(device);
        LoadFullScreenOrthoMatrix(device, 0.0f, 1.0f);
        Matrix4x4f identity;
        device.SetWorldMatrix(identity.SetIdentity());
        const int32_t channels = deferred.SetPass(1, passContext, device, -1);
        if (channels != -1)
        {
            device.ImmediateBegin(kPrimitiveQuads, uint32_t(channels));
            const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
            for (const auto& c : corners)
            {
                device.ImmediateTexCoordAll(c[0], c[1], 0.0f);
                // The corners run from 0 to 1 to match the orthographic matrix, and the depth of
                // -0.5 lies halfway between its planes at 0 and 1, so the quad is not clipped.
                device.ImmediateVertex(c[0], c[1], -0.5f);
            }
            device.ImmediateEnd();
        }
    }
    // Clears the stencil state of the full-screen pass so that commands run by the event below are
    // not limited to G-buffer pixels.
    device.SetStencilState(noStencil, 0);
    ExecuteCameraEvent(camera, kCameraEventAfterFinalPass, queue);
    device.EndDebugGroup("RenderDeferred.FinalPass");
}
