/*
 * Gives scripts the screen's properties, the cursor lock state and the on-screen keyboard. Screen
 * and Cursor are static and simply forward to the engine. A TouchScreenKeyboard object instead
 * owns a native keyboard: Open creates the object, its constructor stores the engine's pointer in
 * m_Ptr, and Destroy or the finalizer gives that pointer back once. Some keyboard calls take the
 * object, while the selection, visibility and hide-input calls take none and so do not depend on
 * which object they are made through.
 */
#include "ScriptAPI/CoreModule/Screen.h"

#include "ScriptAPI/CoreModule/Application.h"

namespace SedgeEngine
{
namespace
{
sr::InternalCall<int32_t (*)()> s_GetWidth("SedgeEngine.Screen::get_width()");
sr::InternalCall<int32_t (*)()> s_GetHeight("SedgeEngine.Screen::get_height()");
sr::InternalCall<float (*)()> s_GetDpi("SedgeEngine.Screen::get_dpi()");
sr::InternalCall<int32_t (*)()> s_GetScreenOrientation("SedgeEngine.Screen::GetScreenOrientation()");
sr::InternalCall<void (*)(int32_t)> s_SetSleepTimeout("SedgeEngine.Screen::set_sleepTimeout(System.Int32)");
sr::InternalCall<void (*)(Resolution*)> s_GetCurrentResolution(
    "SedgeEngine.Screen::get_currentResolution_Injected(SedgeEngine.Resolution&)");
sr::InternalCall<CursorLockMode (*)()> s_GetLockState("SedgeEngine.Cursor::get_lockState()");

// Joins the class prefix to a member signature by literal concatenation:
// SEDGE_KEYBOARD_CALL("get_text()") becomes "SedgeEngine.TouchScreenKeyboard::get_text()". The
// argument therefore has to be a string literal.
#define SEDGE_KEYBOARD_CALL(name) "SedgeEngine.TouchScreenKeyboard::" name
sr::InternalCall<void* (*)(TouchScreenKeyboard_InternalConstructorHelperArguments*, System::String*, System::String*)>
    s_CreateKeyboard(SEDGE_KEYBOARD_CALL("TouchScreenKeyboard_InternalConstructorHelper(SedgeEngine."
                                         "TouchScreenKeyboard_InternalConstructorHelperArguments&,System.String,System.String)"));
// Takes the pointer returned by the create call and not the script object, so it can still run
// after m_Ptr has been cleared.
sr::InternalCall<void (*)(void*)> s_DestroyKeyboard(SEDGE_KEYBOARD_CALL("Internal_Destroy(System.IntPtr)"));
sr::InternalCall<System::String* (*)(ScriptObjectPtr)> s_GetText(SEDGE_KEYBOARD_CALL("get_text()"));
sr::InternalCall<void (*)(ScriptObjectPtr, System::String*)> s_SetText(SEDGE_KEYBOARD_CALL("set_text(System.String)"));
sr::InternalCall<void (*)(bool)> s_SetHideInput(SEDGE_KEYBOARD_CALL("set_hideInput(System.Boolean)"));
sr::InternalCall<bool (*)(ScriptObjectPtr)> s_GetActive(SEDGE_KEYBOARD_CALL("get_active()"));
sr::InternalCall<void (*)(ScriptObjectPtr, bool)> s_SetActive(SEDGE_KEYBOARD_CALL("set_active(System.Boolean)"));
sr::InternalCall<int32_t (*)(ScriptObjectPtr)> s_GetStatus(SEDGE_KEYBOARD_CALL("get_status()"));
sr::InternalCall<void (*)(ScriptObjectPtr, int32_t)> s_SetCharacterLimit(SEDGE_KEYBOARD_CALL("set_characterLimit(System.Int32)"));
// No keyboard object is passed: the engine reads and sets one selection, whichever script object
// asked.
sr::InternalCall<void (*)(int32_t*, int32_t*)> s_GetSelection(SEDGE_KEYBOARD_CALL("GetSelection(System.Int32&,System.Int32&)"));
sr::InternalCall<void (*)(int32_t, int32_t)> s_SetSelection(SEDGE_KEYBOARD_CALL("SetSelection(System.Int32,System.Int32)"));
sr::InternalCall<bool (*)()> s_GetVisible(SEDGE_KEYBOARD_CALL("get_visible()"));
#undef SEDGE_KEYBOARD_CALL
}

int32_t Screen::get_width() { return s_GetWidth()(); }
int32_t Screen::get_height() { return s_GetHeight()(); }
float Screen::get_dpi() { return s_GetDpi()(); }
int32_t Screen::get_orientation() { return s_GetScreenOrientation()(); }
void Screen::set_sleepTimeout(int32_t value) { s_SetSleepTimeout()(value); }

Resolution Screen::get_currentResolution()
{
    // Zeroed first, so no field is left undefined if the engine does not fill it in.
    Resolution resolution{};
    s_GetCurrentResolution()(&resolution);
    return resolution;
}

CursorLockMode Cursor::get_lockState() { return s_GetLockState()(); }

// Delegates to the default constructor first, so the object is fully set up before the engine
// call. The arguments are packed into one struct passed by address, while the two strings travel
// beside it as separate arguments.
TouchScreenKeyboard::TouchScreenKeyboard(System::String* text, TouchScreenKeyboardType keyboardType, bool autocorrection,
    bool multiline, bool secure, bool alert, System::String* textPlaceholder, int32_t characterLimit)
    : TouchScreenKeyboard()
{
    TouchScreenKeyboard_InternalConstructorHelperArguments arguments{};
    // The engine's struct carries the keyboard type and the flags as unsigned numbers, so each
    // bool is written out as 1 or 0.
    arguments.keyboardType = static_cast<uint32_t>(keyboardType);
    arguments.autocorrection = autocorrection ? 1u : 0u;
    arguments.multiline = multiline ? 1u : 0u;
    arguments.secure = secure ? 1u : 0u;
    arguments.alert = alert ? 1u : 0u;
    arguments.characterLimit = characterLimit;
    // From here on this object owns the native keyboard. If the engine returns null, Destroy and
    // Finalize find nothing to release.
    m_Ptr = s_CreateKeyboard()(&arguments, text, textPlaceholder);
}

TouchScreenKeyboard* TouchScreenKeyboard::Open(System::String* text, TouchScreenKeyboardType keyboardType, bool autocorrection,
    bool multiline, bool secure, bool alert, System::String* textPlaceholder, int32_t characterLimit)
{
    return sr::New<TouchScreenKeyboard>(text, keyboardType, autocorrection, multiline, secure, alert, textPlaceholder,
        characterLimit);
}

TouchScreenKeyboard* TouchScreenKeyboard::Open(System::String* text, TouchScreenKeyboardType keyboardType, bool autocorrection,
    bool multiline, bool secure)
{
    // The short form turns alert off and passes a character limit of 0.
    return Open(text, keyboardType, autocorrection, multiline, secure, false, sr::Str(""), 0);
}

System::String* TouchScreenKeyboard::get_text() { return s_GetText()(this); }
void TouchScreenKeyboard::set_text(System::String* value) { s_SetText()(this, value); }
void TouchScreenKeyboard::set_hideInput(bool value) { s_SetHideInput()(value); }
bool TouchScreenKeyboard::get_active() { return s_GetActive()(this); }
void TouchScreenKeyboard::set_active(bool value) { s_SetActive()(this, value); }
int32_t TouchScreenKeyboard::get_status() { return s_GetStatus()(this); }
void TouchScreenKeyboard::set_characterLimit(int32_t value) { s_SetCharacterLimit()(this, value); }
bool TouchScreenKeyboard::get_visible() { return s_GetVisible()(); }

RangeInt TouchScreenKeyboard::get_selection()
{
    // The engine writes start and length separately through two pointers into the same range.
    RangeInt range{};
    s_GetSelection()(&range.start, &range.length);
    return range;
}

void TouchScreenKeyboard::set_selection(RangeInt value)
{
    // The limit is the length of the text at this moment, fetched from the engine, so a selection
    // is checked against the current text and not against the text given to Open.
    System::String* text = get_text();
    if (text == nullptr)
        sr::RaiseNullReference();
    // Compared in 64 bits: start + length must not overflow into range.
    const int64_t end = int64_t(value.start) + int64_t(value.length);
    // With a text of length 5, start 2 and length 3 end at 5 and pass, while start 3 and length 3
    // end at 6 and raise. Start 5 with length 0 is allowed, an empty selection at the end. Start
    // 2147483647 with length 1 gives 2147483648 here; in 32 bits the sum would not fit.
    if (value.start < 0 || value.length < 0 || end > text->get_Length())
        sr::Raise<System::ArgumentOutOfRangeException>("selection", "Selection is out of range.");
    s_SetSelection()(value.start, value.length);
}

bool TouchScreenKeyboard::get_isSupported()
{
    // The platforms with an on-screen keyboard: codes 8, 11, 18, 19, 20, 25, 31 and 32.
    const uint32_t platform = static_cast<uint32_t>(Application::get_platform());
    // Each set bit of the mask stands for one supported code. For code 11 the shift brings bit 11
    // down to the lowest place and gives 1; for code 10 it gives 0. The range test has to come
    // first, because shifting a 32-bit value by 32 or more is undefined.
    if (platform < 32)
        return ((0x821c0900u >> platform) & 1u) != 0;
    // Code 32 has no bit in a 32-bit mask, so it is compared directly. Larger codes give false,
    // and so do negative ones, which the unsigned cast turns into large numbers.
    return platform == 32;
}

void TouchScreenKeyboard::Destroy()
{
    // The pointer is cleared before the engine call, so a second Destroy, or a finalizer that runs
    // later, finds null and does not release the same keyboard twice.
    if (m_Ptr != nullptr)
    {
        void* keyboard = m_Ptr;
        m_Ptr = nullptr;
        s_DestroyKeyboard()(keyboard);
    }
    // Runs even when there was no keyboard to release, since the finalizer has nothing left to do
    // in either case.
    sr::SuppressFinalize(this);
}

void TouchScreenKeyboard::Finalize()
{
    // Runs on the finalizer thread: the engine takes the keyboard over to the main thread.
    try
    {
        // Null here means that the keyboard was never created or that Destroy has already released
        // it.
        if (m_Ptr != nullptr)
        {
            void* keyboard = m_Ptr;
            m_Ptr = nullptr;
            s_DestroyKeyboard()(keyboard);
        }
    }
    catch (...)
    {
        // Does the work of a finally block, which C++ lacks: the base finalizer runs on the
        // failing path as well as the normal one, and then the original exception goes on
        // unchanged.
        System::Object::Finalize();
        throw;
    }
    System::Object::Finalize();
}

void RegisterScreen(sr::Image* image)
{
    // The strings are the names scripts look up, so renaming a C++ member is harmless as long as
    // its string stays the same.
    sr::DefineClass<Screen, System::Object>(image, "SedgeEngine", "Screen")
        .Method<&Screen::get_width>("get_width")
        .Method<&Screen::get_height>("get_height")
        .Method<&Screen::get_dpi>("get_dpi")
        .Method<&Screen::get_orientation>("get_orientation")
        .Method<&Screen::set_sleepTimeout>("set_sleepTimeout", {"value"})
        .Method<&Screen::get_currentResolution>("get_currentResolution");
    sr::DefineEnum<CursorLockMode>(image, "SedgeEngine", "CursorLockMode")
        .EnumValue("None", CursorLockMode::None)
        .EnumValue("Locked", CursorLockMode::Locked)
        .EnumValue("Confined", CursorLockMode::Confined);
    sr::DefineClass<Cursor, System::Object>(image, "SedgeEngine", "Cursor").Method<&Cursor::get_lockState>("get_lockState");

    sr::DefineEnum<TouchScreenKeyboardType>(image, "SedgeEngine", "TouchScreenKeyboardType")
        .EnumValue("Default", TouchScreenKeyboardType::Default);
    using A = TouchScreenKeyboard_InternalConstructorHelperArguments;
    sr::DefineValueType<A>(image, "SedgeEngine", "TouchScreenKeyboard_InternalConstructorHelperArguments")
        .Field("keyboardType", &A::keyboardType)
        .Field("autocorrection", &A::autocorrection)
        .Field("multiline", &A::multiline)
        .Field("secure", &A::secure)
        .Field("alert", &A::alert)
        .Field("characterLimit", &A::characterLimit);
    using K = TouchScreenKeyboard;
    using OpenFull = K* (*)(System::String*, TouchScreenKeyboardType, bool, bool, bool, bool, System::String*, int32_t);
    using OpenShort = K* (*)(System::String*, TouchScreenKeyboardType, bool, bool, bool);
    // Open is overloaded, so the two aliases pick the long and the short form. Constructors are
    // not listed here; Open is the registered way to create a keyboard. The selection capability
    // flags are private fields that scripts read through their getters.
    sr::DefineClass<K, System::Object>(image, "SedgeEngine", "TouchScreenKeyboard")
        .Field("m_Ptr", &K::m_Ptr, sr::kFieldPrivate)
        .Field("m_CanGetSelection", &K::m_CanGetSelection, sr::kFieldPrivate)
        .Field("m_CanSetSelection", &K::m_CanSetSelection, sr::kFieldPrivate)
        .Method<static_cast<OpenFull>(&K::Open)>("Open",
            {"text", "keyboardType", "autocorrection", "multiline", "secure", "alert", "textPlaceholder", "characterLimit"})
        .Method<static_cast<OpenShort>(&K::Open)>("Open", {"text", "keyboardType", "autocorrection", "multiline", "secure"})
        .Method<&K::get_text>("get_text")
        .Method<&K::set_text>("set_text", {"value"})
        .Method<&K::set_hideInput>("set_hideInput", {"value"})
        .Method<&K::get_active>("get_active")
        .Method<&K::set_active>("set_active", {"value"})
        .Method<&K::get_status>("get_status")
        .Method<&K::set_characterLimit>("set_characterLimit", {"value"})
        .Method<&K::get_canGetSelection>("get_canGetSelection")
        .Method<&K::get_canSetSelection>("get_canSetSelection")
        .Method<&K::get_selection>("get_selection")
        .Method<&K::set_selection>("set_selection", {"value"})
        .Method<&K::get_visible>("get_visible")
        .Method<&K::get_isSupported>("get_isSupported")
        .Method<&K::get_inPlaceEditingAllowed>("get_inPlaceEditingAllowed")
        .Method<&K::Dispose>("Dispose");
}
}
