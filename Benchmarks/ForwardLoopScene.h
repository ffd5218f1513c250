#pragma once
// The scene the forward-loop benchmarks draw, on whichever device: 5,000 small lit
// cubes with 4 materials on a grid, an orthographic camera into a 256 x 256 target
// and one directional light, with the engine started on the device.
#include <utility>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ReadbackPixels.h"
#include "Runtime/GfxDevice/RenderTextureMap.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramManager.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTags.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Transform/Transform.h"

namespace forward_loop_scene
{
constexpr int kCubes = 5000;
constexpr int kMaterials = 4;
constexpr int kSide = 256;

// A cube of half extent 1 with outward normals: 24 vertices, 36 indices.
inline void CubeGeometry(std::vector<Vector3f>& positions, std::vector<Vector3f>& normals, std::vector<uint16_t>& indices)
{
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-1.0f, 1.0f})
        {
            Vector3f n(0, 0, 0), u(0, 0, 0), v(0, 0, 0);
            n[axis] = side;
            u[(axis + 1) % 3] = 1.0f;
            v[(axis + 2) % 3] = 1.0f;
            const uint16_t base = uint16_t(positions.size());
            for (const auto& c : {std::pair(-1.0f, -1.0f), std::pair(1.0f, -1.0f), std::pair(1.0f, 1.0f), std::pair(-1.0f, 1.0f)})
            {
                positions.push_back(n + u * c.first + v * c.second);
                normals.push_back(n);
            }
            const uint16_t outward[6] = {0, 1, 2, 0, 2, 3}, inward[6] = {0, 2, 1, 0, 3, 2};
            for (uint16_t k : side > 0 ? outward : inward)
                indices.push_back(uint16_t(base + k));
        }
}

inline const ColorRGBAf kColors[kMaterials] = {{0.9f, 0.2f, 0.2f, 1}, {0.2f, 0.9f, 0.2f, 1}, {0.2f, 0.2f, 0.9f, 1}, {0.9f, 0.9f, 0.2f, 1}};

// Cube i: a 0.1-unit cube on a 100 x 50 grid facing the camera, material i % 4.
inline Vector3f CubePosition(int i) { return Vector3f(float(i % 100) * 0.2f - 10.0f, float(i / 100) * 0.2f - 5.0f, 0.0f); }
constexpr float kCubeScale = 0.05f;

// The lit shader both benchmarks draw with: one forward-base pass (back faces
// culled, depth test and write) whose stages are the one program entry given,
// stored for the compiler platform and read back as the player reads shaders.
inline Shader* LitShaderFromEntry(const dynamic_array<uint8_t>& entry, int32_t compilerPlatform, int32_t culling = kCullBack)
{
    Shader* source = Object::Produce<Shader>();
    SerializedShader& parsed = *source->GetParsedForm();
    parsed.m_Name = "Bench/Lit";
    SerializedProperty color;
    color.m_Name = "_Color";
    color.m_Type = 0;
    for (float& v : color.m_DefValue)
        v = 1.0f;
    parsed.m_PropInfo.m_Props.push_back(color);
    SerializedSubShader sub;
    SerializedPass pass;
    pass.m_State.culling.val = float(culling);
    pass.m_State.zTest.val = kFuncLEqual;
    pass.m_State.zWrite.val = 1;
    pass.m_State.m_Tags.tags = ShaderTagMap{{ShaderTags::kLightMode, ShaderTags::kLightModeValueIDs[kPassForwardBase]}};
    pass.m_ProgramMask = (1u << kProgramSlotVertex) | (1u << kProgramSlotFragment);
    for (int slot : {int(kProgramSlotVertex), int(kProgramSlotFragment)})
    {
        SerializedSubProgram stage;
        stage.m_BlobIndex = 0;
        stage.m_GpuProgramType = kShaderGpuProgramGLES3;
        pass.m_Programs[slot].m_SubPrograms.push_back(stage);
    }
    sub.m_Passes.push_back(pass);
    parsed.m_SubShaders.push_back(sub);
    const dynamic_array<uint8_t>* entries[] = {&entry};
    dynamic_array<uint8_t> slice(kMemTempAlloc);
    BuildShaderProgramSlice(entries, 1, slice);
    ShaderProgramSlices slices;
    AppendShaderProgramSlice(slices, compilerPlatform, slice);
    source->SetProgramSlicesForWrite(slices);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    source->WriteBinary(writer);
    DestroyObjectImmediate(source);
    Shader* shader = Object::Produce<Shader>();
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    shader->ReadBinary(reader);
    shader->RebuildAfterReload();
    shader->AwakeFromLoad(kDidLoadThreaded);
    return shader;
}

struct Scene
{
    Camera* camera = nullptr;
    RenderTexture* target = nullptr;
    Transform* sun = nullptr;
};

// Starts the engine on the device, with the shader blobs of `blobRenderer`, its
// settings without dynamic batching or shadows.
inline void StartEngine(GfxDevice& device, int32_t blobRenderer)
{
    InitializeEngineNoGraphics();
    InitializeEngineGraphics();
    SetTextureGfxDevice(&device);
    RenderTextureMap::Create();
    CreateRenderBufferManager();
    SetShaderBlobRenderer(blobRenderer);
    BuildGeneratedTextures();
    BuildSettings* build = Object::Produce<BuildSettings>();
    QualitySettings* quality = Object::Produce<QualitySettings>();
    GraphicsSettings* graphics = Object::Produce<GraphicsSettings>();
    for (Object* o : {static_cast<Object*>(build), static_cast<Object*>(quality), static_cast<Object*>(graphics)})
        o->Reset();
    build->enableDynamicBatching = false;
    SetManagerInstance(kBuildSettings, build);
    SetManagerInstance(kQualitySettings, quality);
    SetManagerInstance(kGraphicsSettings, graphics);
    if (!quality->GetLevels().empty())
        quality->GetLevelsForWriting()[size_t(quality->GetCurrentIndex())].shadows = 0;
}

// A kSide x kSide target and an orthographic camera at z = -10 rendering into it
// on the forward path, over a black clear.
inline void MakeCamera(Scene& scene)
{
    scene.target = Object::Produce<RenderTexture>();
    scene.target->Reset();
    scene.target->SetWidth(kSide);
    scene.target->SetHeight(kSide);
    scene.target->SetColorFormat(8);
    scene.target->SetDepthFormat(2);
    scene.target->Create();
    const char* eyeComponents[] = {"Transform", "Camera"};
    GameObject& eye = CreateGameObject("Eye", eyeComponents, 2);
    eye.QueryTransform()->SetPosition(Vector3f(0, 0, -10));
    scene.camera = eye.QueryComponent<Camera>();
    Camera& camera = *scene.camera;
    camera.SetEnabled(false);
    camera.SetOrthographic(true);
    camera.SetOrthographicSize(5.5f);
    camera.SetNear(1.0f);
    camera.SetFar(20.0f);
    camera.SetRenderingPath(1);
    camera.SetClearFlags(Camera::kSolidColor);
    camera.SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));
    camera.SetTargetTexture(scene.target);
    camera.SetEnabled(true);
}

// Starts the engine and builds the scene; the lit shader comes from `loadShader`
// once the engine runs.
inline void BuildScene(GfxDevice& device, int32_t blobRenderer, Shader* (*loadShader)(), Scene& scene)
{
    StartEngine(device, blobRenderer);
    Shader* shader = loadShader();
    Material* materials[kMaterials];
    for (int m = 0; m < kMaterials; ++m)
    {
        materials[m] = Material::CreateMaterial(shader, 0);
        materials[m]->SetColor(FastPropertyName("_Color"), kColors[m]);
    }
    std::vector<Vector3f> positions, normals;
    std::vector<uint16_t> indices16;
    CubeGeometry(positions, normals, indices16);
    std::vector<uint32_t> indices(indices16.begin(), indices16.end());
    Mesh* mesh = Object::Produce<Mesh>();
    mesh->Reset();
    mesh->SetVertices(positions.data(), positions.size());
    mesh->SetNormals(normals.data(), normals.size());
    mesh->SetIndices(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, true, 0);
    mesh->AwakeFromLoad(kDefaultAwakeFromLoad);
    for (int i = 0; i < kCubes; ++i)
    {
        const char* components[] = {"MeshFilter", "MeshRenderer"};
        GameObject& go = CreateGameObject("Cube", components, 2);
        go.QueryTransform()->SetPosition(CubePosition(i));
        go.QueryTransform()->SetLocalScale(Vector3f(kCubeScale, kCubeScale, kCubeScale));
        go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
        MeshRenderer& renderer = *go.QueryComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterial(materials[i % kMaterials]->GetInstanceID(), 0);
    }
    MakeCamera(scene);
    const char* sunComponents[] = {"Transform", "Light"};
    GameObject& sun = CreateGameObject("Sun", sunComponents, 2);
    sun.QueryTransform()->SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.5f));
    Light& light = *sun.QueryComponent<Light>();
    light.SetType(kLightDirectional);
    light.SetColor(ColorRGBAf(1, 1, 1, 1));
    light.SetIntensity(1.0f);
    scene.sun = sun.QueryTransform();
}
// Pixels (RGBA rows) that are not the black clear.
inline int CountLitPixels(const std::vector<uint8_t>& pixels)
{
    int lit = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        lit += (pixels[i] | pixels[i + 1] | pixels[i + 2]) != 0 ? 1 : 0;
    return lit;
}

// The lit pixels of the target, read back through the device: the frame must
// show what it drew (and both sides of a comparison the same picture).
inline int CountLitPixels(GfxDevice& device, RenderTexture* target)
{
    RenderTexture::SetActive(target);
    const std::vector<uint8_t> pixels = ReadbackRGBA32(device, kSide, kSide);
    RenderTexture::SetActive(nullptr);
    return CountLitPixels(pixels);
}
} // namespace forward_loop_scene
