// The human trait tables: muscle and bone names with the composed finger
// names, the public bone order and its inverse, subtree values, and the
// avatar builder's name map keeping the first name.
#include <gtest/gtest.h>

#include "Modules/Animation/HumanTrait.h"

namespace
{
TEST(HumanTrait, TablesNamesAndOrder)
{
    HumanTrait::InitializeTables();
    const auto& muscles = HumanTrait::MuscleNames();
    ASSERT_EQ(95u, muscles.size());
    EXPECT_EQ("Spine Front-Back", muscles[0]);
    EXPECT_EQ("Right Hand In-Out", muscles[54]);
    EXPECT_EQ("Left Thumb 1 Stretched", muscles[55]);
    EXPECT_EQ("Left Index Spread", muscles[60]);
    EXPECT_EQ("Right Little 3 Stretched", muscles[94]);
    const auto& bones = HumanTrait::BoneNames();
    ASSERT_EQ(55u, bones.size());
    EXPECT_EQ("Jaw", bones[24]);
    EXPECT_EQ("Left Thumb Proximal", bones[25]);
    EXPECT_EQ("Right Little Distal", bones[54]);
    EXPECT_EQ("Right Index Proximal", HumanTrait::RightFingerBoneName(3));
    EXPECT_EQ("Left Middle Intermediate", HumanTrait::LeftFingerBoneName(7));

    // Scripts list the upper chest last.
    EXPECT_EQ("UpperChest", HumanTrait::PublicBoneNames()[54]);
    EXPECT_EQ("Neck", HumanTrait::PublicBoneNames()[9]);
    for (int32_t i = 0; i < 55; ++i)
        EXPECT_EQ(i, HumanTrait::InternalToPublic()[size_t(HumanTrait::PublicBoneOrder()[size_t(i)])]);
    EXPECT_FLOAT_EQ(82.5f, HumanTrait::BoneSubtreeValues()[0]);
    EXPECT_FLOAT_EQ(5.0f, HumanTrait::BoneSubtreeValues()[3]);

    // Out of range: the bare side prefix.
    EXPECT_EQ("Left ", HumanTrait::FingerMuscleName(20, true));
    EXPECT_EQ("Right ", HumanTrait::FingerBoneName(-1, false));

    core::hash_map<int32_t, core::string> names;
    HumanTrait::AddBoneName(names, 4, core::string("first"));
    HumanTrait::AddBoneName(names, 4, core::string("second"));
    EXPECT_EQ("first", names.find(4)->second);
    HumanTrait::CleanupTables();
    EXPECT_TRUE(HumanTrait::MuscleNames().empty());
    EXPECT_FALSE(HumanTrait::TablesInitialized());
}
}
