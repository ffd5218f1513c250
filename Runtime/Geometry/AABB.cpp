/*
 * Computes corners, transforms, distances and overlap tests for axis-aligned boxes held as centre
 * and half size or as min and max corners. The corner-based transforms start from an empty min-max
 * box and grow it by the eight transformed corners, while TransformAABB gets its bounds straight
 * from the centre and the matrix entries. The yes-or-no tests go axis by axis and return false at
 * the first axis that fails. Nothing is kept between calls.
 */
#include "Runtime/Geometry/AABB.h"

#include <algorithm>
#include <cmath>

void AABB::GetVertices(Vector3f out[8]) const
{
    for (int k = 0; k < 8; ++k)
    {
        out[k] = Vector3f(
            (k & 1) ? m_Center.x + m_Extent.x : m_Center.x - m_Extent.x,
            (k & 2) ? m_Center.y + m_Extent.y : m_Center.y - m_Extent.y,
            (k & 4) ? m_Center.z + m_Extent.z : m_Center.z - m_Extent.z);
    }
}

void MinMaxAABB::GetVertices(Vector3f out[8]) const
{
    out[0] = Vector3f(m_Min.x, m_Min.y, m_Min.z);
    out[1] = Vector3f(m_Max.x, m_Min.y, m_Min.z);
    out[2] = Vector3f(m_Max.x, m_Max.y, m_Min.z);
    out[3] = Vector3f(m_Min.x, m_Max.y, m_Min.z);
    out[4] = Vector3f(m_Min.x, m_Min.y, m_Max.z);
    out[5] = Vector3f(m_Max.x, m_Min.y, m_Max.z);
    out[6] = Vector3f(m_Max.x, m_Max.y, m_Max.z);
    out[7] = Vector3f(m_Min.x, m_Max.y, m_Max.z);
}

void TransformAABB(const AABB& box, const Matrix4x4f& m, AABB& out)
{
    const Vector3f c = m.MultiplyPoint3(box.m_Center);
    const Vector3f& e = box.m_Extent;
    // The absolute values pick, for each output axis, the corner that reaches farthest, so
    // negative entries cannot shrink the box: row (0, -1, 0) with e.y = 2 gives extent 2.
    Vector3f extent;
    for (int i = 0; i < 3; ++i)
        extent[i] = std::fabs(m.Get(i, 0)) * e.x + std::fabs(m.Get(i, 1)) * e.y + std::fabs(m.Get(i, 2)) * e.z;
    // Written last because e refers into box; this lets box and out be the same object.
    out.m_Center = c;
    out.m_Extent = extent;
}

void TransformAABBSlow(const AABB& box, const Matrix4x4f& m, AABB& out)
{
    Vector3f corners[8];
    box.GetVertices(corners);
    MinMaxAABB bounds;
    for (int k = 0; k < 8; ++k)
        bounds.Encapsulate(m.MultiplyPoint3(corners[k]));
    out = ToAABB(bounds);
}

void TransformAABBCorners(const MinMaxAABB& box, const Matrix4x4f& m, MinMaxAABB& out)
{
    Vector3f corners[8];
    box.GetVertices(corners);
    MinMaxAABB bounds;
    for (int k = 0; k < 8; ++k)
        bounds.Encapsulate(m.MultiplyPoint3(corners[k]));
    out = bounds;
}

bool IsContainedInAABB(const AABB& inner, const AABB& outer)
{
    for (int i = 0; i < 3; ++i)
    {
        // Negated comparisons make a NaN bound count as not contained.
        if (!(inner.m_Center[i] - inner.m_Extent[i] >= outer.m_Center[i] - outer.m_Extent[i]))
            return false;
        if (!(inner.m_Center[i] + inner.m_Extent[i] <= outer.m_Center[i] + outer.m_Extent[i]))
            return false;
    }
    return true;
}

float SqrDistancePointAABB(const Vector3f& p, const AABB& box)
{
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        // Negative between the two faces of this axis, where nothing is added. With centre 0 and
        // extent 1, p = 3 gives d = 2 and adds 4.
        const float d = std::fabs(p[i] - box.m_Center[i]) - box.m_Extent[i];
        if (d > 0.0f)
            sum += d * d;
    }
    return sum;
}

void ClosestPointOnAABB(const Vector3f& p, const AABB& box, Vector3f& outPoint, float& outSqrDistance)
{
    Vector3f d = p - box.m_Center;
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float e = box.m_Extent[i];
        if (d[i] < -e)
        {
            sum += (d[i] + e) * (d[i] + e);
            d[i] = -e;
        }
        else if (d[i] > e)
        {
            sum += (d[i] - e) * (d[i] - e);
            d[i] = e;
        }
    }
    // A point inside or on the surface is returned as it came, free of the rounding from
    // subtracting and re-adding the centre.
    if (sum == 0.0f)
    {
        outPoint = p;
        outSqrDistance = 0.0f;
    }
    else
    {
        outPoint = box.m_Center + d;
        outSqrDistance = sum;
    }
}

bool IntersectAABBAABB(const AABB& a, const AABB& b)
{
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(a.m_Center[i] - b.m_Center[i]) < a.m_Extent[i] + b.m_Extent[i]))
            return false;
    return true;
}

bool IntersectAABBAABBInclusive(const AABB& a, const AABB& b)
{
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(a.m_Center[i] - b.m_Center[i]) <= a.m_Extent[i] + b.m_Extent[i]))
            return false;
    return true;
}

bool IntersectMinMaxAABB(const MinMaxAABB& a, const MinMaxAABB& b)
{
    // An empty box has min +infinity, so it is rejected against any finite box.
    for (int i = 0; i < 3; ++i)
        if (a.m_Min[i] > b.m_Max[i] || a.m_Max[i] < b.m_Min[i])
            return false;
    return true;
}

bool IntersectionMinMaxAABB(const MinMaxAABB& a, const MinMaxAABB& b, MinMaxAABB& out)
{
    if (!IntersectMinMaxAABB(a, b))
        return false;
    // Touching boxes yield a flat overlap, with min equal to max on that axis.
    out.m_Min = Max(a.m_Min, b.m_Min);
    out.m_Max = Min(a.m_Max, b.m_Max);
    return true;
}

void MinMaxAABB::EncapsulateArray(const MinMaxAABB* boxes, int32_t count, MinMaxAABB* out)
{
    if (out == nullptr)
        return;
    // Extends what out already holds, so start from an empty box to bound just the array; a count
    // of 0 changes nothing.
    for (int32_t i = 0; i < count; ++i)
    {
        out->m_Min = Vector3f(std::min(out->m_Min.x, boxes[i].m_Min.x), std::min(out->m_Min.y, boxes[i].m_Min.y),
            std::min(out->m_Min.z, boxes[i].m_Min.z));
        out->m_Max = Vector3f(std::max(out->m_Max.x, boxes[i].m_Max.x), std::max(out->m_Max.y, boxes[i].m_Max.y),
            std::max(out->m_Max.z, boxes[i].m_Max.z));
    }
}
