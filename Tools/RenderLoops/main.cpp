// sedge-renderloops: one small lit scene through the render loops on the OpenGL
// ES device, headless, each image written as a PNG into the output folder:
//   forward.png      three lit cubes on a floor (one whose material leaves
//                    "_MainTex" unset and so draws with its default white
//                    texture) under a directional light whose shadows come in
//                    two cascades, two point lights (a warm one on the left, a
//                    cold one on the right) and a magenta spot light on the floor
//                    in front of the white cube;
//   deferred.png     the same through deferred shading, prepass.png through the
//                    light pre-pass: both must match forward.png within a tolerance;
//   transparent.png  forward with a transparent quad added over the cubes (a frame
//                    after the scene changed);
//   tinted.png       forward with a command buffer after the opaque objects that
//                    copies the target into a temporary and back through a tint;
//   effect.png       forward, then a copy-blit image effect that mirrors it in x
//                    into a second texture: must match forward.png mirrored;
//   depth.png        the camera's depth texture (red: depth, 0 near and 1 far; a
//                    reversed depth range is turned round) of the forward frame,
//                    copied out by a command buffer after the transparent objects;
//   depthnormals.png the camera's depth-normals texture of the forward frame as
//                    stored: the view-space normal (stereographic) in red and
//                    green, the depth over the far plane in blue (coarse) and
//                    alpha (fine); the deferred paths' combined ones must match
//                    it in red, green and blue within a tolerance;
//   sprites.png      forward with two sprites (a yellow square turned 45 degrees and
//                    a blue card) added in front of the cubes;
//   motion.png       the motion vectors of a frame in which one cube moved right
//                    and up (red: x, green: y, scaled by 10);
//   motion-camera.png the same of a frame in which the camera moved left and down;
//   splash-0.png, splash-1.png, splash-2.5.png
//                    the splash screen at 0, 1 and 2.5 s of an injected clock,
//                    with logos of 1 and 3 s (a yellow and a blue sprite);
//   forward-log.txt  (with -log, alone) the recording device's calls of a forward
//                    frame with a near cube, two transparent quads, marker command buffers at
//                    the forward events and a projector at queue 2000 over the near cube
//                    (a custom-callback node); the program checks their
//                    order and prints its verdicts ("log: ...").
//   sedge-renderloops [-log] [-workers N] [-shaders folder] [output folder]
// The built-in resources (shaders, light meshes) are packed from the shader
// folder into the output folder first. Exit status 0 when every image was
// written and the paths agree.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderLoops/DeferredLightShapes.h"
#include "Runtime/Camera/RenderLoops/DeferredShadingRenderLoop.h"
#include "Runtime/Camera/RenderLoops/LightPrePassRenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/ReadbackPixels.h"
#include "Runtime/GfxDevice/RenderTextureMap.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Platform/Vulkan/VulkanDisplay.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/CommandBuffer/RenderingCommandBuffer.h"
#include "Runtime/Graphics/CommandBuffer/RenderingEvents.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/SplashScreen.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "Tools/Common/HeadlessTool.h"
#include "Tools/DataBuilder/DataBuilder.h"

namespace
{
const int32_t kSize = 128;
// Deferred and pre-pass images against the forward one: each channel within this.
const int kPathTolerance = 6;
// The only layer the log frame's projector does not ignore.
const int kProjectedLayer = 8;

// The log frame's projector pass: the covered object in a grey ramp across the projector's x.
const char kProjectorDescription[] = "shader \"Hidden/RenderLoopsProjector\" source=RenderLoopsProjector.glsl\n"
                                     "  subshader\n"
                                     "  pass name=PROJECTOR zwrite=Off\n";
const char kProjectorProgram[] = R"(uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
uniform highp mat4 sedge_Projector;
#ifdef VERTEX
in highp vec4 in_POSITION0;
out highp vec4 vs_PROJECTED;
void main()
{
    vs_PROJECTED = sedge_Projector * in_POSITION0;
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
}
#endif
#ifdef FRAGMENT
precision mediump float;
in highp vec4 vs_PROJECTED;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    SV_Target0 = vec4(vec3(0.25 + 0.5 * clamp(vs_PROJECTED.x / vs_PROJECTED.w, 0.0, 1.0)), 1.0);
}
#endif
)";

// The projector's shader, written beside the output and packed from there.
Shader* PackProjectorShader(HeadlessTool::Objects& objects, const std::string& output)
{
    for (const auto& [file, text] : {std::pair("RenderLoopsProjector.shader", kProjectorDescription),
             std::pair("RenderLoopsProjector.glsl", kProjectorProgram)})
    {
        FILE* f = std::fopen((output + "/" + file).c_str(), "w");
        if (f == nullptr)
            return nullptr;
        std::fputs(text, f);
        std::fclose(f);
    }
    return HeadlessTool::PackShader(objects, output, "RenderLoopsProjector.shader", "Hidden/RenderLoopsProjector");
}

Shader* BuiltinShader(const char* file)
{
    return dynamic_cast<Shader*>(BuiltinResourcesInstance().GetResource(Shader::GetTypeStatic(), file));
}

struct Scene
{
    std::vector<int32_t> objects;
    Camera* camera = nullptr;
    RenderTexture* target = nullptr;
    std::vector<Light*> pointLights;

    template<class T>
    T* Keep(T* object)
    {
        objects.push_back(object->GetInstanceID());
        return object;
    }
    GameObject& Make(const char* name, std::initializer_list<const char*> components)
    {
        std::vector<const char*> names(components);
        GameObject& go = CreateGameObject(name, names.data(), names.size());
        objects.push_back(go.GetInstanceID());
        return go;
    }

    Mesh* MakeCube()
    {
        Mesh* mesh = Keep(Object::Produce<Mesh>());
        mesh->Reset();
        std::vector<Vector3f> positions, normals;
        std::vector<float> uv;
        std::vector<uint32_t> indices;
        for (int axis = 0; axis < 3; ++axis)
            for (float side : {-1.0f, 1.0f})
            {
                Vector3f n(0, 0, 0), u(0, 0, 0), v(0, 0, 0);
                n[axis] = side;
                u[(axis + 1) % 3] = 1.0f;
                v[(axis + 2) % 3] = 1.0f;
                const uint32_t base = uint32_t(positions.size());
                const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
                for (const auto& c : corners)
                {
                    positions.push_back((n + u * c[0] + v * c[1]) * 0.5f);
                    normals.push_back(n);
                    uv.insert(uv.end(), {c[0] * 0.5f + 0.5f, c[1] * 0.5f + 0.5f});
                }
                const uint32_t outward[6] = {0, 1, 2, 0, 2, 3}, inward[6] = {0, 2, 1, 0, 3, 2};
                for (uint32_t k : side > 0 ? outward : inward)
                    indices.push_back(base + k);
            }
        mesh->SetVertices(positions.data(), positions.size());
        mesh->SetNormals(normals.data(), normals.size());
        mesh->SetUv(0, uv.data(), 2, positions.size());
        mesh->SetIndices(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, true, 0);
        mesh->AwakeFromLoad(kDefaultAwakeFromLoad);
        return mesh;
    }

    Mesh* MakeQuad()
    {
        Mesh* mesh = Keep(Object::Produce<Mesh>());
        mesh->Reset();
        const Vector3f positions[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        const Vector3f normals[4] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
        const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        mesh->SetVertices(positions, 4);
        mesh->SetNormals(normals, 4);
        mesh->SetUv(0, uv, 2, 4);
        // The sprite shader multiplies by the vertex colour.
        const ColorRGBAf white[4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
        mesh->SetColors(white, 4);
        const uint32_t triangles[6] = {0, 2, 1, 0, 3, 2};
        mesh->SetIndices(triangles, 6, 0, kPrimitiveTriangles, true, 0);
        mesh->AwakeFromLoad(kDefaultAwakeFromLoad);
        return mesh;
    }

    void Renderer(Mesh* mesh, Material* material, const Vector3f& position, const Quaternionf& rotation,
        const Vector3f& scale = Vector3f(1, 1, 1))
    {
        GameObject& go = Make("Thing", {"MeshFilter", "MeshRenderer"});
        go.QueryTransform()->SetPosition(position);
        go.QueryTransform()->SetRotation(rotation);
        go.QueryTransform()->SetLocalScale(scale);
        go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
        MeshRenderer& renderer = *go.QueryComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterial(material->GetInstanceID(), 0);
    }

    Material* Lit(const ColorRGBAf& color, bool colorSet)
    {
        Material* material = Keep(Material::CreateMaterial(BuiltinShader("Standard.shader"), 0));
        if (colorSet)
            material->SetColor(FastPropertyName("_Color"), color);
        return material;
    }

    Light* AddLight(const char* name, LightType type, const Vector3f& position, const Quaternionf& rotation,
        const ColorRGBAf& color, float range, float intensity = 1.0f)
    {
        GameObject& go = Make(name, {"Transform", "Light"});
        go.QueryTransform()->SetPosition(position);
        go.QueryTransform()->SetRotation(rotation);
        Light& light = *go.QueryComponent<Light>();
        light.SetType(type);
        light.SetColor(color);
        light.SetIntensity(intensity);
        if (range > 0.0f)
            light.SetRange(range);
        return &light;
    }

    bool Build()
    {
        if (BuiltinShader("Standard.shader") == nullptr || BuiltinShader("Sprites-Default.shader") == nullptr)
            return false;
        target = Keep(Object::Produce<RenderTexture>());
        target->Reset();
        target->SetWidth(kSize);
        target->SetHeight(kSize);
        target->SetColorFormat(8);
        target->SetDepthFormat(2);
        if (!target->Create())
            return false;
        GameObject& eye = Make("Eye", {"Transform", "Camera"});
        eye.QueryTransform()->SetPosition(Vector3f(0, 1.5f, -6));
        const float kDegrees = 3.14159265f / 180.0f;
        eye.QueryTransform()->SetRotation(AxisAngleToQuaternion(Vector3f(1, 0, 0), 12.0f * kDegrees));
        camera = eye.QueryComponent<Camera>();
        camera->SetEnabled(false);
        camera->SetFieldOfView(50.0f);
        camera->SetClearFlags(Camera::kSolidColor);
        camera->SetBackgroundColor(ColorRGBAf(0.1f, 0.1f, 0.3f, 1));
        camera->SetTargetTexture(target);
        camera->SetEnabled(true);

        Mesh* cube = MakeCube();
        const Quaternionf turned = AxisAngleToQuaternion(Vector3f(0, 1, 0), 35.0f * kDegrees);
        Renderer(cube, Lit(ColorRGBAf(1, 0.3f, 0.2f, 1), true), Vector3f(-1.6f, 0, 0), turned);
        // "_MainTex" is never set: the default white texture, not black.
        Renderer(cube, Lit(ColorRGBAf(1, 1, 1, 1), false), Vector3f(0, 0, 1), turned);
        Renderer(cube, Lit(ColorRGBAf(0.2f, 0.9f, 0.3f, 1), true), Vector3f(1.6f, 0, 0), turned);
        // The floor under them.
        Renderer(cube, Lit(ColorRGBAf(0.7f, 0.7f, 0.7f, 1), true), Vector3f(0, -0.75f, 0.5f), Quaternionf::identity(),
            Vector3f(6, 0.5f, 4));

        Light* sun = AddLight("Sun", kLightDirectional, Vector3f(0, 3, 0),
            AxisAngleToQuaternion(Vector3f(1, 0, 0), 50.0f * kDegrees) *
                AxisAngleToQuaternion(Vector3f(0, 1, 0), -30.0f * kDegrees),
            ColorRGBAf(0.9f, 0.85f, 0.8f, 1), 0.0f);
        sun->SetShadows(kShadowHard);
        // A fine map, and the cubes' faces turned from the sun do not shadow themselves.
        sun->SetShadowResolution(3);
        sun->SetShadowNormalBias(1.0f);
        sun->SetShadowBias(0.15f);
        AddPointLights();
        // A magenta spot light without a cookie: a soft round pool on the floor.
        Light* spot = AddLight("Spot", kLightSpot, Vector3f(0.0f, 3.0f, -1.0f),
            AxisAngleToQuaternion(Vector3f(1, 0, 0), 70.0f * kDegrees), ColorRGBAf(1, 0.2f, 1, 1), 6.0f, 3.0f);
        spot->SetSpotAngle(40.0f);
        return true;
    }

    void AddTransparentQuad()
    {
        Material* glass = Keep(Material::CreateMaterial(BuiltinShader("Sprites-Default.shader"), 0));
        glass->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.2f, 0.2f, 0.5f, 0.5f));
        glass->SetTexture(FastPropertyName("_MainTex"), GetWhiteTexture());
        Renderer(MakeQuad(), glass, Vector3f(0.8f, 0.6f, -1.5f), Quaternionf::identity());
    }

    // A second transparent quad behind the first.
    void AddFarTransparentQuad()
    {
        Material* glass = Keep(Material::CreateMaterial(BuiltinShader("Sprites-Default.shader"), 0));
        glass->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.5f, 0.2f, 0.2f, 0.5f));
        glass->SetTexture(FastPropertyName("_MainTex"), GetWhiteTexture());
        Renderer(MakeQuad(), glass, Vector3f(-0.8f, 0.6f, 2.0f), Quaternionf::identity());
    }

    // Marker buffers at the forward events: a viewport one pixel high, as wide as the event's number.
    void AddEventMarkers()
    {
        for (int event : {kCameraEventBeforeForwardOpaque, kCameraEventAfterForwardOpaque, kCameraEventBeforeForwardAlpha,
                 kCameraEventAfterForwardAlpha})
        {
            RenderingCommandBuffer* marker = SEDGE_NEW(RenderingCommandBuffer, kMemTempAlloc)(kMemTempAlloc, "marker");
            marker->SetViewport(0, 0, float(event), 1);
            GetCameraRenderingEvents(*camera).AddCommandBuffer(event, marker, 0xFFFFFFFFu);
            marker->Release();
        }
    }

    void AddPointLights()
    {
        pointLights.push_back(AddLight("Warm", kLightPoint, Vector3f(-1.2f, 0.8f, -1.0f), Quaternionf::identity(),
            ColorRGBAf(1.0f, 0.5f, 0.1f, 1), 4.0f, 3.0f));
        pointLights.push_back(AddLight("Cold", kLightPoint, Vector3f(1.4f, 0.6f, -0.8f), Quaternionf::identity(),
            ColorRGBAf(0.1f, 0.4f, 1.0f, 1), 3.5f, 3.0f));
    }

    // After the opaque objects: the target into a temporary and back, tinted on the way.
    void AddTintCommandBuffer()
    {
        Material* tint = Keep(Material::CreateMaterial(BuiltinShader("Internal-BlitCopy.shader"), 0));
        tint->SetColor(FastPropertyName("_Color"), ColorRGBAf(1.0f, 0.6f, 0.4f, 1.0f));
        RenderingCommandBuffer* buffer = SEDGE_NEW(RenderingCommandBuffer, kMemTempAlloc)(kMemTempAlloc, "tint");
        const int32_t temporary = FastPropertyName("_TintTemporary").index;
        const RenderTargetRef target{-1, kBuiltinTargetCameraTarget, -1}, copy{-1, 0, temporary};
        // Sized as the camera.
        buffer->GetTemporaryRT(temporary, -1, -1, 0, 1);
        buffer->Blit(target, copy, buffer->AddMaterial(tint->GetInstanceID()), 0);
        buffer->Blit(copy, target, -1, 0);
        buffer->ReleaseTemporaryRT(temporary);
        GetCameraRenderingEvents(*camera).AddCommandBuffer(kCameraEventAfterForwardOpaque, buffer, 0xFFFFFFFFu);
        buffer->Release();
    }

    // After the transparent objects: the camera's depth texture copied into `into`.
    void AddDepthCopy(RenderTexture* into)
    {
        RenderingCommandBuffer* buffer = SEDGE_NEW(RenderingCommandBuffer, kMemTempAlloc)(kMemTempAlloc, "depth copy");
        const RenderTargetRef depth{-1, 3, -1}, copy{buffer->AddRenderTarget(into->GetInstanceID()), 0, -1};
        buffer->Blit(depth, copy, -1, 0);
        GetCameraRenderingEvents(*camera).AddCommandBuffer(kCameraEventAfterForwardAlpha, buffer, 0xFFFFFFFFu);
        buffer->Release();
    }

    RenderTexture* MakeTarget()
    {
        RenderTexture* texture = Keep(Object::Produce<RenderTexture>());
        texture->Reset();
        texture->SetWidth(kSize);
        texture->SetHeight(kSize);
        texture->SetColorFormat(8);
        texture->SetDepthFormat(0);
        return texture->Create() ? texture : nullptr;
    }

    // A small cube of its own (in front of the others) that the motion frame moves.
    Transform* AddMovingCube()
    {
        Mesh* cube = nullptr;
        for (int32_t id : objects)
            if ((cube = dynamic_cast<Mesh*>(Object::IDToPointer(id))) != nullptr)
                break;
        GameObject& go = Make("Mover", {"MeshFilter", "MeshRenderer"});
        go.QueryTransform()->SetPosition(Vector3f(-0.3f, 0.2f, -2.5f));
        go.QueryTransform()->SetLocalScale(Vector3f(0.5f, 0.5f, 0.5f));
        go.QueryComponent<MeshFilter>()->SetSharedMesh(cube->GetInstanceID());
        MeshRenderer& renderer = *go.QueryComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterial(Lit(ColorRGBAf(0.9f, 0.9f, 0.2f, 1), true)->GetInstanceID(), 0);
        return go.QueryTransform();
    }

    // A sprite one unit wide over a texture (the white one by default).
    Sprite* MakeSprite(Texture2D* texture = nullptr)
    {
        Texture2D* image = texture != nullptr ? texture : GetWhiteTexture();
        Sprite* sprite = Keep(Object::Produce<Sprite>());
        const float width = float(image->GetDataWidth()), height = float(image->GetDataHeight());
        sprite->SetRect(Rectf(0, 0, width, height));
        sprite->SetPixelsToUnits(width);
        sprite->SetPivot(Vector2f(0.5f, 0.5f));
        sprite->GetRenderData().texture = PPtr<Texture2D>(image);
        return sprite;
    }

    // A white sprite drawn with the default sprite material.
    void AddSprite(const Vector3f& position, float degrees, const Vector2f& scale, const ColorRGBAf& color, int16_t order)
    {
        Sprite* sprite = MakeSprite();
        Material* material = Keep(Material::CreateMaterial(BuiltinShader("Sprites-Default.shader"), 0));
        GameObject& go = Make("Sprite", {"Transform", "SpriteRenderer"});
        go.QueryTransform()->SetPosition(position);
        go.QueryTransform()->SetRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), degrees * 3.14159265f / 180.0f));
        go.QueryTransform()->SetLocalScale(Vector3f(scale.x, scale.y, 1));
        SpriteRenderer& renderer = *go.QueryComponent<SpriteRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterial(material->GetInstanceID(), 0);
        renderer.SetSprite(sprite->GetInstanceID());
        renderer.SetColor(color);
        renderer.SetSortingOrder(order);
    }

    // An orthographic projector straight down onto `at`, seeing only the projected layer.
    void AddProjector(Shader* shader, const Vector3f& at)
    {
        Material* material = Keep(Material::CreateMaterial(shader, 0));
        material->SetCustomRenderQueue(2000);
        GameObject& go = Make("Projector", {"Transform", "Projector"});
        go.QueryTransform()->SetPosition(at + Vector3f(0, 2, 0));
        go.QueryTransform()->SetRotation(AxisAngleToQuaternion(Vector3f(1, 0, 0), 3.14159265f / 2.0f));
        Projector& projector = *go.QueryComponent<Projector>();
        projector.m_Orthographic = 1;
        projector.m_OrthographicSize = 1.0f;
        projector.m_NearClipPlane = 0.5f;
        projector.m_FarClipPlane = 4.0f;
        projector.m_IgnoreLayers = ~(1u << kProjectedLayer);
        projector.SetMaterial(material);
    }

    void RemoveCommandBuffers()
    {
        if (RenderingEvents* events = FindCameraRenderingEvents(*camera))
            for (int32_t event = 0; event < kCameraEventCount; ++event)
                while (!events->GetCommandBuffers(event).empty())
                    events->RemoveCommandBuffer(event, events->GetCommandBuffers(event)[0]);
    }

    void Destroy()
    {
        for (size_t i = objects.size(); i-- > 0;)
            if (Object* o = Object::IDToPointer(objects[i]))
                DestroyObjectImmediate(o);
        objects.clear();
    }
};

std::vector<uint8_t> ReadTarget(GfxDevice& device, RenderTexture* texture)
{
    RenderTexture::SetActive(texture);
    std::vector<uint8_t> pixels = ReadbackRGBA32(device, kSize, kSize);
    RenderTexture::SetActive(nullptr);
    return pixels;
}

std::vector<uint8_t> RenderWithPath(GfxDevice& device, Scene& scene, int32_t path)
{
    scene.camera->SetRenderingPath(path);
    device.BeginFrame();
    // Last frame's view-projections become the previous ones, as the player loop does.
    GetRenderManager().StorePreviousViewProjection();
    GetRenderManager().RenderOffscreenCameras();
    std::vector<uint8_t> pixels = ReadTarget(device, scene.target);
    // The renderer scene takes the frame's additions and changes, as the player loop does.
    UpdateRendererSceneFrame();
    device.EndFrame();
    return pixels;
}

// A copy blit mirrored in x, run as the camera image's one effect.
void MirrorEffect(void*, RenderTexture* source, RenderTexture* destination)
{
    ImageFilters::Blit(*GlobalShaderPassContext, source, destination, -1, 0, Vector2f(-1, 1), Vector2f(1, 0),
        ImageFilters::kBlitSetRenderTarget);
}

std::vector<uint8_t> RenderWithEffect(GfxDevice& device, Scene& scene, RenderTexture* into)
{
    scene.camera->SetRenderingPath(1);
    device.BeginFrame();
    GetRenderManager().RenderOffscreenCameras();
    ImageEffectEntry entry;
    entry.callback = &MirrorEffect;
    entry.kind = kImageEffectFinal;
    ImageFilters::RenderImageEffects(*GlobalShaderPassContext, scene.target, into, {entry});
    std::vector<uint8_t> pixels = ReadTarget(device, into);
    UpdateRendererSceneFrame();
    device.EndFrame();
    return pixels;
}

std::vector<uint8_t> MirroredInX(const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> out(pixels.size());
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x)
            for (int32_t c = 0; c < 4; ++c)
                out[(size_t(y) * kSize + size_t(x)) * 4 + size_t(c)] =
                    pixels[(size_t(y) * kSize + size_t(kSize - 1 - x)) * 4 + size_t(c)];
    return out;
}

// A global texture the last frame left (a camera texture), drawn into an RGBA8
// target with each channel scaled.
std::vector<uint8_t> ReadGlobalTexture(GfxDevice& device, Scene& scene, const char* name, const ColorRGBAf& scale,
    RenderTexture* into)
{
    ShaderPropertySheet& globals = GlobalShaderPassContext->properties;
    const int index = globals.FindPropertyIndex(FastPropertyName(name), kShaderPropTexture);
    Texture* texture = index >= 0 ? Texture::FindTextureByID(globals.GetTextureValue(index).binding.textureID) : nullptr;
    Material* view = scene.Keep(Material::CreateMaterial(BuiltinShader("Internal-BlitCopy.shader"), 0));
    if (texture == nullptr || view == nullptr)
    {
        ErrorString(FormatText("the frame left no %s", name));
        return std::vector<uint8_t>();
    }
    view->SetColor(FastPropertyName("_Color"), scale);
    device.BeginFrame();
    RenderTexture::SetActive(into);
    const float black[4] = {0, 0, 0, 1};
    device.Clear(kGfxClearAll, black, 1.0f, 0);
    ImageFilters::BlitMaterial(*GlobalShaderPassContext, texture, into, 0, *view, 0,
        ImageFilters::kBlitSetRenderTarget | ImageFilters::kBlitSetMainTexture, -1, Vector2f(1, 1), Vector2f(0, 0));
    std::vector<uint8_t> pixels = ReadTarget(device, into);
    device.EndFrame();
    return pixels;
}

// The camera's motion-vector texture of the last frame, scaled by 10 into an RGBA8 target.
std::vector<uint8_t> ReadMotionVectors(GfxDevice& device, Scene& scene, RenderTexture* into)
{
    return ReadGlobalTexture(device, scene, "_CameraMotionVectorsTexture", ColorRGBAf(10.0f, 10.0f, 0.0f, 1.0f), into);
}

// The depth-normals texture of a frame through the given path, as it is stored.
std::vector<uint8_t> RenderDepthNormals(GfxDevice& device, Scene& scene, int32_t path, RenderTexture* into)
{
    // Each path must make its own: the last frame's is forgotten first.
    GlobalShaderPassContext->properties.SetTextureID(FastPropertyName("_CameraDepthNormalsTexture"), 0, 2, 0);
    scene.camera->SetDepthTextureMode(Camera::kDepthTextureDepthNormals);
    RenderWithPath(device, scene, path);
    scene.camera->SetDepthTextureMode(0);
    return ReadGlobalTexture(device, scene, "_CameraDepthNormalsTexture", ColorRGBAf(1, 1, 1, 1), into);
}

// Depth-normals images differ in their fine depth byte (alpha) with any depth
// difference: the normal and the coarse depth are compared.
std::vector<uint8_t> WithoutFineDepth(std::vector<uint8_t> pixels)
{
    for (size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 255;
    return pixels;
}

bool Write(const std::string& folder, const char* name, const std::vector<uint8_t>& pixels);

double s_SplashNow = 0.0;
double SplashClock() { return s_SplashNow; }

// A two-colour square texture: the logos of the splash frames.
Texture2D* MakeLogoTexture(Scene& scene, const ColorRGBA32& inner, const ColorRGBA32& border)
{
    Texture2D* texture = scene.Keep(Object::Produce<Texture2D>());
    texture->Reset();
    const int32_t size = 16;
    if (!texture->CreatePixelStorage(size, size, kTexFormatRGBA32, 0, 1, 1))
        return texture;
    uint8_t* p = texture->GetWritableImageData(0);
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x, p += 4)
        {
            const bool edge = x < 3 || y < 3 || x >= size - 3 || y >= size - 3;
            const ColorRGBA32& c = edge ? border : inner;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
    texture->GetSettings().m_FilterMode = kTexFilterNearest;
    texture->UploadToGfxDevice();
    return texture;
}

// The splash screen's frames at the given times of an injected clock (logos of 1 and 3 s).
bool RenderSplashFrames(GfxDevice& device, Scene& scene, const std::string& output)
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    const bool made = settings == nullptr;
    if (made)
    {
        settings = scene.Keep(Object::Produce<PlayerSettings>());
        settings->Reset();
        SetManagerInstance(kPlayerSettings, settings);
    }
    SplashScreenSettings& splash = settings->GetSplashScreenSettings();
    splash.m_ShowSedgeSplashScreen = true;
    splash.m_ShowSedgeSplashLogo = false;
    splash.m_SplashScreenLogos.clear();
    const struct
    {
        ColorRGBA32 inner, border;
        float duration;
    } logos[] = {{ColorRGBA32(250, 210, 30, 255), ColorRGBA32(120, 60, 0, 255), 1.0f},
        {ColorRGBA32(60, 110, 250, 255), ColorRGBA32(255, 255, 255, 255), 3.0f}};
    for (const auto& l : logos)
    {
        SplashScreenLogo logo;
        logo.logo = PPtr<Sprite>(scene.MakeSprite(MakeLogoTexture(scene, l.inner, l.border)));
        logo.duration = l.duration;
        splash.m_SplashScreenLogos.push_back(logo);
    }
    SetSplashScreenClock(&SplashClock);
    ResetSplashScreen();
    bool ok = true;
    const struct
    {
        double at;
        const char* name;
    } frames[] = {{0.0, "splash-0.png"}, {1.0, "splash-1.png"}, {2.5, "splash-2.5.png"}};
    for (const auto& f : frames)
    {
        s_SplashNow = f.at;
        device.BeginFrame();
        DrawSplashScreenFrame();
        ok = Write(output, f.name, ReadTarget(device, nullptr)) && ok;
        device.EndFrame();
    }
    std::printf("splash: total %.1f s, logo %d at 2.5 s\n", GetSplashScreenTotalDuration(), GetSplashScreenLogoIndex());
    ResetSplashScreen();
    SetSplashScreenClock(nullptr);
    splash.m_SplashScreenLogos.clear();
    if (made)
        SetManagerInstance(kPlayerSettings, nullptr);
    return ok;
}

bool Write(const std::string& folder, const char* name, const std::vector<uint8_t>& pixels)
{
    const std::string path = folder + "/" + name;
    std::remove(path.c_str());
    if (!WriteRGBA8PNG(path.c_str(), pixels.data(), kSize, kSize))
    {
        ErrorString(FormatText("cannot write %s", path.c_str()));
        return false;
    }
    std::printf("Written %s\n", path.c_str());
    return true;
}

// The largest channel difference and how many channels differ beyond the tolerance.
bool SameWithin(const char* what, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance)
{
    int largest = 0;
    size_t beyond = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    {
        const int d = std::abs(int(a[i]) - int(b[i]));
        largest = std::max(largest, d);
        beyond += d > tolerance ? 1 : 0;
    }
    std::printf("%s: largest channel difference %d, %zu beyond %d\n", what, largest, beyond, tolerance);
    return a.size() == b.size() && beyond == 0;
}

// The device calls of one forward frame, as the recording device logs them, in
// short: "E<n>" for a marker buffer's viewport of width n (the camera events),
// "D<d>" for a draw at view depth d (tenths), "P" for a draw of the projector's pass.
std::string DrawSequence(const std::vector<std::string>& log, const Matrix4x4f& worldToCamera)
{
    std::string out, world;
    bool projecting = false;
    for (const std::string& line : log)
    {
        if (line.rfind("SetWorldMatrix ", 0) == 0)
            world = line;
        else if (line.rfind("SetShaders ", 0) == 0)
            projecting = line.find(" sedge_Projector=") != std::string::npos;
        else if (line.rfind("SetViewport ", 0) == 0)
        {
            int x, y, w, h;
            if (std::sscanf(line.c_str(), "SetViewport (%d %d %d %d)", &x, &y, &w, &h) == 4 && h == 1)
                out += "E" + std::to_string(w) + " ";
        }
        else if (line.rfind("DrawBuffers", 0) == 0 && projecting)
            out += "P ";
        else if (line.rfind("DrawBuffers", 0) == 0)
        {
            float m[16] = {};
            std::sscanf(world.c_str(), "SetWorldMatrix (%g %g %g %g %g %g %g %g %g %g %g %g %g %g %g %g)", &m[0], &m[1],
                &m[2], &m[3], &m[4], &m[5], &m[6], &m[7], &m[8], &m[9], &m[10], &m[11], &m[12], &m[13], &m[14], &m[15]);
            const Vector3f view = worldToCamera.MultiplyPoint3(Vector3f(m[12], m[13], m[14]));
            out += "D" + std::to_string(int(std::lround(-view.z * 10.0f))) + " ";
        }
    }
    return out;
}

// The view depths of the draws between two markers, each object once (its first draw).
std::vector<int> DepthsBetween(const std::string& sequence, const char* from, const char* to, bool& found)
{
    std::vector<int> depths;
    const size_t begin = sequence.find(from), end = sequence.find(to);
    found = begin != std::string::npos && end != std::string::npos && begin < end;
    if (!found)
        return depths;
    size_t at = begin;
    while ((at = sequence.find('D', at + 1)) != std::string::npos && at < end)
    {
        const int d = std::atoi(sequence.c_str() + at + 1);
        if (std::find(depths.begin(), depths.end(), d) == depths.end())
            depths.push_back(d);
    }
    return depths;
}

// The forward frame's order on the recording device: the event buffers around
// their queues, opaque objects front to back, transparent ones back to front.
bool CheckForwardLog(GfxDeviceRecording& recording, Scene& scene, const std::string& output, Shader* projectorShader)
{
    scene.AddTransparentQuad();
    scene.AddFarTransparentQuad();
    scene.AddEventMarkers();
    // Near enough to fall in a nearer distance bucket than the others.
    Transform* near = scene.AddMovingCube();
    near->SetPosition(Vector3f(0.3f, 1.2f, -4.6f));
    // A projector at queue 2000 over the near cube alone: a custom-callback node.
    near->GetGameObject().SetLayer(kProjectedLayer);
    scene.AddProjector(projectorShader, near->GetPosition());
    RenderWithPath(recording, scene, 1);
    recording.ClearLog();
    RenderWithPath(recording, scene, 1);
    const std::string sequence = DrawSequence(recording.GetLog(), scene.camera->GetWorldToCameraMatrix());
    scene.RemoveCommandBuffers();
    {
        const std::string path = output + "/forward-log.txt";
        FILE* file = std::fopen(path.c_str(), "w");
        if (file == nullptr)
        {
            ErrorString(FormatText("cannot write %s", path.c_str()));
            return false;
        }
        std::fputs(recording.GetLogText().c_str(), file);
        std::fclose(file);
    }
    std::printf("log sequence: %s\n", sequence.c_str());
    bool opaqueFound = false, transparentFound = false;
    const std::vector<int> opaque = DepthsBetween(sequence, "E10 ", "E11 ", opaqueFound);
    const std::vector<int> transparent = DepthsBetween(sequence, "E16 ", "E17 ", transparentFound);
    const size_t e10 = sequence.find("E10 "), e11 = sequence.find("E11 "), e16 = sequence.find("E16 "),
                 e17 = sequence.find("E17 ");
    const bool events = opaqueFound && transparentFound && e11 < e16 && sequence.find("E10 ", e10 + 1) == std::string::npos &&
                        sequence.find("E17 ", e17 + 1) == std::string::npos;
    // Opaque objects sort front to back by coarse distance (the float's top byte),
    // then by state: the near cube comes first.
    std::vector<uint32_t> buckets;
    for (int d : opaque)
    {
        const float distance = float(d) / 10.0f;
        uint32_t bits;
        std::memcpy(&bits, &distance, 4);
        buckets.push_back(bits >> 24);
    }
    const bool frontToBack = buckets.size() >= 3 && std::is_sorted(buckets.begin(), buckets.end()) &&
                             buckets.front() != buckets.back();
    const bool backToFront = transparent.size() == 2 && transparent[0] > transparent[1];
    // The callback node draws once, inside the opaque window before the queue's objects.
    const size_t projected = sequence.find("P "), firstDraw = sequence.find('D', e10 == std::string::npos ? 0 : e10);
    const bool callbackOnce = projected != std::string::npos && sequence.find("P ", projected + 1) == std::string::npos &&
                              e10 < projected && projected < firstDraw && projected < e11;
    std::printf("log: events 10/11 and 16/17 around their queues: %s\n", events ? "yes" : "no");
    std::printf("log: opaque front to back: %s\n", frontToBack ? "yes" : "no");
    std::printf("log: transparent back to front: %s\n", backToFront ? "yes" : "no");
    std::printf("log: callback node at queue 2000 run once: %s\n", callbackOnce ? "yes" : "no");
    return events && frontToBack && backToFront && callbackOnce;
}

int Usage()
{
    std::fprintf(stderr, "usage: sedge-renderloops [-log | -vulkan] [-workers 0-128] [-shaders folder] [output folder]\n");
    return 2;
}

// The explicit-API device over Vulkan (headless; validation as the environment asks).
GfxDevice* StartVulkan(int width, int height)
{
    SedgeSetMainDisplaySize(width, height);
    SedgeSetPresentImagePathMTL("");
    RegisterGfxDeviceMetal();
    SetGfxThreadingMode(0);
    GfxDevice* device = CreateGfxDeviceForRenderer(kGfxRendererMetal, 0);
    if (device == nullptr)
    {
        std::fprintf(stderr, "could not create the Vulkan device\n");
        return nullptr;
    }
    SetMainGfxDevice(device);
    SetApiGfxDevice(device);
    SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    FinalizeGraphicsCaps(device->GetRenderer());
    // Shaders read this renderer's program slice (the SPIR-V pairs) from their blobs.
    SetShaderBlobRenderer(device->GetRenderer());
    HeadlessTool::UseDevice(device, width, height);
    return device;
}
} // namespace

int main(int argc, char** argv)
{
    std::string output = "renderloops", shaders = "Data/Shaders";
    int workers = 0;
    bool recordLog = false, vulkan = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "-log") == 0)
        {
            recordLog = true;
            continue;
        }
        if (std::strcmp(argv[i], "-vulkan") == 0)
        {
            vulkan = true;
            continue;
        }
        if (std::strcmp(argv[i], "-workers") == 0 && i + 1 < argc)
        {
            if (!HeadlessTool::ParseCount(argv[++i], 0, 128, workers))
                return Usage();
        }
        else if (std::strcmp(argv[i], "-shaders") == 0 && i + 1 < argc)
            shaders = argv[++i];
        else if (argv[i][0] != '-')
            output = argv[i];
        else
            return Usage();
    }

    HeadlessTool::StartEngine(argc, argv, workers, true);

    bool ok = true;
    std::error_code ec;
    std::filesystem::create_directories(output, ec);
    {
        // The built-in resources as the player reads them: shaders and light meshes.
        DataBuilder builder;
        if (!builder.WriteBuiltinResources(shaders, output))
        {
            std::fprintf(stderr, "cannot pack the built-in resources: %s\n", builder.GetError().c_str());
            return 1;
        }
        GetPersistentManager().SetPathRemap("library/sedge default resources",
            (output + "/sedge default resources").c_str());
    }

    // The recording device draws the same shaders' OpenGL ES programs.
    if (recordLog && vulkan)
        return Usage();
    GfxDevice* device = recordLog ? HeadlessTool::StartRecording(kSize, kSize)
                        : vulkan  ? StartVulkan(kSize, kSize)
                                  : HeadlessTool::StartGLES(kSize, kSize, kShellRenderingAPIGLES3, true);
    if (device == nullptr)
        return 1;
    GfxDeviceRecording* recording = recordLog ? static_cast<GfxDeviceRecording*>(device) : nullptr;
    BuiltinResourcesInstance().Initialize();
    BuildGeneratedTextures();

    GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    if (graphics == nullptr)
    {
        graphics = Object::Produce<GraphicsSettings>();
        graphics->Reset();
        graphics->ResetFromContext();
        SetManagerInstance(kGraphicsSettings, graphics);
    }
    graphics->GetBuiltinShaderSettings(kBuiltinShaderDeferred).m_Shader = BuiltinShader("Internal-DeferredShading.shader");
    graphics->GetBuiltinShaderSettings(kBuiltinShaderDeferredReflections).m_Shader =
        BuiltinShader("Internal-DeferredReflections.shader");
    graphics->GetBuiltinShaderSettings(kBuiltinShaderLegacyDeferred).m_Shader =
        BuiltinShader("Internal-PrePassLighting.shader");
    graphics->GetBuiltinShaderSettings(kBuiltinShaderMotionVectors).m_Shader = BuiltinShader("Internal-MotionVectors.shader");
    graphics->GetBuiltinShaderSettings(kBuiltinShaderDepthNormals).m_Shader =
        BuiltinShader("Internal-DepthNormalsTexture.shader");

    // Shadows on, the sun's in two cascades collected per screen pixel.
    std::vector<int32_t> managers;
    int managerSlots[3] = {kBuildSettings, kQualitySettings, kRenderSettings};
    bool madeManager[3] = {false, false, false};
    BuildSettings* build = GetBuildSettings();
    if (build == nullptr)
    {
        build = Object::Produce<BuildSettings>();
        build->Reset();
        SetManagerInstance(kBuildSettings, build);
        managers.push_back(build->GetInstanceID());
        madeManager[0] = true;
    }
    build->hasShadows = true;
    QualitySettings* quality = GetQualitySettingsIfLoaded();
    if (quality == nullptr)
    {
        quality = Object::Produce<QualitySettings>();
        quality->Reset();
        SetManagerInstance(kQualitySettings, quality);
        managers.push_back(quality->GetInstanceID());
        madeManager[1] = true;
    }
    if (!quality->GetLevels().empty())
    {
        QualitySetting& level = quality->GetLevelsForWriting()[size_t(quality->GetCurrentIndex())];
        level.shadows = 2;
        level.shadowCascades = 2;
        level.shadowDistance = 12.0f;
    }
    graphics->GetActiveTierSettings().useCascadedShadowMaps = true;
    // A flat grey ambient, through the objects' spherical harmonics on every path.
    RenderSettings* renderSettings = GetRenderSettings();
    if (renderSettings == nullptr)
    {
        renderSettings = Object::Produce<RenderSettings>();
        renderSettings->Reset();
        SetManagerInstance(kRenderSettings, renderSettings);
        managers.push_back(renderSettings->GetInstanceID());
        madeManager[2] = true;
    }
    // The spot light has no cookie, nor the scene a default one.
    renderSettings->m_SpotCookie = PPtr<Texture2D>();
    renderSettings->m_AmbientMode = RenderSettings::kAmbientCustom;
    renderSettings->m_AmbientProbe.SetZero();
    renderSettings->m_AmbientProbe.AddAmbient(ColorRGBAf(0.2f, 0.2f, 0.2f, 1.0f));
    renderSettings->UpdateAmbientProbe();
    graphics->GetBuiltinShaderSettings(kBuiltinShaderScreenSpaceShadows).m_Shader =
        BuiltinShader("Internal-ScreenSpaceShadows.shader");

    Scene scene;
    if (!scene.Build())
    {
        std::fprintf(stderr, "the scene's shaders are missing from the built-in resources\n");
        ok = false;
    }
    HeadlessTool::Objects packed;
    if (ok && recording != nullptr)
    {
        Shader* projector = PackProjectorShader(packed, output);
        ok = projector != nullptr && CheckForwardLog(*recording, scene, output, projector);
    }
    else if (ok)
    {
        const std::vector<uint8_t> forward = RenderWithPath(*device, scene, 1);
        const std::vector<uint8_t> deferred = RenderWithPath(*device, scene, 3);
        const std::vector<uint8_t> prepass = RenderWithPath(*device, scene, 2);
        scene.AddTransparentQuad();
        const std::vector<uint8_t> transparent = RenderWithPath(*device, scene, 1);
        scene.AddTintCommandBuffer();
        const std::vector<uint8_t> tinted = RenderWithPath(*device, scene, 1);
        scene.RemoveCommandBuffers();
        RenderTexture* second = scene.MakeTarget();
        const std::vector<uint8_t> effect = second != nullptr ? RenderWithEffect(*device, scene, second) : std::vector<uint8_t>();
        const std::vector<uint8_t> withQuad = RenderWithPath(*device, scene, 1);
        std::vector<uint8_t> depth, depthNormals, deferredDepthNormals, prepassDepthNormals;
        if (second != nullptr)
        {
            scene.AddDepthCopy(second);
            scene.camera->SetDepthTextureMode(Camera::kDepthTextureDepth);
            RenderWithPath(*device, scene, 1);
            depth = ReadTarget(*device, second);
            // Shown as the OpenGL ES device stores it: 0 near, 1 far.
            if (GetGraphicsCaps().usesReverseZ)
                for (size_t i = 0; i < depth.size(); ++i)
                    depth[i] = i % 4 == 3 ? depth[i] : uint8_t(255 - depth[i]);
            scene.camera->SetDepthTextureMode(0);
            scene.RemoveCommandBuffers();
            depthNormals = RenderDepthNormals(*device, scene, 1, second);
            deferredDepthNormals = RenderDepthNormals(*device, scene, 3, second);
            prepassDepthNormals = RenderDepthNormals(*device, scene, 2, second);
        }
        // The crown and a card of the board game, as sprites.
        scene.AddSprite(Vector3f(-0.9f, 1.4f, -0.5f), 45.0f, Vector2f(0.5f, 0.5f), ColorRGBAf(1, 0.85f, 0.1f, 1), 1);
        scene.AddSprite(Vector3f(1.3f, 1.3f, -0.5f), -10.0f, Vector2f(0.6f, 0.9f), ColorRGBAf(0.2f, 0.4f, 1, 1), 0);
        const std::vector<uint8_t> sprites = RenderWithPath(*device, scene, 1);
        Transform* mover = scene.AddMovingCube();
        scene.camera->SetDepthTextureMode(Camera::kDepthTextureDepth | Camera::kDepthTextureMotionVectors);
        RenderWithPath(*device, scene, 1);
        mover->SetPosition(mover->GetPosition() + Vector3f(0.4f, 0.3f, 0.0f));
        RenderWithPath(*device, scene, 1);
        scene.camera->SetDepthTextureMode(0);
        const std::vector<uint8_t> motion = second != nullptr ? ReadMotionVectors(*device, scene, second) : std::vector<uint8_t>();
        // The camera's own motion, rebuilt from depth: the camera moved left and down.
        Transform* eye = scene.camera->GetGameObject().QueryTransform();
        const Vector3f eyeAt = eye->GetPosition();
        scene.camera->SetDepthTextureMode(Camera::kDepthTextureDepth | Camera::kDepthTextureMotionVectors);
        RenderWithPath(*device, scene, 1);
        eye->SetPosition(eyeAt + Vector3f(-0.15f, -0.1f, 0.0f));
        RenderWithPath(*device, scene, 1);
        scene.camera->SetDepthTextureMode(0);
        const std::vector<uint8_t> cameraMotion =
            second != nullptr ? ReadMotionVectors(*device, scene, second) : std::vector<uint8_t>();
        eye->SetPosition(eyeAt);
        ok = second != nullptr && Write(output, "effect.png", effect) && Write(output, "depth.png", depth) &&
             Write(output, "depthnormals.png", depthNormals) && Write(output, "sprites.png", sprites) &&
             Write(output, "motion.png", motion) && Write(output, "motion-camera.png", cameraMotion);
        ok = SameWithin("deferred depth-normals against forward", WithoutFineDepth(deferredDepthNormals),
                 WithoutFineDepth(depthNormals), kPathTolerance) && ok;
        ok = SameWithin("pre-pass depth-normals against forward", WithoutFineDepth(prepassDepthNormals),
                 WithoutFineDepth(depthNormals), kPathTolerance) && ok;
        ok = RenderSplashFrames(*device, scene, output) && ok;
        ok = Write(output, "forward.png", forward) && Write(output, "deferred.png", deferred) &&
             Write(output, "prepass.png", prepass) && Write(output, "transparent.png", transparent) &&
             Write(output, "tinted.png", tinted) && ok;
        ok = SameWithin("effect against forward mirrored", effect, MirroredInX(withQuad), 0) && ok;
        ok = SameWithin("deferred against forward", deferred, forward, kPathTolerance) && ok;
        ok = SameWithin("pre-pass against forward", prepass, forward, kPathTolerance) && ok;
    }
    scene.Destroy();
    packed.Destroy();
    for (int i = 0; i < 3; ++i)
        if (madeManager[i])
            SetManagerInstance(managerSlots[i], nullptr);
    for (int32_t id : managers)
        if (Object* o = Object::IDToPointer(id))
            DestroyObjectImmediate(o);
    ReleaseDeferredShadingMaterials();
    ReleaseLightPrePassMaterial();
    ForgetLightMeshes();
    Material::ReleaseEmptySlotMaterial();
    // What the player's unload destroys before its device goes.
    DestroyGeneratedTextures();
    ok = HeadlessTool::StopEngine() && ok;
    if (vulkan)
    {
        SedgeReleaseMetalDevice();
        if (SedgeMetalValidationErrorCount() > 0)
        {
            std::printf("%d Vulkan validation errors\n", SedgeMetalValidationErrorCount());
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
