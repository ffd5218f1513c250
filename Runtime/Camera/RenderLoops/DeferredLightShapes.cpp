/*
 * Turns an active light into a draw plan and issues the device calls for its shape, either as
 * quads that carry camera rays or as a built-in mesh. PlanDeferredLight only computes states and
 * touches no device. A marking pass sits between BeginStencilMarking and EndStencilMarking, and a
 * light draw planned with marking relies on the stencil bits it left. Meshes and the stencil
 * material are kept as instance IDs in file-level statics and looked up on each use, so a
 * destroyed object reads as missing. LoadLightMeshes has to run before GetLightMesh can return
 * anything.
 */
#include "Runtime/Camera/RenderLoops/DeferredLightShapes.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/RenderLoops/DeferredShadingRenderLoop.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/DrawUtil.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
// Indexed by LightMeshKind, so the order must follow the enum: entry 2 is the pyramid that
// PlanDeferredLight picks for spot lights.
const char* const kLightMeshNames[kLightMeshCount] = {"icosahedron.fbx", "icosphere.fbx", "pyramid.fbx", "Cube.fbx"};
int32_t s_LightMeshes[kLightMeshCount] = {};
int32_t s_StencilWriteMaterial = 0;

// Creates the material on first use and again after its object is gone. While the built-in
// resources are not ready nothing is stored, so a later call tries again.
Material* StencilWriteMaterial()
{
    Material* material =
        s_StencilWriteMaterial != 0 ? dynamic_cast<Material*>(Object::IDToPointer(s_StencilWriteMaterial)) : nullptr;
    if (material != nullptr)
        return material;
    if (!BuiltinResourcesInstance().IsReady())
        return nullptr;
    Shader* shader = dynamic_cast<Shader*>(
        BuiltinResourcesInstance().GetResource(Shader::GetTypeStatic(), "Internal-StencilWrite.shader"));
    material = shader != nullptr ? Material::CreateMaterial(shader, 61) : nullptr;
    s_StencilWriteMaterial = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}

bool IsLocalVolume(int32_t type)
{
    return type == kLightSpot || type == kLightPoint;
}
} // namespace

void LoadLightMeshes()
{
    if (!BuiltinResourcesInstance().IsReady())
        return;
    for (int32_t kind = 0; kind < kLightMeshCount; ++kind)
    {
        if (s_LightMeshes[kind] != 0 && Object::IDToPointer(s_LightMeshes[kind]) != nullptr)
            continue;
        // A mesh missing from the resources stays 0 and draws nothing.
        s_LightMeshes[kind] =
            BuiltinResourcesInstance().GetResourceInstanceID(Mesh::GetTypeStatic(), kLightMeshNames[kind]);
        // Loads the object itself; only its ID is kept, and GetLightMesh resolves that later.
        if (s_LightMeshes[kind] != 0)
            BuiltinResourcesInstance().GetResource(Mesh::GetTypeStatic(), kLightMeshNames[kind]);
    }
}

Mesh* GetLightMesh(int32_t kind)
{
    if (kind < 0 || kind >= kLightMeshCount || s_LightMeshes[kind] == 0)
        return nullptr;
    return dynamic_cast<Mesh*>(Object::IDToPointer(s_LightMeshes[kind]));
}

// Only the material is destroyed, because it was created here; the meshes come from the built-in
// resources, so just their IDs are dropped.
void ForgetLightMeshes()
{
    for (int32_t& id : s_LightMeshes)
        id = 0;
    if (Object* material = s_StencilWriteMaterial != 0 ? Object::IDToPointer(s_StencilWriteMaterial) : nullptr)
        DestroyObjectImmediate(material);
    s_StencilWriteMaterial = 0;
}

DeferredLightDrawPlan PlanDeferredLight(const ActiveLight& light, const LightLayerStencilTable& table, int32_t bakeState)
{
    DeferredLightDrawPlan plan;
    const int32_t type = light.light != nullptr ? light.light->m_Type : light.type;
    const bool nearCrossed = light.crossesNearPlane != 0, farCrossed = light.crossesFarPlane != 0;
    // A point or spot light keeps its mesh unless the volume reaches through both planes, where
    // clipping can take away front and back faces alike.
    plan.asQuad = (nearCrossed && farCrossed) || type == kLightDirectional || !IsLocalVolume(type);
    if (!plan.asQuad)
    {
        // A point light gets the finer sphere when its first screen rectangle is taller than a
        // quarter of the viewport: a height of 0.3 picks the icosphere, 0.25 still the coarse one.
        if (type == kLightSpot)
            plan.mesh = kLightMeshPyramid;
        else
            plan.mesh = light.screenRects[0].height > 0.25f ? kLightMeshIcosphere : kLightMeshIcosahedron;
    }
    // Flipping a bit per face works only if both sides of the volume survive clipping, so a light
    // touching either plane gets no marking pass.
    plan.marking = !nearCrossed && !farCrossed && bakeState == 0 && IsLocalVolume(type);
    plan.layerBits = GetLightLayerStencilBits(light.cullingMask, table);
    const uint32_t m = plan.layerBits;

    if (plan.marking)
    {
        // Back faces behind the scene flip bit 0x10; front faces behind it flip it back.
        GfxStencilState& s = plan.markingStencil;
        // With the surface inside the volume only the back face fails the depth test, and the bit
        // ends up set. With the surface in front of the volume both faces fail and the two flips
        // cancel; with it behind, neither face fails.
        s.stencilEnable = 1;
        s.readMask = 0xFF;
        s.writeMask = 0x10;
        s.stencilFuncFront = s.stencilFuncBack = m != 0 ? kFuncNotEqual : kFuncAlways;
        s.stencilPassOpFront = s.stencilPassOpBack = kStencilOpKeep;
        s.stencilFailOpFront = s.stencilFailOpBack = kStencilOpKeep;
        s.stencilZFailOpFront = s.stencilZFailOpBack = kStencilOpInvert;
        plan.markingReference = int32_t(m | 0xC0u);
    }

    const uint32_t r = bakeState == 1 ? 0xC0u : 0x80u;
    GfxStencilState& s = plan.lightStencil;
    s.stencilEnable = 1;
    // Equality under this mask demands the r bits set and the m bits clear. With m = 0x01 and r =
    // 0x80, stencil values 0x80 and 0xC0 pass, while 0x81 is rejected as a layer the light leaves
    // out.
    s.readMask = uint8_t(m | r);
    s.writeMask = 0xFF;
    s.stencilFuncFront = s.stencilFuncBack = kFuncEqual;
    plan.lightReference = int32_t(r);
    if (plan.marking)
    {
        // Only marked pixels, and the mark is cleared for the next light.
        s.readMask = uint8_t(m | r | 0x10u);
        s.writeMask = 0x10;
        s.stencilPassOpFront = s.stencilPassOpBack = kStencilOpZero;
        s.stencilFailOpFront = s.stencilFailOpBack = kStencilOpZero;
        s.stencilZFailOpFront = s.stencilZFailOpBack = kStencilOpZero;
        plan.lightReference = int32_t(r | 0x10u);
    }
    if (nearCrossed && !farCrossed && IsLocalVolume(type))
    {
        // The camera is inside the volume: its back faces behind the scene light it.
        plan.cullMode = kCullFront;
        plan.depthFunc = kFuncGreater;
    }
    return plan;
}

Matrix4x4f LightShapeMatrix(const ActiveLight& light)
{
    Matrix4x4f m;
    m.SetIdentity();
    const SharedLightData* data = light.light;
    if (data == nullptr)
        return m;
    const float range = data->m_Range;
    if (data->m_Type == kLightSpot)
    {
        // The half-width at full range is range / cotangent: range 10 and cotangent 2 scale the
        // pyramid by (5, 5, 10). A cotangent of 0 is read as 1 to avoid dividing by zero.
        const float cotangent = data->m_SpotCotangent != 0.0f ? data->m_SpotCotangent : 1.0f;
        Matrix4x4f scale;
        scale.SetScale(Vector3f(range / cotangent, range / cotangent, range));
        return data->m_LocalToWorld * scale;
    }
    // Only the position comes from the light, so a rotation or scale in its transform does not
    // deform the sphere.
    m.SetTranslate(data->GetWorldPosition());
    Matrix4x4f scale;
    scale.SetScale(Vector3f(range, range, range));
    return m * scale;
}

// Without a stereo eye the caller must have loaded the quad matrices already. For a stereo eye
// they are loaded here and stay loaded afterwards; only the active eye is put back.
void DrawLightQuad(GfxDevice& device, const Camera& camera, int32_t channels, const Rectf& rect, int32_t eye, float depth)
{
    const bool stereoEye = (eye == 0 || eye == 1) && camera.GetStereoEnabled();
    const int32_t previousEye = device.GetStereoActiveEye();
    if (stereoEye)
    {
        device.SetStereoActiveEye(eye);
        LoadFullScreenOrthoMatrix(device, 0.0f, camera.GetFar());
        Matrix4x4f identity;
        device.SetWorldMatrix(identity.SetIdentity());
    }
    const int32_t rayEye = stereoEye ? eye : 2;
    const float corners[4][2] = {{rect.x, rect.y}, {rect.x, rect.y + rect.height},
        {rect.x + rect.width, rect.y + rect.height}, {rect.x + rect.width, rect.y}};
    device.ImmediateBegin(kPrimitiveQuads, uint32_t(channels));
    for (const auto& c : corners)
    {
        const Vector3f ray = camera.ViewportToCameraPoint(Vector3f(c[0], c[1], depth), rayEye);
        device.ImmediateNormal(ray.x, ray.y, ray.z);
        device.ImmediateVertex(c[0], c[1], 0.0f);
    }
    device.ImmediateEnd();
    if (stereoEye)
        device.SetStereoActiveEye(previousEye);
}

void DrawFullScreenLightQuads(GfxDevice& device, const Camera& camera, int32_t channels, const Rectf& rect, float depth)
{
    if (camera.GetStereoEnabled())
    {
        DrawLightQuad(device, camera, channels, rect, 0, depth);
        DrawLightQuad(device, camera, channels, rect, 1, depth);
    }
    else
        DrawLightQuad(device, camera, channels, rect, -1, depth);
}

void DrawLightShape(GfxDevice& device, const Camera& camera, const ActiveLight& light, const DeferredLightDrawPlan& plan,
    int32_t channels)
{
    const float depth = camera.GetNear() * 1.001f;
    if (plan.mesh == kLightMeshQuad)
    {
        if (camera.GetStereoEnabled())
        {
            DrawLightQuad(device, camera, channels, light.screenRects[0], 0, depth);
            DrawLightQuad(device, camera, channels, light.screenRects[1], 1, depth);
        }
        else
            DrawLightQuad(device, camera, channels, light.screenRects[0], -1, depth);
        return;
    }
    if (Mesh* mesh = GetLightMesh(plan.mesh))
        DrawUtil::DrawMesh(uint32_t(channels), *mesh, -1, LightShapeMatrix(light), 0);
}

int32_t BeginStencilMarking(GfxDevice& device, ShaderPassContext& passContext, const DeferredLightDrawPlan& plan)
{
    Material* material = StencilWriteMaterial();
    const int32_t channels = material != nullptr ? material->SetPass(0, passContext, device, 0) : -1;
    if (channels == -1)
        return -1;
    // These states are set after SetPass so that they replace the ones the pass brings. Cull off
    // lets front and back faces through in one draw, which the bit flipping of the marking stencil
    // needs.
    GfxBlendState blend;
    blend.renderTarget[0].writeMask = 0;
    device.SetBlendState(device.CreateBlendState(blend));
    GfxRasterState raster;
    raster.cullMode = kCullOff;
    device.SetRasterState(device.CreateRasterState(raster));
    GfxDepthState depth;
    depth.depthWrite = 0;
    depth.depthFunc = kFuncLEqual;
    device.SetDepthState(device.CreateDepthState(depth));
    device.SetStencilState(device.CreateStencilState(plan.markingStencil), plan.markingReference);
    return channels;
}

// Only the blend state goes back to its default. The marking's cull, depth and stencil states stay
// on the device, so the next draw has to bring its own.
void EndStencilMarking(GfxDevice& device)
{
    GfxBlendState blend;
    device.SetBlendState(device.CreateBlendState(blend));
}
