#pragma once
// The deferred shading path: opaque objects with a "DEFERRED" pass write their
// surfaces into the G-buffer, every active light is drawn over it into the light
// buffer, and the final pass turns the light buffer into the camera's image.
// Objects the G-buffer cannot take are handed back for the forward loop.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"

class CameraStackRenderingState;
class GfxDevice;
class Material;
struct RenderSurfaceBase;
class RenderTexture;
struct ShaderPassContext;
class RenderNodeQueue;
struct ActiveLight;
struct ActiveLights;
struct CameraRenderContext;
struct RenderNode;
struct RenderObject;
struct DeferredShadowSet;
struct ShadowedLightEntry;

enum { kPassDeferred = 10 };

// Stencil channels of the layers some light leaves out: the first four set bits
// of the mask, lowest first, get channels 3, 2, 1, 0; later ones none (-1).
struct LightLayerStencilTable
{
    uint32_t mask = 0;
    int32_t channel[32];
    int32_t count = 0;
    LightLayerStencilTable()
    {
        for (int32_t& c : channel)
            c = -1;
    }
};
void BuildLightLayerStencilTable(LightLayerStencilTable& table, uint32_t mask);
// Stencil bits of the layers a light with this culling mask does not light.
uint32_t GetLightLayerStencilBits(int32_t cullingMask, const LightLayerStencilTable& table);
// 0x80 for every G-buffer object, 0x40 without baked lighting (unless probes
// light it by a proxy volume or custom mode), its layer's bit, the reserved bits.
uint32_t DeferredStencilReference(const RenderNode& node, const LightLayerStencilTable& table, uint32_t reservedBits);

struct DeferredSortData
{
    const RenderNodeQueue* queue = nullptr;
    bool useDistance = true;
};
bool CompareDeferredObjects(const DeferredSortData& data, const RenderObject& a, const RenderObject& b);

// The split of the sorted opaque objects: objects without a deferred subshader,
// or lit in a way the G-buffer cannot express, go to `forward`; their flag bit 0
// is set. shadowmaskMode: 0 none, 1 target 4 holds it, 2 too few render targets.
struct DeferredSplit
{
    dynamic_array<uint8_t> forwardFlags{MemLabelId(kMemTempJobAlloc)};
    uint32_t usedLayers = 0;
};
void SplitDeferredObjects(const RenderNodeQueue& queue, dynamic_array<RenderObject>& objects, bool mainLightOnlyUnbaked,
    int32_t shadowmaskMode, DeferredSplit& split, dynamic_array<RenderObject>& forward);

// The cached deferred material of the graphics settings' deferred shader; null
// (with an error) when the shader has fewer than two passes.
Material* GetDeferredMaterial();
// The cached material of the graphics settings' deferred reflections shader;
// null when the setting is off or has no shader.
Material* GetDeferredReflectionsMaterial();
// Destroys the cached deferred and reflections materials (shutdown).
void ReleaseDeferredShadingMaterials();

// The low-dynamic-range image: pass 1 of the deferred material decodes the light
// buffer into the camera's target over the G-buffer pixels, between the camera's
// final-pass events.
void RenderDeferredFinalPass(CameraRenderContext& context, Material& deferred, RenderTexture* lightBuffer,
    ShaderPassContext& passContext);

// Draws the opaque list through the G-buffer, the lights and the final pass;
// objects left for the forward loop are appended to `forward`. False when there
// is no deferred material: nothing is drawn.
bool RunDeferredShading(CameraRenderContext& context, dynamic_array<RenderObject>& opaque,
    dynamic_array<RenderObject>& forward, const ActiveLights* lights);

// The light's own shader values and keywords before its quad is drawn.
void SetupDeferredLight(const ActiveLight& light, Material& deferred);

// On OpenGL ES 3 and OpenGL core the bound depth buffer cannot be sampled while
// bound: it is copied into the camera stack's "Deferred Depth" texture, which
// becomes `depthTarget`. False (nothing done) on other devices.
bool CopyDeferredDepth(GfxDevice& device, CameraStackRenderingState& stack, uint32_t depthFormat,
    RenderTexture*& depthTarget);

// The camera's inverse view-projection the lighting shaders rebuild positions with.
void SetDeferredLightingMatrices(const CameraRenderContext& context, Material& lighting);

// One light into the light target over its shape with `pass` of the lighting
// material, after its stencil marking when its volume is seen from outside.
// `multiplyBlend` sets the material's blend to multiply into the light buffer.
// With a shadow entry the light's map is drawn (or taken from the camera's
// cache) first and the light reads it; without one it is drawn unshadowed.
// Every active light over its volume into the light buffer (multiplied in, or
// added with HDR); the shadow maps of the set are released afterwards.
void RenderDeferredLighting(CameraRenderContext& context, const ActiveLights* lights, Material& deferred,
    DeferredShadowSet& shadows, bool shadowed, bool hdr, const LightLayerStencilTable& table, RenderTexture* lightBuffer,
    RenderSurfaceBase* lightColor, RenderSurfaceBase* depth, ShaderPassContext& passContext);
void RenderDeferredLight(CameraRenderContext& context, const ActiveLight& light, Material& lighting, int32_t pass,
    bool multiplyBlend, const LightLayerStencilTable& table, RenderTexture* lightTarget, RenderSurfaceBase* depthSurface,
    ShaderPassContext& passContext, ShadowedLightEntry* shadow = nullptr);

// The deferred loops' shadows: the receivers' bounds (objects that take
// shadows within the shadow distance, enlarged by 0.01) and, over them, a map
// job (or the camera's cached map) for every shadowing light. False when shadows
// are off or nothing receives them; else the caller releases the set.
bool PrepareDeferredLoopShadows(CameraRenderContext& context, const dynamic_array<RenderObject>& objects,
    DeferredShadowSet& set);

// "_CameraDepthTexture" and "_LastCameraDepthTexture" on the pass context: the
// texture's depth, or its main texture when it is a depth texture.
void SetCameraDepthTextures(RenderTexture* depth, ShaderPassContext& passContext);
