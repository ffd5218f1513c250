/*
 * Runs the extras screen: a sliding column of buttons, three text pages that lie over it, a web
 * link and the ways out. Start hides the pages, binds the buttons and plays the entrance; from
 * then on the close button's active flag is the record of whether a page is open, and Update reads
 * it to decide what the back key does. OpenPage and ClosePage switch between the column and a
 * page, while the exits cover the screen through the fader and load a scene. The fader is shared
 * by object name rather than by pointer, so it must have been made before a fade can show.
 */
#include "Game/Screens/ExtrasMenu.h"

#include "Game/EngineServices.h"
#include "Game/GameCommon.h"
#include "Game/OptionsMenu.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/SceneLoads.h"
#include "Game/Screens/SceneNames.h"
#include "Game/Screens/ScreenMotion.h"
#include "Game/Screens/ScreenPrefs.h"
#include "Game/Services/LocalizationManager.h"
#include "Game/Stores.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Controls/Slider.h"
#include "Packages/UI/Core/Graphic.h"
#include "ScriptAPI/AudioModule/Audio.h"
#include "ScriptAPI/CoreModule/Application.h"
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

// Writes back the graphic's present red, green and blue with a new alpha, so a tinted title keeps
// its tint while it fades.
void SetAlphaKeepingColour(S::UI::Graphic* graphic, float alpha)
{
    S::Color c = graphic->get_tint();
    c.a = alpha;
    graphic->set_tint(c);
}
}

S::GameObject* ScreenFader::Find()
{
    return S::GameObject::Find(sr::Str(Screens::kFaderName));
}

// Can be called on entering a screen each time: a fader that is already there is returned as it
// is, and the prefab is instantiated only when the lookup by name finds none.
S::GameObject* ScreenFader::Ensure()
{
    if (S::GameObject* fader = Find())
        return fader;
    auto* prefab = S::Resources::Load<S::GameObject>(sr::Str(Screens::kFaderPrefab));
    S::GameObject* fader = S::Typed::Instantiate(prefab);
    // Found by its name from now on, by this screen and the next.
    fader->set_name(sr::Str(Screens::kFaderName));
    return fader;
}

// Depends on the order of children in the fader prefab: putting another object first at either
// level makes the fades act on that object instead. The fader must not be null here, which
// FadeScreen checks beforehand.
S::UI::Graphic* ScreenFader::CoverGraphic(S::GameObject* fader)
{
    S::Transform* cover = sr::Ref<S::GameObject>(fader)->get_transform()->GetChild(0)->GetChild(0);
    return &*sr::Ref<S::UI::Graphic>(S::Typed::GetComponent<S::UI::Graphic>(cover));
}

void ScreenFader::FadeScreen(bool cover)
{
    S::GameObject* fader = Find();
    if (fader == nullptr)
        return;
    S::UI::Graphic* graphic = CoverGraphic(fader);
    // The tween starts at the present alpha, not at a fixed end, so the cover does not jump. From
    // 0.4 with cover true it runs 0.4 to 1, still over the full kFade of 1 s.
    Screens::ValueTween(graphic->get_tint().a, cover ? 1.0f : 0.0f, kFade, [graphic](float a) {
        // The tween goes on after this call has returned, so the graphic is checked on each step
        // in case it was destroyed meanwhile.
        if (Exists(graphic))
            Screens::SetWhite(graphic, a);
    })->setEase(LeanTweenEase::linear);
}

void ScreenFader::FadePanel(S::GameObject* panel, bool show, float alpha)
{
    sr::Ref<S::GameObject>(panel)->SetActive(show);
    // The page's first child carries the scrollbar, and that child's own first child carries the
    // backdrop graphic; the page prefabs have to keep this layout.
    S::Transform* first = panel->get_transform()->GetChild(0);
    S::UI::Graphic* backdrop = &*sr::Ref<S::UI::Graphic>(S::Typed::GetComponent<S::UI::Graphic>(first->GetChild(0)));
    auto* scrollbar = S::Typed::GetComponent<S::UI::Scrollbar>(first);
    // The colour is read once, before the tween, and each step changes the alpha alone: a backdrop
    // at alpha 1 goes from 1 to 0.02 in 0.5 s with its red, green and blue unchanged.
    const S::Color colour = backdrop->get_tint();
    Screens::ValueTween(colour.a, alpha, kPanelFade, [backdrop, colour](float a) {
        if (Exists(backdrop))
            backdrop->set_tint(S::Color{colour.r, colour.g, colour.b, a});
    })->setOnStart(System::Action<>::FromLambda([scrollbar] {
        // Back at the top now and once more when the page has laid itself out.
        auto top = [scrollbar] {
            if (Exists(scrollbar))
                scrollbar->set_current(1.0f);
        };
        top();
        // The second reset comes 0.2 s after the fade starts, so it falls within the 0.5 s fade.
        // The scrollbar is checked again then, as the page may be gone.
        LeanTween::delayedCall(0.2f, System::Action<>::FromLambda(top));
    }));
}

void ExtrasMenuController::Start()
{
    // FadeScreen does nothing without a fader, so it is made before a button can ask for a fade.
    ScreenFader::Ensure();
    for (S::Component* page : {page1, page2, page3})
        sr::Ref<S::Component>(page)->get_gameObject()->SetActive(false);
    // Hidden together with the pages, because Update takes an active close button to mean that a
    // page is open.
    sr::Ref<Button>(closePageButton)->get_gameObject()->SetActive(false);
    // The message holder is optional; without it, or without a dialog on it, the screen still
    // works and OpenUrl has nothing to show its message in.
    if (Exists(messageHolder))
        if (auto* dialog = S::Typed::GetComponent<MessageDialog>(messageHolder))
            dialog->ResetImmediate();
    Bind(backButton, Click::FromLambda([this] { OnBackPressed(); }, this));
    Bind(linkButton, Click::FromLambda([this] { LinkAction(); }, this));
    Bind(menuButton2, Click::FromLambda([this] { OpenPage(1); }, this));
    Bind(menuButton3, Click::FromLambda([this] { OpenPage(2); }, this));
    Bind(menuButton4, Click::FromLambda([this] { OpenPage(3); }, this));
    Bind(closePageButton, Click::FromLambda([this] { ClosePage(); }, this));
    Bind(extraButtonA, Click::FromLambda([this] { ReturnToMenu(); }, this));
    Bind(extraButtonB, Click::FromLambda([this] { ReturnToMenu(); }, this));
    FadeIn();
    ApplyMusicSetting();
}

void ExtrasMenuController::Update()
{
    // An open page closes first, as its close button closes it.
    if (Exists(closePageButton) && closePageButton->get_gameObject()->get_activeSelf())
    {
        // A page closes on the release and not while the key is held. Closing on a held key would
        // hide the close button, and the next frame, with the key still down, would go on to load
        // the main menu.
        if (Screens::BackKeyReleased())
            ClosePage();
        return;
    }
    // Held, not released: every frame until the scene changes.
    if (Screens::BackKeyHeld())
        Screens::SceneLoads::Load(SceneNames::kMainMenu);
}

// Covers the back button and the four sliding ones. The title and the close button are switched by
// the callers, since the close button has to be in the opposite state.
void ExtrasMenuController::SetMainGroup(bool shown)
{
    for (Button* button : {backButton, linkButton, menuButton2, menuButton3, menuButton4})
        sr::Ref<Button>(button)->get_gameObject()->SetActive(shown);
}

// Takes page numbers from 1 to 3, so 3 opens pages[2]; other numbers return before anything is
// hidden, which leaves the menu as it was.
void ExtrasMenuController::OpenPage(int32_t number)
{
    S::Component* const pages[3] = {page1, page2, page3};
    if (number < 1 || number > 3)
        return;
    ScreenFader::FadeScreen(false);
    SetMainGroup(false);
    sr::Ref<S::UI::Graphic>(titleGraphic)->get_gameObject()->SetActive(false);
    sr::Ref<Button>(closePageButton)->get_gameObject()->SetActive(true);
    ScreenFader::FadePanel(sr::Ref<S::Component>(pages[number - 1])->get_gameObject(), true);
}

// Reverses what OpenPage did to the title, the close button and the main group. Hiding the close
// button also hands the back key over to leaving the screen again.
void ExtrasMenuController::ClosePage()
{
    // Every page, the third too: left open it would stay over the menu with no way to close it.
    for (S::Component* page : {page1, page2, page3})
        if (sr::Ref<S::Component>(page)->get_gameObject()->get_activeInHierarchy())
            page->get_gameObject()->SetActive(false);
    sr::Ref<S::UI::Graphic>(titleGraphic)->get_gameObject()->SetActive(true);
    sr::Ref<Button>(closePageButton)->get_gameObject()->SetActive(false);
    SetMainGroup(true);
}

// Starts the load at once and lets the cover fade in while the scene loads, unlike OnBackPressed,
// which waits for its exit animation first.
void ExtrasMenuController::ReturnToMenu()
{
    ScreenFader::FadeScreen(true);
    Screens::SceneLoads::LoadAsync(SceneNames::kMainMenu);
}

bool ExtrasMenuController::OpenUrl(System::String* address)
{
    // The engine reports an address it could not hand to a URL handler as an
    // error while it is asked; that error is the only answer it gives.
    static bool s_Refused = false;
    // The flag is static, so a refusal from an earlier call has to be cleared before each attempt.
    s_Refused = false;
    auto* listener = S::Application::LogMessageHandler::FromLambda([](System::String*, System::String*, S::LogType type) {
        if (type == S::LogType::Error || type == S::LogType::Exception)
            s_Refused = true;
    });
    // Listens just around the OpenURL call, so errors logged at other times do not count as a
    // refusal. The same handler object must be given to the removal, or it would stay registered.
    S::Application::add_logMessageReceived(listener);
    S::Application::OpenURL(address);
    S::Application::remove_logMessageReceived(listener);
    if (!s_Refused)
        return true;
    Game::LogInfo("Extras: no URL handler took the web page");
    // The address follows the translated message after a space, so the player can still read it
    // and type it elsewhere.
    const std::string text = sr::ToUtf8(LocalizationManager::Get(sr::Str(kNoBrowserKey))) + " " + sr::ToUtf8(address);
    if (Exists(messageHolder))
        if (auto* dialog = S::Typed::GetComponent<MessageDialog>(messageHolder))
            dialog->ShowText(sr::Str(text.c_str()), LocalizationManager::Get(sr::Str(Screens::kOkKey)), nullptr);
    return false;
}

void ExtrasMenuController::OnBackPressed()
{
    // The back button is not among the sliding buttons, so it is made transparent at once while
    // the others slide away. BackAction runs only after the wait in FadeOutThen.
    ScreenFader::FadeScreen(true);
    Screens::SetWhite(Screens::ImageOf(backButton), 0.0f);
    FadeOutThen(System::Action<>::FromLambda([this] { BackAction(); }, this));
}

void ExtrasMenuController::BackAction()
{
    // A missing key reads as 0 and leads to the main menu. For the lobby, the slide key is set
    // before the load is requested, so it is in place when that scene starts.
    if (Game::Engine().GetInt(Screens::kReturnToLobbyKey, 0) != 0)
    {
        Game::Engine().SetInt(Screens::kLobbySlideKey, 1);
        Screens::SceneLoads::LoadAsync(SceneNames::kLobby);
        return;
    }
    Screens::SceneLoads::LoadAsync(SceneNames::kMainMenu);
}

void ExtrasMenuController::LinkAction()
{
    // Only the exact identifier "ja" gives page A; every other language gets page B. The result of
    // OpenUrl can be ignored because it shows its own message on refusal.
    const bool pageA = sr::ToUtf8(Game::OptionsMenu::GetLanguage()) == kPageALanguage;
    OpenUrl(sr::Str(pageA ? kPageA : kPageB));
}

// Calls f with each existing button and its delay: 0, 0.1, 0.2 and 0.3 s. A missing button is
// skipped without moving the others up, so menuButton3 keeps 0.2 s even when menuButton2 is
// absent.
template<class F>
void ExtrasMenuController::ForSliding(F&& f)
{
    Button* const sliding[4] = {linkButton, menuButton2, menuButton3, menuButton4};
    for (int i = 0; i < 4; ++i)
        if (Exists(sliding[i]))
            f(sliding[i], static_cast<float>(i) * kSlideStep);
}

void ExtrasMenuController::FadeIn()
{
    S::UI::Graphic* title = titleGraphic;
    Screens::ValueTween(0.0f, 1.0f, kFadeIn, [title](float a) {
        if (Exists(title))
            SetAlphaKeepingColour(title, a);
    })->setEase(LeanTweenEase::easeInCubic);
    Screens::FadeWhite(backdropGraphic, 0.0f, 1.0f, kFadeIn, LeanTweenEase::easeInCubic);
    SlideIn();
}

void ExtrasMenuController::SlideIn()
{
    ForSliding([](Button* button, float delay) {
        // The value runs upwards but the position is kSlideTo minus it, so a button travels from
        // 3000.37 - 27.7 = 2972.67 to 0. The height is read again on each step and kept.
        Screens::ValueTween(kSlideFrom, kSlideTo, kSlideTime, [button](float v) {
            if (Exists(button))
                Screens::SetAnchored(button, kSlideTo - v, button->get_transform()->get_localPosition().y);
        })
            ->setDelay(delay)
            ->setEase(LeanTweenEase::easeInOutBack);
    });
}

void ExtrasMenuController::FadeOutThen(System::Action<>* callback)
{
    Screens::FadeWhite(backdropGraphic, 1.0f, 0.0f, kFadeOut, LeanTweenEase::easeInCubic);
    S::UI::Graphic* title = titleGraphic;
    Screens::ValueTween(1.0f, 0.0f, kFadeOut, [title](float a) {
        if (Exists(title))
            SetAlphaKeepingColour(title, a);
    })->setEase(LeanTweenEase::easeInCubic);
    SlideOut(1.0f);
    // The wait must outlast the exit: the last button starts at 0.3 s and slides for 0.8 s, ending
    // at 1.1 s, and the screen cover takes 1 s. Both are done before the callback at 1.25 s.
    // Raising kSlideTime or kSlideStep means raising kBackWait too.
    LeanTween::delayedCall(kBackWait, System::Action<>::FromLambda([callback] {
        if (callback != nullptr)
            callback->Invoke();
    }));
}

void ExtrasMenuController::SlideOut(float direction)
{
    ForSliding([direction](Button* button, float delay) {
        // Here the value is the position itself, times the direction: with 1 a button goes from
        // 27.7 to 3000.37, with -1 it would leave on the other side.
        Screens::ValueTween(kSlideFrom, kSlideTo, kSlideTime, [button, direction](float v) {
            if (Exists(button))
                Screens::SetAnchored(button, direction * v, button->get_transform()->get_localPosition().y);
        })
            ->setDelay(delay)
            ->setEase(LeanTweenEase::easeInBack);
    });
}

void ExtrasMenuController::ApplyMusicSetting()
{
    // The namespace is needed: the bare name would find this method and call itself without end.
    Screens::ApplyMusicSetting();
}

void OverlayPanel::Start()
{
    get_gameObject()->SetActive(false);
    Bind(closeButton, Click::FromLambda([this] { Close(); }, this));
}

// Shows the target alone; the panel's own object, which Start and Close switch off, stays as it
// is.
void OverlayPanel::ShowTarget()
{
    sr::Ref<S::GameObject>(target)->SetActive(true);
}

void OverlayPanel::Close()
{
    sr::Ref<S::GameObject>(target)->SetActive(false);
    get_gameObject()->SetActive(false);
}

// The strings are the names under which the image knows the members, so they have to stay the same
// when a C++ member is renamed. Handlers such as LinkAction and OnBackPressed are not listed, as
// the lambdas bound in Start call them directly.
void RegisterExtrasMenu(sr::Image* image)
{
    using S::MonoBehaviour;
    using E = ExtrasMenuController;
    sr::DefineClass<E, MonoBehaviour>(image, "", "ExtrasMenuController")
        .Field("backButton", &E::backButton)
        .Field("linkButton", &E::linkButton)
        .Field("menuButton2", &E::menuButton2)
        .Field("menuButton3", &E::menuButton3)
        .Field("menuButton4", &E::menuButton4)
        .Field("page1", &E::page1)
        .Field("page2", &E::page2)
        .Field("page3", &E::page3)
        .Field("closePageButton", &E::closePageButton)
        .Field("extraButtonA", &E::extraButtonA)
        .Field("extraButtonB", &E::extraButtonB)
        .Field("titleGraphic", &E::titleGraphic)
        .Field("backdropGraphic", &E::backdropGraphic)
        .Field("messageHolder", &E::messageHolder)
        .Method<&E::Start>("Start")
        .Method<&E::Update>("Update")
        .Method<&E::OpenPage>("OpenPage", {"number"})
        .Method<&E::ClosePage>("ClosePage")
        .Method<&E::ReturnToMenu>("ReturnToMenu")
        .Method<&E::OpenUrl>("OpenUrl", {"address"});
    using O = OverlayPanel;
    sr::DefineClass<O, MonoBehaviour>(image, "", "OverlayPanel")
        .Field("closeButton", &O::closeButton)
        .Field("note", &O::note)
        .Field("target", &O::target)
        .Method<&O::Start>("Start")
        .Method<&O::ShowTarget>("ShowTarget")
        .Method<&O::Close>("Close");
}
