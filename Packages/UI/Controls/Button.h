#pragma once
// A selectable that raises one event when clicked with the left button or
// submitted; a submit flashes the pressed look for the fade time.
#include "Packages/UI/Controls/Selectable.h"

namespace SedgeEngine::UI
{
struct ButtonClickEvent : Events::SedgeEvent<>
{
};

struct Button : Selectable, EventSystems::IClickReceiver, EventSystems::ISubmitReceiver
{
    ButtonClickEvent* m_ClickEvent;

    Button();
    ButtonClickEvent* get_onClick() { return m_ClickEvent; }
    void set_onClick(ButtonClickEvent* value) { m_ClickEvent = value; }
    void ReceiveClick(EventSystems::PointerEventRecord* record) override;
    void ReceiveSubmit(EventSystems::EventRecordBase* record) override;

private:
    void FireClick();
    static sr::Iterator FadeBackAfterSubmit(Button* button);
};

void RegisterButton(sr::Image* image);
}  // namespace SedgeEngine::UI
