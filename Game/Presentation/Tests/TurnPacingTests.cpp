// What paces a table on the fake clock at 1/30 s frames: the opening light
// (LightsUp after the sweep and the fade, at once in the prepared modes) and
// the turn indicator (next turn 0.6 s after a person's turn event, 1.4 s after
// the computer's).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Game/GameMode.h"
#include "Game/OnlineMode.h"
#include "Game/Presentation/Match/OpeningLight.h"
#include "Game/Presentation/Match/TurnIndicator.h"
#include "Game/Presentation/Tests/FrameClock.h"
#include "Game/Presentation/Tests/PresentationTestStart.h"
#include "Game/SetupModes.h"
#include "Game/StandardModes.h"
#include "Game/TutorialMode.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Light.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"
#include "ScriptAPI/CoreModule/Transform.h"

namespace
{
namespace S = SedgeEngine;

std::vector<int> g_Seen; // frame numbers of the events a test listens to
FrameClock* g_Clock = nullptr;

class TurnPacingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartPresentationTests());
        LeanTween::reset();
        LeanTween::init(800);
        g_Seen.clear();
        m_ClockOwner = std::make_unique<FrameClock>(); // after the engine has started
        g_Clock = m_ClockOwner.get();
        Game::MatchSession::Reset();
    }
    void TearDown() override
    {
        LeanTween::reset();
        for (GameObject* go : m_Objects)
            if (go != nullptr)
                DestroyObjectHighLevel(go);
        Game::MatchSession::Reset();
        g_Clock = nullptr;
        m_ClockOwner.reset();
    }
    GameObject* Make(const char* name, std::initializer_list<const char*> components = {}, GameObject* parent = nullptr)
    {
        std::vector<const char*> names = {"Transform"};
        names.insert(names.end(), components.begin(), components.end());
        GameObject& go = CreateGameObject(name, names.data(), names.size());
        if (parent != nullptr)
            go.QueryComponent<Transform>()->SetParent(parent->QueryComponent<Transform>(), Transform::kLocalPositionStays);
        else
            m_Objects.push_back(&go);
        return &go;
    }
    static S::GameObject* Wrap(GameObject* go) { return static_cast<S::GameObject*>(ManagedWrapperForObject(go)); }
    static void Note() { g_Seen.push_back(g_Clock->FrameCount()); }

    std::unique_ptr<FrameClock> m_ClockOwner;
    std::vector<GameObject*> m_Objects;
};

// --- opening light -----------------------------------------------------------------

class OpeningLightTest : public TurnPacingTest
{
protected:
    void SetUp() override
    {
        TurnPacingTest::SetUp();
        m_OnLightsUp = System::Action<>::FromLambda([] { Note(); });
        LightFlash::LightsUp.Add(m_OnLightsUp);
        m_Main = Make("MainLight", {"Light"});
        m_Spot = Make("Spot", {"Light"});
        m_Flash = S::Typed::AddComponent<LightFlash>(Wrap(m_Spot));
        m_Flash->mainLight = MainLight();
        // Its start runs with the first frame, without a match; the tests start it themselves.
        g_Clock->Frame();
        LeanTween::reset();
        LeanTween::init(800);
    }
    void TearDown() override
    {
        LightFlash::LightsUp.Remove(m_OnLightsUp);
        TurnPacingTest::TearDown();
    }
    S::Light* MainLight() { return S::Typed::GetComponent<S::Light>(Wrap(m_Main)); }
    S::Light* SpotLight() { return S::Typed::GetComponent<S::Light>(Wrap(m_Spot)); }

    System::Action<>* m_OnLightsUp = nullptr;
    GameObject* m_Main = nullptr;
    GameObject* m_Spot = nullptr;
    LightFlash* m_Flash = nullptr;
};

TEST_F(OpeningLightTest, TheTableIsLitThreeAndAHalfSecondsAfterTheStart)
{
    Game::MatchSession::GetInstance()->game = Game::GameModeC::Create(1);
    const int start = g_Clock->FrameCount();
    m_Flash->StartLighting();
    EXPECT_FALSE(m_Main->IsActive());
    g_Clock->Frames(30); // half way through the sweep
    EXPECT_NEAR(SpotLight()->get_spotAngle(), 65.0f, 3.0f);
    EXPECT_FALSE(m_Main->IsActive());
    g_Clock->Frames(31); // the sweep is done: the main light is on its way up
    EXPECT_NEAR(SpotLight()->get_spotAngle(), 130.0f, 1e-3f);
    EXPECT_TRUE(m_Main->IsActive());
    EXPECT_LT(MainLight()->get_intensity(), 0.1f);
    g_Clock->FramesUntil([] { return !g_Seen.empty(); }, 60);
    ASSERT_EQ(g_Seen.size(), 1u);
    // 2 s sweep, then 1.5 s fade (each tween begins on the frame after it is made).
    EXPECT_NEAR(g_Seen[0] - start, 106, 1);
    EXPECT_FLOAT_EQ(MainLight()->get_intensity(), 0.85f);
    EXPECT_FALSE(m_Spot->IsActive()); // the spot went out after its 1 s fade
    g_Clock->Frames(30);
    EXPECT_EQ(g_Seen.size(), 1u) << ::testing::PrintToString(g_Seen);
    EXPECT_EQ(LeanTween::tweensRunning(), 0);
}

TEST_F(OpeningLightTest, PreparedModesSkipTheEffectAndAreLitAtOnce)
{
    struct Case
    {
        const char* what;
        Game::GameMode* (*make)();
    };
    const Case cases[] = {
        {"prepared board", [] { return static_cast<Game::GameMode*>(Game::GameModeB::Create(1)); }},
        {"tutorial", [] { return static_cast<Game::GameMode*>(Game::GameModeF::Create()); }},
        {"fixed setup", [] { return static_cast<Game::GameMode*>(Game::GameModeA::Create()); }},
    };
    for (const Case& c : cases)
    {
        g_Seen.clear();
        m_Spot->Activate();
        Game::MatchSession::GetInstance()->game = c.make();
        m_Flash->StartLighting();
        EXPECT_EQ(g_Seen, std::vector<int>{g_Clock->FrameCount()}) << c.what; // before the next frame
        EXPECT_TRUE(m_Main->IsActive()) << c.what;
        EXPECT_FALSE(m_Spot->IsActive()) << c.what;
        EXPECT_EQ(LeanTween::tweensRunning(), 0) << c.what;
    }
}

TEST_F(OpeningLightTest, TheMainLightGoingAwayDuringTheFadeStopsItQuietly)
{
    Game::MatchSession::GetInstance()->game = Game::GameModeC::Create(1);
    m_Flash->StartLighting();
    g_Clock->Frames(70);
    DestroyObjectHighLevel(m_Main);
    m_Objects[0] = nullptr;
    g_Clock->Frames(60);
    EXPECT_EQ(LeanTween::tweensRunning(), 0);
    EXPECT_TRUE(m_Spot->IsActive()); // hiding the spot needs the main light too

    // Without a main light the effect cannot start.
    auto* other = S::Typed::AddComponent<LightFlash>(Wrap(Make("Other", {"Light"})));
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { other->StartLighting(); }));
}

// --- turn indicator ----------------------------------------------------------------

class TurnIndicatorTest : public TurnPacingTest
{
protected:
    void SetUp() override
    {
        TurnPacingTest::SetUp();
        m_Game = Game::GameModeC::Create(1);
        Game::MatchSession::GetInstance()->game = m_Game;
        m_OnSignal = System::Action<int32_t>::FromLambda([](int32_t code) {
            if (code == Game::kSignalTurnBegins)
                Note();
        });
        Game::GameModeC::s_TurnSignal.Add(m_OnSignal);
        m_One = MakeMarker(5);
        m_Two = MakeMarker(4);
        GameObject* host = Make("Indicator");
        m_Indicator = S::Typed::AddComponent<TurnIndicator>(Wrap(host)); // enabled: listening
        m_Indicator->p1Marker = Wrap(m_One);
        m_Indicator->p2Marker = Wrap(m_Two);
    }
    void TearDown() override
    {
        Game::GameModeC::s_TurnSignal.Remove(m_OnSignal);
        m_Indicator->OnDisable();
        TurnPacingTest::TearDown();
    }
    // A marker: child 1 is the plate with the glow at 1/0/0; child 2 scales with it.
    GameObject* MakeMarker(int children)
    {
        GameObject* marker = Make("Marker");
        for (int i = 0; i < children; ++i)
        {
            GameObject* child = Make("Part", i == 1 ? std::initializer_list<const char*>{"SpriteRenderer"} : std::initializer_list<const char*>{},
                                     marker);
            if (i == 1)
                Make("Glow", {"SpriteRenderer"}, Make("GlowHolder", {}, child));
        }
        return marker;
    }
    static S::Transform* Part(GameObject* marker, int i) { return Wrap(marker)->get_transform()->GetChild(i); }
    static float Scale(GameObject* marker, int i) { return Part(marker, i)->get_localScale().x; }
    static float PlateAlpha(GameObject* marker) { return S::Typed::GetComponent<S::SpriteRenderer>(Part(marker, 1))->get_color().a; }
    static float GlowAlpha(GameObject* marker)
    {
        return S::Typed::GetComponent<S::SpriteRenderer>(Part(marker, 1)->GetChild(0)->GetChild(0))->get_color().a;
    }

    Game::GameModeC* m_Game = nullptr;
    System::Action<int32_t>* m_OnSignal = nullptr;
    GameObject* m_One = nullptr;
    GameObject* m_Two = nullptr;
    TurnIndicator* m_Indicator = nullptr;
};

// An online match's first turn is opened by the online mode, not handed over:
// the indicator lights its mover's marker all the same when the screen starts,
// and starts no turn of its own (the mode's first turn would start twice).
TEST_F(TurnIndicatorTest, AnOnlineMatchsFirstTurnIsLitWithoutStartingATurnAgain)
{
    for (bool remoteFirst : {false, true})
    {
        SCOPED_TRACE(remoteFirst ? "the opponent moves first" : "this side moves first");
        Game::GameModeE* online = Game::GameModeE::Create();
        online->current = remoteFirst ? online->player2 : online->player1;
        Game::MatchSession::GetInstance()->game = online;
        int begun = 0;
        auto* onSignal = System::Action<int32_t>::FromLambda([&](int32_t code) { begun += code == Game::kSignalTurnBegins ? 1 : 0; });
        online->TurnSignal().Add(onSignal);
        m_Indicator->Start();
        g_Clock->Frames(40);
        online->TurnSignal().Remove(onSignal);
        GameObject* lit = remoteFirst ? m_Two : m_One;
        GameObject* dim = remoteFirst ? m_One : m_Two;
        EXPECT_FLOAT_EQ(PlateAlpha(lit), 1.0f);
        EXPECT_FLOAT_EQ(GlowAlpha(lit), 1.0f);
        EXPECT_FLOAT_EQ(PlateAlpha(dim), 0.2f);
        EXPECT_FLOAT_EQ(Scale(lit, 1), 1.2f);
        EXPECT_FLOAT_EQ(Scale(dim, 1), 0.8f);
        EXPECT_EQ(begun, 0);
    }
    // Any other match is lit by its opening light, not at the start.
    TurnIndicator::Dim(Wrap(m_Two));
    Game::MatchSession::GetInstance()->game = m_Game;
    m_Game->current = m_Game->player2;
    m_Indicator->Start();
    g_Clock->Frames(40);
    EXPECT_FLOAT_EQ(PlateAlpha(m_Two), 0.2f);
}

TEST_F(TurnIndicatorTest, APersonsTurnStartsAfterTheHighlightAndTheComputersAfterAPause)
{
    struct Case
    {
        bool computer;
        int frames; // from the turn event to the next turn
    };
    const Case cases[] = {{false, 18}, {true, 42}};
    for (const Case& c : cases)
    {
        g_Seen.clear();
        m_Game->current = c.computer ? m_Game->player2 : m_Game->player1;
        const int start = g_Clock->FrameCount();
        LightFlash::LightsUp.Raise();
        g_Clock->FramesUntil([] { return !g_Seen.empty(); }, 80);
        ASSERT_FALSE(g_Seen.empty()) << c.computer;
        EXPECT_NEAR(g_Seen[0] - start, c.frames, 1) << c.computer;

        GameObject* lit = c.computer ? m_Two : m_One;
        GameObject* dim = c.computer ? m_One : m_Two;
        EXPECT_FLOAT_EQ(PlateAlpha(lit), 1.0f);
        EXPECT_FLOAT_EQ(GlowAlpha(lit), 1.0f);
        EXPECT_FLOAT_EQ(PlateAlpha(dim), 0.2f);
        EXPECT_FLOAT_EQ(GlowAlpha(dim), 0.0f);
        EXPECT_FLOAT_EQ(Scale(lit, 1), 1.2f);
        EXPECT_FLOAT_EQ(Scale(lit, 2), 1.2f);
        EXPECT_FLOAT_EQ(Scale(dim, 1), 0.8f);
        EXPECT_FLOAT_EQ(Scale(dim, 2), 0.8f);
        g_Clock->Frames(60);
    }
    // The fifth part follows on the marker that has one; the others are left alone.
    EXPECT_FLOAT_EQ(Scale(m_One, 4), 0.8f);
    EXPECT_FLOAT_EQ(Scale(m_One, 0), 1.0f);
    EXPECT_FLOAT_EQ(Scale(m_One, 3), 1.0f);
    EXPECT_FLOAT_EQ(Scale(m_Two, 3), 1.0f);
}

TEST_F(TurnIndicatorTest, EachTurnEventRequestsItsOwnNextTurnAndADisabledIndicatorHearsNone)
{
    LightFlash::LightsUp.Raise();
    g_Clock->Frame();
    LightFlash::LightsUp.Raise();
    g_Clock->Frames(40);
    EXPECT_EQ(g_Seen.size(), 2u);

    m_Indicator->OnDisable();
    g_Seen.clear();
    LightFlash::LightsUp.Raise();
    g_Clock->Frames(40);
    EXPECT_TRUE(g_Seen.empty());
    m_Indicator->OnEnable();

    // No running match: the reaction fails and the next one starts afresh.
    Game::MatchSession::GetInstance()->game = nullptr;
    EXPECT_TRUE(Raises<System::NullReferenceException>([] { LightFlash::LightsUp.Raise(); }));
    Game::MatchSession::GetInstance()->game = m_Game;
    LightFlash::LightsUp.Raise();
    g_Clock->Frames(40);
    EXPECT_EQ(g_Seen.size(), 1u);
}
}
