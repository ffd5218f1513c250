#pragma once
// The main menu: prepares its scene (language, music, frame rate, the screen
// fader), decides which buttons may be used, plays its entrance, and turns each
// press into the next step: resuming the saved match, the computer panel, a
// local two-player match, the lobby, the extras and web page screens, or the
// zoom into the board set-up list. Mode starts reset the match session, start
// the match and load the play scene. Every transition locks the buttons first.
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

namespace Game
{
struct MatchSettings;
struct SavedOptions;
}

// The scene a menu button leads to, filled in by the menu.
struct SceneLink : SedgeEngine::MonoBehaviour
{
    System::String* sceneName;

    System::String* get_sceneName() { return sceneName; }
    void set_sceneName(System::String* value) { sceneName = value; }
};

struct MainMenuController : SedgeEngine::MonoBehaviour
{
    SedgeEngine::Component* computerPanel;
    SedgeEngine::Component* quitDialog;
    SedgeEngine::UI::Button* modeButton1;
    SedgeEngine::UI::Button* modeButton2;
    SedgeEngine::UI::Button* modeButton3;
    SedgeEngine::UI::Button* modeButton4;
    SedgeEngine::UI::Button* modeButton5;
    SedgeEngine::UI::Button* iconButton1;
    SedgeEngine::UI::Button* iconButton2;
    SedgeEngine::UI::Button* iconButton3;
    Game::SavedOptions* options;
    SedgeEngine::UI::Graphic* titleGraphic;
    SedgeEngine::UI::Graphic* subtitleGraphic;
    SedgeEngine::GameObject* localizationObject;
    SedgeEngine::GameObject* zoomGraphic;
    SedgeEngine::Component* hiddenObject;
    SedgeEngine::Component* popupHolder;
    SedgeEngine::Component* messageHolder;
    bool inputLocked;
    float fadeDuration = 0.4f;

    // The motion's constants.
    static constexpr float kSlideFrom = 27.7f;
    static constexpr float kSlideTo = -3000.37f;
    static constexpr float kSlideTime = 0.8f;
    static constexpr float kSlideStep = 0.1f;
    static constexpr float kButtonY[5] = {540.0f, 160.0f, -150.0f, -560.0f, -1070.0f};
    static constexpr float kHideWait = 1.25f;
    static constexpr float kPanelStart = 2040.0f;
    static constexpr float kZoomFade = 0.8f;

    // Engine messages.
    void Start();
    void OnEnable();
    void Update();

    void AssignSceneLinks();
    void BindButtons();
    void ApplyAvailability();
    void LockAndDimButtons();
    void LockButtons();
    void StartModeAndLoad(System::String* sceneName, Game::MatchSettings* settings);
    void ResumeSavedMatch();
    void OnOnlineCheckPressed();
    void OpenPopup();

    // Motion.
    void PlayIntro();
    void SlideButtonsIn();
    void SlideButtonsOut();
    void HideMenuThen(System::Action<>* callback);
    void ShowPanel(SedgeEngine::Component* panel);
    void PlayZoomTransition();
    void SetZoomGraphicAlpha(float alpha);

private:
    SedgeEngine::UI::Button* ModeButton(int index);
    System::String* LinkedScene(SedgeEngine::UI::Button* button);
    void SlideButtons(bool in);
    void UnlockAfterFailedResume();
};

// The menu's side panel that starts a match against the computer at one of three levels.
struct ComputerPanel : SedgeEngine::MonoBehaviour
{
    SedgeEngine::UI::Button* difficulty0Button;
    SedgeEngine::UI::Button* difficulty1Button;
    SedgeEngine::UI::Button* difficulty2Button;
    SedgeEngine::UI::Button* closeButton;
    SedgeEngine::Component* panel;

    static constexpr const char* kBackKeyName = "escape";

    void Start();
    void BindButtons();
    void Update();
    void Close();
    void StartComputerMatch(int32_t difficulty);

private:
    // Set by the first level pressed: the scene change that follows ends the panel.
    bool matchStarting = false;
};

void RegisterMainMenu(sr::Image* image);
