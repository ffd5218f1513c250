#pragma once
// Gives each player of an online match 120 seconds per turn: counts the
// current player's seconds down once a second, shows the number below 91 and
// reports a time-out once through TimeUp. Handed-over turns restart both
// counts; a paused match holds them.
#include "Game/GameCommon.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine
{
struct GameObject;
struct TextMesh;
}

struct OnlineTurnClock : SedgeEngine::MonoBehaviour
{
    SedgeEngine::GameObject* sideOne;
    SedgeEngine::GameObject* sideTwo;
    SedgeEngine::TextMesh* textOne;
    SedgeEngine::TextMesh* textTwo;
    float secondsOne = kTurnSeconds;
    float secondsTwo = kTurnSeconds;
    bool paused = false;

    static constexpr float kTurnSeconds = 120.0f;
    // The number shows from here down.
    static constexpr float kShownBelow = 91.0f;

    // kind (always 1), winner's colour, reason (always 0).
    static inline Game::StaticEvent<System::Action<int32_t, int32_t, int32_t>> TimeUp;

    void OnEnable();
    void OnDisable();
    void Start();
    void ResetClocks();
    void PauseClock();
    void ResumeClock();
    // The side that lost on time (the other colour than `winnerColour`) shows 0.
    void ShowRunOut(int32_t winnerColour);
    void Tick();
    static void RaiseTimeUp();

    // A count as the display shows it: whole seconds without a fraction.
    static System::String* CountText(float seconds);
};

void RegisterOnlineTurnClock(sr::Image* image);
