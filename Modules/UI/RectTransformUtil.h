#pragma once
// Hit testing of rect transforms against a screen point, and snapping points
// and rectangles of UI elements to the pixel grid of a pixel-perfect canvas.
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class Camera;
class Transform;

namespace UI
{
class Canvas;
class RectTransform;

// 0 when p lies inside the quadrilateral c[0..3] (even-odd rule), else the
// distance to its nearest edge.
float DistanceToQuad(const Vector2f corners[4], const Vector2f& p);
float DistancePointToSegment(const Vector3f& p, const Vector3f& a, const Vector3f& b);

// The snapping of one point: M takes element space to canvas space, Minv back;
// origin is the canvas rectangle's (x, y) and scale the root canvas's scale factor.
Vector2f SnapPointToPixels(const Vector2f& point, const Matrix4x4f& M, const Matrix4x4f& Minv, const Vector2f& origin, float scale);
// The four edge midpoints of the rectangle snapped the same way.
Rectf SnapRectToPixels(const Rectf& rect, const Matrix4x4f& M, const Matrix4x4f& Minv, const Vector2f& origin, float scale);
}  // namespace UI

namespace RectTransformUtility
{
bool PointInRectangle(const Vector2f& screenPoint, UI::RectTransform* rect, Camera* camera);
// Snapped to the pixel grid of a pixel-perfect, non-world canvas; unchanged otherwise.
Vector2f PixelAdjustPoint(const Vector2f& point, Transform* element, UI::Canvas* canvas);
// (0, 0, 0, 0) without a rect transform.
Rectf PixelAdjustRect(UI::RectTransform* rect, UI::Canvas* canvas);
}
