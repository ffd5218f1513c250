#pragma once
// Forces from outside the system: the scene's wind zones and force fields, chosen
// by layer, by a list of fields or both. The sources are gathered on the main
// thread when an update is prepared and applied to the particles' velocities in
// each step's module pass.
#include <cstddef>
#include <cstdint>

#include "Modules/ParticleSystem/Modules/ParticleSystemModule.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Matrix4x4.h"

class ParticleSystemForceField;
class ParticleSystemParticles;
struct ForceFieldParameters;
struct ParticleSystemUpdateData;

// One source chosen for an update. kind -1 is a wind zone (windMode 0 directional,
// 1 spherical), 0-3 a force field of that shape holding one reference to its block.
struct ForceSource
{
    Matrix4x4f matrix;
    int16_t kind;
    int16_t windMode;
    float windStrength;
    float windRadius;
    ForceFieldParameters* parameters;
};

class ExternalForcesModule : public ParticleSystemModule
{
public:
    enum Filter { kByLayer = 0, kByList = 1, kByLayerAndList = 2 };

    explicit ExternalForcesModule(MemLabelId label);
    // The list is emptied (its storage kept) and every layer counts again.
    void ResetToDefaults() override;
    static const char* GetTypeString() { return "ExternalForcesModule"; }
    // Every pass raises the multiplier's scalars to at least 0 and holds the filter
    // to 0-2; data of version 1 keeps a plain multiplier.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Main thread, while the update is prepared: the wind zones and fields chosen
    // into the update's list, and the time the wind pulses at.
    void GatherForceSources(ParticleSystemUpdateData& data) const;
    static void AddForceField(ParticleSystemForceField& field, ParticleSystemUpdateData& data);
    // The velocities of [first, end) (dt per lane of four), source after source.
    void Update(const ParticleSystemUpdateData& data, ParticleSystemParticles& ps, size_t first, size_t end,
        const float dt[4]) const;
    // Drops the blocks the update's list holds and frees the list.
    static void ReleaseForceSources(ParticleSystemUpdateData& data);

    MinMaxCurve multiplierCurve;
    int32_t influenceFilter = kByLayer;
    uint32_t influenceMask = 0xFFFFFFFFu;
    dynamic_array<PPtr<ParticleSystemForceField>> influenceList;
};
