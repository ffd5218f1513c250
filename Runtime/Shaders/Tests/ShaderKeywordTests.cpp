/*
 * Checks how keyword names turn into indices and bits of a ShaderKeywordSet, and how the bits turn
 * back into names. Names are resolved through a ShaderKeywordSpace, which joins a global map with
 * a local map of its own whose indices start at 256. The map behind GetGlobalKeywordMap is shared
 * across the process, so a name added by one test is still there for the next, while each new
 * space starts with an empty local map.
 */
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Shaders/Keywords/ShaderKeywords.h"
#include "Runtime/Shaders/Tests/ConsoleCapture.h"

TEST(ShaderKeywords, BuiltinIndicesAndLocalStart)
{
    ShaderGlobalKeywordMap& global = GetGlobalKeywordMap();
    EXPECT_EQ(11, global.Find("LIGHTMAP_ON"));
    EXPECT_EQ(10, global.GetType(11));
    EXPECT_EQ(24, global.Find("LOD_FADE_CROSSFADE"));
    EXPECT_EQ(32, global.Find("EDITOR_VISUALIZATION"));
    EXPECT_STREQ("SPOT", global.GetName(0));
    // 255 is the last index below the local range; with no keyword there, GetName gives null, not
    // an empty string.
    EXPECT_EQ(nullptr, global.GetName(255));

    ShaderKeywordSpace space;
    EXPECT_EQ(256, space.local.Add("_LOCAL_A", kShaderKeywordDeclared));
    EXPECT_EQ(257, space.local.Add("_LOCAL_B", kShaderKeywordDeclared));
    EXPECT_EQ(256, space.Lookup("_LOCAL_A"));
}

TEST(ShaderKeywords, SetFromStringSplitsOnSpaces)
{
    ShaderKeywordSpace space;
    ShaderKeywordSet set;
    // Bit 3 is set beforehand to prove that the string replaces the set: afterwards only 0 (SPOT)
    // and 11 (LIGHTMAP_ON) remain.
    set.Enable(3);
    KeywordSetFromString(space, "  SPOT   LIGHTMAP_ON  ", set);
    ShaderKeywordSet expected;
    expected.Enable(0);
    expected.Enable(11);
    EXPECT_EQ(expected, set);
    KeywordSetFromString(space, "", set);
    EXPECT_EQ(ShaderKeywordSet(), set);
}

TEST(ShaderKeywords, EnableDisableAndNames)
{
    ShaderKeywordSpace space;
    space.local.Add("_LOCAL_X", kShaderKeywordDeclared);
    ShaderKeywordSet set;
    EXPECT_TRUE(EnableKeyword(space, set, "SHADOWS_DEPTH"));
    // The result tells whether the set changed, so a second enable returns false, as does
    // disabling POINT below, which was not on.
    EXPECT_FALSE(EnableKeyword(space, set, "SHADOWS_DEPTH"));
    EXPECT_TRUE(EnableKeyword(space, set, "SPOT"));
    EXPECT_TRUE(EnableKeyword(space, set, "_LOCAL_X"));
    EXPECT_TRUE(set.IsEnabled(256));
    EXPECT_FALSE(DisableKeyword(space, set, "POINT"));

    std::vector<std::string> names;
    GetKeywordNames(space, set, names);
    // SPOT has index 0 yet comes after SHADOWS_DEPTH, so names are not listed in index order; the
    // order matches a sort by name, where '_' follows the capitals.
    EXPECT_EQ((std::vector<std::string>{"SHADOWS_DEPTH", "SPOT", "_LOCAL_X"}), names);
    std::vector<std::string> globalNames, localNames;
    GetGlobalAndLocalKeywordNames(space, set, globalNames, localNames);
    EXPECT_EQ((std::vector<std::string>{"SHADOWS_DEPTH", "SPOT"}), globalNames);
    EXPECT_EQ((std::vector<std::string>{"_LOCAL_X"}), localNames);
    EXPECT_EQ("SHADOWS_DEPTH SPOT _LOCAL_X", KeywordSetToString(space, set));

    // An unknown name becomes an on-demand global keyword.
    EXPECT_TRUE(EnableKeyword(space, set, "_KEYWORD_TEST_ON_DEMAND"));
    int index = GetGlobalKeywordMap().Find("_KEYWORD_TEST_ON_DEMAND");
    ASSERT_GE(index, kBuiltinShaderKeywordCount);
    EXPECT_EQ(kShaderKeywordOnDemand, GetGlobalKeywordMap().GetType(index));
    EXPECT_TRUE(IsKeywordEnabled(space, set, "_KEYWORD_TEST_ON_DEMAND"));

    // An index no map knows is reported and left out.
    ConsoleCapture capture;
    ShaderKeywordSet stray;
    stray.Enable(300);
    // The vector still holds the three names from above, so the call has to clear it even when it
    // finds nothing to add.
    GetKeywordNames(space, stray, names);
    EXPECT_TRUE(names.empty());
    EXPECT_NE(std::string::npos, capture.Text().find("Requesting non existent keyword at index 300."));
}

TEST(ShaderKeywords, TypePromotion)
{
    ShaderGlobalKeywordMap& global = GetGlobalKeywordMap();
    int index = global.Add("_KEYWORD_TEST_PROMOTE", kShaderKeywordRequested);
    // A requested keyword is stored as on-demand. Declaring it later raises the type under the
    // same index, and the final Add as built-in leaves it declared.
    EXPECT_EQ(kShaderKeywordOnDemand, global.GetType(index));
    EXPECT_EQ(index, global.Add("_KEYWORD_TEST_PROMOTE", kShaderKeywordDeclared));
    EXPECT_EQ(kShaderKeywordDeclared, global.GetType(index));
    global.Add("_KEYWORD_TEST_PROMOTE", kShaderKeywordBuiltin);
    EXPECT_EQ(kShaderKeywordDeclared, global.GetType(index));
}

TEST(ShaderKeywords, FullMapRefusesWithError)
{
    // A private global map, so the process-wide one keeps its room.
    ShaderGlobalKeywordMap map;
    map.Resize(3);
    EXPECT_EQ(0, map.Add("A", 2));
    EXPECT_EQ(1, map.Add("B", 2));
    EXPECT_EQ(2, map.Add("C", 2));
    ConsoleCapture capture;
    EXPECT_EQ(-1, map.Add("D", 2));
    EXPECT_EQ(-1, map.Find("D"));
    EXPECT_NE(std::string::npos,
        capture.Text().find("Maximum number (3) of shader global keywords exceeded, keyword D will be ignored."));
    EXPECT_NE(std::string::npos, capture.Text().find("Keywords used in project now: A B C"));

    ShaderKeywordSpace space(map);
    // The 64 local keywords take indices 256 to 319; the next one gets -1.
    for (int i = 0; i < ShaderLocalKeywordMap::kCapacity; ++i)
        EXPECT_EQ(256 + i, space.local.Add(("_L" + std::to_string(i)).c_str(), kShaderKeywordDeclared));
    EXPECT_EQ(-1, space.local.Add("_LOCAL_OVERFLOW", kShaderKeywordDeclared));
    EXPECT_NE(std::string::npos, capture.Text().find("Maximum number (64) of shader local keywords exceeded"));
    // The refused name is no keyword: the set stays empty.
    ShaderKeywordSet set;
    // Both maps are full here, so the unknown name cannot be added on demand as in the test above.
    KeywordSetFromString(space, "_NOT_THERE_EITHER", set);
    EXPECT_EQ(ShaderKeywordSet(), set);
}
