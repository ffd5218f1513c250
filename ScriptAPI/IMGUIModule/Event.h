/*
 * Declares a handle that keeps no copy of the event's data: accessors ask the native side at each
 * call, so two reads may differ if the event changes between them. Enum values travel to and from
 * native code as plain int32_t, which makes their numbers part of the interface.
 */
#pragma once
// SedgeEngine.Event: the script handle of one native GUI input event, the
// key-string parser that builds key-down events from texts like "#a" or "^left",
// and the value semantics (equality, hash, text) the text editor's key table uses.
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/KeyCode.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine
{
inline constexpr char kIMGUIModuleAssembly[] = "SedgeEngine.IMGUIModule.dll";

// TypeName in Event.cpp uses these values as array indices. Native code may also report numbers
// without a member here, such as 13 or 16.
enum class EventType : int32_t
{
    MouseDown = 0,
    MouseUp = 1,
    MouseMove = 2,
    MouseDrag = 3,
    KeyDown = 4,
    KeyUp = 5,
    ScrollWheel = 6,
    Repaint = 7,
    Layout = 8,
    DragUpdated = 9,
    DragPerform = 10,
    Ignore = 11,
    Used = 12,
};

// Bit flags that can be combined: 5 is Shift with Alt. A scoped enum has no bit operators, so the
// code converts to int32_t first.
enum class EventModifiers : int32_t
{
    None = 0,
    Shift = 1,
    Control = 2,
    Alt = 4,
    Command = 8,
    Numeric = 16,
    CapsLock = 32,
    FunctionKey = 64,
};

struct Event : System::Object
{
    // Owned native event, null once Finalize has run.
    void* m_Ptr = nullptr;

    // Null until an event is made current.
    static inline Event* s_Current = nullptr;
    // Created on first need and reused for later passes.
    static inline Event* s_MasterEvent = nullptr;

    Event();
    explicit Event(int32_t displayIndex);
    void Finalize() override;

    EventType get_rawType();
    EventType get_type();
    void set_type(EventType value);
    EventType GetTypeForControl(int32_t controlID);
    Vector2 get_mousePosition();
    Vector2 get_delta();
    EventModifiers get_modifiers();
    void set_modifiers(EventModifiers value);
    int32_t get_clickCount();
    char16_t get_character();
    void set_character(char16_t value);
    KeyCode get_keyCode();
    void set_keyCode(KeyCode value);
    void set_displayIndex(int32_t value);
    System::String* get_commandName();

    bool get_shift();
    bool get_control();
    bool get_alt();
    bool get_command();
    bool get_isKey();
    bool get_isMouse();
    void Use();

    static Event* get_current() { return s_Current; }
    static bool PopEvent(Event* outEvent);
    static Event* ParseKeyboardEvent(System::String* key);
    static void Internal_MakeMasterEventCurrent(int32_t displayIndex);

    int32_t GetHashCode() override;
    bool Equals(System::Object* other) override;
    System::String* ToString() override;
};

void RegisterEvent(sr::Image* image);
}
