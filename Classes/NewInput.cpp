/*
 * Turns keyboard, typed text and on-screen keyboard changes into binary events for the engine's
 * input queue. Initialize creates the shared Backend and registers the devices, and the entry
 * points below it then read and update that state. An event starts as a local buffer stamped by
 * WriteEventHeader, gets its payload from byte 20 on and is queued. Shutdown detaches the keyboard
 * listeners before it frees the Backend.
 */
#include "Classes/NewInput.h"

#include <cstring>
#include <SDL.h>

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "PlatformDependent/iPhonePlayer/KeyboardShell.h"
#include "Runtime/Input/NativeInputEvents.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Input/iPhoneInputImpl.h"
#include "Runtime/Logging/LogAssert.h"

namespace iphone::NewInput
{
namespace
{
Backend* s_Backend = nullptr;

// Maps legacy key codes to bit numbers; codes not listed stay 0. Runs of codes map to runs of
// bits: code 97 gives 15 and code 122 gives 40. The highest bit used is 93, well inside the 128
// bits of keyBits. The array is taken by reference so that sizeof covers the whole table.
void FillKeyTable(int32_t (&t)[kMaxKeyCode + 1])
{
    std::memset(t, 0, sizeof(t));
    t[8] = 65, t[9] = 3, t[13] = 2, t[27] = 60, t[32] = 1, t[39] = 5, t[44] = 8, t[45] = 13, t[47] = 9, t[48] = 50;
    for (int c = 49; c <= 57; ++c)
        t[c] = 41 + (c - 49);
    t[59] = 6, t[61] = 14, t[91] = 12, t[92] = 10, t[93] = 11, t[96] = 4;
    for (int c = 97; c <= 122; ++c)
        t[c] = 15 + (c - 97);
    for (int c = 256; c <= 265; ++c)
        t[c] = 84 + (c - 256);
    t[266] = 82, t[267] = 78, t[268] = 79, t[269] = 81, t[270] = 80, t[271] = 77, t[272] = 83;
    t[273] = 63, t[274] = 64, t[275] = 62, t[276] = 61;
    t[301] = 72, t[304] = 51, t[306] = 55, t[308] = 53, t[310] = 57;
}

// The 24 bytes are the header and one 32-bit character. A code point above U+FFFF arrives as two
// such events, one per surrogate.
void QueueText(int32_t device, uint16_t unit)
{
    uint8_t event[24];
    WriteEventHeader(event, kInputEventText, sizeof(event), device, CurrentInputTime());
    const uint32_t character = unit;
    std::memcpy(event + 20, &character, 4);
    QueueInputEvent(event, sizeof(event));
}
}

Backend* GetBackend() { return s_Backend; }

double CurrentInputTime() { return SecondsSinceClockStart(); }

// With SDL's clock at 10.00, a stamp of 9.98 and an input time of 50.00, the event gets 49.98.
double ConvertEventTime(double platformTimestamp)
{
    // The event happened as long before now as the platform's clock says.
    return CurrentInputTime() - (double(SDL_GetTicks64()) / 1000.0 - platformTimestamp);
}

// Type sits at byte 0, size at 4, device at 6 and time at 8. The buffer must hold `size` bytes,
// and the payload is written after this call because the whole buffer is zeroed first.
void WriteEventHeader(uint8_t* event, uint32_t type, uint16_t size, int32_t device, double time)
{
    std::memset(event, 0, size);
    std::memcpy(event, &type, 4);
    std::memcpy(event + 4, &size, 2);
    const uint16_t id = uint16_t(device);
    std::memcpy(event + 6, &id, 2);
    std::memcpy(event + 8, &time, 8);
}

std::u16string ToUtf16(const std::string& utf8)
{
    std::u16string out;
    for (size_t i = 0; i < utf8.size();)
    {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = 0xFFFD;
        size_t n = 1;
        // Lead bytes outside these ranges, such as a stray continuation byte or 0xC0, keep n at 1
        // and become one U+FFFD.
        if (c < 0x80)
            cp = c;
        else if (c >= 0xC2 && c < 0xE0)
            n = 2;
        else if (c >= 0xE0 && c < 0xF0)
            n = 3;
        else if (c >= 0xF0 && c < 0xF5)
            n = 4;
        if (n > 1)
        {
            if (i + n > utf8.size())
                n = 1;
            else
            {
                // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for
                // three, 0x07 for four. E2 82 AC thus gives 0x2, then 0x82, then 0x20AC.
                cp = c & (0x7F >> n);
                for (size_t k = 1; k < n; ++k)
                {
                    const unsigned char cc = static_cast<unsigned char>(utf8[i + k]);
                    if ((cc & 0xC0) != 0x80)
                    {
                        cp = 0xFFFD;
                        // Only the bytes before the bad one are consumed, so that one is read
                        // again as a possible lead byte.
                        n = k;
                        break;
                    }
                    cp = (cp << 6) | (cc & 0x3F);
                }
                if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
                    cp = 0xFFFD;
            }
        }
        if (cp >= 0x10000)
        {
            // U+1F600 becomes 0xF600 here, then the pair D83D DE00.
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        }
        else
            out += char16_t(cp);
        i += n;
    }
    return out;
}

bool Initialize()
{
    if (s_Backend != nullptr)
        return true;
    // Set before the calls below, because InitGameControllers reaches the object through
    // GetBackend.
    s_Backend = new Backend();
    Backend& b = *s_Backend;
    NativeInputSystemStarted();
    InitGameControllers(b);
    InitSensors(b);
    FillKeyTable(b.keyTable);
    b.keyboard = RegisterInputDeviceWithDescription("iOS", "Keyboard", "", "", "", "", nullptr);
    b.touchscreen = RegisterInputDeviceWithDescription("iOS", "Touchscreen", "", "", "", "", nullptr);
    b.lastTouchId = 0;
    if (IsStylusTouchSupported())
    {
        b.pen = RegisterInputDeviceWithDescription("iOS", "Pen", "", "", "", "", nullptr);
        // The header and format are written once here; penState lives as long as the back end.
        WriteEventHeader(b.penState, kInputEventState, sizeof(b.penState), b.pen, 0.0);
        std::memcpy(b.penState + 20, &kPenFormat, 4);
    }
    b.onScreenKeyboard = RegisterInputDeviceWithDescription("iOS", "Keyboard", "On-Screen Keyboard", "", "", "", nullptr);
    // The keyboard delegate's text and status changes reach the on-screen keyboard device.
    KeyboardShell::SetStatusListener(&OnScreenKeyboardStatusChanged);
    KeyboardShell::SetTextListener([](const char* utf8) { OnScreenKeyboardTextChanged(utf8); });
    return true;
}

void Shutdown()
{
    if (s_Backend == nullptr)
        return;
    KeyboardShell::SetStatusListener(nullptr);
    KeyboardShell::SetTextListener(nullptr);
    ShutdownSensors(*s_Backend);
    ShutdownGameControllers(*s_Backend);
    NativeInputSystemShutdown();
    delete s_Backend;
    s_Backend = nullptr;
}

bool Exists() { return s_Backend != nullptr; }

// Uses its own table, filled on the first valid call, so it works without a back end.
int32_t KeyBitForCode(int32_t code)
{
    if (code < 0 || code > kMaxKeyCode)
        return 0;
    static int32_t s_Table[kMaxKeyCode + 1];
    static const bool s_Filled = (FillKeyTable(s_Table), true);
    (void)s_Filled;
    return s_Table[code];
}

int32_t GetKeyboardDevice() { return s_Backend ? s_Backend->keyboard : 0; }
int32_t GetTouchscreenDevice() { return s_Backend ? s_Backend->touchscreen : 0; }
// Missing is -1 here and not 0, matching the field's default and the callers' `< 0` tests.
int32_t GetOnScreenKeyboardDevice() { return s_Backend ? s_Backend->onScreenKeyboard : -1; }
int32_t GetPenDevice() { return s_Backend ? s_Backend->pen : 0; }

void KeyboardKey(int32_t code, bool down)
{
    if (s_Backend == nullptr || code < 0 || code > kMaxKeyCode)
        return;
    Backend& b = *s_Backend;
    const int32_t bit = b.keyTable[code];
    if (bit / 8 <= 15)
    {
        // keyBits keeps the keys held so far, since each event carries all of them. Code 97 has
        // bit 15, so it changes mask 0x80 in byte 1.
        if (down)
            b.keyBits[bit / 8] |= uint8_t(1u << (bit % 8));
        else
            b.keyBits[bit / 8] &= uint8_t(~(1u << (bit % 8)));
    }
    uint8_t event[40];
    WriteEventHeader(event, kInputEventState, sizeof(event), b.keyboard, CurrentInputTime());
    std::memcpy(event + 20, &kKeysFormat, 4);
    std::memcpy(event + 24, b.keyBits, sizeof(b.keyBits));
    QueueInputEvent(event, sizeof(event));
}

void KeyboardText(const char* utf8)
{
    if (s_Backend == nullptr || utf8 == nullptr)
        return;
    Backend& b = *s_Backend;
    for (char16_t unit : ToUtf16(utf8))
        QueueText(b.keyboard, uint16_t(unit));
}

void OnScreenKeyboardTextChanged(const std::string& utf8)
{
    if (s_Backend == nullptr || s_Backend->onScreenKeyboard < 0)
        return;
    Backend& b = *s_Backend;
    // Kept uncut, so the text sent when typing is done is not limited to 64 units.
    b.composition = utf8;
    std::u16string units = ToUtf16(utf8);
    // Cut past 64 units, never between the halves of a pair.
    if (units.size() > size_t(kCompositionUnits))
    {
        size_t cut = size_t(kCompositionUnits);
        if (units[cut - 1] >= 0xD800 && units[cut - 1] < 0xDC00)
            --cut;
        units.resize(cut);
    }
    // Header 20, length 4 and 64 units of 2 bytes make 152.
    uint8_t event[152];
    WriteEventHeader(event, kInputEventIMEComposition, sizeof(event), b.onScreenKeyboard, CurrentInputTime());
    const int32_t length = int32_t(units.size());
    std::memcpy(event + 20, &length, 4);
    std::memcpy(event + 24, units.data(), units.size() * 2);
    QueueInputEvent(event, sizeof(event));
}

void OnScreenKeyboardStatusChanged(int32_t status)
{
    if (s_Backend == nullptr || s_Backend->onScreenKeyboard < 0)
        return;
    Backend& b = *s_Backend;
    if (status == 1)
        for (char16_t unit : ToUtf16(b.composition))
            QueueText(b.onScreenKeyboard, uint16_t(unit));
    b.composition.clear();
}

}
