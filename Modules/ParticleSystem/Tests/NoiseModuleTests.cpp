// The noise module's settings: defaults, the stored form and the clamps every
// pass applies (stored values out of range, a tolerant read that lacks a field,
// a write of out-of-range live values), damaged stored forms, and the scroll
// offset that loading and a restart clear.
#include <gtest/gtest.h>

#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/Tests/ParticleSystemFixture.h"
#include "Modules/ParticleSystem/Tests/StoredFormDamage.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"

namespace
{
struct Noise : NoiseModule
{
    Noise() : NoiseModule(MemLabelId(kMemParticles)) {}
};

// The module read back from the stored form of `source`.
void RoundTrip(Noise& source, Noise& read)
{
    StoredLayout stored;
    StoreLayout(stored, source, "NoiseModule");
    SequentialBinaryRead reader(stored.bytes.data(), stored.bytes.size(), 0);
    read.Transfer(reader);
}
} // namespace

TEST(NoiseModule, StoredSettingsAreClampedIntoTheirRanges)
{
    struct Case
    {
        const char* what;
        void (*set)(NoiseModule&);
        bool (*check)(const NoiseModule&);
    };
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
    const MinMaxCurve* a[] = {&source.strength, &source.strengthZ, &source.scrollSpeed, &source.remap, &source.rotationAmount};
    const MinMaxCurve* b[] = {&read.strength, &read.strengthZ, &read.scrollSpeed, &read.remap, &read.rotationAmount};
    for (size_t k = 0; k < std::size(a); ++k)
        for (float t : {0.0f, 0.5f, 1.0f})
            EXPECT_EQ(a[k]->Evaluate(t, 0.4f), b[k]->Evaluate(t, 0.4f)) << k << " at " << t;
    // The default remap line maps the remap range onto itself.
    for (float t : {0.0f, 0.25f, 1.0f})
        EXPECT_NEAR(read.remap.Evaluate(t, 0.0f), 2.0f * t - 1.0f, 1e-5f);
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
};
} // namespace

TEST_F(NoiseModuleSystemTest, TheScrollOffsetStartsAtZeroAfterLoadingAndOnARestart)
{
    ParticleSystem& ps = MakeTableSystem();
    NoiseModule& noise = ps.GetModules().noise;
    EXPECT_EQ(noise.scrollOffset, 0.0f);
    noise.scrollOffset = 3.5f;
    ps.AwakeFromLoad(kDidLoadThreaded);
    EXPECT_EQ(noise.scrollOffset, 0.0f);
    noise.scrollOffset = 2.0f;
    ps.RestartRandom();
    EXPECT_EQ(noise.scrollOffset, 0.0f);
    noise.scrollOffset = 1.0f;
    noise.Reset();
    EXPECT_EQ(noise.scrollOffset, 0.0f);
}
