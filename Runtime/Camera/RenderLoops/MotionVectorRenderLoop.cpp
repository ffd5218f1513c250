/*
 * Draws the camera's motion-vector texture in one call to RenderMotionVectors, which runs on the
 * main graphics device. It finds or makes the built-in material, computes the camera's matrices
 * into a template item, draws a full-screen quad for the camera's own motion, then copies the
 * template for each opaque object that passes MotionVectorNodeDrawn. The items are sorted to suit
 * batching and go through a RenderNodeBatcher. At the end the camera's target is put back, the
 * texture is published to shaders, and this frame's matrices are stored on the camera as the next
 * frame's previous ones.
 */
#include "Runtime/Camera/RenderLoops/MotionVectorRenderLoop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderLoops/PerObjectShaderState.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderLoops/RenderLoopBatching.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/SharedMaterialData.h"

namespace
{
// By instance ID: a material destroyed with its scene is made again.
int32_t s_MotionMaterial = 0;

// Gives the first pass with the motion-vector light mode, or -1 when the shader is null, has no
// implementation or has no such pass. The index counts within the active subshader only, so it
// must be used with that same subshader.
int32_t FindMotionPass(const Shader* shader)
{
    const ShaderImpl* impl = shader != nullptr ? shader->GetShaderImpl() : nullptr;
    if (impl == nullptr || impl->subShaders.empty())
        return -1;
    const SubShader& sub = impl->subShaders[size_t(impl->activeSubShaderIndex)];
    for (size_t i = 0; i < sub.passes.size(); ++i)
        if (sub.passes[i].lightModeIndex == kPassMotionVectors)
            return int32_t(i);
    return -1;
}

bool MatricesClose(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a.m_Data[i] - b.m_Data[i]) > 0.00001f)
            return false;
    return true;
}
}

bool MotionVectorsSupported()
{
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    if (settings == nullptr)
        return false;
    const BuiltinShaderSettings& record = settings->GetBuiltinShaderSettings(kBuiltinShaderMotionVectors);
    const Shader* shader = record.m_Mode != 0 ? record.m_Shader.Get() : nullptr;
    // The format number is the one RenderMotionVectors asks for when it creates its target, so the
    // two must change together.
    return shader != nullptr && shader->IsSupported() && GetGraphicsCaps().IsFormatSupported(46, 4, 0);
}

bool MotionVectorNodeDrawn(const RenderNode& node, uint32_t currentUpdateIndex, bool shaderHasOwnPass)
{
    const uint32_t mode = (node.rendererFlags & kRendererMotionVectorsMask) >> kRendererMotionVectorsShift;
    if (mode == 0)
        return false;
    const bool lastPositions = (node.rendererFlags & (1u << 9)) != 0;
    // A node whose update index isn't the current one was not moved this frame, so its matrices
    // aren't even compared. One that was updated but ended up in the same place is still as well.
    // Last-position data overrules both, since the vertices may move while the matrix stays.
    const bool still = !lastPositions && (node.transformUpdateIndex != currentUpdateIndex ||
                                             MatricesClose(node.worldMatrix, node.prevWorldMatrix));
    return !still || shaderHasOwnPass || mode == 2;
}

// The floor of 128 keeps small lists from being split into tiny jobs, and a worker count of 0 is
// treated as 1. With 4 workers, 1000 items give 1000 / 4 + 1 = 251 per job, while 300 items give
// 76, which is raised to 128.
uint32_t MotionVectorItemsPerJob(uint32_t itemCount, uint32_t workers)
{
    return std::max(itemCount / std::max(workers, 1u) + 1, 128u);
}

// Orders items so that those likely to share a batch become neighbours: fingerprint first, then
// queue, coarse distance, instancing word, exact distance and batch order. The object index
// settles what is left, so different items don't tie and the result doesn't depend on the sort
// being stable.
bool MotionVectorItemLess(const RenderObject* objects, const RenderNode* const* nodes, const MotionVectorItem& a,
    const MotionVectorItem& b)
{
    const RenderObject& oa = objects[a.objectIndex];
    const RenderObject& ob = objects[b.objectIndex];
    if (oa.sortingFingerprint != ob.sortingFingerprint)
        return oa.sortingFingerprint < ob.sortingFingerprint;
    if (oa.renderQueue != ob.renderQueue)
        return oa.renderQueue < ob.renderQueue;
    // The top byte of the float's bits (the sign and seven exponent bits) serves as a coarse
    // distance bucket, inside which instancing may decide the order. For example -1.0 is
    // 0xBF800000 and falls in bucket 0xBF, while -2.0 and -3.0 both fall in 0xC0. With equal
    // instancing words the order is then -1, -2, -3.
    uint32_t da, db;
    std::memcpy(&da, &oa.sortDistance, 4);
    std::memcpy(&db, &ob.sortDistance, 4);
    if ((da >> 24) != (db >> 24))
        return (da >> 24) < (db >> 24);
    if (oa.instancingWord != ob.instancingWord)
        return oa.instancingWord > ob.instancingWord;
    if (oa.sortDistance != ob.sortDistance)
        return oa.sortDistance > ob.sortDistance;
    const uint16_t ba = nodes[a.objectIndex]->batchOrder, bb = nodes[b.objectIndex]->batchOrder;
    if (ba != bb)
        return ba > bb;
    return a.objectIndex < b.objectIndex;
}

Matrix4x4f ComputeNonJitteredViewProjection(const Camera& camera, int32_t eye)
{
    const bool oneEye = eye == 0 || eye == 1;
    Matrix4x4f projection = oneEye ? camera.GetStereoProjectionMatrix(eye) : camera.GetProjectionMatrix();
    // The projection is converted to the device's conventions before it is multiplied, because the
    // shaders compare the result with depths the device wrote. Without a main device the camera's
    // matrix is used as it is.
    if (HasMainGfxDevice())
        MainGfxDevice().CalculateDeviceProjectionMatrix(projection, GetGraphicsCaps().openGLDepthRange, false);
    return projection * (oneEye ? camera.GetStereoViewMatrix(eye) : camera.GetWorldToCameraMatrix());
}

// Fills only the members that belong to the chosen case and leaves the others alone, so the caller
// has to pick between the stereo arrays and the single matrices by the returned value.
int32_t FillMotionVectorCameraMatrices(const Camera& camera, const GfxDevice& device, MotionVectorItem& item)
{
    if (device.GetSinglePassStereo() != 0)
    {
        for (int32_t eye = 0; eye < 2; ++eye)
        {
            item.stereoPreviousVP[eye] = camera.GetStereoPreviousViewProjection(eye);
            item.stereoNonJitteredVP[eye] = ComputeNonJitteredViewProjection(camera, eye);
        }
        return -1;
    }
    if (camera.GetStereoEnabled())
    {
        // Eye mask 2 is the right eye alone; otherwise the left is drawn.
        const int32_t eye = device.GetStereoActiveEye() == 2 ? 1 : 0;
        item.previousVP = camera.GetStereoPreviousViewProjection(eye);
        item.nonJitteredVP = ComputeNonJitteredViewProjection(camera, eye);
        return eye;
    }
    item.previousVP = camera.GetPreviousViewProjection();
    item.nonJitteredVP = ComputeNonJitteredViewProjection(camera, 2);
    return 2;
}

void RenderMotionVectors(CameraRenderContext& context)
{
    Camera& camera = *context.camera;
    const uint32_t wanted = Camera::kDepthTextureDepth | Camera::kDepthTextureMotionVectors;
    // Both bits are required: a camera that asks for motion vectors without the depth texture gets
    // nothing here.
    if ((camera.GetDepthTextureMode() & wanted) != wanted || !MotionVectorsSupported() || !HasMainGfxDevice())
        return;
    GraphicsSettings& settings = *GetGraphicsSettingsPtr();
    // The ID is resolved anew on each call, so a material that was destroyed in the meantime comes
    // back as null instead of a dangling pointer. The check of the pointer below must stay after
    // the ensure call, which has to supply a material when none was cached.
    Material* material = s_MotionMaterial != 0 ? dynamic_cast<Material*>(Object::IDToPointer(s_MotionMaterial)) : nullptr;
    if (settings.EnsureBuiltinShaderMaterial(settings.GetBuiltinShaderSettings(kBuiltinShaderMotionVectors), material,
            3) == nullptr || material == nullptr)
        return;
    s_MotionMaterial = material->GetInstanceID();
    Shader* builtinShader = material->GetShader();
    const int32_t builtinPass = FindMotionPass(builtinShader);
    RenderManager* manager = GetRenderManagerPtr();
    CameraStackRenderingState* stack = manager != nullptr ? manager->GetCurrentRenderStack() : nullptr;
    if (builtinPass < 0 || stack == nullptr)
        return;
    GfxDevice& device = MainGfxDevice();
    // From here on a reference to the shared data is held, and each way out must release it,
    // including the early return when no target can be had.
    SharedMaterialData* builtinData = material->AcquireSharedDataForRender(device);
    if (builtinData == nullptr)
        return;

    // The template for all items: it holds the camera matrices once, and each object's item starts
    // as a copy of it.
    MotionVectorItem cameraItem;
    const int32_t eye = FillMotionVectorCameraMatrices(camera, device, cameraItem);
    const bool singlePass = eye == -1;

    // Target: its own depth unless the camera's single-sampled target lends its depth.
    RenderTexture* cameraTarget = camera.GetTargetTexture();
    // Colour and depth surfaces bound together need matching sample counts, so a multisampled
    // camera target can't lend its depth. The same flag later picks the material pass for the
    // full-screen quad.
    const bool ownDepth = cameraTarget == nullptr || cameraTarget->GetRenderTextureDesc().antiAliasing > 1;
    RenderTexture* motion = stack->GetOrCreateTemporaryBuiltin(15, -1, -1, ownDepth ? 2u : 0u, 46, 0, 0, 1);
    if (motion == nullptr)
    {
        builtinData->Release();
        return;
    }
    RenderSurfaceBase* depth = ownDepth ? motion->GetDepthSurface() : cameraTarget->GetDepthSurface();
    RenderSurfaceBase* colors[1] = {motion->GetColorSurface()};
    RenderTexture* owners[1] = {motion};
    RenderTexture::SetActive(1, colors, depth, owners, 0, -1, 0, 0);

    ShaderPassContext& passContext = *GlobalShaderPassContext;
    {
        // The camera's own motion over the whole screen.
        DeviceMatrixScope saved(device);
        // The orthographic matrix is for the quad alone. The scope ends before the objects are
        // drawn, as they need the camera's own matrices again.
        LoadFullScreenOrthoMatrix(device, 0.0f, camera.GetFar());
        if (singlePass)
        {
            // These arrays go into the shared properties, not the material. They must be set
            // before jobContext is constructed from passContext further down.
            passContext.properties.SetArray(FastPropertyName("_StereoPreviousVP"), kShaderPropMatrix,
                cameraItem.stereoPreviousVP, 2);
            passContext.properties.SetArray(FastPropertyName("_StereoNonJitteredVP"), kShaderPropMatrix,
                cameraItem.stereoNonJitteredVP, 2);
        }
        else
        {
            material->SetMatrix(FastPropertyName("_PreviousVP"), cameraItem.previousVP);
            material->SetMatrix(FastPropertyName("_NonJitteredVP"), cameraItem.nonJitteredVP);
        }
        // The camera matrices are the device's: a depth sample d is the clip depth 2d - 1 with
        // OpenGL's -1..1 range, d itself with a 0..1 range.
        const bool openGLRange = GetGraphicsCaps().openGLDepthRange;
        // A sample of 0.25 becomes 0.25 * 2 - 1 = -0.5 with the OpenGL range, and 0.25 * 1 + 0 =
        // 0.25 otherwise.
        material->SetVector(FastPropertyName("_DepthToClipZ"), Vector4f(openGLRange ? 2.0f : 1.0f, openGLRange ? -1.0f : 0.0f, 0, 0));
        const int channels = material->SetPass(ownDepth ? 2 : 1, passContext, device, 0);
        // When the pass can't be set, only the quad is skipped; the objects below are still drawn.
        if (channels != -1)
        {
            // Places the quad slightly beyond the near distance, so that rounding can't put it on
            // the wrong side: a near plane of 0.3 gives z = -0.3003.
            const float z = -camera.GetNear() * 1.001f;
            device.ImmediateBegin(kPrimitiveQuads, uint32_t(channels));
            device.ImmediateVertex(0, 0, z);
            device.ImmediateVertex(0, 1, z);
            device.ImmediateVertex(1, 1, z);
            device.ImmediateVertex(1, 0, z);
            device.ImmediateEnd();
        }
    }

    RenderNodeQueue& queue = *context.queue;
    const dynamic_array<RenderObject>& objects = context.opaque;
    dynamic_array<MotionVectorItem> items(kMemTempJobAlloc);
    dynamic_array<const RenderNode*> nodes(kMemTempJobAlloc);
    items.reserve(objects.size());
    // The array starts uninitialized and runs parallel to the objects. The loop must therefore
    // store the node before it may skip the object, or the slot would keep garbage.
    nodes.resize_uninitialized(objects.size());
    for (size_t k = 0; k < objects.size(); ++k)
    {
        const RenderObject& object = objects[k];
        const RenderNode& node = queue.GetNode(object.nodeIndex);
        nodes[k] = &node;
        const int32_t ownPass = FindMotionPass(object.shader);
        if (!MotionVectorNodeDrawn(node, context.transformUpdateIndex, ownPass >= 0))
            continue;
        MotionVectorItem item = cameraItem;
        item.material = builtinData;
        item.shader = builtinShader;
        item.passIndex = builtinPass;
        item.objectIndex = int32_t(k);
        item.previousWorld = node.prevWorldMatrix;
        const int32_t slot = object.MaterialSlot();
        // An object's own pass needs the node's material for its slot. When the slot is out of
        // range or empty, the item keeps the built-in material, shader and pass set above.
        if (ownPass >= 0 && slot < node.materialCount && node.materials[slot].material != nullptr)
        {
            item.material = node.materials[slot].material;
            item.shader = object.shader;
            item.passIndex = ownPass;
        }
        // The pass is looked up in the shader the item ended up with, in its active subshader,
        // because that is where FindMotionPass counted the index.
        const ShaderImpl& impl = *item.shader->GetShaderImpl();
        item.pass = &const_cast<ShaderImpl&>(impl).subShaders[size_t(impl.activeSubShaderIndex)].passes[size_t(item.passIndex)];
        items.push_back(item);
    }
    // The comparison reads objects and nodes through these raw pointers, so neither array may be
    // resized until the sort is done.
    const RenderObject* objectData = objects.data();
    const RenderNode* const* nodeData = nodes.data();
    IntroSortRenderList(items.data(), items.data() + items.size(),
        [objectData, nodeData](const MotionVectorItem& a, const MotionVectorItem& b) {
            return MotionVectorItemLess(objectData, nodeData, a, b);
        });

    device.BeginDebugGroup("MotionVector.Render");
    {
        // Values set per object go into a context constructed from the global one, so they don't
        // stay behind in the global properties.
        ShaderPassContext jobContext(kMemTempJobAlloc, passContext);
        RenderNodeBatcher batcher;
        batcher.Init(device, queue, false, false, true);
        const BuildSettings* build = GetBuildSettings();
        // Towards the camera: in a reversed depth range that is a greater depth.
        const float towardsCamera = GetGraphicsCaps().usesReverseZ ? 0.001f : -0.001f;
        // The bias is used only when dynamic batching is enabled, and stays 0 when there are no
        // build settings.
        const float depthBias = build != nullptr && build->enableDynamicBatching ? towardsCamera : 0.0f;
        ShaderPropertySheet& sheet = jobContext.properties;
        for (const MotionVectorItem& item : items)
        {
            const RenderObject& object = objects[size_t(item.objectIndex)];
            const RenderNode& node = queue.GetNode(object.nodeIndex);
            const uint32_t mode = (node.rendererFlags & kRendererMotionVectorsMask) >> kRendererMotionVectorsShift;
            // Mirroring reverses the winding of the triangles, so culling is set anew for each
            // item, not just for mirrored ones.
            device.SetInvertCulling((node.transformType & kTransformMirrored) != 0);
            sheet.SetFloat(FastPropertyName("_HasLastPositionData"), 0, (node.rendererFlags & (1u << 9)) != 0 ? 1.0f : 0.0f);
            sheet.SetFloat(FastPropertyName("_ForceNoMotion"), 0, mode == 2 ? 1.0f : 0.0f);
            sheet.SetFloat(FastPropertyName("_MotionVectorDepthBias"), 0, depthBias);
            if (singlePass)
            {
                sheet.SetArray(FastPropertyName("_StereoNonJitteredVP"), kShaderPropMatrix, item.stereoNonJitteredVP, 2);
                sheet.SetArray(FastPropertyName("_StereoPreviousVP"), kShaderPropMatrix, item.stereoPreviousVP, 2);
            }
            else
            {
                sheet.SetMatrix(FastPropertyName("_NonJitteredVP"), item.nonJitteredVP, 0);
                sheet.SetMatrix(FastPropertyName("_PreviousVP"), item.previousVP, 0);
            }
            sheet.SetMatrix(FastPropertyName("_PreviousM"), item.previousWorld, 0);
            batcher.ApplyPassForNode(jobContext, *item.material, *item.shader, *item.pass, object.nodeIndex,
                object.subMeshIndex);
        }
        // The batcher may still hold a run, which has to be drawn before culling is reset and
        // before the built-in material's data is released.
        batcher.Flush();
        device.SetInvertCulling(false);
    }
    device.EndDebugGroup("MotionVector.Render");
    builtinData->Release();

    // Undoes the SetActive call above. This comes before the texture is published, so that it is
    // no longer the render target when shaders start to sample it.
    camera.ApplyTargetAndViewport();
    passContext.properties.SetTextureID(FastPropertyName("_CameraMotionVectorsTexture"), motion->GetTextureID(), 2, 0);
    // Next frame's previous matrices.
    if (singlePass)
        for (int32_t e = 0; e < 2; ++e)
            camera.SetStereoCurrentViewProjection(e, cameraItem.stereoNonJitteredVP[e]);
    else if (eye == 0 || eye == 1)
        camera.SetStereoCurrentViewProjection(eye, cameraItem.nonJitteredVP);
    else
        camera.SetCurrentViewProjection(cameraItem.nonJitteredVP);
}

void ReleaseMotionVectorMaterial()
{
    // The material may already be gone, in which case the lookup gives null and nothing is
    // destroyed. Clearing the ID makes a later RenderMotionVectors start with a new material.
    if (Object* material = s_MotionMaterial != 0 ? Object::IDToPointer(s_MotionMaterial) : nullptr)
        DestroyObjectImmediate(material);
    s_MotionMaterial = 0;
}
