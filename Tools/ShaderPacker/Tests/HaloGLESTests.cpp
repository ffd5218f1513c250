// The packed halo shader drawing halos on the OpenGL ES device: one strip of
// two halos, added onto the cleared frame in their colours, nothing around them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/RenderTargetScenario.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/ShaderPacker/ShaderPacker.h"

// The shader is packed, written to bytes and loaded again, then given to a new halo manager with
// two halos at mirrored places. One frame is drawn and read back, and single pixels are compared.
// The global manager, shader blob renderer and texture device are changed on the way, so the end
// of the test puts a new manager in place and sets the other two back to null.
TEST(HaloGLES, PackedHaloShaderAddsTheHalosOntoTheFrame)
{
    gameobject_test::EnsureEngine();
    const int32_t size = rendertargetscenario::kSize;
    glestest::ConsoleCapture console;
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32, size, size);
    ASSERT_NE(nullptr, fixture.device);
    GfxDevice& device = *fixture.device;
    SetTextureGfxDevice(&device);
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);

    // Packed, stored and read back as the player loads it.
    Shader* packed = Object::Produce<Shader>();
    std::string error;
    ASSERT_TRUE(PackShaderFile(SEDGE_SOURCE_DIR "/Data/Shaders/Internal-Halo.shader", *packed, error)) << error;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    packed->WriteBinary(writer);
    // The first object is gone before the read, so whatever the second shader holds must have come
    // through the bytes.
    DestroyObjectImmediate(packed);
    Shader* shader = Object::Produce<Shader>();
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    shader->ReadBinary(reader);
    shader->RebuildAfterReload();
    shader->AwakeFromLoad(kDidLoadThreaded);
    ASSERT_TRUE(shader->IsSupported()) << glestest::Console();

    // A fresh manager in place of the engine's, which may hold other tests' halos.
    DestroyHaloManager();
    // The reference below is taken only after this call, since one taken earlier would refer to
    // the destroyed manager.
    CreateHaloManager();
    HaloManager& halos = GetHaloManager();
    halos.SetHaloShader(shader);
    std::vector<int32_t> objects;
    auto addHalo = [&](const Vector3f& p, ColorRGBA32 color) {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject("Halo", components, 1);
        // The instance ID is kept rather than the pointer, so the cleanup can look the object up
        // and pass over one that no longer exists.
        objects.push_back(go.GetInstanceID());
        go.QueryTransform()->SetPosition(p);
        const int32_t handle = halos.AddHalo(0);
        halos.UpdateHalo(handle, go.QueryTransform(), color, 1, nullptr, 1.0f);
    };
    // Left: red, right: green, both 5 units in front of a 90-degree camera.
    addHalo(Vector3f(-2.5f, 0, -5), ColorRGBA32(255, 0, 0, 255));
    // At 90 degrees the view is as wide to each side as it is deep, so at depth 5 it reaches from
    // -5 to 5. With a size of 64, x = 2.5 lands in column 48 and x = -2.5 in column 16.
    addHalo(Vector3f(2.5f, 0, -5), ColorRGBA32(0, 255, 0, 255));

    std::vector<uint8_t> pixels;
    {
        drawtest::BeginDisplayFrame(device, size);
        Matrix4x4f projection;
        projection.SetPerspective(90.0f, 1.0f, 0.3f, 100.0f);
        device.SetProjectionMatrix(projection);
        device.SetViewMatrix(Matrix4x4f::identity);
        HaloCameraInfo camera;
        ShaderPassContext context(kMemTempAlloc);
        EXPECT_EQ(1, halos.RenderHalos(device, &camera, context, Matrix4x4f::identity));
        // The pixels are read before EndFrame, while the frame is still open, into a vector that
        // outlives this block.
        pixels = rendertargetscenario::ReadBack(device, "halos").rgba;
        device.EndFrame();
    }
    drawtest::SavePNG("14-halos.png", pixels, size);
    // Halo centres at x = (+-2.5 / 5 + 1) / 2 of the width, the middle row.
    const int left = size / 4, right = size * 3 / 4, middle = size / 2;
    // The two black points show that the halos neither meet in the middle nor reach the edge row
    // above or below the left one.
    drawtest::ExpectPixels(pixels, size, {
        {left, middle, 255, 0, 0},
        {right, middle, 0, 255, 0},
        {middle, middle, 0, 0, 0},
        {left, size - 2, 0, 0, 0},
    });

    // The material is fetched through the manager, so this has to come before the manager is
    // destroyed. The objects follow the manager, which was handed their transforms, and the shader
    // goes last.
    if (Material* material = halos.GetHaloMaterial())
        DestroyObjectImmediate(material);
    DestroyHaloManager();
    for (int32_t id : objects)
        if (Object* o = Object::IDToPointer(id))
            DestroyObjectImmediate(o);
    CreateHaloManager();
    DestroyObjectImmediate(shader);
    SetShaderBlobRenderer(kGfxRendererNull);
    SetTextureGfxDevice(nullptr);
}
