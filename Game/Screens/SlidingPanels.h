#pragma once
// Panels that slide in from the right to their rest place with a background
// shown behind them, and slide out to either side: the base of the screens'
// popups and picture panels. A sliding hide reaches the hidden state only when
// its tween completes.
#include "ScriptAPI/CoreModule/Events.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine
{
struct Component;
struct GameObject;
namespace UI
{
struct Button;
struct Image;
struct Text;
}
}

struct SlidingPanel : SedgeEngine::MonoBehaviour
{
    float rightX = 3100.0f;
    float leftX = -3100.0f;
    float restX;
    SedgeEngine::Component* panel;
    SedgeEngine::GameObject* background;

    static constexpr float kSlide = 0.5f;

    void ShowAnimated();
    void ShowImmediate();
    void HideToLeft();
    void HideToRight();
    void HideImmediate();

protected:
    void SetPanelX(float x);
    void SetShown(bool shown);
    void HideTo(float x);
};

// A text with an optional button; without a button the text area grows.
struct PopupDialog : SlidingPanel
{
    using Callback = SedgeEngine::Events::EventAction<>;

    SedgeEngine::UI::Text* messageText;
    SedgeEngine::UI::Button* button;
    SedgeEngine::UI::Text* buttonLabel;

    void SetText(System::String* text);
    void ClearText();
    void Show(System::String* text, System::String* buttonText, Callback* callback, bool animated, bool closeOnClick);
    void Show(System::String* text) { Show(text, nullptr, nullptr, false, true); }
    void ShowAnimated(System::String* text) { Show(text, nullptr, nullptr, true, true); }
    void Show(System::String* text, System::String* buttonText, Callback* callback) { Show(text, buttonText, callback, false, true); }
    void ShowAnimated(System::String* text, System::String* buttonText, Callback* callback) { Show(text, buttonText, callback, true, true); }
    using SlidingPanel::ShowAnimated;
};

// A title, a second text and one of six pictures chosen at random.
struct PicturePanel : SlidingPanel
{
    SedgeEngine::UI::Text* titleText;
    SedgeEngine::UI::Text* secondText;
    SedgeEngine::UI::Button* closeButton;
    SedgeEngine::UI::Image* picture;
    // The number of the picture shown last (1-6; 0 before the first).
    int32_t pictureNumber;

    static constexpr const char* kPicturePrefix = "Pictures/Panels/Picture";

    void Start();
    void SetTitle(System::String* text);
    void SetSubtitle(System::String* text);
    void ShowAnimated();
};

void RegisterSlidingPanels(sr::Image* image);
