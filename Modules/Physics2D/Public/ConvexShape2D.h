#pragma once
// The library's shape rules, checked before a shape is handed to it, so the
// library is never given a shape it would reject (its checks are asserts that
// end the process): a polygon has 3 to 8 vertices after welding and a hull of
// at least 3 with no vanishing edge and a finite area; and any shape stays
// within the coordinates the library computes in, and close enough to its
// body's origin for the library's mass step, which works out the inertia about
// the origin and subtracts the shift to the centre in single precision.
#include <box2d/b2_polygon_shape.h>

#include "Runtime/Containers/dynamic_array.h"

class Object;

// Welds points closer than sqrt(weldSquared), builds the hull; true with the
// shape set from it (radius left to the caller).
bool MakeConvexShape2D(const b2Vec2* points, int count, float weldSquared, b2PolygonShape& shape);

// The farthest a shape's point (or a radius) may lie from its body's origin.
inline constexpr float kMaxShapeCoordinate2D = 1.0e7f;

// Whether the library takes the shape as it stands; false with `why` saying what
// it would reject. Polygons and circles are looked at; other kinds pass. With
// `withMass` (a shape of a body that may compute its mass) its distance from the
// body's origin is bounded by its size too.
bool ShapeFitsBox2D(const b2Shape& shape, const char*& why, bool withMass = true);

// Deletes and removes the shapes the library would not take, warning (with
// `context`, the collider, named in the message) what each was refused for;
// how many went.
size_t LeaveOutShapesBox2DRefuses(dynamic_array<b2Shape*>& shapes, const Object* context, bool withMass);
