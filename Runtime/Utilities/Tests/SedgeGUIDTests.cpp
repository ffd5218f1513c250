/*
 * Exercises GUID values and their creation, the system random source beneath a device-reading
 * helper, and the conversion between ticks and Unix seconds. Random output can't be compared with
 * fixed values, so those tests check format bits, uniqueness and success or failure. The time
 * tests use exact numbers in both directions.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "Runtime/Utilities/DateTime.h"
#include "Runtime/Utilities/SedgeGUID.h"
#include "Runtime/Utilities/SystemRandom.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"

namespace
{
TEST(SedgeGUID, ValueHelpers)
{
    SedgeGUID none;
    EXPECT_FALSE(none.IsValid());
    const SedgeGUID g(1, 2, 4, 8);
    EXPECT_TRUE(g.IsValid());
    // The four words have separate bits, so the hash is 15 and leaving out a word would change it.
    EXPECT_EQ(1u ^ 2u ^ 4u ^ 8u, g.GetHashCode());
    EXPECT_TRUE(none < g);
    EXPECT_FALSE(g < g);
    SedgeGUID copy = g;
    copy.Reset();
    EXPECT_EQ(none, copy);
}

TEST(SedgeGUID, CreateGUIDMakesDistinctRandomUUIDs)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i)
    {
        const SedgeGUID guid = CreateGUID();
        ASSERT_TRUE(guid.IsValid());
        uint8_t bytes[16];
        memcpy(bytes, guid.data, 16);
        EXPECT_EQ(0x40, bytes[6] & 0xF0); // version 4
        EXPECT_EQ(0x80, bytes[8] & 0xC0); // RFC 4122 variant
        // insert reports false for a value already in the set, which makes a repeated GUID fail.
        EXPECT_TRUE(seen.insert(std::string(reinterpret_cast<const char*>(bytes), 16)).second);
    }
}

TEST(SystemRandom, ReadsExactlyTheRequestedBytes)
{
    uint8_t buffer[64] = {};
    EXPECT_TRUE(ReadSystemRandomBytes(buffer, sizeof(buffer)));
    uint8_t zero[64] = {};
    // A call that claimed success without filling the buffer would leave it zeroed.
    EXPECT_NE(0, memcmp(buffer, zero, sizeof(buffer)));

    // A device that gives fewer bytes than asked for is a failure.
    TestFolder folder;
    ASSERT_TRUE(folder.IsValid());
    // A three-byte file plays the device: a request for 8 bytes fails, one for 3 succeeds.
    const std::string shortDevice = folder.WriteFile("short-device", "abc");
    EXPECT_FALSE(ReadRandomBytesFromDevice(shortDevice.c_str(), nullptr, buffer, 8));
    EXPECT_TRUE(ReadRandomBytesFromDevice(shortDevice.c_str(), nullptr, buffer, 3));
    // The fallback device serves when the first cannot be opened; neither: false.
    EXPECT_TRUE(ReadRandomBytesFromDevice("/nonexistent/device", shortDevice.c_str(), buffer, 3));
    EXPECT_FALSE(ReadRandomBytesFromDevice("/nonexistent/device", "/nonexistent/other", buffer, 3));
}

TEST(DateTime, TicksAndUnixSeconds)
{
    const int64_t seconds[] = { 0, 1, 1700000000, -86400, 253402300799ll };
    for (int64_t s : seconds)
    {
        int64_t ticks = 0;
        UnixSecondsToTicks(s, ticks);
        // One second is 10,000,000 ticks, and second 0 lies at tick 621355968000000000.
        EXPECT_EQ(s * 10000000 + 621355968000000000ll, ticks);
        int64_t back = 0;
        TicksToUnixSeconds(ticks, back);
        EXPECT_EQ(s, back);
    }
    // Rounded toward zero on both sides of the epoch.
    int64_t s = 0;
    TicksToUnixSeconds(621355968000000000ll + 15000000, s);
    EXPECT_EQ(1, s);
    // 1.5 seconds before the epoch gives -1; rounding down would give -2.
    TicksToUnixSeconds(621355968000000000ll - 15000000, s);
    EXPECT_EQ(-1, s);

    const int64_t now = GetCurrentTimeTicks();
    int64_t nowSeconds = 0;
    TicksToUnixSeconds(now, nowSeconds);
    // The two clocks are read one after the other, so a small difference is allowed.
    EXPECT_NEAR(double(time(nullptr)), double(nowSeconds), 2.0);
}
}
