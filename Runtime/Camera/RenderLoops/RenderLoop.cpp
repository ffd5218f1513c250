/*
 * Draws one camera from its culled node queue. RunCameraRenderLoop opens a reference-counted
 * context, fixes the sorting data and expands the nodes into opaque and transparent render
 * objects. The opaque ones go through deferred shading, the light pre-pass or the forward loop,
 * and objects a deferred path hands back are drawn forward afterwards. Sky, motion vectors, halos
 * and opaque image effects follow, then the transparent objects. The steps share the context and
 * the device's current target and matrices, so a step that changes those must put them back for
 * the next.
 */
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderLoops/DeferredShadingRenderLoop.h"
#include "Runtime/Camera/RenderLoops/LightPrePassRenderLoop.h"
#include "Runtime/Camera/RenderLoops/MotionVectorRenderLoop.h"

#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Camera/RenderLoops/DepthAndReplacementPasses.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/CommandBuffer/RenderingEvents.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/RendererUpdateManager.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Threads/AtomicThreadFence.h"

// Allocation and deletion use the same memory label, so a loop made here must be freed by
// DeleteCameraRenderLoop.
CameraRenderLoop* CreateCameraRenderLoop()
{
    return SEDGE_NEW(CameraRenderLoop, kMemCamera)();
}

void DeleteCameraRenderLoop(CameraRenderLoop* loop)
{
    if (loop != nullptr)
        SEDGE_DELETE(loop, kMemCamera);
}

// The list lives inside the loop, so the pointer is valid only as long as the loop is.
ImageEffectList* GetCameraImageFilters(CameraRenderLoop* loop)
{
    return loop != nullptr ? &loop->imageFilters : nullptr;
}

// Takes a reference on the shared scene and stores the context in the caller's slot. Camera and
// queue are borrowed and must outlive the context; the matching end is ReleaseCameraRenderContext.
CameraRenderContext* BeginCameraRenderContext(Camera& camera, SharedRendererScene* shared, RenderNodeQueue& queue,
    CameraRenderContext** slot)
{
    CameraRenderContext* context = SEDGE_NEW(CameraRenderContext, kMemTempJobAlloc)(kMemTempJobAlloc);
    context->camera = &camera;
    context->shared = shared;
    // Keeps the scene alive for as long as the context lives; DestroyCameraRenderContext gives
    // this reference back.
    if (shared != nullptr)
        shared->AddRef();
    context->queue = &queue;
    context->owner = slot;
    if (slot != nullptr)
        *slot = context;
    return context;
}

void ReleaseCameraRenderContext(CameraRenderContext* context)
{
    if (context == nullptr)
        return;
    // fetch_sub returns the count before the decrement, so 1 means this was the last holder. The
    // acquire-release order makes the other holders' writes visible before the context is
    // destroyed.
    if (context->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    AtomicThreadFence(std::memory_order_seq_cst);
    DestroyCameraRenderContext(context);
}

// Destroys without looking at the count, so it must be reached only once no holder is left.
void DestroyCameraRenderContext(CameraRenderContext* context)
{
    if (context->shared != nullptr)
        context->shared->Release();
    // The label is stored in the context itself and has to be copied out before the memory goes.
    const MemLabelId label = context->label;
    SEDGE_DELETE(context, label);
}

void ReleaseCameraRenderContext(CameraRenderContext** slot)
{
    if (slot == nullptr)
        return;
    // The slot is cleared before the release, so it never points at a destroyed context. A second
    // call finds null and does nothing.
    CameraRenderContext* context = *slot;
    *slot = nullptr;
    ReleaseCameraRenderContext(context);
}

// Must run before BuildRenderObjects, whose sort distances depend on the matrix, position, mode
// and axis stored here.
void PrepareSortingCameraData(CameraRenderContext& context, bool hasReplacementShader)
{
    Camera& camera = *context.camera;
    context.worldToCamera = camera.GetWorldToCameraMatrix();
    context.cameraPosition = camera.GetPosition();
    context.pixelRect = camera.GetPixelRect();
    context.cameraType = camera.GetCameraType();
    int32_t mode = camera.GetTransparencySortMode();
    Vector3f axis = camera.GetTransparencySortAxis();
    if (mode == 0)
    {
        // The camera follows the project's setting.
        if (const GraphicsSettings* settings = GetGraphicsSettingsPtr())
        {
            // Mode and axis are taken from the same source, so a project-wide custom axis is not
            // paired with the camera's own.
            mode = settings->GetTransparencySortMode();
            axis = settings->GetTransparencySortAxis();
        }
    }
    // Still 0 when the project names no mode either, or there are no settings: the projection type
    // then decides.
    if (mode == 0)
        mode = camera.GetOrthographic() ? kSortOrthographic : kSortPerspective;
    context.transparencySortMode = mode;
    context.customSortAxis = axis;
    context.hasReplacementShader = hasReplacementShader ? 1 : 0;
}

// Farther objects get smaller distances, and a positive bias pushes an object farther in each of
// the three modes. viewZ is the plain view-space z without the bias.
void ComputeSortDistance(const CameraRenderContext& context, const Vector3f& p, float& distance, float& viewZ, float bias)
{
    const Matrix4x4f& m = context.worldToCamera;
    const float z = m.Get(2, 0) * p.x + m.Get(2, 1) * p.y + m.Get(2, 2) * p.z + m.Get(2, 3);
    switch (context.transparencySortMode)
    {
        case kSortPerspective:
        {
            viewZ = z;
            const Vector3f d = p - context.cameraPosition;
            const float s = d.x * d.x + d.y * d.y + d.z * d.z;
            // Without a bias the squared length gives the same order and saves the square root.
            if (bias == 0.0f)
                distance = -s;
            else
            {
                const float h = std::sqrt(s) + bias;
                // The sign is put back after squaring so that a large negative bias still sorts
                // nearer. At length 3, bias 2 gives -(5 x 5) = -25, while bias -5 gives h = -2 and
                // +4.
                distance = -(h * h * (h < 0.0f ? -1.0f : 1.0f));
            }
            break;
        }
        case kSortCustomAxis:
        {
            viewZ = z;
            const Vector3f& a = context.customSortAxis;
            distance = -(a.x * p.x + a.y * p.y + a.z * p.z + bias);
            break;
        }
        case kSortOrthographic:
            // View-space z is negative in front of the camera, so a point 3 units ahead with bias
            // 2 gets -3 - 2 = -5.
            distance = z - bias;
            viewZ = z;
            break;
        // An unknown mode leaves both outputs untouched, so the caller must initialise them.
        default:
            break;
    }
}

void BuildRenderObjects(CameraRenderContext& context)
{
    context.opaque.clear();
    context.transparent.clear();
    RenderNodeQueue& queue = *context.queue;
    // A filledCount of 0 means the whole queue is used; the loop still stops at the node count if
    // filledCount is larger.
    const uint32_t sceneNodes = queue.filledCount != 0 ? queue.filledCount : queue.GetNodeCount();
    for (uint32_t n = 0; n < sceneNodes && n < queue.GetNodeCount(); ++n)
    {
        const RenderNode& node = queue.GetNode(n);
        // Shadow casting mode 3: the renderer only casts shadows.
        if ((node.rendererFlags & 0xC0u) == 0xC0u || node.nodeKind == 2)
            continue;
        float distance = 0.0f, viewZ = 0.0f;
        // Computed once per node from the centre of its bounds, so all material slots of a node
        // share one distance.
        ComputeSortDistance(context, node.worldAABB.GetCenter(), distance, viewZ, node.sortBias);
        for (int32_t slot = 0; slot < node.materialCount; ++slot)
        {
            const RenderNodeMaterial& entry = node.materials[slot];
            SharedMaterialData* material = entry.material;
            Shader* shader = material != nullptr ? material->shader : nullptr;
            if (shader == nullptr || shader->GetShaderImpl() == nullptr)
                continue;
            const ShaderImpl& impl = *shader->GetShaderImpl();
            RenderObject object;
            object.shader = shader;
            // A custom queue of 0 or more overrides the shader's. The resulting value also decides
            // below whether the object is opaque or transparent.
            const int32_t queueValue = entry.customRenderQueue >= 0 ? entry.customRenderQueue
                                                                    : impl.GetRenderQueue(impl.activeSubShaderIndex);
            object.renderQueue = int16_t(queueValue);
            // Instanced materials leave the sheet hash out of the sort key, so objects that differ
            // only in their property values can still sort next to each other.
            const bool instanced = (material->flags & SharedMaterialData::kInstancingVariants) != 0;
            uint32_t sheetHash = 0;
            if (node.HasPerMaterialSheets())
                sheetHash = static_cast<const RenderNodePropertySheetEntry*>(node.propertySheets)[slot].contentHash >> 1;
            else if (const ShaderPropertySheet* sheet = node.GetPropertySheet(node.staticBatchFirstSubMesh))
                sheetHash = sheet->GetContentHash();
            // The material ID's low 12 bits fill the top of the key and 20 hash bits the rest: ID
            // 0x12345 with hash 0xABCDE gives 0x345ABCDE. Different materials can share those 12
            // bits, so equal keys do not prove equal materials.
            object.sortKey = ((uint32_t(material->materialInstanceID) & 0xFFFu) << 20) |
                             (instanced ? 0u : (sheetHash & 0xFFFFFu));
            object.nodeIndex = n;
            int32_t subMesh = slot;
            // Slots beyond the batched sub-meshes draw the last one again. With first sub-mesh 10
            // and count 2, slots 0 and 1 give 10 and 11, and slot 3 gives 11 as well.
            if (node.staticBatchSubMeshCount != 0 && slot >= int32_t(node.staticBatchSubMeshCount))
                subMesh = int32_t(node.staticBatchSubMeshCount) - 1;
            object.subMeshIndex = uint16_t(int32_t(node.staticBatchFirstSubMesh) + subMesh);
            object.subShaderIndex = -1;
            object.rendererPriority = node.rendererPriority;
            // The slot sits above bit 0, which stays clear here; readers have to shift it back
            // down.
            object.materialSlot = uint16_t(slot << 1);
            object.sortDistance = distance;
            // Negated so that depth is positive in front of the camera.
            object.viewDepth = -viewZ;
            // Type key in the upper half, sub-mesh in the lower: key 0x0012 and sub-mesh 3 give
            // 0x00120003. Objects without instancing get 0.
            object.instancingWord = instanced ? ((node.typeSortKey & 0xFFFFu) << 16) | object.subMeshIndex : 0u;
            object.sortingFingerprint = node.sortingFingerprint;
            object.sortingGroup = node.sortingGroup;
            (queueValue <= kOpaqueQueueLimit ? context.opaque : context.transparent).push_back(object);
        }
    }
}

void RenderImageEffectsWithEvents(Camera& camera, bool opaque)
{
    RenderNodeQueue effectsQueue(kMemTempJobAlloc);
    // The events before and after run even when the camera has no effects or there is no device.
    ExecuteCameraEvent(camera, opaque ? kCameraEventBeforeImageEffectsOpaque : kCameraEventBeforeImageEffects, effectsQueue);
    if (ImageEffectList* effects = GetCameraImageFilters(camera.GetRenderLoop()); effects != nullptr && HasMainGfxDevice())
    {
        RenderTexture* target = opaque ? ImageFilters::RenderOpaqueImageEffects(*effects)
                                       : ImageFilters::RenderFinalImageEffects(*effects);
        // With no opaque effects the camera keeps its present target. Otherwise the effects'
        // result becomes the current target first, because ApplyTargetAndViewport is to bind it
        // for the drawing that follows.
        if (!opaque || !effects->GetOpaque().empty())
        {
            camera.SetCurrentTargetTexture(target);
            camera.ApplyTargetAndViewport();
        }
    }
    ExecuteCameraEvent(camera, opaque ? kCameraEventAfterImageEffectsOpaque : kCameraEventAfterImageEffects, effectsQueue);
}

void RenderCameraHalos(CullResults* cullResults, Camera& camera)
{
    HaloManager* halos = GetHaloManagerPtr();
    if (halos == nullptr || !HasMainGfxDevice())
        return;
    HaloCameraInfo info;
    info.cullingMask = int32_t(camera.GetCullingMask());
    info.hasReplacementShader = cullResults != nullptr && cullResults->replacementShader.shader != nullptr;
    // Asked with the same culling mask and replacement flag as the draw, so a camera that sees no
    // halos skips the pass.
    if (!halos->HasHalos(&info))
        return;
    halos->RenderHalos(MainGfxDevice(), &info, *GlobalShaderPassContext, camera.GetWorldToCameraMatrix());
}

void LoadCameraMatrices(Camera& camera, bool jittered)
{
    (void)jittered;
    if (!HasMainGfxDevice())
        return;
    GfxDevice& device = MainGfxDevice();
    device.SetViewMatrix(camera.GetWorldToCameraMatrix());
    device.SetProjectionMatrix(camera.GetProjectionMatrix());
}

void RenderForwardObjectsIntoDepthTextures(CameraRenderContext& context, RenderTexture* depthTarget,
    RenderTexture* depthNormalsTexture, const dynamic_array<RenderObject>& objects, bool depthTargetIsTexture,
    bool skipDepth, bool restore, ShaderPassContext& passContext)
{
    // The passes hold the shared cull data the context's queue belongs to.
    SharedRendererScene* shared = context.shared;
    // The render objects hold node indices into the context's queue, while the passes read the
    // shared scene's queue. Unless both are the same queue, the indices would name other nodes.
    if (depthTarget == nullptr || objects.empty() || shared == nullptr || &shared->renderNodeQueue != context.queue
        || !HasMainGfxDevice())
        return;
    Camera& camera = *context.camera;
    GfxDevice& device = MainGfxDevice();
    RenderTexture* cameraTarget = camera.GetCurrentTargetTexture();
    // A camera without a target texture draws to the back buffer, so the depth comes from there.
    RenderSurfaceBase* cameraDepth = cameraTarget != nullptr ? cameraTarget->GetDepthSurface() : device.GetBackBufferDepthSurface();
    // Every device here samples depth textures. A depth target that is no depth
    // texture of its own shares the depth buffer the forward loop just drew into.
    if (!skipDepth && depthTargetIsTexture && (camera.GetDepthTextureMode() & Camera::kDepthTextureDepth) != 0)
    {
        device.BeginDebugGroup("RenderDeferred.ForwardObjectsIntoDepth");
        RenderTexture::SetActive(depthTarget);
        RenderDepthPassForObjects(objects, *shared, context.worldToCamera, ReplacementPair(), 0, passContext);
        // The pass bound the depth target, so the camera's own target and viewport are set again
        // before anything else draws.
        camera.ApplyTargetAndViewport();
        device.EndDebugGroup("RenderDeferred.ForwardObjectsIntoDepth");
    }
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    Shader* depthNormalsShader = settings != nullptr
        ? settings->GetBuiltinShaderSettings(kBuiltinShaderDepthNormals).m_Shader.Get()
        : nullptr;
    if (depthNormalsTexture != nullptr && depthNormalsShader != nullptr
        && (camera.GetDepthTextureMode() & Camera::kDepthTextureDepthNormals) != 0)
    {
        device.BeginDebugGroup("RenderDeferred.ForwardObjectsIntoDepthNormals");
        RenderSurfaceBase* color = depthNormalsTexture->GetColorSurface();
        // Binds the depth-normals colour with the camera's own depth buffer, so these objects meet
        // the depth already drawn for the camera.
        RenderTexture::SetActive(1, &color, cameraDepth, &depthNormalsTexture, 0, -1, 0, 0);
        RenderReplacementPassForObjects(objects, *shared, context.worldToCamera, depthNormalsShader, "RenderType",
            passContext);
        camera.ApplyTargetAndViewport();
        device.EndDebugGroup("RenderDeferred.ForwardObjectsIntoDepthNormals");
    }
    (void)restore;  // both ways the camera binds its own target again
}

void RenderForwardObjectsOfDeferred(int32_t renderingPath, CameraRenderContext& context,
    dynamic_array<RenderObject>& forward)
{
    if (forward.empty())
        return;
    // Deferred shading lit its fog in the final pass: the forward objects add none of their own.
    RenderSettings* settings = renderingPath == 3 ? GetRenderSettings() : nullptr;
    // Remembers whether fog was on, so that it is switched back on only if it was switched off
    // here. In path 2 settings is null and the fog is left alone.
    const bool fog = settings != nullptr && settings->m_Fog;
    if (fog)
        settings->SetUseFog(false);
    RunForwardShaderRenderLoop(context, forward, true, true, false, 128);
    // Restored at once because the transparent objects are drawn later and still need the scene's
    // fog.
    if (fog)
        settings->SetUseFog(true);
    // A depth copy was taken before these objects drew: they reach it through the depth pass.
    RenderForwardObjectsIntoDepthTextures(context, context.depthTarget, context.depthNormalsTexture, forward,
        context.depthTargetIsTexture, false, true, *GlobalShaderPassContext);
}

void RunCameraRenderLoop(Camera& camera, int32_t renderingPath, RenderNodeQueue& queue, const ActiveLights* lights,
    PerObjectLightCullingOutput* perObjectLights, CullResults* cullResults)
{
    CameraRenderContext* slot = nullptr;
    SharedRendererScene* shared = cullResults != nullptr ? cullResults->sharedScene : nullptr;
    CameraRenderContext& context = *BeginCameraRenderContext(camera, shared, queue, &slot);
    context.lights = lights;
    context.perObjectLights = perObjectLights;
    context.cullResults = cullResults;
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        context.transformUpdateIndex = manager->GetCounter();
    GfxDevice* device = HasMainGfxDevice() ? &MainGfxDevice() : nullptr;
    // Saved before any pass runs and written back at the end, so changes made in between do not
    // leak out of this camera.
    const bool wireframe = device != nullptr && device->GetWireframe();
    PrepareSortingCameraData(context, false);
    BuildRenderObjects(context);
    // The deferred paths hand back what they cannot draw.
    dynamic_array<RenderObject> forward(kMemTempJobAlloc);
    // A deferred path that returns false has not taken the objects: control falls through and the
    // forward loop draws the whole opaque list.
    if (renderingPath == 3 && RunDeferredShading(context, context.opaque, forward, lights))
        RenderForwardObjectsOfDeferred(3, context, forward);
    else if (renderingPath == 2 && RunLightPrePass(context, context.opaque, forward, lights))
        RenderForwardObjectsOfDeferred(2, context, forward);
    else
        RunForwardShaderRenderLoop(context, context.opaque, true, false, true, 0);
    // The sky fills what the opaque objects left at the far plane.
    camera.RenderSkybox();
    if (device != nullptr)
    {
        device->BeginDebugGroup("Render.MotionVectors");
        RenderMotionVectors(context);
        device->EndDebugGroup("Render.MotionVectors");
    }
    RenderCameraHalos(cullResults, camera);
    // Runs before the transparent objects are drawn, so the opaque effects work on an image
    // without them.
    RenderImageEffectsWithEvents(camera, true);
    // The effects may leave other matrices on the device; the transparent objects need the
    // camera's.
    LoadCameraMatrices(camera, false);
    RunForwardShaderRenderLoop(context, context.transparent, false, false, false, 0);
    // Does nothing when the context has no depth target, or when the transparent list is empty.
    RenderForwardObjectsIntoDepthTextures(context, context.depthTarget, context.depthNormalsTexture, context.transparent,
        context.depthTargetIsTexture, false, false, *GlobalShaderPassContext);
    LoadCameraMatrices(camera, true);
    if (device != nullptr)
        device->SetWireframe(wireframe);
    // Gives up this function's reference and clears the slot; the context reference must not be
    // used after this.
    ReleaseCameraRenderContext(&slot);
}
