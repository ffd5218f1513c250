// The video texture cache on the Vulkan device: a decoded frame becomes a texture
// of the device that draws as the same texels uploaded directly would, shared
// through its native image as the video blitter shares it; frames of a shape their
// bytes do not hold are refused; textures go once the GPU is done with them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Classes/VideoTextureCache.h"
#include "Modules/Video/Public/Media/AVFoundation/TextureCache.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/Tests/VulkanTestSupport.h"
#include "Runtime/Graphics/TextureFormat.h"

namespace
{
class MetalVideoCacheTest : public vulkantest::DeviceTest
{
protected:
    void TearDown() override
    {
        if (device != nullptr)
        {
            PollTextureCaches();
            for (RenderSurfaceHandle& s : surfaces)
                device->DestroyRenderSurface(s);
            SetMainGfxDevice(nullptr);
        }
        DeviceTest::TearDown();
    }
    // A 4x2 frame whose rows differ, each row `bytesPerRow` long.
    static CVPixelBufferRef Frame(size_t bytesPerRow)
    {
        auto buffer = std::make_shared<VideoPixelBuffer>();
        buffer->width = 4;
        buffer->height = 2;
        buffer->bytesPerRow = bytesPerRow;
        buffer->bytes.assign(bytesPerRow * 2, 0xEE);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
            {
                uint8_t* p = buffer->bytes.data() + bytesPerRow * size_t(y) + size_t(x) * 4;
                p[0] = uint8_t(40 * x);       // blue
                p[1] = uint8_t(200 * y + 20); // green
                p[2] = uint8_t(250 - 60 * x); // red
                p[3] = 255;
            }
        return buffer;
    }
    // The texture drawn by the device's blit over a 4x2 target, read back.
    std::vector<uint8_t> Drawn(TextureID texture)
    {
        surfaces.push_back(device->CreateRenderColorSurface(0, 4, 2, 1, 1, 2, 8, 0));
        RenderTargetSetup setup;
        setup.colorSurfaces[0] = surfaces.back().object;
        setup.colorCount = 1;
        device->SetRenderTargets(setup);
        const float tint[4] = {1, 1, 1, 1};
        EXPECT_TRUE(device->DrawFinalBlitFromTextureID(texture, nullptr, tint, false, false));
        std::vector<uint8_t> pixels;
        EXPECT_TRUE(device->ReadSurfacePixels(surfaces.back().object, 0, 0, 4, 2, pixels));
        return pixels;
    }

    std::vector<RenderSurfaceHandle> surfaces;
};
}

TEST_F(MetalVideoCacheTest, AFrameDrawsAsItsTexelsAndGoesOnceTheGPUIsDone)
{
    // The frame's colours uploaded straight (red, green, blue, alpha), as the picture
    // the frame must give.
    const CVPixelBufferRef tight = Frame(16);
    std::vector<uint8_t> rgba(tight->bytes);
    for (size_t i = 0; i < rgba.size(); i += 4)
        std::swap(rgba[i], rgba[i + 2]);
    const TextureID reference = device->CreateTextureID();
    device->UploadTexture2D(reference, kTexDim2D, rgba.data(), int32_t(rgba.size()), 4, 2,
        int32_t(GetGraphicsFormatForColorSpace(kTexFormatRGBA32, false, false)), 1, 0);
    const std::vector<uint8_t> expected = Drawn(reference);
    ASSERT_EQ(expected.size(), 32u);
    EXPECT_NE(std::memcmp(expected.data(), expected.data() + 16, 16), 0) << "the rows differ";

    SetMainGfxDevice(device);
    TextureCache* cache = CreateTextureCache(kGfxRendererMetal);
    ASSERT_NE(cache, nullptr);
    EXPECT_TRUE(cache->IsMetal());
    EXPECT_TRUE(cache->HasCache());
    // A frame with padded rows, shared under another ID as the video blitter shares it.
    CVPixelBufferRef padded = Frame(24);
    void* native = cache->CreateTexture(padded, 4, 2);
    ASSERT_NE(native, nullptr);
    EXPECT_GT(padded.use_count(), 1) << "the cache holds the frame";
    const TextureID shared = device->CreateTextureID();
    device->RegisterNativeTexture(shared, native);
    EXPECT_EQ(Drawn(shared), expected);
    device->UnregisterNativeTexture(shared);

    cache->ScheduleRelease(native);
    EXPECT_EQ(cache->GetTextureCount(), 1u);
    device->WaitForGPU();
    PollTextureCaches();
    EXPECT_EQ(cache->GetTextureCount(), 0u);
    EXPECT_EQ(padded.use_count(), 1) << "let go once the GPU is done";
    cache->ExecuteAfterGPU(&DeleteTextureCacheCallback);
    device->WaitForGPU();
    PollTextureCaches();
    device->DeleteTexture(reference);
    device->FreeTextureID(reference);
    device->FreeTextureID(shared);
}

TEST_F(MetalVideoCacheTest, FramesWhoseBytesDoNotHoldTheirShapeAreRefused)
{
    SetMainGfxDevice(device);
    TextureCache* cache = CreateTextureCache(kGfxRendererMetal);
    ASSERT_NE(cache, nullptr);
    struct Case { const char* name; uint32_t format; size_t bytesPerRow; size_t bytes; int32_t width, height; bool made; };
    const Case cases[] = {
        {"a whole frame", kVideoPixelFormatBGRA, 16, 32, 4, 2, true},
        {"the last row without its padding", kVideoPixelFormatBGRA, 20, 36, 4, 2, true},
        {"a row shorter than the width", kVideoPixelFormatBGRA, 12, 32, 4, 2, false},
        {"bytes short of the last row", kVideoPixelFormatBGRA, 16, 31, 4, 2, false},
        {"wider than the frame", kVideoPixelFormatBGRA, 16, 32, 5, 2, false},
        {"taller than the frame", kVideoPixelFormatBGRA, 16, 32, 4, 3, false},
        {"another pixel format", kVideoPixelFormatHalfDepth, 16, 32, 4, 2, false},
        {"no size", kVideoPixelFormatBGRA, 16, 32, 0, 2, false},
    };
    for (const Case& c : cases)
    {
        auto buffer = std::make_shared<VideoPixelBuffer>();
        buffer->format = c.format;
        buffer->width = 4;
        buffer->height = 2;
        buffer->bytesPerRow = c.bytesPerRow;
        buffer->bytes.assign(c.bytes, 0x7F);
        void* native = cache->CreateTexture(buffer, c.width, c.height);
        EXPECT_EQ(native != nullptr, c.made) << c.name;
        if (native != nullptr)
            cache->ScheduleRelease(native);
    }
    // Frames of random shapes and sizes: each made or refused, none read outside its bytes.
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round)
    {
        auto buffer = std::make_shared<VideoPixelBuffer>();
        buffer->width = int32_t(random() % 9);
        buffer->height = int32_t(random() % 9);
        buffer->bytesPerRow = random() % 48;
        buffer->bytes.assign(random() % 300, uint8_t(round));
        void* native = cache->CreateTexture(buffer, int32_t(random() % 10) - 1, int32_t(random() % 10) - 1);
        if (native != nullptr)
            cache->ScheduleRelease(native);
    }
    device->WaitForGPU();
    PollTextureCaches();
    EXPECT_EQ(cache->GetTextureCount(), 0u);
    cache->ExecuteAfterGPU(&DeleteTextureCacheCallback);
    device->WaitForGPU();
    PollTextureCaches();
}
