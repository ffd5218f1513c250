/*
 * Logs click, select and deselect events and keeps the last selection state in isSelected. The
 * event records are not read; which handler runs decides the state. The registration also covers
 * the caret graphic, which has no fields of its own to expose.
 */
#include "Packages/UI/RichText/SelectionRelay.h"

#include "Packages/UI/RichText/TextComponent.h"
#include "ScriptAPI/CoreModule/Debug.h"

namespace RichText
{
// Logs only: a click leaves isSelected alone, and the flag follows the select and deselect events.
void Weft_SelectionRelay::ReceiveClick(SedgeEngine::EventSystems::PointerEventRecord*)
{
    SedgeEngine::Debug::Log(sr::Str("Selection relay: clicked."), this);
}

void Weft_SelectionRelay::ReceiveSelect(SedgeEngine::EventSystems::EventRecordBase*)
{
    SedgeEngine::Debug::Log(sr::Str("Selection relay: selected."), this);
    isSelected = true;
}

void Weft_SelectionRelay::ReceiveDeselect(SedgeEngine::EventSystems::EventRecordBase*)
{
    SedgeEngine::Debug::Log(sr::Str("Selection relay: deselected."), this);
    isSelected = false;
}

void RegisterSelectionRelay(sr::Image* image)
{
    using R = Weft_SelectionRelay;
    sr::DefineClass<R, SedgeEngine::EventSystems::UIComponentBase>(image, kNamespace, "Weft_SelectionRelay")
        .Interface<SedgeEngine::EventSystems::IClickReceiver>()
        .Interface<SedgeEngine::EventSystems::ISelectReceiver>()
        .Interface<SedgeEngine::EventSystems::IDeselectReceiver>()
        .Field("isSelected", &R::isSelected);
    sr::DefineClass<Weft_CaretGraphic, SedgeEngine::UI::ClippableGraphic>(image, kNamespace, "Weft_CaretGraphic");
}
}  // namespace RichText
