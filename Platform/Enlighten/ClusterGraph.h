#pragma once
// A system's radiosity precompute, stored in its system core's radiosity block:
// the clusters (area, position, normal, how much of the sky each sees), the
// sparse form factors between them (row i: the share of what leaves cluster i
// that reaches each cluster j; a row sums to at most 1) and the cluster that
// lights each output texel (-1 for none).
#include <cstdint>
#include <vector>

#include "Platform/Enlighten/GeoData.h"

namespace Enlighten
{
constexpr uint32_t kClusterGraphMagic = 0x50444152u;  // "RADP"
constexpr uint32_t kClusterGraphVersion = 1;

struct ClusterGraph
{
    std::vector<float> area;
    std::vector<float> position;  // 3 per cluster
    std::vector<float> normal;    // 3 per cluster, unit length
    std::vector<float> skyVisibility;
    std::vector<int32_t> rowStart;  // clusters + 1
    std::vector<int32_t> column;
    std::vector<float> factor;
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
    std::vector<int32_t> texelCluster;  // outputWidth x outputHeight

    int32_t GetClusterCount() const { return int32_t(area.size()); }
};

// Serialises the graph (its rows must be consistent); false when it is not.
bool WriteClusterGraph(const ClusterGraph& graph, std::vector<uint8_t>& bytes);
// Parses and checks a block: every count bounded by the block's length, every
// index in range, every number finite and within what the solver carries
// (coordinates and areas of a world, unit normals), no row sending out more
// than it gets.
// False (with the kit's error report) for anything else.
bool ReadClusterGraph(const void* data, size_t length, ClusterGraph& graph);
bool ReadClusterGraph(const Geo::RadSystemCore& core, ClusterGraph& graph);
}
