// The match screen over a running match on a fixed 1/30 s frame: its set-up by
// mode, hero tokens and counts, the tokens-left pulse, the back key, its event
// subscriptions, both ways of making a move, the computer's and the remote
// player's moves (and the remote bytes that name no move), the end of the
// match and the online status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Game/EngineServices.h"
#include "Game/GameCommon.h"
#include "Game/GameMode.h"
#include "Game/OnlineMatchManager.h"
#include "Game/Presentation/Match/CardHolder.h"
#include "Game/Presentation/Match/GameSoundPlayer.h"
#include "Game/Presentation/Match/HandView.h"
#include "Game/Presentation/Match/CellTokenView.h"
#include "Game/Presentation/Match/OnlineTurnClock.h"
#include "Game/Presentation/Match/BoardAnimations.h"
#include "Game/Presentation/Match/PlaySceneCheck.h"
#include "Game/Presentation/Match/PlaySceneController.h"
#include "Game/Presentation/Match/TurnIndicator.h"
#include "Game/Presentation/PresentationConstants.h"
#include "Game/Presentation/Tests/PortraitScreen.h"
#include "Game/Presentation/Tests/PresentationTestStart.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/OnlineScreens.h"
#include "Game/Screens/TapRelay.h"
#include "Game/SetupModes.h"
#include "Game/StandardModes.h"
#include "Game/Stores.h"
#include "Modules/Animation/Animator.h"
#include "Modules/Animation/RuntimeAnimatorController.h"
#include "Packages/Tween/LeanTween.h"
#include "Packages/UI/Core/Text.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"
#include "Tools/MatchDemo/MatchScene.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Misc/GameObjectHelpers.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/PhysicsModule/Physics.h"
#include "Modules/TextRendering/Public/TextMesh.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace PlaySceneTestDoubles
{
// An online match without transport: the remote player is player two.
struct OnlineTestMode : Game::LocalMode<OnlineTestMode>
{
    static inline Game::TurnSignalEvent s_TurnSignal;
    void Restart() override {}
    void NextTurn() override { BeginTurn(true); }
    Game::MatchSettings* ResumeSettings() override { return sr::New<Game::MatchSettings>(Game::kModeOnline); }
};

void Register()
{
    sr::DefineClass<OnlineTestMode, Game::GameMode>(sr::GetOrCreateImage("PlaySceneTestDoubles.dll"), "PlaySceneTest", "OnlineTestMode")
        .Flags(sr::kClassSerializable);
}
}

namespace
{
namespace S = SedgeEngine;
using PlaySceneTestDoubles::OnlineTestMode;

std::vector<std::string> g_Steps;
MatchDemo::FixedFrames* g_Clock = nullptr;
int32_t g_Platform = 8;
bool g_BackKey = false;

void Note(const std::string& step)
{
    g_Steps.push_back(step + " @" + std::to_string(g_Clock != nullptr ? g_Clock->Count() : 0));
}

// The frame of a noted step, or -1.
int FrameOf(const std::string& step)
{
    for (const std::string& s : g_Steps)
        if (s.rfind(step + " @", 0) == 0)
            return std::stoi(s.substr(step.size() + 2));
    return -1;
}

std::vector<std::string> StepNames()
{
    std::vector<std::string> names;
    for (const std::string& s : g_Steps)
        names.push_back(s.substr(0, s.find(" @")));
    return names;
}

class PlaySceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartPresentationTests());
        ASSERT_TRUE(StartScriptRuntimeForTests(&PlaySceneTestDoubles::Register));
        m_Services.persistentDataPath = m_Folder.Path() + "/data";
        m_Services.printErrors = false;
        Game::SetEngineServices(&m_Services);
        Game::GameRandom::Seed(7);
        Game::MatchSession::Reset();
        Game::OnlineMatchManager::Reset();
        Game::ProfileData::Reset();
        Game::StatsCounters::Reset();
        LeanTween::reset();
        LeanTween::init(800);
        m_Clock = new MatchDemo::FixedFrames();
        g_Clock = m_Clock;
        g_Steps.clear();
        g_Platform = 8;
        g_BackKey = false;
        PlaySceneController::backKeyReleased = [] { return g_BackKey; };
        m_Handlers = {
            System::Action<>::FromLambda([] { Note("turn handed over"); }),
            System::Action<>::FromLambda([] { Note("play paused"); }),
            System::Action<>::FromLambda([] { Note("play resumed"); }),
            System::Action<>::FromLambda([] { Note("flip finished"); }),
            System::Action<>::FromLambda([] { Note("crown moved"); }),
        };
        PlaySceneController::TurnHandedOver.Add(m_Handlers[0]);
        PlaySceneController::PlayPaused.Add(m_Handlers[1]);
        PlaySceneController::PlayResumed.Add(m_Handlers[2]);
        CellTokenView::FlipFinished.Add(m_Handlers[3]);
        PieceAnimator::CrownMoved.Add(m_Handlers[4]);
    }
    void TearDown() override
    {
        m_Match.reset();
        PlaySceneController::TurnHandedOver.Remove(m_Handlers[0]);
        PlaySceneController::PlayPaused.Remove(m_Handlers[1]);
        PlaySceneController::PlayResumed.Remove(m_Handlers[2]);
        CellTokenView::FlipFinished.Remove(m_Handlers[3]);
        PieceAnimator::CrownMoved.Remove(m_Handlers[4]);
        PlaySceneController::backKeyReleased = nullptr;
        LeanTween::reset();
        g_Clock = nullptr;
        delete m_Clock;
        Game::MatchSession::Reset();
        Game::SetEngineServices(nullptr);
        Game::GameRandom::UseClock();
    }

    // The match screen of a running mode, started and with its board built.
    PlaySceneController* Open(Game::GameMode* mode)
    {
        m_Match.reset(); // a screen opened before in the test closes first
        m_Game = mode;
        Game::MatchSession::GetInstance()->game = mode;
        m_Match = std::make_unique<MatchDemo::MatchScene>();
        m_Scene = m_Match->Open(*m_Clock);
        EXPECT_TRUE(m_Scene->boardBuilt);
        m_Scene->pagesPanel->pageCount = 2;
        m_Marker = S::GameObject::Find(sr::Str(Presentation::kTargetMarkerName));
        return m_Scene;
    }

    static S::GameObject* Wrap(GameObject* go) { return static_cast<S::GameObject*>(ManagedWrapperForObject(go)); }
    static std::string TextOf(S::TextMesh* t) { return sr::ToUtf8(t->get_text()); }
    static bool Active(S::Component* c) { return c->get_gameObject()->get_activeSelf(); }
    static float ZAngle(S::GameObject* go)
    {
        float z = go->get_transform()->get_eulerAngles().z;
        return z > 200.0f ? z - 360.0f : z;
    }
    static S::Vector3 ScaleOf(S::GameObject* go) { return go->get_transform()->get_localScale(); }
    static S::Vector3 PositionOf(S::GameObject* go) { return go->get_transform()->get_position(); }

    // The slot of a card of `hand` that can be played now onto an empty cell (or an occupied one), or -1.
    int32_t PlayableSlot(Game::PlayerHand* hand, bool ontoEmpty = true)
    {
        Game::Board* board = m_Game->board;
        for (int32_t slot = 0; slot < hand->cards->get_Length(); ++slot)
        {
            Game::Card* card = (*hand->cards)[slot];
            if (card == nullptr || card->state == Game::CardState::Hidden || !board->IsPlayable(hand, card))
                continue;
            Game::BoardCell* target = board->GetCell(board->CardTarget(card)->coord);
            if ((target->owner == Game::CellOwner::Empty) == ontoEmpty)
                return slot;
        }
        return -1;
    }
    // The board as one text: owners row by row, then the crown.
    std::string BoardText()
    {
        std::string text;
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 9; ++x)
                text += std::to_string(static_cast<int32_t>(m_Game->board->GetCell(sr::New<Game::BoardCoord>(x, y))->owner));
        Game::BoardCoord* crown = m_Game->board->crown->coord;
        return text + " crown " + std::to_string(crown->x) + "," + std::to_string(crown->y);
    }
    void Tap(S::GameObject* go) { sr::Ref<TapRelay>(S::Typed::GetComponent<TapRelay>(go))->OnTapped(); }
    // Lets the computer or the local player's turn start, as the turn pacing does.
    void NextTurn() { m_Game->NextTurn(); }

    TestFolder m_Folder;
    Game::HeadlessServices m_Services;
    MatchDemo::FixedFrames* m_Clock = nullptr;
    std::unique_ptr<MatchDemo::MatchScene> m_Match;
    std::vector<System::Action<>*> m_Handlers;
    Game::GameMode* m_Game = nullptr;
    PlaySceneController* m_Scene = nullptr;
    S::GameObject* m_Marker = nullptr;
};

Game::GameMode* LevelMode(bool restarted)
{
    Game::GameModeB* mode = Game::GameModeB::Create(1);
    mode->restarted = restarted;
    return mode;
}

TEST_F(PlaySceneTest, TheOpeningFadeRunsOnlyForAFreshLevelAndTheFixedSetup)
{
    struct Case
    {
        const char* what;
        Game::GameMode* (*make)();
        bool fades;
    };
    const Case cases[] = {
        {"level", [] { return LevelMode(false); }, true},
        {"restarted level", [] { return LevelMode(true); }, false},
        {"fixed setup", []() -> Game::GameMode* { return Game::GameModeA::Create(); }, true},
        {"two players", []() -> Game::GameMode* { return Game::GameModeD::Create(); }, false},
        {"computer", []() -> Game::GameMode* { return Game::GameModeC::Create(1); }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PlaySceneController* scene = Open(c.make());
        EXPECT_EQ(scene->fadeRoot->get_activeSelf(), c.fades);
        EXPECT_EQ(S::Application::get_targetFrameRate(), 30);
        m_Clock->Frames(13);
        EXPECT_FALSE(scene->fadeRoot->get_activeSelf()); // a fade ends after 0.4 s
        scene->set_enabled(false);
        LeanTween::reset();
        LeanTween::init(800);
    }
}

TEST_F(PlaySceneTest, FourHeroUsesShowFourTokensAndSixAlsoShowTheBadgeAndCount)
{
    Game::GameMode* mode = Game::GameModeC::Create(1);
    mode->player2->heroes = 6;
    PlaySceneController* scene = Open(mode);
    for (ObjectRow* row : {scene->heroTokensOne, scene->heroTokensTwo})
    {
        ASSERT_EQ(row->get_Length(), 4);
        for (S::GameObject* token : *row)
            EXPECT_TRUE(S::Object::op_Implicit(token));
    }
    EXPECT_EQ(TextOf(scene->heroCountOne), "");
    EXPECT_EQ(TextOf(scene->heroCountTwo), "6");
    EXPECT_EQ(S::Typed::GetComponent<S::SpriteRenderer>(scene->heroBadgeTwo)->get_color().a, 1.0f);
}

TEST_F(PlaySceneTest, HeroTokensTiltWithinTheirSidesRanges)
{
    PlaySceneController* scene = Open(Game::GameModeC::Create(1));
    float lowOne = 1000, highOne = -1000, lowTwo = 1000, highTwo = -1000;
    for (int i = 0; i < 200; ++i)
    {
        scene->PlaceHeroToken(0, 0);
        scene->PlaceHeroToken(1, 0);
        const float one = ZAngle((*scene->heroTokensOne)[0]);
        const float two = ZAngle((*scene->heroTokensTwo)[0]);
        lowOne = std::min(lowOne, one), highOne = std::max(highOne, one);
        lowTwo = std::min(lowTwo, two), highTwo = std::max(highTwo, two);
        S::Object::DestroyImmediate((*scene->heroTokensOne)[0]);
        S::Object::DestroyImmediate((*scene->heroTokensTwo)[0]);
    }
    EXPECT_NEAR(lowOne, -10.0f, 0.01f);
    EXPECT_NEAR(highOne, 9.0f, 0.01f);
    EXPECT_NEAR(lowTwo, 170.0f, 0.01f);
    EXPECT_NEAR(highTwo, 189.0f, 0.01f);
}

// A match opened again (a resume, a restarted screen) shows its hero tokens as
// before, whatever the game's random source has drawn in between.
TEST_F(PlaySceneTest, TwoLoadsOfAMatchArrangeItsHeroTokensAlike)
{
    std::vector<std::pair<S::Vector3, float>> first;
    for (int32_t load : {1, 2})
    {
        SCOPED_TRACE(load);
        Game::GameRandom::Seed(load);
        PlaySceneController* scene = Open(Game::GameModeC::Create(1));
        std::vector<std::pair<S::Vector3, float>> arrangement;
        for (ObjectRow* row : {scene->heroTokensOne, scene->heroTokensTwo})
            for (S::GameObject* token : *row)
                arrangement.emplace_back(PositionOf(token), ZAngle(token));
        if (first.empty())
        {
            first = arrangement;
            scene->set_enabled(false);
            LeanTween::reset();
            LeanTween::init(800);
            continue;
        }
        ASSERT_EQ(arrangement.size(), first.size());
        for (size_t i = 0; i < first.size(); ++i)
        {
            EXPECT_FLOAT_EQ(arrangement[i].first.x, first[i].first.x) << "token " << i;
            EXPECT_FLOAT_EQ(arrangement[i].first.y, first[i].first.y) << "token " << i;
            EXPECT_FLOAT_EQ(arrangement[i].second, first[i].second) << "token " << i;
        }
    }
    Game::GameRandom::UseClock();
}

TEST_F(PlaySceneTest, ThreeTokensLeftPulseTheCounterEvery1Point6Seconds)
{
    PlaySceneController* scene = Open(Game::GameModeC::Create(1));
    S::GameObject* counter = scene->tokensLeftText->get_gameObject();
    m_Game->tokensLeft = 3;
    scene->ShowTokensLeft();
    EXPECT_EQ(TextOf(scene->tokensLeftText), "3");
    // Largest at 0.5 s, back to rest by 1.6 s, largest again at 2.1 s.
    std::vector<float> scale;
    for (int frame = 0; frame < 72; ++frame)
    {
        m_Clock->Frame();
        scale.push_back(ScaleOf(counter).x);
    }
    EXPECT_NEAR(scale[14], 1.7f, 0.03f);
    EXPECT_LT(*std::min_element(scale.begin() + 40, scale.begin() + 50), 1.01f);
    EXPECT_NEAR(scale[62], 1.7f, 0.03f);
    // With no token left the pulse does nothing.
    m_Game->tokensLeft = 0;
    LeanTween::reset();
    LeanTween::init(800);
    scene->PulseTokensLeft();
    EXPECT_EQ(LeanTween::tweensRunning(), 0);
}

TEST_F(PlaySceneTest, TheScreenHearsItsEventsOnlyWhileEnabled)
{
    PlaySceneController* scene = Open(Game::GameModeC::Create(1));
    scene->set_enabled(false);
    Game::GameModeC::s_TurnSignal.Raise(Game::kSignalPassed);
    Tap(scene->badgeOne);
    EXPECT_TRUE(g_Steps.empty());
    EXPECT_FALSE(S::Typed::GetComponent<NamePlateToggle>(scene->badgeOne)->open);
    scene->set_enabled(true);
    Game::GameModeC::s_TurnSignal.Raise(Game::kSignalPassed);
    EXPECT_EQ(StepNames(), std::vector<std::string>{"turn handed over"});
    Tap(scene->badgeOne);
    EXPECT_TRUE(S::Typed::GetComponent<NamePlateToggle>(scene->badgeOne)->open);
}

// A window's Escape is the phone's back key: on every platform it closes the
// first open panel, else opens the menu.
TEST_F(PlaySceneTest, TheBackKeyAnswersWithTheFirstOpenPanel)
{
    PlaySceneController* scene = Open(Game::GameModeC::Create(1));
    struct Case
    {
        int32_t platform;
        const char* open; // the panel shown before the key, or null
        const char* closed; // the panel the key closes, or null
        bool menu;        // the menu opens
    };
    const Case cases[] = {{8, nullptr, nullptr, true}, {11, nullptr, nullptr, true}, {11, "timeout", "timeout", false},
                          {11, "notice", "notice", false}, {11, "disconnect", "disconnect", false}, {11, "menu", nullptr, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.platform) + " " + (c.open != nullptr ? c.open : "none"));
        S::Component* panels[] = {scene->timeoutPanel, scene->noticePanel, scene->disconnectPanel, scene->menuPanel};
        const char* names[] = {"timeout", "notice", "disconnect", "menu"};
        for (int i = 0; i < 4; ++i)
            panels[i]->get_gameObject()->SetActive(c.open != nullptr && std::string(c.open) == names[i]);
        g_Platform = c.platform;
        g_BackKey = true;
        scene->Update();
        for (int i = 0; i < 4; ++i)
        {
            const bool expected = (c.open != nullptr && std::string(c.open) == names[i] && (c.closed == nullptr || std::string(c.closed) != names[i])) ||
                                  (c.menu && i == 3);
            EXPECT_EQ(Active(panels[i]), expected) << names[i];
        }
    }
}

TEST_F(PlaySceneTest, ACardTappedTwicePlaysAnOrdinaryMoveInItsOrder)
{
    PlaySceneController* scene = Open(Game::GameModeC::Create(1));
    NextTurn(); // player one's turn starts
    const int32_t slot = PlayableSlot(m_Game->player1);
    ASSERT_GE(slot, 0);
    S::GameObject* card = (*scene->cardsOne)[slot];
    Game::Card* model = HandView::CardOf(card);
    Game::BoardCoord* target = m_Game->board->CardTarget(model)->coord;
    const int32_t tokens = m_Game->tokensLeft;

    Tap(card);
    EXPECT_EQ(model->state, Game::CardState::Selected);
    S::GameObject* cell = (*scene->cells)(target->x, target->y);
    EXPECT_EQ(S::Typed::GetComponent<CellHolder>(cell)->cellRecord->marked, 1);
    EXPECT_EQ(PositionOf(m_Marker), PositionOf(cell));
    EXPECT_EQ(m_Game->tokensLeft, tokens);

    Tap(card);
    Note("played");
    EXPECT_EQ(m_Game->tokensLeft, tokens - 1);
    EXPECT_EQ(m_Game->board->GetCell(target)->owner, Game::CellOwner::ColourA);
    EXPECT_EQ(m_Game->current, m_Game->player2);
    // The fresh draw is dealt hidden into the played slot.
    ASSERT_NE((*m_Game->player1->cards)[slot], nullptr);
    EXPECT_EQ((*m_Game->player1->cards)[slot]->state, Game::CardState::Hidden);
    ASSERT_GT(m_Clock->FramesUntil([] { return FrameOf("turn handed over") >= 0; }, 120), 0);
    EXPECT_EQ(StepNames(), (std::vector<std::string>{"played", "flip finished", "crown moved", "turn handed over"}));
    // The token fades in over 0.8 s, then the crown flies for 0.45 s.
    EXPECT_GE(FrameOf("flip finished") - FrameOf("played"), 24);
    EXPECT_GE(FrameOf("crown moved") - FrameOf("flip finished"), 13);
    EXPECT_EQ(PositionOf(scene->crown), PositionOf(cell));
}

// A match kept by "Save and leave" resumes with the side whose turn it was:
// that side's card plays, or the computer moves by itself.
TEST_F(PlaySceneTest, AResumedMatchPlaysOnForTheSideToMove)
{
    struct Case
    {
        int32_t mode;
        bool secondToMove;
    };
    auto* onSignal = System::Action<int32_t>::FromLambda([](int32_t code) {
        if (code == Game::kSignalTurnBegins)
            Note("turn begins");
    });
    Game::GameModeC::s_TurnSignal.Add(onSignal);
    Game::GameModeD::s_TurnSignal.Add(onSignal);
    for (const Case& c : {Case{Game::kModeTwoPlayers, true}, Case{Game::kModeTwoPlayers, false}, Case{Game::kModeComputer, true}})
    {
        const std::string name = std::to_string(c.mode) + (c.secondToMove ? " second" : " first");
        m_Match.reset();
        LeanTween::reset();
        LeanTween::init(800);
        Game::MatchSession::Reset();
        Game::GameMode* left = Game::MatchSession::GetInstance()->StartMatch(sr::New<Game::MatchSettings>(c.mode, 1));
        if (c.secondToMove)
            left->current = left->player2;
        Game::SavedMatchStore::Save(left);
        // As the main menu resumes it: a new session, a new match of the mode, the kept one copied in.
        Game::GameMode* kept = Game::SavedMatchStore::Load();
        ASSERT_NE(kept, nullptr) << name;
        Game::MatchSession::Reset();
        Game::GameMode* resumed = Game::MatchSession::GetInstance()->StartMatch(sr::New<Game::MatchSettings>(c.mode, 1));
        resumed->CopyFrom(kept);
        const int32_t tokens = resumed->tokensLeft;
        g_Steps.clear();
        PlaySceneController* scene = Open(resumed);
        ASSERT_GT(m_Clock->FramesUntil([] { return FrameOf("turn begins") >= 0; }, 60), 0) << name;
        if (c.mode == Game::kModeTwoPlayers)
        {
            Game::PlayerHand* mover = c.secondToMove ? m_Game->player2 : m_Game->player1;
            ASSERT_EQ(m_Game->current, mover) << name;
            const int32_t slot = PlayableSlot(mover);
            ASSERT_GE(slot, 0) << name;
            S::GameObject* card = (*(c.secondToMove ? scene->cardsTwo : scene->cardsOne))[slot];
            Tap(card);
            Tap(card);
        }
        EXPECT_EQ(m_Game->tokensLeft, tokens - 1) << name;
        EXPECT_EQ(m_Game->current, c.secondToMove ? m_Game->player1 : m_Game->player2) << name;
    }
    Game::GameModeC::s_TurnSignal.Remove(onSignal);
    Game::GameModeD::s_TurnSignal.Remove(onSignal);
}

// The match menu and the guided match's pages (opened at its first and
// twentieth turns) hold player one's hand until they close, whichever turn
// starts beneath them: the computer moves on under either.
TEST_F(PlaySceneTest, TheMenuAndTheGuidedPagesHoldTheHandUntilTheyClose)
{
    struct Case
    {
        const char* name;
        bool guided;         // the guided match's pages, else the match menu against the computer
        int32_t turnsBefore; // the guided match's turns played
        bool computerFirst;  // the computer's turn comes first, player one's starts beneath
    };
    auto* onSignal = System::Action<int32_t>::FromLambda([](int32_t code) {
        if (code == Game::kSignalTurnBegins)
            Note("turn begins");
    });
    Game::GameModeA::s_TurnSignal.Add(onSignal);
    Game::GameModeC::s_TurnSignal.Add(onSignal);
    for (const Case& c : {Case{"pages at the first turn", true, 0, false}, Case{"pages at the twentieth turn", true, 19, true},
                          Case{"menu over the computer's move", false, 0, true}})
    {
        m_Match.reset();
        LeanTween::reset();
        LeanTween::init(800);
        Game::GameMode* mode = Game::GameModeC::Create(1);
        if (c.guided)
        {
            Game::GameModeA* guided = Game::GameModeA::Create();
            guided->turnCount = c.turnsBefore;
            mode = guided;
        }
        PlaySceneController* scene = Open(mode);
        if (c.computerFirst)
            m_Game->current = m_Game->player2;
        g_Steps.clear();
        NextTurn();
        if (!c.guided)
            scene->OpenMenu();
        S::Component* holder = c.guided ? static_cast<S::Component*>(scene->pagesPanel) : static_cast<S::Component*>(scene->menuPanel);
        ASSERT_TRUE(Active(holder)) << c.name;
        if (c.computerFirst)
        {
            ASSERT_GT(m_Clock->FramesUntil([] { return FrameOf("turn handed over") >= 0; }, 200), 0) << c.name;
            g_Steps.clear();
            ASSERT_GT(m_Clock->FramesUntil([] { return FrameOf("turn begins") >= 0; }, 200), 0) << c.name;
        }
        ASSERT_EQ(m_Game->current, m_Game->player1) << c.name;
        ASSERT_TRUE(Active(holder)) << c.name;
        const int32_t slot = PlayableSlot(m_Game->player1);
        ASSERT_GE(slot, 0) << c.name;
        S::GameObject* card = (*scene->cardsOne)[slot];
        const int32_t tokens = m_Game->tokensLeft;
        Tap(card);
        Tap(card);
        EXPECT_EQ(m_Game->tokensLeft, tokens) << c.name;
        EXPECT_EQ(HandView::CardOf(card)->state, Game::CardState::InHand) << c.name;
        // Read to the end, or resumed, the hand plays again.
        if (c.guided)
        {
            scene->pagesPanel->Next();
            scene->pagesPanel->Next();
        }
        else
        {
            scene->menuPanel->Resume();
        }
        EXPECT_FALSE(Active(holder)) << c.name;
        Tap(card);
        Tap(card);
        EXPECT_EQ(m_Game->tokensLeft, tokens - 1) << c.name;
        EXPECT_EQ(m_Game->current, m_Game->player2) << c.name;
    }
    Game::GameModeA::s_TurnSignal.Remove(onSignal);
    Game::GameModeC::s_TurnSignal.Remove(onSignal);
}

// A selection left without its play (another card chosen, a tap that reaches
// no card) leaves its empty target as empty as the model has it once the
// running blink ends; a played target keeps its token.
TEST_F(PlaySceneTest, ATargetLeftWithoutItsPlayShowsNoGhostToken)
{
    PlaySceneController* scene = Open(Game::GameModeC::Create(1));
    NextTurn();
    Game::Board* board = m_Game->board;
    // Two cards with different empty targets, and an empty cell no card reaches.
    std::vector<int32_t> slots;
    std::vector<Game::BoardCoord*> targets;
    for (int32_t slot = 0; slot < m_Game->player1->cards->get_Length() && slots.size() < 2; ++slot)
    {
        Game::Card* card = (*m_Game->player1->cards)[slot];
        if (card == nullptr || card->state == Game::CardState::Hidden || !board->IsPlayable(m_Game->player1, card))
            continue;
        Game::BoardCoord* at = board->CardTarget(card)->coord;
        if (board->GetCell(at)->owner == Game::CellOwner::Empty && (targets.empty() || targets[0]->x != at->x || targets[0]->y != at->y))
        {
            slots.push_back(slot);
            targets.push_back(at);
        }
    }
    ASSERT_EQ(slots.size(), 2u);
    S::GameObject* away = nullptr;
    for (int32_t i = 0; i < 81 && away == nullptr; ++i)
    {
        S::GameObject* cell = (*scene->cells)(i % 9, i / 9);
        if (board->GetCell(sr::New<Game::BoardCoord>(i % 9, i / 9))->owner == Game::CellOwner::Empty &&
            HandView::FindCardForCell(S::Typed::GetComponent<CellHolder>(cell)->cellRecord, scene->cardsOne, scene->cardsTwo) < 0)
            away = cell;
    }
    ASSERT_NE(away, nullptr);
    auto view = [&](int32_t i) { return (*scene->cells)(targets[i]->x, targets[i]->y); };
    auto alpha = [&](int32_t i) { return S::Typed::GetComponent<S::SpriteRenderer>(view(i))->get_color().a; };
    auto marked = [&](int32_t i) { return S::Typed::GetComponent<CellHolder>(view(i))->cellRecord->marked; };

    Tap((*scene->cardsOne)[slots[0]]);
    m_Clock->Frames(28); // the first target's ghost fades back in
    Tap((*scene->cardsOne)[slots[1]]);
    // The second target's ghost blinks between nothing and the full token.
    float low = 1.0f, high = 0.0f;
    for (int frame = 0; frame < 60; ++frame)
    {
        m_Clock->Frames(1);
        if (frame >= 20)
        {
            low = std::min(low, alpha(1));
            high = std::max(high, alpha(1));
        }
    }
    EXPECT_LT(low, 0.05f);
    EXPECT_GT(high, 0.95f);
    EXPECT_EQ(marked(0), 0);
    EXPECT_EQ(alpha(0), 0.0f);
    EXPECT_EQ(marked(1), 1);
    Tap(away);
    m_Clock->Frames(60);
    EXPECT_EQ(marked(1), 0);
    EXPECT_EQ(alpha(1), 0.0f);
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_EQ(board->GetCell(targets[i])->owner, Game::CellOwner::Empty) << i;

    // Played after all: its token stays once every tween has run.
    Tap((*scene->cardsOne)[slots[0]]);
    m_Clock->Frames(20);
    Tap((*scene->cardsOne)[slots[0]]);
    m_Clock->Frames(150);
    EXPECT_EQ(board->GetCell(targets[0])->owner, Game::CellOwner::ColourA);
    EXPECT_EQ(alpha(0), 1.0f);
}

TEST_F(PlaySceneTest, AHeroUseSpendsOneUseAndFinishesWhenTheStrikeSoundEnds)
{
    Game::GameMode* mode = Game::GameModeC::Create(1);
    mode->player1->heroes = 5;
    mode->player1->shownHeroes = 4;
    // Every cell the player's cards reach is the opponent's.
    for (Game::Card* card : *mode->player1->cards)
        if (card != nullptr)
        {
            Game::BoardCoord* at = mode->board->CardTarget(card)->coord;
            if (at->x >= 0 && at->x < 9 && at->y >= 0 && at->y < 9)
                mode->board->GetCell(at)->owner = Game::CellOwner::ColourB;
        }
    PlaySceneController* scene = Open(mode);
    EXPECT_EQ(TextOf(scene->heroCountOne), "5");
    NextTurn();
    const int32_t slot = PlayableSlot(m_Game->player1, false);
    ASSERT_GE(slot, 0);
    S::GameObject* card = (*scene->cardsOne)[slot];
    Game::BoardCoord* target = m_Game->board->CardTarget(HandView::CardOf(card))->coord;
    const int32_t tokens = m_Game->tokensLeft;
    // The top hero token plays the hero tokens' controller its prefab carries, armed for its use.
    auto* top = static_cast<GameObject*>((*scene->heroTokensOne)[3]->GetCachedPtr());
    ASSERT_NE(top, nullptr);
    Animator* heroAnimator = top->QueryComponent<Animator>();
    ASSERT_NE(heroAnimator, nullptr);
    EXPECT_TRUE(heroAnimator->HasBoundPlayables());
    Tap(card);
    Tap(card);
    // Spent: the spend trigger is set (or already taken by a frame) and the spend-reset trigger cleared.
    EXPECT_TRUE(heroAnimator->IsTriggerSet(AnimatorStringToHash(Presentation::kSpendTrigger)) ||
                heroAnimator->GetCurrentStateNameHash() == AnimatorStringToHash(Presentation::kSpendTrigger));
    EXPECT_FALSE(heroAnimator->IsTriggerSet(AnimatorStringToHash(Presentation::kSpendResetTrigger)));
    EXPECT_EQ(m_Game->tokensLeft, tokens);
    EXPECT_EQ(m_Game->player1->heroes, 4);
    EXPECT_EQ(m_Game->player1->shownHeroes, 4);
    EXPECT_EQ(TextOf(scene->heroCountOne), "");
    EXPECT_EQ(m_Game->board->GetCell(target)->owner, Game::CellOwner::ColourA);
    // The turn is still player one's until the flown token's strike sound ends.
    EXPECT_EQ(m_Game->current, m_Game->player1);
    ASSERT_GT(m_Clock->FramesUntil([] { return FrameOf("turn handed over") >= 0; }, 200), 0);
    EXPECT_EQ(m_Game->current, m_Game->player2);
    EXPECT_EQ(StepNames().front(), "flip finished");
}

TEST_F(PlaySceneTest, TheNextTurnStarts1Point4SecondsAfterAComputersTurnEventAnd0Point6AfterAPersons)
{
    PlaySceneController* scene = Open(Game::GameModeC::Create(1));
    auto* onSignal = System::Action<int32_t>::FromLambda([](int32_t code) {
        if (code == Game::kSignalTurnBegins)
            Note("turn begins");
    });
    Game::GameModeC::s_TurnSignal.Add(onSignal);
    m_Match->indicator->HighlightCurrent(); // the opening light is up
    const int firstWait = m_Clock->FramesUntil([] { return FrameOf("turn begins") >= 0; }, 60);
    EXPECT_GE(firstWait, 18);
    EXPECT_LE(firstWait, 20);
    // Player one moves; the computer's turn begins 1.4 s after the handover.
    const int32_t slot = PlayableSlot(m_Game->player1);
    ASSERT_GE(slot, 0);
    Tap((*scene->cardsOne)[slot]);
    Tap((*scene->cardsOne)[slot]);
    g_Steps.clear();
    ASSERT_GT(m_Clock->FramesUntil([] { return FrameOf("turn begins") >= 0; }, 200), 0);
    const int computerWait = FrameOf("turn begins") - FrameOf("turn handed over");
    EXPECT_GE(computerWait, 42);
    EXPECT_LE(computerWait, 44);
    // The computer moves at once; player one's turn begins 0.6 s after its handover.
    g_Steps.clear();
    ASSERT_GT(m_Clock->FramesUntil([] { return FrameOf("turn begins") >= 0; }, 200), 0);
    const int personWait = FrameOf("turn begins") - FrameOf("turn handed over");
    EXPECT_GE(personWait, 18);
    EXPECT_LE(personWait, 20);
    Game::GameModeC::s_TurnSignal.Remove(onSignal);
}

TEST_F(PlaySceneTest, ATapOnTheTargetCellPlaysTheSelectedCardAndAnEmptyCellClearsIt)
{
    PlaySceneController* scene = Open(Game::GameModeC::Create(1));
    NextTurn();
    const int32_t slot = PlayableSlot(m_Game->player1);
    ASSERT_GE(slot, 0);
    S::GameObject* card = (*scene->cardsOne)[slot];
    Game::Card* model = HandView::CardOf(card);
    Game::BoardCoord* target = m_Game->board->CardTarget(model)->coord;
    Tap(card);
    // A cell that no card reaches clears the selection.
    S::GameObject* corner = (*scene->cells)(target->x == 0 ? 8 : 0, target->y == 0 ? 8 : 0);
    Tap(corner);
    EXPECT_EQ(model->state, Game::CardState::InHand);
    Tap(card);
    Tap((*scene->cells)(target->x, target->y));
    EXPECT_EQ(m_Game->board->GetCell(target)->owner, Game::CellOwner::ColourA);
    EXPECT_EQ(m_Game->current, m_Game->player2);
}

TEST_F(PlaySceneTest, TheComputersSlotIsPlayedInOneStep)
{
    PlaySceneController* scene = Open(Game::GameModeC::Create(1));
    m_Game->current = m_Game->player2;
    const std::string before = BoardText();
    NextTurn(); // the computer's choice arrives as its slot
    EXPECT_NE(BoardText(), before);
    EXPECT_EQ(m_Game->current, m_Game->player1);
    ASSERT_GT(m_Clock->FramesUntil([] { return FrameOf("crown moved") >= 0; }, 120), 0);
    EXPECT_EQ(PositionOf(scene->crown), PositionOf((*scene->cells)(m_Game->board->crown->coord->x, m_Game->board->crown->coord->y)));
}

TEST_F(PlaySceneTest, TheRemotePlayersCardIsFirstSelectedThenPlayed)
{
    Game::OnlineMatchManager::Instance()->opponentName = sr::Str("Rival Player");
    auto* mode = sr::New<OnlineTestMode>();
    Game::GameModeC* deal = Game::GameModeC::Create(1);
    mode->CopySharedFrom(deal);
    mode->player2->controller = Game::Controller::Remote;
    PlaySceneController* scene = Open(mode);
    EXPECT_EQ(TextOf(scene->nameTextTwo), "Rival");
    m_Game->current = m_Game->player2;
    const int32_t slot = PlayableSlot(m_Game->player2);
    ASSERT_GE(slot, 0);
    Game::Card* model = HandView::CardOf((*scene->cardsTwo)[slot]);
    const std::string before = BoardText();
    OnlineTestMode::s_TurnSignal.Raise(slot);
    EXPECT_EQ(model->state, Game::CardState::Selected);
    EXPECT_EQ(BoardText(), before);
    OnlineTestMode::s_TurnSignal.Raise(slot);
    EXPECT_NE(BoardText(), before);
    EXPECT_EQ(m_Game->current, m_Game->player1);
}

TEST_F(PlaySceneTest, RemoteBytesThatNameNoMoveOfThisTurnAreLoggedAndIgnored)
{
    auto* mode = sr::New<OnlineTestMode>();
    mode->CopySharedFrom(Game::GameModeC::Create(1));
    PlaySceneController* scene = Open(mode);
    m_Game->current = m_Game->player2;
    const int32_t playable = PlayableSlot(m_Game->player2);
    ASSERT_GE(playable, 0);
    // One slot whose card the rules refuse now, one that holds no card.
    int32_t refused = -1;
    for (int32_t s = 0; s < 5; ++s)
        if (!m_Game->board->IsPlayable(m_Game->player2, HandView::CardOf((*scene->cardsTwo)[s])))
            refused = s;
    struct Case
    {
        const char* what;
        int32_t code;
        bool playerOnesTurn;
    };
    std::vector<Case> cases = {{"past the hand", 5, false}, {"far past the hand", 99, false}, {"negative", -7, false},
                               {"a code not listed", 12, false}, {"player one's turn", playable, true}};
    if (refused >= 0)
        cases.push_back({"a card the rules refuse", refused, false});
    const std::string before = BoardText();
    const int32_t tokens = m_Game->tokensLeft;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Game->current = c.playerOnesTurn ? m_Game->player1 : m_Game->player2;
        m_Services.errors.clear();
        OnlineTestMode::s_TurnSignal.Raise(c.code);
        OnlineTestMode::s_TurnSignal.Raise(c.code);
        EXPECT_EQ(BoardText(), before);
        EXPECT_EQ(m_Game->tokensLeft, tokens);
        EXPECT_FALSE(m_Services.errors.empty());
        for (S::GameObject* card : *scene->cardsTwo)
            EXPECT_NE(HandView::CardOf(card)->state, Game::CardState::Selected);
    }
    // A slot emptied by its play is no move either.
    S::Object::DestroyImmediate((*scene->cardsTwo)[playable]);
    m_Game->current = m_Game->player2;
    OnlineTestMode::s_TurnSignal.Raise(playable);
    EXPECT_EQ(BoardText(), before);
}

TEST_F(PlaySceneTest, ARevealWithoutAHiddenCardDoesNothing)
{
    Open(Game::GameModeC::Create(1));
    m_Game->current = m_Game->player2;
    Game::GameModeC::s_TurnSignal.Raise(Game::kSignalReveal);
    EXPECT_EQ(m_Game->current, m_Game->player2);
}

TEST_F(PlaySceneTest, TheEndPulsesTheCardsOrTheCounterAndShowsTheResultAfter4Point6Seconds)
{
    struct Case
    {
        int32_t tokensLeft;
        bool cards;
    };
    for (const Case c : {Case{5, true}, Case{0, false}})
    {
        SCOPED_TRACE(c.tokensLeft);
        PlaySceneController* scene = Open(Game::GameModeC::Create(1));
        m_Game->tokensLeft = c.tokensLeft;
        scene->OnGameOver();
        EXPECT_EQ(StepNames().back(), "play paused");
        const ColorRGBA32 counter = static_cast<TextRenderingPrivate::TextMesh*>(scene->tokensLeftText->GetCachedPtr())->GetColor();
        EXPECT_EQ(counter.g == 51, !c.cards);
        S::GameObject* card = (*scene->cardsOne)[0];
        m_Clock->Frames(45 + 18); // 1.5 s, then the first pulse's 0.6 s
        EXPECT_EQ(ScaleOf(card).x > 1.04f, c.cards);
        EXPECT_FALSE(Active(scene->aiResultPanel));
        m_Clock->Frames(138 - 63 - 1);
        EXPECT_FALSE(Active(scene->aiResultPanel));
        m_Clock->Frames(2);
        EXPECT_TRUE(Active(scene->aiResultPanel));
        scene->set_enabled(false);
        LeanTween::reset();
        LeanTween::init(800);
    }
}

// From a match's end to its result no card is drawn as playable: the last
// token laid (the crown's landing comes after the end), a turn that ran out,
// a player who did not come back and a broken connection each leave both hands
// dim and locked.
TEST_F(PlaySceneTest, NoCardIsDrawnPlayableFromAMatchsEndToItsResult)
{
    enum End { LastToken, TurnRanOut, NotBack, Broken };
    struct Case
    {
        const char* what;
        End end;
    };
    const Case cases[] = {{"the last token laid", LastToken}, {"a turn ran out", TurnRanOut}, {"the opponent did not come back", NotBack},
        {"the connection broke", Broken}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Game::GameMode* mode = Game::GameModeC::Create(1);
        if (c.end != LastToken)
        {
            auto* online = sr::New<OnlineTestMode>();
            online->CopySharedFrom(mode);
            mode = online;
        }
        PlaySceneController* scene = Open(mode);
        NextTurn();
        // A card in the hand drawn at full strength (the demo's cards carry no art to show).
        const auto bright = [&] {
            int count = 0;
            for (ObjectRow* row : {scene->cardsOne, scene->cardsTwo})
                for (S::GameObject* card : *row)
                    if (S::Object::op_Implicit(card) && HandView::CardOf(card)->state != Game::CardState::Hidden)
                        count += S::Typed::GetComponent<S::SpriteRenderer>(card)->get_color().a > 0.9f ? 1 : 0;
            return count;
        };
        ASSERT_GT(bright(), 0);
        const auto winner = static_cast<int32_t>(m_Game->player2->colour);
        switch (c.end)
        {
            case LastToken:
            {
                m_Game->tokensLeft = 1;
                const int32_t slot = PlayableSlot(m_Game->player1);
                ASSERT_GE(slot, 0);
                Tap((*scene->cardsOne)[slot]);
                Tap((*scene->cardsOne)[slot]);
                EXPECT_TRUE(scene->gameOverShown);
                break;
            }
            case TurnRanOut:
                OnlineTurnClock::TimeUp.Raise(1, winner, 0);
                break;
            case NotBack:
                Game::GameEvents::MatchDecided.Raise(1, m_Game->player2->colour, true);
                break;
            case Broken:
                scene->OnDisconnected();
                break;
        }
        // Through the crown's landing, the end animation and the result after it.
        for (int step = 0; step < 8; ++step)
        {
            m_Clock->Frames(20);
            EXPECT_EQ(bright(), 0) << "frame " << m_Clock->Count();
        }
        EXPECT_EQ(Active(scene->aiResultPanel), c.end == LastToken);
        scene->set_enabled(false);
        LeanTween::reset();
        LeanTween::init(800);
    }
}

// A finished match is never paused: neither Escape nor the menu button opens the
// menu over its result, and the match kept before by "Save and leave" stays kept.
TEST_F(PlaySceneTest, AFinishedMatchOpensNoMenuAndLeavesTheKeptMatch)
{
    enum Press { EscapeKey, MenuButton };
    for (Press press : {EscapeKey, MenuButton})
    {
        SCOPED_TRACE(press == EscapeKey ? "Escape" : "the menu button");
        Game::MatchSession::Reset();
        Game::GameMode* left = Game::MatchSession::GetInstance()->StartMatch(sr::New<Game::MatchSettings>(Game::kModeComputer, 1));
        left->tokensLeft = 37;
        Game::SavedMatchStore::Save(left);
        Game::MatchSession::Reset();
        Game::GameMode* next = Game::MatchSession::GetInstance()->StartMatch(sr::New<Game::MatchSettings>(Game::kModeComputer, 1));
        PlaySceneController* scene = Open(next);
        NextTurn();
        m_Game->tokensLeft = 1;
        const int32_t slot = PlayableSlot(m_Game->player1);
        ASSERT_GE(slot, 0);
        Tap((*scene->cardsOne)[slot]);
        Tap((*scene->cardsOne)[slot]);
        m_Clock->Frames(160);
        ASSERT_TRUE(Active(scene->aiResultPanel));
        if (press == EscapeKey)
        {
            g_BackKey = true;
            scene->Update();
            g_BackKey = false;
        }
        else
        {
            auto* button = sr::New<S::GameObject>(sr::Str("MenuButton"));
            S::Typed::AddComponent<TouchKind>(button)->kind = TouchKindCode::BackButton;
            scene->OnTap(button);
        }
        m_Clock->Frames(5);
        EXPECT_FALSE(Active(scene->menuPanel));
        Game::GameMode* kept = Game::SavedMatchStore::Load();
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->tokensLeft, 37);
        scene->set_enabled(false);
        LeanTween::reset();
        LeanTween::init(800);
    }
}

// A window closed mid-match keeps the running match for Resume, as "Save and
// leave" does, but never in place of a match kept before (nobody confirmed
// that) and never a finished one.
TEST_F(PlaySceneTest, AWindowClosedMidMatchKeepsItForResumeUnlessAnotherIsKept)
{
    struct Case
    {
        const char* name;
        int32_t keptBefore; // tokens left of a match kept before, 0 for none
        int32_t tokensLeft; // of the match on the screen as the window closes
        int32_t keptAfter;  // tokens left of the match kept then, 0 for none
    };
    const Case cases[] = {
        {"nothing kept before", 0, 33, 33},
        {"another match kept before", 37, 33, 37},
        {"a finished match", 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Game::SavedMatchStore::Save(nullptr);
        if (c.keptBefore > 0)
        {
            Game::MatchSession::Reset();
            Game::GameMode* earlier = Game::MatchSession::GetInstance()->StartMatch(sr::New<Game::MatchSettings>(Game::kModeComputer, 1));
            earlier->tokensLeft = c.keptBefore;
            Game::SavedMatchStore::Save(earlier);
        }
        Game::MatchSession::Reset();
        Game::GameMode* running = Game::MatchSession::GetInstance()->StartMatch(sr::New<Game::MatchSettings>(Game::kModeComputer, 1));
        PlaySceneController* scene = Open(running);
        NextTurn();
        m_Game->tokensLeft = c.tokensLeft;
        scene->OnApplicationQuit();
        Game::GameMode* kept = Game::SavedMatchStore::Load();
        if (c.keptAfter == 0)
        {
            EXPECT_EQ(kept, nullptr);
        }
        else
        {
            ASSERT_NE(kept, nullptr);
            EXPECT_EQ(kept->tokensLeft, c.keptAfter);
        }
        scene->set_enabled(false);
        LeanTween::reset();
        LeanTween::init(800);
    }
}

// A board that starts finished (no tokens left) ends when the screen is built:
// the end shows and a card pressed then plays nothing.
TEST_F(PlaySceneTest, ABoardThatStartsFinishedEndsBeforeAnyMove)
{
    for (auto make : {+[]() -> Game::GameMode* { return Game::GameModeD::Create(); }, +[]() -> Game::GameMode* { return Game::GameModeC::Create(1); }})
    {
        Game::GameMode* mode = make();
        mode->tokensLeft = 0;
        PlaySceneController* scene = Open(mode);
        EXPECT_TRUE(scene->gameOverShown);
        const std::string before = BoardText();
        const int32_t slot = PlayableSlot(m_Game->player1);
        ASSERT_GE(slot, 0);
        Tap((*scene->cardsOne)[slot]);
        Tap((*scene->cardsOne)[slot]);
        m_Clock->Frames(60);
        EXPECT_EQ(BoardText(), before);
        scene->set_enabled(false);
        LeanTween::reset();
        LeanTween::init(800);
    }
}

// Every shipped stage opens on the match screen whole: each hand fits the
// screen's card slots and every dealt card shows in its slot, the name plates
// filled (a stage dealing more cards than the slots stopped the board's
// building half way, its hero tokens and names never shown).
TEST_F(PlaySceneTest, EveryShippedStageOpensWithBothHandsDealt)
{
    for (int32_t row = 1; row <= 14; ++row)
    {
        SCOPED_TRACE(row);
        PlaySceneController* scene = Open(Game::GameModeB::Create(row));
        for (auto [hand, cards] : {std::pair{m_Game->player1, scene->cardsOne}, std::pair{m_Game->player2, scene->cardsTwo}})
        {
            ASSERT_LE(hand->handSize, cards->get_Length());
            for (int32_t slot = 0; slot < hand->handSize; ++slot)
                EXPECT_EQ(HandView::CardOf((*cards)[slot]), (*hand->cards)[slot]) << slot;
        }
        EXPECT_EQ(TextOf(scene->nameTextOne), "name_you");
        EXPECT_FALSE(TextOf(scene->nameTextTwo).empty());
        scene->set_enabled(false);
        LeanTween::reset();
        LeanTween::init(800);
    }
}

// A stage's closed cells show on its board: each one's token carries a stone,
// faded in with the set-up's tokens at the token's place, while the token itself
// stays unseen as an empty cell's does; no open cell has one.
TEST_F(PlaySceneTest, EveryShippedStageShowsItsClosedCells)
{
    int32_t closedSeen = 0;
    for (int32_t row = 1; row <= 14; ++row)
    {
        SCOPED_TRACE(row);
        PlaySceneController* scene = Open(Game::GameModeB::Create(row));
        m_Clock->Frames(90); // past the set-up's fade in
        for (int32_t i = 0; i < 81; ++i)
        {
            SCOPED_TRACE(i);
            auto* coord = sr::New<Game::BoardCoord>(i % 9, i / 9);
            const bool closed = m_Game->board->GetCell(coord)->owner == Game::CellOwner::Blocked;
            S::Transform* token = (*scene->cells)(i % 9, i / 9)->get_transform();
            ASSERT_EQ(token->get_childCount(), closed ? 1 : 0);
            if (!closed)
                continue;
            ++closedSeen;
            S::GameObject* stone = token->GetChild(0)->get_gameObject();
            auto* picture = S::Typed::GetComponent<S::SpriteRenderer>(stone);
            ASSERT_NE(picture, nullptr);
            auto* own = S::Typed::GetComponent<S::SpriteRenderer>(token->get_gameObject());
            // The neutral folder's picture of the cell, as its token loaded it.
            EXPECT_EQ(picture->get_sprite(), own->get_sprite());
            EXPECT_EQ(picture->get_color().a, 1.0f);
            EXPECT_GE(picture->get_sortingOrder(), Presentation::kCellTokenSortingOrder);
            const S::Vector3 at = stone->get_transform()->get_position(), cell = token->get_position();
            EXPECT_FLOAT_EQ(at.x, cell.x);
            EXPECT_FLOAT_EQ(at.y, cell.y);
            EXPECT_EQ(own->get_color().a, 0.0f);
            EXPECT_EQ(S::Typed::GetComponent<S::BoxCollider>(stone), nullptr);
        }
        scene->set_enabled(false);
        LeanTween::reset();
        LeanTween::init(800);
    }
    // "The Wall" alone closes six cells.
    EXPECT_GE(closedSeen, 6);
}

TEST_F(PlaySceneTest, ALevelsFirstEndOfEachKindShowsTheNoticeOnce)
{
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        PlaySceneController* scene = Open(LevelMode(true));
        m_Game->tokensLeft = 0;
        scene->PlayEndAnimation();
        m_Clock->Frames(140);
        EXPECT_EQ(Active(scene->noticePanel), round == 0);
        EXPECT_EQ(Active(scene->stageResultPanel), round == 1);
        if (round == 0)
        {
            scene->noticePanel->Close();
            EXPECT_TRUE(Active(scene->stageResultPanel));
        }
        scene->set_enabled(false);
        LeanTween::reset();
        LeanTween::init(800);
    }
}

// A leave wins the match only while the board has not decided it; once the
// board has (its end animation running, or its result shown) the board's
// result is recorded once and the leave is told over it.
TEST_F(PlaySceneTest, TheOpponentLeavingAfterTheResultCountsNoSecondWin)
{
    Game::OnlineMatchManager::Instance()->opponentName = sr::Str("Rival");
    Game::ProfileData::Instance()->accountKind = 1;
    enum When { Playing, Ending, Shown };
    struct Case
    {
        const char* what;
        When when;
        int32_t wins;
    };
    const Case cases[] = {{"during play", Playing, 1}, {"during the end animation", Ending, 0}, {"after the result", Shown, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Game::StatsCounters::Reset();
        auto* mode = sr::New<OnlineTestMode>();
        mode->CopySharedFrom(Game::GameModeC::Create(1));
        PlaySceneController* scene = Open(mode);
        // Player two holds more of the board: a loss for player one.
        for (int32_t x = 0; x < 3; ++x)
            m_Game->board->GetCell(sr::New<Game::BoardCoord>(x, 0))->owner = Game::CellOwner::ColourB;
        if (c.when == Ending)
            scene->OnGameOver();
        if (c.when == Shown)
            scene->ShowResult();
        Game::OnlineMatchEvents::OnOpponentLeftMatch.Raise();
        // Past the end animation's delayed result.
        m_Clock->Frames(140);
        EXPECT_EQ(Game::StatsCounters::Instance()->wins, c.wins);
        EXPECT_EQ(Game::StatsCounters::Instance()->losses, 1 - c.wins);
        EXPECT_TRUE(scene->onlineResultPanel->opponentLeft);
        EXPECT_TRUE(Active(scene->onlineResultPanel));
        EXPECT_EQ(scene->onlineResultPanel->opponentGone, c.when != Playing);
        scene->set_enabled(false);
        LeanTween::reset();
        LeanTween::init(800);
    }
}

// The opponent who goes away while the online result panel stands is named in
// one sentence ("The match was left by Rival"), not after a sentence of its own.
TEST_F(PlaySceneTest, AnOpponentGoneAfterTheEndIsNamedInItsSentence)
{
    auto* mode = sr::New<OnlineTestMode>();
    mode->CopySharedFrom(Game::GameModeC::Create(1));
    PlaySceneController* scene = Open(mode);
    scene->opponentName = sr::Str("Rival");
    scene->onlineResultPanel->get_gameObject()->SetActive(true);
    Game::OnlineMatchEvents::OnCountdownText.Raise(sr::EmptyString(), true);
    EXPECT_TRUE(Active(scene->messageBox));
    EXPECT_EQ(sr::ToUtf8(scene->messageBox->message), sr::ToUtf8(LocalizationManager::Get(sr::Str("result_opponent_gone"))) + "Rival");
}

// This side's own connection breaking after the end starts the same wait: the
// notice says the connection was lost, not that the opponent left.
TEST_F(PlaySceneTest, TheOwnConnectionBreakingAfterTheEndIsNoDepartureOfTheOpponent)
{
    auto* mode = sr::New<OnlineTestMode>();
    mode->CopySharedFrom(Game::GameModeC::Create(1));
    PlaySceneController* scene = Open(mode);
    scene->opponentName = sr::Str("Rival");
    Game::OnlineMatchManager* online = Game::OnlineMatchManager::Instance();
    online->onlineEnabled = online->keepSession = true;
    scene->onlineResultPanel->get_gameObject()->SetActive(true);
    // As the online layer reports the break, then starts its own-return countdown.
    Game::OnlineMatchEvents::OnConnectionFailed.Raise(1040);
    Game::OnlineMatchEvents::OnCountdownText.Raise(sr::EmptyString(), true);
    EXPECT_TRUE(Active(scene->messageBox));
    EXPECT_EQ(sr::ToUtf8(scene->messageBox->message), sr::ToUtf8(LocalizationManager::Get(sr::Str("online_disconnected"))) + " Rival");
}

TEST_F(PlaySceneTest, ATimeOutHeardFromBothSourcesIsHandledOnce)
{
    auto* mode = sr::New<OnlineTestMode>();
    mode->CopySharedFrom(Game::GameModeC::Create(1));
    PlaySceneController* scene = Open(mode);
    // The turn clock and the model's wait both report it.
    OnlineTurnClock::TimeUp.Raise(1, 1, 0);
    Game::GameEvents::MatchDecided.Raise(1, Game::PlayerColour::ColourB, true);
    EXPECT_EQ(StepNames(), std::vector<std::string>{"play paused"});
    EXPECT_TRUE(Active(scene->timeoutPanel));
    EXPECT_EQ(scene->timeoutPanel->winnerColour, 1);
    // Closing it shows the dimmed result of the time-out.
    scene->timeoutPanel->Close();
    EXPECT_FALSE(Active(scene->timeoutPanel));
    EXPECT_TRUE(scene->onlineResultPanel->resultShown);
    EXPECT_FALSE(scene->onlineResultPanel->playerOneWon);
}

// The online layer decides the match when the opponent does not come back in
// time: the time-out panel names the local player the winner, and closing it
// shows the won result.
TEST_F(PlaySceneTest, AMatchTheOnlineLayerDecidesShowsTheTimeOutPanelThenItsResult)
{
    auto* mode = sr::New<OnlineTestMode>();
    mode->CopySharedFrom(Game::GameModeC::Create(1));
    PlaySceneController* scene = Open(mode);
    m_Game->board->GetCell(sr::New<Game::BoardCoord>(0, 0))->owner = Game::CellOwner::ColourA;
    auto* holder = sr::New<S::GameObject>(sr::Str("OnlineResultScores"));
    holder->get_transform()->SetParent(scene->onlineResultPanel->get_transform(), false);
    auto* line = S::Typed::AddComponent<S::UI::Text>(holder);
    m_Game->DeclareResult(1, m_Game->player1->colour);
    EXPECT_EQ(StepNames(), std::vector<std::string>{"play paused"});
    ASSERT_TRUE(Active(scene->timeoutPanel));
    EXPECT_EQ(scene->timeoutPanel->winnerColour, static_cast<int32_t>(m_Game->player1->colour));
    EXPECT_EQ(scene->timeoutPanel->reason, 1);
    scene->timeoutPanel->Close();
    EXPECT_TRUE(scene->onlineResultPanel->resultShown);
    EXPECT_TRUE(scene->onlineResultPanel->playerOneWon);
    // With the board's scores, as a match played to its end.
    EXPECT_EQ(sr::ToUtf8(line->get_content()), TextOf(scene->nameTextOne) + "  1 : 0  " + TextOf(scene->nameTextTwo));
}

// A match the online layer decides (the opponent gone, a clock run out) is
// rated at once, for the winner as a win and for the loser as a loss.
TEST_F(PlaySceneTest, AMatchTheOnlineLayerDecidesIsRatedForItsWinner)
{
    for (const bool localWins : {true, false})
    {
        auto* mode = sr::New<OnlineTestMode>();
        mode->CopySharedFrom(Game::GameModeC::Create(1));
        PlaySceneController* scene = Open(mode);
        Game::StatsCounters* stats = Game::StatsCounters::GetInstance();
        stats->Prepare(100, 100);
        m_Game->DeclareResult(1, localWins ? m_Game->player1->colour : m_Game->player2->colour);
        scene->timeoutPanel->Close();
        EXPECT_EQ(scene->onlineResultPanel->newRating, localWins ? 110 : 90) << localWins;
        EXPECT_EQ(stats->rating, localWins ? 110 : 90) << localWins;
    }
}

// An opponent who quits during play leaves the match won: the result names the
// local player the winner whoever leads the board, is rated at once, and no
// turn clock running out after it decides the match again.
TEST_F(PlaySceneTest, AnOpponentWhoQuitsDuringPlayLeavesAWonRatedResult)
{
    for (const bool opponentLeads : {false, true})
    {
        SCOPED_TRACE(opponentLeads ? "the opponent leads" : "the local player leads");
        auto* mode = sr::New<OnlineTestMode>();
        mode->CopySharedFrom(Game::GameModeC::Create(1));
        PlaySceneController* scene = Open(mode);
        Game::StatsCounters* stats = Game::StatsCounters::GetInstance();
        stats->Prepare(100, 100);
        m_Game->board->GetCell(sr::New<Game::BoardCoord>(0, 0))->owner =
            opponentLeads ? Game::CellOwner::ColourB : Game::CellOwner::ColourA;
        g_Steps.clear();
        Game::OnlineMatchEvents::OnOpponentLeftMatch.Raise();
        OnlineResultScreen* panel = scene->onlineResultPanel;
        EXPECT_TRUE(Active(panel));
        EXPECT_TRUE(panel->resultShown);
        EXPECT_TRUE(panel->playerOneWon);
        EXPECT_EQ(sr::ToUtf8(panel->shownResult), sr::ToUtf8(Screens::LocalisedWith("result_winner", Game::ProfileData::Instance()->userName)));
        EXPECT_EQ(StepNames(), std::vector<std::string>{"play paused"});
        EXPECT_EQ(panel->newRating, 110);
        EXPECT_EQ(stats->rating, 110);
        // The local turn clock running out later changes nothing.
        OnlineTurnClock::TimeUp.Raise(1, static_cast<int32_t>(m_Game->player2->colour), 0);
        EXPECT_FALSE(Active(scene->timeoutPanel));
        EXPECT_TRUE(panel->playerOneWon);
        EXPECT_EQ(stats->rating, 110);
        scene->set_enabled(false);
        LeanTween::reset();
        LeanTween::init(800);
    }
}

// An opponent who leaves while a turn clock's panel is up changes nothing the
// clock decided: the panel stays and answers, its OK shows that result, rated
// once, and the result offers no rematch.
TEST_F(PlaySceneTest, AnOpponentWhoLeavesUnderTheTimeOutPanelLeavesTheClocksResult)
{
    for (const bool localWins : {true, false})
    {
        SCOPED_TRACE(localWins ? "the opponent's time ran out" : "the local player's time ran out");
        auto* mode = sr::New<OnlineTestMode>();
        mode->CopySharedFrom(Game::GameModeC::Create(1));
        PlaySceneController* scene = Open(mode);
        Game::StatsCounters* stats = Game::StatsCounters::GetInstance();
        stats->Prepare(100, 100);
        if (localWins)
            m_Game->DeclareResult(0, m_Game->player1->colour);
        else
            OnlineTurnClock::TimeUp.Raise(1, static_cast<int32_t>(m_Game->player2->colour), 0);
        ASSERT_TRUE(Active(scene->timeoutPanel));
        OnlineResultScreen* panel = scene->onlineResultPanel;
        const int32_t unrated = stats->rating;
        Game::OnlineMatchEvents::OnOpponentLeftMatch.Raise();
        EXPECT_TRUE(Active(scene->timeoutPanel));
        EXPECT_FALSE(panel->resultShown);
        EXPECT_EQ(stats->rating, unrated);
        scene->timeoutPanel->Close();
        EXPECT_FALSE(Active(scene->timeoutPanel));
        EXPECT_TRUE(panel->resultShown);
        EXPECT_EQ(panel->playerOneWon, localWins);
        EXPECT_EQ(stats->rating, localWins ? 110 : 90);
        EXPECT_TRUE(panel->opponentGone);
        // A second leave event rates nothing again.
        Game::OnlineMatchEvents::OnOpponentLeftMatch.Raise();
        EXPECT_EQ(stats->rating, localWins ? 110 : 90);
        EXPECT_EQ(panel->playerOneWon, localWins);
        scene->set_enabled(false);
        LeanTween::reset();
        LeanTween::init(800);
    }
}

TEST_F(PlaySceneTest, AWaitPausesPlayAndItsEndResumesIt)
{
    auto* mode = sr::New<OnlineTestMode>();
    mode->CopySharedFrom(Game::GameModeC::Create(1));
    PlaySceneController* scene = Open(mode);
    // The turn clock holds while play is paused.
    auto* clockObject = sr::New<S::GameObject>(sr::Str("Clock"));
    auto* clock = S::Typed::AddComponent<OnlineTurnClock>(clockObject);
    Game::OnlineMatchEvents::OnCountdownText.Raise(sr::EmptyString(), true);
    EXPECT_TRUE(Active(scene->messageBox));
    EXPECT_TRUE(clock->paused);
    Game::OnlineMatchEvents::OnCountdownText.Raise(sr::Str("42"), false);
    EXPECT_EQ(sr::ToUtf8(scene->messageBox->message), "42");
    Game::OnlineMatchEvents::OnCountdownEnded.Raise();
    EXPECT_FALSE(Active(scene->messageBox));
    EXPECT_FALSE(clock->paused);
    S::Object::DestroyImmediate(clockObject);
    EXPECT_EQ(StepNames(), (std::vector<std::string>{"play paused", "play resumed"}));
}

TEST_F(PlaySceneTest, ABrokenConnectionWaitsForTheReconnectOrEndsTheMatchWhenNoneComes)
{
    // A manager of its own: online, its session kept or not.
    Game::OnlineMatchManager* previous = Game::OnlineMatchManager::Instance();
    auto* manager = sr::New<Game::OnlineMatchManager>();
    Game::OnlineMatchManager::SetInstance(manager);
    for (const bool reconnects : {true, false})
    {
        SCOPED_TRACE(reconnects ? "reconnecting" : "not reconnecting");
        manager->keepSession = reconnects;
        auto* mode = sr::New<OnlineTestMode>();
        mode->CopySharedFrom(Game::GameModeC::Create(1));
        PlaySceneController* scene = Open(mode);
        scene->opponentName = sr::Str("Rival");
        const size_t steps = StepNames().size();
        Game::OnlineMatchEvents::OnConnectionFailed.Raise(1041);
        if (reconnects)
        {
            // The manager's own-return countdown shows over the paused match and the return resumes it:
            // nothing says the connection was lost for good.
            EXPECT_FALSE(Active(scene->disconnectPanel));
            EXPECT_FALSE(scene->matchEnded);
            Game::OnlineMatchEvents::OnCountdownText.Raise(sr::EmptyString(), true);
            EXPECT_EQ(sr::ToUtf8(scene->messageBox->message), "online_own_return60");
            Game::OnlineMatchEvents::OnConnectionFailed.Raise(1040);
            Game::OnlineMatchEvents::OnCountdownText.Raise(sr::Str("online_own_return59"), false);
            EXPECT_EQ(sr::ToUtf8(scene->messageBox->message), "online_own_return59");
            EXPECT_FALSE(Active(scene->disconnectPanel));
            Game::OnlineMatchEvents::OnCountdownEnded.Raise();
            EXPECT_FALSE(Active(scene->messageBox));
            const std::vector<std::string> names = StepNames();
            EXPECT_EQ(std::vector<std::string>(names.begin() + static_cast<long>(steps), names.end()),
                (std::vector<std::string>{"play paused", "play resumed"}));
            continue;
        }
        // No reconnect: the broken connection ends the match for this player, once (every
        // failed connect reports again); later wait messages only log.
        EXPECT_TRUE(scene->matchEnded);
        EXPECT_TRUE(Active(scene->disconnectPanel));
        EXPECT_EQ(StepNames().back(), "play paused");
        Game::OnlineMatchEvents::OnConnectionFailed.Raise(1040);
        EXPECT_EQ(StepNames().size(), steps + 1);
        Game::OnlineMatchEvents::OnCountdownText.Raise(sr::Str("59"), false);
        EXPECT_NE(sr::ToUtf8(scene->messageBox->message), "59");
        // Closing the panel gives the hands their input back.
        HandView::SetHandsTouchable(scene->cardsOne, scene->cardsTwo, false);
        scene->disconnectPanel->Close();
        EXPECT_FALSE(Active(scene->disconnectPanel));
        // The next failed reconnect does not bring it back.
        Game::OnlineMatchEvents::OnConnectionFailed.Raise(1040);
        EXPECT_FALSE(Active(scene->disconnectPanel));
        for (S::GameObject* card : *scene->cardsOne)
            EXPECT_TRUE(!S::Object::op_Implicit(card) || S::Typed::GetComponent<TapRelay>(card)->get_enabled());
    }
    Game::OnlineMatchManager::SetInstance(previous);
}

TEST_F(PlaySceneTest, ABrokenConnectionOutsideAnOnlineMatchChangesNothing)
{
    PlaySceneController* scene = Open(Game::GameModeC::Create(1));
    Game::OnlineMatchEvents::OnConnectionFailed.Raise(1040);
    EXPECT_FALSE(scene->matchEnded);
    EXPECT_FALSE(Active(scene->disconnectPanel));
}

TEST_F(PlaySceneTest, PlayerOneOfTheSecondColourSwapsTheNamePlatesLooks)
{
    for (Game::PlayerColour colour : {Game::PlayerColour::ColourA, Game::PlayerColour::ColourB})
    {
        SCOPED_TRACE(static_cast<int>(colour));
        Game::GameMode* mode = Game::GameModeC::Create(1);
        mode->player1->colour = colour;
        mode->player2->colour = colour == Game::PlayerColour::ColourA ? Game::PlayerColour::ColourB : Game::PlayerColour::ColourA;
        m_Match.reset();
        Game::MatchSession::GetInstance()->game = mode;
        m_Game = mode;
        m_Match = std::make_unique<MatchDemo::MatchScene>();
        // Player one's name stands at x 0, player two's at x 1 until they swap.
        PlaySceneController* scene = m_Match->Open(*m_Clock);
        auto nameOf = [](S::GameObject* badge) { return badge->get_transform()->GetChild(1)->GetChild(1); };
        const bool swapped = colour == Game::PlayerColour::ColourB;
        EXPECT_EQ(nameOf(scene->badgeOne)->get_localPosition().x, swapped ? 1.0f : 0.0f);
        EXPECT_EQ(nameOf(scene->badgeTwo)->get_localPosition().x, swapped ? 0.0f : 1.0f);
        auto* text = static_cast<TextRenderingPrivate::TextMesh*>(S::Typed::GetComponent<S::TextMesh>(nameOf(scene->badgeOne))->GetCachedPtr());
        EXPECT_EQ(text->GetColor().r, swapped ? 102 : 255);
    }
}
}

// The screen check holds the screen to the match: a fresh screen's cells are
// drawn above the board and its empty ones are invisible, and a cell hidden
// under the board, a cell that shows another owner, a closed cell without its
// stone and a score text that is not the model's are each reported, and so is
// a card's arrow that does not point where the card sends the crown.
TEST_F(PlaySceneTest, TheScreenCheckReportsCellsAndTextsThatDoNotShowTheMatch)
{
    PlaySceneController* scene = Open(Game::GameModeC::Create(1));
    // The camera the match screen's layout is seen through: the whole table of a portrait window.
    const char* components[] = {"Transform", "Camera"};
    GameObject& camera = CreateGameObject("Main Camera", components, 2);
    camera.SetTag(kMainCameraTag);
    Wrap(&camera)->get_transform()->set_position(S::Vector3{4.0f, 4.0f, -10.0f});
    camera.QueryComponent<Camera>()->SetOrthographic(true);
    camera.QueryComponent<Camera>()->SetOrthographicSize(30.0f);
    auto problems = [&](const std::string& part) {
        int found = 0;
        for (const std::string& p : Presentation::PlaySceneCheck::Problems(scene))
            found += p.find(part) != std::string::npos ? 1 : 0;
        return found;
    };
    m_Clock->Frames(90);
    // (The demo's scene has no layout of its own: only what it holds is asked here.)
    EXPECT_EQ(problems("drawn under the board"), 0);
    EXPECT_EQ(problems("is empty but drawn"), 0);

    auto* e5 = S::Typed::GetComponent<S::SpriteRenderer>((*scene->cells)(4, 4));
    e5->set_sortingOrder(0);
    EXPECT_EQ(problems("cell E5 is drawn under the board picture"), 1);
    m_Game->board->GetCell(sr::New<Game::BoardCoord>(0, 0))->owner = Game::CellOwner::ColourB;
    EXPECT_EQ(problems("cell A1 shows"), 1);
    // A cell closed without its stone on the board.
    EXPECT_EQ(problems("is closed"), 0);
    m_Game->board->GetCell(sr::New<Game::BoardCoord>(1, 0))->owner = Game::CellOwner::Blocked;
    EXPECT_EQ(problems("cell A2 is closed but shows no stone"), 1);
    scene->scoreTextTwo->set_text(sr::Str("7"));
    EXPECT_EQ(problems("player two's score shows \"7\""), 1);
    // Every arrow of either hand points where its card sends the crown (the
    // second side's cards are dealt turned half round); an arrow turned away
    // from its move is reported.
    EXPECT_EQ(problems("arrow"), 0);
    for (auto [cards, side] : {std::pair{scene->cardsOne, "player one's"}, std::pair{scene->cardsTwo, "player two's"}})
    {
        S::Transform* art = (*cards)[1]->get_transform()->GetChild(1)->GetChild(1);
        const S::Quaternion kept = art->get_localRotation();
        art->set_localRotation(kept * S::Quaternion::Euler(0.0f, 0.0f, 180.0f));
        EXPECT_EQ(problems(std::string("the arrow of ") + side + " card in slot 2 points"), 1) << side;
        art->set_localRotation(kept);
    }
    EXPECT_EQ(problems("arrow"), 0);
    DestroyObjectImmediate(&camera);
}

// An opened name plate slides left as far as the window lets it stay whole:
// to the window's left edge in a portrait window, to its own place (x -6.5)
// in a window wide enough to show it there; closing brings it back.
TEST_F(PlaySceneTest, AnOpenedNamePlateStaysInsideTheWindow)
{
    PlaySceneController* scene = Open(Game::GameModeC::Create(1));
    // A portrait window (the tests have no window of their own).
    PortraitScreen screen;
    const char* components[] = {"Transform", "Camera"};
    GameObject& camera = CreateGameObject("Main Camera", components, 2);
    camera.SetTag(kMainCameraTag);
    Wrap(&camera)->get_transform()->set_position(S::Vector3{4.0f, 4.0f, -10.0f});
    camera.QueryComponent<Camera>()->SetOrthographic(true);
    S::Camera* main = S::Camera::get_main();
    ASSERT_NE(main, nullptr);
    S::GameObject* badge = scene->badgeOne;
    for (float size : {9.3f, 60.0f})
    {
        SCOPED_TRACE(size);
        camera.QueryComponent<Camera>()->SetOrthographicSize(size);
        const float closed = PositionOf(badge).x;
        Tap(badge);
        m_Clock->Frames(60);
        const float opened = PositionOf(badge).x;
        EXPECT_LT(opened, closed);
        EXPECT_GE(main->WorldToViewportPoint(PositionOf(badge)).x, -0.001f);
        if (size > 30.0f)
            EXPECT_NEAR(opened, -6.5f, 1e-3f);
        else
            EXPECT_NEAR(main->WorldToViewportPoint(PositionOf(badge)).x, 0.0f, 1e-3f);
        Tap(badge);
        m_Clock->Frames(60);
        EXPECT_NEAR(PositionOf(badge).x, closed, 1e-3f);
    }
    DestroyObjectImmediate(&camera);
}

// The result panel of a computer match names both players and their scores.
TEST_F(PlaySceneTest, TheResultPanelShowsBothScores)
{
    PlaySceneController* scene = Open(Game::GameModeC::Create(1));
    for (int32_t x = 0; x < 3; ++x)
        m_Game->board->GetCell(sr::New<Game::BoardCoord>(x, 0))->owner = Game::CellOwner::ColourA;
    m_Game->board->GetCell(sr::New<Game::BoardCoord>(8, 8))->owner = Game::CellOwner::ColourB;
    auto* panelObject = scene->aiResultPanel->get_gameObject();
    auto* holder = sr::New<S::GameObject>(sr::Str("AiResultScores"));
    holder->get_transform()->SetParent(panelObject->get_transform(), false);
    auto* line = S::Typed::AddComponent<S::UI::Text>(holder);
    scene->ShowResult();
    EXPECT_TRUE(Active(scene->aiResultPanel));
    EXPECT_EQ(sr::ToUtf8(line->get_content()), TextOf(scene->nameTextOne) + "  9 : 1  " + TextOf(scene->nameTextTwo));
}
