#pragma once
// A 2D outline: zero or more closed paths of points (the last point connects back
// to the first; the closing point is not repeated). Every path the polygon creates
// carries the polygon's memory label. Serialised as "m_Paths", an array of arrays
// of Vector2f.
#include <cstddef>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Vector2.h"

class Sprite;

class Polygon2D
{
public:
    typedef dynamic_array<Vector2f> TPath;
    typedef dynamic_array<TPath> TPaths;

    explicit Polygon2D(MemLabelId label = kMemDefault) : m_Label(label), m_Paths(label) {}

    // Destroys every path and frees the path array.
    void Clear();
    // Grows with empty paths or shrinks, destroying the paths beyond count.
    void SetPathCount(int count);
    // Replaces path index with a copy of points. Index 0 on an empty polygon creates
    // the first path; any other index outside [0, count) is an error and changes nothing.
    void SetPath(int index, const TPath& points);
    // Keeps only the first path and appends the square (-1, -1) .. (1, 1) to it.
    void SetDefault();
    // One path of count points around centre, the first straight above it, counter-clockwise.
    void SetRegularPolygon(int count, const Vector2f& radius, const Vector2f& center);
    // Points with an infinite or NaN coordinate become (0, 0).
    void ZeroNonFinitePoints();
    // The sprite's custom physics shape when it has one, else its generated outline
    // (alpha tolerance 0-255, detail 0-1); offset is added to every point.
    void GenerateFrom(Sprite* sprite, const Vector2f& offset, int alphaTolerance, bool holeDetection, float detail);

    int GetPathCount() const { return static_cast<int>(m_Paths.size()); }
    const TPath& GetPath(int index) const { return m_Paths[index]; }
    size_t GetTotalPointCount() const;
    const TPaths& GetPaths() const { return m_Paths; }
    MemLabelId GetMemoryLabel() const { return m_Label; }

    static const char* GetTypeString() { return "Polygon2D"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Paths, "m_Paths");
        if constexpr (TransferFunction::IsReading())
        {
            // Paths made by the reader carry the array's default label.
            for (TPath& path : m_Paths)
                if (!(path.get_memory_label() == m_Label))
                {
                    TPath relabelled(path, m_Label);
                    path = static_cast<TPath&&>(relabelled);
                }
        }
    }

private:
    MemLabelId m_Label;
    TPaths m_Paths;
};
