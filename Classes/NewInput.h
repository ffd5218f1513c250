#pragma once
// The shell's back end of the event-based input system: the hardware keyboard
// (a KEYS state event with one bit per key, TEXT events for typed characters),
// the touchscreen and the pen (NewInputTouch), the on-screen keyboard (IMES
// composition events while it is typed into, TEXT events of the whole text when
// it is done), the motion sensors (NewInputSensors) and the game controllers
// (NewInputGameController). It exists only when the player settings ask for it;
// every entry point checks that first. Main thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

struct ShellTouch;

class CMMotionManager;

namespace iphone::NewInput
{
constexpr uint32_t kKeysFormat = 0x4B455953; // 'KEYS'
constexpr uint32_t kTouchFormat = 0x544F5543; // 'TOUC'
constexpr uint32_t kPenFormat = 0x50454E20; // 'PEN '
constexpr int32_t kMaxKeyCode = 310;
constexpr int32_t kCompositionUnits = 64;

class AccelerometerDevice;
class GyroscopeDevice;
class MotionDevice;
struct ControllerEntry;

// The one back end object, alive between Initialize and Shutdown.
struct Backend
{
    int32_t lastTouchId = 0;
    int32_t touchscreen = 0;
    std::unordered_map<uint64_t, int32_t> touchIds;
    int32_t pen = 0; // 0: no pen registered
    int32_t onScreenKeyboard = -1;
    std::string composition;
    int32_t keyTable[kMaxKeyCode + 1] = {};
    uint8_t keyBits[16] = {};
    int32_t keyboard = 0;
    std::unordered_map<int32_t, ControllerEntry*> controllers; // by device id
    uint8_t penState[60] = {};
    bool controllersStarted = false;
    AccelerometerDevice* accelerometer = nullptr;
    GyroscopeDevice* gyroscope = nullptr;
    MotionDevice* motion = nullptr;
    std::shared_ptr<CMMotionManager> motionManager;
};
// The back end, or null when it does not exist.
Backend* GetBackend();

bool Initialize();
void Shutdown();
bool Exists();

// The engine's input time of an event the window layer stamped with
// `platformTimestamp` (seconds on SDL's clock).
double ConvertEventTime(double platformTimestamp);
// The engine's input time now.
double CurrentInputTime();
// The 20-byte header of every event (the trailing bytes zeroed up to `size`).
void WriteEventHeader(uint8_t* event, uint32_t type, uint16_t size, int32_t device, double time);

// The key bit of a legacy key code (0: none).
int32_t KeyBitForCode(int32_t code);
int32_t GetKeyboardDevice();
int32_t GetTouchscreenDevice();
int32_t GetOnScreenKeyboardDevice();
int32_t GetPenDevice();

void KeyboardKey(int32_t code, bool down);
// One TEXT event per UTF-16 unit of the typed text.
void KeyboardText(const char* utf8);
// The composition so far; longer than 64 UTF-16 units it is cut on a code point.
void OnScreenKeyboardTextChanged(const std::string& utf8);
// Done sends the composition as TEXT events; every other status forgets it.
void OnScreenKeyboardStatusChanged(int32_t status);

// One touch state event of the touchscreen per changed finger, before the touch
// table takes them. Ids run 1, 2, 3, ... (never 0 or -1); a finger first seen
// moving begins there. Stylus touches update the pen instead.
void QueueTouchEvents(const ShellTouch* changed, size_t count);
void QueuePenEvent(const ShellTouch& touch);
bool AllocateTouchId(uint64_t touch, int32_t* id);
bool FindTouchId(uint64_t touch, int32_t* id);
bool ReleaseTouchId(uint64_t touch, int32_t* id);

// Motion sensor devices for the sensors the machine has (none where it has none).
void InitSensors(Backend& backend);
void ShutdownSensors(Backend& backend);

// Game controllers: one device per connected controller.
void InitGameControllers(Backend& backend);
void ShutdownGameControllers(Backend& backend);
// Registers controllers that appeared, reports removed the ones that went.
void RefreshGameControllers();
// The JSON description a controller registers with.
std::string ControllerDescription(const char* vendorName, bool extended);
int32_t ReportGameController(const std::string& description);
// Resets the entry of `device` (format IGC only: any other is an error).
void CreateDeviceState(Backend& backend, uint32_t format, int32_t device);
// The controller's buttons, d-pad and sticks, bound to their places in the state.
void BindControllerElements(Backend& backend, int32_t device);
// A bound element changed: its value into the state, the whole state queued.
void OnControllerValueChanged(ControllerEntry& entry, int32_t element);
// A controller event of the window layer (button or axis); false for others.
bool HandleGameControllerEvent(const void* sdlEvent);

// UTF-8 to UTF-16 units (invalid bytes become U+FFFD).
std::u16string ToUtf16(const std::string& utf8);
}

// The shell's callers name it without the platform prefix.
namespace NewInput = iphone::NewInput;
