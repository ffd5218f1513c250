/*
 * Checks that device connects and disconnects queue up in the order they happen, stay queued
 * through the frame-started update and are gone after the EarlyUpdate/XRUpdate slot. The registry
 * and the device queue are rebuilt before the test, so no earlier events are pending, and again
 * after it.
 */
#include <gtest/gtest.h>

#include <string>

#include "Modules/XR/XRInputDevices.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Player/Player.h"

namespace
{
// Writes the queue as text: id 5 connecting and then leaving gives "5+ 5- ".
std::string Pending(const XRInputDevices& devices)
{
    std::string text;
    for (const XRConnectionEvent& e : devices.GetPendingEvents())
        text += std::to_string(e.deviceId) + (e.connected ? "+ " : "- ");
    return text;
}

TEST(XRInputDevices, EventsWaitInOrderForTheEarlyUpdateThenGo)
{
    XRInputDevicesStatic().Destroy();
    XRInputSubsystemRegistryStatic().Destroy();
    XRInputSubsystemRegistry& registry = XRInputSubsystemRegistry::Instance();
    XRInputDevicesStatic().Initialize();
    const XRInputDevices& devices = *XRInputDevicesStatic();
    XRConnectedDevice device;
    device.deviceId = 5;
    registry.DeviceConnected(&device);
    registry.DeviceDisconnected(&device);
    registry.DeviceConnected(&device);
    struct Case
    {
        void (*point)();
        const char* pending;
    };
    const Case cases[] = {{[] { SendFrameStarted(); }, "5+ 5- 5+ "},
        // Reported (or, with no script method, dropped) at the early update.
        {[] { (*GetPlayerLoopSlot("EarlyUpdate/XRUpdate"))(); }, ""}};
    // The cases share one queue, so their order matters: the second empties what the first left
    // pending.
    for (const Case& c : cases)
    {
        c.point();
        EXPECT_EQ(Pending(devices), c.pending);
    }
    XRInputDevicesStatic().Destroy();
    XRInputSubsystemRegistryStatic().Destroy();
    XRInputSubsystemRegistry::Instance();
    XRInputDevicesStatic().Initialize();
}
}
