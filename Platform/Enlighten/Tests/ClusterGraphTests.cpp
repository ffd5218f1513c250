/*
 * Writes the box scene's cluster and probe graphs to byte blocks, reads them back, and checks that
 * intact blocks return the same data while damaged ones are refused. Damage goes in at two levels:
 * into a graph before it is written, which reaches the checks on values, and into the finished
 * bytes, which reaches the checks on header and length. The write step accepts inconsistent
 * graphs, so refusing them is the reader's work. Refusal messages come through a handler function
 * that appends to one shared string, so a capture object has to be alive while messages are to be
 * collected.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "Platform/Enlighten/ClusterGraph.h"
#include "Platform/Enlighten/GeoStream.h"
#include "Platform/Enlighten/Tests/BoxScene.h"

namespace
{
// Global because the handler is a plain function pointer, with no argument through which a test
// could pass its own buffer.
std::string g_Errors;
void CaptureError(const char* message)
{
    g_Errors += message;
    g_Errors += '\n';
}

struct ErrorCapture
{
    // Clearing first makes a message found later belong to this capture and not to an earlier
    // case.
    ErrorCapture()
    {
        g_Errors.clear();
        Geo::SetErrorHandler(CaptureError);
    }
    // Takes the handler out again, so messages raised after the scope no longer reach g_Errors.
    ~ErrorCapture() { Geo::SetErrorHandler(nullptr); }
};

std::vector<uint8_t> Bytes(const Enlighten::ClusterGraph& graph)
{
    std::vector<uint8_t> bytes;
    // The ASSERT macros cannot be used in a function that returns a value, so a failed write is
    // reported here and the test goes on.
    EXPECT_TRUE(Enlighten::WriteClusterGraph(graph, bytes));
    return bytes;
}

// What the solver relies on in an accepted graph.
void ExpectUsable(const Enlighten::ClusterGraph& graph)
{
    const int32_t clusters = graph.GetClusterCount();
    // One start per row plus the end of the last row; this must hold before the loop may read
    // rowStart[i + 1]. A failed ASSERT leaves this helper only, not the test that called it.
    ASSERT_EQ(size_t(clusters) + 1, graph.rowStart.size());
    ASSERT_EQ(size_t(graph.outputWidth) * size_t(graph.outputHeight), graph.texelCluster.size());
    for (int32_t i = 0; i < clusters; ++i)
    {
        float sum = 0;
        ASSERT_LE(graph.rowStart[i], graph.rowStart[i + 1]);
        for (int32_t e = graph.rowStart[i]; e < graph.rowStart[i + 1]; ++e)
        {
            ASSERT_GE(graph.column[e], 0);
            ASSERT_LT(graph.column[e], clusters);
            sum += graph.factor[e];
        }
        // The factors of a row are shares of one whole, so a sum clearly above 1 would let light
        // grow with each bounce; the margin allows for rounding. A NaN factor fails here too,
        // because it compares false.
        ASSERT_LE(sum, 1.001f);
    }
    // -1 is allowed and marks a texel that belongs to no cluster.
    for (int32_t cluster : graph.texelCluster)
        ASSERT_TRUE(cluster >= -1 && cluster < clusters);
}
}

TEST(ClusterGraph, RoundTripsThroughItsBlock)
{
    const Enlighten::ClusterGraph graph = box_scene::Graph();
    const std::vector<uint8_t> bytes = Bytes(graph);
    Enlighten::ClusterGraph read;
    ASSERT_TRUE(Enlighten::ReadClusterGraph(bytes.data(), bytes.size(), read));
    // Floats are compared exactly, so the block has to carry them without loss.
    EXPECT_EQ(graph.area, read.area);
    EXPECT_EQ(graph.position, read.position);
    EXPECT_EQ(graph.normal, read.normal);
    EXPECT_EQ(graph.skyVisibility, read.skyVisibility);
    EXPECT_EQ(graph.rowStart, read.rowStart);
    EXPECT_EQ(graph.column, read.column);
    EXPECT_EQ(graph.factor, read.factor);
    EXPECT_EQ(graph.texelCluster, read.texelCluster);
    EXPECT_EQ(3, read.outputWidth);
    EXPECT_EQ(2, read.outputHeight);
}

TEST(ClusterGraph, RefusesInconsistentGraphs)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::function<void(Enlighten::ClusterGraph&)> damage;
    };
    // Row 0 holds entries 0 to 4 and sums to 0.19982 + 4 * 0.20004 = 0.99998; with factor[0] at
    // 0.3 it becomes 1.10016, past the 1.001 that ExpectUsable allows. Valid columns and texel
    // clusters end at 5, so 6 is the first one out of range. Swapping rowStart[2] and rowStart[3]
    // gives 0, 5, 15, 10, where row 2 would end before it starts.
    const Case cases[] = {
        {"column past the clusters", [](Enlighten::ClusterGraph& g) { g.column[3] = 6; }},
        {"negative column", [](Enlighten::ClusterGraph& g) { g.column[0] = -1; }},
        {"row sends out more than it gets", [](Enlighten::ClusterGraph& g) { g.factor[0] = 0.3f; }},
        {"negative factor", [](Enlighten::ClusterGraph& g) { g.factor[7] = -0.1f; }},
        {"factor not a number", [nan](Enlighten::ClusterGraph& g) { g.factor[2] = nan; }},
        {"normal not a number", [nan](Enlighten::ClusterGraph& g) { g.normal[4] = nan; }},
        {"sky visibility above one", [](Enlighten::ClusterGraph& g) { g.skyVisibility[1] = 1.5f; }},
        {"rows out of order", [](Enlighten::ClusterGraph& g) { std::swap(g.rowStart[2], g.rowStart[3]); }},
        {"texel of no cluster", [](Enlighten::ClusterGraph& g) { g.texelCluster[5] = 6; }},
        {"negative area", [](Enlighten::ClusterGraph& g) { g.area[0] = -1.0f; }},
        // Finite, yet the solver's squared distances overflow to infinity and its directions to NaN.
        {"position beyond any world", [](Enlighten::ClusterGraph& g) { g.position[3] = 3e30f; }},
        {"area beyond any world", [](Enlighten::ClusterGraph& g) { g.area[2] = 1e30f; }},
        {"huge normal", [](Enlighten::ClusterGraph& g) { g.normal[1] = 1e30f; }},
        {"normal of no length", [](Enlighten::ClusterGraph& g) { g.normal[3] = g.normal[4] = g.normal[5] = 0; }},
        {"normal twice unit length", [](Enlighten::ClusterGraph& g) { g.normal[0] = 2.0f; g.normal[1] = 0; }},
    };
    for (const Case& c : cases)
    {
        // A new box for each case, so a refusal comes from that case's damage alone.
        Enlighten::ClusterGraph graph = box_scene::Graph();
        c.damage(graph);
        const std::vector<uint8_t> bytes = Bytes(graph);
        ErrorCapture capture;
        Enlighten::ClusterGraph read;
        EXPECT_FALSE(Enlighten::ReadClusterGraph(bytes.data(), bytes.size(), read)) << c.name;
        // A refused read must not leave a partly filled graph behind.
        EXPECT_EQ(0, read.GetClusterCount()) << c.name;
        EXPECT_NE(std::string::npos, g_Errors.find("Radiosity precompute refused")) << c.name;
    }
}

TEST(ClusterGraph, KeepsNormalsRoundedByThePrecompute)
{
    Enlighten::ClusterGraph graph = box_scene::Graph();
    // About 0.57735 and rounded, so the squared length of the floor's normal is only close to 1.
    const float diagonal = 1.0f / std::sqrt(3.0f);
    for (int c = 0; c < 3; ++c)
        graph.normal[c] = diagonal;
    graph.normal[3] = 0.0f;
    // A length of 1.0004 has to pass, while the length of 2 in the test above is refused.
    graph.normal[4] = -1.0004f;
    const std::vector<uint8_t> bytes = Bytes(graph);
    Enlighten::ClusterGraph read;
    ASSERT_TRUE(Enlighten::ReadClusterGraph(bytes.data(), bytes.size(), read));
    // The normals come back as written, not rescaled to unit length.
    EXPECT_EQ(graph.normal, read.normal);
}

TEST(ClusterGraph, RefusesBlocksWhoseCountsDoNotFit)
{
    const std::vector<uint8_t> good = Bytes(box_scene::Graph());
    struct Case
    {
        const char* name;
        size_t offset;  // of the header word changed
        int32_t value;
        size_t length;
    };
    // The offsets are header words: 0 magic, 4 version, 8 cluster count, 12 entry count, 16 output
    // width. The two length cases write the magic word back unchanged, so that only the length is
    // wrong.
    const Case cases[] = {
        {"huge cluster count", 8, 0x7FFFFFFF, good.size()},
        {"more entries than bytes", 12, 1 << 28, good.size()},
        {"negative entries", 12, -1, good.size()},
        {"output too wide", 16, 1 << 15, good.size()},
        {"truncated", 0, int32_t(Enlighten::kClusterGraphMagic), good.size() - 4},
        {"trailing bytes", 0, int32_t(Enlighten::kClusterGraphMagic), good.size() + 4},
        {"wrong magic", 0, 0x12345678, good.size()},
        {"wrong version", 4, 2, good.size()},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        // Growing the block adds zero bytes at its end; the patched word stays inside the buffer
        // at each of these lengths.
        bytes.resize(c.length, 0);
        std::memcpy(bytes.data() + c.offset, &c.value, 4);
        ErrorCapture capture;
        Enlighten::ClusterGraph read;
        EXPECT_FALSE(Enlighten::ReadClusterGraph(bytes.data(), bytes.size(), read)) << c.name;
    }
    Enlighten::ClusterGraph read;
    ErrorCapture capture;
    // Ten bytes end inside the third header word; the second call has no block at all.
    EXPECT_FALSE(Enlighten::ReadClusterGraph(good.data(), 10, read));
    EXPECT_FALSE(Enlighten::ReadClusterGraph(nullptr, 0, read));
}

TEST(ClusterGraph, RandomDamageIsRefusedOrSafe)
{
    const std::vector<uint8_t> good = Bytes(box_scene::Graph());
    // The fixed seed gives the same sequence of damage on each run, so a failure can be repeated.
    std::mt19937 random(1190);
    ErrorCapture capture;
    for (int round = 0; round < 3000; ++round)
    {
        std::vector<uint8_t> bytes = good;
        const int changes = 1 + int(random() % 6);
        for (int i = 0; i < changes; ++i)
            bytes[random() % bytes.size()] = uint8_t(random());
        // Every fifth round also cuts the block, to a length between 0 and size - 1 bytes.
        if (round % 5 == 0)
            bytes.resize(random() % bytes.size());
        Enlighten::ClusterGraph read;
        // Acceptance is no failure, since a changed float may still be a valid one; the graph that
        // comes out then has to keep the solver's rules.
        if (Enlighten::ReadClusterGraph(bytes.data(), bytes.size(), read))
            ExpectUsable(read);
    }
}

TEST(ProbeGraph, RoundTripsAndRefusesDamage)
{
    const Enlighten::ProbeGraph graph = box_scene::CentreProbe({1, 2});
    std::vector<uint8_t> good;
    ASSERT_TRUE(Enlighten::WriteProbeGraph(graph, good));
    Enlighten::ProbeGraph read;
    ASSERT_TRUE(Enlighten::ReadProbeGraph(good.data(), good.size(), read));
    EXPECT_EQ(graph.systems, read.systems);
    EXPECT_EQ(graph.rowStart, read.rowStart);
    EXPECT_EQ(graph.skyWeights, read.skyWeights);
    ASSERT_EQ(6u, read.entries.size());
    // Compared as raw bytes, so indices and weights must match bit for bit.
    EXPECT_EQ(0, std::memcmp(graph.entries.data(), read.entries.data(), 6 * sizeof(Enlighten::ProbeGraph::Entry)));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::function<void(Enlighten::ProbeGraph&)> damage;
    };
    // The graph lists one system, so 0 is the only valid index. Negative weights are normal, as
    // CentreProbe uses them for three of the faces; -1e30 is refused for its size, not its sign.
    const Case cases[] = {
        {"system past the list", [](Enlighten::ProbeGraph& g) { g.entries[0].system = 1; }},
        {"negative cluster", [](Enlighten::ProbeGraph& g) { g.entries[1].cluster = -2; }},
        {"weight not a number", [nan](Enlighten::ProbeGraph& g) { g.entries[3].weights[4] = nan; }},
        {"sky weight not a number", [nan](Enlighten::ProbeGraph& g) { g.skyWeights[8] = nan; }},
        {"weight that overflows the gathered light", [](Enlighten::ProbeGraph& g) { g.entries[2].weights[0] = 1e38f; }},
        {"sky weight that overflows", [](Enlighten::ProbeGraph& g) { g.skyWeights[0] = -1e30f; }},
    };
    // One capture spans the cases, so the search after the loop covers their messages together.
    ErrorCapture capture;
    for (const Case& c : cases)
    {
        Enlighten::ProbeGraph damaged = graph;
        c.damage(damaged);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(Enlighten::WriteProbeGraph(damaged, bytes)) << c.name;
        EXPECT_FALSE(Enlighten::ReadProbeGraph(bytes.data(), bytes.size(), read)) << c.name;
    }
    EXPECT_NE(std::string::npos, g_Errors.find("Probe-set precompute refused"));

    std::mt19937 random(1191);
    for (int round = 0; round < 3000; ++round)
    {
        std::vector<uint8_t> bytes = good;
        for (int i = 0, changes = 1 + int(random() % 6); i < changes; ++i)
            bytes[random() % bytes.size()] = uint8_t(random());
        if (round % 5 == 0)
            bytes.resize(random() % bytes.size());
        // The same read object serves all rounds, so after a refusal its contents are not
        // examined.
        if (!Enlighten::ReadProbeGraph(bytes.data(), bytes.size(), read))
            continue;
        // This also guarantees that rowStart has an element for back() and a successor for each
        // probe's row.
        ASSERT_EQ(size_t(read.GetProbeCount()) + 1, read.rowStart.size());
        for (int32_t p = 0; p < read.GetProbeCount(); ++p)
            ASSERT_LE(read.rowStart[p], read.rowStart[p + 1]);
        ASSERT_EQ(size_t(read.rowStart.back()), read.entries.size());
        // No upper limit is asked of the cluster: the probe graph names its systems by identifier
        // and does not carry their cluster counts.
        for (const auto& entry : read.entries)
            ASSERT_TRUE(entry.system >= 0 && entry.system < int32_t(read.systems.size()) && entry.cluster >= 0);
    }
}
