// Services the script pipeline's drawing shares with the renderer: the instancing
// buffer layout, render-state overrides, the per-material batcher test of a node,
// the context's own memory and the pool of shadow drawing states.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/BatchRendering.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Graphics/ScriptableRenderLoop/ScriptableRenderContext.h"
#include "Runtime/Graphics/ScriptableRenderLoop/ScriptableShadowDrawState.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// Four independent tests share no fixture, and most of them run a table of cases through one
// function. The first two map plain data to a result: constant buffers to layout flags and a size,
// and an override mask to copied render state. The third changes one property of a good mesh node
// per row, and the last watches a context's counters and a global pool. This helper builds the
// buffers for the first test, each with one struct of named members at given positions and a fixed
// size of 256.
ConstantBufferParam Buffer(const char* name, std::initializer_list<std::pair<const char*, int32_t>> members)
{
    ConstantBufferParam buffer;
    buffer.name = FastPropertyName::PropertyToID(name);
    buffer.size = 256;
    StructParameter structure;
    for (const auto& m : members)
    {
        StructMember member;
        member.name = FastPropertyName::PropertyToID(m.first);
        member.index = m.second;
        structure.members.push_back(member);
    }
    buffer.structs.push_back(structure);
    return buffer;
}

// Only the address matters: it differs from RenderMeshBatch, which is what makes a node unsuitable
// for the batcher.
void DrawNothing(RenderNodeQueue&, const RenderNodeBatch&, uint32_t) {}
} // namespace

TEST(ScriptableDrawing, InstancingPerDrawLayout)
{
    // The positions are 64 apart, the size of one 4x4 float matrix.
    const ConstantBufferParam matrices =
        Buffer("SedgeInstancing_PerDraw0", {{"sedge_ObjectToWorldArray", 0}, {"sedge_WorldToObjectArray", 64}});
    // The names are the same but the positions are swapped, so a check by name alone would wrongly
    // accept this buffer.
    const ConstantBufferParam moved =
        Buffer("SedgeInstancing_PerDraw0", {{"sedge_ObjectToWorldArray", 64}, {"sedge_WorldToObjectArray", 0}});
    const ConstantBufferParam all = Buffer("SedgeInstancing_PerDraw0", {{"sedge_ObjectToWorldArray", 0},
        {"sedge_WorldToObjectArray", 64}, {"sedge_PreviousMatrixArray", 128}, {"sedge_PreviousMatrixIArray", 192}});
    // The member has the right name and position, but the buffer's own name does not match, so it
    // counts as no instancing buffer at all.
    const ConstantBufferParam other = Buffer("SedgePerDraw", {{"sedge_ObjectToWorldArray", 0}});
    const ConstantBufferParam pair[2] = {matrices, matrices};
    // The low flag bits stand for the matrices in the order listed in the four-member buffer: two
    // matrices give 1 + 2 = 3, four give 1 + 2 + 4 + 8 = 15. The top bit alone marks a layout that
    // cannot be used. It does not fix the size: misplaced members still report 256, while two
    // buffers report 0.
    struct Case
    {
        const char* what;
        const ConstantBufferParam* buffers;
        size_t count;
        uint32_t flags;
        int32_t size;
    } cases[] = {
        {"the two matrices where they belong", &matrices, 1, 3u, 256},
        {"the same members elsewhere", &moved, 1, 0x80000000u, 256},
        {"all four", &all, 1, 15u, 256},
        {"another buffer", &other, 1, 0u, 0},
        {"two buffers in the set", pair, 2, 0x80000000u, 0},
        {"no buffer", nullptr, 0, 0u, 0},
    };
    for (const Case& c : cases)
    {
        // Starting at -1 shows that the function writes the size even when the answer is 0.
        int32_t size = -1;
        EXPECT_EQ(c.flags, GetInstancingPerDrawLayout(c.buffers, c.count, size)) << c.what;
        EXPECT_EQ(c.size, size) << c.what;
    }
}

TEST(ScriptableDrawing, RenderStateOverridesCopyWhatTheMaskNames)
{
    // Each value set here has to differ from what a fresh RenderStateOverrides holds; otherwise a
    // field that was not copied would look as if it had been.
    RenderStateOverrideBlock block;
    block.blend.renderTarget[0].blendOpAlpha = 3;
    block.depth.depthWrite = 0;
    block.raster.depthBias = 7;
    block.stencil.stencilEnable = 1;
    block.stencilReference = 5;
    // There is one row for no bits, one for each bit alone and one for all four, so a group copied
    // under the wrong bit shows up.
    struct Case
    {
        uint32_t mask;
        bool blend, raster, depth, stencil;
    } cases[] = {
        {0, false, false, false, false},
        {kOverrideBlend, true, false, false, false},
        {kOverrideRaster, false, true, false, false},
        {kOverrideDepth, false, false, true, false},
        {kOverrideStencil, false, false, false, true},
        {15, true, true, true, true},
    };
    for (const Case& c : cases)
    {
        block.mask = c.mask;
        RenderStateOverrides out;
        // The reference belongs to the stencil group. Without that bit the function must leave the
        // caller's -1 alone; with it, the value becomes 5.
        int32_t reference = -1;
        ExtractRenderStateOverrides(block, out, reference);
        EXPECT_EQ(c.blend, out.blend.renderTarget[0].blendOpAlpha == 3) << c.mask;
        EXPECT_EQ(c.raster, out.raster.depthBias == 7) << c.mask;
        EXPECT_EQ(c.depth, out.depth.depthWrite == 0) << c.mask;
        EXPECT_EQ(c.stencil, out.stencil.stencilEnable == 1) << c.mask;
        EXPECT_EQ(c.stencil ? 5 : -1, reference) << c.mask;
    }
}

TEST(ScriptableDrawing, NodesTheNewBatcherCanDraw)
{
    gameobject_test::EnsureEngine();
    const std::string program = drawtest::kVertexColorProgram;
    Shader* shader = drawtest::LoadShader("Test/Batchable", program.c_str(), program.size());
    ASSERT_NE(nullptr, shader);
    ShaderImpl& impl = *shader->GetShaderImpl();
    ShaderPropertySheet sheet(kMemTempAlloc);
    // There is one entry per material slot, and only slot 1 has a sheet. The same array therefore
    // leaves slot 0 compatible and rules out slot 1.
    RenderNodePropertySheetEntry perMaterial[2] = {};
    perMaterial[1].sheet = &sheet;

    // This node passes the test as it stands, so a row that fails does so because of its own
    // change.
    RenderNode mesh;
    mesh.rendererFlags = 1;
    mesh.drawBatchCallback = &RenderMeshBatch;
    mesh.materialCount = 2;
    struct Case
    {
        const char* what;
        int32_t code;
        // The lambdas capture nothing, which lets them convert to a plain function pointer. What
        // they need comes in as arguments: first the node-wide sheet, then the per-material array.
        void (*change)(RenderNode&, void*, void*);
        int32_t material;
        bool compatible;
    } cases[] = {
        {"a mesh renderer", 0, [](RenderNode&, void*, void*) {}, 0, true},
        {"an intermediate renderer", 0, [](RenderNode& n, void*, void*) { n.rendererFlags = 12; }, 0, true},
        {"a subshader the batcher cannot draw", kBatcherPropertyAsBuffer, [](RenderNode&, void*, void*) {}, 0, false},
        {"its own property sheet", 0, [](RenderNode& n, void* s, void*) { n.propertySheets = s; }, 0, false},
        {"a per-material sheet for another slot", 0,
            [](RenderNode& n, void*, void* e) { n.propertySheets = e; n.propertySheetInfo = 1; }, 0, true},
        {"a per-material sheet for this slot", 0,
            [](RenderNode& n, void*, void* e) { n.propertySheets = e; n.propertySheetInfo = 1; }, 1, false},
        {"custom probe coefficients", 0, [](RenderNode& n, void*, void*) { n.rendererFlags |= 4u << 15; }, 0, false},
        {"another batch callback", 0, [](RenderNode& n, void*, void*) { n.drawBatchCallback = &DrawNothing; }, 0, false},
        {"a sprite renderer", 0, [](RenderNode& n, void*, void*) { n.rendererFlags = 5; }, 0, false},
        {"instanced groups without instanced matrices", 0, [](RenderNode& n, void*, void*) { n.rendererFlags = 13; },
            0, false},
    };
    for (const Case& c : cases)
    {
        // The code lives in the shared shader, not in the node, so it is written for every row;
        // otherwise the incompatible row would spoil those after it.
        impl.subShaders[0].batcherCompatibilityCode = c.code;
        // Working on a copy keeps one row's change out of the next.
        RenderNode node = mesh;
        c.change(node, &sheet, perMaterial);
        EXPECT_EQ(c.compatible, IsNodeNewBatcherCompatible(node, *shader, 0, c.material)) << c.what;
    }
    // An index past the shader's subshaders must give false instead of reading outside the list.
    EXPECT_FALSE(IsNodeNewBatcherCompatible(mesh, *shader, 3, 0)) << "no such subshader";
    // No fixture cleans up here, so the test destroys the shader it loaded.
    DestroyObjectImmediate(shader);
}

TEST(ScriptableDrawing, ContextMemoryAndPooledShadowStates)
{
    gameobject_test::EnsureEngine();
    {
        gameobject_test::LogCapture log;
        // The inner scope destroys the context, and the memory it handed out, before the pool is
        // looked at.
        ScriptableRenderContext context;
        void* a = context.GetAllocator().Allocate(100);
        // The two requests differ widely in size, so both a small and a large block are tried.
        void* b = context.GetAllocator().Allocate(40000);
        EXPECT_NE(nullptr, a);
        EXPECT_NE(nullptr, b);
        const int32_t expected[9] = {0, 0, 1, 0, 0, 0, 1, 0, 0};
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(expected[i], context.GetCounters()[i]) << i;
    }

    // The pool is global and may already hold states from earlier tests, so later counts are
    // compared with this one.
    const uint32_t before = GetPooledShadowDrawStateCount();
    ScriptableShadowDrawState* first = AcquireShadowDrawState();
    ASSERT_NE(nullptr, first);
    // The state is made dirty on purpose, with one index and 64 filled elements, so the reset
    // check below has something to catch.
    first->casterIndices.push_back(4);
    first->scratch.resize_initialized(64, 1);
    ScriptableShadowDrawState* second = AcquireShadowDrawState();
    // Both are held at once, so the pool must not give out the same state twice.
    EXPECT_NE(first, second);
    ReleaseShadowDrawState(first);
    ReleaseShadowDrawState(second);
    EXPECT_EQ(before + 2, GetPooledShadowDrawStateCount());
    // Whatever comes back out is reset.
    ScriptableShadowDrawState* again = AcquireShadowDrawState();
    // Which of the released states comes back first is left open; if the pool was not empty at the
    // start, it may be an older one.
    EXPECT_TRUE(again == first || again == second || before > 0);
    EXPECT_TRUE(again->casterIndices.empty() && again->scratch.empty() && again->prepareFence.IsEmpty());
    // The state goes back to the pool, as every acquired state must.
    ReleaseShadowDrawState(again);
}
