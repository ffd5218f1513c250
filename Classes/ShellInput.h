#pragma once
// The window layer's events turned into the shell's: lifecycle events, touches
// (SDL fingers, and the mouse as finger 0 while a button is held), hardware
// keys with SDL's real key-ups, and the on-screen keyboard as SDL text input
// (Enter is Done, Escape is Cancel; the field that opened it shows the text).
#include <cstdint>
#include <map>
#include <vector>

#include "Classes/HardwareKeyboard.h"
#include "Classes/SedgeAppController.h"
#include "Runtime/Input/TouchTable.h"

union SDL_Event;

// The lifecycle event of a window-layer event, kNone for any other.
ShellLifecycleEvent LifecycleEventForSDLEvent(const SDL_Event& event);

// The engine's key code of an SDL key, 0 for a key the engine does not name.
int32_t EngineKeyCodeForSDLKey(int32_t sdlKey);

// The finger key of the mouse in the touch table.
constexpr uint64_t kMouseTouchKey = ~uint64_t(0);

class ShellInput
{
public:
    // Touches, keys and text of one event; false when the event is none of them.
    bool HandleEvent(const SDL_Event& event);
    // Starts or stops SDL's text input as the on-screen keyboard opens or ends.
    void SyncTextInput();
    // The mouse over the window (points, origin top left); false before it moved.
    bool GetHoverPosition(float& x, float& y) const;

private:
    void SendTouch(const ShellTouch& touch);

    std::vector<uint64_t> m_Fingers; // fingers down, the mouse included while a button is held
    float m_MouseX = 0.0f;
    float m_MouseY = 0.0f;
    bool m_MouseKnown = false;
    bool m_MouseDown = false;
    bool m_TextInput = false;
    HardwareKeyboard m_Keyboard;
    std::map<int32_t, int32_t> m_KeyScancodes; // engine key code to SDL's scancode
};
