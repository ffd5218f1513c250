#pragma once
// Skeletons and their poses as blobs: a node table (parent before child, node 0
// the root) with one ID per node, by which nodes of two skeletons are matched,
// and poses that belong to a skeleton by having its node count.
#include <cstdint>

#include "Modules/Animation/gaitora/ControllerConstant.h"
#include "Modules/Animation/gaitora/ValueArray.h"

namespace gaitora
{
struct SkeletonNode
{
    int32_t m_ParentId = -1;
    int32_t m_AxesId = -1;
};

// A muscle frame; the defaults (inverted limits) map a muscle value to the
// angle in radians.
struct alignas(16) MuscleAxes
{
    float4 m_PreQ = math::QuatIdentity();
    float4 m_PostQ = math::QuatIdentity();
    float4 m_Sgn = float4(1.0f, 1.0f, 1.0f, 1.0f);
    float4 m_LimitMin = float4(1.0f, 1.0f, 1.0f, 1.0f);
    float4 m_LimitMax = float4(-1.0f, -1.0f, -1.0f, -1.0f);
    float m_Length = 1.0f;
    uint32_t m_Type = 3;
};
static_assert(sizeof(MuscleAxes) == 96, "the muscle frame of the blob");

struct Skeleton
{
    uint32_t m_Count = 0;
    OffsetPtr<SkeletonNode> m_Node;
    OffsetPtr<uint32_t> m_ID;
    BlobArray<MuscleAxes> m_AxesArray;
};
static_assert(sizeof(Skeleton) == 40, "the skeleton header of the blob");

struct SkeletonPose
{
    BlobArray<xform> m_X;
};
static_assert(sizeof(SkeletonPose) == 16 && sizeof(xform) == 48, "the pose of the blob");

// Rows 0-2: the basis vectors scaled by the matching scale; row 3: the translation.
struct alignas(16) AffineTransform
{
    float4 m_Rows[4] = {float4(1.0f, 0.0f, 0.0f, 0.0f), float4(0.0f, 1.0f, 0.0f, 0.0f), float4(0.0f, 0.0f, 1.0f, 0.0f), float4()};
};
static_assert(sizeof(AffineTransform) == 64, "the affine transform of the blob");

struct AffinePose
{
    BlobArray<AffineTransform> m_X;
};

// Each blob and each of its arrays is its own allocation; release with the
// allocator that made it. Releasing null does nothing.
Skeleton* AllocateSkeleton(uint32_t nodeCount, uint32_t axesCount, RuntimeBaseAllocator& allocator);
void ReleaseSkeleton(Skeleton* skeleton, RuntimeBaseAllocator& allocator);
SkeletonPose* AllocateSkeletonPose(const Skeleton& skeleton, RuntimeBaseAllocator& allocator);
void ReleaseSkeletonPose(SkeletonPose* pose, RuntimeBaseAllocator& allocator);
AffinePose* AllocateAffinePose(const Skeleton& skeleton, RuntimeBaseAllocator& allocator);
void ReleaseAffinePose(AffinePose* pose, RuntimeBaseAllocator& allocator);
SkeletonMask* CopySkeletonMask(uint32_t count, const SkeletonMaskElement* elements, RuntimeBaseAllocator& allocator);
void ReleaseSkeletonMask(SkeletonMask* mask, RuntimeBaseAllocator& allocator);

// Entries 0 .. min(counts) - 1.
void CopySkeletonPose(const SkeletonPose& source, SkeletonPose& destination);
// destination[map[i]] = source[i] for i < count, map entries -1 skipped.
void ScatterSkeletonPose(const SkeletonPose& source, SkeletonPose& destination, uint32_t count, const int32_t* map);
// Every node of A gives its entry to the first node of B with the same ID.
void CopySkeletonPoseByNodeID(const Skeleton& a, const SkeletonPose& poseA, const Skeleton& b, SkeletonPose& poseB);
// The first node with the ID, or -1.
int32_t FindSkeletonNode(const Skeleton& skeleton, uint32_t id);
// out[i]: the first node of B with node i of A's ID, or -1.
int32_t* MapSkeletonNodes(int32_t* out, const Skeleton& a, const Skeleton& b);
// The reverse of a map from S's nodes to T's (T's count entries; the later source wins).
int32_t* InvertNodeMap(int32_t* out, const int32_t* map, const Skeleton& s, const Skeleton& t);
}
