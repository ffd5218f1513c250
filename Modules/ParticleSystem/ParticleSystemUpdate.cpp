/*
 * Advances a particle system by one frame: UpdateParticleSystem derives the emitter velocity,
 * emits by distance, then lets StepSimulation cut the pending time into steps that move the living
 * particles and emit by time. Spawning goes through AddNewParticles, InitialiseNewParticles and
 * FinishSpawn in that order, because the block is first built on a group-of-four boundary and then
 * packed down behind the older particles. In procedural mode steps queue batches instead, and
 * SpawnQueuedEmissions rebuilds the particles from them in closed form. Births, deaths, collisions
 * and triggers feed child systems through EmitFromParent, which uses the same spawn path on the
 * child's data. The pending time, cycle clock, emission accumulator and ring index in
 * ParticleSystemState carry over from one update to the next.
 */
#include "Modules/ParticleSystem/ParticleSystemUpdate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Modules/ParticleSystem/ParticleKernels.h"
#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemModulePasses.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Input/TimeManager.h"

using namespace particles;

namespace
{
// Just above 100, so that a capped age still counts as dead; a particle held at exactly 100
// survives the kill pass.
constexpr float kMaxAge = 100.00001f;
// The cap for the pausing ring buffer: a particle stops ageing just short of death and waits for
// its slot to be reused.
constexpr float kJustBelowHundred = 99.99999f;
// Added to the parent particle's seed for the emit probability, so the verdict stays the same for
// that particle at each call.
constexpr uint32_t kSubEmitterRandomOffset = 1520730008u;

// Collects raw array pointers for the kernels. A view has to be taken again after a Reserve or
// Resize, since either may move the arrays.
ParticleArraysView ViewOf(ParticleSystemParticles& ps)
{
    ParticleArraysView v;
    for (int a = 0; a < 3; ++a)
    {
        v.position[a] = ps.position[a].data();
        v.velocity[a] = ps.velocity[a].data();
        v.animatedVelocity[a] = ps.animatedVelocity[a].data();
    }
    v.agePercent = ps.agePercent.data();
    v.invStartLifetime = ps.invStartLifetime.data();
    // A null pointer tells the kernel that the particles have no speed modifier channel.
    v.speedModifier = ps.Has(kParticleChannelSpeedModifier) ? ps.speedModifier.data() : nullptr;
    return v;
}

bool InWorldSpace(const ParticleSystemReadOnlyState& s)
{
    return s.moveWithTransform == kSimulationSpaceWorld;
}

// A negative stored maximum becomes 0 before the cast, which would otherwise wrap it to a huge
// count.
uint32_t MaxParticles(const ParticleSystemUpdateData& data)
{
    return uint32_t(std::max(data.modules->initial.maxNumParticles, 0));
}

Matrix4x4f Identity()
{
    Matrix4x4f m;
    m.SetIdentity();
    return m;
}

// The start speed and the birth part of the inherited velocity of [from, to).
void ApplyStartSpeed(ParticleSystemUpdateData& data, size_t from, size_t to, const Vector3f& emitterVelocity,
    const float* emissionTimes, bool applySpeed, bool inWorldSpace)
{
    ParticleSystemParticles& ps = *data.particles;
    const InitialModule& initial = data.modules->initial;
    if (applySpeed)
        for (size_t p = from; p < to; ++p)
        {
            // The draw depends on the particle's seed alone, so it doesn't matter in which order
            // or group the particles are handled.
            const float r = ParticleSeededRandom(ps.randomSeed[p] + kStartSpeedRandomOffset);
            const float speed = initial.startSpeed.Evaluate(emissionTimes[p - from], r);
            // The velocity is scaled in place, so it must already hold the emission direction, and
            // a second call for the same particle would apply the speed twice.
            for (int a = 0; a < 3; ++a)
                ps.velocity[a][p] *= speed;
        }
    const InheritVelocityModule& inherit = data.modules->inheritVelocity;
    if (!inWorldSpace || !inherit.enabled || inherit.m_Mode != InheritVelocityModule::kModeInitial)
        return;
    const uint16_t mode = inherit.m_Curve.GetMode();
    for (size_t p = from; p < to; ++p)
    {
        // A constant factor is the same for the whole life and can go into the velocity at birth.
        // With a curve only the emitter's velocity is recorded, provided the channel exists.
        if (mode == kMinMaxCurveConstant || mode == kMinMaxCurveTwoConstants)
        {
            const float r = ParticleSeededRandom(ps.randomSeed[p] + kInheritVelocityRandomOffset);
            // The time argument of 0 makes no difference here, because both accepted modes are
            // constant over time.
            const float m = inherit.m_Curve.Evaluate(0.0f, r);
            for (int a = 0; a < 3; ++a)
                ps.velocity[a][p] += emitterVelocity[a] * m;
        }
        else if (ps.Has(kParticleChannelInitialVelocity))
            for (int a = 0; a < 3; ++a)
                ps.initialVelocity[a][p] = emitterVelocity[a];
    }
}

// Steps 1 to 3 of the initialisation of a spawned block [alignedStart, count).
void InitialiseNewParticles(ParticleSystemUpdateData& data, const Vector3f& emitterVelocity, const Matrix4x4f& emitterMatrix,
    size_t alignedStart, const NewParticleTimes& times, float dt, float extraTime, size_t& added, bool shapeOption,
    bool inWorldSpace)
{
    ParticleSystemParticles& ps = *data.particles;
    ParticleSystemModules& m = *data.modules;
    // Runs before the shape and the speed: it fills the fresh slots that the later calls read and
    // modify, such as the seeds and lifetimes.
    m.initial.InitNewParticles(ps, emitterMatrix, alignedStart, times);
    if (m.lights.enabled)
        m.lights.SelectParticles(ps, alignedStart, added);
    if (m.shape.enabled)
    {
        // The shape's fraction of particle k is the part of the step it has lived.
        ShapeEmitTimes shapeTimes;
        shapeTimes.k = times.spacing;
        shapeTimes.o = times.offset;
        m.shape.Emit(*data.state, ps, shapeTimes, emitterMatrix, alignedStart, shapeOption);
    }
    const size_t end = ps.GetParticleCount();
    // The floor keeps the division by the simulation speed below finite when the speed is 0 or
    // negative.
    const float simulationSpeed = std::max(data.settings->simulationSpeed, 0.001f);
    // The start is a multiple of four, so each turn covers one whole kernel group.
    for (size_t g = alignedStart; g < end; g += 4)
    {
        float ageTime[4], emission[4];
        for (int i = 0; i < 4; ++i)
        {
            const uint64_t k = uint64_t(g - alignedStart) + uint64_t(i);
            // The seconds the particle has already lived when the step ends. With a step of 0.1 s
            // and a fraction of 0.25 it has lived 0.025 s, and it is aged and moved by just that
            // much.
            ageTime[i] = dt * times.Fraction(k);
            emission[i] = times.NormalizedTime(k);
        }
        const size_t groupEnd = std::min(g + 4, end);
        // The start speed goes in before the modules, so that their velocity changes act on the
        // full velocity and are not scaled by it.
        ApplyStartSpeed(data, g, groupEnd, emitterVelocity, emission, true, inWorldSpace);
        UpdateModulesPass(data, g, groupEnd, ageTime, false);
        // New particles record where they were born; the trail clock moves once per step.
        if (data.modules->trail.InParticleMode())
            data.modules->trail.UpdateTrails(data, ps, g, groupEnd, 0.0f);
        for (size_t p = g; p < groupEnd; ++p)
        {
            const float a = ageTime[p - g];
            const float f = times.Fraction(uint64_t(p - alignedStart));
            // Age is a percentage of the lifetime: 0.05 s of a 2 s life adds 0.05 * 100 * 0.5 =
            // 2.5. A particle already past its end is capped just above 100 and falls to the kill
            // pass below.
            ps.agePercent[p] = std::min(ps.agePercent[p] + a * 100.0f * ps.invStartLifetime[p], kMaxAge);
            // The emitter velocity is per unscaled second, so the simulated time is divided by the
            // simulation speed. The emitter already stands at its final place for the frame, so
            // particles of earlier steps are set back further: 0.02 s at speed 2, with extraTime 1
            // and fraction 0.5, gives 0.01 * 1.5 = 0.015 s.
            const float back = (dt / simulationSpeed) * (extraTime + f);
            const float speed = ps.Has(kParticleChannelSpeedModifier) ? ps.speedModifier[p] : 1.0f;
            for (int axis = 0; axis < 3; ++axis)
            {
                ps.position[axis][p] -= emitterVelocity[axis] * back;
                ps.position[axis][p] += (ps.velocity[axis][p] + ps.animatedVelocity[axis][p]) * speed * a;
            }
            // Without the 3D rotation channel only the z axis turns, hence the start at 2.
            if (ps.Has(kParticleChannelRotationalSpeed))
                for (int axis = ps.Has(kParticleChannel3DRotation) ? 0 : 2; axis < 3; ++axis)
                    ps.rotation[axis][p] += ps.rotationalSpeed[axis][p] * a;
        }
        // Sizes are needed here when something later in the step reads them; otherwise one pass
        // after the last step is enough.
        if (data.sizesDuringStep)
            ComputeCurrentSizes(data, g, groupEnd);
        // Comes after the move, so that the pass sees the particles where they stand at the end of
        // the step.
        UpdateBirthPass(data, g, groupEnd, ageTime);
    }
    // Particles born more than their lifetime ago within the step die at once.
    size_t count = ps.GetParticleCount();
    const size_t before = count;
    KillDead(ps.agePercent.data(), alignedStart, count, count, alignedStart,
        [&](size_t index) { KillParticle(data, index); });
    // The caller's count shrinks by the deaths, so that FinishSpawn packs what is left. The clamp
    // keeps the unsigned value from wrapping.
    added -= std::min(added, before - count);
}

// The emission frame of a sub-emitter particle: looking along the parent's velocity.
Matrix4x4f SubEmitterFrame(const ParticleSystemState& child, const ParticleSystemReadOnlyState& settings,
    const SubEmitterRequest& request, Vector3f& velocity)
{
    // A speed of 0.00001 or less gives no direction; the frame then keeps the child's own
    // rotation.
    const float len = std::sqrt(request.velocity.x * request.velocity.x + request.velocity.y * request.velocity.y +
        request.velocity.z * request.velocity.z);
    const Vector3f d = len > 0.00001f ? Vector3f(request.velocity.x / len, request.velocity.y / len, request.velocity.z / len)
                                      : Vector3f(0, 0, 0);
    Matrix4x4f basis;
    basis.SetIdentity();
    const float dz = std::fabs(d.z);
    // The helper axis leans away from the direction: a velocity along z gives help = y and right =
    // x, and one along x gives help = z and right = y.
    Vector3f help(0.0f, 1.0f * dz, 1.0f - dz);
    // right = help x d, up = d x right
    Vector3f right(help.y * d.z - help.z * d.y, help.z * d.x - help.x * d.z, help.x * d.y - help.y * d.x);
    const float rl = std::sqrt(right.x * right.x + right.y * right.y + right.z * right.z);
    // If the cross product vanishes there is no usable right axis, and normalising would divide by
    // zero, so the basis stays the identity.
    if (rl > 1e-6f && len > 0.00001f)
    {
        right = Vector3f(right.x / rl, right.y / rl, right.z / rl);
        const Vector3f up(d.y * right.z - d.z * right.y, d.z * right.x - d.x * right.z, d.x * right.y - d.y * right.x);
        basis.SetColumn(0, Vector4f(right.x, right.y, right.z, 0));
        basis.SetColumn(1, Vector4f(up.x, up.y, up.z, 0));
        basis.SetColumn(2, Vector4f(d.x, d.y, d.z, 0));
    }
    Matrix4x4f rotation;
    rotation.SetIdentity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rotation.Get(r, c) = child.emitterRotation3x3.Get(r, c);
    // The child's own rotation applies first and the turn towards the parent's velocity after it.
    // The translation is set afterwards, so the rotation can't move it.
    Matrix4x4f frame = basis * rotation;
    frame.SetColumn(3, Vector4f(request.position.x, request.position.y, request.position.z, 1.0f));
    velocity = request.velocity;
    // The request comes in world space; a child that simulates in another space needs both the
    // frame and the velocity converted.
    if (!InWorldSpace(settings))
    {
        frame = child.worldToSimulation * frame;
        velocity = child.worldToSimulation.MultiplyVector3(velocity);
    }
    // Scaling the first three columns stretches the frame along its own axes and leaves the
    // position in column 3 alone.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            frame.Get(r, c) *= child.emitterScale[c];
    return frame;
}
} // namespace

float RandomValueFromSeed(uint32_t seed)
{
    return ParticleSeededRandom(seed);
}

// Tells whether current sizes must be up to date inside a step and not just after the last one. A
// drag whose scalar is 0 has no effect to scale, so it doesn't ask for them.
bool SizesNeededDuringStep(const ParticleSystemModules& m)
{
    return (m.clampVelocity.enabled && m.clampVelocity.drag.scalar != 0.0f && m.clampVelocity.multiplyDragByParticleSize) ||
        m.collision.enabled || (m.lights.enabled && m.lights.range) || (m.trail.enabled && m.trail.sizeAffectsLifetime) ||
        m.trigger.enabled;
}

// Gives the length of one simulation step. The frame is cut into equal slices no longer than the
// maximum: 0.1 s with a maximum of 0.03 s gives ceil(3.33) = 4 slices of 0.025 s, so no short
// remainder is left. A maximum of 0 or less means no slicing.
float TimeStepFor(const ParticleSystemUpdateData& data, float stepDt)
{
    // Outside play mode the fixed step is 0.02 s, whatever the project's fixed delta time.
    if (data.flags & kUpdateFixedStep)
        return data.playMode ? data.fixedDeltaTime : 0.02f;
    const float maxStep = data.maximumParticleDeltaTime;
    if (maxStep > 0.0f && maxStep < stepDt)
        return stepDt / std::ceil(stepDt / maxStep);
    return stepDt;
}

void ComputeCurrentSizes(ParticleSystemUpdateData& data, size_t from, size_t to)
{
    ComputeCurrentSizesPass(data, from, to);
}

// The death emission comes first because it reads the particle's position, velocity and seed, and
// the slot holds something else after the removal.
void KillParticle(ParticleSystemUpdateData& data, size_t index)
{
    EmitDeathSubEmitters(data, index);
    data.particles->RemoveParticle(index);
}

// Ages and moves a range, then removes its dead and turns the rest. On return `end` is lowered by
// the removals, so callers must not go on with their old bound.
void AgeKillIntegrate(ParticleSystemUpdateData& data, size_t first, size_t& end, float dt, size_t* counter)
{
    ParticleSystemParticles& ps = *data.particles;
    const ParticleSystemReadOnlyState& s = *data.settings;
    const int ring = s.ringBufferMode;
    const uint32_t maximum = MaxParticles(data);
    AgeIntegrateParams p;
    p.dt = dt;
    p.ageLimit = ring == kRingBufferPauseUntilReplaced ? kJustBelowHundred : kMaxAge;
    // The age jumps back by the length of the loop range: a range of 0.2 to 0.7 gives a loop end
    // of 70 and a shift of 50, so an age passing 70 resumes near 20.
    if (ring == kRingBufferLoopUntilReplaced)
    {
        p.loopRange = true;
        p.loopEnd = 100.0f * s.ringBufferLoopRange.y;
        p.loopShift = 100.0f * (s.ringBufferLoopRange.y - s.ringBufferLoopRange.x);
        p.loopMaxIndex = maximum;
    }
    const TrailModule& trail = data.modules->trail;
    // With particle trails that outlive their particles, a dead particle is frozen in place, so
    // that its trail doesn't grow on while it fades.
    p.freezeDead = trail.InParticleMode() && !trail.dieWithParticles;
    const size_t groupsEnd = ParticleSystemParticles::RoundUp4(end);
    // The kernel works on whole groups, so the start is rounded down. The callers here pass 0 or
    // an already aligned start, which keeps earlier particles from being aged along.
    AgeAndIntegrate(ViewOf(ps), first & ~size_t(3), groupsEnd, p);
    // The pausing ring is skipped, as its age cap keeps particles below 100.
    if (ring == kRingBufferOff || ring == kRingBufferLoopUntilReplaced)
    {
        size_t count = ps.GetParticleCount();
        // In the looping ring just the slots from the maximum on may die; those below it loop
        // until they are replaced.
        const size_t minIndex = ring == kRingBufferLoopUntilReplaced ? std::max<size_t>(first, maximum) : first;
        const bool keepTrails = p.freezeDead && ps.Has(kParticleChannelTrails);
        end = KillDead(ps.agePercent.data(), first, end, count, minIndex, [&](size_t index) {
            // A dead particle whose trail still holds points stays until the trail is gone.
            // Held at 100 exactly: the kill pass looks at the group again and passes it by.
            if (keepTrails && index < ps.trails.GetTrackedParticles() && ps.trails.GetCount(index) > 0)
            {
                // Gives back the slot that the kill pass had already taken off the count for this
                // particle.
                ++count;
                ps.agePercent[index] = 100.0f;
                return;
            }
            KillParticle(data, index);
            if (counter != nullptr && *counter != 0)
                --*counter;
        });
    }
    if (ps.Has(kParticleChannelRotationalSpeed))
    {
        // Rounded again from the new end, as the kill pass may have shortened the range.
        const size_t rotationEnd = ParticleSystemParticles::RoundUp4(end);
        for (int axis = ps.Has(kParticleChannel3DRotation) ? 0 : 2; axis < 3; ++axis)
            Rotate(ps.rotation[axis].data(), ps.rotationalSpeed[axis].data(), first & ~size_t(3), rotationEnd, dt);
    }
}

// One full step for particles that already exist. The modules set the velocities first, the
// integration then uses them, and the secondary pass sees the survivors at their new places.
void SimulateStep(ParticleSystemUpdateData& data, size_t first, size_t end, float dt)
{
    const float steps[4] = {dt, dt, dt, dt};
    UpdateModulesPass(data, first, end, steps, true);
    AgeKillIntegrate(data, first, end, dt);
    // The local `end` was shortened by the kill pass, and the live count bounds it once more.
    UpdateSecondaryPass(data, first, std::min(end, data.particles->GetParticleCount()), dt);
}

// Makes room for a block that starts on a group boundary. With 5 particles and 3 new ones,
// firstNew is 5, the block starts at 8 and the arrays grow to 12; slots 5 to 7 are a gap until
// FinishSpawn closes it. `count` is lowered to what the maximum admits.
size_t AddNewParticles(ParticleSystemUpdateData& data, size_t& count, size_t& firstNew)
{
    ParticleSystemParticles& ps = *data.particles;
    const size_t a = ps.GetParticleCount();
    const size_t maximum = MaxParticles(data);
    size_t target;
    // Ring modes may pass the maximum for the moment; FinishSpawn folds the surplus back into the
    // ring.
    if (data.settings->ringBufferMode != kRingBufferOff)
        target = a + count;
    else
    {
        // A full system changes no array and returns a count of 0, which also keeps the
        // subtraction below from wrapping.
        if (a >= maximum)
        {
            count = 0;
            firstNew = a;
            return ParticleSystemParticles::RoundUp4(a);
        }
        target = std::min(maximum, a + count);
    }
    count = std::min(target - a, count);
    const size_t n = ParticleSystemParticles::RoundUp4(count + ParticleSystemParticles::RoundUp4(a));
    // Capacity grows in blocks of 32, so that small emissions don't reallocate each time.
    ps.Reserve((n + 31) & ~size_t(31));
    ps.Resize(n);
    firstNew = a;
    return ParticleSystemParticles::RoundUp4(a);
}

// Packs the new block down behind the older particles, then applies the ring buffer. It has to
// follow each AddNewParticles, even when nothing was added, because it sets the final particle
// count.
void FinishSpawn(ParticleSystemUpdateData& data, size_t alignedStart, size_t firstNew, size_t added)
{
    ParticleSystemParticles& ps = *data.particles;
    ParticleSystemState& state = *data.state;
    // The gap is filled from the end of the block, which moves at most three particles. With
    // firstNew 5, the block at 8 and 10 added, particles 15, 16 and 17 go to 5, 6 and 7 and the
    // count becomes 15. New particles therefore don't keep their order.
    if (alignedStart > firstNew)
    {
        const size_t gap = alignedStart - firstNew;
        const size_t moved = std::min(added, gap);
        const size_t blockEnd = alignedStart + added;
        for (size_t k = 0; k < moved; ++k)
            ps.CopyParticle(firstNew + k, blockEnd - moved + k);
    }
    ps.Resize(firstNew + added);
    const size_t maximum = MaxParticles(data);
    size_t count = ps.GetParticleCount();
    if (count <= maximum)
        return;
    const int ring = data.settings->ringBufferMode;
    if (ring == kRingBufferPauseUntilReplaced)
    {
        // Handled apart because the modulo by the maximum below would divide by zero.
        if (maximum == 0)
        {
            for (size_t i = 0; i < count; ++i)
                EmitDeathSubEmitters(data, i);
            state.ringBufferIndex = 0;
            ps.Resize(0);
            return;
        }
        for (size_t i = maximum; i < count; ++i)
        {
            const size_t replaced = size_t(state.ringBufferIndex);
            // The replaced particle dies here, so its death emission must run before the copy
            // overwrites it.
            EmitDeathSubEmitters(data, replaced);
            ps.CopyParticle(replaced, i);
            // The index walks round the ring: with a maximum of 100, 103 particles and the index
            // at 98, the surplus lands in slots 98, 99 and 0 and the index ends at 1.
            state.ringBufferIndex = int32_t((replaced + 1) % maximum);
        }
        ps.Resize(maximum);
    }
    else if (ring == kRingBufferLoopUntilReplaced)
    {
        if (maximum == 0)
        {
            // The particles stay: with a maximum of 0 the kill pass in AgeKillIntegrate covers
            // them all, so they end with their normal lifetime.
            state.ringBufferIndex = 0;
            return;
        }
        // One scratch slot past the end swaps each new particle into the ring.
        ps.Resize(count + 1);
        const size_t scratch = count;
        for (size_t i = std::max(firstNew, size_t(0)); i < count; ++i)
        {
            const size_t slot = size_t(state.ringBufferIndex);
            // Swaps where the pausing ring overwrites: the old particle moves out of its slot to a
            // later index, and once at or past the maximum it no longer loops and can die of age.
            if (slot != i)
            {
                ps.CopyParticle(scratch, slot);
                ps.CopyParticle(slot, i);
                ps.CopyParticle(i, scratch);
            }
            state.ringBufferIndex = int32_t((slot + 1) % maximum);
        }
        // Drops the scratch slot again.
        ps.Resize(count);
    }
}

// Creates `count` particles for the window that ends at cycle time t and lasts dt. The first
// spreadCount setting tells how many are spread over the window. It reads the spacing and the
// carry from the emission state, so it must directly follow the emission calculation that set
// them.
void Spawn(ParticleSystemUpdateData& data, size_t count, uint64_t spreadCount, float t, float dt, float extraTime)
{
    if (count == 0)
        return;
    size_t firstNew = 0;
    const size_t alignedStart = AddNewParticles(data, count, firstNew);
    if (count > 0)
    {
        const ParticleSystemReadOnlyState& s = *data.settings;
        const ParticleSystemState& state = *data.state;
        const float invDuration = 1.0f / s.lengthInSec;
        NewParticleTimes times;
        // Times are fractions of the cycle. They may start below 0 when the cycle has just
        // wrapped: t = 0.1, dt = 0.3 and a duration of 5 give t0 = -0.04 and t1 = 0.02.
        times.t1 = t * invDuration;
        times.t0 = (t - dt) * invDuration;
        times.spacing = state.emissionState.particleSpacing;
        times.offset = state.emissionState.toEmitAccumulator;
        times.spreadCount = spreadCount;
        const bool world = InWorldSpace(s);
        // Outside world space the particles get no emitter velocity and an identity matrix, so
        // they are born in the simulation's own frame.
        const Vector3f velocity = world ? state.emitterVelocity : Vector3f(0, 0, 0);
        const Matrix4x4f matrix = world ? state.emitterToSimulation : Identity();
        InitialiseNewParticles(data, velocity, matrix, alignedStart, times, dt, extraTime, count, true, world);
    }
    FinishSpawn(data, alignedStart, firstNew, count);
}

// Uses up the pending time in steps. With fixed steps a rest shorter than a step waits for the
// next update: 0.05 s at 0.02 s runs two steps and keeps 0.01 s. Otherwise the time is drained
// down to a microsecond.
void StepSimulation(ParticleSystemUpdateData& data, float requestedStep)
{
    ParticleSystemState& state = *data.state;
    const ParticleSystemReadOnlyState& s = *data.settings;
    ParticleSystemModules& m = *data.modules;
    const bool fixed = (data.flags & kUpdateFixedStep) != 0;
    const bool queue = (data.flags & kUpdateProcedural) != 0;
    const bool noCatchUp = (data.flags & kUpdateNoCatchUp) != 0;
    float remaining = state.pendingTime;
    float threshold = fixed ? requestedStep : 1e-6f;
    if (remaining >= threshold && requestedStep > 0.0f)
    {
        const float entryCycleTime = state.timeInCycle;
        float previous = requestedStep;
        const float duration = s.lengthInSec;
        do
        {
            float step = std::min(remaining, requestedStep);
            // A long backlog is worked off in coarse steps, and a coarse step is kept until 5 s
            // are left. With 20 s pending, a step of 0.02 s and a duration of 5 s, it runs 1 s
            // steps down to 5 s and then goes back to 0.02 s.
            if (!noCatchUp)
            {
                if (remaining > 10.0f)
                    step = previous > 1.0f ? previous : std::min(duration, 1.0f);
                else if (remaining > 5.0f)
                    step = previous > 0.2f ? previous : std::min(duration, 0.2f);
            }
            previous = step;
            const float t0 = state.timeInCycle;
            // A step as long as a looping cycle can end at the time it began, for example 1 + 5 -
            // 5 = 1. The nudge keeps start and end apart, so the window doesn't look empty.
            const float windowStart = step >= duration ? t0 + 1e-6f : t0;
            // The cycle clock takes just the part of the step after the start delay: 0.3 s left
            // and a step of 0.5 s advance it by 0.2 s.
            if (state.startDelayLeft < step)
                state.AdvanceTime(duration, s.looping, step - state.startDelayLeft);
            if (!s.looping && state.timeInCycle >= duration && !state.stopEmitting)
            {
                // The end of a one-shot cycle: emission stops, the particles live on.
                state.needRestart = true;
                state.stopEmitting = true;
                state.stopTime = data.currentTime;
            }
            // Living particles move before this step's time emission, because
            // InitialiseNewParticles already carries newborns through their share of the step.
            // When queueing, nothing is simulated and the batches just grow older.
            if (!queue)
                SimulateStep(data, 0, data.particles->GetParticleCount(), step);
            else
                for (EmissionBatch& b : state.emissionBatches)
                    b.age += step;
            if (!state.stopEmitting)
            {
                float e = step;
                // The delay is counted down if the cycle stood at 0 on entry. A delay of 0.3 s and
                // a step of 0.5 s leave -0.2, so emission gets 0.2 s; a delay that outlasts the
                // step leaves it nothing.
                if (entryCycleTime == 0.0f)
                {
                    state.startDelayLeft -= e;
                    if (state.startDelayLeft < 0.0f)
                    {
                        e = -state.startDelayLeft;
                        state.startDelayLeft = 0.0f;
                    }
                    else
                        e = 0.0f;
                }
                if (e > 0.0f && m.emission.enabled)
                {
                    uint64_t rateCount = 0;
                    const uint64_t n = EmissionModule::CalculateTimeEmission(state.emissionState, rateCount, m.emission.data,
                        windowStart, state.timeInCycle, duration);
                    // The last argument counts the steps still to come after this one: 0.06 s
                    // remaining at a step of 0.02 s gives 2. It sets the newborns back along the
                    // emitter's path.
                    if (!queue)
                        Spawn(data, size_t(n), rateCount, state.timeInCycle, e, std::max(remaining / step - 1.0f, 0.0f));
                    else
                        QueueEmissionBatch(data, state.timeInCycle, e, n, rateCount);
                }
            }
            remaining -= step;
            state.pendingTime = remaining;
            threshold = fixed ? step : 1e-6f;
        } while (remaining >= threshold && remaining > 0.0f);
    }
    // Nothing read the sizes during the steps, so one pass over the final particles does.
    if (!data.sizesDuringStep)
        ComputeCurrentSizes(data, 0, data.particles->GetParticleCount());
}

// Stores an emission as up to two batches: the particles born together, already aged by the step,
// and the rate particles with staggered ages. `n` includes `rateCount`.
void QueueEmissionBatch(ParticleSystemUpdateData& data, float cycleTime, float emissionTime, uint64_t n, uint64_t rateCount)
{
    if (n == 0)
        return;
    ParticleSystemState& state = *data.state;
    uint64_t queued = 0;
    for (const EmissionBatch& b : state.emissionBatches)
        queued += b.count;
    // The cap counts what is already queued: 90 queued, a maximum of 100 and 15 new ones with 12
    // from the rate allow 10, split into 3 together and 7 staggered. The ring modes are not capped
    // here.
    uint64_t limit = queued + n;
    if (data.settings->ringBufferMode == kRingBufferOff)
        limit = std::min<uint64_t>(limit, MaxParticles(data));
    // Also covers a maximum that is now below the queued number, where the unsigned subtraction
    // would wrap.
    if (limit <= queued)
        return;
    const uint64_t allowed = limit - queued;
    rateCount = std::min(rateCount, n);
    // Never more than the cap allows: the unstaggered part first, the rate part with what is left.
    const uint64_t first = std::min(n - rateCount, allowed);
    const uint64_t second = std::min(rateCount, allowed - first);
    const ParticleSystemEmissionState& es = state.emissionState;
    if (first != 0)
        state.emissionBatches.push_back(
            EmissionBatch{cycleTime, emissionTime, es.toEmitAccumulator, es.particleSpacing * emissionTime, uint32_t(first), 0});
    if (second != 0)
        state.emissionBatches.push_back(
            EmissionBatch{cycleTime, 0.0f, es.toEmitAccumulator, es.particleSpacing * emissionTime, uint32_t(second), second});
}

// Builds the whole particle set afresh from the queue. Ages come from the batches, and position
// and velocity are computed in one go from the birth state, without stepping through the time
// between.
void SpawnQueuedEmissions(ParticleSystemUpdateData& data)
{
    ParticleSystemState& state = *data.state;
    ParticleSystemParticles& ps = *data.particles;
    ParticleSystemModules& m = *data.modules;
    const ParticleSystemReadOnlyState& s = *data.settings;
    uint64_t sum = 0;
    for (const EmissionBatch& b : state.emissionBatches)
        sum += b.count;
    if (sum == 0)
        return;
    // Leaves at least three slots above the sum, so that rounding the count up to a group of four
    // stays within the capacity.
    ps.Reserve(size_t((sum + 34) & ~uint64_t(31)));
    ps.Resize(size_t(sum));
    const Matrix4x4f matrix = Identity();
    // The emission time of each written particle, by its batch.
    dynamic_array<float> emission(kMemTempJobAlloc);
    emission.resize_uninitialized(size_t(sum));
    size_t running = 0;
    for (const EmissionBatch& b : state.emissionBatches)
    {
        const size_t before = running;
        m.initial.InitPastBatch(s, ps, matrix, Vector3f(0, 0, 0), b, running);
        for (size_t p = before; p < running; ++p)
            emission[p] = b.cycleTime / s.lengthInSec;
    }
    state.emissionBatches.clear();
    // A batch may write fewer particles than it asked for, so the count is set to what was really
    // written.
    ps.Resize(running);
    const size_t count = ps.GetParticleCount();
    if (m.shape.enabled)
    {
        // Placement draws from a stream of the system's seed, not the module's own.
        const Rand4 saved = m.shape.m_Random;
        // Seeding from the system's seed at each call makes the placement draws start from the
        // same point each time.
        m.shape.m_Random.SetSeed(s.randomSeed);
        m.shape.Emit(state, ps, ShapeEmitTimes{}, matrix, 0, true);
        m.shape.m_Random = saved;
    }
    // Zero velocity and a false world-space flag leave out the inherited velocity; this path
    // applies the start speed alone.
    ApplyStartSpeed(data, 0, count, Vector3f(0, 0, 0), emission.data(), true, false);
    dynamic_array<float> ages(kMemTempJobAlloc);
    ages.resize_uninitialized(ParticleSystemParticles::RoundUp4(count));
    // Turns the percentage back into seconds: 25 percent of a 2 s life is 0.25 / 0.5 = 0.5 s. The
    // padding up to a group of four gets 0, so the group passes read defined values.
    for (size_t p = 0; p < ages.size(); ++p)
        ages[p] = p < count ? (ps.agePercent[p] * 0.01f) / ps.invStartLifetime[p] : 0.0f;
    const Vector3f g0 = m.initial.GetGravity();
    const float modifier = m.initial.gravityModifier.scalar;
    Vector3f g(g0.x * modifier, g0.y * modifier, g0.z * modifier);
    if (!InWorldSpace(s))
        g = state.worldToSimulation.MultiplyVector3(g);
    for (size_t p = 0; p < count; ++p)
    {
        const float a = ages[p];
        for (int axis = 0; axis < 3; ++axis)
        {
            // Constant acceleration in closed form. With velocity 4, gravity -10 and age 0.5 s the
            // particle moves 2 - 1.25 = 0.75, and its velocity becomes -1. The position must come
            // first, as it needs the start velocity.
            ps.position[axis][p] += ps.velocity[axis][p] * a + g[axis] * a * a * 0.5f;
            ps.velocity[axis][p] += g[axis] * a;
        }
    }
    size_t live = ps.GetParticleCount();
    KillDead(ps.agePercent.data(), 0, live, live, 0, [&](size_t index) {
        // Keeps the ages in line with the particles: the removal fills the slot with the last
        // particle. It has to happen before KillParticle, which changes the count.
        ages[index] = ages[ps.GetParticleCount() - 1];
        KillParticle(data, index);
    });
    // Runs on the survivors after the kills, with the ages still matched by index.
    ClosedFormModulePass(data, 0, ps.GetParticleCount(), ages.data());
    ComputeCurrentSizes(data, 0, ps.GetParticleCount());
}

// Spawns a parent's request into the child system and then simulates the new block alone through
// the elapsed time. The child's older particles lie before the aligned start and are not advanced.
void EmitFromParent(ParticleSystem& child, ParticleSystemUpdateData* childData, const SubEmitterRequest& request,
    uint32_t parentSeed)
{
    if (request.count == 0 || childData == nullptr)
        return;
    ParticleSystemUpdateData& data = *childData;
    const ParticleSystemReadOnlyState& s = *data.settings;
    ParticleSystemState& state = *data.state;
    ParticleSystemModules& m = *data.modules;
    // In play mode particles that would already have outlived their start lifetime are not created
    // at all.
    if (data.playMode && request.elapsed >= m.initial.startLifetime.scalar)
        return;
    Vector3f velocity;
    const Matrix4x4f frame = SubEmitterFrame(state, s, request, velocity);
    float step = TimeStepFor(data, request.elapsed);
    // Long elapsed times get coarser steps, as in StepSimulation: 20 s with a 5 s cycle uses steps
    // of at least 1 s.
    if (!(data.flags & kUpdateNoCatchUp))
    {
        if (request.elapsed > 10.0f)
            step = std::max(step, std::min(s.lengthInSec, 1.0f));
        else if (request.elapsed > 5.0f)
            step = std::max(step, std::min(s.lengthInSec, 0.2f));
    }
    EmissionOverrides overrides = request.overrides != nullptr ? *request.overrides : EmissionOverrides();
    overrides.parentRandomSeed = parentSeed;
    // The overrides sit on the child's shared initial module while the block is initialised. They
    // must be cleared afterwards, or the child's later particles would inherit this parent's
    // values.
    m.initial.SetEmissionOverrides(overrides);
    size_t count = request.count;
    size_t firstNew = 0;
    const size_t alignedStart = AddNewParticles(data, count, firstNew);
    if (count > 0)
    {
        NewParticleTimes times;
        times.t0 = request.t0;
        times.t1 = request.t1;
        times.spacing = request.spacing;
        times.offset = request.offset;
        times.spreadCount = request.spreadCount;
        // The world-space flag is passed as true for any child, so that the parent's velocity can
        // be inherited; it was already converted to the child's space.
        InitialiseNewParticles(data, velocity, frame, alignedStart, times, request.stepTime, 0.0f, count,
            request.noDirection, true);
    }
    m.initial.SetEmissionOverrides(EmissionOverrides());
    const size_t end = data.particles->GetParticleCount();
    // With no elapsed time the step may be 0, and the loop below would never end without this
    // test.
    if (step > 0.0001f)
    {
        float elapsed = request.elapsed;
        while (elapsed >= step && data.particles->GetParticleCount() > alignedStart)
        {
            SimulateStep(data, alignedStart, data.particles->GetParticleCount(), step);
            elapsed -= step;
        }
        if (!data.sizesDuringStep)
            ComputeCurrentSizes(data, alignedStart, data.particles->GetParticleCount());
    }
    // Particles may have died in the steps above, so the number to pack is limited to what still
    // lies in the block.
    const size_t added = std::min(count, data.particles->GetParticleCount() > alignedStart
            ? data.particles->GetParticleCount() - alignedStart : size_t(0));
    (void)end;
    FinishSpawn(data, alignedStart, firstNew, added);
    (void)child;
}

namespace
{
// One parent particle into one sub-emitter entry.
void EmitIntoSubEmitter(Rand& generator, ParticleSystemUpdateData& data, int type, int entryIndex, size_t index,
    float a, float b, float durationValue, float normalizedTime)
{
    const SubEmitterCacheEntry& entry = data.subEmitterCache.entries[data.subEmitterCache.typeStart[type] + entryIndex];
    if (entry.emitProbability == 0.0f || entry.system == nullptr || entry.childData == nullptr)
        return;
    ParticleSystemParticles& ps = *data.particles;
    // The draw is fixed per particle and shared by all entries: a draw of 0.5 skips an entry with
    // probability 0.3 and lets one with 0.6 through, each time it is asked.
    if (entry.emitProbability < ParticleSeededRandom(ps.randomSeed[index] + kSubEmitterRandomOffset))
        return;
    Vector3f position(ps.position[0][index], ps.position[1][index], ps.position[2][index]);
    Vector3f velocity(ps.velocity[0][index] + ps.animatedVelocity[0][index], ps.velocity[1][index] + ps.animatedVelocity[1][index],
        ps.velocity[2][index] + ps.animatedVelocity[2][index]);
    // The request carries world-space values, so that SubEmitterFrame can convert them into the
    // child's space whatever the parent's is.
    if (!InWorldSpace(*data.settings))
    {
        position = data.state->simulationToWorld.MultiplyPoint3(position);
        velocity = data.state->simulationToWorld.MultiplyVector3(velocity);
    }
    ParticleSystemUpdateData& child = *entry.childData;
    const ParticleSystemEmissionData& emission = child.modules->emission.data;
    // A temporary emission state: the child's own accumulator and random sequence are not touched
    // by what a parent particle emits.
    ParticleSystemEmissionState state;
    state.random = generator;
    uint64_t distanceCount = 0, timeCount = 0, rateCount = 0;
    if (type == kSubEmitterBirth)
    {
        const int accumulator = entryIndex < ps.GetEmitAccumulatorCount() ? entryIndex : -1;
        if (accumulator >= 0)
            state.toEmitAccumulator = ps.emitAccumulator[accumulator][index];
        else
        {
            // No stored carry past the first two: the share of a particle the rates
            // have built up by this local time.
            const float speed2 = velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z;
            const float speed = speed2 > 0.0f ? std::sqrt(speed2) : 0.0f;
            // With 1.3 s of local time, a rate of 2 per second and no distance rate, 2.6 particles
            // have built up and the carry is 0.6.
            const float built = b * (emission.rateOverTime.scalar + speed * emission.rateOverDistance.scalar);
            state.toEmitAccumulator = built - std::floor(built);
        }
        const float L = child.settings->lengthInSec;
        const float window = std::max(b - a, 0.0f);
        // Distance and time emission share one carry and one random sequence, so their order
        // affects the result. The carry is stored per particle afterwards, so fractions of a
        // particle aren't lost between steps.
        distanceCount = EmissionModule::CalculateDistanceEmission(state, emission, velocity, b, window, L);
        timeCount = EmissionModule::CalculateTimeEmission(state, rateCount, emission, a, b, L);
        if (accumulator >= 0)
            ps.emitAccumulator[accumulator][index] = state.toEmitAccumulator;
    }
    else if (emission.burstCount > 0)
    {
        int32_t bursts = 0;
        // Events other than birth emit bursts alone; rates need a span of time. Each burst is
        // evaluated at the normalised time passed in, and the loop stays within the burst array.
        for (int i = 0; i < std::min<int>(emission.burstCount, kMaxEmissionBursts); ++i)
            bursts += EmissionModule::EvaluateBurstCount(state, emission.bursts[i], normalizedTime);
        timeCount = uint64_t(std::max(bursts, 0));
    }
    generator = state.random;
    if (distanceCount == 0 && timeCount == 0)
        return;
    EmissionOverrides overrides;
    if (entry.properties != 0)
    {
        if (entry.properties & InheritsColour)
            overrides.colorTint = ColorRGBA32(ps.color[index]);
        if (entry.properties & InheritsSize)
        {
            const bool size3D = ps.Has(kParticleChannel3DSize) && data.modules->initial.size3D;
            // The current size is preferred; without that channel the start size stands in.
            const ParticleFloatArray* sizes = ps.Has(kParticleChannelSize) ? ps.size : ps.startSize;
            const float x = sizes[0][index];
            overrides.sizeScale = size3D ? Vector3f(x, sizes[1][index], sizes[2][index]) : Vector3f(x, x, x);
        }
        if (entry.properties & InheritsRotation)
        {
            const bool rot3D = ps.Has(kParticleChannel3DRotation);
            overrides.rotationOffset = Vector3f(rot3D ? ps.rotation[0][index] : 0.0f, rot3D ? ps.rotation[1][index] : 0.0f,
                ps.rotation[2][index]);
            if (ps.Has(kParticleChannelAxisOfRotation))
                overrides.axisOfRotation = Vector3f(ps.axisOfRotation[0][index], ps.axisOfRotation[1][index], ps.axisOfRotation[2][index]);
        }
        // The parent's remaining life in seconds: a 4 s life at 25 percent gives 3. The cap at 100
        // keeps a dead particle, whose age is slightly above it, from giving a negative value.
        if (entry.properties & InheritsLifetime)
            overrides.lifetimeScale = (1.0f / ps.invStartLifetime[index]) * (1.0f - 0.01f * std::min(ps.agePercent[index], 100.0f));
        if (entry.properties & InheritsLifeFraction)
            overrides.emissionTime = durationValue;
    }
    SubEmitterRequest request{};
    request.position = position;
    request.velocity = velocity;
    // Points at a local, which is enough because EmitFromParent copies the overrides before it
    // returns.
    request.overrides = &overrides;
    // Compared with the squared speed, so it applies below about 0.003 units per second.
    request.noDirection = velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z < 0.00001f;
    request.stepTime = std::max(b - a, 0.0f);
    request.t0 = a / child.settings->lengthInSec;
    request.t1 = b / child.settings->lengthInSec;
    // With nothing elapsed, EmitFromParent runs no catch-up steps.
    request.elapsed = 0.0f;
    request.spacing = state.particleSpacing;
    request.offset = state.toEmitAccumulator;
    // Two requests, because the staggering differs: all distance particles are spread over the
    // window, while of the time particles just the rate part is and bursts come out together.
    if (distanceCount != 0)
    {
        request.count = uint32_t(distanceCount);
        request.spreadCount = distanceCount;
        EmitFromParent(*entry.system, entry.childData, request, ps.randomSeed[index]);
    }
    if (timeCount != 0)
    {
        request.count = uint32_t(timeCount);
        request.spreadCount = rateCount;
        EmitFromParent(*entry.system, entry.childData, request, ps.randomSeed[index]);
    }
}
} // namespace

void EmitDeathSubEmitters(ParticleSystemUpdateData& data, size_t index)
{
    const int count = data.subEmitterCache.typeCount[kSubEmitterDeath];
    if (count == 0 || index >= data.particles->GetParticleCount())
        return;
    // The system's sequence is read but not advanced, so deaths don't shift its own later
    // emission. Mixed with the particle's seed it gives each entry the same starting point.
    const uint32_t c = data.state->emissionState.random.x;
    for (int i = 0; i < count; ++i)
    {
        Rand g(0);
        g.SetSeed(c + data.particles->randomSeed[index]);
        // A death is a moment without length, at the end of the particle's life: the window is
        // empty and both the life fraction and the burst time are 1.
        EmitIntoSubEmitter(g, data, kSubEmitterDeath, i, index, 0.0f, 0.0f, 1.0f, 1.0f);
    }
}

void EmitCollisionSubEmitters(ParticleSystemUpdateData& data, size_t index, float ageSeconds, float t)
{
    const int count = data.subEmitterCache.typeCount[kSubEmitterCollision];
    const uint32_t c = data.state->emissionState.random.x;
    // The index is tested before each entry, so the loop ends if the particle list has become
    // shorter than it.
    for (int i = 0; i < count && index < data.particles->GetParticleCount(); ++i)
    {
        Rand g(0);
        g.SetSeed(c + data.particles->randomSeed[index]);
        // Start and end of the window are the same age, so the new particles are given no time to
        // have lived; t serves as life fraction and burst time.
        EmitIntoSubEmitter(g, data, kSubEmitterCollision, i, index, ageSeconds, ageSeconds, t, t);
    }
}

void EmitTriggerSubEmitters(ParticleSystemUpdateData& data, size_t index, float ageSeconds, float t)
{
    const int count = data.subEmitterCache.typeCount[kSubEmitterTrigger];
    const uint32_t c = data.state->emissionState.random.x;
    for (int i = 0; i < count && index < data.particles->GetParticleCount(); ++i)
    {
        Rand g(0);
        g.SetSeed(c + data.particles->randomSeed[index]);
        EmitIntoSubEmitter(g, data, kSubEmitterTrigger, i, index, 0.0f, ageSeconds, t, t);
    }
}

// Handles a single entry for the stretch of the parent's life between the two local times. Calls
// should join up without gaps or overlaps, since the carry stored on the particle continues from
// one to the next.
void EmitBirthSubEmitter(ParticleSystemUpdateData& data, int entryIndex, size_t index, float previousLocalTime,
    float localTime, float normalizedTime)
{
    Rand g(0);
    g.SetSeed(data.state->emissionState.random.x + data.particles->randomSeed[index]);
    EmitIntoSubEmitter(g, data, kSubEmitterBirth, entryIndex, index, previousLocalTime, localTime, 1.0f, normalizedTime);
}

// The velocity comes first because both emission kinds use it, then the distance emission, the
// steps, the queued emission and the bounds, which need the final particles. Lights are updated
// even when the time step is too small to simulate.
void UpdateParticleSystem(ParticleSystemUpdateData& data)
{
    ParticleSystem& system = *data.system;
    ParticleSystemState& state = *data.state;
    const ParticleSystemReadOnlyState& s = *data.settings;
    ParticleSystemModules& m = *data.modules;
    // Rounded up to a multiple of four: 5 becomes 8, and a negative budget becomes 0.
    state.raycastBudget4 = (uint64_t(std::max(system.m_RaycastBudget, 0)) + 3) & ~uint64_t(3);
    if (state.firstUpdate)
    {
        // Without this the first velocity would be the jump from the default position to the
        // emitter's real one.
        state.previousEmitterPosition = state.emitterToSimulation.GetPosition();
        // The delay is drawn from the system's seed, so the same seed gives the same delay.
        if (state.timeInCycle == 0.0f && state.cullTime == 0.0)
            state.startDelayLeft = s.startDelay.Evaluate(0.0f, RandomValueFromSeed(s.randomSeed));
        state.firstUpdate = false;
    }
    const float dt = data.dt;
    // For a tiny dt the last velocity is kept, as the division would blow up small movements.
    if (dt > 0.0001f)
    {
        const Vector3f current = state.emitterToSimulation.GetPosition();
        const Vector3f moved(current.x - state.previousEmitterPosition.x, current.y - state.previousEmitterPosition.y,
            current.z - state.previousEmitterPosition.z);
        if (state.rigidbodyVelocityValid)
        {
            const Vector3f body(state.rigidbodyPosition.x - state.rigidbodyPreviousPosition.x,
                state.rigidbodyPosition.y - state.rigidbodyPreviousPosition.y,
                state.rigidbodyPosition.z - state.rigidbodyPreviousPosition.z);
            // Adds the movement the body doesn't explain to its velocity: a body at 3 that moved
            // 0.06 while the emitter moved 0.08 in 0.02 s gives 3 + 1 = 4.
            state.emitterVelocity = Vector3f(state.rigidbodyVelocity.x + (moved.x - body.x) / dt,
                state.rigidbodyVelocity.y + (moved.y - body.y) / dt, state.rigidbodyVelocity.z + (moved.z - body.z) / dt);
        }
        else
            state.emitterVelocity = Vector3f(moved.x / dt, moved.y / dt, moved.z / dt);
    }
    data.particles->collisionEvents.resize_uninitialized(0);
    // The emitter velocity above uses unscaled time and the simulation uses scaled time. A
    // negative speed counts as 0 and stops the system.
    const float stepDt = dt * std::max(s.simulationSpeed, 0.0f);
    const float maxStep = TimeStepFor(data, stepDt);
    if (maxStep >= 0.00001f)
    {
        state.pendingTime += stepDt;
        // Distance emission runs once for the whole frame's movement and not per step, so its
        // extraTime is 0.
        if (!state.stopEmitting && m.emission.enabled && m.emission.data.rateOverDistance.scalar > 0.0f)
        {
            float t = state.pendingTime + state.timeInCycle;
            // The time the cycle will have reached: 4.9 + 0.3 in a looping 5 s cycle gives 0.2,
            // while a one-shot cycle stays at 5.
            t = s.looping ? std::fmod(t, s.lengthInSec) : std::min(t, s.lengthInSec);
            const uint64_t n = EmissionModule::CalculateDistanceEmission(state.emissionState, m.emission.data,
                state.emitterVelocity, t, stepDt, s.lengthInSec);
            Spawn(data, size_t(n), n, t, stepDt, 0.0f);
        }
        StepSimulation(data, maxStep);
        if (data.flags & kUpdateProcedural)
            SpawnQueuedEmissions(data);
        system.ComputeBounds();
    }
    if (m.lights.enabled)
        m.lights.Update(data, *data.particles, 0, data.particles->GetParticleCount());
}

// The job owns its update data and destroys it at the end, so whoever scheduled it must not use
// the pointer afterwards.
void UpdateParticleSystemJob(void* userData)
{
    ParticleSystemUpdateData* data = static_cast<ParticleSystemUpdateData*>(userData);
    UpdateParticleSystem(*data);
    DestroyUpdateJobData(data);
}
