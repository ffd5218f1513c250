/*
 * Runs the particle modules over a range of particles in a fixed order, each working on what the
 * ones before it left in the particle arrays. No state is kept here between calls: settings,
 * state, modules and particles come in through ParticleSystemUpdateData. The initial module and
 * the birth emission run unconditionally, while the others depend on their own switch or mode.
 */
#include "Modules/ParticleSystem/ParticleSystemModulePasses.h"

#include <algorithm>
#include <cstring>

#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemState.h"
#include "Modules/ParticleSystem/ParticleSystemUpdate.h"

void UpdateModulesPass(ParticleSystemUpdateData& data, size_t first, size_t end, const float dt[4], bool clearAngularVelocity)
{
    if (first >= end)
        return;
    // Must stay ahead of the other modules, since it clears the step's accumulators and would wipe
    // anything added before it.
    data.modules->initial.Update(*data.settings, *data.state, *data.particles, first, end, dt, clearAngularVelocity);
    if (data.modules->externalForces.enabled)
        data.modules->externalForces.Update(data, *data.particles, first, end, dt);
    if (data.modules->rotation.enabled)
        data.modules->rotation.Update(*data.particles, data.modules->initial.randomizeRotationDirection, first, end);
    if (data.modules->velocity.enabled)
        data.modules->velocity.Update(*data.settings, *data.state, *data.particles, first, end, dt);
    if (data.modules->noise.enabled)
        data.modules->noise.Update(*data.settings, *data.particles, first, end, dt, clearAngularVelocity, data.state->timeInCycle);
    if (data.modules->inheritVelocity.enabled)
        data.modules->inheritVelocity.Update(*data.settings, *data.state, *data.particles, first, end);
    if (data.modules->force.enabled)
        data.modules->force.Update(*data.settings, *data.state, *data.particles, first, end, dt);
    // Comes after velocity, noise, inherited velocity and force, so it works on what they added
    // this step; rotation by speed then sees the clamped result.
    if (data.modules->clampVelocity.enabled)
        data.modules->clampVelocity.Update(*data.settings, *data.state, *data.particles, first, end, dt);
    if (data.modules->rotationBySpeed.enabled)
        data.modules->rotationBySpeed.Update(*data.particles, data.modules->initial.randomizeRotationDirection, first, end);
    // Last: the streams the shaders read.
    if (data.modules->customData.enabled)
        data.modules->customData.Update(*data.particles, first, end);
}

void UpdateSecondaryPass(ParticleSystemUpdateData& data, size_t first, size_t end, float dt)
{
    // Sizes are refreshed ahead of collision and triggers, so both find this step's values.
    if (data.sizesDuringStep)
        ComputeCurrentSizesPass(data, first, end);
    if (data.modules->collision.enabled && first < end)
    {
        const float steps[4] = {dt, dt, dt, dt};
        data.modules->collision.Update(data, *data.particles, first, end, steps);
    }
    if (data.modules->trigger.enabled)
    {
        const float steps[4] = {dt, dt, dt, dt};
        // The end is cut to the current particle count: with end 12 and 9 particles, triggers get
        // [first, 9).
        data.modules->trigger.Update(data, *data.particles, first, std::min(end, data.particles->GetParticleCount()), steps);
    }
    // Outside particle mode the trails of the whole block are emptied, not just those in [first,
    // end).
    if (data.modules->trail.InParticleMode())
        data.modules->trail.UpdateTrails(data, *data.particles, first, end, dt);
    else
        TrailModule::EmptyTrails(*data.particles);
    const float steps[4] = {dt, dt, dt, dt};
    SubModule::UpdateBirthEmission(data, first, end, steps);
}

void UpdateBirthPass(ParticleSystemUpdateData& data, size_t first, size_t end, const float ageTime[4])
{
    SubModule::UpdateBirthEmission(data, first, end, ageTime);
}

// The range and the ages are ignored: the integrators take the whole particle block.
void ClosedFormModulePass(ParticleSystemUpdateData& data, size_t, size_t, const float*)
{
    ParticleSystemModules& m = *data.modules;
    if (m.rotation.enabled)
        m.rotation.IntegrateRotation(*data.particles, m.initial.randomizeRotationDirection);
    if (m.velocity.enabled)
        m.velocity.IntegrateFromBirth(*data.settings, *data.state, *data.particles);
    if (m.force.enabled)
        m.force.IntegrateNewParticles(*data.settings, *data.state, *data.particles);
}

void ComputeCurrentSizesPass(ParticleSystemUpdateData& data, size_t from, size_t to)
{
    ParticleSystemParticles& ps = *data.particles;
    if (!ps.Has(kParticleChannelSize) || from >= to)
        return;
    const int axes = ps.Has(kParticleChannel3DSize) ? 3 : 1;
    // Starting again from the start size keeps the modules below from compounding over steps. With
    // from 4 and to 10, six floats (24 bytes) are copied per axis.
    for (int axis = 0; axis < axes; ++axis)
        std::memcpy(ps.size[axis].data() + from, ps.startSize[axis].data() + from, (to - from) * sizeof(float));
    if (data.modules->size.enabled)
        data.modules->size.Update(ps, from, to);
    // The last argument tells the module whether the size module has already run on this range;
    // noise is told the same about either size module.
    if (data.modules->sizeBySpeed.enabled)
        data.modules->sizeBySpeed.Update(ps, from, to, data.modules->size.enabled);
    if (data.modules->noise.enabled)
        data.modules->noise.UpdateSize(ps, data.modules->size.enabled || data.modules->sizeBySpeed.enabled, from, to);
}
