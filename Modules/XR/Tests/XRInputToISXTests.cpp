/*
 * Checks the bridge that presents XR devices to the native input event system. A connected device
 * is described as JSON and given an input system id, its state bytes are sent as events when they
 * change, and commands for it are answered by the bridge or passed to the owning subsystem. The
 * fixture installs its own PlayerSettings with the new back end switched on and resets the event
 * registry, so ids start from 1. Results are read by draining the main thread's event queue.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Modules/XR/Tests/XRTestDevices.h"
#include "Modules/XR/XRInputToISX.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Player/PlayerSettings.h"

namespace
{
struct Event
{
    uint32_t type;
    uint16_t device;
    std::vector<uint8_t> bytes;
};

// The header has the type at byte 0, the total size at 4 and the device id at 6. The whole event
// is copied, so tests can look at it after the drain.
void Collect(const uint8_t* e, uint16_t size, void* user)
{
    Event event;
    std::memcpy(&event.type, e, 4);
    std::memcpy(&event.device, e + 6, 2);
    event.bytes.assign(e, e + size);
    static_cast<std::vector<Event>*>(user)->push_back(event);
}

// A subsystem that owns every id and records the commands it is sent.
struct CommandSubsystem : IXRInputSubsystem
{
    void Update(uint32_t) override {}
    int32_t SendDeviceCommand(uint32_t command, uint64_t id, uint8_t*, uint32_t size) override
    {
        // Command 7 for device 3 with four bytes is noted as "7@3/4 ". The id is written in full,
        // including the subsystem index.
        seen += std::to_string(command) + "@" + std::to_string(id) + "/" + std::to_string(size) + " ";
        return command == 7 ? 0 : 1;
    }
    XRConnectedDevice* GetDevice(uint64_t) override { return nullptr; }
    std::string seen;
};

class XRInputToISXTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeEngineNoGraphics();
        m_Saved = ManagerInstanceAt(kPlayerSettings);
        m_Settings = Object::Produce<PlayerSettings>();
        SetManagerInstance(kPlayerSettings, m_Settings);
        // Switched on before any device connects, because a device that connects while the setting
        // is off is not bridged.
        Enable(true);
        ResetNativeInputEventRegistry();
        XRInputToISXStatic().Destroy();
        XRInputSubsystemRegistryStatic().Destroy();
        XRInputSubsystemRegistry::Instance();
        XRInputToISXStatic().Initialize();
    }
    void TearDown() override
    {
        XRInputToISXStatic().Destroy();
        XRInputSubsystemRegistryStatic().Destroy();
        XRInputSubsystemRegistry::Instance();
        // The bridge is rebuilt for later tests while this fixture's settings are still installed.
        // They are taken out of the slot afterwards and deleted last.
        XRInputToISXStatic().Initialize();
        ResetNativeInputEventRegistry();
        SetManagerInstance(kPlayerSettings, m_Saved);
        DeleteObjectAndUnregister(m_Settings);
    }
    void Enable(bool on) { m_Settings->enableNativePlatformBackendsForNewInputSystem = on; }
    static std::vector<Event> Drain()
    {
        // Takes what has been queued since the last drain, so a test step counts its own events.
        std::vector<Event> events;
        DrainMainThreadInputEvents(&Collect, &events);
        return events;
    }
    static const dynamic_array<XRToISXDevice*>& Bridged() { return XRInputToISXStatic()->GetDevices(); }
    PlayerSettings* m_Settings = nullptr;
    Object* m_Saved = nullptr;
};

TEST_F(XRInputToISXTest, DescriptionsCarryTheDeviceAndItsFeaturesAsJSON)
{
    XRConnectedDevice device;
    // The quotes in the name, and the backslash in the serial number below, test escaping. The id
    // -2 tests that the description writes ids as signed numbers.
    MakeXRTestDevice(device, "Wand \"A\"", 2, uint64_t(-2), {{"Trigger", kXRInputFeatureAxis1D}});
    device.SetManufacturer("Maker");
    device.SetSerialNumber("S\\1");
    device.AddUsage(0, "Grip");
    device.AddCustomFeature("Blob", 12);
    device.SetCanQueryForDeviceStateAtTime(true);
    const std::string trigger = std::to_string(MakeXRInputFeatureUsage("Trigger").id),
                      grip = std::to_string(MakeXRInputFeatureUsage("Grip").id);
    // Trigger has two usage hints, one from its own name and one from the Grip usage added to
    // feature 0. The custom feature has none. A size of 4294967295, which is -1 as an unsigned
    // 32-bit number, marks a feature without a custom size.
    const std::string capabilities =
        "{\"deviceName\":\"Wand \\\"A\\\"\",\"manufacturer\":\"Maker\",\"serialNumber\":\"S\\\\1\",\"deviceRole\":2,\"deviceId\":-2,"
        "\"inputFeatures\":[{\"name\":\"Trigger\",\"usageHints\":[{\"content\":\"Trigger\",\"id\":" + trigger +
        "},{\"content\":\"Grip\",\"id\":" + grip + "}],\"featureType\":3,\"customSize\":4294967295},"
        "{\"name\":\"Blob\",\"usageHints\":[],\"featureType\":0,\"customSize\":12}],\"CanQueryForDeviceStateAtTime\":true}";
    EXPECT_EQ(XRDeviceCapabilitiesJSON(device), capabilities);
    std::string escaped;
    // The capabilities are a string inside the description, so their quotes and backslashes are
    // escaped again: the two characters \" become the four characters \\\".
    for (char c : capabilities)
        escaped += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    EXPECT_EQ(XRDeviceDescriptionJSON(device), "{\"interface\":\"XRInputV1\",\"type\":\"\",\"product\":\"Wand \\\"A\\\"\","
                                               "\"manufacturer\":\"Maker\",\"serial\":\"S\\\\1\",\"version\":\"\",\"capabilities\":\"" +
                                                   escaped + "\"}");
    XRConnectedDevice empty;
    MakeXRTestDevice(empty, "Bare", 0, 1, {});
    // A device without features still writes the key, with an empty list.
    EXPECT_NE(XRDeviceCapabilitiesJSON(empty).find("\"inputFeatures\":[],"), std::string::npos);
}

TEST_F(XRInputToISXTest, DevicesAreBridgedOncePerIdAndNameWhileTheSettingIsOn)
{
    XRConnectedDevice early, a, b, again;
    MakeXRTestDevice(early, "Early", 0, 1, {});
    MakeXRTestDevice(a, "Left", 0, 5, {});
    MakeXRTestDevice(b, "Right", 0, 5, {});
    MakeXRTestDevice(again, "Left", 0, 5, {});
    XRInputSubsystemRegistry& registry = XRInputSubsystemRegistry::Instance();
    // The early device connects while the setting is off and is missing from the names below, so
    // switching the setting on later does not add it.
    Enable(false);
    registry.DeviceConnected(&early);
    EXPECT_TRUE(Bridged().empty());
    Enable(true);
    registry.DeviceConnected(&a);
    // The registry lists an id once; two subsystems' devices may still share id and name.
    XRInputToISXStatic()->OnDeviceConnected(&b);
    // Same id and name as the first device, so no third entry appears. The one before it shares
    // just the id and gets its own entry.
    XRInputToISXStatic()->OnDeviceConnected(&again);
    std::string names;
    for (const XRToISXDevice* d : Bridged())
        names += std::string(d->GetName().c_str()) + "#" + std::to_string(d->GetInputSystemId()) + " ";
    EXPECT_EQ(names, "Left#1 Right#2 ");
    // Both bridged devices have id 5, so the removal must match the name too: Left goes and Right
    // stays.
    XRInputToISXStatic()->OnDeviceDisconnected(&a);
    ASSERT_EQ(Bridged().size(), 1u);
    EXPECT_EQ(Bridged()[0]->GetName(), "Right");
    // Removal queues the back end's device-removed event.
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, uint32_t(kInputEventDeviceRemoved));
    // The event names the input system id that Left was given, 1, and not its XR device id, 5.
    EXPECT_EQ(events[0].device, 1);
}

TEST_F(XRInputToISXTest, StateEventsGoOnlyWhenTheStateChangesAndItsSizeHolds)
{
    XRConnectedDevice device;
    MakeXRTestDevice(device, "Pad", 0, 9, {{"ButtonId0", kXRInputFeatureBinary}, {"AxisId1", kXRInputFeatureAxis1D}});
    XRInputSubsystemRegistry::Instance().DeviceConnected(&device);
    ASSERT_EQ(Bridged().size(), 1u);
    const int32_t id = Bridged()[0]->GetInputSystemId();
    struct Step
    {
        void (*change)(XRConnectedDevice&);
        int events;
    };
    // The steps build on one another. The state present at connection sends nothing, and neither
    // does an update after a change already sent. The fourth step alters one byte inside the
    // float, which is enough for an event.
    const Step steps[] = {
        {[](XRConnectedDevice&) {}, 0},
        {[](XRConnectedDevice& d) { d.state[0] = 1; }, 1},
        {[](XRConnectedDevice&) {}, 0},
        {[](XRConnectedDevice& d) { d.state[4] = 7; }, 1},
        // A state whose size changed sends nothing until the device reconnects.
        {[](XRConnectedDevice& d) { d.state.push_back(1); }, 0},
    };
    for (const Step& step : steps)
    {
        step.change(device);
        XRInputSubsystemRegistry::Instance().Update(kXRInputUpdateBeforeRender);
        const std::vector<Event> events = Drain();
        ASSERT_EQ(int(events.size()), step.events);
        if (step.events == 0)
            continue;
        const std::vector<uint8_t>& e = events[0].bytes;
        // 24 bytes come before the state, the last four of them the format; the state is one byte
        // for the button and four for the axis.
        ASSERT_EQ(e.size(), 24u + 5u);
        uint32_t type, format;
        uint16_t size;
        std::memcpy(&type, e.data(), 4);
        std::memcpy(&size, e.data() + 4, 2);
        std::memcpy(&format, e.data() + 20, 4);
        EXPECT_EQ(type, 0x53544154u);
        // The size field counts the whole event, 24 + 5 = 29, and not just the state.
        EXPECT_EQ(size, 29);
        EXPECT_EQ(events[0].device, id);
        EXPECT_EQ(format, 0x58525330u);
        EXPECT_EQ(std::memcmp(e.data() + 24, device.state.data(), 5), 0);
    }
}

TEST_F(XRInputToISXTest, CommandsAreAnsweredOrPassedToTheSubsystem)
{
    CommandSubsystem subsystem;
    const uint32_t index = XRInputSubsystemRegistry::Instance().AddSubsystem(&subsystem);
    XRConnectedDevice device;
    // The subsystem's index goes in the upper half of the id, which is how a command finds its way
    // back to it. With no features the state is empty.
    MakeXRTestDevice(device, "Bare", 0, (uint64_t(index) << 32) | 3, {});
    XRInputSubsystemRegistry::Instance().DeviceConnected(&device);
    ASSERT_EQ(Bridged().size(), 1u);
    const int32_t id = Bridged()[0]->GetInputSystemId();
    struct Case
    {
        uint32_t code;
        int32_t size;
        int64_t result;
        uint8_t written;
        int events;
    };
    // The first two codes are handled by the bridge: the first writes one byte and fails with -1
    // for a size of 4, and the second queues an event. Codes 7 and 8 go to the subsystem, whose 0
    // becomes 1 and whose nonzero answer becomes -1.
    const Case cases[] = {
        {0x51524942, 1, 1, 1, 0},
        {0x51524942, 4, -1, 0, 0},
        // An empty state goes out only on request.
        {0x53594E43, 0, 1, 0, 1},
        {7, 4, 1, 0, 0},
        {8, 2, -1, 0, 0},
    };
    for (const Case& c : cases)
    {
        // Zeroed for every case, so a first byte of 0 afterwards means that nothing was written
        // there.
        uint8_t buffer[4] = {};
        EXPECT_EQ(SendInputDeviceCommand(id, c.code, buffer, c.size), c.result) << c.code;
        EXPECT_EQ(buffer[0], c.written) << c.code;
        const std::vector<Event> events = Drain();
        ASSERT_EQ(int(events.size()), c.events) << c.code;
        if (c.events != 0)
        {
            // The event has its 24 leading bytes and no state after them.
            EXPECT_EQ(events[0].bytes.size(), 24u);
        }
    }
    // Two entries are expected, which also shows that the codes answered by the bridge did not
    // reach the subsystem.
    const std::string routed = std::to_string(7) + "@" + std::to_string(device.deviceId) + "/4 " + std::to_string(8) + "@" +
                               std::to_string(device.deviceId) + "/2 ";
    EXPECT_EQ(subsystem.seen, routed);
    // The subsystem is a local, so it must leave the registry before the test returns.
    XRInputSubsystemRegistry::Instance().RemoveSubsystem(&subsystem);
    // Without the subsystem the command fails.
    uint8_t buffer[4] = {};
    EXPECT_EQ(SendInputDeviceCommand(id, 7, buffer, 4), -1);
}
}
