/*
 * Wraps a native input event for scripts. Property accessors forward to native calls that take the
 * Event object itself, while parsing, comparison and text output are worked out here on top of
 * those accessors. ParseKeyboardEvent strips modifier marks from a key text, then tries the
 * key-name table, the KeyCode constants or a single character, and writes the result through the
 * setters. Internal_MakeMasterEventCurrent maintains the shared event that get_current hands to
 * GUI code, so it has to run before code that relies on the current event. RegisterEvent publishes
 * the enums and the class to the script runtime.
 */
#include "ScriptAPI/IMGUIModule/Event.h"

#include <cctype>
#include <map>
#include <string>

#include "Modules/IMGUI/IMGUIConstants.h"
#include "Platform/ScriptRuntime/Metadata.h"
#include "Platform/ScriptRuntime/System/Text.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/Mathf.h"

namespace SedgeEngine
{
namespace
{
using Self = ScriptObjectPtr;
// Adjacent string literals are joined at compile time, so get_type() becomes
// "SedgeEngine.Event::get_type()".
#define SEDGE_EVENT_CALL(name) "SedgeEngine.Event::" name
// These objects tie a signature text to a typed function pointer. The first pair of parentheses at
// a use yields the pointer and the second calls it, hence s_GetType()(this). The C++ parameter
// list has to agree with the signature in the text, because the compiler cannot check one against
// the other.
sr::InternalCall<int32_t (*)(Self)> s_GetRawType(SEDGE_EVENT_CALL("get_rawType()"));
sr::InternalCall<int32_t (*)(Self)> s_GetType(SEDGE_EVENT_CALL("get_type()"));
sr::InternalCall<void (*)(Self, int32_t)> s_SetType(SEDGE_EVENT_CALL("set_type(SedgeEngine.EventType)"));
sr::InternalCall<int32_t (*)(Self, int32_t)> s_GetTypeForControl(SEDGE_EVENT_CALL("GetTypeForControl(System.Int32)"));
sr::InternalCall<void (*)(Self, Vector2*)> s_GetMousePosition(SEDGE_EVENT_CALL("get_mousePosition_Injected(SedgeEngine.Vector2&)"));
sr::InternalCall<void (*)(Self, Vector2*)> s_GetDelta(SEDGE_EVENT_CALL("get_delta_Injected(SedgeEngine.Vector2&)"));
sr::InternalCall<int32_t (*)(Self)> s_GetModifiers(SEDGE_EVENT_CALL("get_modifiers()"));
sr::InternalCall<void (*)(Self, int32_t)> s_SetModifiers(SEDGE_EVENT_CALL("set_modifiers(SedgeEngine.EventModifiers)"));
sr::InternalCall<int32_t (*)(Self)> s_GetClickCount(SEDGE_EVENT_CALL("get_clickCount()"));
sr::InternalCall<char16_t (*)(Self)> s_GetCharacter(SEDGE_EVENT_CALL("get_character()"));
sr::InternalCall<void (*)(Self, char16_t)> s_SetCharacter(SEDGE_EVENT_CALL("set_character(System.Char)"));
sr::InternalCall<int32_t (*)(Self)> s_GetKeyCode(SEDGE_EVENT_CALL("get_keyCode()"));
sr::InternalCall<void (*)(Self, int32_t)> s_SetKeyCode(SEDGE_EVENT_CALL("set_keyCode(SedgeEngine.KeyCode)"));
sr::InternalCall<void (*)(Self, int32_t)> s_SetDisplayIndex(SEDGE_EVENT_CALL("set_displayIndex(System.Int32)"));
sr::InternalCall<System::String* (*)(Self)> s_GetCommandName(SEDGE_EVENT_CALL("get_commandName()"));
sr::InternalCall<void (*)(Self)> s_Use(SEDGE_EVENT_CALL("Internal_Use()"));
sr::InternalCall<void* (*)(int32_t)> s_Create(SEDGE_EVENT_CALL("Internal_Create(System.Int32)"));
sr::InternalCall<void (*)(void*)> s_Destroy(SEDGE_EVENT_CALL("Internal_Destroy(System.IntPtr)"));
sr::InternalCall<bool (*)(Self)> s_PopEvent(SEDGE_EVENT_CALL("PopEvent(SedgeEngine.Event)"));
sr::InternalCall<void (*)(void*)> s_SetNativeEvent(SEDGE_EVENT_CALL("Internal_SetNativeEvent(System.IntPtr)"));
#undef SEDGE_EVENT_CALL

// Works on the raw number because 16, 20 and 21 have no EventType member. ScrollWheel (6) is not
// counted, so get_isMouse is false for it and Equals never compares its position.
bool IsMouseType(int32_t t)
{
    return (t >= 0 && t <= 3) || t == 16 || t == 20 || t == 21;
}

bool IsKeyType(int32_t t)
{
    return t == 4 || t == 5;
}

// What a key-table entry sets on the parsed event.
struct KeyEntry
{
    // Zero means the key produces no character.
    char16_t character;
    int32_t keyCode;
    // Applies to the FunctionKey bit (64) only; the modifiers parsed from the text prefix are kept
    // in all three cases.
    enum { kKeep, kAddFunction, kRemoveFunction } modifiers;
};

// Turns a position in kGUIKeyNames into key data, so the order of that list and the ranges here
// form one contract: a name inserted in the middle shifts the meaning of all names after it.
// Whatever is above 47 ends up as the space key.
KeyEntry EntryFor(int32_t index)
{
    const auto keep = KeyEntry::kKeep, fn = KeyEntry::kAddFunction, noFn = KeyEntry::kRemoveFunction;
    // Index 7, for example, gives the character '7' and key code 263.
    if (index <= 9)
        return {char16_t(u'0' + index), 256 + index, keep};
    // Covers indices 10 to 30, 21 entries in all, read with index - 10. Repeated entries let two
    // names stand for one key: indices 14 and 15 both give 272, and 25 and 26 both give 280.
    static const KeyEntry kFixed[] = {
        {u'.', 266, keep}, {u'/', 267, keep}, {u'-', 269, keep}, {u'+', 270, keep}, {u'=', 272, keep},
        {u'=', 272, keep}, {u'\n', 271, keep}, {0, 273, fn}, {0, 274, fn}, {0, 276, fn}, {0, 275, fn},
        {0, 277, fn}, {0, 278, fn}, {0, 279, fn}, {0, 281, fn}, {0, 280, fn}, {0, 280, fn}, {0, 281, fn},
        {0, 8, fn}, {0, 127, fn}, {0, 9, keep}};
    if (index <= 30)
        return kFixed[index - 10];
    // Fifteen consecutive codes: index 31 gives 282 and index 45 gives 296.
    if (index <= 45)
        return {0, 282 + index - 31, fn};
    if (index == 46)
        return {0, 27, keep};
    if (index == 47)
        return {u'\n', 13, noFn};
    return {u' ', 32, noFn};
}

// Maps a key name to its index for EntryFor. The table is built on the first call and shared
// afterwards. Lookups use lowered text, so a name containing capitals would never be found.
const std::map<std::u16string, int32_t>& KeyNameTable()
{
    static const std::map<std::u16string, int32_t> s_Table = [] {
        std::map<std::u16string, int32_t> table;
        for (int32_t i = 0; i < kGUIKeyNameCount; ++i)
        {
            std::u16string name;
            // Widens one char at a time, which is correct for plain ASCII names only.
            for (const char* p = kGUIKeyNames[i]; *p != 0; ++p)
                name += char16_t(*p);
            // If a name occurs twice, the later index wins.
            table[name] = i;
        }
        return table;
    }();
    return s_Table;
}

// A KeyCode member by name, ignoring case; -1 when there is none.
int32_t KeyCodeByName(const std::u16string& lowered)
{
    const sr::Class* klass = sr::ClassOf<KeyCode>();
    if (klass == nullptr)
        return -1;
    for (const sr::Field* field : klass->fields)
    {
        // Only constants of the enum qualify, not other fields. The length test also keeps the
        // index below within both strings.
        if (!(field->flags & sr::kFieldLiteral) || field->name.size() != lowered.size())
            continue;
        bool same = true;
        // The cast is needed because std::tolower is undefined for negative char values.
        for (size_t i = 0; i < lowered.size() && same; ++i)
            same = char16_t(std::tolower(static_cast<unsigned char>(field->name[i]))) == lowered[i];
        if (same)
            return *static_cast<const int32_t*>(field->staticAddress);
    }
    return -1;
}

// The array is indexed by the enum value, so its order has to follow EventType from 0 to 12.
const char* TypeName(int32_t t)
{
    static const char* const kNames[] = {"MouseDown", "MouseUp", "MouseMove", "MouseDrag", "KeyDown", "KeyUp",
        "ScrollWheel", "Repaint", "Layout", "DragUpdated", "DragPerform", "Ignore", "Used"};
    return t >= 0 && t <= 12 ? kNames[t] : nullptr;
}

// Types without a name are printed as their number, so type 16 gives "16".
System::String* TypeText(int32_t t)
{
    const char* name = TypeName(t);
    return name != nullptr ? sr::Str(name) : sr::Format("{0}", t);
}
}

Event::Event() : Event(0) {}

Event::Event(int32_t displayIndex)
{
    // The native event belongs to this object until Finalize destroys it.
    m_Ptr = s_Create()(displayIndex);
}

void Event::Finalize()
{
    try
    {
        if (m_Ptr != nullptr)
        {
            // The field is cleared before the native call, so a second Finalize, or one after a
            // failed destroy, does not destroy the same pointer again.
            void* native = m_Ptr;
            m_Ptr = nullptr;
            s_Destroy()(native);
        }
    }
    catch (...)
    {
        // The base finalizer has to run on the failure path as well; the exception then continues
        // to the caller.
        System::Object::Finalize();
        throw;
    }
    System::Object::Finalize();
}

// The casts accept numbers outside the named members, because the enum has a fixed int32_t
// underlying type.
EventType Event::get_rawType() { return EventType(s_GetRawType()(this)); }
EventType Event::get_type() { return EventType(s_GetType()(this)); }
void Event::set_type(EventType value) { s_SetType()(this, int32_t(value)); }
EventType Event::GetTypeForControl(int32_t controlID) { return EventType(s_GetTypeForControl()(this, controlID)); }
Vector2 Event::get_mousePosition()
{
    // Structs come back through a pointer rather than as a return value, so a zeroed local
    // receives the result.
    Vector2 v{};
    s_GetMousePosition()(this, &v);
    return v;
}
Vector2 Event::get_delta()
{
    Vector2 v{};
    s_GetDelta()(this, &v);
    return v;
}
EventModifiers Event::get_modifiers() { return EventModifiers(s_GetModifiers()(this)); }
void Event::set_modifiers(EventModifiers value) { s_SetModifiers()(this, int32_t(value)); }
int32_t Event::get_clickCount() { return s_GetClickCount()(this); }
char16_t Event::get_character() { return s_GetCharacter()(this); }
void Event::set_character(char16_t value) { s_SetCharacter()(this, value); }
KeyCode Event::get_keyCode() { return KeyCode(s_GetKeyCode()(this)); }
void Event::set_keyCode(KeyCode value) { s_SetKeyCode()(this, int32_t(value)); }
void Event::set_displayIndex(int32_t value) { s_SetDisplayIndex()(this, value); }
System::String* Event::get_commandName() { return s_GetCommandName()(this); }

// The masks are the EventModifiers bits. With modifiers 5, get_shift and get_alt are true while
// get_control and get_command are false.
bool Event::get_shift() { return (int32_t(get_modifiers()) & 1) != 0; }
bool Event::get_control() { return (int32_t(get_modifiers()) & 2) != 0; }
bool Event::get_alt() { return (int32_t(get_modifiers()) & 4) != 0; }
bool Event::get_command() { return (int32_t(get_modifiers()) & 8) != 0; }
// Both queries look at the current type, not the raw one, so an event whose type has become Used
// (12) answers false to each.
bool Event::get_isKey() { return IsKeyType(int32_t(get_type())); }
bool Event::get_isMouse() { return IsMouseType(int32_t(get_type())); }

void Event::Use()
{
    const EventType t = get_type();
    // Only a warning: the event is still used afterwards. The type is read before s_Use so that
    // the message names the type the event had on entry.
    if (t == EventType::Repaint || t == EventType::Layout)
        Debug::LogWarning(sr::Format(kGUIUseDuringRepaintWarning, TypeText(int32_t(t))));
    s_Use()(this);
}

bool Event::PopEvent(Event* outEvent)
{
    return s_PopEvent()(outEvent);
}

// Parses texts such as "#a": leading marks become modifiers and the rest names the key. The result
// is a new KeyDown event even when the text is null, empty or unknown, so callers get an object in
// those cases too.
Event* Event::ParseKeyboardEvent(System::String* key)
{
    Event* e = sr::New<Event>(0);
    e->set_type(EventType::KeyDown);
    if (key == nullptr || key->get_Length() == 0)
        return e;
    const char16_t* chars = key->Chars();
    const int32_t length = key->get_Length();
    int32_t start = 0;
    int32_t modifiers = 0;
    // Stops at the first character that is not a mark. "#^x" yields modifiers 1 | 2 = 3 and leaves
    // "x"; marks may come in any order, and a repeated one changes nothing.
    for (; start < length; ++start)
    {
        const char16_t c = chars[start];
        const int32_t bit = c == u'#' ? 1 : c == u'^' ? 2 : c == u'&' ? 4 : c == u'%' ? 8 : 0;
        if (bit == 0)
            break;
        modifiers |= bit;
    }
    // Set before the key is looked up, so an unknown key name still returns an event carrying its
    // modifiers.
    e->set_modifiers(EventModifiers(modifiers));
    System::String* rest = key->Substring(start)->ToLowerInvariant();
    const std::u16string lowered(rest->Chars(), size_t(rest->get_Length()));
    const auto& table = KeyNameTable();
    auto it = table.find(lowered);
    // The table is tried first, so one-character names such as digits can get their table code
    // instead of the character code used at the end.
    if (it != table.end())
    {
        const KeyEntry entry = EntryFor(it->second);
        e->set_character(entry.character);
        e->set_keyCode(KeyCode(entry.keyCode));
        if (entry.modifiers == KeyEntry::kAddFunction)
            modifiers |= 64;
        else if (entry.modifiers == KeyEntry::kRemoveFunction)
            modifiers &= ~64;
        // Written a second time because the entry may have changed the FunctionKey bit.
        e->set_modifiers(EventModifiers(modifiers));
        return e;
    }
    // An empty rest, left by a text of marks alone, also takes this path, so the code below sees
    // exactly one character.
    if (lowered.size() != 1)
    {
        const int32_t code = KeyCodeByName(lowered);
        // The error shows the text as the caller passed it, not the lowered remainder.
        if (code >= 0)
            e->set_keyCode(KeyCode(code));
        else
            Debug::LogError(sr::Format(kGUIUnknownKeyError, key));
        return e;
    }
    const char16_t c = lowered[0];
    e->set_character(c);
    // The character value doubles as the key code: 'a' gives 97.
    e->set_keyCode(KeyCode(int32_t(c)));
    // A key with modifiers types no character. "a" keeps character 97, while "^a" has character 0
    // and key code 97.
    if (modifiers != 0)
        e->set_character(0);
    return e;
}

void Event::Internal_MakeMasterEventCurrent(int32_t displayIndex)
{
    // One event is created and then reused. Its display index is set on each call, since the
    // constructor argument matters only the first time.
    if (s_MasterEvent == nullptr)
        s_MasterEvent = sr::New<Event>(displayIndex);
    s_MasterEvent->set_displayIndex(displayIndex);
    s_Current = s_MasterEvent;
    // Points the native side at the same event that s_Current exposes, so the two have to be
    // changed together.
    s_SetNativeEvent()(s_MasterEvent->m_Ptr);
}

int32_t Event::GetHashCode()
{
    // Events that are neither key nor mouse keep this seed and hash by modifiers alone: 37 with
    // none set.
    int32_t h = 1;
    const int32_t t = int32_t(get_type());
    if (IsKeyType(t))
        h = int32_t(get_keyCode());
    if (IsMouseType(t))
        h = get_mousePosition().GetHashCode();
    return (h * 37) | int32_t(get_modifiers());
}

bool Event::Equals(System::Object* other)
{
    if (other == nullptr)
        return false;
    if (other == this)
        return true;
    if (other->GetClass() != GetClass())
        return false;
    Event* e = static_cast<Event*>(other);
    const int32_t t = int32_t(get_type());
    if (t != int32_t(e->get_type()))
        return false;
    // XOR leaves the bits that differ, and the mask drops CapsLock (32). Modifiers 33 and 1 differ
    // only by 32, so they count as equal.
    if (((int32_t(get_modifiers()) ^ int32_t(e->get_modifiers())) & ~32) != 0)
        return false;
    if (IsKeyType(t))
        return get_keyCode() == e->get_keyCode();
    if (IsMouseType(t))
    {
        const Vector2 a = get_mousePosition(), b = e->get_mousePosition();
        const float dx = a.x - b.x, dy = a.y - b.y;
        // Compares the squared distance, which avoids a square root; the limit corresponds to
        // about 0.00001 units.
        return dx * dx + dy * dy < 9.9999994e-11f;
    }
    // Other types, such as two separate Repaint events, are never equal unless they are the same
    // object.
    return false;
}

System::String* Event::ToString()
{
    const int32_t t = int32_t(get_type());
    if (IsKeyType(t))
    {
        // The character is printed as a number, so 'a' appears as 97, and it is left out when the
        // key has none.
        if (get_character() != 0)
            return sr::Format("Event:{0}   Character:{1}   Modifiers:{2}   KeyCode:{3}", TypeText(t),
                int32_t(get_character()), int32_t(get_modifiers()), int32_t(get_keyCode()));
        return sr::Format("Event:{0}   Modifiers:{1}   KeyCode:{2}", TypeText(t), int32_t(get_modifiers()),
            int32_t(get_keyCode()));
    }
    if (IsMouseType(t))
    {
        const Vector2 p = get_mousePosition();
        return sr::Format("Event:{0}   Position:({1}, {2}) Modifiers:{3}", TypeText(t), p.x, p.y,
            int32_t(get_modifiers()));
    }
    // These two types carry a command name. TypeText has no name for them, so the text begins
    // "Event:13" or "Event:14".
    if (t == 13 || t == 14)
        return sr::Format("Event:{0}  \"{1}\"", TypeText(t), get_commandName());
    return TypeText(t);
}

// Script-visible names are the strings given here, so renaming a C++ member does not rename it for
// scripts.
void RegisterEvent(sr::Image* image)
{
    const char* ns = "SedgeEngine";
    sr::DefineEnum<EventType>(image, ns, "EventType")
        .EnumValue("MouseDown", EventType::MouseDown)
        .EnumValue("MouseUp", EventType::MouseUp)
        .EnumValue("MouseMove", EventType::MouseMove)
        .EnumValue("MouseDrag", EventType::MouseDrag)
        .EnumValue("KeyDown", EventType::KeyDown)
        .EnumValue("KeyUp", EventType::KeyUp)
        .EnumValue("ScrollWheel", EventType::ScrollWheel)
        .EnumValue("Repaint", EventType::Repaint)
        .EnumValue("Layout", EventType::Layout)
        .EnumValue("DragUpdated", EventType::DragUpdated)
        .EnumValue("DragPerform", EventType::DragPerform)
        .EnumValue("Ignore", EventType::Ignore)
        .EnumValue("Used", EventType::Used);
    sr::DefineEnum<EventModifiers>(image, ns, "EventModifiers")
        .EnumValue("None", EventModifiers::None)
        .EnumValue("Shift", EventModifiers::Shift)
        .EnumValue("Control", EventModifiers::Control)
        .EnumValue("Alt", EventModifiers::Alt)
        .EnumValue("Command", EventModifiers::Command)
        .EnumValue("Numeric", EventModifiers::Numeric)
        .EnumValue("CapsLock", EventModifiers::CapsLock)
        .EnumValue("FunctionKey", EventModifiers::FunctionKey);
    using E = Event;
    sr::DefineClass<E, System::Object>(image, ns, "Event")
        .Field("m_Ptr", &E::m_Ptr, sr::kFieldPrivate)
        .StaticField("s_Current", &E::s_Current, sr::kFieldPrivate)
        .StaticField("s_MasterEvent", &E::s_MasterEvent, sr::kFieldPrivate)
        .Method<&E::get_rawType>("get_rawType")
        .Method<&E::get_type>("get_type")
        .Method<&E::set_type>("set_type", {"value"})
        .Method<&E::GetTypeForControl>("GetTypeForControl", {"controlID"})
        .Method<&E::get_mousePosition>("get_mousePosition")
        .Method<&E::get_delta>("get_delta")
        .Method<&E::get_modifiers>("get_modifiers")
        .Method<&E::set_modifiers>("set_modifiers", {"value"})
        .Method<&E::get_clickCount>("get_clickCount")
        .Method<&E::get_character>("get_character")
        .Method<&E::set_character>("set_character", {"value"})
        .Method<&E::get_keyCode>("get_keyCode")
        .Method<&E::set_keyCode>("set_keyCode", {"value"})
        .Method<&E::set_displayIndex>("set_displayIndex", {"value"})
        .Method<&E::get_commandName>("get_commandName")
        .Method<&E::get_shift>("get_shift")
        .Method<&E::get_control>("get_control")
        .Method<&E::get_alt>("get_alt")
        .Method<&E::get_command>("get_command")
        .Method<&E::get_isKey>("get_isKey")
        .Method<&E::get_isMouse>("get_isMouse")
        .Method<&E::Use>("Use")
        .Method<&E::get_current>("get_current")
        .Method<&E::PopEvent>("PopEvent", {"outEvent"})
        .Method<&E::ParseKeyboardEvent>("ParseKeyboardEvent", {"key"})
        .Method<&E::Internal_MakeMasterEventCurrent>("Internal_MakeMasterEventCurrent", {"displayIndex"},
            sr::kMethodPrivate);
}
}
