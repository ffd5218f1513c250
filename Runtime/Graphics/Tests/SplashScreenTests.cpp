// The splash screen's timing on an injected clock: logos of 1 and 3 s count as
// 2 and 3 (5 in all), states follow the logos then half a second of fade, pausing
// extends the current logo, a disabled splash finishes at once; the background
// colour by overlay and style; frames drawn at 0, 1 and 2.5 s.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Graphics/SplashScreen.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Player/PlayerSettings.h"

namespace
{
// Runs the splash screen without real waiting: tests move this time by hand, then draw a frame or
// query the state, while a registered callback records each state change. The clock and the
// recorder are plain functions, so their data lives at namespace scope and SetUp resets it for
// each test. The background colour test at the end uses none of this and checks a pure calculation
// from a table.
double g_Now = 0.0;
double Clock() { return g_Now; }
std::vector<int32_t> g_States;
void RecordState(int32_t state) { g_States.push_back(state); }

struct SplashScreenTest : texturetest::TextureDeviceTest
{
    SplashScreenSettings saved;
    bool made = false;
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        if (GetPlayerSettingsPtr() == nullptr)
        {
            PlayerSettings* settings = Object::Produce<PlayerSettings>();
            created.push_back(settings->GetInstanceID());
            SetManagerInstance(kPlayerSettings, settings);
            made = true;
        }
        saved = GetPlayerSettingsPtr()->GetSplashScreenSettings();
        // A start other than zero shows that times are measured from the first frame and not from
        // the clock's origin.
        g_Now = 100.0;
        g_States.clear();
        SetSplashScreenClock(&Clock);
        ResetSplashScreen();
        // Registered after the reset, so nothing the reset may report ends up in g_States.
        GetGlobalCallbacks().splashScreenStateChanged.Register(&RecordState);
    }
    void TearDown() override
    {
        // Unregistered before the reset below, for the same reason as the order in SetUp.
        GetGlobalCallbacks().splashScreenStateChanged.Unregister(&RecordState);
        GetPlayerSettingsPtr()->GetSplashScreenSettings() = saved;
        ResetSplashScreen();
        SetSplashScreenClock(nullptr);
        if (made)
            SetManagerInstance(kPlayerSettings, nullptr);
        TextureDeviceTest::TearDown();
    }
    SplashScreenSettings& Settings() { return GetPlayerSettingsPtr()->GetSplashScreenSettings(); }
};
} // namespace

TEST_F(SplashScreenTest, LogosThenFadeOnTheInjectedClock)
{
    Settings().m_ShowSedgeSplashScreen = true;
    Settings().m_SplashScreenLogos.clear();
    SplashScreenLogo a, b;
    a.duration = 1.0f;
    b.duration = 3.0f;
    Settings().m_SplashScreenLogos.push_back(a);
    Settings().m_SplashScreenLogos.push_back(b);
    DrawSplashScreenFrame();  // t = 0: starts
    EXPECT_EQ(kSplashShowingLogos, GetSplashScreenState());
    // Each logo lasts at least 2 seconds: max(1, 2) + max(3, 2) = 5. The closing fade is not part
    // of this total.
    EXPECT_FLOAT_EQ(5.0f, GetSplashScreenTotalDuration());
    struct Step
    {
        double at;
        int32_t state;
        // Logo 0 covers 0 to 2 s, logo 1 covers 2 to 5 s and the fade 5 to 5.5 s, with each
        // boundary belonging to the later phase. Once the logos are over the index stays at 2, the
        // number of logos.
        int32_t logo;
    } steps[] = {{1.0, 1, 0}, {2.0, 1, 1}, {2.5, 1, 1}, {5.0, 2, 2}, {5.4, 2, 2}, {5.5, 3, 2}};
    for (const Step& s : steps)
    {
        g_Now = 100.0 + s.at;
        DrawSplashScreenFrame();
        EXPECT_EQ(s.state, GetSplashScreenState()) << s.at;
        EXPECT_EQ(s.logo, GetSplashScreenLogoIndex()) << s.at;
    }
    EXPECT_TRUE(IsSplashScreenFinished());
    // The starting frame and six steps give only three entries, because a frame that stays in the
    // same state reports nothing.
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), g_States);
}

TEST_F(SplashScreenTest, PauseExtendsTheLogoAndDisabledFinishesAtOnce)
{
    Settings().m_ShowSedgeSplashScreen = true;
    Settings().m_SplashScreenLogos.clear();
    SplashScreenLogo a;
    a.duration = 2.0f;
    Settings().m_SplashScreenLogos.push_back(a);
    DrawSplashScreenFrame();
    g_Now += 1.0;
    SetSplashScreenPaused(true);
    g_Now += 10.0;
    SetSplashScreenPaused(false);
    // The 10 paused seconds do not count, so the logo has run 1.0 + 0.5 = 1.5 of its 2 seconds.
    g_Now += 0.5;
    EXPECT_FALSE(IsSplashScreenFinished());
    EXPECT_FALSE(HaveSplashLogosFinished());
    // Brings the logo to 2.1 seconds, past its end but still inside the half second of fade.
    g_Now += 0.6;
    // The result is not used: the call stands where a drawn frame would otherwise come between the
    // clock change and the check.
    IsSplashScreenFinished();
    EXPECT_TRUE(HaveSplashLogosFinished());

    ResetSplashScreen();
    Settings().m_ShowSedgeSplashScreen = false;
    // No frame has been drawn since the reset, so a disabled splash counts as finished without
    // ever starting.
    EXPECT_TRUE(IsSplashScreenFinished());
}

TEST(SplashScreenColors, BackgroundByOverlayAndStyle)
{
    // With full overlay and no image, style 1 lowers a light 0.9 to 0.5 and leaves 0.1 alone,
    // while style 0 raises 0.1 to 0.5. Zero overlay keeps the colour, and an image gives 1.0
    // whatever the colour was. The inputs are grey, so checking red is enough for the level.
    struct Case
    {
        ColorRGBAf color;
        float overlay;
        int32_t style;
        bool image;
        float r;
    } cases[] = {
        {ColorRGBAf(0.9f, 0.9f, 0.9f, 0.3f), 1.0f, 1, false, 0.5f},
        {ColorRGBAf(0.9f, 0.9f, 0.9f, 1.0f), 0.0f, 1, false, 0.9f},
        {ColorRGBAf(0.1f, 0.1f, 0.1f, 1.0f), 1.0f, 0, false, 0.5f},
        {ColorRGBAf(0.1f, 0.1f, 0.1f, 1.0f), 1.0f, 1, false, 0.1f},
        {ColorRGBAf(0.1f, 0.1f, 0.1f, 1.0f), 1.0f, 0, true, 1.0f},
    };
    for (const Case& c : cases)
    {
        const ColorRGBAf out = ComputeSplashBackgroundColor(c.color, c.overlay, c.style, c.image);
        EXPECT_NEAR(c.r, out.r, 1e-4f) << c.color.r << " style " << c.style;
        // The result is opaque even for the first case, whose input alpha is 0.3.
        EXPECT_EQ(1.0f, out.a);
    }
}
