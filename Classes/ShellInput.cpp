/*
 * Translates SDL events into the engine's lifecycle, touch, key and text input. Mouse and finger
 * events become a ShellTouch and leave through SendTouch, which keeps the list of fingers that are
 * down. Key events go to the on-screen keyboard's text or to the hardware keyboard, depending on
 * m_TextInput. SyncTextInput sets that flag from the keyboard's state; HandleEvent calls it only
 * while the flag is already set, so text entry begins with a call from outside.
 */
#include "Classes/ShellInput.h"

#include <SDL.h>

#include <algorithm>

#include "Classes/NewInput.h"
#include "PlatformDependent/iPhonePlayer/KeyboardShell.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/iPhoneInputImpl.h"

// Focus maps to active and inactive, minimise and restore to background and foreground. A window
// that is visible but unfocused is therefore inactive without being in the background.
ShellLifecycleEvent LifecycleEventForSDLEvent(const SDL_Event& event)
{
    switch (event.type)
    {
        case SDL_QUIT:
        case SDL_APP_TERMINATING:
            return ShellLifecycleEvent::kTerminate;
        case SDL_APP_LOWMEMORY:
            return ShellLifecycleEvent::kLowMemory;
        case SDL_WINDOWEVENT:
            switch (event.window.event)
            {
                case SDL_WINDOWEVENT_FOCUS_GAINED: return ShellLifecycleEvent::kBecomeActive;
                case SDL_WINDOWEVENT_FOCUS_LOST: return ShellLifecycleEvent::kResignActive;
                case SDL_WINDOWEVENT_MINIMIZED: return ShellLifecycleEvent::kEnterBackground;
                case SDL_WINDOWEVENT_RESTORED: return ShellLifecycleEvent::kEnterForeground;
                case SDL_WINDOWEVENT_CLOSE: return ShellLifecycleEvent::kTerminate;
                default: return ShellLifecycleEvent::kNone;
            }
        default:
            return ShellLifecycleEvent::kNone;
    }
}

int32_t EngineKeyCodeForSDLKey(int32_t key)
{
    switch (key)
    {
        case SDLK_BACKSPACE: return 8;
        case SDLK_TAB: return 9;
        case SDLK_CLEAR: return 12;
        case SDLK_RETURN: return 13;
        case SDLK_PAUSE: return 19;
        case SDLK_ESCAPE: return 27;
        case SDLK_SPACE: return 32;
        case SDLK_DELETE: return 127;
        case SDLK_KP_0: return 256;
        case SDLK_KP_PERIOD: return 266;
        case SDLK_KP_DIVIDE: return 267;
        case SDLK_KP_MULTIPLY: return 268;
        case SDLK_KP_MINUS: return 269;
        case SDLK_KP_PLUS: return 270;
        case SDLK_KP_ENTER: return 271;
        case SDLK_KP_EQUALS: return 272;
        case SDLK_UP: return 273;
        case SDLK_DOWN: return 274;
        case SDLK_RIGHT: return 275;
        case SDLK_LEFT: return 276;
        case SDLK_INSERT: return 277;
        case SDLK_HOME: return 278;
        case SDLK_END: return 279;
        case SDLK_PAGEUP: return 280;
        case SDLK_PAGEDOWN: return 281;
        case SDLK_NUMLOCKCLEAR: return 300;
        case SDLK_CAPSLOCK: return 301;
        case SDLK_SCROLLLOCK: return 302;
        case SDLK_RSHIFT: return 303;
        case SDLK_LSHIFT: return 304;
        case SDLK_RCTRL: return 305;
        case SDLK_LCTRL: return 306;
        case SDLK_RALT: return 307;
        case SDLK_LALT: return 308;
        case SDLK_RGUI: return 309;
        case SDLK_LGUI: return 310;
        case SDLK_MODE: return 313;
        case SDLK_HELP: return 315;
        case SDLK_PRINTSCREEN: return 316;
        case SDLK_SYSREQ: return 317;
        case SDLK_MENU: return 319;
        case SDLK_POWER: return 320;
        case SDLK_UNDO: return 322;
        default: break;
    }
    // SDL numbers the keypad 1 to 9 and then 0, so 0 has its own case above and this run starts at
    // 257: SDLK_KP_3 gives 257 + 2 = 259.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return 257 + (key - SDLK_KP_1);
    // SDL's codes for F1 to F12 and for F13 onwards are two separate runs, while the engine's
    // codes continue: F12 gives 293 and F13 gives 294.
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return 282 + (key - SDLK_F1);
    if (key >= SDLK_F13 && key <= SDLK_F15)
        return 294 + (key - SDLK_F13);
    // Printable ASCII: SDL's key codes are the unshifted characters, as the engine's.
    if (key >= 33 && key <= 126 && !(key >= 'A' && key <= 'Z'))
        return key;
    return 0;
}

void ShellInput::SendTouch(const ShellTouch& touch)
{
    // The list is updated before the touch is sent, so a finger that begins is already in it and
    // one that ends is already gone. The search keeps a repeated begin from entering the same key
    // twice.
    if (touch.phase == kTouchBegan && std::find(m_Fingers.begin(), m_Fingers.end(), touch.key) == m_Fingers.end())
        m_Fingers.push_back(touch.key);
    if (touch.phase == kTouchEnded || touch.phase == kTouchCanceled)
        m_Fingers.erase(std::remove(m_Fingers.begin(), m_Fingers.end(), touch.key), m_Fingers.end());
    // The event-based input sees each changed finger before the touch table does.
    NewInput::QueueTouchEvents(&touch, 1);
    SedgeSendTouchesBegin(&touch, 1, m_Fingers.data(), m_Fingers.size());
}

// True means the event's type belongs here, even when the event is dropped, as for a hover or a
// key without an engine code.
bool ShellInput::HandleEvent(const SDL_Event& event)
{
    switch (event.type)
    {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEMOTION:
        {
            if ((event.type == SDL_MOUSEMOTION ? event.motion.which : event.button.which) == SDL_TOUCH_MOUSEID)
                return true; // a finger's twin: the finger itself reaches the table
            const float x = event.type == SDL_MOUSEMOTION ? float(event.motion.x) : float(event.button.x);
            const float y = event.type == SDL_MOUSEMOTION ? float(event.motion.y) : float(event.button.y);
            ShellTouch touch;
            touch.key = kMouseTouchKey;
            // The first mouse event has no earlier position, so both locations are equal and the
            // movement is zero.
            touch.previousLocation = m_MouseKnown ? Vector2f(m_MouseX, m_MouseY) : Vector2f(x, y);
            touch.location = Vector2f(x, y);
            touch.timestamp = double(event.common.timestamp) / 1000.0;
            // Stored before the button checks, so the early returns below still leave a current
            // position for GetHoverPosition and for the next previousLocation.
            m_MouseX = x;
            m_MouseY = y;
            m_MouseKnown = true;
            if (event.type == SDL_MOUSEBUTTONDOWN)
            {
                if (m_MouseDown)
                    return true; // a second button of the same finger
                m_MouseDown = true;
                touch.phase = kTouchBegan;
                touch.tapCount = std::max<int32_t>(1, event.button.clicks);
            }
            else if (event.type == SDL_MOUSEBUTTONUP)
            {
                // The released button is masked out, so only the others count. Letting go of the
                // left button while the right is held leaves the right's bit set, and the touch
                // goes on until that one is released too.
                if (!m_MouseDown || (SDL_GetMouseState(nullptr, nullptr) & ~SDL_BUTTON(event.button.button)) != 0)
                    return true; // still held by another button
                m_MouseDown = false;
                touch.phase = kTouchEnded;
                touch.tapCount = std::max<int32_t>(1, event.button.clicks);
            }
            else
            {
                if (!m_MouseDown)
                    return true; // hover: the mouse position only
                touch.phase = kTouchMoved;
                touch.tapCount = 1;
            }
            SendTouch(touch);
            return true;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION:
        {
            // SDL gives finger positions as fractions of the window, so its size is needed to turn
            // them into points. With neither a mouse nor a keyboard focus, w and h stay 0 and the
            // touch lies at the origin.
            SDL_Window* window = SDL_GetMouseFocus();
            int w = 0, h = 0;
            if (window == nullptr)
                window = SDL_GetKeyboardFocus();
            if (window != nullptr)
                SDL_GetWindowSize(window, &w, &h);
            const SDL_TouchFingerEvent& f = event.tfinger;
            if (!IsMultiTouchEnabled())
            {
                // A touch screen is attached: fingers arrive on their own.
                TouchCapabilities capabilities;
                capabilities.multiTouch = true;
                SetTouchCapabilities(capabilities);
            }
            ShellTouch touch;
            // Finger ids are per device: the device keeps fingers of two devices apart.
            touch.key = (uint64_t(f.fingerId) * 0x9E3779B97F4A7C15ull) ^ uint64_t(f.touchId);
            // The mouse's key is reserved; a finger that happens to produce it takes 0, so the two
            // do not share an entry in m_Fingers.
            if (touch.key == kMouseTouchKey)
                touch.key = 0;
            touch.location = Vector2f(f.x * float(w), f.y * float(h));
            // The deltas are fractions as well and are subtracted before scaling: x 0.5 and dx 0.1
            // in a window 400 wide give 200 now and 160 before.
            touch.previousLocation = Vector2f((f.x - f.dx) * float(w), (f.y - f.dy) * float(h));
            touch.timestamp = double(f.timestamp) / 1000.0;
            touch.phase = event.type == SDL_FINGERDOWN ? kTouchBegan : event.type == SDL_FINGERUP ? kTouchEnded : kTouchMoved;
            touch.tapCount = 1;
            SendTouch(touch);
            return true;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        {
            const bool down = event.type == SDL_KEYDOWN;
            // During text entry a key-down does not reach the hardware keyboard. Ordinary
            // characters arrive separately as SDL_TEXTINPUT, so only the editing keys act here.
            if (m_TextInput && down)
            {
                // The field that opened the keyboard: Enter is Done, Escape is Cancel.
                const SDL_Keycode key = event.key.keysym.sym;
                if (key == SDLK_RETURN || key == SDLK_KP_ENTER)
                    KeyboardShell::SimulateDone();
                else if (key == SDLK_ESCAPE)
                    KeyboardShell::SimulateCancel();
                else if (key == SDLK_BACKSPACE)
                {
                    // Backspace removes the last code point.
                    const core::string text = KeyboardShell::GetText();
                    size_t last = text.size();
                    // Steps back over UTF-8 continuation bytes to the lead byte. For "a" followed
                    // by a two-byte character, last goes from 3 to 2 to 1 and "a" remains; an
                    // empty text leaves last at 0.
                    while (last > 0 && (static_cast<unsigned char>(text[--last]) & 0xC0) == 0x80)
                    {
                    }
                    KeyboardShell::SetText(text.substr(0, last).c_str());
                    SedgeKeyboardTextChanged(KeyboardShell::GetText());
                }
                // Done or Cancel may have ended the keyboard, so the flag is brought up to date
                // before the next event is handled.
                SyncTextInput();
                return true;
            }
            // This also takes the key-up of a key pressed before text entry began; the poll in
            // SyncTextInput then releases that key.
            if (m_TextInput)
                return true;
            const int32_t code = EngineKeyCodeForSDLKey(event.key.keysym.sym);
            if (code == 0 || m_Keyboard.keyCommands() == nullptr)
                return true;
            if (down)
            {
                // A repeat renews the key's time; SDL's key-up ends it.
                m_KeyScancodes[code] = int32_t(event.key.keysym.scancode);
                m_Keyboard.handleCommand(code, double(event.key.timestamp) / 1000.0);
            }
            else
                m_Keyboard.ReleaseKey(code);
            return true;
        }
        case SDL_TEXTINPUT:
            if (m_TextInput)
            {
                KeyboardShell::SimulateTyping(event.text.text); // the delegate reports the change
            }
            else
                SedgeSendKeyCommand(KeyCommand {event.text.text, 0});
            return true;
        default:
            return false;
    }
}

void ShellInput::SyncTextInput()
{
    // Runs before IsActive is read below, so a change made by these requests counts in the same
    // call.
    SedgeKeyboardRunDelayedRequests();
    // A key whose key-up went to another window is released here.
    m_Keyboard.processKeyboard(double(SDL_GetTicks64()) / 1000.0, [this](int32_t code) {
        auto it = m_KeyScancodes.find(code);
        int count = 0;
        const Uint8* state = SDL_GetKeyboardState(&count);
        // A code without a stored scancode counts as not held, and the bound is checked before the
        // state array is indexed.
        return it != m_KeyScancodes.end() && it->second < count && state[it->second] != 0;
    });
    const bool wanted = KeyboardShell::IsActive();
    // SDL's text input is started or stopped only when the state changes, so calling this often
    // costs no repeated starts.
    if (wanted == m_TextInput)
        return;
    m_TextInput = wanted;
    if (wanted)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

// x and y are written even when the result is false; they are then the initial zeros.
bool ShellInput::GetHoverPosition(float& x, float& y) const
{
    x = m_MouseX;
    y = m_MouseY;
    return m_MouseKnown;
}
