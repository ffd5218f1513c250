#pragma once
// A scene of packed shaders on the OpenGL ES device: the device and its texture
// scope, the generated textures, the objects a test made (destroyed last made
// first with the scene) and a unit quad with UVs over [0, 1].
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/Tests/GLESSceneTestSupport.h"
#include "Runtime/Graphics/Tests/MadeObjects.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Tests/GeneratedTexturesTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"

namespace packedtest
{
struct GLESScene : MadeObjects
{
    glestest::DeviceFixture fixture;
    texturetest::ScenarioScope* scope = nullptr;

    explicit GLESScene(int32_t size = 64) : fixture(kShellRenderingAPIGLES32, size, size)
    {
        gameobject_test::EnsureEngine();
        if (fixture.device == nullptr)
            return;
        scope = new texturetest::ScenarioScope(fixture.device);
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
        BuildGeneratedTextures();
    }
    ~GLESScene()
    {
        if (scope == nullptr)
            return;
        DestroyAll();
        texturetest::DestroyGeneratedTextures();
        SetShaderBlobRenderer(kGfxRendererNull);
        delete scope;
    }
    // The quad spans [-half, half] in x and y, facing -z.
    Mesh* Quad(float half)
    {
        Mesh* quad = Keep(Object::Produce<Mesh>());
        quad->Reset();
        const Vector3f positions[4] = {{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
        const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        quad->SetVertices(positions, 4);
        quad->SetUv(0, uvs, 2, 4);
        const uint32_t triangles[6] = {0, 2, 1, 0, 3, 2};
        quad->SetIndices(triangles, 6, 0, kPrimitiveTriangles, true, 0);
        quad->AwakeFromLoad(kDefaultAwakeFromLoad);
        return quad;
    }
};
} // namespace packedtest
