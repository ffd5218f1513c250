/*
 * Declares the trigger component, the entries it holds and the numeric kinds that link an incoming
 * event to them. The component implements one receiver interface per kind; each Receive override
 * just picks the kind and passes its record to FireEntries, which does the matching. The entries
 * live in one list that scripts read or replace through the accessors.
 */
#pragma once
// A component that receives every kind of UI event and forwards each to the
// script callbacks configured for that kind, in list order.
#include "Packages/UI/EventSystem/EventSystem.h"
#include "ScriptAPI/CoreModule/Events.h"

namespace SedgeEngine::EventSystems
{
// An entry's serialized kind field stores this number, so renumbering would change which event a
// saved entry responds to. Registration also casts 0 to 16 into this type, so the values have to
// stay contiguous.
enum class TriggerEventKind : int32_t
{
    PointerEnter = 0,
    PointerExit = 1,
    PointerDown = 2,
    PointerUp = 3,
    Click = 4,
    Drag = 5,
    Drop = 6,
    Scroll = 7,
    SelectedTick = 8,
    Select = 9,
    Deselect = 10,
    Move = 11,
    DragPrepare = 12,
    DragStart = 13,
    DragEnd = 14,
    Submit = 15,
    Cancel = 16,
};

// Gives the generic event a concrete type of its own, which registration can mark as serializable.
struct TriggerCallback : Events::SedgeEvent<EventRecordBase*>
{
};

struct TriggerEntry : System::Object
{
    TriggerEventKind kind;
    // The constructor fills this with a new event, but it may be set to null, and FireEntries then
    // skips the entry.
    TriggerCallback* callback;

    TriggerEntry();
};

struct EventTrigger : UIComponentBase,
                      IPointerEnterReceiver,
                      IPointerExitReceiver,
                      IPointerDownReceiver,
                      IPointerUpReceiver,
                      IClickReceiver,
                      IDragPrepareReceiver,
                      IDragStartReceiver,
                      IDragReceiver,
                      IDragEndReceiver,
                      IDropReceiver,
                      IScrollReceiver,
                      ISelectedTickReceiver,
                      ISelectReceiver,
                      IDeselectReceiver,
                      IMoveReceiver,
                      ISubmitReceiver,
                      ICancelReceiver
{
    // Can be null until get_triggers creates the list, so code that reads the field directly has
    // to call the getter first.
    List<TriggerEntry*>* m_Entries;

    List<TriggerEntry*>* get_triggers();
    // Keeps the given list itself and makes no copy, so later changes to that list take effect
    // here. After a null value, the next get_triggers call starts an empty list.
    void set_triggers(List<TriggerEntry*>* value) { m_Entries = value; }
    [[deprecated("use get_triggers")]] List<TriggerEntry*>* get_delegates() { return get_triggers(); }
    [[deprecated("use set_triggers")]] void set_delegates(List<TriggerEntry*>* value) { set_triggers(value); }

    // Entries added by a callback wait for the next event.
    void FireEntries(TriggerEventKind kind, EventRecordBase* record);

    // Pointer, axis and plain records all reach the callbacks as EventRecordBase, so a callback
    // that needs pointer data has to convert its argument.
    void ReceivePointerEnter(PointerEventRecord* r) override { FireEntries(TriggerEventKind::PointerEnter, r); }
    void ReceivePointerExit(PointerEventRecord* r) override { FireEntries(TriggerEventKind::PointerExit, r); }
    void ReceiveDrag(PointerEventRecord* r) override { FireEntries(TriggerEventKind::Drag, r); }
    void ReceiveDrop(PointerEventRecord* r) override { FireEntries(TriggerEventKind::Drop, r); }
    void ReceivePointerDown(PointerEventRecord* r) override { FireEntries(TriggerEventKind::PointerDown, r); }
    void ReceivePointerUp(PointerEventRecord* r) override { FireEntries(TriggerEventKind::PointerUp, r); }
    void ReceiveClick(PointerEventRecord* r) override { FireEntries(TriggerEventKind::Click, r); }
    void ReceiveSelect(EventRecordBase* r) override { FireEntries(TriggerEventKind::Select, r); }
    void ReceiveDeselect(EventRecordBase* r) override { FireEntries(TriggerEventKind::Deselect, r); }
    void ReceiveScroll(PointerEventRecord* r) override { FireEntries(TriggerEventKind::Scroll, r); }
    void ReceiveMove(AxisEventRecord* r) override { FireEntries(TriggerEventKind::Move, r); }
    void ReceiveSelectedTick(EventRecordBase* r) override { FireEntries(TriggerEventKind::SelectedTick, r); }
    void ReceiveDragPrepare(PointerEventRecord* r) override { FireEntries(TriggerEventKind::DragPrepare, r); }
    void ReceiveDragStart(PointerEventRecord* r) override { FireEntries(TriggerEventKind::DragStart, r); }
    void ReceiveDragEnd(PointerEventRecord* r) override { FireEntries(TriggerEventKind::DragEnd, r); }
    void ReceiveSubmit(EventRecordBase* r) override { FireEntries(TriggerEventKind::Submit, r); }
    void ReceiveCancel(EventRecordBase* r) override { FireEntries(TriggerEventKind::Cancel, r); }
};

void RegisterEventTrigger(sr::Image* image);
}  // namespace SedgeEngine::EventSystems
