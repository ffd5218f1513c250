#pragma once
// Trails behind particles: in the particles mode each chosen particle keeps a
// ring of the positions it passed with their times, recorded once it has moved
// far enough and dropped once older than its vertex lifetime; in the ribbon mode
// the live particles themselves are joined and no history is kept.
#include <cstddef>

#include "Modules/ParticleSystem/Modules/ParticleSystemModule.h"

class ParticleSystemParticles;
struct ParticleSystemUpdateData;

class TrailModule : public ParticleSystemModule
{
public:
    enum { kModeParticles = 0, kModeRibbon = 1 };
    explicit TrailModule(MemLabelId label);
    void ResetToDefaults() override;
    bool InParticleMode() const { return enabled && mode == kModeParticles; }
    static const char* GetTypeString() { return "TrailModule"; }
    // Every pass clamps the settings into their ranges; a pass that changes the
    // mode or the recording space empties every trail at the next step.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // The step's bookkeeping of [first, end) after integration: the trail clock
    // moves on by dt, expired vertices go and the chosen particles record.
    void UpdateTrails(const ParticleSystemUpdateData& data, ParticleSystemParticles& ps, size_t first, size_t end, float dt);
    // Every ring empty (the ribbon mode and a disabled module keep them so).
    static void EmptyTrails(ParticleSystemParticles& ps);
    // Seconds a vertex of particle i lives, with the sizes the streams hold.
    float GetTrailLifetime(const ParticleSystemParticles& ps, size_t i) const;

    int32_t mode = kModeParticles;
    float ratio = 1.0f;
    MinMaxCurve lifetime;
    float minVertexDistance = 0.2f;
    int32_t textureMode = 0, ribbonCount = 1;
    float shadowBias = 0.5f;
    bool worldSpace = false, dieWithParticles = true, sizeAffectsWidth = true, sizeAffectsLifetime = false,
         inheritParticleColor = true, generateLightingData = false, splitSubEmitterRibbons = false,
         attachRibbonsToTransform = false;
    MinMaxGradient colorOverLifetime;
    MinMaxCurve widthOverTrail;
    MinMaxGradient colorOverTrail;
    // Run-time: the trails are emptied at the next step; the time stamped on vertices.
    bool resetTrails = false;
    float trailClock = 0.0f;
};
