// The colour kernels (8-bit blend and product, table lookups, two tables per
// particle) and the colour over lifetime module held to the gradient's own
// evaluation at fixed ages; the colour by speed, batched and for one particle.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "Modules/ParticleSystem/Modules/SettingsModules.h"
#include "Modules/ParticleSystem/ParticleGradientKernels.h"
#include "Modules/ParticleSystem/ParticleSystemCurves.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleGeometryJob.h"
#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/Tests/StoredFormDamage.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"

namespace
{
// Checks colour results against values worked out by hand, from single-byte arithmetic up to the
// final drawing colours. The helpers build gradients, run four times through an optimized table
// and compare bytes. The tests then climb from the kernels to ColorModule and ColorBySpeedModule,
// which multiply into the colours they are handed, and on to ComputeRenderColorsAndFrames, which
// runs the enabled modules over the particles' own colours. Where a result depends on a random
// draw, the test repeats it from the particle's seed plus an offset, so a changed offset in a
// module has to be changed here too.
Gradient TwoKeys(ColorRGBAf a, ColorRGBAf b, int32_t mode, uint16_t secondTime = 65535, uint16_t firstTime = 0)
{
    Gradient g;
    g.m_Keys[0] = a;
    g.m_Keys[1] = b;
    // Colour and alpha keys carry separate time lists. Giving both the same times means one
    // fraction serves all four channels of a segment. Times are 16-bit with 65535 standing for 1,
    // so 30000 lies at about 0.458.
    g.m_ColorTimes[0] = g.m_AlphaTimes[0] = firstTime;
    g.m_ColorTimes[1] = g.m_AlphaTimes[1] = secondTime;
    g.m_NumColorKeys = g.m_NumAlphaKeys = 2;
    g.m_Mode = mode;
    return g;
}

// The tolerance is in 8-bit steps: 0 asks for the exact byte, 1 lets two ways of rounding differ.
// The channels are turned into int for the message as well, since a uint8_t would be streamed as a
// character.
void ExpectNear(ColorRGBA32 want, ColorRGBA32 got, int tolerance)
{
    for (int c = 0; c < 4; ++c)
        EXPECT_LE(std::abs(int(want[c]) - int(got[c])), tolerance) << "channel " << c << " want " << int(want[c])
                                                                  << " got " << int(got[c]);
}

// All four are opaque, so a product with one of them, or with a blend between them, leaves the
// other factor's alpha as it was. The tests that start from alpha 128 depend on this.
const ColorRGBAf kRed(1, 0, 0, 1), kBlue(0, 0, 1, 1), kWhiteF(1, 1, 1, 1), kBlackF(0, 0, 0, 1);

// Red at 0, green at one half (key time 32768), blue at 1, stepped: a time takes
// the first key at or after it, so a time on a key takes that key.
Gradient RedGreenBlueFixed()
{
    Gradient g = TwoKeys(kRed, kBlue, Gradient::kGradientModeFixed);
    // Blue has to move to slot 2 before green overwrites slot 1; the other way round both slots
    // would hold green.
    g.m_Keys[2] = g.m_Keys[1];
    g.m_Keys[1] = ColorRGBAf(0, 1, 0, 1);
    g.m_ColorTimes[1] = g.m_AlphaTimes[1] = 32768;
    g.m_ColorTimes[2] = g.m_AlphaTimes[2] = 65535;
    g.m_NumColorKeys = g.m_NumAlphaKeys = 3;
    return g;
}

// Runs one group of four times through the table. The caller passes the mode, and it has to be the
// mode of the gradient the table was built from, because the lookup here is picked by this flag
// alone.
std::array<ColorRGBA32, 4> Lookup(const OptimizedGradient& table, bool fixed, const float t[4])
{
    // The four lanes come back as packed 32-bit colours, one per time, in a buffer with the size
    // and alignment of one 16-byte vector.
    alignas(16) uint32_t packed[4];
    const particles::float4 times = particles::float4::Set(t[0], t[1], t[2], t[3]);
    (fixed ? particles::Lookup4Fixed(table, times) : particles::Lookup4(table, times)).Store(packed);
    return {ColorRGBA32(packed[0]), ColorRGBA32(packed[1]), ColorRGBA32(packed[2]), ColorRGBA32(packed[3])};
}

// The green key's exact place, 32768 / 65535, is about 0.500008 and so a little past one half. A
// lookup at this time must still give green, while 0.001 later it must give blue.
const float kGreenKeyTime = 32768 * (1.0f / 65535.0f);
const ColorRGBA32 kRed8(255, 0, 0, 255), kGreen8(0, 255, 0, 255), kBlue8(0, 0, 255, 255);
} // namespace

TEST(ColorKernels, EightBitProductAndBlend)
{
    // The blend runs from a to b by f8, a fraction from 0 to 255. The rounding is uneven at the
    // top end: from 255 to 0 with f8 255 it gives 255 + floor((-65025 + 128) / 256) = 255 - 254 =
    // 1, not 0. From 10 to 11 it does arrive, as floor(383 / 256) = 1.
    struct Case
    {
        int a, b, f8, lerp, product;
    };
    const Case cases[] = {
        {255, 255, 0, 255, 255}, {128, 128, 0, 128, 64}, {1, 255, 255, 254, 1}, {200, 100, 255, 100, 78},
        {200, 100, 0, 200, 78}, {0, 255, 128, 128, 0}, {255, 0, 128, 128, 0}, {255, 0, 255, 1, 0}, {10, 11, 255, 11, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.f8);
        // Green and alpha hold the pair swapped, so neighbouring channels carry different values
        // and a kernel that mixes up its lanes shows. For the blend that reverses the direction,
        // which is why the lerp checks look at red and blue; the product is the same either way
        // round and can be checked on alpha too.
        const ColorRGBA32 a(uint8_t(c.a), uint8_t(c.b), uint8_t(c.a), uint8_t(c.b));
        const ColorRGBA32 b(uint8_t(c.b), uint8_t(c.a), uint8_t(c.b), uint8_t(c.a));
        const ColorRGBA32 lerp = Lerp8(a, b, c.f8);
        EXPECT_EQ(c.lerp, lerp.r);
        EXPECT_EQ(c.lerp, lerp.b);
        // The product behaves like a b / 255 brought to a whole byte: 200 x 100 gives 78 and 128 x
        // 128 gives 64. White must be neutral, so 255 x 255 stays 255 and 1 x 255 stays 1.
        const ColorRGBA32 product = MultiplyColor8(a, b);
        EXPECT_EQ(c.product, product.r);
        EXPECT_EQ(c.product, product.a);
    }
}

// Expected colours from the rules: a blend takes the 8-bit fraction trunc(t x 255)
// of its segment and rounds per channel as a + floor((f8 (b - a) + 128) / 256).
TEST(ColorKernels, TableLookupsGiveTheRulesColours)
{
    struct Case
    {
        const char* name;
        Gradient gradient;
        float t[4];
        std::array<ColorRGBA32, 4> want;
    };
    const auto grey = [](uint8_t v) { return ColorRGBA32(v, v, v, 255); };
    // In the first case t = 0.5 gives f8 = trunc(127.5) = 127, and 255 + floor((-32385 + 128) /
    // 256) = 255 - 127 = 128. At 0.25, f8 is 63 and the result 192. In the fixed cases 0.3 gives
    // green, because the next key at or after it is the green one.
    const Case cases[] = {
        // f8 0, 127, 63; at 1 the walk goes on to the appended time 1 with black.
        {"blend white to black", TwoKeys(kWhiteF, kBlackF, Gradient::kGradientModeBlend), {0.0f, 0.5f, 0.25f, 1.0f},
            {grey(255), grey(128), grey(192), grey(0)}},
        {"blend, a group beyond the keys stays white", TwoKeys(kRed, kBlue, Gradient::kGradientModeBlend, 30000),
            {1.5f, 2.0f, 1.25f, 3.0f}, {ColorRGBA32(255, 255, 255, 255), ColorRGBA32(255, 255, 255, 255),
                                           ColorRGBA32(255, 255, 255, 255), ColorRGBA32(255, 255, 255, 255)}},
        {"fixed, times on and between keys", RedGreenBlueFixed(), {0.0f, kGreenKeyTime, 0.3f, 0.9f},
            {kRed8, kGreen8, kGreen8, kBlue8}},
        {"fixed, just past a key", RedGreenBlueFixed(), {0.001f, kGreenKeyTime + 0.001f, 0.6f, 1.0f},
            {kGreen8, kBlue8, kBlue8, kBlue8}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OptimizedGradient table;
        // The table is derived from the gradient's keys and mode at this point, so the gradient
        // must be complete before the call.
        Gradient::InitializeOptimized(c.gradient, table);
        const bool fixed = c.gradient.m_Mode == Gradient::kGradientModeFixed;
        const std::array<ColorRGBA32, 4> got = Lookup(table, fixed, c.t);
        ColorRGBA32 own[4];
        // The second result comes straight from the keys. It is compared in the fixed cases alone:
        // blended tables follow the 8-bit rule above and give white for a group that lies wholly
        // past the keys.
        Gradient::Evaluate4PackedByMode(c.gradient, c.t, own);
        for (int lane = 0; lane < 4; ++lane)
        {
            SCOPED_TRACE(c.t[lane]);
            ExpectNear(c.want[lane], got[lane], 0);
            if (fixed) // the gradient's own stepped evaluation agrees
                ExpectNear(c.want[lane], own[lane], 0);
        }
    }
}

// The gradient's own four-lane evaluation: blend interpolates in float between
// the keys around each time (times clamped to the keys), fixed steps.
TEST(ColorKernels, TheGradientsFourLaneEvaluationFollowsItsKeys)
{
    Gradient g = RedGreenBlueFixed();
    g.m_Mode = Gradient::kGradientModeBlend;
    // With separate alpha times the alpha segment around t = 0.25 differs from the colour segment,
    // so the two parts must find their keys independently.
    g.m_AlphaTimes[1] = 16384; // alpha keys 1, 1, 1 at other times: alpha stays 1
    const float t[4] = {0.0f, 0.25f, 0.75f, 1.0f};
    ColorRGBAf blend[4], fixed[4];
    // The two calls name their method outright, so the stepped one ignores that m_Mode now says
    // blend.
    Gradient::Evaluate4(g, t, blend);
    Gradient::Evaluate4Fixed(g, t, fixed);
    // Times are scaled to key units before the fraction is taken. For t = 0.25 that is 16383.75 /
    // 32768, just under one half, because the middle key sits at 32768 and not at exactly half of
    // 65535.
    const float f1 = 0.25f * 65535.0f / 32768.0f;                // along red to green
    const float f2 = (0.75f * 65535.0f - 32768.0f) / 32767.0f;  // along green to blue
    const ColorRGBAf wantBlend[4] = {{1, 0, 0, 1}, {1 - f1, f1, 0, 1}, {0, 1 - f2, f2, 1}, {0, 0, 1, 1}};
    // Stepping takes the next key at or after the time, so 0.25 is already green and 0.75 already
    // blue; only time 0 gives red here.
    const ColorRGBAf wantFixed[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}};
    for (int lane = 0; lane < 4; ++lane)
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_NEAR(wantBlend[lane][c], blend[lane][c], 1e-5f) << lane << " " << c;
            EXPECT_EQ(wantFixed[lane][c], fixed[lane][c]) << lane << " " << c;
        }
    ColorRGBAf byMode[4];
    // The mode is blend, so the result must equal the blended lane bit for bit. Green there is
    // about 0.5 where the stepped result has 1, so a wrong choice of method would show.
    Gradient::Evaluate4ByMode(g, t, byMode);
    EXPECT_EQ(blend[1].g, byMode[1].g);
    // A part with fewer than two keys leaves its channels at 1.
    g.m_NumColorKeys = 1;
    Gradient::Evaluate4(g, t, blend);
    // With its three colour keys this lane had red near 0.5 and blue 0, so 1 in both shows that
    // the colour part was left out and not merely blended differently.
    EXPECT_EQ(1.0f, blend[1].r);
    EXPECT_EQ(1.0f, blend[1].b);
}

TEST(ColorKernels, TwoTablesBlendFromTheMinToTheMaxGradient)
{
    // Each table has one colour at both of its keys, so the times in t cannot affect the result
    // and what remains is the blend between the tables by r.
    GradientKeyTablePair tables;
    Gradient::InitializeOptimized(TwoKeys(kBlue, kBlue, Gradient::kGradientModeBlend), tables.max);
    Gradient::InitializeOptimized(TwoKeys(kRed, kRed, Gradient::kGradientModeFixed), tables.min);
    const particles::float4 t = particles::float4::Set(0.1f, 0.5f, 0.9f, 0.3f);
    const particles::float4 r = particles::float4::Set(0.0f, 1.0f, 0.5f, 0.25f);
    alignas(16) uint32_t got[4];
    // The first flag belongs to the max table and the second to the min table: false for the
    // blended one, true for the stepped one. They must match the modes the tables were built with.
    particles::EvaluateTwoGradients4(tables, false, true, t, r).Store(got);
    // f8 = 0, 255, 127, 63 from red (255, 0, 0) to blue (0, 0, 255).
    ExpectNear(ColorRGBA32(255, 0, 0, 255), ColorRGBA32(got[0]), 0);
    // Even r = 1 does not reach pure blue: with f8 = 255, red is 255 + floor((-65025 + 128) / 256)
    // = 1 and blue is floor((65025 + 128) / 256) = 254.
    ExpectNear(ColorRGBA32(1, 0, 254, 255), ColorRGBA32(got[1]), 0);
    ExpectNear(ColorRGBA32(128, 0, 127, 255), ColorRGBA32(got[2]), 0);
    ExpectNear(ColorRGBA32(192, 0, 63, 255), ColorRGBA32(got[3]), 0);
}

TEST(ColorModule, UpdateMatchesTheGradientAtEachParticlesAge)
{
    // Each setter calls Reset first to choose the mode and then fills in the colours or keys that
    // the mode reads.
    struct Case
    {
        const char* name;
        void (*set)(MinMaxGradient&);
    };
    const Case cases[] = {
        {"colour", [](MinMaxGradient& g) { g.Reset(kMinMaxGradientColor); g.maxColor = kRed; }},
        {"gradient", [](MinMaxGradient& g) { g.Reset(kMinMaxGradientGradient); *g.maxGradient = TwoKeys(kWhiteF, kBlackF, 0); }},
        {"fixed gradient", [](MinMaxGradient& g) {
             g.Reset(kMinMaxGradientGradient);
             *g.maxGradient = TwoKeys(kRed, kBlue, Gradient::kGradientModeFixed, 30000);
         }},
        {"two colours", [](MinMaxGradient& g) { g.Reset(kMinMaxGradientTwoColors); g.minColor = kRed; g.maxColor = kBlue; }},
        {"two gradients", [](MinMaxGradient& g) {
             g.Reset(kMinMaxGradientTwoGradients);
             *g.maxGradient = TwoKeys(kWhiteF, kBlue, 0);
             *g.minGradient = TwoKeys(kRed, kBlackF, 0);
         }},
        {"random colour", [](MinMaxGradient& g) { g.Reset(kMinMaxGradientRandomColor); *g.maxGradient = TwoKeys(kRed, kBlue, 0); }},
    };
    const float ages[6] = {0.5f, 10.0f, 50.0f, 75.0f, 99.0f, 20.0f};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ColorModule module(kMemParticles);
        c.set(module.gradient);
        ParticleSystemParticles ps;
        ps.Resize(6); // one full group and a partial one
        ColorRGBA32 colors[6];
        for (size_t i = 0; i < 6; ++i)
        {
            ps.agePercent[i] = ages[i];
            // Seeds differ from particle to particle, so a lane that used its neighbour's draw
            // would give a different colour in the modes that depend on one.
            ps.randomSeed[i] = 77u * uint32_t(i) + 5u;
            colors[i] = i % 2 ? ColorRGBA32(128, 128, 128, 128) : ColorRGBA32(255, 255, 255, 255);
        }
        // The colours are input and output at once: Update multiplies its colour into what the
        // array holds. That is why the starting values are rebuilt below for the comparison.
        module.Update(ps, colors);
        for (size_t i = 0; i < 6; ++i)
        {
            SCOPED_TRACE(i);
            // The same draw as the module makes for this particle. It decides the result for two
            // colours, two gradients and the random colour; for one colour or one gradient it has
            // no say.
            const float r = ParticleSeededRandom(ps.randomSeed[i] + 0x591BC05Cu);
            const ColorRGBA32 in = i % 2 ? ColorRGBA32(128, 128, 128, 128) : ColorRGBA32(255, 255, 255, 255);
            // Ages are stored in percent and the gradient wants 0 to 1, so 75 becomes 0.75. One
            // step of tolerance covers the difference between the batched 8-bit path and the
            // gradient's own evaluation.
            ExpectNear(MultiplyColor8(in, module.gradient.Evaluate(ages[i] * 0.01f, r)), colors[i], 1);
        }
        if (module.gradient.GetMode() == kMinMaxGradientColor)
        {
            EXPECT_EQ(ColorRGBA32(255, 0, 0, 255), colors[0]);
            EXPECT_EQ(ColorRGBA32(128, 0, 0, 128), colors[1]) << "mid grey turns dark red, alpha kept";
        }
    }
}

TEST(ColorModule, RandomColourStaysForTheWholeLife)
{
    ColorModule module(kMemParticles);
    module.gradient.Reset(kMinMaxGradientRandomColor);
    *module.gradient.maxGradient = TwoKeys(kRed, kBlue, 0);
    ParticleSystemParticles ps;
    ps.Resize(1);
    ps.randomSeed[0] = 4242u;
    ColorRGBA32 first(255, 255, 255, 255);
    ps.agePercent[0] = 5.0f;
    module.Update(ps, &first);
    ColorRGBA32 later(255, 255, 255, 255);
    // The seed stays and the age alone changes. If the age took part in the lookup, 5 percent
    // would come out mostly red and 95 percent mostly blue.
    ps.agePercent[0] = 95.0f;
    module.Update(ps, &later);
    EXPECT_EQ(first, later);
}

TEST(ColorModule, OneParticleUsesItsAgeAndTheWiderRounding)
{
    struct Case
    {
        bool overLifetime; // black to white over the lifetime, else one grey
        float start, remaining;
        uint8_t in, grey, want;
    };
    // The age is 1 - remaining / start, so 1 of 4 left means 0.75. The float blend gives 191
    // there, where the 8-bit table rule would give 190. The product is (in x (grey + 1)) >> 8: 200
    // with grey 100 is 20200 >> 8 = 78, and 255 with 255 stays 255.
    const Case cases[] = {
        {true, 0.0f, 0.0f, 255, 0, 0}, // start lifetime 0: age 0, black
        {true, 4.0f, 1.0f, 255, 0, 191},
        {true, 4.0f, 3.0f, 100, 0, 25},
        {false, 4.0f, 2.0f, 255, 128, 128},
        {false, 4.0f, 2.0f, 200, 100, 78},
        {false, 4.0f, 2.0f, 255, 255, 255},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.remaining << " " << int(c.in) << " " << int(c.grey));
        ColorModule module(kMemParticles);
        if (c.overLifetime)
        {
            module.gradient.Reset(kMinMaxGradientGradient);
            *module.gradient.maxGradient = TwoKeys(kBlackF, kWhiteF, Gradient::kGradientModeBlend);
        }
        else
        {
            module.gradient.Reset(kMinMaxGradientColor);
            module.gradient.maxColor = ColorRGBAf(c.grey / 255.0f, c.grey / 255.0f, c.grey / 255.0f, 1.0f);
        }
        // Zeroing the record first means that the lifetimes and the seed set below are the only
        // values in it that differ from zero.
        ParticleRecord p {};
        p.startLifetime = c.start;
        p.remainingLifetime = c.remaining;
        p.randomSeed = 9u;
        ColorRGBA32 color(c.in, c.in, c.in, c.in);
        module.EvaluateForParticle(p, color);
        EXPECT_EQ(c.want, color.r);
        // Opaque means 255, and (in x 256) >> 8 gives back the input exactly.
        EXPECT_EQ(c.in, color.a) << "an opaque colour keeps alpha";
    }
}

// The speed mapped through the range picks the colour: white to black over
// speeds 2 to 4, so speed 3 is mid grey, at rest and below 2 white, past 4 black.
TEST(ColorBySpeedModule, TheSpeedThroughTheRangePicksTheColour)
{
    struct Case
    {
        const char* what;
        Vector3f velocity, animated;
        float want; // t
    };
    // The speed is the length of velocity plus animated velocity, and t = (speed - 2) / 2 held
    // between 0 and 1. For (2, 0, 0) plus (0, 1.5, 2) the length is sqrt(10.25), about 3.2, so t
    // is about 0.6.
    const Case cases[] = {
        {"at rest", {0, 0, 0}, {0, 0, 0}, 0.0f},
        {"below the range", {1, 0, 0}, {0, 0, 0}, 0.0f},
        {"speed 3 from both streams", {0, 2, 0}, {0, 1, 0}, 0.5f},
        {"speed 3.5 across the axes", {2, 0, 0}, {0, 1.5f, 2.0f}, 0.5f * (std::sqrt(4.0f + 2.25f + 4.0f) - 2.0f)},
        {"past the range", {10, 0, 0}, {0, 0, 0}, 1.0f},
    };
    // In gradient mode the speed picks the colour. In two colours mode the particle's draw does,
    // and the speed must make no difference.
    for (const uint16_t mode : {uint16_t(kMinMaxGradientGradient), uint16_t(kMinMaxGradientTwoColors)})
    {
        ColorBySpeedModule module(kMemParticles);
        module.range = Vector2f(2.0f, 4.0f);
        module.gradient.Reset(mode);
        *module.gradient.maxGradient = TwoKeys(kWhiteF, kBlackF, 0);
        module.gradient.minColor = kRed;
        module.gradient.maxColor = kBlue;
        ParticleSystemParticles ps;
        ps.Resize(std::size(cases));
        // Five cases use the first five slots; eight is room for two whole groups of four.
        ColorRGBA32 colors[8];
        for (size_t i = 0; i < std::size(cases); ++i)
        {
            for (int a = 0; a < 3; ++a)
            {
                // Velocities are stored as one array per axis, so the axis index comes first and
                // the particle second.
                ps.velocity[a][i] = cases[i].velocity[a];
                ps.animatedVelocity[a][i] = cases[i].animated[a];
            }
            ps.randomSeed[i] = 31u * uint32_t(i) + 2u;
            colors[i] = ColorRGBA32(255, 255, 255, 128);
        }
        module.ApplyColors(ps, colors);
        for (size_t i = 0; i < std::size(cases); ++i)
        {
            SCOPED_TRACE(cases[i].what);
            // The offset differs from the one used for the colour over lifetime, so one seed gives
            // the two modules separate draws.
            const float r = ParticleSeededRandom(ps.randomSeed[i] + 0x40EB95E4u);
            const ColorRGBA32 k = module.gradient.Evaluate(cases[i].want, r);
            ExpectNear(MultiplyColor8(ColorRGBA32(255, 255, 255, 128), k), colors[i], 1);
            // One particle: the same colour, with the single-particle rounding.
            ParticleRecord record;
            // Copies a single particle, number i, out of the arrays into a record, so both paths
            // start from the same velocity and seed.
            ps.ReadParticles(&record, 1, i);
            ColorRGBA32 single(255, 255, 255, 128);
            module.EvaluateSingle(record, single);
            // The single path computes (in x (k + 1)) >> 8. With k = 128 a white channel becomes
            // 32895 >> 8 = 128, and alpha 128 times an opaque 255 is 32768 >> 8 = 128, unchanged.
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(int(single[c]), (int(c == 3 ? 128 : 255) * (int(k[c]) + 1)) >> 8) << c;
        }
    }
}

// The drawing colours: the particles' own, times the colour over lifetime, times
// the colour by speed.
TEST(ColorBySpeedModule, TheDrawingColoursTakeBothColourModules)
{
    // The lifetime colour halves green and the speed colour halves red. If either module were left
    // out, its channel would stay at 255, so the result shows that both took part.
    ParticleSystemModules modules(kMemParticles);
    modules.color.enabled = true;
    modules.color.gradient.Reset(kMinMaxGradientColor);
    modules.color.gradient.maxColor = ColorRGBAf(1, 0.5f, 1, 1);
    modules.colorBySpeed.enabled = true;
    modules.colorBySpeed.gradient.Reset(kMinMaxGradientColor);
    modules.colorBySpeed.gradient.maxColor = ColorRGBAf(0.5f, 1, 1, 1);
    ParticleSystemParticles ps;
    ps.Resize(1);
    ps.color[0] = 0xFFFFFFFFu;
    ps.agePercent[0] = 10.0f;
    ColorRGBA32 out[4];
    ComputeRenderColorsAndFrames(&modules, ps, out, false);
    ExpectNear(ColorRGBA32(128, 128, 255, 255), out[0], 1);
}

// Each kernel the colour step chooses, through the drawing colours: speeds along
// x mapped through the range, white particles, expected bytes from the rules.
TEST(ColorBySpeedModule, EachKernelGivesTheRulesColours)
{
    const auto grey = [](uint8_t v) { return ColorRGBA32(v, v, v, 255); };
    // Two gradients: red blended (min) to blue stepped (max) by the particle's
    // random value r, w = trunc(r x 255), per channel a + floor(((b - a) w + 128) / 256).
    const auto redToBlue = [](uint32_t seed) {
        // The cast truncates, as the kernel's weight does, so a draw of 0.5 gives 127 and not 128.
        const int w = int(ParticleSeededRandom(seed + 0x40EB95E4u) * 255.0f);
        // The shift rounds negative values down, which the rule needs: for w = 127, -32257 >> 8 is
        // -127 and red is 128. A division by 256 would round towards zero and give 129.
        return ColorRGBA32(uint8_t(255 + ((-255 * w + 128) >> 8)), 0, uint8_t((255 * w + 128) >> 8), 255);
    };
    struct Case
    {
        const char* name;
        void (*set)(ColorBySpeedModule&);
        Vector2f range;
        float speeds[4];
        std::array<ColorRGBA32, 4> want; // empty alpha: redToBlue of the seed
    };
    // A range of 0 to 1 makes the speed itself the lookup time, with speed 2 held at 1. In the
    // blend case the range 2 to 4 turns 3.5 into 0.75, so f8 is 191 and the grey is 255 +
    // floor((-48705 + 128) / 256) = 65.
    const Case cases[] = {
        {"blend", [](ColorBySpeedModule& m) {
             m.gradient.Reset(kMinMaxGradientGradient);
             *m.gradient.maxGradient = TwoKeys(kWhiteF, kBlackF, Gradient::kGradientModeBlend);
         }, {2, 4}, {0, 3, 3.5f, 10}, {grey(255), grey(128), grey(65), grey(0)}},
        {"fixed", [](ColorBySpeedModule& m) {
             m.gradient.Reset(kMinMaxGradientGradient);
             *m.gradient.maxGradient = RedGreenBlueFixed();
         }, {0, 1}, {0, kGreenKeyTime, 0.3f, 0.9f}, {kRed8, kGreen8, kGreen8, kBlue8}},
        {"two gradients", [](ColorBySpeedModule& m) {
             // The modes are the other way round from the two tables test, blended min and stepped
             // max, so between them the tests cover both mixed pairings.
             m.gradient.Reset(kMinMaxGradientTwoGradients);
             *m.gradient.minGradient = TwoKeys(kRed, kRed, Gradient::kGradientModeBlend);
             *m.gradient.maxGradient = TwoKeys(kBlue, kBlue, Gradient::kGradientModeFixed);
         }, {0, 1}, {0, 0.5f, 1, 2}, {}},
        {"one colour", [](ColorBySpeedModule& m) {
             m.gradient.Reset(kMinMaxGradientColor);
             m.gradient.maxColor = ColorRGBAf(0.5f, 1, 0, 1);
         }, {0, 1}, {0, 0.5f, 1, 2}, {ColorRGBA32(128, 255, 0, 255), ColorRGBA32(128, 255, 0, 255),
                                          ColorRGBA32(128, 255, 0, 255), ColorRGBA32(128, 255, 0, 255)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParticleSystemModules modules(kMemParticles);
        modules.colorBySpeed.enabled = true;
        modules.colorBySpeed.range = c.range;
        c.set(modules.colorBySpeed);
        ParticleSystemParticles ps;
        ps.Resize(5); // a whole group and one particle of the next
        for (size_t i = 0; i < 5; ++i)
        {
            ps.color[i] = 0xFFFFFFFFu;
            // The fifth particle takes the first speed again, so its expected colour is that of
            // case entry 0 although it falls in a second, incomplete group.
            ps.velocity[0][i] = c.speeds[i % 4];
            ps.velocity[1][i] = ps.velocity[2][i] = 0.0f;
            for (int a = 0; a < 3; ++a)
                ps.animatedVelocity[a][i] = 0.0f;
            // Seeds are distinct, so in the two gradients case the fifth particle has a draw of
            // its own in spite of the repeated speed.
            ps.randomSeed[i] = 1000u + 7919u * uint32_t(i);
        }
        ColorRGBA32 out[5];
        ComputeRenderColorsAndFrames(&modules, ps, out, false);
        for (size_t i = 0; i < 5; ++i)
        {
            SCOPED_TRACE(i);
            // None of the listed colours is transparent, so alpha 0 is free to mark the case whose
            // colour has to be worked out from the draw.
            const ColorRGBA32 want = c.want[i % 4].a != 0 ? c.want[i % 4] : redToBlue(ps.randomSeed[i]);
            // White is neutral in the product, so the bytes are the kernel's own output and can be
            // compared without tolerance.
            ExpectNear(want, out[i], 0);
        }
    }
}

TEST(ColorBySpeedModule, TheStoredRangeIsNeverNegativeAndDamagedFormsReadSafely)
{
    const struct
    {
        // The components are clamped one by one and not put in order: (3, -1) comes back as (3,
        // 0), with the upper end below the lower.
        Vector2f stored, want;
    } cases[] = {{{-1, -2}, {0, 0}}, {{2, 4}, {2, 4}}, {{3, -1}, {3, 0}}};
    for (const auto& c : cases)
    {
        ColorBySpeedModule source(kMemParticles);
        source.enabled = true;
        source.gradient.Reset(kMinMaxGradientTwoColors);
        source.gradient.minColor = kRed;
        source.range = c.stored;
        StoredLayout stored;
        StoreLayout(stored, source, "ColorBySpeedModule");
        ColorBySpeedModule read(kMemParticles);
        SequentialBinaryRead reader(stored.bytes.data(), stored.bytes.size(), 0);
        read.Transfer(reader);
        EXPECT_TRUE(read.enabled);
        EXPECT_EQ(read.range.x, c.want.x);
        EXPECT_EQ(read.range.y, c.want.y);
        EXPECT_EQ(read.gradient.GetMode(), kMinMaxGradientTwoColors);
        // Comparing with the source at the same time and draw also covers the max colour, which
        // the test never sets.
        EXPECT_EQ(read.gradient.Evaluate(0.5f, 0.25f), source.gradient.Evaluate(0.5f, 0.25f));
    }
    // The module's constructor takes a memory label. The wrapper supplies it, so the type can be
    // created without arguments.
    struct Module : ColorBySpeedModule
    {
        Module() : ColorBySpeedModule(MemLabelId(kMemParticles)) {}
    } source;
    source.gradient.Reset(kMinMaxGradientTwoGradients);
    ReadDamagedStoredForms(source, "ColorBySpeedModule", [](const Module& m) {
        // The comparison is written as a positive condition, so a range that came back as NaN
        // would fail it as well. The evaluation after it has to cope with whatever gradient was
        // read, and its colour does not matter.
        EXPECT_TRUE(m.range.x >= 0.0f && m.range.y >= 0.0f);
        (void)m.gradient.Evaluate(0.5f, 0.5f);
    });
}
