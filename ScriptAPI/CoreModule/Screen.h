/*
 * Declares static queries about the display and cursor, and an object that stands for an open
 * on-screen keyboard. Screen and Cursor declare no data, so their calls need no instance. A
 * keyboard object comes from one of the Open overloads; its instance methods then work on that
 * keyboard until Destroy or Dispose.
 */
#pragma once
// SedgeEngine.Screen and SedgeEngine.Resolution: the size, density and
// orientation of the screen the player renders to; SedgeEngine.Cursor: the
// cursor lock state; SedgeEngine.TouchScreenKeyboard: an open on-screen keyboard.
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/EngineTypes.h"
#include "ScriptAPI/CoreModule/Geometry.h"

namespace SedgeEngine
{

struct Screen : System::Object
{
    static int32_t get_width();
    static int32_t get_height();
    static float get_dpi();
    static int32_t get_orientation();
    static void set_sleepTimeout(int32_t value);
    static Resolution get_currentResolution();
};

enum class CursorLockMode : int32_t
{
    None = 0,
    Locked = 1,
    Confined = 2,
};

struct Cursor : System::Object
{
    static CursorLockMode get_lockState();
};

enum class TouchScreenKeyboardType : int32_t
{
    Default = 0,
};

// What the engine needs to open a keyboard, passed by reference.
struct TouchScreenKeyboard_InternalConstructorHelperArguments
{
    // All six fields are four bytes wide, so the struct is 24 bytes without padding; the four
    // switches are uint32_t here although the constructor takes them as bool.
    uint32_t keyboardType;
    uint32_t autocorrection;
    uint32_t multiline;
    uint32_t secure;
    uint32_t alert;
    int32_t characterLimit;

    // Must stay true when a field is added: the constructor's text and placeholder strings have no
    // field here.
    static constexpr bool kPointerFree = true;
};

struct TouchScreenKeyboard : System::Object
{
    // Null in a default-constructed object, which also reports false for both selection flags.
    void* m_Ptr;
    bool m_CanGetSelection;
    bool m_CanSetSelection;

    TouchScreenKeyboard() : m_Ptr(nullptr), m_CanGetSelection(false), m_CanSetSelection(false) {}
    TouchScreenKeyboard(System::String* text, TouchScreenKeyboardType keyboardType, bool autocorrection, bool multiline,
        bool secure, bool alert, System::String* textPlaceholder, int32_t characterLimit);

    static TouchScreenKeyboard* Open(System::String* text, TouchScreenKeyboardType keyboardType, bool autocorrection,
        bool multiline, bool secure, bool alert, System::String* textPlaceholder, int32_t characterLimit);
    // Open(text) alone means the Default type, autocorrection on, one line and not secure. The
    // overload above has no defaults, so calls with up to five arguments come here.
    static TouchScreenKeyboard* Open(System::String* text, TouchScreenKeyboardType keyboardType = TouchScreenKeyboardType::Default,
        bool autocorrection = true, bool multiline = false, bool secure = false);

    System::String* get_text();
    void set_text(System::String* value);
    static void set_hideInput(bool value);
    bool get_active();
    void set_active(bool value);
    int32_t get_status();
    void set_characterLimit(int32_t value);
    // Both flags are answered from the object's own fields, without an engine call.
    bool get_canGetSelection() const { return m_CanGetSelection; }
    bool get_canSetSelection() const { return m_CanSetSelection; }
    RangeInt get_selection();
    void set_selection(RangeInt value);
    static bool get_visible();
    static bool get_isSupported();
    static bool get_inPlaceEditingAllowed() { return false; }

    // Hands the native keyboard to the engine once; later calls do nothing.
    void Destroy();
    // Follows Destroy's rule, so disposing twice, or after Destroy, has no further effect.
    void Dispose() { Destroy(); }
    void Finalize() override;
};

void RegisterScreen(sr::Image* image);
}
