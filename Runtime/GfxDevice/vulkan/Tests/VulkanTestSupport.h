#pragma once
// The tests' Vulkan device: selected once through the shell's layer (validation
// on when the environment asks), released at exit; every test that needs it
// skips when the machine has no Vulkan device.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/Vulkan/VulkanDisplay.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/MetalScratchBuffer.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace vulkantest
{
inline bool HaveDevice()
{
    static const bool selected = [] {
        const bool ok = SedgeSelectMetalDevice();
        std::atexit([] {
            ReleaseRetiredChunks(GetRetiredScratchChunks(), true);
            SedgeReleaseMetalDevice();
            // Any validation error fails the run, those of the teardown too.
            if (SedgeMetalValidationErrorCount() > 0)
            {
                std::fprintf(stderr, "%d Vulkan validation errors\n", SedgeMetalValidationErrorCount());
                std::_Exit(1);
            }
        });
        return ok;
    }();
    return selected;
}

// A test on a device of its own; the graphics caps it derived are put back after it.
class DeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HaveDevice())
            GTEST_SKIP() << "no Vulkan device on this machine";
        savedCaps = GetGraphicsCaps();
        device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        if (device == nullptr)
            return;
        delete device;
        device = nullptr;
        GetGraphicsCaps() = savedCaps;
    }
    GraphicsCaps savedCaps;
    GfxDeviceMetal* device = nullptr;
};

// One pixel of a surface as read back, its four bytes in a word (0 when unreadable).
template <class Device, class Surface>
uint32_t ReadPixel(Device* device, Surface* surface, int32_t x, int32_t y)
{
    std::vector<uint8_t> pixels;
    EXPECT_TRUE(device->ReadSurfacePixels(surface, x, y, 1, 1, pixels));
    uint32_t value = 0;
    if (pixels.size() == 4)
        std::memcpy(&value, pixels.data(), 4);
    return value;
}

// Frame clocks put back after each test.
struct FrameClockGuard
{
    int32_t frame = MetalFrameNumber.load();
    int32_t completed = MetalCompletedFrameNumber.load();
    ~FrameClockGuard()
    {
        MetalFrameNumber.store(frame);
        MetalCompletedFrameNumber.store(completed);
    }
};
}

#define SEDGE_REQUIRE_VULKAN()                                  \
    do                                                          \
    {                                                           \
        if (!vulkantest::HaveDevice())                          \
            GTEST_SKIP() << "no Vulkan device on this machine"; \
    } while (0)
