#pragma once
// The small panels around a match: the quit dialog and the leave-match menu;
// the end-of-game panels (result, progress, winner label) over the winner
// rule; the match notice and the match result panel; and the popups of the
// play scene (keyed and plain popups, the button relay, the confirmation
// dialog, the scripted mode's end and reset panels).
#include "Game/GameCommon.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine
{
struct Component;
struct GameObject;
struct RectTransform;
namespace UI
{
struct Button;
struct Text;
}
}

struct QuitDialog : SedgeEngine::MonoBehaviour
{
    SedgeEngine::Component* panel;
    SedgeEngine::UI::Button* quitButton;
    SedgeEngine::UI::Button* cancelButton;

    void Start();
    void OnEnable();
    void Close();
    void Quit();
    void Update();

    // The main menu and this dialog hear the same back-key release: the dialog
    // answers a release only once it has been seen open, and says when it closed
    // on one, so that the menu does not open it again on that release.
    bool ClosedOnThisRelease() const { return closedByBackKey; }
    void ForgetRelease() { closedByBackKey = false; }

private:
    bool seenOpen = false;
    bool closedByBackKey = false;
};

// The panel that asks before the match's menu leaves, restarts or quits it:
// its question says what becomes of the match (kept for Resume, replacing the
// match kept before; started again; not kept), its confirm button does it.
struct LeaveMatchMenu : SedgeEngine::MonoBehaviour
{
    static constexpr const char* kMenuObjectName = "GameMenu";
    static constexpr int32_t kSaveAndLeave = 0;
    static constexpr int32_t kRestart = 1;
    static constexpr int32_t kQuit = 2;

    SedgeEngine::UI::Button* leaveButton;
    SedgeEngine::UI::Button* closeButton;
    // The question and the confirm button's label.
    SedgeEngine::UI::Text* questionText;
    SedgeEngine::UI::Text* confirmLabel;
    int32_t pending = kSaveAndLeave;

    void Start();
    // Shows the panel with the question of `action`.
    void Ask(int32_t action);
    // The confirm button: the action asked about.
    void LeaveMatch();
    void CloseMenu();
};

// Names the outcome for colour 0, plays its effect, and offers a rematch or the main menu.
struct ResultPanel : SedgeEngine::MonoBehaviour
{
    SedgeEngine::UI::Button* replayButton;
    SedgeEngine::UI::Button* menuButton;
    SedgeEngine::UI::Text* resultText;
    SedgeEngine::GameObject* effectHolder;
    SedgeEngine::GameObject* drawEffect;
    System::String* shownText;

    void Start();
    void OnEnable();
    void Replay();
};

// The scripted mode's last panel: a win or a loss object, the completion value and the menu unlock.
struct ProgressResultPanel : SedgeEngine::MonoBehaviour
{
    SedgeEngine::UI::Button* listButton;
    SedgeEngine::UI::Button* menuButton;
    SedgeEngine::GameObject* winObject;
    SedgeEngine::GameObject* loseObject;
    SedgeEngine::GameObject* lowerObject;
    SedgeEngine::GameObject* winEffectHolder;
    SedgeEngine::GameObject* loseEffectHolder;

    void Start();
    void OnEnable();
};

struct WinnerLabel : SedgeEngine::MonoBehaviour
{
    SedgeEngine::UI::Button* menuButton;
    SedgeEngine::Component* labelHolder;
    System::String* shownText;

    void Start();
    void OnEnable();
};

// A notice worded by whether tokens are left.
struct MatchNotice : SedgeEngine::MonoBehaviour
{
    SedgeEngine::UI::Button* closeButton;
    SedgeEngine::UI::Text* noticeText;
    System::String* shownText;

    static inline Game::StaticEvent<System::Action<>> NoticeClosed;
    static void AddNoticeClosedHandler(System::Action<>* handler) { NoticeClosed.Add(handler); }
    static void RemoveNoticeClosedHandler(System::Action<>* handler) { NoticeClosed.Remove(handler); }

    void Start();
    void Show();
    void Close();
};

// Two players at one device: who won, its presentation, and the text turned
// towards the second player when the first lost; replay or the main menu.
struct MatchResultPanel : SedgeEngine::MonoBehaviour
{
    SedgeEngine::UI::Button* button1;
    SedgeEngine::UI::Button* button2;
    SedgeEngine::RectTransform* decoration;
    SedgeEngine::UI::Text* resultText;
    SedgeEngine::GameObject* winPresentation;
    SedgeEngine::GameObject* losePresentation;
    SedgeEngine::GameObject* drawPresentation;
    System::String* shownText;

    void Start();
    void ShowResult();
    void Replay();
    void ToMainMenu();
};

struct KeyedPopup : SedgeEngine::MonoBehaviour
{
    static constexpr const char* kKey = "popup_text";

    SedgeEngine::UI::Button* closeButton;
    SedgeEngine::UI::Text* text;
    System::String* shownText;

    static inline Game::StaticEvent<System::Action<>> Closed;

    void Start();
    void OnEnable();
    void Close();
};

struct PlainPopup : SedgeEngine::MonoBehaviour
{
    SedgeEngine::UI::Button* closeButton;

    static inline Game::StaticEvent<System::Action<>> Closed;

    void Start();
    void Close();
};

struct ButtonEventRelay : SedgeEngine::MonoBehaviour
{
    static inline Game::StaticEvent<System::Action<>> Pressed;

    void Press();
};

// Carries a number and a flag back to the play scene when confirmed.
struct ConfirmDialog : SedgeEngine::MonoBehaviour
{
    SedgeEngine::UI::Button* confirmButton;
    SedgeEngine::UI::Text* text;
    int32_t value;
    bool flag;
    System::String* shownText;

    static inline Game::StaticEvent<System::Action<int32_t, bool>> Confirmed;

    void Start();
    void Show(int32_t number, bool isSecond);
    void Confirm();
};

struct ScriptedModeEndPanel : SedgeEngine::MonoBehaviour
{
    SedgeEngine::UI::Button* firstButton;
    SedgeEngine::UI::Button* secondButton;
    SedgeEngine::GameObject* celebration;

    void Start();
    void OnEnable();
    void Complete();
};

struct ScriptedModeResetPanel : SedgeEngine::MonoBehaviour
{
    SedgeEngine::UI::Button* resetButton;
    SedgeEngine::UI::Button* cancelButton;
    SedgeEngine::UI::Button* okButton;
    SedgeEngine::UI::Text* text;
    SedgeEngine::GameObject* panel;
    System::String* shownText;

    void Start();
    void OnEnable();
    void Open();
    void Reset();
    void Close();

private:
    void ShowDone();
};

void RegisterEndPanels(sr::Image* image);
