/*
 * Computes with small value structs that store a minimal form and derive the rest on request. A
 * box keeps its centre and half-size and a rectangle keeps its minimum corner and size, so the
 * opposite corners are worked out on each call and cannot go stale. The factories and setters
 * convert the caller's form into the stored one, and the getters convert back. The operators
 * compare with ==, while Equals goes through separate helpers, and each hash covers the same
 * fields that Equals reads.
 */
#pragma once
// Small geometric value types computed in script code: SedgeEngine.Bounds (an
// axis-aligned box), Rect, Ray, Plane, the integer range and the range attribute.
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine
{
struct Bounds
{
    Vector3 m_Center;
    // Half the size on each axis. Create and set_size halve on the way in and get_size doubles on
    // the way out, so a size of (4, 2, 6) is held as (2, 1, 3).
    Vector3 m_Extents;

    // True because the struct holds nothing but floats; a member that pointed at a managed object
    // would make the statement false.
    static constexpr bool kPointerFree = true;

    static Bounds Create(Vector3 center, Vector3 size) { return Bounds{center, size * 0.5f}; }
    Vector3 get_center() const { return m_Center; }
    void set_center(Vector3 value) { m_Center = value; }
    Vector3 get_size() const { return m_Extents * 2.0f; }
    // Resizes about the centre, so both corners move: with centre x 0, going from size 4 to 6
    // changes the x range from -2..2 to -3..3.
    void set_size(Vector3 value) { m_Extents = value * 0.5f; }
    Vector3 get_extents() const { return m_Extents; }
    void set_extents(Vector3 value) { m_Extents = value; }
    Vector3 get_min() const { return m_Center - m_Extents; }
    Vector3 get_max() const { return m_Center + m_Extents; }
    void SetMinMax(Vector3 min, Vector3 max);
    // Both corners are computed before SetMinMax changes the box. An x range of 0..2 given a point
    // at x 5 asks for 0..5, and a point already inside asks for the same corners. A zeroed box
    // counts as containing the origin, so growing one from a default value keeps the origin in it.
    void Encapsulate(Vector3 point) { SetMinMax(Vector3::Min(get_min(), point), Vector3::Max(get_max(), point)); }

    static bool op_Equality(Bounds lhs, Bounds rhs) { return lhs.m_Center == rhs.m_Center && lhs.m_Extents == rhs.m_Extents; }
    static bool op_Inequality(Bounds lhs, Bounds rhs) { return !op_Equality(lhs, rhs); }
    bool Equals(Bounds other) const { return m_Center.Equals(other.m_Center) && m_Extents.Equals(other.m_Extents); }
    bool Equals(System::Object* other) const { return BoxedEquals(*this, other); }
    int32_t GetHashCode() const { return CombineHashes(m_Center.GetHashCode(), m_Extents.GetHashCode()); }
    System::String* ToString() const;
};

struct Rect
{
    float m_XMin;
    float m_YMin;
    // Sizes are signed and nothing here clamps them: m_XMin 5 with width -3 puts get_xMax at 2,
    // and Contains is then false for every point.
    float m_Width;
    float m_Height;

    static constexpr bool kPointerFree = true;

    static Rect Create(Vector2 position, Vector2 size) { return Rect{position.x, position.y, size.x, size.y}; }
    static Rect get_zero() { return Rect{0, 0, 0, 0}; }
    // Takes edges but stores sizes: (1, 2, 4, 8) becomes position (1, 2) with width 3 and height
    // 6.
    static Rect MinMaxRect(float xmin, float ymin, float xmax, float ymax) { return Rect{xmin, ymin, xmax - xmin, ymax - ymin}; }

    float get_x() const { return m_XMin; }
    // Moves the rectangle instead of stretching it: the width stays, so the maximum edge shifts by
    // the same amount.
    void set_x(float value) { m_XMin = value; }
    float get_y() const { return m_YMin; }
    void set_y(float value) { m_YMin = value; }
    float get_width() const { return m_Width; }
    void set_width(float value) { m_Width = value; }
    float get_height() const { return m_Height; }
    void set_height(float value) { m_Height = value; }
    float get_xMin() const { return m_XMin; }
    float get_yMin() const { return m_YMin; }
    float get_xMax() const { return m_Width + m_XMin; }
    float get_yMax() const { return m_Height + m_YMin; }
    Vector2 get_position() const { return Vector2{m_XMin, m_YMin}; }
    Vector2 get_min() const { return Vector2{m_XMin, m_YMin}; }
    Vector2 get_max() const { return Vector2{get_xMax(), get_yMax()}; }
    Vector2 get_size() const { return Vector2{m_Width, m_Height}; }
    Vector2 get_center() const { return Vector2{m_XMin + m_Width * 0.5f, m_YMin + m_Height * 0.5f}; }

    // The minimum edges belong to the rectangle, the maximum edges do not.
    bool Contains(Vector2 point) const
    {
        // Two rectangles that share an edge therefore never both claim a point on it. A zero width
        // or height, or a NaN coordinate, gives false.
        return point.x >= m_XMin && point.x < get_xMax() && point.y >= m_YMin && point.y < get_yMax();
    }
    bool Contains(Vector3 point) const { return Contains(Vector2{point.x, point.y}); }
    static Rect OrderMinMax(Rect rect);
    bool Overlaps(Rect other) const;
    bool Overlaps(Rect other, bool allowInverse) const;

    static bool op_Equality(Rect lhs, Rect rhs)
    {
        // Exact float comparison without tolerance; a NaN field makes a rectangle unequal to
        // itself here.
        return lhs.m_XMin == rhs.m_XMin && lhs.m_YMin == rhs.m_YMin && lhs.m_Width == rhs.m_Width && lhs.m_Height == rhs.m_Height;
    }
    static bool op_Inequality(Rect lhs, Rect rhs) { return !op_Equality(lhs, rhs); }
    bool Equals(Rect other) const
    {
        return SingleEquals(m_XMin, other.m_XMin) && SingleEquals(m_YMin, other.m_YMin) && SingleEquals(m_Width, other.m_Width)
            && SingleEquals(m_Height, other.m_Height);
    }
    bool Equals(System::Object* other) const { return BoxedEquals(*this, other); }
    int32_t GetHashCode() const
    {
        // The order is x, width, y, height, not the field order; swapping terms can change the
        // hash values.
        return CombineHashes(SingleHash(m_XMin), SingleHash(m_Width), SingleHash(m_YMin), SingleHash(m_Height));
    }
    System::String* ToString() const;
};

inline bool operator==(Rect a, Rect b) { return Rect::op_Equality(a, b); }
inline bool operator!=(Rect a, Rect b) { return !Rect::op_Equality(a, b); }

struct Ray
{
    Vector3 m_Origin;
    Vector3 m_Direction;

    static constexpr bool kPointerFree = true;

    // The direction is stored normalised (zero below the cut-off).
    static Ray Create(Vector3 origin, Vector3 direction) { return Ray{origin, Vector3::Normalize(direction)}; }
    Vector3 get_origin() const { return m_Origin; }
    Vector3 get_direction() const { return m_Direction; }
    // With a unit direction, distance is a real length; a negative one lies behind the origin.
    Vector3 GetPoint(float distance) const { return m_Origin + m_Direction * distance; }
    System::String* ToString() const;
};

struct Plane
{
    Vector3 m_Normal;
    float m_Distance;

    static constexpr bool kPointerFree = true;

    static Plane FromNormalAndPoint(Vector3 inNormal, Vector3 inPoint);
    // Only the normal is rescaled. A normal of (0, 2, 0) with d 6 is stored as (0, 1, 0) and 6, so
    // d must already refer to the unit normal.
    static Plane FromNormalAndDistance(Vector3 inNormal, float d) { return Plane{Vector3::Normalize(inNormal), d}; }
    Vector3 get_normal() const { return m_Normal; }
    float get_distance() const { return m_Distance; }
    // False with enter 0 for a parallel ray; enter is written also when negative.
    bool Raycast(Ray ray, sr::Out<float> enter) const;
    System::String* ToString() const;
};

struct RangeInt
{
    int32_t start;
    int32_t length;

    static constexpr bool kPointerFree = true;
    // The end is exclusive: start 3 and length 4 give 7. Adding as unsigned makes overflow wrap,
    // where signed overflow would be undefined behaviour; 2147483647 plus 1 gives -2147483648.
    int32_t get_end() const { return static_cast<int32_t>(static_cast<uint32_t>(start) + static_cast<uint32_t>(length)); }
};

struct PropertyAttribute : System::Attribute
{
};

struct RangeAttribute : PropertyAttribute
{
    float min;
    float max;

    RangeAttribute(float minimum, float maximum)
    {
        min = minimum;
        max = maximum;
    }
};

void RegisterGeometry(sr::Image* image);
}
