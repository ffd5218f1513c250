#include <gtest/gtest.h>

#include "Runtime/Shaders/ShaderPassContext.h"

TEST(ShaderPassContext, GlobalContextAndCopy)
{
    ASSERT_NE(nullptr, GlobalShaderPassContext.Get());
    ShaderPassContext& global = *GlobalShaderPassContext;
    EXPECT_TRUE(global.applyPassStencil);
    // Lit draws of earlier tests leave their light keywords on (DIRECTIONAL ...), as
    // frames do; the copy below starts from a context without any.
    const ShaderKeywordSet saved = global.keywords;
    global.keywords = ShaderKeywordSet();

    ShaderPassContext context(kMemShader);
    context.keywords.Enable(3);
    context.keywords.Enable(319);
    context.keywords.Enable(320); // outside the set: ignored
    context.applyPassStencil = false;
    context.properties.SetFloat(FastPropertyName("_PassContextFloat"), 0, 2.0f);
    EXPECT_TRUE(context.keywords.IsEnabled(319));
    EXPECT_FALSE(context.keywords.IsEnabled(320));
    EXPECT_EQ(uint64_t(1) << 63, context.keywords.words[4]);

    ShaderPassContext copy(kMemShader, context);
    EXPECT_EQ(context.keywords, copy.keywords);
    EXPECT_FALSE(copy.applyPassStencil);
    EXPECT_EQ(2.0f, copy.properties.GetFloat(copy.properties.FindPropertyIndex(FastPropertyName("_PassContextFloat"), kShaderPropFloat)));

    copy.keywords.Disable(3);
    ShaderKeywordSet merged = copy.keywords;
    merged.Union(context.keywords);
    EXPECT_EQ(context.keywords, merged);
    EXPECT_EQ(ShaderKeywordSet(), global.keywords);
    global.keywords = saved;
}
