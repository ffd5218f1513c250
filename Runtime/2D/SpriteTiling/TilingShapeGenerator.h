#pragma once
// Collider shapes that follow a sliced or tiled sprite renderer: the collider's
// base shape (in the sprite's local space) is cut along the sprite's border
// lines into the nine cells of the nine-slice grid, and each cell's piece is
// stretched or repeated into the destination cells and tiles exactly as sprite
// tiling places the texture. The placing runs as one job per section.
#include <cstdint>
#include <vector>

#include "Runtime/2D/SpriteTiling/SpriteTiling.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"

struct SpriteTilingProperty
{
    Vector4f border;   // left, bottom, right, top in units
    Vector2f pivot;    // normalised
    Vector2f oldSize;  // the sprite's size in units
    Vector2f newSize;  // the renderer's draw size
    int32_t drawMode = 0;
    uint8_t adaptiveTiling = 0;
    float adaptiveTilingThreshold = 0.5f;

    // Exact except for the threshold, which may differ by 1e-6.
    bool operator==(const SpriteTilingProperty& o) const;
    bool operator!=(const SpriteTilingProperty& o) const { return !(*this == o); }
};

namespace TilingShapeGenerator
{
typedef dynamic_array<Vector2f> Path;
typedef dynamic_array<Path> Paths;

// Polygon colliders: paths with fewer than minimumPoints points are dropped;
// points closer than mergeDistance to one already placed are merged. A tile's
// paths follow one another; tileStarts, when given, gets where each tile with
// paths begins in output. The caller completes the fence before reading output.
void GeneratePolygon(JobFence& fence, const SpriteTilingProperty& property, int32_t minimumPoints, const Paths& shape,
    Paths& output, float mergeDistance, std::vector<size_t>* tileStarts = nullptr);
// Box colliders: the box (lower-left, upper-right corners) becomes rectangles.
void GenerateBox(JobFence& fence, const SpriteTilingProperty& property, const Vector2f box[2], Paths& output,
    float mergeDistance);
} // namespace TilingShapeGenerator
