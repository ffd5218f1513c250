/*
 * Gives particles their start values and applies gravity to them in each step. There are three
 * ways in: InitNewParticles fills the slots of particles just added, InitEmitRecords fills those
 * fields of emit records that the caller left unset, and InitPastBatch writes particles of an
 * earlier emission that are already partly aged. All three take their random numbers from the one
 * stream m_Random in groups of four lanes, so the order and number of draws decide every later
 * value. Update draws nothing from that stream: it is const and takes a particle's random gravity
 * factor from the particle's own seed.
 */
#include "Modules/ParticleSystem/Modules/InitialModule.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemState.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Modules/ParticleSystem/ParticleVectorMath.h"
#include "Modules/Physics/Public/IPhysics.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Modules/ModuleInterfaces.h"

using namespace particle_transfer;
using namespace particles;

namespace
{
// The limit, either side of zero, that ClampRotationScalars applies to the start rotation scalars.
constexpr float kMaxRotation = 1745.3292f;
// Shared by every instance of the module, so the message about missing physics is posted once per
// process and not once per system or step.
std::atomic<bool> s_GravityWarningPosted{false};

// The four lane fractions of one draw of the module's stream.
struct Draw
{
    float r[4];
    // Constructing a Draw advances the stream by one step of four lanes. Adding, dropping or
    // moving one therefore changes every value drawn after it, even where its fractions go unused.
    explicit Draw(Rand4& random) { NextLaneFractions(random).Store(r); }
};

// Four lanes of a curve at four times with four fractions.
inline void Evaluate4(const MinMaxCurve& c, const float t[4], const Draw& d, float out[4])
{
    // Lane i pairs time i with fraction i, so four particles of different emission times can share
    // one draw.
    for (int i = 0; i < 4; ++i)
        out[i] = c.Evaluate(t[i], d.r[i]);
}

// c * k / 255 rounded, per channel.
inline uint8_t MultiplyChannel(uint32_t c, uint32_t k)
{
    // Divides by 255 without a division. For c = 200 and k = 128, p is 25728, p >> 8 is 100, and
    // (25728 + 100) >> 8 gives 100, the rounded value of 100.39. With k = 255 the channel comes
    // back unchanged, so a white tint has no effect.
    const uint32_t p = c * k + 128u;
    return uint8_t((p + (p >> 8)) >> 8);
}

uint32_t Tint(ColorRGBA32 c, ColorRGBA32 k)
{
    return ColorRGBA32(MultiplyChannel(c.r, k.r), MultiplyChannel(c.g, k.g), MultiplyChannel(c.b, k.b),
        MultiplyChannel(c.a, k.a)).GetUInt32();
}

Vector3f NormalizedOrZero(const Vector3f& v)
{
    const float sq = v.x * v.x + v.y * v.y + v.z * v.z;
    // The test is negated so that a NaN length also ends in the zero vector; sq <=
    // kTinySquaredLength would let NaN through to the square root.
    if (!(sq > kTinySquaredLength))
        return Vector3f(0, 0, 0);
    const float inv = 1.0f / std::sqrt(sq);
    return Vector3f(v.x * inv, v.y * inv, v.z * inv);
}

Vector3f Column(const Matrix4x4f& m, int c)
{
    // Column 2 is the matrix's z axis, which the init methods use as the emission direction.
    return Vector3f(m.Get(0, c), m.Get(1, c), m.Get(2, c));
}

// Rotated by the 3x3 part of m.
Vector3f Rotate(const Matrix4x4f& m, const Vector3f& v)
{
    return m.MultiplyVector3(v);
}
} // namespace

void ClampRotationScalars(MinMaxCurve& curve)
{
    curve.ClampScalars(-kMaxRotation, kMaxRotation);
}

// The curves' modes and values come from ResetToDefaults. The qualified call names this class's
// own version, the one a virtual call would reach during construction anyway.
InitialModule::InitialModule(MemLabelId label)
    : ParticleSystemModule(true), startLifetime(label), startSpeed(label), startColor(label), startSize(label),
      startSizeY(label), startSizeZ(label), startRotationX(label), startRotationY(label), startRotation(label),
      gravityModifier(label), randomizeRotationDirection(0.0f), maxNumParticles(1000), size3D(false), rotation3D(false),
      legacyInheritVelocity(0.0f), m_Random(0)
{
    InitialModule::ResetToDefaults();
}

void InitialModule::ResetToDefaults()
{
    // m_Random is left alone here: a reset restores the settings and clears the emission
    // overrides, but the random stream carries on from where it was.
    ParticleSystemModule::ResetToDefaults();
    randomizeRotationDirection = 0.0f;
    maxNumParticles = 1000;
    size3D = rotation3D = false;
    gravityModifier.Reset(kMinMaxCurveConstant, 0.0f);
    startLifetime.Reset(kMinMaxCurveConstant, 5.0f);
    startSpeed.Reset(kMinMaxCurveConstant, 5.0f);
    startSize.Reset(kMinMaxCurveConstant, 1.0f);
    startSizeY.Reset(kMinMaxCurveConstant, 1.0f);
    startSizeZ.Reset(kMinMaxCurveConstant, 1.0f);
    startRotationX.Reset(kMinMaxCurveConstant, 0.0f);
    startRotationY.Reset(kMinMaxCurveConstant, 0.0f);
    startRotation.Reset(kMinMaxCurveConstant, 0.0f);
    startColor.Reset(kMinMaxGradientColor);
    m_Overrides = EmissionOverrides();
    legacyInheritVelocity = 0.0f;
}

template<class TransferFunction>
void InitialModule::Transfer(TransferFunction& transfer)
{
    // The module always runs: every pass starts it enabled (a read may load false).
    enabled = true;
    TransferEnabled(transfer);
    // Versions 1 and 2 are still read by the branches at the end. The order of the transfers is
    // the stored layout, so a new field needs a new version and a place that older data can skip.
    DeclareVersion(transfer, 3);
    transfer.Transfer(startLifetime, "startLifetime");
    // The clamps run in every pass, not just in reads, so writing also corrects the values in
    // memory. They limit the scalars alone; an evaluated lifetime is limited again where it is
    // used, before it becomes a divisor.
    startLifetime.ClampScalarsAtLeast(0.0001f);
    transfer.Transfer(startSpeed, "startSpeed");
    startSpeed.ClampScalars(-100000.0f, 100000.0f);
    transfer.Transfer(startColor, "startColor");
    for (auto [curve, name] : {std::pair{&startSize, "startSize"}, std::pair{&startSizeY, "startSizeY"},
             std::pair{&startSizeZ, "startSizeZ"}})
    {
        transfer.Transfer(*curve, name);
        curve->ClampScalars(0.0f, 100000.0f);
    }
    for (auto [curve, name] : {std::pair{&startRotationX, "startRotationX"}, std::pair{&startRotationY, "startRotationY"},
             std::pair{&startRotation, "startRotation"}})
    {
        transfer.Transfer(*curve, name);
        ClampRotationScalars(*curve);
    }
    transfer.Transfer(randomizeRotationDirection, "randomizeRotationDirection");
    // Compared with a random fraction when the sign of a rotation is chosen, hence the range 0 to
    // 1.
    randomizeRotationDirection = ClampFloat(randomizeRotationDirection, 0.0f, 1.0f);
    transfer.Transfer(maxNumParticles, "maxNumParticles");
    maxNumParticles = std::max(maxNumParticles, 0);
    transfer.Transfer(size3D, "size3D");
    transfer.Transfer(rotation3D, "rotation3D");
    // The two bools before this leave the position off a four-byte boundary; the next field needs
    // it restored.
    transfer.Align();
    // Version 1 data has this extra float between the bools and gravityModifier. It passes through
    // this branch and the next one, so it has to be read first to keep the position right.
    if (StoredVersionAtMost(transfer, 1))
        transfer.Transfer(legacyInheritVelocity, "inheritVelocity");
    if (StoredVersionAtMost(transfer, 2))
    {
        // A plain float then; without one the curve keeps its value.
        float modifier = gravityModifier.scalar;
        transfer.Transfer(modifier, "gravityModifier");
        // Reset would also switch the curve to constant mode, so it must not run when the property
        // was absent.
        if (transfer.DidReadLastProperty())
            gravityModifier.Reset(kMinMaxCurveConstant, modifier);
    }
    else
    {
        transfer.Transfer(gravityModifier, "gravityModifier");
        gravityModifier.ClampScalars(-100000.0f, 100000.0f);
    }
}
INSTANTIATE_PARTICLE_TRANSFER(InitialModule)

void InitialModule::InitNewParticles(ParticleSystemParticles& ps, const Matrix4x4f& emissionMatrix, size_t first,
    const NewParticleTimes& times)
{
    // Particles from first to the current count are filled in groups of four, and lanes past the
    // count are written too. With first = 8 and a count of 14 the groups start at 8 and 12, and
    // slots 14 and 15 are written as well, so the arrays must have room up to the end of the last
    // group.
    const size_t end = ps.GetParticleCount();
    const EmissionOverrides& o = m_Overrides;
    const bool has3DSize = ps.Has(kParticleChannel3DSize);
    const bool has3DRotation = ps.Has(kParticleChannel3DRotation);
    const bool hasSize = ps.Has(kParticleChannelSize);
    const Vector3f position = emissionMatrix.GetPosition();
    const Vector3f direction = NormalizedOrZero(Column(emissionMatrix, 2));
    for (size_t g = first; g < end; g += 4)
    {
        float t[4];
        // An infinite emissionTime means that no time was imposed, and each particle gets the time
        // of its own emission, indexed from first. Otherwise all of them evaluate their curves at
        // the one given time.
        for (int i = 0; i < 4; ++i)
            t[i] = std::isinf(o.emissionTime) ? times.NormalizedTime(g + i - first) : o.emissionTime;
        // The seeds are the group's first draw, followed by lifetime, size, rotation and color.
        // The y and z sizes and x and y rotations draw only if both their channel and their 3D
        // setting are on.
        const uint4 seeds = NextLanes(m_Random);
        seeds.Store(&ps.randomSeed[g]);
        for (int i = 0; i < 4; ++i)
        {
            const size_t p = g + i;
            ps.position[0][p] = position.x;
            ps.position[1][p] = position.y;
            ps.position[2][p] = position.z;
            // A unit direction, or zero for a degenerate matrix. startSpeed is not applied in this
            // method.
            ps.velocity[0][p] = direction.x;
            ps.velocity[1][p] = direction.y;
            ps.velocity[2][p] = direction.z;
            ps.animatedVelocity[0][p] = ps.animatedVelocity[1][p] = ps.animatedVelocity[2][p] = 0.0f;
            ps.agePercent[p] = 0.0f;
        }
        // The seed of the parent particle a sub-emitter's particles come from (its ribbon group).
        if (ps.Has(kParticleChannelTrailWord))
            for (int i = 0; i < 4; ++i)
                ps.trailWord[g + i] = o.parentRandomSeed;
        float v[4];
        Evaluate4(startLifetime, t, Draw(m_Random), v);
        // The reciprocal is stored, so 5 seconds at scale 1 becomes 0.2. The floor covers a curve
        // or scale that yields 0, which would otherwise give an infinite rate.
        for (int i = 0; i < 4; ++i)
            ps.invStartLifetime[g + i] = 1.0f / std::max(v[i] * o.lifetimeScale, 0.00001f);
        float sx[4];
        Evaluate4(startSize, t, Draw(m_Random), sx);
        for (int i = 0; i < 4; ++i)
            ps.startSize[0][g + i] = o.sizeScale.x * std::max(sx[i], 0.0f);
        if (has3DSize)
        {
            float sy[4], sz[4];
            // The channel can exist while the setting is off. All axes then reuse the x draw, yet
            // each keeps its own scale: a drawn size of 2 with scales 1, 2 and 3 gives 2, 4 and 6.
            if (size3D)
            {
                Evaluate4(startSizeY, t, Draw(m_Random), sy);
                Evaluate4(startSizeZ, t, Draw(m_Random), sz);
            }
            else
                for (int i = 0; i < 4; ++i)
                    sy[i] = sz[i] = sx[i];
            for (int i = 0; i < 4; ++i)
            {
                ps.startSize[1][g + i] = o.sizeScale.y * std::max(sy[i], 0.0f);
                ps.startSize[2][g + i] = o.sizeScale.z * std::max(sz[i], 0.0f);
            }
        }
        // The current size starts as a copy of the start size, with the scale already in it.
        if (hasSize)
            for (int axis = 0; axis < (has3DSize ? 3 : 1); ++axis)
                for (int i = 0; i < 4; ++i)
                    ps.size[axis][g + i] = ps.startSize[axis][g + i];
        float sign[4];
        // The direction comes from the particle's seed, not the stream, so it costs no draw and
        // can be found again from the seed. At a setting of 0.25 a fraction of 0.6 keeps the
        // rotation and 0.1 reverses it.
        for (int i = 0; i < 4; ++i)
            sign[i] = ParticleSeededRandom(seeds.Lane(i) + kRotationDirectionOffset) > randomizeRotationDirection ? 1.0f : -1.0f;
        float rz[4];
        Evaluate4(startRotation, t, Draw(m_Random), rz);
        // The offset is added before the sign, so it is reversed too: offset 0.5, rotation 1 and
        // sign -1 give -1.5.
        for (int i = 0; i < 4; ++i)
            ps.rotation[2][g + i] = (o.rotationOffset.z + rz[i]) * sign[i];
        if (has3DRotation)
        {
            float rx[4] = {0, 0, 0, 0}, ry[4] = {0, 0, 0, 0};
            // Without rotation3D the x and y rotations stay 0 and their offsets are not used, but
            // the channel still has to be written because the slot may hold old values.
            if (rotation3D)
            {
                Evaluate4(startRotationX, t, Draw(m_Random), rx);
                Evaluate4(startRotationY, t, Draw(m_Random), ry);
                for (int i = 0; i < 4; ++i)
                {
                    rx[i] = (o.rotationOffset.x + rx[i]) * sign[i];
                    ry[i] = (o.rotationOffset.y + ry[i]) * sign[i];
                }
            }
            for (int i = 0; i < 4; ++i)
            {
                ps.rotation[0][g + i] = rx[i];
                ps.rotation[1][g + i] = ry[i];
            }
        }
        for (int i = 0; i < 4; ++i)
        {
            const size_t p = g + i;
            if (ps.Has(kParticleChannelRotationalSpeed))
            {
                ps.rotationalSpeed[2][p] = 0.0f;
                if (has3DRotation)
                    ps.rotationalSpeed[0][p] = ps.rotationalSpeed[1][p] = 0.0f;
            }
            if (ps.Has(kParticleChannelInitialVelocity))
                ps.initialVelocity[0][p] = ps.initialVelocity[1][p] = ps.initialVelocity[2][p] = 0.0f;
            if (ps.Has(kParticleChannelNoiseA))
                ps.noiseVectorA[0][p] = ps.noiseVectorA[1][p] = ps.noiseVectorA[2][p] = 0.0f;
            if (ps.Has(kParticleChannelNoiseB))
                ps.noiseVectorB[0][p] = ps.noiseVectorB[1][p] = ps.noiseVectorB[2][p] = 0.0f;
            // A factor of 1 leaves the speed unchanged; the other channels in this loop start from
            // 0.
            if (ps.Has(kParticleChannelSpeedModifier))
                ps.speedModifier[p] = 1.0f;
        }
        const Draw colorDraw(m_Random);
        for (int i = 0; i < 4; ++i)
        {
            const size_t p = g + i;
            ps.color[p] = Tint(startColor.Evaluate(t[i], colorDraw.r[i]), o.colorTint);
            if (ps.Has(kParticleChannelAxisOfRotation))
            {
                ps.axisOfRotation[0][p] = o.axisOfRotation.x;
                ps.axisOfRotation[1][p] = o.axisOfRotation.y;
                ps.axisOfRotation[2][p] = o.axisOfRotation.z;
            }
            // Unlike the float arrays, the two flag arrays are written for real particles only,
            // not for the padding lanes of the last group.
            if (p < end)
            {
                if (ps.Has(kParticleChannelLightBits))
                    ps.lightBits[p] = false;
                if (ps.Has(kParticleChannelTriggerBits))
                    ps.triggerBits[p] = false;
            }
            if (ps.Has(kParticleChannelTrails))
                ps.trails.ResetParticle(p);
            if (ps.Has(kParticleChannelCustomData1))
                for (ParticleFloatArray& a : ps.customData1)
                    a[p] = 0.0f;
            if (ps.Has(kParticleChannelCustomData2))
                for (ParticleFloatArray& a : ps.customData2)
                    a[p] = 0.0f;
            if (ps.Has(kParticleChannelMeshIndex))
                ps.meshIndex[p] = -1;
        }
    }
}

Vector3f InitialModule::GetGravity() const
{
    // A zero scalar gives zero gravity whatever the curve's mode. Physics is not asked in that
    // case, so the warning below cannot appear either.
    if (gravityModifier.scalar == 0.0f)
        return Vector3f(0, 0, 0);
    if (IPhysics* physics = GetPhysicsInterface())
        return physics->GetGravity();
    // exchange sets the flag and returns its old value in one step, so if several threads get here
    // together just one of them posts the message.
    if (!s_GravityWarningPosted.exchange(true))
        DebugStringToFile("The ParticleSystem uses a gravityModifier, but the Physics Module is stripped, so using a "
                          "default value  of 9.81m/sec/sec for gravity. Disable stripping in Player Settings to fix this.",
            "Modules/ParticleSystem/Modules/InitialModule", 0, kScriptingWarning);
    return Vector3f(0.0f, -9.81f, 0.0f);
}

void InitialModule::Update(const ParticleSystemReadOnlyState& settings, const ParticleSystemState& state,
    ParticleSystemParticles& ps, size_t first, size_t end, const float dt[4], bool clearAngularVelocity) const
{
    // The position in the system's cycle, the same for all particles: 2 seconds into a 5 second
    // cycle is 0.4. lengthInSec must not be 0.
    const float t = state.timeInCycle / settings.lengthInSec;
    const Vector3f g = GetGravity();
    const bool world = settings.moveWithTransform == kSimulationSpaceWorld;
    const uint16_t mode = gravityModifier.GetMode();
    // These two modes blend by a random fraction, so the modifier differs per particle. Taking the
    // fraction from the seed plus a fixed offset gives a particle the same blend in every step.
    if (mode == kMinMaxCurveTwoCurves || mode == kMinMaxCurveTwoConstants)
    {
        // Gravity is a world vector and velocities are in simulation space, so it is turned unless
        // the two are the same. Once is enough, since only the factor varies between particles.
        const Vector3f step = world ? g : Rotate(state.worldToSimulation, g);
        for (size_t p = first; p < end; ++p)
        {
            const float r = ParticleSeededRandom(ps.randomSeed[p] + kGravityModifierOffset);
            // The dt lanes count from first, not from slot 0: with first = 8, particle 13 uses
            // dt[1]. Callers have to pass dt in that order.
            const float m = gravityModifier.Evaluate(t, r) * dt[(p - first) & 3];
            ps.velocity[0][p] += step.x * m;
            ps.velocity[1][p] += step.y * m;
            ps.velocity[2][p] += step.z * m;
        }
    }
    else if (g.x * g.x + g.y * g.y + g.z * g.z > 9.99999994e-09f)
    {
        // One modifier serves all particles here, so it is multiplied in before the loop; the
        // fraction of 0 stands in for a blend these modes do not have.
        const float modifier = gravityModifier.Evaluate(t, 0.0f);
        const Vector3f scaled(g.x * modifier, g.y * modifier, g.z * modifier);
        const Vector3f step = world ? scaled : Rotate(state.worldToSimulation, scaled);
        for (size_t p = first; p < end; ++p)
        {
            const float d = dt[(p - first) & 3];
            ps.velocity[0][p] += step.x * d;
            ps.velocity[1][p] += step.y * d;
            ps.velocity[2][p] += step.z * d;
        }
    }
    // Whole groups are cleared, padding included, but never past the storage: end = 10 clears up
    // to slot 12 if the capacity allows. Gravity went into velocity, so this does not remove it.
    const size_t groupEnd = std::min(ParticleSystemParticles::RoundUp4(end), ps.GetCapacity());
    for (int axis = 0; axis < 3; ++axis)
        std::fill(ps.animatedVelocity[axis].data() + first, ps.animatedVelocity[axis].data() + groupEnd, 0.0f);
    // Without 3D rotation only the z array is touched, as in the init methods.
    if (clearAngularVelocity && ps.Has(kParticleChannelRotationalSpeed))
        for (int axis = ps.Has(kParticleChannel3DRotation) ? 0 : 2; axis < 3; ++axis)
            std::fill(ps.rotationalSpeed[axis].data() + first, ps.rotationalSpeed[axis].data() + groupEnd, 0.0f);
}

void InitialModule::InitEmitRecords(const ParticleSystemReadOnlyState& settings, const ParticleSystemState& state,
    const ParticleSystemParticles& ps, const Matrix4x4f& emissionMatrix, const EmitParamFlags& flags,
    ParticleRecord* records, size_t count)
{
    // Only fields whose flag is unset are filled, and a field that is set draws nothing, so the
    // flags change what later fields and calls get from the stream. Drawn fields are written in
    // whole groups: a count of 5 writes 8 records, which the caller's array must hold.
    const float tn = state.timeInCycle / settings.lengthInSec;
    const float t[4] = {tn, tn, tn, tn};
    const size_t padded = ParticleSystemParticles::RoundUp4(count);
    if (!flags.positionSet)
        for (size_t k = 0; k < count; ++k)
            records[k].position = emissionMatrix.GetPosition();
    // The z axis is taken with the length it has in the matrix; InitNewParticles normalizes it.
    if (!flags.velocitySet)
        for (size_t k = 0; k < count; ++k)
            records[k].velocity = Column(emissionMatrix, 2);
    if (!flags.axisOfRotationSet && ps.Has(kParticleChannelAxisOfRotation))
        for (size_t k = 0; k < count; ++k)
            records[k].axisOfRotation = Vector3f(0, 0, 1);
    float v[4];
    if (!flags.rotationSet)
        for (size_t g = 0; g < padded; g += 4)
        {
            // Here the channel alone selects three draws, whatever rotation3D says, and they run
            // x, y, z. InitNewParticles draws z first and may reverse the sign, so equal stream
            // states do not give equal rotations.
            if (ps.Has(kParticleChannel3DRotation))
            {
                float x[4], y[4];
                Evaluate4(startRotationX, t, Draw(m_Random), x);
                Evaluate4(startRotationY, t, Draw(m_Random), y);
                Evaluate4(startRotation, t, Draw(m_Random), v);
                for (int i = 0; i < 4; ++i)
                    records[g + i].rotation = Vector3f(x[i], y[i], v[i]);
            }
            else
            {
                Evaluate4(startRotation, t, Draw(m_Random), v);
                for (int i = 0; i < 4; ++i)
                    records[g + i].rotation = Vector3f(0, 0, v[i]);
            }
        }
    if (!flags.rotationalSpeedSet)
        for (size_t k = 0; k < count; ++k)
            records[k].angularVelocity = Vector3f(0, 0, 0);
    if (!flags.startSizeSet)
        for (size_t g = 0; g < padded; g += 4)
        {
            if (ps.Has(kParticleChannel3DSize))
            {
                float x[4], y[4];
                Evaluate4(startSize, t, Draw(m_Random), x);
                Evaluate4(startSizeY, t, Draw(m_Random), y);
                Evaluate4(startSizeZ, t, Draw(m_Random), v);
                for (int i = 0; i < 4; ++i)
                    records[g + i].startSize = Vector3f(std::max(x[i], 0.0f), std::max(y[i], 0.0f), std::max(v[i], 0.0f));
            }
            else
            {
                // With a single size the one value goes to all three components, so readers of the
                // record need not know which case applied.
                Evaluate4(startSize, t, Draw(m_Random), v);
                for (int i = 0; i < 4; ++i)
                {
                    const float s = std::max(v[i], 0.0f);
                    records[g + i].startSize = Vector3f(s, s, s);
                }
            }
        }
    if (!flags.startColorSet)
        for (size_t g = 0; g < padded; g += 4)
        {
            const Draw d(m_Random);
            for (int i = 0; i < 4; ++i)
                records[g + i].startColor = startColor.Evaluate(tn, d.r[i]).GetUInt32();
        }
    // Seeds are drawn after rotation, size and color here, while InitNewParticles draws them
    // first.
    if (!flags.randomSeedSet)
        for (size_t g = 0; g < padded; g += 4)
        {
            const uint4 seeds = NextLanes(m_Random);
            for (int i = 0; i < 4; ++i)
                records[g + i].randomSeed = seeds.Lane(i);
        }
    // A record starts with its whole life ahead, so a given lifetime is copied as it is. A drawn
    // one is first raised to a small positive value, so that it cannot be 0 or negative.
    if (flags.startLifetimeSet)
        for (size_t k = 0; k < count; ++k)
            records[k].remainingLifetime = records[k].startLifetime;
    else
        for (size_t g = 0; g < padded; g += 4)
        {
            Evaluate4(startLifetime, t, Draw(m_Random), v);
            for (int i = 0; i < 4; ++i)
                records[g + i].startLifetime = records[g + i].remainingLifetime = std::max(v[i], 0.00001f);
        }
    if (!flags.meshIndexSet)
        for (size_t k = 0; k < count; ++k)
            records[k].meshIndex = -1;
}

void InitialModule::InitPastBatch(const ParticleSystemReadOnlyState& settings, ParticleSystemParticles& ps,
    const Matrix4x4f& emissionMatrix, const Vector3f& emitterVelocity, const EmissionBatch& batch, size_t& runningIndex)
{
    // The batch was emitted at one moment of the cycle, so its particles share one curve time. The
    // emission overrides are not applied in this method.
    const float tn = batch.cycleTime / settings.lengthInSec;
    const float t[4] = {tn, tn, tn, tn};
    const Vector3f position = emissionMatrix.GetPosition();
    const Vector3f direction = NormalizedOrZero(Column(emissionMatrix, 2));
    const bool has3DSize = ps.Has(kParticleChannel3DSize);
    const bool has3DRotation = ps.Has(kParticleChannel3DRotation);
    for (uint32_t i0 = 0; i0 < batch.count; i0 += 4)
    {
        // The particles the batch really has in this group: a count of 6 gives 4 and then 2. The
        // other lanes are computed but do not count as alive.
        const int real = int(std::min<uint32_t>(4, batch.count - i0));
        float lifetime[4], remaining[4];
        Evaluate4(startLifetime, t, Draw(m_Random), lifetime);
        bool anyAlive = false;
        for (int i = 0; i < 4; ++i)
        {
            const uint64_t k = uint64_t(i0) + uint64_t(i);
            // The first spreadCount particles are aged further, by one interval more each. With
            // lifetime 5, age 1, interval 0.1 and staggerStart 0.5, particle 2 has an offset of
            // 0.25 and 3.75 seconds remaining. The 64-bit index keeps i0 + i from wrapping for
            // huge counts.
            const float offset = k < batch.spreadCount ? batch.interval * (batch.staggerStart + float(k)) : 0.0f;
            lifetime[i] = std::max(lifetime[i], 0.000001f);
            remaining[i] = lifetime[i] - batch.age - offset;
            anyAlive = anyAlive || (i < real && remaining[i] > 0.0f);
        }
        // A group with no living particle takes no slots and has used just its lifetime draw. In a
        // group that is kept, dead particles are still written, with an age of 100 or more.
        if (!anyAlive)
            continue;
        const size_t g = runningIndex;
        // The index moves by the real particles, though four slots are written below. From slot 8,
        // two kept groups of 4 and 2 end at 14 with slots 14 and 15 filled; the next batch starts
        // at 14 and overwrites them. The storage needs room for those extra lanes.
        runningIndex += size_t(real);
        const uint4 seeds = NextLanes(m_Random);
        float sx[4], sy[4], sz[4], rz[4], rx[4] = {0, 0, 0, 0}, ry[4] = {0, 0, 0, 0};
        Evaluate4(startSize, t, Draw(m_Random), sx);
        // y and z take the x size first and are replaced below only when separate sizes are drawn.
        for (int i = 0; i < 4; ++i)
            sx[i] = sy[i] = sz[i] = std::max(sx[i], 0.0f);
        if (has3DSize && size3D)
        {
            Evaluate4(startSizeY, t, Draw(m_Random), sy);
            Evaluate4(startSizeZ, t, Draw(m_Random), sz);
            for (int i = 0; i < 4; ++i)
            {
                sy[i] = std::max(sy[i], 0.0f);
                sz[i] = std::max(sz[i], 0.0f);
            }
        }
        float sign[4];
        for (int i = 0; i < 4; ++i)
            sign[i] = ParticleSeededRandom(seeds.Lane(i) + kRotationDirectionOffset) > randomizeRotationDirection ? 1.0f : -1.0f;
        Evaluate4(startRotation, t, Draw(m_Random), rz);
        if (has3DRotation && rotation3D)
        {
            Evaluate4(startRotationX, t, Draw(m_Random), rx);
            Evaluate4(startRotationY, t, Draw(m_Random), ry);
        }
        const Draw colorDraw(m_Random);
        for (int i = 0; i < 4; ++i)
        {
            const size_t p = g + size_t(i);
            ps.randomSeed[p] = seeds.Lane(i);
            ps.position[0][p] = position.x;
            ps.position[1][p] = position.y;
            ps.position[2][p] = position.z;
            ps.velocity[0][p] = direction.x;
            ps.velocity[1][p] = direction.y;
            ps.velocity[2][p] = direction.z;
            ps.animatedVelocity[0][p] = ps.animatedVelocity[1][p] = ps.animatedVelocity[2][p] = 0.0f;
            ps.invStartLifetime[p] = 1.0f / lifetime[i];
            // The share of life already used, in percent: 3.75 of 5 seconds remaining gives 25.
            // The lower limit applies when more than the whole lifetime remains, as a negative
            // batch age would cause.
            ps.agePercent[p] = std::max(1.0f - remaining[i] / lifetime[i], 0.0f) * 100.0f;
            ps.startSize[0][p] = sx[i];
            if (has3DSize)
            {
                ps.startSize[1][p] = sy[i];
                ps.startSize[2][p] = sz[i];
            }
            if (ps.Has(kParticleChannelSize))
            {
                ps.size[0][p] = sx[i];
                if (has3DSize)
                {
                    ps.size[1][p] = sy[i];
                    ps.size[2][p] = sz[i];
                }
            }
            ps.rotation[2][p] = rz[i] * sign[i];
            if (has3DRotation)
            {
                ps.rotation[0][p] = rx[i] * sign[i];
                ps.rotation[1][p] = ry[i] * sign[i];
            }
            if (ps.Has(kParticleChannelRotationalSpeed))
                for (int axis = has3DRotation ? 0 : 2; axis < 3; ++axis)
                    ps.rotationalSpeed[axis][p] = 0.0f;
            // These particles record the emitter velocity passed in, where InitNewParticles stores
            // 0.
            if (ps.Has(kParticleChannelInitialVelocity))
                for (int axis = 0; axis < 3; ++axis)
                    ps.initialVelocity[axis][p] = emitterVelocity[axis];
            if (ps.Has(kParticleChannelNoiseA))
                for (ParticleFloatArray& a : ps.noiseVectorA)
                    a[p] = 0.0f;
            if (ps.Has(kParticleChannelNoiseB))
                for (ParticleFloatArray& a : ps.noiseVectorB)
                    a[p] = 0.0f;
            if (ps.Has(kParticleChannelSpeedModifier))
                ps.speedModifier[p] = 1.0f;
            ps.color[p] = startColor.Evaluate(tn, colorDraw.r[i]).GetUInt32();
            if (ps.Has(kParticleChannelAxisOfRotation))
            {
                ps.axisOfRotation[0][p] = 0.0f;
                ps.axisOfRotation[1][p] = 0.0f;
                ps.axisOfRotation[2][p] = 1.0f;
            }
            // The size check is for padding lanes, whose slot can lie beyond the end of the flag
            // array.
            if (ps.Has(kParticleChannelLightBits) && p < ps.lightBits.size())
                ps.lightBits[p] = false;
            if (ps.Has(kParticleChannelCustomData1))
                for (ParticleFloatArray& a : ps.customData1)
                    a[p] = 0.0f;
            if (ps.Has(kParticleChannelCustomData2))
                for (ParticleFloatArray& a : ps.customData2)
                    a[p] = 0.0f;
        }
    }
}
