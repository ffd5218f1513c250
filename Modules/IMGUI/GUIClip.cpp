/*
 * Maintains a stack of nested clip rectangles and a user matrix, and derives from them the visible
 * rectangle, the local mouse position and, on repaint, the device projection. An event starts with
 * BeginEvent, which saves the absolute mouse positions and empties the stack. Push, Pop and
 * SetMatrix then change the state and end in Apply, which recomputes the derived values from the
 * top record and the matrix. EndEvent reports clips left on the stack and gives the event its
 * absolute mouse position back.
 */
#include "Modules/IMGUI/GUIClip.h"

#include <algorithm>
#include <cmath>

#include "Modules/IMGUI/GUIState.h"
#include "Modules/IMGUI/IMGUIResources.h"
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/Logging/LogAssert.h"

const Rectf kGUIClipOuterRect(-10000.0f, -10000.0f, 40000.0f, 40000.0f);

namespace
{
GUIClipRecord MakeEmptyStackRecord()
{
    GUIClipRecord r;
    r.rect = kGUIClipOuterRect;
    r.requestedRect = kGUIClipOuterRect;
    // The scroll cancels the rectangle's origin: -10000 + 10000 = 0, so local and absolute
    // coordinates agree when nothing is pushed.
    r.scrollOffset = Vector2f(10000.0f, 10000.0f);
    return r;
}
const GUIClipRecord kEmptyStackRecord = MakeEmptyStackRecord();

Vector2f AffinePoint(const Matrix4x4f& m, float x, float y)
{
    // Uses the two upper rows only, with no perspective divide, unlike GUIProjectPoint.
    return Vector2f(m.Get(0, 0) * x + m.Get(0, 1) * y + m.Get(0, 3), m.Get(1, 0) * x + m.Get(1, 1) * y + m.Get(1, 3));
}

// Bounding box of the outer rectangle's corners under the affine part of m.
Rectf OuterBounds(const Matrix4x4f& m)
{
    const Rectf& o = kGUIClipOuterRect;
    const Vector2f corners[4] = {AffinePoint(m, o.x, o.y), AffinePoint(m, o.x + o.width, o.y),
        AffinePoint(m, o.x, o.y + o.height), AffinePoint(m, o.x + o.width, o.y + o.height)};
    // All four corners count, since a rotation or a negative scale can make any of them the
    // extreme one. A scale of 0.5 gives (-5000, -5000) with size 20000 by 20000.
    float xMin = corners[0].x, xMax = corners[0].x, yMin = corners[0].y, yMax = corners[0].y;
    for (const Vector2f& c : corners)
    {
        xMin = std::min(xMin, c.x);
        xMax = std::max(xMax, c.x);
        yMin = std::min(yMin, c.y);
        yMax = std::max(yMax, c.y);
    }
    return Rectf(xMin, yMin, xMax - xMin, yMax - yMin);
}

bool Intersect(const Rectf& a, const Rectf& b, Rectf& out)
{
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    // Rectangles that only touch, such as 0..10 and 10..20, don't intersect, and out is then left
    // as it was.
    if (x1 <= x0 || y1 <= y0)
        return false;
    out = Rectf(x0, y0, x1 - x0, y1 - y0);
    return true;
}

bool Contains(const Rectf& r, const Vector2f& p)
{
    // Left and top edges are inside, right and bottom edges are not, so adjoining rectangles don't
    // both claim a point and an empty one contains nothing.
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

Matrix4x4f Inverse(const Matrix4x4f& m)
{
    Matrix4x4f inverse;
    // A singular matrix yields identity instead of a failure the callers would have to handle.
    if (!m.InvertGeneral(inverse))
        inverse.SetIdentity();
    return inverse;
}
}

GUIClipDeviceHooks& GetGUIClipDeviceHooks()
{
    static GUIClipDeviceHooks s_Hooks;
    return s_Hooks;
}

Vector2f GUIProjectPoint(const Matrix4x4f& m, const Vector2f& p)
{
    const float x = m.Get(0, 0) * p.x + m.Get(0, 1) * p.y + m.Get(0, 3);
    const float y = m.Get(1, 0) * p.x + m.Get(1, 1) * p.y + m.Get(1, 3);
    const float w = m.Get(3, 0) * p.x + m.Get(3, 1) * p.y + m.Get(3, 3);
    // A point whose w is almost zero has no usable projection; it becomes the origin rather than
    // an infinite or NaN position.
    if (std::fabs(w) <= 1e-7f)
        return Vector2f(0.0f, 0.0f);
    return Vector2f(x / w, y / w);
}

GUIClipState::GUIClipState()
{
    userMatrix.SetIdentity();
    inverseUserMatrix.SetIdentity();
    combinedMatrix.SetIdentity();
    inverseCombinedMatrix.SetIdentity();
    visibleRect = Rectf(0, 0, 0, 0);
}

const GUIClipRecord& GUIClipState::Top() const
{
    return clips.empty() ? kEmptyStackRecord : clips.back();
}

// The rectangle comes in the parent's local coordinates and is stored in the stack's common space,
// trimmed to the parent. Take a parent rect (10, 10, 100, 100) with scroll (0, -20) and a child
// (0, 0, 50, 50): the child's y range becomes -10..40, is trimmed to 10..40, and its scroll
// becomes -20.
void GUIClipState::Push(GUIEvent* event, const Rectf& r, const Vector2f& scrollOffset, const Vector2f& renderOffset,
    bool resetOffset, float pixelsPerPoint)
{
    Vector2f s = scrollOffset;
    float x = r.x, y = r.y, xMax = r.x + r.width, yMax = r.y + r.height;
    Vector2f parentGlobalScroll(0, 0), parentRender(0, 0);
    if (!clips.empty())
    {
        const GUIClipRecord& p = clips.back();
        const float dx = p.rect.x + p.scrollOffset.x, dy = p.rect.y + p.scrollOffset.y;
        x += dx;
        xMax += dx;
        y += dy;
        yMax += dy;
        if (x < p.rect.x)
        {
            // What is cut off at the left or top moves into the scroll, so rect origin plus
            // scroll, where local zero lies, stays put.
            s.x += x - p.rect.x;
            x = p.rect.x;
        }
        if (y < p.rect.y)
        {
            s.y += y - p.rect.y;
            y = p.rect.y;
        }
        // The outer max stops a child beyond the parent from getting a negative size: 150..200 in
        // a parent ending at 100 becomes 150..150.
        xMax = std::max(std::min(xMax, p.rect.x + p.rect.width), x);
        yMax = std::max(std::min(yMax, p.rect.y + p.rect.height), y);
        parentGlobalScroll = p.globalScrollOffset;
        parentRender = p.renderOffset;
    }
    const float width = xMax - x, height = yMax - y;

    GUIClipRecord record;
    record.requestedRect = r;
    if (!resetOffset)
    {
        record.rect = Rectf(x, y, width, height);
        record.scrollOffset = s;
        record.globalScrollOffset = s + parentGlobalScroll;
        record.renderOffset = renderOffset + parentRender;
    }
    else
    {
        // With resetOffset, the rectangle is divided by the matrix scale about its centre and the
        // scroll comes from the matrix translation, replacing the one passed in. At scale 2, x 0
        // with width 100 becomes about x 25 with width 50. The small term keeps a zero scale from
        // dividing by zero.
        const float kx = 1.0f / (userMatrix.Get(0, 0) + 1e-6f);
        const float ky = 1.0f / (userMatrix.Get(1, 1) + 1e-6f);
        record.rect = Rectf(x + width * (1.0f - kx) / 2.0f, y + height * (1.0f - ky) / 2.0f, width * kx, height * ky);
        record.scrollOffset = Vector2f(userMatrix.Get(0, 3) * kx, userMatrix.Get(1, 3) * ky);
        record.renderOffset = record.scrollOffset + Vector2f(record.rect.x, record.rect.y) + renderOffset;
        record.globalScrollOffset = record.scrollOffset + parentGlobalScroll;
    }
    clips.push_back(record);
    Apply(event, pixelsPerPoint);
}

void GUIClipState::Pop(GUIEvent* event, float pixelsPerPoint)
{
    // An unmatched pop is reported and changes nothing.
    if (clips.empty())
    {
        ErrorString("Invalid GUIClip stack popping");
        return;
    }
    clips.pop_back();
    Apply(event, pixelsPerPoint);
}

bool GUIClipState::SetMatrix(GUIEvent* event, const Matrix4x4f& matrix, float pixelsPerPoint)
{
    // Inverting into a local first means a rejected matrix leaves the old matrix and its inverse
    // in place as a matching pair.
    Matrix4x4f inverse;
    if (!matrix.InvertGeneral(inverse))
    {
        ErrorString("Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be invertible. Did you "
                    "scale by 0 on Z-axis?");
        return false;
    }
    userMatrix = matrix;
    inverseUserMatrix = inverse;
    Apply(event, pixelsPerPoint);
    return true;
}

Vector2f GUIClipState::Unclip(const Vector2f& point) const
{
    Vector2f p = GUIProjectPoint(userMatrix, point);
    if (!clips.empty())
    {
        const GUIClipRecord& t = clips.back();
        p = p + t.scrollOffset + Vector2f(t.rect.x, t.rect.y);
    }
    return p;
}

Vector2f GUIClipState::Clip(const Vector2f& point) const
{
    // Undoes the matrix, then subtracts the top clip's origin and scroll. With an identity matrix,
    // rect origin (10, 10) and scroll (0, -20), the point (15, 15) becomes (5, 25).
    Vector2f p = GUIProjectPoint(inverseUserMatrix, point);
    if (!clips.empty())
    {
        const GUIClipRecord& t = clips.back();
        p = p - t.scrollOffset - Vector2f(t.rect.x, t.rect.y);
    }
    return p;
}

void GUIClipState::Apply(GUIEvent* event, float pixelsPerPoint)
{
    // The combined matrix carries no clip offsets; the steps below apply those separately.
    combinedMatrix = userMatrix;
    inverseCombinedMatrix = Inverse(combinedMatrix);

    const Vector3f c0 = combinedMatrix.GetAxisX(), c1 = combinedMatrix.GetAxisY();
    // The mean length of the two axes: scaling by 2 and 3 gives 2.5, and a pure rotation gives 1.
    scale = (Magnitude(c0) + Magnitude(c1)) / 2.0f;

    const Rectf bounds = OuterBounds(inverseCombinedMatrix);
    if (clips.empty())
        visibleRect = bounds;
    else
    {
        const GUIClipRecord& t = clips.back();
        if (t.rect.width > 1e-5f && bounds.height > 1e-5f && bounds.width > 1e-5f && t.rect.height > 1e-5f)
        {
            // In local coordinates the clip starts at minus its scroll. With rect (10, 10, 100,
            // 100), scroll (0, -20) and an identity matrix, the visible rectangle is (0, 20, 100,
            // 100).
            const float x0 = bounds.x - (t.rect.x + t.scrollOffset.x);
            const float y0 = bounds.y - (t.rect.y + t.scrollOffset.y);
            const float left = std::max(x0, -t.scrollOffset.x);
            const float top = std::max(y0, -t.scrollOffset.y);
            const float right = std::min(x0 + bounds.width, -t.scrollOffset.x + t.rect.width);
            const float bottom = std::min(y0 + bounds.height, -t.scrollOffset.y + t.rect.height);
            visibleRect = Rectf(left, top, right - left, bottom - top);
        }
        else
            visibleRect = Rectf(0, 0, 0, 0);
    }

    // Records store their rectangles before the matrix and without scroll, so the mouse only goes
    // through the inverse matrix here, not through Clip.
    const Vector2f m = GUIProjectPoint(inverseCombinedMatrix, absoluteMousePosition);
    bool inside;
    if (!clips.empty())
        inside = Contains(clips.back().rect, m);
    else
    {
        Rectf area;
        if (!Intersect(visibleRect, kGUIClipOuterRect, area))
            area = visibleRect;
        inside = Contains(area, m);
    }
    mouseInside = inside ? -1 : 0;

    if (event == nullptr)
        return;
    event->mousePosition = Clip(absoluteMousePosition);
    // For a scroll wheel event the delta is left as it came instead of being derived from mouse
    // movement.
    if (event->type != kEventScrollWheel)
        event->delta = event->mousePosition - Clip(absoluteLastMousePosition);

    // Device state is touched on repaint only; other events need just the values above.
    if (event->type != kEventRepaint)
        return;
    const GUIClipRecord& r = Top();
    const Vector2f size(std::max(r.rect.width, 0.0f), std::max(r.rect.height, 0.0f));
    float targetWidth = 0.0f, targetHeight = 0.0f;
    const GUIClipDeviceHooks& hooks = GetGUIClipDeviceHooks();
    if (hooks.getTargetSize != nullptr)
        hooks.getTargetSize(event->displayIndex, targetWidth, targetHeight);
    // Without a hook both sizes stay 0 and the projection is skipped, but the clip rectangle is
    // still set.
    if (targetWidth > 0.0f && targetHeight > 0.0f)
    {
        GUIPixelSnap::SetTargetSize(targetWidth, targetHeight);
        const Vector2f q = GUIProjectPoint(combinedMatrix, Vector2f(r.rect.x - r.renderOffset.x, r.rect.y - r.renderOffset.y));
        // Scales by clip size over target size, to match the ortho range of clip size over
        // pixelsPerPoint. For a clip 200 wide at the origin, a target 400 wide and 2 pixels per
        // point, the factor is 0.5 and the range 0..100, so x = 200 lands on the right edge.
        const Vector2f k(size.x / targetWidth, size.y / targetHeight);
        Matrix4x4f n;
        n.SetTranslate(Vector3f(k.x * q.x, k.y * q.y, 0.0f));
        n.Scale(Vector3f(k.x, k.y, 1.0f));
        const Vector2f origin = GUIProjectPoint(combinedMatrix, Vector2f(-r.scrollOffset.x, -r.scrollOffset.y));
        const float left = k.x * origin.x, top = k.y * origin.y;
        const float right = left + r.rect.width / pixelsPerPoint, bottom = top + r.rect.height / pixelsPerPoint;
        Matrix4x4f projection;
        projection.SetOrtho(left, right, bottom, top, -1.0f, 100.0f);
        // Points pass through the combined matrix first, then the scaling, then the ortho
        // projection.
        projection = projection * n * combinedMatrix;
        GUIPixelSnap::SetMatrices(projection, Inverse(projection));
        if (hooks.loadProjection != nullptr)
            hooks.loadProjection(targetWidth, targetHeight, projection);
    }
    SetGUIClipRect(visibleRect);
}

void GUIClipState::BeginEvent(GUIEvent& event, float pixelsPerPoint)
{
    // Saved before Apply, which overwrites the event's position with the local one. A mouse at
    // (50, 40) with delta (5, 0) was last at (45, 40).
    absoluteMousePosition = event.mousePosition;
    absoluteLastMousePosition = event.mousePosition - event.delta;
    userMatrix.SetIdentity();
    inverseUserMatrix.SetIdentity();
    combinedMatrix.SetIdentity();
    inverseCombinedMatrix.SetIdentity();
    clips.clear();
    Apply(&event, pixelsPerPoint);
}

void GUIClipState::EndEvent(GUIEvent& event)
{
    // Ignored and used events may end with clips still pushed; the next BeginEvent clears those.
    if (event.type != kEventIgnore && event.type != kEventUsed && !clips.empty())
    {
        ErrorString("GUI Error: You are pushing more GUIClips than you are popping. Make sure they are balanced.");
        std::vector<GUIClipRecord>().swap(clips);
    }
    scale = 1.0f;
    event.delta = absoluteMousePosition - absoluteLastMousePosition;
    event.mousePosition = absoluteMousePosition;
    GUIPixelSnap::SetTargetSize(0.0f, 0.0f);
}
