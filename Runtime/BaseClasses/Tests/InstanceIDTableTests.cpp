#include <gtest/gtest.h>

#include <vector>

#include "Runtime/BaseClasses/InstanceIDTable.h"

namespace
{
TEST(InstanceIDTable, StoresIDsOfEitherSignAndParityApart)
{
    InstanceIDTable table;
    std::vector<Object*> fakes(16);
    Object* const a = reinterpret_cast<Object*>(&fakes[0]);
    Object* const b = reinterpret_cast<Object*>(&fakes[1]);
    const int32_t ids[] = {2, -2, 3, -3, 0, 2147483646, -2147483647 - 1, 8192, -8194};
    for (int32_t id : ids)
        EXPECT_EQ(table.Set(id, a), nullptr) << id;
    EXPECT_EQ(table.size(), sizeof(ids) / sizeof(ids[0]));
    for (int32_t id : ids)
        EXPECT_EQ(table.Find(id), a) << id;
    EXPECT_EQ(table.Find(4), nullptr);
    EXPECT_EQ(table.Find(-4), nullptr);
    // Replacing hands back what was there; the count stays.
    EXPECT_EQ(table.Set(3, b), a);
    EXPECT_EQ(table.Find(3), b);
    EXPECT_EQ(table.Find(2), a);
    EXPECT_EQ(table.size(), sizeof(ids) / sizeof(ids[0]));
    for (int32_t id : ids)
        EXPECT_TRUE(table.Erase(id)) << id;
    EXPECT_FALSE(table.Erase(2));
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.Find(3), nullptr);
    // Pages given back are made again on the next use.
    EXPECT_EQ(table.Set(2, b), nullptr);
    EXPECT_EQ(table.Find(2), b);
}

TEST(InstanceIDTable, IDsMadeAndDroppedInTurnsAcrossPagesStayFindable)
{
    // Run-time IDs step down by two; 4096 of them share a page. Each round stores
    // a batch and erases it again, as instantiate-and-destroy does, with the
    // batches crossing page boundaries now and then.
    InstanceIDTable table;
    std::vector<Object*> fakes(4);
    Object* const a = reinterpret_cast<Object*>(&fakes[0]);
    Object* const kept = reinterpret_cast<Object*>(&fakes[1]);
    int32_t next = -10;
    const int32_t keptID = next;
    table.Set(keptID, kept);
    next -= 2;
    for (int round = 0; round < 12; ++round)
    {
        const int32_t first = next;
        for (int i = 0; i < 1500; ++i, next -= 2)
            ASSERT_EQ(table.Set(next, a), nullptr) << round << " " << next;
        for (int32_t id = first; id > next; id -= 2)
            ASSERT_EQ(table.Find(id), a) << round << " " << id;
        for (int32_t id = first; id > next; id -= 2)
            ASSERT_TRUE(table.Erase(id)) << round << " " << id;
        for (int32_t id = first; id > next; id -= 2)
            ASSERT_EQ(table.Find(id), nullptr) << round << " " << id;
        EXPECT_EQ(table.size(), 1u);
    }
    EXPECT_EQ(table.Find(keptID), kept);
    EXPECT_TRUE(table.Erase(keptID));
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.Set(keptID, a), nullptr);
    EXPECT_EQ(table.Find(keptID), a);
}
}
