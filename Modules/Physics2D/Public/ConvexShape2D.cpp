/*
 * Decides whether box2d can take a shape before the shape reaches it. Raw points go through
 * MakeConvexShape2D, which welds them, wraps the hull and sets the polygon only after LibraryTakes
 * has replayed the library's own steps on the result. Finished shapes go through ShapeFitsBox2D,
 * which checks coordinates, size, area and, on request, inertia by way of GyrationFits;
 * LeaveOutShapesBox2DRefuses applies it to a whole list. No state is kept between calls.
 */
#include "Modules/Physics2D/Public/ConvexShape2D.h"

#include <box2d/b2_circle_shape.h>

#include <cmath>
#include <string>

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// The library's own making of a polygon from points, step for step in the same
// single precision: its welding, its gift wrap (which asserts past 8 hull points),
// its edge and area checks. Rounding makes its wrap of a thin sliver far out go
// round again where ours closed: true only where it closes and passes its checks.
bool LibraryTakes(const b2Vec2* vertices, int count)
{
    // Holds the points that survive welding; count must not exceed b2_maxPolygonVertices, which
    // the caller's hull size guarantees.
    b2Vec2 ps[b2_maxPolygonVertices];
    int n = 0;
    for (int i = 0; i < count; ++i)
    {
        bool unique = true;
        for (int j = 0; j < n && unique; ++j)
            unique = !(b2DistanceSquared(vertices[i], ps[j]) < ((0.5f * b2_linearSlop) * (0.5f * b2_linearSlop)));
        if (unique)
            ps[n++] = vertices[i];
    }
    if (n < 3)
        return false;
    int i0 = 0;
    float x0 = ps[0].x;
    for (int i = 1; i < n; ++i)
        if (ps[i].x > x0 || (ps[i].x == x0 && ps[i].y < ps[i0].y))
        {
            i0 = i;
            x0 = ps[i].x;
        }
    int hull[b2_maxPolygonVertices];
    int m = 0;
    for (int ih = i0;;)
    {
        // A wrap that rounding keeps from coming back to i0 ends here, before it writes past the
        // end of hull.
        if (m >= b2_maxPolygonVertices)
            return false;
        hull[m] = ih;
        int ie = 0;
        for (int j = 1; j < n; ++j)
        {
            // The current point cannot be its own successor: r would be zero and so would every
            // cross product. The next index takes its place as candidate.
            if (ie == ih)
            {
                ie = j;
                continue;
            }
            const b2Vec2 r = ps[ie] - ps[hull[m]];
            const b2Vec2 v = ps[j] - ps[hull[m]];
            const float c = b2Cross(r, v);
            if (c < 0.0f)
                ie = j;
            if (c == 0.0f && v.LengthSquared() > r.LengthSquared())
                ie = j;
        }
        ++m;
        ih = ie;
        if (ie == i0)
            break;
    }
    if (m < 3)
        return false;
    float area = 0.0f;
    const b2Vec2 s = ps[hull[0]];
    for (int i = 0; i < m; ++i)
    {
        const b2Vec2 edge = ps[hull[i + 1 < m ? i + 1 : 0]] - ps[hull[i]];
        // Written as a negated "greater than" so that a NaN length is refused as well.
        if (!(edge.LengthSquared() > b2_epsilon * b2_epsilon))
            return false;
        const b2Vec2 e1 = ps[hull[i]] - s, e2 = (i + 1 < m ? ps[hull[i + 1]] : ps[hull[0]]) - s;
        area += 0.5f * b2Cross(e1, e2);
    }
    return area > b2_epsilon;
}
} // namespace

bool MakeConvexShape2D(const b2Vec2* points, int count, float weldSquared, b2PolygonShape& shape)
{
    if (count < 3 || count > b2_maxPolygonVertices)
        return false;
    b2Vec2 kept[b2_maxPolygonVertices];
    int n = 0;
    for (int i = 0; i < count; ++i)
    {
        // Comparisons with NaN are false, so such a point would upset the weld and the wrap; it is
        // refused before either.
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y))
            return false;
        bool unique = true;
        // The earlier point wins and only kept points count. With weldSquared 0.01 and points at x
        // = 0, 0.08 and 0.16, the second is dropped, but the third stays, 0.16 away from the
        // first. A weldSquared of 0 keeps even exact duplicates.
        for (int j = 0; j < n && unique; ++j)
            unique = b2DistanceSquared(points[i], kept[j]) >= weldSquared;
        if (unique)
            kept[n++] = points[i];
    }
    if (n < 3)
        return false;

    // Gift wrapping from the rightmost point (lowest on ties), the farther point on collinear candidates.
    int first = 0;
    // The rightmost point is sure to be a hull corner, so the wrap can both start and end on it.
    for (int i = 1; i < n; ++i)
        if (kept[i].x > kept[first].x || (kept[i].x == kept[first].x && kept[i].y < kept[first].y))
            first = i;
    int hull[b2_maxPolygonVertices];
    int m = 0;
    int current = first;
    for (;;)
    {
        if (m == b2_maxPolygonVertices)
            return false;
        hull[m++] = current;
        int next = 0;
        for (int j = 1; j < n; ++j)
        {
            if (next == current)
            {
                next = j;
                continue;
            }
            const b2Vec2 r = kept[next] - kept[current];
            const b2Vec2 v = kept[j] - kept[current];
            const float c = b2Cross(r, v);
            // A negative cross product means j lies to the right of the line to the candidate, so
            // the hull comes out counter-clockwise. From (1, 0) with candidate (0, 0), the point
            // (0, 1) gives r = (-1, 0), v = (-1, 1), c = -1 and takes over.
            if (c < 0.0f || (c == 0.0f && v.LengthSquared() > r.LengthSquared()))
                next = j;
        }
        current = next;
        if (next == first)
            break;
    }
    if (m < 3)
        return false;
    b2Vec2 vertices[b2_maxPolygonVertices];
    float area = 0.0f;
    for (int i = 0; i < m; ++i)
    {
        vertices[i] = kept[hull[i]];
        const b2Vec2 edge = kept[hull[(i + 1) % m]] - kept[hull[i]];
        if (edge.LengthSquared() <= b2_epsilon * b2_epsilon)
            return false;
        // Sums twice the signed area of the triangles fanned out from the first hull point; the
        // halving follows the loop.
        area += b2Cross(kept[hull[i]] - kept[hull[0]], kept[hull[(i + 1) % m]] - kept[hull[0]]);
    }
    area *= 0.5f;
    // LibraryTakes gets the same vertices in the same order as Set below, so its answer holds for
    // that call.
    if (!std::isfinite(area) || area <= b2_epsilon || !LibraryTakes(vertices, m))
        return false;
    // The only write to shape: after a refusal the caller's shape is as it was.
    shape.Set(vertices, m);
    return true;
}

namespace
{
// The library's mass step keeps the inertia about the body origin, I + m|c|^2, and
// subtracts m|c|^2 again: in single precision that leaves nothing of I once |c|^2
// is some 2^24 times the shape's squared radius of gyration (and asserts on it).
// Up to 2^20 keeps four bits of it.
constexpr double kMaxShiftToGyration = double(1 << 20);

bool Finite(const b2Vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool Within(const b2Vec2& v) { return std::fabs(v.x) <= kMaxShapeCoordinate2D && std::fabs(v.y) <= kMaxShapeCoordinate2D; }

bool GyrationFits(double centreSquared, double gyrationSquared, const char*& why)
{
    // The negated test catches NaN too. A circle of radius 1 has a squared gyration radius of 0.5,
    // so its centre may lie up to sqrt(2^20 * 0.5), about 724 units, from the body's origin.
    if (!(gyrationSquared > 0.0) || centreSquared > kMaxShiftToGyration * gyrationSquared)
    {
        why = "it lies too far from its body for its size (the body's mass step would lose its inertia)";
        return false;
    }
    return true;
}
}

// On refusal why points to a string literal, which the caller must not free; on success it is left
// untouched.
bool ShapeFitsBox2D(const b2Shape& shape, const char*& why, bool withMass)
{
    if (!std::isfinite(shape.m_radius) || shape.m_radius < 0.0f || shape.m_radius > kMaxShapeCoordinate2D)
    {
        why = "its radius is not a finite size the library takes";
        return false;
    }
    if (shape.GetType() == b2Shape::e_circle)
    {
        const b2CircleShape& circle = static_cast<const b2CircleShape&>(shape);
        if (!Finite(circle.m_p) || !Within(circle.m_p))
        {
            why = "its centre lies outside the coordinates the library takes";
            return false;
        }
        // The general radius test above lets 0 through, which suits polygons but not circles.
        if (!(circle.m_radius > 0.0f))
        {
            why = "a circle needs a radius";
            return false;
        }
        // A solid disc's squared radius of gyration is half its squared radius.
        const double r = circle.m_radius;
        return !withMass || GyrationFits(double(circle.m_p.x) * circle.m_p.x + double(circle.m_p.y) * circle.m_p.y, 0.5 * r * r, why);
    }
    if (shape.GetType() != b2Shape::e_polygon)
        return true;
    const b2PolygonShape& polygon = static_cast<const b2PolygonShape&>(shape);
    if (polygon.m_count < 3 || polygon.m_count > b2_maxPolygonVertices)
    {
        why = "a polygon needs 3 to 8 vertices";
        return false;
    }
    for (int i = 0; i < polygon.m_count; ++i)
        if (!Finite(polygon.m_vertices[i]) || !Within(polygon.m_vertices[i]))
        {
            why = "a vertex lies outside the coordinates the library takes";
            return false;
        }
    // Area, centroid and polar moment about the centroid, in double precision, by triangles from vertex 0.
    const b2Vec2 s = polygon.m_vertices[0];
    // Taken relative to vertex 0, which keeps the numbers small for a shape far out. For the
    // square (0,0), (2,0), (2,2), (0,2) the two triangles give area 4, centroid (1, 1) and moment
    // 32/3, so the squared gyration radius is 8/3 - 2 = 2/3.
    double area = 0.0, cx = 0.0, cy = 0.0, moment = 0.0;
    for (int i = 1; i + 1 < polygon.m_count; ++i)
    {
        const double e1x = double(polygon.m_vertices[i].x) - s.x, e1y = double(polygon.m_vertices[i].y) - s.y;
        const double e2x = double(polygon.m_vertices[i + 1].x) - s.x, e2y = double(polygon.m_vertices[i + 1].y) - s.y;
        const double d = e1x * e2y - e1y * e2x;
        const double triangle = 0.5 * d;
        area += triangle;
        cx += triangle * (e1x + e2x) / 3.0;
        cy += triangle * (e1y + e2y) / 3.0;
        moment += (0.25 / 3.0) * d * (e1x * e1x + e2x * e1x + e2x * e2x + e1y * e1y + e2y * e1y + e2y * e2y);
    }
    // The area is signed, so a polygon with clockwise vertices is refused here as well.
    if (!(area > b2_epsilon) || !std::isfinite(area))
    {
        why = "a polygon needs an area";
        return false;
    }
    cx /= area;
    cy /= area;
    // About the centroid: the moment about vertex 0 less the shift.
    const double gyrationSquared = moment / area - (cx * cx + cy * cy);
    // Adds vertex 0 back, because the limit is on the distance from the body's origin.
    const double centreX = cx + s.x, centreY = cy + s.y;
    if (!std::isfinite(gyrationSquared))
    {
        why = "a polygon too large for the library's mass step";
        return false;
    }
    return !withMass || GyrationFits(centreX * centreX + centreY * centreY, gyrationSquared, why);
}

size_t LeaveOutShapesBox2DRefuses(dynamic_array<b2Shape*>& shapes, const Object* context, bool withMass)
{
    size_t kept = 0, refused = 0;
    for (size_t i = 0; i < shapes.size(); ++i)
    {
        const char* why = "";
        if (ShapeFitsBox2D(*shapes[i], why, withMass))
        {
            // Survivors move down in their old order; kept never passes i, so no unread entry is
            // overwritten.
            shapes[kept++] = shapes[i];
            continue;
        }
        ++refused;
        WarningStringObject(std::string(context != nullptr ? context->GetClassName() : "Collider2D") + " leaves out a shape the 2D physics cannot take: " + why + ".",
                            context);
        // The list has to own its shapes: a refused one is gone after this, and pointers to it
        // elsewhere would dangle.
        delete shapes[i];
    }
    shapes.resize_uninitialized(kept);
    return refused;
}
