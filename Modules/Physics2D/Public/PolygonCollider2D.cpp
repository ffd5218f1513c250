#include "Modules/Physics2D/Public/PolygonCollider2D.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include <GL/glu.h>
#include <box2d/box2d.h>
#include <clipper.hpp>

#include "Modules/Physics2D/Public/ConvexShape2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/RendererBounds.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/FieldRename.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(PolygonCollider2D, kClassPolygonCollider2D)
IMPLEMENT_OBJECT_SERIALIZE(PolygonCollider2D)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassPolygonCollider2D, &PolygonCollider2D::InitializeClass, nullptr, nullptr)

namespace
{
constexpr float kWeldSquared = 6.25e-6f;
constexpr float kTilingTolerance = 0.0025f;
constexpr float kSnapToZero = 1.1920929e-6f;
constexpr float kMaxDistanceSquared = 1e12f;
constexpr int kMaxPieceVertices = b2_maxPolygonVertices;

typedef dynamic_array<dynamic_array<Vector2f>> PathList;

// A path as the tessellator takes it: false for a point that is not finite or
// lies beyond the range a body can use (the tessellator's arithmetic breaks
// down far out); coordinates near zero become zero and a point next to the one
// before it is welded to it.
bool PreparePath(const dynamic_array<Vector2f>& path, dynamic_array<Vector2f>& kept)
{
    kept.clear();
    kept.reserve(path.size());
    for (const Vector2f& q : path)
    {
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || q.x * q.x + q.y * q.y > kMaxDistanceSquared)
            return false;
        const Vector2f v(std::fabs(q.x) < kSnapToZero ? 0.0f : q.x, std::fabs(q.y) < kSnapToZero ? 0.0f : q.y);
        if (!kept.empty())
        {
            const float dx = v.x - kept.back().x, dy = v.y - kept.back().y;
            if (dx * dx + dy * dy <= kWeldSquared)
                continue;
        }
        kept.push_back(v);
    }
    return true;
}

// Integer coordinates for Clipper: 1e-7 units.
constexpr double kClipperScale = 10000000.0;
constexpr double kClipperOffset = 50.0;
constexpr double kClipperClean = 5000.0;
// Scaled, a coordinate must stay inside the integers Clipper takes (it throws
// past about 4.6e18); tiles farther out could never make a usable shape anyway.
constexpr double kMaxTileCoordinate = 1.0e10;

bool TileFitsClipper(const dynamic_array<Vector2f>& tile)
{
    for (const Vector2f& p : tile)
        if (!(std::fabs(double(p.x)) <= kMaxTileCoordinate) || !(std::fabs(double(p.y)) <= kMaxTileCoordinate))
            return false;
    return true;
}

// Sweeps over an outline cost its points times the edges beside them on a
// scan line: past this many points in one merged part (a comb of thousands of
// teeth) the merge takes seconds, and the shape would be thousands of pieces.
constexpr size_t kMaxMergedPoints = 8192;
// The tiles place at most 32,768 points (the tiling's own cap). A sprite's tiles
// meet along their seams, so a group's union has no more points than its tiles,
// and the grow makes at most two of each corner: more than twice that over all
// groups comes only of degenerate tiles (slivers of no height, each grown into a
// box, or copies overlapping far past their tile), whose merge and pieces took
// over a second.
constexpr size_t kMaxGrownPoints = 65536;
// Nor does one outline grow past three times the points its tiles placed: two of
// each corner, and a point where a tile's outline crosses itself (a star's union
// has twice its points). Tiles shrunk to specks, each grown into a box, took a
// second at two thirds of the cap above.
constexpr size_t kGrownPerPlacedPoint = 3;

// One connected part of a merged outline and the box around it.
struct OutlinePart
{
    ClipperLib::Paths paths;
    ClipperLib::cInt minX, minY, maxX, maxY;
};

void FitBox(OutlinePart& part)
{
    part.minX = part.minY = std::numeric_limits<ClipperLib::cInt>::max();
    part.maxX = part.maxY = std::numeric_limits<ClipperLib::cInt>::min();
    for (const ClipperLib::Path& path : part.paths)
        for (const ClipperLib::IntPoint& p : path)
        {
            part.minX = std::min(part.minX, p.X), part.maxX = std::max(part.maxX, p.X);
            part.minY = std::min(part.minY, p.Y), part.maxY = std::max(part.maxY, p.Y);
        }
}

bool BoxesMeet(const OutlinePart& a, const OutlinePart& b)
{
    return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

void Offset(ClipperLib::Paths& paths, double delta)
{
    ClipperLib::ClipperOffset offset(2.0, 0.25);
    offset.AddPaths(paths, ClipperLib::jtSquare, ClipperLib::etClosedPolygon);
    offset.Execute(paths, delta);
}

// Clipper's scan lines run along x: across a long row of teeth every scan line
// meets every tooth, and its edge lists cost that width for each edge and join.
// Paths wider than tall are united with x and y swapped (each path reversed, so
// outlines keep their turn and holes theirs) and swapped back after.
bool WiderThanTall(const ClipperLib::Paths& paths)
{
    ClipperLib::cInt minX = std::numeric_limits<ClipperLib::cInt>::max(), maxX = std::numeric_limits<ClipperLib::cInt>::min();
    ClipperLib::cInt minY = minX, maxY = maxX;
    for (const ClipperLib::Path& path : paths)
        for (const ClipperLib::IntPoint& p : path)
        {
            minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
            minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
        }
    return minX <= maxX && maxX - minX > maxY - minY;
}

void SwapAxes(ClipperLib::Paths& paths)
{
    for (ClipperLib::Path& path : paths)
    {
        for (ClipperLib::IntPoint& p : path)
            std::swap(p.X, p.Y);
        std::reverse(path.begin(), path.end());
    }
}

ClipperLib::Paths Unite(ClipperLib::Paths in)
{
    const bool swapped = WiderThanTall(in);
    if (swapped)
        SwapAxes(in);
    ClipperLib::Paths out;
    ClipperLib::Clipper clipper;
    clipper.AddPaths(in, ClipperLib::ptSubject, true);
    clipper.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    if (swapped)
        SwapAxes(out);
    return out;
}

// Clipper's sweep costs the edges it meets times the edges beside them on a scan
// line, so one union of a long row of tiles takes time quadratic in the row. The
// tiles are merged in small neighbouring groups instead, and the groups up a tree:
// parts whose boxes do not meet are kept apart rather than passed through another
// sweep. Growing each group before the merge is the same as growing the whole.
size_t PointsOf(const ClipperLib::Paths& paths)
{
    size_t points = 0;
    for (const ClipperLib::Path& path : paths)
        points += path.size();
    return points;
}

// Tiles begin to end, tile i's paths from starts[i] to starts[i + 1].
std::vector<OutlinePart> MergeTileRange(const ClipperLib::Paths& paths, const std::vector<size_t>& starts, size_t begin, size_t end,
    size_t grownLimit, bool& tooComplex, size_t& swept, size_t& grown)
{
    if (tooComplex)
        return {};
    constexpr size_t kGroup = 16;
    std::vector<OutlinePart> parts;
    if (end - begin <= kGroup)
    {
        OutlinePart part;
        part.paths.assign(paths.begin() + ptrdiff_t(starts[begin]), paths.begin() + ptrdiff_t(starts[end]));
        swept += PointsOf(part.paths);
        part.paths = Unite(std::move(part.paths));
        ClipperLib::CleanPolygons(part.paths, kClipperClean);
        Offset(part.paths, kClipperOffset);
        grown += PointsOf(part.paths);
        tooComplex = PointsOf(part.paths) > kMaxMergedPoints || grown > grownLimit;
        if (!part.paths.empty())
        {
            FitBox(part);
            parts.push_back(std::move(part));
        }
        return parts;
    }
    const size_t middle = begin + (end - begin) / 2;
    parts = MergeTileRange(paths, starts, begin, middle, grownLimit, tooComplex, swept, grown);
    std::vector<OutlinePart> right = MergeTileRange(paths, starts, middle, end, grownLimit, tooComplex, swept, grown);
    // Which parts join is found from their boxes alone (a union's box is its
    // parts' boxes together); each part that took others is united once at the
    // end, not again for every part it meets: a wide part meeting hundreds of
    // small ones was swept hundreds of times.
    std::vector<char> joined(parts.size(), 0);
    for (OutlinePart& joining : right)
    {
        // Every part it meets joins it; the joined part may then meet more.
        bool took = false;
        for (bool grew = true; grew;)
        {
            grew = false;
            for (size_t i = 0; i < parts.size();)
            {
                if (!BoxesMeet(parts[i], joining))
                {
                    ++i;
                    continue;
                }
                joining.paths.insert(joining.paths.end(), parts[i].paths.begin(), parts[i].paths.end());
                joining.minX = std::min(joining.minX, parts[i].minX), joining.maxX = std::max(joining.maxX, parts[i].maxX);
                joining.minY = std::min(joining.minY, parts[i].minY), joining.maxY = std::max(joining.maxY, parts[i].maxY);
                parts[i] = std::move(parts.back());
                parts.pop_back();
                joined[i] = joined.back();
                joined.pop_back();
                grew = took = true;
            }
        }
        parts.push_back(std::move(joining));
        joined.push_back(took);
    }
    for (size_t i = 0; i < parts.size(); ++i)
    {
        if (!joined[i])
            continue;
        swept += PointsOf(parts[i].paths);
        parts[i].paths = Unite(std::move(parts[i].paths));
        if (PointsOf(parts[i].paths) > kMaxMergedPoints)
        {
            tooComplex = true;
            return {};
        }
    }
    return parts;
}

} // namespace

bool MergeTiledOutline2D(const PathList& paths, const std::vector<size_t>& tileStarts, PathList& merged,
    std::vector<size_t>& partStarts, size_t* swept)
{
    merged.clear();
    partStarts.clear();
    // Each tile's paths stay together, so that a hole meets its outline in the
    // first union: alone, a hole's path is a filled region of its own.
    std::vector<ClipperLib::Paths> in;
    std::vector<std::pair<ClipperLib::cInt, ClipperLib::cInt>> keys;
    for (size_t i = 0, next = 0; i < paths.size(); ++i)
    {
        bool begins = tileStarts.empty() || in.empty();
        for (; next < tileStarts.size() && tileStarts[next] <= i; ++next)
            begins = true;
        if (begins && (in.empty() || !in.back().empty()))
        {
            in.emplace_back();
            keys.emplace_back(std::numeric_limits<ClipperLib::cInt>::max(), std::numeric_limits<ClipperLib::cInt>::max());
        }
        // A path not finite or too far out is left out (the whole outline if none is left).
        const auto& tile = paths[i];
        if (!TileFitsClipper(tile) || tile.empty())
            continue;
        ClipperLib::Path path;
        path.reserve(tile.size());
        for (const Vector2f& p : tile)
        {
            path.push_back(ClipperLib::IntPoint(ClipperLib::cInt(double(p.x) * kClipperScale),
                ClipperLib::cInt(double(p.y) * kClipperScale)));
            keys.back() = std::min(keys.back(), std::make_pair(path.back().Y, path.back().X));
        }
        in.back().push_back(std::move(path));
    }
    if (!in.empty() && in.back().empty())
    {
        in.pop_back();
        keys.pop_back();
    }
    if (in.empty())
        return true;
    // Neighbouring tiles side by side: rows in order, each row from left to right.
    std::vector<size_t> order(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    ClipperLib::Paths sorted;
    std::vector<size_t> sortedStarts;
    sorted.reserve(paths.size());
    sortedStarts.reserve(in.size() + 1);
    for (size_t i : order)
    {
        sortedStarts.push_back(sorted.size());
        for (ClipperLib::Path& path : in[i])
            sorted.push_back(std::move(path));
    }
    sortedStarts.push_back(sorted.size());

    bool tooComplex = false;
    size_t sweptHere = 0, grown = 0;
    const size_t grownLimit = std::min(kMaxGrownPoints, kGrownPerPlacedPoint * PointsOf(sorted));
    std::vector<OutlinePart> parts = MergeTileRange(sorted, sortedStarts, 0, in.size(), grownLimit, tooComplex, sweptHere, grown);
    if (swept != nullptr)
        *swept += sweptHere;
    if (tooComplex)
        return false;
    for (OutlinePart& part : parts)
    {
        // Parts apart shrink apart: each is shrunk and grown back alone.
        Offset(part.paths, -2.0 * kClipperOffset);
        Offset(part.paths, kClipperOffset);
        ClipperLib::CleanPolygons(part.paths, kClipperClean);
        partStarts.push_back(merged.size());
        for (const ClipperLib::Path& path : part.paths)
        {
            dynamic_array<Vector2f> points(kMemTempAlloc);
            points.reserve(path.size());
            for (const ClipperLib::IntPoint& p : path)
                points.push_back(Vector2f(float(double(p.X) / kClipperScale), float(double(p.Y) / kClipperScale)));
            merged.push_back(points);
        }
    }
    return true;
}

namespace
{
// What the tessellator hands back: triangles over the input points and the
// points it made where paths cross.
struct Tessellation
{
    std::vector<Vector2f> points;
    std::vector<int> triangles;
    bool failed = false;
};

int IndexOf(void* data)
{
    return int(reinterpret_cast<intptr_t>(data)) - 1;
}
void* DataOf(int index)
{
    return reinterpret_cast<void*>(intptr_t(index) + 1);
}

void TessBegin(GLenum, void*) {}
// Registering an edge-flag callback makes the tessellator emit separate triangles only.
void TessEdgeFlag(GLboolean, void*) {}
void TessEnd(void*) {}
void TessVertex(void* vertex, void* user)
{
    static_cast<Tessellation*>(user)->triangles.push_back(IndexOf(vertex));
}
void TessCombine(GLdouble coords[3], void* vertices[4], GLfloat weights[4], void** out, void* user)
{
    (void)vertices;
    (void)weights;
    Tessellation& t = *static_cast<Tessellation*>(user);
    t.points.push_back(Vector2f(float(coords[0]), float(coords[1])));
    *out = DataOf(int(t.points.size()) - 1);
}
void TessError(GLenum, void* user)
{
    static_cast<Tessellation*>(user)->failed = true;
}

float Cross(const Vector2f& o, const Vector2f& a, const Vector2f& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// A convex piece of the decomposition: a triangle at first, joined ones never
// past the most vertices a shape takes, so its points are held in place.
struct Piece
{
    int points[kMaxPieceVertices];
    int count = 0;
};

bool IsConvex(const Piece& polygon, const std::vector<Vector2f>& points)
{
    const int n = polygon.count;
    for (int i = 0; i < n; ++i)
        if (Cross(points[polygon.points[i]], points[polygon.points[(i + 1) % n]], points[polygon.points[(i + 2) % n]]) < -1e-9f)
            return false;
    return true;
}

// The pieces holding each directed edge, by the edge's two point indices: an open
// address table whose keys stay once added (an edge nobody holds keeps an empty
// list), each key with its holders in a list, largest piece index first.
class EdgeOwners
{
public:
    explicit EdgeOwners(size_t edges)
    {
        size_t capacity = 16;
        while (capacity < 2 * edges)
            capacity *= 2;
        m_Slots.resize(capacity);
        m_Holders.reserve(edges);
    }

    static uint64_t Key(int a, int b) { return uint64_t(uint32_t(a)) << 32 | uint32_t(b); }

    void Add(uint64_t key, uint32_t piece)
    {
        int32_t* link = &m_Slots[FindOrAdd(key)].head;
        while (*link >= 0 && m_Holders[size_t(*link)].piece > piece)
            link = &m_Holders[size_t(*link)].next;
        if (*link >= 0 && m_Holders[size_t(*link)].piece == piece)
            return;
        int32_t node = m_FreeHolder;
        if (node >= 0)
            m_FreeHolder = m_Holders[size_t(node)].next;
        else
        {
            node = int32_t(m_Holders.size());
            m_Holders.push_back(Holder());
        }
        m_Holders[size_t(node)] = Holder{piece, *link};
        *link = node;
    }

    void Remove(uint64_t key, uint32_t piece)
    {
        const size_t slot = Find(key);
        if (slot == kNone)
            return;
        int32_t* link = &m_Slots[slot].head;
        while (*link >= 0 && m_Holders[size_t(*link)].piece > piece)
            link = &m_Holders[size_t(*link)].next;
        if (*link < 0 || m_Holders[size_t(*link)].piece != piece)
            return;
        const int32_t node = *link;
        *link = m_Holders[size_t(node)].next;
        m_Holders[size_t(node)].next = m_FreeHolder;
        m_FreeHolder = node;
    }

    // The edge answers for the last of its holders; -1 when nobody holds it.
    int64_t Owner(uint64_t key) const
    {
        const size_t slot = Find(key);
        if (slot == kNone || m_Slots[slot].head < 0)
            return -1;
        return m_Holders[size_t(m_Slots[slot].head)].piece;
    }

    template<class Visit>
    void ForEachHolder(uint64_t key, Visit&& visit) const
    {
        const size_t slot = Find(key);
        if (slot == kNone)
            return;
        for (int32_t node = m_Slots[slot].head; node >= 0; node = m_Holders[size_t(node)].next)
            visit(m_Holders[size_t(node)].piece);
    }

private:
    static constexpr size_t kNone = ~size_t(0);
    struct Slot
    {
        uint64_t key = 0;
        int32_t head = -1;
        bool used = false;
    };
    struct Holder
    {
        uint32_t piece;
        int32_t next;
    };

    size_t Home(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & (m_Slots.size() - 1); }

    size_t Find(uint64_t key) const
    {
        for (size_t i = Home(key);; i = (i + 1) & (m_Slots.size() - 1))
        {
            if (!m_Slots[i].used)
                return kNone;
            if (m_Slots[i].key == key)
                return i;
        }
    }

    size_t FindOrAdd(uint64_t key)
    {
        if (2 * (m_Used + 1) > m_Slots.size())
        {
            std::vector<Slot> old(m_Slots.size() * 2);
            old.swap(m_Slots);
            for (const Slot& s : old)
                if (s.used)
                    m_Slots[Place(s.key)] = s;
        }
        const size_t i = Place(key);
        if (!m_Slots[i].used)
        {
            m_Slots[i].used = true;
            m_Slots[i].key = key;
            m_Slots[i].head = -1;
            ++m_Used;
        }
        return i;
    }

    // The key's slot, or the free slot where it goes.
    size_t Place(uint64_t key) const
    {
        size_t i = Home(key);
        while (m_Slots[i].used && m_Slots[i].key != key)
            i = (i + 1) & (m_Slots.size() - 1);
        return i;
    }

    std::vector<Slot> m_Slots;
    std::vector<Holder> m_Holders;
    size_t m_Used = 0;
    int32_t m_FreeHolder = -1;
};

// Joins pieces across shared edges while the result stays convex and small enough.
// Merges happen in scan order: the first piece, by index, with an edge it can join
// across, at its first such edge. Only a piece that changed, or borders one that
// did, can have gained a merge, so only those are looked at again (a rescan of all
// pieces after each merge grew with the square of the triangles).
void MergeConvex(std::vector<Piece>& pieces, const std::vector<Vector2f>& points)
{
    std::vector<char> alive(pieces.size(), 1);
    size_t edges = 0;
    for (const Piece& p : pieces)
        edges += size_t(p.count);
    // A directed edge held by several pieces answers for the last of them.
    EdgeOwners owners(edges);
    auto edgeAt = [](const Piece& p, int k) { return EdgeOwners::Key(p.points[k], p.points[(k + 1) % p.count]); };
    auto addEdges = [&](uint32_t i) {
        for (int k = 0; k < pieces[i].count; ++k)
            owners.Add(edgeAt(pieces[i], k), i);
    };
    auto removeEdges = [&](uint32_t i) {
        for (int k = 0; k < pieces[i].count; ++k)
            owners.Remove(edgeAt(pieces[i], k), i);
    };
    // The pieces still to look at, smallest index first. All of them wait at the
    // start and are met by a scan in index order; one that waits again below the
    // scan goes on a heap (an entry whose piece no longer waits is passed over).
    std::vector<char> waiting(pieces.size(), 1);
    std::vector<uint32_t> heap;
    uint32_t scan = 0;
    auto wait = [&](uint32_t i) {
        if (waiting[i])
            return;
        waiting[i] = 1;
        if (i < scan)
        {
            heap.push_back(i);
            std::push_heap(heap.begin(), heap.end(), std::greater<uint32_t>());
        }
    };
    auto next = [&](uint32_t& i) {
        while (scan < waiting.size() && !waiting[scan])
            ++scan;
        while (!heap.empty() && !waiting[heap.front()])
        {
            std::pop_heap(heap.begin(), heap.end(), std::greater<uint32_t>());
            heap.pop_back();
        }
        if (!heap.empty() && (scan >= waiting.size() || heap.front() < scan))
        {
            i = heap.front();
            std::pop_heap(heap.begin(), heap.end(), std::greater<uint32_t>());
            heap.pop_back();
        }
        else if (scan < waiting.size())
            i = scan++;
        else
            return false;
        waiting[i] = 0;
        return true;
    };
    for (uint32_t k = 0; k < uint32_t(pieces.size()); ++k)
        addEdges(k);
    Piece joined;
    uint32_t i = 0;
    while (next(i))
    {
        const Piece& p = pieces[i];
        for (int k = 0; k < p.count; ++k)
        {
            const int a = p.points[k], b = p.points[(k + 1) % p.count];
            const int64_t other = owners.Owner(EdgeOwners::Key(b, a));
            if (other < 0 || uint32_t(other) == i)
                continue;
            const uint32_t j = uint32_t(other);
            const Piece& q = pieces[j];
            if (p.count + q.count - 2 > kMaxPieceVertices)
                continue;
            // p from b round to a, then q's points strictly between a and b.
            joined.count = 0;
            for (int s = 0; s < p.count; ++s)
                joined.points[joined.count++] = p.points[(k + 1 + s) % p.count];
            const int at = int(std::find(q.points, q.points + q.count, a) - q.points);
            for (int s = 1; s + 1 < q.count; ++s)
                joined.points[joined.count++] = q.points[(at + s) % q.count];
            if (!IsConvex(joined, points))
                continue;
            // Whoever holds an edge of the two pieces, or its reverse, may see another
            // piece across it now: they are looked at again, with the joined piece.
            auto touch = [&](uint32_t piece) {
                for (int e = 0; e < pieces[piece].count; ++e)
                {
                    const int from = pieces[piece].points[e], to = pieces[piece].points[(e + 1) % pieces[piece].count];
                    owners.ForEachHolder(EdgeOwners::Key(from, to), wait);
                    owners.ForEachHolder(EdgeOwners::Key(to, from), wait);
                }
            };
            touch(i);
            touch(j);
            removeEdges(i);
            removeEdges(j);
            alive[j] = 0;
            pieces[i] = joined;
            addEdges(i);
            touch(i);
            waiting[j] = 0;
            wait(i);
            break;
        }
    }
    size_t kept = 0;
    for (size_t k = 0; k < pieces.size(); ++k)
        if (alive[k])
            pieces[kept++] = pieces[k];
    pieces.resize(kept);
}
} // namespace

void DecomposePolygon2D(const PathList& given, bool unionOfPaths, PathList& pieces)
{
    pieces.clear();
    PathList paths(kMemTempAlloc);
    dynamic_array<Vector2f> kept(kMemTempAlloc);
    for (const auto& path : given)
        if (PreparePath(path, kept) && kept.size() >= 3)
            paths.push_back(kept);
    Tessellation t;
    size_t total = 0;
    for (const auto& path : paths)
        total += path.size();
    std::vector<GLdouble> coords(total * 3);
    GLUtesselator* tess = gluNewTess();
    if (tess == nullptr)
        return;
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&TessBegin));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(&TessEdgeFlag));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&TessVertex));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(&TessEnd));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&TessCombine));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(&TessError));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, unionOfPaths ? GLU_TESS_WINDING_NONZERO : GLU_TESS_WINDING_ODD);
    // Counter-clockwise triangles seen from +z.
    gluTessNormal(tess, 0.0, 0.0, 1.0);
    t.points.reserve(total);
    gluTessBeginPolygon(tess, &t);
    size_t next = 0;
    for (const auto& path : paths)
    {
        if (path.size() < 3)
            continue;
        gluTessBeginContour(tess);
        for (const Vector2f& p : path)
        {
            GLdouble* c = &coords[next * 3];
            c[0] = p.x;
            c[1] = p.y;
            c[2] = 0.0;
            ++next;
            t.points.push_back(p);
            gluTessVertex(tess, c, DataOf(int(t.points.size()) - 1));
        }
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
    if (t.failed)
        return;

    // The tessellator repeats a shared point's index, so shared edges are found by index.
    std::vector<Piece> merged;
    merged.reserve(t.triangles.size() / 3);
    for (size_t i = 0; i + 2 < t.triangles.size(); i += 3)
    {
        Piece triangle;
        triangle.count = 3;
        for (int k = 0; k < 3; ++k)
            triangle.points[k] = t.triangles[i + size_t(k)];
        if (Cross(t.points[triangle.points[0]], t.points[triangle.points[1]], t.points[triangle.points[2]]) < 0.0f)
            std::swap(triangle.points[1], triangle.points[2]);
        merged.push_back(triangle);
    }
    MergeConvex(merged, t.points);
    pieces.reserve(merged.size());
    for (const Piece& piece : merged)
    {
        dynamic_array<Vector2f>& out = pieces.emplace_back(kMemTempAlloc);
        out.reserve(size_t(piece.count), true);
        for (int k = 0; k < piece.count; ++k)
            out.push_back(t.points[piece.points[k]]);
    }
}

PolygonCollider2D::PolygonCollider2D(MemLabelId label, ObjectCreationMode mode)
    : Collider2D(label, mode)
    , m_Points(label)
    , m_ErrorState(0)
{
}

void PolygonCollider2D::InitializeClass()
{
    RegisterFieldRename("PolygonCollider2D", "m_Poly", "m_Points");
    RegisterSpriteTilingMessage<PolygonCollider2D>();
}

template<class TransferFunction>
void PolygonCollider2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TransferTiling(transfer);
    transfer.Transfer(m_Points, "m_Points");
}

void PolygonCollider2D::BuildTypeTree(TypeTreeBuilder& transfer) { BuildTypeTreeOfObject(*this, transfer); }
void PolygonCollider2D::ReadSafeBinary(SafeBinaryRead& transfer) { ReadSafeBinaryOfObject(*this, transfer); }

void PolygonCollider2D::Reset()
{
    Super::Reset();
    ResetTiling();
    m_Points.Clear();
}

void PolygonCollider2D::CheckConsistency()
{
    Super::CheckConsistency();
    m_Points.ZeroNonFinitePoints();
}

void PolygonCollider2D::ResetFromContext()
{
    if (GetGameObjectPtr() == nullptr)
        return;
    // Whichever outline it takes, the collider starts from the renderer's tiling.
    UpdateFromRenderer(*this);
    if (SpriteRenderer* renderer = GetGameObject().QueryComponent<SpriteRenderer>())
        if (Sprite* sprite = renderer->GetSprite())
        {
            m_Points.GenerateFrom(sprite, Vector2f(0.0f, 0.0f), 200, true, 0.25f);
            if (m_Points.GetPathCount() > 0)
                return;
        }
    Vector2f centre(0.0f, 0.0f);
    float radius = 1.0f;
    AABB bounds;
    if (GetLocalBoundsFromRenderer(GetGameObject(), bounds))
    {
        centre = Vector2f(bounds.GetCenter().x, bounds.GetCenter().y);
        const float r = std::max(bounds.GetExtent().x, bounds.GetExtent().y);
        radius = r > 0.0f ? r : 1.0f;
    }
    m_Points.SetRegularPolygon(5, Vector2f(radius, radius), centre);
}

void PolygonCollider2D::SetPaths(const Polygon2D::TPaths& paths)
{
    m_Points.SetPathCount(int(paths.size()));
    for (size_t i = 0; i < paths.size(); ++i)
        m_Points.SetPath(int(i), paths[i]);
    m_Points.ZeroNonFinitePoints();
    Recreate();
}

void PolygonCollider2D::SetShapeFromPolygon(const Polygon2D& polygon)
{
    // Only the first path is taken: without points it would wipe the outline.
    if (polygon.GetPathCount() == 0 || polygon.GetPath(0).empty())
    {
        WarningStringObject("PolygonCollider2D cannot take its shape from a polygon without paths or points; the outline is left as it was.", this);
        return;
    }
    m_Points.SetPath(0, polygon.GetPath(0));
    m_Points.ZeroNonFinitePoints();
    Recreate();
}

bool PolygonCollider2D::CreateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& m)
{
    if (GetGameObjectPtr() == nullptr || !IsActiveInHierarchy())
        return false;
    if (m_Points.GetPathCount() == 0 || m_Points.GetPath(0).size() <= 2)
    {
        m_ErrorState = 1;
        return false;
    }
    m_ErrorState = 0;
    const bool tiled = IsTilingActive();
    TilingShapeGenerator::Paths source(kMemTempAlloc);
    std::vector<size_t> partStarts{0};
    if (tiled)
    {
        JobFence fence;
        TilingShapeGenerator::Paths tiles(kMemTempAlloc);
        std::vector<size_t> tileStarts;
        TilingShapeGenerator::GeneratePolygon(fence, GetSpriteTilingProperty(), 3, m_Points.GetPaths(), tiles, kTilingTolerance, &tileStarts);
        CompleteJobFence(fence);
        if (!MergeTiledOutline2D(tiles, tileStarts, source, partStarts))
            WarningStringObject(FormatText("PolygonCollider2D's tiled outline is too complex to merge (over %zu points in one part, or grown past %zu points or %zu times what its tiles placed); it gives no shape.", kMaxMergedPoints, kMaxGrownPoints, kGrownPerPlacedPoint), this);
        if (source.empty())
        {
            m_ErrorState = 1;
            return false;
        }
    }
    const PathList& paths = tiled ? source : m_Points.GetPaths();

    // Parts of a tiled outline that lie apart are decomposed one by one: the
    // tessellator's sweep slows with every contour beside another.
    PathList prepared(kMemTempAlloc);
    std::vector<size_t> preparedStarts;
    for (size_t index = 0, part = 0; index < paths.size(); ++index)
    {
        const auto& path = paths[index];
        if (part < partStarts.size() && index >= partStarts[part])
        {
            while (part < partStarts.size() && index >= partStarts[part])
                ++part;
            if (preparedStarts.empty() || preparedStarts.back() != prepared.size())
                preparedStarts.push_back(prepared.size());
        }
        if (path.size() < 3)
            continue;
        dynamic_array<Vector2f> placed(kMemTempAlloc);
        placed.reserve(path.size());
        bool usable = true;
        for (const Vector2f& p : path)
        {
            const Vector3f q = m.MultiplyPoint3(Vector3f(p.x + m_Offset.x, p.y + m_Offset.y, 0.0f));
            // Out of the plane counts against the range too.
            usable = usable && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) &&
                     q.x * q.x + q.y * q.y + q.z * q.z <= kMaxDistanceSquared;
            placed.push_back(Vector2f(q.x, q.y));
        }
        dynamic_array<Vector2f> kept(kMemTempAlloc);
        if (usable && PreparePath(placed, kept) && kept.size() >= 3)
            prepared.push_back(kept);
    }
    if (prepared.empty())
    {
        m_ErrorState = 1;
        return false;
    }
    // Drawn paths follow the odd rule, so overlaps are holes (a tiled outline is already one union).
    PathList pieces(kMemTempAlloc);
    preparedStarts.push_back(prepared.size());
    for (size_t part = 0; part + 1 < preparedStarts.size(); ++part)
    {
        if (preparedStarts[part] == preparedStarts[part + 1])
            continue;
        PathList group(kMemTempAlloc);
        for (size_t i = preparedStarts[part]; i < preparedStarts[part + 1]; ++i)
            group.push_back(prepared[i]);
        PathList groupPieces(kMemTempAlloc);
        DecomposePolygon2D(group, false, groupPieces);
        for (auto& piece : groupPieces)
            pieces.push_back(piece);
    }
    const float radius = GetPhysicsTuning2D().contactOffset;
    const size_t before = shapes.size();
    shapes.reserve(before + pieces.size());
    for (const auto& piece : pieces)
    {
        b2Vec2 points[kMaxPieceVertices];
        int count = 0;
        for (const Vector2f& p : piece)
        {
            if (count > 0)
            {
                const float dx = p.x - points[count - 1].x, dy = p.y - points[count - 1].y;
                if (dx * dx + dy * dy <= kWeldSquared)
                    continue;
            }
            if (count == kMaxPieceVertices)
            {
                count = 0;
                break;
            }
            points[count++].Set(p.x, p.y);
        }
        b2PolygonShape* shape = new b2PolygonShape();
        if (count < 3 || !MakeConvexShape2D(points, count, kWeldSquared, *shape))
        {
            delete shape;
            m_ErrorState = 2;
            continue;
        }
        shape->m_radius = radius;
        shapes.push_back(shape);
    }
    if (shapes.size() == before)
    {
        if (m_ErrorState == 0)
            m_ErrorState = 1;
        return false;
    }
    return true;
}
