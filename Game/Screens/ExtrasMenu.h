#pragma once
// The extras screen: a column of buttons that slides in, a back button, a web
// page chosen by the interface language, three text pages over the menu, and
// ways back to the main menu or the lobby. With it the screen fader, the
// persistent full-screen overlay that the screens create on demand and fade,
// and the overlay panel of the scenes' configuration.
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

struct ScreenFader
{
    static constexpr float kFade = 1.0f;
    static constexpr float kPanelFade = 0.5f;
    static constexpr float kPanelAlpha = 0.02f;

    // The fader object, created from its prefab when there is none.
    static SedgeEngine::GameObject* Ensure();
    // The fader object, or null.
    static SedgeEngine::GameObject* Find();
    // The graphic that covers the screen: the first child of the fader's first child.
    static SedgeEngine::UI::Graphic* CoverGraphic(SedgeEngine::GameObject* fader);
    // Towards alpha 1 (cover) or 0 (clear) in 1 s; nothing without a fader.
    static void FadeScreen(bool cover);
    // Shows or hides a text page and fades its backdrop towards the alpha (0.02 here), its scrollbar back at the top.
    static void FadePanel(SedgeEngine::GameObject* panel, bool show, float alpha = kPanelAlpha);
};

struct ExtrasMenuController : SedgeEngine::MonoBehaviour
{
    SedgeEngine::UI::Button* backButton;
    SedgeEngine::UI::Button* linkButton;
    SedgeEngine::UI::Button* menuButton2;
    SedgeEngine::UI::Button* menuButton3;
    SedgeEngine::UI::Button* menuButton4;
    SedgeEngine::Component* page1;
    SedgeEngine::Component* page2;
    SedgeEngine::Component* page3;
    SedgeEngine::UI::Button* closePageButton;
    SedgeEngine::UI::Button* extraButtonA;
    SedgeEngine::UI::Button* extraButtonB;
    SedgeEngine::UI::Graphic* titleGraphic;
    SedgeEngine::UI::Graphic* backdropGraphic;
    // Carries the MessageDialog that says so when no web browser takes the address.
    SedgeEngine::Component* messageHolder;

    static constexpr float kSlideFrom = 27.7f;
    static constexpr float kSlideTo = 3000.37f;
    static constexpr float kSlideTime = 0.8f;
    static constexpr float kSlideStep = 0.1f;
    static constexpr float kFadeIn = 0.8f;
    static constexpr float kFadeOut = 0.4f;
    static constexpr float kBackWait = 1.25f;
    // The language whose players get page A.
    static constexpr const char* kPageALanguage = "ja";
    static constexpr const char* kPageA = "https://sedge.example.org/ja/";
    static constexpr const char* kPageB = "https://sedge.example.org/";
    static constexpr const char* kNoBrowserKey = "extras_no_browser";

    void Start();
    void Update();
    void OpenPage(int32_t number);
    void ClosePage();
    void ReturnToMenu();
    // Opens the address with the platform's URL opener; where none takes it,
    // the message dialog shows the address instead. True when it was handed over.
    bool OpenUrl(System::String* address);
    void OnBackPressed();
    void BackAction();
    void LinkAction();
    void FadeIn();
    void SlideIn();
    void FadeOutThen(System::Action<>* callback);
    void SlideOut(float direction);
    void ApplyMusicSetting();

private:
    void SetMainGroup(bool shown);
    template<class F>
    void ForSliding(F&& f);
};

struct OverlayPanel : SedgeEngine::MonoBehaviour
{
    SedgeEngine::UI::Button* closeButton;
    SedgeEngine::Component* note;
    SedgeEngine::GameObject* target;

    void Start();
    void ShowTarget();
    void Close();
};

void RegisterExtrasMenu(sr::Image* image);
