#pragma once
// Shows whose turn it is and then starts that turn in the game model: on every
// handed-over turn (and when the opening light is up) the current player's
// marker is highlighted, the other dimmed, and when the highlight ends the
// running mode is asked for the next turn, after a pause for the computer.
#include "Game/GameCommon.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine
{
struct GameObject;
}

struct TurnIndicator : SedgeEngine::MonoBehaviour
{
    SedgeEngine::GameObject* p1Marker;
    SedgeEngine::GameObject* p2Marker;
    // Set once the markers' pictures have been traded for player one of the
    // second colour.
    bool picturesTraded = false;

    static constexpr float kHighlightSeconds = 0.6f;
    static constexpr float kComputerPause = 0.8f;

    void OnEnable();
    // Player one of the second colour takes the second colour's plate and glow
    // (player two the first's): the markers trade their pictures, once.
    void DressForColours();
    void OnDisable();
    void Start();
    void HighlightCurrent();
    // The current player's marker lit and the other dimmed; `startsTurn` asks the
    // running mode for the turn once the highlight ends.
    void Highlight(SedgeEngine::GameObject* marker, bool startsTurn = true);
    static void Dim(SedgeEngine::GameObject* marker);
    void StartNextTurn();
};

// The pause before the next turn: none for a person, kComputerPause otherwise;
// then the running mode's NextTurn.
struct TurnPauseRoutine : System::Object, System::Collections::IEnumerator
{
    int32_t step;
    System::Object* current;

    TurnPauseRoutine();

    bool MoveNext() override;
    System::Object* get_Current() override { return current; }
    void Reset() override;
};

// A marker component without behaviour of its own.
struct EmptyMarker : SedgeEngine::MonoBehaviour
{
};

void RegisterTurnIndicator(sr::Image* image);
