/*
 * Polls SDL game controllers once a frame and turns their sticks, buttons and motion into numbered
 * joystick axes and key states. Update reads each open controller into a ControllerState, and
 * ReportControllers sends these states to a JoystickSink, which SedgeUpdateJoysticks makes the
 * input manager's. Events take a side path: HandleEvent reopens the controllers when one comes or
 * goes, and a start press toggles a pause flag that the next Update reports. The flat functions
 * work on s_Current, set by Start and cleared by Shutdown, or on a shared instance while none is
 * started.
 */
#include "Classes/Joysticks.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Classes/NewInput.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/iPhoneInputImpl.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/PlayerSettings.h"

namespace
{
class InputSink : public JoystickSink
{
public:
    void Key(int32_t code, bool down) override { SedgeSendJoystickButton(code, down); }
    void Axis(int32_t joystick, int32_t axis, float value) override { SedgeSendJoystickAxis(joystick, axis, value); }
};

int32_t JoystickKey(int32_t joystick, int32_t button)
{
    // Two numbers of at most 11 characters each make a name of at most 39, so it is not cut.
    char name[48];
    std::snprintf(name, sizeof(name), "joystick %d button %d", int(joystick), int(button));
    return NameToKeyCode(name);
}

int32_t AnyJoystickKey(int32_t button)
{
    char name[48];
    std::snprintf(name, sizeof(name), "joystick button %d", int(button));
    return NameToKeyCode(name);
}

// Button b of joystick n: its own key, the aggregated key's flag and its axis.
void ReportAggregatedJoystickButton(JoystickSink& sink, bool (&aggregated)[BTN_COUNT], int32_t n, int32_t b, bool pressed)
{
    AssertMsg(b < BTN_COUNT, "buttonNum < BTN_COUNT");
    // The array has entries 0 to 16; button 17 or above returns before the write below and sends
    // no key either.
    if (b >= BTN_COUNT)
        return;
    sink.Key(JoystickKey(n, b), pressed);
    // Or-ed in, so that a controller not holding the button cannot clear what an earlier one set
    // in the same frame.
    aggregated[b] |= pressed;
}

void ReportJoystickButton(JoystickSink& sink, bool (&aggregated)[BTN_COUNT], int32_t n, int32_t b, bool pressed, float value)
{
    ReportAggregatedJoystickButton(sink, aggregated, n, b, pressed);
    // Every button also drives the analog axis with its own number.
    sink.Axis(n, b, value);
}

void ReportJoystickVector3(JoystickSink& sink, int32_t n, int32_t firstAxis, const float v[3])
{
    for (int32_t i = 0; i < 3; ++i)
        sink.Axis(n, firstAxis + i, v[i]);
}

// Not owned: points at the started instance, which clears it in its own Shutdown.
ShellJoysticks* s_Current = nullptr;

void CurrentJoystickNames(dynamic_array<core::string>& out)
{
    char name[128];
    for (int32_t i = 0; i < SedgeGetJoystickCount(); ++i)
    {
        SedgeGetJoystickName(i, name, sizeof(name));
        out.push_back(core::string(name));
    }
}

float Stick(SDL_GameController* c, SDL_GameControllerAxis axis)
{
    // The raw range is lopsided, -32768 to 32767, so each sign has its own divisor: both ends then
    // reach exactly -1 and 1, and 0 stays 0.
    const Sint16 v = SDL_GameControllerGetAxis(c, axis);
    return v < 0 ? float(v) / 32768.0f : float(v) / 32767.0f;
}
}

void SedgeSendJoystickAxis(int32_t joystick, int32_t axis, float value)
{
    if (InputManager* input = GetInputManagerPtr())
        input->SetJoystickAxis(joystick, axis, value);
}

void SedgeSendJoystickButton(int32_t code, bool down)
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings != nullptr && settings->disableOldInputManagerSupport)
        return;
    if (InputManager* input = GetInputManagerPtr())
        input->SetKeyState(code, down);
}

JoystickSink& InputManagerJoystickSink()
{
    static InputSink s_Sink;
    return s_Sink;
}

void ReportControllers(const std::vector<ControllerState>& controllers, bool (&paused)[4], JoystickSink& sink,
    DerivedMotion* derived)
{
    // Starts out all false each frame, so an aggregated key goes up as soon as no controller sets
    // it.
    bool aggregated[BTN_COUNT] = {};
    for (size_t i = 0; i < controllers.size(); ++i)
    {
        const ControllerState& c = controllers[i];
        const int32_t n = int32_t(i) + 1;
        // On/off buttons give their axis 1 or 0; the triggers below pass their analog value
        // instead.
        auto digital = [&](int32_t b, bool pressed) {
            ReportJoystickButton(sink, aggregated, n, b, pressed, pressed ? 1.0f : 0.0f);
        };
        if (c.extended)
        {
            sink.Axis(n, 0, c.leftX);
            sink.Axis(n, 1, -c.leftY);
            sink.Axis(n, 2, c.rightX);
            sink.Axis(n, 3, -c.rightY);
        }
        else
        {
            // Without a right stick the direction buttons stand in for the left one: right gives
            // axis 0 the value 1, up gives axis 1 the value -1, and opposite buttons held together
            // cancel to 0.
            sink.Axis(n, 0, (c.right ? 1.0f : 0.0f) - (c.left ? 1.0f : 0.0f));
            sink.Axis(n, 1, -((c.up ? 1.0f : 0.0f) - (c.down ? 1.0f : 0.0f)));
        }
        digital(4, c.up);
        digital(5, c.right);
        digital(6, c.down);
        digital(7, c.left);
        digital(14, c.a);
        digital(13, c.b);
        digital(12, c.y);
        digital(15, c.x);
        digital(8, c.leftShoulder);
        digital(9, c.rightShoulder);
        if (c.extended)
        {
            // The key needs more than half travel, while the axis gets the raw value: 0.5 leaves
            // the key up and sends 0.5, 0.6 puts it down and sends 0.6.
            ReportJoystickButton(sink, aggregated, n, 10, c.leftTrigger > 0.5f, c.leftTrigger);
            ReportJoystickButton(sink, aggregated, n, 11, c.rightTrigger > 0.5f, c.rightTrigger);
        }
        if (c.hasMotion)
        {
            // Local copies, because the controllers are const and derived values may take the
            // place of these two.
            float rate[3] = {c.rotationRate[0], c.rotationRate[1], c.rotationRate[2]};
            Quat attitude = c.attitude;
            if (!c.hasAttitudeAndRotationRate && derived != nullptr)
            {
                // A sample at the time of the previous one has no rate: it keeps zero.
                derived->Update(c.gravity, c.motionTime, attitude, rate);
            }
            ReportJoystickVector3(sink, n, 15, c.gravity);
            ReportJoystickVector3(sink, n, 18, c.userAcceleration);
            ReportJoystickVector3(sink, n, 21, rate);
            const float q[3] = {attitude.x, attitude.y, attitude.z};
            ReportJoystickVector3(sink, n, 24, q);
            sink.Axis(n, 27, attitude.w);
        }
        // The pause button is one frame long.
        const bool pause = i < 4 && paused[i];
        // The pause button skips the axis report: its number is 0, and axis 0 already carries the
        // left stick's x for this joystick.
        ReportAggregatedJoystickButton(sink, aggregated, n, 0, pause);
        if (i < 4)
            paused[i] = false;
    }
    // Sent once after all the controllers, so that joysticks 1 and 2 cannot contradict each other:
    // if only joystick 1 holds button 14, the flag is true and the aggregated key stays down. With
    // no controllers all these keys are sent as up.
    for (int32_t b = 0; b < BTN_COUNT; ++b)
        sink.Key(AnyJoystickKey(b), aggregated[b]);
}

bool ShellJoysticks::Start()
{
    // A second call does nothing, so SDL's subsystem is initialised once for the one quit in
    // Shutdown.
    if (m_Started)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return false;
    m_Started = true;
    Refresh();
    // The names provider reads through SharedJoysticks, so this instance becomes the current one
    // before the provider is installed.
    s_Current = this;
    SetJoystickNamesProvider(&CurrentJoystickNames);
    return true;
}

void ShellJoysticks::Shutdown()
{
    if (!m_Started)
        return;
    // The controllers are closed while SDL's subsystem is still up; quitting it first would leave
    // these pointers dangling.
    for (void* c : m_Controllers)
        SDL_GameControllerClose(static_cast<SDL_GameController*>(c));
    m_Controllers.clear();
    m_Motion.clear();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    m_Started = false;
    // Another instance may have started since and become the current one; its names provider must
    // then stay in place.
    if (s_Current == this)
    {
        s_Current = nullptr;
        SetJoystickNamesProvider(nullptr);
    }
}

// Rebuilds the whole list instead of patching it. Joystick numbers are positions in this list, so
// when the first of two controllers is unplugged the second becomes joystick 1.
void ShellJoysticks::Refresh()
{
    for (void* c : m_Controllers)
        SDL_GameControllerClose(static_cast<SDL_GameController*>(c));
    m_Controllers.clear();
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_IsGameController(i))
            if (SDL_GameController* c = SDL_GameControllerOpen(i))
            {
                m_Controllers.push_back(c);
                // Motion is read where the controller has it.
                for (SDL_SensorType type : {SDL_SENSOR_ACCEL, SDL_SENSOR_GYRO})
                    if (SDL_GameControllerHasSensor(c, type))
                        SDL_GameControllerSetSensorEnabled(c, type, SDL_TRUE);
            }
    // Kept the same length as m_Controllers, since Update uses one index for both. Every filter
    // starts afresh, including those of controllers that stayed connected.
    m_Motion.assign(m_Controllers.size(), DeviceMotionFilter());
}

void ShellJoysticks::OnControllerPaused(int32_t index)
{
    if (index >= 0 && index < 4 && size_t(index) < m_Controllers.size())
        m_Paused[index] = !m_Paused[index];
}

bool ShellJoysticks::HandleEvent(const SDL_Event& event)
{
    // The event-based input's controllers hear the same events, on their own.
    const bool taken = NewInput::HandleGameControllerEvent(&event);
    // NewInput has already had the event above; its answer is the result only while this object is
    // not started. Once started, the event type decides.
    if (!m_Started)
        return taken;
    switch (event.type)
    {
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
            Refresh();
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
            // The event names its controller by SDL's instance id, not by a position in the list,
            // so the ids are compared to find the index. Only the first four have a pause flag.
            if (event.cbutton.button == SDL_CONTROLLER_BUTTON_START)
                for (size_t i = 0; i < m_Controllers.size() && i < 4; ++i)
                    if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(static_cast<SDL_GameController*>(m_Controllers[i]))) ==
                        event.cbutton.which)
                        OnControllerPaused(int32_t(i));
            return true;
        case SDL_CONTROLLERBUTTONUP:
        case SDL_CONTROLLERAXISMOTION:
            return true;
        default:
            return false;
    }
}

void ShellJoysticks::Update(JoystickSink& sink)
{
    // Stays empty when not started; the report below still runs and sends the aggregated keys as
    // up.
    std::vector<ControllerState> states;
    if (m_Started)
    {
        SDL_GameControllerUpdate();
        for (size_t index = 0; index < m_Controllers.size(); ++index)
        {
            SDL_GameController* c = static_cast<SDL_GameController*>(m_Controllers[index]);
            ControllerState s;
            // A right stick is what separates an extended pad from a basic one here, as it does in
            // GetName.
            s.extended = SDL_GameControllerHasAxis(c, SDL_CONTROLLER_AXIS_RIGHTX) == SDL_TRUE;
            s.leftX = Stick(c, SDL_CONTROLLER_AXIS_LEFTX);
            // SDL's y grows downwards; the engine's stick y grows upwards before its negation.
            s.leftY = -Stick(c, SDL_CONTROLLER_AXIS_LEFTY);
            s.rightX = Stick(c, SDL_CONTROLLER_AXIS_RIGHTX);
            s.rightY = -Stick(c, SDL_CONTROLLER_AXIS_RIGHTY);
            s.up = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP);
            s.right = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
            s.down = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
            s.left = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
            s.a = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_A);
            s.b = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_B);
            s.x = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_X);
            s.y = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_Y);
            s.leftShoulder = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
            s.rightShoulder = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
            // SDL's triggers run from 0 to 32767, with no negative half, so one divisor gives 0 to
            // 1.
            s.leftTrigger = float(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT)) / 32767.0f;
            s.rightTrigger = float(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) / 32767.0f;
            float acceleration[3] = {};
            if (SDL_GameControllerIsSensorEnabled(c, SDL_SENSOR_ACCEL) &&
                SDL_GameControllerGetSensorData(c, SDL_SENSOR_ACCEL, acceleration, 3) == 0)
            {
                // SDL gives metres per second squared; the division yields g, so a controller
                // lying still reads a length of about 1.
                for (float& v : acceleration)
                    v /= SDL_STANDARD_GRAVITY;
                DeviceMotion motion;
                m_Motion[index].Update(acceleration, motion);
                s.hasMotion = true;
                std::memcpy(s.gravity, motion.gravity, sizeof(s.gravity));
                std::memcpy(s.userAcceleration, motion.userAcceleration, sizeof(s.userAcceleration));
                s.attitude = motion.attitude;
                s.motionTime = SecondsSinceClockStart();
                // The attitude set above comes from the accelerometer's filter. If the gyroscope
                // is missing, off or fails to read, this flag stays false and ReportControllers
                // derives attitude and rate when it has a history to use.
                s.hasAttitudeAndRotationRate = SDL_GameControllerIsSensorEnabled(c, SDL_SENSOR_GYRO) &&
                    SDL_GameControllerGetSensorData(c, SDL_SENSOR_GYRO, s.rotationRate, 3) == 0;
            }
            states.push_back(s);
        }
    }
    ReportControllers(states, m_Paused, sink, &m_Derived);
}

std::string ShellJoysticks::GetName(int32_t index) const
{
    if (index < 0 || size_t(index) >= m_Controllers.size())
        return "unknown";
    SDL_GameController* c = static_cast<SDL_GameController*>(m_Controllers[size_t(index)]);
    const char* vendorName = SDL_GameControllerName(c);
    const char* vendor = vendorName != nullptr ? vendorName : "unknown";
    const SDL_JoystickPowerLevel power = SDL_JoystickCurrentPowerLevel(SDL_GameControllerGetJoystick(c));
    // An unknown power level counts as wired; the remaining levels describe a battery and count as
    // wireless. A name containing "Forwarded" gives "unknown" whatever the level.
    const char* connection = std::strstr(vendor, "Forwarded") != nullptr ? "unknown"
        : power == SDL_JOYSTICK_POWER_WIRED || power == SDL_JOYSTICK_POWER_UNKNOWN ? "wired" : "wireless";
    const char* kind = SDL_GameControllerHasAxis(c, SDL_CONTROLLER_AXIS_RIGHTX) ? "extended" : "basic";
    char name[128];
    std::snprintf(name, sizeof(name), "[%s,%s] joystick %d by %s", kind, connection, int(index) + 1, vendor);
    return name;
}

ShellJoysticks& SharedJoysticks()
{
    static ShellJoysticks s_Shared;
    // The static instance is used until some instance starts, so callers get a valid object even
    // before that, with an empty list.
    return s_Current != nullptr ? *s_Current : s_Shared;
}

void InitJoysticks() { SharedJoysticks().Start(); }

void SedgeUpdateJoysticks()
{
    ShellJoysticks& joysticks = SharedJoysticks();
    // If SDL could not start, s_Current is still null and the next poll tries again. On success
    // the reference taken above is the instance that was started.
    if (s_Current == nullptr)
        InitJoysticks();
    joysticks.Update(InputManagerJoystickSink());
}

int32_t SedgeGetJoystickCount() { return SharedJoysticks().GetCount(); }

void SedgeGetJoystickName(int32_t index, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return;
    const std::string name = SharedJoysticks().GetName(index);
    // The name is passed as an argument, not as the format, so a percent sign in a device name is
    // copied as it is; the result is cut to fit and terminated.
    std::snprintf(buffer, size, "%s", name.c_str());
}
