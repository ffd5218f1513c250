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
struct ParticleSystemUpdateData;

enum SubEmitterType : int32_t
{
    kSubEmitterBirth = 0,
    kSubEmitterCollision = 1,
    kSubEmitterDeath = 2,
    kSubEmitterTrigger = 3,
    kSubEmitterManual = 4,  // stored and collected; no event of the system fires it
    kSubEmitterTypeCount = 5
};

enum SubEmitterProperty : int32_t
{
    InheritsColour = 1,
    InheritsSize = 2,
    InheritsRotation = 4,
    InheritsLifetime = 8,
    InheritsLifeFraction = 16,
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
    explicit SubModule(MemLabelId label) : subEmitters(label) { SubModule::ResetToDefaults(); }
    void ResetToDefaults() override
    {
        ParticleSystemModule::ResetToDefaults();
        subEmitters.clear();
    }

    // The systems the entries name (any type, on or off), without repeats: at
    // most `capacity` of them into out; returns how many.
    int GetSubEmitters(ParticleSystem** out, int capacity) const;
    // How many entries CollectSubEmitters may write at most (a lone entry naming
    // no system counts none).
    int GetSubEmittersCount() const;
    // The distinct (emitter, type) entries whose emitter is a particle system on a
    // game object whose own active flag is set, by type and then by the emitter's
    // instance ID; properties and probabilities may be null. Returns how many were
    // written; nothing while the module is off.
    int CollectSubEmitters(ParticleSystem** systems, int32_t* properties, float* probabilities,
        int countsPerType[kSubEmitterTypeCount]) const;

    // The birth sub-emitters of [first, end) over a step of dt (per lane of four):
    // each parent emits while it is past the child's start delay and within the
    // child's duration (its whole life when the child loops).
    static void UpdateBirthEmission(ParticleSystemUpdateData& data, size_t first, size_t end, const float dt[4]);

    static const char* GetTypeString() { return "SubModule"; }
    // Every pass holds each entry's type to 0-4 and its probability to [0, 1]; data
    // of version 1 names its emitters in six fields (two per birth, collision and death).
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    dynamic_array<SubEmitterData> subEmitters;
};
