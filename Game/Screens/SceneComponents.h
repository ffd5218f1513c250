#pragma once
// Small components of the scenes: a hint that hides itself and comes back when
// the player does nothing, a two-page instruction pager, progress shortcut
// buttons, an object kept alive across scene loads, and a keeper of the screen
// fader with a dismiss button.
#include "Game/GameCommon.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine::UI
{
struct Button;
}

// Hidden, the hint watches for touches once a second and shows itself again at
// the fourth tick when none was reported.
struct HintReminder : SedgeEngine::MonoBehaviour
{
    static constexpr float kCountdown = 4.0f;
    static constexpr const char* kTickName = "Tick";

    float countdown = kCountdown;

    void ShowNow();
    void HideAndWatch();
    void Tick();
};

// Pages 0-2 are the children of the pager's first child. The first Next turns
// to page 1; the next one closes the pager and raises Finished.
struct InstructionsPager : SedgeEngine::MonoBehaviour
{
    SedgeEngine::UI::Button* nextButton;
    int32_t page;
    // Read by nothing here; the match screen's tests still set it.
    int32_t pageCount;

    static inline Game::StaticEvent<System::Action<>> Finished;

    void Start();
    void OnEnable();
    void Next();
    // The match screen's name for Next.
    void NextPage() { Next(); }

private:
    void SetPageShown(int32_t index, bool shown);
};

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
