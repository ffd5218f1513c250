// Structure of transform hierarchies: the chain stays a depth-first pre-order with
// matching deep counts through long random sequences of moves and removals, checked
// against a plain pointer-tree model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "Runtime/Transform/TransformHierarchy.h"
#include "Runtime/Transform/TransformSpatial.h"

namespace
{
// Model nodes are identified by fake Transform pointers; the hierarchy code never
// dereferences them.
Transform* FakeTransform(int id) { return reinterpret_cast<Transform*>(uintptr_t(id + 1) << 4); }
// Undoes FakeTransform: id 2 becomes 3 << 4 = 48, and 48 >> 4 = 3 gives 2 again. The + 1 there
// keeps id 0 from becoming a null pointer.
int FakeId(const Transform* t) { return int((reinterpret_cast<uintptr_t>(t) >> 4) - 1); }

// A node's id is its index in the model's vector. Ids are never reused: a removed node stays in
// place with alive false. Children are kept in sibling order, which fixes the expected pre-order.
struct ModelNode
{
    bool alive = false;
    int parent = -1;
    std::vector<int> children;
    // A cached location that goes stale when the hierarchy moves the node to another slot or
    // block, until Resync rewrites it.
    TransformAccess access;
};

// Applies each operation twice, to a simple tree of ids and to the real hierarchy, so that Check
// can compare the two. Each live root has a hierarchy of its own, which its descendants share.
class HierarchyModel
{
public:
    ~HierarchyModel()
    {
        // One call per live root frees the block for its whole tree. Removed roots are skipped
        // because Remove already handed them to RemoveSubtree.
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].alive && nodes[i].parent == -1)
                DestroyTransformHierarchy(nodes[i].access.hierarchy);
    }

    int NewRoot()
    {
        const int id = int(nodes.size());
        nodes.push_back(ModelNode());
        ModelNode& n = nodes.back();
        n.alive = true;
        TransformHierarchy* h = CreateTransformHierarchy(1, kMemTransform);
        MarkPrefixUsed(*h, 0);
        h->parentIndices[0] = -1;
        h->deepChildCount[0] = 1;
        h->transforms[0] = FakeTransform(id);
        // Starts with a change pending so that the test for clear bits on free slots means
        // something: a slot given up without being cleared is caught.
        h->systemInterested[0] = 1;
        h->systemChanged[0] = 1;
        h->localTransforms[0].position = Vector3f::zero;
        h->localTransforms[0].rotation = Quaternionf::identity();
        h->localTransforms[0].scale = Vector3f::one;
        n.access = TransformAccess{h, 0};
        return id;
    }

    // A node counts as inside its own subtree, so callers that use this to refuse cycles also
    // refuse making a node its own parent.
    bool IsInSubtree(int node, int root) const
    {
        for (int n = node; n != -1; n = nodes[n].parent)
            if (n == root)
                return true;
        return false;
    }

    int Root(int node) const
    {
        while (nodes[node].parent != -1)
            node = nodes[node].parent;
        return node;
    }

    // Refreshes the model's accesses from a hierarchy's slots.
    void Resync(TransformHierarchy* h)
    {
        // Follows the chain from slot 0 and finds each node through its fake pointer, so it works
        // in any slot order. Removed nodes are not on the chain and keep their old access.
        for (int32_t s = 0; s != -1; s = h->nextIndices[s])
            nodes[FakeId(h->transforms[s])].access = TransformAccess{h, uint32_t(s)};
    }

    void SetParent(int child, int parent)
    {
        ModelNode& c = nodes[child];
        // The deep count includes the child itself, so it is the number of slots the subtree needs
        // in the other hierarchy.
        const uint32_t n = c.access.hierarchy->deepChildCount[c.access.index];
        // Within one hierarchy the subtree keeps its slots, so no room has to be made.
        if (c.access.hierarchy != nodes[parent].access.hierarchy)
        {
            TransformHierarchy* grown = EnsureHierarchyCapacity(nodes[parent].access.hierarchy, n);
            // Growing may return a different block. The parent's access then points at the old one
            // and has to be refreshed before the move below uses it.
            if (grown != nodes[parent].access.hierarchy)
                Resync(grown);
        }
        const TransformAccess moved = MoveSubtreeUnderParent(c.access, nodes[parent].access);
        // The subtree may have a new hierarchy and new slots, so the accesses of the whole
        // destination are read again.
        Resync(moved.hierarchy);
        if (c.parent != -1)
            Erase(nodes[c.parent].children, child);
        c.parent = parent;
        // A moved subtree becomes the last child, so the model appends too.
        nodes[parent].children.push_back(child);
    }

    // The child must have a parent, as its index is used to reach the sibling list.
    void MakeRoot(int child)
    {
        ModelNode& c = nodes[child];
        const TransformAccess moved = MoveSubtreeToNewRoot(c.access, kMemTransform);
        Resync(moved.hierarchy);
        // Needs the old parent, so it comes before the parent is reset.
        Erase(nodes[c.parent].children, child);
        c.parent = -1;
    }

    void SetSibling(int child, int position)
    {
        ModelNode& c = nodes[child];
        std::vector<int>& siblings = nodes[c.parent].children;
        // The child leaves the list first, so the position counts the other siblings only. With
        // three children and position 100, two remain and the target is 2, the end.
        Erase(siblings, child);
        const int target = std::min<int>(position, int(siblings.size()));
        siblings.insert(siblings.begin() + target, child);
        // Receives the clamped target. No Resync follows because reordering siblings relinks the
        // chain and leaves every slot where it is.
        MoveSubtreeToSiblingPosition(c.access, target);
    }

    void Remove(int node)
    {
        ModelNode& n = nodes[node];
        RemoveSubtree(n.access);
        // A root is in no sibling list, so there is nothing to erase.
        if (n.parent != -1)
            Erase(nodes[n.parent].children, node);
        MarkDead(node);
    }

    // The assertions below return only from Check, so a caller that wants to stop at a failure has
    // to ask for it afterwards.
    void CheckAll() const
    {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].alive && nodes[i].parent == -1)
                Check(int(i));
    }

    // The chain is the model's pre-order, parents and deep counts match, and used
    // plus free slots cover the block exactly once.
    void Check(int root) const
    {
        const TransformHierarchy& h = *nodes[root].access.hierarchy;
        // The root has to be in slot 0, where Resync and other chain walks begin.
        ASSERT_EQ(0u, nodes[root].access.index);
        std::vector<int> order;
        std::vector<uint32_t> sizes;
        PreOrder(root, order);
        ASSERT_EQ(order.size(), h.deepChildCount[0]);
        // Shared by the used and the free walk, so a slot met twice, by a loop or by being on both
        // chains, fails at once.
        std::vector<bool> seen(h.capacity, false);
        int32_t prev = -1;
        int32_t s = 0;
        for (size_t i = 0; i < order.size(); ++i)
        {
            ASSERT_NE(-1, s) << "chain ends early";
            ASSERT_FALSE(seen[s]);
            seen[s] = true;
            ASSERT_EQ(prev, h.prevIndices[s]);
            const ModelNode& n = nodes[order[i]];
            ASSERT_EQ(FakeTransform(order[i]), h.transforms[s]);
            ASSERT_EQ(&h, n.access.hierarchy);
            ASSERT_EQ(uint32_t(s), n.access.index);
            // The parent is stored as a slot, not an id, so the model's parent is translated
            // through its access.
            const int32_t expectedParent = n.parent == -1 ? -1 : int32_t(nodes[n.parent].access.index);
            ASSERT_EQ(expectedParent, h.parentIndices[s]);
            ASSERT_EQ(uint32_t(SubtreeSize(order[i])), h.deepChildCount[s]);
            prev = s;
            s = h.nextIndices[s];
        }
        ASSERT_EQ(-1, s) << "chain runs past the tree";
        size_t freeCount = 0;
        prev = -1;
        // Free slots are linked through the same next and previous arrays, starting at firstFree.
        for (int32_t f = h.firstFree; f != -1; f = h.nextIndices[f])
        {
            ASSERT_FALSE(seen[f]);
            seen[f] = true;
            ASSERT_EQ(prev, h.prevIndices[f]);
            ASSERT_EQ(0u, h.systemChanged[f]) << "the change collection scans free slots too";
            prev = f;
            ++freeCount;
        }
        // No slot was seen twice, so equal counts prove that none is missing from both chains.
        ASSERT_EQ(h.capacity, order.size() + freeCount);
        // Checked in one direction only: a chain that happens to be in order while the flag is off
        // is accepted.
        if (h.chainInSlotOrder)
        {
            // The flag promises slot-order chains: used 0..n-1, then the free slots.
            for (int32_t u = 0; u + 1 < int32_t(order.size()); ++u)
                ASSERT_EQ(u + 1, h.nextIndices[u]) << "ordered flag with an out-of-order chain";
            int32_t expect = int32_t(order.size());
            for (int32_t f = h.firstFree; f != -1; f = h.nextIndices[f], ++expect)
                ASSERT_EQ(expect, f) << "ordered flag with an out-of-order free chain";
        }
    }

    std::vector<ModelNode> nodes;

private:
    // The value must be present, since erasing at end() is undefined. Parent and children lists
    // therefore have to be updated together.
    static void Erase(std::vector<int>& v, int x) { v.erase(std::find(v.begin(), v.end(), x)); }
    // Takes the descendants along, because RemoveSubtree removed them too.
    void MarkDead(int node)
    {
        nodes[node].alive = false;
        for (int c : nodes[node].children)
            MarkDead(c);
    }
    void PreOrder(int node, std::vector<int>& out) const
    {
        out.push_back(node);
        for (int c : nodes[node].children)
            PreOrder(c, out);
    }
    int SubtreeSize(int node) const
    {
        // Counts the node itself, as deepChildCount does.
        int n = 1;
        for (int c : nodes[node].children)
            n += SubtreeSize(c);
        return n;
    }
};

TEST(TransformHierarchy, RandomMovesKeepPreOrderChainAndDeepCounts)
{
    HierarchyModel model;
    // A fixed seed repeats the same sequence, so the operation number in a failure message is
    // enough to find it again.
    std::mt19937 rng(12345);
    for (int i = 0; i < 60; ++i)
        model.NewRoot();
    // Draws until it hits a live node, so it would never return if none were left.
    auto randomAlive = [&]() {
        for (;;)
        {
            const int id = int(rng() % model.nodes.size());
            if (model.nodes[id].alive)
                return id;
        }
    };
    for (int op = 0; op < 4000; ++op)
    {
        // Half the operations are reparentings, two in ten reorder siblings, and one in ten each
        // makes a root, removes a subtree or adds a root.
        const int kind = int(rng() % 10);
        if (kind < 5)
        {
            const int child = randomAlive();
            const int parent = randomAlive();
            if (model.IsInSubtree(parent, child) || model.nodes[child].parent == parent)
                continue;
            model.SetParent(child, parent);
        }
        else if (kind == 5)
        {
            const int child = randomAlive();
            if (model.nodes[child].parent != -1)
                model.MakeRoot(child);
        }
        else if (kind < 8)
        {
            const int child = randomAlive();
            // Positions 0 to 5 often lie past the last sibling, which exercises the clamping as
            // well.
            if (model.nodes[child].parent != -1)
                model.SetSibling(child, int(rng() % 6));
        }
        else if (kind == 8)
        {
            const int node = randomAlive();
            // Keep the forest from emptying: removing a root needs another root left.
            if (model.nodes[node].parent != -1 || rng() % 4 == 0)
                model.Remove(node);
            // Runs whether or not something was removed, so at least one node is alive for the
            // next draw.
            model.NewRoot();
        }
        else
        {
            model.NewRoot();
        }
        model.CheckAll();
        if (testing::Test::HasFatalFailure())
            FAIL() << "after op " << op << " kind " << kind;
    }
    model.CheckAll();
}

// Change marks reach exactly the subtree, whether the chain is still in slot order
// (fresh and appended-to blocks) or has been relinked by moves.
TEST(TransformHierarchy, MarksReachExactlyTheSubtree)
{
    HierarchyModel model;
    std::mt19937 rng(99);
    for (int i = 0; i < 24; ++i)
        model.NewRoot();
    // Checked at the end, so the test cannot pass with only one of the two chain states tried.
    bool sawOrdered = false, sawRelinked = false;
    for (int round = 0; round < 300; ++round)
    {
        // Nothing is removed in this test, so any index is a live node.
        const int child = int(rng() % model.nodes.size());
        const int parent = int(rng() % model.nodes.size());
        if (!model.IsInSubtree(parent, child) && model.nodes[child].parent != parent)
        {
            if (rng() % 4 == 0 && model.nodes[child].parent != -1)
                model.SetSibling(child, int(rng() % 3));
            else
                model.SetParent(child, parent);
        }
        const int node = int(rng() % model.nodes.size());
        // Taken after the move, which may have replaced the node's hierarchy.
        TransformHierarchy& h = *model.nodes[node].access.hierarchy;
        (h.chainInSlotOrder ? sawOrdered : sawRelinked) = true;
        for (int32_t s = 0; s != -1; s = h.nextIndices[s])
        {
            // Interest in both bits lets either mark through, so the result depends only on which
            // slots are reached.
            h.systemInterested[s] = 3;
            h.systemChanged[s] = 0;
        }
        h.combinedSystemChanged = 0;
        // Bit 2 is for the node itself and bit 1 for its descendants, so the two can be told apart
        // below.
        MarkTransformChanged(h, int32_t(model.nodes[node].access.index), 2, 1);
        for (size_t i = 0; i < model.nodes.size(); ++i)
        {
            const TransformAccess a = model.nodes[i].access;
            if (a.hierarchy != &h)
                continue;
            const uint64_t expected = int(i) == node ? 2 : model.IsInSubtree(int(i), node) ? 1 : 0;
            ASSERT_EQ(expected, h.systemChanged[a.index]) << "round " << round << " node " << i;
        }
        // A leaf has no descendants to receive bit 1, which leaves 2; otherwise 2 | 1 = 3.
        const uint64_t combined = model.nodes[node].children.empty() ? 2 : 3;
        ASSERT_EQ(combined, h.combinedSystemChanged);
    }
    EXPECT_TRUE(sawOrdered);
    EXPECT_TRUE(sawRelinked);
}

TEST(TransformHierarchy, MovingWithinOneHierarchyKeepsSlots)
{
    HierarchyModel model;
    const int a = model.NewRoot(), b = model.NewRoot(), c = model.NewRoot(), d = model.NewRoot();
    model.SetParent(b, a);
    model.SetParent(c, b);
    model.SetParent(d, c);
    const TransformAccess before = model.nodes[c].access;
    // Moving c up to a: a's last descendant (d) lies inside the moved subtree.
    model.SetParent(c, a);
    // Compares hierarchy and slot. The pre-order a, b, c, d is the same before and after; only the
    // parent and the deep counts change.
    EXPECT_EQ(before, model.nodes[c].access);
    model.CheckAll();
}

TEST(TransformHierarchy, ThreePlusThreeGrowsToTwelve)
{
    HierarchyModel model;
    const int a = model.NewRoot(), a1 = model.NewRoot(), a2 = model.NewRoot();
    const int b = model.NewRoot(), b1 = model.NewRoot(), b2 = model.NewRoot();
    model.SetParent(a1, a);
    model.SetParent(a2, a);
    model.SetParent(b1, b);
    model.SetParent(b2, b);
    // Shrink a's block to exactly three slots so that the growth is observable.
    TransformHierarchy* exact = SetHierarchyCapacity(model.nodes[a].access.hierarchy, 3);
    model.Resync(exact);
    ASSERT_EQ(3u, exact->capacity);
    model.SetParent(b, a);
    // Three used slots and three arriving need 6, and the block grows to twice that.
    EXPECT_EQ(12u, model.nodes[a].access.hierarchy->capacity);
    model.CheckAll();
}

TEST(TransformHierarchy, SiblingIndexBeyondLastMovesToEnd)
{
    HierarchyModel model;
    const int p = model.NewRoot(), x = model.NewRoot(), y = model.NewRoot(), z = model.NewRoot();
    model.SetParent(x, p);
    model.SetParent(y, p);
    model.SetParent(z, p);
    model.SetSibling(x, 100);
    model.CheckAll();
    int32_t slots[3];
    const TransformHierarchy& h = *model.nodes[p].access.hierarchy;
    ASSERT_EQ(3u, GetChildSlots(h, 0, slots, 3));
    // The order x, y, z becomes y, z, x, so x has to be in the last child slot.
    EXPECT_EQ(FakeTransform(x), h.transforms[slots[2]]);
}

TEST(TransformHierarchy, ScaleFlags)
{
    struct Case { Vector3f scale; uint8_t flags; };
    // Uniform scales other than one give 1 and uneven ones 2, with a small tolerance: 2.00001
    // still passes for 2, 2.001 does not. An odd number of negative axes adds 4. Three negatives
    // give 6, so they do not count as uniform, while two give plain 2.
    const Case cases[] = {
        {{1, 1, 1}, 0}, {{2, 2, 2}, 1}, {{2, 2, 2.00001f}, 1}, {{2, 2, 2.001f}, 2}, {{1, 2, 1}, 2},
        {{-1, -1, -1}, 6}, {{-1, 1, 1}, 6}, {{-1, -1, 1}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.flags, ComputeScaleFlags(c.scale)) << c.scale.x << " " << c.scale.y << " " << c.scale.z;
}

// World values survive a reparent that restores them (the keep-world-position path).
TEST(TransformHierarchy, ReparentKeepingWorldValues)
{
    HierarchyModel model;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    // Keeps scales away from zero, which could not be inverted when world values are turned back
    // into local ones.
    std::uniform_real_distribution<float> s(0.5f, 2.0f);
    std::vector<int> ids;
    for (int i = 0; i < 30; ++i)
    {
        const int id = model.NewRoot();
        ids.push_back(id);
        const TransformAccess a = model.nodes[id].access;
        SetLocalPositionAtSlot(a, Vector3f(u(rng), u(rng), u(rng)), false);
        SetLocalRotationAtSlot(a, Quaternionf(u(rng), u(rng), u(rng), u(rng)), false);
        // One factor for all axes: uneven scales under rotated parents produce shear, which a
        // local position, rotation and scale cannot hold, so the world values could not be
        // restored.
        const float k = s(rng);
        SetLocalScaleAtSlot(a, Vector3f(k, k, k), false);
    }
    // A parent is drawn from the earlier ids only, so no cycle can form and all 30 nodes end up
    // under ids[0].
    for (int i = 1; i < 30; ++i)
        model.SetParent(ids[i], ids[rng() % i]);
    for (int round = 0; round < 200; ++round)
    {
        // Draws from 1 to 29, so ids[0] stays the root throughout.
        const int child = ids[1 + rng() % 29];
        const int parent = ids[rng() % 30];
        if (model.IsInSubtree(parent, child) || model.nodes[child].parent == parent)
            continue;
        TransformAccess a = model.nodes[child].access;
        Vector3f position;
        Quaternionf rotation;
        // World values have to be read before the reparenting, which keeps the local ones and so
        // changes where the node ends up.
        GetWorldPositionAndRotationAtSlot(*a.hierarchy, int32_t(a.index), position, rotation);
        const Matrix3x3f rs = GetWorldRotationAndScaleAtSlot(*a.hierarchy, int32_t(a.index));
        model.SetParent(child, parent);
        a = model.nodes[child].access;
        SetWorldPositionRotationAndScaleMatrixAtSlot(a, position, rotation, rs);
        const Vector3f after = GetWorldPositionAtSlot(*a.hierarchy, int32_t(a.index));
        const Quaternionf afterRotation = GetWorldRotationAtSlot(*a.hierarchy, int32_t(a.index));
        ASSERT_NEAR(position.x, after.x, 1e-3f);
        ASSERT_NEAR(position.y, after.y, 1e-3f);
        ASSERT_NEAR(position.z, after.z, 1e-3f);
        // q and -q are the same rotation, so the dot product may be close to 1 or to -1.
        ASSERT_NEAR(1.0f, std::fabs(Dot(rotation, afterRotation)), 1e-3f);
    }
    model.CheckAll();
}
}
