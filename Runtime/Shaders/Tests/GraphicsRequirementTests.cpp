// Why a device cannot run the content: linear colour space without linear
// rendering, or a driver version below what the context level needs.
#include <gtest/gtest.h>

#include "Runtime/Shaders/GraphicsCaps.h"

// Each row sets up the shared caps, asks for the message and compares the whole text; an empty
// string means the content can run.
TEST(GraphicsRequirement, MessagesByRendererLevelAndVersion)
{
    struct Case
    {
        int32_t renderer;
        int32_t level;
        int32_t major, minor;
        bool linearSupported, linearProject;
        const char* expected;
    };
    // Rows with renderer 11 pair a level with the driver version it needs: level 3 asks for 3.1,
    // so 3.0 fails, while level 4 is content with 3.1 and level 5 asks for 3.2. A version of 0.0
    // gets a message without version numbers. Linear rendering is only demanded when the project
    // uses it.
    const Case cases[] = {
        {11, 2, 3, 2, true, true, ""},
        {11, 2, 3, 2, false, true, "Your GPU (TestGPU) or driver doesn't support linear rendering"},
        {4, 2, 0, 0, false, true, ""},  // the null device draws nothing
        {11, 2, 3, 2, false, false, ""},
        {8, 1, 1, 1, true, false, "OpenGL ES 2.0 is required. Your GPU (TestGPU) or OpenGL ES drivers only supports OpenGL 1.1"},
        {11, 2, 0, 0, true, false, "Your GPU (TestGPU) or driver doesn't support OpenGL ES 3"},
        {11, 2, 2, 0, true, false, "OpenGL ES 3.0 is required. Your GPU (TestGPU) or OpenGL ES drivers only supports OpenGL 2.0"},
        {11, 3, 3, 0, true, false, "OpenGL ES 3.1 is required. Your GPU (TestGPU) or OpenGL ES drivers only supports OpenGL 3.0"},
        {11, 4, 3, 1, true, false, ""},
        {11, 5, 3, 1, true, false, "OpenGL ES 3.2 is required. Your GPU (TestGPU) or OpenGL ES drivers only supports OpenGL 3.1"},
        {11, 9, 1, 0, true, false, ""},
        {17, 0, 3, 1, true, false, "OpenGL 3.2 is required. Your GPU (TestGPU) or OpenGL drivers only supports OpenGL 3.1"},
        {16, 0, 0, 0, true, false, ""},
    };
    GraphicsCaps& caps = GetGraphicsCaps();
    // The caps object is shared, so a copy is put back at the end. The checks are EXPECT, not
    // ASSERT, because an early return would skip that.
    const GraphicsCaps saved = caps;
    for (const Case& c : cases)
    {
        caps.rendererString = "TestGPU";
        caps.openGLESLevel = c.level;
        caps.glMajorVersion = c.major;
        caps.glMinorVersion = c.minor;
        caps.supportsLinearRendering = c.linearSupported;
        EXPECT_EQ(c.expected, std::string(GetGraphicsRequirementMessage(c.renderer, c.linearProject).c_str()))
            << c.renderer << " level " << c.level << " " << c.major << "." << c.minor;
    }
    caps = saved;
}

TEST(GraphicsCapsQueries, FormatSupportAlternativesAndWhatScriptsAreTold)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const GraphicsCaps saved = caps;
    for (uint32_t& usage : caps.formatUsage)
        usage = 0;
    // Entry 0 has all bits set, yet format 0 is expected to be refused below, so the refusal can't
    // come from missing bits.
    caps.formatUsage[0] = 0xFFFFFFFFu;
    caps.formatUsage[8] = (1u << 0) | (1u << 4) | (1u << 6) | (1u << 12);  // RGBA8: sample, render, pixels, 4x MSAA
    caps.formatUsage[7] = (1u << 0) | (1u << 4);                         // RGB8: renders as texture format 29
    caps.formatUsage[9] = 1u << 0;                                        // R8 SNorm: no texture-format equivalent
    struct Case { int32_t format, use, mode; bool expected; };
    // The use is a bit number in the format's mask: use 4 on format 8 tests 1 << 4, which is set.
    // Format 5 has no bits and passes only in mode 1.
    const Case support[] = {
        {0, 1, 1, false}, {8, 4, 0, true}, {5, 4, 0, false},
        {5, 4, 1, true},   // R8's alternative chain reaches RGBA8
        {5, 4, 2, false},  // other modes take the format alone
        {200, 0, 1, false},
    };
    for (const Case& c : support)
        EXPECT_EQ(c.expected, caps.IsFormatSupported(c.format, c.use, c.mode)) << c.format << " use " << c.use << " mode " << c.mode;
    // Scripts get a stricter answer than the bits give: format 7 has bit 4 and format 9 has bit 0,
    // yet both uses are refused.
    const Case scripts[] = {
        {0, 0, 0, false}, {8, 12, 0, true}, {8, 6, 0, true}, {7, 4, 0, false}, {7, 0, 0, true}, {9, 0, 0, false},
        {8, 9, 0, false},  // read-back needs its own bit
    };
    for (const Case& c : scripts)
        EXPECT_EQ(c.expected, caps.IsFormatSupportedForScripts(c.format, c.use)) << c.format << " use " << c.use;
    // This flag alone turns the refused render use of format 7 into an accepted one.
    caps.allowsRenderFormat29 = true;
    EXPECT_TRUE(caps.IsFormatSupportedForScripts(7, 4));
    caps.allowsRenderFormat29 = false;

    EXPECT_EQ(8, caps.FindCompatibleFormat(8, 0));
    EXPECT_EQ(7, caps.FindCompatibleFormat(3, 0));  // RGB8 sRGB: the linear format of the same shape
    EXPECT_EQ(8, caps.FindCompatibleFormat(4, 0));  // RGBA8 sRGB: no linear twin accepted before RGBA8
    // Format 9 can only be sampled and finds no substitute for use 4, so the answer is 0.
    EXPECT_EQ(0, caps.FindCompatibleFormat(9, 4));

    // The first argument switches default 0 between 4 and 8. Format 4 is returned although its
    // usage mask is empty.
    caps.SetDefaultFormatsMetal(true, true);
    EXPECT_EQ(4, caps.GetDefaultGraphicsFormat(0));
    EXPECT_EQ(8, caps.GetDefaultGraphicsFormat(1));  // nothing HDR renders
    caps.formatUsage[48] = 1u << 4;
    caps.SetDefaultFormatsMetal(false, true);
    EXPECT_EQ(8, caps.GetDefaultGraphicsFormat(0));
    EXPECT_EQ(48, caps.GetDefaultGraphicsFormat(1));
    // With both 48 and 74 able to render, the second argument decides: true picks 74, false picks
    // 48.
    caps.formatUsage[74] = 1u << 4;
    caps.SetDefaultFormatsMetal(false, true);
    EXPECT_EQ(74, caps.GetDefaultGraphicsFormat(1));
    caps.SetDefaultFormatsMetal(false, false);
    EXPECT_EQ(48, caps.GetDefaultGraphicsFormat(1));
    EXPECT_EQ(141, caps.GetDefaultGraphicsFormat(4));
    EXPECT_EQ(0, caps.GetDefaultGraphicsFormat(5));
    caps = saved;
}

TEST(GraphicsCapsQueries, ShaderLevels)
{
    // A single higher feature is enough to raise the level: 0xE3 gives 30, and adding just 0x400
    // gives 35 without the other bits of 0xEEB. An empty mask gives 30, more than the 20 of mask
    // 1.
    const struct { uint32_t features; int32_t level; } cases[] = {
        {1, 20}, {0, 30}, {0x21, 25}, {0xE3, 30}, {0xEEB, 35}, {0x1EEB, 40}, {0x10CEEB, 45}, {0x131EEB, 46},
        {0x13DEEB, 50}, {0x24000, 50}, {0x1EEB | (1u << 14), 45}, {0xE3 | 0x400, 35}, {0x131EEB | (1u << 18), 50},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.level, GetShaderLevel(c.features)) << std::hex << c.features;
}
