// The texture sheet module: each particle's place in the sheet over its life
// (start frame, cycles, the wrap, single rows by custom, random and mesh row), by
// its speed and at a fixed frame rate over its age, and its stored form with its
// clamps, including damaged stored bytes.
#include <gtest/gtest.h>

#include <vector>

#include "Modules/ParticleSystem/Modules/SettingsModules.h"
#include "Modules/ParticleSystem/ParticleGeometryJob.h"
#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/Tests/StoredFormDamage.h"

namespace
{
// Starts enabled and needs no arguments, so ReadDamagedStoredForms can declare one to read into.
// The reset test uses UVModule directly instead.
struct Sheet : UVModule
{
    Sheet() : UVModule(MemLabelId(kMemParticles)) { enabled = true; }
};

// Builds one particle per age, runs the module over them and returns one frame per particle, as a
// fraction of the whole sheet from 0 up to 1. Ages are in percent of the lifetime. Without mesh
// indices the mesh channel stays off.
std::vector<float> Frames(const UVModule& module, const std::vector<float>& ages, int meshCount = 0,
    const std::vector<int32_t>& meshIndices = {}, float lifetime = 1.0f)
{
    ParticleSystemParticles ps;
    // The channel is switched on before the resize, so that the resize gives it storage along with
    // the others; the loop below writes into it.
    if (!meshIndices.empty())
        ps.SwitchOnChannel(kParticleChannelMeshIndex);
    ps.Resize(ages.size());
    for (size_t i = 0; i < ages.size(); ++i)
    {
        ps.agePercent[i] = ages[i];
        // Tests that recompute a particle's random draw repeat this formula, so it must change in
        // all of those places together.
        ps.randomSeed[i] = uint32_t(1000 + 77 * i);
        ps.invStartLifetime[i] = 1.0f / lifetime;
        if (!meshIndices.empty())
            ps.meshIndex[i] = meshIndices[i];
    }
    // The output has room for whole groups of four: five ages get 8 slots. The -1 is not a valid
    // frame, so a particle that was skipped would fail its expectation. The padding is cut off
    // again before returning.
    std::vector<float> frames(ParticleSystemParticles::RoundUp4(ages.size()), -1.0f);
    module.Update(ps, frames.data(), meshCount);
    frames.resize(ages.size());
    return frames;
}

// A 4 x 4 sheet animated along one row, every particle halfway through it.
void HalfwayAlongARow(UVModule& m, int32_t rowMode, int32_t rowIndex)
{
    // The result is (row + 0.5) / 4, because a row is a quarter of the sheet. Row 2 gives 2.5 / 4
    // = 0.625, which is tile 10 of 16.
    m.tilesX = m.tilesY = 4;
    m.animationType = 1;
    m.rowMode = rowMode;
    m.rowIndex = rowIndex;
    m.frameOverTime.Reset(kMinMaxCurveConstant, 0.5f);
}
} // namespace

// The frame is the curve's value at the age times the cycles, plus the start frame, wrapped into 0
// to 1. Two cycles at age 75 give 0.74993 x 2 = 1.49985, which wraps to 0.49985. A custom row
// outside the sheet is held to the nearest row, not wrapped: row 9 becomes row 3, and 3.5 / 4 is
// 0.875.
TEST(TextureSheet, LifetimeFramesFollowTheAgeTheStartFrameAndTheRow)
{
    struct Case
    {
        const char* what;
        // A plain function pointer is enough, since none of the lambdas captures anything.
        void (*setup)(UVModule&);
        std::vector<float> ages;
        std::vector<float> want;
        int meshCount;
        std::vector<int32_t> meshIndices;
    };
    const Case cases[] = {
        {"defaults: a ramp to 0.9999", [](UVModule&) {}, {0, 50, 100}, {0.0f, 0.49995f, 0.9999f}, 0, {}},
        {"two cycles wrap", [](UVModule& m) { m.cycles = 2.0f; }, {75}, {0.49985f}, 0, {}},
        {"a start of -0.25 wraps to 0.75",
            [](UVModule& m) {
                // A curve held at 0 leaves the start frame as the only thing that moves the
                // result.
                m.frameOverTime.Reset(kMinMaxCurveConstant, 0.0f);
                m.startFrame.Reset(kMinMaxCurveConstant, -0.25f);
            },
            {10}, {0.75f}, 0, {}},
        {"a start of 3 wraps to 0",
            [](UVModule& m) {
                m.frameOverTime.Reset(kMinMaxCurveConstant, 0.0f);
                m.startFrame.Reset(kMinMaxCurveConstant, 3.0f);
            },
            {10}, {0.0f}, 0, {}},
        {"4 x 4 single row, custom row 2: tile 10 of 16",
            [](UVModule& m) { HalfwayAlongARow(m, 0, 2); },
            {30}, {0.625f}, 0, {}},
        {"custom row 9 of 4 rows is the last",
            [](UVModule& m) { HalfwayAlongARow(m, 0, 9); },
            {30}, {0.875f}, 0, {}},
        {"custom row -1 is the first",
            [](UVModule& m) { HalfwayAlongARow(m, 0, -1); },
            {30}, {0.125f}, 0, {}},
        {"mesh rows: two meshes on four rows take rows 0 and 2",
            [](UVModule& m) { HalfwayAlongARow(m, 2, 0); },
            {30, 30}, {0.125f, 0.625f}, 2, {0, 1}},
        {"mesh rows without meshes take row 0",
            [](UVModule& m) { HalfwayAlongARow(m, 2, 0); },
            {30}, {0.125f}, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Sheet module;
        c.setup(module);
        const std::vector<float> got = Frames(module, c.ages, c.meshCount, c.meshIndices);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.want[i], 1e-5f) << i;
    }
    // A random row stays inside one row's share, the row the particle's draw picks.
    Sheet random;
    // Row index 0 is passed but must have no effect in random mode; the row comes from the
    // particle's draw.
    HalfwayAlongARow(random, 1, 0);
    const std::vector<float> rows = Frames(random, {10, 10, 10, 10, 10, 10});
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // Repeats the seed from Frames and the module's own offset for this draw. With a different
        // offset the test would be checking some other random number.
        const float q = ParticleSeededRandom(uint32_t(1000 + 77 * i) + 0xAF502044u);
        // The minimum matters for a draw of exactly 1, which would otherwise give row 4 of a sheet
        // whose last row is 3.
        const float row = std::min(std::floor(4.0f * q), 3.0f);
        EXPECT_NEAR(rows[i], row * 0.25f + 0.125f, 1e-6f) << i;
    }
    // A start between two constants: each particle its own offset in [0.2, 0.4] for its whole life.
    Sheet start;
    start.frameOverTime.Reset(kMinMaxCurveConstant, 0.0f);
    // Reset sets the upper constant and minScalar the lower, so the offsets run from 0.2 to 0.4.
    start.startFrame.Reset(kMinMaxCurveTwoConstants, 0.4f);
    start.startFrame.minScalar = 0.2f;
    // Both calls use the same seeds and differ only in age. Equal results show that the offset
    // hangs on the particle and is not drawn anew as it ages.
    const std::vector<float> young = Frames(start, {0, 0, 0, 0, 0}), old = Frames(start, {90, 90, 90, 90, 90});
    EXPECT_EQ(young, old);
    for (float v : young)
    {
        EXPECT_GE(v, 0.2f);
        EXPECT_LE(v, 0.4f);
    }
    // Without this, one offset shared by all the particles would pass every check above.
    EXPECT_NE(young[0], young[1]);
}

// Here the frame depends on the age in seconds, that is the age in percent times the lifetime.
// 0.11 s x 3.75 is 0.4125; 0.31 s x 3.75 is 1.1625 and wraps to 0.1625. A negative age counts as
// 0: were it wrapped, -0.2 s would give -0.75 and show 0.25.
TEST(TextureSheet, AFixedFrameRateAdvancesWithTheAgeInSeconds)
{
    // 30 frames a second on a 4 x 2 sheet: 3.75 passes through the sheet a second.
    auto fps = [](UVModule& m) {
        m.timeMode = 2;
        m.fps = 30.0f;
        m.tilesX = 4;
        m.tilesY = 2;
    };
    const struct
    {
        const char* what;
        // On a single row the 0.4125 is a share of that row, and a row is half of this two-row
        // sheet, hence 0.4125 / 2 = 0.20625.
        bool singleRow;
        float lifetime;
        std::vector<float> ages; // percent of the lifetime
        std::vector<float> want;
    } cases[] = {
        {"whole sheet: 0.11 s is frame 3.3 of 8, 0.31 s wraps to 0.1625", false, 1.0f, {11, 31}, {0.4125f, 0.1625f}},
        {"a longer life, the same seconds, the same frames", false, 2.0f, {5.5f, 15.5f}, {0.4125f, 0.1625f}},
        {"age 0 and a negative age show the start frame", false, 1.0f, {0, -20}, {0.0f, 0.0f}},
        {"one row of four frames advances 15 frames a second", true, 1.0f, {11}, {0.20625f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Sheet module;
        fps(module);
        if (c.singleRow)
        {
            module.animationType = 1;
            module.rowMode = 0;
            module.rowIndex = 0;
        }
        // The lifetime is passed on so that 5.5 % of 2 s and 11 % of 1 s come out as the same 0.11
        // s.
        const std::vector<float> got = Frames(module, c.ages, 0, {}, c.lifetime);
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.want[i], 1e-5f) << i;
    }
    // A start of 0.5 offsets every particle by half the animation.
    Sheet half;
    fps(half);
    half.startFrame.Reset(kMinMaxCurveConstant, 0.5f);
    // 0.5 from the start frame plus 0.4125 for 0.11 s; the sum stays below 1, so no wrap is
    // involved.
    EXPECT_NEAR(Frames(half, {11})[0], 0.9125f, 1e-5f);
}

// The speed is mapped to (speed - 2) / 4, held between 0 and 1, and scaled by 0.999999. Without
// that last factor a particle at the top speed would reach exactly 1 and wrap round to the first
// frame.
TEST(TextureSheet, TheSpeedWithinItsRangePicksTheFrame)
{
    // Speeds 2 to 6 units a second over one pass; velocities along the three axes.
    const struct
    {
        const char* what;
        // The speed is the length of the two velocities added together: (3, 0, 0) and (0, 0, 4)
        // make a length of 5. Looking at either one alone would give 3 or 4 and another frame.
        Vector3f velocity, animated;
        float cycles;
        float want;
    } cases[] = {
        {"below the range: the first frame", {1, 0, 0}, {0, 0, 0}, 1.0f, 0.0f},
        {"halfway (3, 0, 4) = 5 is three quarters", {3, 0, 0}, {0, 0, 4}, 1.0f, 0.75f * 0.999999f},
        {"at the top: the last frame, not the first", {0, 6, 0}, {0, 0, 0}, 1.0f, 0.999999f},
        {"above the top stays there", {0, 0, -40}, {0, 0, 0}, 1.0f, 0.999999f},
        {"two passes wrap: 5 is 1.5 passes", {0, 5, 0}, {0, 0, 0}, 2.0f, 1.5f * 0.999999f - 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Sheet module;
        module.timeMode = 1;
        module.speedRange = Vector2f(2.0f, 6.0f);
        module.cycles = c.cycles;
        ParticleSystemParticles ps;
        ps.Resize(1);
        // The particle arrays are split by axis, so each component goes into an array of its own.
        for (int a = 0; a < 3; ++a)
        {
            ps.velocity[a][0] = c.velocity[a];
            ps.animatedVelocity[a][0] = c.animated[a];
        }
        ps.randomSeed[0] = 5;
        // The age must not matter in this mode. At 40 % of its life the particle would show a
        // frame near 0.4, which none of the cases expects.
        ps.agePercent[0] = 40.0f;
        // Four slots for one particle, the same rounding up to four that Frames does.
        float frames[4] = {-1, -1, -1, -1};
        module.Update(ps, frames, 0);
        EXPECT_NEAR(frames[0], c.want, 1e-6f);
    }
}

// Some settings start out of range and have to come back at the nearest allowed value: 0 frames a
// second becomes 0.0001, -4 tiles become 1, and a frame curve of 1.5 becomes 0.9999, just short of
// the wrap. Settings already in range, such as 3 tiles and 2.5 cycles, must return unchanged.
TEST(TextureSheet, TheStoredFormKeepsTheSettingsWithinTheirClampsAndDamagedFormsReadSafely)
{
    Sheet source;
    source.mode = 5;
    source.timeMode = 7;
    source.fps = 0.0f;
    source.tilesX = -4;
    source.tilesY = 3;
    source.speedRange = Vector2f(-1.0f, 3.0f);
    source.cycles = 2.5f;
    source.rowMode = 0;
    source.rowIndex = 2;
    source.frameOverTime.Reset(kMinMaxCurveConstant, 1.5f);
    // Only the number of sprite entries is compared after the read, not what they hold.
    source.sprites.resize_initialized(3);
    StoredLayout stored;
    StoreLayout(stored, source, "UVModule");
    Sheet read;
    SequentialBinaryRead reader(stored.bytes.data(), stored.bytes.size(), 0);
    read.Transfer(reader);
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.mode, 1);
    EXPECT_EQ(read.timeMode, 2);
    EXPECT_EQ(read.fps, 0.0001f);
    EXPECT_EQ(read.tilesX, 1);
    EXPECT_EQ(read.tilesY, 3);
    EXPECT_EQ(read.speedRange.x, 0.0f);
    EXPECT_EQ(read.speedRange.y, 3.0f);
    EXPECT_EQ(read.cycles, 2.5f);
    EXPECT_EQ(read.rowMode, 0);
    EXPECT_EQ(read.rowIndex, 2);
    EXPECT_EQ(read.frameOverTime.scalar, 0.9999f);
    EXPECT_EQ(read.sprites.size(), 3u);
    // The check runs after both readers in every round. Damage can put any bit pattern into a
    // field, so only bounds are tested, not values. A NaN in one of the checked floats fails as
    // well, since it compares false with everything.
    ReadDamagedStoredForms(source, "UVModule", [](const Sheet& m) {
        EXPECT_TRUE(m.mode == 0 || m.mode == 1);
        EXPECT_GE(m.timeMode, 0);
        EXPECT_LE(m.timeMode, 2);
        EXPECT_GE(m.tilesX, 1);
        EXPECT_GE(m.tilesY, 1);
        // The product of the tile counts stays a positive 32-bit integer.
        EXPECT_LT(int64_t(m.tilesX) * int64_t(m.tilesY), int64_t(1) << 31);
        EXPECT_GE(m.fps, 0.0001f);
        EXPECT_LE(m.cycles, 100000.0f);
        EXPECT_GE(m.frameOverTime.scalar, 0.0f);
        EXPECT_LE(m.frameOverTime.scalar, 0.9999f);
        EXPECT_GE(m.speedRange.x, 0.0f);
        EXPECT_GE(m.speedRange.y, 0.0f);
    });
}

namespace
{
// A texture sheet of version 1 or later: its row mode and the older random-row switch.
struct StoredSheet
{
    // Declared only to transfers that have DeclareVersion; the others just move the fields.
    int32_t version = 1;
    // withRandomRow decides whether the switch is in the layout at all, which is a different case
    // from a switch stored as off.
    bool withRandomRow = true, randomRow = false;
    // Stored as 2, which neither state of the switch stands for. A result of 2 therefore shows
    // that the stored mode was used, while 0 or 1 shows that the conversion replaced it.
    int32_t rowMode = 2;
    static const char* GetTypeString() { return "UVModule"; }
    template<class T>
    void Transfer(T& transfer)
    {
        bool enabled = true;
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        if constexpr (requires { transfer.DeclareVersion(2); })
            transfer.DeclareVersion(version);
        transfer.Transfer(rowMode, "rowMode");
        if (withRandomRow)
        {
            transfer.Transfer(randomRow, "randomRow");
            transfer.Align();
        }
    }
};
} // namespace

// Up to version 1 the row was picked at random or not by a switch of its own.
TEST(TextureSheet, VersionOneRandomRowSwitchBecomesTheRowMode)
{
    // At version 1 the stored row mode is ignored: the switch gives 0 when off and 1 when on, and
    // a layout lacking the switch also ends at 1. At version 2 the stored mode stands, even with a
    // switch beside it.
    struct Case
    {
        const char* what;
        int32_t version;
        bool withRandomRow, randomRow;
        int32_t rowMode;
    };
    const Case cases[] = {
        {"version 1, random row off", 1, true, false, 0},
        {"version 1, random row on", 1, true, true, 1},
        {"version 1 without the switch", 1, false, false, 1},
        {"version 2 keeps its row mode", 2, true, false, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        StoredSheet old;
        // The version and the switch are set before StoreLayout, since they shape what Transfer
        // writes.
        old.version = c.version;
        old.withRandomRow = c.withRandomRow;
        old.randomRow = c.randomRow;
        StoredLayout s;
        StoreLayout(s, old, "UVModule");
        Sheet read;
        ReadStoredLayoutRoot(read, s, "UVModule");
        EXPECT_EQ(c.rowMode, read.rowMode);
    }
}

// Reset shrinks or grows the sprite list to exactly one entry. An existing first sprite is kept, 7
// out of {7, 8, 9}, and an empty list gains an entry with ID 0.
TEST(TextureSheet, ResetLeavesOneSpriteEntryKeepingAFirstSprite)
{
    struct Case
    {
        std::vector<int32_t> before;
        int32_t first; // after Reset
    };
    for (const Case& c : {Case{{}, 0}, Case{{7}, 7}, Case{{7, 8, 9}, 7}})
    {
        UVModule m(kMemParticles);
        m.sprites.resize_initialized(c.before.size());
        for (size_t i = 0; i < c.before.size(); ++i)
            m.sprites[i].spriteInstanceID = c.before[i];
        m.ResetToDefaults();
        // Stops here on a wrong size, because the next line indexes entry 0.
        ASSERT_EQ(m.sprites.size(), 1u);
        EXPECT_EQ(m.sprites[0].spriteInstanceID, c.first) << c.before.size() << " entries before";
    }
}

// The drawing pass computes the frames with the colours: only where the caller
// asks for them and the sheet animates (4 x 4, custom row 2, half way: tile 10 of 16).
TEST(TextureSheet, TheDrawingPassGivesFramesWhereAskedAndAnimating)
{
    for (const bool animating : {true, false})
    {
        SCOPED_TRACE(animating);
        ParticleSystemModules modules(kMemParticles);
        // The only difference between the two runs; the row settings are the same, so an unchanged
        // frame comes from the module being off.
        modules.uv.enabled = animating;
        HalfwayAlongARow(modules.uv, 0, 2);
        ParticleSystemParticles ps;
        ps.Resize(2);
        for (size_t i = 0; i < 2; ++i)
        {
            ps.agePercent[i] = 30.0f;
            ps.randomSeed[i] = 5u + uint32_t(i);
            ps.invStartLifetime[i] = 1.0f;
            ps.color[i] = 0xFFFFFFFFu;
        }
        ColorRGBA32 colors[4];
        // A value the module cannot produce: slots that still hold -1 afterwards were not written.
        float frames[4] = {-1, -1, -1, -1};
        ComputeRenderColorsAndFrames(&modules, ps, colors, false, frames, 0);
        EXPECT_EQ(animating ? 0.625f : -1.0f, frames[0]);
        EXPECT_EQ(animating ? 0.625f : -1.0f, frames[1]);
        ComputeRenderColorsAndFrames(&modules, ps, colors, false); // no frame output: nothing written
        // The particles are plain white and must come out as such in both runs, so leaving out the
        // frame output does not disturb the colours.
        EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), colors[1]);
    }
}

// Each way the frame curve is read gives the curve's value at the age: a ramp
// to 0.8 (polynomial, key by key, two such ramps) is 0.8 x age; two constants
// blend by the particle's own draw for the frame curve.
TEST(TextureSheet, EveryKindOfFrameCurveGivesItsValueAtTheAge)
{
    // In percent, hence the factor 0.01 in the expected value: age 50 on the ramp to 0.8 gives
    // 0.4.
    const std::vector<float> ages = {0, 25, 50, 75, 90};
    struct Case
    {
        const char* what;
        void (*setup)(UVModule&);
        bool blend; // two constants 0.2 to 0.6
    };
    const Case cases[] = {
        {"polynomial curve", [](UVModule& m) { m.frameOverTime.Reset(kMinMaxCurveCurve, 0.8f); }, false},
        {"curve key by key", [](UVModule& m) {
             // Reset comes first and the polynomial form is ruled out afterwards, so the same ramp
             // has to be evaluated from its keys and must still agree with the polynomial result.
             m.frameOverTime.Reset(kMinMaxCurveCurve, 0.8f);
             m.frameOverTime.SetPolynomialValid(false);
         }, false},
        {"two polynomial curves", [](UVModule& m) { m.frameOverTime.Reset(kMinMaxCurveTwoCurves, 0.8f); }, false},
        {"two constants", [](UVModule& m) {
             // 0.6 is the upper constant and 0.2 the lower, so a draw r gives 0.2 + r x 0.4; a
             // draw of 0.5 would give 0.4 at every age.
             m.frameOverTime.Reset(kMinMaxCurveTwoConstants, 0.6f);
             m.frameOverTime.minScalar = 0.2f;
         }, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Sheet module;
        c.setup(module);
        const std::vector<float> got = Frames(module, ages);
        for (size_t i = 0; i < ages.size(); ++i)
        {
            // The same seed as in Frames, with the offset of the frame curve's draw, which differs
            // from the one used for the random row.
            const float r = ParticleSeededRandom(uint32_t(1000 + 77 * i) + 0x13740583u);
            const float want = c.blend ? 0.2f + r * 0.4f : 0.8f * ages[i] * 0.01f;
            EXPECT_NEAR(want, got[i], 2e-5f) << "age " << ages[i];
        }
    }
}
