/*
 * Turns changed touches into touchscreen state events. QueueTouchEvents hands stylus touches to
 * QueuePenEvent and gives every other touch an id that lasts from its first event to its end or
 * cancel; the map from touch key to id lives in the Backend. The three id functions use the
 * Backend unchecked, so it must exist before they are called.
 */
#include "Classes/NewInput.h"

#include <cstring>

#include "Runtime/Input/NativeInputEvents.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Input/iPhoneInputImpl.h"
#include "Runtime/Logging/LogAssert.h"

// The touchscreen's events of the event-based input.
namespace iphone::NewInput
{
// Fails if the key already has an id, leaving *id untouched.
bool AllocateTouchId(uint64_t touch, int32_t* id)
{
    Backend& b = *GetBackend();
    if (b.touchIds.count(touch))
    {
        ErrorString("Touch was already allocated");
        return false;
    }
    // 0 and -1 are never handed out: past the end the ids start again at 1.
    int32_t next = int32_t(uint32_t(b.lastTouchId) + 1u);
    // The sum is unsigned because signed overflow is undefined. After 0x7FFFFFFF the ids turn
    // negative and climb to -2; the next would be -1, so 1 is used.
    if (next == 0 || next == -1)
        next = 1;
    b.lastTouchId = next;
    b.touchIds[touch] = b.lastTouchId;
    *id = b.lastTouchId;
    return true;
}

bool FindTouchId(uint64_t touch, int32_t* id)
{
    Backend& b = *GetBackend();
    auto it = b.touchIds.find(touch);
    if (it == b.touchIds.end())
        return false;
    *id = it->second;
    return true;
}

// Forgets the key, so a later touch with the same key gets a new id.
bool ReleaseTouchId(uint64_t touch, int32_t* id)
{
    Backend& b = *GetBackend();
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
    if (GetBackend() == nullptr || changed == nullptr)
        return;
    Backend& b = *GetBackend();
    for (size_t n = 0; n < count; ++n)
    {
        const ShellTouch& t = changed[n];
        if (t.type == kTouchStylus)
        {
            QueuePenEvent(t);
            continue;
        }
        // Checked after the stylus branch, as QueuePenEvent deals with phases itself.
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
                // A refused touch is dropped, and the loop goes on with the next.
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
                // Moved and stationary both go out as phase 2. A touch with no id yet is sent as
                // begun, so the engine hears a start before any move.
                if (FindTouchId(t.key, &id))
                    phase = 2;
                else if (AllocateTouchId(t.key, &id))
                    phase = 1;
                else
                    continue;
                break;
        }
        uint8_t event[60];
        WriteEventHeader(event, kInputEventState, sizeof(event), b.touchscreen, ConvertEventTime(t.timestamp));
        std::memcpy(event + 20, &kTouchFormat, 4);
        std::memcpy(event + 24, &id, 4);
        const Vector2f position = ConvertTouchLocationToScreen(t.location);
        std::memcpy(event + 28, &position.x, 4);
        std::memcpy(event + 32, &position.y, 4);
        // Force goes out undivided, unlike the pen's pressure; without force support each touch
        // counts as 1.
        const float pressure = IsForceTouchCapable() ? t.force : 1.0f;
        std::memcpy(event + 44, &pressure, 4);
        // One radius fills both fields.
        std::memcpy(event + 48, &t.radius, 4);
        std::memcpy(event + 52, &t.radius, 4);
        event[56] = phase;
        event[59] = t.type == kTouchIndirect ? 1 : 0;
        QueueInputEvent(event, sizeof(event));
    }
}
}
