/*
 * Stores, checks and evaluates the weights that turn cluster radiosity and an environment colour
 * into 27 coefficients per probe. ReadProbeGraph validates a whole block before CpuProbeSet works
 * with it, which is why Solve can follow rows and entries without testing them again. Solve writes
 * m_Solved without a lock, so all ranges of a pass must be finished before Commit compares it with
 * m_Output and copies it under the mutex. CopyOutput reads only that published copy.
 */
#include "Platform/Enlighten/ProbeSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Enlighten/BlockBytes.h"
#include "Platform/Enlighten/CpuSystem.h"
#include "Platform/Enlighten/GeoStream.h"

namespace Enlighten
{
namespace
{
// The stored form of the block's first 20 bytes. It is copied with memcpy in both directions, so
// the block needs no alignment, and the field order is part of the format.
struct Header
{
    uint32_t magic;
    uint32_t version;
    int32_t probes;
    int32_t systems;
    int32_t entries;
};

constexpr int32_t kMaxProbes = 1 << 20;
constexpr int32_t kMaxSystems = 1 << 16;
// A probe's rays share 4 in all, each times a basis function below 1.1: a
// weight is a few units at most. Far larger ones overflow the gathered light.
constexpr float kMaxWeight = 64.0f;

bool WeightInRange(float weight)
{
    // NaN fails the comparison and infinity exceeds the limit, so neither is in range.
    return std::fabs(weight) <= kMaxWeight;
}

bool Refuse(const char* why)
{
    Geo::ReportError("Probe-set precompute refused: %s.", why);
    return false;
}

}

bool WriteProbeGraph(const ProbeGraph& graph, std::vector<uint8_t>& bytes)
{
    const int32_t probes = graph.GetProbeCount();
    // GetProbeCount drops a remainder when it divides by 9, so multiplying back catches an
    // incomplete set of sky weights. A graph without probes still needs one rowStart value.
    if (graph.skyWeights.size() != size_t(probes) * 9 || graph.rowStart.size() != size_t(probes) + 1 ||
        graph.rowStart.back() != int32_t(graph.entries.size()))
        return false;
    const Header header {kProbeGraphMagic, kProbeGraphVersion, probes, int32_t(graph.systems.size()),
                         int32_t(graph.entries.size())};
    bytes.resize(sizeof(header));
    std::memcpy(bytes.data(), &header, sizeof(header));
    // ReadProbeGraph takes the arrays in this same order; a change here needs the same change
    // there and a new version.
    AppendValues(bytes, graph.systems);
    AppendValues(bytes, graph.rowStart);
    AppendValues(bytes, graph.entries);
    AppendValues(bytes, graph.skyWeights);
    return true;
}

bool ReadProbeGraph(const void* data, size_t length, ProbeGraph& graph)
{
    // Cleared first, so that a refusal at any point leaves the caller an empty graph.
    graph = ProbeGraph();
    Header header;
    if (data == nullptr || length < sizeof(header))
        return Refuse("the block is too short");
    std::memcpy(&header, data, sizeof(header));
    if (header.magic != kProbeGraphMagic || header.version != kProbeGraphVersion)
        return Refuse("wrong magic or version");
    if (header.probes < 0 || header.probes > kMaxProbes || header.systems < 0 || header.systems > kMaxSystems ||
        header.entries < 0)
        return Refuse("a count is out of range");
    // One probe without systems or entries needs 20 + 0 + 8 + 0 + 36 = 64 bytes. The length must
    // match exactly, so the reads below stay inside the block and no bytes are left over.
    const size_t need = sizeof(header) + size_t(header.systems) * sizeof(Geo::GeoGuid) +
                        (size_t(header.probes) + 1) * 4 + size_t(header.entries) * sizeof(ProbeGraph::Entry) +
                        size_t(header.probes) * 9 * 4;
    if (need != length)
        return Refuse("the block's length does not match its counts");
    const uint8_t* cursor = static_cast<const uint8_t*>(data) + sizeof(header);
    TakeValues(cursor, graph.systems, size_t(header.systems));
    TakeValues(cursor, graph.rowStart, size_t(header.probes) + 1);
    TakeValues(cursor, graph.entries, size_t(header.entries));
    TakeValues(cursor, graph.skyWeights, size_t(header.probes) * 9);

    // Rows that start at 0, do not descend and end at the entry count all lie inside entries: {0,
    // 2, 2, 5} gives three probes 2, 0 and 3 entries.
    bool ok = graph.rowStart[0] == 0 && graph.rowStart[size_t(header.probes)] == header.entries;
    for (int32_t p = 0; ok && p < header.probes; ++p)
        ok = graph.rowStart[p] <= graph.rowStart[p + 1];
    for (const ProbeGraph::Entry& entry : graph.entries)
    {
        // The graph holds no cluster counts, so only negative clusters are refused here; Solve
        // tests the upper end against the system it is given.
        ok = ok && entry.system >= 0 && entry.system < header.systems && entry.cluster >= 0;
        for (float weight : entry.weights)
            ok = ok && WeightInRange(weight);
    }
    for (float weight : graph.skyWeights)
        ok = ok && WeightInRange(weight);
    if (!ok)
    {
        graph = ProbeGraph();
        return Refuse("an index or value is out of range");
    }
    return true;
}

// Looks at the header alone, so a count returned here does not mean that ReadProbeGraph would
// accept the rest of the block.
int32_t GetProbeSetCoreProbeCount(const Geo::RadProbeSetCore& core)
{
    Header header;
    const Geo::GeoDataBlock& block = core.m_ProbeSetPrecomp;
    if (block.data == nullptr || block.length < int32_t(sizeof(header)))
        return -1;
    std::memcpy(&header, block.data, sizeof(header));
    if (header.magic != kProbeGraphMagic || header.version != kProbeGraphVersion || header.probes < 0 ||
        header.probes > kMaxProbes)
        return -1;
    return header.probes;
}

bool CpuProbeSet::Initialise(const ProbeSetDesc& desc)
{
    if (desc.core == nullptr)
        return false;
    const Geo::GeoDataBlock& block = desc.core->m_ProbeSetPrecomp;
    if (!ReadProbeGraph(block.data, block.length > 0 ? size_t(block.length) : 0, m_Graph))
        return false;
    m_Id = desc.id;
    // Output and solved values start equal and zero, so readers get black until a Commit finds a
    // difference.
    m_Solved.assign(size_t(GetProbeCount()) * kProbeCoefficients, 0.0f);
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Output = m_Solved;
    return true;
}

// A probe's result depends only on the arguments and the graph, and goes only to its own 27
// floats, so disjoint ranges do not touch each other's results. The caller keeps begin and end
// within the probe count.
void CpuProbeSet::Solve(const std::vector<const CpuSystem*>& systems, const float environment[3], int32_t begin,
                        int32_t end)
{
    for (int32_t p = begin; p < end; ++p)
    {
        float* out = &m_Solved[size_t(p) * kProbeCoefficients];
        const float* sky = &m_Graph.skyWeights[size_t(p) * 9];
        // Assigning the sky's share, where the clusters' shares are added, discards the previous
        // solve. The nine values of a colour lie together: coefficient 2 of blue is out[20].
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 9; ++k)
                out[c * 9 + k] = sky[k] * environment[c];
        for (int32_t e = m_Graph.rowStart[p]; e < m_Graph.rowStart[p + 1]; ++e)
        {
            const ProbeGraph::Entry& entry = m_Graph.entries[size_t(e)];
            // A systems vector shorter than the graph's list counts as having null for the rest.
            const CpuSystem* system = size_t(entry.system) < systems.size() ? systems[size_t(entry.system)] : nullptr;
            if (system == nullptr || entry.cluster >= system->GetClusterCount())
                continue;
            const float* radiosity = &system->GetRadiosity()[size_t(entry.cluster) * 3];
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < 9; ++k)
                    out[c * 9 + k] += entry.weights[k] * radiosity[c];
        }
    }
}

void CpuProbeSet::Commit()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Equal results leave the counter alone, which lets readers skip a copy.
    if (m_Output == m_Solved)
        return;
    m_Output = m_Solved;
    // Raised after the copy and under the lock, so a reader that sees the new count and then calls
    // CopyOutput gets this output or a later one.
    m_OutputCounter.fetch_add(1, std::memory_order_acq_rel);
}

void CpuProbeSet::CopyOutput(float* target, size_t probes) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The target's room is given in probes; if it has more than the set, the floats beyond are
    // left untouched.
    const size_t count = std::min(probes * kProbeCoefficients, m_Output.size());
    std::copy(m_Output.begin(), m_Output.begin() + count, target);
}
}
