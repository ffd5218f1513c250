#pragma once
// The library's polygon rules, checked before a polygon shape is set up so the
// library is never handed a polygon it would reject: 3 to 8 vertices after
// welding, a hull of at least 3 with no vanishing edge, and a finite area.
#include <box2d/b2_polygon_shape.h>

// Welds points closer than sqrt(weldSquared), builds the hull; true with the
// shape set from it (radius left to the caller).
bool MakeConvexShape2D(const b2Vec2* points, int count, float weldSquared, b2PolygonShape& shape);
