/*
 * Feeds small hand-written buffer layouts to PerDrawLayoutChecker and compares the error code and
 * blamed name, then checks where accepted groups are placed. Check drives the checker in a fixed
 * order of sizes, members and Finish, and the tests read results only from the finished copy it
 * returns.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Shaders/ShaderImpl/BuiltinPerDraw.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"

namespace
{
struct Member
{
    const char* name;
    int32_t offset;
    // The cases use 0 for single and 3 for half precision; 1 is there to be refused.
    int32_t type;
    int32_t columns;
};

PerDrawLayoutChecker Check(std::initializer_list<int32_t> sizes, std::initializer_list<Member> members)
{
    PerDrawLayoutChecker checker;
    // A case may report several sizes; 160 followed by 176 must end in code 8.
    for (int32_t size : sizes)
        checker.SetBufferSize(size);
    for (const Member& m : members)
        checker.AddMember(PerDrawMember{FastPropertyName::PropertyToID(m.name), m.offset, m.type, 1, m.columns});
    checker.Finish();
    return checker;
}
}

TEST(BuiltinPerDraw, LayoutsAreCheckedAndGroupsPlaced)
{
    struct Case
    {
        const char* what;
        std::initializer_list<int32_t> sizes;
        std::initializer_list<Member> members;
        // 0 means the layout is accepted.
        int32_t code;
        // Compared exactly: a member's name, the buffer's name when no single member is at fault,
        // or empty.
        const char* blamed;
    } cases[] = {
        {"group 0 whole", {160}, {{"sedge_ObjectToWorld", 0, 0, 4}, {"sedge_WorldToObject", 64, 0, 4},
            {"sedge_LODFade", 128, 0, 4}, {"sedge_WorldTransformParams", 144, 0, 4}}, 0, ""},
        {"hole inside group 0", {160}, {{"sedge_ObjectToWorld", 0, 0, 4}, {"sedge_WorldToObject", 64, 0, 4},
            {"sedge_WorldTransformParams", 144, 0, 4}}, 0, ""},
        {"single SHAr at 8", {160}, {{"sedge_SHAr", 8, 0, 4}}, 4, "sedge_SHAr"},
        {"half SHAr at 8", {160}, {{"sedge_SHAr", 8, 3, 4}}, 0, ""},
        {"half and single SH", {160}, {{"sedge_SHAr", 0, 3, 4}, {"sedge_SHAg", 16, 0, 4}}, 18, "SedgePerDraw"},
        {"half lightmap", {160}, {{"sedge_LightmapST", 0, 3, 4}}, 17, "sedge_LightmapST"},
        {"scalar LOD fade", {160}, {{"sedge_LODFade", 128, 0, 1}}, 3, "sedge_LODFade"},
        {"SHBr alone at 0", {160}, {{"sedge_SHBr", 0, 0, 4}}, 7, "SedgePerDraw"},
        {"two sizes", {160, 176}, {}, 8, ""},
        {"past the end", {32}, {{"sedge_ObjectToWorld", 0, 0, 4}}, 6, "sedge_ObjectToWorld"},
        {"bad type", {160}, {{"sedge_SHAr", 0, 1, 4}}, 13, "sedge_SHAr"},
        {"two groups overlap", {160}, {{"sedge_LightmapST", 0, 0, 4}, {"sedge_RenderingLayer", 0, 0, 4}}, 7,
            "sedge_RenderingLayer"},
        {"other values accepted", {160}, {{"_Tint", 4, 0, 4}}, 0, ""},
    };
    for (const Case& c : cases)
    {
        const PerDrawLayoutChecker checker = Check(c.sizes, c.members);
        EXPECT_EQ(c.code, checker.GetErrorCode()) << c.what;
        EXPECT_STREQ(c.blamed, checker.GetErrorName().c_str()) << c.what;
    }

    const PerDrawLayoutChecker whole = Check({160}, {{"sedge_ObjectToWorld", 0, 0, 4}, {"sedge_WorldToObject", 64, 0, 4},
        {"sedge_LODFade", 128, 0, 4}, {"sedge_WorldTransformParams", 144, 0, 4}});
    PerDrawLayout layout;
    whole.StoreLayout(layout);
    // Bit 0 stands for group 0, the only one this layout declares.
    EXPECT_EQ(1u, layout.groupMask);
    EXPECT_EQ(0, layout.groupStart[0]);
    // The last member starts at 144 and takes 16 bytes, so the group ends at 160.
    EXPECT_EQ(160, layout.groupSize[0]);
    // A group without members reports -1, since 0 is a valid start.
    EXPECT_EQ(-1, layout.groupStart[3]);
    EXPECT_FALSE(layout.usesHalf);
    // Half SH coefficients make a group of 8-byte rows.
    const PerDrawLayoutChecker half = Check({160}, {{"sedge_SHAr", 8, 3, 4}});
    EXPECT_EQ(8, half.GetGroupStart(3));
    // One declared coefficient is enough to place the whole group: seven rows of 8 bytes make 56,
    // and from offset 8 it ends at 64, inside the 160 bytes.
    EXPECT_EQ(56, half.GetGroupSize(3));

    // The built-in name is recognized whatever its case.
    EXPECT_TRUE(IsBuiltinPerDrawName("SEDGE_SHAR"));
    EXPECT_FALSE(IsBuiltinPerDrawName("_MainTex"));
}
