// The framework's tweens: channel masks, clamping, scaled and unscaled time,
// an inactive host jumping to the end, one running tween per driver, and a
// graphic's cross-fade of its renderer colour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Packages/UI/Controls/Tests/ControlsTestSupport.h"
#include "Packages/UI/Controls/Tweens.h"
#include "Packages/UI/Core/Graphic.h"
#include "Runtime/BaseClasses/GameObject.h"

namespace SE = SedgeEngine;
namespace SUI = SedgeEngine::UI;

namespace UITweenTest
{
// Values reported by the recorded tweens, in call order. Both lists are globals that outlive a
// test, so SetUp empties them.
std::vector<float> g_Values;
std::vector<std::string> g_Tagged;

// An empty component, needed because a tween driver is bound to a component and starts nothing
// without one.
struct Host : SE::EventSystems::UIComponentBase
{
};

struct Plain : SUI::Graphic
{
    Plain() { m_FillsMeshDirectly = false; }
};

void Register(sr::Image* image)
{
    SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
    sr::DefineClass<Host, SE::EventSystems::UIComponentBase>(image, "UITweenTest", "Host");
    sr::DefineClass<Plain, SUI::Graphic>(image, "UITweenTest", "Plain");
}
}  // namespace UITweenTest

namespace
{
using UITweenTest::g_Values;

class UITween : public UIControlsTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("UITweenTest.dll", &UITweenTest::Register)); }
    void SetUp() override
    {
        m_Assembly = "UITweenTest.dll";
        UIControlsTest::SetUp();
        g_Values.clear();
        UITweenTest::g_Tagged.clear();
        host = &MakeUIObject("host");
        driver = sr::New<SUI::TweenDriver<SUI::FloatTween>>();
        // Each test gets a fresh driver on its own host, and switching that host off is how the
        // inactive case is made.
        driver->Bind(Add<UITweenTest::Host>(*host, "UITweenTest.dll", "UITweenTest", "Host"));
    }
    // Builds a tween from 0 to 1, so that each recorded value equals the progress. The listener
    // keeps the tag as a bare pointer, so the text must outlive the tween; the tests pass string
    // literals.
    static SUI::FloatTween Recorded(float seconds, bool realTime, const char* tag = nullptr)
    {
        SUI::FloatTween tween {};
        tween.m_From = 0;
        tween.m_To = 1;
        tween.m_Seconds = seconds;
        tween.m_RealTime = realTime;
        tween.Listen(SE::Events::EventAction<float>::FromLambda([tag](float v) {
            g_Values.push_back(v);
            if (tag != nullptr)
                UITweenTest::g_Tagged.push_back(tag);
        }));
        return tween;
    }

    GameObject* host = nullptr;
    SUI::TweenDriver<SUI::FloatTween>* driver = nullptr;
};
}  // namespace

TEST_F(UITween, ChannelsKeepTheStartValuesTheyDoNotAnimate)
{
    struct Case
    {
        SUI::ColorTweenChannels channels;
        float fraction;
        SE::Color expected;
    };
    // Halfway from (1, 0, 0, 1) to (0, 0, 1, 0) is (0.5, 0, 0.5, 0.5). With alpha alone, red,
    // green and blue stay at the start's 1, 0, 0; with colour alone, alpha stays at 1.
    const Case cases[] = {
        {SUI::ColorTweenChannels::AlphaChannel, 0.5f, {1, 0, 0, 0.5f}},
        {SUI::ColorTweenChannels::ColourChannels, 0.5f, {0.5f, 0, 0.5f, 1}},
        {SUI::ColorTweenChannels::AllChannels, 0.5f, {0.5f, 0, 0.5f, 0.5f}},
        {SUI::ColorTweenChannels::AllChannels, 1.5f, {0, 0, 1, 0}},   // clamped to the end
        {SUI::ColorTweenChannels::AllChannels, -1.0f, {1, 0, 0, 1}},  // and to the start
    };
    for (const Case& c : cases)
    {
        SUI::ColorTween tween {};
        tween.m_From = {1, 0, 0, 1};
        tween.m_To = {0, 0, 1, 0};
        tween.m_Channels = c.channels;
        tween.Apply(c.fraction);  // no listener yet: nothing happens
        // The value -1 lies outside every expected result, so a listener that is not called fails
        // the checks.
        SE::Color seen {-1, -1, -1, -1};
        tween.Listen(SE::Events::EventAction<SE::Color>::FromLambda([&seen](SE::Color v) { seen = v; }));
        tween.Apply(c.fraction);
        EXPECT_EQ(seen.r, c.expected.r) << int(c.channels) << " at " << c.fraction;
        EXPECT_EQ(seen.g, c.expected.g);
        EXPECT_EQ(seen.b, c.expected.b);
        EXPECT_EQ(seen.a, c.expected.a) << int(c.channels) << " at " << c.fraction;
    }
    // The colour tweens above wrote to a local, so the list is still empty here. A fraction of
    // 0.25 gives 2 + 0.25 * 2 = 2.5, and 7 is clamped to 1 and gives 4.
    SUI::FloatTween f = Recorded(1, false);
    f.m_From = 2;
    f.m_To = 4;
    f.Apply(0.25f);
    f.Apply(7.0f);
    EXPECT_EQ(g_Values, (std::vector<float>{2.5f, 4.0f}));
}

TEST_F(UITween, RealTimeTweensRunWhileTheTimeScaleIsZeroAndScaledOnesWait)
{
    for (bool realTime : {true, false})
    {
        g_Values.clear();
        SetTimeScale(0.0f);
        // One frame goes by before Run, so that there is a last frame length of 0.05 s for the
        // tween to use in its first step.
        Frame(0.05f);
        // Run itself makes the first report: 0.05 / 0.1 = 0.5 in real time, 0 when scaled. The
        // scaled tween then reports once in each of the three frames, which makes four zeros.
        driver->Run(Recorded(0.1f, realTime));
        Frame(0.05f);
        Frame(0.05f);
        Frame(0.05f);
        if (realTime)
        {
            // One frame in at Run, the end at the next, then the end once more and done.
            EXPECT_EQ(g_Values, (std::vector<float>{0.5f, 1.0f, 1.0f}));
        }
        else
        {
            EXPECT_EQ(g_Values, (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f})) << "no progress at time scale 0";
        }
        // At time scale 0 the scaled tween would not reach its end, so it is stopped explicitly.
        driver->Halt();
    }
}

TEST_F(UITween, ZeroLengthAndInactiveHostsLandOnTheEndAtOnce)
{
    Frame(0.05f);
    driver->Run(Recorded(0.0f, false));
    EXPECT_EQ(g_Values, (std::vector<float>{1.0f})) << "a length of 0 ends inside Run";

    g_Values.clear();
    // An inactive host cannot carry the tween over frames. The driver reports the end value once
    // and leaves nothing running, so the later frame adds nothing.
    SetActive(*host, false);
    driver->Run(Recorded(1.0f, false));
    EXPECT_EQ(g_Values, (std::vector<float>{1.0f}));
    EXPECT_EQ(driver->m_Running, nullptr) << "nothing started on an inactive host";
    Frame(0.05f);
    EXPECT_EQ(g_Values.size(), 1u);

    // A tween without listeners is accepted and finishes at once.
    SetActive(*host, true);
    driver->Run(SUI::FloatTween {});
    Frame(0.05f);

    // A driver without a host only warns.
    auto* unbound = sr::New<SUI::TweenDriver<SUI::FloatTween>>();
    LogEntryCapture log;
    unbound->Run(Recorded(1.0f, false));
    EXPECT_TRUE(log.Has("no live host"));
    // The count is unchanged from the inactive case: without a host not even the end value is
    // reported.
    EXPECT_EQ(g_Values.size(), 1u);
}

TEST_F(UITween, ASecondRunInOneFrameReplacesTheFirst)
{
    Frame(0.1f);
    driver->Run(Recorded(1.0f, false, "first"));
    // Both runs report once at their start, so first appears a single time. The second run stops
    // the first, and the three frames below add three more reports from second alone, five in all.
    driver->Run(Recorded(1.0f, false, "second"));
    for (int i = 0; i < 3; ++i)
        Frame(0.1f);
    EXPECT_EQ(UITweenTest::g_Tagged, (std::vector<std::string>{"first", "second", "second", "second", "second"}));
}

TEST_F(UITween, AGraphicCrossFadesItsRendererColourAndHaltsOnAnEqualTarget)
{
    GameObject& go = MakeUIObject("graphic");
    auto* graphic = Add<UITweenTest::Plain>(go, "UITweenTest.dll", "UITweenTest", "Plain");
    SE::CanvasRenderer* renderer = graphic->get_canvasRenderer();

    renderer->SetColor({1, 1, 1, 1});
    // This gives the fade a last frame of 0.1 s. With a length of 0.2 s the call below already
    // moves alpha halfway, from 1 to 0.5.
    Frame(0.1f);
    graphic->FadeAlphaTo(0.0f, 0.2f, true);
    SE::Color c = renderer->GetColor();
    EXPECT_EQ(c.r, 1.0f) << "an alpha fade keeps the colour";
    EXPECT_FLOAT_EQ(c.a, 0.5f);
    EXPECT_EQ(graphic->get_tint().a, 1.0f) << "the tint is not what fades";

    // Fading to where the renderer already is stops the running fade there.
    graphic->FadeTintTo(renderer->GetColor(), 0.2f, true, true);
    Frame(0.1f);
    EXPECT_FLOAT_EQ(renderer->GetColor().a, 0.5f);

    // The last two flags choose alpha and colour. A length of 0 takes effect inside the call, so
    // no frame is needed before reading the result.
    graphic->FadeTintTo({0, 0, 0, 0}, 0.0f, true, false, false);
    EXPECT_FLOAT_EQ(renderer->GetColor().a, 0.5f) << "neither channel set: nothing";
    graphic->FadeTintTo({0.25f, 0.5f, 0.75f, 0.0f}, 0.0f, true, false);
    c = renderer->GetColor();
    EXPECT_EQ(c.b, 0.75f);
    EXPECT_FLOAT_EQ(c.a, 0.5f) << "useAlpha false keeps the alpha";
}
