/*
 * Drives one particle system component through its life: loading, playing, stopping, culling,
 * fast-forwarding and emission on request. Settings and modules hold what was configured, the
 * state block holds play flags, times and matrices, and the particle arrays hold the result. An
 * update job works on the same data, so methods such as Play, Stop and Emit first call SyncJobs,
 * which can finish a step through PostUpdate and run message handlers. Play puts a system on the
 * manager's list, while deactivation, culling and Simulate take it off. Emission has a fixed
 * order: channels, matrices, spawning, then bounds.
 */
#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleGeometrySetup.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Modules/ParticleSystem/ParticleSystemCollisionEvents.h"
#include "Modules/ParticleSystem/ParticleSystemManager.h"
#include "Modules/ParticleSystem/ParticleSystemPropertyBinding.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemRenderer.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Modules/ParticleSystem/ParticleSystemUpdate.h"
#include "Modules/ParticleSystem/ParticleVectorMath.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/FieldRename.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerState.h"
#include "Runtime/Modules/BuiltinMessages.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

IMPLEMENT_OBJECT_CLASS(ParticleSystem, kClassParticleSystem)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassParticleSystem, &ParticleSystem::InitializeClass, nullptr, &ParticleSystem::CleanupClass)

namespace
{
MessageIdentifier kParticleSystemStoppedMessage(
    "OnParticleSystemStopped", GetBuiltinMessage(kOnParticleSystemStopped).options);

double Now()
{
    // Without a time manager the clock reads 0, so time stamps taken then are 0 as well.
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetCurTime() : 0.0;
}

bool ActiveInHierarchy(const ParticleSystem& system)
{
    return system.GetGameObjectPtr() != nullptr && system.GetGameObject().IsActiveInHierarchy();
}

// The seeded generator of the system's own sequence: x = s and three more words.
void SeedSystemRandom(Rand& r, uint32_t seed)
{
    r.SetSeed(seed);
}

ParticleSystemManager& Manager()
{
    // The manager is created on demand for callers that add a system or need a seed. Code that
    // only removes a system tests GetParticleSystemManagerPtr itself, so tearing down does not
    // bring a new manager to life.
    if (GetParticleSystemManagerPtr() == nullptr)
        CreateParticleSystemManager();
    return *GetParticleSystemManagerPtr();
}


// The largest chain of start lifetimes below a system's sub-emitters; a system met
// again on the walk (itself or a cycle) adds nothing more.
float MaxSubEmitterLifetime(const ParticleSystem& system, float base, int depth)
{
    // Ends the recursion on deep or circular chains. Returning 0 loses nothing already counted,
    // because the caller has put its own sum h into the maximum.
    if (depth > 16)
        return 0.0f;
    ParticleSystem* children[32];
    const int n = system.GetModules().sub.GetSubEmitters(children, 32);
    float result = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        if (children[i] == &system)
            continue;
        // The sum runs from the root down, so the result already contains base. With a root
        // lifetime of 2, a child of 3 and a grandchild of 1, h is 5 and then 6, and 6 is returned.
        const float h = base + children[i]->GetModules().initial.startLifetime.ValueRange().y;
        result = std::max(result, std::max(h, MaxSubEmitterLifetime(*children[i], h, depth + 1)));
    }
    return result;
}

// Takes the start delay out of the time to simulate and leaves the rest in both arguments. A delay
// of 0.5 against a time of 2 leaves delay 0 and time 1.5; a delay of 3 against 2 leaves delay 1
// and time 0.
void ConsumeStartDelay(float& delay, float& time)
{
    if (delay <= 0.0f)
        return;
    delay -= time;
    time = delay > 0.0f ? 0.0f : -delay;
    delay = std::max(delay, 0.0f);
}
} // namespace

float RandomValueFromSeed(uint32_t seed);

ParticleSystem::ParticleSystem(MemLabelId label, ObjectCreationMode mode) : Super(label, mode)
{
    // The particle arrays are reference counted, unlike the settings and the state, and the
    // destructor ties the modules to the same count.
    m_Particles = SEDGE_NEW_ALIGNED(ParticleSystemParticles, kMemParticles, 16)(MemLabelId(kMemParticles));
    m_MainSettings = SEDGE_NEW(ParticleSystemReadOnlyState, kMemParticles)(MemLabelId(kMemParticles));
    m_State = SEDGE_NEW(ParticleSystemState, kMemParticles)(MemLabelId(kMemParticles));
    m_Modules = SEDGE_NEW_ALIGNED(ParticleSystemModules, kMemParticles, 16)(MemLabelId(kMemParticles));
}

ParticleSystem::~ParticleSystem()
{
    // Out of the cameras' list even when destroyed without the clean-up.
    m_Modules->lights.ReleaseAll(this);
    SEDGE_DELETE(m_State, kMemParticles);
    SEDGE_DELETE(m_MainSettings, kMemParticles);
    // Particles and modules are deleted together, and only when ReleaseReference reports true.
    // Another holder of the particles therefore keeps the modules alive too, while state and
    // settings go in either case.
    if (m_Particles->ReleaseReference())
    {
        SEDGE_DELETE(m_Particles, kMemParticles);
        SEDGE_DELETE(m_Modules, kMemParticles);
    }
}

void ParticleSystem::InitializeClass()
{
    RegisterFieldRename("ParticleSystem", "speed", "simulationSpeed");
    CreateParticleSystemManager();
    InitializeParticleSystemPropertyBinding();
}

void ParticleSystem::CleanupClass()
{
    // The light callback is withdrawn before the manager goes, so light culling no longer calls
    // into particle code during the teardown.
    UnregisterAddCulledLightsCallback(&CollectParticleLights);
    DestroyParticleSystemManager();
    CleanupParticleSystemPropertyBinding();
}

template<class TransferFunction>
void ParticleSystem::Transfer(TransferFunction& transfer)
{
    // True for the two transfer kinds that overwrite the fields. Writing passes skip the job wait
    // and the fix-ups below.
    constexpr bool reading = std::is_same_v<TransferFunction, SequentialBinaryRead> || particle_transfer::kIsSafeRead<TransferFunction>;
    if constexpr (reading)
        SyncJobs();
    // The old values are kept because the transfer overwrites them in place; the comparisons
    // further down need both sides.
    const int32_t spaceBefore = m_MainSettings->moveWithTransform;
    const int32_t scalingBefore = m_MainSettings->scalingMode;
    const int32_t cullingBefore = m_MainSettings->cullingMode;
    Super::Transfer(transfer);
    particle_transfer::DeclareVersion(transfer, 6);
    m_MainSettings->Transfer(transfer);
    m_Modules->Transfer(transfer);
    if constexpr (reading)
    {
        // Loaded settings can change whether the closed form applies, so the test is repeated. The
        // shortcut also stays disabled until a restart in Play or an AwakeFromLoad clears the
        // flag, since particles already alive came from the old settings.
        m_State->supportsProcedural = ProceduralTest();
        m_State->proceduralDisabled = true;
        if (m_MainSettings->moveWithTransform != spaceBefore || m_MainSettings->scalingMode != scalingBefore)
            m_State->transformSettingsChanged = true;
        if constexpr (particle_transfer::kIsSafeRead<TransferFunction>)
        {
            // Data of version 1 or below kept the inherited velocity as one number in the initial
            // module. It becomes a constant curve in its own module, which is switched on only
            // when the number is above zero.
            if (transfer.StoredVersionAtMost(1) && m_Modules->initial.legacyInheritVelocity > 0.0f)
            {
                m_Modules->inheritVelocity.enabled = true;
                m_Modules->inheritVelocity.m_Curve.Reset(kMinMaxCurveConstant, m_Modules->initial.legacyInheritVelocity);
            }
            // Data up to version 5 gets its culling mode from the procedural test, so
            // supportsProcedural must have been refreshed before this point.
            if (transfer.StoredVersionAtMost(5))
                m_MainSettings->cullingMode = m_State->supportsProcedural ? kCullingPauseAndCatchup : kCullingAlwaysSimulate;
        }
        // A culled system is off the manager's list and would stay frozen under a mode that is
        // never culled. This comes after the version fix-ups because they can change the mode as
        // well.
        if (cullingBefore != kCullingAlwaysSimulate && m_MainSettings->cullingMode == kCullingAlwaysSimulate)
            Uncull();
    }
}
IMPLEMENT_OBJECT_SERIALIZE(ParticleSystem)
INSTANTIATE_OBJECT_TRANSFER(ParticleSystem)

void ParticleSystem::CleanupBeforeDestroy()
{
    // All systems are synced, not just this one, since another system's job can be working with
    // this one as its sub-emitter.
    SyncJobs(true);
    m_Modules->shape.UnlinkMeshUser();
    m_Modules->lights.ReleaseAll(this);
    if (ParticleSystemManager* manager = GetParticleSystemManagerPtr())
        manager->Remove(*this);
    Super::CleanupBeforeDestroy();
}

void ParticleSystem::CheckConsistency()
{
    Super::CheckConsistency();
    // The settings are checked first because the emission check takes the cycle length from them.
    m_MainSettings->CheckConsistency();
    m_Modules->emission.CheckConsistency(m_MainSettings->lengthInSec);
    m_Modules->uv.CheckConsistency();
    m_Modules->customData.CheckConsistency();
    m_Modules->shape.ClampMeshMaterialIndex();
}

void ParticleSystem::ResetFromContext()
{
    SyncJobs();
    m_MainSettings->ResetToDefaults();
    // The seed is drawn after the defaults are set, so the reset cannot overwrite it.
    m_MainSettings->randomSeed = Manager().NextSeed();
    m_Modules->Reset();
}

void ParticleSystem::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Animation and default loads leave the running system alone, and an inactive object has
    // nothing to prepare, because Play restarts the random sequences when it begins a new run.
    if (mode == kAnimationAwakeFromLoad || mode == kDefaultAwakeFromLoad || !ActiveInHierarchy(*this))
        return;
    SyncJobs();
    m_Modules->initial.Reseed(m_MainSettings->randomSeed);
    m_Modules->force.ReseedFrameRandom(m_MainSettings->randomSeed);
    m_Modules->collision.SeedRandom(m_MainSettings->randomSeed);
    m_Modules->lights.Reseed(m_MainSettings->randomSeed);
    m_Modules->shape.AwakeFromLoad(*this, m_MainSettings->randomSeed);
    m_Modules->noise.ResetScrollOffset();
    // Sizes and 3D requests left by particles emitted by hand are forgotten, so channels and
    // bounds follow the settings again.
    m_State->maxParticleSize = 0.0f;
    m_State->proceduralDisabled = m_State->want3DRotation = m_State->want3DSize = false;
    if (IsPlayModeActiveThisFrame() && m_MainSettings->playOnAwake)
        Play(true);
    // Puts the system back on the update list when it still has particles to move, even if it does
    // not play on awake.
    if (GetParticleCount() > 0 || (IsAliveAt(Now()) && IsPlaying()))
        Manager().Add(*this);
}

void ParticleSystem::Deactivate(int mode)
{
    SyncJobs(true);
    m_State->needRestart = true;
    // Must be set before Settle, which marks the system stopped only when emission has ended.
    m_State->stopEmitting = true;
    m_State->stopTime = Now();
    Settle();
    if (ParticleSystemManager* manager = GetParticleSystemManagerPtr())
        manager->Remove(*this);
    Super::Deactivate(mode);
}

// Walks this system and its sub-emitters with an explicit stack of at most 64 entries and hands
// each one's seed to the modules that draw random numbers.
void ParticleSystem::RestartRandom()
{
    // Each system is reseeded once per walk, so a sub-emitter list that names the
    // system itself or forms a cycle cannot loop.
    ParticleSystem* visited[64];
    int visitedCount = 0;
    ParticleSystem* pending[64];
    int pendingCount = 0;
    pending[pendingCount++] = this;
    while (pendingCount > 0)
    {
        ParticleSystem& s = *pending[--pendingCount];
        bool seen = false;
        for (int i = 0; i < visitedCount; ++i)
            seen = seen || visited[i] == &s;
        if (seen || visitedCount == 64)
            continue;
        visited[visitedCount++] = &s;
        ParticleSystemReadOnlyState& settings = *s.m_MainSettings;
        // Only systems with an automatic seed get a new one. With a fixed seed the sequences below
        // start from the same numbers at each restart, which makes the effect repeatable.
        if (settings.autoRandomSeed)
            settings.randomSeed = Manager().NextSeed();
        ParticleSystemEmissionState& emission = s.m_State->emissionState;
        SeedSystemRandom(emission.random, settings.randomSeed);
        // Fractions of particles owed from the previous run are dropped, so a restart does not
        // emit early.
        emission.particleSpacing = 0.0f;
        emission.toEmitAccumulator = 0.0f;
        s.m_Modules->initial.Reseed(settings.randomSeed);
        s.m_Modules->force.ReseedFrameRandom(settings.randomSeed);
        s.m_Modules->collision.SeedRandom(settings.randomSeed);
        s.m_Modules->lights.Reseed(settings.randomSeed);
        s.m_Modules->shape.ResetSeed(settings.randomSeed);
        s.m_Modules->noise.ResetScrollOffset();
        ParticleSystem* children[32];
        const int n = s.m_Modules->sub.GetSubEmitters(children, 32);
        // The stack bound is tested for each child; children beyond it are left out of the walk
        // and keep their random state.
        for (int i = 0; i < n && pendingCount < 64; ++i)
            pending[pendingCount++] = children[i];
    }
}

// Starts or resumes the system. After a stop, needRestart asks for a new cycle; without it the
// method just continues where the system was paused. Simulate passes allowPrewarm as false, since
// prewarming itself calls Simulate and would otherwise recurse.
void ParticleSystem::Play(bool allowPrewarm)
{
    if (!ActiveInHierarchy(*this))
        return;
    SyncJobs();
    ParticleSystemState& state = *m_State;
    const ParticleSystemReadOnlyState& s = *m_MainSettings;
    // Room is reserved up front from the estimate, capped at 50000 so that extreme rates or
    // endless lifetimes do not claim huge arrays. Without a ring buffer the particle limit caps it
    // further.
    size_t reserve = size_t(std::min<int64_t>(MaxParticleEstimate(), 50000));
    if (s.ringBufferMode == kRingBufferOff)
        reserve = std::min(reserve, size_t(std::max(m_Modules->initial.maxNumParticles, 0)));
    // Rounds up to a multiple of 32: 70 becomes 96, and 64 stays 64.
    m_Particles->Reserve((reserve + 31) & ~size_t(31));
    // A system driven by its parent does not reset its own cycle, delay or random sequences here;
    // it only notes that it must restart.
    if (state.drivenByParent)
    {
        if (state.playState != kPlayStatePlaying)
        {
            state.playState = kPlayStatePlaying;
            state.needRestart = true;
            state.transformSettingsChanged = true;
        }
    }
    else if (state.needRestart)
    {
        state.playState = kPlayStatePlaying;
        state.timeInCycle = 0.0f;
        state.loopCount = 0;
        state.proceduralDisabled = state.want3DRotation = state.want3DSize = false;
        state.supportsProcedural = ProceduralTest();
        state.pendingTime = 0.0f;
        RestartRandom();
        // The start delay is evaluated only without prewarm, as a prewarmed system should look as
        // if it had been running already.
        if (!s.prewarm)
            state.startDelayLeft = s.startDelay.Evaluate(0.0f, RandomValueFromSeed(s.randomSeed));
        else if (allowPrewarm)
            Prewarm();
    }
    // Tested again because prewarming runs PostUpdate, whose message handlers may have switched
    // the object off.
    if (ActiveInHierarchy(*this))
    {
        // Prewarming ends in Simulate, which leaves the system paused and off the manager's list,
        // so the playing state is set again here.
        state.playState = kPlayStatePlaying;
        state.stopEmitting = false;
        state.firstUpdate = true;
        ComputeEmitterMatrices();
    }
    // Simulate clears needRestart, so a system that was just prewarmed skips this; its bounds are
    // not recomputed a second time.
    if (state.needRestart && state.supportsProcedural && !state.proceduralDisabled)
        ComputeBounds();
    // A culled system stays off the update list. Its renderer is kept active, and the missed time
    // is counted from now.
    if (state.culled)
    {
        if (ParticleSystemRenderer* renderer = FindRenderer())
            renderer->SetRenderingActive(true, this);
        state.cullTime = Now();
    }
    else
        Manager().Add(*this);
}

// Ends emission. With keepParticles the living particles finish their lives and EndOfStoppedSystem
// closes the system later; without it they vanish at once.
void ParticleSystem::Stop(bool keepParticles)
{
    SyncJobs();
    m_State->needRestart = true;
    m_State->stopEmitting = true;
    m_State->stopTime = Now();
    // With nothing alive and no emission batches pending there is nothing to wait for, so the
    // system settles at once. Settling also clears the stop time to 0, so the time stamp lasts
    // only while particles are kept.
    if (!keepParticles || (GetParticleCount() == 0 && m_State->emissionBatches.empty()))
        Settle();
}

void ParticleSystem::Clear()
{
    SyncJobs();
    Settle();
}

// Empties the system and brings its derived state up to date. A system that is still emitting
// keeps its play state, so Clear on a playing system removes the particles without stopping it.
void ParticleSystem::Settle()
{
    ClearParticles();
    if (m_State->stopEmitting)
        m_State->playState = kPlayStateStopped;
    m_State->supportsProcedural = ProceduralTest();
    ComputeBounds();
}

void ParticleSystem::ClearParticles()
{
    SyncJobs();
    m_Particles->Clear();
    // Batches describe particles not yet in the arrays, so they have to go with them; otherwise a
    // cleared system would still count as having something to show.
    m_State->emissionBatches.clear();
    m_State->ringBufferIndex = 0;
    m_State->cullTime = 0.0;
    m_State->stopTime = 0.0;
}

// A light start for the emit methods: unlike Play it leaves the cycle time alone, applies no start
// delay and never prewarms.
void ParticleSystem::StartIfNotPlaying()
{
    if (!ActiveInHierarchy(*this) || m_State->playState == kPlayStatePlaying)
        return;
    m_State->playState = kPlayStatePlaying;
    m_State->stopEmitting = false;
    m_State->firstUpdate = true;
    if (!m_State->drivenByParent && m_State->needRestart)
        RestartRandom();
    Manager().Add(*this);
}

// Tells from the clock alone whether the system could still show something, which is needed while
// it is culled and not stepping.
bool ParticleSystem::IsAliveAt(double time) const
{
    const ParticleSystemReadOnlyState& s = *m_MainSettings;
    const float lifetime = m_Modules->initial.startLifetime.scalar;
    // The cycle time is carried on from the moment of culling. With a length of 5, a lifetime of 2
    // and culling at time 10 with 1 second played, time 16.5 gives 7.5, which is over 7, so a
    // system that does not loop is finished.
    if (!s.looping && time - m_State->cullTime + m_State->timeInCycle > double(s.lengthInSec + lifetime))
        return false;
    // The last particle can be born at the stop time at the latest, so one lifetime after it
    // nothing is left.
    if (m_State->stopEmitting && time - m_State->stopTime > double(lifetime))
        return false;
    return true;
}

// While culled the play state is not updated, so it is trusted only if the clock says the system
// is not yet over.
bool ParticleSystem::IsAliveAndPlaying() const
{
    if (m_State->culled && !IsAliveAt(Now()))
        return false;
    return m_State->playState == kPlayStatePlaying;
}

void ParticleSystem::SetStartDelay(float value)
{
    SyncJobs();
    m_MainSettings->startDelay.scalar = value;
    m_MainSettings->startDelay.Rebuild();
}

void ParticleSystem::SetSimulationSpeed(float value)
{
    SyncJobs();
    m_MainSettings->simulationSpeed = std::clamp(value, 0.0f, 100.0f);
}

void ParticleSystem::SetLooping(bool value)
{
    SyncJobs();
    m_MainSettings->looping = value;
}

Vector2f ParticleSystem::GetTextureSheetTiles() const
{
    const UVModule& uv = m_Modules->uv;
    return uv.enabled ? Vector2f(float(uv.tilesX), float(uv.tilesY)) : Vector2f(1.0f, 1.0f);
}

void ParticleSystem::SetPlayOnAwakeRecursive(bool value)
{
    m_MainSettings->playOnAwake = value;
    if (GetGameObjectPtr() == nullptr)
        return;
    Transform* transform = GetGameObject().QueryTransform();
    if (transform == nullptr)
        return;
    // The walk goes on only through children that have a particle system themselves. A child
    // without one ends its branch, and systems below it keep their setting.
    for (Transform* child : transform->GetChildren())
        if (ParticleSystem* system = child->GetGameObject().QueryComponent<ParticleSystem>())
            system->SetPlayOnAwakeRecursive(value);
}

// Switches on the optional per-particle arrays that the settings need. It has to run before
// particles are added, so that the new ones get entries in these arrays. Only the two 3D channels
// are switched off again here; the others stay on once used.
void ParticleSystem::ChannelUpdate()
{
    ParticleSystemParticles& ps = *m_Particles;
    const InitialModule& initial = m_Modules->initial;
    // want3DSize comes from particles emitted by hand with separate axes, which need the channel
    // even when the module uses one size.
    if (initial.size3D || m_State->want3DSize)
        ps.SwitchOnChannel(kParticleChannel3DSize);
    else
        ps.SetChannelFlag(kParticleChannel3DSize, false);
    if (initial.rotation3D || m_State->want3DRotation)
        ps.SwitchOnChannel(kParticleChannel3DRotation);
    else
        ps.SetChannelFlag(kParticleChannel3DRotation, false);
    // The size module writes current sizes; once on, the channel stays and the
    // size pass keeps it equal to the start sizes when the module is turned off.
    if (m_Modules->size.enabled || m_Modules->sizeBySpeed.enabled)
        ps.SwitchOnChannel(kParticleChannelSize);
    // Noise that resizes reads this step's noise from its stream; the renderer's
    // noise streams show the noise summed over the particle's life or this step's.
    if (m_Modules->noise.enabled)
    {
        const ParticleSystemRenderer* renderer = FindRenderer();
        const ParticleRenderSettings* drawn = renderer != nullptr ? &renderer->GetRenderSettings() : nullptr;
        if (m_Modules->noise.sizeAmount.scalar != 0.0f)
            ps.SwitchOnChannel(kParticleChannelSize);
        if (m_Modules->noise.sizeAmount.scalar != 0.0f || (drawn != nullptr && drawn->usesNoiseImpulseStream))
            ps.SwitchOnChannel(kParticleChannelNoiseB);
        if (drawn != nullptr && drawn->usesNoiseSumStream)
            ps.SwitchOnChannel(kParticleChannelNoiseA);
    }
    if (m_Modules->rotation.enabled || m_Modules->rotationBySpeed.enabled)
        ps.SwitchOnChannel(kParticleChannelRotationalSpeed);
    if (m_Modules->trail.InParticleMode())
        ps.SwitchOnChannel(kParticleChannelTrails);
    // Split ribbons group the particles by the parent particle they came from.
    if (m_Modules->trail.enabled && m_Modules->trail.mode == TrailModule::kModeRibbon && m_Modules->trail.splitSubEmitterRibbons)
        ps.SwitchOnChannel(kParticleChannelTrailWord);
    // The velocity module's speed modifiers, 1 for every new particle.
    if (m_Modules->velocity.NeedsSpeedModifiers())
        ps.SwitchOnChannel(kParticleChannelSpeedModifier);
    // The emitter's velocity at each particle's birth, for the inherited part that follows a curve.
    if (m_Modules->inheritVelocity.NeedsBirthVelocities())
        ps.SwitchOnChannel(kParticleChannelInitialVelocity);
    // The custom data streams in use get their arrays.
    if (m_Modules->customData.enabled)
        for (int k = 0; k < 2; ++k)
            if (m_Modules->customData.mode[k] != 0)
                ps.SwitchOnChannel(k == 0 ? kParticleChannelCustomData1 : kParticleChannelCustomData2);
    if (m_Modules->lights.enabled)
        ps.SwitchOnChannel(kParticleChannelLightBits);
    if (m_Modules->sub.enabled)
    {
        // Each sub-emitter that is triggered by birth needs its own accumulator per particle. With
        // two birth entries and one of another type, births is 2.
        int births = 0;
        for (const SubEmitterData& entry : m_Modules->sub.subEmitters)
            births += entry.type == kSubEmitterBirth;
        ps.SetEmitAccumulatorCount(births);
    }
}

void ParticleSystem::SetTransformInterests(bool on)
{
    m_TransformInterest = on;
}

// Resolves the automatic mode; the other modes are returned as they are.
int ParticleSystem::GetEffectiveCullingMode() const
{
    const int mode = m_MainSettings->cullingMode;
    if (mode != kCullingAutomatic)
        return mode;
    // Pausing is safe only when the bounds come from the settings, not the particles.
    if (m_MainSettings->looping && m_State->supportsProcedural && !m_State->proceduralDisabled)
        return kCullingPause;
    return kCullingAlwaysSimulate;
}

ParticleSystemRenderer* ParticleSystem::FindRenderer() const
{
    const GameObject* go = GetGameObjectPtr();
    return go != nullptr ? go->QueryComponent<ParticleSystemRenderer>() : nullptr;
}

// Culls the system if its mode permits: the time is noted and the system leaves the update list.
// The caller decides that it is out of view; here only the conditions that forbid culling are
// tested.
void ParticleSystem::CullCheck()
{
    const ParticleSystemRenderer* renderer = FindRenderer();
    if (renderer == nullptr || !renderer->IsInScene() || m_State->culled ||
        GetEffectiveCullingMode() == kCullingAlwaysSimulate || !IsPlayModeActiveThisFrame())
        return;
    SyncJobs();
    m_State->culled = true;
    m_State->cullTime = Now();
    if (ParticleSystemManager* manager = GetParticleSystemManagerPtr())
        manager->Remove(*this);
}

// Brings a culled system back. Depending on the mode it resumes where it was or first simulates
// the missed time, and if it would have ended meanwhile it is cleared instead.
void ParticleSystem::Uncull()
{
    ParticleSystemState& state = *m_State;
    if (!state.culled)
        return;
    SyncJobs();
    state.culled = false;
    if (state.playState != kPlayStatePlaying)
        return;
    const double now = Now();
    if (!IsAliveAt(now))
    {
        // Everything it would have shown is over: stopped and settled.
        state.needRestart = true;
        state.stopEmitting = true;
        state.stopTime = now;
        Clear();
        return;
    }
    // Saved now, because Play switches emission back on and the catch-up below changes the flag,
    // yet a system stopped while culled must remain stopped.
    const bool stopEmitting = state.stopEmitting;
    const double stopTime = state.stopTime;
    if (GetEffectiveCullingMode() == kCullingPauseAndCatchup)
    {
        const ParticleSystemReadOnlyState& s = *m_MainSettings;
        // For a looping system whole cycles are dropped from the missed time: with a length of 5,
        // 12 seconds away cost only 2 seconds of simulation.
        auto inCycle = [&s](double t) { return s.looping && s.lengthInSec > 0.0f ? std::fmod(t, double(s.lengthInSec)) : t; };
        const double missed = now - state.cullTime;
        // A stop time later than the cull time means Stop was called while culled. Culled at 10,
        // stopped at 12 and seen again at 15, the system emits for 2 seconds and then ages for 3.
        if (state.cullTime < state.stopTime)
        {
            // Emission stopped while culled: emit up to the stop, then only age.
            const double emitting = state.stopTime - state.cullTime;
            state.stopEmitting = false;
            Simulate(kSimulateFixedStep, float(inCycle(emitting)));
            state.stopEmitting = true;
            Simulate(kSimulateFixedStep, float(inCycle(missed - emitting)));
        }
        else if (missed > 0.0)
            Simulate(kSimulateFixedStep, float(inCycle(missed)));
    }
    // Simulate leaves the system paused, and Play sets it going again. The restart flag is held at
    // false meanwhile, or Play would begin a new cycle and throw away the time just caught up.
    const bool needRestart = state.needRestart;
    state.needRestart = false;
    Play(true);
    state.needRestart = needRestart;
    state.stopEmitting = stopEmitting;
    state.stopTime = stopTime;
}

// Says which transform governs the system and optionally returns it. A renderer shape wins over a
// custom space. For the system's own transform the output is left untouched, so the caller must
// initialise the pointer.
ParticleSystem::TransformSource ParticleSystem::FindTransformSource(Transform** transform) const
{
    const ShapeModule& shape = m_Modules->shape;
    const ShapeType type = ShapeType(shape.type);
    if (shape.enabled &&
        (type == ShapeType::MeshRenderer || type == ShapeType::SkinnedMeshRenderer || type == ShapeType::SpriteRenderer))
    {
        // The output is cleared first: if the shape names no renderer, the caller gets the
        // renderer kind together with a null transform.
        if (transform != nullptr)
        {
            *transform = nullptr;
            if (type == ShapeType::SkinnedMeshRenderer)
            {
                if (const SkinnedMeshRenderer* skinned = shape.m_SkinnedMeshRenderer.Get())
                    *transform = skinned->GetRootBoneOrTransform();
            }
            else if (const Renderer* renderer = type == ShapeType::MeshRenderer
                         ? static_cast<const Renderer*>(shape.m_MeshRenderer.Get())
                         : static_cast<const Renderer*>(shape.m_SpriteRenderer.Get()))
                *transform = renderer->GetTransformForRendering();
        }
        return kTransformSourceRenderer;
    }
    if (m_MainSettings->moveWithTransform == kSimulationSpaceCustom)
    {
        if (transform != nullptr)
            *transform = m_MainSettings->moveWithCustomTransform.Get();
        return kTransformSourceCustomSpace;
    }
    return kTransformSourceOwn;
}

// Rebuilds the matrices that lead between emitter, simulation space and world, and the scales that
// go with them. Update data for spawning or stepping is created after this call, so it sees the
// current transform.
void ParticleSystem::ComputeEmitterMatrices()
{
    ParticleSystemState& state = *m_State;
    const ParticleSystemReadOnlyState& s = *m_MainSettings;
    Transform* source = GetGameObjectPtr() != nullptr ? GetGameObject().QueryTransform() : nullptr;
    // A renderer shape emits from the renderer wherever it is, at its full world scale.
    Transform* target = nullptr;
    // If the shape's renderer is missing, the system falls back to its own transform.
    const bool fromRenderer = FindTransformSource(&target) == kTransformSourceRenderer && target != nullptr;
    if (fromRenderer)
        source = target;
    // Without a transform the matrices of the last call stay in force.
    if (source == nullptr)
        return;
    const Quaternionf rotation = source->GetRotation();
    const Vector3f position = source->GetPosition();
    switch (fromRenderer ? int32_t(kScalingModeHierarchy) : s.scalingMode)
    {
    // In hierarchy mode the full matrix carries all parent scales, so hierarchyScale is 1 and
    // nothing is scaled twice.
    case kScalingModeHierarchy:
        state.simulationToWorld = source->GetLocalToWorldMatrix();
        state.emitterScale = source->GetLossyScale();
        state.hierarchyScale = Vector3f(1, 1, 1);
        break;
    case kScalingModeLocal:
        state.simulationToWorld.SetTRS(position, rotation, source->GetLocalScale());
        state.emitterScale = source->GetLocalScale();
        state.hierarchyScale = Vector3f(1, 1, 1);
        break;
    default:
        // Here the matrix has no scale at all. The world scale is handed on in hierarchyScale,
        // which the shape's bounds use, so the shape grows but sizes and speeds do not.
        state.simulationToWorld.SetTRS(position, rotation, Vector3f(1, 1, 1));
        state.emitterScale = Vector3f(1, 1, 1);
        state.hierarchyScale = source->GetLossyScale();
        break;
    }
    const float qq = rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z + rotation.w * rotation.w;
    // A quaternion of nearly zero length cannot be normalised, so it is replaced by the identity.
    state.emitterRotation = qq > kTinySquaredLength ? Normalize(rotation) : Quaternionf::identity();
    state.emitterToSimulation = state.simulationToWorld;
    if (s.moveWithTransform == kSimulationSpaceCustom)
        if (Transform* custom = s.moveWithCustomTransform.Get())
        {
            // The emitter's matrix is copied before the custom transform's matrix replaces it.
            // With the emitter at x = 5 and an unrotated, unscaled custom space at x = 2, the
            // emitter lies at x = 3 in simulation space.
            const Matrix4x4f emitter = state.simulationToWorld;
            state.simulationToWorld = custom->GetLocalToWorldMatrix();
            Matrix4x4f inverse;
            state.simulationToWorld.InvertAffine(inverse);
            state.emitterToSimulation = inverse * emitter;
        }
    // This matrix holds the rotation relative to the parent, while emitterRotation above is the
    // world rotation.
    QuaternionToMatrix(Normalize(source->GetLocalRotation()), state.emitterRotation3x3);
    // Inverted last, so that it matches the custom space when one is used.
    state.simulationToWorld.InvertAffine(state.worldToSimulation);
    // Read here on the main thread: the bounds are computed in the update job.
    state.lightBoundsScale = 1.0f;
    if (m_Modules->lights.enabled)
        if (const Light* light = m_Modules->lights.light.Get())
            state.lightBoundsScale =
                std::max(light->GetLightData().GetAreaOrRange() * m_Modules->lights.rangeCurve.ValueRange().y, 1.0f);
}

// Tells whether the particles can be computed straight from the settings and their age instead of
// step by step. Callers store the answer in supportsProcedural; proceduralDisabled can veto it
// separately.
bool ParticleSystem::ProceduralTest() const
{
    const ParticleSystemReadOnlyState& s = *m_MainSettings;
    const ParticleSystemModules& m = *m_Modules;
    // Outside local space, or with emission by distance, the result depends on the path the
    // emitter has taken, which the settings do not hold.
    if (s.moveWithTransform != kSimulationSpaceLocal || s.stopAction != kStopActionNone ||
        m.emission.data.rateOverDistance.scalar != 0.0f)
        return false;
    if (m.externalForces.enabled || m.clampVelocity.enabled || m.rotationBySpeed.enabled || m.collision.enabled ||
        m.trigger.enabled || m.sub.enabled || m.noise.enabled)
        return false;
    if (m.trail.enabled && m.trail.mode == TrailModule::kModeParticles)
        return false;
    if (m.initial.enabled &&
        (m.initial.gravityModifier.GetMode() != kMinMaxCurveConstant || std::isinf(m.initial.startLifetime.scalar)))
        return false;
    if (m.shape.enabled)
    {
        const ShapeType type = ShapeType(m.shape.type);
        // Along an arc or a line only the random mode qualifies; the other spread modes keep the
        // system stepping.
        if ((type == ShapeType::Cone || type == ShapeType::ConeVolume || type == ShapeType::Circle || type == ShapeType::Donut) &&
            m.shape.arc.mode != kShapeModeRandom)
            return false;
        if (type == ShapeType::Line && m.shape.radius.mode != kShapeModeRandom)
            return false;
    }
    // Modules whose curves have no closed form keep the particles stepping one by one.
    if ((m.rotation.enabled && !m.rotation.IsIntegrable()) || (m.force.enabled && !m.force.IsIntegrable()) ||
        (m.velocity.enabled && !m.velocity.IsIntegrable()))
        return false;
    return true;
}

// Starts from the stored colour and applies colour over life, then colour by speed, in that order.
// An index past the end gives transparent black.
ColorRGBA32 ParticleSystem::GetParticleCurrentColor(size_t index) const
{
    const ParticleSystemParticles& ps = *m_Particles;
    if (index >= ps.GetParticleCount())
        return ColorRGBA32(0, 0, 0, 0);
    ParticleRecord record;
    ps.ReadParticles(&record, 1, index);
    ColorRGBA32 color(ps.color[index]);
    if (m_Modules->color.enabled)
        m_Modules->color.EvaluateForParticle(record, color);
    if (m_Modules->colorBySpeed.enabled)
        m_Modules->colorBySpeed.EvaluateSingle(record, color);
    return color;
}

Vector3f ParticleSystem::GetParticleCurrentSize(size_t index) const
{
    const ParticleSystemParticles& ps = *m_Particles;
    if (index >= ps.GetParticleCount())
        return Vector3f(0, 0, 0);
    ParticleRecord record;
    ps.ReadParticles(&record, 1, index);
    const bool size3D = ps.Has(kParticleChannel3DSize);
    float sizes[3] = {record.startSize.x, record.startSize.y, record.startSize.z};
    if (m_Modules->size.enabled)
        m_Modules->size.EvaluateParticleSize(record, size3D, sizes);
    if (m_Modules->sizeBySpeed.enabled)
        m_Modules->sizeBySpeed.EvaluateParticleSize(record, size3D, sizes);
    // Without the 3D channel only the first size is meaningful, and it is used for all three axes.
    return size3D ? Vector3f(sizes[0], sizes[1], sizes[2]) : Vector3f(sizes[0], sizes[0], sizes[0]);
}

// Gives a high estimate of how many particles can live at once, which Play uses to reserve memory.
// It joins the steady rates with the largest group of bursts that can overlap.
int64_t ParticleSystem::MaxParticleEstimate() const
{
    const ParticleSystemModules& m = *m_Modules;
    const Vector2f L = m.initial.startLifetime.ValueRange();
    const Vector2f RT = m.emission.data.rateOverTime.ValueRange();
    const Vector2f RD = m.emission.data.rateOverDistance.ValueRange();
    // The longest lifetime times the highest rates: 2 seconds at 10 per second give 20. The rate
    // over distance is added as if the emitter moved one unit per second.
    const double continuous = std::ceil(double(L.y) * (double(RT.y) + double(RD.y)));
    int64_t burst = 0;
    const ParticleSystemEmissionData& e = m.emission.data;
    const int bursts = std::clamp(e.burstCount, 0, int(kMaxEmissionBursts));
    for (int i = 0; i < bursts; ++i)
    {
        int64_t sum = 0;
        // Counts the bursts that fall within one lifetime of burst i. With a lifetime of 2 and
        // bursts of 30 at times 0, 1.5 and 3, the sums are 60, 60 and 30, so 60 is kept.
        for (int j = i; j < bursts; ++j)
            if (e.bursts[j].time <= e.bursts[i].time + L.y)
                sum += int64_t(std::max(e.bursts[j].countCurve.scalar, 0.0f));
        burst = std::max(burst, sum);
    }
    // An endless lifetime makes the product infinite; the clamp brings it to a value that an
    // int64_t can hold.
    const double total = std::clamp(continuous, 0.0, 1e12) + double(burst);
    return int64_t(total);
}

// Computes the box in simulation space, either from the particles and trails as they are or, in
// procedural mode, from the settings for the whole life of the system. Both ways then widen it by
// the largest particle size.
void ParticleSystem::ComputeBounds()
{
    ParticleSystemParticles& ps = *m_Particles;
    ParticleSystemState& state = *m_State;
    const ParticleSystemModules& m = *m_Modules;
    const size_t count = ps.GetParticleCount();
    Vector3f lo(INFINITY, INFINITY, INFINITY), hi(-INFINITY, -INFINITY, -INFINITY);
    // Copies of the last particle pad the last group for whole-group passes.
    if (count > 0)
    {
        // With 5 particles the entries 5, 6 and 7 get the value of entry 4. They lie beyond size()
        // but within the capacity. Arrays of another size, such as those of a channel that is off,
        // are left alone.
        auto pad = [count](ParticleFloatArray& a) {
            if (a.size() == count)
                for (size_t i = count; i < ParticleSystemParticles::RoundUp4(count) && i < a.capacity(); ++i)
                    a.data()[i] = a[count - 1];
        };
        for (int a = 0; a < 3; ++a)
        {
            pad(ps.position[a]);
            pad(ps.velocity[a]);
            pad(ps.animatedVelocity[a]);
            pad(ps.startSize[a]);
            pad(ps.size[a]);
            pad(ps.rotation[a]);
        }
        pad(ps.agePercent);
    }
    const bool procedural = state.supportsProcedural && !state.proceduralDisabled;
    if (!procedural)
    {
        // With no particles the inverted starting box would stay infinite, so a tiny box is stored
        // at the emitter in world space, or at the origin of the other spaces, without widening it
        // by a size.
        if (count == 0)
        {
            const Vector3f c = m_MainSettings->moveWithTransform == kSimulationSpaceWorld
                ? state.simulationToWorld.GetPosition() : Vector3f(0, 0, 0);
            state.boundsMin = Vector3f(c.x - 0.00001f, c.y - 0.00001f, c.z - 0.00001f);
            state.boundsMax = Vector3f(c.x + 0.00001f, c.y + 0.00001f, c.z + 0.00001f);
            return;
        }
        for (size_t i = 0; i < count; ++i)
            for (int a = 0; a < 3; ++a)
            {
                lo[a] = std::min(lo[a], ps.position[a][i]);
                hi[a] = std::max(hi[a], ps.position[a][i]);
            }
        // Trails left behind reach past the particles.
        const ParticleTrails& trails = ps.trails;
        if (m.trail.InParticleMode() && ps.Has(kParticleChannelTrails) && trails.GetBuffer() != nullptr)
        {
            // Trail points kept in world space must be brought into the local space of the box
            // before they are compared.
            const bool toSimulation = m.trail.worldSpace && m_MainSettings->moveWithTransform == kSimulationSpaceLocal;
            // The trail buffer can cover fewer particles than are alive, so the smallest of the
            // three counts limits the index.
            const size_t tracked = std::min({count, trails.GetTrackedParticles(), trails.GetParticleCapacity()});
            for (size_t i = 0; i < tracked; ++i)
                for (int64_t k = 0; k < trails.GetCount(i); ++k)
                {
                    const ParticleTrailPoint& point = trails.Point(i, k);
                    Vector3f p(point.x, point.y, point.z);
                    if (toSimulation)
                        p = state.worldToSimulation.MultiplyPoint3(p);
                    for (int a = 0; a < 3; ++a)
                    {
                        lo[a] = std::min(lo[a], p[a]);
                        hi[a] = std::max(hi[a], p[a]);
                    }
                }
        }
    }
    else
    {
        const Vector2f L = m.initial.startLifetime.ValueRange();
        const Vector2f S = m.initial.startSpeed.ValueRange();
        // Particles leave along z, so the longest life times the speed gives the reach. A life of
        // 5 with speeds from -1 to 3 gives z from -5 to 15, and 0 is always included for the birth
        // point.
        const float a = L.y * S.x, b = L.y * S.y;
        lo = Vector3f(0, 0, std::min({0.0f, a, b}));
        hi = Vector3f(0, 0, std::max({0.0f, a, b}));
        if (m.shape.enabled)
        {
            Vector2f travel(a, b);
            Vector3f shapeLo, shapeHi;
            m.shape.CalculateBounds(shapeLo, shapeHi, state.hierarchyScale, travel);
            for (int axis = 0; axis < 3; ++axis)
            {
                lo[axis] = std::min(lo[axis], shapeLo[axis]);
                hi[axis] = std::max(hi[axis], shapeHi[axis]);
            }
        }
        if (m.velocity.enabled)
        {
            float box[6];
            m.velocity.GetDisplacementBounds(box, state.worldToSimulation, L.y);
            for (int axis = 0; axis < 3; ++axis)
            {
                lo[axis] += box[axis];
                hi[axis] += box[3 + axis];
            }
        }
        if (m.force.enabled)
        {
            float box[6];
            m.force.GetBoundsExtents(box, ModuleSpaceMatrix(false, m.force.inWorldSpace, state), L.y);
            for (int axis = 0; axis < 3; ++axis)
            {
                lo[axis] += box[axis];
                hi[axis] += box[3 + axis];
            }
        }
        const Vector3f g0 = m.initial.GetGravity();
        // Half the acceleration times the square of the longest life. With a life of 2 and a
        // modifier of 1, k is 2, and a gravity of -9.81 adds -19.62.
        const float k = 0.5f * L.y * L.y * m.initial.gravityModifier.scalar;
        Vector3f g(g0.x * k, g0.y * k, g0.z * k);
        if (m_MainSettings->moveWithTransform != kSimulationSpaceWorld)
            g = state.worldToSimulation.MultiplyVector3(g);
        for (int axis = 0; axis < 3; ++axis)
        {
            // Gravity stretches the box only towards the side it pulls to, because young particles
            // are still near their start.
            hi[axis] += std::max(g[axis], 0.0f);
            lo[axis] += std::min(g[axis], 0.0f);
        }
    }
    // The largest particle on any axis, through every setting that scales it.
    float t = 0.0f;
    const int axes = m.initial.size3D ? 3 : 1;
    const MinMaxCurve* start[3] = {&m.initial.startSize, &m.initial.startSizeY, &m.initial.startSizeZ};
    for (int axis = 0; axis < axes; ++axis)
    {
        // The highest start size is multiplied by the highest factor of each size module: a size
        // of 2 with a curve that peaks at 1.5 gives 3, which becomes a margin of 2.13 below.
        float v = start[axis]->ValueRange().y;
        if (m.size.enabled)
            v *= (axis == 0 || !m.size.separateAxes ? m.size.curve : axis == 1 ? m.size.y : m.size.z).ValueRange().y;
        if (m.sizeBySpeed.enabled)
            v *= (axis == 0 || !m.sizeBySpeed.separateAxes ? m.sizeBySpeed.curve
                : axis == 1 ? m.sizeBySpeed.y : m.sizeBySpeed.z).ValueRange().y;
        t = std::max(t, v);
    }
    // Particles emitted by hand can be larger than the settings allow, and their largest size is
    // remembered here.
    t = std::max(t, state.maxParticleSize);
    if (m.lights.enabled)
        t *= state.lightBoundsScale;
    // Half the diagonal of a particle's square, however it is turned.
    t *= 0.71f;
    // In world space the box is not transformed afterwards, so the emitter's scale has to be
    // applied to the margin here. In the other spaces the matrix in GetWorldBounds brings the
    // scale in.
    if (m_MainSettings->moveWithTransform == kSimulationSpaceWorld)
        t *= std::max({state.emitterScale.x, state.emitterScale.y, state.emitterScale.z});
    state.boundsMin = Vector3f(lo.x - t, lo.y - t, lo.z - t);
    state.boundsMax = Vector3f(hi.x + t, hi.y + t, hi.z + t);
}

// Turns the stored box into a world box by transforming its corners and enclosing them again, so
// the result is aligned to the axes and can be larger than the rotated original.
void ParticleSystem::GetWorldBounds(Vector3f& center, Vector3f& extent) const
{
    const Vector3f& lo = m_State->boundsMin;
    const Vector3f& hi = m_State->boundsMax;
    Vector3f mn(INFINITY, INFINITY, INFINITY), mx(-INFINITY, -INFINITY, -INFINITY);
    const bool world = m_MainSettings->moveWithTransform == kSimulationSpaceWorld;
    for (int corner = 0; corner < 8; ++corner)
    {
        // Each bit of the corner number picks a side: 5 is binary 101, so it takes the high x, the
        // low y and the high z.
        Vector3f p(corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z);
        if (!world)
            p = m_State->simulationToWorld.MultiplyPoint3(p);
        for (int a = 0; a < 3; ++a)
        {
            mn[a] = std::min(mn[a], p[a]);
            mx[a] = std::max(mx[a], p[a]);
        }
    }
    center = Vector3f((mn.x + mx.x) * 0.5f, (mn.y + mx.y) * 0.5f, (mn.z + mx.z) * 0.5f);
    extent = Vector3f((mx.x - mn.x) * 0.5f, (mx.y - mn.y) * 0.5f, (mx.z - mn.z) * 0.5f);
}

// Waits until no job uses the particles, then completes the step on the main thread. PostUpdate
// can call message handlers, so a caller should not rely on state it read before this call.
void ParticleSystem::SyncJobs(bool syncAll)
{
    // The renderers' geometry jobs read the particles: a change waits for them.
    CompleteParticleGeometryJobs();
    if (m_JobInFlight)
    {
        // Cleared before the wait and PostUpdate: handlers and CullCheck call SyncJobs again, and
        // with the flag still set they would enter PostUpdate a second time.
        m_JobInFlight = false;
        CompleteJobFence(m_JobFence);
        if (m_LastFrameTime != 0.0f)
            PostUpdate();
    }
    if (syncAll)
        SyncAllParticleSystems();
}

void ParticleSystem::PostUpdate()
{
    // The ID is taken before the messages go out, since it could not be read from an object that a
    // handler has destroyed.
    const int32_t self = GetInstanceID();
    SendCollisionAndTriggerMessages(*this);
    // A handler may have destroyed the system.
    if (Object::IDToPointer(self) != this)
        return;
    if (ParticleSystemRenderer* renderer = FindRenderer())
    {
        if (!m_State->culled && (!renderer->IsVisibleInScene() || !renderer->IsInScene()))
            CullCheck();
        renderer->SetRenderingActive(true, this);
    }
    // A system that is stopped, or culled and past its end, no longer needs to hear about
    // transform changes.
    if (m_State->playState == kPlayStateStopped || (m_State->culled && !IsAliveAt(Now())))
        SetTransformInterests(false);
    m_State->previousEmitterPosition = m_State->emitterToSimulation.GetPosition();
}

// Returns true as long as the system has to go on, and false once it has ended. Ending needs all
// three: no particles, emission stopped and no batches waiting.
bool ParticleSystem::EndOfStoppedSystem()
{
    if (GetParticleCount() > 0 || !m_State->stopEmitting || !m_State->emissionBatches.empty())
        return true;
    m_State->playState = kPlayStateStopped;
    m_Modules->lights.RecycleLights();
    if (ParticleSystemManager* manager = GetParticleSystemManagerPtr())
        manager->Remove(*this);
    if (ParticleSystemRenderer* renderer = FindRenderer())
        renderer->SetRenderingActive(false, this);
    // The stop action runs last, when the system is already marked stopped and off the list,
    // because it can deactivate the object or run a handler. Systems driven by a parent leave the
    // action to it.
    if (m_MainSettings->stopAction != kStopActionNone && !m_State->drivenByParent && IsPlayModeActiveThisFrame())
        RunStopAction();
    return false;
}

void ParticleSystem::RunStopAction()
{
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr)
        return;
    switch (m_MainSettings->stopAction)
    {
    case kStopActionDisable:
        go->SetActive(false);
        break;
    case kStopActionDestroy:
        // The destruction is queued, so the object still exists while the current update returns.
        QueueDelayedDestroy(go, -100.0f);
        break;
    case kStopActionCallback:
    {
        MessageData none;
        go->SendMessageAny(kParticleSystemStoppedMessage, none);
        break;
    }
    default:
        ErrorString("Unexpected ParticleSystemStopAction");
        break;
    }
}

void ParticleSystem::SimulateOnMainThread(uint32_t updateFlags, float seconds)
{
    // When the system is not playing, the step runs with a time of 0, so nothing ages, but
    // matrices, bounds and messages are still brought up to date.
    const float dt = m_State->playState == kPlayStatePlaying ? seconds : 0.0f;
    ComputeEmitterMatrices();
    ParticleSystemUpdateData* data = CreateUpdateJobData(*this, dt, updateFlags, true);
    m_RaycastBudget = 0;
    UpdateParticleSystem(*data);
    DestroyUpdateJobData(data);
    PostUpdate();
}

// Splits a long jump into a part that is skipped by moving the cycle time and a part that is
// really simulated, long enough to refill the system with living particles. Returns false if the
// system would be over or the numbers are too large, and Simulate then clears it.
bool ParticleSystem::FastForward(float& simulateTime, float requested)
{
    TimeManager* time = GetTimeManagerPtr();
    const float step = time != nullptr ? time->GetFixedDeltaTime() : 0.02f;
    const ParticleSystemReadOnlyState& s = *m_MainSettings;
    const float L = m_Modules->initial.startLifetime.ValueRange().y;
    const float D = s.lengthInSec;
    // A system that does not loop has lost its last particle by then, so there is nothing to
    // simulate.
    if (!s.looping && L + D < requested)
        return false;
    const float S = m_Modules->sub.enabled ? MaxSubEmitterLifetime(*this, L, 0) : 0.0f;
    const float M = std::max(S, L);
    // With a step of 0.25, a lifetime of 3, a cycle of 5 and a request of 10.1, r is 0.1. So 3.1
    // seconds are simulated and 7 skipped, and the cycle starts at 2.
    const float r = std::fmod(requested, step);
    simulateTime = r + M;
    float skipped = requested - M - r;
    if (!s.prewarm)
    {
        // Without prewarm nothing can be simulated from before the start: a request of 1 with a
        // lifetime of 3 simulates 1 second and skips none.
        simulateTime = std::min(simulateTime, requested);
        skipped = std::max(skipped, 0.0f);
    }
    // Converted to seconds before the speed setting: at speed 2, 3 seconds become 1.5. The lower
    // bound keeps a speed of 0 from dividing by zero.
    simulateTime = simulateTime / std::max(s.simulationSpeed, 0.001f);
    // Prewarming asks for time 0, so skipped is negative. With a lifetime of 3 and a cycle of 5 it
    // is -3, one cycle is added, and the run starts at 2 to arrive at the cycle's end after 3
    // seconds.
    const float o = skipped >= 0.0f ? skipped : skipped + D * float(int64_t(std::ceil(-skipped / D)));
    m_State->timeInCycle = std::fmod(o, D);
    const float u = std::fabs(skipped) + o;
    // For very large values a float no longer changes when one step is added, so the stepping
    // could not advance. Such a jump is refused.
    if (o < o + step && u != u + step && u <= u + step)
        return true;
    ErrorStringObject("Precision issue while prewarming particle system - 'Duration' or 'Start Lifetime' is likely a too large value.",
        this);
    return false;
}

// Advances the system at once on the main thread, either from where it is or after a restart. It
// ends paused and off the manager's list in both cases, so a caller that wants it running has to
// call Play afterwards.
void ParticleSystem::Simulate(uint32_t flags, float seconds)
{
    SyncJobs();
    ParticleSystemState& state = *m_State;
    if (!(flags & kSimulateRestart))
    {
        // Needed because SimulateOnMainThread uses a time of 0 for a system that is not playing.
        state.playState = kPlayStatePlaying;
        SimulateOnMainThread(flags & 5, seconds);
    }
    else
    {
        RestartRandom();
        state.needRestart = true;
        state.stopEmitting = true;
        state.stopTime = Now();
        // Clears the old particles, and since emission has just been ended it also marks the
        // system stopped before Play starts it afresh.
        Settle();
        Play(false);
        // In exact mode the fast-forward gets a time of 0, and the full requested time is
        // simulated in a second call below, with no part skipped.
        float time = (flags & kSimulateExact) ? 0.0f : seconds;
        // The start delay uses up the requested time first: asking for 2 seconds with a delay of
        // 0.5 simulates 1.5.
        if (!(flags & kSimulateExact) && state.timeInCycle == 0.0f)
            ConsumeStartDelay(state.startDelayLeft, time);
        float simulateTime = 0.0f;
        if (!FastForward(simulateTime, time))
        {
            state.needRestart = true;
            state.stopEmitting = true;
            state.stopTime = Now();
            Settle();
        }
        else
        {
            uint32_t updateFlags = flags & kSimulateFixedStep;
            if (state.supportsProcedural && !state.proceduralDisabled)
                updateFlags |= kUpdateProcedural;
            SimulateOnMainThread(updateFlags, simulateTime);
            if (flags & kSimulateExact)
                SimulateOnMainThread(flags & 5, seconds);
        }
    }
    state.playState = kPlayStatePaused;
    state.needRestart = false;
    if (ParticleSystemManager* manager = GetParticleSystemManagerPtr())
        manager->Remove(*this);
    if (m_Modules->sub.enabled)
    {
        // The simulation can have put particles into the sub-emitters, so their boxes are
        // recomputed too. The system itself is left out if its own list names it.
        ParticleSystem* children[32];
        const int n = m_Modules->sub.GetSubEmitters(children, 32);
        for (int i = 0; i < n; ++i)
            if (children[i] != this)
                children[i]->ComputeBounds();
    }
}

// Asks for time 0 after a restart; FastForward then supplies the warm-up length. Only looping
// systems have a steady state to start from.
void ParticleSystem::Prewarm()
{
    if (m_MainSettings->prewarm && m_MainSettings->looping)
        Simulate(kSimulateFixedStep | kSimulateRestart, 0.0f);
}

// The caller owns the result and has to release it with DestroyUpdateJobData.
ParticleSystemUpdateData* ParticleSystem::MakeEmitData()
{
    ComputeEmitterMatrices();
    return CreateUpdateJobData(*this, 0.0f, 0, true);
}

void ParticleSystem::Emit(int32_t count)
{
    SyncJobs();
    if (count <= 0 || !ActiveInHierarchy(*this))
        return;
    StartIfNotPlaying();
    // Particles added by hand cannot be derived from the settings, so from here on the bounds come
    // from the particles themselves.
    m_State->proceduralDisabled = true;
    ChannelUpdate();
    ParticleSystemUpdateData* data = MakeEmitData();
    Spawn(*data, size_t(count), 0, m_State->timeInCycle, 0.0f, 0.0f);
    DestroyUpdateJobData(data);
    ComputeBounds();
    Manager().Add(*this);
}

void ParticleSystem::EmitParticleExternal(const ParticleRecord& record)
{
    SyncJobs();
    if (!ActiveInHierarchy(*this))
        return;
    StartIfNotPlaying();
    m_State->proceduralDisabled = true;
    const size_t count = GetParticleCount();
    // Without a ring buffer a full system drops the particle, though it has been started by then.
    if (m_MainSettings->ringBufferMode == kRingBufferOff && count >= size_t(std::max(m_Modules->initial.maxNumParticles, 0)))
        return;
    // The 3D requests must be noted before ChannelUpdate, or the arrays for the other axes would
    // not exist when the record is written.
    if (record.flags & ParticleRecord::kFlag3DSize)
        m_State->want3DSize = true;
    if (record.flags & ParticleRecord::kFlag3DRotation)
        m_State->want3DRotation = true;
    ChannelUpdate();
    m_Particles->Resize(count + 1);
    m_Particles->WriteParticles(&record, 1, count);
    // The new particle did not pass through Spawn, so the choice of which particles carry a light
    // is made here for this one entry.
    if (m_Modules->lights.enabled)
        m_Modules->lights.SelectParticles(*m_Particles, count, 1);
    m_State->maxParticleSize = std::max({m_State->maxParticleSize, record.startSize.x, record.startSize.y, record.startSize.z});
    ComputeBounds();
    Manager().Add(*this);
}

void ParticleSystem::EmitParticlesExternal(const ParticleEmitParams& params, int32_t count)
{
    SyncJobs();
    if (count <= 0 || !ActiveInHierarchy(*this))
        return;
    StartIfNotPlaying();
    m_State->proceduralDisabled = true;
    if (params.startSizeSet && (params.particle.flags & ParticleRecord::kFlag3DSize))
        m_State->want3DSize = true;
    if (params.rotationSet && (params.particle.flags & ParticleRecord::kFlag3DRotation))
        m_State->want3DRotation = true;
    ChannelUpdate();
    // Spawn appends, so the entries from this index on are the new ones. The loop below runs to
    // the real count, which also fits if fewer were made than asked for.
    const size_t before = GetParticleCount();
    ParticleSystemUpdateData* data = MakeEmitData();
    Spawn(*data, size_t(count), 0, m_State->timeInCycle, 0.0f, 0.0f);
    DestroyUpdateJobData(data);
    // The values the caller set replace the ones the modules chose.
    ParticleSystemParticles& ps = *m_Particles;
    const ParticleRecord& r = params.particle;
    for (size_t p = before; p < ps.GetParticleCount(); ++p)
    {
        for (int a = 0; a < 3; ++a)
        {
            // With applyShapeToPosition the given position is an offset from the point the shape
            // chose; otherwise it replaces that point.
            if (params.positionSet)
                ps.position[a][p] = params.applyShapeToPosition ? ps.position[a][p] + r.position[a] : r.position[a];
            if (params.velocitySet)
                ps.velocity[a][p] = r.velocity[a];
        }
        if (params.startSizeSet)
        {
            ps.startSize[0][p] = r.startSize.x;
            if (ps.Has(kParticleChannel3DSize))
            {
                ps.startSize[1][p] = r.startSize.y;
                ps.startSize[2][p] = r.startSize.z;
            }
            m_State->maxParticleSize = std::max({m_State->maxParticleSize, r.startSize.x, r.startSize.y, r.startSize.z});
        }
        if (params.rotationSet)
        {
            // Without the 3D channel a particle turns only about z, so x and y are written only
            // when their arrays exist.
            ps.rotation[2][p] = r.rotation.z;
            if (ps.Has(kParticleChannel3DRotation))
            {
                ps.rotation[0][p] = r.rotation.x;
                ps.rotation[1][p] = r.rotation.y;
            }
        }
        if (params.startColorSet)
            ps.color[p] = r.startColor;
        if (params.randomSeedSet)
            ps.randomSeed[p] = r.randomSeed;
        // The lifetime is stored as its inverse, so 4 seconds become 0.25. A value of zero or less
        // is ignored and the module's lifetime stays.
        if (params.startLifetimeSet && r.startLifetime > 0.0f)
        {
            ps.invStartLifetime[p] = 1.0f / r.startLifetime;
            ps.agePercent[p] = 0.0f;
        }
    }
    ComputeBounds();
    Manager().Add(*this);
}
