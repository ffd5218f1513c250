// Instruction filling, depth sorting, batch generation and the batch job chain
// that writes a canvas's geometry into its GPU buffers, on the recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "Modules/UI/BatchGenerator.h"
#include "Modules/UI/Tests/UITestSupport.h"
#include "Modules/UI/UIJobs.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

using namespace UI;
using uitest::MakeElement;
using uitest::MakeQuadMesh;

namespace
{
// The drawable instructions of the elements' first material slots, numbered in order.
// The instructions of every element's material slots, in sequence order.
std::vector<UIInstruction> GatherSlots(const std::vector<UIElementRenderData>& elements)
{
    // An element whose usedSubMeshCount is 0 is still offered once, as slot 0, so the filling
    // decides whether it draws; a nested canvas holds its place in the order without a mesh.
    std::vector<UIInstruction> gathered;
    for (const UIElementRenderData& e : elements)
        for (int32_t m = 0; m < std::max(e.usedSubMeshCount, 1); ++m)
        {
            UIInstruction I;
            // A drawable instruction with a mesh comes back holding a reference to it. Whoever
            // calls this function has to release those references, from the instructions or from
            // the copies made out of them.
            FillRenderInstruction(I, e, m, true);
            if (I.drawable)
            {
                // Numbers count the kept instructions, not the elements: if the second of three
                // one-slot elements is invisible, the third gets 1. The number is therefore also
                // the instruction's position in the returned vector, which the depth tests use as
                // an index.
                I.sequenceIndex = int32_t(gathered.size());
                gathered.push_back(I);
            }
        }
    return gathered;
}

// Runs the fill, sort and batch steps on the calling thread, so that a test can look at the sorted
// instructions between the steps. The jobs hand out only the finished batches and buffers.
struct UIBatching : uitest::UIDeviceTest
{
    // Fills, sorts and batches the elements the way the job chain does, without jobs.
    struct Result
    {
        // Drawing order, with the depth that the sort gave to each instruction.
        std::vector<UIInstruction> sorted;
        // One entry per sorted instruction. Batch has already released the mesh references of
        // these entries, so their mesh pointers are not owned here.
        std::vector<UIGeometryCopy> copies;
    };
    // May be called again with the same data to play a further frame: batches and the used count
    // restart, while the sub-batches and their sheets stay in place. The sheet tests depend on
    // that. The cell size changes the speed of the depth search, not its result.
    Result Batch(CanvasBatchData& data, std::vector<UIElementRenderData>& elements, int32_t cell = 120)
    {
        std::vector<UIInstruction> gathered = GatherSlots(elements);
        Result r;
        // The sort and the batch generator write through plain pointers, so both outputs need
        // their full size beforehand.
        r.sorted.resize(gathered.size());
        SortRenderInstructions(gathered.data(), uint32_t(gathered.size()), r.sorted.data(), cell);
        r.copies.resize(r.sorted.size());
        data.batches.clear();
        // Resetting the count without touching subBatches makes the generator start again at slot
        // 0 and find the sheet that the frame before left there.
        data.usedSubBatchCount = 0;
        BatchGenerator::GenerateBatches(data, r.sorted.data(), r.copies.data(), uint32_t(r.sorted.size()), false);
        // The references taken while filling travel with the mesh pointers into the copies.
        // Releasing them here leaves a mesh with its creator's reference and those of its
        // elements; without this loop the reference counts checked by the tests would be too high.
        for (UIGeometryCopy& c : r.copies)
            if (c.meshData)
                c.meshData->Release();
        return r;
    }
};
}  // namespace

// Each case changes one fresh element and fills its slot 0. Beyond the drawable flag, the
// reference counts at the end prove that a rejected instruction gives back, or never takes, its
// mesh reference.
TEST_F(UIBatching, FillingDropsInvisibleElementsAndKeepsNestedSlots)
{
    // Four meshes differ in their vertex alphas alone: opaque bytes, bytes of 0, float alphas of
    // 0, and a float alpha of 0.01, which is small but must still count as visible.
    SharedMeshData* opaque = MakeQuadMesh();
    SharedMeshData* clearBytes = MakeQuadMesh(1, 0);
    SharedMeshData* clearFloats = MakeQuadMesh(1, 255, true, 0.0f);
    SharedMeshData* faintFloats = MakeQuadMesh(1, 255, true, 0.01f);
    struct Case
    {
        const char* name;
        SharedMeshData* mesh;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(UIElementRenderData&);
        // Decides what a collapsed rectangle means: zero width drops an element in screen space,
        // yet the same element stays drawable in world space.
        bool screenSpace;
        bool drawable;
    } const cases[] = {
        {"plain", opaque, [](UIElementRenderData&) {}, true, true},
        {"colour alpha 0", opaque, [](UIElementRenderData& e) { e.color.w = 0; }, true, false},
        {"group alpha 0", opaque, [](UIElementRenderData& e) { e.inheritedAlpha = 0; }, true, false},
        {"culled", opaque, [](UIElementRenderData& e) { e.cull = 1; }, true, false},
        {"no mesh", nullptr, [](UIElementRenderData&) {}, true, false},
        {"transparent bytes, culling transparent", clearBytes, [](UIElementRenderData& e) { e.cullTransparentMesh = 1; }, true, false},
        {"transparent bytes, not culling", clearBytes, [](UIElementRenderData&) {}, true, true},
        {"float alphas 0", clearFloats, [](UIElementRenderData& e) { e.cullTransparentMesh = 1; }, true, false},
        {"one float alpha 0.01", faintFloats, [](UIElementRenderData& e) { e.cullTransparentMesh = 1; }, true, true},
        {"zero width, screen space", opaque, [](UIElementRenderData& e) { e.matrix.Get(0, 0) = 0; e.UpdateCanvasBounds(); }, true, false},
        {"zero height, screen space", opaque, [](UIElementRenderData& e) { e.matrix.Get(1, 1) = 0; e.UpdateCanvasBounds(); }, true, false},
        {"zero width, world space", opaque, [](UIElementRenderData& e) { e.matrix.Get(0, 0) = 0; e.UpdateCanvasBounds(); }, false, true},
        {"material gone", opaque, [](UIElementRenderData& e) { e.materials[0] = 987654; }, true, false},
        {"slot past the material count", opaque, [](UIElementRenderData& e) { e.usedSubMeshCount = 0; }, true, false},
        {"nested canvas slot", nullptr, [](UIElementRenderData& e) { e.nestedCanvas = 1; e.cull = 1; }, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that no change leaks into the next one. Cases that alter
        // the matrix also call UpdateCanvasBounds, since the bounds are not derived again by
        // themselves.
        UIElementRenderData e = MakeElement(c.mesh, Mat(0), 10, 10, 50, 20);
        c.change(e);
        UIInstruction I;
        FillRenderInstruction(I, e, 0, c.screenSpace);
        EXPECT_EQ(bool(I.drawable), c.drawable);
        // A nested canvas slot is drawable but brings no mesh, so reading or releasing its mesh
        // data here would go through a null pointer.
        if (I.drawable && !I.nestedCanvas)
        {
            EXPECT_EQ(I.material, Mat(0));
            EXPECT_EQ(I.subMesh.vertexCount, 4u);
            // Gives back the reference taken by the filling; the element's own reference is
            // released separately below.
            I.meshData->Release();
        }
        // The std::string makes this a comparison of characters; two const char pointers would be
        // compared by address.
        if (c.name == std::string("nested canvas slot"))
        {
            // The slot is a placeholder in the drawing order: it has no vertices, no indices and
            // no material.
            EXPECT_EQ(I.subMesh.vertexCount + I.subMesh.indexCount + uint32_t(I.material), 0u);
        }
        if (e.meshData)
            e.meshData->Release();
    }
    for (SharedMeshData* m : {opaque, clearBytes, clearFloats, faintFloats})
    {
        // One reference is left, the one from creating the mesh. A higher count would mean that
        // some case above kept an instruction's reference.
        EXPECT_EQ(m->GetRefCount(), 1) << "instructions keep no stray references";
        m->Release();
    }
}

// Compares a base instruction with a copy that differs in a chosen way. Two cases change two
// fields at once to pin down the priority: a plane change is reported ahead of a material change,
// and a material change ahead of a texture change.
TEST(UIBatchBreak, ReasonsInOrder)
{
    UIInstruction a;
    // Coplanar and clipped, so that the later reasons can be reached: a difference in clip
    // rectangles matters here because clipping is on in both instructions.
    a.coplanar = 1;
    a.material = 5;
    a.mainTexture = 7;
    a.rectClipping = 1;
    a.clipRect = Vector4f(0, 0, 100, 50);
    struct Case
    {
        const char* name;
        void (*change)(UIInstruction&);
        int32_t reason;
    } const cases[] = {
        {"same", [](UIInstruction&) {}, 0},
        {"not coplanar", [](UIInstruction& b) { b.coplanar = 0; b.material = 9; }, kBreakNotCoplanar},
        {"nested canvas", [](UIInstruction& b) { b.nestedCanvas = 1; }, kBreakNestedCanvas},
        {"material", [](UIInstruction& b) { b.material = 6; b.mainTexture = 8; }, kBreakMaterial},
        {"clipping", [](UIInstruction& b) { b.rectClipping = 0; }, kBreakClipping},
        {"texture", [](UIInstruction& b) { b.mainTexture = 8; }, kBreakTexture},
        {"alpha only", [](UIInstruction& b) { b.alphaOnlyTexture = 1; }, kBreakAlphaOnly},
        {"clip rectangle", [](UIInstruction& b) { b.clipRect.x = 0.001f; }, kBreakClipRect},
        {"clip rectangle within 1e-6", [](UIInstruction& b) { b.clipRect.z = 100.0000005f; }, 0},
    };
    // An instruction compared with itself gives 0, the value that means both may share a draw.
    EXPECT_EQ(BatchBreakReason(a, a), 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starting from a copy keeps the remaining fields equal, so the reason can come only from
        // what the case changes.
        UIInstruction b = a;
        c.change(b);
        EXPECT_EQ(BatchBreakReason(a, b), c.reason);
    }
}

// Depth and draw count are separate results. Two rectangles with different textures that merely
// touch share depth 0 but need two sub-batches, while the three depths of the out-of-plane case
// still merge into one sub-batch because material and texture stay the same.
TEST_F(UIBatching, DepthOrderFollowsOverlapAndMergesWhatItCan)
{
    SharedMeshData* mesh = MakeQuadMesh();
    struct Element
    {
        float x, y, w, h;
        uint32_t texture;
        // False gives the element a thickness in z, which takes it off the canvas plane.
        bool flat;
    };
    struct Case
    {
        const char* name;
        std::vector<Element> elements;
        std::vector<int32_t> depths;       // by gather position
        std::vector<int32_t> drawOrder;    // gather positions in drawing order
        // Expected draws after merging neighbours in drawing order. In the interleaved case the
        // textures 1, 2, 1, 2 all lie at depth 0 and sort to 1, 1, 2, 2, so four elements take two
        // draws.
        int32_t subBatches;
    } const cases[] = {
        {"overlapping, same texture: one depth, one draw", {{0, 0, 50, 50, 1, true}, {25, 25, 50, 50, 1, true}}, {0, 0}, {0, 1}, 1},
        {"overlapping, other texture: drawn after", {{0, 0, 50, 50, 1, true}, {25, 25, 50, 50, 2, true}}, {0, 1}, {0, 1}, 2},
        {"sharing an edge does not overlap", {{0, 0, 50, 50, 1, true}, {50, 0, 50, 50, 2, true}}, {0, 0}, {0, 1}, 2},
        {"apart, interleaved textures regroup",
            {{0, 0, 10, 10, 1, true}, {20, 0, 10, 10, 2, true}, {40, 0, 10, 10, 1, true}, {60, 0, 10, 10, 2, true}},
            {0, 0, 0, 0}, {0, 2, 1, 3}, 2},
        {"out of plane lifts what follows",
            {{0, 0, 10, 10, 1, true}, {200, 200, 10, 10, 1, false}, {400, 0, 10, 10, 1, true}}, {0, 1, 2}, {0, 1, 2}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<UIElementRenderData> elements;
        for (const Element& el : c.elements)
        {
            elements.push_back(MakeElement(mesh, Mat(0), el.x, el.y, el.w, el.h, el.texture));
            if (!el.flat)
            {
                // The bounds now span z from the plane up to 1. UpdateCanvasBounds has to follow,
                // otherwise the change would stay in the local bounds and the element would still
                // pass as flat.
                elements.back().localBounds.m_Max.z = 1;
                elements.back().UpdateCanvasBounds();
            }
        }
        CanvasBatchData data;
        const Result r = Batch(data, elements);
        // Stops the case on a mismatch, because the loop below indexes drawOrder with positions
        // from the sorted list.
        ASSERT_EQ(r.sorted.size(), c.drawOrder.size());
        for (size_t i = 0; i < r.sorted.size(); ++i)
        {
            EXPECT_EQ(r.sorted[i].sequenceIndex, c.drawOrder[i]) << "draw position " << i;
            // Depths are listed by gather position, so the lookup goes through the sequence index
            // and not through the draw position.
            EXPECT_EQ(r.sorted[i].depth, c.depths[r.sorted[i].sequenceIndex]) << "element " << r.sorted[i].sequenceIndex;
        }
        ASSERT_EQ(data.batches.size(), 1u);
        EXPECT_EQ(data.batches[0].subBatchCount, c.subBatches);
        EXPECT_EQ(data.usedSubBatchCount, c.subBatches);
        uitest::ReleaseElements(elements);
    }
    mesh->Release();
}

// Checks the sorted list twice: neighbours must never step down in the key, and where the sequence
// numbers are unique the result must equal an ordinary sort by that key, record for record.
TEST(UIDepthSort, OrderIsDepthMaterialTextureThenSequenceForAnyKeys)
{
    // Random rectangles (many overlapping), materials of either sign and textures
    // past one byte; half the runs number their instructions out of order. The
    // last runs keep to a few small materials and textures, as most canvases do.
    std::mt19937 random(7);
    // Runs 0 to 7 use the wide ranges of keys and runs 8 to 11 the narrow ones. Even runs number
    // the instructions in order, odd runs at random.
    for (int run = 0; run < 12; ++run)
    {
        SCOPED_TRACE(run);
        const uint32_t count = 300;
        std::vector<UIInstruction> instructions(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            UIInstruction& I = instructions[i];
            const float x = float(random() % 400), y = float(random() % 400), w = float(1 + random() % 60);
            I.bounds.m_Min = Vector3f(x, y, 0);
            I.bounds.m_Max = Vector3f(x + w, y + w, 0);
            // The upper corner is stored negated so that an overlap can be tested as rectA less
            // than rectB in all four lanes. For x from 0 to 50 against 50 to 100 the third lane
            // compares -50 with -50 and fails, so rectangles that share an edge stay apart. Both
            // vectors must agree with bounds.
            I.rectA = Vector4f(x, y, -(x + w), -(y + w));
            I.rectB = Vector4f(x + w, y + w, -x, -y);
            I.coplanar = random() % 16 != 0;
            const bool few = run >= 8;
            // The wide range gives -1, 0 or 1, so negative materials must sort below 0 and not
            // behind the positive ones as they would if read as unsigned.
            I.material = few ? int32_t(random() % 2) : int32_t(random() % 3) - 1;
            // The wide range gives 0, 300 or 600. The low bytes of 300 and 600 are 44 and 88, so
            // an order taken from one byte alone would not be enough in general.
            I.mainTexture = few ? 1 + uint32_t(random() % 4) : uint32_t(random() % 3) * 300;
            // Random numbers run from -500 to 499 and may repeat among the 300 instructions, which
            // is why odd runs leave out the exact comparison below.
            I.sequenceIndex = run % 2 == 0 ? int32_t(i) : int32_t(random() % 1000) - 500;
            I.drawable = 1;
        }
        std::vector<UIInstruction> sorted(count);
        SortRenderInstructions(instructions.data(), count, sorted.data(), 120);
        // Tuples compare from left to right, so a later field counts only when those before it are
        // equal.
        auto key = [](const UIInstruction& I) { return std::make_tuple(I.depth, I.material, I.mainTexture, I.sequenceIndex); };
        for (uint32_t i = 1; i < count; ++i)
            EXPECT_LE(key(sorted[i - 1]), key(sorted[i])) << "draw position " << i;
        if (run % 2 != 0)
            continue;  // equal sequence numbers leave ties in any order
        // Copied after the sort on purpose: SortRenderInstructions also writes the depths into its
        // input, and the key needs them.
        std::vector<UIInstruction> byKey = instructions;
        // std::sort does not keep the order of ties, but with unique sequence numbers there are
        // none, so exactly one order is right.
        std::sort(byKey.begin(), byKey.end(), [&](const UIInstruction& a, const UIInstruction& b) { return key(a) < key(b); });
        for (uint32_t i = 0; i < count; ++i)
        {
            EXPECT_EQ(key(byKey[i]), key(sorted[i])) << "draw position " << i;
            // The position is not part of the key. Comparing it shows that whole instructions were
            // moved and that keys were not paired with another instruction's data.
            EXPECT_EQ(byKey[i].bounds.m_Min.x, sorted[i].bounds.m_Min.x) << "draw position " << i;
        }
    }
}

// The grid only narrows the search: whatever the cell size, every depth is the one
// found by comparing each instruction with every earlier one. The last run is a
// pile of 1,500 with lines of no width among them.
TEST(UIDepthSort, DepthsMatchAComparisonWithEveryEarlierInstruction)
{
    // A fixed seed repeats the same rectangles in each test run, so a reported cell, run and
    // instruction can be reproduced.
    std::mt19937 random(11);
    // From cells far smaller than a rectangle to one cell that holds the whole area, since
    // coordinates stay below 240.
    for (const int32_t cell : {1, 7, 50, 120, 5000})
    {
        for (int run = 0; run < 5; ++run)
        {
            SCOPED_TRACE(::testing::Message() << "cell " << cell << ", run " << run);
            // The last run packs its origins into 0 to 19.5 units, so an instruction overlaps very
            // many earlier ones and depths grow large.
            const bool pile = run == 4;
            const uint32_t count = pile ? 1500 : 260;
            std::vector<UIInstruction> instructions(count);
            for (uint32_t i = 0; i < count; ++i)
            {
                UIInstruction& I = instructions[i];
                // Places on whole and half units, so edges meet on cell borders.
                const uint32_t reach = pile ? 40 : 400;
                const float x = float(random() % reach) * 0.5f, y = float(random() % reach) * 0.5f;
                float w = float(1 + random() % 80) * 0.5f, h = float(1 + random() % 80) * 0.5f;
                // Multiples of 14 lose their width and the other multiples of 7 their height: 0
                // and 14 become vertical lines, 7 and 21 horizontal ones. A line can still overlap
                // a rectangle that it runs through.
                if (pile && i % 7 == 0)
                    (i % 14 == 0 ? w : h) = 0;
                I.bounds = MinMaxAABB(Vector3f(x, y, 0), Vector3f(x + w, y + h, 0));
                I.rectA = Vector4f(x, y, -(x + w), -(y + h));
                I.rectB = Vector4f(x + w, y + h, -x, -y);
                I.coplanar = random() % 40 != 0;
                I.material = int32_t(random() % 2);
                I.mainTexture = uint32_t(random() % 3);
                // Clipping and the clip rectangle vary as well, so that batch breaks have causes
                // besides material and texture.
                I.rectClipping = random() % 4 == 0;
                I.clipRect = Vector4f(float(random() % 2), 0, 100, 100);
                I.alphaOnlyTexture = random() % 8 == 0;
                I.sequenceIndex = int32_t(i);
                I.drawable = 1;
            }
            // Reference depths from a plain quadratic search. It handles one stretch of coplanar
            // instructions at a time; an instruction off the plane closes the stretch, and the
            // next stretch starts above everything placed so far.
            std::vector<int32_t> expected(count);
            // base is the lowest depth of the current stretch; maxDepth is the highest depth given
            // out so far.
            int32_t base = 0, maxDepth = 0;
            uint32_t runStart = 0;
            bool afterRun = false;
            for (uint32_t i = 0; i < count; ++i)
            {
                const UIInstruction& I = instructions[i];
                if (!I.coplanar)
                {
                    // Off the plane, rectangles say nothing about what covers what, so the
                    // instruction gets a depth of its own above all earlier ones.
                    expected[i] = ++maxDepth;
                    afterRun = true;
                    continue;
                }
                if (afterRun)
                {
                    // With depths 0 and then 1 for an element off the plane, the next flat one
                    // starts at 2, the 0, 1, 2 of the out-of-plane case. Moving runStart along
                    // with base keeps the local depths below from going negative.
                    base = maxDepth + 1;
                    runStart = i;
                    afterRun = false;
                }
                // Stays at -1 when nothing earlier in the stretch is overlapped.
                int32_t top = -1;
                bool breaks = false;
                for (uint32_t j = runStart; j < i; ++j)
                {
                    const UIInstruction& E = instructions[j];
                    if (!E.coplanar || !RectsOverlap(I.rectA, E.rectB))
                        continue;
                    const int32_t local = expected[j] - base;
                    // A higher level makes the breaks found on lower levels irrelevant, so the
                    // flag starts again with the new top.
                    if (local > top)
                    {
                        top = local;
                        breaks = false;
                    }
                    // One instruction on the top level that cannot share a draw is enough to push
                    // this one up, even if others there could merge with it.
                    if (local == top && BatchBreakReason(E, I) != 0)
                        breaks = true;
                }
                // With base 3 and overlaps at local depths 0 and 2, the result is 5 if everything
                // overlapped at 2 can share the draw, and 6 if something there cannot. Without an
                // overlap it is 3.
                expected[i] = base + (top < 0 ? 0 : top + (breaks ? 1 : 0));
                maxDepth = std::max(maxDepth, expected[i]);
            }
            std::vector<UIInstruction> sorted(count);
            SortRenderInstructions(instructions.data(), count, sorted.data(), cell);
            // Reads the unsorted input, into which the sort wrote the depths, so the positions
            // match those of the expected list.
            for (uint32_t i = 0; i < count; ++i)
                ASSERT_EQ(instructions[i].depth, expected[i]) << "instruction " << i;
        }
    }
}

// Indices are 16 bits wide and count from the sub-batch's base vertex, which limits what one
// sub-batch can address.
TEST_F(UIBatching, SubBatchesHoldAtMost65535VerticesAndOversizedElementsAreSkipped)
{
    // A quad has four vertices, so 2,500 quads give the 10,000.
    SharedMeshData* tenThousand = MakeQuadMesh(2500);    // 10,000 vertices
    SharedMeshData* oversized = MakeQuadMesh(17000);     // 68,000 vertices
    struct Case
    {
        const char* name;
        std::vector<SharedMeshData*> meshes;
        // Vertices per expected sub-batch. Six meshes make 60,000 and a seventh would make 70,000,
        // so it opens the second sub-batch. A skipped mesh adds nothing and does not separate its
        // neighbours, which is why the middle case has one sub-batch of 20,000.
        std::vector<uint32_t> subBatchVertices;
        bool warns;
    } const cases[] = {
        {"70,000 vertices split where 65535 would be crossed", std::vector<SharedMeshData*>(7, tenThousand), {60000, 10000}, false},
        {"an element over 65535 vertices is skipped", {tenThousand, oversized, tenThousand}, {20000}, true},
        {"only an oversized element: no endless empty sub-batches", {oversized}, {0}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Otherwise a warning from an earlier case would still be found in the check below.
        console.Clear();
        std::vector<UIElementRenderData> elements;
        float x = 0;
        for (SharedMeshData* m : c.meshes)
        {
            elements.push_back(MakeElement(m, Mat(0), x, 0, 10, 10));
            // Steps of 20 for elements 10 wide keep them apart, so all share depth 0 and only the
            // vertex limit can split them.
            x += 20;
        }
        CanvasBatchData data;
        Batch(data, elements);
        ASSERT_EQ(data.usedSubBatchCount, int32_t(c.subBatchVertices.size()));
        uint32_t base = 0;
        for (size_t i = 0; i < c.subBatchVertices.size(); ++i)
        {
            EXPECT_EQ(data.subBatches[i].range.vertexCount, c.subBatchVertices[i]);
            // Sub-batches lie back to back in one vertex buffer: the second one of the first case
            // starts at vertex 60,000.
            EXPECT_EQ(uint32_t(data.subBatches[i].range.baseVertex), base);
            base += c.subBatchVertices[i];
        }
        EXPECT_EQ(console.Contains("more than 65535 vertices"), c.warns);
        uitest::ReleaseElements(elements);
    }
    tenThousand->Release();
    oversized->Release();
}

// Follows one sheet through three frames: created, reused while the sub-batch alone holds it, and
// replaced once someone else holds a reference, since rewriting it would change values that a
// pending draw still reads.
TEST_F(UIBatching, SheetsCarryTheDrawValuesAndSharedSheetsAreReplaced)
{
    SharedMeshData* mesh = MakeQuadMesh();
    std::vector<UIElementRenderData> elements {MakeElement(mesh, Mat(0), 0, 0, 10, 10, 3)};
    elements[0].rectClipping = 1;
    // Given as position and size. The sheet carries the two corners instead, so (10, 20, 100, 50)
    // must arrive as (10, 20, 110, 70).
    elements[0].clipRect = Vector4f(10, 20, 100, 50);
    elements[0].alphaOnlyTexture = 1;
    CanvasBatchData data;
    Batch(data, elements);
    ShaderPropertySheet* first = data.subBatches[0].sheet;
    ASSERT_NE(first, nullptr);
    auto vectorOf = [](ShaderPropertySheet* s, const char* name) {
        return s->GetVector(s->FindPropertyIndex(FastPropertyName(name), kShaderPropVector));
    };
    const Vector4f clip = vectorOf(first, "_ClipRect");
    EXPECT_EQ(clip.x, 10);
    EXPECT_EQ(clip.y, 20);
    EXPECT_EQ(clip.z, 110);
    EXPECT_EQ(clip.w, 70);
    // An alpha-only texture has no colour to sample, so 1 is added; for other textures the value
    // is 0.
    EXPECT_EQ(vectorOf(first, "_TextureSampleAdd").x, 1);
    EXPECT_EQ(first->GetFloat(first->FindPropertyIndex(FastPropertyName("_UseClipRect"), kShaderPropFloat)), 1.0f);

    // Same data and same elements: Batch resets the used count but leaves sub-batch 0 and its
    // sheet in place.
    Batch(data, elements);
    EXPECT_EQ(data.subBatches[0].sheet, first) << "a sheet held only here is reused";
    first->Retain();  // last frame's draw still holds it
    elements[0].rectClipping = 0;
    Batch(data, elements);
    ShaderPropertySheet* second = data.subBatches[0].sheet;
    EXPECT_NE(second, first);
    // The generator dropped its own reference when it replaced the sheet, so the one retained by
    // this test is left.
    EXPECT_EQ(first->GetRefCount(), 1);
    // Without clipping the sheet still gets a rectangle, one without limits, so a shader that
    // always applies the test cuts nothing off.
    EXPECT_EQ(vectorOf(second, "_ClipRect").x, -std::numeric_limits<float>::infinity());
    first->Release();
    uitest::ReleaseElements(elements);
    mesh->Release();
}

// A sheet held only by its sub-batch is kept from frame to frame; whatever it
// was filled from changes, the next frame's values are the ones it carries.
TEST_F(UIBatching, AKeptSheetFollowsTheValuesOfEachFrame)
{
    // One sub-batch is batched again and again while single inputs change. The sheet pointer must
    // stay the same and its values must follow, which would fail if a change were missed when
    // deciding whether to refill the sheet.
    SharedMeshData* mesh = MakeQuadMesh();
    std::vector<UIElementRenderData> elements {MakeElement(mesh, Mat(0), 0, 0, 10, 10, 3)};
    CanvasBatchData data;
    Batch(data, elements);
    ShaderPropertySheet* sheet = data.subBatches[0].sheet;
    ASSERT_NE(sheet, nullptr);
    auto textureOf = [](ShaderPropertySheet* s) {
        return s->GetTextureValue(s->FindPropertyIndex(FastPropertyName("_MainTex"), kShaderPropTexture)).binding.textureID;
    };
    auto vectorOf = [](ShaderPropertySheet* s, const char* name) {
        return s->GetVector(s->FindPropertyIndex(FastPropertyName(name), kShaderPropVector));
    };
    struct Frame
    {
        uint32_t texture;
        uint8_t clipping;
        Vector4f clip;
        uint8_t alphaOnly;
        // Values expected in the sheet: the left edge of the clip rectangle, minus infinity when
        // clipping is off, and the amount added to the sampled texture.
        float clipX, sampleAdd;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The frames build on each other, with mostly one input changed at a time. The last one turns
    // clipping off but leaves the rectangle at 9, so it also shows that the element's rectangle is
    // ignored without clipping.
    const Frame frames[] = {
        {3, 0, Vector4f(0, 0, 0, 0), 0, -inf, 0},  // unchanged
        {4, 0, Vector4f(0, 0, 0, 0), 0, -inf, 0},  // another texture
        {4, 1, Vector4f(5, 6, 7, 8), 0, 5, 0},     // clipping on
        {4, 1, Vector4f(9, 6, 7, 8), 0, 9, 0},     // another clip rectangle
        {4, 1, Vector4f(9, 6, 7, 8), 1, 9, 1},     // alpha-only texture
        {3, 0, Vector4f(9, 6, 7, 8), 0, -inf, 0},  // back to the first values
    };
    for (const Frame& f : frames)
    {
        // These fields do not affect the bounds, so UpdateCanvasBounds is not needed.
        elements[0].mainTexture = f.texture;
        elements[0].rectClipping = f.clipping;
        elements[0].clipRect = f.clip;
        elements[0].alphaOnlyTexture = f.alphaOnly;
        Batch(data, elements);
        // The same sheet must be updated in place. A new one would carry correct values too and
        // hide a missed update.
        ASSERT_EQ(data.subBatches[0].sheet, sheet);
        EXPECT_EQ(textureOf(sheet), f.texture);
        EXPECT_EQ(vectorOf(sheet, "_ClipRect").x, f.clipX) << "texture " << f.texture;
        EXPECT_EQ(vectorOf(sheet, "_TextureSampleAdd").x, f.sampleAdd);
        EXPECT_EQ(sheet->GetFloat(sheet->FindPropertyIndex(FastPropertyName("_UseClipRect"), kShaderPropFloat)),
            float(f.clipping));
    }
    uitest::ReleaseElements(elements);
    mesh->Release();
}

// Samples the different parts of the curve: the linear foot, which ends at 0.04045, the power
// section with its offset at 0.5, the fixed point 1, and a value above 1. There the expected
// 4.5947938 is 2 to the power 2.2, not a continuation of the middle section, which would give
// about 4.95.
TEST(UIGammaToLinear, CurvePieces)
{
    const struct
    {
        float in, out;
    } cases[] = {{0.0f, 0.0f}, {0.04045f, 0.04045f / 12.92f}, {0.5f, 0.21404114f}, {1.0f, 1.0f}, {2.0f, 4.5947938f}};
    for (const auto& c : cases)
        EXPECT_NEAR(GammaToLinearUI(c.in), c.out, 1e-5f) << c.in;
}

namespace
{
// Sends elements through the scheduled jobs and lets tests read back what was written into the
// device's buffers. Tests may change the elements and totals between runs.
struct UIBatchJobs : uitest::UIDeviceTest
{
    std::vector<UIElementRenderData> elements;
    // Handed to the scheduler as the buffer space to fill. They are independent of the elements,
    // so a test can make them too small or zero on purpose.
    uint32_t vertexTotal = 0, indexTotal = 0;
    // Adds a 10 by 10 element that holds its own reference to the mesh; the caller keeps, and
    // later releases, the reference from creating it.
    void Add(SharedMeshData* mesh, float x, float y, uint32_t texture = 1, Vector4f color = Vector4f(1, 1, 1, 1))
    {
        elements.push_back(MakeElement(mesh, Mat(0), x, y, 10, 10, texture));
        elements.back().color = color;
        // Counts the first sub-mesh only. A test that gives an element a second slot has to add
        // that slot's vertices and indices itself.
        vertexTotal += mesh->m_SubMeshes[0].vertexCount;
        indexTotal += mesh->m_SubMeshes[0].indexCount;
    }
    void Run(CanvasBatchData& data, int32_t channels = 0)
    {
        BatchSettings settings;
        settings.additionalChannels = channels;
        ScheduleBatchJobs(data, uint32_t(elements.size()), elements.data(), vertexTotal, indexTotal, settings);
        // Buffers and batches may be read once this returns, because the jobs are finished by
        // then.
        WaitForBatchJobs(data);
    }
    void TearDown() override
    {
        // The elements still hold mesh references after a test has released its own, and these
        // must go before the base class takes the device down.
        uitest::ReleaseElements(elements);
        UIDeviceTest::TearDown();
    }
};
}  // namespace

// Reads single vertices back at computed offsets. With normal and tangent enabled a vertex holds
// the position at byte 0, the normal at 12, the tangent at 24 and the colour at 40.
TEST_F(UIBatchJobs, GeometryIsTransformedTintedAndRebasedIntoTheMappedBuffers)
{
    SharedMeshData* mesh = MakeQuadMesh();
    // Added first but drawn second, because its texture 2 sorts behind texture 1 at the same
    // depth. Its vertices therefore start at number 4.
    Add(mesh, 100, 0, 2, Vector4f(1, 0.5f, 0.25f, 0.5f));
    Add(mesh, 0, 0, 1);
    CanvasBatchData data;
    Run(data, kChannelNormal | kChannelTangent);
    ASSERT_TRUE(data.geometryWritten);
    ASSERT_NE(data.meshBuffers, nullptr);
    EXPECT_EQ(data.channelMask, 0x1F);
    // The plain vertex takes 24 bytes; a normal of three floats and a tangent of four bring it to
    // 52.
    const uint32_t stride = 24 + 12 + 16;
    const uint8_t* v = device->GetBufferData(data.meshBuffers->vertexBuffer);
    const uint8_t* ix = device->GetBufferData(data.meshBuffers->indexBuffer);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(ix, nullptr);
    // Sorted by texture: the element at x 0 (texture 1) comes first.
    float p[3], n[3], t[4];
    // Vertex 2 is the corner opposite the origin of a unit quad, so a scale of 10 puts it at (10,
    // 10).
    std::memcpy(p, v + 2 * stride, 12);
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p[1], 10);
    std::memcpy(n, v + 12, 12);
    EXPECT_EQ(n[2], -1) << "the default normal";
    std::memcpy(t, v + 24, 16);
    EXPECT_EQ(t[0], 10) << "the default tangent through the element's scale, not renormalised";
    EXPECT_EQ(t[3], -1);
    std::memcpy(p, v + 4 * stride, 12);
    EXPECT_EQ(p[0], 100);
    // White vertices take on the tint itself: 0.5 times 255 is 127.5 and rounds to 128, 0.25 gives
    // 63.75 and rounds to 64.
    const uint8_t* tinted = v + 4 * stride + 40;
    EXPECT_EQ(tinted[0], 255);
    EXPECT_EQ(tinted[1], 128);
    EXPECT_EQ(tinted[2], 64);
    EXPECT_EQ(tinted[3], 128);
    uint16_t indices[12];
    std::memcpy(indices, ix, sizeof(indices));
    // Both quads use 0 to 3. The second is reached through its sub-batch's base vertex of 4, so
    // its indices must not be raised by 4 as well.
    const uint16_t expected[12] = {0, 1, 2, 2, 3, 0, 0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(indices[i], expected[i]) << "indices count from each sub-batch's base vertex";
    EXPECT_EQ(data.usedSubBatchCount, 2);
    EXPECT_EQ(data.subBatches[1].range.baseVertex, 4);
    // Six indices of two bytes come before it.
    EXPECT_EQ(data.subBatches[1].range.firstIndexByte, 12u);
    EXPECT_EQ(data.bounds.m_Max.x, 110);
    data.Release();
    // One reference from creating the mesh and one for each of the two elements.
    EXPECT_EQ(mesh->GetRefCount(), 3) << "the geometry job released every instruction's reference";
    mesh->Release();
}

TEST_F(UIBatchJobs, EachVertexColourIsTintedWhetherItRepeatsOrNot)
{
    // A colour repeated, a new one, then the first again: each vertex gets its own colour's tint.
    SharedMeshData* mesh = MakeQuadMesh();
    // A view into the mesh's own vertex data, so the copies below change the mesh itself and must
    // come before the jobs read it.
    const StridedChannel col = mesh->m_VertexData.GetChannelData(kVertexChannelColor);
    const uint8_t colours[4][4] = {{255, 0, 0, 255}, {255, 0, 0, 255}, {0, 128, 255, 64}, {255, 0, 0, 255}};
    for (int v = 0; v < 4; ++v)
        std::memcpy(col.data + v * col.stride, colours[v], 4);
    Add(mesh, 0, 0, 1, Vector4f(0.5f, 1, 0.25f, 1));
    CanvasBatchData data;
    Run(data);
    ASSERT_TRUE(data.geometryWritten);
    const uint8_t* v = device->GetBufferData(data.meshBuffers->vertexBuffer);
    // Each channel is multiplied by its tint and rounded: 255 times 0.5 becomes 128, and in vertex
    // 2 blue goes from 255 to 64 while green and alpha keep 128 and 64. Reusing the previous
    // vertex's result for a new colour would show up in vertex 2 or 3.
    const uint8_t expected[4][4] = {{128, 0, 0, 255}, {128, 0, 0, 255}, {0, 128, 64, 64}, {128, 0, 0, 255}};
    // In the plain 24-byte vertex the colour follows directly after the 12 bytes of position.
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(v[i * 24 + 12 + c], expected[i][c]) << "vertex " << i << ", channel " << c;
    data.Release();
    mesh->Release();
}

// Goes through the three outcomes in turn: fewer vertices keep the buffers, a foreign reference
// forces new ones, and so does a need for more space.
TEST_F(UIBatchJobs, BuffersAreReusedOnlyWhileLargeEnoughAndUnshared)
{
    SharedMeshData* mesh = MakeQuadMesh();
    CanvasBatchData data;
    Add(mesh, 0, 0);
    Add(mesh, 20, 0);
    Run(data);
    UIMeshBuffers* first = data.meshBuffers;
    ASSERT_NE(first, nullptr);

    elements.pop_back();
    // Releases the reference of the element just removed, not the one from creating the mesh, and
    // the totals drop by one quad to match.
    mesh->Release();
    vertexTotal -= 4;
    indexTotal -= 6;
    Run(data);
    EXPECT_EQ(data.meshBuffers, first) << "shrinking keeps the buffers";

    RetainMeshBuffers(first);  // last frame's intermediate renderers hold them
    Run(data);
    EXPECT_NE(data.meshBuffers, first) << "held buffers are not rewritten";
    // Comes after the comparison: as long as this reference is held, the old object exists and a
    // new one cannot turn up at the same address.
    ReleaseMeshBuffers(first);

    const uint64_t smallBytes = data.meshBuffers->vertexBuffer->desc.size;
    for (int i = 0; i < 3; ++i)
        Add(mesh, 40.0f + 20 * i, 0);
    Run(data);
    // The remaining element and three more make four quads of four vertices at 24 bytes, 384 bytes
    // in all.
    EXPECT_EQ(data.meshBuffers->vertexBuffer->desc.size, 4u * 4 * 24) << "growing past the buffers makes new ones";
    EXPECT_GT(data.meshBuffers->vertexBuffer->desc.size, smallBytes);
    EXPECT_TRUE(data.geometryWritten);
    data.Release();
    mesh->Release();
}

// Covers two ways to end up without geometry and then a recovery, to show that a failed frame
// leaves nothing behind that would stop the next one.
TEST_F(UIBatchJobs, EmptyTotalsAndFailedMappingsDrawNothing)
{
    SharedMeshData* mesh = MakeQuadMesh();
    Add(mesh, 0, 0);
    CanvasBatchData data;
    const uint32_t indices = indexTotal;
    indexTotal = 0;
    Run(data);
    EXPECT_TRUE(data.batches.empty());
    // With no indices to write, no geometry job is started and the fence keeps the value that
    // stands for none.
    EXPECT_EQ(data.geometryJobFence, -1);

    indexTotal = indices;
    device->SetFailures(GfxDeviceRecording::kFailBufferMapping);
    console.Clear();
    Run(data);
    EXPECT_FALSE(data.geometryWritten) << "unwritten buffers are never drawn";
    Run(data);
    // Searching from the front and from the back must end at the same place, so two failed runs do
    // not log the message twice.
    EXPECT_EQ(gfxtest::ConsoleText().find("could not be mapped"), gfxtest::ConsoleText().rfind("could not be mapped"))
        << "logged once";
    device->SetFailures(GfxDeviceRecording::kFailNone);
    Run(data);
    EXPECT_TRUE(data.geometryWritten);
    data.Release();
    // One reference from creating the mesh and one of the element: the failed runs gave back what
    // their instructions had taken.
    EXPECT_EQ(mesh->GetRefCount(), 2);
    mesh->Release();
}

// Takes the bytes written without a job queue as the reference and demands the same bytes from
// three workers. How the work is divided must not affect the result, not even where the totals end
// in the middle of the geometry.
TEST_F(UIBatchJobs, ALargeCanvasFilledOnSeveralWorkersWritesWhatOneThreadWrites)
{
    // Two meshes, varied places and tints, more elements than one worker fills
    // alone; with the plain vertex format and with extra channels, and with
    // totals that cover only part of what is drawn.
    SharedMeshData* quad = MakeQuadMesh();
    SharedMeshData* strip = MakeQuadMesh(3, 200);
    std::mt19937 random(3);
    // Every seventh element uses the mesh of three quads, so elements differ in size and the place
    // of each one depends on the sizes of those before it.
    for (int i = 0; i < 3000; ++i)
        Add(i % 7 == 0 ? strip : quad, float(random() % 2000), float(random() % 1000), 1 + uint32_t(random() % 4),
            Vector4f(float(random() % 256) / 255.0f, 0.5f, 1.0f, 0.75f));
    const uint32_t fullVertices = vertexTotal, fullIndices = indexTotal;
    const struct
    {
        int32_t channels;
        uint32_t vertices, indices;
    } cases[] = {{0, fullVertices, fullIndices}, {kChannelNormal | kChannelTangent | kChannelTexCoord1, fullVertices, fullIndices},
        {0, fullVertices / 2, fullIndices / 3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.channels << " " << c.vertices << " " << c.indices);
        const int32_t channels = c.channels;
        // Run passes the fixture's totals on, so the case's totals are set there and the full ones
        // restored after the loop.
        vertexTotal = c.vertices;
        indexTotal = c.indices;
        // Runs one frame and copies its vertices, followed by its indices, out of the buffers. The
        // copy is needed because a later frame may rewrite the same buffers.
        auto written = [&](CanvasBatchData& data) {
            Run(data, channels);
            EXPECT_TRUE(data.geometryWritten);
            const uint8_t* v = device->GetBufferData(data.meshBuffers->vertexBuffer);
            const uint8_t* ix = device->GetBufferData(data.meshBuffers->indexBuffer);
            // Compares no more than the totals cover; bytes past them are not promised to hold
            // anything.
            std::vector<uint8_t> bytes(v, v + size_t(vertexTotal) * VertexStrideForChannels(channels));
            bytes.insert(bytes.end(), ix, ix + size_t(indexTotal) * 2);
            return bytes;
        };
        // The reference is worth something only if it really ran without workers, so a queue left
        // over by another test stops this one.
        ASSERT_EQ(GetJobQueue(), nullptr);
        CanvasBatchData alone;
        const std::vector<uint8_t> one = written(alone);
        CreateJobQueue("Job", "Worker", 3);
        CanvasBatchData shared;
        const std::vector<uint8_t> several = written(shared);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the vectors byte by byte.
        EXPECT_TRUE(one == several);
        // A second frame reuses the buffers and the workers' scratch.
        EXPECT_TRUE(written(shared) == one);
        shared.Release();
        alone.Release();
        DestroyJobQueue();
    }
    vertexTotal = fullVertices;
    indexTotal = fullIndices;
    quad->Release();
    strip->Release();
}

TEST_F(UIBatchJobs, TheChainDrawsTheOrderAndBatchesOfTheInstructionPath)
{
    // A pile, wide panels, several textures and materials, clipped elements and
    // elements off the plane: the chain gathers and places depths in one pass
    // (or gathers runs on workers and places them after), in cells sized from
    // the frame before, and draws what filled instructions sort and batch into.
    // A canvas all on its plane, in bands with gaps between them that one wide
    // panel and a pile reach over, is placed in strips between the gaps from
    // the second frame on. With no clipping and few depths the batches are
    // built per depth, material and texture at once, unless a run of one
    // material and texture needs more than one draw call's vertices. Strips
    // read each key's material from its element's slot: some elements draw a
    // second slot in another material.
    SharedMeshData* quad = MakeQuadMesh();
    // 200 vertices each, so one draw call takes at most 327 of them, 65,400 vertices, and the
    // 2,400 elements need several.
    SharedMeshData* manyQuads = MakeQuadMesh(50);
    struct Case
    {
        const char* name;
        int elementCount;
        int workers;
        // Places elements in vertical bands with empty space between them, and keeps them on the
        // plane.
        bool bands;
        bool clipping = true;
        // One element in this many goes on the pile. A larger number means fewer overlaps and so
        // fewer depths.
        int pileEvery = 3;
        // Points at the local mesh variable, so the table can name a mesh while null still selects
        // the quad.
        SharedMeshData* const* mesh = nullptr;  // the quad when null
        bool oneLook = false;                   // one material and one texture
        bool twoSlots = false;                  // every fourth element draws a second slot in the other material
    } const cases[] = {{"one thread", 600, 0, false}, {"runs gathered on workers", 2400, 3, false},
        {"bands placed in strips on workers", 2400, 3, true},
        {"few depths, no clipping, on workers", 2400, 3, false, false, 60},
        {"few depths, no clipping, bands in strips", 2400, 3, true, false, 60},
        {"one material and texture, runs past one draw call", 2400, 3, false, false, 60, &manyQuads, true},
        {"two slots per element, bands in strips", 2400, 3, true, true, 3, nullptr, false, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The fixture lives through all cases, so the elements and totals of the case before are
        // cleared first.
        uitest::ReleaseElements(elements);
        vertexTotal = indexTotal = 0;
        std::mt19937 random(5);
        for (int i = 0; i < c.elementCount; ++i)
        {
            // Pile origins fall within a square of 40 units starting at (200, 100), which makes
            // most of them overlap.
            const bool pile = i % c.pileEvery == 0;
            float x = pile ? 200.0f + float(random() % 40) : float(random() % 1500);
            const float y = pile ? 100.0f + float(random() % 40) : float(random() % 900);
            float size = i % 50 == 0 ? 600.0f : float(4 + random() % 40);
            if (c.bands)
            {
                // Six bands 250 wide, the last 60 of each empty; the pile reaches
                // over the first gap and one panel over the second or two.
                if (!pile)
                    x = float(i % 6 * 250) + float(random() % 150);
                // Origins use the first 150 units of a band and sizes are capped at 40, so the
                // contents end before 190. Element 7 belongs to the second band and, being 450
                // wide, always crosses the gap that ends at 500 and sometimes the next one too.
                size = i == 7 ? 450.0f : std::min(size, 40.0f);
            }
            // Drawn even when the case uses a single texture, so that the random sequence, and
            // with it the layout, does not depend on that setting. The material below is handled
            // the same way.
            const uint32_t texture = 1 + uint32_t(random() % 3);
            Add(c.mesh ? *c.mesh : quad, x, y, c.oneLook ? 1 : texture);
            UIElementRenderData& e = elements.back();
            // Changes the width alone; the height stays 10.
            e.matrix.Get(0, 0) = size;
            const int material = int(random() % 2);
            e.materials[0] = Mat(c.oneLook ? 0 : material);
            if (c.twoSlots && i % 4 == 0)
            {
                e.usedSubMeshCount = 2;
                // The same geometry once more in the other material. Add counted one slot, so the
                // second one is added to the totals here.
                e.subMeshes[1] = e.subMeshes[0];
                e.materials[1] = Mat(1 - material);
                vertexTotal += e.subMeshes[1].vertexCount;
                indexTotal += e.subMeshes[1].indexCount;
            }
            // The random number is taken before the clipping flag is looked at, so switching
            // clipping off does not shift the numbers that follow.
            e.rectClipping = random() % 5 == 0 && c.clipping;
            e.clipRect = Vector4f(float(random() % 2) * 10, 0, 500, 500);
            if (i % 97 == 0 && !c.bands)
                e.localBounds.m_Max.z = 1;  // leaves the plane: a run of its own
            if (i % 89 == 0)
                e.color.w = 0;  // invisible: no key
            if (c.bands && i % 101 == 0)
                e.localBounds.m_Max.x = 0;  // a line of no width
            // Has to come last, after the matrix and the local bounds have their final values.
            e.UpdateCanvasBounds();
        }
        // The expected result comes from the separate steps: fill, sort and batch one after
        // another on this thread.
        std::vector<UIInstruction> gathered = GatherSlots(elements);
        std::vector<UIInstruction> sorted(gathered.size());
        SortRenderInstructions(gathered.data(), uint32_t(gathered.size()), sorted.data(), 120);
        CanvasBatchData expected;
        std::vector<UIGeometryCopy> copies(sorted.size());
        BatchGenerator::GenerateBatches(expected, sorted.data(), copies.data(), uint32_t(sorted.size()), false);
        // The copies are used below for their matrix, vertex count and drawable flag only, so the
        // mesh references can go now. No element here is a nested canvas, so each instruction has
        // a mesh.
        for (UIInstruction& I : gathered)
            I.meshData->Release();

        if (c.workers > 0)
            CreateJobQueue("Job", "Worker", c.workers);
        CanvasBatchData data;
        // The same data is used for both frames, because the second takes its cell size and its
        // strips from what the first one left there.
        for (int frame = 0; frame < 2; ++frame)
        {
            SCOPED_TRACE(frame == 0 ? "cells from the settings" : "cells from the last frame");
            Run(data);
            ASSERT_TRUE(data.geometryWritten);
            // The loops below index both results with the same number, so a different count ends
            // the test here.
            ASSERT_EQ(data.usedSubBatchCount, expected.usedSubBatchCount);
            ASSERT_EQ(data.batches.size(), expected.batches.size());
            for (int32_t s = 0; s < data.usedSubBatchCount; ++s)
            {
                const DrawBuffersRange& got = data.subBatches[s].range;
                const DrawBuffersRange& want = expected.subBatches[s].range;
                EXPECT_EQ(got.baseVertex, want.baseVertex) << "sub-batch " << s;
                EXPECT_EQ(got.vertexCount, want.vertexCount) << "sub-batch " << s;
                EXPECT_EQ(got.firstIndexByte, want.firstIndexByte) << "sub-batch " << s;
                EXPECT_EQ(data.subBatches[s].sheetSource[0], expected.subBatches[s].sheetSource[0]) << "the texture of sub-batch " << s;
            }
            EXPECT_EQ(data.bounds.m_Min, expected.bounds.m_Min);
            EXPECT_EQ(data.bounds.m_Max, expected.bounds.m_Max);
            // Each drawn copy's first vertex lands where the chain wrote it.
            const uint8_t* v = device->GetBufferData(data.meshBuffers->vertexBuffer);
            // Running vertex position across all sub-batches, since their geometry lies back to
            // back in one buffer.
            uint32_t at = 0;
            for (const UIGeometryCopy& copy : copies)
            {
                // An instruction that draws nothing takes up no vertices, so the position must not
                // advance.
                if (!copy.drawable)
                    continue;
                float p[3];
                std::memcpy(p, v + size_t(at) * 24, 12);
                // The mesh's first vertex lies at its local origin, so its position in the buffer
                // is the element's translation.
                const Vector3f want = copy.matrix.MultiplyPoint3(Vector3f(0, 0, 0));
                ASSERT_EQ(p[0], want.x) << "vertex " << at;
                ASSERT_EQ(p[1], want.y) << "vertex " << at;
                at += copy.vertexCount;
            }
        }
        // Released while the workers still exist, before the queue is destroyed.
        data.Release();
        expected.Release();
        if (c.workers > 0)
            DestroyJobQueue();
    }
    quad->Release();
    manyQuads->Release();
}

// The two middle elements count towards the totals but write nothing. The second quad must follow
// the first directly, without a gap for them.
TEST_F(UIBatchJobs, KeysNotDrawnAndShortTotalsMoveNoWrittenElement)
{
    // In sequence order: a quad, a nested canvas, an element over 65535
    // vertices and a quad; the quads draw at vertices 0 and 4, the other two
    // draw nothing. Totals too short for the second quad leave it unwritten.
    SharedMeshData* quad = MakeQuadMesh();
    SharedMeshData* oversized = MakeQuadMesh(17500);
    // Texture 2 would sort behind the last quad's texture 1 at the same depth. That this quad
    // still comes first shows that what lies between them raises the depth of the last one.
    Add(quad, 0, 0, 2);
    Add(quad, 20, 0);
    elements.back().nestedCanvas = 1;
    Add(oversized, 40, 0);
    Add(quad, 80, 0);
    const uint32_t fullVertices = vertexTotal, fullIndices = indexTotal;
    struct Case
    {
        const char* name;
        uint32_t vertices, indices;
        bool secondWritten;
    };
    const Case cases[] = {
        {"totals covering every element", fullVertices, fullIndices, true},
        {"totals covering the first quad only", 6, 9, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        vertexTotal = c.vertices;
        indexTotal = c.indices;
        CanvasBatchData data;
        Run(data);
        ASSERT_TRUE(data.geometryWritten);
        ASSERT_EQ(data.usedSubBatchCount, 2);
        EXPECT_EQ(data.subBatches[1].range.baseVertex, 4);
        EXPECT_EQ(data.subBatches[1].range.vertexCount, 4u);
        const uint8_t* v = device->GetBufferData(data.meshBuffers->vertexBuffer);
        const uint16_t* ix = reinterpret_cast<const uint16_t*>(device->GetBufferData(data.meshBuffers->indexBuffer));
        float p[3];
        std::memcpy(p, v + 2 * 24, 12);
        // Vertex 2 of the first quad, the corner at (10, 10).
        EXPECT_EQ(p[0], 10);
        EXPECT_EQ(ix[5], 0);
        if (c.secondWritten)
        {
            std::memcpy(p, v + 4 * 24, 12);
            EXPECT_EQ(p[0], 80);
            // Index 8 is the third one of the second quad. Counted from the start of the buffer it
            // would be 6.
            EXPECT_EQ(ix[8], 2) << "rebased onto its sub-batch's base vertex";
        }
        data.Release();
    }
    EXPECT_TRUE(console.Contains("more than 65535 vertices"));
    vertexTotal = fullVertices;
    indexTotal = fullIndices;
    quad->Release();
    oversized->Release();
}

// Waits for the batch fence alone and then changes an element, as code that writes element records
// would do. Filling after that fence would pick up the changed position.
TEST_F(UIBatchJobs, TheBatchFenceCoversTheFillSoElementsMayChangeOnceItIsDone)
{
    SharedMeshData* quad = MakeQuadMesh();
    for (int i = 0; i < 50; ++i)
        Add(quad, float(i * 20), 0, 1 + uint32_t(i % 2));
    CreateJobQueue("Job", "Worker", 2);
    CanvasBatchData data;
    BatchSettings settings;
    // Scheduled directly because Run would wait for the remaining jobs as well and hide a fill
    // that finishes too late.
    ScheduleBatchJobs(data, uint32_t(elements.size()), elements.data(), vertexTotal, indexTotal, settings);
    CompleteJobFence(data.batchJobFence);
    EXPECT_TRUE(data.geometryWritten) << "the buffers are written before the batch fence completes";
    // A writer of the element records waits on the batch fence only.
    elements[0].matrix.Get(0, 3) = 5000;
    // The rest of the chain has to finish before the buffers are read and the data is released.
    WaitForBatchJobs(data);
    const uint8_t* v = device->GetBufferData(data.meshBuffers->vertexBuffer);
    float p[3];
    std::memcpy(p, v, 12);
    // Element 0 is drawn first, with texture 1 and the lowest sequence number, so vertex 0 is its
    // origin; a late read would give 5000.
    EXPECT_EQ(p[0], 0) << "the fill read the records as they were";
    data.Release();
    DestroyJobQueue();
    quad->Release();
}
