/*
 * Turns a left click or a submit into one invocation of the click event, provided the button is
 * operational and usable. A submit then also shows the pressed look and starts a coroutine that
 * restores the look of the current state after the fade time. RegisterButton declares the event
 * and button classes to the script runtime.
 */
#include "Packages/UI/Controls/Button.h"

#include "ScriptAPI/CoreModule/Attributes.h"

namespace SedgeEngine::UI
{
Button::Button()
{
    m_ClickEvent = sr::New<ButtonClickEvent>();
}

void Button::FireClick()
{
    if (!IsOperational() || !IsUsable())
        return;
    PostValueMarker("Button.onClick", this);
    m_ClickEvent->Invoke();
}

void Button::ReceiveClick(EventSystems::PointerEventRecord* record)
{
    if (record->buttonKind == EventSystems::PointerButton::Left)
        FireClick();
}

void Button::ReceiveSubmit(EventSystems::EventRecordBase*)
{
    FireClick();
    // A listener may just have disabled the button.
    if (!IsOperational() || !IsUsable())
        return;
    ApplyState(InteractionState::Pressed, false);
    StartCoroutine(static_cast<System::Collections::IEnumerator*>(FadeBackAfterSubmit(this)));
}

SR_ITERATOR_METHOD sr::Iterator Button::FadeBackAfterSubmit(Button* button)
{
    const float fadeSeconds = button->m_StateColors.m_FadeSeconds;
    float elapsed = 0.0f;
    while (elapsed < fadeSeconds)
    {
        // Unscaled time lets the pressed look end even while the game's time scale is zero.
        elapsed += Time::get_unscaledDeltaTime();
        co_yield nullptr;
    }
    // The state is read after the wait, so a change made during the fade is what gets shown.
    button->ApplyState(button->CurrentState(), false);
}

void RegisterButton(sr::Image* image)
{
    const char* ns = "SedgeEngine.UI";
    sr::DefineClass<ButtonClickEvent, Events::SedgeEvent<>>(image, ns, "ButtonClickEvent");
    sr::DefineClass<Button, Selectable>(image, ns, "Button")
        .Interface<EventSystems::IClickReceiver>()
        .Interface<EventSystems::ISubmitReceiver>()
        .Field("m_ClickEvent", &Button::m_ClickEvent, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Attribute<Serialization::FormerlySerializedAsAttribute>("onClick")
        .Method<&Button::get_onClick>("get_onClick")
        .Method<&Button::set_onClick>("set_onClick", {"value"});
}
}  // namespace SedgeEngine::UI
