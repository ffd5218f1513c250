#pragma once
// The native side of the event-based input system: platform back ends register
// devices with a JSON description and write their input as binary events (a
// 20-byte header: four-character type, size, device id, time, event id) into a
// buffer; devices that need polling are polled at 60 Hz on a thread of their own.
// Events come from any thread: the main thread writes a growable buffer, other
// threads a fixed circular buffer.
#include <cstddef>
#include <cstdint>
#include <string>

enum : uint32_t
{
    kInputEventState = 0x53544154,       // 'STAT'
    kInputEventDelta = 0x444C5441,       // 'DLTA'
    kInputEventDeviceRemoved = 0x4452454D, // 'DREM'
    kInputEventText = 0x54455854,        // 'TEXT'
    kInputEventIMEComposition = 0x494D4553, // 'IMES'
    kInputEventHeaderSize = 20,
    kInputEventMaxSize = 1024,
    kInputStatePartMax = 996,
};

class InputDeviceCallbacks
{
public:
    virtual int64_t DeviceCommand(uint32_t code, void* buffer, int32_t size) = 0;
    virtual void Poll() = 0;
    virtual bool NeedsPolling() = 0;
    virtual ~InputDeviceCallbacks() {}
};

// The six texts as one compact JSON object, every key present, in this order.
std::string InputDeviceDescriptionJSON(const char* interfaceName, const char* type, const char* product,
    const char* manufacturer, const char* serial, const char* version);

int32_t RegisterInputDeviceWithDescription(const char* interfaceName, const char* type, const char* product,
    const char* manufacturer, const char* serial, const char* version, InputDeviceCallbacks* callbacks);
// Ids run 1, 2, 3 ... and are never reused; 0 when the 65,535 registrations are used up.
int32_t RegisterInputDevice(const char* description, InputDeviceCallbacks* callbacks);
void RemoveInputDevice(int32_t deviceID, double time);
// A command (four-character code) to the device's callbacks: their answer, or -1
// for a device without callbacks (or never registered, or removed).
int64_t SendInputDeviceCommand(int32_t deviceID, uint32_t code, void* buffer, int32_t size);
// A negative time means now; ids never handed out are dropped.
bool QueueDeviceEvent(uint32_t type, int32_t deviceID, double time);
bool QueueDeviceValueEvent(uint32_t type, int32_t deviceID, uint32_t value, double time);
// The event's own size field tells its length, but never more than bufferSize
// bytes are read. Events shorter than the header or larger than 1,024 bytes
// (other than state events, which are split into deltas) are refused.
bool QueueInputEvent(const void* event, size_t bufferSize);
void NativeInputSystemStarted();
void NativeInputSystemShutdown();

// The events queued on the main thread since the last drain, 4-byte aligned.
// Calls `visit` for each (main thread), then empties the buffer.
typedef void (*InputEventVisitor)(const uint8_t* event, uint16_t size, void* userData);
void DrainMainThreadInputEvents(InputEventVisitor visit, void* userData);
// Events written by other threads into the circular buffer, in order.
void DrainCrossThreadInputEvents(InputEventVisitor visit, void* userData);
// Forgets every device and event (tests; shutdown).
void ResetNativeInputEventRegistry();
