// Culling groups: distance bands and visibility per sphere, the events sent to
// the targeted camera's groups, the manager's slot moves, and the two faults:
// more than 127 distances, and a group collected without Dispose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/Culling/CullingGroup.h"

namespace
{
// One run of the callback, with its events copied so that a test can look at them after the
// callback has returned.
struct Call
{
    CullingGroup* group;
    std::vector<CullingGroupEvent> events;
};
// Global because the callback is a plain function with no user pointer. SetUp empties it, and
// tests clear it between culls to count the calls of one cull only.
std::vector<Call> g_Calls;

// A count of 0 is normal and is recorded as a call with an empty list.
void RecordEvents(CullingGroup& group, const CullingGroupEvent* events, int32_t count)
{
    g_Calls.push_back(Call{&group, std::vector<CullingGroupEvent>(events, events + count)});
}

// Each test gets parameters with a single culling plane and the recording callback. A sphere is
// visible here when x + radius is not negative: x = -5 with radius 10 gives 5 and passes, x = -30
// with radius 1 gives -29 and fails.
struct CullingGroupTest : ::testing::Test
{
    SceneCullingParameters params;
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        ASSERT_NE(nullptr, GetCullingGroupManagerPtr());
        SetCullingGroupSendEventsFunction(&RecordEvents);
        g_Calls.clear();
        // The half space x >= 0.
        Plane plane(Vector3f(1, 0, 0), 0.0f);
        params.SetCullingPlanes(LODParameters(), -1, 1, &plane, 1);
    }
    // The callback is a global setting, so it is taken out again and later culls do not reach this
    // recorder.
    void TearDown() override { SetCullingGroupSendEventsFunction(nullptr); }
};
} // namespace

TEST_F(CullingGroupTest, BandsVisibilityAndEvents)
{
    // Reference point at the origin, distances 10 and 20 (stored squared).
    const BoundingSphere spheres[] = {
        {5, 0, 0, 1},                     // band 0, visible
        {10, 0, 0, 0},                    // v = 100: exactly at the first distance, lower band
        {15, 0, 0, 1},                    // band 1
        {30, 0, 0, 1},                    // band 2: beyond the last distance
        {-5, 0, 0, 10},                   // inside its own radius: v < 0, band 0, visible (touches the plane)
        {-30, 0, 0, 1},                   // band 2, not visible
    };
    CullingGroup* group = SEDGE_NEW(CullingGroup, kMemCulling)();
    group->SetBoundingSpheres(spheres, 6);
    const float distances[] = {10.0f, 20.0f};
    ASSERT_TRUE(group->SetBoundingDistances(distances, 2));
    // The distance is kept squared in the w component: 10 * 10 = 100.
    EXPECT_FLOAT_EQ(100.0f, group->GetBoundingDistances()[0].w);
    // Events go out only when the camera id given to the cull equals this one.
    group->SetTargetCamera(42);
    group->SetKeepBeyondLastBand(true);

    CullingGroupManager& manager = *GetCullingGroupManagerPtr();
    manager.CullAndSendEvents(params, 42, JobFence());
    const uint8_t kV = kCullingGroupVisible;
    // A state byte holds the band in its low seven bits and visibility in bit 7, so a visible
    // sphere in band 1 reads 128 | 1 = 129.
    const uint8_t expected[] = {uint8_t(kV | 0), uint8_t(kV | 0), uint8_t(kV | 1), uint8_t(kV | 2), uint8_t(kV | 0), 2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(expected[i], group->GetState(i)) << i;
    // Two calls: the visible changes, then the others.
    ASSERT_EQ(2u, g_Calls.size());
    // States start at 0, so the five visible spheres all count as changed. Sphere 5 stays
    // invisible but moves from band 0 to band 2, which puts it in the second call.
    EXPECT_EQ(5u, g_Calls[0].events.size());
    ASSERT_EQ(1u, g_Calls[1].events.size());
    EXPECT_EQ(5, g_Calls[1].events[0].index);
    EXPECT_EQ(0, g_Calls[1].events[0].previousState);
    EXPECT_EQ(2, g_Calls[1].events[0].currentState);

    // Nothing changed: two calls with no events.
    g_Calls.clear();
    manager.CullAndSendEvents(params, 42, JobFence());
    // The callback runs even when there is nothing to tell, so a receiver must accept a count of
    // 0.
    ASSERT_EQ(2u, g_Calls.size());
    EXPECT_TRUE(g_Calls[0].events.empty() && g_Calls[1].events.empty());

    // Without keep-beyond-last-band a visible sphere in band 2 is reported invisible.
    g_Calls.clear();
    group->SetKeepBeyondLastBand(false);
    manager.CullAndSendEvents(params, 42, JobFence());
    // Sphere 3 goes from 128 | 2 = 130 to 2. Sphere 5 already had state 2 and so sends no event.
    EXPECT_EQ(2, group->GetState(3));
    ASSERT_EQ(2u, g_Calls.size());
    ASSERT_EQ(1u, g_Calls[1].events.size());
    EXPECT_EQ(3, g_Calls[1].events[0].index);

    // Culled for another camera: bands only, bit 7 cleared, no events.
    g_Calls.clear();
    manager.CullAndSendEvents(params, 7, JobFence());
    EXPECT_TRUE(g_Calls.empty());
    // Sphere 2 had 129 and keeps its band 1 while losing the visible bit.
    EXPECT_EQ(1, group->GetState(2));
    SEDGE_DELETE(group, kMemCulling);
}

TEST_F(CullingGroupTest, GroupsWithoutDistancesForAnotherCameraKeepTheirBands)
{
    // Index 999 is checked below so that the end of a long array is covered as well as its start.
    std::vector<BoundingSphere> spheres(1000, BoundingSphere{1, 0, 0, 1});
    CullingGroup* group = SEDGE_NEW(CullingGroup, kMemCulling)();
    group->SetBoundingSpheres(spheres.data(), int32_t(spheres.size()));
    group->SetTargetCamera(1);
    GetCullingGroupManagerPtr()->CullAndSendEvents(params, 1, JobFence());
    EXPECT_EQ(kCullingGroupVisible, group->GetState(999));
    // Band 3 cannot come from a group without distances, so it is planted by hand. If the next
    // cull recomputed the bands, the 3 would be lost; it only clears bit 7, turning 131 into 3.
    group->GetStates()[999] = kCullingGroupVisible | 3;
    GetCullingGroupManagerPtr()->CullAndSendEvents(params, 2, JobFence());
    EXPECT_EQ(3, group->GetState(999));
    EXPECT_EQ(0, group->GetState(0));
    SEDGE_DELETE(group, kMemCulling);
}

TEST_F(CullingGroupTest, DestroyingAGroupMovesTheLastIntoItsSlot)
{
    CullingGroupManager& manager = *GetCullingGroupManagerPtr();
    // The manager is shared and may already hold groups, so counts are compared with this starting
    // value and not with zero.
    const size_t before = manager.GetGroupCount();
    CullingGroup* a = SEDGE_NEW(CullingGroup, kMemCulling)();
    CullingGroup* b = SEDGE_NEW(CullingGroup, kMemCulling)();
    CullingGroup* c = SEDGE_NEW(CullingGroup, kMemCulling)();
    // Read before the delete, since b cannot be asked afterwards.
    const int32_t slot = b->GetIndex();
    SEDGE_DELETE(b, kMemCulling);
    // The last group fills the gap and its own index is updated to match. With no groups before,
    // a, b and c have slots 0, 1 and 2, and deleting b moves c from 2 to 1. An index kept from
    // before a delete can therefore be out of date.
    EXPECT_EQ(slot, c->GetIndex());
    EXPECT_EQ(c, manager.GetGroup(size_t(slot)));
    EXPECT_EQ(before + 2, manager.GetGroupCount());
    SEDGE_DELETE(a, kMemCulling);
    SEDGE_DELETE(c, kMemCulling);
    EXPECT_EQ(before, manager.GetGroupCount());
}

TEST_F(CullingGroupTest, FaultsAreRefusedOrDeferred)
{
    CullingGroupManager& manager = *GetCullingGroupManagerPtr();
    CullingGroup* group = SEDGE_NEW(CullingGroup, kMemCulling)();
    // n distances make n + 1 bands, so 127 of them give bands 0 to 127, exactly what seven bits
    // can hold. Equal distances are accepted.
    std::vector<float> distances(128, 1.0f);
    {
        // 128 distances would let a band reach the visible bit: refused, nothing changes.
        gameobject_test::LogCapture log;
        EXPECT_FALSE(group->SetBoundingDistances(distances.data(), 128));
        EXPECT_TRUE(log.Contains("at most 127 bounding distances"));
        EXPECT_EQ(0u, group->GetBoundingDistanceCount());
        EXPECT_TRUE(group->SetBoundingDistances(distances.data(), 127));
        EXPECT_EQ(127u, group->GetBoundingDistanceCount());
    }
    std::vector<BoundingSphere> spheres(10, BoundingSphere{1000, 0, 0, 1});
    group->SetBoundingSpheres(spheres.data(), 10);
    group->SetReferencePoint(Vector3f(0, 0, 0));
    // Beyond all 127 distances: band 127, the visible bit stays clear.
    manager.CullAndSendEvents(params, 5, JobFence());
    // No target camera has been set yet, so this cull works out the band only, although x = 1000
    // lies inside the half space.
    EXPECT_EQ(127, group->GetState(0));

    // Collected without Dispose: reported, kept until the main thread's next cull.
    const size_t count = manager.GetGroupCount();
    {
        gameobject_test::LogCapture log;
        // Only marks the group; the manager still lists it, as the unchanged count below shows.
        CullingGroup::DestroyAfterFinalize(group);
        EXPECT_TRUE(log.Contains("Culling group was not disposed."));
    }
    EXPECT_EQ(count, manager.GetGroupCount());
    EXPECT_TRUE(group->IsPendingDestruction());
    g_Calls.clear();
    // Targeting the culled camera would normally bring events. That none arrive shows the pending
    // group is removed before events are sent. The pointer must not be used after the cull below.
    group->SetTargetCamera(5);
    manager.CullAndSendEvents(params, 5, JobFence());
    EXPECT_EQ(count - 1, manager.GetGroupCount());
    EXPECT_TRUE(g_Calls.empty());
}

TEST_F(CullingGroupTest, StatesAreTheSameWithAndWithoutWorkers)
{
    // The test creates and destroys the job queue itself, which it cannot do while another one is
    // in use.
    if (GetJobQueue() != nullptr)
        GTEST_SKIP() << "the engine's job queue is running";
    std::vector<BoundingSphere> spheres;
    // The remainders spread the spheres over both sides of the plane and over several bands. For i
    // = 100 the centre is (-45, 9, 2) with radius 0.
    for (int i = 0; i < 5003; ++i)
        spheres.push_back(BoundingSphere{float(i % 97) - 48.0f, float(i % 13), float(i % 7), float(i % 5)});
    const float distances[] = {5.0f, 20.0f, 40.0f};
    std::vector<std::vector<uint8_t>> runs;
    // The first pass runs without a queue and the second with 8 workers, so runs[0] and runs[1]
    // hold the two results to compare.
    for (int workers : {0, 8})
    {
        if (workers > 0)
            CreateJobQueue("Job", "Worker", workers);
        CullingGroup* near = SEDGE_NEW(CullingGroup, kMemCulling)();
        CullingGroup* far = SEDGE_NEW(CullingGroup, kMemCulling)();
        // The groups split the spheres as 3001 + 2002 = 5003 and use different numbers of
        // distances. Only near is targeted at camera 3, so one cull covers both the full path and
        // the bands-only path.
        near->SetBoundingSpheres(spheres.data(), 3001);
        far->SetBoundingSpheres(spheres.data() + 3001, 2002);
        near->SetBoundingDistances(distances, 3);
        far->SetBoundingDistances(distances, 2);
        near->SetTargetCamera(3);
        GetCullingGroupManagerPtr()->CullAndSendEvents(params, 3, JobFence());
        // Copied out now, because the state arrays belong to groups that are deleted a few steps
        // later.
        std::vector<uint8_t> states(near->GetStates(), near->GetStates() + 3001);
        states.insert(states.end(), far->GetStates(), far->GetStates() + 2002);
        runs.push_back(states);
        SEDGE_DELETE(near, kMemCulling);
        SEDGE_DELETE(far, kMemCulling);
        if (workers > 0)
            DestroyJobQueue();
    }
    EXPECT_EQ(runs[0], runs[1]);
}
