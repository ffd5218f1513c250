/*
 * Checks the two decisions made when a pass is applied: which program variant best fits the
 * enabled keywords, and which device state results from serialized values and material or global
 * properties. Variants and requests are built from keyword strings through the same parser, so
 * their sets can be compared bit by bit.
 */
#include <gtest/gtest.h>

#include "Runtime/Shaders/Keywords/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderImpl/ShaderPassApply.h"

namespace
{
// Variants keep the order of the list, so an index returned by FindBestVariant is a position in
// it. Separate spaces are fine here because the names used are built-in ones, whose indices come
// from the shared global map.
ShaderProgram ProgramOf(std::initializer_list<const char*> variantKeywords)
{
    ShaderKeywordSpace space;
    ShaderProgram program;
    for (const char* keywords : variantKeywords)
    {
        ShaderSubProgram variant;
        KeywordSetFromString(space, keywords, variant.keywords);
        program.variants.push_back(std::move(variant));
    }
    return program;
}

ShaderKeywordSet Keywords(const char* text)
{
    ShaderKeywordSpace space;
    ShaderKeywordSet set;
    KeywordSetFromString(space, text, set);
    return set;
}
}

TEST(ShaderPassApply, VariantScoring)
{
    const ShaderProgram program = ProgramOf({"", "FOG_LINEAR", "FOG_LINEAR SPOT", "POINT"});
    EXPECT_EQ(0, FindBestVariant(program, Keywords("")));
    EXPECT_EQ(1, FindBestVariant(program, Keywords("FOG_LINEAR")));
    // Two matching keywords beat one, and DIRECTIONAL, which no variant has, rules nothing out.
    EXPECT_EQ(2, FindBestVariant(program, Keywords("FOG_LINEAR SPOT DIRECTIONAL")));
    // A variant that needs a disabled keyword loses to one with none.
    EXPECT_EQ(0, FindBestVariant(program, Keywords("SPOT")));
    // Equal scores: the first wins; failed sets are skipped.
    const ShaderProgram twins = ProgramOf({"SPOT", "POINT"});
    // Each twin needs one keyword that is off, so they tie and index 0 wins; with the SPOT set
    // listed as failed, index 1 is left.
    EXPECT_EQ(0, FindBestVariant(twins, Keywords("")));
    std::vector<ShaderKeywordSet> failed = {Keywords("SPOT")};
    EXPECT_EQ(1, FindBestVariant(twins, Keywords(""), &failed));
    EXPECT_EQ(-1, FindBestVariant(ShaderProgram(), Keywords("")));
}

TEST(ShaderPassApply, StateValuesResolveAndClamp)
{
    SerializedShaderState state;
    state.culling.val = 5;       // acts as back
    state.zTest.val = -1;        // acts as disabled
    state.rtBlend[0].srcBlend.val = 12.7f; // acts as 10
    // Any fraction above zero has to switch this on: 0.5 resolves to 1, where plain truncation
    // would give 0.
    state.alphaToMask.val = 0.5f;
    state.zWrite.name = FastPropertyName::PropertyToID("_ApplyZWrite");
    state.stencilRef.name = FastPropertyName::PropertyToID("_ApplyStencil");
    state.stencilOp.comp.val = kFuncEqual;
    state.stencilOp.pass.val = kStencilOpReplace;
    state.stencilOpBack.comp.val = kFuncAlways; // unset, as the packer writes it

    ShaderPropertySheet material(kMemShader), global(kMemShader);
    global.SetFloat(FastPropertyName("_ApplyZWrite"), 0, 0.0f);
    // The material lacks this property, so the global 3.9 is used and truncated to a reference of
    // 3.
    global.SetFloat(FastPropertyName("_ApplyStencil"), 0, 3.9f);
    ResolvedPassState out;
    ResolvePassState(state, &material, &global, out);
    EXPECT_EQ(kCullBack, out.raster.cullMode);
    EXPECT_EQ(0, out.depth.depthFunc);
    EXPECT_EQ(10, out.blend.renderTarget[0].srcBlend);
    EXPECT_EQ(1, out.blend.alphaToMask);
    EXPECT_EQ(0, out.depth.depthWrite);
    EXPECT_EQ(3, out.stencilRef);
    // The state holds no enable flag set by this test; the value 1 comes with the front compare of
    // kFuncEqual and the replace operation.
    EXPECT_EQ(1, out.stencil.stencilEnable);
    EXPECT_EQ(kFuncEqual, out.stencil.stencilFuncFront);
    EXPECT_EQ(kStencilOpReplace, out.stencil.stencilPassOpFront);
    EXPECT_EQ(kFuncAlways, out.stencil.stencilFuncBack); // cull back: the back face keeps its own (unset) ops

    // The material's value wins over the global one.
    material.SetFloat(FastPropertyName("_ApplyZWrite"), 0, 1.0f);
    ResolvePassState(state, &material, &global, out);
    EXPECT_EQ(1, out.depth.depthWrite);
}
