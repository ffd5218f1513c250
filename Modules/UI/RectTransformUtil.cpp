/*
 * Measures how far a 2D point lies from a quadrilateral, and rounds UI points and rectangles to
 * the pixel grid of a canvas. The hit test builds a rectangle's four world corners, then either
 * casts a camera ray at two triangles or, without a camera, asks for a quad distance of zero. The
 * two adjusting calls share one gate, which decides whether snapping applies and fills in the
 * matrices, origin and scale; when it refuses, the input comes back unsnapped. Nothing is kept
 * between calls.
 */
#include "Modules/UI/RectTransformUtil.h"

#include <algorithm>
#include <cmath>

#include "Modules/UI/Canvas.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Transform/RectTransform.h"

namespace UI
{
float DistancePointToSegment(const Vector3f& p, const Vector3f& a, const Vector3f& b)
{
    const Vector3f d = b - a;
    const float len2 = Dot(d, d);
    // A segment of zero length has no direction and would make t 0 / 0, so the distance to its
    // single point is returned.
    if (len2 == 0.0f)
        return Magnitude(p - a);
    const float t = Dot(d, p - a) / len2;
    if (t < 0.0f)
        return Magnitude(p - a);
    if (t > 1.0f)
        return Magnitude(p - b);
    return Magnitude(p - (a + d * t));
}

float DistanceToQuad(const Vector2f corners[4], const Vector2f& p)
{
    bool inside = false;
    const int edges[4][2] = {{3, 0}, {0, 1}, {1, 2}, {2, 3}};
    for (const auto& e : edges)
    {
        const Vector2f& a = corners[e[0]];
        const Vector2f& b = corners[e[1]];
        // Counts the edges crossed by a ray running right from p. A horizontal edge never passes
        // this test, so the division by b.y - a.y below cannot be by zero.
        if ((a.y > p.y) != (b.y > p.y))
        {
            const float x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x > p.x)
                inside = !inside;
        }
    }
    if (inside)
        return 0.0f;
    float best = INFINITY;
    const Vector3f q(p.x, p.y, 0);
    for (const auto& e : edges)
        best = std::min(best, DistancePointToSegment(q, Vector3f(corners[e[0]].x, corners[e[0]].y, 0),
                                  Vector3f(corners[e[1]].x, corners[e[1]].y, 0)));
    return best;
}

static bool Project(const Matrix4x4f& m, const Vector3f& v, Vector3f& out)
{
    const Vector4f r = m.MultiplyVector4(Vector4f(v, 1.0f));
    if (std::fabs(r.w) <= 1e-7f)
    {
        out = Vector3f(0, 0, 0);
        return false;
    }
    out = Vector3f(r.x / r.w, r.y / r.w, r.z / r.w);
    return true;
}

Vector2f SnapPointToPixels(const Vector2f& point, const Matrix4x4f& M, const Matrix4x4f& Minv, const Vector2f& origin, float scale)
{
    Vector3f q;
    Project(M, Vector3f(point.x, point.y, 0), q);
    // Rounds to the nearest 1 / scale step from the origin, halves going up. With origin 0 and
    // scale 2, 10.3 becomes floor(20.6 + 0.5) / 2 = 10.5.
    const float sx = origin.x + std::floor((q.x - origin.x) * scale + 0.5f) / scale;
    const float sy = origin.y + std::floor((q.y - origin.y) * scale + 0.5f) / scale;
    Vector3f back;
    // The unsnapped depth q.z goes back in, so only x and y are moved in canvas space.
    Project(Minv, Vector3f(sx, sy, q.z), back);
    return Vector2f(back.x, back.y);
}

Rectf SnapRectToPixels(const Rectf& r, const Matrix4x4f& M, const Matrix4x4f& Minv, const Vector2f& origin, float scale)
{
    // Each midpoint supplies one edge, and the size follows from the snapped edges. With identity
    // matrices, origin 0 and scale 1, x 0.4 and width 10.3 give edges 0 and 11, so the width
    // becomes 11.
    const Vector2f left = SnapPointToPixels(Vector2f(r.x, r.y + r.height / 2), M, Minv, origin, scale);
    const Vector2f bottom = SnapPointToPixels(Vector2f(r.x + r.width / 2, r.y), M, Minv, origin, scale);
    const Vector2f right = SnapPointToPixels(Vector2f(r.x + r.width, r.y + r.height / 2), M, Minv, origin, scale);
    const Vector2f top = SnapPointToPixels(Vector2f(r.x + r.width / 2, r.y + r.height), M, Minv, origin, scale);
    return Rectf(left.x, bottom.y, right.x - left.x, top.y - bottom.y);
}
}  // namespace UI

namespace RectTransformUtility
{
bool PointInRectangle(const Vector2f& screenPoint, UI::RectTransform* rect, Camera* camera)
{
    if (rect == nullptr)
        return false;
    const Rectf r = rect->GetRect();
    const Matrix4x4f m = rect->GetLocalToWorldMatrix();
    // The corners run around the outline; both the triangle split along c[0]-c[2] and the edge
    // walk of DistanceToQuad depend on that order.
    const Vector3f c[4] = {m.MultiplyPoint3(Vector3f(r.x, r.y, 0)), m.MultiplyPoint3(Vector3f(r.x, r.y + r.height, 0)),
        m.MultiplyPoint3(Vector3f(r.x + r.width, r.y + r.height, 0)), m.MultiplyPoint3(Vector3f(r.x + r.width, r.y, 0))};
    if (camera != nullptr)
    {
        const Ray ray = camera->ScreenPointToRay(screenPoint);
        return IntersectRayTriangle(ray, c[0], c[1], c[2]) || IntersectRayTriangle(ray, c[0], c[2], c[3]);
    }
    const Vector2f flat[4] = {Vector2f(c[0].x, c[0].y), Vector2f(c[1].x, c[1].y), Vector2f(c[2].x, c[2].y), Vector2f(c[3].x, c[3].y)};
    return UI::DistanceToQuad(flat, screenPoint) == 0.0f;
}

namespace
{
struct Snap
{
    Matrix4x4f M, Minv;
    Vector2f origin = Vector2f(0, 0);
    float scale = 1.0f;
};

bool SnapApplies(Transform* element, UI::Canvas* canvas, Snap& snap)
{
    if (element == nullptr || canvas == nullptr || canvas->GetRenderMode() == UI::kWorldSpace || !canvas->GetPixelPerfect())
        return false;
    snap.scale = canvas->GetScaleFactor();
    if (snap.scale == 0.0f || std::isnan(snap.scale))
        return false;
    UI::Canvas* space = canvas;
    // Climbs through an unbroken run of pixel-perfect parents, so nested canvases snap in the
    // space of the outermost one. The scale still comes from the canvas passed in.
    while (space->GetParentCanvas() != nullptr && space->GetParentCanvas()->GetPixelPerfect())
        space = space->GetParentCanvas();
    Transform* ct = space->GetGameObjectPtr() ? space->GetGameObject().QueryTransform() : nullptr;
    if (ct == nullptr)
        return false;
    snap.M = ct->GetWorldToLocalMatrix() * element->GetLocalToWorldMatrix();
    // Without an inverse, as for an element scaled to zero, a snapped point could not be brought
    // back to element space.
    if (!snap.M.InvertGeneral(snap.Minv))
        return false;
    if (ct->Is<UI::RectTransform>())
    {
        const Rectf r = static_cast<UI::RectTransform*>(ct)->GetRect();
        snap.origin = Vector2f(r.x, r.y);
    }
    return true;
}
}  // namespace

Vector2f PixelAdjustPoint(const Vector2f& point, Transform* element, UI::Canvas* canvas)
{
    Snap snap;
    if (!SnapApplies(element, canvas, snap))
        return point;
    return UI::SnapPointToPixels(point, snap.M, snap.Minv, snap.origin, snap.scale);
}

Rectf PixelAdjustRect(UI::RectTransform* rect, UI::Canvas* canvas)
{
    if (rect == nullptr)
        return Rectf(0, 0, 0, 0);
    const Rectf r = rect->GetRect();
    Snap snap;
    if (!SnapApplies(rect, canvas, snap))
        return r;
    return UI::SnapRectToPixels(r, snap.M, snap.Minv, snap.origin, snap.scale);
}
}  // namespace RectTransformUtility
