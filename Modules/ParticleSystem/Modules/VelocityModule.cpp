/*
 * Adds velocity from curves and from the emitter's motion to each particle's animatedVelocity,
 * which is summed into and not cleared here. Linear curve values pass through ModuleSpaceMatrix
 * into simulation space, while orbital and radial motion is handed to EvaluateOrbitalVelocity with
 * transforms to and from the system's local space. As an alternative to stepping,
 * IntegrateFromBirth takes particles from their birth position to their current age in one go, for
 * modules that IsIntegrable accepts. GetDisplacementBounds gives the box that the linear paths can
 * reach.
 */
#include "Modules/ParticleSystem/Modules/SettingsModules.h"

#include <algorithm>

#include "Modules/ParticleSystem/ParticleOrbitalVelocity.h"
#include "Modules/ParticleSystem/ParticleSystemCurves.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemState.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Matrix3x3.h"

namespace
{
// Update and IntegrateFromBirth both use this offset, so a particle draws the same speeds
// whichever of them moves it.
constexpr uint32_t kLinearRandomOffset = 0xE0FBD834u;
constexpr uint32_t kSpeedModifierRandomOffset = 0xBA821F34u;

// The rotation-and-scale part of an affine matrix.
Matrix3x3f Upper3x3(const Matrix4x4f& m)
{
    Matrix3x3f out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.Get(r, c) = m.Get(r, c);
    return out;
}
} // namespace

// Picks the matrix for the four pairings of simulation space and module space. A world-space
// module in a world simulation still takes the emitter's scale, as a diagonal matrix. When neither
// is in world space, M is returned as constructed.
Matrix3x3f ModuleSpaceMatrix(bool world, bool inWorldSpace, const ParticleSystemState& state)
{
    Matrix3x3f M;
    const Vector3f s = state.emitterScale;
    if (world && !inWorldSpace)
        M = Upper3x3(state.emitterToSimulation);
    else if (world)
        M = Matrix3x3f(s.x, 0, 0, 0, s.y, 0, 0, 0, s.z);
    else if (inWorldSpace)
    {
        M = Upper3x3(state.worldToSimulation);
        // Scaling column c by s[c] applies the emitter's scale to the module's axes before the
        // turn; scaling rows would apply it after.
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                M.Get(r, c) *= s[c];
    }
    return M;
}

bool ModuleSpaceTransform(bool world, bool inWorldSpace, const ParticleSystemState& state, Matrix4x4f& toSimulation,
    Matrix4x4f& fromSimulation)
{
    // Matching spaces need no conversion: both matrices become the identity, and false tells the
    // caller so.
    if (world == inWorldSpace)
    {
        toSimulation.SetIdentity();
        fromSimulation.SetIdentity();
        return false;
    }
    // The emitter's space in a world simulation, the world's in a local one.
    toSimulation = world ? state.simulationToWorld : state.worldToSimulation;
    fromSimulation = world ? state.worldToSimulation : state.simulationToWorld;
    return true;
}

template<class TransferFunction>
void VelocityModule::Transfer(TransferFunction& transfer)
{
    using namespace particle_transfer;
    TransferEnabled(transfer);
    TransferCurve(transfer, x, "x");
    TransferCurve(transfer, y, "y");
    TransferCurve(transfer, z, "z");
    TransferCurve(transfer, orbitalX, "orbitalX");
    TransferCurve(transfer, orbitalY, "orbitalY");
    TransferCurve(transfer, orbitalZ, "orbitalZ");
    TransferCurve(transfer, orbitalOffsetX, "orbitalOffsetX");
    TransferCurve(transfer, orbitalOffsetY, "orbitalOffsetY");
    TransferCurve(transfer, orbitalOffsetZ, "orbitalOffsetZ");
    TransferCurve(transfer, radial, "radial");
    TransferCurve(transfer, speedModifier, "speedModifier");
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        // A plain flag holds no reference, so the remap pass skips it. The alignment pads the
        // stream after the single byte.
        transfer.Transfer(inWorldSpace, "inWorldSpace");
        transfer.Align();
    }
}

INSTANTIATE_PARTICLE_TRANSFER(VelocityModule)

template<class TransferFunction>
void InheritVelocityModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
        transfer.Transfer(m_Mode, "m_Mode");
    transfer.Transfer(m_Curve, "m_Curve");
    // Stored values out of range are clamped: the mode to Initial or Current.
    m_Mode = std::clamp(m_Mode, int32_t(kModeInitial), int32_t(kModeCurrent));
    m_Curve.ClampScalars(-100000.0f, 100000.0f);
}

INSTANTIATE_PARTICLE_TRANSFER(InheritVelocityModule)

void InheritVelocityModule::Update(const ParticleSystemReadOnlyState& settings, const ParticleSystemState& state,
    ParticleSystemParticles& ps, size_t first, size_t end) const
{
    end = std::min(end, ps.GetParticleCount());
    // Inheritance applies to world-space simulations; in other spaces this returns without
    // touching the particles.
    if (first >= end || settings.moveWithTransform != kSimulationSpaceWorld)
        return;
    const uint16_t mode = m_Curve.GetMode();
    const bool constant = mode == kMinMaxCurveConstant || mode == kMinMaxCurveTwoConstants;
    // Initial with a constant factor was settled at birth.
    if (m_Mode == kModeInitial && constant)
        return;
    const bool current = m_Mode == kModeCurrent;
    if (!current && !ps.Has(kParticleChannelInitialVelocity))
        return;
    // The last group is processed whole, so the arrays need room up to a multiple of four.
    // Consecutive ranges should also meet at such a multiple, or the lanes after `end` would be
    // added to twice.
    const size_t groupsEnd = ParticleSystemParticles::RoundUp4(end);
    const Vector3f e = state.emitterVelocity;
    for (size_t i = first; i < groupsEnd; ++i)
    {
        // The draw depends on the seed alone, so a particle keeps its place between two curves for
        // life. With a factor of 0.5, an emitter velocity of (4, 0, 0) adds (2, 0, 0).
        const float w = m_Curve.Evaluate(ps.agePercent[i] * 0.01f, ParticleSeededRandom(ps.randomSeed[i] + kInheritVelocityRandomOffset));
        for (int a = 0; a < 3; ++a)
            ps.animatedVelocity[a][i] += (current ? e[a] : ps.initialVelocity[a][i]) * w;
    }
}

void VelocityModule::Update(const ParticleSystemReadOnlyState& settings, const ParticleSystemState& state,
    ParticleSystemParticles& ps, size_t first, size_t end, const float dt[4]) const
{
    end = std::min(end, ps.GetParticleCount());
    if (first >= end)
        return;
    // A mismatch ends the whole update, so the speed modifier and the orbital part are left out as
    // well.
    if (x.GetMode() != y.GetMode() || x.GetMode() != z.GetMode())
    {
        ErrorStringMsg("Particle Velocity curves must all be in the same mode");
        return;
    }
    const size_t groupsEnd = ParticleSystemParticles::RoundUp4(end);
    if (ps.Has(kParticleChannelSpeedModifier))
        for (size_t i = first; i < groupsEnd; ++i)
            ps.speedModifier[i] = speedModifier.Evaluate(ps.agePercent[i] * 0.01f,
                Rand(ps.randomSeed[i] + kSpeedModifierRandomOffset).GetFloat());

    const bool world = settings.moveWithTransform == kSimulationSpaceWorld;
    const uint16_t linearMode = x.GetMode();
    // A zero scalar means no motion for a single constant or curve. The two-value modes have a
    // second bound that this test does not see, so they are evaluated regardless.
    if (x.scalar != 0.0f || y.scalar != 0.0f || z.scalar != 0.0f || linearMode == kMinMaxCurveTwoCurves ||
        linearMode == kMinMaxCurveTwoConstants)
    {
        const Matrix3x3f M = ModuleSpaceMatrix(world, inWorldSpace, state);
        const MinMaxCurve* curves[3] = {&x, &y, &z};
        for (size_t i = first; i < groupsEnd; ++i)
        {
            const float t = ps.agePercent[i] * 0.01f;
            // One generator per particle is drawn from in the order x, y, z. IntegrateFromBirth
            // must keep that order to get the same speeds.
            Rand random(ps.randomSeed[i] + kLinearRandomOffset);
            float v[3];
            for (int a = 0; a < 3; ++a)
                v[a] = curves[a]->Evaluate(t, random.GetFloat());
            for (int r = 0; r < 3; ++r)
                ps.animatedVelocity[r][i] += M.Get(r, 0) * v[0] + M.Get(r, 1) * v[1] + M.Get(r, 2) * v[2];
        }
    }

    // The orbital offsets take no part in this test: moving the centre has no effect without an
    // orbital or radial speed.
    const uint16_t orbitalMode = orbitalX.GetMode();
    if (orbitalX.scalar != 0.0f || orbitalY.scalar != 0.0f || orbitalZ.scalar != 0.0f || radial.scalar != 0.0f ||
        orbitalMode == kMinMaxCurveTwoCurves || orbitalMode == kMinMaxCurveTwoConstants)
    {
        // Orbits live in the system's local space, whatever the module's own: a
        // world-space system's positions go there and back.
        Matrix4x4f fromOrbit, toOrbit;
        ModuleSpaceTransform(world, false, state, fromOrbit, toOrbit);
        EvaluateOrbitalVelocity(orbitalX, orbitalY, orbitalZ, orbitalOffsetX, orbitalOffsetY, orbitalOffsetZ, radial, ps,
            first, end, Upper3x3(fromOrbit), toOrbit, dt);
    }
}

// Orbital and radial motion depends on where the particle is, so a nonzero scalar there rules out
// the closed form. The three linear curves must also fit the polynomial form.
bool VelocityModule::IsIntegrable() const
{
    return orbitalX.scalar == 0.0f && orbitalY.scalar == 0.0f && orbitalZ.scalar == 0.0f && radial.scalar == 0.0f &&
        x.SegmentedPolynomialFitness() && y.SegmentedPolynomialFitness() && z.SegmentedPolynomialFitness();
}

// Adds the whole displacement since birth, so it may run once per particle, while the position is
// still that of birth. A second call would move the particle twice.
void VelocityModule::IntegrateFromBirth(const ParticleSystemReadOnlyState& settings, const ParticleSystemState& state,
    ParticleSystemParticles& ps) const
{
    if (x.GetMode() != y.GetMode() || x.GetMode() != z.GetMode())
    {
        ErrorStringMsg("Particle Velocity curves must all be in the same mode");
        return;
    }
    const size_t count = ps.GetParticleCount();
    if (count == 0)
        return;
    const Matrix3x3f M = ModuleSpaceMatrix(settings.moveWithTransform == kSimulationSpaceWorld, inWorldSpace, state);
    const MinMaxCurve* curves[3] = {&x, &y, &z};
    // The flag is shared: one axis without a valid polynomial switches the integrals of all three.
    const bool twoSegment = x.IsPolynomialValid() && y.IsPolynomialValid() && z.IsPolynomialValid();
    const MinMaxCurveIntegral integrals[3] = {{x, twoSegment}, {y, twoSegment}, {z, twoSegment}};
    for (size_t i = 0; i < count; ++i)
    {
        const float t = ps.agePercent[i] * 0.01f;
        const float lifetime = 1.0f / ps.invStartLifetime[i];
        Rand random(ps.randomSeed[i] + kLinearRandomOffset);
        float v[3], d[3];
        for (int a = 0; a < 3; ++a)
        {
            const float r = random.GetFloat();
            v[a] = curves[a]->Evaluate(t, r);
            // The integral runs over the share of life, so the lifetime turns it into a distance.
            // A constant speed of 3 at half of a 4 second life gives 1.5 x 4 = 6, which is 3 for 2
            // seconds. Speed and distance share the draw r, so they describe the same curve.
            d[a] = lifetime * integrals[a].Once(t, r);
        }
        for (int r = 0; r < 3; ++r)
        {
            ps.position[r][i] += M.Get(r, 0) * d[0] + M.Get(r, 1) * d[1] + M.Get(r, 2) * d[2];
            ps.animatedVelocity[r][i] += M.Get(r, 0) * v[0] + M.Get(r, 1) * v[1] + M.Get(r, 2) * v[2];
        }
    }
}

void VelocityModule::GetDisplacementBounds(float box[6], const Matrix4x4f& worldToLocal, float time) const
{
    const MinMaxCurve* curves[3] = {&x, &y, &z};
    for (int a = 0; a < 3; ++a)
    {
        // Every path starts at its particle: the integral at age 0 is 0.
        const Vector2f range = curves[a]->IntegratedRange();
        // The box holds the three minima, then the three maxima, and includes 0. A range of -0.5
        // to 2 over 5 seconds gives -2.5 to 10; a range of 1 to 2 gives 0 to 10.
        box[a] = time * std::min(range.x, 0.0f);
        box[3 + a] = time * std::max(range.y, 0.0f);
    }
    if (!inWorldSpace)
        return;
    Matrix4x4f turn = worldToLocal;
    // Displacements have no origin, so the translation is dropped and only rotation and scale act
    // on the box. The new box encloses the turned corners and can be larger than the paths need.
    turn.SetPosition(Vector3f(0, 0, 0));
    MinMaxAABB out;
    TransformAABBCorners(MinMaxAABB(Vector3f(box[0], box[1], box[2]), Vector3f(box[3], box[4], box[5])), turn, out);
    for (int a = 0; a < 3; ++a)
    {
        box[a] = out.m_Min[a];
        box[3 + a] = out.m_Max[a];
    }
}
