// Render-target validation and render passes built from subpasses.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"

namespace
{
// Color and Depth record each surface they create, so tests can use the returned pointers freely
// without destroying anything themselves.
struct RenderPassTest : gfxtest::RecordingDeviceTest
{
    // The height is fixed at 64, so two colour surfaces can differ only in width and sample count.
    RenderSurfaceBase* Color(int width = 64, int samples = 1)
    {
        RenderSurfaceHandle h = device->CreateRenderColorSurface(device->CreateTextureID(), width, 64, samples, 1, 2, 4, 0);
        surfaces.push_back(h);
        return h.object;
    }
    RenderSurfaceBase* Depth()
    {
        RenderSurfaceHandle h = device->CreateRenderDepthSurface(0, 64, 64, 1, 1, 2, 92, 0);
        surfaces.push_back(h);
        return h.object;
    }
    // The surfaces are destroyed through the device, so this has to happen before the base class
    // tears down.
    void TearDown() override
    {
        for (RenderSurfaceHandle& h : surfaces)
            device->DestroyRenderSurface(h);
        RecordingDeviceTest::TearDown();
    }
    // The numbers are indices into the attachments of the RenderPassSetup that receives the
    // subpass, not surfaces.
    static SubPass Sub(std::initializer_list<int32_t> colors, std::initializer_list<int32_t> inputs = {})
    {
        SubPass s;
        for (int32_t c : colors)
            s.colorAttachments.push_back(c);
        for (int32_t i : inputs)
            s.inputAttachments.push_back(i);
        return s;
    }
    static RenderPassAttachment Attach(RenderSurfaceBase* s, int32_t load, int32_t store)
    {
        RenderPassAttachment a;
        a.surface = s;
        a.loadAction = load;
        a.storeAction = store;
        return a;
    }
    std::vector<RenderSurfaceHandle> surfaces;
};
}

TEST_F(RenderPassTest, SetRenderTargetsValidatesSlots)
{
    RenderTargetSetup empty;
    // A setup without any surface is valid and reaches the device as an empty colour list.
    device->SetRenderTargets(empty);
    EXPECT_EQ(1u, Lines("SetRenderTargets colors=[]").size());

    RenderTargetSetup wrong;
    wrong.colorSurfaces[0] = Color();
    wrong.colorSurfaces[1] = Depth();
    wrong.colorCount = 2;
    device->SetRenderTargets(wrong);
    EXPECT_TRUE(console.Contains("SetRenderTargets: Cannot set a depth surface as a color render target"));
    // Lowering the count takes the depth surface in slot 1 out of consideration, so the only fault
    // left is the colour surface in the depth slot.
    wrong.colorCount = 1;
    wrong.depthSurface = Color();
    device->SetRenderTargets(wrong);
    EXPECT_TRUE(console.Contains("SetRenderTargets: Cannot set a color surface as a depth render target"));
    // The one line is from the empty setup. Both faulty setups were refused before anything was
    // logged.
    EXPECT_EQ(1u, Lines("SetRenderTargets").size());
}

TEST_F(RenderPassTest, ValidationMessages)
{
    RenderSurfaceBase* a = Color();
    RenderSurfaceBase* wide = Color(128);
    RenderSurfaceBase* d = Depth();
    // Each setup has a single fault, so its message cannot be hidden by another check.
    struct Case { const char* message; RenderPassSetup setup; };
    std::vector<Case> cases(5);
    cases[0].message = "BeginRenderPass: No attachments specified";
    cases[0].setup.subPasses.push_back(Sub({}));
    cases[1].message = "BeginRenderPass: No subpasses specified";
    cases[1].setup.attachments.push_back(Attach(a, 0, 0));
    cases[2].message = "BeginRenderPass: Attachment resolutions must match: (64x64) vs (128x64) in attachment 1";
    cases[2].setup.attachments.push_back(Attach(a, 0, 0));
    cases[2].setup.attachments.push_back(Attach(wide, 0, 0));
    cases[2].setup.subPasses.push_back(Sub({0}));
    cases[3].message = "BeginRenderPass: Cannot use color surface as depth attachment";
    cases[3].setup.attachments.push_back(Attach(a, 0, 0));
    // Index 0 is the colour surface. Its use as a colour attachment in the subpass is valid, which
    // leaves the depth use as the fault.
    cases[3].setup.depthAttachment = 0;
    cases[3].setup.subPasses.push_back(Sub({0}));
    cases[4].message = "BeginRenderPass: Cannot use depth surface as color attachment";
    cases[4].setup.attachments.push_back(Attach(d, 0, 0));
    cases[4].setup.subPasses.push_back(Sub({0}));
    for (Case& c : cases)
    {
        // Messages from the previous case would otherwise still be found by Contains.
        console.Clear();
        device->BeginRenderPass(c.setup);
        EXPECT_TRUE(console.Contains(c.message)) << c.message;
        // -1 means that no pass is open: a refused setup must not leave one half begun.
        EXPECT_EQ(-1, device->GetCurrentSubPass());
    }
}

TEST_F(RenderPassTest, ActionsFollowFirstAndLastUse)
{
    RenderSurfaceBase* a = Color();
    RenderSurfaceBase* b = Color();
    RenderPassSetup setup;
    setup.attachments.push_back(Attach(a, kLoadActionClear, kStoreActionDontCare));
    setup.attachments.push_back(Attach(b, kLoadActionClear, kStoreActionStore));
    setup.attachments.push_back(Attach(Depth(), kLoadActionClear, kStoreActionDontCare));
    setup.depthAttachment = 2;
    // Attachment 0 is drawn in the first subpass, read as an input in the second and drawn again
    // in the third. It is therefore cleared at its first use only, and loaded in the third subpass
    // so that the earlier contents survive.
    setup.subPasses.push_back(Sub({0}));
    setup.subPasses.push_back(Sub({1}, {0}));
    setup.subPasses.push_back(Sub({0}));
    device->BeginRenderPass(setup);
    const auto& actions = device->GetAttachmentActions();
    ASSERT_EQ(3u, actions.size());
    EXPECT_EQ(kLoadActionClear, actions[0].colorLoad[0]);
    EXPECT_EQ(kStoreActionStore, actions[0].colorStore[0]);
    EXPECT_EQ(kLoadActionLoad, actions[2].colorLoad[0]);
    EXPECT_EQ(kStoreActionStore, actions[2].colorStore[0]);  // read as an input: kept
    // The depth attachment is used by all three subpasses, so it is stored after the first two for
    // the next one to load. The requested DontCare applies only after the last.
    EXPECT_EQ(kStoreActionStore, actions[0].depthStore);
    EXPECT_EQ(kStoreActionStore, actions[1].depthStore);
    EXPECT_EQ(kStoreActionDontCare, actions[2].depthStore);
    EXPECT_EQ(kLoadActionLoad, actions[1].depthLoad);
    device->NextSubPass();
    device->NextSubPass();
    // BeginRenderPass sets the targets of the first subpass and each NextSubPass sets those of
    // another, making three.
    EXPECT_EQ(3u, Lines("SetRenderTargets").size());
    // The first subpass clears attachment 0 together with depth and stencil. The second clears
    // only attachment 1, at its first use, and the third clears nothing. The space after "color"
    // in the next check keeps the combined clear out of its count.
    EXPECT_EQ(1u, Lines("Clear color|depth|stencil").size());
    EXPECT_EQ(1u, Lines("Clear color ").size());

    console.Clear();
    device->NextSubPass();
    EXPECT_TRUE(console.Contains("NextSubPass: Already at the last subpass"));
    // A refused step leaves the pass open at its last subpass, so it still has to be ended.
    EXPECT_EQ(2, device->GetCurrentSubPass());
    device->EndRenderPass();
    EXPECT_EQ(-1, device->GetCurrentSubPass());
    device->EndRenderPass();
    EXPECT_TRUE(console.Contains("EndRenderPass: Not inside a renderpass"));
    device->NextSubPass();
    EXPECT_TRUE(console.Contains("NextSubPass: Not inside a renderpass"));
}

TEST_F(RenderPassTest, ResolveErrorsSkipOnlyTheirAttachment)
{
    RenderSurfaceBase* single = Color();
    single->resolveSurface = Color();
    RenderPassSetup singlePass;
    singlePass.attachments.push_back(Attach(single, kLoadActionDontCare, kStoreActionResolve));
    singlePass.subPasses.push_back(Sub({0}));
    device->BeginRenderPass(singlePass);
    device->EndRenderPass();
    EXPECT_TRUE(console.Contains("Error: Attempting to resolve a render surface that isn't antialiased."));

    RenderSurfaceBase* msaa = Color(64, 4);
    msaa->resolveSurface = Color();
    RenderSurfaceBase* noTarget = Color(64, 4);
    RenderPassSetup setup;
    // The attachment without a resolve target comes first, which shows that its error does not
    // stop the one after it from being resolved.
    setup.attachments.push_back(Attach(noTarget, kLoadActionDontCare, kStoreActionStoreAndResolve));
    setup.attachments.push_back(Attach(msaa, kLoadActionDontCare, kStoreActionResolve));
    setup.subPasses.push_back(Sub({0, 1}));
    device->BeginRenderPass(setup);
    device->EndRenderPass();
    EXPECT_TRUE(console.Contains("Error: Attempting to resolve render surface with no resolve target specified."));
    // The log spans both passes. Of the three attachments that asked for a resolve, only msaa has
    // both several samples and a target.
    EXPECT_EQ(1u, Lines("ResolveColorSurface").size());
}

TEST_F(RenderPassTest, FlipRectForBackBuffer)
{
    RectInt r(0, 10, 100, 20);
    device->FlipRectForSurface(device->GetBackBufferColorSurface(), r);
    // The new y is the surface height - y - rectangle height. The expected 690 corresponds to a
    // back buffer 720 high: 720 - 10 - 20.
    EXPECT_EQ(RectInt(0, 690, 100, 20), r);
    RectInt unchanged(0, 10, 100, 20);
    // An ordinary render surface is not flipped, so the rectangle must come back as it went in.
    device->FlipRectForSurface(Color(), unchanged);
    EXPECT_EQ(RectInt(0, 10, 100, 20), unchanged);
}
