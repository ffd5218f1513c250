#pragma once
// Per-object built-in values a render job gives the shaders before it draws a
// node (LOD fade, light-probe spherical harmonics, lightmap scale-offsets): each
// cache writes the device's built-ins only when the node's values differ from
// the last ones written, flushing the batcher's pending run first.
#include <cstdint>

#include "Runtime/Math/Vector4.h"

#include "Runtime/Camera/RenderLoops/RenderLoopBatching.h"

struct BuiltinShaderParamValues;
struct RenderNode;
struct ShaderPassContext;

// "LOD_FADE_CROSSFADE" on or off.
void SetLodCrossFadeFlag(ShaderPassContext& context, bool on);

class LodFadeCache
{
public:
    // Writes 0 into x, y and z of sedge_LODFade.
    void Init(RenderNodeBatcher& batcher, BuiltinShaderParamValues& builtins);
    // x = fade / 65535, y = (fade & 0xF000) / 65535, both negative for mode 3.
    void Set(uint16_t fade, uint8_t mode);

private:
    RenderNodeBatcher* m_Batcher = nullptr;
    BuiltinShaderParamValues* m_Builtins = nullptr;
    uint16_t m_Fade = 0;
    uint8_t m_Mode = 0;
};
// The same for jobs without a batcher, with the cross-fade keyword for modes 2 and 3.
void SetLodFadeDirect(BuiltinShaderParamValues& builtins, ShaderPassContext& context, uint16_t fade, uint8_t mode);

class ShCache
{
public:
    // The default coefficients, "LIGHTPROBE_SH" off.
    void Init(RenderNodeBatcher& batcher, BuiltinShaderParamValues& builtins, ShaderPassContext& context);
    // Skipped when the values equal the cached ones.
    void Set(ShaderPassContext& context, const SHCoefficients& values, bool perObject);

private:
    RenderNodeBatcher* m_Batcher = nullptr;
    BuiltinShaderParamValues* m_Builtins = nullptr;
    SHCoefficients m_Last = {};
    bool m_PerObject = false;
    bool m_Valid = false;
};

// The same without the batcher, for instanced runs and jobs without one.
void SetShDirect(BuiltinShaderParamValues& builtins, ShaderPassContext& context, const SHCoefficients& values,
    bool perObject);

class LightmapCache
{
public:
    // sedge_LightmapST and sedge_DynamicLightmapST = (1, 1, 0, 0).
    void Init(RenderNodeBatcher& batcher, BuiltinShaderParamValues& builtins);
    // A lightmapped node that is not statically batched gives its scale-offsets;
    // every other node the identity (written once until a lightmapped node comes).
    void Set(const RenderNode& node);

private:
    void Apply(const float st[4], const float dynamicST[4], const void* key);
    RenderNodeBatcher* m_Batcher = nullptr;
    BuiltinShaderParamValues* m_Builtins = nullptr;
    const void* m_Key = nullptr;
    bool m_IdentityWritten = false;
};
// sedge_LightmapMatrix from the node's lightmap scale-offset, or the identity.
void SetLightmapMatrix(BuiltinShaderParamValues& builtins, const RenderNode& node);

struct PerObjectReflectionProbeData;

// The two reflection probes (cube textures, HDR decode, boxes, positions, blend)
// of the objects a job draws, written when a node's record differs from the last.
class ReflectionProbeCache
{
public:
    // Writes an empty record (no textures, blend 1).
    void Init(RenderNodeBatcher& batcher, BuiltinShaderParamValues& builtins);
    // Skipped when the record equals the cached one byte for byte.
    void Set(const PerObjectReflectionProbeData& record);

private:
    void WriteRecord(const PerObjectReflectionProbeData& record);
    RenderNodeBatcher* m_Batcher = nullptr;
    BuiltinShaderParamValues* m_Builtins = nullptr;
    uint8_t m_Last[124] = {};
    bool m_Valid = false;
};

struct LightProbeProxyVolumeRenderData;
class SharedLightData;

// The light-probe proxy volume a node samples: box, grid transform and 3D texture,
// written (and the run ended) only when the node's volume or probe mode changes.
class ProxyVolumeCache
{
public:
    // The default volume: an infinite box, unit size, the default 3D texture.
    void Init(RenderNodeBatcher& batcher, BuiltinShaderParamValues& builtins);
    // Whether a node with this volume index and probe mode needs Set.
    bool Differs(uint16_t volumeIndex, uint8_t probeMode) const
    {
        return volumeIndex != m_LastIndex || probeMode != m_LastMode;
    }
    void Set(const LightProbeProxyVolumeRenderData& record, uint8_t probeMode, bool hasVolume, uint16_t volumeIndex);

private:
    RenderNodeBatcher* m_Batcher = nullptr;
    BuiltinShaderParamValues* m_Builtins = nullptr;
    uint16_t m_LastIndex = 0xFFFF;
    uint8_t m_LastMode = 4;
};

// "sedge_ProbesOcclusion": how much of each shadow-mask light the probes see.
class ProbeOcclusionCache
{
public:
    void Init(RenderNodeBatcher& batcher, BuiltinShaderParamValues& builtins);
    // Written when the vector moves by more than a rounding error.
    void Set(const Vector4f& value);

private:
    RenderNodeBatcher* m_Batcher = nullptr;
    BuiltinShaderParamValues* m_Builtins = nullptr;
    Vector4f m_Last = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
};

// "_LightColor0" scaled by a per-object factor (the main light's share of it).
class LightColorCache
{
public:
    void Init(RenderNodeBatcher& batcher, BuiltinShaderParamValues& builtins);
    // Colour x factor (0 without a light), skipped while the factor stays within 1e-6.
    void Set(const SharedLightData* light, float factor);
    // For instanced runs: the unscaled colour, the factor per instance in the w of sedge_SHC.
    void SetInstanced(const SharedLightData* light, float factor);

private:
    RenderNodeBatcher* m_Batcher = nullptr;
    BuiltinShaderParamValues* m_Builtins = nullptr;
    float m_Last = 0.0f;
};

// What decides whether consecutive nodes may share an applied pass in the
// deferred and pre-pass jobs. The subshader word holds the subshader index in
// bits 0-14, the mirrored-transform bit 15 and the LOD cross-fade bit 16.
struct DrawState
{
    const SharedMaterialData* material = nullptr;
    const Shader* shader = nullptr;
    const ShaderPass* pass = nullptr;
    uint32_t subShaderWord = 0xFFFFFFFFu;
    uint32_t lightmapIndex = 0xFFFFFFFFu;
    uint32_t stencilWord = 0xFFFFFFFFu;
};
// True when the pass must be applied again (the shader alone never counts).
bool CompareDrawState(const DrawState& a, const DrawState& b);

// The pair the caches write through: the device's built-in values and the device.
struct BuiltinWriter
{
    BuiltinShaderParamValues* builtins = nullptr;
    GfxDevice* device = nullptr;
};
BuiltinWriter MakeBuiltinWriter(GfxDevice& device);
