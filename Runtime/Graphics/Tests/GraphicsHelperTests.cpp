// Graphics helpers on the recording device: whether the viewport covers the
// bound target, the blit quad's vertices, render-target binding with requested
// actions used once, and memoryless surfaces' actions replaced with one warning.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Graphics/GraphicsHelper.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// Keeps every surface it creates, so tests can bind them by raw pointer without owning them.
struct GraphicsHelperTest : gfxtest::RecordingDeviceTest
{
    RenderSurfaceBase* Color(int32_t width, int32_t height, uint32_t flags = 0)
    {
        RenderSurfaceHandle h = device->CreateRenderColorSurface(device->CreateTextureID(), width, height, 1, 1, 2, 4, flags);
        surfaces.push_back(h);
        return h.object;
    }
    RenderSurfaceBase* Depth(uint32_t flags)
    {
        RenderSurfaceHandle h = device->CreateRenderDepthSurface(device->CreateTextureID(), 64, 64, 1, 1, 2, 2, flags);
        surfaces.push_back(h);
        return h.object;
    }
    void TearDown() override
    {
        // The surfaces must be destroyed before the base tear-down, which ends the device's use by
        // the test.
        for (RenderSurfaceHandle& h : surfaces)
            device->DestroyRenderSurface(h);
        RecordingDeviceTest::TearDown();
    }
    std::vector<RenderSurfaceHandle> surfaces;
};
} // namespace

TEST_F(GraphicsHelperTest, ViewportCoversTheTargetAtItsMipLevel)
{
    const struct
    {
        // The target size is given for mip 0 and the viewport for the bound mip: 1024 x 512 at mip
        // 1 is 512 x 256. A side never falls below 1, so 1 x 64 at mip 3 is 1 x 8. A viewport of
        // the right size that starts at y = 1 does not cover.
        int32_t width, height, mip;
        RectInt viewport;
        bool covers;
    } cases[] = {
        {1024, 512, 1, RectInt(0, 0, 512, 256), true},
        {1024, 512, 1, RectInt(0, 1, 512, 256), false},
        {1024, 512, 0, RectInt(0, 0, 512, 256), false},
        {1, 64, 3, RectInt(0, 0, 1, 8), true},
    };
    for (const auto& c : cases)
    {
        // The surface is created with mips because most cases bind a level below the top one.
        RenderSurfaceBase* target = Color(c.width, c.height, kSurfaceCreateMipmap);
        GraphicsHelper::SetRenderTargets(*device, 1, &target, nullptr, c.mip, -1, 0, 0);
        device->SetViewport(c.viewport);
        EXPECT_EQ(GraphicsHelper::ViewportCoversRenderTarget(*device), c.covers) << c.width << "x" << c.height;
        // The size helpers report the full surface size, not that of the bound mip.
        EXPECT_EQ(GraphicsHelper::GetRenderTargetWidth(*device), c.width);
        EXPECT_EQ(GraphicsHelper::GetRenderTargetHeight(*device), c.height);
    }
}

TEST_F(GraphicsHelperTest, BlitQuadVerticesWithAndWithoutFlip)
{
    // Mirrors the quad's vertex layout: five floats make the 20-byte stride checked below, so the
    // bytes can be copied straight into it.
    struct Vertex
    {
        float x, y, z, u, v;
    };
    for (bool flip : {false, true})
    {
        // The rectangle is x, y, width, height, so u runs from 0.25 to 0.25 + 0.5 = 0.75.
        ASSERT_TRUE(GraphicsHelper::FillBlitQuad(*device, flip, Rectf(0.25f, 0.0f, 0.5f, 1.0f)));
        const DynamicVBOChunkState& chunk = device->GetOrCreateDynamicVBO().GetChunkState();
        EXPECT_EQ(chunk.vertexCount, 4u);
        EXPECT_EQ(chunk.vertexStride, 20u);
        Vertex v[4];
        std::memcpy(v, device->GetBufferData(chunk.vertexBuffer) + chunk.vertexOffset, sizeof(v));
        // Flipping swaps only the v values. The positions and their order stay the same, so the
        // winding does too.
        const float low = flip ? 1.0f : 0.0f, high = flip ? 0.0f : 1.0f;
        const Vertex expected[4] = {{0, 0, 0.1f, 0.25f, low}, {0, 1, 0.1f, 0.25f, high}, {1, 1, 0.1f, 0.75f, high},
            {1, 0, 0.1f, 0.75f, low}};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(v[i].x, expected[i].x) << i;
            EXPECT_EQ(v[i].y, expected[i].y) << i;
            EXPECT_EQ(v[i].z, expected[i].z) << i;
            EXPECT_EQ(v[i].u, expected[i].u) << i;
            EXPECT_EQ(v[i].v, expected[i].v) << i << (flip ? " flipped" : "");
        }
        // Cleared so that any "Draw" line found afterwards comes from DrawBlitQuad. That call
        // draws the quad filled above, so the fill has to come first.
        device->ClearLog();
        GraphicsHelper::DrawBlitQuad(*device, 0x11);
        EXPECT_FALSE(Lines("Draw").empty());
    }
}

TEST_F(GraphicsHelperTest, RequestedActionsAreUsedOnceExceptOnMemorylessSurfaces)
{
    RenderSurfaceBase* plain = Color(64, 64);
    RenderSurfaceBase* depth = Depth(0);
    // A request is set on the surface itself, and the next binding takes it and puts it back to 0,
    // which means load and store.
    plain->loadAction = kLoadActionClear;
    plain->storeAction = kStoreActionDontCare;
    depth->loadAction = kLoadActionDontCare;
    GraphicsHelper::SetRenderTargets(*device, 1, &plain, depth, 0, -1, 0, 0);
    std::vector<std::string> lines = Lines("SetRenderTargets");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(plain->loadAction, 0) << "used once";
    EXPECT_EQ(plain->storeAction, 0);
    EXPECT_EQ(depth->loadAction, 0);
    device->ClearLog();
    GraphicsHelper::SetRenderTargets(*device, 1, &plain, depth, 0, -1, 0, 0);
    const std::vector<std::string> again = Lines("SetRenderTargets");
    ASSERT_EQ(again.size(), 1u);
    // Both bindings use the same surfaces, mip and face, so a difference between the lines can
    // only come from the actions.
    EXPECT_NE(lines[0], again[0]) << "the second binding loads and stores";
}

TEST_F(GraphicsHelperTest, MemorylessActionsAreReplacedWithOneWarningEach)
{
    // Warnings given once are remembered across tests, so without this an earlier test could have
    // used them up.
    ClearLogMessagesOnce();
    // Surfaces created with this flag are the ones the helper treats as memoryless.
    RenderSurfaceBase* color = Color(64, 64, kSurfaceCreateStartDontCare);
    RenderSurfaceBase* depth = Depth(kSurfaceCreateStartDontCare);
    // Asked to load and store, which memoryless surfaces cannot do.
    color->loadAction = color->storeAction = depth->loadAction = depth->storeAction = 0;
    gameobject_test::LogCapture log;
    GraphicsHelper::SetRenderTargets(*device, 1, &color, depth, 0, -1, 0, 0);
    for (const char* warning : {"Ignoring color surface load action as it is memoryless",
             "Ignoring color surface store action as it is memoryless",
             "Ignoring depth surface load action as it is memoryless",
             "Ignoring depth surface store action as it is memoryless"})
        EXPECT_TRUE(log.Contains(warning)) << warning;
    // Exactly four messages means none was repeated and nothing else was logged.
    EXPECT_EQ(log.messages.size(), 4u);
    const std::vector<std::string> lines = Lines("SetRenderTargets");
    ASSERT_EQ(lines.size(), 1u);

    // Later bindings are silent, and the memoryless request is kept (not reset).
    log.messages.clear();
    // On a plain surface this request would be back at 0 after the binding. On a memoryless one it
    // must survive for every later binding.
    color->loadAction = kLoadActionClear;
    GraphicsHelper::SetRenderTargets(*device, 1, &color, depth, 0, -1, 0, 0);
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(color->loadAction, kLoadActionClear);
    EXPECT_EQ(depth->storeAction, 0) << "the memoryless request is kept";

    // Explicit actions other than load and store stay as asked.
    RenderTargetSetup setup;
    setup.colorCount = 1;
    setup.colorSurfaces[0] = color;
    setup.colorLoadActions[0] = kLoadActionClear;
    setup.colorStoreActions[0] = kStoreActionResolve;
    // The setup is changed in place, so each check below reads the same object that was passed in.
    GraphicsHelper::ValidateMemorylessActions(setup);
    EXPECT_EQ(setup.colorLoadActions[0], kLoadActionClear);
    EXPECT_EQ(setup.colorStoreActions[0], kStoreActionResolve);
    setup.colorStoreActions[0] = kStoreActionStore;
    GraphicsHelper::ValidateMemorylessActions(setup);
    // A store cannot be honoured without backing memory, so it becomes "don't care", while the
    // resolve above was left alone.
    EXPECT_EQ(setup.colorStoreActions[0], kStoreActionDontCare);
}
