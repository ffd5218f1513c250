// The hidden cube filter shaders, packed into the built-in resources, blending
// two cubemaps face by face on the OpenGL ES device.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/CameraCubemap.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/GfxDevice/RenderTextureMap.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/DataBuilder/DataBuilder.h"

namespace
{
// Blends a red and a blue cubemap into a third and checks the mix on all six faces. Helpers create
// the 8 by 8 targets, clear them face by face and list the live materials. The test keeps the
// instance IDs of what it creates, reads the faces into memory, takes the graphics state down in
// reverse order and only then checks the pixels.
RenderTexture* CubeTarget(std::vector<int32_t>& made)
{
    RenderTexture* texture = Object::Produce<RenderTexture>();
    made.push_back(texture->GetInstanceID());
    texture->Reset();
    texture->SetWidth(8);
    texture->SetHeight(8);
    texture->SetColorFormat(8);
    texture->SetDimension(kTexDimCube);
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(texture->Create());
    return texture;
}

// Returns IDs, not pointers, so lists taken at two moments can be compared even if a material has
// gone in between.
std::vector<int32_t> MaterialIDs()
{
    dynamic_array<Object*> materials(kMemTempAlloc);
    Object::CollectObjectsOfType(Material::GetTypeStatic(), materials, false);
    std::vector<int32_t> ids;
    for (Object* material : materials)
        ids.push_back(material->GetInstanceID());
    return ids;
}

void ClearFaces(GfxDevice& device, RenderTexture* texture, float r, float g, float b)
{
    const float color[4] = {r, g, b, 1.0f};
    for (int face = 0; face < 6; ++face)
    {
        // Clear acts on the active target, so each face has to be made active in turn.
        RenderTexture::SetActive(texture, 0, face);
        device.Clear(kGfxClearColor, color, 1.0f, 0);
    }
}
} // namespace

TEST(CubeFilterShaders, BlendMixesTwoCubemapsOnEveryFace)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder() + "/cube-filters";
    {
        DataBuilder builder;
        ASSERT_TRUE(builder.WriteBuiltinResources(SEDGE_SOURCE_DIR "/Data/Shaders", folder)) << builder.GetError();
    }
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32);
    ASSERT_NE(nullptr, fixture.device);
    GetPersistentManager().SetPathRemap("library/sedge default resources", (folder + "/sedge default resources").c_str());
    BuiltinResourcesInstance().Initialize();
    ForgetCubemapFilterMaterials();
    std::vector<std::vector<uint8_t>> faces;
    // Declared outside the block with the faces, so the result is asserted after cleanup; a
    // failing ASSERT inside would return and skip it.
    bool blended = false;
    {
        // The texture device, the map and the buffer manager must exist before the first render
        // texture is created.
        SetTextureGfxDevice(fixture.device);
        RenderTextureMap::Create();
        CreateRenderBufferManager();
        std::vector<int32_t> made;
        GfxDevice& device = *fixture.device;
        device.BeginFrame();
        RenderTexture* red = CubeTarget(made);
        RenderTexture* blue = CubeTarget(made);
        RenderTexture* out = CubeTarget(made);
        ClearFaces(device, red, 1, 0, 0);
        ClearFaces(device, blue, 0, 0, 1);
        // Green appears in neither source, so a face the blend misses fails the zero check on the
        // green channel.
        ClearFaces(device, out, 0, 1, 0);
        // Taken just before the blend, so materials that appear later can be told apart as the
        // filter's.
        const std::vector<int32_t> materialsBefore = MaterialIDs();
        blended = BlendCubemap(red, blue, out, 0.25f);
        for (int face = 0; face < 6; ++face)
        {
            RenderTexture::SetActive(out, 0, face);
            faces.push_back(glestest::ReadPixels(device, 8, 8));
        }
        RenderTexture::SetActive(nullptr);
        device.EndFrame();
        // The filter materials are cached for the engine's life; here the test owns them.
        for (int32_t id : MaterialIDs())
            if (std::find(materialsBefore.begin(), materialsBefore.end(), id) == materialsBefore.end())
                made.push_back(id);
        // The cache is dropped before its materials are destroyed, so it keeps no reference to
        // dead objects.
        ForgetCubemapFilterMaterials();
        // Looking each ID up again skips objects that are already gone.
        for (int32_t id : made)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectImmediate(o);
        GetRenderBufferManager()->CleanupAll();
        DestroyRenderBufferManager();
        RenderTextureMap::Destroy();
        SetTextureGfxDevice(nullptr);
    }
    BuiltinResourcesInstance().UnloadAll();
    ASSERT_TRUE(blended);
    for (int face = 0; face < 6; ++face)
        for (int y = 0; y < 8; y += 3)
            for (int x = 0; x < 8; x += 3)
            {
                // Four bytes per pixel in rows of 8. With weight 0.25, red is 0.75 * 255 = 191.25
                // and blue 0.25 * 255 = 63.75, hence 191 and 64 within 2.
                const uint8_t* c = &faces[size_t(face)][size_t(y * 8 + x) * 4];
                EXPECT_NEAR(c[0], 191, 2) << "face " << face << " " << x << "," << y;
                EXPECT_EQ(c[1], 0) << "face " << face;
                EXPECT_NEAR(c[2], 64, 2) << "face " << face;
            }
}
