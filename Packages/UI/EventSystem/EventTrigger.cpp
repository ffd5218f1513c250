/*
 * Builds a default trigger entry, runs the matching callbacks when an event arrives, and describes
 * the trigger types to the script runtime. The entry list is created on first use, and event
 * delivery goes through that same getter, so a component with no configured triggers has an empty
 * list to scan. Registration binds the script names to the same fields and methods the native code
 * uses.
 */
#include "Packages/UI/EventSystem/EventTrigger.h"

#include "ScriptAPI/CoreModule/Attributes.h"

namespace SedgeEngine::EventSystems
{
TriggerEntry::TriggerEntry()
{
    kind = TriggerEventKind::Click;
    callback = sr::New<TriggerCallback>();
}

List<TriggerEntry*>* EventTrigger::get_triggers()
{
    if (m_Entries == nullptr)
        m_Entries = sr::New<List<TriggerEntry*>>();
    return m_Entries;
}

// Scans the whole list, so several entries of one kind all run, and an entry without a callback is
// passed over. With entries Click, Drag, Click, a Click event invokes the first and the third.
void EventTrigger::FireEntries(TriggerEventKind kind, EventRecordBase* record)
{
    // Taking the count through get_triggers also makes sure m_Entries exists before the loop
    // indexes it directly.
    const int32_t count = get_triggers()->get_Count();
    for (int32_t i = 0; i < count; ++i)
    {
        TriggerEntry* entry = m_Entries->get_Item(i);
        if (entry->kind == kind && entry->callback != nullptr)
            entry->callback->Invoke(record);
    }
}

void RegisterEventTrigger(sr::Image* image)
{
    const char* ns = "SedgeEngine.EventSystems";
    auto kinds = sr::DefineEnum<TriggerEventKind>(image, ns, "TriggerEventKind");
    // The position in this array is the numeric enum value, so Click at index 4 becomes 4. A new
    // kind has to extend the enum, this array and the loop bound of 17 together.
    const char* names[] = {"PointerEnter", "PointerExit", "PointerDown", "PointerUp", "Click", "Drag", "Drop", "Scroll",
        "SelectedTick", "Select", "Deselect", "Move", "DragPrepare", "DragStart", "DragEnd", "Submit", "Cancel"};
    for (int32_t i = 0; i < 17; ++i)
        kinds.EnumValue(names[i], TriggerEventKind(i));
    sr::DefineClass<TriggerCallback, Events::SedgeEvent<EventRecordBase*>>(image, ns, "TriggerCallback")
        .Flags(sr::kClassSerializable);
    sr::DefineClass<TriggerEntry, System::Object>(image, ns, "TriggerEntry")
        .Flags(sr::kClassSerializable)
        .Field("kind", &TriggerEntry::kind)
        .Field("callback", &TriggerEntry::callback);
    using T = EventTrigger;
    // The delegates alias lets lists saved under that name load into m_Entries.
    sr::DefineClass<T, UIComponentBase>(image, ns, "EventTrigger")
        .Interface<IPointerEnterReceiver>()
        .Interface<IPointerExitReceiver>()
        .Interface<IPointerDownReceiver>()
        .Interface<IPointerUpReceiver>()
        .Interface<IClickReceiver>()
        .Interface<IDragPrepareReceiver>()
        .Interface<IDragStartReceiver>()
        .Interface<IDragReceiver>()
        .Interface<IDragEndReceiver>()
        .Interface<IDropReceiver>()
        .Interface<IScrollReceiver>()
        .Interface<ISelectedTickReceiver>()
        .Interface<ISelectReceiver>()
        .Interface<IDeselectReceiver>()
        .Interface<IMoveReceiver>()
        .Interface<ISubmitReceiver>()
        .Interface<ICancelReceiver>()
        .Field("m_Entries", &T::m_Entries, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Attribute<Serialization::FormerlySerializedAsAttribute>("delegates")
        .Method<&T::get_triggers>("get_triggers")
        .Method<&T::set_triggers>("set_triggers", {"value"})
        .Method<&T::FireEntries>("FireEntries", {"kind", "record"});
}
}  // namespace SedgeEngine::EventSystems
