/*
 * Slides a panel between its rest place and a place off to one side by tweening its x, and
 * switches the panel and its background on and off together. An animated show makes both visible
 * before the slide; an animated hide keeps them visible until its tween completes. The popup and
 * the picture panel fill in their content and leave the motion to the shared base.
 */
#include "Game/Screens/SlidingPanels.h"

#include <string>

#include "Game/GameCommon.h"
#include "Game/Screens/ScreenMotion.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Core/Image.h"
#include "Packages/UI/Core/Text.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Sprite.h"

namespace S = SedgeEngine;
using Screens::Exists;

// Tween steps arrive here after the call that started them has returned, so a panel that is gone
// by then is skipped. Each step also passes 0 for y, so an offset in y is not kept.
void SlidingPanel::SetPanelX(float x)
{
    if (Exists(panel))
        Screens::SetAnchored(panel, x, 0.0f);
}

void SlidingPanel::SetShown(bool shown)
{
    sr::Ref<S::Component>(panel)->get_gameObject()->SetActive(shown);
    sr::Ref<S::GameObject>(background)->SetActive(shown);
}

void SlidingPanel::ShowAnimated()
{
    // Switched on first, or the slide would run unseen. With restX at 0 the panel goes from 3100
    // to 0, and easeOutBack carries it slightly past 0 before it settles.
    SetShown(true);
    Screens::ValueTween(rightX, restX, kSlide, [this](float x) { SetPanelX(x); })->setEase(LeanTweenEase::easeOutBack);
}

void SlidingPanel::ShowImmediate()
{
    if (!Exists(panel))
        return;
    SetPanelX(restX);
    SetShown(true);
}

void SlidingPanel::HideTo(float x)
{
    // The tween starts at restX wherever the panel stands, so a panel not at rest jumps there
    // first.
    Screens::ValueTween(restX, x, kSlide, [this](float v) { SetPanelX(v); })
        ->setEase(LeanTweenEase::easeInBack)
        ->setOnComplete(System::Action<>::FromLambda([this] {
            // Checked again because the panel may have been destroyed during the slide.
            if (Exists(panel))
                SetShown(false);
        }));
}

void SlidingPanel::HideToLeft()
{
    HideTo(leftX);
}

void SlidingPanel::HideToRight()
{
    HideTo(rightX);
}

void SlidingPanel::HideImmediate()
{
    if (!Exists(panel))
        return;
    SetPanelX(rightX);
    SetShown(false);
}

void PopupDialog::SetText(System::String* text)
{
    sr::Ref<S::UI::Text>(messageText)->set_content(text);
}

void PopupDialog::ClearText()
{
    SetText(sr::Str(""));
}

// A null buttonText means a dialog without a button: callback and closeOnClick are then ignored.
// An empty text is not null and still shows the button.
void PopupDialog::Show(System::String* text, System::String* buttonText, Callback* callback, bool animated, bool closeOnClick)
{
    SetText(text);
    if (animated)
        SlidingPanel::ShowAnimated();
    else
        ShowImmediate();
    S::RectTransform* area = Screens::RectOf(messageText);
    if (buttonText == nullptr)
    {
        // The taller area is also placed lower. With a centred pivot the top edge stays put:
        // -869.3 + 1372.5 / 2 and -728.4 + 1090.8 / 2 both give about -183, so the text grows
        // downwards only.
        area->set_anchoredPosition3D(S::Vector3{-12.6f, -869.3f, 0.0f});
        area->set_sizeDelta(S::Vector2{1581.8f, 1372.5f});
        sr::Ref<S::UI::Button>(button)->get_gameObject()->SetActive(false);
        return;
    }
    area->set_anchoredPosition3D(S::Vector3{-12.6f, -728.4f, 0.0f});
    area->set_sizeDelta(S::Vector2{1581.8f, 1090.8f});
    sr::Ref<S::UI::Text>(buttonLabel)->set_content(buttonText);
    sr::Ref<S::UI::Button> b(button);
    b->get_gameObject()->SetActive(true);
    // The dialog is reused, so without this a click would also run the callbacks of earlier calls.
    b->get_onClick()->RemoveAllListeners();
    // Added before the callback, so the dialog starts to close before the caller's code runs. It
    // leaves the way it came: animated or at once.
    if (closeOnClick)
        b->get_onClick()->AddListener(animated ? Callback::FromLambda([this] { HideToLeft(); }, this)
                                               : Callback::FromLambda([this] { HideImmediate(); }, this));
    if (callback != nullptr)
        b->get_onClick()->AddListener(callback);
}

void PicturePanel::Start()
{
    sr::Ref<S::UI::Button>(closeButton)->get_onClick()->AddListener(S::Events::EventAction<>::FromLambda([this] {
        Game::LogInfo("Picture panel closed");
        HideToLeft();
    }, this));
}

void PicturePanel::SetTitle(System::String* text)
{
    sr::Ref<S::UI::Text>(titleText)->set_content(text);
}

void PicturePanel::SetSubtitle(System::String* text)
{
    sr::Ref<S::UI::Text>(secondText)->set_content(text);
}

void PicturePanel::ShowAnimated()
{
    // The upper bound of Next is exclusive, so this gives 1 to 6; a 4 loads
    // "Pictures/Panels/Picture4".
    pictureNumber = sr::New<System::Random>()->Next(1, 7);
    Game::LogInfo("Picture panel shows picture " + std::to_string(pictureNumber));
    const std::string path = kPicturePrefix + std::to_string(pictureNumber);
    sr::Ref<S::UI::Image> image(picture);
    image->set_sprite(S::Resources::Load<S::Sprite>(sr::Str(path.c_str())));
    Screens::RectOf(picture)->set_sizeDelta(S::Vector2{1890.0f, 4747.0f});
    // The qualifier is needed: a plain ShowAnimated() here would call this method again without
    // end.
    SlidingPanel::ShowAnimated();
}

void RegisterSlidingPanels(sr::Image* image)
{
    using S::MonoBehaviour;
    sr::DefineClass<SlidingPanel, MonoBehaviour>(image, "", "SlidingPanel")
        .Field("rightX", &SlidingPanel::rightX)
        .Field("leftX", &SlidingPanel::leftX)
        .Field("restX", &SlidingPanel::restX)
        .Field("panel", &SlidingPanel::panel)
        .Field("background", &SlidingPanel::background)
        .Method<&SlidingPanel::ShowAnimated>("ShowAnimated")
        .Method<&SlidingPanel::ShowImmediate>("ShowImmediate")
        .Method<&SlidingPanel::HideToLeft>("HideToLeft")
        .Method<&SlidingPanel::HideToRight>("HideToRight")
        .Method<&SlidingPanel::HideImmediate>("HideImmediate");
    sr::DefineClass<PopupDialog, SlidingPanel>(image, "", "PopupDialog")
        .Field("messageText", &PopupDialog::messageText)
        .Field("button", &PopupDialog::button)
        .Field("buttonLabel", &PopupDialog::buttonLabel)
        .Method<&PopupDialog::SetText>("SetText", {"text"})
        .Method<&PopupDialog::ClearText>("ClearText");
    sr::DefineClass<PicturePanel, SlidingPanel>(image, "", "PicturePanel")
        .Field("titleText", &PicturePanel::titleText)
        .Field("secondText", &PicturePanel::secondText)
        .Field("closeButton", &PicturePanel::closeButton)
        .Field("picture", &PicturePanel::picture)
        .Method<&PicturePanel::Start>("Start")
        .Method<&PicturePanel::SetTitle>("SetTitle", {"text"})
        .Method<&PicturePanel::SetSubtitle>("SetSubtitle", {"text"});
}
