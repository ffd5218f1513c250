// Splash-screen logo helpers: logo selection with its minimum duration and
// tint, the engine logo's style, the fade at both ends and the logo rectangle.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/Graphics/SplashScreenLogos.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Player/PlayerSettings.h"

namespace
{
// Exercises the splash logo helpers through the global state they share: the player settings
// supply the logo list and style, and a selection leaves its sprite, duration and tint in the
// splash logo state, where the tests read them. The fixture installs a settings object if none
// exists, and puts the settings and the logo state back after each test. The fade and rectangle
// helpers are checked by their return values.
struct SplashScreenLogosTest : EngineObjectTest
{
    PlayerSettings* settings = nullptr;
    bool made = false;
    SplashScreenSettings saved;
    void SetUp() override
    {
        EngineObjectTest::SetUp();
        settings = GetPlayerSettingsPtr();
        if (settings == nullptr)
        {
            settings = Object::Produce<PlayerSettings>();
            m_Created.push_back(settings->GetInstanceID());
            SetManagerInstance(kPlayerSettings, settings);
            made = true;
        }
        // A copy, not a reference, because the tests edit the live settings in place.
        saved = settings->GetSplashScreenSettings();
        GetSplashLogoState() = SplashLogoState();
    }
    void TearDown() override
    {
        // Restored while the settings pointer is still in use, before the manager slot is cleared
        // and the base class tears down.
        settings->GetSplashScreenSettings() = saved;
        GetSplashLogoState() = SplashLogoState();
        // A settings object that was there before the test stays registered.
        if (made)
            SetManagerInstance(kPlayerSettings, nullptr);
        EngineObjectTest::TearDown();
    }
    Sprite* MakeSprite()
    {
        Sprite* sprite = Object::Produce<Sprite>();
        m_Created.push_back(sprite->GetInstanceID());
        return sprite;
    }
};
} // namespace

TEST_F(SplashScreenLogosTest, SelectionDurationTintAndEnd)
{
    Sprite* logo = MakeSprite();
    Sprite* engine = MakeSprite();
    GetSplashLogoState().engineLogo = engine;
    SplashScreenSettings& splash = settings->GetSplashScreenSettings();
    splash.m_SplashScreenLogos.clear();
    splash.m_SplashScreenLogos.push_back(SplashScreenLogo{PPtr<Sprite>(logo), 0.5f});
    splash.m_SplashScreenLogos.push_back(SplashScreenLogo{PPtr<Sprite>(engine), 3.0f});
    splash.m_SplashScreenLogos.push_back(SplashScreenLogo{PPtr<Sprite>(), 2.5f});
    splash.m_SplashScreenLogoStyle = 0;

    // Bound by reference, so each later selection shows through it without fetching the state
    // again.
    SplashLogoState& state = GetSplashLogoState();
    ASSERT_TRUE(SelectSplashLogo(0));
    EXPECT_EQ(state.currentLogo, logo);
    EXPECT_EQ(state.duration, 2.0f) << "at least two seconds";
    EXPECT_EQ(state.tint, ColorRGBAf(1, 1, 1, 1));

    ASSERT_TRUE(SelectSplashLogo(1));
    EXPECT_EQ(state.currentLogo, engine);
    EXPECT_EQ(state.duration, 3.0f);
    // Style 0 blackens the engine logo alone: entry 0 was selected under the same style and kept
    // its white tint.
    EXPECT_EQ(state.tint, ColorRGBAf(0, 0, 0, 1)) << "dark logo style";
    splash.m_SplashScreenLogoStyle = 1;
    // Replaces the 3 seconds left by entry 1 with 2, and style 1 now gives a white tint.
    UseEngineSplashLogo(nullptr);
    EXPECT_EQ(state.duration, 2.0f);
    EXPECT_EQ(state.tint, ColorRGBAf(1, 1, 1, 1));

    // An entry with no sprite still counts as a successful selection and supplies its own
    // duration.
    ASSERT_TRUE(SelectSplashLogo(2));
    EXPECT_EQ(state.currentLogo, nullptr) << "an entry without a sprite";
    EXPECT_EQ(state.duration, 2.5f);

    // The previous selection already left null here, so a sprite is put back to show that a failed
    // selection clears it.
    state.currentLogo = logo;
    EXPECT_FALSE(SelectSplashLogo(3));
    EXPECT_EQ(state.currentLogo, nullptr);
    EXPECT_FALSE(SelectSplashLogo(-1));
}

TEST_F(SplashScreenLogosTest, FadeAndLogoRectangle)
{
    EXPECT_EQ(SplashLogoFade(1.0f, 1.0f, 3.0f), 0.0f);
    EXPECT_EQ(SplashLogoFade(3.0f, 1.0f, 3.0f), 0.0f);
    // 0.4 seconds after the start at 1.0 is half of the 0.8 second fade, hence 0.5. At 2.0 both
    // ends are a full second away, so the logo is opaque.
    EXPECT_NEAR(SplashLogoFade(1.4f, 1.0f, 3.0f), 0.5f, 1e-6f);
    EXPECT_EQ(SplashLogoFade(2.0f, 1.0f, 3.0f), 1.0f);

    const Rectf area(0, 0, 200, 100);
    // Scale 0.5 turns 200 x 100 into 100 x 50, and centring leaves (200 - 100) / 2 = 50 and (100 -
    // 50) / 2 = 25 as the origin.
    const Rectf centred = SplashLogoRect(area, false, false, 0.5f, 0.0f, 1.0f);
    EXPECT_EQ(centred.x, 50.0f);
    EXPECT_EQ(centred.y, 25.0f);
    EXPECT_EQ(centred.width, 100.0f);
    const Rectf top = SplashLogoRect(area, false, true, 0.5f, 0.0f, 1.0f);
    // The top is the edge with the larger y, so the rectangle ends at the area's height of 100.
    EXPECT_EQ(top.y + top.height, 100.0f);
    // Animated: smaller while far from the end, full scale at the end.
    GetSplashLogoState().zoom = 2.0f;
    // At time 0 of 10 the zoom of 2 divides the width, 200 / 2 = 100; at time 10 it no longer has
    // an effect.
    const Rectf early = SplashLogoRect(area, true, false, 1.0f, 0.0f, 10.0f);
    EXPECT_NEAR(early.width, 200.0f / 2.0f, 1e-4f);
    EXPECT_EQ(SplashLogoRect(area, true, false, 1.0f, 10.0f, 10.0f).width, 200.0f);
}
