/*
 * Runs the turn count as a one-second repeating Tick that steps the count of whichever side is to
 * move, so both sides share one timer. The play scene's events drive the rest: a handed-over turn
 * restarts both counts, pause and resume set a flag that Tick reads, and a timed-out turn puts the
 * loser's display at 0. When a count steps to 0, Tick calls RaiseTimeUp, which names the winner to
 * the TimeUp handlers. Start begins the ticking, and does so for an online match alone.
 */
#include "Game/Presentation/Match/OnlineTurnClock.h"

#include <cstdio>

#include "Game/GameMode.h"
#include "Game/Presentation/Match/PlaySceneController.h"
#include "Game/Presentation/Match/RunningMatch.h"
#include "Game/Presentation/TransformWrite.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Renderer.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

using Presentation::TransformWrite;

using SedgeEngine::GameObject;
using SedgeEngine::Transform;

namespace
{
bool OnlineMatch()
{
    Game::GameMode* game = Game::MatchSession::GetInstance()->game;
    return game != nullptr && sr::Ref<Game::MatchSettings>(game->ResumeSettings())->mode == Game::kModeOnline;
}

// Finds a part of a side by its child index, so the order of the children under sideOne and
// sideTwo matters: child 3 is the one ResetSide moves, child 4 the one switched on together with
// the number.
Transform* Part(GameObject* side, int32_t child)
{
    return sr::Ref<GameObject>(side)->get_transform()->GetChild(child);
}

void SetSorting(SedgeEngine::TextMesh* text, int32_t order)
{
    auto* renderer = SedgeEngine::Typed::GetComponent<SedgeEngine::Renderer>(sr::Ref<SedgeEngine::TextMesh>(text));
    sr::Ref<SedgeEngine::Renderer>(renderer)->set_sortingOrder(order);
}

void ResetSide(GameObject* side, float y)
{
    Transform* hand = Part(side, 3);
    SedgeEngine::Vector3 at = hand->get_localPosition();
    TransformWrite::LocalPosition(hand, SedgeEngine::Vector3{at.x, y, 0.0f});
    Part(side, 4)->get_gameObject()->SetActive(false);
}
}

System::String* OnlineTurnClock::CountText(float seconds)
{
    char text[32];
    // %g drops trailing zeros, so 90.0f becomes "90" and 0.0f becomes "0".
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(seconds));
    return sr::Str(text);
}

void OnlineTurnClock::OnEnable()
{
    PlaySceneController::TurnHandedOver.Add(System::Action<>::New<&OnlineTurnClock::ResetClocks>(this));
    PlaySceneController::PlayPaused.Add(System::Action<>::New<&OnlineTurnClock::PauseClock>(this));
    PlaySceneController::PlayResumed.Add(System::Action<>::New<&OnlineTurnClock::ResumeClock>(this));
    PlaySceneController::TurnTimedOut.Add(System::Action<int32_t>::New<&OnlineTurnClock::ShowRunOut>(this));
}

// The events are static and outlive this component, so each handler added in OnEnable has to come
// off here.
void OnlineTurnClock::OnDisable()
{
    PlaySceneController::TurnHandedOver.Remove(System::Action<>::New<&OnlineTurnClock::ResetClocks>(this));
    PlaySceneController::PlayPaused.Remove(System::Action<>::New<&OnlineTurnClock::PauseClock>(this));
    PlaySceneController::PlayResumed.Remove(System::Action<>::New<&OnlineTurnClock::ResumeClock>(this));
    PlaySceneController::TurnTimedOut.Remove(System::Action<int32_t>::New<&OnlineTurnClock::ShowRunOut>(this));
}

void OnlineTurnClock::Start()
{
    if (!OnlineMatch())
        return;
    SetSorting(textOne, 8);
    SetSorting(textTwo, 8);
    // Tick is found by this name, which has to match the one given in RegisterOnlineTurnClock.
    InvokeRepeating(sr::Str("Tick"), 0.0f, 1.0f);
}

void OnlineTurnClock::ResetClocks()
{
    // The paused flag is left as it is: a reset during a pause refills the counts, but they stand
    // still until ResumeClock.
    secondsOne = kTurnSeconds;
    secondsTwo = kTurnSeconds;
    ResetSide(sideOne, 1.989f);
    ResetSide(sideTwo, 2.05f);
    sr::Ref<SedgeEngine::TextMesh>(textOne)->set_text(sr::Str(""));
    sr::Ref<SedgeEngine::TextMesh>(textTwo)->set_text(sr::Str(""));
}

void OnlineTurnClock::PauseClock()
{
    Game::LogInfo("turn clock paused");
    paused = true;
}

void OnlineTurnClock::ResumeClock()
{
    Game::LogInfo("turn clock resumed");
    paused = false;
}

void OnlineTurnClock::ShowRunOut(int32_t winnerColour)
{
    // A count shows before it steps: the device that counted the turn out
    // showed 1 last, and the other device, a tick or more behind, 2 or more.
    Game::GameMode* game = Game::MatchSession::GetInstance()->game;
    if (game == nullptr || game->player1 == nullptr)
        return;
    // With player one of colour 0 and a winnerColour of 1, player one is the loser. The count of 0
    // also makes Tick return before its step, so this side's time-out is not raised again.
    const bool one = static_cast<int32_t>(game->player1->colour) != winnerColour;
    (one ? secondsOne : secondsTwo) = 0.0f;
    Part(one ? sideOne : sideTwo, 4)->get_gameObject()->SetActive(true);
    sr::Ref<SedgeEngine::TextMesh>(one ? textOne : textTwo)->set_text(CountText(0.0f));
}

void OnlineTurnClock::Tick()
{
    if (!OnlineMatch())
    {
        Game::LogInfo("turn clock: not an online match");
        return;
    }
    if (paused)
        return;
    const bool one = Presentation::CurrentIsPlayerOne();
    float& seconds = one ? secondsOne : secondsTwo;
    // The number is shown before the step: the tick that finds 90 is the first to show it, and the
    // tick that finds 1 shows 1 and then steps to 0.
    if (seconds < kShownBelow)
    {
        Part(one ? sideOne : sideTwo, 4)->get_gameObject()->SetActive(true);
        sr::Ref<SedgeEngine::TextMesh>(one ? textOne : textTwo)->set_text(CountText(seconds));
    }
    // A timed-out turn stays at 0 until the next turn resets it.
    if (seconds <= 0.0f)
        return;
    // From 120 in steps of 1 the float holds exact whole numbers, so the comparison with 0 below
    // is reliable.
    seconds -= 1.0f;
    if (seconds == 0.0f)
        RaiseTimeUp();
}

void OnlineTurnClock::RaiseTimeUp()
{
    Game::LogInfo("turn clock: time is up");
    if (!TimeUp.HasHandlers())
        return;
    // The player to move is the one who ran out, so the other colour wins: 0 gives 1, and 1 gives
    // 0.
    const auto colour = static_cast<int32_t>(sr::Ref<Game::PlayerHand>(Presentation::RunningMatch()->current)->colour);
    TimeUp.Raise(1, colour == 0 ? 1 : 0, 0);
}

void RegisterOnlineTurnClock(sr::Image* image)
{
    using C = OnlineTurnClock;
    sr::DefineClass<C, SedgeEngine::MonoBehaviour>(image, "", "OnlineTurnClock")
        .Field("sideOne", &C::sideOne)
        .Field("sideTwo", &C::sideTwo)
        .Field("textOne", &C::textOne)
        .Field("textTwo", &C::textTwo)
        .Field("secondsOne", &C::secondsOne)
        .Field("secondsTwo", &C::secondsTwo)
        .Field("paused", &C::paused)
        .Method<&C::OnEnable>("OnEnable")
        .Method<&C::OnDisable>("OnDisable")
        .Method<&C::Start>("Start")
        .Method<&C::ResetClocks>("ResetClocks")
        .Method<&C::PauseClock>("PauseClock")
        .Method<&C::ResumeClock>("ResumeClock")
        .Method<&C::ShowRunOut>("ShowRunOut", {"winnerColour"})
        .Method<&C::Tick>("Tick")
        .Method<&C::RaiseTimeUp>("RaiseTimeUp");
}
