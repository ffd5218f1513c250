// Render targets on the OpenGL ES device (Mesa llvmpipe): the pixels of each step
// of the render-target run, and the same run's call sequence on the recording device.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/RenderTextureMap.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/Tests/RenderTargetScenario.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
using rendertargetscenario::Step;

const uint8_t* Pixel(const Step& step, int32_t x, int32_t y) { return &step.rgba[(size_t(y) * step.width + x) * 4]; }

using texturetest::ScenarioScope;

TEST(RenderTextureGLES, PooledTargetsClearCopyAndResolve)
{
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32);
    ASSERT_NE(nullptr, fixture.device);
    std::vector<Step> steps;
    {
        ScenarioScope scope(fixture.device);
        steps = rendertargetscenario::Run(*fixture.device);
    }
    ASSERT_EQ(5u, steps.size());
    auto expectPixel = [](const Step& s, int32_t x, int32_t y, int r, int g, int b) {
        const uint8_t* p = Pixel(s, x, y);
        EXPECT_NEAR(r, p[0], 1) << s.name << " at " << x << "," << y;
        EXPECT_NEAR(g, p[1], 1) << s.name << " at " << x << "," << y;
        EXPECT_NEAR(b, p[2], 1) << s.name << " at " << x << "," << y;
    };
    expectPixel(steps[0], 10, 50, 255, 0, 0);
    expectPixel(steps[1], 10, 50, 40, 200, 64);
    expectPixel(steps[1], 63, 0, 252, 0, 64);
    // The region lands at (16, 16) and nothing outside it changes.
    expectPixel(steps[2], 16, 16, 0, 0, 64);
    expectPixel(steps[2], 47, 47, 124, 124, 64);
    expectPixel(steps[2], 8, 8, 255, 0, 0);
    expectPixel(steps[2], 48, 48, 255, 0, 0);
    expectPixel(steps[3], 32, 32, 0, 255, 0);
    // Reuse hands back the newest free texture: the whole copy.
    expectPixel(steps[4], 10, 50, 40, 200, 64);
}

TEST(RenderTextureGLES, RecordingDeviceSeesTheSameSequence)
{
    GfxDeviceRecording device;
    SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    SetMainGfxDevice(&device);
    SetApiGfxDevice(&device);
    FillRecordingDeviceCaps(GetGraphicsCaps());
    for (uint32_t& usage : GetGraphicsCaps().formatUsage)
        usage |= (1u << 11) | (1u << 12) | (1u << 13);
    {
        ScenarioScope scope(&device);
        rendertargetscenario::Run(device);
    }
    std::string sequence;
    for (const std::string& line : device.GetLog())
    {
        const std::string call = line.substr(0, line.find(' '));
        for (const char* wanted : {"CreateColorSurface", "SetRenderTargets", "Clear", "CopyTexture", "CopyTextureRegion",
                 "ResolveColorSurface"})
            if (call == wanted)
                sequence += call + ' ';
    }
    EXPECT_NE(std::string::npos, sequence.find("CreateColorSurface SetRenderTargets Clear CreateColorSurface CopyTexture "
                                               "SetRenderTargets CopyTextureRegion SetRenderTargets"))
        << sequence;
    // The explicit resolve, then the automatic one of the multisampled target being unbound.
    EXPECT_NE(std::string::npos, sequence.find("Clear CreateColorSurface ResolveColorSurface ResolveColorSurface "
                                               "SetRenderTargets"))
        << sequence;
    SetMainGfxDevice(nullptr);
    SetApiGfxDevice(nullptr);
    GetGraphicsCaps().Reset();
}
} // namespace
