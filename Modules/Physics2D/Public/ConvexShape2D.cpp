#include "Modules/Physics2D/Public/ConvexShape2D.h"

#include <cmath>

bool MakeConvexShape2D(const b2Vec2* points, int count, float weldSquared, b2PolygonShape& shape)
{
    if (count < 3 || count > b2_maxPolygonVertices)
        return false;
    b2Vec2 kept[b2_maxPolygonVertices];
    int n = 0;
    for (int i = 0; i < count; ++i)
    {
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y))
            return false;
        bool unique = true;
        for (int j = 0; j < n && unique; ++j)
            unique = b2DistanceSquared(points[i], kept[j]) >= weldSquared;
        if (unique)
            kept[n++] = points[i];
    }
    if (n < 3)
        return false;

    // Gift wrapping from the rightmost point (lowest on ties), the farther point on collinear candidates.
    int first = 0;
    for (int i = 1; i < n; ++i)
        if (kept[i].x > kept[first].x || (kept[i].x == kept[first].x && kept[i].y < kept[first].y))
            first = i;
    int hull[b2_maxPolygonVertices];
    int m = 0;
    int current = first;
    for (;;)
    {
        if (m == b2_maxPolygonVertices)
            return false;
        hull[m++] = current;
        int next = 0;
        for (int j = 1; j < n; ++j)
        {
            if (next == current)
            {
                next = j;
                continue;
            }
            const b2Vec2 r = kept[next] - kept[current];
            const b2Vec2 v = kept[j] - kept[current];
            const float c = b2Cross(r, v);
            if (c < 0.0f || (c == 0.0f && v.LengthSquared() > r.LengthSquared()))
                next = j;
        }
        current = next;
        if (next == first)
            break;
    }
    if (m < 3)
        return false;
    b2Vec2 vertices[b2_maxPolygonVertices];
    float area = 0.0f;
    for (int i = 0; i < m; ++i)
    {
        vertices[i] = kept[hull[i]];
        const b2Vec2 edge = kept[hull[(i + 1) % m]] - kept[hull[i]];
        if (edge.LengthSquared() <= b2_epsilon * b2_epsilon)
            return false;
        area += b2Cross(kept[hull[i]] - kept[hull[0]], kept[hull[(i + 1) % m]] - kept[hull[0]]);
    }
    area *= 0.5f;
    if (!std::isfinite(area) || area <= b2_epsilon)
        return false;
    shape.Set(vertices, m);
    return true;
}
