// The distance-field text shader as packed: its properties resolve to the
// package's ids, the scale ratios land in the material, and the padding of
// outline, glow and underlay matches worked values.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Packages/UI/RichText/MaterialManager.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/RichText/ShaderProperties.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Packages/UI/RichText/Tests/RichTextTestSupport.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/Common/HeadlessTool.h"

namespace SE = SedgeEngine;
using RichText::Weft_ShaderProperties;

namespace
{
// Packs the two text shaders for each test and checks the padding and the shared material copies
// built on them. Property ids and the manager's tables are static and outlive a test, so the
// fixture resets the ids on both sides of each test and the tests that use the manager reset it
// themselves. After that reset the ids must be resolved again before a material is read or written
// through them. Fallback copies without a holder are destroyed when a camera's pre-render event
// fires, while a stencil copy goes at its last release.
class RichTextMaterials : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("RichTextMaterialsTest.dll", &RegisterRichTextForTests)); }
    void SetUp() override
    {
        ScriptComponentTest::SetUp();
        // Ids left over from an earlier test would let a test pass without resolving them itself.
        Weft_ShaderProperties::resetForTests();
        shader = HeadlessTool::PackShader(objects, SEDGE_TEXT_SHADERS_DIR, "RichText-DistanceField.shader", "RichText/Distance Field");
        // A fatal failure here makes gtest skip the test body but still run TearDown, so the
        // cleanup has to cope with a shader that is null.
        ASSERT_NE(shader, nullptr);
        bitmap = HeadlessTool::PackShader(objects, SEDGE_TEXT_SHADERS_DIR, "RichText-Bitmap.shader", "RichText/Bitmap");
        ASSERT_NE(bitmap, nullptr);
    }
    void TearDown() override
    {
        // Runs while the base fixture is still up, the reverse of the order in SetUp.
        objects.Destroy();
        Weft_ShaderProperties::resetForTests();
        ScriptComponentTest::TearDown();
    }
    SE::Material* NewMaterial(Shader* s) { return sr::New<SE::Material>(static_cast<SE::Shader*>(ScriptingWrapperFor(s))); }

    // Owns the packed shaders and, in the fallback test, the atlas texture. The two raw pointers
    // below are valid only until Destroy runs.
    HeadlessTool::Objects objects;
    Shader* shader = nullptr;
    Shader* bitmap = nullptr;
};

// Each row sets the layer values on a fresh material, works out the padding separately and
// compares it with computePadding. Scale is 5 throughout, so the usable reach is 4 and a ratio
// whose divisor stays at 1 is 4 / 5 = 0.8.
TEST_F(RichTextMaterials, PaddingOfLayers)
{
    using P = Weft_ShaderProperties;
    struct Case
    {
        const char* name;
        float dilate, outline, softness;
        bool glow;
        float glowOffset, glowOuter;
        bool underlay;
        // Underlay offset in x and y, then its dilation and softness.
        float ux, uy, ud, us;
        bool extra;
        bool ratiosOff;
    };
    // The outline row gives (0.1 + 0.2) * 0.8 = 0.24 of the scale, so 1.2, plus 1.25 = 2.45. With
    // ratios off the same layers count in full: 0.3 * 5 + 1.25 = 2.75.
    const Case cases[] = {
        {"plain face", 0, 0, 0, false, 0, 0, false, 0, 0, 0, 0, false, false},
        {"outline", 0, 0.2f, 0.1f, false, 0, 0, false, 0, 0, 0, 0, false, false},
        {"outline with ratios off", 0, 0.2f, 0.1f, false, 0, 0, false, 0, 0, 0, 0, false, true},
        {"glow on", 0.1f, 0, 0, true, 0.2f, 0.3f, false, 0, 0, 0, 0, false, false},
        {"underlay offset", 0, 0, 0, false, 0, 0, true, 0.5f, -0.5f, 0.1f, 0.2f, false, false},
        {"extra padding clamps to one", 0, 0.1f, 0, false, 0, 0, false, 0, 0, 0, 0, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SE::Material* m = NewMaterial(shader);
        // Has to come before the first use of an id, since SetUp has reset them all.
        P::resolvePropertyIds();
        ASSERT_TRUE(m->HasProperty(P::idSdfScale));
        m->SetFloat(P::idSdfScale, 5.0f);
        m->SetFloat(P::idWeightRegular, 0.0f);
        m->SetFloat(P::idWeightBold, 0.5f);
        m->SetFloat(P::idDilation, c.dilate);
        m->SetFloat(P::idOutlineThickness, c.outline);
        m->SetFloat(P::idOutlineFeather, c.softness);
        m->SetFloat(P::idHaloOffset, c.glowOffset);
        m->SetFloat(P::idHaloOuter, c.glowOuter);
        m->SetFloat(P::idShadowOffsetX, c.ux);
        m->SetFloat(P::idShadowOffsetY, c.uy);
        m->SetFloat(P::idShadowDilation, c.ud);
        m->SetFloat(P::idShadowFeather, c.us);
        if (c.glow)
            m->EnableKeyword(sr::Str(P::keywordHaloOn));
        if (c.underlay)
            m->EnableKeyword(sr::Str(P::keywordShadowOn));
        if (c.ratiosOff)
            m->EnableKeyword(sr::Str(P::keywordRatiosOff));

        // The expected value, worked by hand from the same rule.
        const float scale = 5.0f, reach = scale - 1.0f;
        // A quarter of the bold weight 0.5 set above, the larger of the two weights, counts as
        // extra dilation: 0.125 when the row's own dilation is 0.
        const float dw = c.dilate + 0.5f * 0.25f;
        const float face = c.ratiosOff ? 1.0f : reach / (scale * std::max(1.0f, c.softness + c.outline + dw));
        // The dilated face uses up part of the reach before the glow gets any. For the glow row dw
        // is 0.225, so (4 - 0.9) / 5 = 0.62; the outer max keeps a very heavy face from turning
        // the ratio negative.
        const float halo = c.ratiosOff ? 1.0f : std::max(0.0f, reach - dw * reach) / (scale * std::max(1.0f, c.glowOffset + c.glowOuter));
        const float shadow = c.ratiosOff ? 1.0f
                                         : std::max(0.0f, reach - dw * reach) /
                                               (scale * std::max(1.0f, c.us + c.ud + std::max(std::fabs(c.ux), std::fabs(c.uy))));
        const float d = c.dilate * face;
        float uniform = d + c.softness * face + c.outline * face;
        // Glow competes with the outline instead of adding to it. In the glow row 0.3 * 0.62 +
        // 0.08 + 0.2 * 0.62 = 0.39 beats the face's 0.08, so the padding is 1.95 + 1.25 = 3.2.
        if (c.glow)
            uniform = std::max(uniform, c.glowOuter * halo + d + c.glowOffset * halo);
        float pad[4] = {0, 0, 0, 0};
        if (c.underlay)
        {
            // The offset widens one side and narrows the opposite one. For the underlay row the
            // ratio is 0.7 and s is 0.21, so the sides are -0.14, 0.56, 0.56 and -0.14.
            const float s = d + c.ud * shadow + c.us * shadow;
            pad[0] = s - c.ux * shadow;
            pad[1] = s - c.uy * shadow;
            pad[2] = s + c.ux * shadow;
            pad[3] = s + c.uy * shadow;
        }
        float best = 0;
        // The widest side decides for the whole quad, and a negative side falls back to the
        // uniform value. Extra padding is added before the clamp to 1, so its 4 always fills the
        // full scale: 5 + 1.25 = 6.25.
        for (float p : pad)
            best = std::max(best, std::min(std::max(p, uniform) + (c.extra ? 4.0f : 0.0f), 1.0f) * scale);
        EXPECT_NEAR(P::computePadding(m, c.extra), best + 1.25f, 1e-4f);
        // Read after computePadding, because that call is what stores the ratio in the material.
        EXPECT_NEAR(m->GetFloat(P::idScaleRatioFace), face, 1e-5f);
        if (c.extra)
        {
            // A second call on the same material must give the same result, although the ratios
            // are already stored.
            EXPECT_FLOAT_EQ(P::computePadding(m, true), scale + 1.25f);
        }
    }
}

TEST_F(RichTextMaterials, BitmapPaddingAndMasks)
{
    using P = Weft_ShaderProperties;
    SE::Material* m = NewMaterial(bitmap);
    P::resolvePropertyIds();
    // Bitmap padding is cut to a whole number after the extra 4 is added: 2.7 becomes 2, and 6.7
    // becomes 6.
    m->SetFloat(P::idBitmapPadding, 2.7f);
    EXPECT_EQ(P::computePadding(m, false), 2.0f);
    EXPECT_EQ(P::computePadding(m, true), 6.0f);
    // A null material is valid input and has no padding; the mask query below likewise answers
    // false for null.
    EXPECT_EQ(P::computePadding(static_cast<SE::Material*>(nullptr), true), 0.0f);
    EXPECT_FALSE(P::hasActiveMask(m));
    m->EnableKeyword(sr::Str(P::keywordMaskType1));
    EXPECT_TRUE(P::hasActiveMask(m));
    EXPECT_FALSE(P::hasActiveMask(nullptr));
    EXPECT_NE(P::distanceFieldShader(), nullptr);
    EXPECT_NE(P::bitmapShader(), nullptr);
}
TEST_F(RichTextMaterials, FallbackDroppedTwiceInAFrameIsQueuedAndDestroyedOnce)
{
    using M = RichText::Weft_MaterialManager;
    using P = Weft_ShaderProperties;
    M::resetForTests();
    P::resolvePropertyIds();
    SE::Material* source = NewMaterial(shader);
    SE::Material* target = NewMaterial(shader);
    // A real atlas texture needs the device (Mesa llvmpipe, headless).
    auto gles = std::make_unique<glestest::DeviceFixture>(3, 8, 8);
    SetTextureGfxDevice(gles->device);
    struct Unbind
    {
        // Declared after the device, so it runs before the device is destroyed, also when an
        // ASSERT leaves the test early. The texture has to go while its device is still bound;
        // TearDown then calls Destroy a second time.
        HeadlessTool::Objects& objects;
        ~Unbind()
        {
            objects.Destroy();
            SetTextureGfxDevice(nullptr);
        }
    } unbind{objects};
    auto* atlas = static_cast<SE::Object*>(ScriptingWrapperFor(HeadlessTool::SolidTexture(objects, 4, ColorRGBA32(255, 255, 255, 255))));
    ASSERT_NE(atlas, nullptr);
    target->SetTexture(P::idMainTexture, atlas);
    target->SetFloat(P::idAtlasWidth, 1024.0f);
    ASSERT_NE(target->GetTexture(P::idMainTexture), nullptr);
    // Acquiring takes no reference: it is called twice here, yet a single add and release below is
    // enough to bring the count to zero.
    SE::Material* copy = M::acquireFallbackMaterial(source, target);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(M::acquireFallbackMaterial(source, target), copy) << "one copy per source and atlas";
    // Atlas width and texture come from the target material, as only the target was given them.
    EXPECT_EQ(copy->GetFloat(P::idAtlasWidth), 1024.0f);
    EXPECT_EQ(copy->GetTexture(P::idMainTexture), atlas);

    // The count goes 1, 0, 1, 0. The copy is already queued at the second zero, so it must not be
    // queued again.
    M::addFallbackReference(copy);
    M::removeFallbackReference(copy);
    M::addFallbackReference(copy);
    M::releaseFallbackReference(copy);
    EXPECT_EQ(M::purgeQueue->get_Count(), 1) << "queued once though its count dropped below one twice";
    EXPECT_TRUE(SE::Object::op_Implicit(copy)) << "kept until the next render";
    // Firing the event by hand stands in for a render; the null camera shows that the purge does
    // not depend on one.
    SE::Camera::FireOnPreRender(nullptr);
    EXPECT_FALSE(SE::Object::op_Implicit(copy));
    EXPECT_EQ(M::fallbackCount(), 0);
    EXPECT_EQ(M::purgeQueue->get_Count(), 0);

    // A holder coming back before the render keeps the copy alive.
    SE::Material* again = M::acquireFallbackMaterial(source, target);
    M::addFallbackReference(again);
    M::releaseFallbackReference(again);
    M::addFallbackReference(again);
    SE::Camera::FireOnPreRender(nullptr);
    EXPECT_TRUE(SE::Object::op_Implicit(again));
    EXPECT_EQ(M::fallbackCount(), 1);
    M::releaseFallbackReference(again);
    SE::Camera::FireOnPreRender(nullptr);
    EXPECT_FALSE(SE::Object::op_Implicit(again));
}

// Unlike fallback copies, acquiring a stencil copy does take a reference. Copies are keyed by base
// material and stencil id, so ids 1 and 3 on the same base give two materials.
TEST_F(RichTextMaterials, StencilCopiesAreSharedAndCounted)
{
    using M = RichText::Weft_MaterialManager;
    using P = Weft_ShaderProperties;
    M::resetForTests();
    SE::Material* base = NewMaterial(shader);
    SE::Material* one = M::acquireStencilMaterial(base, 1);
    EXPECT_NE(one, base);
    EXPECT_EQ(M::acquireStencilMaterial(base, 1), one);
    SE::Material* three = M::acquireStencilMaterial(base, 3);
    EXPECT_NE(three, one);
    EXPECT_EQ(one->GetFloat(P::idStencilRef), 1.0f);
    EXPECT_EQ(one->GetFloat(P::idStencilCompare), 4.0f);
    EXPECT_EQ(M::findBaseOfStencilMaterial(three), base);
    // Two acquires of id 1 need two releases. The second destroys the copy at once, without
    // waiting for a render, and also drops its link to the base.
    M::releaseMaskingMaterial(one);
    EXPECT_TRUE(SE::Object::op_Implicit(one));
    M::releaseMaskingMaterial(one);
    EXPECT_FALSE(SE::Object::op_Implicit(one));
    EXPECT_EQ(M::findBaseOfStencilMaterial(one), nullptr);
    EXPECT_EQ(M::applyStencil(base, 0)->GetFloat(P::idStencilCompare), 8.0f);
    // Destroys copies that still have a holder too: the one for id 3 was not released.
    M::destroyAllMaskingMaterials();
    EXPECT_FALSE(SE::Object::op_Implicit(three));
}
}  // namespace
