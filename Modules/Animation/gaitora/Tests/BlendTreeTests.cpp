// Blend weights of every blend type, the degenerate cases and tree evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>
#include <vector>

#include "Modules/Animation/gaitora/BlendTree.h"

using namespace gaitora;

namespace
{
// Builds trees in one chained allocator, released with the builder.
struct TreeBuilder
{
    memory::ChainedAllocator allocator { 4096, kMemAnimation };
    // A node's position here is its index in the tree, and m_ChildIndices refers to those
    // positions. The root therefore has to be made first, and its children added in the order
    // their indices were given.
    std::vector<BlendTreeNodeConstant*> nodes;
    BlendTreeConstant tree;
    ValueArrayConstant* constant = nullptr;
    ValueArray* values = nullptr;
    BlendTreeWorkspace* workspace = nullptr;
    BlendTreeOutput* output = nullptr;

    // Copies the items into the chained allocator and hands back a blob array over the copy.
    // Elements are copy-constructed in place, not copied as bytes, so a type with an array inside,
    // such as MotionNeighborList, goes through its own copy constructor.
    template<class T>
    BlobArray<T> Array(const std::vector<T>& items)
    {
        BlobArray<T> a;
        a.count = (uint32_t)items.size();
        T* p = AllocateArray<T>(allocator, items.size(), 8);
        for (size_t i = 0; i < items.size(); ++i)
            new (&p[i]) T(items[i]);
        a.data = p;
        return a;
    }
    // Value-initialises a T in the chained allocator. No destructor is run for it later; the
    // memory simply goes when the allocator does.
    template<class T>
    T* New()
    {
        return new (allocator.Allocate(sizeof(T), 8)) T();
    }
    BlendTreeNodeConstant* Leaf(uint32_t clip, float duration = 1.0f)
    {
        BlendTreeNodeConstant* n = New<BlendTreeNodeConstant>();
        n->m_ClipID = clip;
        n->m_Duration = duration;
        nodes.push_back(n);
        return n;
    }
    // Adds a node that blends its children. The event IDs 1 and 2 are the IDs Finish gives to the
    // first two parameters, so x drives m_BlendEventID and y drives m_BlendEventYID.
    BlendTreeNodeConstant* Inner(uint32_t type, std::vector<uint32_t> children)
    {
        BlendTreeNodeConstant* n = New<BlendTreeNodeConstant>();
        n->m_BlendType = type;
        n->m_BlendEventID = 1;
        n->m_BlendEventYID = 2;
        n->m_ChildIndices = Array(children);
        nodes.push_back(n);
        return n;
    }
    // Fills the tables a 2D node needs besides the positions. The pair tables are n by n: entry j
    // * n + i belongs to the vector from child i to child j. With children at (0, 0) and (1, 0),
    // entry 1 is (-1, 0) and entry 2 is (1, 0).
    void Set2d(BlendTreeNodeConstant* node, std::vector<float2> positions)
    {
        const size_t n = positions.size();
        Blend2dDataConstant* d = New<Blend2dDataConstant>();
        std::vector<float> magnitudes, avg;
        std::vector<float2> pairs;
        std::vector<MotionNeighborList> neighbours(n);
        for (const float2& p : positions)
            magnitudes.push_back(std::sqrt(p.x * p.x + p.y * p.y));
        for (size_t j = 0; j < n; ++j)
            for (size_t i = 0; i < n; ++i)
            {
                const float2 v { positions[j].x - positions[i].x, positions[j].y - positions[i].y };
                const float m = v.x * v.x + v.y * v.y;
                pairs.push_back(v);
                // Stores the inverse of the squared distance, so children 2 apart get 0.25. A
                // child paired with itself, or with another at the same place, has distance 0 and
                // gets 0 in place of a division by zero.
                avg.push_back(m > 0 ? 1.0f / m : 0.0f);
            }
        d->m_ChildPositionArray = Array(positions);
        d->m_ChildMagnitudeArray = Array(magnitudes);
        d->m_ChildPairVectorArray = Array(pairs);
        d->m_ChildPairAvgMagInvArray = Array(avg);
        for (size_t i = 0; i < n; ++i)
        {
            // Every other child is listed as a neighbour, so no pair is left out of the blend.
            std::vector<uint32_t> others;
            for (size_t j = 0; j < n; ++j)
                if (j != i)
                    others.push_back((uint32_t)j);
            neighbours[i].m_NeighborArray = Array(others);
        }
        d->m_ChildNeighborListArray = Array(neighbours);
        node->m_Blend2dData = d;
    }
    // Turns the collected nodes into the tree and makes the parameters, workspace and output. It
    // has to come after the last Leaf or Inner, because the node array, workspace and output are
    // all sized from the nodes present now.
    void Finish(float x, float y = 0.0f)
    {
        std::vector<OffsetPtr<BlendTreeNodeConstant>> pointers(nodes.size());
        OffsetPtr<BlendTreeNodeConstant>* p = AllocateArray<OffsetPtr<BlendTreeNodeConstant>>(allocator, nodes.size(), 8);
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            // The memory from AllocateArray is raw, so each pointer object is constructed in its
            // final slot before a node is assigned to it.
            new (&p[i]) OffsetPtr<BlendTreeNodeConstant>();
            p[i] = nodes[i];
        }
        tree.m_NodeArray.count = (uint32_t)nodes.size();
        tree.m_NodeArray.data = p;
        // Three float parameters with the IDs 1, 2 and 3. Only the first two are set here; a test
        // that needs the third writes it after Finish.
        constant = CreateValueArrayConstant(kFloatType, 3, allocator);
        for (uint32_t i = 0; i < 3; ++i)
            constant->m_ValueArray[i].m_ID = i + 1;
        values = CreateValueArray(constant, allocator);
        values->m_FloatValues[0] = x;
        values->m_FloatValues[1] = y;
        workspace = CreateBlendTreeWorkspace((uint32_t)nodes.size(), allocator);
        output = CreateBlendTreeOutput(GetBlendTreeLeafCount(tree), allocator);
    }
    // Evaluates the tree and spreads the output into one weight per leaf. Output entries are
    // packed, so the entry number is not the leaf number: with weights 0 and 0.5, entry 0
    // describes leaf 1 and the result is { 0, 0.5 }. Leaves without an entry stay at 0.
    std::vector<float> Evaluate(float (*length)(const void*, uint32_t) = nullptr)
    {
        BlendTreeInput input { constant, values };
        EvaluateBlendTree(tree, input, *output, *workspace, nullptr, length);
        std::vector<float> weights(output->m_Capacity, 0.0f);
        // A negative clip ID marks an entry that was not filled, so the leaves of a test tree need
        // clip IDs of 0 or more to be seen.
        for (uint32_t i = 0; i < output->m_Capacity; ++i)
            if (output->m_Leaves[i].m_ClipID >= 0)
                weights[output->m_Leaves[i].m_LeafIndex] = output->m_Leaves[i].m_Weight;
        return weights;
    }
};

void ExpectWeights(const std::vector<float>& expected, const std::vector<float>& actual, const char* name)
{
    // The sizes are compared first because the loop indexes both vectors. ASSERT leaves only this
    // helper; the calling test goes on with its next case.
    ASSERT_EQ(expected.size(), actual.size()) << name;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_FALSE(std::isnan(actual[i])) << name << " " << i;
        EXPECT_NEAR(expected[i], actual[i], 1e-4f) << name << " child " << i;
    }
}

TEST(BlendWeights, OneDimensional)
{
    struct Case
    {
        const char* name;
        std::vector<float> thresholds;
        float x;
        std::vector<float> expected;
    };
    // In the first case x = 0.25 lies a quarter of the way from threshold 0 to 1, giving 0.75 and
    // 0.25. Outside the thresholds the nearest end child takes everything. With two thresholds
    // equal to x, both children get the full 1, so the weights add up to 2.
    const Case cases[] = {
        { "between", { 0, 1, 2 }, 0.25f, { 0.75f, 0.25f, 0 } },
        { "below the first", { 0, 1, 2 }, -3.0f, { 1, 0, 0 } },
        { "above the last", { 0, 1, 2 }, 5.0f, { 0, 0, 1 } },
        { "on a threshold", { 0, 1, 2 }, 1.0f, { 0, 1, 0 } },
        { "equal thresholds", { 0, 1, 1, 2 }, 1.0f, { 0, 1, 1, 0 } },
    };
    for (const Case& c : cases)
    {
        TreeBuilder b;
        std::vector<uint32_t> children;
        for (size_t i = 0; i < c.thresholds.size(); ++i)
            children.push_back(uint32_t(i + 1));
        // The root becomes node 0, which is why the child indices above start at 1. The leaf with
        // clip i is then node i + 1.
        BlendTreeNodeConstant* root = b.Inner(kBlend1D, children);
        Blend1dDataConstant* d = b.New<Blend1dDataConstant>();
        d->m_ChildThresholdArray = b.Array(c.thresholds);
        root->m_Blend1dData = d;
        for (size_t i = 0; i < c.thresholds.size(); ++i)
            b.Leaf((uint32_t)i);
        b.Finish(c.x);
        ExpectWeights(c.expected, b.Evaluate(), c.name);
    }
}

TEST(BlendWeights, Direct)
{
    struct Case
    {
        const char* name;
        bool normalized;
        float a, bv, cv;
        std::vector<float> expected;
    };
    // Normalised, three values of 0.5 are each divided by their sum 1.5, giving 1/3. In the last
    // case the sum is 1 + 1 - 0.5 = 1.5, so the positive children get 1 / 1.5 each while the
    // negative one ends at 0; these weights add up to 4/3, not 1.
    const Case cases[] = {
        { "normalised", true, 0.5f, 0.5f, 0.5f, { 1 / 3.0f, 1 / 3.0f, 1 / 3.0f } },
        { "not normalised", false, 0.5f, 0.5f, 0.5f, { 0.5f, 0.5f, 0.5f } },
        { "negative counts toward the total", true, 1.0f, 1.0f, -0.5f, { 1 / 1.5f, 1 / 1.5f, 0 } },
    };
    for (const Case& c : cases)
    {
        TreeBuilder b;
        BlendTreeNodeConstant* root = b.Inner(kBlendDirect, { 1, 2, 3 });
        BlendDirectDataConstant* d = b.New<BlendDirectDataConstant>();
        // One parameter ID per child, matching the three IDs that Finish hands out.
        d->m_ChildBlendEventIDArray = b.Array(std::vector<uint32_t> { 1, 2, 3 });
        d->m_NormalizedBlendValues = c.normalized;
        root->m_BlendDirectData = d;
        b.Leaf(0);
        b.Leaf(1);
        b.Leaf(2);
        b.Finish(c.a, c.bv);
        // Finish takes only two values and creates the array they live in, so the third can be
        // written only after it.
        b.values->m_FloatValues[2] = c.cv;
        ExpectWeights(c.expected, b.Evaluate(), c.name);
    }
}

TEST(BlendWeights, TwoDimensional)
{
    const float quarter = 0.25f;
    struct Case
    {
        const char* name;
        uint32_t type;
        std::vector<float2> positions;
        float x, y;
        std::vector<float> expected; // empty: only check the weights sum to 1
    };
    // For a simple directional blend the point is split along the two children around it: (0.25,
    // 0.25) is a quarter of (1, 0) plus a quarter of (0, 1), and the remaining 0.5 goes to the
    // child at the origin. At (0.5, 0.5) the two shares already add up to 1, so the origin gets
    // nothing. With no child at the origin, a point there is shared equally.
    const Case cases[] = {
        { "simple: point on a child", kBlendSimpleDirectional2D, { { 0, 0 }, { 1, 0 }, { 0, 1 }, { -1, 0 }, { 0, -1 } }, 1, 0, { 0, 1, 0, 0, 0 } },
        { "simple: between two", kBlendSimpleDirectional2D, { { 0, 0 }, { 1, 0 }, { 0, 1 }, { -1, 0 }, { 0, -1 } }, 0.5f, 0.5f, { 0, 0.5f, 0.5f, 0, 0 } },
        { "simple: inside the sector", kBlendSimpleDirectional2D, { { 0, 0 }, { 1, 0 }, { 0, 1 }, { -1, 0 }, { 0, -1 } }, 0.25f, 0.25f, { 0.5f, quarter, quarter, 0, 0 } },
        { "simple: two at the origin", kBlendSimpleDirectional2D, { { 0, 0 }, { 0, 0 }, { 1, 0 } }, 0.5f, 0.5f, { 0, 0, 0 } },
        { "simple: origin point, no child there", kBlendSimpleDirectional2D, { { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } }, 0, 0, { quarter, quarter, quarter, quarter } },
        { "simple: collinear children", kBlendSimpleDirectional2D, { { 1, 1 }, { 2, 2 }, { -1, -1 } }, 1, 0.5f, { 1 / 3.0f, 1 / 3.0f, 1 / 3.0f } },
        { "cartesian: on a child", kBlendFreeformCartesian2D, { { 0, 0 }, { 1, 0 }, { 0, 1 } }, 1, 0, { 0, 1, 0 } },
        { "cartesian: far outside", kBlendFreeformCartesian2D, { { 0, 0 }, { 1, 0 }, { 0, 1 } }, 0.5f, 0.5f, {} },
        { "directional: on a child", kBlendFreeformDirectional2D, { { 0, 0 }, { 1, 0 }, { 0, 1 }, { -1, 0 } }, 1, 0, {} },
    };
    for (const Case& c : cases)
    {
        TreeBuilder b;
        std::vector<uint32_t> children;
        for (size_t i = 0; i < c.positions.size(); ++i)
            children.push_back(uint32_t(i + 1));
        BlendTreeNodeConstant* root = b.Inner(c.type, children);
        b.Set2d(root, c.positions);
        for (size_t i = 0; i < c.positions.size(); ++i)
            b.Leaf((uint32_t)i);
        b.Finish(c.x, c.y);
        const std::vector<float> w = b.Evaluate();
        if (!c.expected.empty())
            ExpectWeights(c.expected, w, c.name);
        // NaN is checked for each case, the sum only where no weights are listed. It can't be
        // required everywhere, as the case with two children at the origin expects all weights to
        // be 0.
        float sum = 0;
        for (float f : w)
        {
            EXPECT_FALSE(std::isnan(f)) << c.name;
            sum += f;
        }
        if (c.expected.empty())
        {
            EXPECT_NEAR(1.0f, sum, 1e-4f) << c.name;
        }
    }
}

// Degenerate nodes give equal weights (never NaN or a stale scratch), counted.
TEST(BlendWeights, DegenerateNodesFallBackToEqualWeights)
{
    struct Case
    {
        const char* name;
        void (*setup)(TreeBuilder&, BlendTreeNodeConstant*);
    };
    // The first three rows break one thing each in a valid 1D node: a type that is not known, a
    // parameter ID outside the 1 to 3 that Finish creates, and a null data pointer.
    const Case cases[] = {
        { "unknown blend type", [](TreeBuilder&, BlendTreeNodeConstant* n) { n->m_BlendType = 9; } },
        { "missing parameter", [](TreeBuilder&, BlendTreeNodeConstant* n) { n->m_BlendEventID = 77; } },
        { "missing 1D data", [](TreeBuilder&, BlendTreeNodeConstant* n) { n->m_Blend1dData = nullptr; } },
        { "cartesian with every weight 0", [](TreeBuilder& b, BlendTreeNodeConstant* n) {
              n->m_BlendType = kBlendFreeformCartesian2D;
              // Two children at the same place give pair tables full of zeros, which the next
              // lines overwrite.
              b.Set2d(n, { { 0, 0 }, { 0, 0 } });
              // Each child blocks the other: both weights 0.
              n->m_Blend2dData->m_ChildPairVectorArray[2] = float2 { 1, 0 };
              // In this 2 by 2 table, entries 1 and 2 are the two directions of the same pair and
              // would normally be opposite vectors. Giving both (1, 0) puts the sample ahead of
              // each child towards the other.
              n->m_Blend2dData->m_ChildPairVectorArray[1] = float2 { 1, 0 };
              // The large factor makes the blocking complete: x = 0.2 along (1, 0), times 100, is
              // 20, far beyond the 1 at which a neighbour takes the whole weight.
              n->m_Blend2dData->m_ChildPairAvgMagInvArray[2] = 100.0f;
              n->m_Blend2dData->m_ChildPairAvgMagInvArray[1] = 100.0f;
          } },
    };
    for (const Case& c : cases)
    {
        TreeBuilder b;
        BlendTreeNodeConstant* root = b.Inner(kBlend1D, { 1, 2 });
        Blend1dDataConstant* d = b.New<Blend1dDataConstant>();
        d->m_ChildThresholdArray = b.Array(std::vector<float> { 0, 1 });
        root->m_Blend1dData = d;
        b.Leaf(0);
        b.Leaf(1);
        c.setup(b, root);
        // At x = 0.2 the undamaged node would give 0.8 and 0.2, so equal weights can only come
        // from the fallback.
        b.Finish(0.2f, 0.0f);
        // The counter is shared by everything in the process, so the test compares it with its
        // value just before the evaluation. Exactly one fallback may be counted.
        const uint64_t before = math::DegenerateFallbackCounter().load();
        ExpectWeights({ 0.5f, 0.5f }, b.Evaluate(), c.name);
        EXPECT_EQ(before + 1, math::DegenerateFallbackCounter().load()) << c.name;
    }
}

// Gives every clip the same length, so the expected durations can be worked out by hand.
float TwoSeconds(const void*, uint32_t)
{
    return 2.0f;
}

TEST(BlendTrees, LeavesDurationsAndIndices)
{
    {
        // A tree of a single leaf: the root itself plays, with the full weight 1. Its average
        // duration is the node's 1.5 times the clip length 2, which is 3.
        TreeBuilder b;
        b.Leaf(5, 1.5f);
        b.Finish(0);
        b.Evaluate(TwoSeconds);
        EXPECT_EQ(5, b.output->m_Leaves[0].m_ClipID);
        EXPECT_EQ(1.0f, b.output->m_Leaves[0].m_Weight);
        EXPECT_FLOAT_EQ(3.0f, b.output->m_AverageDuration);
    }
    {
        // Leaf 0 has weight 0: no entry, but leaf 1 keeps index 1. Direct weights
        // summing to 0.5 divide the average duration by 0.5.
        TreeBuilder b;
        BlendTreeNodeConstant* root = b.Inner(kBlendDirect, { 1, 2 });
        BlendDirectDataConstant* d = b.New<BlendDirectDataConstant>();
        d->m_ChildBlendEventIDArray = b.Array(std::vector<uint32_t> { 1, 2 });
        root->m_BlendDirectData = d;
        b.Leaf(0);
        b.Leaf(1);
        b.Finish(0.0f, 0.5f);
        b.Evaluate(TwoSeconds);
        EXPECT_EQ(1, b.output->m_Leaves[0].m_ClipID);
        EXPECT_EQ(1u, b.output->m_Leaves[0].m_LeafIndex);
        // The output has room for two leaves, and the entry that was not needed is marked with -1.
        EXPECT_EQ(-1, b.output->m_Leaves[1].m_ClipID);
        EXPECT_FLOAT_EQ(2.0f, b.output->m_AverageDuration);
        // Now both weights are 0 and there is no total to divide by; the average duration is then
        // 1. The same workspace and output are used again, so nothing may be left over from the
        // previous evaluation.
        b.values->m_FloatValues[1] = 0.0f;
        b.Evaluate(TwoSeconds);
        EXPECT_FLOAT_EQ(1.0f, b.output->m_AverageDuration);
    }
}

TEST(BlendTrees, ValidatorRefusesBrokenIndices)
{
    struct Case
    {
        const char* reason;
        void (*damage)(TreeBuilder&);
    };
    // Index 9 is past the three nodes. Index 0 is the root naming itself, which is refused because
    // a child has to come after its parent in the node array. The third row leaves one position
    // for two children.
    const Case cases[] = {
        { "blend tree child index is out of order or past the nodes", [](TreeBuilder& b) { b.nodes[0]->m_ChildIndices[1] = 9; } },
        { "blend tree child index is out of order or past the nodes", [](TreeBuilder& b) { b.nodes[0]->m_ChildIndices[0] = 0; } },
        { "blend tree 2D node has no data per child", [](TreeBuilder& b) { b.nodes[0]->m_Blend2dData->m_ChildPositionArray.count = 1; } },
        { "blend tree neighbour index is past the children", [](TreeBuilder& b) {
              // Neighbours are numbered among the node's children, not among the tree's nodes;
              // with two children only 0 and 1 are valid.
              b.nodes[0]->m_Blend2dData->m_ChildNeighborListArray[0].m_NeighborArray[0] = 5; } },
        { "blend tree node has an unknown blend type", [](TreeBuilder& b) { b.nodes[0]->m_BlendType = 12; } },
    };
    for (const Case& c : cases)
    {
        TreeBuilder b;
        BlendTreeNodeConstant* root = b.Inner(kBlendFreeformCartesian2D, { 1, 2 });
        b.Set2d(root, { { 0, 0 }, { 1, 0 } });
        b.Leaf(0);
        b.Leaf(1);
        b.Finish(0);
        // The tree has to pass before the damage, so that the refusal below is known to come from
        // the damage alone.
        EXPECT_EQ(nullptr, ValidateBlendTree(b.tree));
        c.damage(b);
        const char* reason = ValidateBlendTree(b.tree);
        ASSERT_NE(nullptr, reason) << c.reason;
        EXPECT_STREQ(c.reason, reason);
    }
}
}

namespace
{
// A tree built piece by piece from the heap is given back whole.
TEST(BlendTrees, ATreeBuiltAtRunTimeIsReleasedWhole)
{
    // Passes every request on to a heap and keeps the balance in live. A leak leaves it above 0
    // and a block released twice takes it below.
    struct Counting : RuntimeBaseAllocator
    {
        memory::HeapAllocator heap { kMemAnimation };
        int live = 0;
        void* Allocate(size_t size, size_t align) override
        {
            ++live;
            return heap.Allocate(size, align);
        }
        void Deallocate(void* p) override
        {
            --live;
            heap.Deallocate(p);
        }
    } a;
    // Gives a blob array n elements in an allocation of its own, so the release has to find each
    // array separately. Elements are constructed because the release reads the pointers nested in
    // some of them, and raw memory would hold garbage there.
    auto array = [&](auto& blob, uint32_t n) {
        using T = std::remove_reference_t<decltype(*blob.begin())>;
        blob.count = n;
        T* p = AllocateArray<T>(a, n, 8);
        for (uint32_t i = 0; i < n; ++i)
            new (&p[i]) T();
        blob.data = p;
    };
    BlendTreeConstant* tree = new (a.Allocate(sizeof(BlendTreeConstant), 8)) BlendTreeConstant();
    array(tree->m_NodeArray, 4);
    BlendTreeNodeConstant* nodes[4];
    for (int i = 0; i < 4; ++i)
    {
        nodes[i] = new (a.Allocate(sizeof(BlendTreeNodeConstant), 8)) BlendTreeNodeConstant();
        tree->m_NodeArray[i] = nodes[i];
    }
    // The indices stay 0 and the tables hold no real data. The tree is never validated or
    // evaluated here; only its allocations matter.
    array(nodes[0]->m_ChildIndices, 3);
    Blend2dDataConstant* planar = new (a.Allocate(sizeof(Blend2dDataConstant), 8)) Blend2dDataConstant();
    array(planar->m_ChildPositionArray, 3);
    array(planar->m_ChildMagnitudeArray, 3);
    // Pair tables have one entry for each ordered pair of children, so three children need 3 * 3 =
    // 9.
    array(planar->m_ChildPairVectorArray, 9);
    array(planar->m_ChildPairAvgMagInvArray, 9);
    array(planar->m_ChildNeighborListArray, 3);
    // These arrays lie one level deeper than the others. The loop variable must be a reference, or
    // the arrays would be attached to copies and lost.
    for (MotionNeighborList& list : planar->m_ChildNeighborListArray)
        array(list.m_NeighborArray, 2);
    nodes[0]->m_Blend2dData = planar;
    Blend1dDataConstant* line = new (a.Allocate(sizeof(Blend1dDataConstant), 8)) Blend1dDataConstant();
    array(line->m_ChildThresholdArray, 2);
    nodes[1]->m_Blend1dData = line;
    array(nodes[1]->m_ChildIndices, 2);
    BlendDirectDataConstant* direct = new (a.Allocate(sizeof(BlendDirectDataConstant), 8)) BlendDirectDataConstant();
    array(direct->m_ChildBlendEventIDArray, 2);
    nodes[2]->m_BlendDirectData = direct;
    // There are 21 allocations: the tree, its node array and 4 nodes; 3 blend data objects; 2
    // child index arrays; 5 planar arrays with 3 neighbour lists; the thresholds and the direct
    // IDs. The check shows that they really went through the counting allocator.
    EXPECT_GT(a.live, 20);
    DestroyBlendTreeConstant(tree, a);
    EXPECT_EQ(0, a.live);
    // Destroying a null tree has to be accepted and do nothing harmful.
    DestroyBlendTreeConstant(nullptr, a);
}
}
