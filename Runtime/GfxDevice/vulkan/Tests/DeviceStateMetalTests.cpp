// Render state handles, their caches and translation tables, the depth-stencil
// and raster step of the draw preparation, fixed-function state and vertex
// declarations of the Vulkan device.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/Tests/VulkanTestSupport.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
// Checks how engine render state becomes Vulkan state, at two levels. The plain tests call the
// translation and resolve functions directly and need no device. The tests on this fixture create
// a device, turn descriptions into shared handles, set those handles and flags, and let
// ApplyDepthStencilAndRasterState resolve what is dirty into a command buffer. The AppliedState it
// returns is what they compare, so no pixels are read back. The graphics caps are global to the
// process, so the fixture saves them before it creates the device and restores them after deleting
// it.
class MetalStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!vulkantest::HaveDevice())
            GTEST_SKIP() << "no Vulkan device on this machine";
        savedCaps = GetGraphicsCaps();
        device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        // The surfaces are destroyed through the device that made them, so this loop has to come
        // before the delete.
        for (RenderSurfaceHandle& s : surfaces)
            device->DestroyRenderSurface(s);
        delete device;
        GetGraphicsCaps() = savedCaps;
    }
    // Binds a 16 by 8 colour target, with a depth surface of the same size on request. The handles
    // stay in surfaces so that TearDown can destroy them. Width and height differ, so a swapped
    // pair would show up in the viewport test.
    void Target(bool withDepth)
    {
        surfaces.push_back(device->CreateRenderColorSurface(0, 16, 8, 1, 1, 2, 8, 0));
        RenderTargetSetup setup;
        // Has to be read before the depth surface is pushed, because back() then names the depth
        // handle. The setup takes the object pointer and not the address of the vector element,
        // which a later push_back may move.
        setup.colorSurfaces[0] = surfaces.back().object;
        setup.colorCount = 1;
        if (withDepth)
        {
            surfaces.push_back(device->CreateRenderDepthSurface(0, 16, 8, 1, 1, 2, 94, 0));
            setup.depthSurface = surfaces.back().object;
        }
        device->SetRenderTargets(setup);
    }
    VkCommandBuffer Cmd() { return device->GetCommandContext().GetCommandBuffer(true); }

    GraphicsCaps savedCaps;
    GfxDeviceMetal* device = nullptr;
    std::vector<RenderSurfaceHandle> surfaces;
};
}

// Depth is stored reversed, with nearer values larger, so the ordered depth comparisons swap
// direction while stencil values compare as written. For example, kFuncLess becomes GREATER for
// depth but stays LESS for stencil. Equal, not equal, never and always read the same both ways.
TEST(MetalStateTables, DepthIsReversedStencilIsPlain)
{
    // The function is a plain int32_t so that the rows can also hold values outside the table,
    // such as 9 and -1.
    struct Row { int32_t func; VkCompareOp depth, stencil; };
    const Row rows[] = {
        {kFuncDisabled, VK_COMPARE_OP_ALWAYS, VK_COMPARE_OP_ALWAYS},
        {kFuncNever, VK_COMPARE_OP_NEVER, VK_COMPARE_OP_NEVER},
        {kFuncLess, VK_COMPARE_OP_GREATER, VK_COMPARE_OP_LESS},
        {kFuncEqual, VK_COMPARE_OP_EQUAL, VK_COMPARE_OP_EQUAL},
        {kFuncLEqual, VK_COMPARE_OP_GREATER_OR_EQUAL, VK_COMPARE_OP_LESS_OR_EQUAL},
        {kFuncGreater, VK_COMPARE_OP_LESS, VK_COMPARE_OP_GREATER},
        {kFuncNotEqual, VK_COMPARE_OP_NOT_EQUAL, VK_COMPARE_OP_NOT_EQUAL},
        {kFuncGEqual, VK_COMPARE_OP_LESS_OR_EQUAL, VK_COMPARE_OP_GREATER_OR_EQUAL},
        {kFuncAlways, VK_COMPARE_OP_ALWAYS, VK_COMPARE_OP_ALWAYS},
        {9, VK_COMPARE_OP_ALWAYS, VK_COMPARE_OP_ALWAYS},   // out of range: never read past the table
        {-1, VK_COMPARE_OP_ALWAYS, VK_COMPARE_OP_ALWAYS},
    };
    for (const Row& r : rows)
    {
        EXPECT_EQ(TranslateDepthCompareMetal(r.func), r.depth) << r.func;
        EXPECT_EQ(TranslateStencilCompareMetal(r.func), r.stencil) << r.func;
    }
    // The position in this array is the engine's operation value, so the order matters: 3 must
    // give increment with clamp and 6 increment with wrap.
    const VkStencilOp ops[8] = {VK_STENCIL_OP_KEEP, VK_STENCIL_OP_ZERO, VK_STENCIL_OP_REPLACE, VK_STENCIL_OP_INCREMENT_AND_CLAMP,
        VK_STENCIL_OP_DECREMENT_AND_CLAMP, VK_STENCIL_OP_INVERT, VK_STENCIL_OP_INCREMENT_AND_WRAP, VK_STENCIL_OP_DECREMENT_AND_WRAP};
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(TranslateStencilOpMetal(i), ops[i]);
    // 8 is the first value past the table and falls back to KEEP, which leaves the stencil
    // contents alone.
    EXPECT_EQ(TranslateStencilOpMetal(8), VK_STENCIL_OP_KEEP);
    EXPECT_EQ(TranslateCullModeMetal(kCullOff), VkCullModeFlags(VK_CULL_MODE_NONE));
    EXPECT_EQ(TranslateCullModeMetal(kCullFront), VkCullModeFlags(VK_CULL_MODE_FRONT_BIT));
    EXPECT_EQ(TranslateCullModeMetal(kCullBack), VkCullModeFlags(VK_CULL_MODE_BACK_BIT));
    // An unknown cull mode falls back to no culling, so geometry is drawn from both sides and does
    // not vanish.
    EXPECT_EQ(TranslateCullModeMetal(7), VkCullModeFlags(VK_CULL_MODE_NONE));
}

TEST(MetalStateTables, WindingAndBiasRules)
{
    // front-face flag, projection flipped, culling flipped -> counter-clockwise
    struct Row { bool front, projection, culling, ccw; };
    // The rows cover all eight combinations. The result is counter-clockwise when an odd number of
    // flags is set: {true, true, true} has three and is counter-clockwise, {true, false, true} has
    // two and is clockwise.
    const Row rows[] = {
        {false, false, false, false}, {false, true, false, true}, {false, true, true, false}, {true, false, false, true},
        {true, true, false, false}, {false, false, true, true}, {true, false, true, false}, {true, true, true, true},
    };
    GfxRasterState raster;
    for (const Row& r : rows)
    {
        // The -1 means that no cull mode is forced; the two zeros at the end are the global depth
        // and slope bias.
        const RasterApplyMetal out = ResolveRasterStateMetal(raster, -1, r.front, r.projection, r.culling, 0, 0);
        EXPECT_EQ(out.frontFace == VK_FRONT_FACE_COUNTER_CLOCKWISE, r.ccw) << r.front << r.projection << r.culling;
    }
    raster.depthBias = 2;
    raster.slopeScaledDepthBias = 1.0f;
    RasterApplyMetal out = ResolveRasterStateMetal(raster, -1, false, false, false, 0.5f, 0.25f);
    // The description's bias and the global one are added, then negated because depth is reversed:
    // -(2 + 0.5) = -2.5, and for the slope -(1 + 0.25) = -1.25.
    EXPECT_FLOAT_EQ(out.depthBias, -2.5f);
    EXPECT_FLOAT_EQ(out.slopeBias, -1.25f);
    EXPECT_EQ(out.cull, VkCullModeFlags(VK_CULL_MODE_BACK_BIT));
    // A forced cull mode wins over the description's.
    out = ResolveRasterStateMetal(raster, kCullOff, false, false, false, 0, 0);
    EXPECT_EQ(out.cull, VkCullModeFlags(VK_CULL_MODE_NONE));
}

// Builds records straight from keys to show how attachments and handles combine: a depth or
// stencil handle has an effect only if the matching attachment is there, and a stencil face is
// switched on only if its own compare function is not kFuncDisabled.
TEST(MetalStateTables, DepthStencilFactory)
{
    DeviceDepthState depthWrites {{1, kFuncLess}};
    DeviceStencilState stencil {};
    stencil.sourceState.stencilFuncFront = kFuncDisabled;
    stencil.sourceState.stencilFuncBack = kFuncEqual;
    stencil.sourceState.stencilPassOpBack = kStencilOpReplace;
    stencil.sourceState.readMask = 0x0f;
    // The first three fields go into the key; the last four are the expected depth test, depth
    // write, front face and back face switches.
    struct Row { bool hasDepth, hasStencil; const DeviceStencilState* stencil; bool test, write, front, back; };
    const Row rows[] = {
        {true, true, &stencil, true, true, false, true},     // front compare 0 sets no front face
        {false, false, &stencil, false, false, false, false}, // no depth attachment: writes off
        {true, false, &stencil, true, true, false, false},    // a stencil handle, no stencil attachment
        {true, true, nullptr, true, true, false, false},
    };
    for (const Row& r : rows)
    {
        DepthStencilStateMetal* s = CreateMetalDepthStencilState(MakeDepthStencilKey(&depthWrites, r.stencil, false, r.hasDepth, r.hasStencil));
        EXPECT_EQ(s->depthTest == VK_TRUE, r.test);
        EXPECT_EQ(s->depthWrite == VK_TRUE, r.write);
        // The compare function is translated even in the row without a depth attachment, where the
        // test itself is off, so kFuncLess gives GREATER in all four rows.
        EXPECT_EQ(s->depthCompare, VK_COMPARE_OP_GREATER);
        EXPECT_EQ(s->frontStencil, r.front);
        EXPECT_EQ(s->backStencil, r.back);
        if (r.back)
        {
            EXPECT_EQ(s->back.compareOp, VK_COMPARE_OP_EQUAL);
            EXPECT_EQ(s->back.passOp, VK_STENCIL_OP_REPLACE);
            EXPECT_EQ(s->back.compareMask, 0x0fu);
        }
        // The factory hands a new record to its caller, who has to delete it.
        delete s;
    }
    // The key is zero-filled: equal facts give equal bytes.
    const DepthStencilKey a = MakeDepthStencilKey(&depthWrites, nullptr, true, true, false);
    const DepthStencilKey b = MakeDepthStencilKey(&depthWrites, nullptr, true, true, false);
    // memcmp also sees padding bytes, so this holds only while the key is cleared before its
    // fields are filled in.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
}

// Handles stand for descriptions: equal descriptions must give the same pointer, and a difference
// in one field must give another. That lets the setters recognise an unchanged state by its
// handle.
TEST_F(MetalStateTest, EqualDescriptionsGiveOneHandleAndTheCacheGrows)
{
    GfxDepthState d;
    DeviceDepthState* first = device->CreateDepthState(d);
    EXPECT_EQ(device->CreateDepthState(d), first);
    d.depthFunc = kFuncGreater;
    EXPECT_NE(device->CreateDepthState(d), first);
    GfxRasterState r;
    EXPECT_EQ(device->CreateRasterState(r), device->CreateRasterState(r));
    GfxStencilState s;
    DeviceStencilState* stencil = device->CreateStencilState(s);
    s.writeMask = 1;
    EXPECT_NE(device->CreateStencilState(s), stencil);
    // Marker-valued bytes (never a real description) still get a stable handle.
    GfxDepthState marker;
    marker.depthWrite = 0xFE;
    marker.depthFunc = 0xFE;
    DeviceDepthState* m = device->CreateDepthState(marker);
    EXPECT_EQ(device->CreateDepthState(marker), m);
    EXPECT_EQ(std::memcmp(&m->sourceState, &marker, sizeof(marker)), 0);

    std::vector<DeviceBlendState*> blends;
    // Seventeen descriptions that differ in one byte. The sixteenth (i == 15) still fits in 32
    // buckets, and the seventeenth makes the table double to 64.
    for (int i = 0; i < 17; ++i)
    {
        GfxBlendState b;
        b.renderTarget[0].srcBlend = uint8_t(i);
        blends.push_back(device->CreateBlendState(b));
        if (i == 15)
        {
            EXPECT_EQ(device->GetStateCache().blend.BucketCount(), 32u);
        }
    }
    EXPECT_EQ(device->GetStateCache().blend.BucketCount(), 64u);
    // Growing must not move or replace the handles, since callers keep the pointers. Every
    // description is looked up again and has to give the pointer it gave before the growth.
    for (int i = 0; i < 17; ++i)
    {
        GfxBlendState b;
        b.renderTarget[0].srcBlend = uint8_t(i);
        EXPECT_EQ(device->CreateBlendState(b), blends[i]);
        EXPECT_EQ(blends[i]->sourceState.renderTarget[0].srcBlend, i);
    }
}

// Follows the two dirty flags through the setters. Setting a value that is already current must
// leave them clear, apart from the global bias, and an apply clears them.
TEST_F(MetalStateTest, SetOperationsMarkOnlyChangesDirty)
{
    Target(true);
    const VkCommandBuffer cmd = Cmd();
    DeviceRasterState* raster = device->CreateRasterState(GfxRasterState());
    DeviceDepthState* depth = device->CreateDepthState(GfxDepthState());
    DeviceStencilState* stencil = device->CreateStencilState(GfxStencilState());
    device->SetRasterState(raster);
    device->SetDepthState(depth);
    device->SetStencilState(stencil, 3);
    // The first apply takes in everything set so far and leaves both flags clear, the starting
    // point for the checks below.
    device->ApplyDepthStencilAndRasterState(cmd);
    EXPECT_FALSE(device->IsRasterDirty());
    EXPECT_FALSE(device->IsDepthStencilDirty());

    device->SetRasterState(raster);
    device->SetDepthState(depth);
    // false and -1 (no forced cull mode) are the values a new device starts with, so these two
    // calls change nothing.
    device->SetInvertCulling(false);
    device->SetForceCullMode(-1);
    EXPECT_FALSE(device->IsRasterDirty());
    EXPECT_FALSE(device->IsDepthStencilDirty());

    device->SetStencilState(stencil, 4);  // same handle, new reference
    EXPECT_TRUE(device->IsDepthStencilDirty());
    // Only the stencil reference changed, so the depth-stencil part is applied again, with its
    // state object because the target has depth, and the raster part is left out.
    GfxDeviceMetal::AppliedState applied = device->ApplyDepthStencilAndRasterState(cmd);
    EXPECT_TRUE(applied.depthStencil);
    EXPECT_TRUE(applied.depthStencilStateSet);
    EXPECT_EQ(applied.stencilRef, 4);
    EXPECT_FALSE(applied.raster);

    float bias = 0, slope = 0;
    device->GetGlobalDepthBias(bias, slope);
    device->SetGlobalDepthBias(bias, slope);  // equal values still re-apply
    EXPECT_TRUE(device->IsRasterDirty());
    // The projection flip is part of the depth-stencil key as well as of the winding, so it has to
    // dirty the depth-stencil side too.
    device->SetInvertProjectionMatrix(true);
    EXPECT_TRUE(device->IsDepthStencilDirty());
    applied = device->ApplyDepthStencilAndRasterState(cmd);
    EXPECT_TRUE(applied.raster);
    EXPECT_EQ(applied.rasterValues.frontFace, VK_FRONT_FACE_COUNTER_CLOCKWISE);
    EXPECT_EQ(applied.key.projectionFlipped, 1);
    // With the projection still flipped this is the second flag set, so the two cancel and the
    // winding returns to clockwise.
    device->SetInvertCulling(true);
    applied = device->ApplyDepthStencilAndRasterState(cmd);
    EXPECT_EQ(applied.rasterValues.frontFace, VK_FRONT_FACE_CLOCKWISE);
    device->SetInvertProjectionMatrix(false);
    device->SetInvertCulling(false);

    device->SetWireframe(true);
    EXPECT_TRUE(device->GetWireframe());
    EXPECT_TRUE(device->IsRasterDirty());
    device->InvalidateState();
    EXPECT_TRUE(device->IsRasterDirty());
    EXPECT_TRUE(device->IsDepthStencilDirty());
    // The reference goes from 4 back to -1, so setting 4 again differs from the stored value and
    // is not skipped.
    EXPECT_EQ(device->GetStencilRef(), -1);
}

TEST_F(MetalStateTest, WindingCullAndBiasFollowTheThreeFlags)
{
    Target(true);
    const VkCommandBuffer cmd = Cmd();
    GfxRasterState r;
    r.cullMode = kCullBack;
    device->SetRasterState(device->CreateRasterState(r));
    // Counter-clockwise when (front-face flag XOR projection flipped) differs from culling
    // flipped. Each row changes one flag from the one before (the first from all clear).
    struct Row { bool mirrored, projection, culling; VkFrontFace face; };
    // Since one flag changes per row, the expected winding alternates from row to row, and a
    // setter that failed to mark the raster state dirty would be caught in its own row.
    const Row rows[] = {
        {true, false, false, VK_FRONT_FACE_COUNTER_CLOCKWISE}, {true, true, false, VK_FRONT_FACE_CLOCKWISE},
        {false, true, false, VK_FRONT_FACE_COUNTER_CLOCKWISE}, {false, true, true, VK_FRONT_FACE_CLOCKWISE},
        {true, true, true, VK_FRONT_FACE_COUNTER_CLOCKWISE}, {true, false, true, VK_FRONT_FACE_CLOCKWISE},
        {false, false, true, VK_FRONT_FACE_COUNTER_CLOCKWISE}, {false, false, false, VK_FRONT_FACE_CLOCKWISE},
    };
    for (const Row& row : rows)
    {
        // Clears the dirty flags left by the previous row, so that applied.raster below can only
        // come from this row's setters.
        device->ApplyDepthStencilAndRasterState(cmd);
        device->SetMirroredFaces(row.mirrored);
        device->SetInvertProjectionMatrix(row.projection);
        device->SetInvertCulling(row.culling);
        const GfxDeviceMetal::AppliedState applied = device->ApplyDepthStencilAndRasterState(cmd);
        ASSERT_TRUE(applied.raster) << row.mirrored << row.projection << row.culling;
        EXPECT_EQ(applied.rasterValues.frontFace, row.face) << row.mirrored << row.projection << row.culling;
        // The key must carry the current projection flag even in rows where a different flag
        // changed, such as the fourth, where only culling does.
        EXPECT_EQ(applied.key.projectionFlipped, row.projection ? 1 : 0);
    }
    device->SetMirroredFaces(false);  // unchanged: nothing to re-apply
    EXPECT_FALSE(device->IsRasterDirty());

    device->SetForceCullMode(kCullOff);
    EXPECT_EQ(device->ApplyDepthStencilAndRasterState(cmd).rasterValues.cull, VkCullModeFlags(VK_CULL_MODE_NONE));
    // Taking the forced mode away brings back the handle's own cull mode, with no need to set the
    // raster state again.
    device->SetForceCullMode(-1);
    EXPECT_EQ(device->ApplyDepthStencilAndRasterState(cmd).rasterValues.cull, TranslateCullModeMetal(kCullBack));

    device->SetGlobalDepthBias(2.0f, 3.0f);
    const GfxDeviceMetal::AppliedState biased = device->ApplyDepthStencilAndRasterState(cmd);
    // The handle adds no bias of its own here, so the result is just the global pair negated.
    EXPECT_FLOAT_EQ(biased.rasterValues.depthBias, -2.0f);
    EXPECT_FLOAT_EQ(biased.rasterValues.slopeBias, -3.0f);
    device->SetWireframe(true);
    // The fill mode follows SetWireframe at once, without an apply in between: 1 for wireframe, 0
    // for solid.
    EXPECT_EQ(device->GetFillMode(), 1);
    device->SetWireframe(false);
    EXPECT_EQ(device->GetFillMode(), 0);
    device->SetGlobalDepthBias(0.0f, 0.0f);
    device->SetMirroredFaces(false);
    device->SetInvertProjectionMatrix(false);
}

// With no depth attachment the depth-stencil step still runs and clears its work, but it sets just
// the stencil reference and no state object.
TEST_F(MetalStateTest, WithoutADepthAttachmentOnlyTheReferenceIsSet)
{
    Target(false);
    GfxDepthState d;
    // Asks for depth writes on purpose; the record found for the key below must have them off all
    // the same.
    d.depthWrite = 1;
    device->SetDepthState(device->CreateDepthState(d));
    device->SetStencilState(device->CreateStencilState(GfxStencilState()), 9);
    const GfxDeviceMetal::AppliedState applied = device->ApplyDepthStencilAndRasterState(Cmd());
    EXPECT_TRUE(applied.depthStencil);
    EXPECT_FALSE(applied.depthStencilStateSet);
    EXPECT_EQ(applied.stencilRef, 9);
    EXPECT_EQ(applied.key.hasDepth, 0);
    EXPECT_FALSE(device->FindOrCreateDepthStencilState(applied.key)->depthWrite);
    // No raster handle set yet: raster state waits.
    EXPECT_FALSE(applied.raster);
    // The same facts find the same record.
    const size_t count = device->GetDepthStencilStateCount();
    EXPECT_EQ(device->FindOrCreateDepthStencilState(applied.key), device->FindOrCreateDepthStencilState(applied.key));
    EXPECT_EQ(device->GetDepthStencilStateCount(), count);
}

TEST_F(MetalStateTest, ViewportAndScissorFollowTheTargets)
{
    Target(false);
    // Binding a target resets the viewport to the whole surface.
    EXPECT_EQ(device->GetViewport(), RectInt(0, 0, 16, 8));
    device->SetViewport(RectInt(1, 2, 3, 4));
    EXPECT_EQ(device->GetViewport(), RectInt(1, 2, 3, 4));
    device->SetScissorRect(RectInt(2, 2, 4, 4));
    EXPECT_TRUE(device->IsScissorEnabled());
    device->DisableScissor();
    EXPECT_FALSE(device->IsScissorEnabled());
    // Once disabled, the scissor reads as the whole target and not as the last rectangle set, so a
    // caller that wants {2, 2, 4, 4} back has to save it first.
    EXPECT_EQ(device->GetScissorRect(), RectInt(0, 0, 16, 8));
}

TEST_F(MetalStateTest, VertexDeclarationsAreSharedAndKnowTheirStreams)
{
    VertexChannelsInfo a {};
    // The fields are stream, byte offset, format and component count. The normal starts at 12
    // because the position before it takes three 4-byte floats.
    a.channels[kShaderChannelVertex] = {0, 0, VertexFormat::Float32, 3};
    a.channels[kShaderChannelNormal] = {0, 12, VertexFormat::Float32, 3};
    VertexDeclaration* first = device->GetVertexDeclaration(a);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(device->GetVertexDeclaration(a), first);
    // streamMask has one bit per stream in use, not per channel: both channels read stream 0, so
    // the mask is 1.
    EXPECT_EQ(first->streamMask, 1u);
    VertexChannelsInfo b = a;
    b.channels[kShaderChannelTexCoord0] = {2, 0, VertexFormat::Float16, 2};
    VertexDeclaration* second = device->GetVertexDeclaration(b);
    EXPECT_NE(second, first);
    // Streams 0 and 2 give 1 + 4 = 5; the unused stream 1 leaves its bit clear.
    EXPECT_EQ(second->streamMask, 5u);
    EXPECT_EQ(static_cast<VertexDeclarationMetal*>(second)->channels, b);
}
