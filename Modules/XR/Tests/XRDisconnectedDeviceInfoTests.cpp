/*
 * Checks that a device leaving the input registry leaves one copy of its definition behind, and
 * that the copy goes when the device returns. The test tells only the registry about connections
 * and reads the stored list back after each step. Both singletons are remade at the start and
 * again at the end, the registry before the list that follows it.
 */
#include <gtest/gtest.h>

#include <string>

#include "Modules/XR/XRDisconnectedDeviceInfo.h"

namespace
{
TEST(XRDisconnectedDeviceInfo, KeepsOneCopyPerDeviceUntilItComesBack)
{
    XRInputSubsystemRegistryStatic().Destroy();
    XRInputSubsystemRegistry& registry = XRInputSubsystemRegistry::Instance();
    XRDisconnectedDeviceInfoStatic().Destroy();
    XRDisconnectedDeviceInfoStatic().Initialize();
    const XRDisconnectedDeviceInfo& info = *XRDisconnectedDeviceInfoStatic();
    XRConnectedDevice left, right;
    left.deviceId = 1;
    right.deviceId = 2;
    left.SetName("Left");
    right.SetName("Right");
    struct Case
    {
        XRConnectedDevice* device;
        bool connect;
        const char* rename;
        const char* stored; // names of the stored copies, in order
    };
    // Copies stand in order of disconnection: Left goes when that device returns, and comes back
    // after Right as Left2.
    const Case cases[] = {{&left, true, nullptr, ""}, {&right, true, nullptr, ""}, {&left, false, nullptr, "Left"},
        {&right, false, nullptr, "Left Right"},
        // Back and gone again with a new description: one copy, the newer one, at the end.
        {&left, true, "Left2", "Right"}, {&left, false, nullptr, "Right Left2"}, {&right, true, nullptr, "Left2"}};
    for (const Case& c : cases)
    {
        if (c.rename != nullptr)
            c.device->SetName(c.rename);
        if (c.connect)
            registry.DeviceConnected(c.device);
        else
            registry.DeviceDisconnected(c.device);
        std::string stored;
        for (const SedgeXRInputDeviceDefinition& d : info.GetDefinitions())
            stored += (stored.empty() ? "" : " ") + std::string(d.name.c_str());
        EXPECT_EQ(stored, c.stored);
    }
    EXPECT_EQ(info.Find(2), nullptr);
    ASSERT_NE(info.Find(1), nullptr);
    EXPECT_STREQ(info.Find(1)->name.c_str(), "Left2");
    // Destroyed in reverse order of creation, the follower before the registry.
    XRDisconnectedDeviceInfoStatic().Destroy();
    XRInputSubsystemRegistryStatic().Destroy();
    XRInputSubsystemRegistry::Instance();
    XRDisconnectedDeviceInfoStatic().Initialize();
}
}
