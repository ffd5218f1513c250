#include "Classes/Joysticks.h"

#include <SDL.h>

#include <cstdio>

#include "Runtime/Input/InputManager.h"

namespace
{
class InputSink : public JoystickSink
{
public:
    void Key(int32_t code, bool down) override
    {
        if (InputManager* input = GetInputManagerPtr())
            input->SetKeyState(code, down);
    }
    void Axis(int32_t joystick, int32_t axis, float value) override
    {
        if (InputManager* input = GetInputManagerPtr())
            input->SetJoystickAxis(joystick, axis, value);
    }
};

int32_t JoystickKey(int32_t joystick, int32_t button)
{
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

float Stick(SDL_GameController* c, SDL_GameControllerAxis axis)
{
    const Sint16 v = SDL_GameControllerGetAxis(c, axis);
    return v < 0 ? float(v) / 32768.0f : float(v) / 32767.0f;
}
}

JoystickSink& InputManagerJoystickSink()
{
    static InputSink s_Sink;
    return s_Sink;
}

void ReportControllers(const std::vector<ControllerState>& controllers, bool (&paused)[4], JoystickSink& sink)
{
    bool aggregated[kJoystickButtonCount] = {};
    for (size_t i = 0; i < controllers.size(); ++i)
    {
        const ControllerState& c = controllers[i];
        const int32_t n = int32_t(i) + 1;
        auto button = [&](int32_t b, bool pressed, float value) {
            sink.Key(JoystickKey(n, b), pressed);
            aggregated[b] |= pressed;
            sink.Axis(n, b, value);
        };
        auto digital = [&](int32_t b, bool pressed) { button(b, pressed, pressed ? 1.0f : 0.0f); };
        if (c.extended)
        {
            sink.Axis(n, 0, c.leftX);
            sink.Axis(n, 1, -c.leftY);
            sink.Axis(n, 2, c.rightX);
            sink.Axis(n, 3, -c.rightY);
        }
        else
        {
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
            button(10, c.leftTrigger > 0.5f, c.leftTrigger);
            button(11, c.rightTrigger > 0.5f, c.rightTrigger);
        }
        // The pause button is one frame long.
        const bool pause = i < 4 && paused[i];
        sink.Key(JoystickKey(n, 0), pause);
        aggregated[0] |= pause;
        if (i < 4)
            paused[i] = false;
    }
    for (int32_t b = 0; b < kJoystickButtonCount; ++b)
        sink.Key(AnyJoystickKey(b), aggregated[b]);
}

bool ShellJoysticks::Start()
{
    if (m_Started)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return false;
    m_Started = true;
    Refresh();
    return true;
}

void ShellJoysticks::Shutdown()
{
    if (!m_Started)
        return;
    for (void* c : m_Controllers)
        SDL_GameControllerClose(static_cast<SDL_GameController*>(c));
    m_Controllers.clear();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    m_Started = false;
}

void ShellJoysticks::Refresh()
{
    for (void* c : m_Controllers)
        SDL_GameControllerClose(static_cast<SDL_GameController*>(c));
    m_Controllers.clear();
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_IsGameController(i))
            if (SDL_GameController* c = SDL_GameControllerOpen(i))
                m_Controllers.push_back(c);
}

bool ShellJoysticks::HandleEvent(const SDL_Event& event)
{
    if (!m_Started)
        return false;
    switch (event.type)
    {
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
            Refresh();
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
            if (event.cbutton.button == SDL_CONTROLLER_BUTTON_START)
                for (size_t i = 0; i < m_Controllers.size() && i < 4; ++i)
                    if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(static_cast<SDL_GameController*>(m_Controllers[i]))) ==
                        event.cbutton.which)
                        m_Paused[i] = !m_Paused[i];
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
    std::vector<ControllerState> states;
    if (m_Started)
    {
        SDL_GameControllerUpdate();
        for (void* p : m_Controllers)
        {
            SDL_GameController* c = static_cast<SDL_GameController*>(p);
            ControllerState s;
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
            s.leftTrigger = float(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT)) / 32767.0f;
            s.rightTrigger = float(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) / 32767.0f;
            states.push_back(s);
        }
    }
    ReportControllers(states, m_Paused, sink);
}

std::string ShellJoysticks::GetName(int32_t index) const
{
    if (index < 0 || size_t(index) >= m_Controllers.size())
        return "unknown";
    SDL_GameController* c = static_cast<SDL_GameController*>(m_Controllers[size_t(index)]);
    const char* vendor = SDL_GameControllerName(c);
    char name[128];
    std::snprintf(name, sizeof(name), "[extended,wired] joystick %d by %s", int(index) + 1, vendor ? vendor : "unknown");
    return name;
}
