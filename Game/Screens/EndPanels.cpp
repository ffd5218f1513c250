/*
 * Runs the panels, dialogs and popups that interrupt or end a match, from the quit question to the
 * results and the reset of the scripted mode. Start methods bind the buttons, OnEnable or a Show
 * call fills in localised text, and the button handlers load a scene by number or hide an object.
 * The match itself is reached through MatchSession, where a winner of 0 counts as won and 2 as
 * drawn. ScriptedModeEndPanel, ProgressResultPanel and ScriptedModeResetPanel share one stored
 * number, which goes from 0 to 1 to 2 and back to 0 on a reset.
 */
#include "Game/Screens/EndPanels.h"

#include <string>

#include "Game/GameMode.h"
#include "Game/OnlineMatchManager.h"
#include "Game/OnlineMode.h"
#include "Game/Screens/LobbyServices.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/OnlineScreens.h"
#include "Game/Screens/ScreenMotion.h"
#include "Game/SetupModes.h"
#include "Game/Stores.h"
#include "Game/StandardModes.h"
#include "Game/TutorialMode.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Core/Text.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/InputLegacyModule/Input.h"

namespace S = SedgeEngine;
namespace SUI = SedgeEngine::UI;
using Screens::Alive;
using Screens::Bind;
using Screens::LobbyServices;
using Screens::Localised;

namespace
{

// The result presentations answer Show (won) and the draw presentation Show ().
void PlayResult(S::GameObject* holder, bool won)
{
    // A missing holder is skipped, and a holder with no Show method is let pass by
    // DontRequireReceiver, so a panel works without its effect.
    if (Alive(holder))
        holder->SendMessage(sr::Str("Show"), sr::Box(won), S::SendMessageOptions::DontRequireReceiver);
}

void PlayDraw(S::GameObject* holder)
{
    if (Alive(holder))
        holder->SendMessage(sr::Str("Show"), S::SendMessageOptions::DontRequireReceiver);
}

// Makes no null test of its own: the OnEnable methods below look at the session's game first and
// return when there is none.
Game::GameMode* Running()
{
    return sr::Ref<Game::GameMode>(Game::MatchSession::GetInstance()->game);
}

// The match's result: the saved match goes when it is this one.
void ClearSavedMatch()
{
    Game::SavedMatchStore::Forget(Game::MatchSession::GetInstance()->game);
}
}

// --- quit dialog and leave-match menu

void QuitDialog::Start()
{
    Bind(quitButton, System::Action<>::New<&QuitDialog::Quit>(this), this);
    Bind(cancelButton, System::Action<>::New<&QuitDialog::Close>(this), this);
}

// Leaves seenOpen as it is; the next Update sees the panel closed and brings it up to date.
void QuitDialog::Close()
{
    if (Alive(panel))
        panel->get_gameObject()->SetActive(false);
}

void QuitDialog::Quit()
{
    S::Application::Quit();
}

// Counts the panel as closed, so the first Update after enabling only records its state and cannot
// act on the back key.
void QuitDialog::OnEnable()
{
    seenOpen = false;
}

// Closes the panel on a back key release, provided it was already open at the Update before. If it
// opens in frame 1, a release in that frame only sets seenOpen; a release in frame 2 closes it.
void QuitDialog::Update()
{
    const bool open = Alive(panel) && panel->get_gameObject()->get_activeSelf();
    // The old value has to be taken before the next line overwrites it, or every open panel would
    // look as if it had been open before.
    const bool wasOpen = seenOpen;
    seenOpen = open;
    // A release that opened the dialog this frame does not close it again.
    if (!open || !wasOpen || !Screens::BackKeyReleased())
        return;
    panel->get_gameObject()->SetActive(false);
    seenOpen = false;
    // Set on this path and not in Close, so a close by key can be told from a close by button.
    closedByBackKey = true;
}

void LeaveMatchMenu::Start()
{
    // One confirm button serves leaving, restarting and quitting; pending, set by Ask, tells
    // LeaveMatch which was meant.
    Bind(leaveButton, System::Action<>::New<&LeaveMatchMenu::LeaveMatch>(this), this);
    Bind(closeButton, System::Action<>::New<&LeaveMatchMenu::CloseMenu>(this), this);
}

// Remembers the action, words the question and the confirm button for it, then opens the menu.
// Nothing is done to the match until LeaveMatch runs.
void LeaveMatchMenu::Ask(int32_t action)
{
    pending = action;
    Game::GameMode* mode = Running();
    // These defaults fit a plain leave. When leaving would overwrite another saved match only the
    // question changes; a GameModeE match is left out of that test, as LeaveMatch does not save
    // it.
    const char* question = "match_leave_text";
    const char* confirm = "match_leave";
    if (action == kRestart)
    {
        question = "confirm_second";
        confirm = "match_restart";
    }
    else if (action == kQuit)
    {
        question = sr::Is<Game::GameModeE>(mode) ? "confirm_first" : "match_quit_text";
        confirm = "menu_quit_yes";
    }
    else if (!sr::Is<Game::GameModeE>(mode) && Game::SavedMatchStore::WouldReplace(mode))
        question = "match_leave_replaces";
    if (Alive(questionText))
        questionText->set_content(LocalizationManager::Get(sr::Str(question)));
    if (Alive(confirmLabel))
        confirmLabel->set_content(LocalizationManager::Get(sr::Str(confirm)));
    // The dialog is the first child of the named object, and only that child is switched. If the
    // object or its child is missing, the texts are still set but nothing opens.
    S::GameObject* menu = S::GameObject::Find(sr::Str(kMenuObjectName));
    if (Alive(menu) && menu->get_transform()->get_childCount() > 0)
        menu->get_transform()->GetChild(0)->get_gameObject()->SetActive(true);
}

// Carries out what Ask recorded. Restart and quit are handed to the GameMenuOverlay; a plain leave
// either quits the online match or settles the saved one, then loads a scene.
void LeaveMatchMenu::LeaveMatch()
{
    if (pending != kSaveAndLeave)
    {
        // Closed before the overlay is looked up, so the menu goes away even when there is no
        // overlay to act.
        CloseMenu();
        auto* overlay = S::Typed::FindObjectOfType<GameMenuOverlay>();
        if (!Alive(overlay))
            return;
        if (pending == kRestart)
            overlay->Restart();
        else
            overlay->Quit();
        return;
    }
    Game::GameMode* mode = Running();
    // This branch returns before the saving code, so a GameModeE match is never stored here, and
    // it goes to scene 1 where the others go to scene 7.
    if (sr::Is<Game::GameModeE>(mode))
    {
        Game::OnlineMatchManager::QuitMatch();
        // Detached after QuitMatch, so whatever that call raises at once still finds the handlers
        // in place, and before the load.
        Game::GameModeE::DetachEvents();
        Screens::SceneLoads::LoadAsync(1);
        return;
    }
    // A finished match is never kept, and leaving it keeps the match kept before.
    if (mode->CheckGameOver())
        Game::SavedMatchStore::Forget(mode);
    else
    {
        // Has to be asked before Save, which puts this match in the place of the one being asked
        // about.
        if (Game::SavedMatchStore::WouldReplace(mode))
            Game::LogInfo("the match saved before is replaced by this one");
        Game::SavedMatchStore::Save(mode);
    }
    Screens::SceneLoads::LoadAsync(7);
}

// Leaves pending untouched, and LeaveMatch relies on that: it closes the menu first and then reads
// pending again to choose between restart and quit.
void LeaveMatchMenu::CloseMenu()
{
    S::GameObject* menu = S::GameObject::Find(sr::Str(kMenuObjectName));
    if (!Alive(menu) || menu->get_transform()->get_childCount() < 1)
        return;
    menu->get_transform()->GetChild(0)->get_gameObject()->SetActive(false);
}

// --- end-of-game panels

void ResultPanel::Start()
{
    Bind(replayButton, System::Action<>::New<&ResultPanel::Replay>(this), this);
    Bind(menuButton, System::Action<>::FromLambda([] { Screens::SceneLoads::Load(7); }, this), this);
}

// Runs at each enabling. Without a match in the session it returns early and the text stays as it
// was.
void ResultPanel::OnEnable()
{
    if (Game::MatchSession::GetInstance()->game == nullptr)
        return;
    // Done before anything is shown, so whichever way the player leaves the panel, the finished
    // match has already been dropped from the store.
    ClearSavedMatch();
    const int32_t winner = Running()->Winner();
    if (winner == 0)
    {
        shownText = Localised("result_won");
        PlayResult(effectHolder, true);
    }
    else if (winner == 2)
    {
        PlayDraw(drawEffect);
        shownText = Localised("result_draw");
    }
    else
    {
        // Any winner other than 0 and 2 ends here as a loss. Win and loss share one holder and
        // differ by the flag sent to it, while a draw has its own.
        shownText = Localised("result_lost");
        PlayResult(effectHolder, false);
    }
    Screens::SetText(resultText, shownText);
}

// The match is restarted before the load is asked for, so it is already reset when scene 8 comes
// up.
void ResultPanel::Replay()
{
    Running()->Restart();
    Screens::SceneLoads::Load(8);
}

void ProgressResultPanel::Start()
{
    Bind(listButton, System::Action<>::FromLambda([] { Screens::SceneLoads::Load(3); }, this), this);
    Bind(menuButton, System::Action<>::FromLambda([] { Screens::SceneLoads::Load(7); }, this), this);
}

void ProgressResultPanel::OnEnable()
{
    if (Game::MatchSession::GetInstance()->game == nullptr)
        return;
    ClearSavedMatch();
    if (Alive(lowerObject))
    {
        S::Transform* t = lowerObject->get_transform();
        const S::Vector3 p = t->get_position();
        t->set_position(S::Vector3{p.x, p.y - 5.0f, 0.0f});
    }
    // The stored number is 1 once ScriptedModeEndPanel has completed. The first result after that
    // moves it to 2 and raises the new level flag; at 0 or 2 the block is skipped, so later
    // results do not raise it again. The winner is not read until afterwards, so a lost match
    // counts too.
    if (Game::GameModeF::GetStoredInt() == 1)
    {
        Game::GameModeF::SetStoredInt(2);
        Game::GameModeF::SetMenuUnlocked(1);
        Game::LevelProgressStore::SetNewLevelFlag(1);
    }
    // Only winner 0 is a win here: a draw, winner 2, shows the lose object and plays the lose
    // effect.
    const bool won = Running()->Winner() == 0;
    Screens::SetShownObject(loseObject, !won);
    Screens::SetShownObject(winObject, won);
    // A loss plays its own variant: the lost panel's stars are never lit as a win's.
    PlayResult(won ? winEffectHolder : loseEffectHolder, won);
}

void WinnerLabel::Start()
{
    Bind(menuButton, System::Action<>::FromLambda([] { Screens::SceneLoads::Load(7); }, this), this);
}

void WinnerLabel::OnEnable()
{
    if (Game::MatchSession::GetInstance()->game == nullptr)
        return;
    const int32_t winner = Running()->Winner();
    // Winner 0 gives "ColourA" and 1 gives "ColourB"; any other number is shown as its digits, so
    // 3 becomes "3". The text is then placed into the "result_winner" translation.
    const char* member = winner == 0 ? "ColourA" : winner == 1 ? "ColourB" : nullptr;
    const std::string value = member != nullptr ? member : std::to_string(winner);
    shownText = Screens::LocalisedWith("result_winner", sr::Str(value.c_str()));
    if (Alive(labelHolder))
        Screens::SetText(S::Typed::GetComponent<SUI::Text>(labelHolder), shownText);
}

// --- match notice and match result panel

void MatchNotice::Start()
{
    Bind(closeButton, System::Action<>::New<&MatchNotice::Close>(this), this);
}

// Needs a running match, since tokensLeft is read without a null test. The object switches itself
// on first, so the caller need not enable it.
void MatchNotice::Show()
{
    get_gameObject()->SetActive(true);
    // Shown as written: a brace in a translation is text, not a placeholder.
    shownText = Localised(Running()->tokensLeft == 0 ? "notice_no_tokens" : "notice_tokens_left");
    Screens::SetText(noticeText, shownText);
}

// The event is raised while the notice is still active. A handler that called Show at once would
// see it hidden again by the last line; KeyedPopup works in the opposite order.
void MatchNotice::Close()
{
    NoticeClosed.Raise();
    get_gameObject()->SetActive(false);
}

void MatchResultPanel::Start()
{
    Bind(button1, System::Action<>::New<&MatchResultPanel::Replay>(this), this);
    Bind(button2, System::Action<>::New<&MatchResultPanel::ToMainMenu>(this), this);
}

// Called by name or from code rather than on enabling, and needs a running match. Each outcome has
// its own presentation object, and the text is set last from the key chosen on the way.
void MatchResultPanel::ShowResult()
{
    ClearSavedMatch();
    const int32_t winner = Running()->Winner();
    const char* key = "duel_lost";
    if (winner == 0)
    {
        PlayResult(winPresentation, true);
        key = "duel_won";
    }
    else if (winner == 2)
    {
        PlayDraw(drawPresentation);
        key = "duel_draw";
    }
    else
    {
        // The loss sends true as well: with a holder of its own, the flag is not what tells it
        // from a win, as it is in ResultPanel.
        PlayResult(losePresentation, true);
        if (Alive(decoration))
        {
            // Only x is kept; the decoration goes to a fixed height whatever its y was.
            const S::Vector3 d = decoration->get_anchoredPosition3D();
            decoration->set_anchoredPosition3D(S::Vector3{d.x, -2700.0f, 0.0f});
        }
        if (Alive(resultText))
        {
            auto* rect = sr::Cast<S::RectTransform>(resultText->get_transform());
            const S::Vector3 r = rect->get_anchoredPosition3D();
            // The height is mirrored about 50, so y = 30 becomes 70 and y = 50 stays, and the next
            // line turns the text upside down.
            rect->set_anchoredPosition3D(S::Vector3{r.x, 100.0f - r.y, 0.0f});
            rect->set_localEulerAngles(S::Vector3{0.0f, 0.0f, 180.0f});
        }
    }
    shownText = Localised(key);
    Screens::SetText(resultText, shownText);
}

void MatchResultPanel::Replay()
{
    Running()->Restart();
    Screens::SceneLoads::Load(8);
}

void MatchResultPanel::ToMainMenu()
{
    Screens::SceneLoads::Load(7);
}

// --- popups of the play scene

void KeyedPopup::Start()
{
    Bind(closeButton, System::Action<>::New<&KeyedPopup::Close>(this), this);
}

// The text is looked up at each enabling rather than once in Start, so it does not depend on what
// an earlier opening showed.
void KeyedPopup::OnEnable()
{
    shownText = Localised(kKey);
    Screens::SetText(text, shownText);
}

// Hidden before the event is raised, so a handler may open the popup again at once and it stays
// open.
void KeyedPopup::Close()
{
    get_gameObject()->SetActive(false);
    Closed.Raise();
}

void PlainPopup::Start()
{
    Bind(closeButton, System::Action<>::New<&PlainPopup::Close>(this), this);
}

// Tells no one, unlike KeyedPopup: code that has to know of the closing cannot learn it from here.
void PlainPopup::Close()
{
    get_gameObject()->SetActive(false);
}

void ButtonEventRelay::Press()
{
    // Logged before the raise, so a press leaves a trace even when no one listens.
    Game::LogInfo("button relay pressed");
    Pressed.Raise();
}

void ConfirmDialog::Start()
{
    Bind(confirmButton, System::Action<>::New<&ConfirmDialog::Confirm>(this), this);
}

// Sets the text and keeps the two values for Confirm; it does not switch the object on. The number
// is not displayed, only handed back through Confirmed when the player agrees.
void ConfirmDialog::Show(int32_t number, bool isSecond)
{
    // Shown as written: a translation with "{0}" is text, never a format that can fail.
    shownText = Localised(isSecond ? "confirm_second" : "confirm_first");
    Screens::SetText(text, shownText);
    value = number;
    flag = isSecond;
}

// With no listener the dialog stays open and nothing happens. Otherwise the listeners get the
// values of the last Show, and the dialog is hidden after they return.
void ConfirmDialog::Confirm()
{
    if (!Confirmed.HasHandlers())
        return;
    Confirmed.Raise(value, flag);
    get_gameObject()->SetActive(false);
}

void ScriptedModeEndPanel::Start()
{
    Bind(firstButton, System::Action<>::FromLambda([] { Screens::SceneLoads::Load(3); }, this), this);
    Bind(secondButton, System::Action<>::FromLambda([] { Screens::SceneLoads::Load(7); }, this), this);
}

void ScriptedModeEndPanel::OnEnable()
{
    Complete();
}

// Can run more than once: a second call finds the stored number at 1 or above and does not raise
// the new level flag again, while the menu unlock and the celebration are simply repeated.
void ScriptedModeEndPanel::Complete()
{
    if (Game::GameModeF::GetStoredInt() == 0)
    {
        Game::GameModeF::SetStoredInt(1);
        Game::LevelProgressStore::SetNewLevelFlag(1);
    }
    // The menu opens with the completion itself: a window closed on this panel
    // never reaches the result that would unlock it.
    Game::GameModeF::SetMenuUnlocked(1);
    PlayResult(celebration, true);
}

void ScriptedModeResetPanel::Start()
{
    shownText = Localised("reset_question");
    Screens::SetText(text, shownText);
    Bind(resetButton, System::Action<>::New<&ScriptedModeResetPanel::Reset>(this), this);
    Bind(cancelButton, System::Action<>::New<&ScriptedModeResetPanel::Close>(this), this);
    Bind(okButton, System::Action<>::New<&ScriptedModeResetPanel::Close>(this), this);
    if (Alive(okButton))
        okButton->get_gameObject()->SetActive(false);
}

void ScriptedModeResetPanel::OnEnable()
{
    Open();
}

// Shared by Reset and by Open, which comes here directly when the stored number is 0. The
// question's two buttons give way to the single OK button; a button that is missing is passed
// over.
void ScriptedModeResetPanel::ShowDone()
{
    shownText = Localised("reset_done");
    Screens::SetText(text, shownText);
    for (SUI::Button* b : {resetButton, cancelButton})
        if (Alive(b))
            b->get_gameObject()->SetActive(false);
    if (Alive(okButton))
        okButton->get_gameObject()->SetActive(true);
}

void ScriptedModeResetPanel::Open()
{
    Screens::SetShownObject(panel, true);
    if (Game::GameModeF::GetStoredInt() == 0)
        ShowDone();
}

// Puts the stored number back to 0, the value from which ScriptedModeEndPanel can move it to 1 and
// raise the new level flag again. The panel stays open on the done text until it is closed.
void ScriptedModeResetPanel::Reset()
{
    Game::LevelProgressStore::Reset();
    Game::GameModeF::SetStoredInt(0);
    ShowDone();
}

// Both the inner panel and this object are switched off. That is why Open, run on enabling, has to
// show the panel again: enabling the object alone would leave it hidden.
void ScriptedModeResetPanel::Close()
{
    Screens::SetShownObject(panel, false);
    get_gameObject()->SetActive(false);
}

// Members are registered under string names, so renaming one in C++ leaves its string to be looked
// after separately. The names Start, OnEnable and Update are the ones the engine calls by itself.
void RegisterEndPanels(sr::Image* image)
{
    using S::MonoBehaviour;
    sr::DefineClass<QuitDialog, MonoBehaviour>(image, "", "QuitDialog")
        .Field("panel", &QuitDialog::panel)
        .Field("quitButton", &QuitDialog::quitButton)
        .Field("cancelButton", &QuitDialog::cancelButton)
        .Method<&QuitDialog::OnEnable>("OnEnable")
        .Method<&QuitDialog::Start>("Start")
        .Method<&QuitDialog::Update>("Update")
        .Method<&QuitDialog::Close>("Close")
        .Method<&QuitDialog::Quit>("Quit");
    // Only Start is registered as a method: it binds LeaveMatch and CloseMenu through delegates,
    // and Ask is for callers in C++.
    sr::DefineClass<LeaveMatchMenu, MonoBehaviour>(image, "", "LeaveMatchMenu")
        .Field("leaveButton", &LeaveMatchMenu::leaveButton)
        .Field("closeButton", &LeaveMatchMenu::closeButton)
        .Field("questionText", &LeaveMatchMenu::questionText)
        .Field("confirmLabel", &LeaveMatchMenu::confirmLabel)
        .Field("pending", &LeaveMatchMenu::pending)
        .Method<&LeaveMatchMenu::Start>("Start");
    sr::DefineClass<ResultPanel, MonoBehaviour>(image, "", "ResultPanel")
        .Field("replayButton", &ResultPanel::replayButton)
        .Field("menuButton", &ResultPanel::menuButton)
        .Field("resultText", &ResultPanel::resultText)
        .Field("effectHolder", &ResultPanel::effectHolder)
        .Field("drawEffect", &ResultPanel::drawEffect)
        .Field("shownText", &ResultPanel::shownText)
        .Method<&ResultPanel::Start>("Start")
        .Method<&ResultPanel::OnEnable>("OnEnable");
    sr::DefineClass<ProgressResultPanel, MonoBehaviour>(image, "", "ProgressResultPanel")
        .Field("listButton", &ProgressResultPanel::listButton)
        .Field("menuButton", &ProgressResultPanel::menuButton)
        .Field("winObject", &ProgressResultPanel::winObject)
        .Field("loseObject", &ProgressResultPanel::loseObject)
        .Field("lowerObject", &ProgressResultPanel::lowerObject)
        .Field("winEffectHolder", &ProgressResultPanel::winEffectHolder)
        .Field("loseEffectHolder", &ProgressResultPanel::loseEffectHolder)
        .Method<&ProgressResultPanel::Start>("Start")
        .Method<&ProgressResultPanel::OnEnable>("OnEnable");
    sr::DefineClass<WinnerLabel, MonoBehaviour>(image, "", "WinnerLabel")
        .Field("menuButton", &WinnerLabel::menuButton)
        .Field("labelHolder", &WinnerLabel::labelHolder)
        .Field("shownText", &WinnerLabel::shownText)
        .Method<&WinnerLabel::Start>("Start")
        .Method<&WinnerLabel::OnEnable>("OnEnable");
    sr::DefineClass<MatchNotice, MonoBehaviour>(image, "", "MatchNotice")
        .Field("closeButton", &MatchNotice::closeButton)
        .Field("noticeText", &MatchNotice::noticeText)
        .Field("shownText", &MatchNotice::shownText)
        .Method<&MatchNotice::AddNoticeClosedHandler>("AddNoticeClosedHandler", {"handler"})
        .Method<&MatchNotice::RemoveNoticeClosedHandler>("RemoveNoticeClosedHandler", {"handler"})
        .Method<&MatchNotice::Start>("Start")
        .Method<&MatchNotice::Show>("Show")
        .Method<&MatchNotice::Close>("Close");
    sr::DefineClass<MatchResultPanel, MonoBehaviour>(image, "", "MatchResultPanel")
        .Field("button1", &MatchResultPanel::button1)
        .Field("button2", &MatchResultPanel::button2)
        .Field("decoration", &MatchResultPanel::decoration)
        .Field("resultText", &MatchResultPanel::resultText)
        .Field("winPresentation", &MatchResultPanel::winPresentation)
        .Field("losePresentation", &MatchResultPanel::losePresentation)
        .Field("drawPresentation", &MatchResultPanel::drawPresentation)
        .Field("shownText", &MatchResultPanel::shownText)
        .Method<&MatchResultPanel::Start>("Start")
        .Method<&MatchResultPanel::ShowResult>("ShowResult")
        .Method<&MatchResultPanel::Replay>("Replay")
        .Method<&MatchResultPanel::ToMainMenu>("ToMainMenu");
    sr::DefineClass<KeyedPopup, MonoBehaviour>(image, "", "KeyedPopup")
        .Field("closeButton", &KeyedPopup::closeButton)
        .Field("text", &KeyedPopup::text)
        .Field("shownText", &KeyedPopup::shownText)
        .Method<&KeyedPopup::Start>("Start")
        .Method<&KeyedPopup::OnEnable>("OnEnable")
        .Method<&KeyedPopup::Close>("Close");
    sr::DefineClass<PlainPopup, MonoBehaviour>(image, "", "PlainPopup")
        .Field("closeButton", &PlainPopup::closeButton)
        .Method<&PlainPopup::Start>("Start")
        .Method<&PlainPopup::Close>("Close");
    sr::DefineClass<ButtonEventRelay, MonoBehaviour>(image, "", "ButtonEventRelay").Method<&ButtonEventRelay::Press>("Press");
    // Show is left out of the list, so it can be reached from C++ but not by name through this
    // registration.
    sr::DefineClass<ConfirmDialog, MonoBehaviour>(image, "", "ConfirmDialog")
        .Field("confirmButton", &ConfirmDialog::confirmButton)
        .Field("text", &ConfirmDialog::text)
        .Field("value", &ConfirmDialog::value)
        .Field("flag", &ConfirmDialog::flag)
        .Field("shownText", &ConfirmDialog::shownText)
        .Method<&ConfirmDialog::Start>("Start")
        .Method<&ConfirmDialog::Confirm>("Confirm");
    sr::DefineClass<ScriptedModeEndPanel, MonoBehaviour>(image, "", "ScriptedModeEndPanel")
        .Field("firstButton", &ScriptedModeEndPanel::firstButton)
        .Field("secondButton", &ScriptedModeEndPanel::secondButton)
        .Field("celebration", &ScriptedModeEndPanel::celebration)
        .Method<&ScriptedModeEndPanel::Start>("Start")
        .Method<&ScriptedModeEndPanel::OnEnable>("OnEnable");
    sr::DefineClass<ScriptedModeResetPanel, MonoBehaviour>(image, "", "ScriptedModeResetPanel")
        .Field("resetButton", &ScriptedModeResetPanel::resetButton)
        .Field("cancelButton", &ScriptedModeResetPanel::cancelButton)
        .Field("okButton", &ScriptedModeResetPanel::okButton)
        .Field("text", &ScriptedModeResetPanel::text)
        .Field("panel", &ScriptedModeResetPanel::panel)
        .Field("shownText", &ScriptedModeResetPanel::shownText)
        .Method<&ScriptedModeResetPanel::Start>("Start")
        .Method<&ScriptedModeResetPanel::OnEnable>("OnEnable");
}
