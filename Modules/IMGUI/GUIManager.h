#pragma once
// Turns the engine's queued input events and each display's repaint into calls
// of the scripts' OnGUI methods: a layout pass over the behaviours that use
// automatic layout, then the event or repaint pass over behaviours and windows in
// a fixed order; keeps each display's keyboard focus between frames and moves it
// on Tab. Main thread only.
#include <cstdint>
#include <vector>

#include "Modules/IMGUI/GUIState.h"

struct BehaviourListNode;

// What the manager needs of a registered behaviour; the module fills it for
// script behaviours, tests with their own.
struct GUIBehaviourAccess
{
    int32_t (*displayMask)(BehaviourListNode& node) = nullptr;
    bool (*useGUILayout)(BehaviourListNode& node) = nullptr;
    int32_t (*instanceID)(BehaviourListNode& node) = nullptr;
    ControlIDList* (*controlIDList)(BehaviourListNode& node) = nullptr;
    // Runs OnGUI; true when the event was used.
    bool (*doGUI)(BehaviourListNode& node, int32_t layoutType, int32_t skinMode, int32_t displayIndex) = nullptr;
    // The node of a live behaviour with that instance ID, else null.
    BehaviourListNode* (*resolve)(int32_t instanceID) = nullptr;
    // Whether the cursor is locked (mouse positions are then hidden from controls).
    bool (*cursorLocked)() = nullptr;
    float (*realtimeSinceStartup)() = nullptr;
};

class GUIManager
{
public:
    GUIManager();
    ~GUIManager();
    GUIManager(const GUIManager&) = delete;
    GUIManager& operator=(const GUIManager&) = delete;

    void AddGUIBehaviour(BehaviourListNode& node);
    void SendQueuedEvents();
    void RepaintDisplay(int32_t displayIndex);
    void DoGUIEvent(GUIEvent& event, bool isInput);

    bool GetMouseUsed() const { return m_MouseUsed; }
    float GetLastInputTime(int32_t displayIndex) const;
    GUIBehaviourAccess& Access() { return m_Access; }

    struct DisplayKeyboardState
    {
        int32_t keyboardControl = 0;
        int32_t showKeyboardFocus = 1;
        GUIWindowSet* windows = nullptr;
        NamedControlMap namedControls;
        int32_t reserved = -1;
    };
    const DisplayKeyboardState& GetDisplayKeyboardState(int32_t displayIndex) const
    {
        return m_KeyboardStates[displayIndex >= 0 && displayIndex < kGUIDisplayCount ? displayIndex : 0];
    }

private:
    struct DispatchEntry
    {
        int32_t depth;
        int32_t instanceID;
    };

    BehaviourListNode* m_Behaviours; // list head
    bool m_MouseUsed = false;
    std::vector<DispatchEntry> m_Dispatch;
    float m_LastInputTime[kGUIDisplayCount] = {};
    GUIEvent m_LastEvents[kGUIDisplayCount];
    DisplayKeyboardState m_KeyboardStates[kGUIDisplayCount];
    GUIBehaviourAccess m_Access;

    void RunLayoutAndEvent(GUIState& state, GUIEvent& event, bool isInput, int32_t displayIndex, bool& used);
};

GUIManager* GetGUIManager();
void SetGUIManager(GUIManager* manager);
