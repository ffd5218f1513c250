// Change marks, the change dispatch's collection and queue, the hierarchy change
// dispatch, and the spatial edge cases of scale signs and zero scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"
#include "Runtime/Transform/TransformSpatial.h"

namespace
{
// The log callback is a plain function with no context argument, so its results land in this
// global. ErrorCapture empties it and decides when it is filled.
std::vector<std::string> g_Errors;
void RecordErrors(const LogEntryData& entry, LogType type, bool)
{
    if (type == LogType_Error)
        g_Errors.push_back(entry.message);
}

// Records errors only while an instance is in scope. A test declares it after the calls expected
// to succeed, so that an exact error count belongs to the one failing call.
struct ErrorCapture
{
    ErrorCapture()
    {
        // The list outlives each capture, so entries from an earlier test would upset the size
        // check if they were not dropped here.
        g_Errors.clear();
        GetGlobalCallbacks().logMessage.Register(RecordErrors);
    }
    // Runs on the early return of a failed ASSERT as well, so the callback never stays registered
    // past the test.
    ~ErrorCapture() { GetGlobalCallbacks().logMessage.Unregister(RecordErrors); }
};

// A root in slot 0 with a chain of children below it: 0 -> 1 -> 2 -> ...
TransformHierarchy* BuildChain(uint32_t n)
{
    TransformHierarchy* h = CreateTransformHierarchy(n, kMemTransform);
    // MarkPrefixUsed takes the last used slot, not a count: a chain of 4 passes 3.
    MarkPrefixUsed(*h, int32_t(n) - 1);
    for (uint32_t i = 0; i < n; ++i)
    {
        h->parentIndices[i] = int32_t(i) - 1;
        // The count includes the slot itself: a chain of 4 gets 4, 3, 2, 1.
        h->deepChildCount[i] = n - i;
        h->localTransforms[i].position = Vector3f::zero;
        h->localTransforms[i].rotation = Quaternionf::identity();
        h->localTransforms[i].scale = Vector3f::one;
    }
    return h;
}

// These tests work on the dispatch that GetTransformChangeDispatch returns, because the slot
// setters take no dispatch argument. It outlives the fixture, so whatever a test registers or
// changes on it has to be undone.
class ChangeDispatchTest : public testing::Test
{
protected:
    void SetUp() override
    {
        dispatch = GetTransformChangeDispatch();
        ASSERT_NE(nullptr, dispatch);
        a = dispatch->RegisterSystem("testA", kTransformChangePositionMask);
        b = dispatch->RegisterSystem("testB", kTransformChangePositionMask | kTransformChangeRotationMask);
    }
    void TearDown() override
    {
        // Destroying a hierarchy also takes it out of the queue, so leftover changes cannot
        // disturb the exact queue sizes that the next test expects.
        for (TransformHierarchy* h : hierarchies)
            DestroyTransformHierarchy(h);
        dispatch->UnregisterSystem(a);
        dispatch->UnregisterSystem(b);
        // HasChangedOnlyHierarchyIsNotQueued sets this mask. Left set, it would keep hierarchies
        // out of the queue for a later system that gets the same bit.
        dispatch->SetHasChangedSystems(0);
    }
    // The fixture owns the result and destroys it in TearDown, so a test must not destroy it
    // itself.
    TransformHierarchy* Make(uint32_t n)
    {
        hierarchies.push_back(BuildChain(n));
        return hierarchies.back();
    }
    // A handle is a bit index: handle 5 gives mask 32. The 64-bit one is needed because handles
    // run up to 63.
    uint64_t Bit(TransformChangeSystemHandle h) const { return uint64_t(1) << h; }

    TransformChangeDispatch* dispatch = nullptr;
    TransformChangeSystemHandle a = kInvalidTransformChangeSystemHandle;
    TransformChangeSystemHandle b = kInvalidTransformChangeSystemHandle;
    std::vector<TransformHierarchy*> hierarchies;
};

TEST_F(ChangeDispatchTest, CollectsOnlyInterestedTransformsAndKeepsOtherSystemsQueued)
{
    TransformHierarchy* h = Make(3);
    // Moving slot 0 moves the whole chain, so one write is enough to leave a pending on slots 0
    // and 2 and b on slot 1.
    dispatch->SetTransformInterest(*h, 0, a, true);
    dispatch->SetTransformInterest(*h, 2, a, true);
    dispatch->SetTransformInterest(*h, 1, b, true);
    // Two writes to one transform give one entry.
    EXPECT_TRUE(SetLocalPositionAtSlot(TransformAccess{h, 0}, Vector3f(1, 0, 0)));
    EXPECT_TRUE(SetLocalPositionAtSlot(TransformAccess{h, 0}, Vector3f(2, 0, 0)));
    // Storing the value already held reports no change.
    EXPECT_FALSE(SetLocalPositionAtSlot(TransformAccess{h, 0}, Vector3f(2, 0, 0)));
    // The index is the hierarchy's place in the queue, and -1 means it is not queued. Expecting 0
    // relies on the queue being empty when the test starts.
    EXPECT_EQ(0, h->changeDispatchIndex);

    dynamic_array<TransformAccess> out(kMemTempAlloc);
    ASSERT_EQ(2u, dispatch->GetChangedTransforms(a, out));
    // Sorted because the test does not depend on the order of collection.
    std::vector<uint32_t> slots{out[0].index, out[1].index};
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ((std::vector<uint32_t>{0, 2}), slots);
    // B still has slot 1 pending: the hierarchy stays queued.
    EXPECT_EQ(1u, dispatch->GetQueueSize());
    // The first collection consumed a's bits, so asking again finds nothing although the hierarchy
    // is still queued for b.
    EXPECT_EQ(0u, dispatch->GetChangedTransforms(a, out));
    ASSERT_EQ(1u, dispatch->GetChangedTransforms(b, out));
    EXPECT_EQ(1u, out[0].index);
    EXPECT_EQ(0u, dispatch->GetQueueSize());
    EXPECT_EQ(-1, h->changeDispatchIndex);
}

TEST_F(ChangeDispatchTest, QueueCompactsOverManyHierarchies)
{
    // Enough hierarchies for several jobs; every third keeps a change for B.
    for (int i = 0; i < 300; ++i)
    {
        TransformHierarchy* h = Make(4);
        for (uint32_t s = 0; s < 4; ++s)
            dispatch->SetTransformInterest(*h, s, a, true);
        if (i % 3 == 0)
            dispatch->SetTransformInterest(*h, 3, b, true);
        // The +1 matters for i = 0: the position starts at zero, so writing zero would change
        // nothing and only 299 hierarchies would be queued.
        SetLocalPositionAtSlot(TransformAccess{h, 1}, Vector3f(float(i + 1), 0, 0));
    }
    ASSERT_EQ(300u, dispatch->GetQueueSize());
    dynamic_array<TransformAccess> out(kMemTempAlloc);
    dynamic_array<uint64_t> masks(kMemTempAlloc);
    // The write at slot 1 reaches slots 1, 2 and 3 of each chain, but not the root: 300 * 3 = 900.
    EXPECT_EQ(900u, dispatch->GetChangedTransformsAndMasks(Bit(a), out, masks));
    // Slot 3 of every third hierarchy also has b pending, yet the masks hold only the bits that
    // were asked for.
    for (size_t i = 0; i < masks.size(); ++i)
        EXPECT_EQ(Bit(a), masks[i]);
    ASSERT_EQ(100u, dispatch->GetQueueSize());
    // Compaction moves the 100 hierarchies still pending for b to the front, and each stored index
    // has to follow its hierarchy to the new place.
    for (size_t i = 0; i < dispatch->GetQueueSize(); ++i)
        EXPECT_EQ(int32_t(i), dispatch->GetQueuedHierarchy(i)->changeDispatchIndex);
    // This query consumes the changes it finds: the queue is empty afterwards and the second query
    // returns false.
    EXPECT_TRUE(dispatch->AnyTransformChanged(Bit(b)));
    EXPECT_EQ(0u, dispatch->GetQueueSize());
    EXPECT_FALSE(dispatch->AnyTransformChanged(Bit(a) | Bit(b)));
}

TEST_F(ChangeDispatchTest, HasChangedOnlyHierarchyIsNotQueued)
{
    // Has to come before the write, since queueing is decided when the change is marked.
    dispatch->SetHasChangedSystems(Bit(b));
    TransformHierarchy* h = Make(1);
    dispatch->SetTransformInterest(*h, 0, b, true);
    SetLocalPositionAtSlot(TransformAccess{h, 0}, Vector3f(1, 2, 3));
    EXPECT_EQ(-1, h->changeDispatchIndex);
    // The bit is still set on the slot; only the queueing is left out.
    EXPECT_EQ(Bit(b), h->systemChanged[0]);
}

TEST_F(ChangeDispatchTest, UninterestedChildNeverReportedWhenParentMoves)
{
    TransformHierarchy* h = Make(2);
    dispatch->SetTransformInterest(*h, 0, a, true);
    // Turning the parent can move the child in the world, but marks are limited to interested
    // slots, so slot 1 stays at 0.
    SetLocalRotationAtSlot(TransformAccess{h, 0}, Quaternionf(0, 1, 0, 1));
    SetLocalPositionAtSlot(TransformAccess{h, 0}, Vector3f(0, 1, 0));
    EXPECT_EQ(0u, h->systemChanged[1]);
    // Dropping interest drops a pending bit.
    dispatch->SetTransformInterest(*h, 0, a, false);
    EXPECT_EQ(0u, h->systemChanged[0]);
}

TEST_F(ChangeDispatchTest, TypeBoundInterestFollowsComponents)
{
    // A class at runtime index 40 with two subclasses (41, 42).
    TypeRecord type;
    type.runtimeTypeIndex = 40;
    // The count includes the type itself, so the system covers indices 40 to 42.
    type.descendantCount = 3;
    // The type record is a local and TearDown knows only a and b, so the test unregisters this
    // system itself before it ends.
    TransformChangeSystemHandle bound = dispatch->RegisterSystemForType("testBound", &type, kTransformChangePositionMask);
    TransformHierarchy* h = Make(1);
    TypeRecord sub;
    sub.runtimeTypeIndex = 42;
    dispatch->AddTypeBoundInterest(*h, 0, &sub);
    EXPECT_TRUE(dispatch->IsTransformInterested(*h, 0, bound));
    SetLocalPositionAtSlot(TransformAccess{h, 0}, Vector3f(1, 0, 0));
    EXPECT_EQ(Bit(bound), h->systemChanged[0] & Bit(bound));
    // The component went away: its system's pending bit goes with the interest.
    const uint32_t remaining[] = {7};
    // Interest is rebuilt from the types that remain. Index 7 lies outside 40 to 42, so nothing
    // keeps this system interested.
    dispatch->RecomputeTypeBoundInterest(*h, 0, remaining, 1);
    EXPECT_FALSE(dispatch->IsTransformInterested(*h, 0, bound));
    EXPECT_EQ(0u, h->systemChanged[0] & Bit(bound));
    dispatch->UnregisterSystem(bound);
    EXPECT_EQ(0u, dispatch->GetSystemsBoundToType(41));
}

TEST_F(ChangeDispatchTest, DestroyedHierarchyLeavesQueue)
{
    // Built without Make because the test destroys it itself; TearDown would otherwise destroy it
    // a second time.
    TransformHierarchy* first = BuildChain(1);
    TransformHierarchy* second = Make(1);
    dispatch->SetTransformInterest(*first, 0, a, true);
    dispatch->SetTransformInterest(*second, 0, a, true);
    SetLocalPositionAtSlot(TransformAccess{first, 0}, Vector3f(1, 0, 0));
    SetLocalPositionAtSlot(TransformAccess{second, 0}, Vector3f(1, 0, 0));
    ASSERT_EQ(2u, dispatch->GetQueueSize());
    DestroyTransformHierarchy(first);
    ASSERT_EQ(1u, dispatch->GetQueueSize());
    EXPECT_EQ(second, dispatch->GetQueuedHierarchy(0));
    // The second hierarchy moved from place 1 to 0, and its stored index must agree or later
    // removals would hit the wrong entry.
    EXPECT_EQ(0, second->changeDispatchIndex);
    dynamic_array<TransformAccess> out(kMemTempAlloc);
    EXPECT_EQ(1u, dispatch->GetChangedTransforms(a, out));
}

TEST(TransformChangeDispatchRegistration, SixtyFifthFailsAndFreedBitIsReused)
{
    // A dispatch of its own gives the test all 64 bits, however many systems are registered
    // elsewhere.
    TransformChangeDispatch local;
    TransformChangeSystemHandle handles[64];
    for (int i = 0; i < 64; ++i)
        handles[i] = local.RegisterSystem("s", kTransformChangePositionMask);
    {
        ErrorCapture capture;
        EXPECT_EQ(kInvalidTransformChangeSystemHandle, local.RegisterSystem("extra", 1));
        ASSERT_EQ(1u, g_Errors.size());
        EXPECT_EQ("Only up to 64 systems are supported in TransformChangeDispatch", g_Errors[0]);
    }
    local.UnregisterSystem(handles[5]);
    // Unregistering also resets the caller's handle, so it cannot be used for the bit's next
    // owner.
    EXPECT_EQ(kInvalidTransformChangeSystemHandle, handles[5]);
    EXPECT_EQ("(old s)", std::string(local.GetSystemName(5).c_str()));
    // Bit 5 is the only free one, so the new system has to get it.
    EXPECT_EQ(5u, local.RegisterSystem("again", 1));
}

TEST(TransformSpatial, RotationNormalisedOnStore)
{
    TransformHierarchy* h = BuildChain(1);
    const TransformAccess t{h, 0};
    // A zero quaternion has no direction to normalise and is stored as identity. The slot already
    // holds identity, so no change is reported.
    EXPECT_FALSE(SetLocalRotationAtSlot(t, Quaternionf(0, 0, 0, 0)));
    EXPECT_EQ(Quaternionf(0, 0, 0, 1), h->localTransforms[0].rotation);
    // Normalises to (0, 0, 0, 1), again the stored value: the comparison is made after
    // normalising.
    EXPECT_FALSE(SetLocalRotationAtSlot(t, Quaternionf(0, 0, 0, 2)));
    EXPECT_TRUE(SetLocalRotationAtSlot(t, Quaternionf(0, 0, 3, 0)));
    EXPECT_EQ(Quaternionf(0, 0, 1, 0), h->localTransforms[0].rotation);
    DestroyTransformHierarchy(h);
}

TEST(TransformSpatial, NegativeParentScaleMirrorsChild)
{
    TransformHierarchy* h = BuildChain(2);
    SetLocalScaleAtSlot(TransformAccess{h, 0}, Vector3f(-1, 1, 1));
    const Vector3f d = TransformDirectionAtSlot(*h, 1, Vector3f(1, 0, 0));
    EXPECT_NEAR(-1.0f, d.x, 1e-6f);
    EXPECT_NEAR(0.0f, d.y, 1e-6f);
    // Normalised up front so that the components can be compared directly with what the store
    // keeps.
    const Quaternionf local = NormalizeRotationForStore(Quaternionf(0.1f, 0.2f, 0.3f, 0.9f));
    SetLocalRotationAtSlot(TransformAccess{h, 1}, local);
    const Quaternionf world = GetWorldRotationAtSlot(*h, 1);
    EXPECT_FLOAT_EQ(local.x, world.x);
    // A mirror in x keeps the quaternion's x and w and flips y and z.
    EXPECT_FLOAT_EQ(-local.y, world.y);
    EXPECT_FLOAT_EQ(-local.z, world.z);
    SetLocalScaleAtSlot(TransformAccess{h, 1}, Vector3f(2, 2, 2));
    // The root's (-1, 1, 1) gives 6 and the child's uniform scale alone would give 1. The result
    // is 6, not 7, because the uniform bit does not survive a non-uniform ancestor.
    EXPECT_EQ(6, GetWorldScaleFlagsAtSlot(*h, 1));
    // The world matrix reproduces the world position of a child point.
    SetLocalPositionAtSlot(TransformAccess{h, 1}, Vector3f(1, 2, 3));
    const Vector3f p = GetLocalToWorldMatrixAtSlot(*h, 1).MultiplyPoint3(Vector3f(0.5f, 0, 0));
    const Vector3f q = TransformPointAtSlot(*h, 1, Vector3f(0.5f, 0, 0));
    EXPECT_NEAR(p.x, q.x, 1e-5f);
    EXPECT_NEAR(p.y, q.y, 1e-5f);
    EXPECT_NEAR(p.z, q.z, 1e-5f);
    // Two inverses, the matrix and the point function, must both bring the point back to x = 0.5.
    const Vector3f back = GetWorldToLocalMatrixAtSlot(*h, 1).MultiplyPoint3(q);
    EXPECT_NEAR(0.5f, back.x, 1e-5f);
    const Vector3f inv = InverseTransformPointAtSlot(*h, 1, q);
    EXPECT_NEAR(0.5f, inv.x, 1e-5f);
    EXPECT_NEAR(0.0f, inv.y, 1e-5f);
    DestroyTransformHierarchy(h);
}

TEST(TransformSpatial, ZeroScaleInvertsToZero)
{
    TransformHierarchy* h = BuildChain(1);
    // The x axis has no inverse: 5 / 0 would give infinity, so the inverse maps x to 0 instead.
    SetLocalScaleAtSlot(TransformAccess{h, 0}, Vector3f(0, 1, 1));
    const Vector3f p = InverseTransformPointAtSlot(*h, 0, Vector3f(5, 6, 7));
    EXPECT_EQ(0.0f, p.x);
    EXPECT_TRUE(std::isfinite(p.y));
    const Matrix4x4f m = GetWorldToLocalMatrixAtSlot(*h, 0);
    // The whole row must be zero, translation column included, or x would come out as a constant
    // other than 0.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(0.0f, m.Get(0, c));
    DestroyTransformHierarchy(h);
}

// Grows across notifications, so the test clears it before each one it compares.
std::vector<uint32_t> g_Reported;
void RecordHierarchyEvent(const TransformAccess* transforms, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        g_Reported.push_back(transforms[i].index);
}

TEST(TransformHierarchyChangeDispatch, NotifiesInterestedTransformsOnly)
{
    TransformHierarchyChangeDispatch local;
    TransformHierarchyChangeSystemHandle parent = local.RegisterSystem("parent", kHierarchyEventParentChanged, RecordHierarchyEvent);
    TransformHierarchy* h = BuildChain(4);
    local.SetTransformInterest(*h, 1, parent, true);
    local.SetTransformInterest(*h, 3, parent, true);
    g_Reported.clear();
    // The system registered for parent changes only, so a move event does not reach it.
    local.NotifySubtree(*h, 0, kHierarchyEventMoved);
    EXPECT_TRUE(g_Reported.empty());
    // One shared event bit is enough, and the slots arrive in chain order.
    local.NotifySubtree(*h, 0, kHierarchyEventMoved | kHierarchyEventParentChanged);
    EXPECT_EQ((std::vector<uint32_t>{1, 3}), g_Reported);
    g_Reported.clear();
    // The walk goes upwards through 3, 2, 1, 0, so slot 3 is reported before slot 1.
    local.NotifySelfAndAncestors(*h, 3, kHierarchyEventParentChanged);
    EXPECT_EQ((std::vector<uint32_t>{3, 1}), g_Reported);
    g_Reported.clear();
    local.NotifySubtree(*h, 2, kHierarchyEventParentChanged);
    EXPECT_EQ((std::vector<uint32_t>{3}), g_Reported);
    DestroyTransformHierarchy(h);
}

TEST(TransformHierarchyChangeDispatch, ThirtySecondRegistrationFails)
{
    TransformHierarchyChangeDispatch local;
    // Handles are given out in order, 0 to 30, which uses up all 31 places.
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(uint32_t(i), local.RegisterSystem("s", 1, RecordHierarchyEvent));
    ErrorCapture capture;
    EXPECT_EQ(kInvalidTransformHierarchyChangeSystemHandle, local.RegisterSystem("extra", 1, RecordHierarchyEvent));
    ASSERT_EQ(1u, g_Errors.size());
    EXPECT_EQ("TransformHierarchyChangeDispatch only supports up to 31 systems", g_Errors[0]);
}
}
