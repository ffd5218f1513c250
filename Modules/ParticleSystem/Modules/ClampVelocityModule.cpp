// The limit velocity over lifetime module: its stored form with its clamps and
// the per-step update, which pulls particles above their speed limit (of the
// speed, or of each axis) toward it and then slows them by the drag.
#include "Modules/ParticleSystem/Modules/SettingsModules.h"

#include <algorithm>
#include <cmath>

#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemState.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Modules/ParticleSystem/ParticleVectorMath.h"

namespace
{
// Limit and drag add different offsets to the same particle seed, which gives them separate draws
// that still repeat on each step.
constexpr uint32_t kLimitRandomOffset = 0x13371337u;
constexpr uint32_t kDragRandomOffset = 0xA6790296u;


// a pulled toward the limit by `factor` when it is above it.
float Pull(float a, float limit, float factor)
{
    // With a = 10, limit = 4 and factor = 0.5 the result is 7; a factor of 1 lands on the limit,
    // and values at or below it pass unchanged.
    return a > limit ? a + factor * (limit - a) : a;
}

Vector3f Rotate(const Matrix4x4f& m, const Vector3f& v)
{
    return m.MultiplyVector3(v);
}
} // namespace

template<class TransferFunction>
void ClampVelocityModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    for (auto [curve, name] : {std::pair{&x, "x"}, std::pair{&y, "y"}, std::pair{&z, "z"}, std::pair{&magnitude, "magnitude"}})
    {
        transfer.Transfer(*curve, name);
        curve->ClampScalarsAtLeast(0.0f);
    }
    // A remap pass visits object references, so these plain values are left out of it.
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(separateAxis, "separateAxis");
        transfer.Transfer(inWorldSpace, "inWorldSpace");
        transfer.Transfer(multiplyDragByParticleSize, "multiplyDragByParticleSize");
        transfer.Transfer(multiplyDragByParticleVelocity, "multiplyDragByParticleVelocity");
        transfer.Align();
        transfer.Transfer(dampen, "dampen");
    }
    // Update raises 1 - dampen to a fractional power, so dampen must not exceed 1.
    dampen = ClampFloat(dampen, 0.0f, 1.0f);
    transfer.Transfer(drag, "drag");
    drag.ClampScalars(0.0f, 100000.0f);
}

INSTANTIATE_PARTICLE_TRANSFER(ClampVelocityModule)

void ClampVelocityModule::Update(const ParticleSystemReadOnlyState& settings, const ParticleSystemState& state,
    ParticleSystemParticles& ps, size_t first, size_t end, const float dt[4]) const
{
    end = std::min(end, ps.GetParticleCount());
    if (first >= end)
        return;
    // The per-axis limits' space against the simulation's: into it and back.
    const bool worldSimulation = settings.moveWithTransform == kSimulationSpaceWorld;
    // World limits in a world simulation, or local limits in a local one, need no rotation, and
    // both matrices stay identity.
    const bool convert = worldSimulation != inWorldSpace;
    Matrix4x4f intoLimits, back;
    intoLimits.SetIdentity();
    back.SetIdentity();
    if (convert)
    {
        // Local limits in a world simulation: world to the emitter's space, and back.
        const Matrix4x4f& emitterToWorld = worldSimulation ? state.emitterToSimulation : state.simulationToWorld;
        Matrix4x4f worldToEmitter;
        // An emitter matrix that cannot be inverted, such as one with zero scale, leaves identity
        // as its inverse.
        if (!emitterToWorld.InvertAffine(worldToEmitter))
            worldToEmitter.SetIdentity();
        intoLimits = worldSimulation ? worldToEmitter : emitterToWorld;
        back = worldSimulation ? emitterToWorld : worldToEmitter;
    }
    const bool sized = ps.Has(kParticleChannelSize);
    const bool sized3D = ps.Has(kParticleChannel3DSize);
    for (size_t i = first; i < end; ++i)
    {
        // dt holds one step length per lane, counted from first, so particles first and first + 4
        // share an entry.
        const float step = dt[(i - first) & 3];
        const float t = ps.agePercent[i] * 0.01f;
        const Vector3f animated(ps.animatedVelocity[0][i], ps.animatedVelocity[1][i], ps.animatedVelocity[2][i]);
        Vector3f v = Vector3f(ps.velocity[0][i], ps.velocity[1][i], ps.velocity[2][i]) + animated;
        // The limit and the drag act on the total velocity, but only the particle's own part is
        // stored, so the animated part is taken off again after each stage.
        Vector3f velocity = v - animated;
        if (dampen > 0.0f)
        {
            // The exponent makes the pull independent of the step length: with dampen 0.5, a step
            // of 1/30 gives 0.5 and a step of 1/15 gives 0.75, the same as two shorter steps.
            const float factor = 1.0f - std::pow(1.0f - dampen, 30.0f * step);
            Rand draws(ps.randomSeed[i] + kLimitRandomOffset);
            if (separateAxis)
            {
                const Vector3f w = convert ? Rotate(intoLimits, v) : v;
                const MinMaxCurve* limits[3] = {&x, &y, &z};
                Vector3f limited;
                for (int a = 0; a < 3; ++a)
                {
                    // Each axis takes its own draw in x, y, z order; changing the order would
                    // change the limits a given seed yields.
                    const float limit = limits[a]->Evaluate(t, particles::Fraction(draws.Get()));
                    const float pulled = Pull(std::fabs(w[a]), limit, factor);
                    // The pull works on the magnitude and the sign is put back here: -10 with a
                    // limit of 4 and a factor of 0.5 becomes -7.
                    limited[a] = w[a] > 0.0f ? pulled : (w[a] < 0.0f ? -pulled : 0.0f);
                }
                // The animated part leaves in the limits' space, then the rest goes back.
                const Vector3f animatedThere = convert ? Rotate(intoLimits, animated) : animated;
                velocity = convert ? Rotate(back, limited - animatedThere) : limited - animated;
            }
            else
            {
                const float squared = Dot(v, v);
                const float s = squared == 0.0f ? 0.0f : std::sqrt(squared);
                const float limited = Pull(s, magnitude.Evaluate(t, particles::Fraction(draws.Get())), factor);
                // Scaling by limited / s keeps the direction. A total too short to divide by
                // counts as zero, which leaves minus the animated part.
                velocity = (squared > kTinySquaredLength ? v * (limited / s) : Vector3f(0, 0, 0)) - animated;
            }
            // The drag below starts from the limited velocity, not from the one the particle came
            // in with.
            v = velocity + animated;
        }
        if (drag.scalar != 0.0f)
        {
            float d = drag.Evaluate(t, ParticleSeededRandom(ps.randomSeed[i] + kDragRandomOffset));
            const float squared = Dot(v, v);
            const float s = squared == 0.0f ? 0.0f : std::sqrt(squared);
            if (multiplyDragByParticleSize)
            {
                float size = sized ? ps.size[0][i] : ps.startSize[0][i];
                if (sized3D)
                    for (int a = 1; a < 3; ++a)
                        size = std::max(size, sized ? ps.size[a][i] : ps.startSize[a][i]);
                // The drag scales with the area of a disc whose diameter is the size: a size of 2
                // multiplies it by about 3.14.
                d *= 3.14159265f * (size * 0.5f) * (size * 0.5f);
            }
            if (multiplyDragByParticleVelocity)
                d *= s * s;
            // Drag can stop a particle but not reverse it: a speed of 1 with step * d = 3 gives 0,
            // not -2.
            const float slowed = std::max(s - step * d, 0.0f);
            velocity = (s > 1e-15f ? v * (slowed / s) : Vector3f(0, 0, 0)) - animated;
        }
        ps.velocity[0][i] = velocity.x;
        ps.velocity[1][i] = velocity.y;
        ps.velocity[2][i] = velocity.z;
    }
}
