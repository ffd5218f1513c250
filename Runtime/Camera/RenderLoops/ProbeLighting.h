#pragma once
// Per-object light-probe lighting for the render loops: the camera's snapshot of
// the scene's probes (ambient probe, tetrahedralisation, coefficient and
// occlusion tables), the evaluation of one object's probe sample from it, the
// proxy-volume records nodes look up by index, and the per-node set-up of the
// probe coefficients and occlusion in the deferred passes.
#include <cstdint>

#include "Runtime/Camera/LightProbeSearch.h"
#include "Runtime/Camera/RenderLoops/PerObjectShaderState.h"
#include "Runtime/Camera/RenderLoops/RenderLoopBatching.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Math/Vector4.h"

class LightProbeProxyVolumeManager;
class RenderSettings;
class Renderer;
class ShaderPropertySheet;
struct LightProbeProxyVolumeRenderData;
struct LightProbeSample;
struct RenderNode;
struct ShaderPassContext;

// One probe's occlusion of up to four shadow-mask lights: the light indices, how
// much of each the probe sees, and the shadow-mask channel each writes (-1 none).
struct LightProbeOcclusion
{
    int32_t lightIndex[4] = {-1, -1, -1, -1};
    float occlusion[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int8_t channel[4] = {-1, -1, -1, -1};
};

// The scene's light probes. No light-probe asset class exists: whoever bakes or
// loads probes publishes them here (the tables must outlive their use).
struct SceneLightProbes
{
    LightProbeTetrahedralization tetrahedralization;
    const SphericalHarmonicsL2* baked = nullptr;  // one per probe
    uint32_t bakedCount = 0;
    const LightProbeOcclusion* occlusion = nullptr;  // one per probe, or null
    uint32_t occlusionCount = 0;
    const SphericalHarmonicsL2* second = nullptr;  // the second table (real-time), or null
    uint32_t secondCount = 0;
    float secondWeight = 0.0f;
    uint32_t firstKindCount = 0;
    uint32_t secondKindCount = 0;
};
void SetSceneLightProbes(const SceneLightProbes* probes);
// The probes the lightmap settings hold for the scene; null when there are none.
const SceneLightProbes* GetLightmapSettingsProbeData();

enum LightProbeContextFlags : uint8_t
{
    kLightProbesFirstKind = 1u << 0,
    kLightProbesSecondKind = 1u << 1,
};

// One camera render's view of the probes.
struct LightProbeContext
{
    SphericalHarmonicsL2 ambientProbe;
    SHCoefficients ambientVectors = {};
    float secondWeight = 0.0f;
    const LightProbeTetrahedralization* tetrahedralization = nullptr;  // null without valid probes
    const SphericalHarmonicsL2* baked = nullptr;
    uint32_t bakedCount = 0;
    const LightProbeOcclusion* occlusion = nullptr;
    uint32_t occlusionCount = 0;
    const SphericalHarmonicsL2* second = nullptr;
    uint32_t secondCount = 0;
    uint8_t flags = 0;
};

// The seven shader vectors of nine-coefficient SH.
SHCoefficients ToSHCoefficients(const SphericalHarmonicsL2& sh);

void InitLightProbeContext(LightProbeContext& context, const SceneLightProbes* probes, const RenderSettings* settings);
// The cell holding the position (the walk starts at and updates hint): false without probes.
bool FindProbeTetrahedron(const LightProbeContext& context, const Vector3f& position, int32_t& hint,
    LightProbeSample& out);
// A sample of one probe (no weights, not a cell).
void MakeProbeSample(int32_t index, LightProbeSample& out);
// The sample's SH from source 2 (baked), 3 (second table x its weight) or 4 (both);
// probe indices outside a table add nothing.
void EvaluateProbeSH(const LightProbeContext& context, const LightProbeSample& sample, int32_t source,
    SphericalHarmonicsL2& out);
// How much of light L the sample sees: 1 for L < 0, without a table or for a cell outside it.
float EvaluateProbeOcclusionForLight(const LightProbeContext& context, const LightProbeSample& sample, int32_t light);
// Per shadow-mask channel; channels no probe writes stay 1.
Vector4f EvaluateProbeOcclusion(const LightProbeContext& context, const LightProbeSample& sample);

// A proxy volume as nodes read it by index (the default record stands for no volume).
struct ProbeVolumeRecord
{
    uint32_t textures[2] = {0, 0};
    float parameter = 1.0f;
    Vector3f minimum = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f inverseSize = Vector3f(0.0f, 0.0f, 0.0f);
    Matrix4x4f worldToVolume = Matrix4x4f::identity;
    uint8_t isDefault = 0;
    uint8_t fallBack = 0;  // use ordinary light probes instead
};
void ResetProbeVolumeData(ProbeVolumeRecord& record);
// Index -1 (and any index outside the array) gives the default record.
void GetProbeVolumeData(const dynamic_array<ProbeVolumeRecord>& volumes, int32_t index, ProbeVolumeRecord& out);
void InitProbeVolumeArray(dynamic_array<ProbeVolumeRecord>& volumes, MemLabelId label);
// The manager's volumes as records; a volume without data falls back to probes.
void CollectProbeVolumeRecords(const LightProbeProxyVolumeManager& manager, dynamic_array<ProbeVolumeRecord>& out);
ProbeVolumeRecord MakeProbeVolumeRecord(const LightProbeProxyVolumeRenderData& data);

// The volume a renderer samples: -1 unless volumes are on and the renderer's
// probe usage is 2; the volume on its game object, else on its override object.
int32_t GetProxyVolumeIndex(const LightProbeProxyVolumeManager& manager, const Renderer& renderer);
int32_t GetProxyVolumeIndexByInstanceID(const LightProbeProxyVolumeManager& manager, int32_t instanceID);

// The node's probe coefficients through the cache, with "LIGHTPROBE_SH" on when it has any.
void SetupObjectProbeSH(ShCache& cache, ShaderPassContext& passContext, const LightProbeContext& context,
    const dynamic_array<ProbeVolumeRecord>& volumes, int32_t probeMode, const RenderNode& node,
    const ShaderPropertySheet* sheet);
// The node's "sedge_ProbesOcclusion" through the cache.
void SetupObjectProbeOcclusion(ProbeOcclusionCache& cache, const LightProbeContext& context, bool enabled,
    int32_t probeMode, const RenderNode& node, const ShaderPropertySheet* sheet);

// The probe mode of a node (0 none, 1 ambient, 2-4 probes: baked, second table,
// both; 5 the renderer's own): from its probe usage, its lightmap and the probes.
int32_t GetNodeProbeMode(const LightProbeContext& context, const RenderNode& node);

// The per-object built-ins a deferred or pre-pass geometry job gives each node:
// LOD fade, lightmaps, probe coefficients, probe occlusion and proxy volume.
class DeferredObjectState
{
public:
    void Init(RenderNodeBatcher& batcher, BuiltinShaderParamValues& builtins, ShaderPassContext& passContext);
    void Apply(const RenderNode& node, int32_t subMesh, ShaderPassContext& passContext);

private:
    LightProbeContext m_Probes;
    dynamic_array<ProbeVolumeRecord> m_Volumes;
    LodFadeCache m_LodFade;
    LightmapCache m_Lightmaps;
    ShCache m_SH;
    ProbeOcclusionCache m_Occlusion;
    ProxyVolumeCache m_Volume;
    bool m_OcclusionEnabled = false;
};
