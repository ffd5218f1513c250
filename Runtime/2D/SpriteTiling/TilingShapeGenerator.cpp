#include "Runtime/2D/SpriteTiling/TilingShapeGenerator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

#include "Runtime/Allocator/MemoryMacros.h"

bool SpriteTilingProperty::operator==(const SpriteTilingProperty& o) const
{
    return border == o.border && pivot == o.pivot && oldSize == o.oldSize && newSize == o.newSize &&
        drawMode == o.drawMode && adaptiveTiling == o.adaptiveTiling &&
        std::fabs(adaptiveTilingThreshold - o.adaptiveTilingThreshold) <= 1e-6f;
}

namespace TilingShapeGenerator
{
namespace
{
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr size_t kMaxBoxRectangles = 16384;
// Points an outline may place over all its tiles: past that the tiles are far
// too fine for a collider, and placing them all would take seconds and gigabytes.
// Merging the copies costs about 5 us a point, so at this cap a rebuild stays
// under a fifth of a second.
constexpr uint64_t kMaxTiledPoints = uint64_t(1) << 15;

struct Job
{
    SpriteTilingSection sections[9];
    Paths cellPaths[9];
    SpriteTilingProperty property;
    Paths* output = nullptr;
    std::vector<size_t>* tileStarts = nullptr;
    float mergeDistance = 0.0f;
    int32_t minimumPoints = 3;
    int32_t sectionCount = 0;
    Paths cellOutputs[9];
    // Where each tile's paths start in its section's outputs.
    std::vector<size_t> cellTileStarts[9];
    bool boxMode = false;
    Vector2f box[2];

    explicit Job(MemLabelId label)
        : cellPaths{Paths(label), Paths(label), Paths(label), Paths(label), Paths(label), Paths(label), Paths(label),
              Paths(label), Paths(label)},
          cellOutputs{Paths(kMemTempJobAlloc), Paths(kMemTempJobAlloc), Paths(kMemTempJobAlloc), Paths(kMemTempJobAlloc),
              Paths(kMemTempJobAlloc), Paths(kMemTempJobAlloc), Paths(kMemTempJobAlloc), Paths(kMemTempJobAlloc),
              Paths(kMemTempJobAlloc)}
    {
    }
};

// The nine-slice grid in the sprite's local space.
struct Grid
{
    float lines[2][2];  // [axis][0 low border line, 1 high border line]
    float spriteMin[2];
    float Origin(int axis, int index) const { return index == 0 ? spriteMin[axis] : lines[axis][index - 1]; }
    int Index(int axis, float v) const { return v >= lines[axis][1] ? 2 : (v >= lines[axis][0] ? 1 : 0); }
    int CellOf(const Vector2f& p) const { return Index(0, p.x) + 3 * Index(1, p.y); }
    Vector2f CellOrigin(int cell) const { return Vector2f(Origin(0, cell % 3), Origin(1, cell / 3)); }
    // Outer cells are open towards the outside.
    float Low(int axis, int index) const { return index == 0 ? -kInf : lines[axis][index - 1]; }
    float High(int axis, int index) const { return index == 2 ? kInf : lines[axis][index]; }
};

Grid MakeGrid(const SpriteTilingProperty& p)
{
    Grid g;
    const float border[2][2] = {{p.border.x, p.border.z}, {p.border.y, p.border.w}};
    const float pivot[2] = {p.pivot.x, p.pivot.y}, size[2] = {p.oldSize.x, p.oldSize.y};
    for (int a = 0; a < 2; ++a)
    {
        g.spriteMin[a] = -pivot[a] * size[a];
        g.lines[a][0] = border[a][0] - pivot[a] * size[a];
        g.lines[a][1] = size[a] - border[a][1] - pivot[a] * size[a];
    }
    return g;
}

float DistanceSq(const Vector2f& a, const Vector2f& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

void AppendMerged(Paths& paths, size_t p, const Vector2f& point)
{
    if (paths.size() <= p)
        paths.resize(p + 1, Path(paths.get_memory_label()));
    Path& path = paths[p];
    if (!path.empty() && (DistanceSq(path.back(), point) <= 1e-10f || DistanceSq(path.front(), point) <= 1e-10f))
        return;
    path.push_back(point);
}

void SplitIntoCells(const Grid& g, const Paths& shape, Paths* cells)
{
    for (size_t p = 0; p < shape.size(); ++p)
    {
        const Path& path = shape[p];
        if (path.empty())
            continue;
        Vector2f prev = path.back();
        for (const Vector2f& cur : path)
        {
            const int cp = g.CellOf(prev), cc = g.CellOf(cur);
            AppendMerged(cells[cp], p, prev - g.CellOrigin(cp));
            if (cp != cc)
            {
                dynamic_array<Vector2f> collected[9] = {};
                // Horizontal lines between the two rows, then vertical lines between the columns.
                for (int axis = 1; axis >= 0; --axis)
                {
                    const int a = axis == 0 ? cp % 3 : cp / 3, b = axis == 0 ? cc % 3 : cc / 3;
                    for (int line = std::min(a, b); line < std::max(a, b); ++line)
                    {
                        const float at = g.lines[axis][line];
                        const float p0 = axis == 0 ? prev.x : prev.y, p1 = axis == 0 ? cur.x : cur.y;
                        if (p1 == p0)
                            continue;
                        const float t = (at - p0) / (p1 - p0);
                        const Vector2f hit(prev.x + (cur.x - prev.x) * t, prev.y + (cur.y - prev.y) * t);
                        // Clamped into each of the six cells on the line's two sides.
                        for (int side = line; side <= line + 1; ++side)
                            for (int other = 0; other < 3; ++other)
                            {
                                const int column = axis == 0 ? side : other, row = axis == 0 ? other : side;
                                const Vector2f clamped(std::clamp(hit.x, g.Low(0, column), g.High(0, column)),
                                    std::clamp(hit.y, g.Low(1, row), g.High(1, row)));
                                collected[column + 3 * row].push_back(clamped);
                            }
                    }
                }
                for (int cell = 0; cell < 9; ++cell)
                {
                    dynamic_array<Vector2f>& points = collected[cell];
                    std::sort(points.begin(), points.end(),
                        [&](const Vector2f& x, const Vector2f& y) { return DistanceSq(x, prev) < DistanceSq(y, prev); });
                    for (const Vector2f& point : points)
                        AppendMerged(cells[cell], p, point - g.CellOrigin(cell));
                }
            }
            prev = cur;
        }
    }
    for (int cell = 0; cell < 9; ++cell)
    {
        bool usable = false;
        for (const Path& path : cells[cell])
            usable = usable || path.size() >= 2;
        if (!usable)
            cells[cell].clear();
    }
}

struct Tiling
{
    float count[2];
    float tile[2];
};

Tiling TileLayout(const Job& job, const SpriteTilingSection& s)
{
    Tiling t;
    const float src[2] = {s.sourceSize.x, s.sourceSize.y}, dst[2] = {s.destinationSize.x, s.destinationSize.y};
    for (int a = 0; a < 2; ++a)
    {
        if (job.property.drawMode != 2 || src[a] <= 0.0f)
        {
            t.count[a] = 1.0f;
            t.tile[a] = dst[a];
        }
        else if (job.property.adaptiveTiling)
        {
            t.count[a] = std::min(SpriteTiling::AdaptiveTileCount(dst[a] / src[a], src[a], job.property.adaptiveTilingThreshold), 1e5f);
            t.tile[a] = dst[a] / t.count[a];
        }
        else
        {
            t.count[a] = std::min(dst[a] / src[a], 1e5f);
            t.tile[a] = src[a];
        }
    }
    return t;
}

// The tiles along an axis, the last one partial (none for a count not above 0).
uint32_t TileSteps(float count)
{
    if (!(count > 0.0f))
        return 0;
    return count >= 4.0e9f ? uint32_t(4000000000u) : uint32_t(std::ceil(count));
}

// A source point's places in a tile: the point itself and where its edge crosses the
// two cut lines, at most three (kept on the stack: one is made for every point of every tile).
struct EdgePoints
{
    Vector2f points[3];
    int count = 0;
    void push_back(const Vector2f& v) { points[count++] = v; }
    Vector2f* begin() { return points; }
    Vector2f* end() { return points + count; }
    // Nearest first; equal distances keep their order.
    void SortByDistanceTo(const Vector2f& from)
    {
        for (int i = 1; i < count; ++i)
            for (int j = i; j > 0 && DistanceSq(points[j], from) < DistanceSq(points[j - 1], from); --j)
                std::swap(points[j], points[j - 1]);
    }
};

// The points of one placed path: a point within the merge distance of one already
// kept is dropped. A grid of cells as wide as that distance finds the near ones in
// the 3 x 3 cells around a point; kept points lie farther apart than that, so a cell
// holds only a few, and an outline of many points takes linear time, not quadratic.
class PointMerger
{
public:
    PointMerger(Path& out, float mergeSq) : m_Out(out), m_MergeSq(mergeSq), m_Cell(std::sqrt(double(mergeSq))) {}

    void Add(const Vector2f& point)
    {
        // A short path is compared point by point, as is one without a positive merge
        // distance (only equal points merge there).
        const bool gridded = m_Cell > 0.0 && std::isfinite(m_Cell);
        if (!gridded || (m_Next.empty() && m_Out.size() < kGridFrom))
        {
            for (const Vector2f& q : m_Out)
                if (DistanceSq(q, point) <= m_MergeSq)
                    return;
            m_Out.push_back(point);
            if (gridded && m_Out.size() == kGridFrom)
                for (size_t i = 0; i < m_Out.size(); ++i)
                    File(uint32_t(i));
            return;
        }
        if (!std::isfinite(point.x) || !std::isfinite(point.y))
        {
            m_Out.push_back(point);
            File(uint32_t(m_Out.size() - 1));
            return;
        }
        const int64_t cx = CellOf(point.x), cy = CellOf(point.y);
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy)
            {
                auto it = m_Heads.find(Key(cx + dx, cy + dy));
                for (uint32_t at = it != m_Heads.end() ? it->second : 0; at != 0; at = m_Next[at - 1])
                    if (DistanceSq(m_Out[at - 1], point) <= m_MergeSq)
                        return;
            }
        m_Out.push_back(point);
        File(uint32_t(m_Out.size() - 1));
    }

private:
    static constexpr size_t kGridFrom = 32;

    // Files a kept point in its cell; a point off the plane is never near another: kept, not filed.
    void File(uint32_t index)
    {
        const Vector2f& p = m_Out[index];
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
        {
            m_Next.push_back(0);
            return;
        }
        uint32_t& head = m_Heads[Key(CellOf(p.x), CellOf(p.y))];
        m_Next.push_back(head);
        head = index + 1;
    }

    int64_t CellOf(float v) const
    {
        constexpr double kLimit = double(int64_t(1) << 60);
        return int64_t(std::clamp(std::floor(double(v) / m_Cell), -kLimit, kLimit));
    }
    static uint64_t Key(int64_t x, int64_t y) { return uint64_t(x) * 0x9E3779B97F4A7C15ull ^ uint64_t(y); }

    Path& m_Out;
    float m_MergeSq;
    double m_Cell;
    std::unordered_map<uint64_t, uint32_t> m_Heads; // a cell's last kept point, + 1
    std::vector<uint32_t> m_Next;                    // per kept point: the one before it in its cell, + 1
};

// A full tile: offsets from the source centre scale, overshoot beyond an open side does not.
float PlaceAxis(float v, float size, float scale, bool lowClosed)
{
    const float d = v - size * 0.5f;
    if ((v >= 0.0f && v <= size) || (v < 0.0f && lowClosed))
        return d * scale;
    const float magnitude = size * 0.5f * scale + (std::fabs(d) - size * 0.5f);
    return v > 0.0f ? magnitude : -magnitude;
}

void PlaceSection(Job& job, unsigned index)
{
    const SpriteTilingSection& s = job.sections[index];
    const int cell = s.cell, column = cell % 3, row = cell / 3;
    // A cell without points places nothing: its tiles, which no point limit bounds, are not walked.
    if (std::none_of(job.cellPaths[cell].begin(), job.cellPaths[cell].end(), [](const Path& p) { return !p.empty(); }))
        return;
    const bool leftClosed = column != 0, bottomClosed = row != 0, rightClosed = column != 2, topClosed = row != 2;
    const Tiling t = TileLayout(job, s);
    const float src[2] = {s.sourceSize.x, s.sourceSize.y};
    const float scale[2] = {src[0] > 0.0f ? t.tile[0] / src[0] : 1.0f, src[1] > 0.0f ? t.tile[1] / src[1] : 1.0f};
    const float mergeSq = job.mergeDistance * job.mergeDistance;
    Paths& outputs = job.cellOutputs[index];
    const uint32_t rows = TileSteps(t.count[1]), columns = TileSteps(t.count[0]);
    // A box's corners need only the first and the last tile.
    auto next = [&](uint32_t i, uint32_t count) { return job.boxMode && i + 1 < count - 1 ? count - 1 : i + 1; };
    for (uint32_t r = 0; r < rows; r = next(r, rows))
    {
        const float F = std::min(1.0f, t.count[1] - float(r));
        for (uint32_t c = 0; c < columns; c = next(c, columns))
        {
            const float P = std::min(1.0f, t.count[0] - float(c));
            const Vector2f origin(s.destinationPosition.x + float(c) * t.tile[0], s.destinationPosition.y + float(r) * t.tile[1]);
            const Vector2f centre(origin.x + t.tile[0] * 0.5f, origin.y + t.tile[1] * 0.5f);
            const float K = P * t.tile[0], J = F * t.tile[1];
            job.cellTileStarts[index].push_back(outputs.size());
            for (const Path& path : job.cellPaths[cell])
            {
                Path out(kMemTempJobAlloc);
                PointMerger merger(out, mergeSq);
                if (P == 1.0f && F == 1.0f)
                {
                    for (const Vector2f& v : path)
                        merger.Add(Vector2f(centre.x + PlaceAxis(v.x, src[0], scale[0], leftClosed),
                                              centre.y + PlaceAxis(v.y, src[1], scale[1], bottomClosed)));
                }
                else
                {
                    Vector2f prev = path.empty() ? Vector2f() : path.back();
                    for (const Vector2f& v0 : path)
                    {
                        Vector2f v = v0;
                        EdgePoints edgePoints;
                        const bool inside = v.x <= K && v.y <= J;
                        if (job.boxMode || inside)
                        {
                            if (leftClosed)
                                v.x = std::max(v.x, 0.0f);
                            if (bottomClosed)
                                v.y = std::max(v.y, 0.0f);
                            if (job.boxMode)
                            {
                                if (rightClosed)
                                    v.x = std::min(v.x, K);
                                if (topClosed)
                                    v.y = std::min(v.y, J);
                            }
                            edgePoints.push_back(v);
                        }
                        else if (!rightClosed || !topClosed)
                        {
                            // Overshoot beyond the source is kept; a coordinate past the cut moves onto it.
                            const float dst[2] = {s.destinationSize.x, s.destinationSize.y};
                            float* coords[2] = {&v.x, &v.y};
                            const float cut[2] = {K, J};
                            for (int a = 0; a < 2; ++a)
                            {
                                if (*coords[a] > src[a])
                                    *coords[a] -= dst[a] < src[a] ? src[a] - dst[a] : 0.0f;
                                else if (*coords[a] > cut[a])
                                    *coords[a] = cut[a];
                            }
                            edgePoints.push_back(v);
                        }
                        if (!job.boxMode)
                        {
                            // Crossings of the cut lines on closed sides.
                            const float cut[2] = {K, J};
                            const bool closed[2] = {rightClosed, topClosed};
                            for (int a = 0; a < 2; ++a)
                            {
                                const float p0 = a == 0 ? prev.x : prev.y, p1 = a == 0 ? v0.x : v0.y;
                                if (!closed[a] || (p0 - cut[a]) * (p1 - cut[a]) >= 0.0f)
                                    continue;
                                const float f = (cut[a] - p0) / (p1 - p0);
                                const Vector2f hit(std::clamp(prev.x + (v0.x - prev.x) * f, 0.0f, K),
                                    std::clamp(prev.y + (v0.y - prev.y) * f, 0.0f, J));
                                bool near = false;
                                for (const Vector2f& e : edgePoints)
                                    near = near || DistanceSq(e, hit) <= mergeSq;
                                if (!near)
                                    edgePoints.push_back(hit);
                            }
                        }
                        edgePoints.SortByDistanceTo(prev);
                        for (const Vector2f& e : edgePoints)
                            merger.Add(origin + e);
                        prev = v0;
                    }
                }
                if (int32_t(out.size()) >= job.minimumPoints)
                    outputs.push_back(std::move(out));
            }
        }
    }
}

// Whether the outline's copies in every tile of every section would be more points than a collider can use.
bool TooManyTiledPoints(const Job& job)
{
    uint64_t total = 0;
    for (int32_t i = 0; i < job.sectionCount; ++i)
    {
        const SpriteTilingSection& s = job.sections[i];
        const Tiling t = TileLayout(job, s);
        uint64_t points = 0;
        for (const Path& path : job.cellPaths[s.cell])
            points += path.size();
        total += uint64_t(TileSteps(t.count[0])) * TileSteps(t.count[1]) * points;
        if (total > kMaxTiledPoints)
            return true;
    }
    return false;
}

void PlaceSectionJob(void* data, unsigned index) { PlaceSection(*static_cast<Job*>(data), index); }

void Combine(void* data)
{
    Job* job = static_cast<Job*>(data);
    for (int32_t i = 0; i < job->sectionCount; ++i)
    {
        const std::vector<size_t>& starts = job->cellTileStarts[i];
        size_t next = 0;
        bool tileBegins = false;
        for (size_t k = 0; k < job->cellOutputs[i].size(); ++k)
        {
            for (; next < starts.size() && starts[next] <= k; ++next)
                tileBegins = true;
            const Path& path = job->cellOutputs[i][k];
            if (path.empty())
                continue;
            if (tileBegins && job->tileStarts != nullptr)
                job->tileStarts->push_back(job->output->size());
            tileBegins = false;
            job->output->push_back(path);
        }
    }
    SEDGE_DELETE(job, kMemTempJobAlloc);
}

void LayOutSections(Job& job)
{
    const SpriteTilingProperty& p = job.property;
    SpriteTiling::CalculateSections(p.border, Vector2f(-p.pivot.x * p.newSize.x, -p.pivot.y * p.newSize.y), p.newSize,
        p.oldSize, job.sections, job.sectionCount);
}

// The first section of the cell, or -1.
int SectionOf(const Job& job, int cell)
{
    for (int32_t i = 0; i < job.sectionCount; ++i)
        if (job.sections[i].cell == cell)
            return i;
    return -1;
}

void AppendRectangle(Paths& output, const Vector2f& lo, const Vector2f& hi)
{
    Path rect(kMemTempJobAlloc);
    rect.push_back(lo);
    rect.push_back(Vector2f(lo.x, hi.y));
    rect.push_back(hi);
    rect.push_back(Vector2f(hi.x, lo.y));
    output.push_back(rect);
}

// A cut at a tile edge is kept strictly between the box's sides, 1e-5 in from
// them; cuts closer than that to the one kept before them merge into it.
constexpr float kCutMargin = 1e-5f;

// The tile edges of one section along an axis: the start of each tile, then the section's end.
struct TileEdges
{
    float start, tile, end;
    int count;
};

TileEdges EdgesOf(const Job& job, const SpriteTilingSection& s, int a)
{
    const Tiling t = TileLayout(job, s);
    const float start = a == 0 ? s.destinationPosition.x : s.destinationPosition.y;
    const float size = a == 0 ? s.destinationSize.x : s.destinationSize.y;
    // A count that is not a number (a size of NaN) makes one tile, as a count not above 1 does.
    const float count = t.count[a] - 1e-6f;
    return {start, t.tile[a], start + size, count > 1.0f ? int(std::ceil(count)) : 1};
}

// Every section's edges inside the box, the box's sides, sorted and merged: the
// plain way, for edges that may come in any order.
void SortCuts(const Job& job, int a, float low, float high, dynamic_array<float>& cuts)
{
    cuts.clear();
    for (int32_t i = 0; i < job.sectionCount; ++i)
    {
        const TileEdges e = EdgesOf(job, job.sections[i], a);
        for (int c = 0; c <= e.count; ++c)
        {
            const float edge = c == e.count ? e.end : e.start + float(c) * e.tile;
            if (edge > low + kCutMargin && edge < high - kCutMargin)
                cuts.push_back(edge);
        }
    }
    cuts.push_back(low);
    cuts.push_back(high);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end(), [](float x, float y) { return y - x <= kCutMargin; }), cuts.end());
}

// The first of count indices whose value passes, for a test that fails up to some index and passes from there.
template<class Passes>
int FirstPassing(int count, Passes&& passes)
{
    int first = 0;
    while (first < count)
    {
        const int middle = first + (count - first) / 2;
        if (passes(middle))
            count = middle;
        else
            first = middle + 1;
    }
    return first;
}

// The same cuts without sorting them: a section's tile starts rise with the
// tile (a finite start and tile, the tile not below 0), so those inside the box
// are one run found by halving, and the runs of all sections, their ends and
// the box's sides are merged in order. The merge stops one cut past what a grid
// may take. False for edges not known to rise, which SortCuts takes.
bool MergeCuts(const Job& job, int a, float low, float high, dynamic_array<float>& cuts)
{
    if (!std::isfinite(low) || !std::isfinite(high))
        return false;
    const float above = low + kCutMargin, below = high - kCutMargin;
    struct Run
    {
        float start, tile;
        int next, end;
        float Value() const { return start + float(next) * tile; }
    };
    Run runs[2 * 9 + 2];
    int runCount = 0;
    for (int32_t i = 0; i < job.sectionCount; ++i)
    {
        const TileEdges e = EdgesOf(job, job.sections[i], a);
        if (!std::isfinite(e.start) || !std::isfinite(e.tile) || !(e.tile >= 0.0f))
            return false;
        auto at = [&e](int c) { return e.start + float(c) * e.tile; };
        const int first = FirstPassing(e.count, [&](int c) { return at(c) > above; });
        const int past = FirstPassing(e.count, [&](int c) { return !(at(c) < below); });
        if (first < past)
            runs[runCount++] = {e.start, e.tile, first, past};
        if (e.end > above && e.end < below)
            runs[runCount++] = {e.end, 0.0f, 0, 1};
    }
    runs[runCount++] = {low, 0.0f, 0, 1};
    runs[runCount++] = {high, 0.0f, 0, 1};
    cuts.clear();
    for (;;)
    {
        int least = -1;
        float v = 0.0f;
        for (int r = 0; r < runCount; ++r)
            if (runs[r].next < runs[r].end && (least < 0 || runs[r].Value() < v))
            {
                least = r;
                v = runs[r].Value();
            }
        if (least < 0)
            return true;
        ++runs[least].next;
        if (cuts.empty() || !(v - cuts.back() <= kCutMargin))
        {
            cuts.push_back(v);
            if (cuts.size() > kMaxBoxRectangles + 1)
                return true;
        }
    }
}

// The box's two corners placed into their sections' tiles (the lower-left one in
// the first tile, the upper-right one in the last); the rectangles between them
// go to the output.
void PlaceBoxCorners(Job& job, const Grid& g, const int section[2])
{
    dynamic_array<Vector2f> placed[2] = {dynamic_array<Vector2f>(kMemTempJobAlloc), dynamic_array<Vector2f>(kMemTempJobAlloc)};
    for (int k = 0; k < 2; ++k)
    {
        const int cell = job.sections[section[k]].cell;
        Vector2f local = job.box[k];
        // In a middle band the corner is clamped into it.
        if (cell % 3 == 1)
            local.x = std::clamp(local.x, g.lines[0][0], g.lines[0][1]);
        if (cell / 3 == 1)
            local.y = std::clamp(local.y, g.lines[1][0], g.lines[1][1]);
        job.cellPaths[cell].clear();
        Path one(kMemTempJobAlloc);
        one.push_back(local - g.CellOrigin(cell));
        job.cellPaths[cell].push_back(one);
        job.cellOutputs[section[k]].clear();
        PlaceSection(job, unsigned(section[k]));
        // One point per tile, rows from the bottom, each row from the left.
        for (const Path& path : job.cellOutputs[section[k]])
            placed[k].push_back(path[0]);
        job.cellOutputs[section[k]].clear();
        if (placed[k].empty())
            return;
    }
    const Vector2f lo = placed[0].front(), hi = placed[1].back();
    if (job.property.drawMode != 2)
    {
        AppendRectangle(*job.output, lo, hi);
        return;
    }
    // Tiled: the box is cut at every tile edge it spans (and at the section
    // boundaries), giving one rectangle per tile piece. Each tile then holds its
    // own corners, as the repeated texture does.
    const float low[2] = {std::min(lo.x, hi.x), std::min(lo.y, hi.y)}, high[2] = {std::max(lo.x, hi.x), std::max(lo.y, hi.y)};
    dynamic_array<float> cuts[2] = {dynamic_array<float>(kMemTempJobAlloc), dynamic_array<float>(kMemTempJobAlloc)};
    const bool merged[2] = {MergeCuts(job, 0, low[0], high[0], cuts[0]), MergeCuts(job, 1, low[1], high[1], cuts[1])};
    for (int a = 0; a < 2; ++a)
        if (!merged[a])
            SortCuts(job, a, low[a], high[a], cuts[a]);
    // A grid too fine to be useful to a collider stays one rectangle.
    if ((cuts[0].size() - 1) * (cuts[1].size() - 1) > kMaxBoxRectangles)
    {
        AppendRectangle(*job.output, lo, hi);
        return;
    }
    for (size_t j = 0; j + 1 < cuts[1].size(); ++j)
        for (size_t k = 0; k + 1 < cuts[0].size(); ++k)
            AppendRectangle(*job.output, Vector2f(cuts[0][k], cuts[1][j]), Vector2f(cuts[0][k + 1], cuts[1][j + 1]));
}

void GenerateBoxJob(void* data)
{
    Job& job = *static_cast<Job*>(data);
    const Grid g = MakeGrid(job.property);
    // Corners on or past a border line count into the outer cell only when that border has width.
    const float widths[2][2] = {{job.property.border.x, job.property.border.z}, {job.property.border.y, job.property.border.w}};
    auto index = [&](int axis, float v) {
        if (v >= g.lines[axis][1] && widths[axis][1] > 1e-6f)
            return 2;
        if (v < g.lines[axis][0] && widths[axis][0] > 1e-6f)
            return 0;
        return 1;
    };
    int corner[2];
    for (int k = 0; k < 2; ++k)
        corner[k] = index(0, job.box[k].x) + 3 * index(1, job.box[k].y);
    static const int kNeighbours[9][4] = {{-1}, {0, 2, -1}, {-1}, {0, 6, -1}, {1, 3, 5, 7}, {2, 8, -1}, {-1}, {6, 8, -1}, {-1}};
    int section[2];
    for (int k = 0; k < 2; ++k)
    {
        section[k] = SectionOf(job, corner[k]);
        for (int n = 0; n < 4 && section[k] < 0 && kNeighbours[corner[k]][n] >= 0; ++n)
            section[k] = SectionOf(job, kNeighbours[corner[k]][n]);
    }
    if (section[0] < 0)
        section[0] = section[1];
    if (section[1] < 0)
        section[1] = section[0];
    if (section[0] >= 0)
        PlaceBoxCorners(job, g, section);
    Job* done = &job;
    SEDGE_DELETE(done, kMemTempJobAlloc);
}
} // namespace

void GeneratePolygon(JobFence& fence, const SpriteTilingProperty& property, int32_t minimumPoints, const Paths& shape,
    Paths& output, float mergeDistance, std::vector<size_t>* tileStarts)
{
    Job* job = SEDGE_NEW(Job, kMemTempJobAlloc)(kMemDefault);
    job->property = property;
    job->output = &output;
    job->tileStarts = tileStarts;
    job->mergeDistance = mergeDistance;
    job->minimumPoints = minimumPoints;
    SplitIntoCells(MakeGrid(property), shape, job->cellPaths);
    LayOutSections(*job);
    // Far too finely tiled, the outline gives no shape.
    if (job->sectionCount == 0 || TooManyTiledPoints(*job))
    {
        SEDGE_DELETE(job, kMemTempJobAlloc);
        return;
    }
    ScheduleJobForEach(fence, PlaceSectionJob, job, uint32_t(job->sectionCount), Combine);
}

void GenerateBox(JobFence& fence, const SpriteTilingProperty& property, const Vector2f box[2], Paths& output,
    float mergeDistance)
{
    Job* job = SEDGE_NEW(Job, kMemTempJobAlloc)(kMemTempJobAlloc);
    job->property = property;
    job->output = &output;
    job->mergeDistance = mergeDistance;
    job->minimumPoints = 1;
    job->boxMode = true;
    job->box[0] = box[0];
    job->box[1] = box[1];
    LayOutSections(*job);
    ScheduleJob(fence, GenerateBoxJob, job);
}
} // namespace TilingShapeGenerator
