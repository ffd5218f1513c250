#pragma once
// Two small components of the input field: a relay that notes whether its
// object is selected, and the caret's graphic, whose geometry the field gives
// its canvas renderer directly.
#include "Packages/UI/Core/Masking.h"
#include "Packages/UI/EventSystem/EventSystem.h"

namespace RichText
{
struct Weft_SelectionRelay : SedgeEngine::EventSystems::UIComponentBase,
                             SedgeEngine::EventSystems::IClickReceiver,
                             SedgeEngine::EventSystems::ISelectReceiver,
                             SedgeEngine::EventSystems::IDeselectReceiver
{
    bool isSelected;

    void ReceiveClick(SedgeEngine::EventSystems::PointerEventRecord* record) override;
    void ReceiveSelect(SedgeEngine::EventSystems::EventRecordBase* record) override;
    void ReceiveDeselect(SedgeEngine::EventSystems::EventRecordBase* record) override;
};

struct Weft_CaretGraphic : SedgeEngine::UI::ClippableGraphic
{
    // The input field writes the caret's and the selection's quads itself; the graphic's own
    // geometry pass would overwrite them with an empty mesh.
    void PushGeometry() override {}
};

void RegisterSelectionRelay(sr::Image* image);
}  // namespace RichText
