// Sampler settings: the consistency clamp, the parameter block (filter without
// mips, anisotropy under each mode and limit, restricted non-power-of-two and
// mirror-once fallbacks) and the stored form, current and version 1.
#include <gtest/gtest.h>

#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"

namespace
{
// Follows sampler settings from the raw fields to what reaches the device: the clamp on the
// fields, the block BuildParams derives from them, their binary form, and the text Apply leaves in
// the recording device's log. Anisotropy mode and device capabilities are global state, so the
// tests that change them put them back, through this scope object or the device fixture's
// TearDown.
struct AnisoModeScope
{
    ~AnisoModeScope() { SetAnisotropicMode(kAnisoEnabled, true); }
};

TextureSettings Settings(int32_t filter, int32_t aniso)
{
    TextureSettings s;
    s.m_FilterMode = filter;
    s.m_Aniso = aniso;
    return s;
}

// Holds everything but filter and anisotropy constant (2D, with mips, a default device), so a
// result depends on those two and the global mode and limits.
int32_t Aniso(const TextureSettings& s)
{
    return s.BuildParams(kTexDim2D, true, 0, 0, false, SamplerDeviceSupport()).anisotropy;
}
} // namespace

TEST(TextureSettings, ConsistencyClampsFilterAndWraps)
{
    TextureSettings s;
    s.m_FilterMode = 7;
    s.m_WrapU = -2;
    s.m_WrapV = 9;
    s.m_Aniso = 40;
    // The filter is held to 0-2 and the wraps to 0-3, by clamping and not by resetting to a
    // default. Anisotropy passes through unchanged at 40.
    s.CheckConsistency();
    EXPECT_EQ(s.m_FilterMode, 2);
    EXPECT_EQ(s.m_WrapU, 0);
    EXPECT_EQ(s.m_WrapV, 3);
    EXPECT_EQ(s.m_Aniso, 40);
}

TEST(TextureSettings, ParameterBlock)
{
    TextureSettings s = Settings(kTexFilterTrilinear, 1);
    s.m_WrapU = kTexWrapMirrorOnce;
    s.m_WrapV = kTexWrapRepeat;
    s.m_MipBias = -0.5f;
    const GfxTextureSamplerParams noMips = s.BuildParams(kTexDim2D, false, 1, 0, true, SamplerDeviceSupport());
    EXPECT_EQ(noMips.filter, kTexFilterBilinear);
    // The fallback to bilinear goes into the returned block; the settings keep trilinear for a
    // later call with mips.
    EXPECT_EQ(s.m_FilterMode, kTexFilterTrilinear);
    EXPECT_EQ(noMips.wrapU, kTexWrapMirror);
    // The texture is flagged non-power-of-two here too, but the default device has no such
    // restriction, so repeat survives.
    EXPECT_EQ(noMips.wrapV, kTexWrapRepeat);
    EXPECT_EQ(noMips.mipBias, -0.5f);
    EXPECT_EQ(noMips.colorSpace, 1);

    SamplerDeviceSupport restricted;
    restricted.restrictedNonPowerOfTwo = true;
    restricted.mirrorOnce = true;
    // Clamp wins on both axes even though this device supports mirror once. The two calls after it
    // lift the restriction, first with a power-of-two size and then with a 3D texture.
    const GfxTextureSamplerParams npot = s.BuildParams(kTexDim2D, true, 0, 0, true, restricted);
    EXPECT_EQ(npot.filter, kTexFilterTrilinear);
    EXPECT_EQ(npot.wrapU, kTexWrapClamp);
    EXPECT_EQ(npot.wrapV, kTexWrapClamp);
    EXPECT_EQ(s.BuildParams(kTexDim2D, true, 0, 0, false, restricted).wrapU, kTexWrapMirrorOnce);
    EXPECT_EQ(s.BuildParams(kTexDim3D, true, 0, 0, true, restricted).wrapV, kTexWrapRepeat);
}

TEST(TextureSettings, AnisotropyUnderModesAndLimits)
{
    // Declared before the first mode change, so its destructor restores the mode however the test
    // ends.
    AnisoModeScope restore;
    SetAnisotropicMode(kAnisoForceEnabled, false);
    // Forcing raises a level of 1 to 9, but a level of 0 opts out, and nearest filtering stays at
    // 1 whatever the texture asks for.
    EXPECT_EQ(Aniso(Settings(kTexFilterBilinear, 1)), 9);
    EXPECT_EQ(Aniso(Settings(kTexFilterBilinear, 0)), 1);
    EXPECT_EQ(Aniso(Settings(kTexFilterNearest, 4)), 1);
    SetAnisotropicMode(kAnisoDisabled, false);
    EXPECT_EQ(Aniso(Settings(kTexFilterTrilinear, 12)), 1);
    // Limits set directly take over from the disabled mode: 5 now passes unchanged and 30 is cut
    // to 20.
    SetAnisoLimits(0, 20);
    int32_t minimum = 0, maximum = 0;
    GetAnisoLimits(minimum, maximum);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 20);
    EXPECT_EQ(Aniso(Settings(kTexFilterBilinear, 5)), 5);
    EXPECT_EQ(Aniso(Settings(kTexFilterBilinear, 30)), 20);
    // The mode is already disabled, so the call returns false unless the second argument is true.
    EXPECT_FALSE(SetAnisotropicMode(kAnisoDisabled, false));
    EXPECT_TRUE(SetAnisotropicMode(kAnisoDisabled, true));
}

TEST(TextureSettings, StoredFormIsSixFourByteValues)
{
    TextureSettings s = Settings(kTexFilterNearest, 3);
    s.m_MipBias = 1.25f;
    s.m_WrapU = 1;
    s.m_WrapV = 2;
    s.m_WrapW = 3;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        SequentialBinaryWrite writer(bytes, 0);
        s.Transfer(writer);
    }
    // Filter, anisotropy, mip bias and three wraps: 6 * 4 = 24 bytes, with no header or padding.
    ASSERT_EQ(bytes.size(), 24u);
    TextureSettings back;
    {
        SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
        back.Transfer(reader);
    }
    EXPECT_EQ(back.m_FilterMode, 0);
    EXPECT_EQ(back.m_Aniso, 3);
    EXPECT_EQ(back.m_MipBias, 1.25f);
    EXPECT_EQ(back.m_WrapW, 3);
}

namespace
{
struct TextureSettingsDeviceTest : texturetest::TextureDeviceTest
{
    void TearDown() override
    {
        TextureDeviceTest::TearDown();
        // The test overwrites global capabilities, which would otherwise carry over into later
        // tests.
        GetGraphicsCaps().Reset();
    }
};
} // namespace

// Apply reads what the device can do from its capabilities and sends every axis.
TEST_F(TextureSettingsDeviceTest, ApplySendsEachAxisAsTheDeviceCanSampleIt)
{
    struct Case
    {
        int32_t npot;
        bool mirrorOnce, notPowerOfTwo;
        int32_t dimension;
        int32_t u, v, w;
        const char* sent;
        bool warned;
    };
    // In row three, mirror once (3) falls back to mirror (2) on the unsupporting device, with a
    // warning. In row four, npot = 1 turns every axis of a 2D texture to clamp (1) without one,
    // while the cube in row five keeps its wraps.
    const Case cases[] = {
        {2, false, false, kTexDim2D, 0, 1, 2, "wrap=0,1,2", false},
        {2, true, false, kTexDim3D, 3, 2, 3, "wrap=3,2,3", false},
        {2, false, false, kTexDim3D, 3, 0, 1, "wrap=2,0,1", true},
        {1, true, true, kTexDim2D, 0, 2, 3, "wrap=1,1,1", false},
        {1, true, true, kTexDimCube, 0, 2, 3, "wrap=0,2,3", false},
        {2, true, true, kTexDim2D, 0, 2, 3, "wrap=0,2,3", false},
    };
    for (const Case& c : cases)
    {
        GetGraphicsCaps().npot = c.npot;
        GetGraphicsCaps().hasMirrorOnce = c.mirrorOnce;
        TextureSettings s;
        s.m_WrapU = c.u;
        s.m_WrapV = c.v;
        s.m_WrapW = c.w;
        // Both logs are emptied for each case, so the single expected line and the warning can
        // come from this Apply alone.
        device->ClearLog();
        console.Clear();
        s.Apply(*device, 5, c.dimension, true, 0, 2, c.notPowerOfTwo);
        const auto lines = Lines("SetTextureParams");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.sent), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("mips=1 space=0 shadow=2"), std::string::npos) << lines[0];
        EXPECT_EQ(console.Contains("Using mirror once texture wrap mode which is not supported"), c.warned) << c.sent;
    }
}
