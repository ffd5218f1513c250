#pragma once
// The UI vertex record script code exchanges with the engine, and its
// conversions to and from separate vertex streams.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

namespace UI
{
struct UIVertex
{
    Vector3f position = Vector3f(0, 0, 0);
    Vector3f normal = Vector3f(0, 0, -1);
    Vector4f tangent = Vector4f(1, 0, 0, -1);
    ColorRGBA32 color = ColorRGBA32(255, 255, 255, 255);
    Vector2f uv0 = Vector2f(0, 0);
    Vector2f uv1 = Vector2f(0, 0);
    Vector2f uv2 = Vector2f(0, 0);
    Vector2f uv3 = Vector2f(0, 0);
};
static_assert(sizeof(UIVertex) == 76, "the UI vertex is 76 bytes");
static_assert(offsetof(UIVertex, color) == 40 && offsetof(UIVertex, uv0) == 44, "script code reads these offsets");

// Read-only views of the eight stream lists.
struct UIVertexStreamsView
{
    const Vector3f* positions = nullptr;
    size_t positionCount = 0;
    const ColorRGBA32* colors = nullptr;
    size_t colorCount = 0;
    const Vector2f* uv[4] = {};
    size_t uvCount[4] = {};
    const Vector3f* normals = nullptr;
    size_t normalCount = 0;
    const Vector4f* tangents = nullptr;
    size_t tangentCount = 0;
};

// The eight stream lists of a vertex list.
struct UIVertexStreams
{
    std::vector<Vector3f> positions;
    std::vector<ColorRGBA32> colors;
    std::vector<Vector2f> uv[4];
    std::vector<Vector3f> normals;
    std::vector<Vector4f> tangents;
};

// The same check on its own.
bool AreStreamIndicesValid(const UIVertexStreamsView& streams, const int32_t* indices, size_t indexCount);
}  // namespace UI
