/*
 * Runs the menu scene from its set-up to the hand-over to the next scene. Start prepares the
 * objects, fills in the scene links, binds the buttons and sets their availability before the
 * entrance plays. A press then either starts a match in the shared match session and loads a
 * scene, or first plays an exit whose end triggers the load. The motion is made of independent
 * tweens that are matched only by their delays and durations, so changing one time can mean
 * changing others. The computer panel is a separate component with its own start guard.
 */
#include "Game/Screens/MainMenu.h"

#include "Game/EngineServices.h"
#include "Game/GameCommon.h"
#include "Game/GameMode.h"
#include "Game/OptionsMenu.h"
#include "Game/Screens/EndPanels.h"
#include "Game/Screens/ExtrasMenu.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/MenuButtonState.h"
#include "Game/Screens/SceneLoads.h"
#include "Game/Screens/SceneNames.h"
#include "Game/Screens/ScreenMotion.h"
#include "Game/Screens/ScreenPrefs.h"
#include "Game/Screens/SlidingPanels.h"
#include "Game/Services/LocalizationManager.h"
#include "Game/SetupModes.h"
#include "Game/StandardModes.h"
#include "Game/Stores.h"
#include "Game/TutorialMode.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Core/Graphic.h"
#include "ScriptAPI/AudioModule/Audio.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/InputLegacyModule/Input.h"

namespace S = SedgeEngine;
using S::UI::Button;
using Screens::Bind;
using Screens::Exists;

namespace
{
using Click = S::Events::EventAction<>;

// The mode buttons need a MenuButtonState on their own game object; availability goes through it
// rather than through the button's input flag.
MenuButtonState* StateOf(Button* button)
{
    return &*sr::Ref<MenuButtonState>(S::Typed::GetComponent<MenuButtonState>(sr::Ref<Button>(button)->get_gameObject()));
}

void SetAvailable(Button* button, bool available)
{
    if (available)
        StateOf(button)->Enable();
    else
        StateOf(button)->Disable();
}

bool ActiveObject(S::Component* component)
{
    return sr::Ref<S::Component>(component)->get_gameObject()->get_activeSelf();
}

S::GameObject* InstantiatePrefab(const char* path)
{
    auto* prefab = S::Resources::Load<S::GameObject>(sr::Str(path));
    return S::Typed::Instantiate(prefab);
}

// The mode a saved match of this class resumes as (the class's own parameter), or null.
Game::MatchSettings* ResumeSettingsFor(Game::GameMode* saved)
{
    using namespace Game;
    if (saved == nullptr)
        return nullptr;
    if (sr::As<GameModeD>(saved) != nullptr)
        return sr::New<MatchSettings>(kModeTwoPlayers);
    // Difficulty and level row are carried over because the new match is created from these
    // settings before the saved state is copied in: a saved computer match of difficulty 2 gives
    // kModeComputer with 2.
    if (auto* computer = sr::As<GameModeC>(saved))
        return sr::New<MatchSettings>(kModeComputer, computer->difficulty);
    if (auto* level = sr::As<GameModeB>(saved))
        return sr::New<MatchSettings>(kModeLevel, level->levelRow);
    if (sr::As<GameModeA>(saved) != nullptr)
        return sr::New<MatchSettings>(kModeFixedSetup);
    if (sr::As<GameModeF>(saved) != nullptr)
        return sr::New<MatchSettings>(kModeTutorial);
    return nullptr;
}
}

// Availability is set before the entrance, so the buttons slide in already showing whether they
// can be used. The computer panel and the quit dialog start inactive; Update and ShowPanel rely on
// their active flags from here on.
void MainMenuController::Start()
{
    sr::Ref<S::Component>(hiddenObject)->get_gameObject()->SetActive(false);
    sr::Ref<PopupDialog>(S::Typed::GetComponent<PopupDialog>(sr::Ref<S::Component>(popupHolder)))->HideImmediate();
    sr::Ref<MessageDialog>(S::Typed::GetComponent<MessageDialog>(sr::Ref<S::Component>(messageHolder)))->ResetImmediate();
    // The localisation manager on that object loads the table of the language.
    // The scene's own manager gives way to the boot scene's, which then loads the table.
    LocalizationManager* manager = nullptr;
    if (S::Object::op_Implicit(localizationObject))
        manager = S::Typed::GetComponent<LocalizationManager>(localizationObject);
    if (!S::Object::op_Implicit(manager))
        manager = LocalizationManager::Live();
    // With no manager in the scene and none live, the menu carries on without loading a table.
    if (manager != nullptr)
        manager->Load(Game::OptionsMenu::GetLanguage());
    options = Game::OptionsStore::Load();
    Screens::ApplyMusicSetting();
    S::Application::set_targetFrameRate(30);
    ScreenFader::Ensure();
    sr::Ref<S::Component>(computerPanel)->get_gameObject()->SetActive(false);
    sr::Ref<S::Component>(quitDialog)->get_gameObject()->SetActive(false);
    AssignSceneLinks();
    BindButtons();
    ApplyAvailability();
    PlayIntro();
}

// Clears only the flag that Update reads for the back key; buttons that were locked stay as they
// are.
void MainMenuController::OnEnable()
{
    Game::LogInfo("Main menu enabled");
    inputLocked = false;
}

// Acts on the release of the back key, not on the press. The quit dialog is asked first, because a
// release that has just closed it leaves it inactive, and the active check further down would then
// open it again.
void MainMenuController::Update()
{
    QuitDialog* dialog = Exists(quitDialog) ? S::Typed::GetComponent<QuitDialog>(quitDialog->get_gameObject()) : nullptr;
    if (!Screens::BackKeyReleased())
    {
        // A frame without a release ends the dialog's claim, so that the next release counts as a
        // new one.
        if (dialog != nullptr)
            dialog->ForgetRelease();
        return;
    }
    // The dialog closed itself on this release: it is not opened again by it.
    if (dialog != nullptr && dialog->ClosedOnThisRelease())
    {
        dialog->ForgetRelease();
        return;
    }
    if (inputLocked)
        return;
    Game::LogInfo("Main menu: back key");
    if (ActiveObject(quitDialog) || ActiveObject(computerPanel))
        return;
    // OpenPopup keeps no reference to what it creates, so the popup is looked up by its instance
    // name. While it is active, the back key does not bring up the quit dialog over it.
    if (S::GameObject* popup = S::GameObject::Find(sr::Str(Screens::kPopupInstanceName)); popup != nullptr && popup->get_activeSelf())
        return;
    quitDialog->get_gameObject()->SetActive(true);
}

// The index must be 0 to 4 and is not checked. The order here has to match kButtonY, since
// SlideButtons uses one index for the button, its height and its delay.
Button* MainMenuController::ModeButton(int index)
{
    Button* const buttons[5] = {modeButton1, modeButton2, modeButton3, modeButton4, modeButton5};
    return buttons[index];
}

// Each button in the table needs a SceneLink on its own object. The handlers in BindButtons read
// back the links of modeButton4, modeButton5, iconButton2 and iconButton3; resuming and the zoom
// name their scenes directly.
void MainMenuController::AssignSceneLinks()
{
    const std::pair<Button*, int32_t> links[] = {{modeButton1, SceneNames::kPlay}, {modeButton2, 0}, {modeButton3, SceneNames::kSetupList},
        {modeButton4, SceneNames::kLobby}, {modeButton5, SceneNames::kPlay}, {iconButton1, 4}, {iconButton2, SceneNames::kExtras},
        {iconButton3, SceneNames::kWebPage}};
    for (const auto& [button, entry] : links)
    {
        auto* link = S::Typed::GetComponent<SceneLink>(sr::Ref<Button>(button)->get_gameObject());
        sr::Ref<SceneLink>(link)->set_sceneName(SceneNames::Get(entry));
    }
}

// Read at the moment of loading, so a link changed after Start still takes effect.
System::String* MainMenuController::LinkedScene(Button* button)
{
    return sr::Ref<SceneLink>(S::Typed::GetComponent<SceneLink>(sr::Ref<Button>(button)->get_gameObject()))->get_sceneName();
}

void MainMenuController::BindButtons()
{
    Bind(modeButton1, Click::FromLambda([this] { ResumeSavedMatch(); }, this));
    Bind(modeButton2, Click::FromLambda([this] { ShowPanel(computerPanel); }, this));
    Bind(modeButton3, Click::FromLambda([this] { PlayZoomTransition(); }, this));
    // The online mode leaves with the exit motion: the preference is reset and the scene loaded in
    // the callback, once the buttons are out. StartModeAndLoad starts no match for this mode, it
    // only loads the linked scene.
    Bind(modeButton4, Click::FromLambda([this] {
        HideMenuThen(System::Action<>::FromLambda([this] {
            Game::Engine().SetInt(Screens::kLobbySlideKey, 0);
            StartModeAndLoad(LinkedScene(modeButton4), sr::New<Game::MatchSettings>(Game::kModeOnline));
        }));
    }, this));
    // No exit motion here: the press locks the menu, starts the two-player match and loads at
    // once.
    Bind(modeButton5, Click::FromLambda([this] { StartModeAndLoad(LinkedScene(modeButton5), sr::New<Game::MatchSettings>(Game::kModeTwoPlayers)); }, this));
    Bind(iconButton1, Click::FromLambda([this] { OpenPopup(); }, this));
    Bind(iconButton2, Click::FromLambda([this] {
        HideMenuThen(System::Action<>::FromLambda([this] {
            Game::Engine().SetInt(Screens::kReturnToLobbyKey, 0);
            Screens::SceneLoads::LoadByName(LinkedScene(iconButton2), false);
        }));
    }, this));
    Bind(iconButton3, Click::FromLambda([this] { OnOnlineCheckPressed(); }, this));
}

void MainMenuController::ApplyAvailability()
{
    Game::GameMode* saved = Game::SavedMatchStore::Load();
    // Once the menu is unlocked, resuming depends only on there being a save, and the other four
    // modes are open.
    if (Game::GameModeF::GetMenuUnlocked() != 0)
    {
        SetAvailable(modeButton1, saved != nullptr);
        for (Button* button : {modeButton3, modeButton2, modeButton4, modeButton5})
            SetAvailable(button, true);
        return;
    }
    // Before the unlock only a saved GameModeF or GameModeA may be resumed, and modeButton3 is the
    // one mode that is always open. A saved computer match, for example, leaves modeButton1
    // disabled.
    const bool resumable = sr::As<Game::GameModeF>(saved) != nullptr || sr::As<Game::GameModeA>(saved) != nullptr;
    SetAvailable(modeButton1, resumable);
    SetAvailable(modeButton3, true);
    for (Button* button : {modeButton2, modeButton4, modeButton5})
        SetAvailable(button, false);
}

// Takes the mode buttons through their MenuButtonState, so undoing it needs ApplyAvailability for
// them and the input flag for the icons, as UnlockAfterFailedResume does. The flag set at the end
// also stops the back key.
void MainMenuController::LockAndDimButtons()
{
    for (int i = 0; i < 5; ++i)
        SetAvailable(ModeButton(i), false);
    for (Button* button : {iconButton1, iconButton2, iconButton3})
        sr::Ref<Button>(button)->set_acceptsInput(false);
    inputLocked = true;
}

// Stops input without touching MenuButtonState, so each button keeps its present look while
// HideMenuThen slides it out.
void MainMenuController::LockButtons()
{
    for (int i = 0; i < 5; ++i)
        sr::Ref<Button>(ModeButton(i))->set_acceptsInput(false);
    for (Button* button : {iconButton1, iconButton2, iconButton3})
        sr::Ref<Button>(button)->set_acceptsInput(false);
    inputLocked = true;
}

// Online and level settings skip the whole block: they neither lock the menu nor start a match
// here. For the other modes the session is reset before StartMatch, so that the reset cannot fall
// on the new match, and the match is running before the load is requested.
void MainMenuController::StartModeAndLoad(System::String* sceneName, Game::MatchSettings* settings)
{
    const int32_t mode = sr::Ref<Game::MatchSettings>(settings)->mode;
    if (mode != Game::kModeOnline && mode != Game::kModeLevel)
    {
        LockAndDimButtons();
        Game::MatchSession::GetInstance();
        Game::MatchSession::Reset();
        Game::MatchSession::GetInstance()->StartMatch(settings);
    }
    Screens::SceneLoads::LoadByName(sceneName, true);
}

// Resuming starts a fresh match of the saved mode and then copies the saved state over it, so
// CopyFrom has to follow StartMatch. The menu is locked before the save is read, which is why the
// failure path has to unlock it again.
void MainMenuController::ResumeSavedMatch()
{
    LockAndDimButtons();
    Game::GameMode* saved = Game::SavedMatchStore::Load();
    Game::MatchSettings* settings = ResumeSettingsFor(saved);
    if (settings == nullptr)
    {
        // Nothing this menu can resume (gone, or of a mode it does not know):
        // give the menu back and say so, rather than leave it locked.
        UnlockAfterFailedResume();
        return;
    }
    Game::MatchSession::GetInstance();
    Game::MatchSession::Reset();
    Game::GameMode* running = Game::MatchSession::GetInstance()->StartMatch(settings);
    sr::Ref<Game::GameMode>(running)->CopyFrom(saved);
    Game::MatchSession::GetInstance()->resumedFromSave = true;
    // A resumed tutorial goes to its own scene; the other modes share the play scene.
    Screens::SceneLoads::LoadAsync(settings->mode == Game::kModeTutorial ? SceneNames::kTable : SceneNames::kPlay);
}

// ApplyAvailability works the mode buttons out afresh from the save, but it leaves the icon
// buttons alone, so their input is turned back on separately.
void MainMenuController::UnlockAfterFailedResume()
{
    Game::LogError("Main menu: the saved match cannot be resumed");
    inputLocked = false;
    ApplyAvailability();
    for (Button* button : {iconButton1, iconButton2, iconButton3})
        sr::Ref<Button>(button)->set_acceptsInput(true);
    auto* dialog = S::Typed::GetComponent<MessageDialog>(sr::Ref<S::Component>(messageHolder));
    sr::Ref<MessageDialog>(dialog)->ShowText(LocalizationManager::Get(sr::Str(Screens::kResumeFailedKey)),
                                             LocalizationManager::Get(sr::Str(Screens::kOkKey)), nullptr);
}

// Nothing is locked before the check, so after the message the menu can be used again without any
// unlocking.
void MainMenuController::OnOnlineCheckPressed()
{
    if (S::Application::get_internetReachability() == S::NetworkReachability::NotReachable)
    {
        Game::LogInfo("Main menu: no network for the web page");
        auto* dialog = S::Typed::GetComponent<MessageDialog>(sr::Ref<S::Component>(messageHolder));
        sr::Ref<MessageDialog>(dialog)->ShowText(LocalizationManager::Get(sr::Str(Screens::kNoNetworkKey)),
                                                 LocalizationManager::Get(sr::Str(Screens::kOkKey)), nullptr);
        return;
    }
    Screens::SceneLoads::LoadByName(LinkedScene(iconButton3), false);
}

void MainMenuController::OpenPopup()
{
    InstantiatePrefab(Screens::kPopupPrefab);
}

// --- motion

void MainMenuController::PlayIntro()
{
    using namespace LeanTweenEase;
    // The entrance does not lock anything: buttons can be pressed while they are still sliding.
    Screens::FadeWhite(titleGraphic, 0.0f, 1.0f, fadeDuration, easeInCubic);
    SlideButtonsIn();
    Screens::FadeWhite(subtitleGraphic, 0.0f, 1.0f, fadeDuration, easeInBack);
    Screens::FadeImage(iconButton1, 0.0f, 1.0f, fadeDuration, easeInBack);
    Screens::FadeImage(iconButton2, 0.0f, 1.0f, fadeDuration, easeInBack);
    Screens::FadeImage(iconButton3, 0.0f, 1.0f, fadeDuration, easeInCubic);
}

void MainMenuController::SlideButtons(bool in)
{
    for (int i = 0; i < 5; ++i)
    {
        Button* button = ModeButton(i);
        if (!Exists(button))
            continue;
        const float y = kButtonY[i];
        Screens::ValueTween(kSlideFrom, kSlideTo, kSlideTime, [button, y, in](float v) {
            if (Exists(button))
                Screens::SetAnchored(button, in ? kSlideTo - v : v, y);
        })
            ->setDelay(static_cast<float>(i) * kSlideStep)
            ->setEase(in ? LeanTweenEase::easeInOutBack : LeanTweenEase::easeInBack);
    }
}

void MainMenuController::SlideButtonsIn()
{
    SlideButtons(true);
}

void MainMenuController::SlideButtonsOut()
{
    SlideButtons(false);
}

// The callback must come after the last button has left: that is at 0.4 + 0.8 = 1.2 s, and
// kHideWait is 1.25 s. A longer slide, a larger step or another button needs a longer wait.
void MainMenuController::HideMenuThen(System::Action<>* callback)
{
    using namespace LeanTweenEase;
    Screens::FadeWhite(titleGraphic, 1.0f, 0.0f, fadeDuration, easeInCubic);
    LockButtons();
    SlideButtonsOut();
    Screens::FadeWhite(subtitleGraphic, 1.0f, 0.0f, fadeDuration, easeInBack);
    Screens::FadeImage(iconButton1, 1.0f, 0.0f, fadeDuration, easeInBack);
    Screens::FadeImage(iconButton2, 1.0f, 0.0f, fadeDuration, easeInBack);
    // Held at 0 for the fade's length: this icon leaves at once.
    Screens::FadeImage(iconButton3, 0.0f, 0.0f, fadeDuration, easeInCubic);
    LeanTween::delayedCall(kHideWait, System::Action<>::FromLambda([] {}))->setOnComplete(callback);
}

// The panel's child 1 is the part that slides. It is put at 2040 before the object is activated,
// because an earlier Close left it at -2040 and it would otherwise show up on the wrong side.
void MainMenuController::ShowPanel(S::Component* panel)
{
    S::Transform* slide = sr::Ref<S::Component>(panel)->get_transform()->GetChild(1);
    Screens::SetAnchored(slide, kPanelStart, 0.0f);
    panel->get_gameObject()->SetActive(true);
    Screens::ValueTween(kPanelStart, 0.0f, 0.5f, [slide](float x) {
        if (Exists(slide))
            Screens::SetAnchored(slide, x, 0.0f);
    })->setEase(LeanTweenEase::easeOutBack);
}

// A fixed timeline measured from the press: the buttons are gone by 1.2 s, the camera moves and
// zooms from 2.0 to 3.4 s, the zoom graphic comes up from 3.0 s, and the set-up list is loaded at
// 3.4 s. No step waits for another, so the delays have to be changed together.
void MainMenuController::PlayZoomTransition()
{
    using namespace LeanTweenEase;
    LockAndDimButtons();
    Game::LevelProgressStore::SetNewLevelFlag(0);
    S::Camera* camera = S::Camera::get_main();
    S::GameObject* cameraObject = sr::Ref<S::Camera>(camera)->get_gameObject();
    // The camera effect is found by class name at run time; if the class or its component is
    // absent, the transition runs without it.
    if (sr::Class* effect = sr::FindClass("", Screens::kCameraEffectClass))
        if (auto* behaviour = sr::As<S::Behaviour>(cameraObject->GetComponent(sr::TypeObjectOf(effect))))
            behaviour->set_enabled(true);
    Screens::FadeWhite(titleGraphic, 1.0f, 0.0f, kZoomFade, easeInCubic);
    Screens::FadeWhite(subtitleGraphic, 1.0f, 0.0f, kZoomFade, easeInCubic);
    SlideButtonsOut();
    Screens::FadeImage(iconButton1, 1.0f, 0.0f, kZoomFade, easeInBack);
    Screens::FadeImage(iconButton2, 1.0f, 0.0f, kZoomFade, easeInBack);
    Screens::FadeImage(iconButton3, 1.0f, 0.0f, kZoomFade, easeInCubic);
    // Both layers of the fader, its first child and that child's own first child, fade out over
    // one second. The fader is looked up again at the end rather than captured, since it may have
    // gone by then.
    if (S::GameObject* fader = ScreenFader::Find())
    {
        S::Transform* outer = fader->get_transform()->GetChild(0);
        S::GameObject* first = outer->get_gameObject();
        S::GameObject* second = outer->GetChild(0)->get_gameObject();
        Screens::ValueTween(1.0f, 0.0f, 1.0f, [first, second](float a) {
            for (S::GameObject* part : {first, second})
                if (Exists(part))
                    if (auto* graphic = S::Typed::GetComponent<S::UI::Graphic>(part))
                        Screens::SetWhite(graphic, a);
        })->setOnComplete(System::Action<>::FromLambda([] {
            if (S::GameObject* gone = ScreenFader::Find())
                S::Object::Destroy(gone);
        }));
    }
    // The target of 5 makes the graphic opaque early: with easeInQuad the alpha passes 1 after
    // about 0.18 s, near 3.18 s on the timeline, well before the load at 3.4 s.
    Screens::ValueTween(0.0f, 5.0f, 0.4f, [this](float a) { SetZoomGraphicAlpha(a); })->setDelay(3.0f)->setEase(easeInQuad);
    // This tween's value is not used; it only serves as a timer, with 3.3 s of delay and 0.1 s of
    // running time.
    LeanTween::value(0.0f, 1.0f, 0.1f)->setDelay(3.3f)->setOnComplete(System::Action<>::FromLambda([] { Screens::SceneLoads::LoadAsync(SceneNames::kSetupList); }));
    LeanTween::value(cameraObject, 23.75307f, 10.0f, 1.4f)
        ->setDelay(2.0f)
        ->setOnUpdate(System::Action<float>::FromLambda([camera](float size) {
            if (Exists(camera))
                camera->set_orthographicSize(size);
        }));
    LeanTween::move(cameraObject, S::Vector3{6.4f, -4.86f, 0.0f}, 1.4f)->setDelay(2.0f);
}

void MainMenuController::SetZoomGraphicAlpha(float alpha)
{
    Screens::SetWhite(S::Typed::GetComponent<S::UI::Graphic>(sr::Ref<S::GameObject>(zoomGraphic)), alpha);
}

// --- the computer panel

void ComputerPanel::Start()
{
    BindButtons();
}

void ComputerPanel::BindButtons()
{
    Bind(difficulty0Button, Click::FromLambda([this] { StartComputerMatch(0); }, this));
    Bind(difficulty1Button, Click::FromLambda([this] { StartComputerMatch(1); }, this));
    Bind(difficulty2Button, Click::FromLambda([this] { StartComputerMatch(2); }, this));
    Bind(closeButton, Click::FromLambda([this] { Close(); }, this));
}

// This reacts to the key going down, whereas the menu reacts to the release; the menu ignores that
// release as long as the panel is still active.
void ComputerPanel::Update()
{
    if (S::Input::GetKeyDown(sr::Str(kBackKeyName)) && get_gameObject()->get_activeSelf())
        Close();
}

void ComputerPanel::Close()
{
    // Once a level is pressed the panel stays until its scene goes.
    if (matchStarting)
        return;
    // Leaves on the side opposite to the one it came in from, moving from 0 to -2040. The object
    // is deactivated only when the slide ends, so until then the menu still counts the panel as
    // open.
    Screens::ValueTween(0.0f, -2040.0f, 0.5f, [this](float x) {
        if (Exists(panel))
            Screens::SetAnchored(panel->get_transform()->GetChild(1), x, 0.0f);
    })
        ->setEase(LeanTweenEase::easeInBack)
        ->setOnComplete(System::Action<>::FromLambda([this] {
            if (Exists(panel))
                panel->get_gameObject()->SetActive(false);
        }));
}

void ComputerPanel::StartComputerMatch(int32_t difficulty)
{
    // A second press before the play scene is up would start a second match and load.
    if (matchStarting)
        return;
    // Set before anything is created or loaded, so that a second press and Close both return early
    // from here on. It is not cleared again in this class.
    matchStarting = true;
    for (Button* button : {difficulty0Button, difficulty1Button, difficulty2Button, closeButton})
        if (Exists(button))
            button->set_acceptsInput(false);
    // The transition is only a picture: a build without its prefab still starts the match.
    if (auto* prefab = S::Resources::Load<S::GameObject>(sr::Str(Screens::kMatchTransitionPrefab)))
        S::Typed::Instantiate(prefab);
    // The match is started before the load is requested, so the session already holds it when the
    // play scene comes up.
    Game::MatchSession::GetInstance()->StartMatch(sr::New<Game::MatchSettings>(Game::kModeComputer, difficulty));
    Screens::SceneLoads::LoadAsync(SceneNames::kPlay);
}

// Fields and methods are registered under string names, so renaming a C++ member does not change
// the name the runtime sees. The panel's matchStarting is left out and stays plain C++ state.
void RegisterMainMenu(sr::Image* image)
{
    using S::MonoBehaviour;
    sr::DefineClass<SceneLink, MonoBehaviour>(image, "", "SceneLink")
        .Field("sceneName", &SceneLink::sceneName)
        .Method<&SceneLink::get_sceneName>("get_sceneName")
        .Method<&SceneLink::set_sceneName>("set_sceneName", {"value"});
    using M = MainMenuController;
    sr::DefineClass<M, MonoBehaviour>(image, "", "MainMenuController")
        .Field("computerPanel", &M::computerPanel)
        .Field("quitDialog", &M::quitDialog)
        .Field("modeButton1", &M::modeButton1)
        .Field("modeButton2", &M::modeButton2)
        .Field("modeButton3", &M::modeButton3)
        .Field("modeButton4", &M::modeButton4)
        .Field("modeButton5", &M::modeButton5)
        .Field("iconButton1", &M::iconButton1)
        .Field("iconButton2", &M::iconButton2)
        .Field("iconButton3", &M::iconButton3)
        .Field("options", &M::options, sr::kFieldPrivate)
        .Field("titleGraphic", &M::titleGraphic)
        .Field("subtitleGraphic", &M::subtitleGraphic)
        .Field("localizationObject", &M::localizationObject)
        .Field("zoomGraphic", &M::zoomGraphic)
        .Field("hiddenObject", &M::hiddenObject)
        .Field("popupHolder", &M::popupHolder)
        .Field("messageHolder", &M::messageHolder)
        .Field("inputLocked", &M::inputLocked, sr::kFieldPrivate)
        .Field("fadeDuration", &M::fadeDuration)
        .Method<&M::Start>("Start")
        .Method<&M::OnEnable>("OnEnable")
        .Method<&M::Update>("Update")
        .Method<&M::SetZoomGraphicAlpha>("SetZoomGraphicAlpha", {"alpha"});
    using C = ComputerPanel;
    sr::DefineClass<C, MonoBehaviour>(image, "", "ComputerPanel")
        .Field("difficulty0Button", &C::difficulty0Button)
        .Field("difficulty1Button", &C::difficulty1Button)
        .Field("difficulty2Button", &C::difficulty2Button)
        .Field("closeButton", &C::closeButton)
        .Field("panel", &C::panel)
        .Method<&C::Start>("Start")
        .Method<&C::Update>("Update")
        .Method<&C::Close>("Close");
}
