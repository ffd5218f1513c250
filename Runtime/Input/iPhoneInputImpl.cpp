/*
 * Holds the device-side input state that the platform layer pushes in, namely motion values, touch
 * capabilities, the stylus setting and a joystick name source, and hands it out on request. The
 * capability flags also steer how touches are read, both in the touch table and in
 * PostTouchesAsMouseEvents. That function takes over when the table is disabled and turns touches
 * into queued GUI mouse events.
 */
#include "Runtime/Input/iPhoneInputImpl.h"

#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Input/TouchTable.h"

namespace
{
GyroState s_Gyro;
TouchCapabilities s_Capabilities;
bool s_PreciseStylus = false;
JoystickNamesProvider s_JoystickNames = nullptr;
}

void SetGyroRotationRate(float x, float y, float z) { s_Gyro.rotationRate = Vector3f(x, y, z); }
void SetGyroRotationRateUnbiased(float x, float y, float z) { s_Gyro.rotationRateUnbiased = Vector3f(x, y, z); }
void SetGyroGravity(float x, float y, float z) { s_Gyro.gravity = Vector3f(x, y, z); }
void SetGyroUserAcceleration(float x, float y, float z) { s_Gyro.userAcceleration = Vector3f(x, y, z); }
void SetGyroAttitude(float x, float y, float z, float w)
{
    s_Gyro.attitude[0] = x, s_Gyro.attitude[1] = y, s_Gyro.attitude[2] = z, s_Gyro.attitude[3] = w;
}
GyroState GetGyroState() { return s_Gyro; }
void ResetGyroState() { s_Gyro = GyroState(); }

int32_t GetMaxAccelerationSamplesPerFrame() { return 120; }

void SetJoystickNamesProvider(JoystickNamesProvider provider) { s_JoystickNames = provider; }

void GetJoystickNames(dynamic_array<core::string>& out)
{
    // Cleared first, so without a provider the caller gets an empty list, not its old contents.
    out.clear();
    if (s_JoystickNames != nullptr)
        s_JoystickNames(out);
}

// Replaces the whole set; the queries below read it on each call, so a change applies from the
// next touch event.
void SetTouchCapabilities(const TouchCapabilities& capabilities) { s_Capabilities = capabilities; }
bool IsForceTouchCapable() { return s_Capabilities.forceTouch; }
bool IsStylusTouchSupported() { return s_Capabilities.stylus; }
bool IsTouchPressureSupported() { return IsForceTouchCapable() || IsStylusTouchSupported(); }
bool IsMultiTouchEnabled() { return s_Capabilities.multiTouch; }

uint32_t GetTouchInputCapabilityBits()
{
    // Multi-touch and pressure together give 80. Either force touch or a stylus is enough for the
    // pressure bit.
    return (IsMultiTouchEnabled() ? 16u : 0u) | (IsTouchPressureSupported() ? 64u : 0u);
}

// Takes effect with the next stylus event; while off, the table reports both stylus angles as 0.
void SedgeSetPreciseStylusTouches(bool precise) { s_PreciseStylus = precise; }
bool GetPreciseStylusTouches() { return s_PreciseStylus; }

void InputPauseHook() {}

void PostTouchesAsMouseEvents(const ShellTouch* changed, size_t count)
{
    ScreenManager* screen = GetScreenManagerPtr();
    const float height = screen != nullptr ? float(screen->GetHeight()) : 0.0f;
    // Each touch becomes a button 0 event of its own, whichever finger it is. A null array queues
    // nothing.
    for (size_t n = 0; changed != nullptr && n < count; ++n)
    {
        const ShellTouch& t = changed[n];
        GUIEvent event;
        switch (t.phase)
        {
            case kTouchBegan: event.type = GUIEvent::kMouseDown, event.clickCount = 1; break;
            case kTouchEnded:
            case kTouchCanceled: event.type = GUIEvent::kMouseUp, event.clickCount = 1; break;
            case kTouchMoved: event.type = GUIEvent::kMouseDrag, event.clickCount = 0; break;
            // Here continue moves on to the next touch in the loop, so no event is queued.
            default: continue; // stationary: nothing moved
        }
        const Vector2f p = ConvertTouchLocationToScreen(t.location);
        // The conversion yields a bottom-left origin and GUI events get a top-left one: at height
        // 1600, y 1200 becomes 400.
        event.mousePosition = Vector2f(p.x, height - p.y);
        event.button = 0;
        event.pressure = t.type == kTouchStylus || IsForceTouchCapable() ? t.force : 1.0f;
        GetGUIEventManager().QueueEvent(event);
    }
}
