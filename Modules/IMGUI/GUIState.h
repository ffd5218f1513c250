#pragma once
// The native per-display state of the immediate-mode GUI: one GUIState per
// display, the process-wide shared state (control-ID counter, hot control), the
// per-behaviour control-ID lists that keep IDs stable across passes, and the
// event-type filters controls see. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Modules/IMGUI/GUIClip.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/ScriptingTypes.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"

struct GUIWindowSet;

// The event types as the native GUI uses them.
enum GUIEventType : int32_t
{
    kEventMouseDown = 0,
    kEventMouseUp = 1,
    kEventMouseMove = 2,
    kEventMouseDrag = 3,
    kEventKeyDown = 4,
    kEventKeyUp = 5,
    kEventScrollWheel = 6,
    kEventRepaint = 7,
    kEventLayout = 8,
    kEventDragUpdated = 9,
    kEventDragPerform = 10,
    kEventIgnore = 11,
    kEventUsed = 12,
};

enum { kGUIDisplayCount = 8 };

struct GUISharedState
{
    int32_t nextControlID = 1;
    int32_t hotControl = 0;
    uint8_t hoverAllowed = 1;
    uint8_t scriptDomainUnloading = 0;

    // The next ID from the process-wide counter. After the largest ID the
    // counter starts again at 1: IDs are never 0 or negative (-1 means "used").
    int32_t TakeNextControlID();
};

// The shared state, created on first use.
GUISharedState& GetGUISharedState();
void DestroyGUISharedState();

struct ControlIDList
{
    struct Entry
    {
        int32_t hint = 0;
        int32_t id = 0;
        uint8_t focusable = 0;
        Rectf rect = Rectf(-1.0f, -1.0f, -1.0f, -1.0f);
    };

    int32_t tabState = 1;
    int32_t firstFocusable = -1;
    int32_t lastFocusable = -1;
    int32_t beforeID = -1;
    int32_t afterID = -1;
    int32_t firstFocusableEver = -1;
    int32_t lastFocusableAssigned = -1;
    uint8_t hasKeyboardControl = 0;
    std::vector<Entry> entries;
    int32_t cursor = 0;

    void BeginOnGUI();
    // The ID of the next control with this hint; the index of its record in `entryIndex`.
    int32_t GetNext(int32_t hint, bool focusable, size_t* entryIndex = nullptr);
};

// Keyboard focus that each display keeps across events (swapped in and out by the manager).
struct NamedControl
{
    int32_t id = 0;
    int32_t windowID = -1;
};
typedef std::map<std::string, NamedControl> NamedControlMap;

// The script calls the native GUI makes. They default to the script classes of
// the IMGUI module; tests put their own in.
// Each call that can throw returns the script exception object, or null.
struct GUIScriptCallbacks
{
    void (*markGUIChanged)() = nullptr;
    void (*takeCapture)() = nullptr;
    void (*removeCapture)() = nullptr;
    void (*makeMasterEventCurrent)(int32_t displayIndex) = nullptr;
    void (*beginGUI)(int32_t skinMode, int32_t instanceID, int32_t layoutType) = nullptr;
    void (*endGUI)(int32_t layoutType) = nullptr;
    // True when the script side handled the exception (then it is not logged).
    bool (*endGUIFromException)(ScriptingObjectPtr exception) = nullptr;
    ScriptingObjectPtr (*invokeOnGUI)(ScriptingObjectPtr target, ScriptingMethodPtr method) = nullptr;
    ScriptingObjectPtr (*callWindowDelegate)(ScriptingObjectPtr callback, int32_t id, int32_t instanceID,
        ScriptingObjectPtr skin, int32_t forceRect, float width, float height, ScriptingObjectPtr style) = nullptr;
    void (*logException)(ScriptingObjectPtr exception, int32_t contextInstanceID) = nullptr;
    void (*setMouseMoved)() = nullptr;
};
GUIScriptCallbacks& GetGUIScriptCallbacks();

struct GUIState
{
    struct OnGUIState
    {
        ColorRGBAf color = ColorRGBAf(1, 1, 1, 1);
        ColorRGBAf backgroundColor = ColorRGBAf(1, 1, 1, 1);
        ColorRGBAf contentColor = ColorRGBAf(1, 1, 1, 1);
        int32_t enabled = 1;
        int32_t changed = 0;
        int32_t depth = 0;
        int32_t showKeyboardFocus = 1;
        int32_t reserved = 0;
        std::unique_ptr<std::string> nextControlName;
        std::unique_ptr<std::u16string> mouseTooltip;
        std::unique_ptr<std::u16string> keyboardTooltip;
    };

    struct CanvasGUIState
    {
        GUIClipState m_GUIClipState;
        int32_t m_IsMouseUsed = 0;
    };

    int32_t keyboardControl = 0;
    NamedControlMap namedControls;
    GUIWindowSet* windows = nullptr;
    OnGUIState onGUI;
    ControlIDList* currentList = nullptr;
    CanvasGUIState m_CanvasGUIState;
    GUISharedState* shared = nullptr;
    GUIEvent* currentEvent = nullptr;
    bool ownsCurrentEvent = false;
    GUIEvent ownEvent;
    int32_t m_OnGUIDepth = 0;
    float m_PixelsPerPoint = 1.0f;
    int32_t displayIndex = 0;

    explicit GUIState(int32_t display);
    ~GUIState();
    GUIState(const GUIState&) = delete;
    GUIState& operator=(const GUIState&) = delete;

    GUIClipState& Clip() { return m_CanvasGUIState.m_GUIClipState; }
    const GUIEvent& Event() const { return *currentEvent; }
    GUIEvent& Event() { return *currentEvent; }

    void BeginOnGUI(ControlIDList& list);
    void EndOnGUI();
    int32_t GetControlID(int32_t hint, int32_t focusType, const Rectf& rect, bool hasRect);
    void SetNameOfNextControl(const char* name);
    void SetKeyboardControl(int32_t id);
    void FocusKeyboardControl(const char* name);
    void SetChanged(bool changed);
    void SetEvent(GUIEvent* event);

    int32_t GetEventType(const GUIEvent& event) const;
    int32_t GetEventTypeForControl(const GUIEvent& event, int32_t id) const;
    bool IsMouseInsideVisibleArea() const { return m_CanvasGUIState.m_GUIClipState.mouseInside != 0; }
};

// Hot control: setting it tells the script side to take or release the capture.
int32_t GetHotControl();
void SetHotControl(int32_t id);

// The per-display states, made by the module at start-up (null before).
void CreateGUIStates();
void DestroyGUIStates();
bool AreGUIStatesCreated();
GUIState& GetGUIStateForDisplay(int32_t displayIndex);
// The state of the display on top of the current-display stack (display 0 when empty).
GUIState& GetGUIState();
int32_t GetCurrentDisplayIndex();
void PushCurrentDisplay(int32_t displayIndex);
void PopCurrentDisplay();

// Tab navigation over the control-ID lists of one pass in dispatch order.
int32_t NextKeyboardControl(const std::vector<ControlIDList*>& lists, bool forward);
