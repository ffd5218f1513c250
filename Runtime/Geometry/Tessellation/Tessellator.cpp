#include "Runtime/Geometry/Tessellation/Tessellator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
typedef Tessellator::Point Point;

inline double Orient(double ax, double ay, double bx, double by, double cx, double cy)
{
    // Twice the signed area of a, b, c: positive when counter-clockwise.
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// A vertex of the ring being clipped. Bridged holes duplicate vertices, so several
// nodes may carry the same point index.
struct EarNode
{
    double x, y;
    int32_t index;
    int32_t prev, next;
    bool removed;
};

inline double Orient(const EarNode& a, const EarNode& b, const EarNode& c)
{
    return Orient(a.x, a.y, b.x, b.y, c.x, c.y);
}

inline bool SamePosition(const EarNode& a, const EarNode& b)
{
    return a.x == b.x && a.y == b.y;
}

class EarClipper
{
public:
    explicit EarClipper(MemLabelId label) : m_Nodes(label), m_Reflex(label) {}

    // Appends a ring in the given direction; returns the index of its first node.
    int AddRing(const Point* points, int32_t firstIndex, int count, bool reversed)
    {
        const int first = static_cast<int>(m_Nodes.size());
        for (int i = 0; i < count; ++i)
        {
            const int src = reversed ? count - 1 - i : i;
            EarNode node;
            node.x = points[src].x;
            node.y = points[src].y;
            node.index = firstIndex + src;
            node.prev = first + (i + count - 1) % count;
            node.next = first + (i + 1) % count;
            node.removed = false;
            m_Nodes.push_back(node);
        }
        return first;
    }

    // Joins the hole ring (starting at holeFirst) into the ring through outerStart.
    void BridgeHole(int outerStart, int holeFirst)
    {
        // Rightmost hole vertex (lowest y on ties) looks for a visible outer vertex.
        int m = holeFirst;
        for (int i = m_Nodes[holeFirst].next; i != holeFirst; i = m_Nodes[i].next)
        {
            const EarNode& n = m_Nodes[i];
            if (n.x > m_Nodes[m].x || (n.x == m_Nodes[m].x && n.y < m_Nodes[m].y))
                m = i;
        }
        const double mx = m_Nodes[m].x, my = m_Nodes[m].y;

        // Nearest edge crossed by the ray from m towards +x. Edges seen from the
        // inside run upward (the region lies to the left of every ring edge).
        int edge = -1;
        double bestX = INFINITY;
        int i = outerStart;
        do
        {
            const EarNode& a = m_Nodes[i];
            const EarNode& b = m_Nodes[a.next];
            if (a.y <= my && b.y >= my && b.y != a.y)
            {
                const double x = a.x + (my - a.y) * (b.x - a.x) / (b.y - a.y);
                if (x >= mx && x < bestX)
                {
                    bestX = x;
                    edge = i;
                }
            }
            i = a.next;
        }
        while (i != outerStart);

        int p;
        if (edge < 0)
        {
            // The hole is not enclosed as expected (touching or broken input):
            // bridge to the nearest outer vertex, which keeps the ring connected.
            p = outerStart;
            double best = INFINITY;
            i = outerStart;
            do
            {
                const double dx = m_Nodes[i].x - mx, dy = m_Nodes[i].y - my;
                if (dx * dx + dy * dy < best)
                {
                    best = dx * dx + dy * dy;
                    p = i;
                }
                i = m_Nodes[i].next;
            }
            while (i != outerStart);
        }
        else
        {
            const EarNode& a = m_Nodes[edge];
            const EarNode& b = m_Nodes[a.next];
            if (bestX == a.x && a.y == my)
                p = edge;
            else if (bestX == b.x && b.y == my)
                p = a.next;
            else
                p = a.x > b.x ? edge : a.next;

            // A reflex vertex inside the triangle m, hit point, p hides p; the one
            // making the smallest angle with the ray is visible instead.
            if (!(m_Nodes[p].y == my))
            {
                const double px = m_Nodes[p].x, py = m_Nodes[p].y;
                const double ix = bestX, iy = my;
                double bestTan = INFINITY, bestDist = INFINITY;
                int candidate = -1;
                i = outerStart;
                do
                {
                    const EarNode& r = m_Nodes[i];
                    if (i != p && r.x >= mx && !(r.x == px && r.y == py) && IsReflex(i))
                    {
                        const double d1 = Orient(mx, my, ix, iy, r.x, r.y);
                        const double d2 = Orient(ix, iy, px, py, r.x, r.y);
                        const double d3 = Orient(px, py, mx, my, r.x, r.y);
                        const bool inside = (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
                        if (inside)
                        {
                            const double dx = r.x - mx;
                            const double t = dx > 0 ? std::fabs(r.y - my) / dx : INFINITY;
                            const double dist = dx * dx + (r.y - my) * (r.y - my);
                            if (t < bestTan || (t == bestTan && dist < bestDist))
                            {
                                bestTan = t;
                                bestDist = dist;
                                candidate = i;
                            }
                        }
                    }
                    i = m_Nodes[i].next;
                }
                while (i != outerStart);
                if (candidate >= 0)
                    p = candidate;
            }
        }

        // Earlier bridges may have duplicated p: take the copy whose wedge holds m.
        i = outerStart;
        do
        {
            if (SamePosition(m_Nodes[i], m_Nodes[p]) && LocallyInside(i, mx, my))
            {
                p = i;
                break;
            }
            i = m_Nodes[i].next;
        }
        while (i != outerStart);

        Splice(p, m);
    }

    // Clips ears until three vertices are left, appending point-index triples.
    void Clip(int start, int count, dynamic_array<int32_t>& triangles)
    {
        m_Reflex.clear();
        int i = start;
        for (int k = 0; k < count; ++k)
        {
            if (IsReflex(i))
                m_Reflex.push_back(i);
            i = m_Nodes[i].next;
        }

        int cur = start;
        int stall = 0;
        int pass = 0;
        while (count > 3)
        {
            EarNode& c = m_Nodes[cur];
            const int p = c.prev, n = c.next;
            const double area = Orient(m_Nodes[p], c, m_Nodes[n]);
            bool clip = false;
            bool emit = false;
            if (area == 0.0 && (IsSpike(cur) || pass >= 3))
            {
                // Repeated vertex or spike tip: removing it changes no area.
                clip = true;
            }
            else if (area > 0.0)
            {
                // A spike next door goes first: the ear would cover its empty wedge.
                if (pass < 2 && (IsSpike(p) || IsSpike(n)))
                    clip = false;
                else if (pass == 0)
                    clip = emit = IsEar(p, cur, n, true);
                else if (pass == 1)
                    clip = emit = IsEar(p, cur, n, false);
                else
                    clip = emit = true;
            }
            else if (pass >= 3)
            {
                // Nothing convex is left (the ring winds the wrong way): drop it.
                clip = true;
            }

            if (clip)
            {
                if (emit)
                {
                    triangles.push_back(m_Nodes[p].index);
                    triangles.push_back(c.index);
                    triangles.push_back(m_Nodes[n].index);
                }
                Remove(cur);
                --count;
                cur = n;
                stall = 0;
                pass = 0;
            }
            else
            {
                cur = n;
                if (++stall > count)
                {
                    // A full round without an ear: relax the test step by step.
                    stall = 0;
                    ++pass;
                }
            }
        }
        if (count == 3)
        {
            const EarNode& c = m_Nodes[cur];
            if (Orient(m_Nodes[c.prev], c, m_Nodes[c.next]) > 0.0)
            {
                triangles.push_back(m_Nodes[c.prev].index);
                triangles.push_back(c.index);
                triangles.push_back(m_Nodes[c.next].index);
            }
        }
    }

    const EarNode& Node(int i) const { return m_Nodes[i]; }

private:
    // Straight vertices count as reflex: an ear that had one on its edge would
    // leave it as a T-junction.
    bool IsReflex(int i) const
    {
        const EarNode& c = m_Nodes[i];
        return Orient(m_Nodes[c.prev], c, m_Nodes[c.next]) <= 0.0 && !IsSpike(i);
    }

    // A vertex with no area around it: repeated, or the tip of a zero-width spike.
    bool IsSpike(int i) const
    {
        const EarNode& c = m_Nodes[i];
        const EarNode& p = m_Nodes[c.prev];
        const EarNode& n = m_Nodes[c.next];
        if (Orient(p, c, n) != 0.0)
            return false;
        return (p.x - c.x) * (n.x - c.x) + (p.y - c.y) * (n.y - c.y) >= 0.0;
    }

    bool LocallyInside(int i, double x, double y) const
    {
        const EarNode& a = m_Nodes[i];
        const EarNode& prev = m_Nodes[a.prev];
        const EarNode& next = m_Nodes[a.next];
        const double left1 = Orient(a.x, a.y, next.x, next.y, x, y);
        const double left0 = Orient(prev.x, prev.y, a.x, a.y, x, y);
        if (Orient(prev, a, next) >= 0.0)
            return left1 >= 0.0 && left0 >= 0.0;
        return left1 >= 0.0 || left0 >= 0.0;
    }

    // Strict: no reflex vertex inside or on the triangle. Relaxed: none strictly inside.
    bool IsEar(int p, int c, int n, bool strict)
    {
        const EarNode& a = m_Nodes[p];
        const EarNode& b = m_Nodes[c];
        const EarNode& d = m_Nodes[n];
        size_t write = 0;
        bool ear = true;
        for (size_t k = 0; k < m_Reflex.size(); ++k)
        {
            const int r = m_Reflex[k];
            const EarNode& v = m_Nodes[r];
            if (v.removed || !IsReflex(r))
                continue; // vertices only ever turn convex while clipping
            m_Reflex[write++] = r;
            if (!ear || r == p || r == c || r == n)
                continue;
            const double d1 = Orient(a, b, v);
            const double d2 = Orient(b, d, v);
            const double d3 = Orient(d, a, v);
            // A copy of a corner (holes touching the border, bridge ends) blocks the
            // ear when one of its edges leaves into the triangle.
            const int corner = SamePosition(v, a) ? 0 : SamePosition(v, b) ? 1 : SamePosition(v, d) ? 2 : -1;
            if (corner >= 0)
            {
                for (int side = 0; side < 2 && ear; ++side)
                {
                    const EarNode& w = m_Nodes[side == 0 ? v.prev : v.next];
                    const double e1 = Orient(a, b, w), e2 = Orient(b, d, w), e3 = Orient(d, a, w);
                    const bool inCone = corner == 0 ? (e1 > 0.0 && e3 > 0.0) : corner == 1 ? (e1 > 0.0 && e2 > 0.0) : (e2 > 0.0 && e3 > 0.0);
                    if (inCone)
                        ear = false;
                }
                continue;
            }
            if (strict ? (d1 >= 0.0 && d2 >= 0.0 && d3 >= 0.0) : (d1 > 0.0 && d2 > 0.0 && d3 > 0.0))
                ear = false;
        }
        m_Reflex.resize_uninitialized(write);
        return ear;
    }

    void Remove(int i)
    {
        EarNode& n = m_Nodes[i];
        m_Nodes[n.prev].next = n.next;
        m_Nodes[n.next].prev = n.prev;
        n.removed = true;
    }

    void Splice(int p, int m)
    {
        EarNode p2 = m_Nodes[p];
        EarNode m2 = m_Nodes[m];
        const int p2i = static_cast<int>(m_Nodes.size());
        const int m2i = p2i + 1;
        const int pn = m_Nodes[p].next;
        const int mp = m_Nodes[m].prev;
        m2.prev = mp;
        m2.next = p2i;
        p2.prev = m2i;
        p2.next = pn;
        m_Nodes.push_back(p2);
        m_Nodes.push_back(m2);
        m_Nodes[mp].next = m2i;
        m_Nodes[pn].prev = p2i;
        m_Nodes[p].next = m;
        m_Nodes[m].prev = p;
    }

    dynamic_array<EarNode> m_Nodes;
    dynamic_array<int> m_Reflex;
};

struct SharedEdge
{
    int32_t lo, hi, poly;
};
}

Tessellator::Tessellator(MemLabelId label)
    : m_Label(label)
    , m_Points(label)
    , m_Contours(label)
    , m_OutVertices(label)
    , m_OutElements(label)
    , m_PolySize(0)
{
}

void Tessellator::Clear()
{
    m_Points.clear_dealloc();
    m_Contours.clear_dealloc();
    m_OutVertices.clear_dealloc();
    m_OutElements.clear_dealloc();
    m_PolySize = 0;
}

void Tessellator::AddContour(const float* points, int strideBytes, int count)
{
    Contour contour;
    contour.start = static_cast<int32_t>(m_Points.size());
    contour.count = 0;
    contour.parent = -1;
    contour.firstChild = -1;
    contour.nextSibling = -1;
    contour.winding = 0;
    contour.minX = contour.minY = INFINITY;
    contour.maxX = contour.maxY = -INFINITY;
    const char* bytes = reinterpret_cast<const char*>(points);
    for (int i = 0; i < count; ++i)
    {
        Point p;
        std::memcpy(&p, bytes + static_cast<ptrdiff_t>(i) * strideBytes, sizeof(p));
        if (contour.count > 0)
        {
            const Point& last = m_Points.back();
            if (last.x == p.x && last.y == p.y)
                continue;
        }
        m_Points.push_back(p);
        ++contour.count;
    }
    // The closing point is implied.
    while (contour.count > 1)
    {
        const Point& first = m_Points[contour.start];
        const Point& last = m_Points.back();
        if (first.x != last.x || first.y != last.y)
            break;
        m_Points.pop_back();
        --contour.count;
    }

    double area = 0.0;
    for (int i = 0; i < contour.count; ++i)
    {
        const Point& a = m_Points[contour.start + i];
        const Point& b = m_Points[contour.start + (i + 1) % contour.count];
        area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
        contour.minX = std::min(contour.minX, a.x);
        contour.minY = std::min(contour.minY, a.y);
        contour.maxX = std::max(contour.maxX, a.x);
        contour.maxY = std::max(contour.maxY, a.y);
    }
    contour.area = contour.count >= 3 ? area * 0.5 : 0.0;
    m_Contours.push_back(contour);
}

// Point against polygon: 1 inside, -1 outside, 0 on the boundary.
static int ClassifyPoint(const Point* poly, int count, double px, double py)
{
    bool inside = false;
    for (int i = 0, j = count - 1; i < count; j = i++)
    {
        const double ax = poly[j].x, ay = poly[j].y, bx = poly[i].x, by = poly[i].y;
        if (Orient(ax, ay, bx, by, px, py) == 0.0 && px >= std::min(ax, bx) && px <= std::max(ax, bx) &&
            py >= std::min(ay, by) && py <= std::max(ay, by))
            return 0;
        if ((ay > py) != (by > py))
        {
            const double x = ax + (py - ay) * (bx - ax) / (by - ay);
            if (px < x)
                inside = !inside;
        }
    }
    return inside ? 1 : -1;
}

bool Tessellator::ContainsContour(const Contour& outer, const Contour& inner) const
{
    if (inner.minX < outer.minX || inner.maxX > outer.maxX || inner.minY < outer.minY || inner.maxY > outer.maxY)
        return false;
    const Point* poly = m_Points.data() + outer.start;
    // Contours may touch: decide on the first point that is not on the boundary.
    for (int i = 0; i < inner.count; ++i)
    {
        const Point& p = m_Points[inner.start + i];
        const int side = ClassifyPoint(poly, outer.count, p.x, p.y);
        if (side != 0)
            return side > 0;
    }
    for (int i = 0; i < inner.count; ++i)
    {
        const Point& a = m_Points[inner.start + i];
        const Point& b = m_Points[inner.start + (i + 1) % inner.count];
        const int side = ClassifyPoint(poly, outer.count, (double(a.x) + b.x) * 0.5, (double(a.y) + b.y) * 0.5);
        if (side != 0)
            return side > 0;
    }
    return false;
}

void Tessellator::ComputeNesting()
{
    // Larger contours first, so that every parent is settled before its children.
    dynamic_array<int32_t> order(m_Label);
    for (size_t i = 0; i < m_Contours.size(); ++i)
        if (m_Contours[i].area != 0.0)
            order.push_back(static_cast<int32_t>(i));
    std::stable_sort(order.begin(), order.end(), [this](int32_t a, int32_t b) {
        return std::fabs(m_Contours[a].area) > std::fabs(m_Contours[b].area);
    });

    size_t groupStart = 0; // first contour of the run with this contour's area
    for (size_t k = 0; k < order.size(); ++k)
    {
        Contour& c = m_Contours[order[k]];
        c.parent = -1;
        if (std::fabs(m_Contours[order[groupStart]].area) != std::fabs(c.area))
            groupStart = k;
        // The innermost container is the smallest larger one, so search upward from
        // there; a contour of the same area could only contain this one by coinciding.
        for (size_t j = groupStart; j-- > 0;)
        {
            if (ContainsContour(m_Contours[order[j]], c))
            {
                c.parent = order[j];
                break;
            }
        }
        const int base = c.parent >= 0 ? m_Contours[c.parent].winding : 0;
        c.winding = base + (c.area > 0.0 ? 1 : -1);
    }
    for (size_t i = 0; i < m_Contours.size(); ++i)
        m_Contours[i].firstChild = m_Contours[i].nextSibling = -1;
    for (size_t k = order.size(); k-- > 0;)
    {
        Contour& c = m_Contours[order[k]];
        if (c.parent >= 0)
        {
            c.nextSibling = m_Contours[c.parent].firstChild;
            m_Contours[c.parent].firstChild = order[k];
        }
    }
}

void Tessellator::TriangulateRegion(int contourIndex, dynamic_array<int32_t>& triangles)
{
    const Contour& outer = m_Contours[contourIndex];
    EarClipper clipper(m_Label);
    const int outerStart = clipper.AddRing(m_Points.data() + outer.start, outer.start, outer.count, outer.area < 0.0);
    int count = outer.count;

    // Direct children are holes of this region; bridge the rightmost first so that
    // later bridges see the ones already made.
    struct Hole { int first; float maxX; };
    dynamic_array<Hole> holes(m_Label);
    for (int32_t i = outer.firstChild; i >= 0; i = m_Contours[i].nextSibling)
    {
        const Contour& c = m_Contours[i];
        Hole h;
        h.first = clipper.AddRing(m_Points.data() + c.start, c.start, c.count, c.area > 0.0);
        h.maxX = c.maxX;
        holes.push_back(h);
        count += c.count + 2;
    }
    std::stable_sort(holes.begin(), holes.end(), [](const Hole& a, const Hole& b) { return a.maxX > b.maxX; });
    for (size_t i = 0; i < holes.size(); ++i)
        clipper.BridgeHole(outerStart, holes[i].first);

    clipper.Clip(outerStart, count, triangles);
}

void Tessellator::MergeConvex(const dynamic_array<int32_t>& triangles, int polySize, dynamic_array<int32_t>& polys,
    dynamic_array<int32_t>& polyCounts)
{
    const size_t triCount = triangles.size() / 3;
    polys.resize_initialized(triCount * polySize, kTessUndef);
    polyCounts.resize_initialized(triCount, 3);
    for (size_t t = 0; t < triCount; ++t)
        for (int k = 0; k < 3; ++k)
            polys[t * polySize + k] = triangles[t * 3 + k];

    // Inner edges are those two triangles share; list them by their end points.
    dynamic_array<SharedEdge> edges(m_Label);
    edges.reserve(triCount * 3);
    for (size_t t = 0; t < triCount; ++t)
        for (int k = 0; k < 3; ++k)
        {
            const int32_t a = triangles[t * 3 + k], b = triangles[t * 3 + (k + 1) % 3];
            SharedEdge e = { std::min(a, b), std::max(a, b), static_cast<int32_t>(t) };
            edges.push_back(e);
        }
    std::sort(edges.begin(), edges.end(), [](const SharedEdge& x, const SharedEdge& y) {
        return x.lo != y.lo ? x.lo < y.lo : (x.hi != y.hi ? x.hi < y.hi : x.poly < y.poly);
    });

    // Merged polygons live in the slot of the first; owner[] follows the merges.
    dynamic_array<int32_t> owner(m_Label);
    owner.resize_uninitialized(triCount);
    for (size_t t = 0; t < triCount; ++t)
        owner[t] = static_cast<int32_t>(t);
    auto find = [&owner](int32_t t) {
        while (owner[t] != t)
        {
            owner[t] = owner[owner[t]];
            t = owner[t];
        }
        return t;
    };

    dynamic_array<int32_t> merged(m_Label);
    for (size_t e = 0; e + 1 < edges.size(); ++e)
    {
        if (edges[e].lo != edges[e + 1].lo || edges[e].hi != edges[e + 1].hi)
            continue;
        const int32_t A = find(edges[e].poly), B = find(edges[e + 1].poly);
        if (A == B)
            continue;
        int32_t* pa = polys.data() + static_cast<size_t>(A) * polySize;
        int32_t* pb = polys.data() + static_cast<size_t>(B) * polySize;
        const int na = polyCounts[A], nb = polyCounts[B];
        if (na + nb - 2 > polySize)
            continue;
        // Find u -> v in A and v -> u in B.
        int ia = -1, ib = -1;
        for (int k = 0; k < na && ia < 0; ++k)
        {
            const int32_t u = pa[k], v = pa[(k + 1) % na];
            if ((u == edges[e].lo && v == edges[e].hi) || (u == edges[e].hi && v == edges[e].lo))
                ia = k;
        }
        if (ia < 0)
            continue;
        const int32_t u = pa[ia], v = pa[(ia + 1) % na];
        for (int k = 0; k < nb && ib < 0; ++k)
            if (pb[k] == v && pb[(k + 1) % nb] == u)
                ib = k;
        if (ib < 0)
            continue;

        // v ... u around A, then B's vertices strictly between u and v.
        merged.clear();
        for (int k = 0; k < na; ++k)
            merged.push_back(pa[(ia + 1 + k) % na]);
        for (int k = 2; k < nb; ++k)
            merged.push_back(pb[(ib + k) % nb]);

        const int n = static_cast<int>(merged.size());
        bool convex = true;
        for (int k = 0; k < n && convex; ++k)
        {
            const int32_t cur = merged[k];
            if (cur != u && cur != v)
                continue;
            const Point& p0 = m_Points[merged[(k + n - 1) % n]];
            const Point& p1 = m_Points[cur];
            const Point& p2 = m_Points[merged[(k + 1) % n]];
            if (Orient(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y) <= 0.0)
                convex = false;
        }
        if (!convex)
            continue;
        for (int k = 0; k < n; ++k)
            pa[k] = merged[k];
        polyCounts[A] = n;
        polyCounts[B] = 0;
        owner[B] = A;
    }
}

bool Tessellator::Tessellate(TessWindingRule rule, int polySize)
{
    m_OutVertices.clear();
    m_OutElements.clear();
    m_PolySize = 0;
    if (polySize < 3)
        return false;
    m_PolySize = polySize;

    ComputeNesting();

    dynamic_array<int32_t> triangles(m_Label);
    for (size_t i = 0; i < m_Contours.size(); ++i)
    {
        const Contour& c = m_Contours[i];
        if (c.area == 0.0)
            continue;
        const bool filled = rule == kTessWindingOdd ? (c.winding & 1) != 0 : c.winding != 0;
        if (filled)
            TriangulateRegion(static_cast<int>(i), triangles);
    }

    dynamic_array<int32_t> polys(m_Label);
    dynamic_array<int32_t> polyCounts(m_Label);
    if (polySize == 3)
    {
        polys.Swap(triangles);
        polyCounts.resize_initialized(polys.size() / 3, 3);
    }
    else
    {
        MergeConvex(triangles, polySize, polys, polyCounts);
    }

    // Only the points that elements use are output, in first-use order.
    dynamic_array<int32_t> remap(m_Label);
    remap.resize_initialized(m_Points.size(), -1);
    for (size_t p = 0; p < polyCounts.size(); ++p)
    {
        const int n = polyCounts[p];
        if (n == 0)
            continue;
        for (int k = 0; k < polySize; ++k)
        {
            int out = kTessUndef;
            if (k < n)
            {
                const int32_t src = polys[p * polySize + k];
                if (remap[src] < 0)
                {
                    remap[src] = static_cast<int32_t>(m_OutVertices.size() / 2);
                    m_OutVertices.push_back(m_Points[src].x);
                    m_OutVertices.push_back(m_Points[src].y);
                }
                out = remap[src];
            }
            m_OutElements.push_back(out);
        }
    }
    return true;
}
