/*
 * Checks that tag text maps to stable ids whatever its case, and that the light mode entry of a
 * tag map turns into a light mode index, with the caller's default when the entry is absent.
 */
#include <gtest/gtest.h>

#include "Runtime/Shaders/ShaderImpl/ShaderTags.h"

TEST(ShaderTags, RegistryIgnoresCaseAndKeepsStartupIds)
{
    EXPECT_EQ(1, ShaderTags::GetTagID("LightMode"));
    EXPECT_EQ(1, ShaderTags::GetTagID("lightmode"));
    EXPECT_EQ(4, ShaderTags::GetTagID("VERTEX"));
    EXPECT_EQ(0, ShaderTags::GetTagID(""));
    const char* lightModes[] = {"ALWAYS", "VERTEX", "VERTEXLM", "VERTEXLMRGBM", "FORWARDBASE", "FORWARDADD",
        "PREPASSBASE", "PREPASSFINAL", "SHADOWCASTER", "SHADOWCOLLECTOR", "DEFERRED", "META", "MOTIONVECTORS",
        "NEVEREXECUTED", "SRPDEFAULTUNLIT"};
    // Index i is used on both sides, so the array above has to keep the order of
    // kLightModeValueIDs.
    for (int i = 0; i < ShaderTags::kLightModeCount; ++i)
        EXPECT_EQ(ShaderTags::kLightModeValueIDs[i], ShaderTags::GetTagID(lightModes[i])) << lightModes[i];

    EXPECT_EQ("LIGHTMODE", ShaderTags::GetTagName(1));
    EXPECT_EQ("Vertex", ShaderTags::GetTagName(4));
    EXPECT_EQ("", ShaderTags::GetTagName(0));
    EXPECT_EQ("<unknown tag>", ShaderTags::GetTagName(1 << 20));

    int32_t fresh = ShaderTags::GetTagID("TagsTestFreshText");
    // Ids below 28 are taken to be handed out at startup, so text seen for the first time must
    // land at 28 or higher.
    EXPECT_GE(fresh, 28);
    EXPECT_EQ(fresh, ShaderTags::GetTagID("TAGSTESTFRESHTEXT"));
}

TEST(ShaderTags, LightModeIndex)
{
    ShaderTagMap tags;
    EXPECT_EQ(7, GetLightModeIndex(tags, 7));
    tags[ShaderTags::kLightMode] = ShaderTags::GetTagID("ForwardBase");
    EXPECT_EQ(4, GetLightModeIndex(tags, 0));
    tags[ShaderTags::kLightMode] = ShaderTags::GetTagID("SomethingElse");
    EXPECT_EQ(ShaderTags::kLightModeNeverExecuted, GetLightModeIndex(tags, 0));
}
