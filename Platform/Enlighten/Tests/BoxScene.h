#pragma once
// A closed unit cube seen from inside, one cluster per face (floor, ceiling,
// left, right, back, front), with the exact face-to-face form factors, and a
// 3 x 2 output with one texel per face.
#include <array>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Platform/Enlighten/ClusterGraph.h"
#include "Platform/Enlighten/GeoData.h"
#include "Platform/Enlighten/GeoSolverInput.h"
#include "Platform/Enlighten/ProbeSet.h"

namespace box_scene
{
constexpr float kAdjacent = 0.20004f;
constexpr float kOpposite = 0.19982f;

inline Enlighten::ClusterGraph Graph()
{
    Enlighten::ClusterGraph graph;
    const float normals[6][3] = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    const float centres[6][3] = {{0.5f, 0, 0.5f}, {0.5f, 1, 0.5f}, {0, 0.5f, 0.5f},
                                 {1, 0.5f, 0.5f}, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 1}};
    for (int i = 0; i < 6; ++i)
    {
        graph.area.push_back(1.0f);
        graph.skyVisibility.push_back(0.0f);
        for (int c = 0; c < 3; ++c)
        {
            graph.normal.push_back(normals[i][c]);
            graph.position.push_back(centres[i][c]);
        }
        graph.rowStart.push_back(int32_t(graph.column.size()));
        for (int j = 0; j < 6; ++j)
        {
            if (j == i)
                continue;
            graph.column.push_back(j);
            graph.factor.push_back((i ^ 1) == j ? kOpposite : kAdjacent);
        }
    }
    graph.rowStart.push_back(int32_t(graph.column.size()));
    graph.outputWidth = 3;
    graph.outputHeight = 2;
    graph.texelCluster = {0, 1, 2, 3, 4, 5};
    return graph;
}

// A system core holding the graph; release it with Geo::Release.
inline Geo::RadSystemCore* Core(const Enlighten::ClusterGraph& graph)
{
    std::vector<uint8_t> bytes;
    Enlighten::WriteClusterGraph(graph, bytes);
    Geo::RadSystemCore* core = Geo::CreateRadSystemCore();
    Geo::RadSystemCoreHeader header {};
    header.outputWidth = graph.outputWidth;
    header.outputHeight = graph.outputHeight;
    header.clusterCount = graph.GetClusterCount();
    std::memcpy(core->header, &header, sizeof(header));
    Geo::AssignDataBlock(core->m_RadiosityPrecomp, bytes.data(), int32_t(bytes.size()), 1, 0);
    return core;
}

// Albedo as RGBA per face.
inline std::vector<float> Albedo(std::initializer_list<std::array<float, 3>> faces)
{
    std::vector<float> rgba;
    for (const auto& face : faces)
        rgba.insert(rgba.end(), {face[0], face[1], face[2], 1.0f});
    return rgba;
}

inline std::vector<float> UniformAlbedo(float value)
{
    std::vector<float> rgba;
    for (int i = 0; i < 6; ++i)
        rgba.insert(rgba.end(), {value, value, value, 1.0f});
    return rgba;
}
}

namespace box_scene
{
// One probe at the centre of the box, seeing each face (system 0) with an even
// share in the constant band and the face's direction in the linear band.
inline Enlighten::ProbeGraph CentreProbe(const Geo::GeoGuid& system)
{
    Enlighten::ProbeGraph graph;
    graph.systems = {system};
    graph.rowStart = {0, 6};
    const float toFace[6][3] = {{0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int32_t face = 0; face < 6; ++face)
    {
        Enlighten::ProbeGraph::Entry entry {0, face, {}};
        entry.weights[0] = 1.0f / 6.0f;
        entry.weights[1] = toFace[face][1] * 0.5f;
        entry.weights[2] = toFace[face][2] * 0.5f;
        entry.weights[3] = toFace[face][0] * 0.5f;
        graph.entries.push_back(entry);
    }
    graph.skyWeights.assign(9, 0.0f);
    graph.skyWeights[0] = 0.25f;
    return graph;
}

inline Geo::RadProbeSetCore* ProbeCore(const Enlighten::ProbeGraph& graph)
{
    std::vector<uint8_t> bytes;
    Enlighten::WriteProbeGraph(graph, bytes);
    Geo::RadProbeSetCore* core = Geo::CreateRadProbeSetCore();
    Geo::AssignDataBlock(core->m_ProbeSetPrecomp, bytes.data(), int32_t(bytes.size()), 1, 0);
    return core;
}
}
