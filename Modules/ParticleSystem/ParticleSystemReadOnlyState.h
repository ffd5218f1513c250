#pragma once
// A particle system's main settings: its cycle, speed, seed, playback flags, stop
// action, culling, simulation space, scaling and ring buffer. They are stored as
// plain fields of the component itself (no node of their own), so the tolerant
// reader's version tests here are the component's.
#include <cstdint>

#include "Modules/ParticleSystem/Modules/ParticleSystemModule.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector2.h"

class Transform;

enum ParticleSystemSimulationSpace { kSimulationSpaceLocal = 0, kSimulationSpaceWorld = 1, kSimulationSpaceCustom = 2 };
enum ParticleSystemScalingMode { kScalingModeHierarchy = 0, kScalingModeLocal = 1, kScalingModeShape = 2 };
enum ParticleSystemStopAction { kStopActionNone = 0, kStopActionDisable = 1, kStopActionDestroy = 2, kStopActionCallback = 3 };
enum ParticleSystemCullingMode { kCullingAutomatic = 0, kCullingPauseAndCatchup = 1, kCullingPause = 2, kCullingAlwaysSimulate = 3 };
enum ParticleSystemRingBufferMode { kRingBufferOff = 0, kRingBufferPauseUntilReplaced = 1, kRingBufferLoopUntilReplaced = 2 };

class ParticleSystemReadOnlyState : public IParticleSystemProperties
{
public:
    explicit ParticleSystemReadOnlyState(MemLabelId label = MemLabelId(kMemParticles));
    void ResetToDefaults() override;
    void CheckConsistency();

    // The fields at the component's level, in stored order, clamped after each.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    MinMaxCurve startDelay;
    float lengthInSec;
    float simulationSpeed;
    uint32_t randomSeed;
    bool autoRandomSeed;
    bool looping;
    bool prewarm;
    bool playOnAwake;
    bool useUnscaledTime;
    bool useRigidbodyForVelocity;
    int32_t stopAction;
    int32_t cullingMode;
    int32_t moveWithTransform;
    int32_t scalingMode;
    PPtr<Transform> moveWithCustomTransform;
    int32_t ringBufferMode;
    Vector2f ringBufferLoopRange;
};
