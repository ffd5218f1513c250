// The main display's record between the shell and the Vulkan device: the device's
// back buffer is the record's surfaces, a frame begins on them, reading the back
// buffer binds them first, and the queues come from the render family.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Platform/Vulkan/VulkanDisplay.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/Tests/VulkanTestSupport.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
const float kRed[4] = {1, 0, 0, 1};
const float kGreen[4] = {0, 1, 0, 1};

class VulkanDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SEDGE_REQUIRE_VULKAN();
        savedCaps = GetGraphicsCaps();
        device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        if (texture.object != nullptr)
            device->DestroyRenderSurface(texture);
        delete device;
        GetGraphicsCaps() = savedCaps;
    }
    GraphicsCaps savedCaps;
    GfxDeviceMetal* device = nullptr;
    RenderSurfaceHandle texture;
    vulkantest::FrameClockGuard clocks;
};

uint32_t FirstPixel(const std::vector<uint8_t>& pixels)
{
    uint32_t value = 0;
    if (pixels.size() >= 4)
        std::memcpy(&value, pixels.data(), 4);
    return value;
}
}

TEST_F(VulkanDisplayTest, TheDevicesBackBufferIsTheMainDisplaysRecordedPair)
{
    RenderSurfaceBase* color = SedgeMainDisplayColorSurface();
    RenderSurfaceBase* depth = SedgeMainDisplayDepthSurface();
    ASSERT_NE(color, nullptr);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(SedgeMainDisplaySurfaceMTL().renderColorSurface, color);
    EXPECT_TRUE(color->isColor);
    EXPECT_FALSE(depth->isColor);
    EXPECT_EQ(device->GetBackBufferColorSurface(), color);
    EXPECT_EQ(device->GetBackBufferDepthSurface(), depth);

    // A frame that begins while a texture is the target draws into the display again.
    texture = device->CreateRenderColorSurface(0, 16, 16, 1, 1, 2, 8, 0);
    RenderTargetSetup setup;
    setup.colorSurfaces[0] = texture.object;
    setup.colorCount = 1;
    device->SetRenderTargets(setup);
    ++MetalFrameNumber;
    device->BeginFrame();
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), color);
    device->EndFrame();

    // The device going takes its surfaces out of the record.
    device->DestroyRenderSurface(texture);
    texture = {};
    delete device;
    device = nullptr;
    EXPECT_EQ(SedgeMainDisplayColorSurface(), nullptr);
    EXPECT_EQ(SedgeMainDisplayDepthSurface(), nullptr);
    device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(SedgeMainDisplayColorSurface(), device->GetBackBufferColorSurface());
}

TEST_F(VulkanDisplayTest, ReadingTheBackBufferBindsTheMainDisplayFirst)
{
    RenderSurfaceBase* color = SedgeMainDisplayColorSurface();
    ASSERT_NE(color, nullptr);
    ++MetalFrameNumber;
    device->BeginFrame();
    device->Clear(kGfxClearAll, kGreen, 1.0f, 0);
    texture = device->CreateRenderColorSurface(0, 16, 16, 1, 1, 2, 8, 0);
    RenderTargetSetup setup;
    setup.colorSurfaces[0] = texture.object;
    setup.colorCount = 1;
    device->SetRenderTargets(setup);
    device->Clear(kGfxClearColor, kRed, 1.0f, 0);

    // The texture is the target; the back buffer's pixels are still what is read.
    std::vector<uint8_t> pixels(4 * 4 * 4);
    ASSERT_TRUE(device->ReadbackBackBuffer(2, 1, 4, 4, pixels.data()));
    EXPECT_EQ(FirstPixel(pixels), 0xff00ff00u);
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), color);

    // x, y, width, height that leave the back buffer, and no pixels: refused.
    const int32_t w = color->width, h = color->height;
    const struct { int32_t x, y, width, height; bool pixels; } refused[] = {
        {w - 2, 0, 4, 4, true}, {0, h - 1, 1, 2, true}, {-1, 0, 1, 1, true}, {0, 0, 0, 1, true}, {0, 0, 1, 1, false},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(device->ReadbackBackBuffer(r.x, r.y, r.width, r.height, r.pixels ? pixels.data() : nullptr))
            << r.x << "," << r.y << " " << r.width << "x" << r.height;
    device->EndFrame();
}

TEST_F(VulkanDisplayTest, BindingDisplaySurfacesMakesThemTheCurrentTargets)
{
    RenderSurfaceBase* color = SedgeMainDisplayColorSurface();
    RenderSurfaceBase* depth = SedgeMainDisplayDepthSurface();
    texture = device->CreateRenderColorSurface(0, 16, 16, 1, 1, 2, 8, 0);
    // colour, depth -> current colour target 0 and depth target
    SedgeBindDisplaySurfaces(texture.object, depth);
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), texture.object);
    SedgeBindMainDisplay();
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), color);
    EXPECT_EQ(device->GetActiveRenderTargetWidth(), color->width);
    // Depth alone: no colour target.
    SedgeBindDisplaySurfaces(nullptr, depth);
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), nullptr);
    EXPECT_EQ(device->GetActiveRenderTargetWidth(), depth->width);
}

TEST_F(VulkanDisplayTest, EachFrameTheDisplaySideStandsInForTheDrawableAtTheDisplaysSize)
{
    SedgeDisplaySurfaceMTL& record = const_cast<SedgeDisplaySurfaceMTL&>(SedgeMainDisplaySurfaceMTL());
    int32_t width = 0, height = 0;
    SedgeGetMainDisplaySize(width, height);
    // display size for the frame -> the stand-in's size
    const struct { int32_t width, height; } sizes[] = {{width, height}, {320, 200}, {width, height}};
    for (const auto& size : sizes)
    {
        SedgeSetMainDisplaySize(size.width, size.height);
        ++MetalFrameNumber;
        device->BeginFrame();
        const RenderSurfaceMetal* system = static_cast<const RenderSurfaceMetal*>(record.systemColorBuffer);
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->displayLink, &record);
        EXPECT_EQ(system->image, VK_NULL_HANDLE);
        EXPECT_EQ(SurfaceWidth(system), size.width);
        EXPECT_EQ(SurfaceHeight(system), size.height);
        // A frame that only reads the back buffer takes no drawable.
        device->Clear(kGfxClearAll, kGreen, 1.0f, 0);
        std::vector<uint8_t> pixels(4);
        EXPECT_TRUE(device->ReadbackBackBuffer(0, 0, 1, 1, pixels.data()));
        EXPECT_EQ(record.currentDrawable, -1);
        // Headless there is none to take: the surface stays the stand-in, still linked.
        SedgeDrawableMTL drawable;
        EXPECT_FALSE(SedgeResolveSurfaceDrawable(record.systemColorBuffer, 0, drawable));
        EXPECT_EQ(system->displayLink, &record);
        device->PresentFrame();
        device->EndFrame();
        EXPECT_EQ(system->displayLink, nullptr) << "the link lasts one frame";
    }
    SedgeSetMainDisplaySize(width, height);
}

TEST_F(VulkanDisplayTest, AWrappedImageIsTheSurfacesUntilSizedAwayAndNeverFreedByIt)
{
    SedgeDisplaySurfaceMTL& record = const_cast<SedgeDisplaySurfaceMTL&>(SedgeMainDisplaySurfaceMTL());
    texture = device->CreateRenderColorSurface(0, 16, 16, 1, 1, 2, 8, 0);
    const RenderSurfaceMetal* owner = static_cast<const RenderSurfaceMetal*>(texture.object);
    // back reference -> the wrapping surface's link
    for (SedgeDisplaySurfaceMTL* link : {&record, static_cast<SedgeDisplaySurfaceMTL*>(nullptr)})
    {
        RenderSurfaceMetal* wrapper =
            static_cast<RenderSurfaceMetal*>(SedgeWrapMetalColor(nullptr, owner->image, owner->vkFormat, 16, 16, link));
        ASSERT_NE(wrapper, nullptr);
        EXPECT_TRUE(wrapper->isColor);
        EXPECT_EQ(wrapper->image, owner->image);
        EXPECT_EQ(wrapper->vkFormat, owner->vkFormat);
        EXPECT_EQ(wrapper->displayLink, link);
        EXPECT_EQ(SurfaceWidth(wrapper), 16);
        SedgeSizeDisplaySurface(wrapper, true, 8, 4);
        EXPECT_EQ(wrapper->image, VK_NULL_HANDLE);
        EXPECT_EQ(SurfaceWidth(wrapper), 8);
        EXPECT_EQ(SurfaceHeight(wrapper), 4);
        // Wrapped again, then freed: the image stays its owner's.
        SedgeWrapMetalTexture(wrapper, true, owner->image, owner->vkFormat, 16, 16);
        device->DestroyRenderSurfacePlatform(wrapper);
        device->DeallocRenderSurface(wrapper);
    }
    // The owner's image still renders and reads back (validation reports a freed one).
    RenderTargetSetup setup;
    setup.colorSurfaces[0] = texture.object;
    setup.colorCount = 1;
    device->SetRenderTargets(setup);
    device->Clear(kGfxClearColor, kRed, 1.0f, 0);
    std::vector<uint8_t> pixels(16 * 16 * 4);
    ASSERT_TRUE(device->ReadSurfacePixels(static_cast<RenderSurfaceMetal*>(texture.object), 0, 0, 16, 16, pixels));
    EXPECT_EQ(FirstPixel(pixels), 0xff0000ffu);
}

TEST(VulkanDisplay, TheQueuesAreTheDevicesOwn)
{
    SEDGE_REQUIRE_VULKAN();
    const SedgeDisplaySurfaceMTL& record = SedgeMainDisplaySurfaceMTL();
    EXPECT_EQ(record.metalDevice, SedgeGetMetalDevice());
    EXPECT_EQ(record.renderQueue, SedgeMainDisplayRenderQueue());
    ASSERT_NE(SedgeMainDisplayPresentQueue(), VK_NULL_HANDLE);
    // The second queue works: an empty submission on it completes.
    VkFenceCreateInfo fenceInfo = MakeVk<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    VkFence fence = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateFence(record.metalDevice, &fenceInfo, nullptr, &fence), VK_SUCCESS);
    EXPECT_EQ(vkQueueSubmit(SedgeMainDisplayPresentQueue(), 0, nullptr, fence), VK_SUCCESS);
    EXPECT_EQ(vkWaitForFences(record.metalDevice, 1, &fence, VK_TRUE, 5'000'000'000ull), VK_SUCCESS);
    vkDestroyFence(record.metalDevice, fence, nullptr);
    // Headless: no window surface and no drawable.
    EXPECT_EQ(record.metalLayer, VK_NULL_HANDLE);
    EXPECT_EQ(record.currentDrawable, -1);
    EXPECT_EQ(record.displayColorTexture, VK_NULL_HANDLE);
}

TEST(VulkanDisplay, PresentsAreHeldUntilTheFrameBeforeStoodItsTargetDuration)
{
    // now, previous present (-1 none), target frame rate -> seconds held
    const struct { double now, previous; int32_t target; double held; } cases[] = {
        {10.0, -1.0, 30, 0.0},                  // the first present goes at once
        {10.01, 10.0, 30, 1.0 / 30 - 0.01},
        {10.01, 10.0, 60, 1.0 / 60 - 0.01},
        {10.01, 10.0, 0, 1.0 / 30 - 0.01},      // no target: 30 a second
        {10.01, 10.0, -1, 1.0 / 30 - 0.01},
        {10.05, 10.0, 30, 0.0},                 // a slow frame waits no more
        {10.0, 10.0, 1, 1.0},
        {9.0, 10.0, 30, 1.0 / 30},              // a clock going back holds one frame at most
    };
    for (const auto& c : cases)
        EXPECT_NEAR(SedgePresentHoldMTL(c.now, c.previous, c.target), c.held, 1e-9)
            << c.now << " after " << c.previous << " at " << c.target;
}

TEST(VulkanDisplayFormat, TheWindowTakesTheEightBitFormatTheBackBufferIsBlittedInto)
{
    const VkColorSpaceKHR srgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    struct Case { std::vector<VkFormat> offered; VkFormat chosen; };
    const Case cases[] = {
        {{VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_B8G8R8A8_UNORM}, VK_FORMAT_B8G8R8A8_UNORM},
        {{VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM}, VK_FORMAT_R8G8B8A8_UNORM},
        {{VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_B8G8R8A8_SRGB}, VK_FORMAT_R16G16B16A16_SFLOAT},  // none: the first
        {{}, VK_FORMAT_UNDEFINED},
    };
    for (const Case& c : cases)
    {
        std::vector<VkSurfaceFormatKHR> offered;
        for (VkFormat f : c.offered)
            offered.push_back({f, srgb});
        EXPECT_EQ(SedgeDisplayPixelFormat(offered.data(), uint32_t(offered.size())).format, c.chosen) << c.offered.size();
    }
}
