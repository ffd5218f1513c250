#pragma once
// Sprite outlines: closed borders of the opaque regions (and their holes) of a
// sprite's alpha, traced on a mask of pixel corners, straightened, reduced to a
// level of detail and triangulated.
//
// Coordinates are pixels of the sprite's rectangle: x to the right, y with the
// row index; integer point (x, y) is the corner shared by pixels x-1..x, y-1..y.
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Containers/dynamic_bitset.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"

// One bit per pixel corner.
class OutlineMask
{
public:
    explicit OutlineMask(MemLabelId label = kMemDefault) : m_Width(0), m_Height(0), m_Bits(label) {}

    void Reset(int32_t width, int32_t height);
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }

    bool Test(int32_t x, int32_t y) const
    {
        return x >= 0 && y >= 0 && x < m_Width && y < m_Height && m_Bits.test(Index(x, y));
    }
    void Set(int32_t x, int32_t y)
    {
        if (x >= 0 && y >= 0 && x < m_Width && y < m_Height)
            m_Bits.set(Index(x, y));
    }
    void Toggle(int32_t x, int32_t y)
    {
        if (x >= 0 && y >= 0 && x < m_Width && y < m_Height)
            m_Bits.flip(Index(x, y));
    }
    void Clear(int32_t x, int32_t y)
    {
        if (x >= 0 && y >= 0 && x < m_Width && y < m_Height)
            m_Bits.reset(Index(x, y));
    }
    // First set cell in row-major order; false when none is set.
    bool FindFirst(int32_t& x, int32_t& y) const;

private:
    size_t Index(int32_t x, int32_t y) const { return static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(m_Width); }

    int32_t m_Width;
    int32_t m_Height;
    dynamic_bitset m_Bits;
};

struct OutlineVertex
{
    float x, y;
    float nx, ny;               // unit normal away from the opaque region, (0, 0) when undefined
    int32_t convexity;          // +1: removing only adds area; -1: removing cuts into it
    float accumulatedError;
    float removalCost;          // -1 when the vertex may not be removed now
    float removalParameter;     // outward move of the neighbours for convexity -1
};

enum SpriteOutlineKind
{
    kSpriteOutlineOuter = '+',
    kSpriteOutlineHole = '-',
};

class SpriteOutline
{
public:
    explicit SpriteOutline(MemLabelId label = kMemDefault);

    // Builds the outline from traced corner points: straightens them, computes the
    // normals, pushes every point outward by offset, and saves the result.
    void Init(const dynamic_array<Vector2f>& traced, int32_t width, int32_t height, int32_t kind, float area, float offset);

    // Sets the rectangle size and recomputes the bounds.
    void SetSize(int32_t width, int32_t height);

    // Restores the saved points and reduces them: mode 1 removes vertices without
    // cutting into the enclosed area, any other mode keeps the farthest points.
    // detail 0 keeps everything, 1 reduces most, negative keeps the count.
    void Simplify(int mode, float detail);

    dynamic_array<OutlineVertex>& GetPoints() { return m_Points; }
    const dynamic_array<OutlineVertex>& GetPoints() const { return m_Points; }
    dynamic_array<OutlineVertex>& GetSavedPoints() { return m_SavedPoints; }
    int32_t GetKind() const { return m_Kind; }
    void SetKind(int32_t kind) { m_Kind = kind; }
    float GetArea() const { return m_Area; }
    void SetArea(float area) { m_Area = area; }
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    float GetMinX() const { return m_MinX; }
    float GetMinY() const { return m_MinY; }
    float GetMaxX() const { return m_MaxX; }
    float GetMaxY() const { return m_MaxY; }

private:
    void ComputeBounds();
    void Straighten();
    void ReduceByVertexRemoval(int target);
    void ReduceByFarthestPoints(int target);
    void EvaluateVertex(int index);
    bool RemoveCheapestVertex();
    bool SegmentCrossesOutline(const Vector2f& a, const Vector2f& b) const;
    void ClipToBounds();

    dynamic_array<OutlineVertex> m_Points;
    int32_t m_Width;
    int32_t m_Height;
    int32_t m_Kind;
    float m_Area;
    float m_MinX, m_MinY, m_MaxX, m_MaxY;
    dynamic_array<OutlineVertex> m_SavedPoints;
    dynamic_array<int32_t> m_WorkList;
};

// Removes points lying within 1e-4 of the segment between their neighbours.
void RemoveRedundantPoints(dynamic_array<Vector2f>& points);

enum SpriteTessellateFlags
{
    kSpriteTessellateRoundVertices = 1 << 0,
};

class SpriteOutlineGenerator
{
public:
    explicit SpriteOutlineGenerator(MemLabelId label = kMemDefault);

    // pixels: width x height RGBA values, row after row. A pixel is opaque when its
    // alpha is above alphaTolerance. extrude grows the opaque area by that many
    // pixels (city-block distance); offset pushes every outline outward. detail is
    // in [0, 1], or negative for a detail chosen from the outlines.
    void Generate(const ColorRGBA32* pixels, int32_t width, int32_t height, uint8_t alphaTolerance, bool holeDetection,
        int32_t extrude, int mode, float detail, float offset);

    size_t GetOutlineCount() const { return m_Outlines.size(); }
    const SpriteOutline& GetOutlineData(size_t index) const { return m_Outlines[index]; }
    // The outlines, for callers that build them from existing paths (SetSize).
    dynamic_array<SpriteOutline>& GetOutlines() { return m_Outlines; }

    // The outline's points with near-collinear points removed.
    void GetOutline(size_t index, dynamic_array<Vector2f>& out) const;

    // Union of the outlines' bounds as minimum x, minimum y, width, height; false
    // when there is no outline.
    bool GetBounds(float& x, float& y, float& width, float& height) const;

    // Triangulates all outlines together (non-zero winding) into vertices and
    // 16-bit indices, three per triangle. Returns false (outputs empty, error
    // logged) when the mesh needs more vertices than 16-bit indices can address.
    bool Tessellate(dynamic_array<Vector2f>& vertices, dynamic_array<uint16_t>& indices, uint32_t flags) const;

private:
    void BuildMasks(const ColorRGBA32* pixels, int32_t width, int32_t height, uint8_t alphaTolerance, int32_t extrude);
    bool TraceNextOutline(dynamic_array<Vector2f>& points, bool& isHole, float& area);
    void EraseOutline(const dynamic_array<Vector2f>& points);

    MemLabelId m_Label;
    dynamic_array<SpriteOutline> m_Outlines;
    OutlineMask m_Reference;
    OutlineMask m_Working;
};
