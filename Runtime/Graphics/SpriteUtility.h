#pragma once
// Geometry work on sprites: the outline of a sprite's visible pixels traced from
// its texture, and the outline of a polygon sprite's mesh.
#include <cstddef>
#include <cstdint>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Vector2.h"

class Texture2D;
struct Rectf;

namespace SpriteUtility
{
typedef dynamic_array<Vector2f> Path;
typedef dynamic_array<Path> Paths;

// Outline in pixels relative to the pivot (pivotOffset is the pivot relative to
// the centre of rect). Leaves out unchanged when the texture is missing or rect
// lies outside it, and logs an error when the pixels cannot be read.
void GenerateOutlineFromTexture(PPtr<Texture2D> texture, const Rectf& rect, const Vector2f& pivotOffset,
    int alphaTolerance, bool holeDetection, int extrude, int simplifyFlag, float pixelsPerUnit, float detail,
    Paths& out);

// The tracer's parameters from the caller's: detail 0 (coarse) .. 1 (fine) becomes
// the tracer's reduction amount; extrude is kept in 1 .. 32.
float OutlineDetailForTracer(float detail);
int32_t OutlineExtrudeForTracer(int extrude);

// One path along the border edges (edges used by exactly one triangle) of a
// triangle list; positions are read as (x, y) floats every stride bytes.
void GenerateOutlineFromMesh(const uint16_t* indices, size_t indexCount, const void* positions, size_t stride,
    Path& out);
} // namespace SpriteUtility
