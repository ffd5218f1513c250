// Rotation by speed and size by speed: the speed through the module's range
// onto 0..1, the turn direction shared with rotation over lifetime, the size
// factor on the start sizes or on those the size over lifetime module wrote, and
// the stored forms with their clamps.
#include <gtest/gtest.h>

#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/Tests/StoredFormDamage.h"

namespace
{
// Gives particles known speeds, runs the rotation by speed and size by speed modules over them and
// compares the arrays with values worked out by hand. The two wrappers switch their module on at
// construction, so a test sets just the range and curve it needs. Fill prepares the channels for
// both modules, and must run before Update. The last test takes both modules through their stored
// form and checks the range that comes back.
struct RotationBySpeed : RotationBySpeedModule
{
    RotationBySpeed() : RotationBySpeedModule(MemLabelId(kMemParticles)) { enabled = true; }
};
struct SizeBySpeed : SizeBySpeedModule
{
    SizeBySpeed() : SizeBySpeedModule(MemLabelId(kMemParticles)) { enabled = true; }
};

// One particle per speed, moving along x (half of it animated), start size 2.
void Fill(ParticleSystemParticles& ps, const std::vector<float>& speeds)
{
    ps.SwitchOnChannel(kParticleChannelRotationalSpeed);
    ps.SwitchOnChannel(kParticleChannelSize);
    ps.Resize(speeds.size());
    for (size_t i = 0; i < speeds.size(); ++i)
    {
        // Half the speed sits in each array, so a module that read just one would see 1.5 for a
        // speed of 3 and fall below the range (2, 4).
        ps.velocity[0][i] = ps.animatedVelocity[0][i] = speeds[i] * 0.5f;
        for (int a = 1; a < 3; ++a)
            ps.velocity[a][i] = ps.animatedVelocity[a][i] = 0.0f;
        // Starting from 0 leaves the module's own turn as the whole result.
        ps.rotationalSpeed[2][i] = 0.0f;
        ps.startSize[0][i] = 2.0f;
        // Differs from the start size 2, so the result shows which of the two was scaled.
        ps.size[0][i] = 3.0f;
        ps.randomSeed[i] = uint32_t(11 * i + 3);
        ps.agePercent[i] = 40.0f;
    }
}
} // namespace

TEST(SpeedModules, RotationBySpeedTurnsByTheCurveAtTheSpeedInTheParticlesDirection)
{
    const struct
    {
        const char* what;
        bool ramp;
        // Passed to Update as the direction threshold. The seeds differ between particles, so the
        // ends 0 and 1 are used, where the direction does not depend on the draw.
        float flip;
        std::vector<float> speeds, want;
    } cases[] = {
        {"the default quarter turn, threshold 0", false, 0.0f, {0, 5}, {0.7853982f, 0.7853982f}},
        {"threshold 1: every particle the other way", false, 1.0f, {0, 5}, {-0.7853982f, -0.7853982f}},
        {"a ramp over the range (2, 4): 3 -> 0.5, 10 -> 1, 1 -> 0", true, 0.0f, {3, 10, 1}, {0.5f, 1.0f, 0.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        RotationBySpeed module;
        if (c.ramp)
        {
            // Speed 3 lands at (3 - 2) / (4 - 2) = 0.5 on the ramp, while 10 and 1 lie outside the
            // range and are held at its ends.
            module.curve.Reset(kMinMaxCurveCurve, 1.0f);
            module.range = Vector2f(2.0f, 4.0f);
        }
        ParticleSystemParticles ps;
        Fill(ps, c.speeds);
        module.Update(ps, c.flip, 0, c.speeds.size());
        for (size_t i = 0; i < c.speeds.size(); ++i)
            EXPECT_NEAR(ps.rotationalSpeed[2][i], c.want[i], 1e-5f) << i;
    }
}

TEST(SpeedModules, SizeBySpeedScalesTheSizeByTheCurveAtTheSpeed)
{
    const struct
    {
        const char* what;
        float constant; // the factor; NAN: a ramp over the range (2, 4)
        // Selects the base of the scaling: at speed 3 the ramp gives 0.5, so the result is 3 * 0.5
        // = 1.5 when set and 2 * 0.5 = 1 when not.
        bool written;   // the size over lifetime module wrote the sizes first
        std::vector<float> speeds, want;
    } cases[] = {
        {"a ramp over (2, 4) on the start size 2", NAN, false, {3, 10, 1}, {1.0f, 2.0f, 0.0f}},
        {"on the sizes written before (3)", NAN, true, {3}, {1.5f}},
        {"a factor below 0 gives 0", -2.0f, false, {3}, {0.0f}},
        {"at rest with the default range: the curve at 0", 0.5f, false, {0}, {1.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SizeBySpeed module;
        // NaN is unequal even to itself, so the marker needs isnan. Ramp rows keep the module's
        // default curve and change the range alone.
        if (std::isnan(c.constant))
            module.range = Vector2f(2.0f, 4.0f);
        else
            module.curve.Reset(kMinMaxCurveConstant, c.constant);
        ParticleSystemParticles ps;
        Fill(ps, c.speeds);
        module.Update(ps, 0, c.speeds.size(), c.written);
        for (size_t i = 0; i < c.speeds.size(); ++i)
            EXPECT_NEAR(ps.size[0][i], c.want[i], 1e-5f) << i;
    }
}

TEST(SpeedModules, StoredRangesAreNeverNegativeAndDamagedFormsReadSafely)
{
    RotationBySpeed rotation;
    // Set directly on the field, so the negative bound is there when the module is stored.
    rotation.range = Vector2f(-1.0f, 5.0f);
    rotation.separateAxes = true;
    rotation.curve.Reset(kMinMaxCurveConstant, 2.5f);
    SizeBySpeed size;
    size.range = Vector2f(-1.0f, 5.0f);
    size.y.Reset(kMinMaxCurveConstant, 0.25f);
    StoredLayout storedRotation, storedSize;
    StoreLayout(storedRotation, rotation, "RotationBySpeedModule");
    StoreLayout(storedSize, size, "SizeBySpeedModule");
    RotationBySpeed rotationRead;
    SizeBySpeed sizeRead;
    SequentialBinaryRead r1(storedRotation.bytes.data(), storedRotation.bytes.size(), 0);
    rotationRead.Transfer(r1);
    SequentialBinaryRead r2(storedSize.bytes.data(), storedSize.bytes.size(), 0);
    sizeRead.Transfer(r2);
    // The lower bound comes back as 0 while the 5, the flag and the curve are unchanged, so the
    // clamp touches the negative part alone.
    EXPECT_EQ(rotationRead.range.x, 0.0f);
    EXPECT_EQ(rotationRead.range.y, 5.0f);
    EXPECT_TRUE(rotationRead.separateAxes);
    EXPECT_EQ(rotationRead.curve.Evaluate(0.5f, 0.0f), 2.5f);
    EXPECT_EQ(sizeRead.range.x, 0.0f);
    EXPECT_EQ(sizeRead.range.y, 5.0f);
    EXPECT_EQ(sizeRead.y.Evaluate(0.5f, 0.0f), 0.25f);
    ReadDamagedStoredForms(rotation, "RotationBySpeedModule", [](const RotationBySpeed& m) {
        // Must hold whatever the damaged bytes contain. A NaN bound would fail as well, because
        // comparisons with NaN are false.
        EXPECT_GE(m.range.x, 0.0f);
        EXPECT_GE(m.range.y, 0.0f);
    });
    ReadDamagedStoredForms(size, "SizeBySpeedModule", [](const SizeBySpeed& m) {
        EXPECT_GE(m.range.x, 0.0f);
        EXPECT_GE(m.range.y, 0.0f);
    });
}
