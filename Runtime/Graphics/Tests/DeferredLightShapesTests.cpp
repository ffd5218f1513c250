// How the deferred paths draw one light: its shape, the stencil marking of a
// volume seen from outside, the stencil rules of culling masks and baked
// lighting, and the cull and depth test of a volume holding the camera.
#include <gtest/gtest.h>

#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/RenderLoops/DeferredLightShapes.h"
#include "Runtime/Camera/RenderLoops/DeferredShadingRenderLoop.h"
#include "Runtime/Camera/SharedLightData.h"

// Each row fills a new light, plans it against one shared table and compares the plan field by
// field. The point rows show how the plane flags steer the result: crossing neither plane gives a
// marked volume, the near plane alone gives back faces tested with Greater, the far plane alone
// gives front faces without marking, and both together give the quad.
TEST(DeferredLightShapes, PlanOfEachKindOfLight)
{
    LightLayerStencilTable table;
    // Layers 4 and 9 are left out by some light: channels 3 and 2.
    BuildLightLayerStencilTable(table, (1u << 4) | (1u << 9));
    const int32_t allLayers = -1, notLayer9 = ~int32_t(1u << 9);
    struct Case
    {
        const char* what;
        int32_t type;
        uint8_t nearCrossed, farCrossed;
        // Passed as the height of the light's screen rectangle. Among the point rows that get a
        // volume, 0.1 and 0.2 expect the icosahedron, 0.5 and 1.0 the icosphere.
        float rectHeight;
        int32_t cullingMask;
        int32_t bakeState;
        int32_t mesh;
        bool marking;
        // With kFuncEqual a pixel is lit when its stencil value and the reference agree in the
        // bits of readMask. Leaving layer 9 out gives mask 0x84 and reference 0x80, so a pixel at
        // 0x80 passes and one at 0x84 fails. With mask and reference 0xC0, a pixel at 0x80 fails.
        uint8_t readMask, writeMask;
        uint8_t func, passOp;
        int32_t reference;
        int32_t cull;
        uint8_t depth;
    } cases[] = {
        {"directional", kLightDirectional, 1, 1, 1.0f, allLayers, 0, kLightMeshQuad, false, 0x80, 0xFF, kFuncEqual,
            kStencilOpKeep, 0x80, kCullBack, kFuncLEqual},
        {"small point outside", kLightPoint, 0, 0, 0.1f, allLayers, 0, kLightMeshIcosahedron, true, 0x90, 0x10,
            kFuncEqual, kStencilOpZero, 0x90, kCullBack, kFuncLEqual},
        {"large point outside", kLightPoint, 0, 0, 0.5f, allLayers, 0, kLightMeshIcosphere, true, 0x90, 0x10,
            kFuncEqual, kStencilOpZero, 0x90, kCullBack, kFuncLEqual},
        {"point holding the camera", kLightPoint, 1, 0, 1.0f, allLayers, 0, kLightMeshIcosphere, false, 0x80, 0xFF,
            kFuncEqual, kStencilOpKeep, 0x80, kCullFront, kFuncGreater},
        {"point over both planes", kLightPoint, 1, 1, 1.0f, allLayers, 0, kLightMeshQuad, false, 0x80, 0xFF, kFuncEqual,
            kStencilOpKeep, 0x80, kCullBack, kFuncLEqual},
        {"point beyond the far plane", kLightPoint, 0, 1, 0.2f, allLayers, 0, kLightMeshIcosahedron, false, 0x80, 0xFF,
            kFuncEqual, kStencilOpKeep, 0x80, kCullBack, kFuncLEqual},
        {"spot outside", kLightSpot, 0, 0, 0.5f, allLayers, 0, kLightMeshPyramid, true, 0x90, 0x10, kFuncEqual,
            kStencilOpZero, 0x90, kCullBack, kFuncLEqual},
        {"spot lighting unbaked objects only", kLightSpot, 0, 0, 0.5f, allLayers, 1, kLightMeshPyramid, false, 0xC0,
            0xFF, kFuncEqual, kStencilOpKeep, 0xC0, kCullBack, kFuncLEqual},
        {"directional leaving layer 9 out", kLightDirectional, 1, 1, 1.0f, notLayer9, 0, kLightMeshQuad, false,
            0x80 | (1 << 2), 0xFF, kFuncEqual, kStencilOpKeep, 0x80, kCullBack, kFuncLEqual},
    };
    for (const Case& c : cases)
    {
        ActiveLight light;
        light.type = c.type;
        light.crossesNearPlane = c.nearCrossed;
        light.crossesFarPlane = c.farCrossed;
        light.screenRects[0] = Rectf(0, 0, 0.5f, c.rectHeight);
        light.cullingMask = c.cullingMask;
        const DeferredLightDrawPlan plan = PlanDeferredLight(light, table, c.bakeState);
        EXPECT_EQ(c.mesh, plan.mesh) << c.what;
        EXPECT_EQ(c.mesh == kLightMeshQuad, plan.asQuad) << c.what;
        EXPECT_EQ(c.marking, plan.marking) << c.what;
        EXPECT_EQ(c.readMask, plan.lightStencil.readMask) << c.what;
        EXPECT_EQ(c.writeMask, plan.lightStencil.writeMask) << c.what;
        EXPECT_EQ(c.func, plan.lightStencil.stencilFuncFront) << c.what;
        EXPECT_EQ(c.func, plan.lightStencil.stencilFuncBack) << c.what;
        EXPECT_EQ(c.passOp, plan.lightStencil.stencilPassOpFront) << c.what;
        // Pass and depth-fail share one expected operation. In the marked rows it is Zero under
        // write mask 0x10, so 0xD0 becomes 0xC0 and the other bits stay.
        EXPECT_EQ(c.passOp, plan.lightStencil.stencilZFailOpBack) << c.what;
        EXPECT_EQ(c.reference, plan.lightReference) << c.what;
        EXPECT_EQ(c.cull, plan.cullMode) << c.what;
        EXPECT_EQ(c.depth, plan.depthFunc) << c.what;
    }
}

TEST(DeferredLightShapes, MarkingFlipsBit0x10WhereTheVolumeHidesSurfaces)
{
    LightLayerStencilTable table;
    BuildLightLayerStencilTable(table, 1u << 4);
    ActiveLight light;
    // The plane flags keep their initial values, and the plan must choose marking for them, or the
    // assertion in the loop ends the test.
    light.type = kLightPoint;
    struct Case
    {
        int32_t cullingMask;
        uint8_t func;
        int32_t reference;
        uint8_t lightRead;
    } cases[] = {
        {-1, kFuncAlways, 0xC0, 0x90},
        // Layer 4 has channel 3: pixels of that layer are never marked.
        {~int32_t(1u << 4), kFuncNotEqual, 0xC0 | 0x08, 0x98},
    };
    for (const Case& c : cases)
    {
        light.cullingMask = c.cullingMask;
        const DeferredLightDrawPlan plan = PlanDeferredLight(light, table, 0);
        ASSERT_TRUE(plan.marking);
        const GfxStencilState& s = plan.markingStencil;
        EXPECT_EQ(1, s.stencilEnable);
        EXPECT_EQ(0xFF, s.readMask);
        EXPECT_EQ(0x10, s.writeMask);
        // With NotEqual, reference 0xC8 and a full read mask, a pixel holding 0xC8 fails and is
        // kept, while one holding 0xC0 passes and can be flipped.
        EXPECT_EQ(c.func, s.stencilFuncFront);
        EXPECT_EQ(c.func, s.stencilFuncBack);
        EXPECT_EQ(kStencilOpKeep, s.stencilPassOpFront);
        EXPECT_EQ(kStencilOpKeep, s.stencilFailOpBack);
        // Invert under write mask 0x10 flips that bit alone: one depth failure turns 0xC0 into
        // 0xD0, a second turns it back.
        EXPECT_EQ(kStencilOpInvert, s.stencilZFailOpFront);
        EXPECT_EQ(kStencilOpInvert, s.stencilZFailOpBack);
        EXPECT_EQ(c.reference, plan.markingReference);
        EXPECT_EQ(c.lightRead, plan.lightStencil.readMask);
        // Pixels that fail the light's stencil test drop their mark too, so it can't carry over to
        // the next light.
        EXPECT_EQ(kStencilOpZero, plan.lightStencil.stencilFailOpFront);
    }
}
