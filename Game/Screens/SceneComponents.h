#pragma once
// Small components of the menu scenes: progress shortcut buttons, an object
// kept alive across scene loads, and a keeper of the screen fader with a
// dismiss button.
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine::UI
{
struct Button;
}

// Two buttons that skip ahead: the first counts the tutorial done and unlocks
// the menu; the second records progress entry 14.
struct ProgressShortcuts : SedgeEngine::MonoBehaviour
{
    SedgeEngine::UI::Button* firstButton;
    SedgeEngine::UI::Button* secondButton;

    static constexpr int32_t kShortcutEntry = 14;

    void Start();
    void UnlockAll();
    void RecordEntry();
};

// The first instance survives scene loads; instances made by later loads of its scene stay ordinary.
struct PersistentObject : SedgeEngine::MonoBehaviour
{
    static inline bool kept = false;

    void Awake();
    static void ClearKept() { kept = false; }
};

struct FaderKeeper : SedgeEngine::MonoBehaviour
{
    SedgeEngine::UI::Button* dismissButton;

    void Start();
    void Dismiss();
};

void RegisterSceneComponents(sr::Image* image);
