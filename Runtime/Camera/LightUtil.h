#pragma once
// Lights turned into shader inputs: the per-light shader record every light
// keeps precomputed, one light's keywords and built-in values for forward and
// deferred passes, the per-object forward lights block (main light, per-pixel,
// per-vertex and spherical-harmonics lights with blends at the limits), the eight
// fixed-function vertex lights, the light scissor rectangle and small helpers.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Math/Vector4.h"

class GfxDevice;
class SharedLightData;
class ShaderPropertySheet;
struct ActiveLight;
struct ActiveLights;
struct RenderNode;
struct ShaderPassContext;

struct LightShaderData
{
    Vector4f position = Vector4f(0, 0, 0, 1);
    Vector4f spotDirection = Vector4f(0, 0, 1, 1);
    Vector4f color = Vector4f(0, 0, 0, 1);
    float range = 0.0f;
    float attenuation = 0.0f;  // 25 / range^2
    float spotAngle = 0.0f;    // degrees; -1 for lights that are not spot lights
    int32_t type = 1;
};

// Global keyword numbers of the light keywords.
enum LightKeyword
{
    kLightKeywordSpot = 0,
    kLightKeywordDirectional = 1,
    kLightKeywordDirectionalCookie = 2,
    kLightKeywordPoint = 3,
    kLightKeywordPointCookie = 4,
    kLightKeywordVertexLightOn = 21,
};

// 0 automatic, +1000 force pixel, -1000 force vertex.
float GetLightRenderModeBias(int32_t renderMode);
// x: squared distance over squared range.
float LightAttenuationNormalized(float x);
void LightAttenuation4(const float squaredDistances[4], const float squaredRanges[4], float out[4]);
bool IsValidLight(const SharedLightData& light);

void PrecalcLightShaderData(const SharedLightData& light, LightShaderData& out);
// Writes nothing for a directional light without a cookie or an area light.
bool CalculateWorldToLightMatrix(const SharedLightData& light, Matrix4x4f& out);

// A texture the caller supplies for lights without a cookie.
struct LightDefaultTexture
{
    TextureID id = 0;
    int32_t dimension = 2;
};

void SetLightKeywords(const SharedLightData& light, ShaderPassContext& state);
void SetLightColorAndCookie(GfxDevice& device, const SharedLightData& light, ShaderPassContext& state, TextureID cookie,
    const LightDefaultTexture& defaultSpot, const LightDefaultTexture& defaultPoint, float fade);
void SetupForwardAddLight(GfxDevice& device, const SharedLightData& light, ShaderPassContext& state, TextureID cookie,
    const LightDefaultTexture& defaultSpot, const LightDefaultTexture& defaultPoint, float fade);

// One entry of an object's light list, most important first.
struct ObjectLightEntry
{
    int32_t lightIndex = 0;  // into ActiveLights::lights
    float importance = 0.0f;
};

// What the forward loop knows of light probes for one object: the ambient probe,
// the feature byte, and the object's own probe lighting and occlusion.
struct ForwardProbeContext
{
    const SphericalHarmonicsL2* ambientProbe = nullptr;
    uint8_t features = 0;
    const void* user = nullptr;
    // The object's probe lighting for a lighting mode; false when it has none
    // (a proxy-volume renderer whose volume has no data).
    bool (*objectProbeSH)(const void* user, const RenderNode& node, int32_t lightingMode, SphericalHarmonicsL2& out) = nullptr;
    // Occlusion for a probe-occlusion light index (1 for an index below 0).
    float (*probeOcclusion)(const void* user, const RenderNode& node, int32_t lightIndex) = nullptr;
};

enum ForwardLightingFlags
{
    kForwardBakedLightmap = 1 << 0,
    kForwardVertexLit = 1 << 1,
    kForwardLightingModeShift = 2,  // bits 2-4
    kForwardNoPixelLights = 1 << 5,
    kForwardNoListedLights = 1 << 6,
};

struct ForwardLightingSettings
{
    uint8_t flags = 0;
    int32_t maxPixelLights = 4;
    const ForwardProbeContext* probes = nullptr;
    int32_t LightingMode() const { return (flags >> kForwardLightingModeShift) & 7; }
};

// The header of a block; the light pointers and their fades follow it in the buffer.
struct ForwardLightsBlock
{
    Vector4f shConstants[kSHShaderConstantCount];
    int32_t lightingMode = 0;
    const ActiveLight* mainLight = nullptr;
    float mainLightFade = 1.0f;
    int32_t addLightCount = 0;
    int32_t vertexLightCount = 0;
    float lastAddLightBlend = 1.0f;
    float lastVertexLightBlend = 1.0f;

    int32_t LightCount() const { return addLightCount + vertexLightCount; }
    const ActiveLight* const* GetLights() const { return reinterpret_cast<const ActiveLight* const*>(this + 1); }
    const float* GetLightFades() const { return reinterpret_cast<const float*>(GetLights() + LightCount()); }
};

// Appends the block for one object and pass; returns its start offset in buffer.
size_t BuildForwardLightsBlock(dynamic_array<uint8_t>& buffer, const ObjectLightEntry* lightList, int32_t count,
    const ActiveLights& activeLights, const RenderNode& node, const ShaderPropertySheet* propertySheet,
    bool filterFading, const ForwardLightingSettings& settings, float shadowFade);
inline const ForwardLightsBlock& GetForwardLightsBlock(const dynamic_array<uint8_t>& buffer, size_t offset)
{
    return *reinterpret_cast<const ForwardLightsBlock*>(buffer.data() + offset);
}

void AddLightToSH(const AABB& objectBounds, const SharedLightData& light, SphericalHarmonicsL2& sh, float weight);

void SetupForwardBaseLights(GfxDevice& device, const ForwardLightsBlock& block, ShaderPassContext& state,
    const LightDefaultTexture& defaultSpot, const LightDefaultTexture& defaultPoint);
// Up to eight records; count 0 clears the lights.
void SetupVertexLights(GfxDevice& device, int32_t count, const LightShaderData* records, ShaderPassContext& state);
void SetupVertexLightsFromBlock(GfxDevice& device, const ForwardLightsBlock& block, ShaderPassContext& state);

void SetLightScissorRect(const Rectf eyeRects[2], bool lightIsStereo, const Rectf& viewport, bool addViewportOffset,
    int32_t targetWidth, int32_t targetHeight, GfxDevice& device);
void RestoreScissorRect(bool enabled, const RectInt& rect, GfxDevice& device);
