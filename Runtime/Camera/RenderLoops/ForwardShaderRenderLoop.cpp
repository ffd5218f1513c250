/*
 * Draws a camera's render objects with the forward or vertex-lit passes of their shaders, once for
 * the opaque queues and once for the transparent ones. RunForwardShaderRenderLoop copies the
 * object list, picks a subshader and builds a light block per object, emits one draw item per
 * usable pass, sorts the items, and renders the shadow maps before the lit passes.
 * ForwardRenderJob then walks the sorted items, regroups them into batches and runs
 * custom-callback nodes between render queues. Items refer to objects by index and to light blocks
 * by byte offset, so the copied list, the offsets and the arena must outlive the job. The two
 * less-than functions fix the draw order, and the job's state comparison gains from neighbours
 * that share state.
 */
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culling/PerObjectLightCulling.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/LightUtil.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/ReflectionProbeCulling.h"
#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/Camera/RenderNodePrepare.h"
#include "Runtime/Camera/ShadowCasterCulling.h"
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Camera/ShadowMapPreparation.h"
#include "Runtime/Camera/ShadowMapRendering.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Camera/ShadowsForRenderLoops.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Keywords/ShaderKeywordMap.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/Texture2D.h"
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

// Decides from the light mode whether a pass is drawn. The item builder calls it twice per pass,
// first to count and then to emit, so both calls must get the same arguments or the multi-pass
// flag would not match the items.
bool ForwardPassUsable(bool softVegetationOn, int32_t passFlags, int32_t passType, bool hasLightmap, bool vertexLitPath,
    bool hasAdditionalLights, const dynamic_array<uint32_t>* disabledPassTags)
{
    // Bit 0 marks a pass that is drawn only while the soft vegetation quality setting is on.
    if ((passFlags & 1) != 0 && !softVegetationOn)
        return false;
    if (vertexLitPath)
    {
        // The two vertex-lit modes exclude each other through the lightmap: a lightmapped object
        // takes kPassVertexLM and any other takes kPassVertex, so the pair never draws the same
        // object twice.
        if (!(passType == kPassAlways || (passType == kPassVertex && !hasLightmap) || (passType == kPassVertexLM && hasLightmap)))
            return false;
    }
    else if (!(passType == kPassAlways || passType == kPassForwardBase || (passType == kPassForwardAdd && hasAdditionalLights)))
        return false;
    // The range test guards the table index below; a light mode outside the table cannot be
    // switched off by tag.
    if (disabledPassTags != nullptr && passType >= 0 && passType < ShaderTags::kLightModeCount)
    {
        // The material stores disabled passes as tag name IDs, so the light mode index is
        // translated to its ID before the search.
        const uint32_t tag = uint32_t(ShaderTags::kLightModeValueIDs[passType]);
        for (uint32_t disabled : *disabledPassTags)
            if (disabled == tag)
                return false;
    }
    return true;
}

namespace
{
// Packs both lightmap indices into one word, realtime in the high half and baked in the low half.
// Realtime 2 with baked 5 gives 0x00020005, so ordering by the word groups by realtime index
// first.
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
    // Static-batched nodes come before all others, so below this test both nodes are of the same
    // kind.
    if (na.IsStaticBatched() != nb.IsStaticBatched())
        return na.IsStaticBatched();
    // Two static-batched nodes are settled entirely in here, ties included: decided stays true,
    // and the callers' later keys (pass index, instancing word, distance) are not consulted for
    // them.
    if (na.IsStaticBatched())
    {
        if (oa.sortKey != ob.sortKey)
            return oa.sortKey < ob.sortKey;
        // Compared as signed numbers, so a key with its top bit set sorts before the small
        // positive ones.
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
    // Equal state on two unbatched nodes: the caller has to break the tie.
    decided = false;
    return false;
}
}

// Strict ordering for the opaque call. Fingerprint and render queue come first because they are
// explicit ordering requests; the rest trades state changes against distance.
bool ForwardOpaqueLess(const ForwardSortData& data, const ForwardDrawItem& a, const ForwardDrawItem& b)
{
    const RenderObject& oa = data.objects[a.objectIndex];
    const RenderObject& ob = data.objects[b.objectIndex];
    if (oa.sortingFingerprint != ob.sortingFingerprint)
        return oa.sortingFingerprint < ob.sortingFingerprint;
    if (oa.renderQueue != ob.renderQueue)
        return oa.renderQueue < ob.renderQueue;
    // Within a queue the first passes of all objects go before any later pass, so an object's
    // additive passes find the base passes of the whole queue already drawn.
    const bool firstA = (a.flags & kItemFirstPass) != 0, firstB = (b.flags & kItemFirstPass) != 0;
    if (firstA != firstB)
        return firstA;
    if (data.distanceBuckets)
    {
        // Takes the top byte of the float's bits: the sign and the upper seven exponent bits. A
        // bucket therefore spans a factor of four: -2 and -7.9 both give 0xC0, while -8 gives
        // 0xC1. Inside a bucket, state wins over exact distance. memcpy reads the bits without
        // breaking the aliasing rules.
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
    // The low byte of the flags is the pass's index in its subshader, so equal passes of different
    // objects stay together.
    if ((a.flags & 0xFFu) != (b.flags & 0xFFu))
        return (a.flags & 0xFFu) < (b.flags & 0xFFu);
    if (oa.instancingWord != ob.instancingWord)
        return oa.instancingWord > ob.instancingWord;
    // The larger value goes first, the reverse of the transparent order. With negative distances
    // this agrees with the buckets: -3 is drawn before -5 and both before -10.
    if (oa.sortDistance != ob.sortDistance)
        return oa.sortDistance > ob.sortDistance;
    const uint16_t ba = data.nodes[oa.nodeIndex].batchOrder, bb = data.nodes[ob.nodeIndex].batchOrder;
    if (ba != bb)
        return ba > bb;
    // The list position makes the order of otherwise equal unbatched items repeatable from frame
    // to frame.
    return a.objectIndex < b.objectIndex;
}

// Strict ordering for the transparent call. Blending depends on draw order, so distance is
// compared straight after fingerprint and queue, and state matters only between items that all the
// ordering keys leave equal.
bool ForwardTransparentLess(const ForwardSortData& data, const ForwardDrawItem& a, const ForwardDrawItem& b)
{
    const RenderObject& oa = data.objects[a.objectIndex];
    const RenderObject& ob = data.objects[b.objectIndex];
    if (oa.sortingFingerprint != ob.sortingFingerprint)
        return oa.sortingFingerprint < ob.sortingFingerprint;
    if (oa.renderQueue != ob.renderQueue)
        return oa.renderQueue < ob.renderQueue;
    // Ascending, the opposite of the opaque order, so the two calls run through the same distances
    // in opposite directions.
    if (oa.sortDistance != ob.sortDistance)
        return oa.sortDistance < ob.sortDistance;
    // Groups from 0xFFFFF000 upwards, where the default lies, count as ungrouped. Two such values
    // are not compared with each other, but one real group is enough to decide: group 5 goes
    // before 0xFFFFF000.
    if (oa.sortingGroup != ob.sortingGroup && (oa.sortingGroup < 0xFFFFF000u || ob.sortingGroup < 0xFFFFF000u))
        return oa.sortingGroup < ob.sortingGroup;
    const uint16_t ba = data.nodes[oa.nodeIndex].batchOrder, bb = data.nodes[ob.nodeIndex].batchOrder;
    if (ba != bb)
        return ba < bb;
    // Sub-meshes of one node share a distance, so their material slots give the order in which the
    // materials are layered.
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
    // The same last steps as for opaque items, without instancing word and distance: pass index,
    // then list position.
    if ((a.flags & 0xFFu) == (b.flags & 0xFFu))
        return a.objectIndex < b.objectIndex;
    return (a.flags & 0xFFu) < (b.flags & 0xFFu);
}

// Splits the items over the jobs without leaving a remainder: 1000 items over 4 jobs give 1000 / 4
// + 1 = 251 each, and 4 * 251 covers all 1000. The minimum keeps small lists whole: 10 items over
// 4 jobs with a minimum of 64 give 64, so one job takes them all.
uint32_t ForwardItemsPerJob(uint32_t itemCount, uint32_t jobCount, uint32_t minPerJob)
{
    if (jobCount == 0)
        jobCount = 1;
    return std::max(minPerJob, itemCount / jobCount + 1);
}

namespace
{
// The state a batch was opened with. While the next item's key equals it, and its property sheet
// fits too, the item joins the batch without the pass being applied again.
struct DrawKey
{
    const SharedMaterialData* material = nullptr;
    const Shader* shader = nullptr;
    const ShaderPass* pass = nullptr;
    uint32_t state = 0;
    uint32_t lightmaps = 0;
    // Points into the light arena, which must not grow while keys are alive.
    const ForwardLightsBlock* lights = nullptr;
    // False until a key is filled in, which forces the first item, and the first one after a
    // callback, to set up its state.
    bool valid = false;
    bool operator!=(const DrawKey& o) const
    {
        // An invalid key differs from everything, itself included. Light blocks are compared last
        // because that may walk their light lists.
        return !valid || !o.valid || material != o.material || shader != o.shader || pass != o.pass || state != o.state ||
               lightmaps != o.lightmaps || (lights != nullptr && o.lights != nullptr && LightsDiffer(*lights, *o.lights));
    }
    // Compares what the light setup depends on. Spherical harmonics are left out because the job
    // writes them per object, outside the batch key; objects that differ only there can keep the
    // same pass.
    static bool LightsDiffer(const ForwardLightsBlock& a, const ForwardLightsBlock& b)
    {
        if (&a == &b)
            return false;
        // The lighting mode matters only as zero or non-zero. The counts must match before the
        // loop below, which indexes both blocks with the light count of a.
        if (a.mainLight != b.mainLight || a.addLightCount != b.addLightCount || a.vertexLightCount != b.vertexLightCount ||
            (a.lightingMode == 0) != (b.lightingMode == 0))
            return true;
        // Fades are computed per object, so tiny rounding differences are tolerated; otherwise
        // they would break batches with no visible gain.
        auto near = [](float x, float y) { return std::abs(x - y) <= 0.000001f; };
        if (!near(a.lastAddLightBlend, b.lastAddLightBlend) || !near(a.lastVertexLightBlend, b.lastVertexLightBlend))
            return true;
        const int32_t n = a.LightCount();
        for (int32_t i = 0; i < n; ++i)
            if (a.GetLights()[i] != b.GetLights()[i] || !near(a.GetLightFades()[i], b.GetLightFades()[i]))
                return true;
        return false;
    }
};

// A block with no lights, for objects drawn without any.
const ForwardLightsBlock& NoLightsBlock()
{
    // One shared block at a fixed address, so two objects without lights compare equal through the
    // address test alone.
    static const ForwardLightsBlock block;
    return block;
}

// Everything ForwardRenderJob needs for the items first to end. The pointers are borrowed: the
// caller keeps the arrays, the shadow state and the lightmap data alive until the job returns.
struct ForwardJob
{
    CameraRenderContext* context;
    const RenderObject* objects;
    const ForwardDrawItem* items;
    uint32_t first, end;
    // Next queue node to consider for a callback; it only moves forward, which is what keeps a
    // callback node from running twice.
    uint32_t callbackIndex;
    // Render queue reached so far. It starts at the lower edge of the call's window and rises with
    // the items.
    int32_t callbackQueue;
    // Exclusive upper layer for the callbacks that are left over after the last item.
    int32_t windowEnd;
    bool lastJob;
    bool dynamicBatching;
    bool instancing;
    // The objects' forward light blocks (none when the call has no lights).
    const dynamic_array<uint8_t>* lightArena;
    const uint32_t* lightOffsets;
    LightDefaultTexture spotCookie;
    LightDefaultTexture attenuation;
    // The cull's reflection probes and, per scene node, the ones it may touch (null: every node
    // takes the defaults).
    const VisibleReflectionProbe* probes = nullptr;
    const ReflectionProbeCullingOutput* probeLists = nullptr;
    uint32_t sceneNodes = 0;
    PerObjectReflectionProbeData probeDefaults;
    // The call's shadows; null when it collects none.
    ForwardShadowState* shadows = nullptr;
    // The scene's lightmaps (baked and realtime) the base passes sample; null without lightmap settings.
    const SharedLightmapData* lightmapData = nullptr;
};

// The shadows a base pass reads: its main light's entry when it has one with a map.
const ShadowedLightEntry* FindEntryForLight(const ForwardShadowState& shadows, const ActiveLight* light)
{
    if (light == nullptr)
        return nullptr;
    // The main entry is returned without looking at its texture; an additional entry must have
    // one.
    if (light == shadows.mainLight)
        return &shadows.main;
    for (const ShadowedLightEntry& entry : shadows.additional)
        if (entry.light == light)
            return entry.texture != 0 ? &entry : nullptr;
    return nullptr;
}

// Brings the bound shadows in line with the wanted entry and skips the work when nothing changes.
// A null entry unbinds, so that an object without shadows does not sample those of the previous
// draw.
void BindForDraw(ShadowBindState& bind, const ShadowedLightEntry* entry, bool screenSpace,
    const ShadowedLightEntry*& current)
{
    if (entry == nullptr)
    {
        if (bind.bound || current != nullptr)
            DropBoundShadows(bind);
        current = nullptr;
        return;
    }
    if (entry == current && bind.bound)
        return;
    BindLightShadowsForDraw(bind, *entry, screenSpace);
    // If the bind left nothing bound, current becomes null, and the next draw with the same entry
    // tries again instead of taking it for bound.
    current = bind.bound ? entry : nullptr;
}

// The node's two reflection probes and blend, from the candidates the cull listed for it.
void SampleNodeReflectionProbes(const ForwardJob& job, uint32_t nodeIndex, const RenderNode& node,
    PerObjectReflectionProbeData& out)
{
    // The defaults are written first, so each early return below still leaves a complete result.
    out = job.probeDefaults;
    // Bits 13 and 14 of the renderer flags both clear means that the node uses no probes. Nodes
    // added after culling lie at or beyond sceneNodes and have no list.
    if (job.probeLists == nullptr || nodeIndex >= job.sceneNodes || ((node.rendererFlags >> 13) & 3u) == 0 ||
        nodeIndex + 1 >= job.probeLists->offsets.size())
        return;
    // The offsets hold one entry more than there are nodes: the candidates of node n are the
    // probes from offsets[n] up to, but not including, offsets[n + 1].
    const uint32_t begin = job.probeLists->offsets[nodeIndex], end = job.probeLists->offsets[nodeIndex + 1];
    if (begin >= end || end > job.probeLists->probes.size())
        return;
    SampleReflectionProbesForNode(job.probeDefaults, job.probes, node.worldAABB, node.rendererFlags,
        node.probeAnchorIndex0, node.probeAnchorIndex1, job.probeLists->probes.data() + begin, end - begin, out);
}

// Runs the custom-callback nodes at the current index whose queue is not above `upTo`.
void RunCallbackNodes(RenderNodeQueue& queue, uint32_t& index, int32_t upTo, bool call)
{
    // The count is read again on each turn because a callback may append nodes. Stopping at the
    // first higher layer relies on these nodes being in ascending layer order.
    while (index < queue.GetNodeCount())
    {
        RenderNode& node = queue.GetNode(index);
        if (node.layer > upTo)
            break;
        if (call && node.nodeKind == 2 && node.drawCallback != nullptr)
            node.drawCallback(queue, index, 0, 0);
        // Passed nodes are stepped over whether or not they were called, so they do not come up
        // again.
        ++index;
    }
}

// Draws the job's items in order. Consecutive items with equal state are gathered in the batcher
// and flushed before anything they depend on changes; additive passes bypass the gathering and
// draw light by light.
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
    ReflectionProbeCache reflections;
    reflections.Init(batcher, builtins);
    PerObjectReflectionProbeData nodeProbes;
    const SHCoefficients noProbe = {};
    // Remembered because the additive passes narrow the scissor to single lights and must put the
    // caller's rectangle back.
    const bool scissorOn = device.IsScissorEnabled();
    const RectInt scissor = device.GetScissorRect();
    // Callbacks below the window belong to an earlier call.
    while (job.callbackIndex < queue.GetNodeCount() && queue.GetNode(job.callbackIndex).layer < job.callbackQueue)
        ++job.callbackIndex;
    DrawKey previous;
    bool previousWasAdd = false;
    ShadowBindState bind;
    bind.passContext = &passContext;
    bind.shadows = job.shadows;
    bind.cameraFar = context.camera->GetFar();
    const ShadowedLightEntry* boundEntry = nullptr;
    for (uint32_t i = job.first; i < job.end; ++i)
    {
        const ForwardDrawItem& item = job.items[i];
        const RenderObject& object = job.objects[item.objectIndex];
        // On entering a higher queue, the callbacks up to and including that queue run before its
        // first object: a callback on layer 2000 runs ahead of the objects in queue 2000.
        if (object.renderQueue > job.callbackQueue)
        {
            // Gathered nodes belong to the lower queue and have to be on screen before the
            // callback draws.
            batcher.Flush();
            RunCallbackNodes(queue, job.callbackIndex, object.renderQueue, true);
            // A callback can change any device state, so the next item must set up its own again.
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
        // Bits 0 to 14 hold the subshader, 15 mirrored winding, 16 LOD cross-fade and 17 received
        // shadows. Subshader 1 on a mirrored node that receives shadows gives 0x28001.
        key.state = (uint32_t(object.subShaderIndex) & 0x7FFFu) | ((node.transformType & kTransformMirrored) ? 0x8000u : 0u) |
                    ((node.lodFadeMode == 2 || node.lodFadeMode == 3) ? 0x10000u : 0u);
        const bool receivesShadows = job.shadows != nullptr && job.shadows->anyShadows &&
                                     (node.rendererFlags & kRendererReceiveShadowsBit) != 0;
        if (receivesShadows)
            key.state |= 0x20000u;
        key.lightmaps = LightmapWord(node);
        // The pointer is never null from here on, which the code below relies on when it
        // dereferences it.
        key.lights = job.lightOffsets != nullptr ? &GetForwardLightsBlock(*job.lightArena, job.lightOffsets[item.objectIndex])
                                                 : &NoLightsBlock();
        key.valid = true;
        const uint32_t passType = (item.flags >> 8) & 0xFFu;
        // Additive passes set up their lights per draw, which spoils the next item's state.
        bool fresh = passType == kPassForwardAdd || previousWasAdd || key != previous;
        previousWasAdd = passType == kPassForwardAdd;
        // The key matches, but a differing property sheet can still split the batch.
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
            // The gathered nodes must be drawn before the flag and pass below replace the state
            // they were added under.
            batcher.Flush();
            previous = key;
            // Set before the pass is applied further down, since the shader variant depends on it.
            SetLodCrossFadeFlag(passContext, (key.state & 0x10000u) != 0);
        }
        // Per-object built-ins: written only when they change.
        const ForwardLightsBlock& block = *key.lights;
        lightmaps.Set(node);
        if (passType == kPassVertexLM)
            SetLightmapMatrix(builtins, node);
        lodFade.Set(node.lodFade, node.lodFadeMode);
        SampleNodeReflectionProbes(job, object.nodeIndex, node, nodeProbes);
        reflections.Set(nodeProbes);
        // Base passes take the object's spherical harmonics; every other pass zero.
        if (passType == kPassForwardBase)
        {
            SHCoefficients values;
            for (int v = 0; v < kSHCoefficientVectors; ++v)
                for (int c = 0; c < 4; ++c)
                    values.values[v][c] = block.shConstants[v][c];
            // The second argument group is the object's own lighting: the coefficients were copied
            // out of its block, and mode zero is passed on as false.
            sh.Set(passContext, values, block.lightingMode != 0);
        }
        else
            sh.Set(passContext, noProbe, false);

        if (passType == kPassForwardAdd)
        {
            // One draw per additional per-pixel light, each clipped to the light's screen rectangle.
            const int32_t n = block.addLightCount;
            for (int32_t k = 0; k < n; ++k)
            {
                const ActiveLight& light = *block.GetLights()[k];
                // Only the last additional light takes the block's blend factor, so it can fade
                // out instead of popping when the light limit cuts it off. With fades 1.0 and 0.8
                // and a blend of 0.5, the lights get 1.0 and 0.4.
                const float fade = block.GetLightFades()[k] * (k == n - 1 ? block.lastAddLightBlend : 1.0f);
                SetupForwardAddLight(device, *light.light, passContext, light.cookie, job.spotCookie, job.attenuation, fade);
                // Shadows are chosen per light here, and a null entry drops those of the light
                // before.
                if (job.shadows != nullptr)
                    BindForDraw(bind, receivesShadows ? FindEntryForLight(*job.shadows, &light) : nullptr,
                        light.type == kLightDirectional, boundEntry);
                // Directional lights reach the whole screen and have no rectangle to clip to.
                const bool local = light.type != kLightDirectional;
                if (local)
                    SetLightScissorRect(light.screenRects, light.isStereo != 0, context.pixelRect, true,
                        device.GetActiveRenderTargetWidth(), device.GetActiveRenderTargetHeight(), device);
                batcher.ApplyPassForNode(passContext, *material, *object.shader, *item.pass, object.nodeIndex,
                    object.subMeshIndex);
                // Put back after each light; otherwise a directional light or the next object
                // would be clipped to this one's rectangle.
                if (local)
                    RestoreScissorRect(scissorOn, scissor, device);
            }
            // The draws are done, so the node must not be added to the batcher as well.
            continue;
        }
        if (fresh)
        {
            if (passType == kPassVertex || passType == kPassVertexLM)
                SetupVertexLightsFromBlock(device, block, passContext);
            else if (passType == kPassForwardBase)
            {
                SetupForwardBaseLights(device, block, passContext, job.spotCookie, job.attenuation);
                // The lightmap keywords choose the variant: set before the pass is applied.
                if (job.lightmapData != nullptr)
                {
                    RendererLightmapIndices indices;
                    indices.baked = node.lightmapIndex;
                    indices.realtime = node.dynamicLightmapIndex;
                    SetupLightmapTextures(device, *job.lightmapData, indices, passContext, false);
                }
                if (job.shadows != nullptr)
                {
                    const ShadowedLightEntry* entry =
                        receivesShadows ? FindEntryForLight(*job.shadows, block.mainLight) : nullptr;
                    // The main entry is read as a screen-space map, and so is the entry of any
                    // other directional main light.
                    const bool screenSpace = entry == &job.shadows->main ||
                                             (block.mainLight != nullptr && block.mainLight->type == kLightDirectional);
                    BindForDraw(bind, entry, screenSpace, boundEntry);
                }
            }
            // Comes after lights, lightmaps and shadows, because the keywords they set select the
            // variant that is applied here.
            batcher.ApplyMaterialPass(passContext, *material, *object.shader, *item.pass, node.batchFlag,
                (item.flags & kItemMultiPass) != 0);
        }
        batcher.AddNode(object.nodeIndex, object.subMeshIndex);
    }
    // The last batch must be drawn while its shadows, scissor and cross-fade flag are still in
    // place; the resets below follow it.
    batcher.Flush();
    SetLodCrossFadeFlag(passContext, false);
    if (job.shadows != nullptr)
        DropBoundShadows(bind);
    // Mirrored nodes may have left the winding inverted for whatever is drawn next.
    device.SetInvertCulling(false);
    RestoreScissorRect(scissorOn, scissor, device);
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

namespace
{
// True only if both the culled light and the light's own shadow type ask for shadows; a null light
// gives false, so callers can pass a block without a main light.
bool LightCastsShadows(const ActiveLight* light)
{
    return light != nullptr && light->light != nullptr && light->castsShadows &&
           light->light->m_Shadows.m_Type != kShadowNone;
}
}

// Runs one half of the forward rendering, opaque or transparent, from start to end on the calling
// thread. The caller's list keeps its order, but subshaders chosen here are written back to it.
void RunForwardShaderRenderLoop(CameraRenderContext& context, dynamic_array<RenderObject>& objects, bool opaque,
    bool fromDeferred, bool clearFirst, uint32_t renderFlags)
{
    (void)renderFlags;
    RenderNodeQueue& queue = *context.queue;
    Camera& camera = *context.camera;
    // Items are sorted instead of objects, so an object index stays valid in this copy throughout.
    dynamic_array<RenderObject> copy(kMemTempJobAlloc);
    copy.assign(objects.begin(), objects.end());
    dynamic_array<ForwardDrawItem> items(kMemTempJobAlloc);
    items.reserve(copy.size());
    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    const bool softVegetation = quality != nullptr && quality->GetCurrent().softVegetation;
    const int32_t renderingPath = camera.GetRenderingPath();
    const bool vertexLitPath = renderingPath == 0;

    // Each scene node's lights, ranked by importance.
    const ActiveLights* lights = context.lights;
    const bool lit = lights != nullptr && !lights->lights.empty();
    // Nodes below this count come from the scene and have light and probe lists; those after it
    // were added later, callback nodes among them.
    const uint32_t sceneNodes = queue.filledCount != 0 ? queue.filledCount : queue.GetNodeCount();
    // The cull's lists when it made them for these nodes, else our own.
    PerObjectLightCullingOutput own;
    PerObjectLightCullingOutput* culled = context.perObjectLights;
    if (culled != nullptr)
        CompleteJobFence(culled->fence);
    // Usable only if made for exactly this node count: n nodes need n + 1 offsets.
    const bool useCulled = culled != nullptr && culled->offsets.size() == size_t(sceneNodes) + 1;
    if (lit && !useCulled)
    {
        PerObjectCullingNodes nodes;
        nodes.nodes = queue.GetNodes();
        nodes.count = sceneNodes;
        SchedulePerObjectLightCulling(renderingPath, nodes, *lights, own);
        CompleteJobFence(own.fence);
    }
    const PerObjectLightCullingOutput& perObject = useCulled ? *culled : own;
    const bool haveLists = lit && perObject.offsets.size() == size_t(sceneNodes) + 1;

    // Probe lighting: the scene's ambient probe.
    ForwardProbeContext probes;
    if (RenderSettings* settings = GetRenderSettings())
        probes.ambientProbe = &settings->GetAmbientProbeInUse();
    ForwardLightingSettings lighting;
    // The vertex-lit path gets no per-pixel lights; without quality settings the limit is 4.
    lighting.maxPixelLights = vertexLitPath ? 0 : (quality != nullptr ? quality->GetCurrent().pixelLightCount : 4);
    lighting.probes = &probes;
    const ActiveLights noLights;
    dynamic_array<uint32_t> lightOffsets(kMemTempJobAlloc);
    // An object skipped below keeps offset 0. That does no harm, because it gets no items and its
    // offset is not read.
    lightOffsets.resize_initialized(copy.size(), 0);
    // Holds the blocks back to back. It may move while it grows, which is why objects keep byte
    // offsets and not pointers.
    dynamic_array<uint8_t> lightArena(kMemTempJobAlloc);
    lightArena.reserve(176 * copy.size());
    dynamic_array<ObjectLightEntry> lightList(kMemTempJobAlloc);

    // Which lights need shadow maps over which receivers (opaque calls only).
    ForwardShadowState shadows;
    // A replacement shader, the deferred path and vertex lighting all go without shadows, and so
    // does a camera with no lights.
    const bool collectShadows = opaque && !fromDeferred && context.hasReplacementShader == 0 && !vertexLitPath &&
                                lit && AreShadowsEnabled(true) && camera.AreShadowsAvailable();
    const float shadowDistance = collectShadows ? std::min(camera.GetFar(), GetCurrentShadowDistance()) : 0.0f;
    // The caster that gets the main shadow entry: the main light of the first receiver, in list
    // order, whose main light casts shadows.
    const ActiveLight* mainShadowCandidate = nullptr;

    for (uint32_t i = 0; i < copy.size(); ++i)
    {
        RenderObject& object = copy[i];
        const RenderNode& node = queue.GetNode(object.nodeIndex);
        const ShaderImpl* impl = object.shader != nullptr ? object.shader->GetShaderImpl() : nullptr;
        if (impl == nullptr)
            continue;
        // 0xFFFE and 0xFFFF both stand for no baked lightmap; index 3 means lightmapped.
        const bool hasLightmap = node.lightmapIndex < 0xFFFE;
        uint8_t lightingFlags = uint8_t((hasLightmap ? kForwardBakedLightmap : 0) |
                                        (((node.rendererFlags >> 15) & 7u) << kForwardLightingModeShift));
        int32_t sub = object.subShaderIndex;
        bool vertexLitSub = vertexLitPath;
        // No subshader was chosen yet. The forward one is preferred; if the shader has none, or
        // the camera is vertex-lit, the vertex-lit one that matches the lightmap is taken, and an
        // object with neither is not drawn.
        if (sub == -1)
        {
            sub = !vertexLitPath ? impl->pathSubShader[kRenderPathForward] : -1;
            vertexLitSub = sub == -1;
            if (sub == -1)
                sub = impl->pathSubShader[hasLightmap ? kRenderPathVertexLitLightmaps : kRenderPathVertexLit];
            if (sub == -1)
                continue;
            object.subShaderIndex = int16_t(sub);
            // Stored in the caller's list too, so later users of it find the choice already made.
            objects[i].subShaderIndex = int16_t(sub);
        }
        if (sub < 0 || size_t(sub) >= impl->subShaders.size())
            continue;
        SubShader& subShader = const_cast<ShaderImpl*>(impl)->subShaders[size_t(sub)];
        if (vertexLitSub)
            lightingFlags |= kForwardVertexLit;
        else
        {
            // Without an additive pass there is nothing to draw extra per-pixel lights with, so
            // the block is built without them.
            if (!subShader.hasForwardAddPass)
                lightingFlags |= kForwardNoPixelLights;
            if (subShader.forwardBaseOnlyDirectional)
                lightingFlags |= kForwardNoListedLights;
        }
        const int32_t slot = object.MaterialSlot();
        const SharedMaterialData* material = slot < node.materialCount ? node.materials[slot].material : nullptr;
        const dynamic_array<uint32_t>* disabled = material != nullptr ? &material->disabledPasses : nullptr;

        // The object's light block: main light, per-pixel and vertex lights, spherical harmonics.
        lightList.clear();
        bool listHasFading = false;
        if (haveLists && object.nodeIndex < sceneNodes)
        {
            // The offsets carry a flag in a high bit, so both ends are masked before use; the flag
            // of the node's first offset is read separately below.
            const uint32_t begin = perObject.offsets[object.nodeIndex] & kPerObjectLightOffsetMask;
            const uint32_t end = perObject.offsets[object.nodeIndex + 1] & kPerObjectLightOffsetMask;
            listHasFading = (perObject.offsets[object.nodeIndex] & kPerObjectLightSecondGroupBit) != 0;
            for (uint32_t e = begin; e < end && e < perObject.lights.size(); ++e)
                lightList.push_back({int32_t(perObject.lights[e].lightIndex), perObject.lights[e].score});
        }
        lighting.flags = lightingFlags;
        const ShaderPropertySheet* sheet = node.GetPropertySheet(slot);
        const float shadowFade = node.lightProbeProxyVolumeIndex != 0xFFFF ? 1.0f : 0.0f;
        lightOffsets[i] = uint32_t(BuildForwardLightsBlock(lightArena, lightList.data(), int32_t(lightList.size()),
            lit ? *lights : noLights, node, sheet, listHasFading, lighting, shadowFade));
        // Valid only until the next block is appended, since the arena may then move.
        const ForwardLightsBlock& objectLights = GetForwardLightsBlock(lightArena, lightOffsets[i]);
        const bool additional = objectLights.addLightCount > 0;
        if (collectShadows && (node.rendererFlags & kRendererReceiveShadowsBit) != 0)
        {
            const AABB& bounds = node.worldAABB;
            if (LightCastsShadows(objectLights.mainLight))
            {
                // Receivers that share the candidate widen one set of bounds. If A and C have main
                // light L1 and B has L2, the main bounds cover A and C, and B goes to an
                // additional entry for L2.
                if (mainShadowCandidate == nullptr || mainShadowCandidate == objectLights.mainLight)
                {
                    if (mainShadowCandidate == nullptr)
                        shadows.main.receiverBounds = MinMaxAABB(bounds);
                    else
                        shadows.main.receiverBounds.Encapsulate(MinMaxAABB(bounds));
                    mainShadowCandidate = objectLights.mainLight;
                }
                else
                    AddShadowReceiverBounds(bounds, *objectLights.mainLight, context.worldToCamera, shadows.additional,
                        shadowDistance);
            }
            // Additional lights need receiver bounds only if the subshader's additive pass can
            // read shadows at all.
            if (!vertexLitSub && subShader.forwardAddShadows)
                for (int32_t k = 0; k < objectLights.addLightCount; ++k)
                {
                    const ActiveLight* light = objectLights.GetLights()[k];
                    if (light != mainShadowCandidate && LightCastsShadows(light) && light->type != 3 && light->type != 4)
                        AddShadowReceiverBounds(bounds, *light, context.worldToCamera, shadows.additional, shadowDistance);
                }
        }
        // Counts no further than two, as it only matters whether the object has more than one
        // usable pass.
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
            // Packs what sorting and drawing need: pass index in bits 0 to 7, light mode in bits 8
            // to 15, plus the first-pass and multi-pass flags. First means the first usable pass,
            // which need not be pass 0.
            item.flags = (usable >= 2 ? kItemMultiPass : 0u) | (first ? kItemFirstPass : 0u) | (uint32_t(j) & 0xFFu) |
                         ((uint32_t(pass.lightModeIndex) & 0xFFu) << 8);
            first = false;
            items.push_back(item);
        }
    }

    // Distance buckets are used for the opaque order only.
    ForwardSortData sortData = {copy.data(), queue.GetNodes(), opaque};
    if (opaque)
        IntroSortRenderList(items.data(), items.data() + items.size(),
            [&](const ForwardDrawItem& a, const ForwardDrawItem& b) { return ForwardOpaqueLess(sortData, a, b); });
    else
        IntroSortRenderList(items.data(), items.data() + items.size(),
            [&](const ForwardDrawItem& a, const ForwardDrawItem& b) { return ForwardTransparentLess(sortData, a, b); });

    // Shadow maps are drawn before the camera's target is cleared and the lit passes run.
    if (collectShadows)
    {
        PrepareForwardShadowMaps(context, shadows, mainShadowCandidate);
        RenderForwardShadows(context, shadows, *GlobalShaderPassContext);
    }
    GfxDevice& device = MainGfxDevice();
    if (const LightmapSettings* lightmaps = GetLightmapSettings())
        SetLightmapDecodeValues(lightmaps->GetLightmapDecodeValues(), lightmaps->GetRealtimeLightmapDecodeValues(),
            *GlobalShaderPassContext);
    // Rendering shadow maps uses other views, so the camera's is set before clearing and drawing.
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
    // Callback nodes are looked for behind the scene nodes.
    job.callbackIndex = queue.filledCount != 0 ? queue.filledCount : queue.GetNodeCount();
    // The two windows meet without overlap: the opaque call ends before kOpaqueQueueLimit + 1,
    // which is where the transparent one begins, so a leftover callback is not run by both.
    job.callbackQueue = opaque ? 0 : kOpaqueQueueLimit + 1;
    job.windowEnd = opaque ? kOpaqueQueueLimit + 1 : 5000;
    job.lastJob = true;
    const BuildSettings* build = GetBuildSettings();
    job.dynamicBatching = build != nullptr && build->enableDynamicBatching && !fromDeferred;
    job.instancing = context.cameraType != 4;
    job.lightArena = &lightArena;
    job.lightOffsets = lightOffsets.data();
    job.spotCookie = LightDefaultTexture();
    job.attenuation = LightDefaultTexture();
    if (RenderSettings* settings = GetRenderSettings())
        if (Texture2D* cookie = settings->GetSpotCookie())
            job.spotCookie.id = cookie->GetTextureID();
    if (Texture2D* attenuation = GetAttenuationTexture())
        job.attenuation.id = attenuation->GetTextureID();
    if (ReflectionProbes* reflectionProbes = GetReflectionProbesPtr())
        job.probeDefaults = MakeDefaultPerObjectReflectionProbeData(*reflectionProbes);
    job.sceneNodes = sceneNodes;
    job.shadows = collectShadows ? &shadows : nullptr;
    if (CullResults* results = context.cullResults)
    {
        // The probe lists are filled by a job as well, so wait before reading their size. If it
        // does not fit the scene nodes, the job keeps null lists and all nodes take the default
        // probes.
        CompleteJobFence(results->perObjectReflectionProbes.fence);
        if (results->perObjectReflectionProbes.offsets.size() == size_t(sceneNodes) + 1)
        {
            job.probes = results->visibleReflectionProbes.data();
            job.probeLists = &results->perObjectReflectionProbes;
        }
    }
    SharedLightmapData* lightmapData = nullptr;
    if (LightmapSettings* lightmaps = GetLightmapSettings())
        job.lightmapData = lightmapData = lightmaps->AcquireSharedData();
    ForwardRenderJob(job);
    if (lightmapData != nullptr)
        lightmapData->Release();

    // Callbacks may have changed the view, and the event's commands expect the camera's.
    device.SetViewMatrix(context.worldToCamera);
    ExecuteCameraEvent(camera, opaque ? kCameraEventAfterForwardOpaque : kCameraEventAfterForwardAlpha, queue);
    if (collectShadows)
        ReleaseForwardShadows(shadows, *GlobalShaderPassContext);
}
