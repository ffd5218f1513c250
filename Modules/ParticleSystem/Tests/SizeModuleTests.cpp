// The size over lifetime module through the current-size pass of the update
// step: start size times the curve at the particle's age, never negative, the
// axes' curves by 3D size and separate axes; and the one-particle evaluation.
// Also the stored forms of the over-lifetime modules (size, rotation, colour).
#include <gtest/gtest.h>

#include "Modules/ParticleSystem/ParticleSystemModulePasses.h"
#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemUpdate.h"
#include "Modules/ParticleSystem/Tests/StoredFormDamage.h"

// Runs the size, rotation and colour over lifetime modules on small hand-made inputs and compares
// the results with values worked out in the tests. Sizes are checked along two routes: the pass or
// Update, which writes into the particle arrays for a slice, and EvaluateParticleSize, which
// scales the sizes of one record. The stored-form test writes a module to bytes, reads them into a
// fresh module through Transfer and compares what the curves and gradients evaluate to. The same
// filled modules then go to the damaged-form helper.
TEST(SizeModule, CurrentSizesAreStartSizesTimesTheAxisCurve)
{
    struct Case
    {
        const char* name;
        bool enabled, size3D, separateAxes;
        // The 6 and 7 must not show up in a result unless the y and z curves were really used, so
        // rows that ignore those curves still set them.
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
        // On for rows without 3D size too, because the fill below writes all three axes.
        ps.SwitchOnChannel(kParticleChannel3DSize);
        // Five particles against the slice 1 to 4 leave index 0 and index 4 as guards on either
        // side.
        ps.Resize(5);
        for (size_t i = 0; i < 5; ++i)
            for (int a = 0; a < 3; ++a)
            {
                ps.startSize[a][i] = 2.0f + float(a);
                ps.size[a][i] = 1.0f; // y and z stay as they are without 3D size
            }
        // Cleared only after the fill. The checks still read y and z afterwards, to see that the
        // pass left them at 1.
        if (!c.size3D)
            ps.SetChannelFlag(kParticleChannel3DSize, false);
        ParticleSystemUpdateData data {};
        data.particles = &ps;
        data.modules = &modules;
        // The end is exclusive, so particles 1, 2 and 3 are updated.
        ComputeCurrentSizesPass(data, 1, 4);
        const float want[3] = {c.wantX, c.wantY, c.wantZ};
        for (int a = 0; a < 3; ++a)
        {
            SCOPED_TRACE(a);
            EXPECT_EQ(1.0f, ps.size[a][0]) << "outside the slice";
            EXPECT_EQ(1.0f, ps.size[a][4]);
            // The x axis is written in every row, even with the module off, while y and z need 3D
            // size. With factors 0.5, 2 and -1 the start sizes 2, 3 and 4 become 1, 6 and 0.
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
    // Reset sets the upper constant, 3; the lower one is set separately, so the factor lies
    // between 1 and 3.
    module.curve.minScalar = 1.0f;
    ParticleSystemParticles ps;
    ps.SwitchOnChannel(kParticleChannelSize);
    ps.Resize(3);
    // The first two particles share a seed but not an age, which separates the draw from the age.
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
        // The draw is repeated here from the seed plus a fixed offset, so this expectation holds
        // only while the module uses the same offset. A draw of 0.5 would give the factor 2.
        const float r = ParticleSeededRandom(seeds[i] + 0x8D2C8431u);
        EXPECT_FLOAT_EQ(1.0f + 2.0f * r, ps.size[0][i]);
        // The one-particle path gives what the update wrote at the same age.
        ParticleRecord p {};
        p.randomSeed = seeds[i];
        p.startLifetime = 10.0f;
        // Leaves 10, 7 and 4 of a lifetime of 10, which are the ages 0, 30 and 60 percent given to
        // the arrays above.
        p.remainingLifetime = 10.0f - 0.3f * float(i) * 10.0f;
        // Goes in as the start sizes and is scaled in place. The 5s would change if y or z were
        // touched.
        float sizes[3] = {1.0f, 5.0f, 5.0f};
        module.EvaluateParticleSize(p, false, sizes);
        EXPECT_FLOAT_EQ(ps.size[0][i], sizes[0]);
        EXPECT_EQ(5.0f, sizes[1]) << "no 3D size: y untouched";
    }
    // A curve over the age, and start lifetime 0 evaluated at age 0.
    module.curve.Reset(kMinMaxCurveCurve, 2.0f);
    ParticleRecord newborn {};
    // Dividing by this lifetime to get the age would be 0 / 0, so the module has to settle on age
    // 0 itself.
    newborn.startLifetime = 0.0f;
    newborn.remainingLifetime = 0.0f;
    float sizes[3] = {1.0f, 1.0f, 1.0f};
    module.EvaluateParticleSize(newborn, true, sizes);
    EXPECT_FLOAT_EQ(module.curve.Evaluate(0.0f, 0.0f), sizes[0]);
    // The age is held in percent while curves take 0 to 1, so 50 is compared with the curve at
    // 0.5. The start size is still 1, so the size equals the factor.
    ps.agePercent[2] = 50.0f;
    module.Update(ps, 2, 3);
    EXPECT_FLOAT_EQ(module.curve.Evaluate(0.5f, 0.0f), ps.size[0][2]);
}

namespace
{
// The modules as stored on their own, made with the block's label.
struct StoredSizeModule : SizeModule
{
    StoredSizeModule() : SizeModule(MemLabelId(kMemParticles)) {}
};
struct StoredRotationModule : RotationModule
{
    StoredRotationModule() : RotationModule(MemLabelId(kMemParticles)) {}
};
struct StoredColorModule : ColorModule
{
    StoredColorModule() : ColorModule(MemLabelId(kMemParticles)) {}
};

// The target is a separately built module, so settings that match the source came through the
// bytes.
template<class T>
void ReadBack(T& source, const char* typeName, T& read)
{
    StoredLayout stored;
    StoreLayout(stored, source, typeName);
    // The reader gets a pointer into the stored bytes, which stay in scope until Transfer returns.
    SequentialBinaryRead reader(stored.bytes.data(), stored.bytes.size(), 0);
    read.Transfer(reader);
}
} // namespace

// Size, rotation and colour over lifetime keep their settings through their stored
// form, and damaged stored bytes read without a fault.
TEST(LifetimeModules, SettingsSurviveTheStoredFormAndDamagedFormsReadSafely)
{
    StoredSizeModule size;
    size.enabled = true;
    size.separateAxes = true;
    // Each axis uses a different curve mode, so two constants, one constant and a curve all pass
    // through the stored form.
    size.curve.Reset(kMinMaxCurveTwoConstants, 3.0f);
    size.curve.minScalar = 0.5f;
    size.y.Reset(kMinMaxCurveConstant, 2.0f);
    size.z.Reset(kMinMaxCurveCurve, 1.5f);
    StoredSizeModule sizeRead;
    ReadBack(size, "SizeModule", sizeRead);
    EXPECT_TRUE(sizeRead.enabled);
    EXPECT_TRUE(sizeRead.separateAxes);
    // The ages exercise the curve on z and the draws exercise the two constants on x; a draw of
    // 0.7 there gives 0.5 + 0.7 * 2.5 = 2.25.
    for (float t : {0.0f, 0.4f, 1.0f})
        for (float r : {0.0f, 0.7f})
        {
            // Compared exactly, since storing must not round a value.
            EXPECT_EQ(size.curve.Evaluate(t, r), sizeRead.curve.Evaluate(t, r));
            EXPECT_EQ(size.y.Evaluate(t, r), sizeRead.y.Evaluate(t, r));
            EXPECT_EQ(size.z.Evaluate(t, r), sizeRead.z.Evaluate(t, r));
        }

    StoredRotationModule rotation;
    rotation.enabled = true;
    rotation.x.Reset(kMinMaxCurveConstant, 1.25f);
    rotation.y.Reset(kMinMaxCurveConstant, -0.5f);
    rotation.curve.Reset(kMinMaxCurveTwoConstants, 2.0f);
    rotation.curve.minScalar = -2.0f;
    StoredRotationModule rotationRead;
    ReadBack(rotation, "RotationModule", rotationRead);
    EXPECT_TRUE(rotationRead.enabled);
    EXPECT_EQ(1.25f, rotationRead.x.Evaluate(0.5f, 0.0f));
    EXPECT_EQ(-0.5f, rotationRead.y.Evaluate(0.5f, 0.0f));
    // A quarter of the way from -2 to 2 gives -1, so both constants have to survive.
    EXPECT_EQ(rotation.curve.Evaluate(0.5f, 0.25f), rotationRead.curve.Evaluate(0.5f, 0.25f));

    StoredColorModule color;
    color.enabled = true;
    color.gradient.Reset(kMinMaxGradientTwoColors);
    color.gradient.minColor = ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f);
    color.gradient.maxColor = ColorRGBAf(0.0f, 0.0f, 1.0f, 0.5f);
    StoredColorModule colorRead;
    ReadBack(color, "ColorModule", colorRead);
    EXPECT_TRUE(colorRead.enabled);
    for (float r : {0.0f, 0.5f, 1.0f})
    {
        // Packing the colour into one integer compares red, green, blue and alpha at once.
        const ColorRGBA32 want = color.gradient.Evaluate(0.3f, r), got = colorRead.gradient.Evaluate(0.3f, r);
        EXPECT_EQ(want.GetUInt32(), got.GetUInt32()) << r;
    }

    // The results are thrown away; the point is that evaluating curves filled from damaged bytes
    // completes.
    ReadDamagedStoredForms(size, "SizeModule", [](const StoredSizeModule& m) {
        for (const MinMaxCurve* c : {&m.curve, &m.y, &m.z})
            (void)c->Evaluate(0.5f, 0.5f);
    });
    ReadDamagedStoredForms(rotation, "RotationModule", [](const StoredRotationModule& m) {
        for (const MinMaxCurve* c : {&m.x, &m.y, &m.curve})
            (void)c->Evaluate(0.5f, 0.5f);
    });
    ReadDamagedStoredForms(color, "ColorModule", [](const StoredColorModule& m) { (void)m.gradient.Evaluate(0.5f, 0.5f); });
}
