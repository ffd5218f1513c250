#pragma once
// SedgeEngine.GUILayoutUtility: one layout cache per GUI callback and per
// window, rebuilt in every layout event, laid out at its end, and walked again
// in the later events of the pass to hand each control its rectangle.
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/IMGUIModule/LayoutEntry.h"

namespace SedgeEngine
{
struct GUILayoutCache : System::Object
{
    GUILayoutGroup* topLevel = nullptr;
    System::Collections::Generic::List<GUILayoutGroup*>* layoutGroups = nullptr;  // the open groups, outermost first
    GUILayoutGroup* windows = nullptr;

    GUILayoutCache();
};

struct GUILayoutUtility : System::Object
{
    static inline System::Collections::Generic::Dictionary<int32_t, GUILayoutCache*>* callbackCaches = nullptr;
    static inline System::Collections::Generic::Dictionary<int32_t, GUILayoutCache*>* windowCaches = nullptr;
    static inline GUILayoutCache* current = nullptr;
    static inline const Rect dummyRect{0, 0, 1, 1};
    static inline GUIStyle* s_SpaceStyle = nullptr;

    static GUILayoutCache* SelectLayoutCache(int32_t id, bool isWindow);
    static void BeginLayoutPass(int32_t instanceID);
    static void BeginWindowLayout(int32_t windowID, GUIStyle* style, LayoutOptions* options);
    static void LayoutTopLevel();
    static void LayoutTopLevelFullScreen();
    static void LayoutFreeGroups(GUILayoutGroup* container);
    static void LayoutOneGroup(GUILayoutGroup* group);
    static GUILayoutGroup* CreateGroupOfType(System::Type* type);
    static GUILayoutGroup* BeginGroup(GUIStyle* style, LayoutOptions* options, System::Type* type);
    static void EndGroup();
    static GUILayoutGroup* BeginArea(GUIStyle* style, System::Type* type);
    static Rect GetRect(GUIContent* content, GUIStyle* style) { return RequestRect(content, style, nullptr); }
    static Rect GetRect(GUIContent* content, GUIStyle* style, LayoutOptions* options)
    {
        return RequestRect(content, style, options);
    }
    static Rect RequestRect(GUIContent* content, GUIStyle* style, LayoutOptions* options);
    static Rect GetRect(float width, float height, GUIStyle* style, LayoutOptions* options)
    {
        return RequestRect(width, width, height, height, style, options);
    }
    static Rect RequestRect(float minWidth, float maxWidth, float minHeight, float maxHeight, GUIStyle* style,
        LayoutOptions* options);
    static GUIStyle* get_spaceStyle();
    static Rect Internal_GetWindowRect(int32_t windowID);
    static void Internal_MoveWindow(int32_t windowID, Rect r);

    // Forgets every cache (a fresh start for tests and domain reloads).
    static void ClearCaches();
};

void RegisterLayoutUtility(sr::Image* image);
}
