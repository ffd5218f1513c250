#pragma once
// LineStripBuilder: turns a polyline into what a camera-facing ribbon is built
// from: view-space points, segment lengths, per-point screen-space normals with
// short segments smoothed, and clamped miter offsets at the joints. The arrays
// belong to the caller; nothing is allocated.
#include <cstddef>
#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

struct LineStripBuilder
{
    Vector4f* positions = nullptr;    // n points after the matrix, w = 1
    float* segmentLengths = nullptr;  // n: length of the segment ending at the point, 0 first
    float* widthRatios = nullptr;     // n: 2D segment length over 2w; the first repeats the second
    Vector2f* normals = nullptr;      // n: unit screen-space normal per point
    Vector2f* miterOffsets = nullptr; // n - 2: offset at the joint after each segment
    uint64_t count = 0;               // n, at least 2

    // Fills every array from `points` (count of them); the total 3D length comes
    // back in all four lanes (at least 0.000001).
    static void Build(LineStripBuilder& builder, Vector4f& totalLength, const Matrix4x4f& matrix,
        const Vector3f* points, float width);
};

// 24 bytes: position, colour, u, v.
struct LineVertex
{
    Vector3f position;
    ColorRGBA32 color;
    float u, v;
};
static_assert(sizeof(LineVertex) == 24, "line vertex layout");

// 52 bytes: position, normal, tangent, colour, u, v.
struct LineVertexWithTangent
{
    Vector3f position;
    Vector3f normal;
    Vector4f tangent;
    ColorRGBA32 color;
    float u, v;
};
static_assert(sizeof(LineVertexWithTangent) == 52, "line vertex with tangent layout");

// Write one vertex at `write` and advance it past the vertex.
void EmitLineVertex(uint8_t*& write, const Matrix4x4f& matrix, const Vector3f& position, ColorRGBA32 color, float u, float v);
void EmitLineVertexWithTangent(uint8_t*& write, const Matrix4x4f& matrix, const Vector3f& position, ColorRGBA32 color,
    float u, const Vector2f& direction, float v);
