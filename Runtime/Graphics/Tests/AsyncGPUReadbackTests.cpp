// Asynchronous readback: the region and range checks (64-bit sums), the
// destination memory, and the manager's request life cycle on a device without
// asynchronous readback.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/AsyncGPUReadback.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"

namespace
{
struct ReadbackTest : texturetest::TextureDeviceTest
{
    Texture2D* MakeTexture(int32_t size)
    {
        Texture2D* t = Make<Texture2D>();
        EXPECT_TRUE(t->CreatePixelStorage(size, size, kTexFormatRGBA32, Texture2D::kMipChain, 1, 0));
        t->UploadToDevice(*device);
        return t;
    }
};

TEST_F(ReadbackTest, TextureRegionsAreCheckedIn64Bits)
{
    Texture2D* t = MakeTexture(128);
    const uint32_t rgba8 = 8;
    struct Case
    {
        uint32_t mip, x, w, y, h, z, d, format;
        uint64_t bytes;
        const char* message;
    };
    const Case cases[] = {
        {1, 63, 1, 0, 1, 0, 1, rgba8, 4, nullptr},
        {1, 63, 2, 0, 1, 0, 1, rgba8, 0, "Out of bounds arguments - src offset:(63,0,0) dst dim:(2,1,1) src dim:(64,64,1)"},
        // x + width wraps to 1 in 32 bits.
        {0, 0xFFFFFFFFu, 2, 0, 1, 0, 1, rgba8, 0, "Out of bounds arguments"},
        {0, 0, 1, 0xFFFFFFF0u, 0x20, 0, 1, rgba8, 0, "Out of bounds arguments"},
        {8, 0, 1, 0, 1, 0, 1, rgba8, 0, "Invalid mipIndex: 8"},
        {0, 0, 0, 0, 1, 0, 1, rgba8, 0, "width, height and depth cannot be 0"},
        {0, 0, 4, 0, 4, 0, 1, 97, 0, "is a compressed format which is not supported"},
        {0, 0, 4, 0, 4, 0, 1, 0, 0, "graphics format is not supported as destination"},
    };
    for (const Case& c : cases)
    {
        console.Clear();
        EXPECT_EQ(c.bytes, ValidateTextureReadback(t, c.mip, c.x, c.w, c.y, c.h, c.z, c.d, c.format)) << c.x;
        if (c.message)
        {
            EXPECT_TRUE(console.Contains(c.message)) << c.message;
        }
    }
    EXPECT_EQ(0u, ValidateTextureReadback(nullptr, 0, 0, 1, 0, 1, 0, 1, rgba8));
    EXPECT_TRUE(console.Contains("AsyncGPUReadback - Texture is NULL"));
}

TEST_F(ReadbackTest, BufferRangesAndDestinationMemory)
{
    GfxBufferDesc desc;
    desc.size = 16;
    desc.stride = 4;
    GfxBuffer* buffer = device->CreateBuffer(desc);
    EXPECT_EQ(16u, ValidateBufferReadback(buffer, 16, 0));
    EXPECT_EQ(0u, ValidateBufferReadback(buffer, 16, 4));
    EXPECT_TRUE(console.Contains("Out of bounds arguments - src offset:4 dst size:16 src size:16"));
    EXPECT_EQ(0u, ValidateBufferReadback(buffer, 1, 0xFFFFFFFFu));

    AsyncGPUReadbackBuffer small;
    small.Allocate(64, false);
    AsyncGPUReadbackBuffer large;
    large.Allocate(65, false);
    EXPECT_NE(nullptr, small.GetData());
    EXPECT_NE(nullptr, large.GetData());
    // Too little room is refused before the device is asked.
    EXPECT_EQ(kReadbackError, small.RequestTextureMip(MakeTexture(8), 0));
    EXPECT_TRUE(console.Contains("Not enough space in the destination buffer: 256/64"));
    // This device has no asynchronous readback: the request fails at once.
    EXPECT_EQ(kReadbackError, small.RequestBuffer(buffer, 16, 0));
    EXPECT_TRUE(console.Contains("This GfxDevice does not support asynchronous readback"));
    device->DeleteBuffer(buffer);
}

TEST_F(ReadbackTest, ManagedRequestsCallBackOnceAndRecycle)
{
    Texture2D* t = MakeTexture(16);
    AsyncGPUReadbackManager manager;
    EXPECT_FALSE(manager.RequestTexture(t, 9, 0, 1, 0, 1, 0, 1, 8).request);  // refused: nothing allocated

    AsyncGPUReadbackRequestHandle handle = manager.RequestTexture(t, 0, 0, 16, 0, 16, 0, 1, 8);
    ASSERT_NE(nullptr, handle.request);
    int calls = 0;
    // Already failed: the callback runs at once.
    manager.SetCallback(handle.request, [](AsyncGPUReadbackRequestHandle, void* n) { ++*static_cast<int*>(n); }, &calls);
    EXPECT_EQ(1, calls);
    manager.Update();  // moves to completed, no second call
    EXPECT_EQ(1, calls);
    EXPECT_TRUE(AsyncGPUReadbackManager::IsCurrent(handle));
    manager.Update();  // recycled
    EXPECT_FALSE(AsyncGPUReadbackManager::IsCurrent(handle));
    // The recycled request is handed out again under a new version.
    AsyncGPUReadbackRequestHandle again = manager.RequestTexture(t, 0, 0, 1, 0, 1, 0, 1, 8);
    EXPECT_EQ(handle.request, again.request);
    EXPECT_EQ(handle.version + 1, again.version);
}
} // namespace
