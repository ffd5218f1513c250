/*
 * Drives the XR input manager through the subsystem registry and reads the outcome from an
 * InputManager that the fixture installs for the test. Devices built by MakeXRTestDevice are
 * connected, their features become controller mappings, and an early update carries the feature
 * values to joystick axes and buttons. The tests cover which input a feature is mapped to, how the
 * two hands combine on a shared axis, and how button changes reach both the device's own joystick
 * and the any-joystick.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "Modules/XR/Tests/XRTestDevices.h"
#include "Modules/XR/XRInputManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/EngineInitialization.h"

namespace
{
class XRInputManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old manager goes before the old registry, and the new registry exists before the new
        // manager is initialized, because connections and updates reach the manager through the
        // registry.
        XRInputManagerStatic().Destroy();
        XRInputSubsystemRegistryStatic().Destroy();
        XRInputSubsystemRegistry::Instance();
        XRInputManagerStatic().Initialize();
        InitializeEngineNoGraphics();
        m_Input = Object::Produce<InputManager>();
        // The manager in place before the test is kept, so TearDown can restore it for later
        // tests.
        m_Saved = ManagerInstanceAt(kInputManager);
        SetManagerInstance(kInputManager, m_Input);
    }
    void TearDown() override
    {
        // The slot is switched back before the deletion, so it does not point at a deleted
        // manager.
        SetManagerInstance(kInputManager, m_Saved);
        DeleteObjectAndUnregister(m_Input);
    }
    InputManager* m_Input = nullptr;
    Object* m_Saved = nullptr;
    // Each test's devices live in its body: they leave before it ends.
    void DisconnectAll()
    {
        // Iterates over the list without changing it and clears it afterwards, so no pointer is
        // left for a device that is about to die.
        for (XRConnectedDevice* d : connected)
            XRInputSubsystemRegistry::Instance().DeviceDisconnected(d);
        connected.clear();
    }
    void Connect(XRConnectedDevice& device)
    {
        XRInputSubsystemRegistry::Instance().DeviceConnected(&device);
        connected.push_back(&device);
    }
    static void Update(uint32_t type = kXRInputUpdateEarly) { XRInputSubsystemRegistry::Instance().Update(type); }
    // A joystick number is the index of the device's name plus one, which leaves 0 free for the
    // any-joystick code used below.
    static int32_t Joystick(const XRConnectedDevice& device) { return InputDeviceNameRegistryFindOrAdd(device.name.c_str()) + 1; }
    // Devices still connected when a test ends are disconnected by TearDown, after
    // the test's own locals are gone: the fixture keeps them alive until then.
    XRConnectedDevice& NewDevice() { return m_Devices.emplace_back(); }
    // A deque, because emplace_back leaves references to earlier elements valid: tests hold such
    // references and connected holds pointers while more devices are added.
    std::deque<XRConnectedDevice> m_Devices;
    std::vector<XRConnectedDevice*> connected;
};

std::string Mappings(const XRLegacyController& controller)
{
    std::string text;
    // A 2D axis at feature 0 on inputs 0 and 1, with the second inverted, reads "0:4:0:1i ". A
    // zero weight is left out, and others are cut to an integer, so -1 shows as "w-1".
    for (const XRLegacyControllerMapping& m : controller.mappings)
        text += std::to_string(m.featureIndex) + ":" + std::to_string(m.featureType) + ":" + std::to_string(m.inputIndex) + ":" +
                std::to_string(m.secondAxis) + (m.invert ? "i" : "") + (m.weight != 0.0f ? "w" + std::to_string(int(m.weight)) : "") + " ";
    return text;
}

TEST_F(XRInputManagerTest, DevicesMapTheirFeaturesByUsageTypeAndRole)
{
    struct Case
    {
        uint32_t role;
        std::initializer_list<XRTestFeature> features;
        const char* mappings; // feature:type:index:second, "i" inverted, "w" weight; "none": no joystick
    };
    // Axis ids count from one and indices from zero: AxisId5 gives index 4, and as a 2D axis it
    // takes 5 as well, while AxisId28 gives 27 with no second axis. Button ids keep their number.
    // Mappings follow the ids and not the order of the features, so AxisId1, added last, comes
    // before AxisId5.
    const Case cases[] = {
        {0, {{"ButtonId3", 1}, {"AxisId5", 4}, {"AxisId28", 4}, {"AxisId1", 3}}, "0:1:3:-1 3:3:0:-1 1:4:4:5 2:4:27:-1 "},
        // Wrong types map nothing.
        {0, {{"ButtonId0", 3}, {"AxisId2", 1}}, "none"},
        {2, {{"Primary2DAxis", 4}, {"Trigger", 3}, {"PrimaryButton", 1}}, "0:4:0:1i 1:3:8:-1w-1 2:1:2:-1 "},
        {3, {{"Primary2DAxis", 4}, {"Trigger", 3}, {"PrimaryButton", 1}, {"2DAxisClick", 1}},
            "0:4:3:4i 1:3:9:-1w1 2:1:0:-1 3:1:9:-1 "},
        {2, {{"DPad", 4}, {"Secondary2DAxis", 4}, {"Grip", 1}}, "0:4:5:6 1:4:16:17i "},
        // The role tables belong to the hand controllers only.
        {4, {{"Trigger", 3}}, "none"},
    };
    // Roles 2 and 3 get different inputs for the same usage: the stick uses axes 0 and 1 or 3 and
    // 4, the trigger axis 8 or 9, and the primary button 2 or 0. The trigger weights are -1 and 1.
    for (const Case& c : cases)
    {
        XRConnectedDevice device;
        MakeXRTestDevice(device, "XR Mapped", c.role, 11, c.features);
        Connect(device);
        // Held by reference, so the check after the disconnect sees the manager's current list. A
        // device without a single mapping leaves this list empty.
        const auto& controllers = XRInputManagerStatic()->GetControllers();
        EXPECT_EQ(controllers.empty() ? std::string("none") : Mappings(controllers[0]), c.mappings) << "role " << c.role;
        // The device is local to the loop body, so it must leave the registry before the iteration
        // ends.
        XRInputSubsystemRegistry::Instance().DeviceDisconnected(&device);
        connected.clear();
        EXPECT_TRUE(controllers.empty());
    }
}

TEST_F(XRInputManagerTest, TriggersShareAxisTwoAndSticksFlipTheirSecondAxis)
{
    XRConnectedDevice& left = NewDevice();
    XRConnectedDevice& right = NewDevice();
    MakeXRTestDevice(left, "XR Left", 2, 21, {{"Trigger", 3}, {"Primary2DAxis", 4}});
    MakeXRTestDevice(right, "XR Right", 3, 22, {{"Trigger", 3}});
    Connect(left);
    Connect(right);
    struct Case
    {
        float left, right, shared;
    };
    // The shared axis is the right trigger minus the left: 0.75 - 0.5 = 0.25, and 0 - 1 = -1.
    // These values are exact in binary, which lets the test compare floats with EXPECT_EQ.
    const Case cases[] = {{0.5f, 0.75f, 0.25f}, {1.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 1.0f}, {1.0f, 0.0f, -1.0f}};
    InputManager& input = GetInputManager();
    for (const Case& c : cases)
    {
        SetXRTestValue(left, "Trigger", c.left);
        SetXRTestValue(right, "Trigger", c.right);
        const float stick[2] = {0.5f, 0.5f};
        SetXRTestValue(left, "Primary2DAxis", stick);
        Update();
        // Axis 2 holds the combined value on both joysticks, while axes 8 and 9 carry one hand's
        // trigger unchanged.
        EXPECT_EQ(input.GetJoystickAxis(Joystick(left), 2), c.shared);
        EXPECT_EQ(input.GetJoystickAxis(Joystick(right), 2), c.shared);
        EXPECT_EQ(input.GetJoystickAxis(Joystick(left), 8), c.left);
        EXPECT_EQ(input.GetJoystickAxis(Joystick(right), 9), c.right);
        EXPECT_EQ(input.GetJoystickAxis(Joystick(left), 0), 0.5f);
        EXPECT_EQ(input.GetJoystickAxis(Joystick(left), 1), -0.5f);
    }
    // The frame-started update changes nothing.
    SetXRTestValue(left, "Trigger", 0.25f);
    // The last case left the left trigger at 1.0, so axis 8 would read 0.25 here if this update
    // type copied values.
    Update(kXRInputUpdateBeforeRender);
    EXPECT_EQ(input.GetJoystickAxis(Joystick(left), 8), 1.0f);
    DisconnectAll();
}

TEST_F(XRInputManagerTest, ButtonsReachTheirJoystickAndTheAnyJoystickOnlyOnChange)
{
    XRConnectedDevice& right = NewDevice();
    XRConnectedDevice& generic = NewDevice();
    MakeXRTestDevice(right, "XR Right", 3, 22, {{"PrimaryButton", 1}});
    MakeXRTestDevice(generic, "XR Generic", 0, 23, {{"ButtonId0", 1}});
    Connect(right);
    Connect(generic);
    InputManager& input = GetInputManager();
    // The primary button of role 3 and ButtonId0 both map to button 0, so the two devices meet on
    // one any-joystick key while their own keys differ.
    const int32_t any = JoystickButtonKeyCode(0, 0), own = JoystickButtonKeyCode(Joystick(right), 0),
                  other = JoystickButtonKeyCode(Joystick(generic), 0);
    struct Step
    {
        uint8_t right, generic;
        bool own, other, any, anyDown;
    };
    // The any-joystick key is down while at least one device holds the button. In the third step
    // the generic device presses while the right one still holds, so there is no new key-down; in
    // the fourth the right one lets go and the key stays down.
    const Step steps[] = {
        {1, 0, true, false, true, true},
        // Held: no new key-down for the any-joystick.
        {1, 0, true, false, true, false},
        {1, 1, true, true, true, false},
        {0, 1, false, true, true, false},
        {0, 0, false, false, false, false},
    };
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        const Step& s = steps[i];
        // Closes the previous step's frame, so a key-down seen below comes from this step's
        // update.
        input.EndFrame();
        SetXRTestValue(right, "PrimaryButton", s.right);
        SetXRTestValue(generic, "ButtonId0", s.generic);
        Update();
        EXPECT_EQ(input.GetKey(own), s.own) << i;
        EXPECT_EQ(input.GetKey(other), s.other) << i;
        EXPECT_EQ(input.GetKey(any), s.any) << i;
        EXPECT_EQ(input.GetKeyDown(any), s.anyDown) << i;
    }
    // A button no longer reported is released.
    SetXRTestValue(right, "PrimaryButton", uint8_t(1));
    Update();
    EXPECT_TRUE(input.GetKey(any));
    // Both devices leave with the key still down, and no update has yet reported a release.
    XRInputSubsystemRegistry::Instance().DeviceDisconnected(&right);
    XRInputSubsystemRegistry::Instance().DeviceDisconnected(&generic);
    connected.clear();
    XRConnectedDevice& late = NewDevice();
    // Has the name of the generic device but a different button, so button 0 is no longer reported
    // by any device and the next update has to release it.
    MakeXRTestDevice(late, "XR Generic", 0, 24, {{"ButtonId5", 1}});
    Connect(late);
    input.EndFrame();
    Update();
    EXPECT_FALSE(input.GetKey(any));
    DisconnectAll();
}
}
