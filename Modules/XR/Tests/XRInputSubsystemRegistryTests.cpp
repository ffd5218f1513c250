/*
 * Checks the registry that joins XR subsystems, their devices and the listeners. A fake subsystem
 * and tracing listeners append to one shared string, so one comparison covers both which calls
 * were made and their order. The tests follow connections, resets, id lookup, commands and the two
 * update points. A last test needs no registry: it reads typed feature values out of a device's
 * packed state bytes and copies its definition.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Modules/XR/XRInputSubsystemRegistry.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Player/Player.h"

namespace
{
// Shared by all listeners and fake subsystems, so calls to different objects appear in their true
// order. Tests clear it before the step they check.
std::string s_Trace;

// Notes each event with its mark: +id connected, -id disconnected, uN update, r reset.
struct TracedListener : IXRInputSubsystemListener
{
    // The replay is called here and not left to a base constructor, where virtual calls would not
    // yet reach these overrides. The mark is already set when the replay notes its events.
    explicit TracedListener(char mark) : mark(mark) { ReplayConnectedDevices(); }
    void OnReset() override { Note("r"); }
    // Keeps the low byte of the id, which hides the subsystem index in the upper half: index 1
    // with device 3 is noted as 3.
    void OnDeviceConnected(XRConnectedDevice* device) override { Note("+" + std::to_string(device->deviceId & 0xFF)); }
    void OnDeviceDisconnected(XRConnectedDevice* device) override
    {
        // Shows whether the registry still lists a device while listeners are told of its removal.
        // With one device connected, an empty list would give "!" in place of "-".
        const bool stillListed = XRInputSubsystemRegistry::Instance().GetConnectedDevices().size() != 0;
        Note((stillListed ? "-" : "!") + std::to_string(device->deviceId & 0xFF));
    }
    void OnUpdate(uint32_t type) override { Note("u" + std::to_string(type)); }
    void Note(const std::string& event) { s_Trace += std::string(1, mark) + event + " "; }
    char mark;
};

struct FakeSubsystem : IXRInputSubsystem
{
    void Update(uint32_t type) override { s_Trace += "S" + std::to_string(type) + " "; }
    // Command 7 gives 0 and others give 5, which differs from the 1 that the registry returns when
    // no subsystem owns the id.
    int32_t SendDeviceCommand(uint32_t command, uint64_t, uint8_t*, uint32_t) override { return command == 7 ? 0 : 5; }
    // Compares the lower 32 bits of the id with the low byte of its own device's id, so device
    // numbers in these tests must stay below 256.
    XRConnectedDevice* GetDevice(uint64_t id) override { return (id & 0xFFFFFFFF) == device.deviceId % 256 ? &device : nullptr; }
    XRConnectedDevice device;
};

class XRInputSubsystemRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        XRInputSubsystemRegistryStatic().Destroy();
        XRInputSubsystemRegistry::Instance();
        s_Trace.clear();
    }
    void TearDown() override
    {
        XRInputSubsystemRegistryStatic().Destroy();
        XRInputSubsystemRegistry::Instance();
    }
};

TEST_F(XRInputSubsystemRegistryTest, ConnectionsReachEveryListenerOnce)
{
    XRInputSubsystemRegistry& registry = XRInputSubsystemRegistry::Instance();
    FakeSubsystem subsystem;
    // The upper 32 bits of a device id hold the subsystem's index. The cast comes first because
    // shifting a 32-bit value by 32 is undefined.
    const uint64_t high = uint64_t(registry.AddSubsystem(&subsystem)) << 32;
    subsystem.device.deviceId = high | 3;
    XRConnectedDevice stranger;
    stranger.deviceId = high | 9;
    TracedListener a('a'), b('b');
    // The listener is registered by its construction, as b shows without such a call. Adding it
    // again must not double its events.
    registry.AddListener(&a);
    struct Case
    {
        void (*event)(XRConnectedDevice*);
        XRConnectedDevice* device;
        const char* trace;
    };
    const auto connect = [](XRConnectedDevice* d) { XRInputSubsystemRegistry::Instance().DeviceConnected(d); };
    const auto disconnect = [](XRConnectedDevice* d) { XRInputSubsystemRegistry::Instance().DeviceDisconnected(d); };
    // A repeated connect, a disconnect of a device that was not connected and a repeated
    // disconnect leave no trace. The real disconnect shows "-", so the device is still listed
    // during the callback.
    const Case cases[] = {{connect, &subsystem.device, "a+3 b+3 "}, {connect, &subsystem.device, ""},
        {disconnect, &stranger, ""}, {disconnect, &subsystem.device, "a-3 b-3 "}, {disconnect, &subsystem.device, ""}};
    for (const Case& c : cases)
    {
        s_Trace.clear();
        c.event(c.device);
        EXPECT_EQ(s_Trace, c.trace);
    }
    EXPECT_TRUE(registry.GetConnectedDevices().empty());

    // A listener made after a connection sees it at once; a removed one hears nothing more.
    registry.DeviceConnected(&subsystem.device);
    s_Trace.clear();
    {
        // Leaves scope before the reset below, whose trace has no "c": destruction ends the
        // registration.
        TracedListener late('c');
        EXPECT_EQ(s_Trace, "c+3 ");
    }
    registry.RemoveListener(&b);
    s_Trace.clear();
    // A device is still connected here, yet the trace holds just the reset: listeners get no
    // separate disconnect for it.
    registry.Reset();
    EXPECT_EQ(s_Trace, "ar ");
}

TEST_F(XRInputSubsystemRegistryTest, IdsResolveThroughTheirSubsystemOnly)
{
    XRInputSubsystemRegistry& registry = XRInputSubsystemRegistry::Instance();
    FakeSubsystem first, second;
    registry.AddSubsystem(&first);
    registry.AddSubsystem(&second);
    second.device.deviceId = (uint64_t(1) << 32) | 4;
    // The second subsystem keeps index 1 after the first is removed, so ids already given out stay
    // valid.
    registry.RemoveSubsystem(&first);
    struct Case
    {
        uint64_t id;
        bool found;
        int32_t command7;
    };
    // Device 5 of subsystem 1 is unknown, yet its command returns 0: routing needs the subsystem
    // and not the device. Indices 0 and 2 have no subsystem, so the lookup gives null and the
    // command 1.
    const Case cases[] = {{(uint64_t(1) << 32) | 4, true, 0}, {(uint64_t(1) << 32) | 5, false, 0}, {4, false, 1},
        {(uint64_t(2) << 32) | 4, false, 1}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(registry.GetDevice(c.id) != nullptr, c.found) << std::hex << c.id;
        EXPECT_EQ(registry.SendDeviceCommand(7, c.id, nullptr, 0), c.command7) << std::hex << c.id;
    }
    EXPECT_EQ(registry.SendDeviceCommand(8, (uint64_t(1) << 32) | 4, nullptr, 0), 5);
}

TEST_F(XRInputSubsystemRegistryTest, BothUpdatePointsRunSubsystemsThenListeners)
{
    TracedListener a('a');
    (*GetPlayerLoopSlot("EarlyUpdate/XRUpdate"))();
    // Listeners are updated even with no subsystem present. The early update passes type 0 and the
    // frame-started one type 1.
    EXPECT_EQ(s_Trace, "au0 ");
    FakeSubsystem subsystem;
    XRInputSubsystemRegistry::Instance().AddSubsystem(&subsystem);
    s_Trace.clear();
    SendFrameStarted();
    EXPECT_EQ(s_Trace, "S1 au1 ");
}
}

namespace
{
TEST(XRConnectedDevice, FeatureValuesReadOnlyWithTheirTypeAndAWholeValueInTheState)
{
    XRConnectedDevice device;
    device.AddFeature("Trigger", kXRInputFeatureBinary);   // 0
    device.AddFeature("Grip", kXRInputFeatureAxis1D);       // 1
    device.AddFeature("Stick", kXRInputFeatureAxis2D);      // 2
    device.AddFeature("Menu", kXRInputFeatureBinary);       // 3: its offset lies past the state
    device.AddFeature("NoOffset", kXRInputFeatureAxis1D);  // 4: no offset given
    const float grip = 0.25f, stick[2] = {-1.0f, 0.5f};
    // One byte for the binary feature, four for the float and eight for the pair make 13, so
    // offset 13 is just past the end.
    device.state.resize_initialized(13, 0);
    // Uses 2 and not 1, to show that a nonzero byte counts as pressed.
    device.state[0] = 2;
    // Copied bytewise because offsets 1 and 5 are not aligned for a float.
    std::memcpy(&device.state[1], &grip, 4);
    std::memcpy(&device.state[5], stick, 8);
    // Four offsets for five features leave feature 4 without one.
    for (uint32_t offset : {0u, 1u, 5u, 13u})
        device.featureOffsets.push_back(offset);

    bool pressed = false;
    float axis = 9.0f, pair[2] = {9.0f, 9.0f};
    EXPECT_TRUE(ReadBinaryFeature(device, 0, pressed));
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(ReadAxis1DFeature(device, 1, axis));
    EXPECT_EQ(axis, 0.25f);
    EXPECT_TRUE(ReadAxis2DFeature(device, 2, pair));
    EXPECT_EQ(pair[0], -1.0f);
    EXPECT_EQ(pair[1], 0.5f);
    // Wrong type, an offset past the state, no offset, no feature: false and the output untouched.
    axis = 9.0f;
    EXPECT_FALSE(ReadAxis1DFeature(device, 0, axis));
    EXPECT_FALSE(ReadBinaryFeature(device, 3, pressed));
    EXPECT_FALSE(ReadAxis1DFeature(device, 4, axis));
    EXPECT_FALSE(ReadAxis1DFeature(device, 9, axis));
    EXPECT_EQ(axis, 9.0f);
    EXPECT_EQ(GetFeatureType(device, 2), kXRInputFeatureAxis2D);
    EXPECT_EQ(GetFeatureType(device, 5), kXRInputFeatureInvalid);

    device.SetName("Controller");
    device.SetCanQueryForDeviceStateAtTime(true);
    device.AddUsage(1, "Grip");
    device.deviceId = 77;
    const SedgeXRInputDeviceDefinition copy = CopyDefinition(device);
    EXPECT_STREQ(copy.name.c_str(), "Controller");
    EXPECT_EQ(copy.deviceId, 77u);
    // The flag was set on the device above, but the copied definition does not carry it.
    EXPECT_FALSE(copy.canQueryForDeviceStateAtTime);
    EXPECT_EQ(copy.FindFeatureByUsage(MakeXRInputFeatureUsage("Grip")), 1);
}
}
