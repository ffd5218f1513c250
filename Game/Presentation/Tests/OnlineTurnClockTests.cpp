// The online turn clock on a match whose settings say online: the number shows
// from 90 down, pauses hold the count, a time-out is reported once naming the
// other colour and the count then stays at 0, and a handed-over turn resets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Game/GameMode.h"
#include "Game/Presentation/Match/OnlineTurnClock.h"
#include "Game/Presentation/Match/PlaySceneController.h"
#include "Game/Presentation/Tests/FrameClock.h"
#include "Game/Presentation/Tests/PresentationTestStart.h"
#include "Game/StandardModes.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Renderer.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace OnlineClockTestDoubles
{
// A match whose settings name the online mode, on a standard table.
struct OnlineMode : Game::LocalMode<OnlineMode>
{
    static inline Game::TurnSignalEvent s_TurnSignal;
    // Restart and NextTurn are empty so that the turn changes just when a test sets current
    // itself.
    void Restart() override {}
    void NextTurn() override {}
    // These settings are what make the clock run: with a GameModeC as the session's match, the
    // same clock ignores its ticks.
    Game::MatchSettings* ResumeSettings() override { return sr::New<Game::MatchSettings>(Game::kModeOnline); }
};

void Register()
{
    // The script runtime has to know the class before sr::New can create one, so SetUp passes this
    // function to the runtime start ahead of building m_Game.
    sr::DefineClass<OnlineMode, Game::GameMode>(sr::GetOrCreateImage(Game::kGameAssembly), "OnlineClockTestDoubles", "OnlineMode");
}
}

namespace
{
namespace S = SedgeEngine;

// Global because the handler lambda captures nothing. Each entry is "kind winner reason", so a
// report of 1, 0, 0 is kept as "1 0 0".
std::vector<std::string> g_TimeUps;

// Builds an online match and a clock with two displays and two texts. Start is not called here, so
// no timer runs: most tests step the clock by calling Tick directly, one call for one second, and
// the count that moves belongs to m_Game->current.
class OnlineTurnClockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartPresentationTests());
        ASSERT_TRUE(StartScriptRuntimeForTests(&OnlineClockTestDoubles::Register));
        LeanTween::reset();
        g_TimeUps.clear();
        // The double deals nothing itself: it borrows the board and both players of a ready
        // GameModeC, sharing the same objects.
        Game::GameModeC* table = Game::GameModeC::Create(1);
        m_Game = sr::New<OnlineClockTestDoubles::OnlineMode>();
        m_Game->board = table->board;
        m_Game->player1 = table->player1;
        m_Game->player2 = table->player2;
        m_Game->current = table->player1;
        Game::MatchSession::Reset();
        Game::MatchSession::GetInstance()->game = m_Game;
        m_OnTimeUp = System::Action<int32_t, int32_t, int32_t>::FromLambda([](int32_t kind, int32_t winner, int32_t reason) {
            g_TimeUps.push_back(std::to_string(kind) + " " + std::to_string(winner) + " " + std::to_string(reason));
        });
        // TimeUp is static and outlives the fixture, so the handler is kept in m_OnTimeUp for
        // TearDown to remove that same object. Left in place, it would record each later time-out
        // twice.
        OnlineTurnClock::TimeUp.Add(m_OnTimeUp);

        m_SideOne = MakeSide();
        m_SideTwo = MakeSide();
        m_Clock = S::Typed::AddComponent<OnlineTurnClock>(Wrap(Make("Clock")));
        m_Clock->sideOne = Wrap(m_SideOne);
        m_Clock->sideTwo = Wrap(m_SideTwo);
        m_Clock->textOne = MakeText();
        m_Clock->textTwo = MakeText();
    }
    void TearDown() override
    {
        OnlineTurnClock::TimeUp.Remove(m_OnTimeUp);
        // The list holds root objects; parts made under a parent are destroyed together with it.
        for (GameObject* go : m_Objects)
            DestroyObjectHighLevel(go);
        Game::MatchSession::Reset();
    }
    GameObject* Make(const char* name, GameObject* parent = nullptr)
    {
        const char* plain[] = {"Transform"};
        GameObject& go = CreateGameObject(name, plain, 1);
        // A parented object stays out of m_Objects, since listing it too would destroy it a second
        // time in TearDown.
        if (parent != nullptr)
            go.QueryComponent<Transform>()->SetParent(parent->QueryComponent<Transform>(), Transform::kLocalPositionStays);
        else
            m_Objects.push_back(&go);
        return &go;
    }
    // A clock display: child 3 moves, child 4 holds the number.
    GameObject* MakeSide()
    {
        GameObject* side = Make("Side");
        // Five parts, because the highest child index used is 4.
        for (int i = 0; i < 5; ++i)
            Make("Part", side);
        return side;
    }
    S::TextMesh* MakeText()
    {
        // The MeshRenderer is needed by the test of Start, which reads the sorting order through
        // the text's renderer.
        const char* text[] = {"Transform", "MeshRenderer", "TextMesh"};
        m_Objects.push_back(&CreateGameObject("Number", text, 3));
        S::TextMesh* mesh = S::Typed::GetComponent<S::TextMesh>(Wrap(m_Objects.back()));
        // A non-empty start text, so that an empty one after ResetClocks proves the clock wrote
        // it.
        mesh->set_text(sr::Str("stale"));
        return mesh;
    }
    static S::GameObject* Wrap(GameObject* go) { return static_cast<S::GameObject*>(ManagedWrapperForObject(go)); }
    static bool NumberShown(GameObject* side) { return Wrap(side)->get_transform()->GetChild(4)->get_gameObject()->get_activeSelf(); }
    static std::string Text(S::TextMesh* text) { return sr::ToUtf8(text->get_text()); }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            m_Clock->Tick();
    }

    OnlineClockTestDoubles::OnlineMode* m_Game = nullptr;
    OnlineTurnClock* m_Clock = nullptr;
    GameObject* m_SideOne = nullptr;
    GameObject* m_SideTwo = nullptr;
    std::vector<GameObject*> m_Objects;
    System::Action<int32_t, int32_t, int32_t>* m_OnTimeUp = nullptr;
};

TEST(OnlineTurnClockText, WholeSecondsShowWithoutAFraction)
{
    ASSERT_TRUE(StartPresentationTests());
    const std::pair<float, const char*> cases[] = {{90.0f, "90"}, {9.0f, "9"}, {0.0f, "0"}, {12.5f, "12.5"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(sr::ToUtf8(OnlineTurnClock::CountText(seconds)), text) << seconds;
}

TEST_F(OnlineTurnClockTest, ResetHidesTheNumbersAndTheCountShowsFromNinetyDown)
{
    // The numbers are switched on first; otherwise the hidden state checked below could be just
    // how they began.
    for (GameObject* side : {m_SideOne, m_SideTwo})
        Wrap(side)->get_transform()->GetChild(4)->get_gameObject()->SetActive(true);
    // All three coordinates are off their rest values: the reset keeps x at 0.5, brings y from 7
    // to 1.989 and z from 3 to 0. Side two rests at a different height, 2.05.
    Wrap(m_SideOne)->get_transform()->GetChild(3)->set_localPosition(S::Vector3{0.5f, 7.0f, 3.0f});
    m_Clock->secondsOne = 4.0f;
    m_Clock->ResetClocks();
    EXPECT_EQ(m_Clock->secondsOne, 120.0f);
    EXPECT_EQ(m_Clock->secondsTwo, 120.0f);
    EXPECT_FALSE(NumberShown(m_SideOne));
    EXPECT_FALSE(NumberShown(m_SideTwo));
    EXPECT_EQ(Text(m_Clock->textOne), "");
    EXPECT_EQ(Text(m_Clock->textTwo), "");
    const S::Vector3 hand = Wrap(m_SideOne)->get_transform()->GetChild(3)->get_localPosition();
    EXPECT_FLOAT_EQ(hand.x, 0.5f);
    EXPECT_FLOAT_EQ(hand.y, 1.989f);
    EXPECT_FLOAT_EQ(hand.z, 0.0f);
    EXPECT_FLOAT_EQ(Wrap(m_SideTwo)->get_transform()->GetChild(3)->get_localPosition().y, 2.05f);

    Ticks(30); // 120 down to 91: nothing shows
    EXPECT_EQ(m_Clock->secondsOne, 90.0f);
    EXPECT_FALSE(NumberShown(m_SideOne));
    EXPECT_EQ(Text(m_Clock->textOne), "");
    // A tick writes the count and then lowers it, so the text runs one ahead of the field. After
    // 30 ticks the field is 90 with nothing shown; this tick shows "90" and leaves 89.
    m_Clock->Tick();
    EXPECT_TRUE(NumberShown(m_SideOne));
    EXPECT_EQ(Text(m_Clock->textOne), "90");
    EXPECT_EQ(m_Clock->secondsTwo, 120.0f); // only the current player's count moves
    EXPECT_FALSE(NumberShown(m_SideTwo));

    // Paused, the count holds; resumed, it goes on from there.
    m_Clock->PauseClock();
    Ticks(5);
    EXPECT_EQ(m_Clock->secondsOne, 89.0f);
    m_Clock->ResumeClock();
    m_Clock->Tick();
    EXPECT_EQ(Text(m_Clock->textOne), "89");
    EXPECT_EQ(m_Clock->secondsOne, 88.0f);
}

TEST_F(OnlineTurnClockTest, ATimeOutIsReportedOnceForTheOtherColourAndTheCountStaysAtZero)
{
    struct Case
    {
        bool playerTwo;
        const char* report; // kind, winner, reason
    };
    for (const Case& c : {Case{false, "1 1 0"}, Case{true, "1 0 0"}})
    {
        g_TimeUps.clear();
        m_Clock->ResetClocks();
        m_Game->current = c.playerTwo ? m_Game->player2 : m_Game->player1;
        // A reference, so the write below sets the clock's own field and the later check sees what
        // the ticks made of it.
        float& seconds = c.playerTwo ? m_Clock->secondsTwo : m_Clock->secondsOne;
        S::TextMesh* text = c.playerTwo ? m_Clock->textTwo : m_Clock->textOne;
        // From 2 the first tick leaves 1 and reports nothing, the second reaches 0 and reports.
        // Three more ticks must add no report and not go below 0.
        seconds = 2.0f;
        m_Clock->Tick();
        EXPECT_TRUE(g_TimeUps.empty());
        m_Clock->Tick();
        EXPECT_EQ(g_TimeUps, std::vector<std::string>{c.report});
        Ticks(3);
        EXPECT_EQ(g_TimeUps.size(), 1u);
        EXPECT_EQ(seconds, 0.0f);
        EXPECT_EQ(Text(text), "0");
    }
    // The next turn starts a fresh count, which can time out again.
    m_Clock->ResetClocks();
    // Player two is still current from the last case. One tick takes the count from 1 to 0 and
    // adds a second entry to the one that case left in g_TimeUps.
    m_Clock->secondsTwo = 1.0f;
    m_Clock->Tick();
    EXPECT_EQ(g_TimeUps.size(), 2u);
}

TEST_F(OnlineTurnClockTest, TheClockRunsOnlyInOnlineMatchesOnceASecond)
{
    FrameClock frames;
    m_Clock->Start();
    EXPECT_EQ(S::Typed::GetComponent<S::Renderer>(m_Clock->textOne)->get_sortingOrder(), 8);
    EXPECT_EQ(S::Typed::GetComponent<S::Renderer>(m_Clock->textTwo)->get_sortingOrder(), 8);
    frames.Frame();
    EXPECT_EQ(m_Clock->secondsOne, 119.0f); // the first tick comes at once
    frames.Frames(44);
    EXPECT_EQ(m_Clock->secondsOne, 118.0f);
    // Stops the repeating tick, so that the 40 frames below cannot touch this clock and its last
    // check rests on the one direct Tick.
    m_Clock->CancelInvoke();

    // Another mode: Start does nothing and a tick changes nothing.
    Game::MatchSession::GetInstance()->game = Game::GameModeC::Create(1);
    auto* other = S::Typed::AddComponent<OnlineTurnClock>(Wrap(Make("Other")));
    other->textOne = MakeText();
    other->Start();
    frames.Frames(40);
    EXPECT_EQ(other->secondsOne, 120.0f);
    // Still 0 and not 8: Start left before it set up the texts, which is also why textTwo and the
    // sides can stay unset here.
    EXPECT_EQ(S::Typed::GetComponent<S::Renderer>(other->textOne)->get_sortingOrder(), 0);
    // This clock was started while the match was online, yet its tick now does nothing: the mode
    // is looked up at each tick, not just in Start.
    m_Clock->Tick();
    EXPECT_EQ(m_Clock->secondsOne, 118.0f);
}
}

namespace
{
// Start is not called, so the clock must be listening from the moment it is added and enabled. The
// signals are raised directly, without a match screen.
TEST_F(OnlineTurnClockTest, TheMatchScreensTurnAndPauseSignalsDriveTheClockWhileItIsEnabled)
{
    m_Clock->secondsOne = 50.0f;
    PlaySceneController::PlayPaused.Raise();
    EXPECT_TRUE(m_Clock->paused);
    PlaySceneController::PlayResumed.Raise();
    EXPECT_FALSE(m_Clock->paused);
    PlaySceneController::TurnHandedOver.Raise();
    EXPECT_EQ(m_Clock->secondsOne, 120.0f);

    // Disabled, it hears none of them.
    m_Clock->set_enabled(false);
    // 50 differs from the full 120, so a handover that still reached the disabled clock would show
    // as a reset.
    m_Clock->secondsOne = 50.0f;
    PlaySceneController::PlayPaused.Raise();
    PlaySceneController::TurnHandedOver.Raise();
    EXPECT_FALSE(m_Clock->paused);
    EXPECT_EQ(m_Clock->secondsOne, 50.0f);
    // Enabling must subscribe again, or a clock switched off once would stay deaf to later pauses.
    m_Clock->set_enabled(true);
    PlaySceneController::PlayPaused.Raise();
    EXPECT_TRUE(m_Clock->paused);
}
}
