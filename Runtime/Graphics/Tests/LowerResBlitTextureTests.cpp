// The screen manager's lower-resolution blit texture: one object made on the
// first request, sized and bound by the platform layer, its ID's entry dropped
// when it is destroyed.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/GfxResourceIDMap.h"
#include "Runtime/Graphics/LowerResBlitTexture.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

namespace
{
struct LowerResBlitTextureTest : texturetest::TextureDeviceTest
{
    ScreenManagerIPhone screen;
    LowerResBlitTexture* Request()
    {
        LowerResBlitTexture* texture = screen.GetLowerResBlitTexture();
        created.push_back(texture->GetInstanceID());
        return texture;
    }
};

TEST_F(LowerResBlitTextureTest, TheScreenManagerMakesOneTextureOnItsFirstRequest)
{
    LowerResBlitTexture* texture = Request();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture, screen.GetLowerResBlitTexture());
    EXPECT_EQ(texture->GetTypeRecord(), LowerResBlitTexture::GetTypeStatic());
    EXPECT_EQ(Object::IDToPointer(texture->GetInstanceID()), texture);
    EXPECT_EQ(texture->GetHideFlags(), 61);
    EXPECT_EQ(texture->GetDimension(), kTexDim2D);
    // Nothing is bound before the platform layer's first write.
    EXPECT_EQ(texture->GetDataWidth(), 0);
    EXPECT_EQ(texture->GetDataHeight(), 0);
    EXPECT_EQ(texture->GetTextureID(), 0u);

    // A texture of its own class made afterwards is not the screen's.
    ScreenManagerIPhone other;
    LowerResBlitTexture* second = other.GetLowerResBlitTexture();
    created.push_back(second->GetInstanceID());
    EXPECT_NE(second, texture);
    EXPECT_EQ(screen.GetLowerResBlitTexture(), texture);
}

TEST_F(LowerResBlitTextureTest, ThePlatformBindingSizesItAndItsDestructionDropsTheEntry)
{
    struct Case
    {
        int32_t width, height;
        bool flip;
    };
    const Case cases[] = {{320, 200, false}, {585, 1266, true}};
    LowerResBlitTexture* texture = Request();
    int nativeA = 0, nativeB = 0;
    void* natives[] = {&nativeA, &nativeB};
    for (int i = 0; i < 2; ++i)
    {
        const Case& c = cases[i];
        texture->BindPlatformTexture(natives[i], c.width, c.height, c.flip);
        EXPECT_EQ(texture->GetDataWidth(), c.width);
        EXPECT_EQ(texture->GetDataHeight(), c.height);
        EXPECT_FLOAT_EQ(texture->GetTexelSize().x, 1.0f / float(c.width));
        EXPECT_FLOAT_EQ(texture->GetTexelSize().y, (c.flip ? -1.0f : 1.0f) / float(c.height));
        ASSERT_NE(texture->GetTextureID(), 0u);
        EXPECT_EQ(GetTextureIDMap().GetResource(texture->GetTextureID()), natives[i]);
    }
    // The platform keeps its texture through the master-limit unload and upload.
    texture->UnloadFromGfxDevice(true);
    texture->UploadToGfxDevice();
    const TextureID id = texture->GetTextureID();
    EXPECT_EQ(GetTextureIDMap().GetResource(id), &nativeB);

    Destroy(texture->GetInstanceID());
    EXPECT_EQ(GetTextureIDMap().GetResource(id), nullptr);
    // A later request makes a new one rather than handing out the destroyed object.
    LowerResBlitTexture* again = Request();
    EXPECT_NE(Object::IDToPointer(again->GetInstanceID()), nullptr);
    EXPECT_EQ(again->GetTextureID(), 0u);
}
} // namespace
