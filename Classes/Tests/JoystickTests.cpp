#include <gtest/gtest.h>

#include <SDL.h>

#include <map>
#include <utility>

#include "Classes/Joysticks.h"
#include "Runtime/Input/InputManager.h"

namespace
{
class RecordingSink : public JoystickSink
{
public:
    void Key(int32_t code, bool down) override { keys[code] = down; }
    void Axis(int32_t joystick, int32_t axis, float value) override { axes[{joystick, axis}] = value; }
    bool Down(const char* name) { return keys[NameToKeyCode(name)]; }

    std::map<int32_t, bool> keys;
    std::map<std::pair<int32_t, int32_t>, float> axes;
};

TEST(ShellJoysticks, ButtonsOfTwoControllersAggregate)
{
    std::vector<ControllerState> pads(2);
    pads[0].b = true;
    pads[1].b = true;
    bool paused[4] = {};
    RecordingSink sink;
    ReportControllers(pads, paused, sink);
    EXPECT_TRUE(sink.Down("joystick button 13"));
    pads[0].b = false;
    ReportControllers(pads, paused, sink);
    EXPECT_FALSE(sink.Down("joystick 1 button 13"));
    EXPECT_TRUE(sink.Down("joystick 2 button 13"));
    EXPECT_TRUE(sink.Down("joystick button 13"));
    pads[1].b = false;
    ReportControllers(pads, paused, sink);
    EXPECT_FALSE(sink.Down("joystick button 13"));
    // A basic pad's d-pad is its stick.
    pads.resize(1);
    pads[0].extended = false;
    pads[0].up = true;
    ReportControllers(pads, paused, sink);
    EXPECT_FLOAT_EQ(-1.0f, (sink.axes[{1, 1}]));
}

TEST(ShellJoysticks, AVirtualControllerDrivesJoystickOne)
{
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER)) << SDL_GetError();
    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
        SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(device, 0) << SDL_GetError();
    ShellJoysticks sticks;
    ASSERT_TRUE(sticks.Start());
    ASSERT_EQ(1, sticks.GetCount());
    EXPECT_NE(std::string::npos, sticks.GetName(0).find("joystick 1 by"));
    EXPECT_EQ("unknown", sticks.GetName(1));
    SDL_Joystick* joystick = SDL_JoystickOpen(device);
    ASSERT_NE(nullptr, joystick);

    auto frame = [&sticks](RecordingSink& sink) {
        SDL_JoystickUpdate();
        SDL_Event event;
        while (SDL_PollEvent(&event))
            sticks.HandleEvent(event);
        sticks.Update(sink);
    };
    // The left stick pushed all the way up, A held.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    RecordingSink sink;
    frame(sink);
    EXPECT_FLOAT_EQ(-1.0f, (sink.axes[{1, 1}]));
    EXPECT_TRUE(sink.Down("joystick 1 button 14"));
    EXPECT_TRUE(sink.Down("joystick button 14"));
    EXPECT_FLOAT_EQ(1.0f, (sink.axes[{1, 14}]));
    EXPECT_FALSE(sink.Down("joystick 1 button 0"));

    // The pause (start) button: button 0 is down for one frame.
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_START, 1);
    frame(sink);
    EXPECT_TRUE(sink.Down("joystick 1 button 0"));
    frame(sink);
    EXPECT_FALSE(sink.Down("joystick 1 button 0"));

    SDL_JoystickClose(joystick);
    sticks.Shutdown();
    SDL_JoystickDetachVirtual(device);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}
}
