#pragma once
// The runtime state of one particle system (never stored): playback, the cycle
// clock, the emitter's frames and velocity, the bounds, the queued emission
// batches and the emission state with the system's random sequence.
#include <cstdint>

#include "Modules/ParticleSystem/Modules/EmissionModule.h"
#include "Modules/Physics/Public/IRaycast.h"
#include "Runtime/Interfaces/IPhysics2D.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

enum ParticleSystemPlayState : uint32_t { kPlayStateStopped = 0, kPlayStatePlaying = 1, kPlayStatePaused = 2 };

// Particles queued in procedural mode, turned into particles at the end of the update.
struct EmissionBatch
{
    float cycleTime;     // time in the cycle at emission
    float age;           // seconds since the batch's span began
    float staggerStart;  // index of the first staggered particle
    float interval;      // seconds between staggered particles
    uint32_t count;
    uint64_t spreadCount; // how many particles get staggered ages
};

struct ParticleSystemState
{
    explicit ParticleSystemState(MemLabelId label = MemLabelId(kMemParticles))
        : emissionBatches(label), collisionForces(label), collisionForces2D(label) {}

    // Advances the cycle: looping subtracts one duration once when past it.
    void AdvanceTime(float lengthInSec, bool looping, float dt)
    {
        timeInCycle += dt;
        if (looping)
        {
            if (timeInCycle > lengthInSec)
            {
                timeInCycle -= lengthInSec;
                ++loopCount;
            }
        }
        else if (timeInCycle > lengthInSec)
            timeInCycle = lengthInSec;
    }

    float pendingTime = 0.0f;
    float startDelayLeft = 0.0f;
    uint32_t playState = kPlayStateStopped;
    bool needRestart = true;
    bool stopEmitting = false;
    uint64_t raycastBudget4 = 0;
    // Where cached world collision continues querying in the next slice or frame.
    uint64_t raycastStart = 0;
    bool drivenByParent = false;
    bool isSubEmitter = false;
    bool supportsProcedural = true;
    bool proceduralDisabled = false;
    bool transformSettingsChanged = false;
    bool want3DRotation = false;
    bool want3DSize = false;
    bool culled = false;
    bool firstUpdate = true;
    double cullTime = 0.0;
    double stopTime = 0.0;
    // When a sub-emitter's parent last fed it (time manager time).
    double parentEventTime = 0.0;
    uint32_t loopCount = 0;
    Matrix4x4f simulationToWorld;
    Quaternionf emitterRotation = Quaternionf::identity();
    Matrix4x4f emitterToSimulation;
    Matrix4x4f worldToSimulation;
    Matrix3x3f emitterRotation3x3;
    Vector3f previousEmitterPosition = Vector3f(0, 0, 0);
    Vector3f emitterVelocity = Vector3f(0, 0, 0);
    Vector3f hierarchyScale = Vector3f(1, 1, 1);
    Vector3f emitterScale = Vector3f(1, 1, 1);
    // The attached rigid body's samples, when it gives the emitter velocity.
    bool rigidbodyVelocityValid = false;
    Vector3f rigidbodyVelocity = Vector3f(0, 0, 0);
    Vector3f rigidbodyPosition = Vector3f(0, 0, 0);
    Vector3f rigidbodyPreviousPosition = Vector3f(0, 0, 0);
    Vector3f boundsMin = Vector3f(0, 0, 0);
    Vector3f boundsMax = Vector3f(0, 0, 0);
    float maxParticleSize = 0.0f;
    // The lights module's light range times its range multiplier (at least 1).
    float lightBoundsScale = 1.0f;
    float timeInCycle = 0.0f;
    int32_t ringBufferIndex = 0;
    dynamic_array<EmissionBatch> emissionBatches;
    ParticleSystemEmissionState emissionState;
    // Pushes of colliding particles on bodies, handed to the physics after the jobs.
    dynamic_array<ParticleForce> collisionForces;
    dynamic_array<ParticleForce2D> collisionForces2D;
};
