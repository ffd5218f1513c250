/*
 * Checks how controller states become key and axis reports, and how real SDL events reach that
 * path. The first two tests fill ControllerState by hand and pass it to ReportControllers,
 * changing a few fields between calls. The last drives ShellJoysticks through a virtual SDL
 * controller, frame by frame. All of them read the outcome from a RecordingSink.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <map>
#include <utility>

#include "Classes/Joysticks.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/iPhoneInputImpl.h"

namespace
{
// Keeps the last value reported for each key and axis across calls. Asking for one that was never
// reported gives false or 0, so an EXPECT_FALSE alone does not prove that a release was reported.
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
    // The numbered names follow one controller each, while the name without a number stays down as
    // long as either controller holds the button.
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
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_FLOAT_EQ(-1.0f, (sink.axes[{1, 1}]));
}

TEST(ShellJoysticks, MotionOfAControllerWithoutAGyroscopeIsDerivedWithTheRightSign)
{
    std::vector<ControllerState> pads(1);
    pads[0].hasMotion = true;
    pads[0].gravity[2] = -1.0f;
    pads[0].motionTime = 10.0;
    bool paused[4] = {};
    // A rate needs two samples, so the same object goes into every call of this test.
    DerivedMotion derived;
    RecordingSink sink;
    ReportControllers(pads, paused, sink, &derived);
    EXPECT_FLOAT_EQ(-1.0f, (sink.axes[{1, 17}]));
    EXPECT_FLOAT_EQ(1.0f, (sink.axes[{1, 27}]));
    // Turned forwards by 0.2 rad about x in 0.5 s: a positive rate.
    pads[0].gravity[1] = -std::sin(0.2f);
    pads[0].gravity[2] = -std::cos(0.2f);
    // Half a second after the first sample: 0.2 rad / 0.5 s gives the 0.4 expected below.
    pads[0].motionTime = 10.5;
    ReportControllers(pads, paused, sink, &derived);
    EXPECT_NEAR(0.4f, (sink.axes[{1, 22}]), 1e-3f);
    EXPECT_GT((sink.axes[{1, 24}]), 0.0f);
    // The same time again (a repeated sample): no rate, never a division by zero.
    ReportControllers(pads, paused, sink, &derived);
    for (int32_t axis = 21; axis <= 23; ++axis)
        EXPECT_FLOAT_EQ(0.0f, (sink.axes[{1, axis}])) << axis;
    // With a gyroscope its own rate and attitude stand.
    pads[0].hasAttitudeAndRotationRate = true;
    pads[0].rotationRate[0] = 3.0f;
    // The time is still 10.5, so a derived rate would be 0; reading 3 shows that the controller's
    // own value was used.
    ReportControllers(pads, paused, sink, &derived);
    EXPECT_FLOAT_EQ(3.0f, (sink.axes[{1, 21}]));
}

TEST(ShellJoysticks, AVirtualControllerDrivesJoystickOne)
{
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER)) << SDL_GetError();
    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
        SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(device, 0) << SDL_GetError();
    ShellJoysticks sticks;
    ASSERT_TRUE(sticks.Start());
    // Expects the virtual device to be the only controller, so a real one plugged into the machine
    // fails the test.
    ASSERT_EQ(1, sticks.GetCount());
    EXPECT_NE(std::string::npos, sticks.GetName(0).find("joystick 1 by"));
    EXPECT_EQ("unknown", sticks.GetName(1));
    // The flat entry points and the engine's names read the started controllers.
    EXPECT_EQ(1, SedgeGetJoystickCount());
    char name[16];
    SedgeGetJoystickName(0, name, sizeof(name));
    // The 16-byte buffer holds 15 characters and the terminating zero, so a longer name must
    // arrive cut.
    EXPECT_EQ(sticks.GetName(0).substr(0, 15), name);
    dynamic_array<core::string> names;
    // The old entry must be gone afterwards: the list is replaced, not added to.
    names.push_back(core::string("stale"));
    GetJoystickNames(names);
    ASSERT_EQ(1u, names.size());
    EXPECT_EQ(sticks.GetName(0), std::string(names[0].c_str()));
    SDL_Joystick* joystick = SDL_JoystickOpen(device);
    ASSERT_NE(nullptr, joystick);

    // Plays one frame: SDL_JoystickUpdate turns the virtual values into events, HandleEvent takes
    // them in, and Update reports to the sink. Values set on the joystick reach the sink only
    // through this.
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
    // Start is still held here, so button 0 going up shows that it follows the press and not the
    // hold.
    frame(sink);
    EXPECT_FALSE(sink.Down("joystick 1 button 0"));

    SDL_JoystickClose(joystick);
    sticks.Shutdown();
    // names still holds one entry from before, so a size of 0 proves that the call empties it
    // after Shutdown.
    GetJoystickNames(names);
    EXPECT_EQ(0u, names.size());
    SDL_JoystickDetachVirtual(device);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}
}
