// Textures sampled by draws on the OpenGL ES device (Mesa llvmpipe): a plain
// textured quad, an RGBA32 to RGB565 conversion sampled back, and mirror and
// clamp wrapping over three texture widths; then the recording device's calls for
// the same run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "Runtime/GfxDevice/RenderTextureMap.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Tests/TexturedDrawScenario.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
using rendertargetscenario::Step;

using texturetest::ScenarioScope;

const uint8_t* Pixel(const Step& step, int32_t x, int32_t y) { return &step.rgba[(size_t(y) * step.width + x) * 4]; }

// The gradient texel (red 4x, green 4y) a coordinate samples, mirrored or clamped.
int TexelOf(float coordinate, bool mirror)
{
    float t = coordinate;
    if (mirror)
    {
        const float whole = std::floor(t);
        const float fraction = t - whole;
        t = (int(whole) % 2 != 0) ? 1.0f - fraction : fraction;
    }
    t = std::fmin(std::fmax(t, 0.0f), 1.0f);
    return std::min(int(t * 64.0f), 63);
}

TEST(TexturedDrawGLES, SampledConvertedAndWrapped)
{
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32);
    ASSERT_NE(nullptr, fixture.device);
    std::vector<Step> steps;
    {
        ScenarioScope scope(fixture.device);
        steps = textureddrawscenario::Run(*fixture.device);
    }
    ASSERT_EQ(3u, steps.size());
    for (const Step& s : steps)
        drawtest::SavePNG((s.name + ".png").c_str(), s.rgba, s.width);
    EXPECT_EQ(steps[1].name, "07-convert-rgb565");
    // Every texel as it is; then each channel through 5, 6 and 5 bits: a level of
    // that many bits, at most one level from the texel (the driver may dither).
    auto isLevel = [](int value, int bits) {
        const int top = (1 << bits) - 1;
        for (int q = 0; q <= top; ++q)
            if (std::abs(int(std::lround(q * 255.0 / top)) - value) <= 1)
                return true;
        return false;
    };
    for (int32_t y = 0; y < 64; y += 7)
        for (int32_t x = 0; x < 64; x += 3)
        {
            const uint8_t* plain = Pixel(steps[0], x, y);
            EXPECT_EQ(plain[0], 4 * x) << x << "," << y;
            EXPECT_EQ(plain[1], 4 * y) << x << "," << y;
            EXPECT_EQ(plain[2], 64);
            const uint8_t* narrow = Pixel(steps[1], x, y);
            EXPECT_TRUE(isLevel(narrow[0], 5) && isLevel(narrow[1], 6) && isLevel(narrow[2], 5))
                << x << "," << y << ": " << int(narrow[0]) << " " << int(narrow[1]) << " " << int(narrow[2]);
            EXPECT_NEAR(narrow[0], 4 * x, 255 / 31 + 2) << x << "," << y;
            EXPECT_NEAR(narrow[1], 4 * y, 255 / 63 + 2) << x << "," << y;
            EXPECT_NEAR(narrow[2], 64, 255 / 31 + 2);
        }
    // Across: -1 to 2 mirrored; up: clamped to the first and last rows.
    for (int32_t y : {5, 20, 32, 44, 60})
        for (int32_t x : {5, 20, 32, 44, 60})
        {
            const float u = -1.0f + 3.0f * (float(x) + 0.5f) / 64.0f;
            const float v = -1.0f + 3.0f * (float(y) + 0.5f) / 64.0f;
            const uint8_t* p = Pixel(steps[2], x, y);
            EXPECT_NEAR(p[0], 4 * TexelOf(u, true), 4) << x << "," << y;
            EXPECT_NEAR(p[1], 4 * TexelOf(v, false), 4) << x << "," << y;
        }
}

TEST(TexturedDrawGLES, RecordingDeviceSeesTheSameSequence)
{
    GfxDeviceRecording device;
    SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    SetMainGfxDevice(&device);
    SetApiGfxDevice(&device);
    FillRecordingDeviceCaps(GetGraphicsCaps());
    {
        ScenarioScope scope(&device);
        textureddrawscenario::Run(device);
    }
    std::string sequence;
    std::vector<std::string> params;
    for (const std::string& line : device.GetLog())
    {
        const std::string call = line.substr(0, line.find(' '));
        for (const char* wanted : {"SetRenderTargets", "DrawBuffers", "CopyTextureElement"})
            if (call == wanted)
                sequence += call + ' ';
        if (call == "SetTextureParams")
            params.push_back(line);
    }
    // Draw, convert (draw into the temporary, copy into the texture), draw it, draw wrapped.
    EXPECT_NE(std::string::npos, sequence.find("SetRenderTargets DrawBuffers SetRenderTargets DrawBuffers "
                                               "CopyTextureElement SetRenderTargets DrawBuffers"))
        << sequence;
    size_t draws = 0;
    for (size_t at = sequence.find("DrawBuffers"); at != std::string::npos; at = sequence.find("DrawBuffers", at + 1))
        ++draws;
    EXPECT_EQ(draws, 4u) << sequence;
    ASSERT_FALSE(params.empty());
    EXPECT_NE(params.back().find("filter=0 wrap=2,1,0"), std::string::npos) << params.back();
    SetMainGfxDevice(nullptr);
    SetApiGfxDevice(nullptr);
    GetGraphicsCaps().Reset();
}
} // namespace
