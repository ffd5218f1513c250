#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderLoops/PerObjectShaderState.h"
#include "Runtime/Camera/RenderLoops/RenderLoopBatching.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Graphics/CommandBuffer/RenderingEvents.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Camera/PerLightShaderState.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTags.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/SharedMaterialData.h"

bool ForwardPassUsable(bool softVegetationOn, int32_t passFlags, int32_t passType, bool hasLightmap, bool vertexLitPath,
    bool hasAdditionalLights, const dynamic_array<uint32_t>* disabledPassTags)
{
    if ((passFlags & 1) != 0 && !softVegetationOn)
        return false;
    if (vertexLitPath)
    {
        if (!(passType == kPassAlways || (passType == kPassVertex && !hasLightmap) || (passType == kPassVertexLM && hasLightmap)))
            return false;
    }
    else if (!(passType == kPassAlways || passType == kPassForwardBase || (passType == kPassForwardAdd && hasAdditionalLights)))
        return false;
    if (disabledPassTags != nullptr && passType >= 0 && passType < ShaderTags::kLightModeCount)
    {
        const uint32_t tag = uint32_t(ShaderTags::kLightModeValueIDs[passType]);
        for (uint32_t disabled : *disabledPassTags)
            if (disabled == tag)
                return false;
    }
    return true;
}

namespace
{
uint32_t LightmapWord(const RenderNode& node)
{
    return (uint32_t(node.dynamicLightmapIndex) << 16) | uint32_t(node.lightmapIndex);
}

int32_t ShaderID(const Shader* shader) { return shader != nullptr ? shader->GetInstanceID() : 0; }

// Opaque steps 5-13 (state, then distance, then list order).
bool StateLess(const ForwardSortData& data, const ForwardDrawItem& a, const ForwardDrawItem& b, bool& decided)
{
    decided = true;
    const RenderObject& oa = data.objects[a.objectIndex];
    const RenderObject& ob = data.objects[b.objectIndex];
    const RenderNode& na = data.nodes[oa.nodeIndex];
    const RenderNode& nb = data.nodes[ob.nodeIndex];
    if (na.IsStaticBatched() != nb.IsStaticBatched())
        return na.IsStaticBatched();
    if (na.IsStaticBatched())
    {
        if (oa.sortKey != ob.sortKey)
            return oa.sortKey < ob.sortKey;
        if (na.typeSortKey != nb.typeSortKey)
            return int32_t(na.typeSortKey) < int32_t(nb.typeSortKey);
        return na.staticBatchFirstSubMesh < nb.staticBatchFirstSubMesh;
    }
    if (LightmapWord(na) != LightmapWord(nb))
        return LightmapWord(na) < LightmapWord(nb);
    if (ShaderID(oa.shader) != ShaderID(ob.shader))
        return ShaderID(oa.shader) < ShaderID(ob.shader);
    if (oa.sortKey != ob.sortKey)
        return oa.sortKey < ob.sortKey;
    decided = false;
    return false;
}
}

bool ForwardOpaqueLess(const ForwardSortData& data, const ForwardDrawItem& a, const ForwardDrawItem& b)
{
    const RenderObject& oa = data.objects[a.objectIndex];
    const RenderObject& ob = data.objects[b.objectIndex];
    if (oa.sortingFingerprint != ob.sortingFingerprint)
        return oa.sortingFingerprint < ob.sortingFingerprint;
    if (oa.renderQueue != ob.renderQueue)
        return oa.renderQueue < ob.renderQueue;
    const bool firstA = (a.flags & kItemFirstPass) != 0, firstB = (b.flags & kItemFirstPass) != 0;
    if (firstA != firstB)
        return firstA;
    if (data.distanceBuckets)
    {
        uint32_t da, db;
        std::memcpy(&da, &oa.sortDistance, 4);
        std::memcpy(&db, &ob.sortDistance, 4);
        if ((da >> 24) != (db >> 24))
            return (da >> 24) < (db >> 24);
    }
    bool decided = false;
    const bool less = StateLess(data, a, b, decided);
    if (decided)
        return less;
    if ((a.flags & 0xFFu) != (b.flags & 0xFFu))
        return (a.flags & 0xFFu) < (b.flags & 0xFFu);
    if (oa.instancingWord != ob.instancingWord)
        return oa.instancingWord > ob.instancingWord;
    if (oa.sortDistance != ob.sortDistance)
        return oa.sortDistance > ob.sortDistance;
    const uint16_t ba = data.nodes[oa.nodeIndex].batchOrder, bb = data.nodes[ob.nodeIndex].batchOrder;
    if (ba != bb)
        return ba > bb;
    return a.objectIndex < b.objectIndex;
}

bool ForwardTransparentLess(const ForwardSortData& data, const ForwardDrawItem& a, const ForwardDrawItem& b)
{
    const RenderObject& oa = data.objects[a.objectIndex];
    const RenderObject& ob = data.objects[b.objectIndex];
    if (oa.sortingFingerprint != ob.sortingFingerprint)
        return oa.sortingFingerprint < ob.sortingFingerprint;
    if (oa.renderQueue != ob.renderQueue)
        return oa.renderQueue < ob.renderQueue;
    if (oa.sortDistance != ob.sortDistance)
        return oa.sortDistance < ob.sortDistance;
    if (oa.sortingGroup != ob.sortingGroup && (oa.sortingGroup < 0xFFFFF000u || ob.sortingGroup < 0xFFFFF000u))
        return oa.sortingGroup < ob.sortingGroup;
    const uint16_t ba = data.nodes[oa.nodeIndex].batchOrder, bb = data.nodes[ob.nodeIndex].batchOrder;
    if (ba != bb)
        return ba < bb;
    if (oa.nodeIndex == ob.nodeIndex && oa.sortKey != ob.sortKey && oa.MaterialSlot() != ob.MaterialSlot())
        return oa.MaterialSlot() < ob.MaterialSlot();
    const bool firstA = (a.flags & kItemFirstPass) != 0, firstB = (b.flags & kItemFirstPass) != 0;
    if (firstA != firstB)
        return firstA;
    if (data.distanceBuckets)
    {
        uint32_t da, db;
        std::memcpy(&da, &oa.sortDistance, 4);
        std::memcpy(&db, &ob.sortDistance, 4);
        if ((da >> 24) != (db >> 24))
            return (da >> 24) < (db >> 24);
    }
    bool decided = false;
    const bool less = StateLess(data, a, b, decided);
    if (decided)
        return less;
    if ((a.flags & 0xFFu) == (b.flags & 0xFFu))
        return a.objectIndex < b.objectIndex;
    return (a.flags & 0xFFu) < (b.flags & 0xFFu);
}

uint32_t ForwardItemsPerJob(uint32_t itemCount, uint32_t jobCount, uint32_t minPerJob)
{
    if (jobCount == 0)
        jobCount = 1;
    return std::max(minPerJob, itemCount / jobCount + 1);
}

namespace
{
struct DrawKey
{
    const SharedMaterialData* material = nullptr;
    const Shader* shader = nullptr;
    const ShaderPass* pass = nullptr;
    uint32_t state = 0;
    uint32_t lightmaps = 0;
    bool valid = false;
    bool operator!=(const DrawKey& o) const
    {
        return !valid || !o.valid || material != o.material || shader != o.shader || pass != o.pass || state != o.state ||
               lightmaps != o.lightmaps;
    }
};

struct ForwardJob
{
    CameraRenderContext* context;
    const RenderObject* objects;
    const ForwardDrawItem* items;
    uint32_t first, end;
    uint32_t callbackIndex;
    int32_t callbackQueue;
    int32_t windowEnd;
    bool lastJob;
    bool dynamicBatching;
    bool instancing;
};

// Runs the custom-callback nodes at the current index whose queue is not above `upTo`.
void RunCallbackNodes(RenderNodeQueue& queue, uint32_t& index, int32_t upTo, bool call)
{
    while (index < queue.GetNodeCount())
    {
        RenderNode& node = queue.GetNode(index);
        if (node.layer > upTo)
            break;
        if (call && node.nodeKind == 2 && node.drawCallback != nullptr)
            node.drawCallback(queue, index, 0, 0);
        ++index;
    }
}

void ForwardRenderJob(ForwardJob& job)
{
    CameraRenderContext& context = *job.context;
    RenderNodeQueue& queue = *context.queue;
    GfxDevice& device = MainGfxDevice();
    ShaderPassContext& passContext = *GlobalShaderPassContext;
    RenderNodeBatcher batcher;
    batcher.Init(device, queue, job.dynamicBatching, job.instancing, false);
    BuiltinShaderParamValues& builtins = device.GetBuiltinParamValuesForWrite();
    LodFadeCache lodFade;
    lodFade.Init(batcher, builtins);
    ShCache sh;
    sh.Init(batcher, builtins, passContext);
    LightmapCache lightmaps;
    lightmaps.Init(batcher, builtins);
    const SHCoefficients noProbe = {};
    // Callbacks below the window belong to an earlier call.
    while (job.callbackIndex < queue.GetNodeCount() && queue.GetNode(job.callbackIndex).layer < job.callbackQueue)
        ++job.callbackIndex;
    DrawKey previous;
    for (uint32_t i = job.first; i < job.end; ++i)
    {
        const ForwardDrawItem& item = job.items[i];
        const RenderObject& object = job.objects[item.objectIndex];
        if (object.renderQueue > job.callbackQueue)
        {
            batcher.Flush();
            RunCallbackNodes(queue, job.callbackIndex, object.renderQueue, true);
            previous.valid = false;
            job.callbackQueue = object.renderQueue;
        }
        const RenderNode& node = queue.GetNode(object.nodeIndex);
        const int32_t slot = object.MaterialSlot();
        SharedMaterialData* material = slot < node.materialCount ? node.materials[slot].material : nullptr;
        if (material == nullptr || object.shader == nullptr)
            continue;
        DrawKey key;
        key.material = material;
        key.shader = object.shader;
        key.pass = item.pass;
        key.state = (uint32_t(object.subShaderIndex) & 0x7FFFu) | ((node.transformType & kTransformMirrored) ? 0x8000u : 0u) |
                    ((node.lodFadeMode == 2 || node.lodFadeMode == 3) ? 0x10000u : 0u);
        key.lightmaps = LightmapWord(node);
        key.valid = true;
        bool fresh = key != previous;
        if (!fresh)
        {
            RenderNodePropertySheetEntry entry = {};
            entry.sheet = node.GetPropertySheet(object.subMeshIndex);
            entry.contentHash = node.GetPropertySheetKey(object.subMeshIndex);
            entry.layoutHash = node.propertySheetLayoutHash;
            fresh = CheckBatchStateChange(batcher, entry, node.batchFlag) != 0;
        }
        if (fresh)
        {
            batcher.Flush();
            previous = key;
            SetLodCrossFadeFlag(passContext, (key.state & 0x10000u) != 0);
        }
        // Per-object built-ins: written only when they change.
        const uint32_t passType = (item.flags >> 8) & 0xFFu;
        lightmaps.Set(node);
        if (passType == kPassVertexLM)
            SetLightmapMatrix(builtins, node);
        lodFade.Set(node.lodFade, node.lodFadeMode);
        // No light probes are evaluated yet: every pass gets zero coefficients.
        sh.Set(passContext, noProbe, false);
        if (fresh)
            batcher.ApplyMaterialPass(passContext, *material, *object.shader, *item.pass, node.batchFlag,
                (item.flags & kItemMultiPass) != 0);
        batcher.AddNode(object.nodeIndex, object.subMeshIndex);
    }
    batcher.Flush();
    SetLodCrossFadeFlag(passContext, false);
    device.SetInvertCulling(false);
    if (job.lastJob)
    {
        // The callbacks left in the window, in queue order; a callback may add nodes.
        while (job.callbackIndex < queue.GetNodeCount() && queue.GetNode(job.callbackIndex).layer < job.callbackQueue)
            ++job.callbackIndex;
        while (job.callbackIndex < queue.GetNodeCount())
        {
            RenderNode& node = queue.GetNode(job.callbackIndex);
            if (node.layer >= job.windowEnd)
                break;
            if (node.nodeKind == 2 && node.drawCallback != nullptr)
                node.drawCallback(queue, job.callbackIndex, 0, 0);
            ++job.callbackIndex;
        }
    }
}
}

void RunForwardShaderRenderLoop(CameraRenderContext& context, dynamic_array<RenderObject>& objects, bool opaque,
    bool fromDeferred, bool clearFirst, uint32_t renderFlags)
{
    (void)renderFlags;
    RenderNodeQueue& queue = *context.queue;
    Camera& camera = *context.camera;
    dynamic_array<RenderObject> copy(kMemTempJobAlloc);
    copy.assign(objects.begin(), objects.end());
    dynamic_array<ForwardDrawItem> items(kMemTempJobAlloc);
    items.reserve(copy.size());
    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    const bool softVegetation = quality != nullptr && quality->GetCurrent().softVegetation;
    const bool vertexLitPath = camera.GetRenderingPath() == 0;
    for (uint32_t i = 0; i < copy.size(); ++i)
    {
        RenderObject& object = copy[i];
        const RenderNode& node = queue.GetNode(object.nodeIndex);
        const ShaderImpl* impl = object.shader != nullptr ? object.shader->GetShaderImpl() : nullptr;
        if (impl == nullptr)
            continue;
        const bool hasLightmap = node.lightmapIndex < 0xFFFE;
        int32_t sub = object.subShaderIndex;
        if (sub == -1)
        {
            sub = !vertexLitPath ? impl->pathSubShader[kRenderPathForward] : -1;
            if (sub == -1)
                sub = impl->pathSubShader[hasLightmap ? kRenderPathVertexLitLightmaps : kRenderPathVertexLit];
            if (sub == -1)
                continue;
            object.subShaderIndex = int16_t(sub);
            objects[i].subShaderIndex = int16_t(sub);
        }
        if (sub < 0 || size_t(sub) >= impl->subShaders.size())
            continue;
        SubShader& subShader = const_cast<ShaderImpl*>(impl)->subShaders[size_t(sub)];
        const int32_t slot = object.MaterialSlot();
        const SharedMaterialData* material = slot < node.materialCount ? node.materials[slot].material : nullptr;
        const dynamic_array<uint32_t>* disabled = material != nullptr ? &material->disabledPasses : nullptr;
        // No additional per-pixel lights are assigned yet.
        const bool additional = false;
        uint32_t usable = 0;
        for (const ShaderPass& pass : subShader.passes)
            if (ForwardPassUsable(softVegetation, pass.passFlags, pass.lightModeIndex, hasLightmap, vertexLitPath,
                    additional, disabled) && ++usable == 2)
                break;
        bool first = true;
        for (size_t j = 0; j < subShader.passes.size(); ++j)
        {
            ShaderPass& pass = subShader.passes[j];
            if (!ForwardPassUsable(softVegetation, pass.passFlags, pass.lightModeIndex, hasLightmap, vertexLitPath,
                    additional, disabled))
                continue;
            ForwardDrawItem item;
            item.pass = &pass;
            item.objectIndex = i;
            item.flags = (usable >= 2 ? kItemMultiPass : 0u) | (first ? kItemFirstPass : 0u) | (uint32_t(j) & 0xFFu) |
                         ((uint32_t(pass.lightModeIndex) & 0xFFu) << 8);
            first = false;
            items.push_back(item);
        }
    }

    ForwardSortData sortData = {copy.data(), queue.GetNodes(), opaque};
    if (opaque)
        IntroSortRenderList(items.data(), items.data() + items.size(),
            [&](const ForwardDrawItem& a, const ForwardDrawItem& b) { return ForwardOpaqueLess(sortData, a, b); });
    else
        IntroSortRenderList(items.data(), items.data() + items.size(),
            [&](const ForwardDrawItem& a, const ForwardDrawItem& b) { return ForwardTransparentLess(sortData, a, b); });

    GfxDevice& device = MainGfxDevice();
    if (const LightmapSettings* lightmaps = GetLightmapSettings())
        SetLightmapDecodeValues(lightmaps->GetLightmapDecodeValues(), lightmaps->GetRealtimeLightmapDecodeValues(),
            *GlobalShaderPassContext);
    device.SetViewMatrix(context.worldToCamera);
    if (clearFirst)
        camera.ClearCamera(false);
    if (RenderSettings* settings = GetRenderSettings())
        settings->SetupAmbientGlobals();
    ExecuteCameraEvent(camera, opaque ? kCameraEventBeforeForwardOpaque : kCameraEventBeforeForwardAlpha, queue);

    ForwardJob job;
    job.context = &context;
    job.objects = copy.data();
    job.items = items.data();
    job.first = 0;
    job.end = uint32_t(items.size());
    job.callbackIndex = queue.filledCount != 0 ? queue.filledCount : queue.GetNodeCount();
    job.callbackQueue = opaque ? 0 : kOpaqueQueueLimit + 1;
    job.windowEnd = opaque ? kOpaqueQueueLimit + 1 : 5000;
    job.lastJob = true;
    const BuildSettings* build = GetBuildSettings();
    job.dynamicBatching = build != nullptr && build->enableDynamicBatching && !fromDeferred;
    job.instancing = context.cameraType != 4;
    ForwardRenderJob(job);

    device.SetViewMatrix(context.worldToCamera);
    ExecuteCameraEvent(camera, opaque ? kCameraEventAfterForwardOpaque : kCameraEventAfterForwardAlpha, queue);
}
