// The Vulkan device on lavapipe: capabilities, store actions, clears folded into
// passes, frames in flight, texture uploads and readback, samplers and the
// refusals of bad requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Classes/DisplayServices.h"
#include "Platform/Vulkan/VulkanDisplay.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/LowerResBlitTexture.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/GfxDevice/vulkan/MetalPixelFormats.h"
#include "Runtime/GfxDevice/vulkan/Tests/VulkanTestSupport.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"

namespace
{
// Physical-device facts of two kinds of device: a small one and one with every feature.
MetalDeviceFacts SmallDevice()
{
    MetalDeviceFacts facts;
    facts.deviceName = "small";
    facts.maxImageDimension2D = 8192;
    facts.maxColorAttachments = 4;
    facts.maxBoundSamplers = 16;
    facts.maxComputeStorage = 4;
    facts.deviceMemoryBytes = 1000ull << 20;
    facts.sampleCounts = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
    const VkFormatFeatureFlags full = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT |
        VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT;
    facts.formatFeatures[8] = full;
    facts.formatFeatures[130] = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
    facts.formatFeatures[37] = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
    return facts;
}

MetalDeviceFacts FullDevice()
{
    MetalDeviceFacts facts = SmallDevice();
    facts.deviceName = "full";
    facts.maxImageDimension2D = 16384;
    facts.maxColorAttachments = 8;
    facts.maxBoundSamplers = 128;
    facts.maxComputeStorage = 16;
    facts.drawIndirectFirstInstance = true;
    facts.depthResolve = true;
    facts.tessellation = true;
    facts.sampleCounts |= VK_SAMPLE_COUNT_2_BIT | VK_SAMPLE_COUNT_8_BIT;
    return facts;
}

class MetalDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!vulkantest::HaveDevice())
            GTEST_SKIP() << "no Vulkan device on this machine";
        savedCaps = GetGraphicsCaps();
        device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        for (RenderSurfaceHandle& s : surfaces)
            device->DestroyRenderSurface(s);
        delete device;
        GetGraphicsCaps() = savedCaps;
    }
    RenderSurfaceBase* Color(int32_t width, int32_t height, int32_t samples = 1, TextureID id = 0)
    {
        surfaces.push_back(device->CreateRenderColorSurface(id, width, height, samples, 1, 2, 8, 0));
        return surfaces.back().object;
    }
    RenderSurfaceBase* Depth(int32_t width, int32_t height)
    {
        surfaces.push_back(device->CreateRenderDepthSurface(0, width, height, 1, 1, 2, 94, 0));
        return surfaces.back().object;
    }
    void Target(RenderSurfaceBase* color, RenderSurfaceBase* depth = nullptr)
    {
        RenderTargetSetup setup;
        setup.colorSurfaces[0] = color;
        setup.colorCount = color != nullptr ? 1 : 0;
        setup.depthSurface = depth;
        device->SetRenderTargets(setup);
    }
    uint32_t Pixel(RenderSurfaceBase* surface, int32_t x, int32_t y) { return vulkantest::ReadPixel(device, surface, x, y); }
    // The depth (as the engine sees it: stored reversed) and stencil of texel `index` of an 8x8 depth surface.
    void ExpectDepthStencil(RenderSurfaceBase* surface, size_t index, float engineDepth, uint8_t stencil)
    {
        std::vector<uint8_t> depthBytes, stencilBytes;
        ASSERT_TRUE(device->ReadSurfaceDepthStencil(surface, false, 0, 0, 8, 8, depthBytes));
        ASSERT_TRUE(device->ReadSurfaceDepthStencil(surface, true, 0, 0, 8, 8, stencilBytes));
        float d = 0;
        std::memcpy(&d, depthBytes.data() + 4 * index, 4);
        EXPECT_FLOAT_EQ(d, 1.0f - engineDepth);
        EXPECT_EQ(stencilBytes[index], stencil);
    }
    TextureID UploadSolid(int32_t width, int32_t height, int32_t mips, uint8_t base)
    {
        const TextureID id = device->CreateTextureID();
        std::vector<uint8_t> data;
        for (int32_t m = 0; m < mips; ++m)
        {
            const int32_t w = std::max(1, width >> m), h = std::max(1, height >> m);
            for (int32_t i = 0; i < w * h; ++i)
            {
                const uint8_t texel[4] = {uint8_t(base + m), uint8_t(i), 7, 255};
                data.insert(data.end(), texel, texel + 4);
            }
        }
        device->UploadTexture2D(id, 2, data.data(), int32_t(data.size()), width, height, 8, mips, 0);
        return id;
    }

    GraphicsCaps savedCaps;
    GfxDeviceMetal* device = nullptr;
    std::vector<RenderSurfaceHandle> surfaces;
    storage_tests::LogCapture log;
};

const float kRed[4] = {1, 0, 0, 1};
const float kGreen[4] = {0, 1, 0, 1};
}

TEST(MetalCaps, TwoFeatureSetCombinations)
{
    const GraphicsCaps saved = GetGraphicsCaps();
    storage_tests::ConsoleCapture console;
    struct Case
    {
        MetalDeviceFacts facts;
        bool f2, f3, f32;
        int32_t textureSize, renderTargets;
        bool astc, storeAndResolve, msaa8;
    };
    const Case cases[] = {
        {SmallDevice(), false, false, false, 8192, 4, false, false, false},
        {FullDevice(), true, true, true, 16384, 8, true, true, true},
    };
    for (const Case& c : cases)
    {
        GraphicsCaps caps;
        InitMetalGraphicsCaps(caps, c.facts);
        const MetalCaps& metal = GetMetalCaps();
        EXPECT_EQ(metal.sets.f2, c.f2) << c.facts.deviceName;
        EXPECT_EQ(metal.sets.f3, c.f3) << c.facts.deviceName;
        EXPECT_EQ(metal.sets.f32, c.f32) << c.facts.deviceName;
        EXPECT_EQ(caps.maxTextureSize, c.textureSize);
        EXPECT_EQ(caps.maxRenderTargets, c.renderTargets);
        EXPECT_EQ((caps.shaderCaps & 0x10) != 0, c.f2);
        EXPECT_EQ((caps.shaderCaps & 0x30000) == 0x30000, c.f32);
        EXPECT_TRUE(caps.shaderCaps & kShaderCapsCompute);
        EXPECT_EQ(metal.storeAndMultisampleResolve, c.storeAndResolve);
        EXPECT_EQ(metal.tessellation, c.f32);
        EXPECT_EQ(caps.hasIndirectDraw, c.f3);
        EXPECT_EQ(caps.graphicsMemorySize, 256.0f);  // 1000 MB -> 1024 / 4
        // Formats: what the table allows and the device's format supports.
        EXPECT_EQ(caps.formatUsage[8] & 0x33, 0x33u);
        EXPECT_EQ((caps.formatUsage[8] & 0x2000) != 0, c.msaa8);
        EXPECT_NE(caps.formatUsage[8] & 0x1000, 0u);
        EXPECT_EQ(caps.formatUsage[37] & 0x20, 0u);  // integer: never blended
        EXPECT_EQ(caps.formatUsage[37] & 0x1000, 0u);
        EXPECT_EQ((caps.formatUsage[130] & 0x1) != 0, c.astc);
        EXPECT_EQ(caps.formatUsage[0], 0u);
        EXPECT_EQ(caps.formatUsage[90], 0u);  // no device format: unsupported
        EXPECT_EQ(caps.defaultFormats[0], 59);
    }
    GetGraphicsCaps() = saved;
}

TEST(MetalCaps, StereoUsesViewMaskPassesWhereOfferedAndTheStartProbeSawThemRouted)
{
    const GraphicsCaps saved = GetGraphicsCaps();
    storage_tests::ConsoleCapture console;
    const struct { bool offered, routed, multiview; } cases[] = {
        {false, false, false}, {true, false, false}, {true, true, true}, {false, true, false}};
    for (const auto& c : cases)
    {
        MetalDeviceFacts facts = FullDevice();
        facts.multiview = c.offered;
        facts.multiviewIntoLayers = c.routed;
        GraphicsCaps caps;
        InitMetalGraphicsCaps(caps, facts);
        EXPECT_EQ(GetMetalCaps().multiview, c.multiview) << c.offered << c.routed;
    }
    GetGraphicsCaps() = saved;
}

TEST(MetalMultiviewProbe, ViewsAreRoutedOnlyWhenEachLandsInItsOwnLayer)
{
    // The two layers the probe read back (RGBA8): its programs draw view 0 red, view 1 green.
    const uint32_t red = 0xff0000ffu, green = 0xff00ff00u, cleared = 0;
    const struct { const char* name; uint32_t layer0, layer1; bool routed; } cases[] = {
        {"each view in its layer", red, green, true},
        {"view 1 drawn over view 0 in layer 0", green, cleared, false},
        {"view 1 not drawn", red, cleared, false},
        {"both views drawn with view index 0", red, red, false},
        {"the layers swapped", green, red, false},
        {"view 1 alone, in its layer", cleared, green, false},
        {"nothing drawn", cleared, cleared, false},
        {"view 1 blended into layer 1", red, 0xff00ff7fu, false},
    };
    for (const auto& c : cases)
    {
        uint8_t layer0[4], layer1[4];
        std::memcpy(layer0, &c.layer0, 4);
        std::memcpy(layer1, &c.layer1, 4);
        EXPECT_EQ(MultiviewProbeRoutesViews(layer0, layer1), c.routed) << c.name;
    }
}

TEST(MetalCaps, TheSplittingVariableTurnsSplittingOnAndTheConsoleSaysSo)
{
    const GraphicsCaps saved = GetGraphicsCaps();
    const char* before = std::getenv("SEDGE_METAL_SPLITTING_CB_COMMITS");
    const std::string kept = before != nullptr ? before : "";
    // value (null: unset) -> splitting, the console line (empty: none)
    const struct { const char* value; bool splitting; const char* line; } cases[] = {
        {nullptr, false, ""},
        {"0", false, "Metal command buffer splitting enabled: 0"},
        {"3", true, "Metal command buffer splitting enabled: 1"},
        {"x", false, "Metal command buffer splitting enabled: 0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
        if (c.value != nullptr)
            setenv("SEDGE_METAL_SPLITTING_CB_COMMITS", c.value, 1);
        else
            unsetenv("SEDGE_METAL_SPLITTING_CB_COMMITS");
        storage_tests::ConsoleCapture console;
        GraphicsCaps caps;
        InitMetalGraphicsCaps(caps, SmallDevice());
        EXPECT_EQ(GetMetalCaps().commandBufferSplitting, c.splitting);
        EXPECT_EQ(console.Count("Initializing Metal device caps: small"), 1);
        EXPECT_EQ(console.Count("Metal command buffer splitting enabled"), c.line[0] != 0 ? 1 : 0);
        if (c.line[0] != 0)
        {
            EXPECT_EQ(console.Count(c.line), 1);
        }
    }
    if (before != nullptr)
        setenv("SEDGE_METAL_SPLITTING_CB_COMMITS", kept.c_str(), 1);
    else
        unsetenv("SEDGE_METAL_SPLITTING_CB_COMMITS");
    GetGraphicsCaps() = saved;
}

TEST(MetalStoreActions, Table)
{
    struct Case { uint8_t store; bool msaa, resolveTarget, storeAndResolve; MetalStoreAction expected; };
    const Case cases[] = {
        {kStoreActionStore, false, false, false, kMetalStoreStore},
        {kStoreActionStore, true, true, true, kMetalStoreStore},
        {kStoreActionDontCare, true, true, true, kMetalStoreDontCare},
        {kStoreActionResolve, true, true, false, kMetalStoreResolve},
        {kStoreActionResolve, false, false, false, kMetalStoreStore},  // nothing to resolve: keep it
        {kStoreActionResolve, true, false, true, kMetalStoreStore},
        {kStoreActionStoreAndResolve, true, true, true, kMetalStoreStoreAndResolve},
        {kStoreActionStoreAndResolve, true, true, false, kMetalStoreStore},  // resolved after the pass
        {kStoreActionStoreAndResolve, false, false, true, kMetalStoreStore},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseStoreAction(c.store, c.msaa, c.resolveTarget, c.storeAndResolve), c.expected)
            << int(c.store) << " " << c.msaa << c.resolveTarget << c.storeAndResolve;
}

TEST_F(MetalDeviceTest, PendingClearFoldsIntoTheLoadActionOrRunsAsItsOwnPass)
{
    RenderSurfaceBase* a = Color(16, 16);
    const TextureID source = UploadSolid(4, 4, 1, 0);
    // Folded: the clear becomes the load action of the pass the blit begins.
    Target(a);
    device->Clear(kGfxClearColor, kRed, 1.0f, 0);
    const RectInt left(0, 0, 8, 16);
    ASSERT_TRUE(device->DrawFinalBlitFromTextureID(source, &left, nullptr, false));
    EXPECT_EQ(device->GetPassStats().clearsFolded, 1);
    EXPECT_EQ(device->GetPassStats().passesBegun, 1);
    EXPECT_EQ(Pixel(a, 12, 8), 0xff0000ffu);           // cleared red
    EXPECT_EQ(Pixel(a, 2, 0) & 0xff0000ffu, 0xff000000u);  // the blit's texel (red 0)

    // Nothing after the clear: it runs as a pass of its own when the targets change.
    RenderSurfaceBase* b = Color(16, 16);
    Target(b);
    device->Clear(kGfxClearColor, kGreen, 1.0f, 0);
    Target(a);
    EXPECT_EQ(device->GetPassStats().emptyClearPasses, 1);
    EXPECT_EQ(device->GetPassStats().clearsFolded, 1);
    EXPECT_EQ(Pixel(b, 5, 5), 0xff00ff00u);
}

TEST_F(MetalDeviceTest, AClearInsideAPassUsesTheRequestsDepthAndStencil)
{
    RenderSurfaceBase* color = Color(8, 8);
    RenderSurfaceBase* depth = Depth(8, 8);
    const TextureID source = UploadSolid(2, 2, 1, 0);
    Target(color, depth);
    device->Clear(kGfxClearAll, kGreen, 1.0f, 0);
    ASSERT_TRUE(device->DrawFinalBlitFromTextureID(source, nullptr, nullptr, false));  // the pass is open now
    device->Clear(kGfxClearAll, kRed, 0.25f, 7);
    EXPECT_EQ(device->GetPassStats().clearsInPass, 1);
    EXPECT_EQ(Pixel(color, 3, 3), 0xff0000ffu);
    ExpectDepthStencil(depth, 20, 0.25f, 7);
}

TEST_F(MetalDeviceTest, TheFifthPresentWaitsForTheFirstFramesFence)
{
    // The GPU is held inside the first frame by an event only the host sets.
    const VkDevice vk = GetMetalGlobals().device;
    auto createEvent = reinterpret_cast<PFN_vkCreateEvent>(vkGetDeviceProcAddr(vk, "vkCreateEvent"));
    auto destroyEvent = reinterpret_cast<PFN_vkDestroyEvent>(vkGetDeviceProcAddr(vk, "vkDestroyEvent"));
    auto setEvent = reinterpret_cast<PFN_vkSetEvent>(vkGetDeviceProcAddr(vk, "vkSetEvent"));
    auto waitEvents = reinterpret_cast<PFN_vkCmdWaitEvents>(vkGetDeviceProcAddr(vk, "vkCmdWaitEvents"));
    VkEventCreateInfo info = MakeVk<VkEventCreateInfo>(VK_STRUCTURE_TYPE_EVENT_CREATE_INFO);
    VkEvent event = VK_NULL_HANDLE;
    ASSERT_EQ(createEvent(vk, &info, nullptr, &event), VK_SUCCESS);

    const float clear[4] = {0, 0, 0, 1};
    device->BeginFrame();
    const int32_t firstFrame = MetalFrameNumber.load();
    waitEvents(device->GetCommandContext().GetCommandBuffer(true), 1, &event, VK_PIPELINE_STAGE_HOST_BIT,
        VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, nullptr, 0, nullptr, 0, nullptr);
    device->Clear(kGfxClearColor, clear, 1.0f, 0);
    device->PresentFrame();
    device->EndFrame();
    for (int frame = 2; frame <= 4; ++frame)
    {
        device->BeginFrame();
        device->Clear(kGfxClearColor, clear, 1.0f, 0);
        device->PresentFrame();
        device->EndFrame();
        EXPECT_EQ(device->GetPassStats().framesWaited, 0) << "present " << frame << " waited";
    }
    EXPECT_LT(MetalCompletedFrameNumber.load(), firstFrame);
    std::atomic<bool> released {false};
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        released = true;
        setEvent(vk, event);
    });
    device->BeginFrame();
    device->Clear(kGfxClearColor, clear, 1.0f, 0);
    device->PresentFrame();  // blocks on the first frame's fence until the event is set
    device->EndFrame();
    releaser.join();
    EXPECT_TRUE(released.load());
    EXPECT_EQ(device->GetPassStats().framesWaited, 1);
    EXPECT_EQ(device->GetLastWaitedFrame(), firstFrame);
    EXPECT_GE(MetalCompletedFrameNumber.load(), firstFrame);
    device->WaitForGPU();
    destroyEvent(vk, event, nullptr);
}

TEST_F(MetalDeviceTest, APresentWithNothingRecordedStillAdvancesTheFrame)
{
    device->BeginFrame();
    device->PresentFrame();
    device->EndFrame();
    const int32_t before = MetalFrameNumber.load();
    device->BeginFrame();
    device->EndCurrentRenderPass();
    // Nothing drawn into the display this frame: only the layout change of the present.
    device->PresentFrame();
    device->EndFrame();
    EXPECT_EQ(MetalFrameNumber.load(), before + 1);
    EXPECT_EQ(device->GetPassStats().framesWaited, 0);
}

TEST_F(MetalDeviceTest, ReadbackOfAMipAndACubeFace)
{
    const TextureID mipped = UploadSolid(8, 8, 3, 10);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(device->ReadTexturePixels(mipped, 1, 0, 0, 0, 4, 4, pixels));
    ASSERT_EQ(pixels.size(), 64u);
    EXPECT_EQ(pixels[0], 11);   // mip 1's red
    EXPECT_EQ(pixels[4 * 5 + 1], 5);
    ASSERT_TRUE(device->ReadTexturePixels(mipped, 2, 0, 1, 1, 1, 1, pixels));
    EXPECT_EQ(pixels[0], 12);
    EXPECT_EQ(pixels[1], 3);  // texel (1,1) of a 2x2 level
    // Bounds: the mip, the layer and the rectangle must lie inside the texture.
    EXPECT_FALSE(device->ReadTexturePixels(mipped, 3, 0, 0, 0, 1, 1, pixels));
    EXPECT_FALSE(device->ReadTexturePixels(mipped, 1, 1, 0, 0, 1, 1, pixels));
    EXPECT_FALSE(device->ReadTexturePixels(mipped, 1, 0, 2, 2, 3, 3, pixels));
    EXPECT_FALSE(device->ReadTexturePixels(mipped, -1, 0, 0, 0, 1, 1, pixels));

    // A cube: six faces of 4x4 with two mips, each face its own colour.
    const TextureID cube = device->CreateTextureID();
    const int32_t faceBytes = (16 + 4) * 4;
    std::vector<uint8_t> data;
    for (int face = 0; face < 6; ++face)
        for (int texel = 0; texel < 20; ++texel)
        {
            const uint8_t value[4] = {uint8_t(face * 40), uint8_t(texel < 16 ? 0 : 1), 0, 255};
            data.insert(data.end(), value, value + 4);
        }
    device->UploadTextureCube(cube, data.data(), int32_t(data.size()), faceBytes, 4, 8, 2, 0);
    ASSERT_TRUE(device->ReadTexturePixels(cube, 0, 3, 2, 2, 1, 1, pixels));
    EXPECT_EQ(pixels[0], 120);
    ASSERT_TRUE(device->ReadTexturePixels(cube, 1, 5, 1, 1, 1, 1, pixels));
    EXPECT_EQ(pixels[0], 200);
    EXPECT_EQ(pixels[1], 1);
    EXPECT_FALSE(device->ReadTexturePixels(cube, 0, 6, 0, 0, 1, 1, pixels));
}

TEST_F(MetalDeviceTest, TextureSubRegionUpdates)
{
    const TextureID id = UploadSolid(8, 8, 2, 50);
    const std::vector<uint8_t> region(3 * 2 * 4, 0xAB);
    device->UploadTextureSubData2D(id, region.data(), int32_t(region.size()), 0, 4, 5, 3, 2, 8);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(device->ReadTexturePixels(id, 0, 0, 0, 0, 8, 8, pixels));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const bool inside = x >= 4 && x < 7 && y >= 5 && y < 7;
            EXPECT_EQ(pixels[size_t(y * 8 + x) * 4], inside ? 0xAB : 50) << x << "," << y;
        }
    // A region of mip 1.
    const std::vector<uint8_t> one(4, 0xCD);
    device->UploadTextureSubData2D(id, one.data(), 4, 1, 3, 3, 1, 1, 8);
    ASSERT_TRUE(device->ReadTexturePixels(id, 1, 0, 3, 3, 1, 1, pixels));
    EXPECT_EQ(pixels[0], 0xCD);

    // Refused, the texture unchanged: outside the level, too short, another format.
    const std::vector<uint8_t> big(8 * 8 * 4, 0x11);
    device->UploadTextureSubData2D(id, big.data(), int32_t(big.size()), 0, 6, 6, 3, 3, 8);
    device->UploadTextureSubData2D(id, big.data(), 11, 0, 0, 0, 2, 2, 8);
    device->UploadTextureSubData2D(id, big.data(), int32_t(big.size()), 0, 0, 0, 2, 2, 48);
    device->UploadTextureSubData2D(id, big.data(), int32_t(big.size()), 2, 0, 0, 1, 1, 8);
    EXPECT_EQ(log.Count("Texture region update refused"), 4);
    ASSERT_TRUE(device->ReadTexturePixels(id, 0, 0, 0, 0, 8, 8, pixels));
    for (size_t i = 0; i < pixels.size(); i += 4)
        EXPECT_NE(pixels[i], 0x11);

    // An upload of no size leaves the texture alone; one without pixels makes an empty
    // texture that region updates fill.
    device->UploadTexture2D(id, 2, big.data(), int32_t(big.size()), 8, 0, 8, 1, 0);
    ASSERT_TRUE(device->ReadTexturePixels(id, 0, 0, 0, 0, 1, 1, pixels));
    EXPECT_EQ(pixels[0], 50);
    const TextureID empty = device->CreateTextureID();
    device->UploadTexture2D(empty, 2, nullptr, 0, 4, 4, 8, 1, 0);
    ASSERT_NE(device->FindTexture(empty), nullptr);
    device->UploadTextureSubData2D(empty, region.data(), int32_t(region.size()), 0, 1, 1, 3, 2, 8);
    ASSERT_TRUE(device->ReadTexturePixels(empty, 0, 0, 1, 2, 1, 1, pixels));
    EXPECT_EQ(pixels[0], 0xAB);
}

// A texture is found by its ID wherever the ID lies (the engine's count up from 1;
// others stand far above them): uploaded, read, wrapped under another ID as a native
// image, deleted, each leaving the others as they were.
TEST_F(MetalDeviceTest, TexturesAreFoundByTheirIDsWhereverTheIDsLie)
{
    const TextureID ids[] = {device->CreateTextureID(), 262143, 262144, 0xFFFFE};
    for (size_t i = 0; i < std::size(ids); ++i)
    {
        const std::vector<uint8_t> texels(4 * 4 * 4, uint8_t(10 + i));
        device->UploadTexture2D(ids[i], 2, texels.data(), int32_t(texels.size()), 4, 4, 8, 1, 0);
    }
    auto firstByte = [&](TextureID id) {
        std::vector<uint8_t> pixels;
        return device->ReadTexturePixels(id, 0, 0, 0, 0, 1, 1, pixels) ? int32_t(pixels[0]) : -1;
    };
    for (size_t i = 0; i < std::size(ids); ++i)
    {
        ASSERT_NE(device->FindTexture(ids[i]), nullptr) << ids[i];
        EXPECT_EQ(device->FindTexture(ids[i])->width, 4) << ids[i];
        EXPECT_EQ(firstByte(ids[i]), int32_t(10 + i)) << ids[i];
    }
    // Each image, handed out and wrapped under a new ID, reads as its own.
    for (size_t i = 0; i < std::size(ids); ++i)
    {
        const TextureID wrapper = device->CreateTextureID();
        device->RegisterNativeTexture(wrapper, device->GetNativeTexturePointer(ids[i]));
        EXPECT_EQ(firstByte(wrapper), int32_t(10 + i)) << ids[i];
        device->UnregisterNativeTexture(wrapper);
        EXPECT_EQ(device->FindTexture(wrapper), nullptr);
    }
    // Deleted on either side of the table's edge: the rest stay.
    device->DeleteTexture(ids[1]);
    device->DeleteTexture(ids[2]);
    EXPECT_EQ(device->FindTexture(ids[1]), nullptr);
    EXPECT_EQ(device->FindTexture(ids[2]), nullptr);
    EXPECT_EQ(firstByte(ids[0]), 10);
    EXPECT_EQ(firstByte(ids[3]), 13);
    device->DeleteTexture(ids[0]);
    device->DeleteTexture(ids[3]);
    EXPECT_EQ(device->FindTexture(ids[3]), nullptr);
}

TEST_F(MetalDeviceTest, UploadsAndSurfacesThatCannotBeMadeReportFailure)
{
    // A short blob is refused before anything is made.
    const TextureID shortOne = device->CreateTextureID();
    const std::vector<uint8_t> data(8 * 8 * 4 - 1, 0);
    device->UploadTexture2D(shortOne, 2, data.data(), int32_t(data.size()), 8, 8, 8, 1, 0);
    EXPECT_EQ(device->FindTexture(shortOne), nullptr);
    EXPECT_EQ(log.Count("Texture upload refused: 255 bytes given, 256 expected"), 1);
    // Mips count: the chain needs more than the top level.
    const std::vector<uint8_t> top(8 * 8 * 4, 0);
    device->UploadTexture2D(shortOne, 2, top.data(), int32_t(top.size()), 8, 8, 8, 4, 0);
    EXPECT_EQ(device->FindTexture(shortOne), nullptr);
    // A format without a device format, and three-channel data too short for its own layout.
    device->UploadTexture2D(shortOne, 2, top.data(), int32_t(top.size()), 8, 8, 90, 1, 0);
    EXPECT_EQ(log.Count("has no device format"), 1);
    device->UploadTexture2D(shortOne, 2, top.data(), 8 * 8 * 3 - 1, 8, 8, 7, 1, 0);
    EXPECT_EQ(device->FindTexture(shortOne), nullptr);
    EXPECT_EQ(log.Count("cannot be laid out as format 8"), 1);
    // An image larger than the device can make.
    device->UploadTexture2D(shortOne, 2, nullptr, 0, 1 << 20, 1 << 20, 8, 1, 0);
    EXPECT_EQ(device->FindTexture(shortOne), nullptr);
    EXPECT_EQ(log.Count("Texture creation failed"), 1);

    // Surfaces: no device format, and too large.
    RenderSurfaceHandle noFormat = device->CreateRenderColorSurface(0, 16, 16, 1, 1, 2, 90, 0);
    RenderSurfaceHandle tooLarge = device->CreateRenderColorSurface(0, 65535, 65535, 8, 1, 2, 52, 0);
    EXPECT_NE(noFormat.object->flags & kSurfaceCreateFailed, 0u);
    EXPECT_NE(tooLarge.object->flags & kSurfaceCreateFailed, 0u);
    device->DestroyRenderSurface(noFormat);
    device->DestroyRenderSurface(tooLarge);
    // A depth format the device lacks takes the depth it stands for.
    RenderSurfaceHandle depth24 = device->CreateRenderDepthSurface(0, 16, 16, 1, 1, 2, 92, 0);
    EXPECT_EQ(depth24.object->flags & kSurfaceCreateFailed, 0u);
    EXPECT_EQ(static_cast<RenderSurfaceMetal*>(depth24.object)->vkFormat, VK_FORMAT_D32_SFLOAT_S8_UINT);
    device->DestroyRenderSurface(depth24);
}

TEST_F(MetalDeviceTest, ResolvingDepthCopiesTheCurrentTargetsDepthAndKeepsTheTargets)
{
    RenderSurfaceBase* color = Color(8, 8);
    RenderSurfaceBase* depth = Depth(8, 8);
    RenderSurfaceBase* into = Depth(8, 8);
    Target(color, depth);
    device->Clear(kGfxClearAll, kRed, 0.25f, 5);
    device->ResolveDepthIntoTexture(nullptr, into);
    EXPECT_EQ(device->GetActiveRenderDepthSurface(), depth);
    ExpectDepthStencil(into, 63, 0.25f, 5);
    // The targets render on after it.
    device->Clear(kGfxClearColor, kGreen, 1.0f, 0);
    EXPECT_EQ(Pixel(color, 7, 7), 0xff00ff00u);
}

TEST_F(MetalDeviceTest, ACompressedFormatTheDeviceCannotSampleIsDecodedOnUpload)
{
    // ETC2 as on a device without it: one 4x4 block of base colour 0x88 (individual mode,
    // table 0, every index 0) reads 0x8A in each channel.
    const uint32_t etc2 = 120;
    GetGraphicsCaps().formatUsage[etc2] &= ~1u;
    const uint8_t block[8] = {0x88, 0x88, 0x88, 0, 0, 0, 0, 0};
    std::vector<uint8_t> face;
    for (int i = 0; i < 6; ++i)
        face.insert(face.end(), block, block + 8);
    storage_tests::ConsoleCapture console;
    const TextureID flat = device->CreateTextureID(), cube = device->CreateTextureID();
    device->UploadTexture2D(flat, 2, block, 8, 4, 4, int32_t(etc2), 1, 0);
    device->UploadTextureCube(cube, face.data(), int32_t(face.size()), 8, 4, int32_t(etc2), 1, 0);
    EXPECT_EQ(console.Count("ETC2 UNorm format is not supported, decompressing texture"), 2);
    for (const auto& [id, layer] : {std::pair {flat, 0}, std::pair {cube, 5}})
    {
        ASSERT_NE(device->FindTexture(id), nullptr);
        EXPECT_EQ(device->FindTexture(id)->format, VK_FORMAT_R8G8B8A8_UNORM);
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(device->ReadTexturePixels(id, 0, layer, 3, 3, 1, 1, pixels));
        EXPECT_EQ(pixels, (std::vector<uint8_t> {0x8A, 0x8A, 0x8A, 0xFF})) << "layer " << layer;
    }
    // Short compressed data is refused as any other.
    device->UploadTexture2D(flat, 2, block, 7, 4, 4, int32_t(etc2), 1, 0);
    EXPECT_EQ(device->FindTexture(flat), nullptr);
    EXPECT_EQ(log.Count("Texture upload refused: 7 bytes given, 8 expected"), 1);
}

TEST_F(MetalDeviceTest, ReadbackChecksItsBoundsAndSource)
{
    RenderSurfaceBase* never = Color(8, 8);
    std::vector<uint8_t> pixels;
    EXPECT_FALSE(device->ReadSurfacePixels(never, 0, 0, 1, 1, pixels));  // nothing rendered into it
    Target(never);
    device->Clear(kGfxClearColor, kRed, 1.0f, 0);
    device->EndCurrentRenderPass();
    EXPECT_TRUE(device->ReadSurfacePixels(never, 0, 0, 8, 8, pixels));
    EXPECT_FALSE(device->ReadSurfacePixels(never, 4, 4, 5, 1, pixels));
    EXPECT_FALSE(device->ReadSurfacePixels(never, -1, 0, 1, 1, pixels));
    EXPECT_FALSE(device->ReadSurfacePixels(never, 0, 0, 0, 1, pixels));
    uint8_t rgba[4 * 4];
    const int32_t displayWidth = device->GetBackBufferColorSurface()->width;
    EXPECT_FALSE(device->CaptureScreenshot(displayWidth - 2, 0, 4, 1, rgba));
    EXPECT_FALSE(device->CaptureScreenshot(0, 0, 4, 1, nullptr));
}

TEST_F(MetalDeviceTest, AttachmentCountAndActiveColourIndexAreChecked)
{
    RenderSurfaceBase* a = Color(8, 8);
    Target(a);
    RenderTargetSetup tooMany;
    for (int i = 0; i < kMaxSupportedRenderTargets; ++i)
        tooMany.colorSurfaces[i] = a;
    tooMany.colorCount = 9;
    device->SetRenderTargetsImpl(tooMany);
    EXPECT_EQ(log.Count("more than 8 colour attachments"), 1);
    EXPECT_EQ(device->GetActiveRenderTargetCount(), 1);
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), a);
    EXPECT_EQ(device->GetActiveRenderColorSurface(1), nullptr);
    EXPECT_EQ(device->GetActiveRenderColorSurface(-1), nullptr);
    EXPECT_EQ(device->GetActiveRenderColorSurface(8), nullptr);
    EXPECT_EQ(device->GetActiveRenderColorSurface(1000), nullptr);

    RenderSurfaceBase* b = Color(8, 8);
    RenderSurfaceBase* depth = Depth(8, 8);
    RenderTargetSetup two;
    two.colorSurfaces[0] = a;
    two.colorSurfaces[1] = b;
    two.colorCount = 2;
    two.depthSurface = depth;
    device->SetRenderTargets(two);
    EXPECT_EQ(device->GetActiveRenderTargetCount(), 2);
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), a);
    EXPECT_EQ(device->GetActiveRenderColorSurface(1), b);
    EXPECT_EQ(device->GetActiveRenderDepthSurface(), depth);
}

TEST_F(MetalDeviceTest, NewBackBufferSurfacesEndThePassOfTheOldTargets)
{
    RenderSurfaceBase* a = Color(8, 8);
    Target(a);
    device->Clear(kGfxClearColor, kGreen, 1.0f, 0);  // pending until a pass opens
    const int32_t emptyClears = device->GetPassStats().emptyClearPasses;
    device->SetBackBufferColorDepthSurface(device->GetBackBufferColorSurface(), device->GetBackBufferDepthSurface());
    EXPECT_EQ(device->GetPassStats().emptyClearPasses, emptyClears + 1) << "the clear ran into the old targets";
    EXPECT_FALSE(device->IsRenderPassOpen());
    EXPECT_EQ(Pixel(a, 1, 1), 0xff00ff00u);
}

TEST_F(MetalDeviceTest, SamplersAreSharedByEqualParameters)
{
    const TextureID a = UploadSolid(4, 4, 1, 0), b = UploadSolid(4, 4, 1, 0), c = UploadSolid(4, 4, 1, 0);
    GfxTextureSamplerParams params;
    params.filter = 1;
    params.wrapU = params.wrapV = params.wrapW = 1;
    params.anisotropy = 32;
    device->SetTextureParams(a, params);
    device->SetTextureParams(b, params);
    params.hasMipMaps = true;
    device->SetTextureParams(c, params);
    TexturesMetal& textures = device->GetTexturesMetal();
    const size_t before = textures.GetSamplerCount();
    ASSERT_TRUE(device->BindTexture(2, 0, 0, a));
    ASSERT_TRUE(device->BindTexture(2, 1, 1, b));
    EXPECT_EQ(textures.GetBoundSampler(2, 0), textures.GetBoundSampler(2, 1));
    EXPECT_EQ(textures.GetSamplerCount(), before + 1);
    ASSERT_TRUE(device->BindTexture(2, 2, 2, c));  // differs only in the mip flag: a sampler of its own
    EXPECT_NE(textures.GetBoundSampler(2, 2), textures.GetBoundSampler(2, 0));
    EXPECT_EQ(textures.GetSamplerCount(), before + 2);
    // ID 0 binds nothing; an unknown ID binds the fallback texture.
    textures.MarkFlushed(2);
    EXPECT_FALSE(device->BindTexture(2, 0, 0, 0));
    EXPECT_TRUE(textures.GetDirtyTextures(2).Empty());
    EXPECT_TRUE(device->BindTexture(2, 7, -1, 99999));
    EXPECT_NE(textures.GetBoundTexture(2, 7), VkImageView(VK_NULL_HANDLE));
    EXPECT_EQ(textures.GetDirtyTextures(2).min, 7);
    // Binding units 3 and 7 marks the range 3-7.
    ASSERT_TRUE(device->BindTexture(2, 3, -1, a));
    EXPECT_EQ(textures.GetDirtyTextures(2).min, 3);
    EXPECT_EQ(textures.GetDirtyTextures(2).max, 7);
}

TEST_F(MetalDeviceTest, ScratchChunksAreReusedAcrossRealFrames)
{
    MetalScratchBuffer* scratch = device->GetScratchBuffer(0);
    for (int frame = 0; frame < 30; ++frame)
    {
        device->BeginFrame();
        ScratchAllocation a;
        ASSERT_NE(scratch->Allocate(1024, &a, 256), nullptr);
        device->Clear(kGfxClearColor, kRed, 1.0f, 0);
        device->PresentFrame();
        device->EndFrame();
    }
    // Four frames in flight at most: the chunks cycle instead of growing with the frames.
    EXPECT_LE(scratch->GetCreatedBufferCount(), 8);
    EXPECT_GT(MetalCompletedFrameNumber.load(), 0);
}

TEST_F(MetalDeviceTest, AsyncReadbackIsDoneOnlyOnceTheCopyCompleted)
{
    // 100 x 60 with three mips: mip 2 is 25 x 15.
    const TextureID id = device->CreateTextureID();
    std::vector<uint8_t> data;
    for (int m = 0; m < 3; ++m)
        for (int i = 0; i < std::max(1, 100 >> m) * std::max(1, 60 >> m); ++i)
        {
            const uint8_t texel[4] = {uint8_t(m * 10), uint8_t(i & 0xff), 3, 255};
            data.insert(data.end(), texel, texel + 4);
        }
    device->UploadTexture2D(id, 2, data.data(), int32_t(data.size()), 100, 60, 8, 3, 0);

    // Hold the GPU so the copy cannot complete before the host says so.
    const VkDevice vk = GetMetalGlobals().device;
    auto createEvent = reinterpret_cast<PFN_vkCreateEvent>(vkGetDeviceProcAddr(vk, "vkCreateEvent"));
    auto destroyEvent = reinterpret_cast<PFN_vkDestroyEvent>(vkGetDeviceProcAddr(vk, "vkDestroyEvent"));
    auto setEvent = reinterpret_cast<PFN_vkSetEvent>(vkGetDeviceProcAddr(vk, "vkSetEvent"));
    auto waitEvents = reinterpret_cast<PFN_vkCmdWaitEvents>(vkGetDeviceProcAddr(vk, "vkCmdWaitEvents"));
    VkEventCreateInfo info = MakeVk<VkEventCreateInfo>(VK_STRUCTURE_TYPE_EVENT_CREATE_INFO);
    VkEvent event = VK_NULL_HANDLE;
    ASSERT_EQ(createEvent(vk, &info, nullptr, &event), VK_SUCCESS);
    waitEvents(device->GetCommandContext().GetCommandBuffer(true), 1, &event, VK_PIPELINE_STAGE_HOST_BIT,
        VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, nullptr, 0, nullptr, 0, nullptr);

    GfxAsyncReadbackData* record = device->CreateAsyncReadbackData();
    AsyncReadbackRequest request;
    request.texture = id;
    request.dimension = 1;
    request.width = 25;
    request.height = 15;
    request.depth = 1;
    request.mipLevel = 2;
    request.format = 8;
    device->RequestAsyncReadback(record, request);
    EXPECT_EQ(record->status.load(), GfxAsyncReadbackData::kStatusInFlight);
    device->UpdateAsyncReadbackData(record, false);
    EXPECT_EQ(record->status.load(), GfxAsyncReadbackData::kStatusInFlight);  // not done before the copy ran
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        setEvent(vk, event);
    });
    device->UpdateAsyncReadbackData(record, true);  // blocks on the fence
    releaser.join();
    ASSERT_EQ(record->status.load(), GfxAsyncReadbackData::kStatusDone);
    const std::vector<uint8_t>& bytes = static_cast<AsyncReadbackDataMetal*>(record)->result;
    ASSERT_EQ(bytes.size(), 25u * 15u * 4u);
    EXPECT_EQ(bytes[0], 20);
    EXPECT_EQ(bytes[(14 * 25 + 24) * 4 + 1], uint8_t(14 * 25 + 24));

    // One texel too wide for mip 2, a mip that does not exist, a compressed destination: refused.
    const AsyncReadbackRequest good = request;
    struct Refusal { const char* what; AsyncReadbackRequest request; };
    std::vector<Refusal> refusals(5, Refusal {"", good});
    refusals[0].what = "too wide"; refusals[0].request.width = 26;
    refusals[1].what = "no mip 3"; refusals[1].request.mipLevel = 3;
    refusals[2].what = "compressed"; refusals[2].request.format = 130;
    refusals[3].what = "kind"; refusals[3].request.dimension = 9;
    refusals[4].what = "no texture"; refusals[4].request.texture = 77777;
    for (const Refusal& refusal : refusals)
    {
        device->RequestAsyncReadback(record, refusal.request);
        EXPECT_EQ(record->status.load(), GfxAsyncReadbackData::kStatusError) << refusal.what;
        device->UpdateAsyncReadbackData(record, true);  // returns at once
        EXPECT_EQ(record->status.load(), GfxAsyncReadbackData::kStatusError) << refusal.what;
    }
    device->DeleteAsyncReadbackData(record);
    destroyEvent(vk, event, nullptr);
}

// Records live side by side in the device's pool: many in flight at once (past one
// pool page), each keeps its own row; freed out of order, their blocks serve again.
TEST_F(MetalDeviceTest, ManyReadbackRecordsInFlightKeepTheirOwnRows)
{
    constexpr int kRows = 64;
    const TextureID id = device->CreateTextureID();
    std::vector<uint8_t> data;
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < 4; ++x)
            data.insert(data.end(), {uint8_t(y), uint8_t(x), uint8_t(255 - y), 255});
    device->UploadTexture2D(id, 2, data.data(), int32_t(data.size()), 4, kRows, 8, 1, 0);

    auto requestRow = [&](GfxAsyncReadbackData* record, int row) {
        AsyncReadbackRequest request;
        request.texture = id;
        request.dimension = 1;
        request.y = row;
        request.width = 4;
        request.height = 1;
        request.depth = 1;
        request.format = 8;
        device->RequestAsyncReadback(record, request);
    };
    auto expectRow = [&](GfxAsyncReadbackData* record, int row) {
        device->UpdateAsyncReadbackData(record, true);
        ASSERT_EQ(record->status.load(), GfxAsyncReadbackData::kStatusDone) << row;
        const std::vector<uint8_t>& bytes = static_cast<AsyncReadbackDataMetal*>(record)->result;
        ASSERT_EQ(bytes.size(), 16u) << row;
        for (int x = 0; x < 4; ++x)
        {
            EXPECT_EQ(bytes[size_t(x) * 4], uint8_t(row)) << row;
            EXPECT_EQ(bytes[size_t(x) * 4 + 1], uint8_t(x)) << row;
            EXPECT_EQ(bytes[size_t(x) * 4 + 2], uint8_t(255 - row)) << row;
        }
    };

    std::vector<GfxAsyncReadbackData*> records;
    for (int row = 0; row < kRows; ++row)
    {
        records.push_back(device->CreateAsyncReadbackData());
        ASSERT_NE(records.back(), nullptr);
        requestRow(records.back(), row);
    }
    for (int row = kRows - 1; row >= 0; --row)
        expectRow(records[size_t(row)], row);
    // Every other record goes; new ones take their blocks while the rest stay intact.
    for (int row = 0; row < kRows; row += 2)
    {
        device->DeleteAsyncReadbackData(records[size_t(row)]);
        records[size_t(row)] = device->CreateAsyncReadbackData();
        requestRow(records[size_t(row)], kRows - 1 - row);
    }
    for (int row = 0; row < kRows; ++row)
        expectRow(records[size_t(row)], row % 2 == 0 ? kRows - 1 - row : row);
    for (GfxAsyncReadbackData* record : records)
        device->DeleteAsyncReadbackData(record);
    device->DeleteTexture(id);
}

TEST_F(MetalDeviceTest, AsyncReadbackOfCubeFacesAndConversion)
{
    const TextureID cube = device->CreateTextureID();
    std::vector<uint8_t> data;
    for (int face = 0; face < 6; ++face)
        for (int texel = 0; texel < 16; ++texel)
        {
            const uint8_t value[4] = {uint8_t(face * 40), uint8_t(texel), 9, 255};
            data.insert(data.end(), value, value + 4);
        }
    device->UploadTextureCube(cube, data.data(), int32_t(data.size()), 64, 4, 8, 1, 0);
    GfxAsyncReadbackData* record = device->CreateAsyncReadbackData();
    AsyncReadbackRequest request;
    request.texture = cube;
    request.dimension = 3;
    request.z = 2;
    request.width = request.height = 4;
    request.depth = 3;  // faces 2, 3 and 4
    request.format = 8;
    device->RequestAsyncReadback(record, request);
    device->UpdateAsyncReadbackData(record, true);
    ASSERT_EQ(record->status.load(), GfxAsyncReadbackData::kStatusDone);
    const std::vector<uint8_t>& bytes = static_cast<AsyncReadbackDataMetal*>(record)->result;
    ASSERT_EQ(bytes.size(), 3u * 64u);
    EXPECT_EQ(bytes[0], 80);
    EXPECT_EQ(bytes[64], 120);
    EXPECT_EQ(bytes[128 + 5 * 4 + 1], 5);
    // Faces 4 to 6 do not exist.
    request.z = 4;
    device->RequestAsyncReadback(record, request);
    EXPECT_EQ(record->status.load(), GfxAsyncReadbackData::kStatusError);
    // Converted into another layout: RGBA8 into single-channel R8.
    request.z = 1;
    request.depth = 1;
    request.format = 5;
    device->RequestAsyncReadback(record, request);
    device->UpdateAsyncReadbackData(record, true);
    ASSERT_EQ(record->status.load(), GfxAsyncReadbackData::kStatusDone);
    ASSERT_EQ(static_cast<AsyncReadbackDataMetal*>(record)->result.size(), 16u);
    EXPECT_EQ(static_cast<AsyncReadbackDataMetal*>(record)->result[3], 40);
    device->DeleteAsyncReadbackData(record);
}

TEST_F(MetalDeviceTest, FrameTimingIsMeasuredOnlyWhenEnabled)
{
    auto presentFrames = [&](int count) {
        for (int i = 0; i < count; ++i)
        {
            device->BeginFrame();
            device->Clear(kGfxClearColor, kRed, 1.0f, 0);
            device->PresentFrame();
            device->EndFrame();
        }
    };
    FrameTimingManagerMetal& timing = device->GetFrameTimingManager();
    presentFrames(3);
    timing.CaptureFrameTimings();
    EXPECT_EQ(timing.GetLatestCount(), 0u);

    device->SetFrameTimingStatsEnabled(true);
    presentFrames(1);
    timing.CaptureFrameTimings();
    ASSERT_EQ(timing.GetLatestCount(), 1u);
    // The first recorded frame: its CPU time is from its own start to its end.
    const FrameTiming first = timing.GetLatestTimings()[0];
    EXPECT_GE(first.cpuTimeFrameComplete, first.cpuTimePresentCalled);
    EXPECT_DOUBLE_EQ(first.cpuFrameTime, double(first.cpuTimeFrameComplete - first.cpuTimePresentCalled) / 10000.0);
    EXPECT_GT(first.cpuTimePresentCalled, 15000000000000000ull);  // after 2017, in 100 ns ticks since 1970
    presentFrames(6);
    device->WaitForGPU();
    presentFrames(1);
    timing.CaptureFrameTimings();
    EXPECT_EQ(timing.GetLatestCount(), 3u);
    EXPECT_GT(timing.GetFrameGpuTime(), 0.0);  // timestamps of a completed frame were read
    EXPECT_GT(timing.GetLatestTimings()[0].gpuFrameTime, 0.0);
    EXPECT_FLOAT_EQ(timing.GetVSyncsPerSecond(), 60.0f);
}

TEST_F(MetalDeviceTest, TheComputeCommandBufferSentWithAFrameAddsItsGpuTime)
{
    FrameTimingManagerMetal& timing = device->GetFrameTimingManager();
    MetalCommandContext& context = device->GetCommandContext();
    device->SetFrameTimingStatsEnabled(true);
    StagingBuffer source, copy;
    ASSERT_TRUE(source.Make(8 << 20) && copy.Make(8 << 20));
    auto presentFrame = [&](bool withCompute, bool wait) {
        device->BeginFrame();
        device->Clear(kGfxClearColor, kRed, 1.0f, 0);
        if (withCompute)
        {
            const VkCommandBuffer cmd = context.GetComputeEncoder();
            ASSERT_NE(cmd, VkCommandBuffer(VK_NULL_HANDLE));
            const VkBufferCopy region = {0, 0, 8 << 20};
            vkCmdCopyBuffer(cmd, source.buffer, copy.buffer, 1, &region);
            context.EndComputeEncoder();
        }
        device->PresentFrame();
        device->EndFrame();
        if (wait)
            device->WaitForGPU();
    };
    presentFrame(false, true);
    presentFrame(false, true);  // its present reads the timestamps of the one before
    EXPECT_EQ(timing.GetComputeGpuTime(), 0.0);
    presentFrame(true, true);
    // This frame's record holds the times read at its present: the frame before's.
    presentFrame(false, false);
    timing.CaptureFrameTimings();
    EXPECT_GT(timing.GetComputeGpuTime(), 0.0);
    EXPECT_GT(timing.GetFrameGpuTime(), 0.0);
    EXPECT_DOUBLE_EQ(timing.GetLatestTimings()[0].gpuFrameTime, (timing.GetFrameGpuTime() + timing.GetComputeGpuTime()) * 1000.0);
    source.Free();
    copy.Free();
}

TEST_F(MetalDeviceTest, ThreeChannelAndSwappedDataIsLaidOutForTheDeviceFormat)
{
    // RGB8 (7) goes to the device as RGBA8 (8), ARGB8 (88) too.
    const TextureID rgb = device->CreateTextureID(), argb = device->CreateTextureID();
    const uint8_t rgbTexels[2 * 1 * 3] = {10, 20, 30, 40, 50, 60};
    device->UploadTexture2D(rgb, 2, rgbTexels, sizeof(rgbTexels), 2, 1, 7, 1, 0);
    const uint8_t argbTexels[2 * 4] = {255, 1, 2, 3, 128, 4, 5, 6};
    device->UploadTexture2D(argb, 2, argbTexels, sizeof(argbTexels), 2, 1, 88, 1, 0);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(device->ReadTexturePixels(rgb, 0, 0, 0, 0, 2, 1, pixels));
    EXPECT_EQ(pixels, (std::vector<uint8_t> {10, 20, 30, 255, 40, 50, 60, 255}));
    ASSERT_TRUE(device->ReadTexturePixels(argb, 0, 0, 0, 0, 2, 1, pixels));
    EXPECT_EQ(pixels, (std::vector<uint8_t> {1, 2, 3, 255, 4, 5, 6, 128}));
}

TEST_F(MetalDeviceTest, DebugGroupsNestAcrossPassesAndSubmissions)
{
    RenderSurfaceBase* a = Color(8, 8);
    device->BeginDebugGroup("Frame");
    Target(a);
    device->Clear(kGfxClearColor, kRed, 1.0f, 0);
    device->BeginDebugGroup("Inner");
    EXPECT_EQ(device->GetDebugGroupDepth(), 2u);
    device->FinishRendering();  // the groups stay open across the submission
    device->EndDebugGroup("Inner");
    device->EndDebugGroup("Frame");
    device->EndDebugGroup("unbalanced");  // an extra end is ignored
    EXPECT_EQ(device->GetDebugGroupDepth(), 0u);
    device->WaitForGPU();
    EXPECT_EQ(Pixel(a, 1, 1), 0xff0000ffu);
}

TEST_F(MetalDeviceTest, ALostDeviceIsReportedOnceAndFramesEndCleanly)
{
    RenderSurfaceBase* a = Color(8, 8);
    device->BeginFrame();
    Target(a);
    device->Clear(kGfxClearColor, kRed, 1.0f, 0);
    device->EndCurrentRenderPass();
    device->GetCommandContext().InjectDeviceLost();
    const int32_t frame = MetalFrameNumber.load();
    device->PresentFrame();
    device->EndFrame();
    EXPECT_TRUE(device->IsDeviceLost());
    EXPECT_EQ(MetalFrameNumber.load(), frame + 1);
    // Later frames, waits and readbacks return instead of hanging or reading garbage.
    for (int i = 0; i < 6; ++i)
    {
        device->BeginFrame();
        device->Clear(kGfxClearColor, kRed, 1.0f, 0);
        device->PresentFrame();
        device->EndFrame();
    }
    device->WaitForGPU();
    std::vector<uint8_t> pixels;
    EXPECT_FALSE(device->ReadSurfacePixels(a, 0, 0, 1, 1, pixels));
    EXPECT_EQ(log.Count("Vulkan device lost"), 1);
}

TEST_F(MetalDeviceTest, OnlyAChangeOfSurfacesLevelOrLayerEndsThePass)
{
    RenderSurfaceBase* a = Color(8, 8);
    RenderSurfaceBase* b = Color(8, 8);
    RenderSurfaceBase* d = Depth(8, 8);
    surfaces.push_back(device->CreateRenderColorSurface(0, 8, 8, 1, 1, 2, 8, 0x2));  // mip-mapped
    RenderSurfaceBase* mipped = surfaces.back().object;
    struct Case
    {
        const char* name;
        void (*change)(RenderTargetSetup&, RenderSurfaceBase* other, RenderSurfaceBase* depth);
        bool passEnds;
        bool mipped = false;
    };
    const Case cases[] = {
        {"same targets", [](RenderTargetSetup&, RenderSurfaceBase*, RenderSurfaceBase*) {}, false},
        {"other load and store codes",
            [](RenderTargetSetup& s, RenderSurfaceBase*, RenderSurfaceBase*) {
                s.colorLoadActions[0] = kLoadActionDontCare;
                s.colorStoreActions[0] = kStoreActionDontCare;
            },
            false},
        {"other colour surface", [](RenderTargetSetup& s, RenderSurfaceBase* other, RenderSurfaceBase*) { s.colorSurfaces[0] = other; }, true},
        {"a second colour surface",
            [](RenderTargetSetup& s, RenderSurfaceBase* other, RenderSurfaceBase*) {
                s.colorSurfaces[1] = other;
                s.colorCount = 2;
            },
            true},
        {"a depth surface", [](RenderTargetSetup& s, RenderSurfaceBase*, RenderSurfaceBase* depth) { s.depthSurface = depth; }, true},
        {"another level", [](RenderTargetSetup& s, RenderSurfaceBase*, RenderSurfaceBase*) { s.mipLevel = 1; }, true, true},
        {"another slice", [](RenderTargetSetup& s, RenderSurfaceBase*, RenderSurfaceBase*) { s.depthSlice = 1; }, true},
    };
    for (const Case& c : cases)
    {
        RenderTargetSetup setup;
        setup.colorSurfaces[0] = c.mipped ? mipped : a;
        setup.colorCount = 1;
        device->SetRenderTargets(setup);
        device->Clear(kGfxClearColor, kRed, 1.0f, 0);
        // Setting the current targets again runs the pending clear in a pass that stays open.
        device->SetRenderTargets(setup);
        ASSERT_TRUE(device->IsRenderPassOpen()) << c.name;
        const GfxDeviceMetal::PassStats before = device->GetPassStats();
        RenderTargetSetup next = setup;
        c.change(next, b, d);
        device->SetRenderTargets(next);
        EXPECT_EQ(device->IsRenderPassOpen(), !c.passEnds) << c.name;
        EXPECT_EQ(device->GetPassStats().targetSwitches, before.targetSwitches + (c.passEnds ? 1 : 0)) << c.name;
        device->FinishRendering();
        EXPECT_EQ(Pixel(setup.colorSurfaces[0], 3, 3), 0xff0000ffu) << c.name;
    }
}

TEST_F(MetalDeviceTest, ReadPixelsConvertIntoTheImagesFormatAndStayInsideTheTarget)
{
    Target(Color(4, 4));
    device->Clear(kGfxClearColor, kRed, 1.0f, 0);
    struct Case
    {
        int32_t format;
        int32_t bytes;
        std::vector<uint8_t> red;  // one pixel of the cleared target in that format
    };
    const Case cases[] = {
        {kTexFormatRGBA32, 4, {255, 0, 0, 255}},
        {kTexFormatRGB24, 3, {255, 0, 0}},
        {kTexFormatARGB32, 4, {255, 255, 0, 0}},
        {kTexFormatRGBAHalf, 8, {0x00, 0x3c, 0, 0, 0, 0, 0x00, 0x3c}},
    };
    for (const Case& c : cases)
    {
        // A 2x2 rectangle into (1, 1) of a 4x4 image: the rest stays as it was.
        std::vector<uint8_t> bytes(size_t(4 * 4 * c.bytes), 0x11);
        ImageReference image(4, 4, 4 * c.bytes, c.format, bytes.data());
        ASSERT_TRUE(device->ReadbackImage(image, 1, 1, 2, 2, 1, 1)) << c.format;
        const size_t row = size_t(4 * c.bytes);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + row + c.bytes, bytes.begin() + row + 2 * c.bytes), c.red) << c.format;
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 2 * row + 2 * c.bytes, bytes.begin() + 2 * row + 3 * c.bytes), c.red) << c.format;
        EXPECT_EQ(bytes[0], 0x11) << c.format;
        EXPECT_EQ(bytes[row + 3 * c.bytes], 0x11) << c.format;
    }
    // One pixel past the target's right edge: refused, the image untouched.
    std::vector<uint8_t> bytes(4 * 4 * 4, 0x11);
    ImageReference image(4, 4, 16, kTexFormatRGBA32, bytes.data());
    EXPECT_FALSE(device->ReadbackImage(image, 3, 0, 2, 2, 0, 0));
    EXPECT_EQ(log.Count("Reading pixels out of bounds of the current active render texture"), 1);
    EXPECT_EQ(bytes, std::vector<uint8_t>(4 * 4 * 4, 0x11));
}

TEST_F(MetalDeviceTest, SplittingSendsTheWorkAtEachTargetChange)
{
    RenderSurfaceBase* a = Color(8, 8);
    RenderSurfaceBase* b = Color(8, 8);
    MetalCommandContext& context = device->GetCommandContext();
    const auto clearBoth = [&] {
        Target(a);
        device->Clear(kGfxClearColor, kRed, 1.0f, 0);
        Target(b);
        device->Clear(kGfxClearColor, kGreen, 1.0f, 0);
        Target(a);
    };
    uint64_t before = context.GetSubmittedSerial();
    clearBoth();
    EXPECT_EQ(context.GetSubmittedSerial(), before);  // one command buffer for the frame
    device->FinishRendering();
    GetMetalCaps().commandBufferSplitting = true;
    before = context.GetSubmittedSerial();
    clearBoth();
    GetMetalCaps().commandBufferSplitting = false;
    EXPECT_EQ(context.GetSubmittedSerial(), before + 2);  // the clear passes went out at the changes
    device->WaitForGPU();
    EXPECT_EQ(Pixel(b, 0, 0), 0xff00ff00u);
}

TEST_F(MetalDeviceTest, CpuFencesAreTheSubmissionsOfTheWorkSoFar)
{
    // The GPU is held, so the fence of the work so far cannot pass until released.
    const VkDevice vk = GetMetalGlobals().device;
    auto createEvent = reinterpret_cast<PFN_vkCreateEvent>(vkGetDeviceProcAddr(vk, "vkCreateEvent"));
    auto destroyEvent = reinterpret_cast<PFN_vkDestroyEvent>(vkGetDeviceProcAddr(vk, "vkDestroyEvent"));
    auto setEvent = reinterpret_cast<PFN_vkSetEvent>(vkGetDeviceProcAddr(vk, "vkSetEvent"));
    auto waitEvents = reinterpret_cast<PFN_vkCmdWaitEvents>(vkGetDeviceProcAddr(vk, "vkCmdWaitEvents"));
    VkEventCreateInfo info = MakeVk<VkEventCreateInfo>(VK_STRUCTURE_TYPE_EVENT_CREATE_INFO);
    VkEvent event = VK_NULL_HANDLE;
    ASSERT_EQ(createEvent(vk, &info, nullptr, &event), VK_SUCCESS);
    waitEvents(device->GetCommandContext().GetCommandBuffer(true), 1, &event, VK_PIPELINE_STAGE_HOST_BIT,
        VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, nullptr, 0, nullptr, 0, nullptr);
    const uint32_t fence = device->InsertCPUFence();
    EXPECT_FALSE(device->HasCPUFencePassed(fence));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        setEvent(vk, event);
    });
    device->WaitOnCPUFence(fence);  // blocks on the submission's fence
    releaser.join();
    EXPECT_TRUE(device->HasCPUFencePassed(fence));
    // Nothing recorded since: the next fence is the same submission.
    EXPECT_EQ(device->InsertCPUFence(), fence);
    destroyEvent(vk, event, nullptr);
}

TEST_F(MetalDeviceTest, AFrameFencePassesOnceTheGpuCompletedItsFrame)
{
    const VkDevice vk = GetMetalGlobals().device;
    auto createEvent = reinterpret_cast<PFN_vkCreateEvent>(vkGetDeviceProcAddr(vk, "vkCreateEvent"));
    auto destroyEvent = reinterpret_cast<PFN_vkDestroyEvent>(vkGetDeviceProcAddr(vk, "vkDestroyEvent"));
    auto setEvent = reinterpret_cast<PFN_vkSetEvent>(vkGetDeviceProcAddr(vk, "vkSetEvent"));
    auto waitEvents = reinterpret_cast<PFN_vkCmdWaitEvents>(vkGetDeviceProcAddr(vk, "vkCmdWaitEvents"));
    VkEventCreateInfo info = MakeVk<VkEventCreateInfo>(VK_STRUCTURE_TYPE_EVENT_CREATE_INFO);
    VkEvent event = VK_NULL_HANDLE;
    ASSERT_EQ(createEvent(vk, &info, nullptr, &event), VK_SUCCESS);
    device->WaitForGPU();

    // With every earlier frame done, the fence is the frame after the completed one.
    const float clear[4] = {0, 0, 0, 1};
    device->BeginFrame();
    const int32_t held = MetalFrameNumber.load();
    GfxFrameFence fence;
    device->SetFrameFence(fence);
    EXPECT_EQ(fence.frame, uint32_t(MetalCompletedFrameNumber.load()) + 1);
    waitEvents(device->GetCommandContext().GetCommandBuffer(true), 1, &event, VK_PIPELINE_STAGE_HOST_BIT,
        VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, nullptr, 0, nullptr, 0, nullptr);
    device->Clear(kGfxClearColor, clear, 1.0f, 0);
    device->PresentFrame();
    device->EndFrame();
    // The held frame is still on the GPU: a fence taken now names the frame being recorded.
    GfxFrameFence later;
    device->SetFrameFence(later);
    EXPECT_EQ(later.frame, uint32_t(MetalFrameNumber.load()));
    EXPECT_FALSE(device->HasFrameFencePassed(uint32_t(held)));
    EXPECT_FALSE(device->HasFrameFencePassed(later.frame));

    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        setEvent(vk, event);
    });
    device->WaitOnFrameFence(GfxFrameFence {uint32_t(held)});  // blocks on the frame's fence
    releaser.join();
    EXPECT_TRUE(device->HasFrameFencePassed(uint32_t(held)));
    // A frame not yet submitted is not waited for (nothing could complete it) and has not passed.
    device->WaitOnFrameFence(later);
    EXPECT_FALSE(device->HasFrameFencePassed(later.frame));
    destroyEvent(vk, event, nullptr);
}

TEST_F(MetalDeviceTest, ADiscardedSurfaceIsNeitherLoadedNorStoredByItsAttachments)
{
    struct Case
    {
        const char* what;
        int discard;  // 0 the colour surface, 1 the depth surface, 2 a surface not bound
        uint8_t colorStore, depthStore;
    };
    const Case cases[] = {
        {"colour", 0, kStoreActionDontCare, kStoreActionStore},
        {"depth", 1, kStoreActionStore, kStoreActionDontCare},
        {"unbound", 2, kStoreActionStore, kStoreActionStore},
    };
    for (const Case& c : cases)
    {
        RenderSurfaceBase* color = Color(8, 8);
        RenderSurfaceBase* depth = Depth(8, 8);
        RenderSurfaceBase* other = Color(8, 8);
        Target(color, depth);
        RenderSurfaceBase* chosen = c.discard == 0 ? color : c.discard == 1 ? depth : other;
        const uint8_t colorLoad = color->loadAction;
        RenderSurfaceHandle handle;
        handle.object = chosen;
        device->DiscardSurface(handle);
        EXPECT_EQ(chosen->loadAction, kLoadActionDontCare) << c.what;
        EXPECT_EQ(device->GetCurrentTargets().colorStoreActions[0], c.colorStore) << c.what;
        EXPECT_EQ(device->GetCurrentTargets().depthStoreAction, c.depthStore) << c.what;
        if (c.discard != 0)
        {
            EXPECT_EQ(color->loadAction, colorLoad) << c.what;
        }
    }
    RenderSurfaceHandle none;
    device->DiscardSurface(none);
}

TEST_F(MetalDeviceTest, RenderTargetsOfAMipAndACubeFace)
{
    // A render texture with mips: clear mip 0 red, then mip 1 green; each level keeps its own.
    const TextureID id = device->CreateTextureID();
    RenderSurfaceHandle mipped = device->CreateRenderColorSurfaceWithMips(id, 16, 16, 1, 1, 3, 2, 8, kSurfaceCreateMipmap);
    surfaces.push_back(mipped);
    ASSERT_EQ(mipped.object->flags & kSurfaceCreateFailed, 0u);
    ASSERT_EQ(mipped.object->mipCount, 3);
    RenderTargetSetup setup;
    setup.colorSurfaces[0] = mipped.object;
    setup.colorCount = 1;
    device->SetRenderTargets(setup);
    device->Clear(kGfxClearColor, kRed, 1.0f, 0);
    setup.mipLevel = 1;
    device->SetRenderTargets(setup);
    device->Clear(kGfxClearColor, kGreen, 1.0f, 0);
    setup.mipLevel = 5;  // no such level: nothing is rendered
    device->SetRenderTargets(setup);
    device->Clear(kGfxClearColor, kRed, 1.0f, 0);
    device->EndCurrentRenderPass();
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(device->ReadTexturePixels(id, 1, 0, 7, 7, 1, 1, pixels));
    EXPECT_EQ(pixels, (std::vector<uint8_t> {0, 255, 0, 255}));
    ASSERT_TRUE(device->ReadTexturePixels(id, 0, 0, 15, 15, 1, 1, pixels));
    EXPECT_EQ(pixels, (std::vector<uint8_t> {255, 0, 0, 255}));

    // A cube render texture: face 4 cleared green leaves face 0 red.
    const TextureID cubeID = device->CreateTextureID();
    RenderSurfaceHandle cube = device->CreateRenderColorSurface(cubeID, 8, 8, 1, 1, 4, 8, 0);
    surfaces.push_back(cube);
    ASSERT_EQ(cube.object->flags & kSurfaceCreateFailed, 0u);
    RenderTargetSetup faces;
    faces.colorSurfaces[0] = cube.object;
    faces.colorCount = 1;
    faces.cubemapFace = 0;
    device->SetRenderTargets(faces);
    device->Clear(kGfxClearColor, kRed, 1.0f, 0);
    faces.cubemapFace = 4;
    device->SetRenderTargets(faces);
    device->Clear(kGfxClearColor, kGreen, 1.0f, 0);
    device->EndCurrentRenderPass();
    ASSERT_TRUE(device->ReadTexturePixels(cubeID, 0, 4, 0, 0, 1, 1, pixels));
    EXPECT_EQ(pixels, (std::vector<uint8_t> {0, 255, 0, 255}));
    ASSERT_TRUE(device->ReadTexturePixels(cubeID, 0, 0, 0, 0, 1, 1, pixels));
    EXPECT_EQ(pixels, (std::vector<uint8_t> {255, 0, 0, 255}));
}

TEST_F(MetalDeviceTest, ArrayAndVolumeTexturesTakeTheirSlices)
{
    // Three slices of 4x4 with two mips each, every slice's chain after the one before.
    const TextureID array = device->CreateTextureID();
    const uint64_t sliceBytes = (16 + 4) * 4;
    std::vector<uint8_t> data;
    for (int slice = 0; slice < 3; ++slice)
        for (int texel = 0; texel < 20; ++texel)
        {
            const uint8_t value[4] = {uint8_t(slice * 50), uint8_t(texel < 16 ? 0 : 1), 0, 255};
            data.insert(data.end(), value, value + 4);
        }
    device->UploadTexture2DArray(array, data.data(), data.size(), sliceBytes, 4, 4, 3, 8, 2, 0);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(device->ReadTexturePixels(array, 1, 2, 1, 1, 1, 1, pixels));
    EXPECT_EQ(pixels[0], 100);
    EXPECT_EQ(pixels[1], 1);
    EXPECT_FALSE(device->ReadTexturePixels(array, 0, 3, 0, 0, 1, 1, pixels));
    device->UploadTexture2DArray(array, data.data(), data.size() - 1, sliceBytes, 4, 4, 3, 8, 2, 0);
    EXPECT_EQ(device->FindTexture(array), nullptr);
    EXPECT_EQ(log.Count("Texture array upload refused"), 1);

    // A 4x4x4 volume with one level: depth slice z holds red 10 * z.
    const TextureID volume = device->CreateTextureID();
    std::vector<uint8_t> voxels;
    for (int z = 0; z < 4; ++z)
        for (int texel = 0; texel < 16; ++texel)
        {
            const uint8_t value[4] = {uint8_t(10 * z), uint8_t(texel), 0, 255};
            voxels.insert(voxels.end(), value, value + 4);
        }
    device->UploadTexture3D(volume, voxels.data(), int32_t(voxels.size()), 4, 4, 4, 8, 1, 0);
    ASSERT_TRUE(device->ReadTexturePixels(volume, 0, 3, 2, 1, 1, 1, pixels));
    EXPECT_EQ(pixels[0], 30);
    EXPECT_EQ(pixels[1], 6);
    EXPECT_FALSE(device->ReadTexturePixels(volume, 0, 4, 0, 0, 1, 1, pixels));
    // An asynchronous readback of depth slices 1 and 2, each its own image.
    GfxAsyncReadbackData* record = device->CreateAsyncReadbackData();
    AsyncReadbackRequest request;
    request.texture = volume;
    request.dimension = 2;
    request.z = 1;
    request.width = request.height = 4;
    request.depth = 2;
    request.format = 8;
    device->RequestAsyncReadback(record, request);
    device->UpdateAsyncReadbackData(record, true);
    ASSERT_EQ(record->status.load(), GfxAsyncReadbackData::kStatusDone);
    const std::vector<uint8_t>& bytes = static_cast<AsyncReadbackDataMetal*>(record)->result;
    ASSERT_EQ(bytes.size(), 2u * 64u);
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[64], 20);
    request.depth = 4;  // slices 1-4 of four
    device->RequestAsyncReadback(record, request);
    EXPECT_EQ(record->status.load(), GfxAsyncReadbackData::kStatusError);
    device->DeleteAsyncReadbackData(record);

    device->UploadTexture3D(volume, voxels.data(), 63, 4, 4, 4, 8, 1, 0);
    EXPECT_EQ(device->FindTexture(volume), nullptr);
}

TEST_F(MetalDeviceTest, GenerateMipsFillsTheLevelsOfARenderTexture)
{
    const TextureID id = device->CreateTextureID();
    RenderSurfaceHandle mipped = device->CreateRenderColorSurfaceWithMips(id, 16, 16, 1, 1, 3, 2, 8, kSurfaceCreateMipmap);
    surfaces.push_back(mipped);
    device->SetRenderSurfaceName(mipped.object, "Mipped");
    RenderTargetSetup setup;
    setup.colorSurfaces[0] = mipped.object;
    setup.colorCount = 1;
    device->SetRenderTargets(setup);
    device->Clear(kGfxClearColor, kGreen, 1.0f, 0);
    device->GenerateMips(id);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(device->ReadTexturePixels(id, 2, 0, 3, 3, 1, 1, pixels));
    EXPECT_EQ(pixels, (std::vector<uint8_t> {0, 255, 0, 255}));
    // A volume's level filters all the slices above it: each slice of level 1 is the
    // mean of two of level 0 (reds 40, 80, 120, 160).
    const TextureID volumeID = device->CreateTextureID();
    RenderSurfaceHandle volume = device->CreateRenderColorSurface(volumeID, 4, 4, 1, 4, 3, 8, kSurfaceCreateMipmap);
    surfaces.push_back(volume);
    setup.colorSurfaces[0] = volume.object;
    for (int32_t slice = 0; slice < 4; ++slice)
    {
        setup.depthSlice = slice;
        device->SetRenderTargets(setup);
        const float red[4] = {float(40 * (slice + 1)) / 255.0f, 0, 0, 1};
        device->Clear(kGfxClearColor, red, 1.0f, 0);
    }
    device->GenerateMips(volumeID);
    for (int32_t slice = 0; slice < 2; ++slice)
    {
        ASSERT_TRUE(device->ReadTexturePixels(volumeID, 1, slice, 1, 1, 1, 1, pixels)) << slice;
        ASSERT_EQ(pixels.size(), 4u);
        EXPECT_NEAR(double(pixels[0]), 60.0 + 80.0 * slice, 1.0) << slice;
    }
    device->GenerateMips(0);  // nothing for textures that are not mip-mapped render textures
    device->GenerateMips(UploadSolid(4, 4, 1, 0));
}

namespace
{
// The width and height in a PNG file's header, or 0 x 0.
std::pair<uint32_t, uint32_t> PngSize(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    uint8_t header[24] = {};
    const size_t read = file != nullptr ? std::fread(header, 1, sizeof(header), file) : 0;
    if (file != nullptr)
        std::fclose(file);
    if (read != sizeof(header))
        return {0, 0};
    auto word = [&](int at) { return uint32_t(header[at]) << 24 | uint32_t(header[at + 1]) << 16 | uint32_t(header[at + 2]) << 8 | header[at + 3]; };
    return {word(16), word(20)};
}
}

TEST_F(MetalDeviceTest, TheBackBufferFollowsTheRenderingSize)
{
    int32_t displayWidth = 0, displayHeight = 0;
    SedgeGetMainDisplaySize(displayWidth, displayHeight);
    RenderSurfaceBase* color = device->GetBackBufferColorSurface();
    RenderSurfaceBase* depth = device->GetBackBufferDepthSurface();
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->width, displayWidth);
    const std::string shot = ::testing::TempDir() + "vulkan-rendering-size.png";
    struct Restore
    {
        ~Restore()
        {
            SedgeSetMainRenderingSizeMTL(0, 0);
            SedgeSetPresentImagePathMTL("");
        }
    } restore;
    SedgeSetPresentImagePathMTL(shot.c_str());
    // size asked for -> back buffer and presented picture (0 x 0: the display's again;
    // too large to be made: the size it had, with an error)
    const struct
    {
        int32_t width, height, expectWidth, expectHeight;
        int errors;
    } cases[] = {
        {30, 20, 30, 20, 0},
        {30, 20, 30, 20, 0},
        {0, 0, displayWidth, displayHeight, 0},
        {70000, 20, displayWidth, displayHeight, 1},
        {12, 40, 12, 40, 0},
    };
    int errors = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        SedgeSetMainRenderingSizeMTL(c.width, c.height);
        device->BeginFrame();
        // The engine's back-buffer records stay the same objects.
        EXPECT_EQ(device->GetBackBufferColorSurface(), color);
        EXPECT_EQ(device->GetBackBufferDepthSurface(), depth);
        EXPECT_EQ(color->width, c.expectWidth);
        EXPECT_EQ(color->height, c.expectHeight);
        EXPECT_EQ(depth->width, c.expectWidth);
        EXPECT_EQ(depth->scaledHeight, c.expectHeight);
        errors += c.errors;
        EXPECT_EQ(log.Count("the back buffer could not be made at"), errors);
        device->Clear(kGfxClearAll, kGreen, 1.0f, 0);
        EXPECT_EQ(Pixel(color, c.expectWidth - 1, c.expectHeight - 1), 0xff00ff00u);
        device->PresentFrame();
        device->EndFrame();
        EXPECT_EQ(PngSize(shot), std::make_pair(uint32_t(c.expectWidth), uint32_t(c.expectHeight)));
    }
    std::remove(shot.c_str());
}

TEST_F(MetalDeviceTest, TheBackBufferTakesTheDisplaysSampleCount)
{
    RenderSurfaceBase* color = device->GetBackBufferColorSurface();
    RenderSurfaceBase* depth = device->GetBackBufferDepthSurface();
    ASSERT_NE(color, nullptr);
    const std::string shot = ::testing::TempDir() + "vulkan-display-samples.png";
    struct Restore
    {
        ~Restore()
        {
            SedgeSetMainDisplaySampleCountMTL(1);
            SedgeSetPresentImagePathMTL("");
        }
    } restore;
    SedgeSetPresentImagePathMTL(shot.c_str());
    const uint32_t supported = GetMetalCaps().sampleCounts;
    // samples asked for (the quality settings') -> the back buffer's, from the next frame on;
    // its picture is read and presented through the resolved samples
    for (int32_t asked : {4, 4, 1, 8, 0, 2})
    {
        SCOPED_TRACE(testing::Message() << asked << " samples");
        SedgeSetMainDisplaySampleCountMTL(asked);
        device->BeginFrame();
        EXPECT_EQ(device->GetBackBufferColorSurface(), color);
        EXPECT_EQ(color->samples, SurfaceSampleCount(asked, supported));
        EXPECT_EQ(depth->samples, color->samples);
        device->Clear(kGfxClearAll, kGreen, 1.0f, 0);
        EXPECT_EQ(Pixel(color, 3, 2), 0xff00ff00u);
        device->Clear(kGfxClearColor, kRed, 1.0f, 0);
        std::remove(shot.c_str());
        device->PresentFrame();
        device->EndFrame();
        EXPECT_EQ(PngSize(shot), std::make_pair(uint32_t(color->width), uint32_t(color->height)));
        EXPECT_EQ(Pixel(color, 3, 2), 0xff0000ffu);
    }
    std::remove(shot.c_str());
}

// At a script's resolution the frame ends in the back buffer's single-sampled image,
// which the shell's record names as its resolution target; at the repaint check the
// screen manager's lower-resolution blit texture samples it with its size and texel
// size, with or without multisampling, until its images go. At the display's size the
// blit texture names nothing, and one that was never bound is never made.
TEST_F(MetalDeviceTest, AScriptsResolutionEndsTheFrameInTheTextureTheScreenManagersBlitTextureNames)
{
    RenderSurfaceBase* color = device->GetBackBufferColorSurface();
    ASSERT_NE(color, nullptr);
    ASSERT_TRUE(InitializeEngineNoGraphics());  // the engine's types, so objects can be made
    SetTextureGfxDevice(device);
    CreateScreenManager();
    struct Restore
    {
        ~Restore()
        {
            SedgeSetMainRenderingSizeMTL(0, 0);
            SedgeSetMainDisplaySampleCountMTL(1);
            if (LowerResBlitTexture* blit = GetScreenManager().FindLowerResBlitTexture())
                DestroyObjectHighLevel(blit);
            ReleaseScreenManager();
            SetTextureGfxDevice(nullptr);
        }
    } restore;
    auto frame = [&](const float* colour) {
        device->BeginFrame();
        SedgeRecreateMainDisplaySurface(false);
        if (colour != nullptr)
            device->Clear(kGfxClearAll, colour, 1.0f, 0);
        device->PresentFrame();
        device->EndFrame();
    };
    frame(kGreen);
    EXPECT_EQ(GetScreenManager().FindLowerResBlitTexture(), nullptr);
    EXPECT_EQ(SedgeMainDisplaySurfaceMTL().renderTargetTexture, VK_NULL_HANDLE);
    // Each case has its own size and colour, so a binding left from the last one does not pass.
    const struct
    {
        int32_t width, height, samples;
        const float* colour;
        uint32_t pixel;
    } cases[] = {{30, 20, 1, kGreen, 0xff00ff00u}, {12, 40, 4, kRed, 0xff0000ffu}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", " << c.samples << " samples");
        SedgeSetMainDisplaySampleCountMTL(c.samples);
        SedgeSetMainRenderingSizeMTL(c.width, c.height);
        frame(c.colour);
        LowerResBlitTexture* blit = GetScreenManager().FindLowerResBlitTexture();
        ASSERT_NE(blit, nullptr);
        EXPECT_EQ(blit->GetDataWidth(), c.width);
        EXPECT_EQ(blit->GetDataHeight(), c.height);
        EXPECT_FLOAT_EQ(blit->GetTexelSize().x, 1.0f / float(c.width));
        EXPECT_FLOAT_EQ(blit->GetTexelSize().y, 1.0f / float(c.height));
        // The record names the single-sampled image the present scales from.
        const RenderSurfaceMetal* frame = static_cast<const RenderSurfaceMetal*>(color);
        ASSERT_NE(frame->image, VK_NULL_HANDLE);
        EXPECT_EQ(SedgeMainDisplaySurfaceMTL().renderTargetTexture, c.samples > 1 ? frame->resolveTexture : frame->image);
        const TextureMetalEntry* named = device->FindTexture(blit->GetTextureID());
        ASSERT_NE(named, nullptr);
        EXPECT_EQ(named->surface, color);
        EXPECT_EQ(named->width, c.width);
        EXPECT_EQ(named->height, c.height);
        // What the engine drew, resolved at present, is what the blit texture samples.
        std::vector<uint8_t> texel;
        ASSERT_TRUE(device->ReadTexturePixels(blit->GetTextureID(), 0, 0, c.width - 1, c.height - 1, 1, 1, texel));
        ASSERT_EQ(texel.size(), 4u);
        uint32_t read = 0;
        std::memcpy(&read, texel.data(), 4);
        EXPECT_EQ(read, c.pixel);
    }
    SedgeSetMainRenderingSizeMTL(0, 0);
    SedgeSetMainDisplaySampleCountMTL(1);
    frame(kGreen);
    LowerResBlitTexture* blit = GetScreenManager().FindLowerResBlitTexture();
    ASSERT_NE(blit, nullptr);
    EXPECT_EQ(blit->GetDataWidth(), 0);
    EXPECT_EQ(device->FindTexture(blit->GetTextureID()), nullptr);
    EXPECT_EQ(SedgeMainDisplaySurfaceMTL().renderTargetTexture, VK_NULL_HANDLE);
    // Binding and unbinding the target is no error.
    EXPECT_EQ(log.Size(), 0u) << (log.Size() != 0 ? log.Messages().front() : std::string());
}

TEST(MetalSurfaces, SampleCountRule)
{
    const uint32_t lavapipe = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
    const uint32_t wide = lavapipe | VK_SAMPLE_COUNT_2_BIT | VK_SAMPLE_COUNT_8_BIT;
    // requested, supported -> count
    const struct { int32_t requested; uint32_t supported; uint8_t count; } cases[] = {
        {8, wide, 4}, {3, wide, 4}, {1, lavapipe, 1}, {0, lavapipe, 1}, {2, lavapipe, 4}, {2, wide, 2}, {4, lavapipe, 4}, {-5, wide, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SurfaceSampleCount(c.requested, c.supported), c.count) << c.requested << " samples";
}

TEST(MetalSurfaces, SubpassRemapsTable)
{
    // colour attachments, input attachments, depth index -> input remap, output remap
    const struct
    {
        std::vector<int32_t> colors, inputs;
        uint32_t depth, input, output;
    } cases[] = {
        {{}, {}, 0xffffffffu, 0x01234567u, 0x01234567u},
        {{3, 1}, {}, 0xffffffffu, 0x01234567u, 0x31234567u},
        {{0, 2}, {1}, 1, 0x61234567u, 0x01234567u},
        {{1, 2, 3}, {0, 2}, 0, 0x61234567u, 0x01234567u},
        {{4, 5}, {3, 0}, 2, 0x20234567u, 0x34234567u},
    };
    for (const auto& c : cases)
    {
        SubPass sub;
        for (int32_t v : c.colors)
            sub.colorAttachments.push_back(v);
        for (int32_t v : c.inputs)
            sub.inputAttachments.push_back(v);
        uint32_t input = 0, output = 0;
        ComputeAttachmentRemaps(sub, c.depth, input, output);
        EXPECT_EQ(input, c.input) << std::hex << c.input;
        EXPECT_EQ(output, c.output) << std::hex << c.output;
    }
}

TEST_F(MetalDeviceTest, ARenderPassSetsTheRemapsForItsSubpassesAndEndsWithTheIdentity)
{
    RenderSurfaceBase* a = Color(8, 8);
    RenderSurfaceBase* depthSurface = Depth(8, 8);
    RenderSurfaceBase* b = Color(8, 8);
    RenderPassSetup pass;
    pass.attachments.resize(3);
    pass.attachments[0].surface = a;
    pass.attachments[1].surface = depthSurface;
    pass.attachments[2].surface = b;
    pass.depthAttachment = 1;
    pass.subPasses.resize(2);
    pass.subPasses[0].colorAttachments.push_back(2);
    pass.subPasses[1].colorAttachments.push_back(0);
    pass.subPasses[1].inputAttachments.push_back(2);
    EXPECT_EQ(device->GetInputRemap(), kMetalIdentityRemap);
    device->BeginFrame();
    device->BeginRenderPass(pass);
    EXPECT_EQ(device->GetOutputRemap(), 0x11234567u);
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), b);
    device->NextSubPass();
    EXPECT_EQ(device->GetOutputRemap(), 0x01234567u);
    EXPECT_EQ(device->GetInputRemap(), 0x11234567u);
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), a);
    device->EndRenderPass();
    EXPECT_EQ(device->GetInputRemap(), kMetalIdentityRemap);
    EXPECT_EQ(device->GetOutputRemap(), kMetalIdentityRemap);
    device->PresentFrame();
    device->EndFrame();
}

TEST_F(MetalDeviceTest, SurfacesTakeTheSampleRuleAndScaleWithTheDynamicResolution)
{
    RenderSurfaceBase* eight = Color(16, 16, 8);
    EXPECT_EQ(eight->samples, 4);
    EXPECT_EQ(device->GetSurfacePixelFormat(eight), VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(device->GetSurfacePixelFormat(nullptr), VK_FORMAT_UNDEFINED);
    RenderSurfaceBase* s = Color(101, 51);
    device->BeginFrame();
    Target(s);
    device->Clear(kGfxClearColor, kRed, 1.0f, 0);
    device->EndCurrentRenderPass();
    const int32_t waits = device->GetScaleWaitCount();
    device->SetRenderSurfaceScale(s, 0.5f, 0.5f);
    EXPECT_EQ(s->scaledWidth, 51);
    EXPECT_EQ(s->scaledHeight, 26);
    EXPECT_EQ(s->width, 101);
    EXPECT_EQ(device->GetScaleWaitCount(), waits + 1);
    // The same scale again: nothing changes, nothing waits.
    device->SetRenderSurfaceScale(s, 0.5f, 0.5f);
    EXPECT_EQ(device->GetScaleWaitCount(), waits + 1);
    // The new images are the scaled size; a pass that loads them finds them cleared.
    Target(s, Depth(51, 26));
    EXPECT_EQ(device->GetActiveRenderTargetWidth(), 51);
    EXPECT_EQ(device->GetActiveRenderTargetHeight(), 26);
    device->Clear(kGfxClearDepth, kRed, 1.0f, 0);
    device->EndCurrentRenderPass();
    EXPECT_EQ(Pixel(s, 50, 25), 0u);
    std::vector<uint8_t> outside;
    EXPECT_FALSE(device->ReadSurfacePixels(s, 51, 0, 1, 1, outside));
    device->SetRenderSurfaceScale(s, 1.0f, 1.0f);
    EXPECT_EQ(s->scaledWidth, 101);
    EXPECT_EQ(device->GetScaleWaitCount(), waits + 2);
    device->PresentFrame();
    device->EndFrame();
}

TEST_F(MetalDeviceTest, ASurfaceMadeAgainAtANewScaleReadsOpaqueBlackBeforeAnythingRenders)
{
    // Single-sampled and multisampled (read through its resolve image).
    for (const int32_t samples : {1, 4})
    {
        RenderSurfaceBase* s = Color(40, 20, samples);
        device->BeginFrame();
        Target(s);
        device->Clear(kGfxClearColor, kRed, 1.0f, 0);
        device->EndCurrentRenderPass();
        if (samples == 1)
        {
            EXPECT_EQ(Pixel(s, 3, 3), 0xff0000ffu);
        }
        device->SetRenderSurfaceScale(s, 0.5f, 0.5f);
        ASSERT_EQ(s->scaledWidth, 20);
        EXPECT_EQ(Pixel(s, 19, 9), 0xff000000u) << samples;
        EXPECT_EQ(Pixel(s, 0, 0), 0xff000000u) << samples;
        EXPECT_FALSE(static_cast<RenderSurfaceMetal*>(s)->needsInitialClear);
        device->PresentFrame();
        device->EndFrame();
    }
}

TEST_F(MetalDeviceTest, AnAliasKeepsTheImagesItSharesUntilTheLastOfItsHoldersIsDestroyed)
{
    const int32_t errorsBefore = SedgeMetalValidationErrorCount();
    struct Case
    {
        int32_t samples;
        bool sourceFirst;  // which of the two is destroyed first
    };
    for (const Case c : {Case {1, true}, Case {1, false}, Case {4, true}, Case {4, false}})
    {
        SCOPED_TRACE(testing::Message() << c.samples << " samples, source destroyed first: " << c.sourceFirst);
        const TextureID ids[4] = {device->CreateTextureID(), device->CreateTextureID(), device->CreateTextureID(),
            device->CreateTextureID()};
        RenderSurfaceHandle color = device->CreateRenderColorSurface(ids[0], 16, 8, c.samples, 1, 2, 8, 0);
        RenderSurfaceHandle depth = device->CreateRenderDepthSurface(ids[1], 16, 8, c.samples, 1, 2, 94, 0);
        // Multisampled colour resolves at the end of each pass: its texture reads the resolve image.
        auto target = [&](RenderSurfaceBase* colorSurface, RenderSurfaceBase* depthSurface) {
            RenderTargetSetup setup;
            setup.colorSurfaces[0] = colorSurface;
            setup.colorCount = 1;
            setup.colorStoreActions[0] = kStoreActionResolve;
            setup.depthSurface = depthSurface;
            device->SetRenderTargets(setup);
        };
        device->BeginFrame();
        target(color.object, depth.object);
        device->Clear(kGfxClearAll, kRed, 0.25f, 3);
        device->EndCurrentRenderPass();
        RenderSurfaceHandle colorAlias(device->AliasRenderSurface(ids[2], *color.object));
        RenderSurfaceHandle depthAlias(device->AliasRenderSurface(ids[3], *depth.object));
        // The alias reads what the source rendered, through its own texture ID too.
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(device->ReadTexturePixels(ids[2], 0, 0, 2, 2, 1, 1, pixels));
        EXPECT_EQ(pixels, (std::vector<uint8_t> {255, 0, 0, 255}));
        const TextureMetalEntry* depthEntry = device->FindTexture(ids[3]);
        ASSERT_NE(depthEntry, nullptr);
        EXPECT_NE(depthEntry->view, device->FindTexture(ids[1])->view);  // each entry's depth view is its own

        RenderSurfaceHandle& goneColor = c.sourceFirst ? color : colorAlias;
        RenderSurfaceHandle& goneDepth = c.sourceFirst ? depth : depthAlias;
        RenderSurfaceHandle& keptColor = c.sourceFirst ? colorAlias : color;
        RenderSurfaceHandle& keptDepth = c.sourceFirst ? depthAlias : depth;
        const TextureID goneID = c.sourceFirst ? ids[0] : ids[2], keptID = c.sourceFirst ? ids[2] : ids[0];
        device->DestroyRenderSurface(goneColor);
        device->DestroyRenderSurface(goneDepth);
        EXPECT_EQ(device->FindTexture(goneID), nullptr);

        // The one left still reads, renders and is read as before.
        ASSERT_TRUE(device->ReadTexturePixels(keptID, 0, 0, 2, 2, 1, 1, pixels));
        EXPECT_EQ(pixels, (std::vector<uint8_t> {255, 0, 0, 255}));
        target(keptColor.object, keptDepth.object);
        device->Clear(kGfxClearColor | kGfxClearDepth, kGreen, 1.0f, 0);
        device->EndCurrentRenderPass();
        ASSERT_TRUE(device->ReadTexturePixels(keptID, 0, 0, 2, 2, 1, 1, pixels));
        EXPECT_EQ(pixels, (std::vector<uint8_t> {0, 255, 0, 255}));
        if (c.samples == 1)
        {
            std::vector<uint8_t> stencil;
            ASSERT_TRUE(device->ReadSurfaceDepthStencil(keptDepth.object, true, 0, 0, 4, 4, stencil));
            EXPECT_EQ(stencil[5], 3);  // the stencil cleared before the alias was made
        }
        device->PresentFrame();
        device->EndFrame();
        device->DestroyRenderSurface(keptColor);
        device->DestroyRenderSurface(keptDepth);
        EXPECT_EQ(device->FindTexture(keptID), nullptr);
    }
    // Images neither freed twice nor used once freed.
    EXPECT_EQ(SedgeMetalValidationErrorCount(), errorsBefore);
}

TEST(MetalHeaps, SizeClassesAndHeapSizes)
{
    const VkDeviceSize KiB = 1024, MiB = 1024 * 1024;
    // resource size -> class, size of a new heap
    const struct { VkDeviceSize size; int sizeClass; VkDeviceSize heap; } cases[] = {
        {1, 0, MiB}, {16 * KiB, 0, MiB}, {20 * KiB, 1, 2 * MiB}, {64 * KiB + 1, 2, 2 * MiB}, {MiB, 3, 4 * MiB},
        {3 * MiB, 4, 12 * MiB}, {16 * MiB, 5, 32 * MiB}, {40 * MiB, 6, 128 * MiB}, {100 * MiB, 7, 100 * MiB},
    };
    for (const auto& c : cases)
    {
        const int sizeClass = MetalHeapAllocator::SizeClassFor(c.size);
        EXPECT_EQ(sizeClass, c.sizeClass) << c.size;
        EXPECT_EQ(MetalHeapAllocator::HeapSizeFor(sizeClass, c.size), c.heap) << c.size;
    }
    EXPECT_EQ(MetalHeapAllocator::TextureUse(VK_IMAGE_USAGE_SAMPLED_BIT, false), 0);
    EXPECT_EQ(MetalHeapAllocator::TextureUse(VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, false), 1);
    EXPECT_EQ(MetalHeapAllocator::TextureUse(VK_IMAGE_USAGE_SAMPLED_BIT, true), 2);
}

TEST_F(MetalDeviceTest, ASurfaceDestroyedAfterAnOpenPassSampledItLeavesThatPassWhole)
{
    // A render texture drawn into another target, then destroyed while that target's
    // pass is still open: the pass's commands keep what they read.
    const TextureID sourceID = device->CreateTextureID();
    Color(8, 8, 1, sourceID);
    RenderSurfaceHandle source = surfaces.back();
    surfaces.pop_back();
    Target(source.object);
    device->Clear(kGfxClearColor, kGreen, 1.0f, 0);
    RenderSurfaceBase* destination = Color(8, 8);
    Target(destination);
    device->Clear(kGfxClearColor, kRed, 1.0f, 0);
    const int32_t errors = SedgeMetalValidationErrorCount();
    const RectInt left(0, 0, 4, 8);
    ASSERT_TRUE(device->DrawFinalBlitFromTextureID(sourceID, &left, nullptr, false));
    device->DestroyRenderSurface(source);
    EXPECT_EQ(Pixel(destination, 2, 4), 0xff00ff00u);  // the blit's green
    EXPECT_EQ(Pixel(destination, 6, 4), 0xff0000ffu);  // the clear's red
    EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
    device->FreeTextureID(sourceID);
}

TEST_F(MetalDeviceTest, RenderSurfacesShareHeapsAndEmptyHeapsGoAfterSixtyIdleFrames)
{
    vulkantest::FrameClockGuard clocks;
    MetalHeapAllocator& heaps = *device->GetHeapAllocator();
    const size_t before = heaps.GetHeapCount();
    // Two 64x64 RGBA8 targets (16 KiB each, class 0) share one 1 MiB heap.
    RenderSurfaceMetal* a = static_cast<RenderSurfaceMetal*>(Color(64, 64));
    RenderSurfaceMetal* b = static_cast<RenderSurfaceMetal*>(Color(64, 64));
    ASSERT_NE(a->textureHeap.heap, nullptr);
    EXPECT_EQ(a->textureHeap.heap, b->textureHeap.heap);
    EXPECT_EQ(a->memory, VK_NULL_HANDLE);
    EXPECT_EQ(MetalHeapAllocator::GetHeapSize(a->textureHeap), VkDeviceSize(1024 * 1024));
    EXPECT_NE(a->textureHeap.offset, b->textureHeap.offset);
    // What is drawn into one is not in the other.
    device->BeginFrame();
    Target(a);
    device->Clear(kGfxClearColor, kRed, 1.0f, 0);
    Target(b);
    device->Clear(kGfxClearColor, kGreen, 1.0f, 0);
    device->EndCurrentRenderPass();
    EXPECT_EQ(Pixel(a, 63, 63), 0xff0000ffu);
    EXPECT_EQ(Pixel(b, 0, 0), 0xff00ff00u);
    device->PresentFrame();
    device->EndFrame();
    // A 1200x1200 target (5.5 MiB, class 5) has a heap of another class.
    RenderSurfaceMetal* big = static_cast<RenderSurfaceMetal*>(Color(1200, 1200));
    ASSERT_NE(big->textureHeap.heap, nullptr);
    EXPECT_NE(big->textureHeap.heap, a->textureHeap.heap);
    EXPECT_EQ(MetalHeapAllocator::GetHeapSize(big->textureHeap), VkDeviceSize(32) * 1024 * 1024);
    const size_t withAll = heaps.GetHeapCount();
    EXPECT_GE(withAll, before + 2);
    // The big one destroyed: its heap is empty but stays until it is idle for 60 frames;
    // the small ones' heap holds a live surface and stays.
    const MetalHeapRange bigRange = big->textureHeap;
    device->DestroyRenderSurface(surfaces.back());
    surfaces.pop_back();
    EXPECT_EQ(MetalHeapAllocator::GetHeapUsedSize(a->textureHeap), MetalHeapAllocator::GetHeapUsedSize(b->textureHeap));
    const int32_t start = MetalFrameNumber.load();
    heaps.Purge(false, start + 60);
    EXPECT_EQ(heaps.GetHeapCount(), withAll);
    heaps.Purge(false, start + 61);
    EXPECT_EQ(heaps.GetHeapCount(), withAll - 1);
    EXPECT_NE(a->textureHeap.heap, bigRange.heap);
    heaps.Purge(false, start + 1000);
    EXPECT_NE(MetalHeapAllocator::GetHeapUsedSize(a->textureHeap), 0u);
    EXPECT_EQ(Pixel(a, 0, 0), 0xff0000ffu);
}

namespace
{
// A plug-in that hands back a 4x4 texture of one colour (or a region of another size).
struct PluginUpdate
{
    static std::vector<int32_t> events;
    static uint32_t handWidth;
    static std::vector<uint8_t> pixels;
    static void Callback(int32_t eventId, PluginTextureUpdateParams* params)
    {
        events.push_back(eventId);
        if (eventId != 7 && eventId != 9)
            return;
        EXPECT_EQ(params->format, 8u);
        EXPECT_EQ(params->bpp, 4u);
        pixels.assign(size_t(params->width) * params->height * 4, 0);
        for (size_t i = 0; i < pixels.size(); i += 4)
            pixels[i + 1] = pixels[i + 3] = 255;
        params->width = handWidth;
        params->textureData = pixels.data();
    }
};
std::vector<int32_t> PluginUpdate::events;
uint32_t PluginUpdate::handWidth = 4;
std::vector<uint8_t> PluginUpdate::pixels;
}

TEST_F(MetalDeviceTest, APluginFillsATexturesFirstLevelThroughTheCustomUpdate)
{
    const TextureID id = UploadSolid(4, 4, 1, 10);
    PluginTextureUpdateParams params;
    params.texture = id;
    // event asked with, width the plug-in hands back -> events seen, texel 0 afterwards
    const struct { uint32_t event; uint32_t width; std::vector<int32_t> events; bool green; int errors; } cases[] = {
        {0, 4, {7, 8}, true, 0},
        {9, 4, {9, 10}, true, 0},
        {7, 5, {7, 8}, false, 1},
    };
    int errors = 0;
    for (const auto& c : cases)
    {
        UploadSolid(4, 4, 1, 10);  // another texture: the one under test keeps its pixels
        device->UploadTexture2D(id, 2, std::vector<uint8_t>(64, 10).data(), 64, 4, 4, 8, 1, 0);
        PluginUpdate::events.clear();
        PluginUpdate::handWidth = c.width;
        params.eventId = c.event;
        device->IssuePluginCustomTextureUpdate(&PluginUpdate::Callback, params);
        EXPECT_EQ(PluginUpdate::events, c.events);
        std::vector<uint8_t> texel;
        ASSERT_TRUE(device->ReadTexturePixels(id, 0, 0, 3, 3, 1, 1, texel));
        EXPECT_EQ(texel[1], c.green ? 255 : 10) << c.event;
        errors += c.errors;
        EXPECT_EQ(log.Count("Plug-in texture update refused"), errors);
    }
    // No texture under the ID: the plug-in is never called.
    PluginUpdate::events.clear();
    params.texture = 0x7ffffff0;
    device->IssuePluginCustomTextureUpdate(&PluginUpdate::Callback, params);
    EXPECT_TRUE(PluginUpdate::events.empty());
}

// A frame sent without a present (the player's batch-mode frame): its work reaches the
// GPU, the frame counts as ended, the back buffer is current again and nothing is shown.
TEST_F(MetalDeviceTest, AFrameSentWithoutAPresentEndsLikeOneAndShowsNothing)
{
    RenderSurfaceBase* back = device->GetBackBufferColorSurface();
    ASSERT_NE(back, nullptr);
    const std::string shot = ::testing::TempDir() + "vulkan-no-present.png";
    struct Restore
    {
        ~Restore() { SedgeSetPresentImagePathMTL(""); }
    } restore;
    SedgeSetPresentImagePathMTL(shot.c_str());
    std::remove(shot.c_str());
    RenderSurfaceBase* texture = Color(8, 8);
    // work recorded in the frame -> sent, frame counter and fence of its frame
    for (const bool drawn : {true, false})
    {
        SCOPED_TRACE(drawn ? "a frame that drew" : "a frame that drew nothing");
        device->BeginFrame();
        if (drawn)
        {
            Target(texture);
            device->Clear(kGfxClearColor, kGreen, 1.0f, 0);
        }
        const int32_t frame = MetalFrameNumber.load();
        const uint64_t serial = device->GetCommandContext().GetSubmittedSerial();
        device->SubmitFrameWithoutPresent();
        device->EndFrame();
        EXPECT_EQ(MetalFrameNumber.load(), frame + 1);
        EXPECT_EQ(device->GetCommandContext().GetSubmittedSerial(), serial + (drawn ? 1 : 0));
        EXPECT_EQ(device->GetCommandContext().GetCommandBuffer(false), VK_NULL_HANDLE);
        EXPECT_EQ(device->GetActiveRenderColorSurface(0), back);
        EXPECT_FALSE(device->IsRenderPassOpen());
        device->WaitForGPU();
        EXPECT_TRUE(device->HasFrameFencePassed(uint32_t(frame)));
        EXPECT_EQ(PngSize(shot), std::make_pair(0u, 0u)) << "nothing is presented";
    }
    EXPECT_EQ(Pixel(texture, 2, 2), 0xff00ff00u);
    // The next frame begins afresh: the back buffer cleared at its first pass.
    device->BeginFrame();
    EXPECT_EQ(back->loadAction, kLoadActionClear);
    device->Clear(kGfxClearColor, kRed, 1.0f, 0);
    device->PresentFrame();
    device->EndFrame();
    EXPECT_EQ(PngSize(shot).first, uint32_t(back->width));
    std::remove(shot.c_str());
}

// Each present hands the shell's callback the frame's statistics once the frame is
// submitted; frames sent without a present and a device without a callback hand nothing.
namespace PresentStats
{
std::vector<SedgeFrameStats> seen;
uint64_t submittedAtCall = 0;
GfxDeviceMetal* device = nullptr;
void Callback(const SedgeFrameStats& stats)
{
    seen.push_back(stats);
    submittedAtCall = device->GetCommandContext().GetSubmittedSerial();
}
}

TEST_F(MetalDeviceTest, APresentHandsTheShellTheFramesStatisticsOnceTheFrameIsSubmitted)
{
    struct Restore
    {
        ~Restore() { SetPresentCallbackMTL(nullptr); }
    } restore;
    PresentStats::seen.clear();
    PresentStats::device = device;
    SetPresentCallbackMTL(&PresentStats::Callback);
    RenderSurfaceBase* texture = Color(8, 8);
    struct Frame
    {
        int clears;
        bool present;
    } frames[] = {{1, true}, {0, true}, {2, false}, {3, true}};
    size_t presents = 0;
    for (const Frame& f : frames)
    {
        device->BeginFrame();
        for (int i = 0; i < f.clears; ++i)
        {
            Target(texture);
            device->Clear(kGfxClearColor, kGreen, 1.0f, 0);
        }
        const GfxDeviceStats expected = device->GetFrameStats();
        if (f.present)
            device->PresentFrame();
        else
            device->SubmitFrameWithoutPresent();
        device->EndFrame();
        presents += f.present ? 1 : 0;
        ASSERT_EQ(PresentStats::seen.size(), presents);
        if (!f.present)
            continue;
        const SedgeFrameStats& got = PresentStats::seen.back();
        EXPECT_EQ(got.presentedFrames, uint64_t(presents));
        EXPECT_EQ(got.drawCalls, expected.drawCalls);
        EXPECT_EQ(got.renderTargetSwitches, expected.stateChanges);
        EXPECT_GT(got.cpuTimePresentCalled, 0u);
        EXPECT_EQ(PresentStats::submittedAtCall, device->GetCommandContext().GetSubmittedSerial()) << "called after the submit";
        if (presents > 1)
        {
            EXPECT_GE(got.cpuTimePresentCalled, PresentStats::seen[presents - 2].cpuTimePresentCalled);
            EXPECT_GT(got.cpuTimeFrameComplete, 0u) << "the previous present's return";
        }
    }
    SetPresentCallbackMTL(nullptr);
    device->BeginFrame();
    device->PresentFrame();
    device->EndFrame();
    EXPECT_EQ(PresentStats::seen.size(), presents);
}

// Flag 4 (samples not kept) on a device that cannot store samples and resolve them in
// one pass: the surface's passes render into its single-sample resolve image, unless it
// was bound when flagged; a device that can keeps rendering multisampled.
TEST_F(MetalDeviceTest, ASurfaceWhoseSamplesAreNotKeptRendersIntoItsResolveImage)
{
    struct Restore
    {
        const MetalCaps saved = GetMetalCaps();
        ~Restore() { GetMetalCaps() = saved; }
    } restore;
    struct Case
    {
        const char* name;
        bool storeAndResolve;
        bool boundWhenFlagged;
        bool withDepth;
        uint32_t flags;         // kept by the surfaces
        uint32_t passSamples;   // of the pass on them
        bool depthResolve = true;
    };
    const Case cases[] = {
        {"flagged, unbound", false, false, false, 4, 1},
        {"flagged with its depth", false, false, true, 4, 1},
        // The depth gets a single-sample image when it becomes a target.
        {"flagged with its depth, no depth resolve", false, false, true, 4, 1, false},
        {"flagged while bound: dropped", false, true, false, 0, 4},
        {"a device that stores and resolves", true, false, false, 4, 4},
        {"flags cleared", false, false, false, 0, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GetMetalCaps().storeAndMultisampleResolve = c.storeAndResolve;
        GetMetalCaps().depthResolve = c.depthResolve;
        RenderSurfaceBase* color = Color(8, 8, 4);
        surfaces.push_back(device->CreateRenderDepthSurface(0, 8, 8, 4, 1, 2, 94, 0));
        RenderSurfaceBase* depth = c.withDepth ? surfaces.back().object : nullptr;
        ASSERT_EQ(color->samples, 4);
        EXPECT_EQ(static_cast<RenderSurfaceMetal*>(surfaces.back().object)->resolveTexture != VK_NULL_HANDLE, c.depthResolve);
        const uint32_t asked = c.flags == 0 && !c.boundWhenFlagged ? 0u : 4u;
        if (c.boundWhenFlagged)
            Target(color, depth);
        device->SetRenderSurfaceFlags(color, asked);
        if (depth != nullptr)
            device->SetRenderSurfaceFlags(depth, asked);
        EXPECT_EQ(static_cast<RenderSurfaceMetal*>(color)->metalFlags, c.flags);
        Target(Color(8, 8));
        Target(color, depth);
        device->Clear(kGfxClearAll, kGreen, 1.0f, 0);
        device->EndCurrentRenderPass();
        const RenderPassFormats* formats = device->GetRenderPassFormats().Get(device->GetRenderPassFormatIndex());
        ASSERT_NE(formats, nullptr);
        EXPECT_EQ(formats->samples, c.passSamples);
        EXPECT_EQ(device->IsPassIntoResolveImages(), c.passSamples == 1);
        if (c.passSamples == 1)
        {
            EXPECT_EQ(Pixel(color, 5, 5), 0xff00ff00u) << "drawn into the image it is read from";
        }
    }
    // Base feature sets: a multisampled surface the targets leave loses its flags.
    GetMetalCaps().storeAndMultisampleResolve = false;
    GetMetalCaps().sets.f3 = GetMetalCaps().sets.f32 = false;
    RenderSurfaceBase* left = Color(8, 8, 4);
    RenderSurfaceBase* stays = Color(8, 8, 4);
    device->SetRenderSurfaceFlags(left, 4);
    device->SetRenderSurfaceFlags(stays, 4);
    RenderTargetSetup both;
    both.colorSurfaces[0] = left;
    both.colorSurfaces[1] = stays;
    both.colorCount = 2;
    device->SetRenderTargets(both);
    Target(left);
    EXPECT_EQ(static_cast<RenderSurfaceMetal*>(left)->metalFlags, 4u);
    EXPECT_EQ(static_cast<RenderSurfaceMetal*>(stays)->metalFlags, 0u);
    Target(Color(8, 8));
    EXPECT_EQ(static_cast<RenderSurfaceMetal*>(left)->metalFlags, 0u);
}
