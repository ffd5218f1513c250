// The initial module: its defaults, the clamps every stored-form pass applies,
// the older layouts' upgrades, damaged stored data, and the start values it
// gives new particles.
#include <gtest/gtest.h>

#include <cmath>

#include "Modules/ParticleSystem/Modules/InitialModule.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Modules/ParticleSystem/Tests/StoredFormDamage.h"

namespace
{
// Bound on either side of zero: the clamp test expects a stored 2000 to read back as this value
// and -2000 as its negative. The comparison there is exact, so this literal must be the very float
// the module clamps to.
constexpr float kMaxRotation = 1745.3292f;

// Takes the module by non-const reference because Transfer also clamps the live fields while
// writing, so a module passed here can come back changed.
dynamic_array<uint8_t> Write(InitialModule& module)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite w(bytes, 0);
    module.Transfer(w);
    return bytes;
}

// The reader gets bytes and a size but no layout tree, so fields are taken purely by position. The
// bytes must therefore follow the module's current field order and padding.
void ReadSequential(InitialModule& module, const dynamic_array<uint8_t>& bytes)
{
    SequentialBinaryRead r(bytes.data(), bytes.size(), 0);
    module.Transfer(r);
    EXPECT_FALSE(r.HasError());
}

void ExpectConstant(const MinMaxCurve& curve, float value)
{
    EXPECT_EQ(kMinMaxCurveConstant, curve.GetMode());
    EXPECT_EQ(value, curve.scalar);
}
} // namespace

TEST(InitialModule, DefaultsAfterConstructionAndReset)
{
    InitialModule module;
    // The first pass sees the constructor's values; its last lines then spoil three fields and
    // call ResetToDefaults, so the second pass runs the same checks on the reset.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        EXPECT_TRUE(module.enabled);
        ExpectConstant(module.startLifetime, 5.0f);
        ExpectConstant(module.startSpeed, 5.0f);
        ExpectConstant(module.startSize, 1.0f);
        ExpectConstant(module.startSizeZ, 1.0f);
        ExpectConstant(module.startRotation, 0.0f);
        ExpectConstant(module.gravityModifier, 0.0f);
        EXPECT_EQ(kMinMaxGradientColor, module.startColor.GetMode());
        const ColorRGBA32 white = module.startColor.Evaluate(0.5f, 0.5f);
        EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), white);
        EXPECT_EQ(0.0f, module.randomizeRotationDirection);
        EXPECT_EQ(1000, module.maxNumParticles);
        EXPECT_FALSE(module.size3D);
        EXPECT_FALSE(module.rotation3D);
        EXPECT_EQ(INFINITY, module.GetEmissionOverrides().emissionTime);
        module.maxNumParticles = 3;
        module.enabled = false;
        module.startSize.Reset(kMinMaxCurveTwoConstants, 4.0f);
        module.ResetToDefaults();
    }
}

namespace
{
// The module's stored layout written without its clamps, at version 3 or
// before it: gravity as a float, and before 2 the inherit velocity after the 3D flags.
struct InitialModuleOld
{
    // Picks the branches at the end of Transfer as well as the version declared to the stream, so
    // the two cannot disagree. At 3 the field order is the one the sequential reader accepts.
    int32_t version = 3;
    bool enabled = true;
    MinMaxCurve startLifetime, startSpeed;
    MinMaxGradient startColor;
    MinMaxCurve startSize, startSizeY, startSizeZ, startRotationX, startRotationY, startRotation;
    float randomizeRotationDirection = 0.0f;
    int32_t maxNumParticles = 250;
    bool size3D = false, rotation3D = false;
    // Nonzero so the upgrade test can tell a value that was read (2 from version 1) from one that
    // was not stored (0 from version 2).
    float inheritVelocity = 2.0f;
    float gravity = 0.5f;
    MinMaxCurve gravityModifier;
    // When false, maxNumParticles is left out of the stored layout altogether, which is how the
    // upgrade test gets an absent field.
    bool withCap = true;
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        // The call is compiled only for transfer types that have DeclareVersion; for the others
        // the branch is discarded, so one template serves both kinds.
        if constexpr (requires { transfer.DeclareVersion(3); })
            transfer.DeclareVersion(version);
        transfer.Transfer(startLifetime, "startLifetime");
        transfer.Transfer(startSpeed, "startSpeed");
        transfer.Transfer(startColor, "startColor");
        transfer.Transfer(startSize, "startSize");
        transfer.Transfer(startSizeY, "startSizeY");
        transfer.Transfer(startSizeZ, "startSizeZ");
        transfer.Transfer(startRotationX, "startRotationX");
        transfer.Transfer(startRotationY, "startRotationY");
        transfer.Transfer(startRotation, "startRotation");
        transfer.Transfer(randomizeRotationDirection, "randomizeRotationDirection");
        if (withCap)
            transfer.Transfer(maxNumParticles, "maxNumParticles");
        transfer.Transfer(size3D, "size3D");
        transfer.Transfer(rotation3D, "rotation3D");
        // Pads after the two bools so that the float or curve that follows starts on an aligned
        // offset; the reading side has to align at the same point.
        transfer.Align();
        if (version <= 1)
            transfer.Transfer(inheritVelocity, "inheritVelocity");
        // Both branches use the same field name with different types. Version 1 writes two floats
        // here, version 2 the gravity float alone, and version 3 a curve, so a reader has to go by
        // the stored version or type, not the name.
        if (version <= 2)
            transfer.Transfer(gravity, "gravityModifier");
        else
            transfer.Transfer(gravityModifier, "gravityModifier");
    }
};
} // namespace

TEST(InitialModule, EveryReadClampsItsFields)
{
    using Raw = InitialModuleOld;
    // One out-of-range edit and the condition it must meet after reading. The lambdas capture
    // nothing, which lets them convert to these plain function pointers.
    struct Case
    {
        const char* name;
        void (*set)(Raw&);
        bool (*holds)(const InitialModule&);
    };
    // Results are compared exactly, as the limits themselves: 200000 must come back as 100000, and
    // a lifetime of 0 with a minimum of -2 as 0.0001 for both. Particles hold the reciprocal of
    // their lifetime, so a zero would have no finite inverse.
    const Case cases[] = {
        {"lifetime 0", [](Raw& m) { m.startLifetime.Reset(kMinMaxCurveTwoConstants, 0.0f); m.startLifetime.minScalar = -2.0f; },
            [](const InitialModule& m) { return m.startLifetime.scalar == 0.0001f && m.startLifetime.minScalar == 0.0001f; }},
        {"size -3", [](Raw& m) { m.startSize.Reset(kMinMaxCurveConstant, -3.0f); },
            [](const InitialModule& m) { return m.startSize.scalar == 0.0f; }},
        {"size Y 200000", [](Raw& m) { m.startSizeY.Reset(kMinMaxCurveConstant, 200000.0f); },
            [](const InitialModule& m) { return m.startSizeY.scalar == 100000.0f; }},
        {"rotation 2000", [](Raw& m) { m.startRotation.Reset(kMinMaxCurveConstant, 2000.0f); },
            [](const InitialModule& m) { return m.startRotation.scalar == kMaxRotation; }},
        {"rotation X -2000", [](Raw& m) { m.startRotationX.Reset(kMinMaxCurveConstant, -2000.0f); },
            [](const InitialModule& m) { return m.startRotationX.scalar == -kMaxRotation; }},
        {"speed -1e6", [](Raw& m) { m.startSpeed.Reset(kMinMaxCurveConstant, -1e6f); },
            [](const InitialModule& m) { return m.startSpeed.scalar == -100000.0f; }},
        {"randomize 1.5", [](Raw& m) { m.randomizeRotationDirection = 1.5f; },
            [](const InitialModule& m) { return m.randomizeRotationDirection == 1.0f; }},
        {"randomize -0.5", [](Raw& m) { m.randomizeRotationDirection = -0.5f; },
            [](const InitialModule& m) { return m.randomizeRotationDirection == 0.0f; }},
        {"cap -5", [](Raw& m) { m.maxNumParticles = -5; }, [](const InitialModule& m) { return m.maxNumParticles == 0; }},
        {"gravity 3e5", [](Raw& m) { m.gravityModifier.Reset(kMinMaxCurveConstant, 3e5f); },
            [](const InitialModule& m) { return m.gravityModifier.scalar == 100000.0f; }},
        {"stored disabled loads as stored", [](Raw& m) { m.enabled = false; }, [](const InitialModule& m) { return !m.enabled; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The bad value has to go through this clamp-free struct: InitialModule clamps as it
        // writes, so its own stored form would already be in range and the reads would prove
        // nothing.
        Raw source;
        c.set(source);
        StoredLayout s;
        StoreLayout(s, source, "InitialModule");
        InitialModule sequential;
        ReadSequential(sequential, s.bytes);
        EXPECT_TRUE(c.holds(sequential));
        // The same bytes are read again through the reader that is given the stored tree, since
        // each reading path has to end within the limits.
        InitialModule tolerant;
        SafeBinaryRead reader;
        reader.Init(s.tree.Root(), s.bytes.data(), s.bytes.size(), 0);
        reader.TransferRoot(tolerant, "InitialModule");
        EXPECT_TRUE(c.holds(tolerant));
    }
}

TEST(InitialModule, WriteStoresTheValueAndClampsTheLiveModule)
{
    InitialModule module;
    module.startSize.Reset(kMinMaxCurveConstant, 200000.0f);
    module.enabled = false;
    const dynamic_array<uint8_t> bytes = Write(module);
    EXPECT_EQ(100000.0f, module.startSize.scalar);
    // Stops the test before the four bytes below are indexed if the output is too short.
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(1, bytes[0]) << "enabled is written as true";
    EXPECT_EQ(0, bytes[1] | bytes[2] | bytes[3]) << "then padded to four bytes";
}

TEST(InitialModule, OlderLayoutsAreUpgraded)
{
    struct Case
    {
        int32_t version;
        bool withCap;
        float legacyInherit;
        int32_t cap;
    };
    // The last two columns follow from the old struct's defaults. Version 1 stores inherit
    // velocity 2, version 2 has none and gives 0; the cap is 250 where stored, and 77, the value
    // set before reading, where it is not.
    for (const Case& c : {Case{1, true, 2.0f, 250}, Case{2, true, 0.0f, 250}, Case{2, false, 0.0f, 77}})
    {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " cap " << c.withCap);
        InitialModuleOld old;
        old.version = c.version;
        old.withCap = c.withCap;
        // Above the 100000 limit that a current gravity curve is held to, so a clamp on the
        // upgrade path would show as 100000.
        old.gravity = 300000.0f;
        StoredLayout s;
        StoreLayout(s, old, "InitialModule");
        InitialModule read;
        // Differs from the 250 the old struct stores, so the final check tells a kept value from
        // one that was read.
        read.maxNumParticles = 77;
        SafeBinaryRead reader;
        reader.Init(s.tree.Root(), s.bytes.data(), s.bytes.size(), 0);
        reader.TransferRoot(read, "InitialModule");
        // The old float becomes a constant curve, as stored (no clamp).
        ExpectConstant(read.gravityModifier, 300000.0f);
        EXPECT_EQ(c.legacyInherit, read.legacyInheritVelocity);
        EXPECT_EQ(c.cap, read.maxNumParticles) << "an absent field keeps its value";
    }
}

TEST(InitialModule, DamagedStoredDataStaysWithinTheClamps)
{
    InitialModule source;
    source.startLifetime.Reset(kMinMaxCurveTwoConstants, 3.0f);
    source.startLifetime.minScalar = 1.0f;
    source.startColor.Reset(kMinMaxGradientTwoColors);
    source.startSize.Reset(kMinMaxCurveCurve, 2.0f);
    source.startSize.EnsureMaxCurve();
    source.gravityModifier.Reset(kMinMaxCurveTwoCurves, 1.0f);
    source.gravityModifier.EnsureMaxCurve();
    source.gravityModifier.EnsureMinCurve();
    // Damaged bytes can decode to other numbers, so the checks ask for ranges instead of the
    // source's values. A NaN fails them too, because every ordered comparison with it is false.
    ReadDamagedStoredForms(source, "InitialModule", [](const InitialModule& m) {
        EXPECT_GE(m.startLifetime.scalar, 0.0001f);
        EXPECT_GE(m.startLifetime.minScalar, 0.0001f);
        EXPECT_GE(m.startSize.scalar, 0.0f);
        EXPECT_LE(m.startSize.scalar, 100000.0f);
        EXPECT_LE(std::fabs(m.startRotation.scalar), kMaxRotation);
        EXPECT_GE(m.randomizeRotationDirection, 0.0f);
        EXPECT_LE(m.randomizeRotationDirection, 1.0f);
        EXPECT_GE(m.maxNumParticles, 0);
    });
}

TEST(InitialModule, NewParticlesTakeTheirStartValues)
{
    InitialModule module;
    module.startLifetime.Reset(kMinMaxCurveTwoConstants, 4.0f);
    module.startLifetime.minScalar = 2.0f;
    module.startSize.Reset(kMinMaxCurveConstant, 0.5f);
    module.startRotation.Reset(kMinMaxCurveConstant, 1.0f);
    module.randomizeRotationDirection = 1.0f;
    module.Reseed(5);
    EmissionOverrides overrides;
    // The scales multiply the start values: size 0.5 x 2 gives 1, and lifetimes of 2 to 4 x 0.5
    // give 1 to 2, the figures checked below.
    overrides.sizeScale = Vector3f(2, 2, 2);
    overrides.lifetimeScale = 0.5f;
    module.SetEmissionOverrides(overrides);
    ParticleSystemParticles ps;
    ps.Resize(4);
    ps.Resize(11); // the new particles start at 4, through a partly filled last group
    Matrix4x4f m;
    m.SetTranslate(Vector3f(1, 2, 3));
    NewParticleTimes times;
    // The 4 is the index of the first new particle; the loop below checks 4 to 10 and leaves the
    // earlier ones alone.
    module.InitNewParticles(ps, m, 4, times);
    for (size_t i = 4; i < 11; ++i)
    {
        SCOPED_TRACE(i);
        // The lifetime is recovered from its stored reciprocal, and that rounding is why the range
        // checks allow 1e-5.
        const float lifetime = 1.0f / ps.invStartLifetime[i];
        EXPECT_GE(lifetime, 1.0f - 1e-5f);
        EXPECT_LE(lifetime, 2.0f + 1e-5f);
        EXPECT_EQ(1.0f, ps.startSize[0][i]);
        EXPECT_EQ(-1.0f, ps.rotation[2][i]) << "every direction reversed";
        EXPECT_EQ(0.0f, ps.agePercent[i]);
        EXPECT_EQ(Vector3f(1, 2, 3), Vector3f(ps.position[0][i], ps.position[1][i], ps.position[2][i]));
        // A pure translation leaves directions unturned, so this is the unit z axis. The start
        // speed is still its default of 5, yet the length expected is 1: this call does not apply
        // the speed.
        EXPECT_EQ(Vector3f(0, 0, 1), Vector3f(ps.velocity[0][i], ps.velocity[1][i], ps.velocity[2][i]));
        EXPECT_EQ(0xFFFFFFFFu, ps.color[i]);
    }
    // The seeds come from the module's stream: the same seed gives the same particles.
    ParticleSystemParticles again;
    // Grown in the same two steps as the first set, so both calls fill the same range from the
    // same starting layout.
    again.Resize(4);
    again.Resize(11);
    // Rewinds the module's stream; the first call has already drawn from it, and without this the
    // second set would get later values.
    module.Reseed(5);
    module.InitNewParticles(again, m, 4, times);
    for (size_t i = 4; i < 11; ++i)
    {
        EXPECT_EQ(ps.randomSeed[i], again.randomSeed[i]);
        EXPECT_EQ(ps.invStartLifetime[i], again.invStartLifetime[i]);
    }
    // Guards the equalities above, which would also hold if every particle were given one and the
    // same seed.
    EXPECT_NE(ps.randomSeed[4], ps.randomSeed[5]);
}
