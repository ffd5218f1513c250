/*
 * Builds and edits the paths of a 2D polygon: SetPathCount sizes the list, the setters then fill a
 * path, and the remaining methods walk all paths to repair or count points. Paths are created with
 * m_Label, so their points are kept under the polygon's memory label.
 */
#include "Runtime/Geometry/Polygon2D.h"

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/FloatConversion.h"

void Polygon2D::Clear()
{
    m_Paths.clear_dealloc();
}

void Polygon2D::SetPathCount(int count)
{
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    if (n < m_Paths.size())
    {
        m_Paths.erase(m_Paths.begin() + n, m_Paths.end());
        return;
    }
    m_Paths.reserve(n);
    while (m_Paths.size() < n)
        m_Paths.emplace_back(m_Label);
}

void Polygon2D::SetPath(int index, const TPath& points)
{
    if (index == 0 && m_Paths.empty())
        SetPathCount(1);
    if (index < 0 || index >= GetPathCount())
    {
        DebugStringToFile("Failed setting path. Index is out of bounds.", "./Runtime/Geometry/Polygon2D", 27, kError);
        return;
    }
    TPath& path = m_Paths[index];
    // Clearing the path would otherwise empty the source before it is copied.
    if (&path == &points)
        return;
    path.clear_dealloc();
    path.set_memory_label(m_Label);
    path.assign(points.begin(), points.end());
}

void Polygon2D::SetDefault()
{
    SetPathCount(1);
    TPath& path = m_Paths[0];
    if (path.capacity() < 4)
        path.reserve(4, true);
    path.push_back(Vector2f(-1.0f, -1.0f));
    path.push_back(Vector2f(1.0f, -1.0f));
    path.push_back(Vector2f(1.0f, 1.0f));
    path.push_back(Vector2f(-1.0f, 1.0f));
}

void Polygon2D::SetRegularPolygon(int count, const Vector2f& radius, const Vector2f& center)
{
    Clear();
    SetPathCount(1);
    // A count below 1 leaves one empty path.
    if (count < 1)
        return;
    TPath& path = m_Paths[0];
    path.resize_uninitialized(static_cast<size_t>(count), true);
    const float step = 6.2831855f / static_cast<float>(count);
    float angle = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        // The angle starts straight up, and the minus sign turns the walk counter-clockwise: count
        // 4 with radius (1, 1) around the origin gives (0, 1), (-1, 0), (0, -1), (1, 0).
        path[i] = Vector2f(center.x - radius.x * std::sin(angle), center.y + radius.y * std::cos(angle));
        angle += step;
    }
}

void Polygon2D::ZeroNonFinitePoints()
{
    for (size_t p = 0; p < m_Paths.size(); ++p)
    {
        TPath& path = m_Paths[p];
        for (size_t i = 0; i < path.size(); ++i)
            if (!IsFinite(path[i].x) || !IsFinite(path[i].y))
                path[i] = Vector2f(0.0f, 0.0f);
    }
}

size_t Polygon2D::GetTotalPointCount() const
{
    size_t total = 0;
    for (size_t p = 0; p < m_Paths.size(); ++p)
        total += m_Paths[p].size();
    return total;
}
