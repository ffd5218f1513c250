#pragma once
// The sub-emitter list: child particle systems fed by this system's particles on
// birth, collision, death, trigger or by hand, each with the properties it inherits
// and its emit probability. The particle core walks the list to schedule the
// children after their parent and to emit into them.
#include <cstdint>

#include "Modules/ParticleSystem/Modules/ParticleSystemModule.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"

class ParticleSystem;

enum SubEmitterType : int32_t
{
    kSubEmitterBirth = 0,
    kSubEmitterCollision = 1,
    kSubEmitterDeath = 2,
    kSubEmitterTrigger = 3,
    kSubEmitterManual = 4,
    kSubEmitterTypeCount = 5
};

enum SubEmitterProperty : int32_t
{
    kInheritColor = 1,
    kInheritSize = 2,
    kInheritRotation = 4,
    kInheritLifetime = 8,
    kInheritDuration = 16,
};

struct SubEmitterData
{
    PPtr<ParticleSystem> emitter;
    int32_t type = kSubEmitterBirth;
    int32_t properties = 0;
    float emitProbability = 1.0f;

    static const char* GetTypeString() { return "SubEmitterData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class SubModule : public ParticleSystemModule
{
public:
    explicit SubModule(MemLabelId label) : subEmitters(label) { SubModule::Reset(); }
    void Reset() override
    {
        ParticleSystemModule::Reset();
        subEmitters.clear();
    }

    size_t GetSubEmitterCapacity() const { return subEmitters.size(); }
    // The distinct (emitter, type) entries whose emitter is a particle system on an
    // active game object, sorted by type; properties and probabilities may be null.
    // Returns how many were written (at most the capacity).
    int GetSubEmitters(ParticleSystem** systems, int32_t* properties, float* probabilities,
        int countsPerType[kSubEmitterTypeCount]) const;

    static const char* GetTypeString() { return "SubModule"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    dynamic_array<SubEmitterData> subEmitters;
};
