#pragma once
// Particles tested against up to six collider volumes each step: inside, outside,
// entering or leaving, each answered by nothing, a kill or a script callback.
#include <cstddef>

#include "Modules/ParticleSystem/Modules/ParticleSystemModule.h"
#include "Runtime/BaseClasses/PPtr.h"

namespace Sedge
{
class Component;
}
class ParticleSystemParticles;
struct ParticleSystemUpdateData;

class TriggerModule : public ParticleSystemModule
{
public:
    enum TriggerAction { kIgnore = 0, kKill = 1, kCallback = 2 };
    enum { kMaxShapes = 6 };
    explicit TriggerModule(MemLabelId) { TriggerModule::ResetToDefaults(); }
    // The collider references are kept.
    void ResetToDefaults() override
    {
        ParticleSystemModule::ResetToDefaults();
        inside = kKill;
        outside = enter = exit = kIgnore;
        radiusScale = 1.0f;
    }
    static const char* GetTypeString() { return "TriggerModule"; }
    // Every pass clamps the actions to 0..2 and the radius scale to at least 0.0001.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // The test of [first, end) after their integration (dt per lane of four): the
    // inside and outside lists hold this test only, enter and exit collect.
    void Update(ParticleSystemUpdateData& data, ParticleSystemParticles& ps, size_t first, size_t end, const float dt[4]) const;

    PPtr<Sedge::Component> collisionShapes[kMaxShapes];
    int32_t inside = kKill, outside = kIgnore, enter = kIgnore, exit = kIgnore;
    float radiusScale = 1.0f;
};
