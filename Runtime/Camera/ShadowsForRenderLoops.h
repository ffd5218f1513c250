#pragma once
// What the render loops do with the shadow maps of their lights: which lights
// get a map and over which receivers, and the shader values and texture a
// receiver samples a map with.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

class SharedLightData;
struct ActiveLight;
struct ShaderPassContext;
class ShadowMapJobHeader;

// One light that needs shadows in a loop call, with the world bounds of what receives them.
struct ShadowedLightEntry
{
    const ActiveLight* light = nullptr;
    TextureID texture = 0;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    int32_t textureDimension = 2;
    Matrix4x4f worldToShadow = Matrix4x4f::identity;
    MinMaxAABB receiverBounds;
    ShadowMapJobHeader* job = nullptr;
};

// Grows the light's entry by an object's bounds, or starts one. A local light
// wholly beyond the shadow distance (view depth minus range past it) gets none.
void AddShadowReceiverBounds(const AABB& bounds, const ActiveLight& light, const Matrix4x4f& worldToCamera,
    dynamic_array<ShadowedLightEntry>& entries, float shadowDistance);

// A point light's shadow projection range: far = range x 1.01; near = min(range x 0.01, 0.1),
// raised to the light's shadow near plane.
void GetPointLightShadowNearFar(float range, float shadowNearPlane, float& nearPlane, float& farPlane);

// The four sampling offsets of a map of the given size: half a texel each way.
void GetShadowSamplingOffsets(int32_t width, int32_t height, Vector4f offsets[4]);

// Writes what a receiver needs to sample the entry's map: its first
// world-to-shadow matrix, "_ShadowMapTexture", a point light's position and
// projection range, the shadow data vector and the sampling offsets. False
// (nothing written) when the entry has no texture.
bool SetupShadowSampling(const SharedLightData& light, const ShadowedLightEntry& entry, float cameraFar,
    float fadeDistance, float fadeRange, ShaderPassContext& passContext);

// "sedge_ShadowFadeCenterAndType": where the receivers' shadows fade out, and how.
void WriteShadowFadeCenterAndType(const Vector4f& value);
