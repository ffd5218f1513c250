/*
 * Holds, resets and serializes a particle system's main settings. The constructor and
 * ResetToDefaults give the same values, while Transfer moves the fields in a fixed order and pulls
 * each bounded one back into range straight after it. Older stored versions branch off inside
 * Transfer and are turned into today's fields there, so the rest of the code sees one form.
 * CheckConsistency is a separate step, not called by Transfer, that settles how looping, prewarm
 * and the start delay depend on each other.
 */
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"

#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Runtime/Transform/Transform.h"

using namespace particle_transfer;

namespace
{
constexpr uint32_t kVector2fMetaFlags = 0x200000;
}

ParticleSystemReadOnlyState::ParticleSystemReadOnlyState(MemLabelId label)
    : startDelay(label), lengthInSec(5.0f), simulationSpeed(1.0f), randomSeed(0), autoRandomSeed(true), looping(true),
      prewarm(false), playOnAwake(true), useUnscaledTime(false), useRigidbodyForVelocity(true), stopAction(0),
      cullingMode(0), moveWithTransform(0), scalingMode(kScalingModeLocal), ringBufferMode(0),
      ringBufferLoopRange(0.0f, 1.0f)
{
    // The qualified name fixes the call to this class's version, as virtual dispatch in a
    // constructor would not reach a derived override anyway.
    ParticleSystemReadOnlyState::ResetToDefaults();
}

void ParticleSystemReadOnlyState::ResetToDefaults()
{
    startDelay.Reset(kMinMaxCurveConstant, 0.0f);
    lengthInSec = 5.0f;
    simulationSpeed = 1.0f;
    randomSeed = 0;
    autoRandomSeed = true;
    looping = true;
    prewarm = false;
    playOnAwake = true;
    useUnscaledTime = false;
    useRigidbodyForVelocity = true;
    stopAction = kStopActionNone;
    cullingMode = kCullingAutomatic;
    moveWithTransform = kSimulationSpaceLocal;
    scalingMode = kScalingModeLocal;
    ringBufferMode = kRingBufferOff;
    ringBufferLoopRange = Vector2f(0.0f, 1.0f);
}

void ParticleSystemReadOnlyState::CheckConsistency()
{
    // Prewarm needs a looping system, and a prewarmed one has no start delay: with looping and
    // prewarm both on, a delay of 2 becomes a constant 0.
    if (!looping)
        prewarm = false;
    else if (prewarm)
        startDelay.Reset(kMinMaxCurveConstant, 0.0f);
}

template<class TransferFunction>
void ParticleSystemReadOnlyState::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(lengthInSec, "lengthInSec");
    // Clamping follows the transfer in every direction, so a write also corrects the live field.
    // The lower bound keeps the cycle length above zero.
    lengthInSec = ClampFloat(lengthInSec, 0.05f, 100000.0f);
    transfer.Transfer(simulationSpeed, "simulationSpeed");
    simulationSpeed = ClampFloat(simulationSpeed, 0.0f, 100.0f);
    transfer.Transfer(stopAction, "stopAction");
    stopAction = ClampInt(stopAction, 0, 3);
    transfer.Transfer(cullingMode, "cullingMode");
    cullingMode = ClampInt(cullingMode, 0, 3);
    transfer.Transfer(ringBufferMode, "ringBufferMode");
    ringBufferMode = ClampInt(ringBufferMode, 0, 2);
    transfer.Transfer(ringBufferLoopRange, "ringBufferLoopRange", kVector2fMetaFlags);
    ringBufferLoopRange.x = ClampFloat(ringBufferLoopRange.x, 0.0f, 1.0f);
    ringBufferLoopRange.y = ClampFloat(ringBufferLoopRange.y, 0.0f, 1.0f);
    transfer.Transfer(looping, "looping");
    transfer.Transfer(prewarm, "prewarm");
    transfer.Transfer(playOnAwake, "playOnAwake");
    transfer.Transfer(useUnscaledTime, "useUnscaledTime");
    transfer.Transfer(autoRandomSeed, "autoRandomSeed");
    transfer.Transfer(useRigidbodyForVelocity, "useRigidbodyForVelocity");
    transfer.Align();
    if (StoredVersionAtMost(transfer, 1))
    {
        // Up to version 1 the delay was a plain float, not a curve. It passes through a local and
        // becomes a constant curve, with a negative delay raised to 0.
        float delay = startDelay.scalar;
        transfer.Transfer(delay, "startDelay");
        startDelay.Reset(kMinMaxCurveConstant, delay);
        startDelay.ClampScalarsAtLeast(0.0f);
    }
    else
        TransferCurveNonNegative(transfer, startDelay, "startDelay");
    transfer.Align();
    if (StoredVersionAtMost(transfer, 4))
    {
        // The old flag runs against the enum's numbers: true (1) means local, which is 0, and
        // false means world, which is 1. Reading it straight into the integer would swap the two
        // spaces.
        bool moveWithTransformFlag = moveWithTransform == kSimulationSpaceLocal;
        transfer.Transfer(moveWithTransformFlag, "moveWithTransform");
        moveWithTransform = moveWithTransformFlag ? kSimulationSpaceLocal : kSimulationSpaceWorld;
    }
    else
    {
        transfer.Transfer(moveWithTransform, "moveWithTransform");
        moveWithTransform = ClampInt(moveWithTransform, 0, 2);
    }
    transfer.Align();
    transfer.Transfer(moveWithCustomTransform, "moveWithCustomTransform");
    if (StoredVersionAtMost(transfer, 1))
        scalingMode = kScalingModeShape;
    else
    {
        transfer.Transfer(scalingMode, "scalingMode");
        scalingMode = ClampInt(scalingMode, 0, 2);
    }
    if (StoredVersionAtMost(transfer, 3))
    {
        int32_t seed = 0;
        transfer.Transfer(seed, "randomSeed");
        // Up to version 3 a seed of 0 stood for automatic seeding, so this replaces the
        // autoRandomSeed value transferred earlier.
        autoRandomSeed = seed == 0;
        randomSeed = uint32_t(seed);
    }
    else if (autoRandomSeed)
    {
        // An auto-seeded system stores 0 and never reads a stored seed back.
        int32_t unused = 0;
        transfer.Transfer(unused, "randomSeed");
    }
    else
    {
        // The seed is stored signed and cast back bit for bit: 0xFFFFFFFF is written as -1 and
        // returns as 0xFFFFFFFF.
        int32_t seed = int32_t(randomSeed);
        transfer.Transfer(seed, "randomSeed");
        randomSeed = uint32_t(seed);
    }
}
INSTANTIATE_PARTICLE_TRANSFER(ParticleSystemReadOnlyState)
