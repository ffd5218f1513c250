/*
 * Checks network reachability, vibration, the idle timer, stored local notifications and the debug
 * alert. Sound counts and notifications outlive a single test, so those checks compare with a
 * count taken just before.
 */
#include <gtest/gtest.h>

#include "Classes/DeviceServices.h"
#include "PlatformDependent/iPhonePlayer/KeyboardShell.h"

namespace
{
TEST(DeviceServices, ReachabilityNeedsAnInterfaceBeyondLoopback)
{
    // An interface other than lo counts only with its first and last flags both set; either one
    // alone still gives 0.
    EXPECT_EQ(0, ReachabilityFromInterfaces({}));
    EXPECT_EQ(0, ReachabilityFromInterfaces({{"lo", true, true, true}}));
    EXPECT_EQ(0, ReachabilityFromInterfaces({{"lo", true, true, true}, {"eth0", false, false, true}}));
    EXPECT_EQ(0, ReachabilityFromInterfaces({{"eth0", true, false, false}}));
    EXPECT_EQ(2, ReachabilityFromInterfaces({{"lo", true, true, true}, {"wlan0", true, false, true}}));
    // The machine's real state is unknown here, so both possible answers pass.
    const int32_t live = GetInternetReachability();
    EXPECT_TRUE(live == 0 || live == 2);
}

TEST(DeviceServices, NoVibrationAndTheIdleTimerFollowsTheRequest)
{
    EXPECT_FALSE(IsPhoneModel());
    const uint32_t before = GetSystemSoundCount(4095);
    VibrateDevice();
    EXPECT_EQ(before + 1, GetSystemSoundCount(4095));
    SetScreenSleepAllowed(false);
    EXPECT_FALSE(IsScreenSleepAllowed());
    SetScreenSleepAllowed(true);
    EXPECT_TRUE(IsScreenSleepAllowed());
}

TEST(LocalNotifications, LaunchAndArrivalAreKeptInOrder)
{
    const size_t before = GetReceivedLocalNotifications().size();
    SedgeKeepLocalNotification({"launch", "from a notification", ""});
    SedgeKeepLocalNotification({"arrival", "while running", "{\"a\":1}"});
    const auto& list = GetReceivedLocalNotifications();
    ASSERT_EQ(before + 2, list.size());
    EXPECT_EQ("launch", list[before]->title);
    EXPECT_EQ("arrival", list[before + 1]->title);
    DestroyLocalNotificationRecord(nullptr);
    // The list is held by reference and shrinks as records are destroyed, so the later one goes
    // first and the index of the earlier stays valid.
    DestroyLocalNotificationRecord(list[before + 1]);
    DestroyLocalNotificationRecord(list[before]);
    EXPECT_EQ(before, GetReceivedLocalNotifications().size());
}

TEST(DeviceServices, TheDebugAlertWithoutAWindowSystemDoesNotWait)
{
    // Static storage lets the lambda count its calls without a capture.
    static int s_Calls = 0;
    SedgeShowDebugAlert("You can attach a native debugger now if you want", [] { ++s_Calls; });
    EXPECT_EQ(0, s_Calls); // nothing to tap here: no wait, no callback
}
}
