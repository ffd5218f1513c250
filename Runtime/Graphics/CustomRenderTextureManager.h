#pragma once
// CustomRenderTextureManager: the per-frame home of render textures whose
// contents the engine draws itself. No such texture can be made in this
// program, so the manager's work is its life cycle: the frame's profiler marker
// and debug group, and the shared blit resources made on first use and again
// whenever the device rebuilds its GPU resources.
#include <cstdint>

struct DeviceDepthState;
class Material;

class CustomRenderTextureManager
{
public:
    enum PropertyIndex
    {
        kCentersProperty,
        kSizesAndRotationsProperty,
        kPrimitiveIDsProperty,
        kParametersProperty,
        kInfoProperty,
        kSelfTexture2DProperty,
        kSelfTexture3DProperty,
        kSelfTextureCubeProperty,
        kPropertyCount
    };

    CustomRenderTextureManager();

    // Module start-up and shutdown: the global instance and its device callback.
    static void Create();
    static void Destroy();

    // Once per frame unless forced.
    void Update(bool force);
    void InitResources();
    static void ReinitializeAll();

    Material* GetBlitMaterial() const { return m_BlitMaterial; }
    const DeviceDepthState* GetDepthState() const { return m_DepthState; }
    bool AreResourcesReady() const { return m_ResourcesReady; }
    int32_t GetPropertyID(PropertyIndex index) const { return m_PropertyIDs[index]; }
    int32_t GetLastFrame() const { return m_LastFrame; }

private:
    Material* m_BlitMaterial = nullptr;
    const DeviceDepthState* m_DepthState = nullptr;
    bool m_ResourcesReady = false;
    int32_t m_PropertyIDs[kPropertyCount];
    int32_t m_LastFrame = -1;
};

CustomRenderTextureManager* GetCustomRenderTextureManager();
