#pragma once
// Polygon tessellation of 2D contours: triangles, or convex polygons of at most N
// vertices (the form 2D colliders need). Contours are closed point loops; the last
// point connects back to the first.
//
// The filled area is decided by a winding rule over the contours' nesting. Contours
// may touch but must not cross one another or themselves: the sprite outlines and
// collider paths fed here are simple by construction (reduction refuses steps that
// make an outline cross). The work is ear clipping, with holes bridged into their
// enclosing contour, followed for polygon output by a greedy merge of triangles
// across shared inner edges while the result stays convex (Hertel-Mehlhorn).
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Containers/dynamic_array.h"

enum TessWindingRule
{
    kTessWindingOdd = 0,
    kTessWindingNonZero = 1,
};

enum { kTessUndef = -1 };

class Tessellator
{
public:
    explicit Tessellator(MemLabelId label = kMemDefault);

    // Adds a contour of count 2D points, stride bytes apart (x then y as floats).
    // Consecutive repeated points are ignored; contours of fewer than three
    // distinct points are kept but fill nothing.
    void AddContour(const float* points, int strideBytes, int count);

    // Tessellates the contours added so far. polySize is the largest vertex count
    // of an output polygon (3 = triangles); larger values merge triangles into
    // convex polygons. Returns false for polySize < 3.
    bool Tessellate(TessWindingRule rule, int polySize);

    // Output: x, y per vertex; polySize indices per element, unused slots kTessUndef.
    const float* GetVertices() const { return m_OutVertices.data(); }
    int GetVertexCount() const { return static_cast<int>(m_OutVertices.size() / 2); }
    const int* GetElements() const { return m_OutElements.data(); }
    int GetElementCount() const { return m_PolySize == 0 ? 0 : static_cast<int>(m_OutElements.size() / m_PolySize); }
    int GetPolySize() const { return m_PolySize; }

    // Forgets contours and output.
    void Clear();

    struct Point { float x, y; };
    struct Contour
    {
        int32_t start;     // first point in m_Points
        int32_t count;
        double area;       // signed, counter-clockwise positive (y up)
        float minX, minY, maxX, maxY;
        int32_t parent;    // innermost enclosing contour, -1 at top level
        int32_t firstChild;
        int32_t nextSibling;
        int32_t winding;   // winding number just inside this contour
    };

private:
    void ComputeNesting();
    bool ContainsContour(const Contour& outer, const Contour& inner) const;
    void TriangulateRegion(int contourIndex, dynamic_array<int32_t>& triangles);
    void MergeConvex(const dynamic_array<int32_t>& triangles, int polySize, dynamic_array<int32_t>& polys, dynamic_array<int32_t>& polyCounts);

    MemLabelId m_Label;
    dynamic_array<Point> m_Points;
    dynamic_array<Contour> m_Contours;
    dynamic_array<float> m_OutVertices;
    dynamic_array<int> m_OutElements;
    int m_PolySize;
};
