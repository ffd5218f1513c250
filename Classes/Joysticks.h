#pragma once
// Game controllers through SDL's game-controller layer, polled once per frame
// into the engine's joysticks: numbered axes (the left stick's y negated) and
// keys named "joystick %d button %d", plus the aggregated "joystick button %d"
// keys that are down while any controller holds the button. A controller's
// start button is its pause button: button 0 is down for exactly one frame.
#include <cstdint>
#include <string>
#include <vector>

#include "Classes/Sensors.h"

union SDL_Event;

// One controller as the frame reads it.
struct ControllerState
{
    bool extended = true;
    float leftX = 0, leftY = 0, rightX = 0, rightY = 0;
    bool up = false, right = false, down = false, left = false;
    bool a = false, b = false, x = false, y = false;
    bool leftShoulder = false, rightShoulder = false;
    float leftTrigger = 0, rightTrigger = 0;
    // Motion, for controllers with an accelerometer: gravity and the user's
    // acceleration in g; with a gyroscope also the rate (rad/s) and attitude,
    // without one both are derived from gravity over `motionTime` (seconds).
    bool hasMotion = false;
    bool hasAttitudeAndRotationRate = false;
    float gravity[3] = {0, 0, 0};
    float userAcceleration[3] = {0, 0, 0};
    float rotationRate[3] = {0, 0, 0};
    Quat attitude;
    double motionTime = 0.0;
};

// Where the joystick values go: the input manager unless a test listens.
class JoystickSink
{
public:
    virtual ~JoystickSink() = default;
    virtual void Key(int32_t code, bool down) = 0;
    virtual void Axis(int32_t joystick, int32_t axis, float value) = 0;
};
JoystickSink& InputManagerJoystickSink();
// What that sink does: an axis value to the input manager, and a button's key
// state unless the player settings turn the old input manager's support off.
void SedgeSendJoystickAxis(int32_t joystick, int32_t axis, float value);
void SedgeSendJoystickButton(int32_t code, bool down);

enum : int32_t { BTN_COUNT = 17 };
constexpr int32_t kJoystickButtonCount = BTN_COUNT;

// Reports the controllers (joystick n = index + 1); `paused` holds the pause
// flags of the first four, cleared once reported. Motion goes to axes 15-27;
// `derived` is the attitude history that controllers without a gyroscope share.
void ReportControllers(const std::vector<ControllerState>& controllers, bool (&paused)[4], JoystickSink& sink,
    DerivedMotion* derived = nullptr);

class ShellJoysticks
{
public:
    ~ShellJoysticks() { Shutdown(); }
    // Starts SDL's game controllers; false when SDL cannot.
    bool Start();
    void Shutdown();
    // Controller events: connection and the pause (start) button.
    bool HandleEvent(const SDL_Event& event);
    // Once per frame.
    void Update(JoystickSink& sink);
    int32_t GetCount() const { return int32_t(m_Controllers.size()); }
    // "[extended,wired] joystick 1 by <name>": "basic" for a pad without a right
    // stick, "wireless" for one on a battery; "unknown" outside the list.
    std::string GetName(int32_t index) const;
    // The pause (start) button of the controller at `index` toggles its flag.
    void OnControllerPaused(int32_t index);

private:
    void Refresh();

    bool m_Started = false;
    std::vector<void*> m_Controllers; // SDL_GameController*, in SDL's device order
    std::vector<DeviceMotionFilter> m_Motion; // one per controller
    DerivedMotion m_Derived;
    bool m_Paused[4] = {};
};

// --- the flat joystick entry points (main thread), over the started controllers
// SDL's game controllers, opened on the first poll.
void InitJoysticks();
// Polls every controller into the engine's joysticks.
void SedgeUpdateJoysticks();
int32_t SedgeGetJoystickCount();
// The name of the controller at `index`, cut to `size` bytes; "unknown" outside the list.
void SedgeGetJoystickName(int32_t index, char* buffer, size_t size);
// The controllers the flat entry points and the engine's joystick names read;
// a started ShellJoysticks is the current one until it shuts down.
ShellJoysticks& SharedJoysticks();
