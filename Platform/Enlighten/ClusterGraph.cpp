/*
 * Serialises a radiosity cluster graph to one flat byte block and reads it back, refusing a block
 * whose contents could send later code out of bounds. The block is a fixed header followed by
 * eight arrays, whose lengths all follow from the header's counts. Writer and reader must handle
 * the arrays in the same order, since nothing in the block marks where one ends. Reading checks
 * the counts and the exact length before it copies, then checks the values, and leaves an empty
 * graph on refusal.
 */
#include "Platform/Enlighten/ClusterGraph.h"

#include <cmath>
#include <cstring>

#include "Platform/Enlighten/BlockBytes.h"
#include "Platform/Enlighten/GeoStream.h"

namespace Enlighten
{
namespace
{
// Copied to and from the block as raw memory: six 4-byte fields, 24 bytes without padding, so
// changing a field changes the format.
struct Header
{
    uint32_t magic;
    uint32_t version;
    int32_t clusters;
    int32_t entries;
    int32_t outputWidth;
    int32_t outputHeight;
};

constexpr int32_t kMaxClusters = 1 << 20;
constexpr int32_t kMaxOutputSize = 1 << 14;
// Rounding in the precompute may leave a row a hair above 1.
constexpr float kRowSumTolerance = 1e-3f;
// The solver squares distances between clusters and lights in floats: world
// coordinates stay far below where those overflow.
constexpr float kMaxCoordinate = 1e7f;
constexpr float kMaxArea = kMaxCoordinate * kMaxCoordinate;
// Normals are stored unit length; a hair off is the precompute's rounding.
constexpr float kUnitTolerance = 1e-3f;

// Per cluster: eight floats (area 1, position 3, normal 3, sky visibility 1) and one row start, 36
// bytes. The closing row start is added by the caller.
size_t ClusterBytes(int32_t clusters)
{
    return size_t(clusters) * (8 * 4 + 4);
}


bool AllFinite(const std::vector<float>& values)
{
    for (float value : values)
        if (!std::isfinite(value))
            return false;
    return true;
}

// The comparison is negated so that NaN, which compares false with everything, is refused too.
bool AllWithin(const std::vector<float>& values, float limit)
{
    for (float value : values)
        if (!(std::fabs(value) <= limit))
            return false;
    return true;
}

bool AllUnitLength(const std::vector<float>& normals)
{
    for (size_t i = 0; i + 2 < normals.size(); i += 3)
    {
        // Squared in double, so that large floats do not overflow before the length is tested.
        const double x = normals[i], y = normals[i + 1], z = normals[i + 2];
        if (!(std::fabs(std::sqrt(x * x + y * y + z * z) - 1.0) <= kUnitTolerance))
            return false;
    }
    return true;
}

bool Refuse(const char* why)
{
    Geo::ReportError("Radiosity precompute refused: %s.", why);
    return false;
}
}

bool WriteClusterGraph(const ClusterGraph& graph, std::vector<uint8_t>& bytes)
{
    const int32_t clusters = graph.GetClusterCount();
    const size_t texels = size_t(graph.outputWidth) * size_t(graph.outputHeight);
    // The row start size is tested before back() is called, so the array has its closing entry by
    // then.
    if (graph.position.size() != size_t(clusters) * 3 || graph.normal.size() != size_t(clusters) * 3 ||
        graph.skyVisibility.size() != size_t(clusters) || graph.rowStart.size() != size_t(clusters) + 1 ||
        graph.column.size() != graph.factor.size() || graph.texelCluster.size() != texels ||
        graph.rowStart.back() != int32_t(graph.column.size()))
        return false;
    const Header header {kClusterGraphMagic, kClusterGraphVersion, clusters, int32_t(graph.column.size()),
                         graph.outputWidth, graph.outputHeight};
    // Drops whatever the vector held beyond the header; the arrays are appended after it.
    bytes.resize(sizeof(header));
    std::memcpy(bytes.data(), &header, sizeof(header));
    AppendValues(bytes, graph.area);
    AppendValues(bytes, graph.position);
    AppendValues(bytes, graph.normal);
    AppendValues(bytes, graph.skyVisibility);
    AppendValues(bytes, graph.rowStart);
    AppendValues(bytes, graph.column);
    AppendValues(bytes, graph.factor);
    AppendValues(bytes, graph.texelCluster);
    return true;
}

bool ReadClusterGraph(const void* data, size_t length, ClusterGraph& graph)
{
    // Emptied first, so that the early refusals below also leave no old data behind.
    graph = ClusterGraph();
    Header header;
    if (data == nullptr || length < sizeof(header))
        return Refuse("the block is too short");
    std::memcpy(&header, data, sizeof(header));
    if (header.magic != kClusterGraphMagic || header.version != kClusterGraphVersion)
        return Refuse("wrong magic or version");
    if (header.clusters < 0 || header.clusters > kMaxClusters || header.entries < 0 || header.outputWidth < 0 ||
        header.outputHeight < 0 || header.outputWidth > kMaxOutputSize || header.outputHeight > kMaxOutputSize)
        return Refuse("a count is out of range");
    const size_t texels = size_t(header.outputWidth) * size_t(header.outputHeight);
    // For 2 clusters, 3 entries and a 4 x 1 output: 24 + 72 + 4 + 24 + 16 = 140 bytes. Entries
    // have no upper limit of their own; the exact match with the length bounds them before
    // anything is allocated.
    const size_t need = sizeof(header) + ClusterBytes(header.clusters) + 4 + size_t(header.entries) * 8 + texels * 4;
    if (need != length)
        return Refuse("the block's length does not match its counts");

    const uint8_t* cursor = static_cast<const uint8_t*>(data) + sizeof(header);
    const size_t clusters = size_t(header.clusters);
    TakeValues(cursor, graph.area, clusters);
    TakeValues(cursor, graph.position, clusters * 3);
    TakeValues(cursor, graph.normal, clusters * 3);
    TakeValues(cursor, graph.skyVisibility, clusters);
    TakeValues(cursor, graph.rowStart, clusters + 1);
    TakeValues(cursor, graph.column, size_t(header.entries));
    TakeValues(cursor, graph.factor, size_t(header.entries));
    TakeValues(cursor, graph.texelCluster, texels);
    graph.outputWidth = header.outputWidth;
    graph.outputHeight = header.outputHeight;

    bool ok = AllWithin(graph.area, kMaxArea) && AllWithin(graph.position, kMaxCoordinate) &&
              AllUnitLength(graph.normal) && AllFinite(graph.skyVisibility) && AllFinite(graph.factor);
    if (ok && (graph.rowStart[0] != 0 || graph.rowStart[clusters] != header.entries))
        ok = false;
    for (size_t i = 0; ok && i < clusters; ++i)
    {
        // Row i owns entries begin up to but not including end. Starting at 0 and never
        // decreasing, the row starts keep begin in range, and the test of end comes before any
        // entry is read. Equal values make an empty row.
        const int32_t begin = graph.rowStart[i], end = graph.rowStart[i + 1];
        if (end < begin || end > header.entries || graph.area[i] < 0.0f || graph.skyVisibility[i] < 0.0f ||
            graph.skyVisibility[i] > 1.0f)
        {
            ok = false;
            break;
        }
        float sum = 0.0f;
        for (int32_t e = begin; e < end; ++e)
        {
            if (graph.column[e] < 0 || graph.column[e] >= header.clusters || graph.factor[e] < 0.0f)
                ok = false;
            sum += graph.factor[e];
        }
        // A row passing on more than it receives could make repeated bounces grow instead of
        // settle.
        if (sum > 1.0f + kRowSumTolerance)
            ok = false;
    }
    // -1 is accepted beside the real cluster indices, so users of the map must test for it before
    // indexing.
    for (size_t t = 0; ok && t < texels; ++t)
        if (graph.texelCluster[t] < -1 || graph.texelCluster[t] >= header.clusters)
            ok = false;
    if (!ok)
    {
        // The arrays are already filled here, so they are cleared again.
        graph = ClusterGraph();
        return Refuse("an index or value is out of range");
    }
    return true;
}

bool ReadClusterGraph(const Geo::RadSystemCore& core, ClusterGraph& graph)
{
    const Geo::GeoDataBlock& block = core.m_RadiosityPrecomp;
    // A negative length becomes 0 rather than a huge size_t, and is refused as too short.
    return ReadClusterGraph(block.data, block.length > 0 ? size_t(block.length) : 0, graph);
}
}
