#pragma once
// Game controllers through SDL's game-controller layer, polled once per frame
// into the engine's joysticks: numbered axes (the left stick's y negated) and
// keys named "joystick %d button %d", plus the aggregated "joystick button %d"
// keys that are down while any controller holds the button. A controller's
// start button is its pause button: button 0 is down for exactly one frame.
#include <cstdint>
#include <string>
#include <vector>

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

constexpr int32_t kJoystickButtonCount = 17;

// Reports the controllers (joystick n = index + 1); `paused` holds the pause
// flags of the first four, cleared once reported.
void ReportControllers(const std::vector<ControllerState>& controllers, bool (&paused)[4], JoystickSink& sink);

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
    // "[extended,wired] joystick 1 by <name>"; "unknown" outside the list.
    std::string GetName(int32_t index) const;

private:
    void Refresh();

    bool m_Started = false;
    std::vector<void*> m_Controllers; // SDL_GameController*, in SDL's device order
    bool m_Paused[4] = {};
};
