#pragma once
// Orientation arithmetic of the root view: the turn between two interface
// orientations, the orientation a content turn leads to, and the safe area
// and cut-outs the view hands to the screen. Orientation numbers: 1 portrait,
// 2 portrait upside down, 3 landscape right, 4 landscape left.
#include <cstdint>

// A 2D affine turn (the translation is never needed here).
struct ViewTransform
{
    float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f;
};

// Orientations from outside: a value above 4 counts as portrait.
inline int32_t ClampedOrientation(int32_t orientation) { return orientation > 4 ? 1 : orientation; }
// The turn of an orientation from portrait: none, a half turn, +90 and -90 degrees.
ViewTransform RotationForOrientation(int32_t orientation);
// The turn from `from` to `to`: the inverse of from's turn, then to's.
ViewTransform TransformBetweenOrientations(int32_t from, int32_t to);
// The content orientation after turning `orientation` by `transform` (whole
// multiples of 90 degrees; another angle keeps it and fails an assertion).
int32_t OrientationAfterTransform(int32_t orientation, const ViewTransform& transform);

struct SafeAreaInsets
{
    double top = 0, left = 0, bottom = 0, right = 0;
};
// Hands the safe area (pixels, y from the bottom) of a view of width x height
// points at `scale` pixels per point to the screen, and the cut-out of the
// device generation (none for the others).
void SedgeUpdateSafeArea(float scale, double width, double height, const SafeAreaInsets& insets, int32_t generation);
