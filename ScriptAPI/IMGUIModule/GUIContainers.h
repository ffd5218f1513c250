/*
 * Declares the calls that open and close clipped regions and windows for GUI code that repeats
 * them on each event. GUILayout's areas and scroll views end up here: it works out the rectangles,
 * calls BeginGroup or BeginScrollView, and its own end calls lead to EndGroup or EndScrollView.
 * Begins and ends therefore have to match and nest. GUIClip is the lower layer that exposes the
 * clip and the GUI matrix.
 */
#pragma once
// Groups, scroll views and windows of SedgeEngine.GUI over the native clip stack
// and window list, and the SedgeEngine.GUIClip wrappers.
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/CoreModule/Matrix4x4.h"
#include "ScriptAPI/CoreModule/Vector.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"

namespace SedgeEngine
{
struct ScrollViewState : System::Object
{
    Rect position{};
    Rect visibleRect{};
    Rect viewRect{};
    Vector2 scrollPosition{};
    bool apply = false;
};

struct GUIClip : System::Object
{
    static Rect get_visibleRect();
    static void Push(Rect screenRect, Vector2 scrollOffset, Vector2 renderOffset, bool resetOffset);
    static void Pop();
    static Vector2 Unclip(Vector2 pos);
    static Matrix4x4 GetMatrix();
    static void SetMatrix(Matrix4x4 m);
};

struct GUIContainers
{
    // Starts null and is shared across calls, so code that reads it has to allow for there being
    // no list yet.
    static inline System::Collections::Generic::List<ScrollViewState*>* s_ScrollViewStates = nullptr;

    static void BeginGroup(Rect position, GUIContent* content, GUIStyle* style, Vector2 scrollOffset);
    static void EndGroup();
    // The scroll position comes back as the result because the parameter is a copy; callers must
    // store it and pass it in again on the next event.
    static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect, bool alwaysShowHorizontal,
        bool alwaysShowVertical, GUIStyle* horizontalScrollbar, GUIStyle* verticalScrollbar, GUIStyle* background);
    static void EndScrollView(bool handleScrollWheel);
    static Rect Window(int32_t id, Rect clientRect, GUI::WindowFunction* func, GUIContent* title, GUIStyle* style);
    static Rect ModalWindow(int32_t id, Rect clientRect, GUI::WindowFunction* func, System::String* text,
        GUIStyle* style);
    static void DragWindow();
    static void ClearScrollViewStates();
    // GUI.matrix, and a rotation of it by degrees around a point of the current clip.
    static Matrix4x4 get_matrix() { return GUIClip::GetMatrix(); }
    static void set_matrix(Matrix4x4 m) { GUIClip::SetMatrix(m); }
    static void RotateAroundPivot(float angle, Vector2 pivot);
};

void RegisterGUIContainers(sr::Image* image);
}
