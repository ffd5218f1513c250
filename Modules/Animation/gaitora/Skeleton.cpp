/*
 * Allocates skeletons, poses and masks as a record plus separately allocated arrays, frees them
 * again, and moves pose entries between skeletons. A pose takes its size from the skeleton it is
 * made for, so that skeleton's node count must be set first. Nodes of two skeletons are matched by
 * ID with a linear search. The match is either applied at once or written out as an index map,
 * which can be inverted or handed to the scatter copy.
 */
#include "Modules/Animation/gaitora/Skeleton.h"

#include <algorithm>
#include <cstring>

namespace gaitora
{
namespace
{
// Each element is constructed in place, so nodes start with parent and axes -1 and muscle axes
// with identity rotations.
template<class T>
T* NewArray(RuntimeBaseAllocator& allocator, uint32_t count, size_t align)
{
    // A count of zero gives null instead of an empty block, hence the null tests before the memset
    // and memcpy below.
    if (count == 0)
        return nullptr;
    T* data = static_cast<T*>(allocator.Allocate(size_t(count) * sizeof(T), align));
    for (uint32_t i = 0; i < count; ++i)
        new (&data[i]) T();
    return data;
}
}

Skeleton* AllocateSkeleton(uint32_t nodeCount, uint32_t axesCount, RuntimeBaseAllocator& allocator)
{
    Skeleton* skeleton = new (allocator.Allocate(sizeof(Skeleton), 8)) Skeleton();
    skeleton->m_Count = nodeCount;
    skeleton->m_Node.Set(NewArray<SkeletonNode>(allocator, nodeCount, 4));
    uint32_t* ids = NewArray<uint32_t>(allocator, nodeCount, 4);
    if (ids != nullptr)
        std::memset(ids, 0, nodeCount * sizeof(uint32_t));
    skeleton->m_ID.Set(ids);
    skeleton->m_AxesArray.count = axesCount;
    skeleton->m_AxesArray.data.Set(NewArray<MuscleAxes>(allocator, axesCount, 16));
    return skeleton;
}

void ReleaseSkeleton(Skeleton* skeleton, RuntimeBaseAllocator& allocator)
{
    if (skeleton == nullptr)
        return;
    // The pointers to the arrays live in the record, so the record must go last.
    DeallocateIfSet(skeleton->m_Node.Get(), allocator);
    DeallocateIfSet(skeleton->m_ID.Get(), allocator);
    DeallocateIfSet(skeleton->m_AxesArray.data.Get(), allocator);
    allocator.Deallocate(skeleton);
}

SkeletonPose* AllocateSkeletonPose(const Skeleton& skeleton, RuntimeBaseAllocator& allocator)
{
    SkeletonPose* pose = new (allocator.Allocate(sizeof(SkeletonPose), 8)) SkeletonPose();
    pose->m_X.count = skeleton.m_Count;
    pose->m_X.data.Set(NewArray<xform>(allocator, skeleton.m_Count, 16));
    return pose;
}

void ReleaseSkeletonPose(SkeletonPose* pose, RuntimeBaseAllocator& allocator)
{
    if (pose == nullptr)
        return;
    DeallocateIfSet(pose->m_X.data.Get(), allocator);
    allocator.Deallocate(pose);
}

AffinePose* AllocateAffinePose(const Skeleton& skeleton, RuntimeBaseAllocator& allocator)
{
    AffinePose* pose = new (allocator.Allocate(sizeof(AffinePose), 8)) AffinePose();
    pose->m_X.count = skeleton.m_Count;
    pose->m_X.data.Set(NewArray<AffineTransform>(allocator, skeleton.m_Count, 16));
    return pose;
}

void ReleaseAffinePose(AffinePose* pose, RuntimeBaseAllocator& allocator)
{
    if (pose == nullptr)
        return;
    DeallocateIfSet(pose->m_X.data.Get(), allocator);
    allocator.Deallocate(pose);
}

SkeletonMask* CopySkeletonMask(uint32_t count, const SkeletonMaskElement* elements, RuntimeBaseAllocator& allocator)
{
    SkeletonMask* mask = new (allocator.Allocate(sizeof(SkeletonMask), 8)) SkeletonMask();
    SkeletonMaskElement* copy = NewArray<SkeletonMaskElement>(allocator, count, 4);
    // With a count of 0 the elements are not read and may be null.
    if (copy != nullptr)
        std::memcpy(static_cast<void*>(copy), elements, count * sizeof(SkeletonMaskElement));
    mask->m_Data.count = count;
    mask->m_Data.data.Set(copy);
    return mask;
}

void ReleaseSkeletonMask(SkeletonMask* mask, RuntimeBaseAllocator& allocator)
{
    if (mask == nullptr)
        return;
    DeallocateIfSet(mask->m_Data.data.Get(), allocator);
    allocator.Deallocate(mask);
}

void CopySkeletonPose(const SkeletonPose& source, SkeletonPose& destination)
{
    // Destination entries past the shorter count keep their old values.
    const uint32_t n = std::min(source.m_X.count, destination.m_X.count);
    for (uint32_t i = 0; i < n; ++i)
        destination.m_X[i] = source.m_X[i];
}

// With the map {2, -1, 0}, source 0 goes to entry 2, source 1 is dropped and source 2 goes to
// entry 0. Destination entries that the map doesn't name keep their values.
void ScatterSkeletonPose(const SkeletonPose& source, SkeletonPose& destination, uint32_t count, const int32_t* map)
{
    for (uint32_t i = 0; i < count; ++i)
        if (map[i] != -1)
            destination.m_X[size_t(map[i])] = source.m_X[i];
}

int32_t FindSkeletonNode(const Skeleton& skeleton, uint32_t id)
{
    for (uint32_t j = 0; j < skeleton.m_Count; ++j)
        if (skeleton.m_ID[j] == id)
            return int32_t(j);
    return -1;
}

// This searches B once per node of A. For repeated copies, MapSkeletonNodes finds the same pairs
// once and ScatterSkeletonPose applies them.
void CopySkeletonPoseByNodeID(const Skeleton& a, const SkeletonPose& poseA, const Skeleton& b, SkeletonPose& poseB)
{
    for (uint32_t i = 0; i < a.m_Count; ++i)
    {
        const int32_t j = FindSkeletonNode(b, a.m_ID[i]);
        if (j != -1)
            poseB.m_X[size_t(j)] = poseA.m_X[i];
    }
}

int32_t* MapSkeletonNodes(int32_t* out, const Skeleton& a, const Skeleton& b)
{
    for (uint32_t i = 0; i < a.m_Count; ++i)
        out[i] = FindSkeletonNode(b, a.m_ID[i]);
    return out;
}

int32_t* InvertNodeMap(int32_t* out, const int32_t* map, const Skeleton& s, const Skeleton& t)
{
    // Targets that no source maps to must read -1, so the fill comes first. With three nodes on
    // each side, the map {1, 1, -1} inverts to {-1, 1, -1}.
    for (uint32_t k = 0; k < t.m_Count; ++k)
        out[k] = -1;
    for (uint32_t i = 0; i < s.m_Count; ++i)
        if (map[i] != -1)
            out[map[i]] = int32_t(i);
    return out;
}
}
