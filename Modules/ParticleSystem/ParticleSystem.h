#pragma once
// The component that turns a game object into a particle emitter. It owns its main
// settings, its runtime state, its particle storage and its block of 22 modules;
// it plays, stops, clears, pauses (simulates) and culls, emits from script, and is
// updated every frame by one job per root system (ParticleSystemUpdate.h).
//
// Threads: everything here runs on the main thread. While the system's update job
// is in flight only the job touches the state, the particles and the modules:
// every main-thread operation that reads or writes them calls SyncJobs first.
#include <cstdint>

#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemState.h"
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/Vector2.h"

struct ParticleSystemUpdateData;
class ParticleSystemRenderer;

enum SimulateFlags
{
    kSimulateFixedStep = 1,
    kSimulateRestart = 2,
    kSimulateExact = 4,
};

// The script side's emit parameters: a particle record and eleven flags.
struct ParticleEmitParams
{
    ParticleRecord particle;
    bool positionSet, velocitySet, axisOfRotationSet, rotationSet, rotationalSpeedSet, startSizeSet, startColorSet,
        randomSeedSet, startLifetimeSet, meshIndexSet, applyShapeToPosition;
};

class ParticleSystem : public Sedge::Component
{
    DECLARE_OBJECT_CLASS(ParticleSystem, Sedge::Component)
public:
    ParticleSystem(MemLabelId label, ObjectCreationMode mode);
    ~ParticleSystem() override;
    static void InitializeClass();
    static void CleanupClass();

    // Object and component hooks.
    void CleanupBeforeDestroy() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void ResetFromContext() override;
    void Deactivate(int mode) override;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Playback.
    void Play(bool allowPrewarm = true);
    void Stop(bool keepParticles);
    void Clear();
    void ClearParticles();
    void Simulate(uint32_t flags, float seconds);
    void StartIfNotPlaying();
    bool IsAliveAt(double time) const;
    bool IsAliveAndPlaying() const;
    bool IsPlaying() const { return m_State->playState == kPlayStatePlaying; }
    bool IsPaused() const { return m_State->playState == kPlayStatePaused; }
    bool IsStopped() const { return m_State->playState == kPlayStateStopped; }

    // Finishes this system's update job and its main-thread tail; with syncAll every
    // particle job of the frame.
    void SyncJobs(bool syncAll = false);

    // Script emission.
    void Emit(int32_t count);
    void EmitParticleExternal(const ParticleRecord& record);
    void EmitParticlesExternal(const ParticleEmitParams& params, int32_t count);

    // Culling (the renderer reports visibility).
    int GetEffectiveCullingMode() const;
    // The system's drawing component on its game object, null without one.
    ParticleSystemRenderer* FindRenderer() const;
    void CullCheck();
    void Uncull();
    void RendererBecameVisible() { Uncull(); }
    void RendererBecameInvisible() { CullCheck(); }

    // Frames and bounds.
    void ComputeEmitterMatrices();
    // Where the emitter frame comes from other than the system's own transform:
    // kTransformSourceRenderer, the shape module's target renderer (its
    // transform, a skinned one's root; null while the renderer is not set), or
    // kTransformSourceCustomSpace, the custom simulation space's transform.
    enum TransformSource { kTransformSourceOwn = 0, kTransformSourceRenderer = 1, kTransformSourceCustomSpace = 2 };
    TransformSource FindTransformSource(Transform** transform = nullptr) const;
    void ComputeBounds();
    // Center and extent of the bounds in world space.
    void GetWorldBounds(Vector3f& center, Vector3f& extent) const;
    bool ProceduralTest() const;
    // Particle `index`'s colour as drawn: its own, tinted by the colour modules
    // (transparent black past the particles).
    ColorRGBA32 GetParticleCurrentColor(size_t index) const;
    // Particle `index`'s size as drawn: its start sizes through the size modules
    // (x on every axis without 3D sizes; zero past the particles).
    Vector3f GetParticleCurrentSize(size_t index) const;
    int64_t MaxParticleEstimate() const;
    void RestartRandom();

    // Accessors.
    ParticleSystemParticles& GetParticles() { return *m_Particles; }
    const ParticleSystemParticles& GetParticles() const { return *m_Particles; }
    ParticleSystemReadOnlyState& GetMainSettings() { return *m_MainSettings; }
    const ParticleSystemReadOnlyState& GetMainSettings() const { return *m_MainSettings; }
    ParticleSystemState& GetState() { return *m_State; }
    const ParticleSystemState& GetState() const { return *m_State; }
    ParticleSystemModules& GetModules() { return *m_Modules; }
    const ParticleSystemModules& GetModules() const { return *m_Modules; }
    size_t GetParticleCount() const { return m_Particles->GetParticleCount(); }
    float GetStartDelay() const { return m_MainSettings->startDelay.scalar; }
    void SetStartDelay(float value);
    float GetSimulationSpeed() const { return m_MainSettings->simulationSpeed; }
    void SetSimulationSpeed(float value);
    bool GetLooping() const { return m_MainSettings->looping; }
    void SetLooping(bool value);
    float GetDuration() const { return m_MainSettings->lengthInSec; }
    Vector2f GetTextureSheetTiles() const;
    void SetPlayOnAwakeRecursive(bool value);
    // Switches on the optional particle arrays the current settings need.
    void ChannelUpdate();
    void SetTransformInterests(bool on);

    // The update registry's bookkeeping (ParticleSystemManager).
    int32_t m_RegistryIndex = -1;
    bool m_JobInFlight = false;
    bool m_UpdateScheduled = false;
    // The begin-update tree that last scheduled this system's job.
    uint64_t m_ScheduledTree = 0;
    JobFence m_JobFence;
    float m_LastFrameTime = 0.0f;
    int32_t m_LastCollisionQuality = 0;
    int32_t m_CollisionSkipInterval = 0;
    int32_t m_CollisionSkipCountdown = 0;
    int32_t m_RaycastBudget = 0;
    // Set while the budget pass counts this system among those sharing the budget.
    bool m_SharesRaycastBudget = false;
    // Queries physics in its job: the begin-update step waits for it.
    bool m_WaitInBeginUpdate = false;

    // The post-update tail of one system, run after its job was synchronised.
    void PostUpdate();
    // The end-update step for a stopped system; false when it left the update list.
    bool EndOfStoppedSystem();

private:
    void Settle();
    void RunStopAction();
    void Prewarm();
    // The restart part of Simulate.
    bool FastForward(float& simulateTime, float requested);
    void SimulateOnMainThread(uint32_t updateFlags, float seconds);
    // The system's update record for script emission at the current time (dt 0).
    ParticleSystemUpdateData* MakeEmitData();

    ParticleSystemParticles* m_Particles;
    ParticleSystemReadOnlyState* m_MainSettings;
    ParticleSystemState* m_State;
    ParticleSystemModules* m_Modules;
    bool m_TransformInterest = false;
};

// The random value drawn from a seed for one purpose, as every system draw is.
float RandomValueFromSeed(uint32_t seed);
