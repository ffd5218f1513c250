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

// A single reference answers as the list form does, inside the reserved
// range's span, at its edges and outside it.
TEST(Remapper, OneReferenceMapsAsTheListFormDoes)
{
    Remapper remapper;
    int32_t first = 0, last = 0;
    ASSERT_TRUE(remapper.ReserveRange(10, 3, first, last));
    // File 5 has a flat table (path IDs up to 20): its mapped slots answer at once.
    remapper.PrepareFile(5, 20, 10);
    const GlobalObjectRef rebound = Ref(5, 7);
    remapper.GetOrCreateInstanceID(rebound);
    remapper.SetInstanceID(-30, rebound);
    const GlobalObjectRef refs[] = {Ref(3, 0), Ref(3, 1), Ref(3, 10), Ref(3, 11), Ref(3, -1), Ref(4, 1), Ref(-1, 5),
        Ref(5, 0), Ref(5, 3), Ref(5, 3), Ref(5, 20), Ref(5, 21), Ref(5, -2), Ref(5, 7)};
    for (const GlobalObjectRef& ref : refs)
    {
        SCOPED_TRACE(testing::Message() << ref.fileIndex << ":" << ref.pathID);
        const int32_t single = remapper.GetOrCreateInstanceID(ref);
        int32_t listed = -7;
        remapper.GetOrCreateInstanceIDs(ref.fileIndex, &ref.pathID, 1, &listed, nullptr);
        EXPECT_EQ(single, listed);
        if (ref.fileIndex == 3 && ref.pathID >= 0 && ref.pathID <= 10)
        {
            EXPECT_EQ(single, first + 2 * int32_t(ref.pathID));
        }
    }
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Ref(-1, 5)), 0);
    EXPECT_EQ(remapper.GetOrCreateInstanceID(rebound), -30);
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

namespace
{
TEST(Remapper, WholeFileIDsComeInOneRunAndMapBothWays)
{
    Remapper remapper;
    remapper.PrepareFile(0, 8, 8);
    // A pair asked for before the file was known keeps its ID once the file is.
    const int32_t early = remapper.GetOrCreateInstanceID(Ref(1, 3));
    remapper.PrepareFile(1, 6, 6);
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Ref(1, 3)), early);

    const int64_t pathIDs[] = {1, 2, 3, 2, 1000000, 4};
    int32_t ids[6] = {};
    uint8_t isNew[6] = {};
    remapper.GetOrCreateInstanceIDs(1, pathIDs, 6, ids, isNew);
    // Missing pairs take consecutive IDs in list order; a repeat gets the same ID.
    EXPECT_EQ(ids[0], early + 2);
    EXPECT_EQ(ids[1], early + 4);
    EXPECT_EQ(ids[2], early);
    EXPECT_EQ(ids[3], ids[1]);
    EXPECT_EQ(ids[4], early + 6); // past the flat table: mapped all the same
    EXPECT_EQ(ids[5], early + 8);
    const uint8_t expectedNew[] = {1, 1, 0, 0, 1, 1};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(isNew[i], expectedNew[i]) << i;
        GlobalObjectRef out;
        ASSERT_TRUE(remapper.InstanceIDToObjectRef(ids[i], out)) << i;
        EXPECT_EQ(out, Ref(1, pathIDs[i])) << i;
    }
    EXPECT_EQ(remapper.GetMappedCount(), 5u);

    // Forgetting pairs of an older run, across a reserved range, and coming back.
    int32_t first = 0, last = 0;
    ASSERT_TRUE(remapper.ReserveRange(5, 2, first, last));
    remapper.ReleaseRange();
    const int32_t after = remapper.GetOrCreateInstanceID(Ref(0, 7));
    EXPECT_EQ(after, last + 2);
    remapper.RemoveInstanceID(ids[0]);
    remapper.RemoveInstanceID(early);
    GlobalObjectRef out;
    EXPECT_FALSE(remapper.InstanceIDToObjectRef(ids[0], out));
    EXPECT_FALSE(remapper.InstanceIDToObjectRef(first, out));
    ASSERT_TRUE(remapper.InstanceIDToObjectRef(after, out));
    EXPECT_EQ(out, Ref(0, 7));
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Ref(1, 1)), after + 2);
    EXPECT_EQ(remapper.GetMappedCount(), 5u);

    // A live object taking over a pair of a flat table.
    remapper.SetInstanceID(-20, Ref(0, 7));
    EXPECT_FALSE(remapper.InstanceIDToObjectRef(after, out));
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Ref(0, 7)), -20);
}
}

// Loading a file, forgetting all of it and loading it again: the second load's
// IDs are new and map both ways, the first load's map to nothing, and an old
// ID set again is found.
TEST(Remapper, AForgottenRunStartsAgainWithTheNextLoad)
{
    Remapper remapper;
    enum { kCount = 300 };
    int64_t pathIDs[kCount];
    for (int i = 0; i < kCount; ++i)
        pathIDs[i] = i + 1;
    remapper.PrepareFile(0, kCount, kCount);
    int32_t first[kCount] = {}, second[kCount] = {};
    remapper.GetOrCreateInstanceIDs(0, pathIDs, kCount, first, nullptr);
    for (int32_t id : first)
        remapper.RemoveInstanceID(id);
    EXPECT_EQ(remapper.GetMappedCount(), 0u);
    remapper.GetOrCreateInstanceIDs(0, pathIDs, kCount, second, nullptr);
    EXPECT_EQ(second[0], first[kCount - 1] + 2);
    GlobalObjectRef out;
    for (int i = 0; i < kCount; ++i)
    {
        EXPECT_EQ(second[i], second[0] + 2 * i);
        ASSERT_TRUE(remapper.InstanceIDToObjectRef(second[i], out)) << i;
        EXPECT_EQ(out, Ref(0, i + 1));
        EXPECT_FALSE(remapper.InstanceIDToObjectRef(first[i], out)) << i;
        remapper.RemoveInstanceID(first[i]); // forgotten already: nothing changes
    }
    EXPECT_EQ(remapper.GetMappedCount(), size_t(kCount));
    remapper.SetInstanceID(first[5], Ref(2, 9));
    ASSERT_TRUE(remapper.InstanceIDToObjectRef(first[5], out));
    EXPECT_EQ(out, Ref(2, 9));
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Ref(2, 9)), first[5]);
}
