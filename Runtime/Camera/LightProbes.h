#pragma once
// The light probes of a scene: where each probe stands, and, per probe set of
// the real-time GI precompute, the range of probes it lights. The GI runtime
// hands the probes its solved coefficients as their real-time output; every
// accepted output raises the light-probes-changed callbacks.
#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/Hash128.h"

class LightProbes : public NamedObject
{
    DECLARE_OBJECT_CLASS(LightProbes, NamedObject)
public:
    struct ProbeSetIndex
    {
        Hash128 hash;
        int32_t offset = 0;  // index of the set's first probe
        int32_t size = 0;
        static const char* GetTypeString() { return "ProbeSetIndex"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer);
    };

    LightProbes(MemLabelId label, ObjectCreationMode mode);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    void Reset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;

    // False (nothing kept) for a set that is not wholly inside the probes or
    // a hash listed twice.
    bool AddProbeSet(const Hash128& hash, const std::vector<Vector3f>& positions);
    const dynamic_array<Vector3f>& GetPositions() const { return m_Positions; }
    int32_t GetProbeCount() const { return int32_t(m_Positions.size()); }
    const dynamic_array<ProbeSetIndex>& GetProbeSets() const { return m_ProbeSets; }
    std::vector<Hash128> GetProbeSetHashes() const;
    // The index of the set's first probe; -1 for a hash it does not hold.
    int32_t FindProbeSetOffset(const Hash128& hash) const;

    // Accepted only when the array holds one record per probe (null counts as
    // none); it is copied and the light-probes-changed callbacks run.
    bool SetRealtimeOutput(const dynamic_array<SphericalHarmonicsL2>* output);
    const dynamic_array<SphericalHarmonicsL2>& GetRealtimeOutput() const { return m_RealtimeOutput; }

private:
    // Stored sets that overlap, pass the probes or repeat a hash are dropped.
    void DropInvalidProbeSets();

    dynamic_array<Vector3f> m_Positions;
    dynamic_array<ProbeSetIndex> m_ProbeSets;
    dynamic_array<SphericalHarmonicsL2> m_RealtimeOutput;
};

// The light probes of the current lightmap settings, or null.
LightProbes* GetLightProbes();
