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

namespace ResultPanelTweens
{
// Alpha of a canvas graphic's colour to `to` in `seconds`.
LTDescr* FadeGraphic(SedgeEngine::UI::Graphic* graphic, float to, float seconds);
// z rotation (degrees) of an object, its x and y rotation kept.
LTDescr* RotateZ(SedgeEngine::GameObject* target, float to, float seconds);
}

void RegisterResultPanels(sr::Image* image);
