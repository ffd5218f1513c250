#pragma once
// Immediate-mode windows: registered while a behaviour's OnGUI runs, their
// functions called later by the OnGUI driver, which routes each event to one
// window, keeps them front to back, drags them, keeps one focused and at most
// one modal. Each display's GUIState owns its own set. Main thread only.
#include <cstdint>
#include <vector>

#include "Modules/IMGUI/GUIState.h"
#include "Modules/IMGUI/GUIStyle.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"

struct GUIWindowRecord
{
    int32_t id = 0;
    int32_t instanceID = 0;
    ControlIDList controlIDs;
    Rectf rect;
    int32_t depth = -1;
    GUIContentRecord title;
    uint8_t used = 0;
    uint8_t moved = 0;
    uint8_t forceRect = 0;
    ManagedObjectHandle callback;
    ManagedObjectHandle skin;
    ManagedObjectHandle style;
    ColorRGBAf color, backgroundColor, contentColor;
    Matrix4x4f matrix;
    uint8_t enabled = 1;
    // The native style the window background is drawn with (owned by the script style).
    const GUIStyle* nativeStyle = nullptr;

    GUIWindowRecord() = default;
    GUIWindowRecord(const GUIWindowRecord&) = delete;
    GUIWindowRecord& operator=(const GUIWindowRecord&) = delete;
    ~GUIWindowRecord() { ReleaseHandles(); }
    void ReleaseHandles();
};

struct GUIWindowSet
{
    std::vector<GUIWindowRecord*> windows; // front window first
    int32_t focusedWindow = -1;
    uint8_t needsSort = 0;
    GUIWindowRecord* currentWindow = nullptr;
    GUIWindowRecord* modalWindow = nullptr;

    GUIWindowSet() = default;
    GUIWindowSet(const GUIWindowSet&) = delete;
    GUIWindowSet& operator=(const GUIWindowSet&) = delete;
    ~GUIWindowSet();

    GUIWindowRecord* Find(int32_t id) const;
    void SortIfNeeded();
    void ReleaseScriptHandles();
};

void DestroyGUIWindowSet(GUIWindowSet*& set);

namespace GUIWindows
{
enum { kModalFlag = 256 };

struct WindowArguments
{
    int32_t id = 0;
    int32_t instanceID = 0;
    Rectf rect;
    ScriptingObjectPtr callback = nullptr;
    GUIContentRecord title;
    ScriptingObjectPtr style = nullptr;
    const GUIStyle* nativeStyle = nullptr;
    ScriptingObjectPtr skin = nullptr;
    int32_t flags = 0; // low byte: force rect; 256: modal
};

Rectf DoWindow(GUIState& state, const WindowArguments& args);
void DragWindow(GUIState& state, const Rectf& dragRect);
Rectf GetWindowRect(GUIState& state, int32_t id);
void MoveWindow(GUIState& state, int32_t id, const Rectf& rect);
void FocusWindow(GUIState& state, int32_t id);
GUIWindowRecord* GetFocusedWindow(GUIState& state);

void DoWindowsEvent(GUIState& state, bool resetClip, bool noModal);
void EndWindows(GUIState& state, bool noModal);
void DoModalWindowRepaint(GUIState& state);
void DoWindowFunction(GUIState& state, GUIWindowRecord& window);
}
