#pragma once
// Halos: a soft glow sprite at the position of each light that asks for one.
// The manager keeps one record per halo and draws all halos a camera sees in
// one triangle strip: visible halos are packed into batches of 64, a geometry
// job writes a camera-facing octagonal fan of 21 vertices per halo into the
// device's dynamic vertex buffer, and the strip is drawn with the halo material.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"

class GfxDevice;
class Light;
class Material;
class Shader;
class Transform;
struct ShaderPassContext;

enum
{
    kHaloBatchSize = 64,
    kHaloVerticesPerHalo = 21,
    kHaloVertexStride = 24,
};

struct HaloVertex
{
    Vector3f position;
    uint32_t color;  // packed RGBA32, r the low byte
    float u, v;
};
static_assert(sizeof(HaloVertex) == kHaloVertexStride, "halo vertices are 24 bytes");

struct Halo
{
    Transform* transform = nullptr;
    Vector3f worldPosition;
    Vector3f viewPosition;
    ColorRGBA32 color = ColorRGBA32(0, 0, 0, 255);
    float size = 1.0f;
    int32_t handle = 0;
    uint32_t layerMask = 1;
    uint32_t systemIndex = 0;
};

// What a halo render needs of the camera.
struct HaloCameraInfo
{
    int32_t cullingMask = -1;
    bool stereo = false;
    bool hasReplacementShader = false;
};

// Up to 64 visible halos of one render, copied so the job never reads the manager.
struct HaloBatch
{
    Halo halos[kHaloBatchSize];
    Vector3f cameraPosition;
    uint32_t count = 0;
    uint8_t stereo = 0;
    uint8_t linearColorSpace = 0;
};

class HaloManager
{
public:
    HaloManager();
    ~HaloManager();
    HaloManager(const HaloManager&) = delete;
    HaloManager& operator=(const HaloManager&) = delete;

    int32_t AddHalo(uint32_t systemIndex);
    void UpdateHalo(int32_t handle, Transform* transform, ColorRGBA32 color, uint32_t layerMask, Light* owner, float size);
    void RemoveHalo(int32_t handle);
    void SetHaloTransform(Halo& halo, Transform* transform);
    static void OnTransformReplaced(const TransformAccess* transforms, uint32_t count);

    bool HasHalos(const HaloCameraInfo* camera) const;
    // Returns the number of 64-halo batches drawn in the one strip.
    int RenderHalos(GfxDevice& device, const HaloCameraInfo* camera, ShaderPassContext& context, const Matrix4x4f& viewMatrix);

    // The graphics settings' halo shader; its material is made on first use and kept.
    void SetHaloShader(Shader* shader);
    Material* GetHaloMaterial();

    size_t GetHaloCount() const { return m_Halos.size(); }
    const Halo& GetHalo(size_t i) const { return m_Halos[i]; }
    const Halo* FindHalo(int32_t handle) const;

    // Writes one batch's 21 vertices per halo (run by the geometry job).
    static void WriteHaloVertices(const HaloBatch& batch, HaloVertex* out);
    // The packed colour of a halo at view depth `depth` (fading in between one and
    // two sizes from the camera; converted to linear in linear colour space).
    static uint32_t HaloVertexColor(ColorRGBA32 color, float depth, float size, bool linearColorSpace);

private:
    Halo* FindHaloForWrite(int32_t handle);

    dynamic_array<Halo> m_Halos;
    TransformHierarchyChangeSystemHandle m_Systems[2] = {kInvalidTransformHierarchyChangeSystemHandle,
        kInvalidTransformHierarchyChangeSystemHandle};
    int32_t m_HaloShader = 0;
    int32_t m_HaloMaterial = 0;
};

// Made and destroyed with the render manager (by the graphics settings' class
// hooks); null before and after.
void CreateHaloManager();
void DestroyHaloManager();
HaloManager* GetHaloManagerPtr();
HaloManager& GetHaloManager();
