/*
 * Turns the alpha channel of a sprite into simplified outlines and a triangle mesh. Generate marks
 * pixel corners in a mask, traces one border after another, erasing each from m_Working so that
 * the next search finds a new one, then simplifies and rounds the stored outlines. GetOutline,
 * GetBounds and Tessellate read those results, so Generate has to run first. The solid area lies
 * to the left of the direction of travel on outer borders and holes alike; normals, vertex costs
 * and the winding rule depend on that. Simplify restarts from a saved copy, so it can be repeated.
 */
#include "Runtime/Geometry/SpriteOutline.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Runtime/Geometry/Tessellation/Tessellator.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/FloatConversion.h"

// ---------------------------------------------------------------------------
// Mask

void OutlineMask::Reset(int32_t width, int32_t height)
{
    m_Width = std::max(width, 0);
    m_Height = std::max(height, 0);
    // Clearing first makes resize set every bit to false, not just the added ones.
    m_Bits.clear();
    m_Bits.resize(static_cast<size_t>(m_Width) * static_cast<size_t>(m_Height), false);
}

bool OutlineMask::FindFirst(int32_t& x, int32_t& y) const
{
    // Bits are stored row by row, so this is the leftmost set cell of the lowest row that has one;
    // with width 5, bit 12 is (2, 2). An empty mask returns before the division by m_Width.
    const size_t bit = m_Bits.find_first();
    if (bit == dynamic_bitset::npos)
        return false;
    x = static_cast<int32_t>(bit % static_cast<size_t>(m_Width));
    y = static_cast<int32_t>(bit / static_cast<size_t>(m_Width));
    return true;
}

// ---------------------------------------------------------------------------
// Shared geometry

namespace
{
// Neighbour offsets, numbered as the tracer searches them.
const int kNeighbourX[8] = { -1, -1, 0, 1, 1, 1, 0, -1 };
const int kNeighbourY[8] = { 0, -1, -1, -1, 0, 1, 1, 1 };

// Reduces the step to its signs, so its length doesn't matter: (3, -2) becomes (1, -1), direction
// 3. Neighbouring directions are 45 degrees apart. A zero step gives -1.
int DirectionOf(float dx, float dy)
{
    const int sx = dx > 0.0f ? 1 : (dx < 0.0f ? -1 : 0);
    const int sy = dy > 0.0f ? 1 : (dy < 0.0f ? -1 : 0);
    for (int k = 0; k < 8; ++k)
        if (kNeighbourX[k] == sx && kNeighbourY[k] == sy)
            return k;
    return -1;
}

inline Vector2f Perpendicular(const Vector2f& v) { return Vector2f(-v.y, v.x); }

inline Vector2f NormalizeOrZero(const Vector2f& v)
{
    const float len = Magnitude(v);
    return len > 1e-5f ? v / len : Vector2f(0.0f, 0.0f);
}

// Normal at cur, pointing away from the area the outline encloses.
Vector2f OutlineNormal(const Vector2f& prev, const Vector2f& cur, const Vector2f& next)
{
    // On a counter-clockwise outline moving along +x, prev - cur is (-1, 0) and its perpendicular
    // (0, -1) points down, out of the shape. On a clockwise hole the normal points into the hole,
    // again away from the solid area. Where the path folds straight back the two cancel.
    const Vector2f na = NormalizeOrZero(Perpendicular(prev - cur));
    const Vector2f nb = NormalizeOrZero(Perpendicular(cur - next));
    return NormalizeOrZero(na + nb);
}

inline Vector2f Pos(const OutlineVertex& v) { return Vector2f(v.x, v.y); }

float SqrDistanceToSegment(const Vector2f& p, const Vector2f& a, const Vector2f& b)
{
    const Vector2f ab = b - a;
    const float len2 = SqrMagnitude(ab);
    float t = len2 > 0.0f ? Dot(p - a, ab) / len2 : 0.0f;
    t = clamp(t, 0.0f, 1.0f);
    return SqrMagnitude(p - (a + ab * t));
}

OutlineVertex MakeVertex(float x, float y)
{
    OutlineVertex v;
    v.x = x;
    v.y = y;
    v.nx = v.ny = 0.0f;
    v.convexity = 0;
    v.accumulatedError = 0.0f;
    v.removalCost = 0.0f;
    v.removalParameter = 0.0f;
    return v;
}

// Keeps the farthest point of (start, end) from the chord while it stands out
// more than half the chord's larger extent.
void KeepFarPoints(const dynamic_array<Vector2f>& pts, size_t start, size_t end, dynamic_array<uint8_t>& keep)
{
    const size_t n = pts.size();
    const Vector2f a = pts[start % n];
    const Vector2f b = pts[end % n];
    const Vector2f chord = b - a;
    const float limit = std::max(std::fabs(chord.x), std::fabs(chord.y)) * 0.5f;
    float best = -1.0f;
    size_t bestIndex = 0;
    for (size_t i = start + 1; i < end; ++i)
    {
        // The cross product is the distance from the chord times the chord's length, and limit
        // grows with the chord too, so the tolerance is at most half a unit. For chord (10, 1) the
        // limit is 5: (5, 0) gives 5 and fails, (9, 0) gives 9 and passes.
        const float d = std::fabs(Cross(pts[i % n] - a, chord));
        if (d > best)
        {
            best = d;
            bestIndex = i;
        }
    }
    if (best > limit)
    {
        keep[bestIndex % n] = 1;
        KeepFarPoints(pts, start, bestIndex, keep);
        KeepFarPoints(pts, bestIndex, end, keep);
    }
}
}

// ---------------------------------------------------------------------------
// SpriteOutline

SpriteOutline::SpriteOutline(MemLabelId label)
    : m_Points(label)
    , m_Width(0)
    , m_Height(0)
    , m_Kind(kSpriteOutlineOuter)
    , m_Area(0.0f)
    , m_MinX(0.0f), m_MinY(0.0f), m_MaxX(0.0f), m_MaxY(0.0f)
    , m_SavedPoints(label)
    , m_WorkList(label)
{
}

// Straightening has to come first, since normals depend on the neighbours that remain. All normals
// are computed before any point moves; otherwise a shifted point would bend the normal of the next
// one.
void SpriteOutline::Init(const dynamic_array<Vector2f>& traced, int32_t width, int32_t height, int32_t kind, float area, float offset)
{
    m_Width = width;
    m_Height = height;
    m_Kind = kind;
    m_Area = area;
    m_Points.clear();
    m_Points.reserve(traced.size(), true);
    for (size_t i = 0; i < traced.size(); ++i)
        m_Points.push_back(MakeVertex(traced[i].x, traced[i].y));
    Straighten();

    const size_t n = m_Points.size();
    dynamic_array<Vector2f> normals(m_Points.get_memory_label());
    normals.resize_uninitialized(n);
    for (size_t i = 0; i < n; ++i)
        normals[i] = OutlineNormal(Pos(m_Points[(i + n - 1) % n]), Pos(m_Points[i]), Pos(m_Points[(i + 1) % n]));
    for (size_t i = 0; i < n; ++i)
    {
        m_Points[i].nx = normals[i].x;
        m_Points[i].ny = normals[i].y;
        m_Points[i].x += offset * normals[i].x;
        m_Points[i].y += offset * normals[i].y;
    }
    ComputeBounds();
    m_SavedPoints = m_Points;
}

// Removes the pixel staircase of a traced outline. The steps of a digital straight line use at
// most two neighbouring directions, so the outline is cut into runs that obey this, and
// KeepFarPoints picks the points that stand off each run's chord.
void SpriteOutline::Straighten()
{
    const size_t n = m_Points.size();
    if (n < 3)
        return;
    const MemLabelId label = m_Points.get_memory_label();
    dynamic_array<Vector2f> pts(label);
    pts.resize_uninitialized(n);
    for (size_t i = 0; i < n; ++i)
        pts[i] = Pos(m_Points[i]);

    // Runs of steps in one direction or two neighbouring ones.
    dynamic_array<size_t> runStarts(label);
    runStarts.push_back(0);
    int first = -1, second = -1;
    for (size_t i = 0; i < n; ++i)
    {
        const Vector2f step = pts[(i + 1) % n] - pts[i];
        if (step.x == 0.0f && step.y == 0.0f)
            continue;
        const int dir = DirectionOf(step.x, step.y);
        if (first < 0)
        {
            first = dir;
            continue;
        }
        // Directions 4, 4, 5, 4 stay in one run. A following 6 isn't next to 4, and a 3 would be a
        // third direction, so either starts a new run at point i.
        const bool adjacent = dir == first || dir == (first + 1) % 8 || dir == (first + 7) % 8;
        const bool known = dir == first || dir == second || second < 0;
        if (adjacent && known)
        {
            if (dir != first)
                second = dir;
            continue;
        }
        if (i != 0)
            runStarts.push_back(i);
        first = dir;
        second = -1;
    }

    dynamic_array<uint8_t> keep(label);
    keep.resize_initialized(n, 0);
    for (size_t r = 0; r < runStarts.size(); ++r)
    {
        const size_t start = runStarts[r];
        const size_t end = r + 1 < runStarts.size() ? runStarts[r + 1] : n; // n wraps to point 0
        // This marks every run start: each one ends the run before it, and the last run ends at n,
        // which is point 0.
        keep[end % n] = 1;
        KeepFarPoints(pts, start, end, keep);
    }

    size_t write = 0;
    for (size_t i = 0; i < n; ++i)
        if (keep[i])
            m_Points[write++] = m_Points[i];
    m_Points.resize_uninitialized(write);
}

void SpriteOutline::ComputeBounds()
{
    float minX = FLT_MAX, minY = FLT_MAX, maxX = FLT_MIN, maxY = FLT_MIN;
    for (size_t i = 0; i < m_Points.size(); ++i)
    {
        minX = std::min(minX, m_Points[i].x);
        minY = std::min(minY, m_Points[i].y);
        maxX = std::max(maxX, m_Points[i].x);
        maxY = std::max(maxY, m_Points[i].y);
    }
    // Limits the bounds to the image, so that ClipToBounds later cuts an outline which the offset
    // has pushed past the edge.
    const float w = static_cast<float>(m_Width), h = static_cast<float>(m_Height);
    m_MinX = clamp(minX, 0.0f, w);
    m_MinY = clamp(minY, 0.0f, h);
    m_MaxX = clamp(maxX, 0.0f, w);
    m_MaxY = clamp(maxY, 0.0f, h);
}

void SpriteOutline::SetSize(int32_t width, int32_t height)
{
    m_Width = width;
    m_Height = height;
    ComputeBounds();
}

void SpriteOutline::Simplify(int mode, float detail)
{
    m_Points = m_SavedPoints;
    const int n = static_cast<int>(m_Points.size());
    if (n > 4)
    {
        // detail is the share of points to drop: 40 points at 0.25 leave a target of 30, at 1 the
        // minimum of 5 or 4. A negative value keeps them all.
        int target = detail >= 0.0f ? static_cast<int>(static_cast<float>(n) * (1.0f - std::min(detail, 1.0f))) : n;
        if (mode == 1)
            ReduceByVertexRemoval(std::max(target, 5));
        else
            ReduceByFarthestPoints(std::max(target, 4));
    }
    // Vertex removal can push points of an outer border outward past its bounds; points of a hole
    // move into the hole instead.
    if (mode == 1 && m_Kind == kSpriteOutlineOuter)
        ClipToBounds();
}

// Sets the normal, convexity and removal cost of one vertex; a negative cost means that it can't
// be removed. Other costs are twice the area that the removal adds to the solid side. The normals
// of both neighbours must be up to date when convexity comes out as -1.
void SpriteOutline::EvaluateVertex(int index)
{
    const int n = static_cast<int>(m_Points.size());
    OutlineVertex& cv = m_Points[index];
    const OutlineVertex& pv = m_Points[(index + n - 1) % n];
    const OutlineVertex& qv = m_Points[(index + 1) % n];
    const Vector2f p = Pos(pv), c = Pos(cv), q = Pos(qv);

    const Vector2f normal = OutlineNormal(p, c, q);
    cv.nx = normal.x;
    cv.ny = normal.y;

    // f is twice the signed area between the corner and the chord p-q, positive when c lies on the
    // solid side. With p (0, 0) and q (4, 0), c (2, 1) gives 4: a notch, which the chord simply
    // covers. c (2, -1) gives -4: the chord would cut solid area off.
    const float f = (p.y - q.y) * (c.x - p.x) + (q.x - p.x) * (c.y - p.y);
    const bool convex = f > 0.0f || (f == 0.0f && (p.y == q.y ? q.x < p.x : p.y < q.y));
    cv.convexity = convex ? 1 : -1;
    cv.removalParameter = 0.0f;
    if (convex)
    {
        cv.removalCost = f >= 0.0f ? f : -1.0f;
        return;
    }

    cv.removalCost = -1.0f;
    const Vector2f np(pv.nx, pv.ny), nq(qv.nx, qv.ny);
    const float t = Dot(np, nq);
    // Neighbour normals at right angles or more, or in the same direction, leave the vertex at
    // cost -1.
    if (t < 0.0f || ApproximatelyEqualUlps(t, 0.0f, 10) || ApproximatelyEqualUlps(t, 1.0f, 10))
        return;

    // Both neighbours slide along their normals by one distance u until the line between them
    // passes through c, which is F * u * u - G * u + H = 0. For p (0, 0), c (2, -1), q (4, 0) and
    // normals (-0.6, -0.8) and (0.6, -0.8), F is -0.96, G 2 and H 4; the roots are -3.33 and 1.25,
    // and 1.25 moves both points to y = -1.
    const float F = np.y * nq.x - nq.y * np.x;
    const float G = np.y * (p.x - q.x) - (p.y - q.y) * np.x + ((nq.x - np.x) * (c.y - p.y) - (nq.y - np.y) * (c.x - p.x));
    const float H = (p.x - q.x) * (c.y - p.y) - (p.y - q.y) * (c.x - p.x);
    float u;
    if (std::fabs(F) < 1e-5f)
    {
        if (!(std::fabs(G) > 1e-5f))
            return;
        u = H / G;
        if (!(u > -1.0f))
            u = -1.0f;
    }
    else
    {
        const float disc = G * G - 4.0f * F * H;
        if (disc < 0.0f)
            return;
        const float root = std::sqrt(disc);
        const float u0 = (G + root) / (2.0f * F);
        const float u1 = (G - root) / (2.0f * F);
        // Takes the shorter slide when both roots are positive, else the larger root; if that is
        // negative, the vertex keeps cost -1.
        u = (u0 > 0.0f && u1 > 0.0f) ? std::min(u0, u1) : std::max(u0, u1);
    }
    if (!(u >= 0.0f))
        return;

    const Vector2f p2 = Pos(m_Points[(index + n - 2) % n]);
    const Vector2f q2 = Pos(m_Points[(index + 2) % n]);
    const Vector2f pp = p + np * u;
    const Vector2f qq = q + nq * u;
    // Twice the areas of the four triangles gained when p and q move: one on either side of c, and
    // one along each edge to the next vertex out. This puts the cost on the same scale as f.
    cv.removalCost =
        (q.y - c.y) * (qq.x - c.x) - (c.x - q.x) * (c.y - qq.y) +
        (c.x - pp.x) * (p.y - pp.y) - (pp.x - p.x) * (pp.y - c.y) +
        (pp.x - p2.x) * (p.y - p2.y) - (p2.x - p.x) * (p2.y - pp.y) +
        (q.y - qq.y) * (q2.x - qq.x) - (qq.x - q.x) * (qq.y - q2.y);
    cv.removalParameter = u;
}

bool SpriteOutline::SegmentCrossesOutline(const Vector2f& a, const Vector2f& b) const
{
    const size_t n = m_Points.size();
    const Vector2f r = b - a;
    for (size_t i = 0; i < n; ++i)
    {
        const Vector2f c = Pos(m_Points[i]);
        const Vector2f d = Pos(m_Points[(i + 1) % n]);
        // An edge that shares an end with a-b meets it there, which isn't counted as a crossing.
        if (c == a || c == b || d == a || d == b)
            continue;
        const Vector2f s = d - c;
        const float m = Cross(r, s);
        if (std::fabs(m) < 1e-5f)
            continue;
        const Vector2f ac = c - a;
        const double t = static_cast<double>(Cross(ac, s)) / m;
        const double u = static_cast<double>(Cross(ac, r)) / m;
        if (t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0)
            return true;
    }
    return false;
}

// Expects an empty m_WorkList and, on success, fills it with the indices whose cost has to be
// evaluated again. A candidate whose new edges would cross the outline gets cost -1 and the next
// cheapest is tried, hence at most n attempts.
bool SpriteOutline::RemoveCheapestVertex()
{
    const int n = static_cast<int>(m_Points.size());
    for (int attempt = 0; attempt < n; ++attempt)
    {
        int best = -1;
        float bestValue = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const OutlineVertex& v = m_Points[i];
            if (v.removalCost < 0.0f)
                continue;
            const float value = v.removalCost + v.accumulatedError;
            if (best < 0 || value < bestValue)
            {
                best = i;
                bestValue = value;
            }
        }
        if (best < 0)
            return false;

        OutlineVertex& c = m_Points[best];
        const int ip = (best + n - 1) % n, iq = (best + 1) % n;
        const int ip2 = (best + n - 2) % n, iq2 = (best + 2) % n;
        const Vector2f p = Pos(m_Points[ip]), q = Pos(m_Points[iq]);
        if (c.convexity < 0)
        {
            const float u = c.removalParameter;
            const Vector2f pp = p + Vector2f(m_Points[ip].nx, m_Points[ip].ny) * u;
            const Vector2f qq = q + Vector2f(m_Points[iq].nx, m_Points[iq].ny) * u;
            if (SegmentCrossesOutline(Pos(m_Points[ip2]), pp) || SegmentCrossesOutline(pp, qq) ||
                SegmentCrossesOutline(qq, Pos(m_Points[iq2])))
            {
                c.removalCost = -1.0f;
                continue;
            }
            m_Points[ip].x = pp.x;
            m_Points[ip].y = pp.y;
            m_Points[iq].x = qq.x;
            m_Points[iq].y = qq.y;
            // Moving the two neighbours also changes the corners beyond them, so four vertices
            // need a new cost; the branch below needs two.
            m_WorkList.push_back(ip2);
            m_WorkList.push_back(ip);
            m_WorkList.push_back(iq);
            m_WorkList.push_back(iq2);
        }
        else
        {
            if (SegmentCrossesOutline(p, q))
            {
                c.removalCost = -1.0f;
                continue;
            }
            m_WorkList.push_back(ip);
            m_WorkList.push_back(iq);
        }
        // Neighbours inherit the cost, so repeated removals in one place grow dearer. This must
        // precede the erase, which shifts the indices and what c refers to.
        m_Points[ip].accumulatedError += c.removalCost;
        m_Points[iq].accumulatedError += c.removalCost;

        m_Points.erase(m_Points.begin() + best);
        size_t write = 0;
        for (size_t k = 0; k < m_WorkList.size(); ++k)
        {
            int32_t idx = m_WorkList[k];
            if (idx == best)
                continue; // tiny outlines: a neighbour may be the removed vertex itself
            // Erasing shifts later indices down: with best 3, the list 1, 2, 4, 5 becomes 1, 2, 3,
            // 4. Duplicates are dropped; in an outline of four points ip2 and iq2 are the same
            // vertex.
            if (idx > best)
                --idx;
            bool seen = false;
            for (size_t j = 0; j < write; ++j)
                seen = seen || m_WorkList[j] == idx;
            if (!seen)
                m_WorkList[write++] = idx;
        }
        m_WorkList.resize_uninitialized(write);
        return true;
    }
    return false;
}

void SpriteOutline::ReduceByVertexRemoval(int target)
{
    m_WorkList.clear();
    // The first pass evaluates the whole outline, later passes just the vertices around the last
    // removal.
    for (int i = 0; i < static_cast<int>(m_Points.size()); ++i)
    {
        m_Points[i].accumulatedError = 0.0f;
        m_WorkList.push_back(i);
    }
    while (static_cast<int>(m_Points.size()) > target)
    {
        // Normals first: the cost of a concave vertex reads its neighbours' normals.
        const int n = static_cast<int>(m_Points.size());
        for (size_t k = 0; k < m_WorkList.size(); ++k)
        {
            const int i = m_WorkList[k];
            const Vector2f normal = OutlineNormal(Pos(m_Points[(i + n - 1) % n]), Pos(m_Points[i]), Pos(m_Points[(i + 1) % n]));
            m_Points[i].nx = normal.x;
            m_Points[i].ny = normal.y;
        }
        for (size_t k = 0; k < m_WorkList.size(); ++k)
            EvaluateVertex(m_WorkList[k]);
        m_WorkList.clear();
        if (!RemoveCheapestVertex())
            break;
    }
    m_WorkList.clear();
}

namespace
{
// A stretch of the closed outline from start to end: split is its inner point farthest from the
// chord, key its number of steps. The heap is ordered by key, so the chain with the most steps is
// split first, whatever its distance from the chord.
struct OutlineChain
{
    int32_t start, end, split, key;
};

inline bool ChainLess(const OutlineChain& a, const OutlineChain& b) { return a.key < b.key; }
}

// Starts from two points far apart and repeatedly keeps the split point of the longest chain,
// which divides that chain in two. Points are dropped but not moved, in contrast to
// ReduceByVertexRemoval.
void SpriteOutline::ReduceByFarthestPoints(int target)
{
    const int n = static_cast<int>(m_Points.size());
    const MemLabelId label = m_Points.get_memory_label();
    dynamic_array<uint8_t> keep(label);
    keep.resize_initialized(n, 0);

    auto farthestFrom = [this, n](int from) {
        int best = 0;
        float bestD = -1.0f;
        const Vector2f o = Pos(m_Points[from]);
        for (int i = 0; i < n; ++i)
        {
            const float d = SqrMagnitude(Pos(m_Points[i]) - o);
            if (d >= bestD)
            {
                bestD = d;
                best = i;
            }
        }
        return best;
    };
    // c and d coincide only if all points do; then no chain is built and one point remains.
    const int c = farthestFrom(0);
    const int d = farthestFrom(c);
    keep[c] = keep[d] = 1;

    // Chains may run across the end of the array: with n 10, s 7 and e 2 there are 5 steps and the
    // inner points 8, 9, 0 and 1. Returns false for neighbouring points, which leave nothing to
    // split.
    auto makeChain = [this, n](int s, int e, OutlineChain& chain) {
        const int count = ((e - s) % n + n) % n;
        chain.start = s;
        chain.end = e;
        chain.key = count == 0 ? n : count;
        chain.split = -1;
        float bestD = -1.0f;
        const Vector2f a = Pos(m_Points[s]), b = Pos(m_Points[e]);
        for (int k = 1; k < chain.key; ++k)
        {
            const int i = (s + k) % n;
            const float dist = SqrDistanceToSegment(Pos(m_Points[i]), a, b);
            if (dist >= bestD)
            {
                bestD = dist;
                chain.split = i;
            }
        }
        return chain.split >= 0;
    };

    dynamic_array<OutlineChain> heap(label);
    OutlineChain chain;
    if (c != d)
    {
        if (makeChain(c, d, chain))
            heap.push_back(chain);
        if (makeChain(d, c, chain))
            heap.push_back(chain);
        std::make_heap(heap.begin(), heap.end(), ChainLess);
    }

    // The two anchors already count towards target, so target 10 needs 8 marks.
    const int marks = target < 5 ? 2 : target - 2;
    for (int m = 0; m < marks && !heap.empty(); ++m)
    {
        std::pop_heap(heap.begin(), heap.end(), ChainLess);
        const OutlineChain top = heap.back();
        heap.pop_back();
        keep[top.split] = 1;
        if (m + 1 == marks)
            break;
        if (makeChain(top.start, top.split, chain))
        {
            heap.push_back(chain);
            std::push_heap(heap.begin(), heap.end(), ChainLess);
        }
        if (makeChain(top.split, top.end, chain))
        {
            heap.push_back(chain);
            std::push_heap(heap.begin(), heap.end(), ChainLess);
        }
    }

    int write = 0;
    for (int i = 0; i < n; ++i)
        if (keep[i])
            m_Points[write++] = m_Points[i];
    m_Points.resize_uninitialized(write);
}

// Clips against the minimum x, maximum x, minimum y and maximum y in turn, each side working on
// the output of the one before. Points added where an edge crosses a side have zero normals.
void SpriteOutline::ClipToBounds()
{
    const MemLabelId label = m_Points.get_memory_label();
    dynamic_array<OutlineVertex> input(label);
    for (int side = 0; side < 4; ++side)
    {
        input.swap(m_Points);
        m_Points.clear();
        const size_t n = input.size();
        if (n == 0)
            break;
        const bool vertical = side < 2;
        const float limit = side == 0 ? m_MinX : side == 1 ? m_MaxX : side == 2 ? m_MinY : m_MaxY;
        auto inside = [side, limit](const OutlineVertex& v) {
            switch (side)
            {
                case 0: return v.x >= limit;
                case 1: return v.x <= limit;
                case 2: return v.y >= limit;
                default: return v.y <= limit;
            }
        };
        auto intersect = [vertical, limit](const OutlineVertex& a, const OutlineVertex& b) {
            // The ends lie on opposite sides of limit, so for a vertical side k is finite. For the
            // other sides a vertical edge makes k infinite and a.x is used. Edge (0, 0)-(4, 2) at
            // y = 1 has k 0.5 and yields (2, 1).
            const double k = (static_cast<double>(b.y) - a.y) / (static_cast<double>(b.x) - a.x);
            if (vertical)
                return MakeVertex(limit, static_cast<float>(a.y + k * (limit - a.x)));
            if (std::isinf(k) || std::isnan(k))
                return MakeVertex(a.x, limit);
            return MakeVertex(static_cast<float>((limit - (a.y - k * a.x)) / k), limit);
        };
        const OutlineVertex* prev = &input[n - 1];
        for (size_t i = 0; i < n; ++i)
        {
            const OutlineVertex& cur = input[i];
            const bool curIn = inside(cur), prevIn = inside(*prev);
            if (curIn)
            {
                if (!prevIn)
                    m_Points.push_back(intersect(*prev, cur));
                m_Points.push_back(cur);
            }
            else if (prevIn)
            {
                m_Points.push_back(intersect(*prev, cur));
            }
            prev = &cur;
        }
    }
}

// ---------------------------------------------------------------------------
// Redundant points

void RemoveRedundantPoints(dynamic_array<Vector2f>& points)
{
    const float kLimit = 1e-4f * 1e-4f;
    size_t i = 0;
    while (points.size() > 2 && i + 2 < points.size())
    {
        if (SqrDistanceToSegment(points[i + 1], points[i], points[i + 2]) < kLimit)
            points.erase(points.begin() + i + 1);
        else
            ++i;
    }
    // The first and last points have neighbours across the closing edge, so the loop above hasn't
    // tested them. Two points at least remain.
    if (points.size() >= 3)
    {
        if (SqrDistanceToSegment(points[0], points.back(), points[1]) < kLimit)
            points.erase(points.begin());
    }
    if (points.size() >= 3)
    {
        const size_t n = points.size();
        if (SqrDistanceToSegment(points[n - 1], points[n - 2], points[0]) < kLimit)
            points.pop_back();
    }
}

// ---------------------------------------------------------------------------
// Generator

SpriteOutlineGenerator::SpriteOutlineGenerator(MemLabelId label)
    : m_Label(label)
    , m_Outlines(label)
    , m_Reference(label)
    , m_Working(label)
{
}

void SpriteOutlineGenerator::BuildMasks(const ColorRGBA32* pixels, int32_t width, int32_t height, uint8_t alphaTolerance, int32_t extrude)
{
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    dynamic_array<int32_t> distance(kMemTempAlloc);
    distance.resize_uninitialized(w * h);
    // Larger than any distance between two pixels of the image, which is at most width + height -
    // 2.
    const int32_t far = width + height;
    for (size_t i = 0; i < w * h; ++i)
        distance[i] = pixels[i].a > alphaTolerance ? 0 : far;

    // City-block distance to the nearest opaque pixel, two passes.
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
        {
            int32_t& d = distance[x + y * w];
            if (y > 0)
                d = std::min(d, distance[x + (y - 1) * w] + 1);
            if (x > 0)
                d = std::min(d, distance[x - 1 + y * w] + 1);
        }
    for (size_t y = h; y-- > 0;)
        for (size_t x = w; x-- > 0;)
        {
            int32_t& d = distance[x + y * w];
            if (y + 1 < h)
                d = std::min(d, distance[x + (y + 1) * w] + 1);
            if (x + 1 < w)
                d = std::min(d, distance[x + 1 + y * w] + 1);
        }

    // Cells are pixel corners, hence one more than pixels each way. Pixel (2, 3) sets (2, 3), (3,
    // 3), (2, 4) and (3, 4), which trace as a unit square. A gap one pixel wide closes, because
    // the corners on both its sides are set.
    m_Reference.Reset(width + 1, height + 1);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (distance[x + y * w] <= extrude)
            {
                m_Reference.Set(x, y);
                m_Reference.Set(x + 1, y);
                m_Reference.Set(x, y + 1);
                m_Reference.Set(x + 1, y + 1);
            }
    // Tracing consumes m_Working, while m_Reference stays intact to tell holes from solid cells.
    m_Working = m_Reference;
}

bool SpriteOutlineGenerator::TraceNextOutline(dynamic_array<Vector2f>& points, bool& isHole, float& area)
{
    points.clear();
    int32_t sx, sy;
    if (!m_Working.FindFirst(sx, sy))
        return false;
    // Erasing a border flips its inside, so a hole's cells become set in m_Working though they are
    // clear in m_Reference.
    isHole = !m_Reference.Test(sx, sy);

    // The first set cell has no set cell to its left, so the walk can begin as if it came from
    // there.
    int32_t cx = sx, cy = sy, px = sx - 1, py = sy;
    double sum = 0.0;
    // Every cell can be entered from at most eight sides.
    const size_t maxSteps = 8 * static_cast<size_t>(m_Working.GetWidth()) * static_cast<size_t>(m_Working.GetHeight()) + 8;
    for (size_t step = 0; step < maxSteps; ++step)
    {
        points.push_back(Vector2f(static_cast<float>(cx), static_cast<float>(cy)));
        const int k = DirectionOf(static_cast<float>(px - cx), static_cast<float>(py - cy));
        bool found = false;
        int32_t nx = 0, ny = 0;
        for (int i = 1; i <= 8; ++i)
        {
            // Searches around the cell from just past where the walk came from, with that cell
            // itself tried last, which lets the walk turn back at the tip of a line one cell wide.
            const int dir = (k + i) % 8;
            nx = cx + kNeighbourX[dir];
            ny = cy + kNeighbourY[dir];
            if (m_Working.Test(nx, ny))
            {
                found = true;
                break;
            }
        }
        if (!found)
            break;
        // Shoelace sum: positive for a counter-clockwise border, 1 for the unit square.
        sum += (static_cast<double>(ny) * cx - static_cast<double>(nx) * cy) * 0.5;
        px = cx;
        py = cy;
        cx = nx;
        cy = ny;
        if (cx == sx && cy == sy)
            break;
    }
    area = static_cast<float>(sum);
    // Has to happen before the next call, or FindFirst would return the same cell again.
    EraseOutline(points);
    return true;
}

// Flips the cells inside the outline by parity: for each visit to a row, the cells between the
// crossing and the start column x0 are toggled. If a row is crossed at 2 and 7 and x0 is 4, [2, 4)
// and [4, 7) flip; with x0 0, [0, 2) flips twice and the result is the same.
void SpriteOutlineGenerator::EraseOutline(const dynamic_array<Vector2f>& points)
{
    const size_t n = points.size();
    if (n == 0)
        return;
    const int32_t x0 = static_cast<int32_t>(points[0].x);
    int32_t prevRow = static_cast<int32_t>(points[n - 1].y);
    size_t i = 0;
    while (i < n)
    {
        const int32_t row = static_cast<int32_t>(points[i].y);
        int32_t crossX = static_cast<int32_t>(points[i].x);
        size_t j = i + 1;
        for (; j < n && static_cast<int32_t>(points[j].y) == row; ++j)
        {
            const float dx = points[j].x - points[j - 1].x;
            // Follows a horizontal run outward, to the left on the way down and to the right on
            // the way up.
            if ((dx < 0.0f && prevRow > row) || (dx > 0.0f && prevRow < row))
                crossX = static_cast<int32_t>(points[j].x);
        }
        const int32_t lo = std::min(crossX, x0), hi = std::max(crossX, x0);
        for (int32_t x = lo; x < hi; ++x)
            m_Working.Toggle(x, row);
        const int32_t nextRow = static_cast<int32_t>(points[j % n].y);
        // The border returns to the row it came from: a peak or valley, not a crossing, so the
        // second toggle cancels the first.
        if (nextRow != row && nextRow == prevRow && row != prevRow)
            for (int32_t x = lo; x < hi; ++x)
                m_Working.Toggle(x, row);
        prevRow = row;
        i = j;
    }
    // Toggling alone doesn't leave all border cells clear, so they are cleared outright.
    for (size_t k = 0; k < n; ++k)
        m_Working.Clear(static_cast<int32_t>(points[k].x), static_cast<int32_t>(points[k].y));
}

void SpriteOutlineGenerator::Generate(const ColorRGBA32* pixels, int32_t width, int32_t height, uint8_t alphaTolerance,
    bool holeDetection, int32_t extrude, int mode, float detail, float offset)
{
    // Cleared before the input check, so bad input leaves no outlines rather than old ones.
    m_Outlines.clear();
    if (pixels == nullptr || width <= 0 || height <= 0)
        return;
    BuildMasks(pixels, width, height, alphaTolerance, extrude);

    dynamic_array<Vector2f> traced(kMemTempAlloc);
    bool isHole = false;
    float area = 0.0f;
    double signedArea = 0.0;
    const float autoHoleLimit = static_cast<float>(width) * static_cast<float>(height) * 0.25f;
    while (TraceNextOutline(traced, isHole, area))
    {
        // Drops specks: a strip of 1 x 3 pixels has area 3 and goes, a block of 2 x 2 has 4 and
        // stays.
        if (std::fabs(area) < 4.0f)
            continue;
        // Outer borders run counter-clockwise, holes clockwise.
        if ((!isHole && area < 0.0f) || (isHole && area > 0.0f))
            std::reverse(traced.begin(), traced.end());
        area = std::fabs(area);
        // With a negative detail a hole must cover a quarter of the image: area 1024 in 64 x 64
        // pixels.
        if (isHole && (!holeDetection || (detail < 0.0f && area < autoHoleLimit)))
            continue;
        m_Outlines.emplace_back(m_Label);
        m_Outlines.back().Init(traced, width, height, isHole ? kSpriteOutlineHole : kSpriteOutlineOuter, area, offset);
        signedArea += isHole ? -area : area;
    }

    if (detail < 0.0f)
    {
        // A negative detail is worked out from the area per point: area 98304 with s 100 gives
        // 0.6, so about 60 percent of the points go. More area per point keeps more of them.
        double s = 0.0;
        for (size_t i = 0; i < m_Outlines.size(); ++i)
            s += m_Outlines[i].GetKind() == kSpriteOutlineOuter ? static_cast<double>(m_Outlines[i].GetPoints().size()) - 2.0 : 2.0;
        // No outline, or only degenerate ones: keep every point.
        detail = s > 0.0 ? clamp(static_cast<float>(1.0 - 0.00040690103 * signedArea / s), 0.0f, 1.0f) : 0.0f;
    }

    for (size_t i = 0; i < m_Outlines.size(); ++i)
    {
        SpriteOutline& outline = m_Outlines[i];
        outline.Simplify(mode, detail);
        dynamic_array<OutlineVertex>& pts = outline.GetPoints();
        for (size_t k = 0; k < pts.size(); ++k)
        {
            pts[k].x = std::floor(pts[k].x + 0.5f);
            pts[k].y = std::floor(pts[k].y + 0.5f);
        }
    }
}

void SpriteOutlineGenerator::GetOutline(size_t index, dynamic_array<Vector2f>& out) const
{
    // An index out of range gives an empty result. Rounding may have lined points up, so redundant
    // ones are removed from the copy; the stored outline keeps them.
    out.clear();
    if (index >= m_Outlines.size())
        return;
    const dynamic_array<OutlineVertex>& pts = m_Outlines[index].GetPoints();
    out.reserve(pts.size(), true);
    for (size_t i = 0; i < pts.size(); ++i)
        out.push_back(Pos(pts[i]));
    RemoveRedundantPoints(out);
}

bool SpriteOutlineGenerator::GetBounds(float& x, float& y, float& width, float& height) const
{
    if (m_Outlines.empty())
        return false;
    // Simplify and the rounding in Generate don't recompute the outlines' bounds, so these can
    // differ from the extent of the final points.
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    for (size_t i = 0; i < m_Outlines.size(); ++i)
    {
        const SpriteOutline& o = m_Outlines[i];
        minX = std::min(minX, o.GetMinX());
        minY = std::min(minY, o.GetMinY());
        maxX = std::max(maxX, o.GetMaxX());
        maxY = std::max(maxY, o.GetMaxY());
    }
    x = minX;
    y = minY;
    width = maxX - minX;
    height = maxY - minY;
    return true;
}

namespace
{
// Finds an earlier output vertex within 1e-5 on both axes (the lowest index wins,
// as a front-to-back search would), through a grid of cells of that size.
class VertexWelder
{
public:
    // The index arrays run parallel to the vertices, so the caller's array must be empty here.
    VertexWelder(dynamic_array<Vector2f>& vertices, MemLabelId label)
        : m_Vertices(vertices), m_Heads(label), m_Next(label), m_CellX(label), m_CellY(label)
    {
        // Bucket masks the hash, which needs a power of two; -1 ends a chain.
        m_Heads.resize_initialized(1 << 16, -1);
    }

    int64_t Add(const Vector2f& v)
    {
        // Infinite and NaN points can't be converted to a cell; they get an entry of their own and
        // aren't linked into the grid.
        const bool finite = IsFinite(v);
        int64_t cx = 0, cy = 0;
        if (finite)
        {
            cx = static_cast<int64_t>(std::floor(static_cast<double>(v.x) / kEps));
            cy = static_cast<int64_t>(std::floor(static_cast<double>(v.y) / kEps));
            int64_t best = -1;
            // A match may sit just across a cell border: x 0.000024 is in cell 2 and 0.000031 in
            // cell 3, yet they differ by 0.000007. Chains hold the newest vertex first, so the
            // search goes on after a match to find the lowest index.
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dx = -1; dx <= 1; ++dx)
                    for (int32_t i = m_Heads[Bucket(cx + dx, cy + dy)]; i >= 0; i = m_Next[i])
                    {
                        if (m_CellX[i] != cx + dx || m_CellY[i] != cy + dy)
                            continue;
                        const Vector2f& o = m_Vertices[i];
                        if (std::fabs(o.x - v.x) < kEps && std::fabs(o.y - v.y) < kEps && (best < 0 || i < best))
                            best = i;
                    }
            if (best >= 0)
                return best;
        }
        const int32_t index = static_cast<int32_t>(m_Vertices.size());
        m_Vertices.push_back(v);
        m_CellX.push_back(cx);
        m_CellY.push_back(cy);
        m_Next.push_back(-1);
        if (finite)
        {
            int32_t& head = m_Heads[Bucket(cx, cy)];
            m_Next[index] = head;
            head = index;
        }
        return index;
    }

private:
    static constexpr float kEps = 1e-5f;
    size_t Bucket(int64_t x, int64_t y) const
    {
        uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full;
        return static_cast<size_t>((h >> 32) & (m_Heads.size() - 1));
    }

    dynamic_array<Vector2f>& m_Vertices;
    dynamic_array<int32_t> m_Heads;
    dynamic_array<int32_t> m_Next;
    dynamic_array<int64_t> m_CellX;
    dynamic_array<int64_t> m_CellY;
};
}

bool SpriteOutlineGenerator::Tessellate(dynamic_array<Vector2f>& vertices, dynamic_array<uint16_t>& indices, uint32_t flags) const
{
    // Without outlines the output arrays stay as they were.
    if (m_Outlines.empty())
        return true;
    vertices.clear();
    indices.clear();

    Tessellator tess(kMemTempAlloc);
    dynamic_array<Vector2f> contour(kMemTempAlloc);
    for (size_t i = 0; i < m_Outlines.size(); ++i)
    {
        GetOutline(i, contour);
        tess.AddContour(&contour.data()->x, sizeof(Vector2f), static_cast<int>(contour.size()));
    }
    // Outer borders wind by +1 and holes by -1, so the sum inside a hole is 0 and it stays open.
    // This rests on the directions set in Generate.
    if (!tess.Tessellate(kTessWindingNonZero, 3))
        return false;

    const float* tv = tess.GetVertices();
    const int* elements = tess.GetElements();
    const int count = tess.GetElementCount();
    VertexWelder welder(vertices, kMemTempAlloc);
    indices.reserve(static_cast<size_t>(count) * 3);
    for (int t = 0; t < count; ++t)
        for (int k = 0; k < 3; ++k)
        {
            const int e = elements[t * 3 + k];
            const int64_t index = welder.Add(Vector2f(tv[e * 2], tv[e * 2 + 1]));
            // 16-bit indices address 65536 vertices; more would wrap around.
            if (index > 0xFFFF)
            {
                ErrorString("Sprite tessellation failed: the mesh needs more vertices than 16-bit indices can address.");
                vertices.clear();
                indices.clear();
                return false;
            }
            indices.push_back(static_cast<uint16_t>(index));
        }

    // Rounding comes after welding, so vertices that round to the same place stay separate and the
    // indices stay valid.
    if (flags & kSpriteTessellateRoundVertices)
        for (size_t i = 0; i < vertices.size(); ++i)
        {
            vertices[i].x = std::floor(vertices[i].x + 0.5f);
            vertices[i].y = std::floor(vertices[i].y + 0.5f);
        }
    return true;
}
