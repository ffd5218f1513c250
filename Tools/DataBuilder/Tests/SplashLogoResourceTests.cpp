// The engine's splash logo as the data builder writes it into the built-in
// resources: the sprite loads by name, points at its texture, and the texture
// holds the three shaded faces of the cube on a transparent ground.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"
#include "Tools/DataBuilder/DataBuilder.h"

namespace
{
struct SplashLogoResourceTest : EngineObjectTest
{
};

TEST_F(SplashLogoResourceTest, TheSpriteAndItsCubeLoadByName)
{
    static TestFolder scratch;
    const std::string folder = scratch.Path() + "/sedge-builtin-splash";
    DataBuilder builder;
    ASSERT_TRUE(builder.WriteBuiltinResources(std::string(SEDGE_SOURCE_DIR) + "/Data/Shaders/", folder))
        << builder.GetError();
    GetPersistentManager().SetPathRemap("library/sedge default resources", (folder + "/sedge default resources").c_str());
    BuiltinResourcesInstance().Initialize();

    Sprite* sprite =
        dynamic_cast<Sprite*>(BuiltinResourcesInstance().GetResource(Sprite::GetTypeStatic(), "SedgeSplash-cube.png"));
    ASSERT_NE(nullptr, sprite);
    Texture2D* texture = sprite->GetRenderData().texture;
    ASSERT_NE(nullptr, texture) << "the sprite keeps its texture through the file";
    EXPECT_EQ(texture, BuiltinResourcesInstance().GetResource(Texture2D::GetTypeStatic(), "SedgeSplash-cube.png"));
    ASSERT_EQ(64, texture->GetDataWidth());
    struct Probe
    {
        int32_t x, y;
        uint8_t shade, alpha;
    } probes[] = {
        {32, 50, 250, 255},  // top face
        {18, 26, 190, 255},  // left face
        {46, 26, 130, 255},  // right face
        {1, 1, 0, 0},        // the corner outside the cube
    };
    ColorRGBA32 pixel;
    for (const Probe& p : probes)
    {
        ASSERT_TRUE(texture->GetPixels32Rect(p.x, p.y, 1, 1, 0, &pixel));
        EXPECT_EQ(p.shade, pixel.r) << p.x << "," << p.y;
        EXPECT_EQ(p.alpha, pixel.a) << p.x << "," << p.y;
    }
}
} // namespace
