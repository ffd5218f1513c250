/*
 * Turns key presses, repeats and releases into engine key events, and keeps the list of key
 * commands to offer. handleCommand records a key in m_Pressed and sends its key-down; the key-up
 * goes out from ReleaseKey or processKeyboard, whichever removes the entry first. Both send it
 * only on removing an entry, so a second release of the same key sends nothing.
 */
#include "Classes/HardwareKeyboard.h"

#include "Classes/NewInput.h"
#include "PlatformDependent/iPhonePlayer/KeyboardShell.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Player/PlayerSettings.h"

int32_t SedgeKeyCodeFromName(const char* name)
{
    return name != nullptr ? NameToKeyCode(name) : 0;
}

void SedgeSendKey(int32_t code, bool down)
{
    NewInput::KeyboardKey(code, down);
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings != nullptr && settings->disableOldInputManagerSupport)
        return;
    if (InputManager* input = GetInputManagerPtr())
        input->SetKeyState(code, down);
}

void SedgeSendKeyCommand(const KeyCommand& command)
{
    NewInput::KeyboardText(command.input.c_str());
}

const std::vector<KeyCommand>* HardwareKeyboard::keyCommands()
{
    // The on-screen keyboard's field takes the keys while it is typed into.
    if (KeyboardShell::IsActive() && KeyboardShell::GetStatus() == kKeyboardVisible)
        return nullptr;
    // Built on the first request and then kept. The caller gets a pointer to the member itself,
    // not a list of its own.
    if (m_Commands.empty())
        createKeyboard();
    return &m_Commands;
}

void HardwareKeyboard::createKeyboard()
{
    m_Commands.clear();
    static const char kCharacters[] = "1234567890-=qwertyuiop[]asdfghjkl;'\\`zxcvbnm,./!@#$%^&*()_+{}:\"|<>?~ \t\r\b\\";
    for (const char* c = kCharacters; *c != 0; ++c)
        m_Commands.push_back({std::string(1, *c), 0});
    for (const char* c = "1234567890-=*+/.\r"; *c != 0; ++c)
        m_Commands.push_back({std::string(1, *c), kKeyModifierNumericPad});
    for (const char* c = "QWERTYUIOPASDFGHJKLZXCVBNM"; *c != 0; ++c)
        m_Commands.push_back({std::string(1, *c), kKeyModifierShift});
    for (const char* arrow : {"up", "down", "left", "right", "escape"})
        m_Commands.push_back({arrow, 0});
    for (uint32_t modifier : {kKeyModifierAlphaShift, kKeyModifierShift, kKeyModifierControl, kKeyModifierAlternate, kKeyModifierCommand})
        m_Commands.push_back({"", modifier});
}

void HardwareKeyboard::handleCommand(int32_t code, double now)
{
    if (code == 0)
        return;
    auto it = m_Pressed.find(code);
    if (it != m_Pressed.end())
    {
        it->second = now; // a repeat: no second key-down
        return;
    }
    m_Pressed[code] = now;
    SedgeSendKey(code, true);
}

void HardwareKeyboard::ReleaseKey(int32_t code)
{
    if (m_Pressed.erase(code) != 0)
        SedgeSendKey(code, false);
}

// A key last pressed at 10.0 is left alone up to and including 10.5; at 10.6 it goes up if isHeld
// denies it, while a held key stays down however old its time is.
void HardwareKeyboard::processKeyboard(double now, const std::function<bool(int32_t)>& isHeld)
{
    for (auto it = m_Pressed.begin(); it != m_Pressed.end();)
    {
        if (now - it->second > 0.5 && !isHeld(it->first))
        {
            // The code is copied first because the erase destroys the entry it is read from.
            const int32_t code = it->first;
            it = m_Pressed.erase(it);
            SedgeSendKey(code, false);
        }
        else
            ++it;
    }
}
