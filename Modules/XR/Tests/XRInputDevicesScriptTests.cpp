// Connection events through the script runtime to SedgeEngine.XR.InputDevices.
#include <gtest/gtest.h>

#include <string>

#include "Modules/XR/XRInputDevices.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Player/Player.h"
#include "Modules/XR/Tests/XRTestDevices.h"

namespace
{
namespace SE = SedgeEngine;
using SE::XR::InputDevice;
using SE::XR::InputDevices;

// One entry per event: the device id, then + for connected or - for disconnected. A ? before the +
// would mean the device was not valid inside the handler.
std::string s_Seen;

void StartDevices()
{
    StartXRScripts();
    // XRInputDevices is destroyed before the registry and started again only once the new registry
    // exists.
    XRInputDevicesStatic().Destroy();
    XRInputSubsystemRegistryStatic().Destroy();
    XRInputSubsystemRegistry::Instance();
    XRInputDevicesStatic().Initialize();
}

TEST(XRInputDevicesScript, ConnectionsReachTheScriptEventsInOrderAndAThrowingHandlerStopsNoOther)
{
    StartDevices();
    auto* connected = System::Action<InputDevice>::FromLambda([](InputDevice d) {
        s_Seen += std::to_string(d.m_DeviceId) + (d.get_isValid() ? "+ " : "?+ ");
        // The text is added before the exception is raised, so the event of device 9 still shows
        // in s_Seen.
        if (d.m_DeviceId == 9)
            sr::Raise<System::InvalidOperationException>("handler fault");
    });
    auto* disconnected = System::Action<InputDevice>::FromLambda([](InputDevice d) { s_Seen += std::to_string(d.m_DeviceId) + "- "; });
    InputDevices::add_deviceConnected(connected);
    InputDevices::add_deviceDisconnected(disconnected);

    XRConnectedDevice a, b;
    // An id wider than 32 bits, 4294967301, shows that scripts get the whole number.
    a.deviceId = (uint64_t(1) << 32) | 5;
    b.deviceId = 9;
    struct Step
    {
        void (*act)(XRConnectedDevice& a, XRConnectedDevice& b);
        const char* seen;
    };
    // Steps build on each other: the first makes three events, the second delivers them in order.
    // Device a has already been disconnected by then, yet its connection still comes first and
    // counts as valid.
    const Step steps[] = {
        // Nothing reaches scripts before the early update.
        {[](XRConnectedDevice& a, XRConnectedDevice& b) {
             XRInputSubsystemRegistry::Instance().DeviceConnected(&a);
             XRInputSubsystemRegistry::Instance().DeviceConnected(&b);
             XRInputSubsystemRegistry::Instance().DeviceDisconnected(&a);
             SendFrameStarted();
         },
            ""},
        {[](XRConnectedDevice&, XRConnectedDevice&) { (*GetPlayerLoopSlot("EarlyUpdate/XRUpdate"))(); }, "4294967301+ 9+ 4294967301- "},
        // Reported once.
        {[](XRConnectedDevice&, XRConnectedDevice&) { (*GetPlayerLoopSlot("EarlyUpdate/XRUpdate"))(); }, ""},
        {[](XRConnectedDevice&, XRConnectedDevice& b) {
             XRInputSubsystemRegistry::Instance().DeviceDisconnected(&b);
             (*GetPlayerLoopSlot("EarlyUpdate/XRUpdate"))();
         },
            "9- "},
    };
    for (const Step& step : steps)
    {
        s_Seen.clear();
        // A new capture for each step, so the fault is expected only in the step that reports 9+.
        TestLogCapture log;
        step.act(a, b);
        EXPECT_EQ(s_Seen, step.seen);
        // The throwing handler's exception is logged; the events after it still went out.
        EXPECT_EQ(log.Contains("handler fault"), std::string(step.seen).find("9+") != std::string::npos) << step.seen;
    }
    // Removed so that these handlers do not run for connections made by later tests.
    InputDevices::remove_deviceConnected(connected);
    InputDevices::remove_deviceDisconnected(disconnected);
}
}
