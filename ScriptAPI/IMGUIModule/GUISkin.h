/*
 * Holds the data behind a skin and the small accessors over it. The style slots are the stored
 * truth and the name cache is derived from them, so changes should go through the setters, which
 * rebuild it. The error style and the current skin are static and therefore shared by all skins.
 */
#pragma once
// SedgeEngine.GUISkin: the styles of every built-in control, a font, custom
// styles found by name (ignoring case) and the text-editing settings; and
// SedgeEngine.GUISettings.
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/IMGUIModule/GUIStyle.h"

namespace SedgeEngine
{
struct GUISettings : System::Object
{
    bool m_DoubleClickSelectsWord = true;
    bool m_TripleClickSelectsLine = true;
    Color m_CursorColor{1, 1, 1, 1};
    // Negative until set, which get_cursorFlashSpeed takes as a request for the engine's value.
    float m_CursorFlashSpeed = -1.0f;
    Color m_SelectionColor{0.5f, 0.5f, 1.0f, 1.0f};

    bool get_doubleClickSelectsWord() { return m_DoubleClickSelectsWord; }
    bool get_tripleClickSelectsLine() { return m_TripleClickSelectsLine; }
    Color get_cursorColor() { return m_CursorColor; }
    // A negative setting means the engine's default.
    float get_cursorFlashSpeed();
    Color get_selectionColor() { return m_SelectionColor; }
};

struct GUISkin : ScriptableObject
{
    // Sizes the slot array, the registration order and the loop that registers the fields, so it
    // must change together with the Builtin enum and the name tables.
    enum { kBuiltinStyleCount = 20 };

    Font* m_Font = nullptr;
    // In field order: box, button, toggle, label, text field, text area, window,
    // the slider troughs and thumbs, the scrollbars with thumbs and buttons, scroll view.
    GUIStyle* m_Styles[kBuiltinStyleCount] = {};
    // May be null and may hold null entries; BuildStyleCache copes with both.
    sr::Array<GUIStyle*>* m_CustomStyles = nullptr;
    GUISettings* m_Settings = nullptr;
    // Null until first built. It is not registered as a field, since it can be rebuilt from the
    // slots and custom styles at any time.
    System::Collections::Generic::Dictionary<System::String*, GUIStyle*>* m_Styles_Cache = nullptr;

    static inline GUIStyle* ms_Error = nullptr;
    static inline GUISkin* current = nullptr;

    // Each value is an index into m_Styles and into the table of field names, so the order here
    // also fixes the order of the stored fields.
    enum Builtin
    {
        kBox, kButton, kToggle, kLabel, kTextField, kTextArea, kWindow,
        kHorizontalSlider, kHorizontalSliderThumb, kVerticalSlider, kVerticalSliderThumb,
        kHorizontalScrollbar, kHorizontalScrollbarThumb, kHorizontalScrollbarLeftButton,
        kHorizontalScrollbarRightButton, kVerticalScrollbar, kVerticalScrollbarThumb,
        kVerticalScrollbarUpButton, kVerticalScrollbarDownButton, kScrollView,
    };

    GUISkin();
    explicit GUISkin(ScriptConstruct c);

    void OnEnable() { Apply(); }
    static void CleanupRoots();

    Font* get_font() { return m_Font; }
    void set_font(Font* value);
    // Can return null before the cache has been built, because that step is what fills empty
    // slots.
    GUIStyle* GetBuiltin(Builtin which) { return m_Styles[which]; }
    void SetBuiltin(Builtin which, GUIStyle* style);
    GUIStyle* get_box() { return m_Styles[kBox]; }
    GUIStyle* get_button() { return m_Styles[kButton]; }
    GUIStyle* get_toggle() { return m_Styles[kToggle]; }
    GUIStyle* get_label() { return m_Styles[kLabel]; }
    GUIStyle* get_textField() { return m_Styles[kTextField]; }
    GUIStyle* get_textArea() { return m_Styles[kTextArea]; }
    GUIStyle* get_window() { return m_Styles[kWindow]; }
    // Hands out the array itself. Replacing an element in place does not update the name cache;
    // assign the array through the setter to do that.
    sr::Array<GUIStyle*>* get_customStyles() { return m_CustomStyles; }
    void set_customStyles(sr::Array<GUIStyle*>* value);
    GUISettings* get_settings() { return m_Settings; }

    static GUIStyle* get_error();
    void Apply();
    void BuildStyleCache();
    GUIStyle* GetStyle(System::String* styleName);
    GUIStyle* FindStyle(System::String* styleName);
    void MakeCurrent();
};

void RegisterGUISkin(sr::Image* image);
}
