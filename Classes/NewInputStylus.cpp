/*
 * Turns one stylus touch into a state event by updating the pen buffer kept in the Backend and
 * queuing it whole. QueueTouchEvents calls it for each stylus touch.
 */
#include "Classes/NewInput.h"

#include <cmath>
#include <cstring>

#include "Runtime/Input/NativeInputEvents.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Input/iPhoneInputImpl.h"
#include "Runtime/Logging/LogAssert.h"

// The pen's state events of the event-based input.
namespace iphone::NewInput
{
// Only the time, values, pressure and buttons are written, so the rest of the header must already
// be in penState.
void QueuePenEvent(const ShellTouch& t)
{
    Backend* backend = GetBackend();
    // Pens are registered only where stylus touches are supported.
    if (backend == nullptr || backend->pen == 0)
        return;
    uint8_t* e = backend->penState;
    // Read back from the last event, so that only bit 0, the contact, changes.
    uint32_t buttons = 0;
    std::memcpy(&buttons, e + 56, 4);
    switch (t.phase)
    {
        case kTouchBegan:
        case kTouchMoved:
        case kTouchStationary: buttons |= 1u; break;
        case kTouchEnded:
        case kTouchCanceled: buttons &= ~1u; break;
        default: ErrorStringMsg("Unknown stylus event: %d", t.phase); break;
    }
    const double time = ConvertEventTime(t.timestamp);
    std::memcpy(e + 8, &time, 8);
    const Vector2f position = ConvertTouchLocationToScreen(t.location);
    // Tilt shrinks as the pen rises: flat at azimuth 0 gives (1, 0), upright about (0, 0).
    const float values[6] = {position.x, position.y, 0.0f, 0.0f, std::cos(t.altitudeAngle) * std::cos(t.azimuthAngle),
        std::cos(t.altitudeAngle) * std::sin(t.azimuthAngle)};
    std::memcpy(e + 24, values, sizeof(values));
    // A force of 2 out of 4 gives 0.5.
    const float pressure = t.maximumPossibleForce > 0.0f ? t.force / t.maximumPossibleForce : 0.0f;
    std::memcpy(e + 48, &pressure, 4);
    std::memcpy(e + 56, &buttons, 4);
    QueueInputEvent(e, sizeof(backend->penState));
}
}
