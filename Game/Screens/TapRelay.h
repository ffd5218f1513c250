#pragma once
// The component on a tappable object: when the room layer's input forwarder
// sends its object the tap message, it marks the tap handled and raises Tapped
// with its own game object. Its enabled flag decides whether the object answers.
#include "Game/GameCommon.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine
{
struct GameObject;
}

struct TapRelay : SedgeEngine::MonoBehaviour
{
    static inline Game::StaticEvent<System::Action<SedgeEngine::GameObject*>> Tapped;
    // Set by every relayed tap; whoever reads it clears it.
    static inline bool handled = false;

    // The tap message of the pointer-event forwarder (a press and release over this object).
    void OnTapped();
};

void RegisterTapRelay(sr::Image* image);
