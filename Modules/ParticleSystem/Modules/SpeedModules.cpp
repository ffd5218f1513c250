// Rotation by speed and size by speed: a particle's angular velocity or size
// factor from its current speed mapped from the module's range onto 0..1.
#include <algorithm>
#include <cmath>

#include "Modules/ParticleSystem/Modules/SettingsModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"

namespace
{
// Separate offsets give each module its own draw from the same particle seed. Changing one changes
// how existing seeds play out.
constexpr uint32_t kRotationBySpeedBlendOffset = 0xDEC4AEA1u;
constexpr uint32_t kSizeBySpeedBlendOffset = 0xF3857F6Fu;

// The speed of the velocity v + w through the range, clamped to 0..1.
float SpeedFraction(const float v[3], const float w[3], float scale, float offset)
{
    float squared = 0.0f;
    for (int a = 0; a < 3; ++a)
        squared += (v[a] + w[a]) * (v[a] + w[a]);
    const float speed = squared == 0.0f ? 0.0f : std::sqrt(squared);
    // With scale 0.25 and offset -0.5, speed 4 gives 0.5, and speed 10 gives 2, clamped to 1.
    return std::min(std::max(speed * scale + offset, 0.0f), 1.0f);
}

float SpeedFraction(const ParticleSystemParticles& ps, size_t i, float scale, float offset)
{
    // The channels are stored per axis, so one particle's vector is gathered from three arrays.
    // The animated velocity counts towards the speed as well.
    const float v[3] = {ps.velocity[0][i], ps.velocity[1][i], ps.velocity[2][i]};
    const float w[3] = {ps.animatedVelocity[0][i], ps.animatedVelocity[1][i], ps.animatedVelocity[2][i]};
    return SpeedFraction(v, w, scale, offset);
}

template<class TransferFunction>
void TransferRange(TransferFunction& transfer, Vector2f& range)
{
    // A transfer that remaps object references has nothing to do with plain numbers, so it skips
    // the range. The limits below still run and leave a valid range as it is.
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
        transfer.Transfer(range, "range");
    // Not below 0, and a damaged (not-a-number) speed is 0.
    range.x = AtLeast(range.x, 0.0f);
    range.y = AtLeast(range.y, 0.0f);
}
} // namespace

template<class TransferFunction>
void RotationBySpeedModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    // Here curve is the z axis, the one used when the axes are not separate. In the size module
    // below it is the first axis instead.
    particle_transfer::TransferThreeCurvesAndSwitch(transfer, x, "x", y, "y", curve, "curve", separateAxes, "separateAxes");
    TransferRange(transfer, range);
}

template<class TransferFunction>
void SizeBySpeedModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    // Written out one by one because the range comes between the curves and the switch. The order
    // of the calls is the order of the data, so it must not change.
    transfer.Transfer(curve, "curve");
    transfer.Transfer(y, "y");
    transfer.Transfer(z, "z");
    TransferRange(transfer, range);
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(separateAxes, "separateAxes");
        // The switch is a single bool, so what follows has to be brought back to an aligned
        // position.
        transfer.Align();
    }
}

// The Transfer templates are defined in this source file, so they have to be instantiated here for
// use elsewhere.
INSTANTIATE_PARTICLE_TRANSFER(RotationBySpeedModule)
INSTANTIATE_PARTICLE_TRANSFER(SizeBySpeedModule)

void RotationBySpeedModule::Update(ParticleSystemParticles& ps, float flip, size_t first, size_t end) const
{
    if (!ps.Has(kParticleChannelRotationalSpeed))
        return;
    end = std::min(end, ps.GetParticleCount());
    float scale = 0.0f, offset = 0.0f;
    // The range is the same for all particles, so it is converted once, outside the loop.
    SpeedRangeToScaleOffset(range, scale, offset);
    // The x and y speeds exist only with 3D rotation.
    const int firstAxis = separateAxes && ps.Has(kParticleChannel3DRotation) ? 0 : 2;
    for (size_t i = first; i < end; ++i)
    {
        // A draw above flip turns the particle the positive way: with flip = 0.25, a draw of 0.6
        // gives 1 and a draw of 0.1 gives -1.
        const uint32_t seed = ps.randomSeed[i];
        // The same turn direction as the rotation over lifetime module's.
        const float direction = ParticleSeededRandom(seed + kRotationDirectionOffset) > flip ? 1.0f : -1.0f;
        // A second draw, independent of the direction, picks the place between the curve's limits,
        // and all axes share it.
        const float blend = ParticleSeededRandom(seed + kRotationBySpeedBlendOffset);
        const float s = SpeedFraction(ps, i, scale, offset);
        for (int axis = firstAxis; axis < 3; ++axis)
        {
            const MinMaxCurve& c = axis == 0 ? x : axis == 1 ? y : curve;
            // Adds to the speed already in the channel, so other contributions are kept, but a
            // second call on the same values adds the curve again.
            ps.rotationalSpeed[axis][i] += direction * c.Evaluate(s, blend);
        }
    }
}

// Pass sizeAlreadyWritten as true only when size was computed afresh in this update. Then the
// factor is applied on top of it; otherwise it starts from startSize. With true and a leftover
// size, a factor of 0.5 would shrink the particle to a quarter after two updates.
void SizeBySpeedModule::Update(ParticleSystemParticles& ps, size_t first, size_t end, bool sizeAlreadyWritten) const
{
    if (!ps.Has(kParticleChannelSize))
        return;
    end = std::min(end, ps.GetParticleCount());
    float scale = 0.0f, offset = 0.0f;
    SpeedRangeToScaleOffset(range, scale, offset);
    const int axes = ps.Has(kParticleChannel3DSize) ? 3 : 1;
    for (size_t i = first; i < end; ++i)
    {
        const float blend = ParticleSeededRandom(ps.randomSeed[i] + kSizeBySpeedBlendOffset);
        const float s = SpeedFraction(ps, i, scale, offset);
        for (int axis = 0; axis < axes; ++axis)
        {
            const MinMaxCurve& c = axis == 0 || !separateAxes ? curve : axis == 1 ? y : z;
            const float source = sizeAlreadyWritten ? ps.size[axis][i] : ps.startSize[axis][i];
            // A curve below 0 gives size 0 rather than a negative size.
            ps.size[axis][i] = source * std::max(c.Evaluate(s, blend), 0.0f);
        }
    }
}

// The factor Update would apply, for a single record. It multiplies into sizes, which must already
// hold the start size or the result of an earlier size module.
void SizeBySpeedModule::EvaluateParticleSize(const ParticleRecord& particle, bool size3D, float sizes[3]) const
{
    float scale = 0.0f, offset = 0.0f;
    SpeedRangeToScaleOffset(range, scale, offset);
    const float v[3] = {particle.velocity.x, particle.velocity.y, particle.velocity.z};
    const float w[3] = {particle.animatedVelocity.x, particle.animatedVelocity.y, particle.animatedVelocity.z};
    const float s = SpeedFraction(v, w, scale, offset);
    // Has to use the same offset as Update, or the record's size would differ from the one in the
    // channels.
    const float blend = ParticleSeededRandom(particle.randomSeed + kSizeBySpeedBlendOffset);
    for (int axis = 0; axis < (size3D ? 3 : 1); ++axis)
    {
        const MinMaxCurve& c = axis == 0 || !separateAxes ? curve : axis == 1 ? y : z;
        sizes[axis] *= std::max(c.Evaluate(s, blend), 0.0f);
    }
}
