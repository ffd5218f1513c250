#include "Classes/NewInput.h"

#include <cstring>
#include <unordered_map>

#include "Classes/FrameClock.h"
#include "Runtime/Input/NativeInputEvents.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Logging/LogAssert.h"

namespace NewInput
{
namespace
{
struct Backend
{
    bool exists = false;
    int32_t keyboard = 0;
    int32_t touchscreen = 0;
    int32_t onScreenKeyboard = -1;
    std::string composition;
    uint8_t keyBits[16] = {};
    int32_t keyTable[kMaxKeyCode + 1] = {};
    std::unordered_map<uint64_t, int32_t> touchIds;
    int32_t lastTouchId = 0;
};

Backend& B()
{
    static Backend s_Backend;
    return s_Backend;
}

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

double Now() { return SecondsSinceClockStart(); }

void Header(uint8_t* event, uint32_t type, uint16_t size, int32_t device, double time)
{
    std::memset(event, 0, size);
    std::memcpy(event, &type, 4);
    std::memcpy(event + 4, &size, 2);
    const uint16_t id = uint16_t(device);
    std::memcpy(event + 6, &id, 2);
    std::memcpy(event + 8, &time, 8);
}

void QueueText(int32_t device, uint16_t unit)
{
    uint8_t event[24];
    Header(event, kInputEventText, sizeof(event), device, Now());
    const uint32_t character = unit;
    std::memcpy(event + 20, &character, 4);
    QueueInputEvent(event, sizeof(event));
}
}

std::u16string ToUtf16(const std::string& utf8)
{
    std::u16string out;
    for (size_t i = 0; i < utf8.size();)
    {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = 0xFFFD;
        size_t n = 1;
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
                cp = c & (0x7F >> n);
                for (size_t k = 1; k < n; ++k)
                {
                    const unsigned char cc = static_cast<unsigned char>(utf8[i + k]);
                    if ((cc & 0xC0) != 0x80)
                    {
                        cp = 0xFFFD;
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
    Backend& b = B();
    if (b.exists)
        return true;
    NativeInputSystemStarted();
    FillKeyTable(b.keyTable);
    std::memset(b.keyBits, 0, sizeof(b.keyBits));
    b.keyboard = RegisterInputDeviceWithDescription("iOS", "Keyboard", "", "", "", "", nullptr);
    b.touchscreen = RegisterInputDeviceWithDescription("iOS", "Touchscreen", "", "", "", "", nullptr);
    b.onScreenKeyboard = RegisterInputDeviceWithDescription("iOS", "Keyboard", "On-Screen Keyboard", "", "", "", nullptr);
    b.composition.clear();
    b.exists = true;
    return true;
}

void Shutdown()
{
    Backend& b = B();
    if (!b.exists)
        return;
    NativeInputSystemShutdown();
    b = Backend();
}

bool Exists() { return B().exists; }

int32_t KeyBitForCode(int32_t code)
{
    if (code < 0 || code > kMaxKeyCode)
        return 0;
    static int32_t s_Table[kMaxKeyCode + 1];
    static const bool s_Filled = (FillKeyTable(s_Table), true);
    (void)s_Filled;
    return s_Table[code];
}

int32_t GetKeyboardDevice() { return B().keyboard; }
int32_t GetTouchscreenDevice() { return B().touchscreen; }
int32_t GetOnScreenKeyboardDevice() { return B().onScreenKeyboard; }

void KeyboardKey(int32_t code, bool down)
{
    Backend& b = B();
    if (!b.exists || code < 0 || code > kMaxKeyCode)
        return;
    const int32_t bit = b.keyTable[code];
    if (bit / 8 <= 15)
    {
        if (down)
            b.keyBits[bit / 8] |= uint8_t(1u << (bit % 8));
        else
            b.keyBits[bit / 8] &= uint8_t(~(1u << (bit % 8)));
    }
    uint8_t event[40];
    Header(event, kInputEventState, sizeof(event), b.keyboard, Now());
    std::memcpy(event + 20, &kKeysFormat, 4);
    std::memcpy(event + 24, b.keyBits, sizeof(b.keyBits));
    QueueInputEvent(event, sizeof(event));
}

void KeyboardText(const char* utf8)
{
    Backend& b = B();
    if (!b.exists || utf8 == nullptr)
        return;
    for (char16_t unit : ToUtf16(utf8))
        QueueText(b.keyboard, uint16_t(unit));
}

void OnScreenKeyboardTextChanged(const std::string& utf8)
{
    Backend& b = B();
    if (!b.exists || b.onScreenKeyboard < 0)
        return;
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
    uint8_t event[152];
    Header(event, kInputEventIMEComposition, sizeof(event), b.onScreenKeyboard, Now());
    const int32_t length = int32_t(units.size());
    std::memcpy(event + 20, &length, 4);
    std::memcpy(event + 24, units.data(), units.size() * 2);
    QueueInputEvent(event, sizeof(event));
}

void OnScreenKeyboardStatusChanged(int32_t status)
{
    Backend& b = B();
    if (!b.exists || b.onScreenKeyboard < 0)
        return;
    if (status == 1)
        for (char16_t unit : ToUtf16(b.composition))
            QueueText(b.onScreenKeyboard, uint16_t(unit));
    b.composition.clear();
}

bool AllocateTouchId(uint64_t touch, int32_t* id)
{
    Backend& b = B();
    if (b.touchIds.count(touch))
    {
        ErrorString("Touch was already allocated");
        return false;
    }
    // 0 and -1 are never handed out: past the end the ids start again at 1.
    int32_t next = int32_t(uint32_t(b.lastTouchId) + 1u);
    if (next == 0 || next == -1)
        next = 1;
    b.lastTouchId = next;
    b.touchIds[touch] = b.lastTouchId;
    *id = b.lastTouchId;
    return true;
}

bool FindTouchId(uint64_t touch, int32_t* id)
{
    Backend& b = B();
    auto it = b.touchIds.find(touch);
    if (it == b.touchIds.end())
        return false;
    *id = it->second;
    return true;
}

bool ReleaseTouchId(uint64_t touch, int32_t* id)
{
    Backend& b = B();
    auto it = b.touchIds.find(touch);
    if (it == b.touchIds.end())
    {
        ErrorString("Touch was already deallocated");
        *id = 0;
        return false;
    }
    *id = it->second;
    b.touchIds.erase(it);
    return true;
}

void QueueTouchEvents(const ShellTouch* changed, size_t count)
{
    Backend& b = B();
    if (!b.exists || changed == nullptr)
        return;
    for (size_t n = 0; n < count; ++n)
    {
        const ShellTouch& t = changed[n];
        if (t.type == kTouchStylus)
            continue;
        if (t.phase < kTouchBegan || t.phase > kTouchCanceled)
        {
            ErrorStringMsg("Unknown touch event: %d", t.phase);
            continue;
        }
        int32_t id = 0;
        uint8_t phase = 0;
        switch (t.phase)
        {
            case kTouchBegan:
                if (!AllocateTouchId(t.key, &id))
                    continue;
                phase = 1;
                break;
            case kTouchEnded:
            case kTouchCanceled:
                if (!ReleaseTouchId(t.key, &id))
                    continue;
                phase = t.phase == kTouchEnded ? 3 : 4;
                break;
            default:
                if (FindTouchId(t.key, &id))
                    phase = 2;
                else if (AllocateTouchId(t.key, &id))
                    phase = 1;
                else
                    continue;
                break;
        }
        uint8_t event[60];
        Header(event, kInputEventState, sizeof(event), b.touchscreen, Now());
        std::memcpy(event + 20, &kTouchFormat, 4);
        std::memcpy(event + 24, &id, 4);
        const Vector2f position = ConvertTouchLocationToScreen(t.location);
        std::memcpy(event + 28, &position.x, 4);
        std::memcpy(event + 32, &position.y, 4);
        // No screen here measures force: every finger presses with 1.
        const float pressure = 1.0f;
        std::memcpy(event + 44, &pressure, 4);
        std::memcpy(event + 48, &t.radius, 4);
        std::memcpy(event + 52, &t.radius, 4);
        event[56] = phase;
        event[59] = t.type == kTouchIndirect ? 1 : 0;
        QueueInputEvent(event, sizeof(event));
    }
}
}
