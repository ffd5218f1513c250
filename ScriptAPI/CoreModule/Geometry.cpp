/*
 * Implements the less trivial parts of the geometry value types and registers these types, plus
 * two attribute classes, with the script runtime. Boxes are kept as centre and half size,
 * rectangles as a corner plus width and height, and planes as a normal and a signed distance, so
 * most of the arithmetic converts between these forms and minimum and maximum edges or points. The
 * operations work on values and keep no shared state. RegisterGeometry lists by name the members
 * that scripts can reach.
 */
#include "ScriptAPI/CoreModule/Geometry.h"

#include "Platform/ScriptRuntime/System/Text.h"

namespace SedgeEngine
{
// Extents are computed first because the centre is derived from them. Min (1,0,0) and max (5,2,6)
// give extents (2,1,3) and centre (3,1,3). The corners aren't sorted: a min above max on some axis
// leaves a negative extent there.
void Bounds::SetMinMax(Vector3 min, Vector3 max)
{
    m_Extents = (max - min) * 0.5f;
    m_Center = min + m_Extents;
}

System::String* Bounds::ToString() const
{
    return sr::Format("Center: {0}, Extents: {1}", m_Center.ToString(), m_Extents.ToString());
}

// Makes width and height non-negative while covering the same area. The rect is passed by value,
// so the caller's copy stays as it was.
Rect Rect::OrderMinMax(Rect rect)
{
    if (rect.get_xMin() > rect.get_xMax())
    {
        // The old left edge must be saved before m_XMin is overwritten, as the new width is
        // measured from it. With xMin 10 and xMax 6, m_XMin becomes 6 and the width 10 - 6 = 4.
        const float temp = rect.get_xMin();
        rect.m_XMin = rect.get_xMax();
        rect.m_Width = temp - rect.m_XMin;
    }
    if (rect.get_yMin() > rect.get_yMax())
    {
        const float temp = rect.get_yMin();
        rect.m_YMin = rect.get_yMax();
        rect.m_Height = temp - rect.m_YMin;
    }
    return rect;
}

bool Rect::Overlaps(Rect other) const
{
    // The comparisons are strict, so rectangles that only share an edge don't overlap: for x
    // ranges 0..2 and 2..4, the test 2 < 2 fails.
    return other.get_xMax() > get_xMin() && other.get_xMin() < get_xMax() && other.get_yMax() > get_yMin()
        && other.get_yMin() < get_yMax();
}

bool Rect::Overlaps(Rect other, bool allowInverse) const
{
    Rect self = *this;
    // The plain test expects ordered edges. Against x range 0..4, a rect with xMin 6 and xMax -1
    // fails because -1 > 0 is false; once ordered to -1..6 it passes on that axis.
    if (allowInverse)
    {
        self = OrderMinMax(self);
        other = OrderMinMax(other);
    }
    return self.Overlaps(other);
}

System::String* Rect::ToString() const
{
    return FormatFloats("(x:{0:F2}, y:{1:F2}, width:{2:F2}, height:{3:F2})", {m_XMin, m_YMin, m_Width, m_Height});
}

System::String* Ray::ToString() const
{
    return sr::Format("Origin: {0}, Dir: {1}", m_Origin.ToString(), m_Direction.ToString());
}

Plane Plane::FromNormalAndPoint(Vector3 inNormal, Vector3 inPoint)
{
    const Vector3 normal = Vector3::Normalize(inNormal);
    // Points p on the plane satisfy Dot(normal, p) + distance = 0, which fixes the distance.
    // Normal (0,2,0) and point (1,3,5) give normal (0,1,0) and distance -3.
    return Plane{normal, -Vector3::Dot(normal, inPoint)};
}

// Solves Dot(origin + t * direction, normal) + distance = 0 for t, which is n / v. For normal
// (0,1,0), distance -3, origin (0,10,0) and direction (0,-1,0), v is -1, n is -10 + 3 = -7, and
// enter is 7. It counts multiples of the direction vector, so it is a length only if that vector
// has unit length.
bool Plane::Raycast(Ray ray, sr::Out<float> enter) const
{
    const float v = Vector3::Dot(ray.m_Direction, m_Normal);
    const float n = -Vector3::Dot(ray.m_Origin, m_Normal) - m_Distance;
    // A ray parallel to the plane would divide by nearly zero, so it reports no hit with enter 0,
    // even when it lies in the plane.
    if (Mathf::Approximately(v, 0.0f))
    {
        enter = 0.0f;
        return false;
    }
    enter = n / v;
    // A plane behind the origin returns false but leaves a negative enter, which lets callers tell
    // it from the parallel case. An origin exactly on the plane also returns false.
    return *enter > 0.0f;
}

System::String* Plane::ToString() const
{
    return FormatFloats("(normal:({0:F1}, {1:F1}, {2:F1}), distance:{3:F1})", {m_Normal.x, m_Normal.y, m_Normal.z, m_Distance});
}

void RegisterGeometry(sr::Image* image)
{
    using B = Bounds;
    // Equals is overloaded, so the casts pick which function each entry binds; without them the
    // template argument would be ambiguous. Both entries share one script name and differ by
    // parameter type.
    sr::DefineValueType<B>(image, "SedgeEngine", "Bounds")
        .Field("m_Center", &B::m_Center, sr::kFieldPrivate)
        .Field("m_Extents", &B::m_Extents, sr::kFieldPrivate)
        .Method<&B::get_center>("get_center")
        .Method<&B::set_center>("set_center", {"value"})
        .Method<&B::get_size>("get_size")
        .Method<&B::set_size>("set_size", {"value"})
        .Method<&B::get_extents>("get_extents")
        .Method<&B::set_extents>("set_extents", {"value"})
        .Method<&B::get_min>("get_min")
        .Method<&B::get_max>("get_max")
        .Method<&B::SetMinMax>("SetMinMax", {"min", "max"})
        .Method<&B::Encapsulate>("Encapsulate", {"point"})
        .Method<&B::op_Equality>("op_Equality", {"lhs", "rhs"})
        .Method<&B::op_Inequality>("op_Inequality", {"lhs", "rhs"})
        .Method<static_cast<bool (B::*)(System::Object*) const>(&B::Equals)>("Equals", {"other"})
        .Method<static_cast<bool (B::*)(B) const>(&B::Equals)>("Equals", {"other"})
        .Method<&B::GetHashCode>("GetHashCode")
        .Method<&B::ToString>("ToString");

    using R = Rect;
    // OrderMinMax is registered as private, so scripts reach it through Overlaps with
    // allowInverse.
    sr::DefineValueType<R>(image, "SedgeEngine", "Rect")
        .Field("m_XMin", &R::m_XMin, sr::kFieldPrivate)
        .Field("m_YMin", &R::m_YMin, sr::kFieldPrivate)
        .Field("m_Width", &R::m_Width, sr::kFieldPrivate)
        .Field("m_Height", &R::m_Height, sr::kFieldPrivate)
        .Method<&R::get_zero>("get_zero")
        .Method<&R::MinMaxRect>("MinMaxRect", {"xmin", "ymin", "xmax", "ymax"})
        .Method<&R::get_x>("get_x")
        .Method<&R::set_x>("set_x", {"value"})
        .Method<&R::get_y>("get_y")
        .Method<&R::set_y>("set_y", {"value"})
        .Method<&R::get_width>("get_width")
        .Method<&R::set_width>("set_width", {"value"})
        .Method<&R::get_height>("get_height")
        .Method<&R::set_height>("set_height", {"value"})
        .Method<&R::get_xMin>("get_xMin")
        .Method<&R::get_yMin>("get_yMin")
        .Method<&R::get_xMax>("get_xMax")
        .Method<&R::get_yMax>("get_yMax")
        .Method<&R::get_position>("get_position")
        .Method<&R::get_min>("get_min")
        .Method<&R::get_max>("get_max")
        .Method<&R::get_size>("get_size")
        .Method<&R::get_center>("get_center")
        .Method<static_cast<bool (R::*)(Vector2) const>(&R::Contains)>("Contains", {"point"})
        .Method<static_cast<bool (R::*)(Vector3) const>(&R::Contains)>("Contains", {"point"})
        .Method<&R::OrderMinMax>("OrderMinMax", {"rect"}, sr::kMethodPrivate)
        .Method<static_cast<bool (R::*)(R) const>(&R::Overlaps)>("Overlaps", {"other"})
        .Method<static_cast<bool (R::*)(R, bool) const>(&R::Overlaps)>("Overlaps", {"other", "allowInverse"})
        .Method<&R::op_Equality>("op_Equality", {"lhs", "rhs"})
        .Method<&R::op_Inequality>("op_Inequality", {"lhs", "rhs"})
        .Method<static_cast<bool (R::*)(System::Object*) const>(&R::Equals)>("Equals", {"other"})
        .Method<static_cast<bool (R::*)(R) const>(&R::Equals)>("Equals", {"other"})
        .Method<&R::GetHashCode>("GetHashCode")
        .Method<&R::ToString>("ToString");

    sr::DefineValueType<Ray>(image, "SedgeEngine", "Ray")
        .Field("m_Origin", &Ray::m_Origin, sr::kFieldPrivate)
        .Field("m_Direction", &Ray::m_Direction, sr::kFieldPrivate)
        .Method<&Ray::get_origin>("get_origin")
        .Method<&Ray::get_direction>("get_direction")
        .Method<&Ray::GetPoint>("GetPoint", {"distance"})
        .Method<&Ray::ToString>("ToString");

    sr::DefineValueType<Plane>(image, "SedgeEngine", "Plane")
        .Field("m_Normal", &Plane::m_Normal, sr::kFieldPrivate)
        .Field("m_Distance", &Plane::m_Distance, sr::kFieldPrivate)
        .Method<&Plane::get_normal>("get_normal")
        .Method<&Plane::get_distance>("get_distance")
        .Method<&Plane::Raycast>("Raycast", {"ray", "enter"})
        .Method<&Plane::ToString>("ToString");

    // Unlike the types above, the fields carry no private flag.
    sr::DefineValueType<RangeInt>(image, "SedgeEngine", "RangeInt")
        .Field("start", &RangeInt::start)
        .Field("length", &RangeInt::length)
        .Method<&RangeInt::get_end>("get_end");

    // Flagged abstract, so it serves as a base for attributes such as RangeAttribute, registered
    // next with this class as its parent.
    sr::DefineClass<PropertyAttribute, System::Attribute>(image, "SedgeEngine", "PropertyAttribute").Flags(sr::kClassAbstract);
    sr::DefineClass<RangeAttribute, PropertyAttribute>(image, "SedgeEngine", "RangeAttribute")
        .Field("min", &RangeAttribute::min)
        .Field("max", &RangeAttribute::max);
}
}
