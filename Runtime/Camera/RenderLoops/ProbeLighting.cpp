/*
 * Turns the published scene probes into the per-object shader values of the deferred passes.
 * InitLightProbeContext takes a snapshot, GetNodeProbeMode picks a mode for each node from it, and
 * that mode steers both the coefficient and the occlusion set-up, which write through their
 * caches. SampleProbes reduces cell samples and single-probe samples alike to probe indices and
 * weights for the evaluators. The snapshot copies pointers, not tables, so the published data must
 * stay alive and in place while a context is in use. DeferredObjectState ties this together: Init
 * first, then Apply for each node.
 */
#include "Runtime/Camera/RenderLoops/ProbeLighting.h"

#include <limits>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/LightProbeProxyVolume.h"
#include "Runtime/Camera/RenderLoops/PerObjectShaderState.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// Borrowed, not owned. Publishing another set affects only contexts initialised afterwards,
// because a context keeps the pointers it took.
const SceneLightProbes* s_SceneProbes = nullptr;

// The probes of a sample with their weights: one probe with weight 1, or a cell's
// corners (three for an outer cell). False for a cell outside the list.
int SampleProbes(const LightProbeContext& context, const LightProbeSample& sample, int32_t probes[4], float weights[4])
{
    // The index of a single probe is passed on unchecked, so callers test it against the table
    // they read.
    if (!sample.isTetrahedron)
    {
        probes[0] = sample.index;
        weights[0] = 1.0f;
        return 1;
    }
    const LightProbeTetrahedralization* tetra = context.tetrahedralization;
    // The result is -1 rather than 0 so that the occlusion evaluators can answer "fully visible";
    // EvaluateProbeSH simply loops zero times and leaves black.
    if (tetra == nullptr || sample.index < 0 || uint32_t(sample.index) >= tetra->cellCount)
        return -1;
    const LightProbeCell& cell = tetra->cells[sample.index];
    // A negative fourth index marks an outer cell, which has three corners; its fourth weight is
    // then never read.
    const int count = cell.indices[3] < 0 ? 3 : 4;
    for (int i = 0; i < count; ++i)
    {
        probes[i] = cell.indices[i];
        weights[i] = sample.weights[i];
    }
    return count;
}

SphericalHarmonicsL2 ZeroSH() { return SphericalHarmonicsL2(); }
} // namespace

void SetSceneLightProbes(const SceneLightProbes* probes) { s_SceneProbes = probes; }
const SceneLightProbes* GetLightmapSettingsProbeData() { return s_SceneProbes; }

// GetShaderConstants fills the full constant array, of which only the first kSHCoefficientVectors
// are kept, so that count must not exceed kSHShaderConstantCount.
SHCoefficients ToSHCoefficients(const SphericalHarmonicsL2& sh)
{
    Vector4f vectors[kSHShaderConstantCount];
    sh.GetShaderConstants(vectors);
    SHCoefficients out;
    for (int i = 0; i < kSHCoefficientVectors; ++i)
    {
        out.values[i][0] = vectors[i].x;
        out.values[i][1] = vectors[i].y;
        out.values[i][2] = vectors[i].z;
        out.values[i][3] = vectors[i].w;
    }
    return out;
}

void InitLightProbeContext(LightProbeContext& context, const SceneLightProbes* probes, const RenderSettings* settings)
{
    context = LightProbeContext();
    // The ambient part is filled before the test for probes because mode 1 needs it in scenes that
    // have none.
    if (settings != nullptr)
        context.ambientProbe = settings->GetAmbientProbeInUse();
    context.ambientVectors = ToSHCoefficients(context.ambientProbe);
    if (probes == nullptr)
        return;
    context.secondWeight = probes->secondWeight;
    const LightProbeTetrahedralization& tetra = probes->tetrahedralization;
    // The probe tables are taken over only with a complete tetrahedralisation; otherwise the
    // context keeps null tables and zero counts.
    const bool valid = tetra.cells != nullptr && tetra.cellCount > 0 && tetra.positions != nullptr &&
                       tetra.hullRays != nullptr && tetra.probeCount > 0;
    if (valid)
    {
        context.tetrahedralization = &tetra;
        context.baked = probes->baked;
        // A null table gets count 0, so the evaluators can guard a read with the range test alone.
        context.bakedCount = probes->baked != nullptr ? probes->bakedCount : 0;
        context.occlusion = probes->occlusion;
        context.occlusionCount = probes->occlusion != nullptr ? probes->occlusionCount : 0;
        context.second = probes->second;
        context.secondCount = probes->second != nullptr ? probes->secondCount : 0;
    }
    // The second flag is set only together with the first, so GetNodeProbeMode can test the first
    // one alone to rule out probes.
    if (probes->firstKindCount != 0)
    {
        context.flags |= kLightProbesFirstKind;
        if (probes->secondKindCount != 0)
            context.flags |= kLightProbesSecondKind;
    }
}

bool FindProbeTetrahedron(const LightProbeContext& context, const Vector3f& position, int32_t& hint,
    LightProbeSample& out)
{
    const LightProbeTetrahedralization* tetra = context.tetrahedralization;
    if (tetra == nullptr)
        return false;
    float weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The search leaves the found cell in hint. Passing the same hint for the next position of an
    // object starts the walk near its last cell.
    FindProbeCell(*tetra, position, hint, weights);
    for (int i = 0; i < 4; ++i)
        out.weights[i] = weights[i];
    out.index = hint;
    out.isTetrahedron = 1;
    return true;
}

void MakeProbeSample(int32_t index, LightProbeSample& out)
{
    // The weights of a single probe stay zero because they are never read: SampleProbes supplies
    // weight 1 itself.
    for (float& w : out.weights)
        w = 0.0f;
    out.index = index;
    out.isTetrahedron = 0;
}

// Builds each probe's coefficients first and then blends them. With source 4, secondWeight 0.5 and
// a corner weight of 0.25, that corner adds 0.25 x (baked + 0.5 x second). The result is zero when
// the sample has no usable probe.
void EvaluateProbeSH(const LightProbeContext& context, const LightProbeSample& sample, int32_t source,
    SphericalHarmonicsL2& out)
{
    out.SetZero();
    int32_t probes[4];
    float weights[4];
    const int count = SampleProbes(context, sample, probes, weights);
    for (int i = 0; i < count; ++i)
    {
        const int32_t p = probes[i];
        if (p < 0)
            continue;
        SphericalHarmonicsL2 probe = ZeroSH();
        // The cast to unsigned follows the test for negative indices, and each table is checked
        // against its own count because the two may differ in length.
        if ((source == 2 || source == 4) && uint32_t(p) < context.bakedCount)
            probe = context.baked[p];
        if ((source == 3 || source == 4) && uint32_t(p) < context.secondCount)
            probe.AddWeighted(context.second[p], context.secondWeight);
        // A single probe is copied whole, as it has nothing to be blended with.
        if (sample.isTetrahedron)
            out.AddWeighted(probe, weights[i]);
        else
            out = probe;
    }
}

float EvaluateProbeOcclusionForLight(const LightProbeContext& context, const LightProbeSample& sample, int32_t light)
{
    if (light < 0 || context.occlusion == nullptr)
        return 1.0f;
    int32_t probes[4];
    float weights[4];
    const int count = SampleProbes(context, sample, probes, weights);
    if (count < 0)
        return 1.0f;
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        // A probe that does not list the light, or lies outside the table, counts as seeing it
        // fully. With two corners of weight 0.5, one storing 0.2 and the other without an entry,
        // the sum is 0.5 x 0.2 + 0.5 x 1 = 0.6.
        float value = 1.0f;
        const int32_t p = probes[i];
        if (p >= 0 && uint32_t(p) < context.occlusionCount)
            for (int k = 0; k < 4; ++k)
                if (context.occlusion[p].lightIndex[k] == light)
                {
                    value = context.occlusion[p].occlusion[k];
                    break;
                }
        sum += weights[i] * value;
    }
    return sum;
}

Vector4f EvaluateProbeOcclusion(const LightProbeContext& context, const LightProbeSample& sample)
{
    float channels[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Tells a channel whose probes are fully occluded, a true 0, from one that no probe writes,
    // which becomes 1 at the end.
    bool marked[4] = {false, false, false, false};
    int32_t probes[4];
    float weights[4];
    // Without an occlusion table the sample is not resolved at all, and the negative count returns
    // before the unset arrays are read.
    const int count = context.occlusion != nullptr ? SampleProbes(context, sample, probes, weights) : -1;
    if (count < 0)
        return Vector4f(1.0f, 1.0f, 1.0f, 1.0f);
    for (int i = 0; i < count; ++i)
    {
        const int32_t p = probes[i];
        if (p < 0 || uint32_t(p) >= context.occlusionCount)
            continue;
        const LightProbeOcclusion& entry = context.occlusion[p];
        for (int k = 0; k < 4; ++k)
        {
            const int c = entry.channel[k];
            if (c < 0 || c > 3)
                continue;
            channels[c] += weights[i] * entry.occlusion[k];
            marked[c] = true;
        }
    }
    for (int c = 0; c < 4; ++c)
        if (!marked[c])
            channels[c] = 1.0f;
    return Vector4f(channels[0], channels[1], channels[2], channels[3]);
}

// The record used where no volume applies. fallBack = 1 is what sends SetupObjectProbeSH on to the
// ordinary probes.
void ResetProbeVolumeData(ProbeVolumeRecord& record)
{
    const float inf = std::numeric_limits<float>::infinity();
    record = ProbeVolumeRecord();
    record.textures[0] = record.textures[1] = GetDefaultTextureID(kTexDim3D);
    record.parameter = 1.0f;
    record.minimum = Vector3f(0.0f, 0.0f, 0.0f);
    record.inverseSize = Vector3f(inf, inf, inf);
    record.worldToVolume = Matrix4x4f::identity;
    record.isDefault = 1;
    record.fallBack = 1;
}

void GetProbeVolumeData(const dynamic_array<ProbeVolumeRecord>& volumes, int32_t index, ProbeVolumeRecord& out)
{
    // The negative test must come first, since -1 cast to size_t would be a huge index.
    if (index < 0 || size_t(index) >= volumes.size())
        ResetProbeVolumeData(out);
    else
        out = volumes[size_t(index)];
}

void InitProbeVolumeArray(dynamic_array<ProbeVolumeRecord>& volumes, MemLabelId label)
{
    volumes = dynamic_array<ProbeVolumeRecord>(label);
}

ProbeVolumeRecord MakeProbeVolumeRecord(const LightProbeProxyVolumeRenderData& data)
{
    ProbeVolumeRecord record;
    if (data.combinedTextureID == 0)
    {
        // No data yet: the node is lit by the ordinary probes.
        ResetProbeVolumeData(record);
        // Clearing isDefault tells a volume that exists but has no texture from an absent one;
        // fallBack stays 1 from the reset.
        record.isDefault = 0;
        return record;
    }
    const float inf = std::numeric_limits<float>::infinity();
    record.textures[0] = data.combinedTextureID;
    // Without a real-time texture the combined one fills both slots, so neither is left at 0.
    record.textures[1] = data.realtimeTextureID != 0 ? data.realtimeTextureID : data.combinedTextureID;
    record.parameter = data.texelSizeX;
    record.minimum = data.boxCenter - data.boxExtent;
    const Vector3f& e = data.boxExtent;
    // The extent is half the size, so 0.5 / extent is the inverse of the full size. With centre 10
    // and extent 4 the minimum is 6 and the inverse size 0.125, which maps position 8 to (8 - 6) x
    // 0.125 = 0.25. A flat axis gives infinity without a division by zero.
    record.inverseSize = Vector3f(e.x != 0.0f ? 0.5f / e.x : inf, e.y != 0.0f ? 0.5f / e.y : inf,
        e.z != 0.0f ? 0.5f / e.z : inf);
    record.worldToVolume = data.worldToTexture;
    return record;
}

void CollectProbeVolumeRecords(const LightProbeProxyVolumeManager& manager, dynamic_array<ProbeVolumeRecord>& out)
{
    out.clear();
    // One record is added per entry, even for a volume without data, so a node's volume index fits
    // both this array and the manager's render data.
    for (const LightProbeProxyVolumeRenderData& data : manager.GetRenderData())
        out.push_back(MakeProbeVolumeRecord(data));
}

int32_t GetProxyVolumeIndex(const LightProbeProxyVolumeManager& manager, const Renderer& renderer)
{
    const uint32_t usage = (renderer.GetRendererFlags() & kRendererLightProbeUsageMask) >> kRendererLightProbeUsageShift;
    if (!manager.IsEnabled() || usage != 2)
        return -1;
    const GameObject* owner = renderer.GetGameObjectPtr();
    const int32_t overrideID = renderer.GetLightProbeVolumeOverrideID();
    // The override counts only while it is loaded: looking it up must not load it.
    const GameObject* overrideObject =
        overrideID != 0 ? dynamic_cast<const GameObject*>(Object::IDToPointer(overrideID)) : nullptr;
    // The renderer's own volume wins; the override is asked for only when the first lookup gives
    // -1.
    const int32_t own = manager.GetVolumeIndex(owner, nullptr);
    return own != -1 ? own : manager.GetVolumeIndex(nullptr, overrideObject);
}

int32_t GetProxyVolumeIndexByInstanceID(const LightProbeProxyVolumeManager& manager, int32_t instanceID)
{
    if (!manager.IsEnabled() || instanceID == 0)
        return -1;
    Object* object = Object::IDToPointer(instanceID);
    if (object == nullptr)
        return -1;
    // The ID may name a game object or the volume component itself; a component is looked up
    // through its game object, and other objects give -1.
    if (const GameObject* go = dynamic_cast<const GameObject*>(object))
        return manager.GetVolumeIndex(go, nullptr);
    if (const LightProbeProxyVolume* volume = dynamic_cast<const LightProbeProxyVolume*>(object))
        return manager.GetVolumeIndex(volume->GetGameObjectPtr(), nullptr);
    return -1;
}

void SetupObjectProbeSH(ShCache& cache, ShaderPassContext& passContext, const LightProbeContext& context,
    const dynamic_array<ProbeVolumeRecord>& volumes, int32_t probeMode, const RenderNode& node,
    const ShaderPropertySheet* sheet)
{
    const SHCoefficients zero = {};
    const uint32_t usage = (node.rendererFlags & kRendererLightProbeUsageMask) >> kRendererLightProbeUsageShift;
    if (usage == 2)
    {
        ProbeVolumeRecord record;
        // 0xFFFF is the node's mark for "no volume". It becomes -1, which yields the default
        // record, and the node goes on to the probe modes below.
        GetProbeVolumeData(volumes, node.lightProbeProxyVolumeIndex == 0xFFFF ? -1 : int32_t(node.lightProbeProxyVolumeIndex),
            record);
        if (!record.fallBack)
        {
            // The shader reads the volume instead.
            cache.Set(passContext, zero, true);
            return;
        }
    }
    switch (probeMode)
    {
        case 2:
        case 3:
        case 4:
        {
            SphericalHarmonicsL2 sh;
            // Modes 2 to 4 have the same numbers as the sources of EvaluateProbeSH, so the mode is
            // passed straight through; renumbering one means renumbering the other.
            EvaluateProbeSH(context, node.lightProbeSample, probeMode, sh);
            cache.Set(passContext, ToSHCoefficients(sh), true);
            break;
        }
        case 5:
        {
            Vector4f vectors[kSHShaderConstantCount];
            ReadSHShaderConstants(sheet, vectors);
            SHCoefficients values;
            for (int i = 0; i < kSHCoefficientVectors; ++i)
            {
                values.values[i][0] = vectors[i].x;
                values.values[i][1] = vectors[i].y;
                values.values[i][2] = vectors[i].z;
                values.values[i][3] = vectors[i].w;
            }
            cache.Set(passContext, values, true);
            break;
        }
        case 1:
            // These vectors are the same for every node of the context, so a run of ambient nodes
            // gives the cache equal values and is not split by them.
            cache.Set(passContext, context.ambientVectors, true);
            break;
        default:
            cache.Set(passContext, zero, false);
            break;
    }
}

void SetupObjectProbeOcclusion(ProbeOcclusionCache& cache, const LightProbeContext& context, bool enabled,
    int32_t probeMode, const RenderNode& node, const ShaderPropertySheet* sheet)
{
    // Modes 0 and 1 do not use the node's probe sample, so nothing is evaluated and all four
    // channels are fully visible.
    if (probeMode < 2 || !enabled)
    {
        cache.Set(Vector4f(1.0f, 1.0f, 1.0f, 1.0f));
        return;
    }
    // A mode 5 node without this property in its sheet falls through to the occlusion of its probe
    // sample.
    if (probeMode == 5 && sheet != nullptr)
    {
        const int index = sheet->FindPropertyIndex(FastPropertyName("sedge_ProbesOcclusion"), kShaderPropVector);
        if (index >= 0)
        {
            cache.Set(sheet->GetVector(index));
            return;
        }
    }
    cache.Set(EvaluateProbeOcclusion(context, node.lightProbeSample));
}

int32_t GetNodeProbeMode(const LightProbeContext& context, const RenderNode& node)
{
    const uint32_t usage = (node.rendererFlags & kRendererLightProbeUsageMask) >> kRendererLightProbeUsageShift;
    // Tested before the lightmap, so a renderer that brings its own coefficients keeps them even
    // when it is lightmapped.
    if (usage == 4)
        return 5;
    // Baked lighting already holds what the probes would add.
    if (node.lightmapIndex <= 0xFFFD)
        return 0;
    if (usage == 0 || (context.flags & kLightProbesFirstKind) == 0)
        return 1;
    // Mode 3 is never chosen here: the second table is used only on top of the baked one.
    return (context.flags & kLightProbesSecondKind) != 0 ? 4 : 2;
}

void DeferredObjectState::Init(RenderNodeBatcher& batcher, BuiltinShaderParamValues& builtins,
    ShaderPassContext& passContext)
{
    // The scene's probes and volumes are captured once here; Apply evaluates coefficients from
    // this capture for all later nodes.
    InitLightProbeContext(m_Probes, GetLightmapSettingsProbeData(), GetRenderSettings());
    InitProbeVolumeArray(m_Volumes, kMemTempAlloc);
    if (LightProbeProxyVolumeManager* manager = GetLightProbeProxyVolumeManager())
        CollectProbeVolumeRecords(*manager, m_Volumes);
    const LightmapSettings* lightmaps = GetLightmapSettings();
    m_OcclusionEnabled = lightmaps != nullptr && lightmaps->GetUseShadowmask();
    m_LodFade.Init(batcher, builtins);
    m_Lightmaps.Init(batcher, builtins);
    m_SH.Init(batcher, builtins, passContext);
    m_Occlusion.Init(batcher, builtins);
    m_Volume.Init(batcher, builtins);
}

void DeferredObjectState::Apply(const RenderNode& node, int32_t subMesh, ShaderPassContext& passContext)
{
    const ShaderPropertySheet* sheet = node.GetPropertySheet(subMesh);
    // One mode serves the coefficients, the occlusion and the volume, so the three always agree on
    // how the node is lit.
    const int32_t mode = GetNodeProbeMode(m_Probes, node);
    m_LodFade.Set(node.lodFade, node.lodFadeMode);
    m_Lightmaps.Set(node);
    SetupObjectProbeSH(m_SH, passContext, m_Probes, m_Volumes, mode, node, sheet);
    SetupObjectProbeOcclusion(m_Occlusion, m_Probes, m_OcclusionEnabled, mode, node, sheet);
    const uint32_t usage = (node.rendererFlags & kRendererLightProbeUsageMask) >> kRendererLightProbeUsageShift;
    // Differs is asked before the manager is looked up, so a run of nodes sharing a volume and
    // mode costs no lookup and leaves the batch whole.
    if (usage == 2 && m_Volume.Differs(node.lightProbeProxyVolumeIndex, uint8_t(mode)))
    {
        const int32_t index = node.lightProbeProxyVolumeIndex == 0xFFFF ? -1 : int32_t(node.lightProbeProxyVolumeIndex);
        const LightProbeProxyVolumeManager* manager = GetLightProbeProxyVolumeManager();
        // The index is checked against the manager's current list, since this path reads its
        // render data directly and not the captured records.
        const bool has = manager != nullptr && index >= 0 && size_t(index) < manager->GetRenderData().size();
        m_Volume.Set(has ? manager->GetRenderData()[size_t(index)] : LightProbeProxyVolumeManager::DefaultRenderData(),
            uint8_t(mode), has, node.lightProbeProxyVolumeIndex);
    }
}
