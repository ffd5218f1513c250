/*
 * Keeps the probe positions of a scene and the hashed sets that each name a range of them.
 * AddProbeSet appends a set's positions and records their range, while sets that come from a load
 * are checked by DropInvalidProbeSets before use. The real-time output runs parallel to the
 * positions, so its length is compared with theirs both when it is set and after a load.
 */
#include "Runtime/Camera/LightProbes.h"

#include <algorithm>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

template<class TransferFunction>
void LightProbes::ProbeSetIndex::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(hash, "m_Hash");
    transfer.Transfer(offset, "m_Offset");
    transfer.Transfer(size, "m_Size");
}

// The real-time output is not transferred; SetRealtimeOutput has to supply it.
template<class TransferFunction>
void LightProbes::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Positions, "m_Positions");
    transfer.Transfer(m_ProbeSets, "m_ProbeSets");
}

IMPLEMENT_OBJECT_CLASS(LightProbes, kClassLightProbes)
IMPLEMENT_OBJECT_SERIALIZE(LightProbes)

LightProbes::LightProbes(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode)
{
}

void LightProbes::Reset()
{
    Super::Reset();
    m_Positions.clear();
    m_ProbeSets.clear();
    m_RealtimeOutput.clear();
}

void LightProbes::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Only set records are dropped; the positions stay, so the offsets of the kept sets remain
    // right.
    DropInvalidProbeSets();
    // Output from before the load no longer matches the probes.
    if (m_RealtimeOutput.size() != m_Positions.size())
        m_RealtimeOutput.clear();
}

void LightProbes::DropInvalidProbeSets()
{
    std::vector<std::pair<int32_t, int32_t>> taken;
    dynamic_array<ProbeSetIndex> kept;
    for (const ProbeSetIndex& set : m_ProbeSets)
    {
        // The 64-bit sum cannot overflow, and the 32-bit sums further down run only once this test
        // has passed.
        bool ok = set.offset >= 0 && set.size >= 0 && int64_t(set.offset) + set.size <= int64_t(m_Positions.size());
        for (const ProbeSetIndex& other : kept)
            ok = ok && other.hash != set.hash;
        // The earlier set wins. With 10 probes, offset 0 size 4 is kept, offset 3 size 2 is
        // dropped for sharing probe 3, and offset 4 size 6 is kept because ranges may touch.
        for (const auto& range : taken)
            ok = ok && (set.offset + set.size <= range.first || range.second <= set.offset || set.size == 0);
        if (!ok)
            continue;
        kept.push_back(set);
        taken.emplace_back(set.offset, set.offset + set.size);
    }
    m_ProbeSets = kept;
}

bool LightProbes::AddProbeSet(const Hash128& hash, const std::vector<Vector3f>& positions)
{
    if (FindProbeSetOffset(hash) >= 0)
        return false;
    ProbeSetIndex set;
    set.hash = hash;
    // The offset has to be read before the insert, while the size is still the index of the first
    // new probe.
    set.offset = int32_t(m_Positions.size());
    set.size = int32_t(positions.size());
    m_Positions.insert(m_Positions.end(), positions.begin(), positions.end());
    m_ProbeSets.push_back(set);
    return true;
}

std::vector<Hash128> LightProbes::GetProbeSetHashes() const
{
    std::vector<Hash128> hashes;
    for (const ProbeSetIndex& set : m_ProbeSets)
        hashes.push_back(set.hash);
    return hashes;
}

int32_t LightProbes::FindProbeSetOffset(const Hash128& hash) const
{
    for (const ProbeSetIndex& set : m_ProbeSets)
        if (set.hash == hash)
            return set.offset;
    return -1;
}

bool LightProbes::SetRealtimeOutput(const dynamic_array<SphericalHarmonicsL2>* output)
{
    const size_t count = output != nullptr ? output->size() : 0;
    // Null passes only when there are no probes. A refused output changes nothing and raises no
    // callback.
    if (count != m_Positions.size())
        return false;
    if (output != nullptr)
        m_RealtimeOutput = *output;
    else
        m_RealtimeOutput.clear();
    // Raised after the copy, so that listeners read the new output.
    GetGlobalCallbacks().lightProbesChanged.Invoke();
    return true;
}

LightProbes* GetLightProbes()
{
    LightmapSettings* settings = GetLightmapSettings();
    // The cast gives null when the settings hold no object or one of another type.
    return settings != nullptr ? dynamic_cast<LightProbes*>(settings->GetLightProbes()) : nullptr;
}
