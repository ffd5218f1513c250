#pragma once
// The engine's side of the platform input beside the touch table (TouchTable.h):
// the gyroscope state the shell's sensor poll writes, the touch capability
// answers, and the touches turned into mouse-style GUI events while the legacy
// touch table is off. Main thread, except where a function says otherwise.
#include <cstddef>
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Math/Vector3.h"

struct ShellTouch;

// --- gyroscope (all zero but the attitude, which starts as the identity)
struct GyroState
{
    Vector3f rotationRate = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f rotationRateUnbiased = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f gravity = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f userAcceleration = Vector3f(0.0f, 0.0f, 0.0f);
    float attitude[4] = {0.0f, 0.0f, 0.0f, 1.0f}; // quaternion x, y, z, w
};
void SetGyroRotationRate(float x, float y, float z);
void SetGyroRotationRateUnbiased(float x, float y, float z);
void SetGyroGravity(float x, float y, float z);
void SetGyroUserAcceleration(float x, float y, float z);
void SetGyroAttitude(float x, float y, float z, float w);
GyroState GetGyroState();
void ResetGyroState();

int32_t GetMaxAccelerationSamplesPerFrame();

// --- joysticks
// The shell answers the connected controllers' names; without one there are none.
typedef void (*JoystickNamesProvider)(dynamic_array<core::string>& out);
void SetJoystickNamesProvider(JoystickNamesProvider provider);
// Clears the list, then one name per controller.
void GetJoystickNames(dynamic_array<core::string>& out);

// --- touch capabilities
// What the window layer can measure; the shell tells it once at start.
struct TouchCapabilities
{
    bool multiTouch = false;     // a touch device is attached
    bool forceTouch = false;     // the screen measures finger pressure
    bool stylus = false;         // pens are reported as stylus touches
};
void SetTouchCapabilities(const TouchCapabilities& capabilities);
bool IsForceTouchCapable();
bool IsStylusTouchSupported();
// Force-touch capable or stylus supported.
bool IsTouchPressureSupported();
bool IsMultiTouchEnabled();
// Bits 16 (multi-touch) and 64 (pressure) of the hardware statistics' input mask.
uint32_t GetTouchInputCapabilityBits();

// Stylus touches read their precise locations and angles when set (off at start).
void SedgeSetPreciseStylusTouches(bool precise);
bool GetPreciseStylusTouches();

// The engine's pause handling calls it; touches need nothing on a pause.
void InputPauseHook();

// With the legacy table off: began is a mouse-down and ended or cancelled a
// mouse-up (click count 1), moved a drag (click count 0), stationary nothing;
// button 0, GUI coordinates (origin top left), pressure from the touch when the
// screen measures it, else 1.
void PostTouchesAsMouseEvents(const ShellTouch* changed, size_t count);
