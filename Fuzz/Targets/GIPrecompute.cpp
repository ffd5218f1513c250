// The solver's precomputed blocks: the first byte picks a system's radiosity
// block (clusters, form factors, texels) or a probe set's block; the rest is
// the block. Whatever is accepted is solved once, so an index the reader let
// through would be caught reading out of range.
#include <cstring>
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Platform/Enlighten/ClusterGraph.h"
#include "Platform/Enlighten/CpuSystem.h"
#include "Platform/Enlighten/GeoSolverInput.h"
#include "Platform/Enlighten/ProbeSet.h"

namespace
{
// The header gives the output size the block's graph writes, as the builder's does.
Geo::RadSystemCore* CoreOf(const void* data, size_t size)
{
    Geo::RadSystemCore* core = Geo::CreateRadSystemCore();
    Geo::AssignDataBlock(core->m_RadiosityPrecomp, data, int32_t(size), 1, 0);
    Enlighten::ClusterGraph graph;
    if (Enlighten::ReadClusterGraph(*core, graph))
    {
        Geo::RadSystemCoreHeader header {};
        header.outputWidth = graph.outputWidth;
        header.outputHeight = graph.outputHeight;
        header.clusterCount = graph.GetClusterCount();
        std::memcpy(core->header, &header, sizeof(header));
    }
    return core;
}

// Two clusters facing each other, one texel each.
Enlighten::ClusterGraph PairGraph()
{
    Enlighten::ClusterGraph graph;
    graph.area = {1, 1};
    graph.position = {0, 0, 0, 0, 1, 0};
    graph.normal = {0, 1, 0, 0, -1, 0};
    graph.skyVisibility = {0.5f, 0.5f};
    graph.rowStart = {0, 1, 2};
    graph.column = {1, 0};
    graph.factor = {0.4f, 0.4f};
    graph.outputWidth = 2;
    graph.outputHeight = 1;
    graph.texelCluster = {0, 1};
    return graph;
}
}

SEDGE_FUZZ_TARGET(GIPrecompute)
{
    if (size < 1 || size > (1u << 24))
        return 0;
    const uint8_t* block = data + 1;
    const size_t length = size - 1;
    if (data[0] % 2 == 0)
    {
        Geo::RadSystemCore* core = CoreOf(block, length);
        Enlighten::CpuSystem system(0);
        if (system.Initialise({{1, 1}, core, {}}))
        {
            Enlighten::LightingInput lighting;
            lighting.lights.resize(1);
            system.ComputeInputLighting(lighting, 0, system.GetClusterCount());
            system.SolveBounce(0, system.GetClusterCount());
            system.EndBounce();
            system.WriteOutput(0, size_t(system.GetTexelCount()));
        }
        Geo::Release(core);
        return 0;
    }
    Enlighten::ProbeGraph graph;
    if (Enlighten::ReadProbeGraph(block, length, graph))
    {
        // Every entry's cluster is checked against the source system when solved.
        std::vector<uint8_t> bytes;
        Enlighten::WriteClusterGraph(PairGraph(), bytes);
        Geo::RadSystemCore* core = CoreOf(bytes.data(), bytes.size());
        Enlighten::CpuSystem system(0);
        system.Initialise({{1, 1}, core, {}});
        std::vector<const Enlighten::CpuSystem*> systems(graph.systems.size(), &system);
        Geo::RadProbeSetCore* probeCore = Geo::CreateRadProbeSetCore();
        Geo::AssignDataBlock(probeCore->m_ProbeSetPrecomp, block, int32_t(length), 1, 0);
        Enlighten::CpuProbeSet probes;
        if (probes.Initialise({{2, 2}, probeCore}))
        {
            const float sky[3] = {1, 1, 1};
            probes.Solve(systems, sky, 0, probes.GetProbeCount());
        }
        Geo::Release(probeCore);
        Geo::Release(core);
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(GIPrecompute)
{
    std::vector<uint8_t> bytes;
    Enlighten::WriteClusterGraph(PairGraph(), bytes);
    bytes.insert(bytes.begin(), 0);
    write("cluster-pair", bytes.data(), bytes.size());

    Enlighten::ProbeGraph probes;
    probes.systems = {{1, 1}};
    probes.rowStart = {0, 2};
    probes.entries = {{0, 0, {0.5f, 0.1f}}, {0, 1, {0.5f, -0.1f}}};
    probes.skyWeights = {0.25f, 0, 0, 0, 0, 0, 0, 0, 0};
    bytes.clear();
    Enlighten::WriteProbeGraph(probes, bytes);
    bytes.insert(bytes.begin(), 1);
    write("probe-pair", bytes.data(), bytes.size());
}
