/*
 * Renders opaque objects in two geometry passes with a lighting pass between them: normals and
 * depth first, then the lights into a screen buffer, then the objects again reading that buffer.
 * RunLightPrePass drives it: it sorts a copy of the opaque list, moves objects without a subshader
 * for this path to the forward list, and works out which layers need stencil marks. The steps run
 * in a fixed order and hand their surfaces on through one PrePassTargets, since lighting needs the
 * geometry's depth and stencil and the final pass needs the light buffer. The lighting material is
 * kept between frames by instance ID until it is released.
 */
#include "Runtime/Camera/RenderLoops/LightPrePassRenderLoop.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/RenderLoops/DeferredLightShapes.h"
#include "Runtime/Camera/RenderLoops/DepthAndReplacementPasses.h"
#include "Runtime/Camera/RenderLoops/DeferredShadingRenderLoop.h"
#include "Runtime/Camera/ShadowMapRendering.h"
#include "Runtime/Camera/ShadowsForRenderLoops.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderLoops/PerObjectShaderState.h"
#include "Runtime/Camera/RenderLoops/ProbeLighting.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderLoops/RenderLoopBatching.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/CommandBuffer/RenderingEvents.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/SharedMaterialData.h"

namespace
{
// Instance ID, not a pointer, of the lighting material; 0 means none has been made yet. Each use
// resolves the ID again, so no raw pointer to the material is held from one frame to the next.
int32_t s_LightingMaterial = 0;

// Returns null when there are no graphics settings, when the legacy deferred shader's mode is 0,
// or when no material results; RunLightPrePass then gives up before drawing anything.
Material* LightingMaterial()
{
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    if (settings == nullptr)
        return nullptr;
    BuiltinShaderSettings& record = settings->GetBuiltinShaderSettings(kBuiltinShaderLegacyDeferred);
    if (record.m_Mode == 0)
        return nullptr;
    // A cached ID that no longer resolves to a Material gives null here, and
    // EnsureBuiltinShaderMaterial is then handed that null to start from.
    Material* material =
        s_LightingMaterial != 0 ? dynamic_cast<Material*>(Object::IDToPointer(s_LightingMaterial)) : nullptr;
    if (settings->EnsureBuiltinShaderMaterial(record, material, 2) == nullptr || material == nullptr)
        return nullptr;
    // Stored on every success, because the material may be a different one from the cached one.
    s_LightingMaterial = material->GetInstanceID();
    return material;
}

// Gets a square-argument temporary without depth from the camera stack, or null if there is none.
// The settings are written on each call because the texture may be one that was handed out before.
RenderTexture* Temporary(CameraStackRenderingState& stack, int type, int width, const char* name)
{
    RenderTexture* texture = stack.GetOrCreateTemporaryBuiltin(type, width, width, 0, 8, 0, 0, 1);
    if (texture != nullptr)
    {
        texture->SetName(name);
        texture->GetSettings().m_FilterMode = kTexFilterNearest;
        texture->ApplySettings();
    }
    return texture;
}

// Draws every object's passes of one type; the base pass also writes the G-buffer stencil.
void DrawPasses(CameraRenderContext& context, const dynamic_array<RenderObject>& objects, int32_t passType,
    const LightLayerStencilTable* table, ShaderPassContext& passContext)
{
    GfxDevice& device = MainGfxDevice();
    RenderNodeQueue& queue = *context.queue;
    // Stays null without a table, and the loop below then leaves the device's stencil state alone.
    const DeviceStencilState* stencilState = nullptr;
    if (table != nullptr)
    {
        GfxStencilState stencil;
        stencil.stencilEnable = 1;
        // 0xCF leaves bits 4 and 5 (0x30) of the stencil as they were; the reference value
        // replaces the other six bits wherever the pass succeeds.
        stencil.writeMask = 0xCF;
        stencil.stencilPassOpFront = stencil.stencilPassOpBack = kStencilOpReplace;
        stencilState = device.CreateStencilState(stencil);
    }
    RenderNodeBatcher batcher;
    batcher.Init(device, queue, false, true, false);
    DeferredObjectState objectState;
    objectState.Init(batcher, device.GetBuiltinParamValuesForWrite(), passContext);
    // State of the batch being gathered. Nodes are added to the batcher for as long as the next
    // draw's state matches it.
    DrawState last;
    for (const RenderObject& object : objects)
    {
        const RenderNode& node = queue.GetNode(object.nodeIndex);
        const int32_t slot = object.MaterialSlot();
        SharedMaterialData* material = slot < node.materialCount ? node.materials[slot].material : nullptr;
        ShaderImpl* impl = object.shader != nullptr ? object.shader->GetShaderImpl() : nullptr;
        // Skips objects that can't be drawn, including one that arrived with a subshader index
        // already chosen but whose shader has no implementation.
        if (material == nullptr || impl == nullptr || object.subShaderIndex < 0 ||
            size_t(object.subShaderIndex) >= impl->subShaders.size())
            continue;
        DrawState state;
        state.material = material;
        state.shader = object.shader;
        // The low 15 bits hold the subshader index and bit 15 the mirrored flag, so index 2 on a
        // mirrored node gives 0x8002. Mirrored and unmirrored nodes thus never compare equal and
        // don't share a batch.
        state.subShaderWord = (uint32_t(object.subShaderIndex) & 0x7FFFu) |
                              ((node.transformType & kTransformMirrored) ? 0x8000u : 0u);
        // Packs both lightmap indices into one word for the comparison: lightmap 3 with dynamic
        // lightmap 1 gives 0x00010003.
        state.lightmapIndex = uint32_t(node.lightmapIndex) | (uint32_t(node.dynamicLightmapIndex) << 16);
        state.stencilWord = table != nullptr ? DeferredStencilReference(node, *table, 0) : 0;
        for (ShaderPass& pass : impl->subShaders[size_t(object.subShaderIndex)].passes)
        {
            // A subshader may hold several passes of the type; each one that matches is drawn.
            if (pass.lightModeIndex != passType)
                continue;
            state.pass = &pass;
            bool fresh = CompareDrawState(state, last);
            // Equal draw state is not enough to join the batch: the property sheets of this
            // submesh must also be compatible, which is checked only when everything else matches.
            if (!fresh)
            {
                RenderNodePropertySheetEntry entry = {};
                entry.sheet = node.GetPropertySheet(object.subMeshIndex);
                entry.contentHash = node.GetPropertySheetKey(object.subMeshIndex);
                entry.layoutHash = node.propertySheetLayoutHash;
                fresh = CheckBatchStateChange(batcher, entry, node.batchFlag) != 0;
            }
            objectState.Apply(node, object.subMeshIndex, passContext);
            if (fresh)
            {
                // The gathered nodes must be drawn before the new pass and stencil reference are
                // set, or they would be drawn with the state of the next batch.
                batcher.Flush();
                last = state;
                batcher.ApplyMaterialPass(passContext, *material, *object.shader, pass, node.batchFlag, false);
                if (stencilState != nullptr)
                    device.SetStencilState(stencilState, int32_t(state.stencilWord));
            }
            batcher.AddNode(object.nodeIndex, object.subMeshIndex);
        }
    }
    // Draws the last batch, which no later state change would flush.
    batcher.Flush();
    // Mirrored nodes may have left culling inverted, which would turn the faces of whatever is
    // drawn next.
    device.SetInvertCulling(false);
}
}

// Order for the pre-pass sort: the deferred order first, then higher batchOrder first among
// objects it ranks equal. It must return false for two equal objects, as the strict comparison at
// the end does, because the sort's partition scan relies on the pivot not being less than itself
// to stop.
bool ComparePrePassObjects(const DeferredSortData& data, const RenderObject& a, const RenderObject& b)
{
    if (CompareDeferredObjects(data, a, b))
        return true;
    if (CompareDeferredObjects(data, b, a))
        return false;
    return data.queue->GetNode(a.nodeIndex).batchOrder > data.queue->GetNode(b.nodeIndex).batchOrder;
}

namespace
{
// What the steps of one pre-pass share.
struct PrePassTargets
{
    RenderTexture* cameraTarget = nullptr;
    bool cameraDepth = false;  // the camera target has a depth buffer of its own
    RenderTexture* normals = nullptr;
    // The surface geometry writes depth and stencil to: the camera target's when cameraDepth is
    // set, otherwise that of the normals texture. The light buffer is bound with it too.
    RenderSurfaceBase* depth = nullptr;
    RenderTexture* lightBuffer = nullptr;
};

// Geometry: normals and specular power, with depth and stencil into the camera
// target's depth when it has one, so later passes are hidden behind. False
// without a normals target.
bool RenderPrePassGeometry(CameraRenderContext& context, CameraStackRenderingState& stack,
    const dynamic_array<RenderObject>& objects, const LightLayerStencilTable& table, PrePassTargets& targets,
    ShaderPassContext& passContext)
{
    Camera& camera = *context.camera;
    GfxDevice& device = MainGfxDevice();
    RenderNodeQueue& queue = *context.queue;
    device.BeginDebugGroup("RenderPrePass.GeometryPass");
    targets.cameraTarget = camera.GetCurrentTargetTexture();
    RenderTexture* cameraTarget = targets.cameraTarget;
    // A multisampled target counts as having no depth here, since its depth surface could not be
    // bound beside the single-sampled normals texture.
    targets.cameraDepth = cameraTarget != nullptr && cameraTarget->GetRenderTextureDesc().depthFormat != 0 &&
                          cameraTarget->GetRenderTextureDesc().antiAliasing <= 1;
    // The normals texture gets a depth buffer only when the camera target can't supply one.
    RenderTexture* normals = stack.GetOrCreateTemporaryBuiltin(7, -1, -1, targets.cameraDepth ? 0u : 2u, 8, 0, 0, 1);
    if (normals == nullptr)
    {
        device.EndDebugGroup("RenderPrePass.GeometryPass");
        return false;
    }
    targets.normals = normals;
    normals->SetName("Deferred NormalsSpec");
    normals->GetSettings().m_FilterMode = kTexFilterNearest;
    normals->ApplySettings();
    targets.depth = targets.cameraDepth ? cameraTarget->GetDepthSurface() : normals->GetDepthSurface();
    RenderSurfaceBase* normalsColor = normals->GetColorSurface();
    RenderTexture::SetActive(1, &normalsColor, targets.depth, &normals, 0, -1, 0, 0);
    const float zero[4] = {0, 0, 0, 0};
    device.Clear(camera.GetClearFlags() == Camera::kDontClear ? kGfxClearColor : kGfxClearAll, zero, 1.0f, 0);
    device.SetViewMatrix(context.worldToCamera);
    ExecuteCameraEvent(camera, kCameraEventBeforeGBuffer, queue);
    {
        ShaderPassContext jobContext(kMemTempJobAlloc, passContext);
        DrawPasses(context, objects, kPassPrePassBase, &table, jobContext);
    }
    ExecuteCameraEvent(camera, kCameraEventAfterGBuffer, queue);
    device.EndDebugGroup("RenderPrePass.GeometryPass");
    return true;
}

// One light into the light buffer, which the first light to draw makes.
void RenderPrePassLight(CameraRenderContext& context, CameraStackRenderingState& stack, const ActiveLight& light,
    Material& lighting, const LightLayerStencilTable& table, PrePassTargets& targets, ShaderPassContext& passContext,
    ShadowedLightEntry* shadow)
{
    GfxDevice& device = MainGfxDevice();
    // Made on demand, so a frame without lights never pays for a full-size buffer. If it can't be
    // made, targets.lightBuffer stays null and the caller ends its loop.
    if (targets.lightBuffer == nullptr)
    {
        targets.lightBuffer = Temporary(stack, 8, -1, "Light Buffer");
        if (targets.lightBuffer == nullptr)
            return;
        RenderSurfaceBase* lightColor = targets.lightBuffer->GetColorSurface();
        RenderTexture::SetActive(1, &lightColor, targets.depth, &targets.lightBuffer, 0, -1, 0, 0);
        // White is what a pixel that no light touches keeps, the same value the small buffer used
        // without lights holds.
        const float white[4] = {1, 1, 1, 1};
        device.Clear(kGfxClearColor, white, 1.0f, 0);
    }
    RenderDeferredLight(context, light, lighting, 0, false, table, targets.lightBuffer, targets.depth, passContext, shadow);
}

// Lighting: every light into the light buffer; with none drawn, a small white one.
void RenderPrePassLighting(CameraRenderContext& context, CameraStackRenderingState& stack, const ActiveLights* lights,
    Material& lighting, DeferredShadowSet& shadows, bool shadowed, const LightLayerStencilTable& table,
    PrePassTargets& targets, ShaderPassContext& passContext)
{
    Camera& camera = *context.camera;
    GfxDevice& device = MainGfxDevice();
    device.BeginDebugGroup("RenderPrePass.Lighting");
    LoadLightMeshes();
    SetDeferredLightingMatrices(context, lighting);
    const bool wireframe = device.GetWireframe();
    // Light shapes must be filled to cover their pixels, so wireframe is off for this step and the
    // camera's setting is restored at the end.
    device.SetWireframe(false);
    ExecuteCameraEvent(camera, kCameraEventBeforeLighting, *context.queue);
    if (lights != nullptr)
        for (const ActiveLight& light : lights->lights)
        {
            if (light.light == nullptr)
                continue;
            RenderPrePassLight(context, stack, light, lighting, table, targets, passContext,
                shadowed ? FindDeferredShadowEntry(shadows, light) : nullptr);
            // The buffer could not be made for this light, so trying the remaining ones is
            // pointless; the small buffer below is tried instead.
            if (targets.lightBuffer == nullptr)
                break;
        }
    DisableShadowKeywords(passContext);
    // Only after the last light, since each shadowed light reads its map while it is drawn.
    if (shadowed)
        ReleaseDeferredShadowMaps(shadows, passContext);
    // Back to the default stencil state: the final pass calls DrawPasses without a table, which
    // sets none, and would otherwise inherit the lights' stencil test.
    device.SetStencilState(device.CreateStencilState(GfxStencilState()), 0);
    if (targets.lightBuffer == nullptr)
    {
        // No light drew: the final passes read a small white buffer.
        targets.lightBuffer = Temporary(stack, 8, 16, "Fake Light Buffer");
        if (targets.lightBuffer != nullptr)
        {
            // Bound without the geometry depth, whose size a 16 by 16 buffer would not match.
            RenderTexture::SetActive(targets.lightBuffer, 0, -1, 0);
            const float white[4] = {1, 1, 1, 1};
            device.Clear(kGfxClearColor, white, 1.0f, 0);
        }
    }
    ExecuteCameraEvent(camera, kCameraEventAfterLighting, *context.queue);
    device.SetWireframe(wireframe);
    device.EndDebugGroup("RenderPrePass.Lighting");
}

// Final: the objects again, reading the light buffer, over the camera's clear.
void RenderPrePassFinal(CameraRenderContext& context, const dynamic_array<RenderObject>& objects,
    const PrePassTargets& targets, ShaderPassContext& passContext)
{
    Camera& camera = *context.camera;
    GfxDevice& device = MainGfxDevice();
    device.BeginDebugGroup("RenderPrePass.FinalPass");
    camera.ApplyTargetAndViewport();
    RenderTexture* cameraTarget = targets.cameraTarget;
    if (!targets.cameraDepth)
    {
        // Without a depth of its own the camera target borrows the geometry pass's.
        RenderSurfaceBase* cameraColor = cameraTarget != nullptr ? cameraTarget->GetColorSurface() : nullptr;
        if (cameraColor != nullptr)
            RenderTexture::SetActive(1, &cameraColor, targets.depth, &cameraTarget, 0, -1, 0, 0);
    }
    if (camera.GetClearFlags() != Camera::kDontClear)
    {
        const ColorRGBAf background = camera.GetBackgroundColor();
        const float clear[4] = {background.r, background.g, background.b, background.a};
        // Colour only: the depth still holds the geometry pass's result, which the final passes
        // are tested against.
        device.Clear(kGfxClearColor, clear, 1.0f, 0);
    }
    if (targets.lightBuffer != nullptr)
        passContext.properties.SetTextureID(FastPropertyName("_LightBuffer"), targets.lightBuffer->GetTextureID(), 2, 0);
    device.SetViewMatrix(context.worldToCamera);
    {
        ShaderPassContext jobContext(kMemTempJobAlloc, passContext);
        DrawPasses(context, objects, kPassPrePassFinal, nullptr, jobContext);
    }
    device.EndDebugGroup("RenderPrePass.FinalPass");
}
} // namespace

// Returns false when the path can't run or the normals target can't be made. The opaque list is
// left unchanged either way, so after a false the caller still holds its full input.
bool RunLightPrePass(CameraRenderContext& context, dynamic_array<RenderObject>& opaque,
    dynamic_array<RenderObject>& forward, const ActiveLights* lights)
{
    Material* lighting = LightingMaterial();
    RenderManager* manager = GetRenderManagerPtr();
    CameraStackRenderingState* stack = manager != nullptr ? manager->GetCurrentRenderStack() : nullptr;
    if (lighting == nullptr || stack == nullptr || !HasMainGfxDevice())
        return false;
    Camera& camera = *context.camera;
    GfxDevice& device = MainGfxDevice();
    ShaderPassContext& passContext = *GlobalShaderPassContext;
    RenderNodeQueue& queue = *context.queue;

    dynamic_array<RenderObject> objects(kMemTempJobAlloc);
    objects.reserve(opaque.size());
    DeferredSortData sortData;
    sortData.queue = &queue;
    dynamic_array<RenderObject> sorted(kMemTempJobAlloc);
    sorted.assign(opaque.begin(), opaque.end());
    IntroSortRenderList(sorted.data(), sorted.data() + sorted.size(),
        [&sortData](const RenderObject& a, const RenderObject& b) { return ComparePrePassObjects(sortData, a, b); });
    uint32_t usedLayers = 0;
    for (RenderObject& object : sorted)
    {
        const ShaderImpl* impl = object.shader != nullptr ? object.shader->GetShaderImpl() : nullptr;
        int32_t sub = object.subShaderIndex;
        // An index of -1 means no subshader was chosen yet, so the shader's one for this path is
        // looked up; an index of 0 or more is kept. Whatever is still negative goes to the forward
        // list with its index unchanged.
        if (sub == -1 && impl != nullptr)
            sub = impl->pathSubShader[kRenderPathLegacyDeferred];
        if (sub < 0)
        {
            forward.push_back(object);
            continue;
        }
        object.subShaderIndex = int16_t(sub);
        const int32_t layer = queue.GetNode(object.nodeIndex).layer;
        // The range check keeps the shift below defined; a layer outside 0 to 31 has no bit in the
        // mask.
        if (layer >= 0 && layer < 32)
            usedLayers |= 1u << layer;
        objects.push_back(object);
    }
    // Ends up with the layers that every light with a non-zero mask reaches. With layers 0, 2 and
    // 8 in use (0x105) and one light that leaves out layer 2 (0xFFFFFFFB), the table is built from
    // 0x105 & 0x4 = 0x4, so only layer 2 needs telling apart in the stencil. Without lights
    // nothing does.
    uint32_t keptLayers = 0xFFFFFFFFu;
    if (lights != nullptr)
        for (const ActiveLight& light : lights->lights)
            if (light.cullingMask != 0)
                keptLayers &= uint32_t(light.cullingMask);
    LightLayerStencilTable table;
    BuildLightLayerStencilTable(table, usedLayers & ~keptLayers);

    // Shadow-map jobs of the lights that cast shadows over the receivers.
    DeferredShadowSet shadows;
    const bool shadowed = PrepareDeferredLoopShadows(context, objects, shadows);

    PrePassTargets targets;
    if (!RenderPrePassGeometry(context, *stack, objects, table, targets, passContext))
    {
        // Empties the whole list, entries present on the way in included, so that objects moved
        // there above aren't also found in the opaque list.
        forward.clear();
        return false;
    }
    for (const char* name : {"_CameraNormalsTexture", "_LastCameraNormalsTexture"})
        passContext.properties.SetTextureID(FastPropertyName(name), targets.normals->GetTextureID(), 2, 0);
    // The lighting shader is shared with deferred shading: a white albedo leaves light alone.
    if (Texture2D* white = GetWhiteTexture())
        passContext.properties.SetTextureID(FastPropertyName("_CameraGBufferTexture0"), white->GetTextureID(), 2, 0);
    RenderTexture* depthCopy = nullptr;
    RenderTexture* cameraTarget = targets.cameraTarget;
    // Later steps sample the scene depth while the original may still be bound for testing, hence
    // a copy. If none is made, depthTarget falls back to the texture that owns the depth, and
    // depthTargetIsTexture records which case holds.
    CopyDeferredDepth(device, *stack, targets.cameraDepth ? cameraTarget->GetRenderTextureDesc().depthFormat : 2u, depthCopy);
    context.depthTarget = depthCopy != nullptr ? depthCopy : (targets.cameraDepth ? cameraTarget : targets.normals);
    context.depthTargetIsTexture = depthCopy != nullptr;
    SetCameraDepthTextures(context.depthTarget, passContext);

    RenderPrePassLighting(context, *stack, lights, *lighting, shadows, shadowed, table, targets, passContext);
    RenderPrePassFinal(context, objects, targets, passContext);
    if ((camera.GetDepthTextureMode() & Camera::kDepthTextureDepthNormals) != 0)
    {
        device.BeginDebugGroup("RenderPrePass.CombineDepthNormals");
        context.depthNormalsTexture = CombineDepthNormalsTexture();
        device.EndDebugGroup("RenderPrePass.CombineDepthNormals");
    }
    // The final pass may have drawn with a borrowed depth, and the combine step may have changed
    // the target, so the camera's own target and view are set again for what follows.
    camera.ApplyTargetAndViewport();
    device.SetViewMatrix(context.worldToCamera);
    return true;
}

// Destroys the cached material if it still exists and clears the ID in any case, so the next
// LightingMaterial call starts afresh.
void ReleaseLightPrePassMaterial()
{
    if (Object* material = s_LightingMaterial != 0 ? Object::IDToPointer(s_LightingMaterial) : nullptr)
        DestroyObjectImmediate(material);
    s_LightingMaterial = 0;
}
