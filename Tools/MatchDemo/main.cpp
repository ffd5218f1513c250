// sedge-matchdemo: a match against the computer played headless on the match
// screen at a fixed 1/30 s frame. Player one's moves are the computer's choice
// at one level, delivered as taps (a card, then the same card again); player
// two is the computer at another. Each move prints its presentation steps with
// their frame counts; at the end the board and scores are checked against the
// rules-only turn driver's match for the same seed.
//
//   sedge-matchdemo [--seed N] [--levels L1 L2] [--png table.png --at MOVE [--golden expected.png]]
//                   [--wav sound.wav] [-window [--human [--autoclick]] [--moves N]] [--shaders folder] [--sounds folder]
//
// --png writes the table with the crown in flight during that move (or the
// first move after it that moves the crown), --golden compares it with an
// expected image; --wav writes the match's sound, a line for each sound started
// and its level there. -window plays it in an SDL2 window at 30 frames a second
// with its sounds, until the window is closed or a few seconds after the result
// (or after --moves moves); with --human a person plays player one's side with
// the mouse, and with --autoclick the computer's choices for that side arrive
// as mouse clicks through the window's event queue instead (headless too,
// where the whole match is checked against the rules-only driver's).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "Classes/ShellWindow.h"
#include "Game/AiOpponent.h"
#include "Game/GameModule.h"
#include "Game/Presentation/Match/CellTokenView.h"
#include "Game/Presentation/Match/HandView.h"
#include "Game/Presentation/Match/BoardAnimations.h"
#include "Game/Presentation/Match/PlaySceneController.h"
#include "Game/Presentation/Match/TurnIndicator.h"
#include "Game/Presentation/PresentationConstants.h"
#include "Game/Presentation/PresentationModule.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/TapRelay.h"
#include "Game/StandardModes.h"
#include "Game/TurnDriver.h"
#include "Network/Rooms/PointerEventForwarder.h"
#include "Packages/Tween/LeanTween.h"
#include "Packages/Tween/LeanTweenDriver.h"
#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "ScriptAPI/AnimationModule/Animator.h"
#include "ScriptAPI/AudioModule/Audio.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/PhysicsModule/Physics.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Tools/Common/HeadlessTool.h"
#include "Tools/MatchDemo/MatchScene.h"
#include "Tools/MatchDemo/TableSound.h"
#include "Tools/MatchDemo/TableView.h"
#include "Tools/MatchDemo/WindowInput.h"

namespace
{
namespace S = SedgeEngine;
// Each channel of the table's picture within this of the expected one (Mesa's rasterizer may round differently).
constexpr int kPixelTolerance = 8;

int Usage()
{
    std::fprintf(stderr, "usage: sedge-matchdemo [--seed N] [--levels L1 L2] [--png table.png --at MOVE [--golden expected.png]]\n"
                         "                      [--wav sound.wav] [-window [--human] [--moves N]] [--human --autoclick] [--shaders folder] [--sounds folder]\n");
    return 2;
}

void RegisterScripts()
{
    SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
    sr::GetOrCreateImage("SedgeEngine.dll");
    SedgeEngine::RegisterTextRenderingModule(sr::GetOrCreateImage(SedgeEngine::kTextRenderingModuleAssembly));
    SedgeEngine::RegisterAudioModule(sr::GetOrCreateImage(SedgeEngine::kAudioModuleAssembly));
    RegisterTween(sr::GetOrCreateImage(kTweenAssembly));
    SedgeEngine::UI::RegisterUIModule(sr::GetOrCreateImage(SedgeEngine::UI::kUIAssembly));
    SedgeEngine::RegisterPhysicsModule(sr::GetOrCreateImage(SedgeEngine::kPhysicsModuleAssembly));
    Rooms::RegisterRooms(sr::GetOrCreateImage(Rooms::kRoomsAssembly));
    sr::Image* game = sr::GetOrCreateImage(Game::kGameAssembly);
    Game::RegisterGame(game);
    Presentation::RegisterPresentation(game);
    if (MonoManagerInstanceOrNull() == nullptr)
        SetManagerInstance(kMonoManager, Object::Produce<MonoManager>());
    dynamic_array<core::string> names;
    dynamic_array<int32_t> kinds;
    const char* assemblies[] = {"SedgeEngine.dll", SedgeEngine::kCoreModuleAssembly, SedgeEngine::kTextRenderingModuleAssembly,
                                SedgeEngine::kAudioModuleAssembly, kTweenAssembly, Game::kGameAssembly,
                                SedgeEngine::kUIModuleAssembly, SedgeEngine::UI::kUIAssembly, SedgeEngine::kPhysicsModuleAssembly,
                                Rooms::kRoomsAssembly, SedgeEngine::kAnimationModuleAssembly};
    const int32_t assemblyKinds[] = {0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    for (int i = 0; i < 11; ++i)
    {
        names.push_back(core::string(assemblies[i]));
        kinds.push_back(assemblyKinds[i]);
    }
    MonoManagerInstance().SetAssemblies(names, kinds);
    MonoManagerInstance().AwakeFromLoad(kDefaultAwakeFromLoad);
}

// The board's owners row by row, the crown and both scores.
std::string Summary(Game::GameMode* game)
{
    std::string text;
    for (int32_t y = 0; y < 9; ++y)
    {
        for (int32_t x = 0; x < 9; ++x)
            text += std::to_string(static_cast<int32_t>(game->board->GetCell(sr::New<Game::BoardCoord>(x, y))->owner));
        text += "\n";
    }
    Game::ScorePair* scores = game->Scores();
    Game::BoardCoord* crown = game->board->crown->coord;
    return text + "crown " + std::to_string(crown->x) + "," + std::to_string(crown->y) + "  scores " + std::to_string(scores->scoreA) +
           " : " + std::to_string(scores->scoreB) + "  tokens left " + std::to_string(game->tokensLeft);
}

// Prints presentation steps with the frame they happened on, counted from the move's start.
struct StepLog
{
    MatchDemo::FixedFrames* frames = nullptr;
    int moveStart = 0;
    int move = 0;
    void Step(const char* what)
    {
        std::printf("  frame %4d (+%3d) %s\n", frames->Count(), frames->Count() - moveStart, what);
    }
    void BeginMove(const char* who)
    {
        moveStart = frames->Count();
        std::printf("move %d: %s\n", ++move, who);
    }
};
StepLog g_Log;

struct Handlers
{
    std::vector<std::pair<Game::StaticEvent<System::Action<>>*, System::Action<>*>> plain;
    void On(Game::StaticEvent<System::Action<>>& event, const char* what)
    {
        auto* h = System::Action<>::FromLambda([what] { g_Log.Step(what); });
        event.Add(h);
        plain.emplace_back(&event, h);
    }
    ~Handlers()
    {
        for (auto& [event, h] : plain)
            event->Remove(h);
    }
};

Vector3f CrownPosition(PlaySceneController* screen)
{
    const S::Vector3 at = screen->crown->get_transform()->get_position();
    return Vector3f(at.x, at.y, at.z);
}

int RulesOnlyMatch(int seed, int levelOne, int levelTwo, std::string& summary)
{
    Game::GameRandom::Seed(seed);
    Game::MatchSession::Reset();
    Game::TurnDriver* driver = Game::TurnDriver::Start(sr::New<Game::MatchSettings>(Game::kModeComputer, levelTwo), levelOne);
    const int turns = driver->PlayToEnd(1000);
    summary = Summary(driver->mode);
    driver->Detach();
    Game::MatchSession::Reset();
    return turns;
}
}

int main(int argc, char** argv)
{
    int seed = 7, levelOne = 1, levelTwo = 2, pictureMove = 0, moveLimit = 0;
    std::string picture, golden, wav, shaders = "Data/Shaders", sounds = "Data/Sounds";
    bool window = false, human = false, autoclick = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc)
            picture = argv[++i];
        else if (std::strcmp(argv[i], "--at") == 0 && i + 1 < argc)
        {
            if (!HeadlessTool::ParseCount(argv[++i], 1, 1000, pictureMove))
                return Usage();
        }
        else if (std::strcmp(argv[i], "--golden") == 0 && i + 1 < argc)
            golden = argv[++i];
        else if (std::strcmp(argv[i], "--moves") == 0 && i + 1 < argc)
        {
            if (!HeadlessTool::ParseCount(argv[++i], 1, 1000, moveLimit))
                return Usage();
        }
        else if (std::strcmp(argv[i], "--wav") == 0 && i + 1 < argc)
            wav = argv[++i];
        else if (std::strcmp(argv[i], "--shaders") == 0 && i + 1 < argc)
            shaders = argv[++i];
        else if (std::strcmp(argv[i], "--sounds") == 0 && i + 1 < argc)
            sounds = argv[++i];
        else if (std::strcmp(argv[i], "-window") == 0)
            window = true;
        else if (std::strcmp(argv[i], "--human") == 0)
            human = true;
        else if (std::strcmp(argv[i], "--autoclick") == 0)
            autoclick = true;
        else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
        {
            if (!HeadlessTool::ParseCount(argv[++i], 0, 1 << 30, seed))
                return Usage();
        }
        else if (std::strcmp(argv[i], "--levels") == 0 && i + 2 < argc)
        {
            if (!HeadlessTool::ParseCount(argv[++i], 0, 2, levelOne) || !HeadlessTool::ParseCount(argv[++i], 0, 2, levelTwo))
                return Usage();
        }
        else
            return Usage();
    }
    // A picture needs its move; a person plays in the window only.
    if (picture.empty() != (pictureMove == 0) || (!golden.empty() && picture.empty()) || (human && !window && !autoclick) ||
        (window && !picture.empty()) || (moveLimit > 0 && !window) || (autoclick && !human))
        return Usage();

    HeadlessTool::StartEngine(argc, argv, 0);
    SedgeView shellWindow;
    if (window && (!SedgeView::DisplayAvailable() || !shellWindow.Open("Sedge match", MatchDemo::TableView::kWidth, MatchDemo::TableView::kHeight)))
    {
        std::fprintf(stderr, "no window can be opened (is a display named?)\n");
        return 1;
    }
    if (!InitializeScriptingRuntime("Data/Managed", "Data/Managed", 0, nullptr))
    {
        std::fprintf(stderr, "could not start the script runtime\n");
        return 1;
    }
    RegisterScripts();

    std::string expected;
    const int rulesTurns = RulesOnlyMatch(seed, levelOne, levelTwo, expected);
    std::printf("rules-only match: %d turns\n", rulesTurns);

    bool ok = true;
    {
        Game::GameRandom::Seed(seed);
        Game::MatchSession::Reset();
        Game::GameMode* game = Game::MatchSession::GetInstance()->StartMatch(sr::New<Game::MatchSettings>(Game::kModeComputer, levelTwo));
        LeanTween::reset();
        MatchDemo::FixedFrames frames;
        g_Log.frames = &frames;
        Handlers handlers;
        handlers.On(CellTokenView::FlipFinished, "flip finished");
        handlers.On(PieceAnimator::CrownMoved, "crown moved");
        handlers.On(PieceAnimator::ScoreFloatDone, "scores counted");
        handlers.On(HandView::CardArrived, "new card dealt");
        handlers.On(PlaySceneController::TurnHandedOver, "turn handed over");

        // The name plates' texts (the game's text tables are not part of the demo).
        LocalizationManager::Set(sr::Str(Presentation::kPlayerOneLabel), sr::Str("Player one"));
        LocalizationManager::Set(sr::Str(Presentation::kPlayerTwoLabel), sr::Str("Player two"));
        LocalizationManager::Set(sr::Str(Presentation::kYouLabel), sr::Str("You"));
        LocalizationManager::Set(sr::Str(Presentation::kComputerEasyLabel), sr::Str("Computer: Easy"));
        LocalizationManager::Set(sr::Str(Presentation::kComputerNormalLabel), sr::Str("Computer: Normal"));
        LocalizationManager::Set(sr::Str(Presentation::kComputerHardLabel), sr::Str("Computer: Hard"));
        MatchDemo::MatchScene scene;
        MatchDemo::TableView view;
        const bool drawn = window || !picture.empty() || human;
        if (drawn)
        {
            if (!view.Start(shaders, window ? &shellWindow : nullptr))
                return 1;
            view.AddPictures(scene.Resources());
        }
        PlaySceneController* screen = scene.Open(frames);
        if (drawn)
            view.Dress(scene);
        MatchDemo::TableSound sound;
        const bool heard = window || !wav.empty();
        if (heard && (!sound.Start(wav, 30) || !sound.LoadSounds(*screen->sound, sounds)))
            return 1;
        // The crown where the move started: the picture waits for it to be on its way.
        Vector3f crownStart;
        int crownFlightFrames = 0;
        bool pictureTaken = false;

        bool over = false;
        auto* onOver = System::Action<>::FromLambda([&over] {
            g_Log.Step("match over: end animation");
            over = true;
        });
        Game::GameEvents::GameOver.Add(onOver);

        // Player one's choice, tapped one frame after its turn starts.
        std::vector<S::GameObject*> taps;
        auto* onSignal = System::Action<int32_t>::FromLambda([&](int32_t code) {
            if (code == Game::kSignalPassed)
                g_Log.BeginMove("a pass: the player cannot move");
            if (code != Game::kSignalTurnBegins)
                return;
            const bool one = game->current == game->player1;
            g_Log.BeginMove(one ? (human ? "player one (the person at the mouse)" : "player one (taps)") : "player two (computer)");
            crownStart = CrownPosition(screen);
            crownFlightFrames = 0;
            if (one && human && !autoclick)
            {
                std::printf("  your turn: click a card to select it, again to play it, or a hidden card to take it back\n");
                return;
            }
            if (!one)
            {
                g_Log.Step("the computer chooses: its card is shown and played at once");
                return;
            }
            Game::Board* board = game->board;
            const int32_t choice = Game::AiOpponent::Instance()->ChooseMove(levelOne, board, board->crown->coord, game->player1, game->player2);
            if (choice == Game::kSignalReveal)
            {
                for (S::GameObject* card : *screen->cardsOne)
                    if (S::Object::op_Implicit(card) && HandView::CardOf(card)->state == Game::CardState::Hidden)
                    {
                        taps.push_back(card);
                        break;
                    }
                return;
            }
            taps.push_back((*screen->cardsOne)[choice]);
            taps.push_back((*screen->cardsOne)[choice]);
        });
        // With --autoclick the chosen taps become clicks, one a frame.
        std::vector<S::GameObject*> clicks;
        int clicked = 0;
        Game::GameModeC::s_TurnSignal.Add(onSignal);
        // The opening light is up: the turn indicator starts the first turn.
        scene.indicator->HighlightCurrent();

        int resultFrame = -1;
        bool stopped = false;
        const int limit = 30 * 60 * 20;
        MatchDemo::WindowInput input(window ? &shellWindow : nullptr);
        if (human && !input.AttachForwarder())
        {
            std::fprintf(stderr, "error: the scene has no main camera to take clicks\n");
            return 1;
        }
        auto frameStart = std::chrono::steady_clock::now();
        while (frames.Count() < limit || window)
        {
            frames.Frame();
            if (heard)
                sound.AfterFrame([](const char* line) { g_Log.Step(line); });
            // The clicks: SDL's events of the window, or those sent headless.
            if (window && (!view.Draw() || !input.Pump()))
            {
                std::printf("the window was closed\n");
                stopped = resultFrame < 0;
                break;
            }
            if (human && !window)
                input.Pump();
            if (human)
            {
                if (autoclick && !taps.empty())
                {
                    clicks.insert(clicks.end(), taps.begin(), taps.end());
                    taps.clear();
                }
                if (S::GameObject* tapped = input.TappedObject())
                {
                    const bool card = std::find(screen->cardsOne->begin(), screen->cardsOne->end(), tapped) != screen->cardsOne->end();
                    if (card)
                    {
                        ++clicked;
                        g_Log.Step("click on a card of player one's hand");
                        taps.push_back(tapped);
                    }
                    else if (auto* relay = S::Typed::GetComponent<TapRelay>(tapped))
                    {
                        // A cell (the selected card's target plays it) or another tappable object.
                        g_Log.Step("click on the board");
                        relay->OnTapped();
                    }
                }
                else if (!clicks.empty())
                {
                    int x = 0, y = 0;
                    if (MatchDemo::WindowInput::PointOf(clicks.front(), x, y))
                        input.Click(x, y);
                    clicks.erase(clicks.begin());
                }
            }
            if (window)
            {
                // 30 frames a second, as the fixed frame time says.
                frameStart += std::chrono::microseconds(33333);
                std::this_thread::sleep_until(frameStart);
            }
            else if (!picture.empty() && !pictureTaken && g_Log.move >= pictureMove)
            {
                // The crown's flight, on its fourth frame. A move that moves no crown
                // (a hidden card taken back, a pass) hands the picture to the next.
                if (Magnitude(CrownPosition(screen) - crownStart) > 1e-4f)
                    ++crownFlightFrames;
                if (crownFlightFrames == 4)
                {
                    if (g_Log.move != pictureMove)
                        std::printf("  (move %d moved no crown: the table is written during move %d)\n", pictureMove, g_Log.move);
                    std::printf("  table written with the crown in flight\n");
                    pictureTaken = true;
                    ok = view.Draw(picture) && (golden.empty() || HeadlessTool::CompareWithGolden(picture, golden, kPixelTolerance)) && ok;
                }
            }
            if (!taps.empty())
            {
                S::GameObject* card = taps.front();
                taps.erase(taps.begin());
                const bool second = !taps.empty() ? false : HandView::CardOf(card)->state == Game::CardState::Selected;
                sr::Ref<TapRelay>(S::Typed::GetComponent<TapRelay>(card))->OnTapped();
                g_Log.Step(second ? "tap: card played, discarded and a new one drawn"
                                  : (HandView::CardOf(card)->state == Game::CardState::Selected ? "tap: card selected, target marker shown"
                                                                                              : "tap: hidden card returned to the hand"));
            }
            if (over && resultFrame < 0 && screen->aiResultPanel->get_gameObject()->get_activeSelf())
            {
                resultFrame = frames.Count();
                g_Log.Step("result panel shown");
                if (!window)
                    break;
                std::printf("close the window to end\n");
            }
            // Without a person the window closes itself a few seconds after the result.
            if (window && !human && resultFrame >= 0 && frames.Count() > resultFrame + 90)
                break;
            if (moveLimit > 0 && g_Log.move > moveLimit)
            {
                std::printf("%d moves played: the window closes\n", moveLimit);
                stopped = true;
                break;
            }
        }
        if (!picture.empty() && !pictureTaken)
        {
            std::fprintf(stderr, "the crown moved in no move from move %d on\n", pictureMove);
            ok = false;
        }
        if (heard)
            ok = sound.Finish() && ok;
        Game::GameModeC::s_TurnSignal.Remove(onSignal);
        Game::GameEvents::GameOver.Remove(onOver);

        const std::string shown = Summary(game);
        std::printf("final board:\n%s\n", shown.c_str());
        if (autoclick)
        {
            std::printf("%d clicks on cards of player one's hand\n", clicked);
            ok = clicked > 0 && ok;
        }
        if (stopped)
            std::printf("the match was stopped before its end\n");
        else if (resultFrame < 0)
        {
            std::fprintf(stderr, "the match did not reach its result panel\n");
            ok = false;
        }
        else if (human && !autoclick)
            std::printf("you played player one's side: the final board is yours\n");
        else if (shown != expected)
        {
            std::fprintf(stderr, "the rules-only driver ended with:\n%s\n", expected.c_str());
            ok = false;
        }
        else
            std::printf("the final board and scores are the same as the rules-only driver's\n");
        LeanTween::reset();
    }
    Game::MatchSession::Reset();
    LocalizationManager::Clear();
    ok = HeadlessTool::StopEngine() && ok;
    return ok ? 0 : 1;
}
