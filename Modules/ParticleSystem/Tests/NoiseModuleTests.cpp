// The noise module's settings: the stored form and the clamps every pass
// applies, damaged stored forms, and the scroll offset that loading and a
// restart clear. Its sampling: the lattice, the analytic derivatives against
// finite differences of the noise, the curl's zero divergence, the one-dimensional
// field's axes, the size pass, a bad dimension count, and the same particles
// with the work split into jobs on 0 and 8 workers.
#include <gtest/gtest.h>

#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/Tests/ParticleSystemFixture.h"
#include "Modules/ParticleSystem/Tests/StoredFormDamage.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "Modules/ParticleSystem/ParticleNoise.h"
#include "Modules/ParticleSystem/ParticleSystemRenderer.h"
#include "Modules/ParticleSystem/ParticleVertexStreams.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"

namespace
{
// Supplies the memory label the base constructor asks for, so the tests can declare a module as a
// plain local or member.
struct Noise : NoiseModule
{
    Noise() : NoiseModule(MemLabelId(kMemParticles)) {}
};

// The module read back from the stored form of `source`.
void RoundTrip(Noise& source, Noise& read)
{
    // Source is taken by non-const reference because storing also clamps its live fields; callers
    // may check both modules afterwards. The stored bytes are a local that outlives the reader,
    // which gets just a pointer and a size.
    StoredLayout stored;
    StoreLayout(stored, source, "NoiseModule");
    SequentialBinaryRead reader(stored.bytes.data(), stored.bytes.size(), 0);
    read.Transfer(reader);
}
} // namespace

TEST(NoiseModule, StoredSettingsAreClampedIntoTheirRanges)
{
    // The setters and checks are lambdas without captures, so they convert to plain function
    // pointers. One check serves both the module read back and the source.
    struct Case
    {
        const char* what;
        void (*set)(NoiseModule&);
        bool (*check)(const NoiseModule&);
    };
    // Most rows go past one end of a range and expect that end exactly, since a clamp assigns the
    // bound itself and needs no tolerance. The two amounts of 2e6 mark the contrast: strength and
    // remapY stop at 100000, while the position and size amounts come back as they were set.
    const Case cases[] = {
        {"octaves 0 -> 1", [](NoiseModule& m) { m.octaves = 0; }, [](const NoiseModule& m) { return m.octaves == 1; }},
        {"octaves -5 -> 1", [](NoiseModule& m) { m.octaves = -5; }, [](const NoiseModule& m) { return m.octaves == 1; }},
        {"octaves 7 -> 4", [](NoiseModule& m) { m.octaves = 7; }, [](const NoiseModule& m) { return m.octaves == 4; }},
        {"octaves 3 stays", [](NoiseModule& m) { m.octaves = 3; }, [](const NoiseModule& m) { return m.octaves == 3; }},
        {"quality -2 -> 0", [](NoiseModule& m) { m.quality = -2; }, [](const NoiseModule& m) { return m.quality == 0; }},
        {"quality 9 -> 2", [](NoiseModule& m) { m.quality = 9; }, [](const NoiseModule& m) { return m.quality == 2; }},
        {"frequency 0 -> 0.0001", [](NoiseModule& m) { m.frequency = 0.0f; }, [](const NoiseModule& m) { return m.frequency == 0.0001f; }},
        {"frequency 1e9 -> 100000", [](NoiseModule& m) { m.frequency = 1e9f; }, [](const NoiseModule& m) { return m.frequency == 100000.0f; }},
        {"octave multiplier 1.5 -> 1", [](NoiseModule& m) { m.octaveMultiplier = 1.5f; },
            [](const NoiseModule& m) { return m.octaveMultiplier == 1.0f; }},
        {"octave multiplier -0.25 -> 0", [](NoiseModule& m) { m.octaveMultiplier = -0.25f; },
            [](const NoiseModule& m) { return m.octaveMultiplier == 0.0f; }},
        {"octave scale 0.5 -> 1", [](NoiseModule& m) { m.octaveScale = 0.5f; }, [](const NoiseModule& m) { return m.octaveScale == 1.0f; }},
        {"octave scale 10 -> 4", [](NoiseModule& m) { m.octaveScale = 10.0f; }, [](const NoiseModule& m) { return m.octaveScale == 4.0f; }},
        {"strength 2e6 -> 100000", [](NoiseModule& m) { m.strength.Reset(kMinMaxCurveConstant, 2e6f); },
            [](const NoiseModule& m) { return m.strength.scalar == 100000.0f; }},
        {"remapY 2e6 -> 100000", [](NoiseModule& m) { m.remapY.scalar = 2e6f; }, [](const NoiseModule& m) { return m.remapY.scalar == 100000.0f; }},
        {"position amount 2e6 stays", [](NoiseModule& m) { m.positionAmount.Reset(kMinMaxCurveConstant, 2e6f); },
            [](const NoiseModule& m) { return m.positionAmount.scalar == 2e6f; }},
        {"size amount 2e6 stays", [](NoiseModule& m) { m.sizeAmount.Reset(kMinMaxCurveConstant, 2e6f); },
            [](const NoiseModule& m) { return m.sizeAmount.scalar == 2e6f; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new pair for each row, because storing changes the source and a clamp from one row
        // must not reach the next.
        Noise source, read;
        c.set(source);
        RoundTrip(source, read);
        EXPECT_TRUE(c.check(read));
        // The writer stored the live value and then clamped the live field.
        EXPECT_TRUE(c.check(source));
    }
}

TEST(NoiseModule, EverySettingComesBackAndDamagedFormsStayInRange)
{
    // Each value set here lies inside its clamp range, so storing changes none of them and the
    // reads below can compare exactly. The remap curve is not set, which makes it the check of a
    // default curve.
    Noise source;
    source.enabled = true;
    source.strength.Reset(kMinMaxCurveTwoConstants, 3.0f);
    source.strength.minScalar = -2.0f;
    source.strengthZ.Reset(kMinMaxCurveConstant, 0.25f);
    source.separateAxes = true;
    source.frequency = 2.5f;
    source.damping = false;
    source.octaves = 3;
    source.octaveMultiplier = 0.75f;
    source.octaveScale = 3.0f;
    source.quality = 1;
    source.scrollSpeed.Reset(kMinMaxCurveConstant, 1.5f);
    source.remapEnabled = true;
    source.rotationAmount.Reset(kMinMaxCurveConstant, 0.5f);
    Noise read;
    RoundTrip(source, read);
    EXPECT_TRUE(read.enabled && read.separateAxes && !read.damping && read.remapEnabled);
    EXPECT_EQ(read.frequency, 2.5f);
    EXPECT_EQ(read.octaves, 3);
    EXPECT_EQ(read.octaveMultiplier, 0.75f);
    EXPECT_EQ(read.octaveScale, 3.0f);
    EXPECT_EQ(read.quality, 1);
    // Both arrays must list the same curves in the same order, since k pairs them and names the
    // failing one. Comparing evaluated values at three times and one random place covers mode,
    // bounds and keys together, without reaching into the curves' fields.
    const MinMaxCurve* a[] = {&source.strength, &source.strengthZ, &source.scrollSpeed, &source.remap, &source.rotationAmount};
    const MinMaxCurve* b[] = {&read.strength, &read.strengthZ, &read.scrollSpeed, &read.remap, &read.rotationAmount};
    for (size_t k = 0; k < std::size(a); ++k)
        for (float t : {0.0f, 0.5f, 1.0f})
            EXPECT_EQ(a[k]->Evaluate(t, 0.4f), b[k]->Evaluate(t, 0.4f)) << k << " at " << t;
    // The default remap line maps the remap range onto itself.
    for (float t : {0.0f, 0.25f, 1.0f})
        EXPECT_NEAR(read.remap.Evaluate(t, 0.0f), 2.0f * t - 1.0f, 1e-5f);
    // A damaged form may load as different settings, so the checks ask for ranges and not for
    // values. They are written as comparisons that a NaN also fails. The remapZ call has no
    // expectation: evaluating a curve that came from damaged bytes just has to return.
    ReadDamagedStoredForms(source, "NoiseModule", [](const Noise& m) {
        EXPECT_TRUE(m.octaves >= 1 && m.octaves <= 4);
        EXPECT_TRUE(m.quality >= 0 && m.quality <= 2);
        EXPECT_TRUE(m.frequency >= 0.0001f && m.frequency <= 100000.0f);
        EXPECT_TRUE(m.octaveMultiplier >= 0.0f && m.octaveMultiplier <= 1.0f);
        EXPECT_TRUE(m.octaveScale >= 1.0f && m.octaveScale <= 4.0f);
        EXPECT_LE(std::fabs(m.strength.scalar), 100000.0f);
        (void)m.remapZ.Evaluate(0.5f, 0.5f);
    });
}

namespace
{
class NoiseModuleSystemTest : public ParticleSystemFixture
{
protected:
    // The particle steps of one frame of the player loop.
    static void Frame(double seconds)
    {
        // The clock moves first so that both steps see this frame's time, and begin runs before
        // end as in the player loop. The tests below still call SyncAllParticleSystems before they
        // read particles, because the update may run in jobs.
        GetTimeManager().NextFrame(seconds);
        (*GetPlayerLoopSlot("PreLateUpdate/ParticleSystemBeginUpdateAll"))();
        (*GetPlayerLoopSlot("PostLateUpdate/ParticleSystemEndUpdateAll"))();
    }
};
} // namespace

TEST_F(NoiseModuleSystemTest, TheScrollOffsetStartsAtZeroAfterLoadingAndOnARestart)
{
    ParticleSystem& ps = MakeTableSystem();
    NoiseModule& noise = ps.GetModules().noise;
    EXPECT_EQ(noise.scrollOffset, 0.0f);
    // A different non-zero offset is planted before each of the three calls, so a 0 afterwards can
    // come from that call alone and not from an earlier clear.
    noise.scrollOffset = 3.5f;
    ps.AwakeFromLoad(kDidLoadThreaded);
    EXPECT_EQ(noise.scrollOffset, 0.0f);
    noise.scrollOffset = 2.0f;
    ps.RestartRandom();
    EXPECT_EQ(noise.scrollOffset, 0.0f);
    noise.scrollOffset = 1.0f;
    noise.ResetToDefaults();
    EXPECT_EQ(noise.scrollOffset, 0.0f);
}

namespace
{
// The noise value itself, in double precision, as the lattice and the corner
// blend define it (the module only ever uses its derivatives).
double NoiseValue(int dimensions, const double p[3], double f)
{
    // Axes beyond the dimension count keep cell 0 and fraction 0 and are not read below. Doubles
    // matter here: the caller subtracts two values taken 2e-4 apart, and float rounding would
    // drown the difference.
    int i[3] = {};
    double d[3] = {};
    for (int a = 0; a < dimensions; ++a)
    {
        const double x = p[a] * f;
        const double fl = std::floor(x);
        // Floor and mask wrap negative coordinates correctly: x = -2.2 gives floor -3, cell 253
        // and fraction 0.8. Truncation toward zero would give cell 254 and a negative fraction.
        i[a] = int(int64_t(fl) & 255);
        d[a] = x - fl;
    }
    // The quintic runs from 0 to 1 with zero first and second derivatives at both ends, so the
    // noise joins smoothly from cell to cell. Halfway it gives 0.125 * (0.5 * -12 + 10) = 0.5.
    auto fade = [](double t) { return t * t * t * (t * (6 * t - 15) + 10); };
    if (dimensions == 1)
    {
        // Each end of the cell contributes its gradient times the signed distance from that end,
        // and the fade blends the two. For the last cell the second index is 256, which the
        // doubled table covers.
        const double g0 = NoiseGradient1D(NoisePermutation(i[0])), g1 = NoiseGradient1D(NoisePermutation(i[0] + 1));
        return (g0 * d[0] + fade(d[0]) * (g1 * (d[0] - 1) - g0 * d[0])) * 2.0;
    }
    double value = 0.0;
    // The bits of corner choose the near or far side of the cell: bit 0 for x, bit 1 for y, bit 2
    // for z. Two dimensions visit 4 corners and three visit 8; corner 5, for example, is far in x
    // and z and near in y. The weights of all corners add up to 1.
    for (int corner = 0; corner < (1 << dimensions); ++corner)
    {
        const int a = corner & 1, b = (corner >> 1) & 1, c = (corner >> 2) & 1;
        double w = (a ? fade(d[0]) : 1 - fade(d[0])) * (b ? fade(d[1]) : 1 - fade(d[1]));
        double dot;
        if (dimensions == 2)
        {
            float g[2];
            // The lookups are chained, each result shifting the next index. A result is at most
            // 255 and a cell at most 255, so with the corner's 1 the index reaches 511 at most,
            // the last entry of a table stored twice.
            NoiseGradient2D(NoisePermutation(int(NoisePermutation(i[0] + a)) + i[1] + b), g);
            dot = g[0] * (d[0] - a) + g[1] * (d[1] - b);
        }
        else
        {
            float g[3];
            NoiseGradient3D(NoisePermutation(int(NoisePermutation(int(NoisePermutation(i[0] + a)) + i[1] + b)) + i[2] + c), g);
            dot = g[0] * (d[0] - a) + g[1] * (d[1] - b) + g[2] * (d[2] - c);
            w *= c ? fade(d[2]) : 1 - fade(d[2]);
        }
        value += w * dot;
    }
    return dimensions == 2 ? value * 1.4142135 : value;
}
} // namespace

TEST(NoiseSampling, TheLatticeIsPerlinsPermutationTwice)
{
    // 256 distinct unsigned values whose largest is 255 can only be 0 to 255, each once. The
    // equality with i + 256 proves the second copy, which lets NoiseValue add a cell and a corner
    // to an earlier lookup without wrapping.
    std::set<uint32_t> seen;
    for (int i = 0; i < 256; ++i)
    {
        seen.insert(NoisePermutation(i));
        EXPECT_EQ(NoisePermutation(i), NoisePermutation(i + 256));
    }
    EXPECT_EQ(seen.size(), 256u);
    EXPECT_EQ(*seen.rbegin(), 255u);
    // The set shows that the table is a permutation but not which one; these leading entries pin
    // its order.
    const uint32_t first[10] = {151, 160, 137, 91, 90, 15, 131, 13, 201, 95};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(NoisePermutation(i), first[i]);
}

TEST(NoiseSampling, TheDerivativesAreThoseOfTheNoise)
{
    // The three functions share a signature, so dims - 1 selects one and the same loops serve all
    // dimensions. The points include negative coordinates, where flooring and wrapping matter:
    // -5.45 at frequency 0.5 falls in cell -3, which wraps to 253.
    NoiseDerivatives (*const functions[3])(const float*, float) = {&NoiseDerivatives1D, &NoiseDerivatives2D, &NoiseDerivatives3D};
    const float points[][3] = {{0.3f, 1.7f, -2.2f}, {-5.45f, 0.05f, 3.9f}, {12.6f, -7.3f, 0.61f}, {100.2f, 101.7f, 33.3f}};
    for (int dims = 1; dims <= 3; ++dims)
        for (const float frequency : {0.5f, 1.0f, 2.5f})
            for (const auto& pf : points)
            {
                SCOPED_TRACE(testing::Message() << dims << "D at frequency " << frequency << " (" << pf[0] << ", " << pf[1] << ")");
                const NoiseDerivatives got = functions[dims - 1](pf, frequency);
                // A central difference has an error that shrinks with h squared, so 1e-4 is small
                // enough for the tolerance and still large enough for doubles. The step is in
                // particle space, so at frequency 2.5 it moves 2.5e-4 through the lattice.
                const double h = 1e-4;
                // One dimension fills in the first entry alone. The second stays 0, so d2 of the
                // one-dimensional form must be 0 to within 0.002.
                double want[2] = {};
                for (int axis = 0; axis < 2 && axis < dims; ++axis)
                {
                    double hi[3] = {pf[0], pf[1], pf[2]}, lo[3] = {pf[0], pf[1], pf[2]};
                    hi[axis] += h;
                    lo[axis] -= h;
                    want[axis] = (NoiseValue(dims, hi, frequency) - NoiseValue(dims, lo, frequency)) / (2 * h);
                }
                // The value's derivative along a coordinate carries f once (its scale, 2 in 1D and
                // sqrt(2) in 2D, is in NoiseValue).
                EXPECT_NEAR(got.d1, want[0], 2e-3 * (1 + std::fabs(want[0])));
                EXPECT_NEAR(got.d2, want[1], 2e-3 * (1 + std::fabs(want[1])));
            }
    // Octaves: one octave is the base form; a second of weight 0 adds nothing.
    const float p[3] = {1.3f, -0.4f, 2.2f};
    const NoiseDerivatives base = NoiseDerivatives3D(p, 0.5f);
    // The scale of 3 and the weight of 0.7 must not enter with a single octave, not even through a
    // normalising factor, which is why the results are compared exactly.
    const NoiseDerivatives one = FractalNoiseDerivatives(3, p, 0.5f, 1, 3.0f, 0.7f);
    const NoiseDerivatives zero = FractalNoiseDerivatives(3, p, 0.5f, 2, 2.0f, 0.0f);
    EXPECT_EQ(one.d1, base.d1);
    EXPECT_EQ(zero.d1, base.d1);
    EXPECT_EQ(zero.d2, base.d2);
}

namespace
{
// Drives the module directly on particles filled in by formula, without a particle system around
// them. Two runs of the same size start out identical, which the tests that compare runs depend
// on. Damping is off, so the velocities are the noise times the strength unless a test turns more
// on.
struct NoiseRun
{
    Noise module;
    ParticleSystemReadOnlyState settings;
    ParticleSystemParticles ps;
    explicit NoiseRun(size_t n)
    {
        module.enabled = true;
        module.damping = false;
        settings.lengthInSec = 5.0f;
        settings.randomSeed = 1234;
        ps.Resize(n);
        ps.SwitchOnChannel(kParticleChannelNoiseA);
        ps.SwitchOnChannel(kParticleChannelNoiseB);
        // The fill goes up to the next multiple of four because particles are stepped in blocks of
        // four; with n = 6 the lanes 6 and 7 also get defined values.
        for (size_t i = 0; i < ParticleSystemParticles::RoundUp4(n); ++i)
        {
            for (int a = 0; a < 3; ++a)
            {
                // Positions run from -5 to 5.36 in steps of 0.37 and repeat after 29 particles;
                // particle 1 has x = 13 * 0.37 - 5 = -0.19.
                ps.position[a][i] = float((i * 13 + size_t(a) * 7) % 29) * 0.37f - 5.0f;
                // Zeroed because the step adds to both; a test that steps once can then read the
                // velocity as this step's noise.
                ps.animatedVelocity[a][i] = ps.noiseVectorA[a][i] = 0.0f;
            }
            ps.rotation[2][i] = 0.0f;
            ps.agePercent[i] = float(i % 100);
            // The multiplier is odd, so different indices give different 32-bit seeds after the
            // cast drops the upper bits.
            ps.randomSeed[i] = uint32_t(i * 2246822519u + 7u);
        }
    }
    // All four lanes get the same step length. The main flag decides whether the scroll offset
    // advances: a part step for new particles passes false and leaves it alone.
    void Step(float dt = 0.02f, bool main = true)
    {
        const float lanes[4] = {dt, dt, dt, dt};
        module.Update(settings, ps, 0, ps.GetParticleCount(), lanes, main, 1.0f);
    }
    Vector3f Animated(size_t i) const { return Vector3f(ps.animatedVelocity[0][i], ps.animatedVelocity[1][i], ps.animatedVelocity[2][i]); }
};
} // namespace

TEST(NoiseSampling, TheThreeDimensionalFieldIsTheCurlOfItsPotential)
{
    // Six particles around each of several points: the field's divergence there is 0.
    const float h = 1e-3f;
    const Vector3f centres[] = {{0.2f, 0.7f, -1.1f}, {3.3f, -2.5f, 4.1f}, {-6.6f, 1.05f, 0.4f}};
    for (const Vector3f& c : centres)
    {
        NoiseRun run(6);
        run.module.frequency = 0.8f;
        // Particles 2a and 2a + 1 sit at +h and -h along axis a from the centre, so k / 2 is the
        // axis and an odd k means minus. Particle 3, for example, is the centre moved by -h in y.
        for (int k = 0; k < 6; ++k)
            for (int a = 0; a < 3; ++a)
                run.ps.position[a][size_t(k)] = c[a] + (a == k / 2 ? (k % 2 ? -h : h) : 0.0f);
        run.Step();
        double divergence = 0.0, size = 0.0;
        for (int a = 0; a < 3; ++a)
        {
            // The slope of component a along axis a, from the pair on that axis. The three slopes
            // must cancel in the sum, while the sum of their magnitudes shows that they were not
            // simply all zero. The tolerance below grows with that magnitude because float
            // velocities divided by 2h magnify their rounding.
            const double dN = (double(run.ps.animatedVelocity[a][size_t(2 * a)]) - run.ps.animatedVelocity[a][size_t(2 * a + 1)]) / (2 * h);
            divergence += dN;
            size += std::fabs(dN);
        }
        EXPECT_GT(size, 0.05) << "a field that changes";
        EXPECT_NEAR(divergence, 0.0, 0.02 * size + 0.01);
        // The noise streams: this step's vector, and the vector times the step added up.
        for (int a = 0; a < 3; ++a)
        {
            // Holds because NoiseRun starts velocity and sum at 0 and one step has run: the
            // velocity is the step's vector itself, and the sum is that vector times 0.02.
            EXPECT_EQ(run.ps.noiseVectorB[a][0], run.ps.animatedVelocity[a][0]);
            EXPECT_FLOAT_EQ(run.ps.noiseVectorA[a][0], run.ps.animatedVelocity[a][0] * 0.02f);
        }
    }
}

TEST(NoiseSampling, AOneDimensionalFieldsAxesEachFollowOneCoordinate)
{
    NoiseRun run(3);
    // Quality 0 selects the one-dimensional field.
    run.module.quality = 0;
    // Particle 1 differs from 0 in x only, particle 2 in z only.
    for (int a = 0; a < 3; ++a)
        run.ps.position[a][1] = run.ps.position[a][2] = run.ps.position[a][0];
    run.ps.position[0][1] += 0.37f;
    run.ps.position[2][2] += 0.37f;
    run.Step();
    const Vector3f n0 = run.Animated(0), nx = run.Animated(1), nz = run.Animated(2);
    // An axis whose coordinate did not move must give the same bits, so these comparisons are
    // exact. X is unchanged by a move in x and by one in z, which leaves y. The particles also
    // differ in seed and age, so the equalities show that neither enters with these settings.
    EXPECT_EQ(n0.x, nx.x) << "X follows y only";
    EXPECT_EQ(n0.y, nx.y) << "Y follows z only";
    EXPECT_NE(n0.z, nx.z) << "Z follows x";
    EXPECT_EQ(n0.x, nz.x);
    EXPECT_NE(n0.y, nz.y);
    EXPECT_EQ(n0.z, nz.z);
}

TEST(NoiseSampling, SizesScaleByTheCurrentNoiseAndNeverBelowZero)
{
    // For the constant rows the two bounds are equal. The last row has a lower bound of 3 but a
    // scalar of 0, and the scalar alone decides that the pass leaves the sizes as they are.
    const struct
    {
        const char* what;
        uint16_t mode;
        float lo, hi;
    } cases[] = {{"amount 0.5", kMinMaxCurveConstant, 0.5f, 0.5f}, {"a large negative amount", kMinMaxCurveConstant, -1e6f, -1e6f},
        {"scalar 0 in two-constant mode: untouched", kMinMaxCurveTwoConstants, 3.0f, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        NoiseRun run(4);
        run.ps.SwitchOnChannel(kParticleChannelSize);
        run.module.sizeAmount.Reset(c.mode, c.hi);
        run.module.sizeAmount.minScalar = c.lo;
        for (size_t i = 0; i < 4; ++i)
        {
            // Start size and current size differ on purpose: a result built on 2 shows that the
            // pass scales the start size and overwrites the current one, and a 3 left over shows
            // that it did nothing.
            run.ps.startSize[0][i] = 2.0f;
            run.ps.size[0][i] = 3.0f;
            run.ps.noiseVectorB[0][i] = i % 2 ? 0.8f : -0.6f;
        }
        run.module.UpdateSize(run.ps, false, 0, 4);
        for (size_t i = 0; i < 4; ++i)
        {
            // With amount 0.5 a noise of 0.8 gives 2 * (0.2 + 1) = 2.4 and -0.6 gives 2 * (1 -
            // 0.15) = 1.7. With -1e6 the noise of 0.8 drives the factor far below zero and the
            // size stops at 0, while -0.6 gives 600002.
            const float want = c.hi == 0.0f ? 3.0f : 2.0f * std::max(0.5f * c.hi * run.ps.noiseVectorB[0][i] + 1.0f, 0.0f);
            EXPECT_FLOAT_EQ(run.ps.size[0][i], want) << i;
        }
    }
}

TEST(NoiseSampling, AnUnknownDimensionCountSaysSoAndAddsNothingButStillScrolls)
{
    NoiseRun run(4);
    // Set on the live module, so the clamp that storing applies does not turn it into 2 before the
    // step runs.
    run.module.quality = 3;
    run.module.scrollSpeed.Reset(kMinMaxCurveConstant, 2.0f);
    TestLogCapture log;
    run.Step(0.5f);
    EXPECT_TRUE(log.Contains("Unexpected number of dimensions passed to particle noise"));
    EXPECT_EQ(run.Animated(0).x, 0.0f);
    // Speed 2 over a step of 0.5 advances the offset by 1, although the step added no noise. The
    // part step below would bring it to 2 if it scrolled as well.
    EXPECT_FLOAT_EQ(run.module.scrollOffset, 1.0f);
    // New particles' part steps do not scroll.
    run.module.quality = 2;
    run.Step(0.5f, false);
    EXPECT_FLOAT_EQ(run.module.scrollOffset, 1.0f);
}

// The same particles, their noise computed on the calling thread and in jobs of
// 500 on 8 workers: the same bits (501 and 1,001 particles make 2 and 3 jobs).
TEST(NoiseSampling, JobsOnEightWorkersGiveTheSameBitsAsNone)
{
    // A queue that is already there is left alone; only one made by this test is destroyed at the
    // end of the pass.
    const bool hadQueue = GetJobQueue() != nullptr;
    // With 500 particles to a job these sizes give 1, 2, 3 and 20 jobs, so both sides of a job
    // boundary are covered.
    for (const size_t n : {size_t(500), size_t(501), size_t(1001), size_t(10000)})
    {
        SCOPED_TRACE(n);
        std::vector<float> results[2];
        for (int pass = 0; pass < 2; ++pass)
        {
            if (pass == 1 && !hadQueue)
                CreateJobQueue("Noise", "Worker", 8);
            NoiseRun run(n);
            // Octaves, separate axes, a strength drawn from each particle's seed and the rotation
            // add work whose result would shift if a job used the wrong particle index or wrote
            // outside its range.
            run.module.octaves = 2;
            run.module.separateAxes = true;
            run.module.strengthY.Reset(kMinMaxCurveTwoConstants, 2.0f);
            run.module.rotationAmount.Reset(kMinMaxCurveConstant, 1.0f);
            run.Step();
            for (size_t i = 0; i < n; ++i)
                {
                    for (int a = 0; a < 3; ++a)
                        results[pass].push_back(run.ps.animatedVelocity[a][i]);
                    results[pass].push_back(run.ps.rotation[2][i]);
                }
            if (pass == 1 && !hadQueue)
                DestroyJobQueue();
        }
        ASSERT_EQ(results[0].size(), results[1].size());
        // Comparing bytes is stricter than comparing floats, since 0 and -0 would differ. The size
        // assertion comes first because the length is taken from the first vector and applied to
        // both.
        EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(float)), 0);
        // Two passes that both did nothing would also agree, so more than half of the values must
        // be non-zero.
        size_t moved = 0;
        for (float v : results[0])
            moved += v != 0.0f ? 1 : 0;
        EXPECT_GT(moved, results[0].size() / 2);
    }
}

// Through the player loop, with the system's update in a job of its own and the
// noise's jobs inside it: 1,200 particles end where they end with no workers.
TEST_F(NoiseModuleSystemTest, ASystemsNoisyParticlesEndAlikeWithAndWithoutWorkers)
{
    GetTimeManager().SetFixedDeltaTime(0.1f);
    const bool hadQueue = GetJobQueue() != nullptr;
    std::vector<float> positions[2];
    for (int pass = 0; pass < 2; ++pass)
    {
        if (pass == 1 && !hadQueue)
            CreateJobQueue("Noise", "Worker", 8);
        ParticleSystem& ps = Make("Noisy");
        ParticleSystemModules& m = ps.GetModules();
        // A fixed seed gives both passes the same emission, without which the positions could not
        // be compared bit by bit.
        ps.GetMainSettings().autoRandomSeed = false;
        ps.GetMainSettings().randomSeed = 99;
        m.initial.startLifetime.Reset(kMinMaxCurveConstant, 10.0f);
        m.initial.startSpeed.Reset(kMinMaxCurveConstant, 1.0f);
        // 2,000 per second over 8 frames of 0.1 s asks for about 1,600 particles, more than the
        // maximum of 1,200. The lifetime of 10 s outlasts the 0.8 s run, so none dies and the
        // count ends at exactly 1,200.
        m.emission.data.rateOverTime.Reset(kMinMaxCurveConstant, 2000.0f);
        m.initial.maxNumParticles = 1200;
        m.noise.enabled = true;
        m.noise.frequency = 1.5f;
        ps.Play();
        for (int f = 0; f < 8; ++f)
            Frame(0.1);
        SyncAllParticleSystems();
        const ParticleSystemParticles& p = ps.GetParticles();
        EXPECT_EQ(p.GetParticleCount(), 1200u);
        size_t pushed = 0;
        for (size_t i = 0; i < p.GetParticleCount(); ++i)
        {
            pushed += p.animatedVelocity[0][i] != 0.0f ? 1 : 0;
            for (int a = 0; a < 3; ++a)
                positions[pass].push_back(p.position[a][i]);
        }
        EXPECT_GT(pushed, p.GetParticleCount() / 2) << "the noise of the last step";
        // Stopping and syncing come before the queue is destroyed, so no update of this system is
        // still in flight when the workers go away.
        ps.Stop(true);
        SyncAllParticleSystems();
        if (pass == 1 && !hadQueue)
            DestroyJobQueue();
    }
    ASSERT_EQ(positions[0].size(), positions[1].size());
    EXPECT_EQ(std::memcmp(positions[0].data(), positions[1].data(), positions[0].size() * sizeof(float)), 0);
}

// The renderer's noise streams get the noise: summed over the particle's life
// (codes 39-41) or this step's (42-44); without them the particles carry neither.
TEST_F(NoiseModuleSystemTest, TheRenderersNoiseStreamsGetTheirStreams)
{
    GetTimeManager().SetFixedDeltaTime(0.1f);
    // The summed noise needs channel A and this step's noise channel B. The first row asks for
    // neither, which shows that an enabled noise module does not switch the channels on by itself.
    const struct
    {
        const char* what;
        std::vector<uint8_t> streams;
        bool sum, impulse;
    } cases[] = {{"no noise stream", {ParticleSystemVertexStream::Position, ParticleSystemVertexStream::Color}, false, false},
        {"the summed noise", {ParticleSystemVertexStream::Position, ParticleSystemVertexStream::NoiseSumXYZ}, true, false},
        {"this step's noise", {ParticleSystemVertexStream::Position, ParticleSystemVertexStream::NoiseImpulseXYZ}, false, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const char* components[] = {"Transform", "ParticleSystem", "ParticleSystemRenderer"};
        GameObject& go = CreateGameObject("Drawn noise", components, 3);
        m_Created.push_back(go.GetInstanceID());
        ParticleSystem& ps = *go.QueryComponent<ParticleSystem>();
        // The system stays stopped until its vertex streams are set and the layout is rebuilt, so
        // its particles are emitted under the row's layout from the first one on.
        ps.Stop(false);
        // 20 per second over half a second makes about 10 particles, and 5 s of life keeps them
        // all, well above the 3 that the check below needs.
        ps.GetModules().emission.data.rateOverTime.Reset(kMinMaxCurveConstant, 20.0f);
        ps.GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 5.0f);
        ParticleSystemRenderer& r = *go.QueryComponent<ParticleSystemRenderer>();
        ParticleRenderSettings& s = r.GetRenderSettings();
        s.m_UseCustomVertexStreams = 1;
        s.m_VertexStreams.Assign(c.streams.data(), c.streams.size());
        s.vertexLayoutHash = 0;
        r.RebuildVertexLayout(true, nullptr);
        ps.GetModules().noise.enabled = true;
        ps.Play();
        for (int f = 0; f < 5; ++f)
            Frame(0.1);
        SyncAllParticleSystems();
        const ParticleSystemParticles& p = ps.GetParticles();
        ASSERT_GT(p.GetParticleCount(), 2u);
        EXPECT_EQ(p.Has(kParticleChannelNoiseA), c.sum);
        EXPECT_EQ(p.Has(kParticleChannelNoiseB), c.impulse);
        // Each noise array is read just in the row that has its channel.
        if (c.sum)
        {
            EXPECT_NE(p.noiseVectorA[0][0], 0.0f);
        }
        if (c.impulse)
        {
            EXPECT_NE(p.noiseVectorB[0][0], 0.0f);
        }
        ps.Stop(true);
    }
}

// Damping divides by the frequency; the default remap keeps every component
// within 2f and changes none inside that range.
TEST(NoiseSampling, DampingAndTheDefaultRemapScaleAndCapTheNoise)
{
    // One frequency lies on each side of 1: dividing by 0.5 doubles the noise and dividing by 4
    // quarters it, so a damping that multiplied would fail at both.
    for (const float frequency : {0.5f, 4.0f})
    {
        SCOPED_TRACE(frequency);
        // The three runs hold identical particles and differ in one setting each, so component i
        // of one can be compared with component i of another.
        NoiseRun plain(40), damped(40), remapped(40);
        for (NoiseRun* run : {&plain, &damped, &remapped})
        {
            run->module.frequency = frequency;
            run->module.strength.Reset(kMinMaxCurveConstant, 3.0f);
        }
        damped.module.damping = true;
        remapped.module.remapEnabled = true;
        plain.Step();
        damped.Step();
        remapped.Step();
        size_t capped = 0, kept = 0;
        for (size_t i = 0; i < 40; ++i)
            for (int a = 0; a < 3; ++a)
            {
                const float n = plain.ps.animatedVelocity[a][i];
                EXPECT_NEAR(damped.ps.animatedVelocity[a][i], n / frequency, 1e-4f * (1 + std::fabs(n)));
                // The cap applies to the noise before the strength of 3.
                const float raw = n / 3.0f, cap = 2.0f * frequency;
                // At frequency 4 the cap is 8: a raw value of 10 ends as 24 instead of 30, while a
                // raw 5 passes through as 15. Capping after the strength would stop both at 8.
                const float want = 3.0f * std::clamp(raw, -cap, cap);
                EXPECT_NEAR(remapped.ps.animatedVelocity[a][i], want, 2e-3f * (1 + std::fabs(want)));
                (std::fabs(raw) > cap ? capped : kept) += 1;
            }
        // The two counts make sure that both branches of the clamp were met: values inside the
        // range at either frequency, and values beyond it at frequency 4.
        EXPECT_GT(kept, 10u);
        if (frequency == 4.0f)
        {
            EXPECT_GT(capped, 0u) << "some components beyond the cap";
        }
    }
}
