// Skeleton and pose blobs: their defaults, copies by index, map and node ID,
// and releases that return every allocation.
#include <gtest/gtest.h>

#include <set>

#include "Modules/Animation/gaitora/Skeleton.h"
#include "Modules/Animation/gaitora/Tests/CountingAllocator.h"

using namespace gaitora;

namespace
{
using gaitora_test::Chain;
using gaitora_test::CountingAllocator;

TEST(SkeletonBlobs, AllocationDefaultsAndReleases)
{
    CountingAllocator a;
    Skeleton* s = AllocateSkeleton(3, 2, a);
    // Four live allocations fit the record plus the three arrays that the empty skeleton further
    // down leaves null: nodes, IDs and axes.
    EXPECT_EQ(4u, a.live.size());
    EXPECT_EQ(-1, s->m_Node[2].m_ParentId);
    EXPECT_EQ(-1, s->m_Node[2].m_AxesId);
    EXPECT_EQ(0u, s->m_ID[1]);
    EXPECT_EQ(3u, s->m_AxesArray[1].m_Type);
    EXPECT_EQ(-1.0f, s->m_AxesArray[1].m_LimitMax.x());
    EXPECT_EQ(1.0f, s->m_AxesArray[0].m_Length);
    SkeletonPose* pose = AllocateSkeletonPose(*s, a);
    // A fresh pose entry is the identity: rotation w 1, scale 1, translation 0. The second test
    // relies on this when it reads 0 from entries that no copy reached.
    EXPECT_EQ(1.0f, pose->m_X[2].q.w());
    EXPECT_EQ(1.0f, pose->m_X[2].s.y());
    EXPECT_EQ(0.0f, pose->m_X[2].t.x());
    AffinePose* affine = AllocateAffinePose(*s, a);
    // m_Rows[2].z() lies on the diagonal and m_Rows[3] is the row after the 3x3 part, so an
    // identity holds 1 and 0 there.
    EXPECT_EQ(1.0f, affine->m_X[1].m_Rows[2].z());
    EXPECT_EQ(0.0f, affine->m_X[1].m_Rows[3].x());
    const SkeletonMaskElement elements[2] = {{9, 0.5f}, {8, 1.0f}};
    SkeletonMask* mask = CopySkeletonMask(2, elements, a);
    EXPECT_EQ(8u, mask->m_Data[1].m_PathHash);
    ReleaseSkeletonMask(mask, a);
    ReleaseAffinePose(affine, a);
    ReleaseSkeletonPose(pose, a);
    ReleaseSkeleton(s, a);
    EXPECT_TRUE(a.live.empty());

    // No nodes: no arrays; a pose of it is empty; null releases do nothing.
    Skeleton* none = AllocateSkeleton(0, 0, a);
    EXPECT_TRUE(none->m_Node.IsNull() && none->m_ID.IsNull() && none->m_AxesArray.data.IsNull());
    // The pose takes its count from the skeleton. With zero nodes the pose record still exists and
    // has to be released, though its array is null.
    SkeletonPose* empty = AllocateSkeletonPose(*none, a);
    EXPECT_EQ(0u, empty->m_X.count);
    EXPECT_TRUE(empty->m_X.data.IsNull());
    ReleaseSkeletonPose(empty, a);
    ReleaseSkeleton(none, a);
    ReleaseSkeleton(nullptr, a);
    ReleaseSkeletonPose(nullptr, a);
    ReleaseAffinePose(nullptr, a);
    ReleaseSkeletonMask(nullptr, a);
    EXPECT_TRUE(a.live.empty());
}

TEST(SkeletonBlobs, CopiesByIndexMapAndNodeID)
{
    CountingAllocator a;
    Skeleton* five = Chain(a, {10, 20, 30, 40, 50});
    // Two nodes with ID 30: only the first takes what is matched to it.
    Skeleton* three = Chain(a, {30, 30, 10});
    SkeletonPose* p5 = AllocateSkeletonPose(*five, a);
    SkeletonPose* p3 = AllocateSkeletonPose(*three, a);
    // Node i gets x = i + 1, so a value read later names its source: 3 came from index 2, and 0
    // means nothing was written.
    for (uint32_t i = 0; i < 5; ++i)
        p5->m_X[i].t = float4(float(i + 1), 0, 0, 0);
    // This copy ignores the IDs. p5 has more entries than p3, and p3[2] gets 3 from p5[2] although
    // the two nodes have IDs 10 and 30.
    CopySkeletonPose(*p5, *p3);
    EXPECT_EQ(3.0f, p3->m_X[2].t.x());

    SkeletonPose* q3 = AllocateSkeletonPose(*three, a);
    // ID 30 is index 2 in five, so its 3 lands in q3[0], and ID 10 brings 1 to q3[2]. The second
    // node with ID 30 stays at 0.
    CopySkeletonPoseByNodeID(*five, *p5, *three, *q3);
    EXPECT_EQ(3.0f, q3->m_X[0].t.x());
    EXPECT_EQ(0.0f, q3->m_X[1].t.x());
    EXPECT_EQ(1.0f, q3->m_X[2].t.x());
    EXPECT_EQ(-1, FindSkeletonNode(*five, 31));
    EXPECT_EQ(0, FindSkeletonNode(*three, 30));

    int32_t map[5];
    MapSkeletonNodes(map, *five, *three);
    // The map is indexed by source node and holds target indices: 10 goes to 2, 30 to 0, and 20,
    // 40 and 50 have no partner.
    const int32_t expected[5] = {2, -1, 0, -1, -1};
    EXPECT_TRUE(std::equal(map, map + 5, expected));
    // Scatter skips -1: entry 1 of the target keeps its identity.
    SkeletonPose* r3 = AllocateSkeletonPose(*three, a);
    ScatterSkeletonPose(*p5, *r3, 5, map);
    EXPECT_EQ(1.0f, r3->m_X[2].t.x());
    EXPECT_EQ(3.0f, r3->m_X[0].t.x());
    EXPECT_EQ(0.0f, r3->m_X[1].t.x());
    int32_t inverse[3];
    InvertNodeMap(inverse, map, *five, *three);
    // The inverse is indexed by target node instead: target 0 is fed by source 2, target 2 by
    // source 0, target 1 by none.
    const int32_t reverse[3] = {2, -1, 0};
    EXPECT_TRUE(std::equal(inverse, inverse + 3, reverse));
    // Two sources naming one target: the later wins.
    const int32_t twice[5] = {1, 1, -1, -1, -1};
    InvertNodeMap(inverse, twice, *five, *three);
    EXPECT_EQ(1, inverse[1]);

    for (SkeletonPose* p : {p5, p3, q3, r3})
        ReleaseSkeletonPose(p, a);
    ReleaseSkeleton(five, a);
    ReleaseSkeleton(three, a);
    EXPECT_TRUE(a.live.empty());
}
}
