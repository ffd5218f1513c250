// Texture copies and conversion on the recording device: the checks, the CPU
// copies kept in step, and the device calls issued.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/RenderTextureMap.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureCopy.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
// Runs CopyTexture and ConvertTexture against a recording device and checks three results: the
// return value, the console message and the logged device calls. The fixture sets up the global
// state these functions use, and each test makes small 8 x 8 textures with known fill bytes. A
// successful copy must show both in the destination's CPU bytes and as one logged call. A refused
// copy must return false and name its reason. Log and console accumulate, so tests clear them
// before a check that earlier output could satisfy.
struct TextureCopyTest : texturetest::TextureDeviceTest
{
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        FillRecordingDeviceCaps(GetGraphicsCaps());
        RenderTextureMap::Create();
        CreateRenderBufferManager();
    }
    // The blit hook, render buffer manager, texture map and caps are global, so whatever stays set
    // here would leak into the next test. Pooled textures are cleaned up and the remaining render
    // textures released while the map and the device still exist.
    void TearDown() override
    {
        SetTextureConvertBlit(nullptr);
        GetRenderBufferManager()->CleanupAll();
        // Looks objects up by ID because a recorded one may already be gone; the cast then yields
        // null and is skipped.
        for (int32_t id : created)
            if (auto* rt = dynamic_cast<RenderTexture*>(Object::IDToPointer(id)))
                rt->Release();
        RenderTextureMap::Destroy();
        TextureDeviceTest::TearDown();
        GetGraphicsCaps().Reset();
    }
    // A readable, uploaded texture whose level 0 is filled with `value`.
    Texture2D* MakeTexture(int32_t size, int32_t format, bool mips, uint8_t value)
    {
        Texture2D* t = Make<Texture2D>();
        EXPECT_TRUE(t->CreatePixelStorage(size, size, format, mips ? uint32_t(Texture2D::kMipChain) : 0u, 1, 0));
        // The fill starts at level 0 and covers GetImageByteSize bytes. LevelAndRegionCopies needs
        // it to reach level 1, whose texels must be nonzero there.
        std::memset(t->GetWritableImageData(0), value, t->GetImageByteSize());
        t->UploadToDevice(*device);
        return t;
    }
};

TEST_F(TextureCopyTest, WholeCopyChecksAndKeepsCPUDataInStep)
{
    Texture2D* a = MakeTexture(8, kTexFormatRGBA32, true, 7);
    Texture2D* b = MakeTexture(8, kTexFormatRGBA32, true, 0);
    Texture2D* noMips = MakeTexture(8, kTexFormatRGBA32, false, 0);
    device->ClearLog();
    EXPECT_TRUE(CopyTexture(a, b));
    EXPECT_EQ(7, b->GetWritableImageData(0)[0]);
    EXPECT_EQ(1u, Lines("CopyTexture").size());

    struct Case
    {
        Texture* src;
        Texture* dst;
        const char* message;
    };
    // An 8 x 8 chain has 4 levels (8, 4, 2, 1), hence "src 4 dst 1" against the texture without
    // mips.
    const Case cases[] = {
        {nullptr, b, "called with null source texture"},
        {a, nullptr, "called with null destination texture"},
        {a, a, "identical source and destination texture."},
        {a, noMips, "mismatching mip counts (src 4 dst 1)"},
    };
    for (const Case& c : cases)
    {
        console.Clear();
        EXPECT_FALSE(CopyTexture(c.src, c.dst)) << c.message;
        EXPECT_TRUE(console.Contains(c.message)) << c.message;
    }
    // Equal mips but different data sizes: no GPU copy either.
    Texture2D* other = MakeTexture(8, kTexFormatRGB565, true, 0);
    // Both chains have 4 levels, but RGB565 takes 2 bytes a texel against 4, so level 0 alone is
    // 128 bytes against 256.
    device->ClearLog();
    EXPECT_FALSE(CopyTexture(a, other));
    EXPECT_TRUE(console.Contains("mismatching texture data sizes"));
    EXPECT_TRUE(Lines("CopyTexture").empty());
}

TEST_F(TextureCopyTest, LevelAndRegionCopies)
{
    Texture2D* a = MakeTexture(8, kTexFormatRGBA32, true, 9);
    Texture2D* b = MakeTexture(8, kTexFormatRGBA32, true, 0);
    Texture2D* c565 = MakeTexture(8, kTexFormatRGB565, true, 0);
    // One level converts texel by texel between formats of different sizes.
    EXPECT_TRUE(CopyTexture(a, 0, 1, c565, 0, 1));
    // Level 1 starts after 8 * 8 * 2 = 128 bytes. The fill value 9 is large enough to stay nonzero
    // in 5 and 6 bits.
    EXPECT_NE(0, c565->GetWritableImageData(0)[GetMipLevelOffset(8, 8, kTexFormatRGB565, 1)]);
    EXPECT_EQ(0, c565->GetWritableImageData(0)[0]);  // level 0 untouched
    EXPECT_FALSE(CopyTexture(a, 0, 1, b, 0, 0));
    EXPECT_TRUE(console.Contains("mismatching sizes (src 4x4 dst 8x8)"));
    EXPECT_FALSE(CopyTexture(a, 0, 4, b, 0, 0));
    EXPECT_TRUE(console.Contains("invalid source mip level (got 4, have 4 mips)"));
    EXPECT_FALSE(CopyTexture(a, 1, 0, b, 0, 0));
    EXPECT_TRUE(console.Contains("invalid source element index (got 1, have 1 elements/layers)"));

    device->ClearLog();
    // Arguments run element, mip, x, y, width, height for the source, then element, mip, x, y for
    // the destination.
    EXPECT_TRUE(CopyTexture(a, 0, 0, 2, 2, 4, 4, b, 0, 0, 0, 0));
    EXPECT_EQ(9, b->GetWritableImageData(0)[0]);
    EXPECT_EQ(0, b->GetWritableImageData(0)[4 * 4]);  // (4, 0) is outside the 4 x 4 copy
    EXPECT_EQ(1u, Lines("CopyTextureRegion").size());
    EXPECT_TRUE(CopyTexture(a, 0, 0, 0, 0, 0, 0, b, 0, 0, 0, 0));  // empty region passes
    struct Case
    {
        int32_t x, y, w, h, dx, dy;
        const char* message;
    };
    // On an 8 x 8 level, 4 + 5 = 9 and 7 + 2 = 9 both overshoot by one. 1 + 0x7FFFFFFF would wrap
    // to a negative number and slip past a plain "x + w > width" test.
    const Case cases[] = {
        {-1, 0, 2, 2, 0, 0, "negative region coordinate or size"},
        {4, 4, 5, 2, 0, 0, "region not fitting in source element"},
        {0, 0, 2, 2, 7, 0, "region not fitting in destination element"},
        // Sums that wrap in 32 bits must still be refused.
        {1, 0, 0x7FFFFFFF, 1, 0, 0, "region not fitting in source element"},
        {0, 0, 1, 1, 0x7FFFFFFF, 0, "region not fitting in destination element"},
    };
    for (const Case& c : cases)
    {
        console.Clear();
        EXPECT_FALSE(CopyTexture(a, 0, 0, c.x, c.y, c.w, c.h, b, 0, 0, c.dx, c.dy)) << c.message;
        EXPECT_TRUE(console.Contains(c.message)) << c.message;
    }
}

TEST_F(TextureCopyTest, ConversionDrawsThroughAPooledTexture)
{
    Texture2D* src = MakeTexture(8, kTexFormatRGBA32, false, 3);
    Texture2D* dst = MakeTexture(8, kTexFormatRGB565, false, 0);
    GetRenderTextureCaps().copyRenderTextureToTexture = false;
    EXPECT_FALSE(ConvertTexture(src, 0, dst, 0));
    GetRenderTextureCaps().copyRenderTextureToTexture = true;
    EXPECT_TRUE(console.Contains("Graphics.ConvertTexture is not supported on the target device."));

    // The image filters' blit without its built-in shader draws nothing: the
    // conversion fails and copies nothing; so does any blit that draws nothing.
    for (bool installed : {false, true})
    {
        // The first pass must run before any hook is installed, since the hook stays set for later
        // passes.
        if (installed)
            SetTextureConvertBlit([](Texture&, int32_t, RenderTexture&, int32_t) { return false; });
        device->ClearLog();
        console.Clear();
        EXPECT_FALSE(ConvertTexture(src, 0, dst, 0));
        EXPECT_EQ(!installed, console.Contains("Unable to blit. Shader is not yet initialized!"));
        EXPECT_TRUE(Lines("CopyTextureElement").empty());
        // The temporary texture must return to the pool on failure too. The second pass reuses it,
        // so the count stays 1 instead of growing.
        EXPECT_EQ(1, GetRenderBufferManager()->GetTextures().GetFreeCount());
    }

    SetTextureConvertBlit([](Texture&, int32_t, RenderTexture& target, int32_t) {
        RenderTexture::SetActive(&target);
        return target.IsCreated();
    });
    device->ClearLog();
    EXPECT_TRUE(ConvertTexture(src, 0, dst, 0));
    EXPECT_EQ(1u, Lines("CopyTextureElement").size());
    EXPECT_EQ(1, GetRenderBufferManager()->GetTextures().GetFreeCount());

    // The working blit is still installed, so this refusal comes from the destination's type and
    // not from a failed draw.
    RenderTexture* rt = Make<RenderTexture>();
    EXPECT_FALSE(ConvertTexture(src, 0, rt, 0));
    EXPECT_TRUE(console.Contains("called with a RenderTexture destination.  Please use Graphics.Blit instead."));
}
} // namespace
