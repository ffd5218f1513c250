// The built-in curve table: indices of names across every range, unknown
// hashes, and the bone, muscle and degree-of-freedom tables.
#include <gtest/gtest.h>

#include <cstring>

#include "Modules/Animation/gaitora/BuiltinCurveTable.h"
#include "Runtime/Utilities/CRC32.h"

using namespace gaitora;

namespace
{
// Looks a name up as the table does, by the CRC32 of its characters without the terminating zero.
// A hash that is not in the table gives -1.
int32_t Find(const char* name) { return FindBuiltinCurveIndex(Crc32Compute(name, std::strlen(name))); }

TEST(BuiltinCurveTable, NamesFindTheirIndices)
{
    BuildBuiltinCurveTable();
    // The names sit mostly at the ends of the ranges. A transform takes seven indices, three for T
    // and four for Q, so RootT.x is 7 and RootQ.w is 13. LeftToesTDOF.z is 137 + 3 * 8 + 2 = 163.
    // RootQ.W fails because the hash depends on case.
    const struct
    {
        const char* name;
        int32_t index;
    } cases[] = {
        {"MotionT.x", 0}, {"MotionQ.w", 6}, {"RootT.x", 7}, {"RootQ.w", 13}, {"LeftFootT.x", 14}, {"LeftFootQ.w", 20},
        {"RightHandQ.w", 41}, {"Spine Front-Back", 42}, {"Right Hand In-Out", 96}, {"LeftHand.Thumb.1 Stretched", 97},
        {"LeftHand.Index.Spread", 102}, {"RightHand.Little.3 Stretched", 136}, {"SpineTDOF.x", 137},
        {"LeftToesTDOF.z", 137 + 3 * 8 + 2}, {"RightHandTDOF.z", 199}, {"NoSuchCurve", -1}, {"", -1}, {"RootQ.W", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.index, Find(c.name)) << c.name;
    // Every name hashes back to its own index (the 200 hashes are distinct).
    for (uint32_t i = 0; i < kBuiltinCurveCount; ++i)
        EXPECT_EQ(int32_t(i), Find(BuiltinCurveName(i))) << i;
    EXPECT_STREQ("", BuiltinCurveName(200));
    ReleaseBuiltinCurveTable();
    EXPECT_EQ(-1, Find("RootQ.w"));
    // The table is shared by the whole process, so it is built again for whatever runs after this
    // test.
    BuildBuiltinCurveTable();
}

TEST(BuiltinCurveTable, BoneMuscleAndDegreeOfFreedomTables)
{
    // Valid bones run from 0 to 24; one past the end gives an empty string. TDoFBone below answers
    // -1 past its 21 entries.
    EXPECT_STREQ("Hips", HumanBoneName(0));
    EXPECT_STREQ("Jaw", HumanBoneName(24));
    EXPECT_STREQ("", HumanBoneName(25));
    EXPECT_STREQ("Spine Front-Back", MuscleName(0));
    EXPECT_STREQ("Right Hand In-Out", MuscleName(54));
    EXPECT_EQ(7, TDoFBone(0));
    EXPECT_EQ(19, TDoFBone(20));
    EXPECT_EQ(-1, TDoFBone(21));
    EXPECT_EQ(18, kGoalBones[2][0]);
    EXPECT_EQ(17, kGoalBones[3][2]);
}
}
