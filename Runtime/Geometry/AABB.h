#pragma once
// Axis-aligned boxes: AABB as centre and half size, MinMaxAABB as corners.
#include <cstdint>
#include <limits>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

struct AABB
{
    Vector3f m_Center;
    Vector3f m_Extent; // half the size along each axis, non-negative

    AABB() : m_Center(0.0f, 0.0f, 0.0f), m_Extent(0.0f, 0.0f, 0.0f) {}
    AABB(const Vector3f& center, const Vector3f& extent) : m_Center(center), m_Extent(extent) {}

    const Vector3f& GetCenter() const { return m_Center; }
    const Vector3f& GetExtent() const { return m_Extent; }
    Vector3f GetMin() const { return m_Center - m_Extent; }
    Vector3f GetMax() const { return m_Center + m_Extent; }
    void SetCenterAndExtent(const Vector3f& c, const Vector3f& e) { m_Center = c; m_Extent = e; }

    // Corner k: bit 0 picks +x, bit 1 +y, bit 2 +z; a clear bit takes centre - extent.
    void GetVertices(Vector3f outVertices[8]) const;

    bool operator==(const AABB& o) const { return m_Center == o.m_Center && m_Extent == o.m_Extent; }

    static const char* GetTypeString() { return "AABB"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Center, "m_Center");
        transfer.Transfer(m_Extent, "m_Extent");
    }
    bool operator!=(const AABB& o) const { return !(*this == o); }

    static const AABB zero;
};

inline const AABB AABB::zero = AABB();

struct MinMaxAABB
{
    Vector3f m_Min;
    Vector3f m_Max;

    // The empty box: growing it by a first point yields that point.
    MinMaxAABB() { Init(); }
    MinMaxAABB(const Vector3f& mn, const Vector3f& mx) : m_Min(mn), m_Max(mx) {}
    explicit MinMaxAABB(const AABB& box) : m_Min(box.GetMin()), m_Max(box.GetMax()) {}

    // Grows `out` by every box of the array; a null `out` is left alone.
    static void EncapsulateArray(const MinMaxAABB* boxes, int32_t count, MinMaxAABB* out);

    void Init()
    {
        const float inf = std::numeric_limits<float>::infinity();
        m_Min = Vector3f(inf, inf, inf);
        m_Max = Vector3f(-inf, -inf, -inf);
    }
    bool IsValid() const { return m_Min.x <= m_Max.x && m_Min.y <= m_Max.y && m_Min.z <= m_Max.z; }
    void Encapsulate(const Vector3f& p)
    {
        m_Min = Min(m_Min, p);
        m_Max = Max(m_Max, p);
    }
    void Encapsulate(const MinMaxAABB& b)
    {
        m_Min = Min(m_Min, b.m_Min);
        m_Max = Max(m_Max, b.m_Max);
    }
    Vector3f GetCenter() const { return (m_Min + m_Max) * 0.5f; }
    Vector3f GetExtent() const { return (m_Max - m_Min) * 0.5f; }
    const Vector3f& GetMin() const { return m_Min; }
    const Vector3f& GetMax() const { return m_Max; }

    // Corners around each face: min-z face counter-clockwise from (min, min), then max-z.
    void GetVertices(Vector3f outVertices[8]) const;

    static const char* GetTypeString() { return "MinMaxAABB"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Min, "m_Min");
        transfer.Transfer(m_Max, "m_Max");
    }
};

inline AABB ToAABB(const MinMaxAABB& b) { return AABB(b.GetCenter(), b.GetExtent()); }

// Centre transformed as a point; extent row i = sum_j |m(i, j)| * extent j.
void TransformAABB(const AABB& box, const Matrix4x4f& m, AABB& out);
// Transforms the eight corners and bounds them.
void TransformAABBSlow(const AABB& box, const Matrix4x4f& m, AABB& out);
void TransformAABBCorners(const MinMaxAABB& box, const Matrix4x4f& m, MinMaxAABB& out);

// Touching faces count as contained.
bool IsContainedInAABB(const AABB& inner, const AABB& outer);
float SqrDistancePointAABB(const Vector3f& p, const AABB& box);
void ClosestPointOnAABB(const Vector3f& p, const AABB& box, Vector3f& outPoint, float& outSqrDistance);

// Strict: boxes that only touch do not intersect.
bool IntersectAABBAABB(const AABB& a, const AABB& b);
// Touching boxes intersect.
bool IntersectAABBAABBInclusive(const AABB& a, const AABB& b);
bool IntersectMinMaxAABB(const MinMaxAABB& a, const MinMaxAABB& b);
// Writes the overlap when the boxes intersect; out is untouched otherwise.
bool IntersectionMinMaxAABB(const MinMaxAABB& a, const MinMaxAABB& b, MinMaxAABB& out);
