#pragma once
// The hardware keyboard: key presses reach the engine's legacy input and the
// event-based input's keyboard device through SedgeSendKey, typed text through
// SedgeSendKeyCommand. The root view offers its key commands only while the
// on-screen keyboard is not being typed into. A key is held from its press to
// its key-up; the window layer reports key-ups, and a key whose last press or
// repeat is more than half a second old while the window layer no longer holds
// it (its key-up went to another window) is released by processKeyboard.
// Main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

enum KeyCommandModifier : uint32_t
{
    kKeyModifierAlphaShift = 0x10000,
    kKeyModifierShift = 0x20000,
    kKeyModifierControl = 0x40000,
    kKeyModifierAlternate = 0x80000,
    kKeyModifierCommand = 0x100000,
    kKeyModifierNumericPad = 0x200000,
};

struct KeyCommand
{
    std::string input;      // UTF-8; empty for a modifier alone
    uint32_t modifierFlags = 0;
};

// Engine key code of a key name ("left shift", "[5]", "joystick 1 button 3"); 0 for none.
int32_t SedgeKeyCodeFromName(const char* name);
// A key of the hardware keyboard: the event-based input's keyboard first, then
// the legacy input unless the player settings disable the old input manager.
void SedgeSendKey(int32_t code, bool down);
// Typed text of a key command: TEXT events of the event-based input's keyboard.
void SedgeSendKeyCommand(const KeyCommand& command);

class HardwareKeyboard
{
public:
    // Null while the on-screen keyboard is being typed into; else the list.
    const std::vector<KeyCommand>* keyCommands();
    // The commands: characters, the numeric pad, capitals with shift, arrows and
    // escape, and the modifiers alone.
    void createKeyboard();
    static bool isValidCodeForButton(int32_t code) { return code >= 1 && code <= 127; }
    // A press (or a repeat) of the key `code`: down once, a repeat only renews its time.
    void handleCommand(int32_t code, double now);
    // The window layer's key-up.
    void ReleaseKey(int32_t code);
    // Once per frame: keys stale for more than 0.5 s that `isHeld` says are up go up.
    void processKeyboard(double now, const std::function<bool(int32_t)>& isHeld);
    bool IsPressed(int32_t code) const { return m_Pressed.count(code) != 0; }

private:
    std::vector<KeyCommand> m_Commands;
    std::map<int32_t, double> m_Pressed; // key code to the time of its latest press
};
