#pragma once
// Per-object built-in values a render job gives the shaders before it draws a
// node (LOD fade, light-probe spherical harmonics, lightmap scale-offsets): each
// cache writes the device's built-ins only when the node's values differ from
// the last ones written, flushing the batcher's pending run first.
#include <cstdint>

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

class LightmapCache
{
public:
    // sedge_LightmapST and sedge_DynamicLightmapST = (1, 1, 0, 0).
    void Init(RenderNodeBatcher& batcher, BuiltinShaderParamValues& builtins);
    // A lightmapped node that is not statically batched gives its scale-offsets;
    // every other node the identity (written once until a lightmapped node comes).
    void Set(const RenderNode& node);

private:
    void Apply(const float st[4], const float dynamicST[4]);
    RenderNodeBatcher* m_Batcher = nullptr;
    BuiltinShaderParamValues* m_Builtins = nullptr;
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
