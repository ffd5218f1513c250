#pragma once
// The shell's back end of the event-based input system: the hardware keyboard
// (a KEYS state event with one bit per key, TEXT events for typed characters),
// the touchscreen and the on-screen keyboard (IMES composition events while it
// is typed into, TEXT events of the whole text when it is done). It exists only
// when the player settings ask for it; every entry point checks that first.
// Main thread.
#include <cstddef>
#include <cstdint>
#include <string>

struct ShellTouch;

namespace NewInput
{
constexpr uint32_t kKeysFormat = 0x4B455953; // 'KEYS'
constexpr uint32_t kTouchFormat = 0x544F5543; // 'TOUC'
constexpr int32_t kMaxKeyCode = 310;
constexpr int32_t kCompositionUnits = 64;

bool Initialize();
void Shutdown();
bool Exists();

// The key bit of a legacy key code (0: none).
int32_t KeyBitForCode(int32_t code);
int32_t GetKeyboardDevice();
int32_t GetTouchscreenDevice();
int32_t GetOnScreenKeyboardDevice();

void KeyboardKey(int32_t code, bool down);
// One TEXT event per UTF-16 unit of the typed text.
void KeyboardText(const char* utf8);
// The composition so far; longer than 64 UTF-16 units it is cut on a code point.
void OnScreenKeyboardTextChanged(const std::string& utf8);
// Done sends the composition as TEXT events; every other status forgets it.
void OnScreenKeyboardStatusChanged(int32_t status);

// One touch state event of the touchscreen per changed finger, before the touch
// table takes them. Ids run 1, 2, 3, ... (never 0 or -1); a finger first seen
// moving begins there. Stylus touches never become touch events: SDL reports no
// pen, so no pen device is registered here.
void QueueTouchEvents(const ShellTouch* changed, size_t count);
bool AllocateTouchId(uint64_t touch, int32_t* id);
bool FindTouchId(uint64_t touch, int32_t* id);
bool ReleaseTouchId(uint64_t touch, int32_t* id);

// UTF-8 to UTF-16 units (invalid bytes become U+FFFD).
std::u16string ToUtf16(const std::string& utf8);
}
