/*
 * Declares a style class and its per-state companion, whose accessors go through to a native
 * record held in m_Ptr. A style is the starting point: it hands out its state and offset wrappers
 * on request, measures content and draws it. The caller usually measures first, places a rect,
 * then draws into it with the same content. Two statics are shared by all styles, the focus switch
 * and the empty style.
 */
#pragma once
// SedgeEngine.GUIStyle and SedgeEngine.GUIStyleState: thin script objects over
// the native style records. A style made by script owns its record; state and
// offset wrappers handed out by a style borrow it and keep the style alive.
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Texture.h"
#include "ScriptAPI/CoreModule/Vector.h"
#include "ScriptAPI/IMGUIModule/GUIContent.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace SedgeEngine
{
struct GUIStyle;

// Ownership is decided by the constructor used: the default one obtains a record, the two-argument
// one borrows it.
struct GUIStyleState : System::Object
{
    void* m_Ptr = nullptr;
    // Null when this object owns m_Ptr; otherwise the style whose record m_Ptr belongs to.
    GUIStyle* m_SourceStyle = nullptr;

    GUIStyleState();
    GUIStyleState(GUIStyle* sourceStyle, void* source);
    void Finalize() override;

    void set_background(Texture2D* value);
    Color get_textColor();
    void set_textColor(Color value);
};

struct GUIStyle : System::Object
{
    // Owned by this object and set by both constructors; Finalize resets it to null.
    void* m_Ptr = nullptr;
    // This and the two offsets below are caches, null until their getter is first called.
    GUIStyleState* m_Normal = nullptr;
    RectOffset* m_Padding = nullptr;
    RectOffset* m_Margin = nullptr;

    // When false, the id-based DrawWithTextSelection overloads draw without keyboard focus even
    // for the focused control.
    static inline bool showKeyboardFocus = true;
    static inline GUIStyle* s_None = nullptr;

    GUIStyle();
    // A null argument logs an error and copies the error style.
    explicit GUIStyle(GUIStyle* other);
    void Finalize() override;

    static GUIStyle* get_none();

    System::String* get_name();
    void set_name(System::String* value);
    Font* get_font();
    int32_t get_imagePosition();
    void set_alignment(TextAnchor value);
    bool get_wordWrap();
    void set_wordWrap(bool value);
    Vector2 get_contentOffset();
    void set_contentOffset(Vector2 value);
    void set_Internal_clipOffset(Vector2 value);
    float get_fixedWidth();
    float get_fixedHeight();
    bool get_stretchWidth();
    void set_stretchWidth(bool value);
    bool get_stretchHeight();
    void set_stretchHeight(bool value);
    void set_fontSize(int32_t value);
    GUIStyleState* get_normal();
    RectOffset* get_margin();
    RectOffset* get_padding();
    // Raises a script NullReferenceException for null.
    void set_padding(RectOffset* value);
    // Rounded to a whole number, halves to even.
    float get_lineHeight();
    bool get_isHeightDependantOnWidth();

    void Draw(Rect position, bool isHover, bool isActive, bool on, bool hasKeyboardFocus);
    void Draw(Rect position, GUIContent* content, bool isHover, bool isActive, bool on, bool hasKeyboardFocus);
    void Draw(Rect position, GUIContent* content, int32_t controlID);
    void Draw(Rect position, GUIContent* content, int32_t controlID, bool on);
    // Takes on before hover, whereas the overloads with separate state flags take hover first.
    void Draw(Rect position, GUIContent* content, int32_t controlID, bool on, bool hover);
    // The state flags other than on matter when controlID is -1; for other ids they are ignored.
    void Draw(Rect position, GUIContent* content, int32_t controlID, bool isHover, bool isActive, bool on,
        bool hasKeyboardFocus);
    // controlID is ignored, and nothing is drawn outside a Repaint event.
    void DrawCursor(Rect position, GUIContent* content, int32_t controlID, int32_t character);
    void DrawWithTextSelection(Rect position, GUIContent* content, bool isActive, bool hasKeyboardFocus,
        int32_t firstSelected, int32_t lastSelected, bool drawSelectionAsComposition, Color selectionColor);
    // Derives active and focus from controlID and the selection colour from the skin.
    void DrawWithTextSelection(Rect position, GUIContent* content, int32_t controlID, int32_t firstSelected,
        int32_t lastSelected, bool drawSelectionAsComposition);
    // Same as above with drawSelectionAsComposition false.
    void DrawWithTextSelection(Rect position, GUIContent* content, int32_t controlID, int32_t firstSelected,
        int32_t lastSelected);

    Vector2 CalcSize(GUIContent* content);
    Vector2 CalcSizeWithConstraints(GUIContent* content, Vector2 constraints);
    float CalcHeight(GUIContent* content, float width);
    // Both results are written through the references.
    void CalcMinMaxWidth(GUIContent* content, float& minWidth, float& maxWidth);
    Vector2 GetCursorPixelPosition(Rect position, GUIContent* content, int32_t cursorStringIndex);
    int32_t GetCursorStringIndex(Rect position, GUIContent* content, Vector2 cursorPixelPosition);
    System::String* GetSelectedRenderedText(Rect position, GUIContent* content, int32_t first, int32_t last);

    static void SetDefaultFont(Font* font);
    static void SetMouseTooltip(System::String* tooltip, Rect screenRect);
    static float GetCursorFlashOffset();
    System::String* ToString() override;

    // The blinking cursor's colour now (transparent in the hidden half of a period).
    static Color CursorColor();
};

// Halves to even, as the script side rounds floats to whole numbers.
float RoundHalfToEven(float value);

void RegisterGUIStyle(sr::Image* image);
}
