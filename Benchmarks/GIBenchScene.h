#pragma once
// The GI benchmarks' system: 4,096 clusters on a 64 x 64 floor facing up, each
// seeing 96 others with form factors that add up to 0.9, four output texels a
// cluster.
#include <cstdint>

#include "Platform/Enlighten/ClusterGraph.h"

namespace gi_bench
{
constexpr int32_t kClusters = 4096;
constexpr int32_t kEntriesPerCluster = 96;
constexpr int32_t kOutputSize = 128;  // four texels a cluster

inline Enlighten::ClusterGraph Scene()
{
    Enlighten::ClusterGraph graph;
    uint32_t seed = 119;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int32_t i = 0; i < kClusters; ++i)
    {
        graph.area.push_back(1.0f);
        graph.position.insert(graph.position.end(), {float(i % 64), 0.0f, float(i / 64)});
        graph.normal.insert(graph.normal.end(), {0.0f, 1.0f, 0.0f});
        graph.skyVisibility.push_back(0.5f);
        graph.rowStart.push_back(int32_t(graph.column.size()));
        for (int32_t e = 0; e < kEntriesPerCluster; ++e)
        {
            graph.column.push_back(int32_t(next() % kClusters));
            graph.factor.push_back(0.9f / kEntriesPerCluster);
        }
    }
    graph.rowStart.push_back(int32_t(graph.column.size()));
    graph.outputWidth = graph.outputHeight = kOutputSize;
    for (int32_t y = 0; y < kOutputSize; ++y)
        for (int32_t x = 0; x < kOutputSize; ++x)
            graph.texelCluster.push_back((y / 2) * 64 + x / 2);
    return graph;
}

}
