// A tiled polygon outline's tiles merged into the collider's outline through the
// engine (groups of neighbouring tiles united, then the groups up a tree, each
// part once per level) against Clipper's own way with the same tiles: one union
// of every path, then the same clean-up (clean, grow, shrink twice as far, grow
// back, clean). Three kinds of tiles: a row of notched squares, a field of them,
// and a wide tile lying under the first teeth of a long row of teeth apart (as
// fuzzed outlines came). Ratio = Sedge / Clipper; below 1 is faster.
#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Modules/Physics2D/Public/PolygonCollider2D.h"
#include "Runtime/Misc/EngineInitialization.h"

namespace
{
typedef dynamic_array<dynamic_array<Vector2f>> PathList;

struct Kind
{
    const char* name;
    int columns, rows;
    bool teeth;
};
const Kind kKinds[] = {{"Row", 1000, 1, false}, {"Field", 32, 32, false}, {"Teeth", 1024, 1, true}};

PathList Tiles(const Kind& k)
{
    PathList tiles(kMemTempAlloc);
    auto add = [&](std::initializer_list<Vector2f> points) {
        dynamic_array<Vector2f>& path = tiles.emplace_back(kMemTempAlloc);
        for (const Vector2f& p : points)
            path.push_back(p);
    };
    if (k.teeth)
    {
        const float x = float(k.columns);
        add({Vector2f(x + 1, -10), Vector2f(x + 2, 0), Vector2f(x + 1, 0)});
        for (int i = 0; i < k.columns; ++i)
            add({Vector2f(float(i), 0), Vector2f(float(i) + 0.8f, -0.1f), Vector2f(float(i) + 0.8f, 0)});
        return tiles;
    }
    for (int r = 0; r < k.rows; ++r)
        for (int c = 0; c < k.columns; ++c)
        {
            const float x = float(c), y = float(r);
            add({Vector2f(x, y), Vector2f(x + 1, y), Vector2f(x + 1, y + 1), Vector2f(x + 0.6f, y + 1), Vector2f(x + 0.5f, y + 0.7f),
                Vector2f(x + 0.4f, y + 1), Vector2f(x, y + 1)});
        }
    return tiles;
}

void Offset(ClipperLib::Paths& paths, double delta)
{
    ClipperLib::ClipperOffset offset(2.0, 0.25);
    offset.AddPaths(paths, ClipperLib::jtSquare, ClipperLib::etClosedPolygon);
    offset.Execute(paths, delta);
}

// Clipper's own way: every path in one union, then the clean-up.
size_t OneUnion(const PathList& tiles)
{
    ClipperLib::Paths in;
    for (const auto& tile : tiles)
    {
        ClipperLib::Path& path = in.emplace_back();
        for (const Vector2f& p : tile)
            path.push_back(ClipperLib::IntPoint(ClipperLib::cInt(double(p.x) * 1e7), ClipperLib::cInt(double(p.y) * 1e7)));
    }
    ClipperLib::Paths out;
    ClipperLib::Clipper clipper;
    clipper.AddPaths(in, ClipperLib::ptSubject, true);
    clipper.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    ClipperLib::CleanPolygons(out, 5000.0);
    Offset(out, 50.0);
    Offset(out, -100.0);
    Offset(out, 50.0);
    ClipperLib::CleanPolygons(out, 5000.0);
    size_t points = 0;
    for (const auto& path : out)
        points += path.size();
    return points;
}

size_t ThroughEngine(const PathList& tiles)
{
    PathList merged(kMemTempAlloc);
    std::vector<size_t> partStarts;
    MergeTiledOutline2D(tiles, {}, merged, partStarts);
    size_t points = 0;
    for (const auto& path : merged)
        points += path.size();
    return points;
}

std::string Name(const char* kind, const char* who)
{
    return std::string("BM_") + kind + "_" + who;
}

void Register(const Kind& k, const char* who, size_t (*merge)(const PathList&))
{
    const Kind* kind = &k;
    benchmark::RegisterBenchmark(Name(k.name, who).c_str(), [kind, merge](benchmark::State& state) {
        const PathList tiles = Tiles(*kind);
        size_t points = 0;
        for (auto _ : state)
            benchmark::DoNotOptimize(points = merge(tiles));
        state.counters["points"] = double(points);
    })->Unit(benchmark::kMillisecond)->UseRealTime();
}
} // namespace

int main(int argc, char** argv)
{
    InitializeEngineNoGraphics();
    for (const Kind& k : kKinds)
    {
        Register(k, "Sedge", &ThroughEngine);
        Register(k, "Clipper", &OneUnion);
    }
    std::vector<char*> args = WithDefaultRuns(argc, argv);
    int count = int(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\na tiled outline's tiles merged (ratio = Sedge / Clipper's one union):\n");
    std::printf("%-8s %7s %12s %12s %8s\n", "", "tiles", "Sedge ms", "Clipper ms", "ratio");
    for (const Kind& k : kKinds)
    {
        const double ours = reporter.RealTimeNs(Name(k.name, "Sedge"));
        const double baseline = reporter.RealTimeNs(Name(k.name, "Clipper"));
        if (ours > 0.0 && baseline > 0.0)
            std::printf("%-8s %7d %12.2f %12.2f %8.3f\n", k.name, k.columns * k.rows + (k.teeth ? 1 : 0), ours / 1e6, baseline / 1e6,
                ours / baseline);
    }
    benchmark::Shutdown();
    return 0;
}
