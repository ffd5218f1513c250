#pragma once
// SedgeEngine.GUILayout: the GUI's controls without a rectangle argument. Each
// control asks the layout utility for a rectangle sized from its content and
// options, then runs the rectangle form; groups, areas, scroll views and
// windows nest the requests.
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"
#include "ScriptAPI/IMGUIModule/LayoutUtility.h"

namespace SedgeEngine
{
// The closure behind a layout window: runs the caller's function inside the
// window's own layout tree.
struct LayoutedWindow : System::Object
{
    GUI::WindowFunction* m_Func = nullptr;
    Rect m_ScreenRect{};
    LayoutOptions* m_Options = nullptr;
    GUIStyle* m_Style = nullptr;

    LayoutedWindow(GUI::WindowFunction* f, Rect screenRect, LayoutOptions* options, GUIStyle* style)
        : m_Func(f), m_ScreenRect(screenRect), m_Options(options), m_Style(style)
    {
    }
    void DoWindow(int32_t windowID);
};

struct GUILayout : System::Object
{
    // --- options
    static GUILayoutOption* Width(float width);
    static GUILayoutOption* Height(float height);
    static GUILayoutOption* MinWidth(float minWidth);
    static GUILayoutOption* MaxWidth(float maxWidth);
    static GUILayoutOption* MinHeight(float minHeight);
    static GUILayoutOption* ExpandWidth(bool expand);
    static GUILayoutOption* ExpandHeight(bool expand);

    // --- controls
    static void Label(System::String* text, LayoutOptions* options);
    static void Label(GUIContent* content, LayoutOptions* options);
    static void Label(System::String* text, GUIStyle* style, LayoutOptions* options);
    static void Box(Texture* image, LayoutOptions* options);
    static void Box(System::String* text, LayoutOptions* options);
    static void Box(System::String* text, GUIStyle* style, LayoutOptions* options);
    static bool Button(System::String* text, LayoutOptions* options);
    static bool Button(System::String* text, GUIStyle* style, LayoutOptions* options);
    static bool Toggle(bool value, System::String* text, LayoutOptions* options);
    static System::String* TextField(System::String* text, LayoutOptions* options);
    static System::String* TextField(System::String* text, GUIStyle* style, LayoutOptions* options);
    static System::String* TextArea(System::String* text, GUIStyle* style, LayoutOptions* options);
    // The shared routine: a field sized to its text (and, while focused, the text being composed).
    static System::String* DoTextField(System::String* text, int32_t maxLength, bool multiline, GUIStyle* style,
        LayoutOptions* options);
    static int32_t Toolbar(int32_t selected, sr::Array<System::String*>* texts, LayoutOptions* options);
    static int32_t Toolbar(int32_t selected, sr::Array<System::String*>* texts, GUIStyle* style,
        LayoutOptions* options);
    static int32_t Toolbar(int32_t selected, sr::Array<GUIContent*>* contents, GUIStyle* style,
        LayoutOptions* options);
    static int32_t Toolbar(int32_t selected, sr::Array<GUIContent*>* contents, GUIStyle* style,
        GUI::ToolbarButtonSize buttonSize, LayoutOptions* options);
    static int32_t Toolbar(int32_t selected, sr::Array<GUIContent*>* contents, sr::Array<bool>* enabled,
        GUIStyle* style, GUI::ToolbarButtonSize buttonSize, LayoutOptions* options);
    // The width and height a toolbar asks for: fixed buttons share the widest content's width.
    static Vector2 ToolbarSize(sr::Array<GUIContent*>* contents, GUIStyle* style, GUI::ToolbarButtonSize buttonSize);
    static float HorizontalSlider(float value, float leftValue, float rightValue, LayoutOptions* options);

    // --- spaces and groups
    static void Space(float pixels);
    static void FlexibleSpace();
    static void BeginHorizontal(LayoutOptions* options);
    static void BeginHorizontal(GUIContent* content, GUIStyle* style, LayoutOptions* options);
    static void EndHorizontal();
    static void BeginVertical(LayoutOptions* options);
    static void BeginVertical(GUIContent* content, GUIStyle* style, LayoutOptions* options);
    static void EndVertical();
    static void BeginArea(Rect screenRect);
    static void BeginArea(Rect screenRect, GUIStyle* style);
    static void BeginArea(Rect screenRect, GUIContent* content, GUIStyle* style);
    static void EndArea();
    static Vector2 BeginScrollView(Vector2 scrollPosition, LayoutOptions* options);
    static Vector2 BeginScrollView(Vector2 scrollPosition, bool alwaysShowHorizontal, bool alwaysShowVertical,
        GUIStyle* horizontalScrollbar, GUIStyle* verticalScrollbar, GUIStyle* background, LayoutOptions* options);
    static void EndScrollView();
    static void EndScrollView(bool handleScrollWheel);
    static Rect Window(int32_t id, Rect screenRect, GUI::WindowFunction* func, System::String* text,
        LayoutOptions* options);
};

void RegisterGUILayout(sr::Image* image);
}
