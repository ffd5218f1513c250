/*
 * Queues copies of GUI events in arrival order and builds mouse events from the input manager's
 * current pointer state. Motion is queued before button changes, and each release is followed by a
 * second one far off screen. The pressed state remembered from the previous call decides between
 * move and drag and whether a button event is due; it is one record for all displays.
 */
#include "Runtime/Input/GUIEventManager.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>

#include "Runtime/Input/InputManager.h"

namespace
{
float s_ScreenHeight = 0.0f;
bool s_PreviousPressed[2] = {false, false};
}

// The member initialisers have already set commandName to null, so the assignment finds no old
// name to free.
GUIEvent::GUIEvent(const GUIEvent& other)
{
    *this = other;
}

GUIEvent& GUIEvent::operator=(const GUIEvent& other)
{
    if (this == &other)
        return *this;
    char* previous = commandName;
    type = other.type;
    mousePosition = other.mousePosition;
    delta = other.delta;
    button = other.button;
    modifiers = other.modifiers;
    pressure = other.pressure;
    clickCount = other.clickCount;
    character = other.character;
    keyCode = other.keyCode;
    displayIndex = other.displayIndex;
    flag = other.flag;
    // Every event owns its own copy of the name, so each destructor frees a different block.
    commandName = other.commandName != nullptr ? strdup(other.commandName) : nullptr;
    std::free(previous);
    return *this;
}

GUIEvent::~GUIEvent()
{
    std::free(commandName);
}

void GUIEvent::SetCommandName(const char* name)
{
    std::free(commandName);
    commandName = name != nullptr ? strdup(name) : nullptr;
}

void GUIEventManager::QueueEvent(const GUIEvent& event)
{
    switch (event.type)
    {
        // Type 11 is kIgnore, the type a new event starts with, so an event whose type was not set
        // is dropped here.
        case 9: case 10: case 11: case 15: case 16: case 20: case 21:
            return;
        default:
            m_Events.push_back(event);
    }
}

bool GUIEventManager::PopEvent(GUIEvent& out)
{
    if (m_Events.empty())
        return false;
    out = m_Events.front();
    m_Events.pop_front();
    return true;
}

void GUIEventManager::EraseAt(size_t index)
{
    if (index < m_Events.size())
        m_Events.erase(m_Events.begin() + std::ptrdiff_t(index));
}

GUIEvent* GUIEventManager::FindLastForDisplay(int32_t displayIndex)
{
    for (size_t i = m_Events.size(); i-- > 0;)
        if (m_Events[i].displayIndex == displayIndex)
            return &m_Events[i];
    return nullptr;
}

GUIEventManager& GetGUIEventManager()
{
    static GUIEventManager s_Manager;
    return s_Manager;
}

void SetGUIScreenHeight(float height)
{
    s_ScreenHeight = height;
}

GUIEvent FillEventFromMouse(int32_t displayIndex, int32_t largestTapCount)
{
    const InputManager& input = GetInputManager();
    GUIEvent e(displayIndex);
    // With a screen height of 1000, an input y of 200 becomes 800.
    e.mousePosition = Vector2f(input.GetMousePosition().x, s_ScreenHeight - input.GetMousePosition().y);
    e.delta = input.GetMouseDelta();
    e.pressure = 1.0f;
    e.clickCount = std::max(1, largestTapCount);
    return e;
}

void QueueMouseButtonEvent(int32_t displayIndex, int32_t button, bool pressed, int32_t largestTapCount)
{
    GUIEventManager& events = GetGUIEventManager();
    GUIEvent e = FillEventFromMouse(displayIndex, largestTapCount);
    e.type = pressed ? GUIEvent::kMouseDown : GUIEvent::kMouseUp;
    e.button = button;
    events.QueueEvent(e);
    if (!pressed)
    {
        GUIEvent away(displayIndex);
        away.type = GUIEvent::kMouseUp;
        away.mousePosition = Vector2f(FLT_MAX, FLT_MAX);
        events.QueueEvent(away);
    }
}

void QueueMouseMotionAndButtonEvents(int32_t displayIndex, const bool pressed[3], int32_t largestTapCount)
{
    const InputManager& input = GetInputManager();
    const Vector2f d = input.GetMouseDelta();
    const Vector2f s = input.GetScrollDelta();
    // Squared lengths are compared, so 1e-6 means a combined movement of 0.001. Scrolling alone is
    // enough to queue a motion event.
    if (d.x * d.x + d.y * d.y + s.x * s.x + s.y * s.y > 1e-6f)
    {
        GUIEvent e = FillEventFromMouse(displayIndex, largestTapCount);
        e.type = GUIEvent::kMouseMove;
        e.button = 0;
        // A drag needs the button down in the previous call too, so the call that brings the press
        // still reports a move. With both buttons held, button 1 wins because it is tested last.
        if (pressed[0] && s_PreviousPressed[0])
            e.type = GUIEvent::kMouseDrag;
        if (pressed[1] && s_PreviousPressed[1])
        {
            e.type = GUIEvent::kMouseDrag;
            e.button = 1;
        }
        GetGUIEventManager().QueueEvent(e);
    }
    for (int b = 0; b < 2; ++b)
        if (pressed[b] != s_PreviousPressed[b])
        {
            QueueMouseButtonEvent(displayIndex, b, pressed[b], largestTapCount);
            s_PreviousPressed[b] = pressed[b];
        }
}
