#include "Runtime/Camera/ShadowsForRenderLoops.h"

#include <algorithm>

#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
void SetBuiltinVector(GfxDevice& device, const char* name, const Vector4f& value)
{
    int index = -1;
    if (!GetBuiltinVectorPropertyIndex(name, index) || index < 0 || index >= BuiltinShaderParamValues::kVectorCount)
        return;
    BuiltinShaderParamValues& values = device.GetBuiltinParamValuesForWrite();
    values.vectors[index] = value;
    values.dirty = 1;
}

void SetBuiltinMatrix(GfxDevice& device, const char* name, const Matrix4x4f& value)
{
    int index = -1;
    if (!GetBuiltinMatrixPropertyIndex(name, index) || index < 0 || index >= BuiltinShaderParamValues::kMatrixCount)
        return;
    BuiltinShaderParamValues& values = device.GetBuiltinParamValuesForWrite();
    values.matrices[index] = value;
    values.dirty = 1;
}
} // namespace

void AddShadowReceiverBounds(const AABB& bounds, const ActiveLight& light, const Matrix4x4f& worldToCamera,
    dynamic_array<ShadowedLightEntry>& entries, float shadowDistance)
{
    const MinMaxAABB box(bounds);
    for (ShadowedLightEntry& entry : entries)
        if (entry.light == &light)
        {
            entry.receiverBounds.Encapsulate(box);
            return;
        }
    if (light.type != kLightDirectional && light.light != nullptr)
    {
        const Vector3f p = light.light->GetWorldPosition();
        const float z = -(worldToCamera.Get(2, 0) * p.x + worldToCamera.Get(2, 1) * p.y + worldToCamera.Get(2, 2) * p.z +
                          worldToCamera.Get(2, 3));
        if (shadowDistance < z - light.light->GetAreaOrRange())
            return;
    }
    ShadowedLightEntry entry;
    entry.light = &light;
    entry.receiverBounds = box;
    entries.push_back(entry);
}

void GetPointLightShadowNearFar(float range, float shadowNearPlane, float& nearPlane, float& farPlane)
{
    farPlane = range * 1.01f;
    nearPlane = std::max(std::min(range * 0.01f, 0.1f), shadowNearPlane);
}

void GetShadowSamplingOffsets(int32_t width, int32_t height, Vector4f offsets[4])
{
    const float u = width > 0 ? 0.5f / float(width) : 0.0f;
    const float v = height > 0 ? 0.5f / float(height) : 0.0f;
    offsets[0] = Vector4f(-u, -v, 0.0f, 0.0f);
    offsets[1] = Vector4f(u, -v, 0.0f, 0.0f);
    offsets[2] = Vector4f(-u, v, 0.0f, 0.0f);
    offsets[3] = Vector4f(u, v, 0.0f, 0.0f);
}

bool SetupShadowSampling(const SharedLightData& light, const ShadowedLightEntry& entry, float cameraFar,
    float fadeDistance, float fadeRange, ShaderPassContext& passContext)
{
    if (entry.texture == 0)
        return false;
    GfxDevice& device = MainGfxDevice();
    SetBuiltinMatrix(device, "sedge_WorldToShadow0", entry.worldToShadow);
    passContext.properties.SetTextureID(FastPropertyName("_ShadowMapTexture"), entry.texture, entry.textureDimension, 0);
    if (light.m_Type == kLightPoint)
    {
        float nearPlane = 0.0f, farPlane = 0.0f;
        const float range = light.m_Range;
        GetPointLightShadowNearFar(range, light.m_Shadows.m_NearPlane, nearPlane, farPlane);
        const Vector3f p = light.GetWorldPosition();
        SetBuiltinVector(device, "_LightPositionRange", Vector4f(p.x, p.y, p.z, range != 0.0f ? 1.0f / range : 0.0f));
        SetBuiltinVector(device, "_LightProjectionParams",
            Vector4f(farPlane / (nearPlane - farPlane), farPlane * nearPlane / (nearPlane - farPlane), light.m_Shadows.m_Bias,
                0.97f));
    }
    const Vector4f shadowData = CalculateLightShadowData(cameraFar, light.m_Shadows.m_Strength, fadeDistance, fadeRange);
    SetBuiltinVector(device, "_LightShadowData", shadowData);
    SetBuiltinVector(device, "sedge_LightmapFade", shadowData);
    Vector4f offsets[4];
    GetShadowSamplingOffsets(entry.textureWidth, entry.textureHeight, offsets);
    static const char* const kOffsets[4] = {"_ShadowOffsets0", "_ShadowOffsets1", "_ShadowOffsets2", "_ShadowOffsets3"};
    for (int i = 0; i < 4; ++i)
        SetBuiltinVector(device, kOffsets[i], offsets[i]);
    return true;
}

void WriteShadowFadeCenterAndType(const Vector4f& value)
{
    SetBuiltinVector(MainGfxDevice(), "sedge_ShadowFadeCenterAndType", value);
}
