#pragma once
// The component on a touchable object of the play scene: when the room layer's
// input forwarder reports a touch on its object, it says that a touch was
// reported and raises Clicked with its own game object, provided anyone
// listens. The scene's builder and controllers listen; the hint reminder
// clears the flag and reads it.
#include "Game/GameCommon.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine
{
struct GameObject;
}

struct ClickNotifier : SedgeEngine::MonoBehaviour
{
    // The message name the input forwarder sends a touched object.
    static constexpr const char* kTouchedMessage = "OnTouched";

    static inline Game::StaticEvent<System::Action<SedgeEngine::GameObject*>> Clicked;
    static inline bool clickReported = false;

    static void AddClickedHandler(System::Action<SedgeEngine::GameObject*>* handler) { Clicked.Add(handler); }
    static void RemoveClickedHandler(System::Action<SedgeEngine::GameObject*>* handler) { Clicked.Remove(handler); }

    // The forwarder's touch message: nothing happens while no one listens.
    void OnTouched();
};

void RegisterClickNotifier(sr::Image* image);
