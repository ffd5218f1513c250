/*
 * Converts poses between parent-relative and root-space transforms, for a whole skeleton or for
 * the chain from one node upwards. Composing with the parent and its inverse, DecomposeTransform,
 * are the basic steps. Whole-pose passes run in index order and need each parent before its
 * children, while the chain functions follow parent indices and write only the nodes from the
 * given one up to the stop or the root. Results go into poses the caller supplies.
 */
#include "Modules/Animation/gaitora/SkeletonPoseSpace.h"

#include <cmath>

namespace gaitora
{
namespace
{
// A collapsed axis would otherwise give infinity, and infinity times a zero offset is NaN.
float Reciprocal(float s)
{
    if (std::fabs(s) < 1e-9f)
        return 0.0f;
    return 1.0f / s;
}

int32_t Parent(const Skeleton& skeleton, int32_t node) { return skeleton.m_Node[size_t(node)].m_ParentId; }
}

float4 InverseScale(float4 s)
{
    return float4(Reciprocal(s.x()), Reciprocal(s.y()), Reciprocal(s.z()), Reciprocal(s.w()));
}

// Undoes ComposeTransform in reverse order: translation, rotation, then scale. The conjugate is
// the inverse only for a unit quaternion, so parent.q must be normalised. With no rotation, parent
// t 1 and s 2 turn local 3 into 1 + 2 * 3 = 7, and (7 - 1) * 0.5 gives 3 back. On an axis where
// the parent's scale is near zero the local value is lost and comes back as 0.
xform DecomposeTransform(const xform& parent, const xform& global)
{
    const float4 inverse = InverseScale(parent.s);
    xform out;
    out.t = RotateVector(math::QuatConj(parent.q), global.t - parent.t) * inverse;
    out.q = math::QuatMul(math::QuatConj(parent.q), global.q);
    out.s = global.s * inverse;
    return out;
}

void ComputeGlobalPose(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global)
{
    // The skeleton needs at least one node, as entry 0 is copied without a test.
    global.m_X[0] = local.m_X[0];
    // Ascending order means the parent's entry is already global. It also lets local and global be
    // the same pose.
    for (uint32_t i = 1; i < skeleton.m_Count; ++i)
        global.m_X[i] = ComposeTransform(global.m_X[size_t(Parent(skeleton, int32_t(i)))], local.m_X[i]);
}

void ComputeGlobalAffinePose(const Skeleton& skeleton, const AffinePose& local, AffinePose& global)
{
    global.m_X[0] = local.m_X[0];
    for (uint32_t i = 1; i < skeleton.m_Count; ++i)
    {
        const AffineTransform& p = global.m_X[size_t(Parent(skeleton, int32_t(i)))];
        const AffineTransform& l = local.m_X[i];
        AffineTransform g;
        // Each local basis row is re-expressed in the parent's basis. Unlike the per-axis scale
        // product of ComposeTransform, this keeps the shear of a rotated child under a
        // non-uniformly scaled parent.
        for (int k = 0; k < 3; ++k)
            g.m_Rows[k] = p.m_Rows[0] * l.m_Rows[k].x() + p.m_Rows[1] * l.m_Rows[k].y() + p.m_Rows[2] * l.m_Rows[k].z();
        g.m_Rows[3] = p.m_Rows[3] + p.m_Rows[0] * l.m_Rows[3].x() + p.m_Rows[1] * l.m_Rows[3].y() + p.m_Rows[2] * l.m_Rows[3].z();
        global.m_X[i] = g;
    }
}

void ComputeLocalPose(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local)
{
    // The two poses must be separate. In place, node 1 would become local before its children read
    // its global entry.
    for (uint32_t i = 1; i < skeleton.m_Count; ++i)
        local.m_X[i] = DecomposeTransform(global.m_X[size_t(Parent(skeleton, int32_t(i)))], global.m_X[i]);
    local.m_X[0] = global.m_X[0];
}

// Climbs first, then composes on the way back down, so each parent is ready before its child. The
// stop node is recomputed too, from its parent's global entry, which must already be valid. In a
// chain 0-1-2-3, node 3 with stop 2 reads global 1 and rewrites 2 and then 3. A stop that isn't on
// the chain, such as -1, makes the climb run to the root.
void ComputeGlobalChain(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global, int32_t node, int32_t stop)
{
    const int32_t parent = Parent(skeleton, node);
    if (parent < 0)
    {
        global.m_X[size_t(node)] = local.m_X[size_t(node)];
        return;
    }
    if (node != stop)
        ComputeGlobalChain(skeleton, local, global, parent, stop);
    global.m_X[size_t(node)] = ComposeTransform(global.m_X[size_t(parent)], local.m_X[size_t(node)]);
}

// Works from the child upwards, reading only global entries, so the parent of the stop node must
// be valid there as well.
void ComputeLocalChain(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local, int32_t node, int32_t stop)
{
    for (;;)
    {
        const int32_t parent = Parent(skeleton, node);
        if (parent < 0)
        {
            local.m_X[size_t(node)] = global.m_X[size_t(node)];
            return;
        }
        local.m_X[size_t(node)] = DecomposeTransform(global.m_X[size_t(parent)], global.m_X[size_t(node)]);
        if (node == stop)
            return;
        node = parent;
    }
}

// Only rotations are written; translations and scales in the global pose stay as they were.
void ComputeGlobalRotationChain(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global, int32_t node, int32_t stop)
{
    const int32_t parent = Parent(skeleton, node);
    if (parent < 0)
    {
        global.m_X[size_t(node)].q = local.m_X[size_t(node)].q;
        return;
    }
    if (node != stop)
        ComputeGlobalRotationChain(skeleton, local, global, parent, stop);
    global.m_X[size_t(node)].q = math::QuatNormalize(math::QuatMul(global.m_X[size_t(parent)].q, local.m_X[size_t(node)].q));
}

void ComputeLocalRotationChain(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local, int32_t node, int32_t stop)
{
    for (;;)
    {
        const int32_t parent = Parent(skeleton, node);
        if (parent < 0)
        {
            local.m_X[size_t(node)].q = global.m_X[size_t(node)].q;
            return;
        }
        local.m_X[size_t(node)].q =
            math::QuatNormalize(math::QuatMul(math::QuatConj(global.m_X[size_t(parent)].q), global.m_X[size_t(node)].q));
        if (node == stop)
            return;
        node = parent;
    }
}

// Builds the rotation from local entries alone, so no global pose has to be current. The node's
// own scale plays no part, only those of its ancestors.
float4 ComputeSignedGlobalRotation(const Skeleton& skeleton, const SkeletonPose& local, int32_t node)
{
    float4 r = local.m_X[size_t(node)].q;
    for (int32_t p = Parent(skeleton, node); p >= 0; p = Parent(skeleton, p))
    {
        const float4 s = local.m_X[size_t(p)].s;
        const bool nx = std::signbit(s.x()), ny = std::signbit(s.y()), nz = std::signbit(s.z());
        // Carrying a rotation through a mirrored parent flips the components whose two other axes
        // differ in sign. A parent scale of (-1, 1, 1) negates y and z and keeps x; three negative
        // scales flip nothing.
        r = float4((ny != nz) ? -r.x() : r.x(), (nx != nz) ? -r.y() : r.y(), (nx != ny) ? -r.z() : r.z(), r.w());
        r = math::QuatMul(local.m_X[size_t(p)].q, r);
    }
    return r;
}

// The rows are the rotation matrix of a unit quaternion, each times its scale. An identity
// rotation with x scale 2 gives row 0 as (2, 0, 0, 0).
void SkeletonPoseToAffine(const SkeletonPose& pose, AffinePose& affine)
{
    const uint32_t n = pose.m_X.count < affine.m_X.count ? pose.m_X.count : affine.m_X.count;
    for (uint32_t i = 0; i < n; ++i)
    {
        const xform& x = pose.m_X[i];
        const float qx = x.q.x(), qy = x.q.y(), qz = x.q.z(), qw = x.q.w();
        AffineTransform& a = affine.m_X[i];
        a.m_Rows[0] = float4(1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy + qw * qz), 2 * (qx * qz - qw * qy), 0) * x.s.x();
        a.m_Rows[1] = float4(2 * (qx * qy - qw * qz), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz + qw * qx), 0) * x.s.y();
        a.m_Rows[2] = float4(2 * (qx * qz + qw * qy), 2 * (qy * qz - qw * qx), 1 - 2 * (qx * qx + qy * qy), 0) * x.s.z();
        a.m_Rows[3] = x.t;
    }
}
}
