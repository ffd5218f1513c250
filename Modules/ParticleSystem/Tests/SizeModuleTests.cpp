// The size over lifetime module through the current-size pass of the update
// step: start size times the curve at the particle's age, never negative, the
// axes' curves by 3D size and separate axes; and the one-particle evaluation.
#include <gtest/gtest.h>

#include "Modules/ParticleSystem/ParticleSystemModulePasses.h"
#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemUpdate.h"

TEST(SizeModule, CurrentSizesAreStartSizesTimesTheAxisCurve)
{
    struct Case
    {
        const char* name;
        bool enabled, size3D, separateAxes;
        float x, y, z;                 // constant factors of curve, y and z
        float wantX, wantY, wantZ;     // factors seen on a start size of 2, 3, 4
    };
    const Case cases[] = {
        {"off copies the start sizes", false, true, true, 5, 6, 7, 1, 1, 1},
        {"one curve", true, false, false, 1.5f, 6, 7, 1.5f, 1, 1},
        {"negative gives 0", true, false, false, -2, 6, 7, 0, 1, 1},
        {"3D without separate axes uses the curve for all", true, true, false, 0.5f, 6, 7, 0.5f, 0.5f, 0.5f},
        {"3D with separate axes", true, true, true, 0.5f, 2, -1, 0.5f, 2, 0},
        {"separate axes without 3D writes x only", true, false, true, 3, 6, 7, 3, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParticleSystemModules modules(kMemParticles);
        modules.size.enabled = c.enabled;
        modules.size.separateAxes = c.separateAxes;
        modules.size.curve.Reset(kMinMaxCurveConstant, c.x);
        modules.size.y.Reset(kMinMaxCurveConstant, c.y);
        modules.size.z.Reset(kMinMaxCurveConstant, c.z);
        ParticleSystemParticles ps;
        ps.SwitchOnChannel(kParticleChannelSize);
        ps.SwitchOnChannel(kParticleChannel3DSize);
        ps.Resize(5);
        for (size_t i = 0; i < 5; ++i)
            for (int a = 0; a < 3; ++a)
            {
                ps.startSize[a][i] = 2.0f + float(a);
                ps.size[a][i] = 1.0f; // y and z stay as they are without 3D size
            }
        if (!c.size3D)
            ps.SetChannelFlag(kParticleChannel3DSize, false);
        ParticleSystemUpdateData data {};
        data.particles = &ps;
        data.modules = &modules;
        ComputeCurrentSizesPass(data, 1, 4);
        const float want[3] = {c.wantX, c.wantY, c.wantZ};
        for (int a = 0; a < 3; ++a)
        {
            SCOPED_TRACE(a);
            EXPECT_EQ(1.0f, ps.size[a][0]) << "outside the slice";
            EXPECT_EQ(1.0f, ps.size[a][4]);
            const bool written = a == 0 || c.size3D;
            for (size_t i = 1; i < 4; ++i)
                EXPECT_FLOAT_EQ(written ? (2.0f + float(a)) * want[a] : 1.0f, ps.size[a][i]);
        }
    }
}

TEST(SizeModule, CurvesFollowAgeAndTheParticleDrawOnBothPaths)
{
    SizeModule module(kMemParticles);
    module.enabled = true;
    // Two constants: the factor is drawn once per particle from its seed.
    module.curve.Reset(kMinMaxCurveTwoConstants, 3.0f);
    module.curve.minScalar = 1.0f;
    ParticleSystemParticles ps;
    ps.SwitchOnChannel(kParticleChannelSize);
    ps.Resize(3);
    const uint32_t seeds[3] = {7u, 7u, 99u};
    for (size_t i = 0; i < 3; ++i)
    {
        ps.startSize[0][i] = 1.0f;
        ps.randomSeed[i] = seeds[i];
        ps.agePercent[i] = 30.0f * float(i);
    }
    module.Update(ps, 0, 3);
    EXPECT_EQ(ps.size[0][0], ps.size[0][1]) << "one seed, one factor, whatever the age";
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const float r = ParticleRandomFraction(seeds[i] + 0x8D2C8431u);
        EXPECT_FLOAT_EQ(1.0f + 2.0f * r, ps.size[0][i]);
        // The one-particle path gives what the update wrote at the same age.
        ParticleRecord p {};
        p.randomSeed = seeds[i];
        p.startLifetime = 10.0f;
        p.remainingLifetime = 10.0f - 0.3f * float(i) * 10.0f;
        float sizes[3] = {1.0f, 5.0f, 5.0f};
        module.EvaluateParticleSize(p, false, sizes);
        EXPECT_FLOAT_EQ(ps.size[0][i], sizes[0]);
        EXPECT_EQ(5.0f, sizes[1]) << "no 3D size: y untouched";
    }
    // A curve over the age, and start lifetime 0 evaluated at age 0.
    module.curve.Reset(kMinMaxCurveCurve, 2.0f);
    ParticleRecord newborn {};
    newborn.startLifetime = 0.0f;
    newborn.remainingLifetime = 0.0f;
    float sizes[3] = {1.0f, 1.0f, 1.0f};
    module.EvaluateParticleSize(newborn, true, sizes);
    EXPECT_FLOAT_EQ(module.curve.Evaluate(0.0f, 0.0f), sizes[0]);
    ps.agePercent[2] = 50.0f;
    module.Update(ps, 2, 3);
    EXPECT_FLOAT_EQ(module.curve.Evaluate(0.5f, 0.0f), ps.size[0][2]);
}
