#pragma once
// The end-of-match panels: a draw panel and a win-or-lose panel, each fading in
// its graphics and playing its jingle (silent with the music option off).
#include "Game/GameCommon.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine
{
struct Component;
struct GameObject;
namespace UI
{
struct Button;
struct Graphic;
}
}

struct LTDescr;

using GraphicList = System::Collections::Generic::List<SedgeEngine::UI::Graphic*>;

struct DrawResultPanel : SedgeEngine::MonoBehaviour
{
    SedgeEngine::UI::Graphic* headline;
    GraphicList* decorations;
    SedgeEngine::UI::Graphic* leftArt;
    SedgeEngine::UI::Graphic* rightArt;
    SedgeEngine::Component* jingle;

    void Start();
    void Show();
};

struct WinLoseResultPanel : SedgeEngine::MonoBehaviour
{
    SedgeEngine::UI::Graphic* headline;
    SedgeEngine::UI::Graphic* subline;
    GraphicList* stars;
    SedgeEngine::UI::Graphic* leftArt;
    SedgeEngine::UI::Graphic* rightArt;
    SedgeEngine::Component* winJingle;
    SedgeEngine::Component* loseJingle;
    // When the next star starts to fade in; it grows with every star and is
    // never reset, so a second win continues from there.
    float revealDelay = 3.5f;

    static constexpr float kStarStep = 0.07f;

    void Start();
    void Show(bool won);
};

// The other screens name the two panels by what they present: a win or a
// loss, and a draw.
using ResultPresentation = WinLoseResultPanel;
using DrawPresentation = DrawResultPanel;

// Stage play's end: picks the panel from the winner, writes the stage's result
// text and offers next, retry and menu.
struct StageResultScreen : SedgeEngine::MonoBehaviour
{
    SedgeEngine::UI::Button* nextButton;
    SedgeEngine::UI::Button* retryButton;
    SedgeEngine::UI::Button* menuButton;
    SedgeEngine::GameObject* winLoseObject;
    SedgeEngine::GameObject* drawObject;

    // The campaign's last stage, whose next button leads out of it.
    static constexpr int32_t kLastStage = 14;

    void Start();
    void ShowResult();
    void LeaveResult();
    void Retry();
};

namespace ResultPanelTweens
{
// Alpha of a canvas graphic's colour to `to` in `seconds`.
LTDescr* FadeGraphic(SedgeEngine::UI::Graphic* graphic, float to, float seconds);
// z rotation (degrees) of an object, its x and y rotation kept.
LTDescr* RotateZ(SedgeEngine::GameObject* target, float to, float seconds);
}

void RegisterResultPanels(sr::Image* image);
