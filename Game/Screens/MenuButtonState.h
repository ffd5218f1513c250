#pragma once
// Shows whether a menu button can be used: available is interactable with a
// warm light label, unavailable is not interactable with a grey label. The
// button and its label (the graphic on the first child) are found on every call.
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Color.h"

struct MenuButtonState : SedgeEngine::MonoBehaviour
{
    static constexpr SedgeEngine::Color kAvailable{0.949f, 0.914f, 0.824f, 1.0f};
    static constexpr SedgeEngine::Color kUnavailable{0.6f, 0.6f, 0.6f, 1.0f};

    void Enable();
    void Disable();

private:
    void Apply(bool available);
};

void RegisterMenuButtonState(sr::Image* image);
