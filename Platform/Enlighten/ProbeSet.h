#pragma once
// A probe set in the solver: light probes whose spherical-harmonic lighting
// (9 coefficients for each of red, green and blue) is gathered from the
// radiosity of system clusters and from the sky, with weights the precompute
// stores in the probe-set core's main block.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Platform/Enlighten/GeoData.h"
#include "Platform/Enlighten/GeoMemory.h"

namespace Enlighten
{
constexpr uint32_t kProbeGraphMagic = 0x50425250u;  // "PRBP"
constexpr uint32_t kProbeGraphVersion = 1;
constexpr int32_t kProbeCoefficients = 27;  // 9 each of red, green, blue

struct ProbeGraph
{
    struct Entry
    {
        int32_t system;   // index into systems
        int32_t cluster;  // may lie past a system loaded later with fewer clusters: skipped
        float weights[9];
    };
    std::vector<Geo::GeoGuid> systems;
    std::vector<int32_t> rowStart;  // probes + 1
    std::vector<Entry> entries;
    std::vector<float> skyWeights;  // 9 per probe

    int32_t GetProbeCount() const { return int32_t(skyWeights.size() / 9); }
};

bool WriteProbeGraph(const ProbeGraph& graph, std::vector<uint8_t>& bytes);
// Every count bounded by the block, every index in range, every weight finite
// and of a size a probe's share of light can have;
// false (with the kit's error report) otherwise.
bool ReadProbeGraph(const void* data, size_t length, ProbeGraph& graph);

// The probe count the core's precompute block declares; -1 when the block is
// no probe graph.
int32_t GetProbeSetCoreProbeCount(const Geo::RadProbeSetCore& core);

struct ProbeSetDesc
{
    Geo::GeoGuid id;
    const Geo::RadProbeSetCore* core = nullptr;  // read while the add runs
};

class CpuSystem;

class CpuProbeSet
{
public:
    bool Initialise(const ProbeSetDesc& desc);
    const Geo::GeoGuid& GetId() const { return m_Id; }
    const ProbeGraph& GetGraph() const { return m_Graph; }
    int32_t GetProbeCount() const { return m_Graph.GetProbeCount(); }

    // Update thread: gathers the probes [begin, end) from the systems (one
    // pointer per graph system, null when not registered) and the sky.
    void Solve(const std::vector<const CpuSystem*>& systems, const float environment[3], int32_t begin, int32_t end);
    // Publishes the solved coefficients; the counter moves when they changed.
    void Commit();

    // Any thread: the coefficients of every probe (27 floats each).
    void CopyOutput(float* target, size_t probes) const;
    uint32_t GetOutputCounter() const { return m_OutputCounter.load(std::memory_order_acquire); }

private:
    Geo::GeoGuid m_Id;
    ProbeGraph m_Graph;
    std::vector<float> m_Solved;
    mutable std::mutex m_Mutex;
    std::vector<float> m_Output;
    std::atomic<uint32_t> m_OutputCounter {0};
};
}
