/*
 * Draws the sky around a camera, as six cube faces when the material's active subshader has
 * exactly six passes and otherwise as a finely divided sphere. ClearWithSkybox sets the camera's
 * matrices, optionally clears depth and stencil and calls RenderSkybox, which centres the shape on
 * the camera, sets up the projection, publishes the sun's values and picks the drawing function.
 * The vertex buffers are built on first use and kept in s_Sky with the device that made them. They
 * have to be given up through ReleaseSkyboxBuffers or ForgetSkyboxBuffers before another device
 * draws the sky.
 */
#include "Runtime/Camera/Skybox.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightUtil.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/GraphicsHelper.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Transform/Transform.h"

namespace
{
NativeProfilerMarker s_RenderSkyboxMarker(8, "Camera.RenderSkybox", 0);

struct CubeVertex
{
    float x, y, z;
    uint8_t color[4];
    float u, v;
};
static_assert(sizeof(CubeVertex) == kSkyboxCubeVertexSize, "sky cube vertices are 24 bytes");

struct SphereVertex
{
    Vector3f position;
    uint8_t color[4];
    Vector3f uv;
};
static_assert(sizeof(SphereVertex) == kSkyboxSphereVertexSize, "sky sphere vertices are 28 bytes");

#define SKY_V(x, y, z, u, v) {x, y, z, {255, 255, 255, 255}, u, v}
// Two triangles for each face, without indices. DrawSkyboxFace uses the face number both as the
// pass index and as the offset into this table, so the order +Z, -Z, +X, -X, +Y, -Y must match the
// order of the material's passes.
const CubeVertex kCube[kSkyboxCubeVertexCount] = {
    // +Z
    SKY_V(-1, 1, 1, 0, 1), SKY_V(1, 1, 1, 1, 1), SKY_V(1, -1, 1, 1, 0),
    SKY_V(-1, 1, 1, 0, 1), SKY_V(1, -1, 1, 1, 0), SKY_V(-1, -1, 1, 0, 0),
    // -Z
    SKY_V(1, 1, -1, 0, 1), SKY_V(-1, 1, -1, 1, 1), SKY_V(-1, -1, -1, 1, 0),
    SKY_V(1, 1, -1, 0, 1), SKY_V(-1, -1, -1, 1, 0), SKY_V(1, -1, -1, 0, 0),
    // +X
    SKY_V(1, 1, 1, 0, 1), SKY_V(1, 1, -1, 1, 1), SKY_V(1, -1, -1, 1, 0),
    SKY_V(1, 1, 1, 0, 1), SKY_V(1, -1, -1, 1, 0), SKY_V(1, -1, 1, 0, 0),
    // -X
    SKY_V(-1, 1, -1, 0, 1), SKY_V(-1, 1, 1, 1, 1), SKY_V(-1, -1, 1, 1, 0),
    SKY_V(-1, 1, -1, 0, 1), SKY_V(-1, -1, 1, 1, 0), SKY_V(-1, -1, -1, 0, 0),
    // +Y
    SKY_V(-1, 1, -1, 0, 1), SKY_V(1, 1, -1, 1, 1), SKY_V(1, 1, 1, 1, 0),
    SKY_V(-1, 1, -1, 0, 1), SKY_V(1, 1, 1, 1, 0), SKY_V(-1, 1, 1, 0, 0),
    // -Y
    SKY_V(-1, -1, 1, 0, 1), SKY_V(1, -1, 1, 1, 1), SKY_V(1, -1, -1, 1, 0),
    SKY_V(-1, -1, 1, 0, 1), SKY_V(1, -1, -1, 1, 0), SKY_V(-1, -1, -1, 0, 0),
};
#undef SKY_V

// The sky geometry shared by all draws. The recorded device decides whether the buffers may be
// deleted; sphereFormat comes from the format manager, and the release functions only drop that
// pointer.
struct SkyBuffers
{
    GfxDevice* device = nullptr;
    GfxBuffer* cube = nullptr;
    GfxBuffer* sphere = nullptr;
    uint32_t sphereVertexCount = 0;
    MeshVertexFormat* sphereFormat = nullptr;
};
SkyBuffers s_Sky;

GfxBuffer* CreateStaticBuffer(GfxDevice& device, const void* data, uint32_t bytes, uint32_t stride)
{
    s_Sky.device = &device;
    GfxBufferDesc desc;
    desc.size = bytes;
    desc.stride = stride;
    desc.target = 1;  // vertex buffer
    GfxBuffer* buffer = device.CreateBuffer(desc);
    if (buffer != nullptr)
        device.UpdateBuffer(buffer, data, 0);
    return buffer;
}

GfxBuffer* GetCubeBuffer(GfxDevice& device)
{
    // The cached buffer is returned without comparing devices, which is why it must be released
    // before its device goes. A failed creation leaves null here, so the next draw tries again.
    if (s_Sky.cube == nullptr)
        s_Sky.cube = CreateStaticBuffer(device, kCube, sizeof(kCube), kSkyboxCubeVertexSize);
    return s_Sky.cube;
}

// Normalizing pushes the middle of an edge back onto the unit sphere: (1, 0, 0) and (0, 1, 0) give
// (0.707, 0.707, 0). Opposite points would sum to zero, but the edges here span at most 90
// degrees.
Vector3f Midpoint(const Vector3f& a, const Vector3f& b) { return Normalize((a + b) * 0.5f); }

struct Triangle
{
    Vector3f a, b, c;
};

// Splits each triangle into four by joining its edge midpoints, keeping the winding of the source
// in all four. The result is built in a second array because appending to the one being walked
// could move it.
void SubdivideUniform(dynamic_array<Triangle>& triangles)
{
    dynamic_array<Triangle> out(kMemTempAlloc);
    out.reserve(triangles.size() * 4);
    for (const Triangle& t : triangles)
    {
        const Vector3f ab = Midpoint(t.a, t.b), bc = Midpoint(t.b, t.c), ac = Midpoint(t.a, t.c);
        out.push_back({t.a, ab, ac});
        out.push_back({ab, t.b, bc});
        out.push_back({bc, ac, ab});
        out.push_back({t.c, ac, bc});
    }
    triangles.swap(out);
}

// Splits the triangles near the horizon (largest |y| at most h) into three.
void SubdivideHorizon(dynamic_array<Triangle>& triangles, float h)
{
    dynamic_array<Triangle> out(kMemTempAlloc);
    out.reserve(triangles.size() * 3);
    for (const Triangle& t : triangles)
    {
        const float top = std::max(std::fabs(t.a.y), std::max(std::fabs(t.b.y), std::fabs(t.c.y)));
        if (top > h)
        {
            out.push_back(t);
            continue;
        }
        const Vector3f v[3] = {t.a, t.b, t.c};
        // The apex faces the edge whose end points differ least in height.
        const float dy[3] = {std::fabs(v[1].y - v[2].y), std::fabs(v[2].y - v[0].y), std::fabs(v[0].y - v[1].y)};
        // Vertex 1 is the choice when neither test finds a strictly smallest difference. For
        // heights 0, 0 and 0.3 the differences are 0.3, 0.3 and 0, so vertex 2 becomes the apex
        // and the level edge between the other two stays whole.
        int apex = 1;
        if (dy[0] < dy[1] && dy[0] < dy[2])
            apex = 0;
        else if (dy[2] < dy[0] && dy[2] < dy[1])
            apex = 2;
        const Vector3f& p = v[apex];
        const Vector3f& b = v[(apex + 1) % 3];
        const Vector3f& c = v[(apex + 2) % 3];
        const Vector3f mb = Midpoint(p, b), mc = Midpoint(p, c);
        out.push_back({p, mb, mc});
        // Beside the apex triangle a quad remains, which is cut along its shorter diagonal to
        // avoid thin triangles. Both cuts keep the winding.
        if (SqrMagnitude(mc - b) > SqrMagnitude(mb - c))
        {
            out.push_back({mb, b, c});
            out.push_back({mc, mb, c});
        }
        else
        {
            out.push_back({mc, mb, b});
            out.push_back({mc, b, c});
        }
    }
    triangles.swap(out);
}

// Builds the sphere once; later calls return at the top. The vertex count is stored only after the
// buffer exists, so a failure leaves the cache empty and the next call builds the sphere again.
bool GetSphereBuffer(GfxDevice& device)
{
    if (s_Sky.sphere != nullptr)
        return true;
    dynamic_array<Vector3f> positions(kMemTempAlloc);
    BuildSkySphere(positions);
    dynamic_array<SphereVertex> vertices(kMemTempAlloc);
    vertices.resize_uninitialized(positions.size());
    for (size_t i = 0; i < positions.size(); ++i)
    {
        vertices[i].position = positions[i];
        std::memset(vertices[i].color, 255, 4);
        vertices[i].uv = positions[i];
    }
    s_Sky.sphere = CreateStaticBuffer(device, vertices.data(), uint32_t(vertices.size() * sizeof(SphereVertex)),
        kSkyboxSphereVertexSize);
    if (s_Sky.sphere == nullptr)
        return false;
    s_Sky.sphereVertexCount = uint32_t(vertices.size());
    if (s_Sky.sphereFormat == nullptr)
    {
        VertexChannelsInfo layout {};
        BuildPackedChannels(layout.channels, 0x19u, 0);
        layout.channels[kVertexChannelTexCoord0].dimension = 3;
        s_Sky.sphereFormat = GetMeshVertexFormatManager().GetMeshVertexFormat(layout);
    }
    return true;
}

SubShader* ActiveSubShader(Material& material)
{
    Shader* shader = material.GetShader();
    ShaderImpl* impl = shader != nullptr ? shader->GetShaderImpl() : nullptr;
    if (impl == nullptr || impl->activeSubShaderIndex < 0 || size_t(impl->activeSubShaderIndex) >= impl->subShaders.size())
        return nullptr;
    return &impl->subShaders[size_t(impl->activeSubShaderIndex)];
}

void DrawVertices(GfxDevice& device, GfxBuffer* buffer, uint32_t stride, uint32_t first, uint32_t count,
    VertexDeclaration* declaration)
{
    DrawBuffersRange range;
    range.topology = kPrimitiveTriangles;
    range.firstVertex = first;
    range.vertexCount = count;
    GfxBuffer* streams[1] = {buffer};
    device.DrawBuffers(nullptr, streams, &stride, 1, &range, 1, declaration);
}

// Matrix with an infinitely far plane for the sky (nothing is clipped beyond the cube).
void MakeInfiniteFar(Matrix4x4f& m, float nearPlane, float epsilon)
{
    // With epsilon 0 the depth row is (-1, -2 x near) and, for a perspective matrix with 0 at (3,
    // 3), w is -z. A point at z = -near gets depth -near over w = near, so -1; as z goes to minus
    // infinity the ratio approaches 1 without passing it.
    m.Get(2, 2) = epsilon - 1.0f;
    m.Get(2, 3) = nearPlane * (epsilon - 2.0f);
    m.Get(3, 2) = -1.0f;
}
}

void BuildSkySphere(dynamic_array<Vector3f>& out)
{
    const Vector3f px(1, 0, 0), nx(-1, 0, 0), py(0, 1, 0), ny(0, -1, 0), pz(0, 0, 1), nz(0, 0, -1);
    dynamic_array<Triangle> triangles(kMemTempAlloc);
    const Triangle octahedron[8] = {
        {py, pz, px}, {py, px, nz}, {py, nz, nx}, {py, nx, pz},
        {ny, px, pz}, {ny, nz, px}, {ny, nx, nz}, {ny, pz, nx},
    };
    for (const Triangle& t : octahedron)
        triangles.push_back(t);
    // Three rounds turn the 8 faces into 512 triangles. The two horizon passes then refine the
    // triangles lying wholly within |y| 0.5 and, once more, within 0.25, so the mesh is densest
    // near the horizon.
    for (int i = 0; i < 3; ++i)
        SubdivideUniform(triangles);
    SubdivideHorizon(triangles, 0.5f);
    SubdivideHorizon(triangles, 0.25f);
    out.clear();
    out.reserve(triangles.size() * 3);
    for (const Triangle& t : triangles)
    {
        out.push_back(t.a);
        out.push_back(t.b);
        out.push_back(t.c);
    }
}

const uint8_t* GetSkyboxCubeVertices() { return reinterpret_cast<const uint8_t*>(kCube); }

void DrawSkyboxFace(Material& material, int face)
{
    if (face < 0 || face >= 6)
        return;
    SubShader* sub = ActiveSubShader(material);
    if (sub == nullptr || size_t(face) >= sub->passes.size() || sub->passes[size_t(face)].hasUnsupportedProgram)
        return;
    GfxDevice& device = MainGfxDevice();
    GfxBuffer* cube = GetCubeBuffer(device);
    if (cube == nullptr)
        return;
    const int channels = material.SetPass(face, *GlobalShaderPassContext, device);
    // -1 means the pass could not be set. It has to be caught before the cast below, which would
    // turn it into a mask with all bits set.
    if (channels == -1)
        return;
    MeshVertexFormat* format = g_VertexFormatPosColorUV0.GetFormat();
    VertexDeclaration* declaration = format != nullptr ? format->GetVertexDeclaration(device, uint32_t(channels)) : nullptr;
    DrawVertices(device, cube, kSkyboxCubeVertexSize, uint32_t(face) * 6, 6, declaration);
}

void DrawSkyboxSphere(Material& material)
{
    SubShader* sub = ActiveSubShader(material);
    if (sub == nullptr)
        return;
    GfxDevice& device = MainGfxDevice();
    if (!GetSphereBuffer(device))
        return;
    for (size_t i = 0; i < sub->passes.size(); ++i)
    {
        const ShaderPass& pass = sub->passes[i];
        const int32_t kind = pass.lightModeIndex;
        // Passes for other lighting paths (vertex-lit lightmaps, per-pixel lights) do not draw the sky.
        if (kind >= 5 || (kind != 0 && kind != 1 && kind != 4) || pass.hasUnsupportedProgram)
            continue;
        const int channels = material.SetPass(int(i), *GlobalShaderPassContext, device);
        if (channels == -1)
            continue;
        VertexDeclaration* declaration = s_Sky.sphereFormat->GetVertexDeclaration(device, uint32_t(channels));
        DrawVertices(device, s_Sky.sphere, kSkyboxSphereVertexSize, 0, s_Sky.sphereVertexCount, declaration);
    }
}

// Without a sun the direction is (0, 0, -1) and the colour is all zero. _WorldSpaceLightPos0
// points towards the light, so the light's backward axis is rotated: one shining straight down
// gives (0, 1, 0), and w = 0 marks a direction, not a position. A sun without a game object keeps
// the default direction but still gives its colour.
void SetupSkyboxSun(const Camera& camera, GfxDevice& device)
{
    Vector3f direction(0, 0, -1);
    ColorRGBAf color(0, 0, 0, 0);
    Light* sun = nullptr;
    if (RenderSettings* settings = GetRenderSettings())
    {
        Object* object = Object::IDToPointer(settings->GetSunInstanceID(camera.GetSceneCullingMask()));
        sun = object != nullptr && object->Is<Light>() ? static_cast<Light*>(object) : nullptr;
    }
    if (sun != nullptr)
    {
        if (Transform* t = sun->GetGameObjectPtr() != nullptr ? sun->GetGameObject().QueryTransform() : nullptr)
            direction = RotateVectorByQuat(t->GetRotation(), Vector3f(0, 0, -1));
        color = sun->GetLightData().m_FinalColor;
    }
    SetBuiltinVector(device, "_WorldSpaceLightPos0", Vector4f(direction.x, direction.y, direction.z, 0.0f));
    SetBuiltinVector(device, "_LightColor0", Vector4f(color.r, color.g, color.b, color.a));
    SetupVertexLights(device, 0, nullptr, *GlobalShaderPassContext);
}

void RenderSkybox(Material* material, const Camera& camera)
{
    // Stereo sky cubes need a VR device that answers for the sky; there is none here.
    RenderSkyboxWithStereo(material, camera, false);
}

void RenderSkyboxWithStereo(Material* material, const Camera& camera, bool stereo)
{
    if (material == nullptr)
        return;
    s_RenderSkyboxMarker.Begin();
    GfxDevice& device = MainGfxDevice();
    device.BeginDebugGroup("Camera.RenderSkybox");
    {
        DeviceMatrixScope saved(device);
        // Centred on the camera, the sky turns with the view but does not shift as the camera
        // travels.
        const Vector3f position = camera.GetPosition();
        Matrix4x4f world;
        if (stereo)
        {
            // 1/sqrt(3): the cube's corners stay inside the far plane.
            const float scale = camera.GetFar() * 0.99f * 0.57735026f;
            // At a far distance of 1000 the half edge is 571.6 and the corners lie 990 away. This
            // branch keeps the current projection, so the sky has to fit inside its far plane.
            world.SetScale(Vector3f(scale, scale, scale));
            world.SetPosition(position);
            device.SetWorldMatrix(world);
        }
        else
        {
            const float scale = camera.GetFar() * 10.0f;
            // Ten times the far distance works only because the projections set below have no far
            // limit.
            world.SetScale(Vector3f(scale, scale, scale));
            world.SetPosition(position);
            const float nearPlane = camera.GetNear() * 0.01f;
            // The capabilities carry no depth epsilon here: the far plane is exactly at infinity.
            const float epsilon = 0.0f;
            if (device.IsStereoActive())
            {
                for (int eye = 0; eye < 2; ++eye)
                {
                    Matrix4x4f projection = camera.GetStereoProjectionMatrix(eye);
                    MakeInfiniteFar(projection, nearPlane, epsilon);
                    device.SetStereoMatrix(eye, kStereoMatrixProjection, projection);
                    device.SetStereoMatrix(eye, kStereoMatrixView, camera.GetStereoViewMatrix(eye));
                }
            }
            else
            {
                Matrix4x4f projection = Matrix4x4f::identity;
                // An orthographic camera keeps identity here. MakeInfiniteFar then puts -1 at (3,
                // 2), so w becomes 1 - z and the sky is still drawn in perspective.
                if (!camera.GetOrthographic())
                    camera.GetSkyboxProjectionMatrix(projection, nearPlane);
                MakeInfiniteFar(projection, nearPlane, epsilon);
                device.SetProjectionMatrix(projection);
                // The shaders' view-projection follows a new view, not a new projection: without
                // this the sky is drawn with the camera's far plane and clipped away.
                device.UpdateViewProjectionMatrix();
            }
            device.SetWorldMatrix(world);
        }
        SetupSkyboxSun(camera, device);
        SubShader* sub = ActiveSubShader(*material);
        // A missing subshader also goes to the sphere path, which returns without drawing.
        if (sub != nullptr && sub->passes.size() == 6)
        {
            for (int face = 0; face < 6; ++face)
                DrawSkyboxFace(*material, face);
        }
        else
            DrawSkyboxSphere(*material);
    }
    device.EndDebugGroup("Camera.RenderSkybox");
    s_RenderSkyboxMarker.End();
}

void ReleaseSkyboxBuffers()
{
    // The buffers are deleted only through the device that made them; if that is no longer the
    // main device, the pointers are just dropped. Clearing s_Sky makes the next sky draw build
    // everything afresh.
    if (HasMainGfxDevice() && &MainGfxDevice() == s_Sky.device)
    {
        GfxDevice& device = MainGfxDevice();
        if (s_Sky.cube != nullptr)
            device.DeleteBuffer(s_Sky.cube);
        if (s_Sky.sphere != nullptr)
            device.DeleteBuffer(s_Sky.sphere);
    }
    s_Sky = SkyBuffers();
}

void ForgetSkyboxBuffers(GfxDevice& device)
{
    // A device that did not make the buffers leaves the cache as it is. After a first call the
    // recorded device is null, so a repeat does nothing.
    if (s_Sky.device != &device)
        return;
    // Called while the going device can still delete its buffers.
    if (s_Sky.cube != nullptr)
        device.DeleteBuffer(s_Sky.cube);
    if (s_Sky.sphere != nullptr)
        device.DeleteBuffer(s_Sky.sphere);
    s_Sky = SkyBuffers();
}

// Without a skybox material this returns before the clear, so depth and stencil keep their
// contents. The matrices set here stay on the device after the call.
void ClearWithSkybox(bool clearDepth, Camera* camera)
{
    if (camera == nullptr)
        return;
    Material* material = camera->GetSkyboxMaterial();
    if (material == nullptr)
        return;
    GfxDevice& device = MainGfxDevice();
    Matrix4x4f projection;
    camera->GetSkyboxProjectionMatrix(projection, camera->GetNear());
    // Projection first, then view: the shaders' combined matrix follows a new view, so this order
    // picks up both.
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(camera->GetWorldToCameraMatrix());
    if (clearDepth)
    {
        const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        GraphicsHelper::Clear(kGfxClearDepth | kGfxClearStencil, black, 1.0f, 0, *GlobalShaderPassContext);
    }
    RenderSkybox(material, *camera);
}
