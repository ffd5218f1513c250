/*
 * Stores and clamps the noise settings, and pushes particles along the curl of a fractal noise
 * field. Update advances the scroll, then cuts its range into chunks for NoiseJob, which adds to
 * the animated velocity and, where asked, to the rotation and the noise streams. UpdateSize reads
 * the current-noise stream that NoiseJob writes, so it has to follow Update within a step. Random
 * values are not stored but drawn again from each particle's seed, so one seed yields the same
 * values at each step.
 */
#include "Modules/ParticleSystem/Modules/SettingsModules.h"

#include <algorithm>

#include "Modules/ParticleSystem/ParticleNoise.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
constexpr float kMaxScalar = 100000.0f;

// Within [lo, hi]; a value that is not a number takes lo.
float ClampSetting(float v, float lo, float hi)
{
    return v >= lo ? std::min(v, hi) : lo;
}

template<class TransferFunction>
void TransferClampedCurve(TransferFunction& transfer, MinMaxCurve& curve, const char* name)
{
    transfer.Transfer(curve, name);
    curve.ClampScalars(-kMaxScalar, kMaxScalar);
}
} // namespace

template<class TransferFunction>
void NoiseModule::Transfer(TransferFunction& transfer)
{
    using namespace particle_transfer;
    constexpr bool plain = !TransferFunction::IsRemapPPtrTransfer();
    TransferEnabled(transfer);
    TransferClampedCurve(transfer, strength, "strength");
    TransferClampedCurve(transfer, strengthY, "strengthY");
    TransferClampedCurve(transfer, strengthZ, "strengthZ");
    if constexpr (plain)
    {
        transfer.Transfer(separateAxes, "separateAxes");
        transfer.Align();
        transfer.Transfer(frequency, "frequency");
        transfer.Transfer(damping, "damping");
        transfer.Align();
        transfer.Transfer(octaves, "octaves");
        transfer.Transfer(octaveMultiplier, "octaveMultiplier");
        transfer.Transfer(octaveScale, "octaveScale");
        transfer.Transfer(quality, "quality");
    }
    // The lower bound stays above 0 because NoiseJob divides by the frequency.
    frequency = ClampSetting(frequency, 0.0001f, kMaxScalar);
    // For example 0 becomes 1, 3 stays 3 and 9 becomes 4.
    octaves = octaves > 4 ? 4 : octaves < 2 ? 1 : octaves;
    octaveMultiplier = ClampSetting(octaveMultiplier, 0.0f, 1.0f);
    octaveScale = ClampSetting(octaveScale, 1.0f, 4.0f);
    quality = std::clamp(quality, 0, 2);
    TransferClampedCurve(transfer, scrollSpeed, "scrollSpeed");
    TransferClampedCurve(transfer, remap, "remap");
    TransferClampedCurve(transfer, remapY, "remapY");
    TransferClampedCurve(transfer, remapZ, "remapZ");
    if constexpr (plain)
    {
        transfer.Transfer(remapEnabled, "remapEnabled");
        transfer.Align();
    }
    TransferCurve(transfer, positionAmount, "positionAmount");
    TransferCurve(transfer, rotationAmount, "rotationAmount");
    TransferCurve(transfer, sizeAmount, "sizeAmount");
}

INSTANTIATE_PARTICLE_TRANSFER(NoiseModule)

namespace
{
// Each use adds its own offset to the particle's seed, so that strength, position, rotation and
// size get separate draws.
constexpr uint32_t kStrengthRandomOffset = 0x3EDCBA94u;
constexpr uint32_t kPositionRandomOffset = 0xB77CE39Au;
constexpr uint32_t kRotationRandomOffset = 0xA92BEDCBu;
constexpr uint32_t kSizeRandomOffset = 0x38683AAFu;
constexpr int kParticlesPerJob = 500;

struct NoiseJobData
{
    const NoiseModule* module;
    ParticleSystemParticles* particles;
    size_t first, end;
    float offsets[3];
    float dt[4];
    int dimensions;
};

// Three float draws of a generator seeded with s.
void Draws(uint32_t s, int count, float* out)
{
    Rand random(s);
    for (int i = 0; i < count; ++i)
        out[i] = random.GetFloat();
}

void NoiseJob(const NoiseJobData& job)
{
    const NoiseModule& m = *job.module;
    ParticleSystemParticles& ps = *job.particles;
    // The fields are public and can be set without passing through Transfer, so the divisor is
    // guarded again here.
    const float f = std::max(m.frequency, 0.000001f);
    const float inv = 1.0f / f;
    const float k = m.damping ? inv : 1.0f;
    const float sigma = m.scrollOffset;
    const bool separate = m.separateAxes;
    const bool rotate = m.rotationAmount.scalar != 0.0f;
    const bool rotate3D = ps.Has(kParticleChannel3DRotation);
    const bool accumulated = ps.Has(kParticleChannelNoiseA), current = ps.Has(kParticleChannelNoiseB);
    const int d = job.dimensions;
    const MinMaxCurve* strengths[3] = {&m.strength, separate ? &m.strengthY : &m.strength, separate ? &m.strengthZ : &m.strength};
    const MinMaxCurve* remaps[3] = {&m.remap, separate ? &m.remapY : &m.remap, separate ? &m.remapZ : &m.remap};
    // Work goes in whole groups of four: an end of 10 runs to 12, so the streams need room up to
    // the rounded index.
    const size_t groupsEnd = ParticleSystemParticles::RoundUp4(job.end);
    for (size_t i = job.first; i < groupsEnd; ++i)
    {
        // Chunks are multiples of four long, so the lane counted from the job's start equals the
        // lane counted from the start of the whole range.
        const float dt = job.dt[(i - job.first) & 3];
        const float t = ps.agePercent[i] * 0.01f;
        const uint32_t seed = ps.randomSeed[i];
        float r[3];
        Draws(seed + kStrengthRandomOffset, separate ? 3 : 1, r);
        float S[3];
        for (int a = 0; a < 3; ++a)
            S[a] = strengths[a]->Evaluate(t, r[separate ? a : 0]);
        const float p[3] = {ps.position[0][i] + 100.0f * job.offsets[0], ps.position[1][i] + 100.0f * job.offsets[1],
            ps.position[2][i] + 100.0f * job.offsets[2]};
        // Each component of the potential is sampled with its axes reordered, so that the two
        // derivatives its curl needs lie along the first two coordinates: z and y for px, x and z
        // for py, y and x for pz. The shift of 100 keeps the three samples apart where they would
        // otherwise meet, as at the origin.
        float px[3] = {p[2], p[1], p[0]}, py[3] = {p[0] + 100.0f, p[2], p[1]}, pz[3] = {p[1], p[0] + 100.0f, p[2]};
        // The scroll moves the last coordinate in use, so it also works with one or two
        // dimensions.
        px[d - 1] += sigma;
        py[d - 1] += sigma;
        pz[d - 1] += sigma;
        const NoiseDerivatives Dx = FractalNoiseDerivatives(d, px, f, m.octaves, m.octaveScale, m.octaveMultiplier);
        const NoiseDerivatives Dy = FractalNoiseDerivatives(d, py, f, m.octaves, m.octaveScale, m.octaveMultiplier);
        const NoiseDerivatives Dz = FractalNoiseDerivatives(d, pz, f, m.octaves, m.octaveScale, m.octaveMultiplier);
        // The curl of the potential: x is dAz/dy - dAy/dz, and y and z follow in turn.
        float N[3] = {Dz.d1 - Dy.d2, Dx.d1 - Dz.d2, Dy.d1 - Dx.d2};
        for (int a = 0; a < 3; ++a)
        {
            if (m.remapEnabled)
            {
                // Maps -2f..2f onto 0..1 for the remap curve, and the result is scaled back by 2f.
                // The default line from -1 to 1 changes nothing inside that range: with f = 0.5, a
                // noise of 0.5 gives u = 0.75, the curve gives 0.5, and times 1 that is 0.5 again.
                const float u = std::clamp(0.25f * N[a] * inv + 0.5f, 0.0f, 1.0f);
                N[a] = remaps[a]->Evaluate(u, 1.0f) * 2.0f * f;
            }
            N[a] *= S[a] * k;
        }
        const float P = m.positionAmount.Evaluate(t, ParticleSeededRandom(seed + kPositionRandomOffset));
        for (int a = 0; a < 3; ++a)
            ps.animatedVelocity[a][i] += N[a] * P;
        if (rotate)
        {
            const float rho = m.rotationAmount.Evaluate(t, ParticleSeededRandom(seed + kRotationRandomOffset)) * dt * 0.008726646f;
            if (rotate3D)
                for (int a = 0; a < 3; ++a)
                    ps.rotation[a][i] += N[a] * rho;
            else
                ps.rotation[2][i] += N[2] * rho;
        }
        for (int a = 0; a < 3; ++a)
        {
            // This stream sums noise over time, while the one below holds only the latest value;
            // both include the strength but not the position amount.
            if (accumulated)
                ps.noiseVectorA[a][i] += N[a] * dt;
            if (current)
                ps.noiseVectorB[a][i] = N[a];
        }
    }
}

void RunNoiseJob(void* user, unsigned index)
{
    NoiseJob(static_cast<const NoiseJobData*>(user)[index]);
}
} // namespace

void NoiseModule::Update(const ParticleSystemReadOnlyState& settings, ParticleSystemParticles& ps, size_t first, size_t end,
    const float dt[4], bool mainUpdate, float playbackTime)
{
    end = std::min(end, ps.GetParticleCount());
    // Scrolling comes before the early returns, so the field moves on even when the range is
    // empty.
    if (mainUpdate)
    {
        const float T = settings.lengthInSec > 0.0f ? playbackTime / settings.lengthInSec : 0.0f;
        scrollOffset += dt[0] * scrollSpeed.Evaluate(T, 1.0f);
    }
    // The dimension count is quality + 1 and indexes three-element arrays in NoiseJob, so a value
    // outside 0..2 must not get there.
    if (quality < 0 || quality > 2)
    {
        ErrorStringMsg("Unexpected number of dimensions passed to particle noise");
        return;
    }
    // Past this point count is at least 1, which the division by count and the use of jobs[0] rely
    // on.
    if (first >= end)
        return;
    const int64_t n = int64_t(end - first);
    const int64_t count = (n + kParticlesPerJob - 1) / kParticlesPerJob;
    // An even share rounded up to a multiple of four: 1100 particles give 3 jobs, a share of 367
    // and chunks of 368, 368 and 364. With first a multiple of four, no two jobs touch the same
    // group. As 500 is itself a multiple of four, a chunk never exceeds it and the last job is
    // never empty.
    const int64_t chunk = ((n + count - 1) / count + 3) / 4 * 4;
    float offsets[3];
    // Seeded by the system, not the particle, so all its particles sample one common field.
    Draws(settings.randomSeed, 3, offsets);
    dynamic_array<NoiseJobData> jobs(size_t(count), kMemTempJobAlloc);
    for (int64_t k = 0; k < count; ++k)
    {
        NoiseJobData& job = jobs[size_t(k)];
        job.module = this;
        job.particles = &ps;
        job.first = first + size_t(k * chunk);
        job.end = std::min(job.first + size_t(chunk), end);
        std::copy(offsets, offsets + 3, job.offsets);
        std::copy(dt, dt + 4, job.dt);
        job.dimensions = quality + 1;
    }
    if (count <= 1)
    {
        NoiseJob(jobs[0]);
        return;
    }
    JobFence fence;
    ScheduleJobForEach(fence, &RunNoiseJob, jobs.data(), uint32_t(count));
    // The jobs point into the local array and at this module, so they must finish before the
    // method returns.
    CompleteJobFence(fence);
}

void NoiseModule::UpdateSize(ParticleSystemParticles& ps, bool sizeComputed, size_t first, size_t end) const
{
    end = std::min(end, ps.GetParticleCount());
    // Returning here leaves the sizes as they were, so nothing is copied from the start sizes.
    if (sizeAmount.scalar == 0.0f || !ps.Has(kParticleChannelNoiseB) || !ps.Has(kParticleChannelSize) || first >= end)
        return;
    const int axes = ps.Has(kParticleChannel3DSize) ? 3 : 1;
    const size_t groupsEnd = ParticleSystemParticles::RoundUp4(end);
    for (int a = 0; a < axes; ++a)
        for (size_t i = first; i < groupsEnd; ++i)
        {
            const float amount = sizeAmount.Evaluate(ps.agePercent[i] * 0.01f, ParticleSeededRandom(ps.randomSeed[i] + kSizeRandomOffset));
            const float input = sizeComputed ? ps.size[a][i] : ps.startSize[a][i];
            // With an amount of 1, a noise of 0.5 scales the size by 1.25; a noise of -3 would
            // give -0.5 and is held at 0.
            ps.size[a][i] = input * std::max(0.5f * amount * ps.noiseVectorB[a][i] + 1.0f, 0.0f);
        }
}
