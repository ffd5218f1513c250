#include <gtest/gtest.h>

#include "Runtime/Serialize/Remapper.h"

namespace
{
GlobalObjectRef Ref(int32_t file, int64_t pathID)
{
    GlobalObjectRef r;
    r.fileIndex = file;
    r.pathID = pathID;
    return r;
}

TEST(Remapper, HandsOutEvenIDsOnceAndMapsThemBack)
{
    Remapper remapper;
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Ref(-1, 5)), 0);
    EXPECT_EQ(remapper.GetMappedCount(), 0u);
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Ref(0, 5)), 2);
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Ref(1, 5)), 4);
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Ref(0, 5)), 2);

    GlobalObjectRef out;
    ASSERT_TRUE(remapper.InstanceIDToObjectRef(4, out));
    EXPECT_EQ(out, Ref(1, 5));
    EXPECT_FALSE(remapper.InstanceIDToObjectRef(6, out));
    EXPECT_EQ(out, Ref(-1, 0));

    remapper.RemoveInstanceID(6); // not stored: nothing changes
    remapper.RemoveInstanceID(2);
    EXPECT_FALSE(remapper.InstanceIDToObjectRef(2, out));
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Ref(0, 5)), 6); // a forgotten pair gets a new ID
}

TEST(Remapper, ReservedRangeComputesIDsAndIsForgottenOnRelease)
{
    Remapper remapper;
    int32_t first = 0, last = 0;
    ASSERT_TRUE(remapper.ReserveRange(10, 3, first, last));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 22);
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Ref(3, 3)), 8);
    EXPECT_EQ(remapper.GetMappedCount(), 0u);
    GlobalObjectRef out;
    ASSERT_TRUE(remapper.InstanceIDToObjectRef(8, out));
    EXPECT_EQ(out, Ref(3, 3));
    // Outside the range's path IDs the file maps as usual.
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Ref(3, 11)), 24);
    int32_t first2 = 0, last2 = 0;
    EXPECT_FALSE(remapper.ReserveRange(1, 4, first2, last2)); // one range at a time

    remapper.ReleaseRange();
    EXPECT_FALSE(remapper.InstanceIDToObjectRef(8, out));
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Ref(5, 1)), 26);
}

TEST(Remapper, RangesThatWouldOverflowAreRefused)
{
    Remapper remapper;
    int32_t first = 0, last = 0;
    const int64_t refused[] = {-1, int64_t(1) << 31, 1073741823};
    for (int64_t highest : refused)
        EXPECT_FALSE(remapper.ReserveRange(highest, 0, first, last)) << highest;
    EXPECT_EQ(remapper.GetHighestInstanceID(), 0);
    EXPECT_TRUE(remapper.ReserveRange(1073741822, 0, first, last));
    EXPECT_EQ(last, 2147483646);
}

TEST(Remapper, SetInstanceIDReplacesBothSides)
{
    Remapper remapper;
    const int32_t id = remapper.GetOrCreateInstanceID(Ref(0, 1));
    remapper.SetInstanceID(-10, Ref(0, 1)); // a live object takes over the pair
    GlobalObjectRef out;
    EXPECT_FALSE(remapper.InstanceIDToObjectRef(id, out));
    ASSERT_TRUE(remapper.InstanceIDToObjectRef(-10, out));
    EXPECT_EQ(out, Ref(0, 1));
    remapper.SetInstanceID(-10, Ref(0, 2));
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Ref(0, 2)), -10);
    EXPECT_NE(remapper.GetOrCreateInstanceID(Ref(0, 1)), -10);
    EXPECT_EQ(remapper.GetMappedCount(), 2u);
}
}
