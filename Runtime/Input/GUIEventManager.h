#pragma once
// The queue of discrete input events for the immediate-mode GUI: presses and
// releases, pointer moves and drags, keys. The platform layer and the touch
// emulation put events in, the GUI takes them out, the player loop clears what
// is left once per frame. Main thread only.
#include <cstdint>
#include <deque>

#include "Runtime/Math/Vector2.h"

struct GUIEvent
{
    enum Type : int32_t
    {
        kMouseDown = 0,
        kMouseUp = 1,
        kMouseMove = 2,
        kMouseDrag = 3,
        kKeyDown = 4,
        kKeyUp = 5,
        kIgnore = 11,
        kUsed = 12,
    };

    int32_t type = kIgnore;
    Vector2f mousePosition = Vector2f(0.0f, 0.0f);
    Vector2f delta = Vector2f(0.0f, 0.0f);
    int32_t button = 0;
    int32_t modifiers = 0;
    float pressure = 0.0f;
    int32_t clickCount = 0;
    int16_t character = 0;
    uint16_t keyCode = 0;
    int32_t displayIndex = 0;
    char* commandName = nullptr; // owned
    bool flag = false;

    explicit GUIEvent(int32_t display = 0) : displayIndex(display) {}
    GUIEvent(const GUIEvent& other);
    GUIEvent& operator=(const GUIEvent& other);
    ~GUIEvent();
    void SetCommandName(const char* name);
};

class GUIEventManager
{
public:
    // Appends a copy unless the type is 9, 10, 11, 15, 16, 20 or 21.
    void QueueEvent(const GUIEvent& event);
    // False when empty (the caller's event unchanged); else the front event, removed.
    bool PopEvent(GUIEvent& out);
    size_t GetCount() const { return m_Events.size(); }
    GUIEvent& GetAt(size_t index) { return m_Events[index]; }
    void EraseAt(size_t index);
    // The newest event of the display, or null.
    GUIEvent* FindLastForDisplay(int32_t displayIndex);
    void Clear() { m_Events.clear(); }

private:
    std::deque<GUIEvent> m_Events;
};

GUIEventManager& GetGUIEventManager();

// The screen height used to flip the input manager's y (origin bottom left) into
// GUI coordinates (origin top left); set by the screen when it knows its size.
void SetGUIScreenHeight(float height);
GUIEvent FillEventFromMouse(int32_t displayIndex, int32_t largestTapCount);
void QueueMouseButtonEvent(int32_t displayIndex, int32_t button, bool pressed, int32_t largestTapCount);
// Motion (or drag) and button transitions of emulated mouse buttons 0 and 1.
void QueueMouseMotionAndButtonEvents(int32_t displayIndex, const bool pressed[3], int32_t largestTapCount);
