// The emission module's counts: rates with their carried fraction, bursts with
// cycles, repeats and probability, the wrapped step, the distance rate; its
// stored form with its clamps, the bounded burst array and the older layouts.
#include <gtest/gtest.h>

#include <set>

#include "Modules/ParticleSystem/Modules/EmissionModule.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Runtime/Serialize/Tests/StoredLayoutTestSupport.h"

namespace
{
// Drives the emission calculations with a fixed seed over hand-chosen steps, then sends the module
// through its stored form. Emitter pairs the emission data with the state that carries the
// fraction and the random generator from call to call, so the order and number of calls in a test
// affect later results. The storage tests use small structs that imitate other layouts by writing
// the same field names in the same order, and read the bytes back as an EmissionModule.
struct Emitter
{
    ParticleSystemEmissionData data;
    ParticleSystemEmissionState state;
    // A fixed seed makes the draws the same on every run.
    Emitter() { state.Reseed(7); }

    // Particles of one step from a to b of a 5 s cycle.
    uint64_t Step(float a, float b, uint64_t* rate = nullptr)
    {
        // The returned total includes both the rate's particles and the bursts', while r receives
        // the rate's share alone. A test gets the burst part as the total minus the rate.
        uint64_t r = 0;
        const uint64_t n = EmissionModule::CalculateTimeEmission(state, r, data, a, b, 5.0f);
        if (rate != nullptr)
            *rate = r;
        return n;
    }
    ParticleSystemEmissionBurst& Burst(int i, float time, float count)
    {
        // The count grows to take in slot i and never shrinks. Slots skipped on the way become
        // active with their defaults, 30 particles at time 0, so tests fill them from 0 upwards.
        data.burstCount = std::max(data.burstCount, i + 1);
        data.bursts[i].time = time;
        data.bursts[i].countCurve.Reset(kMinMaxCurveConstant, count);
        return data.bursts[i];
    }
};

TEST(Emission, DefaultsAreTenPerSecondWithoutBursts)
{
    EmissionModule module;
    EXPECT_TRUE(module.enabled);
    EXPECT_EQ(module.data.rateOverTime.scalar, 10.0f);
    EXPECT_EQ(module.data.rateOverDistance.scalar, 0.0f);
    EXPECT_EQ(module.data.burstCount, 0);
    // Slot 3 lies beyond the burst count of 0; unused slots hold usable defaults too.
    const ParticleSystemEmissionBurst& b = module.data.bursts[3];
    EXPECT_EQ(b.countCurve.scalar, 30.0f);
    EXPECT_EQ(b.time, 0.0f);
    EXPECT_EQ(b.cycleCount, 1);
    EXPECT_EQ(b.repeatInterval, 0.01f);
    EXPECT_EQ(b.probability, 1.0f);
}

TEST(Emission, RateCarriesItsFractionFromStepToStep)
{
    Emitter e;
    std::vector<uint64_t> counts;
    float t = 0.0f;
    for (int i = 0; i < 8; ++i, t += 0.05f)
        counts.push_back(e.Step(t, t + 0.05f));
    // 0.5 particles a step: one on every second step (float sums land on 1.0 or just under).
    uint64_t total = 0;
    for (uint64_t c : counts)
    {
        EXPECT_LE(c, 1u);
        total += c;
    }
    // Eight steps of 0.5 add up to 4. If the last sum stays just under a whole number, that
    // particle is still pending and the total is 3.
    EXPECT_GE(total, 3u);
    EXPECT_LE(total, 4u);
    // The spacing is counted in steps: half a particle per step means 1 / 0.5 = 2 steps between
    // particles.
    EXPECT_NEAR(e.state.particleSpacing, 2.0f, 1e-4f);
}

TEST(Emission, BurstWindowsCyclesAndRepeats)
{
    struct Case
    {
        const char* name;
        float time;
        int32_t cycles;
        float interval;
        float step;
        int expectedFirings;
    };
    // A cycle count of 0 repeats without end. Three cycles one second apart fire at 0, 1 and 2.
    // With an interval of 0.1 and steps of 0.25 several repeats fall within one step but count
    // once, so 20 steps give 20 firings.
    const Case cases[] = {
        {"one burst at 0", 0.0f, 1, 0.01f, 0.1f, 1},
        {"three cycles one second apart", 0.0f, 3, 1.0f, 0.25f, 3},
        // A repeat that lands on a step's end fires in that step: 0, 0.5, ..., 5.0.
        {"cycles for ever, 0.5 s apart", 0.0f, 0, 0.5f, 0.25f, 11},
        {"a step longer than the interval fires once per step", 0.0f, 0, 0.1f, 0.25f, 20},
        {"a burst at 2.5", 2.5f, 1, 0.01f, 0.25f, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Emitter e;
        // The default rate of 10 a second has to go, because each firing is one particle here and
        // the particle total is taken as the number of firings.
        e.data.rateOverTime.Reset(kMinMaxCurveConstant, 0.0f);
        ParticleSystemEmissionBurst& b = e.Burst(0, c.time, 1.0f);
        b.cycleCount = c.cycles;
        b.repeatInterval = c.interval;
        int firings = 0;
        // The sum of steps can end slightly below 5, above all with 0.1. Stopping at 4.999 keeps
        // that from adding an extra step.
        for (float t = 0.0f; t < 4.999f; t += c.step)
            firings += int(e.Step(t, t + c.step));
        EXPECT_EQ(firings, c.expectedFirings);
    }
}

TEST(Emission, BurstAtTheStepEndWaitsForTheNextStep)
{
    Emitter e;
    e.data.rateOverTime.Reset(kMinMaxCurveConstant, 0.0f);
    e.Burst(0, 0.5f, 4.0f);
    // A step includes its start and leaves out its end for a burst's first firing. Otherwise a
    // burst on the boundary would fire in both of the steps that meet there.
    EXPECT_EQ(e.Step(0.25f, 0.5f), 0u);
    EXPECT_EQ(e.Step(0.5f, 0.75f), 4u);
}

TEST(Emission, WrappedStepCountsBothEndsOfTheCycle)
{
    Emitter e;
    e.data.rateOverTime.Reset(kMinMaxCurveConstant, 10.0f);
    e.Burst(0, 0.05f, 3.0f);  // in [0, 0.1)
    e.Burst(1, 4.95f, 5.0f);  // in [4.9, 5.0001)
    e.Burst(2, 2.0f, 100.0f); // neither
    uint64_t rate = 0;
    // The end lies before the start, so the step covers 4.9 to 5 and then 0 to 0.1 of the next
    // cycle.
    const uint64_t n = e.Step(4.9f, 0.1f, &rate);
    EXPECT_EQ(rate, 1u); // 0.1 * 10 + 0.1 * 10 = 2, less float rounding of 5 - 4.9
    // 3 + 5 from the two ends. Had the step been taken as the stretch between 0.1 and 4.9, the
    // burst of 100 at 2.0 would show up.
    EXPECT_EQ(n - rate, 8u);
}

TEST(Emission, ProbabilityDrawsOnlyWhenBelowOne)
{
    Emitter e;
    e.data.rateOverTime.Reset(kMinMaxCurveConstant, 0.0f);
    e.Burst(0, 0.0f, 1.0f);
    // One draw for the rate's blend value, none for a certain burst.
    Rand expected = e.state.random;
    // The copy of the generator is moved on by the expected number of draws and then compared with
    // the real one. An extra draw anywhere would shift every later random value of the emitter.
    expected.Get();
    e.Step(0.0f, 0.1f);
    EXPECT_EQ(e.state.random.w, expected.w);
    e.data.bursts[0].probability = 0.5f;
    expected = e.state.random;
    // Two draws now: one for the rate as before and one to decide whether the burst fires.
    expected.Get();
    expected.Get();
    e.Step(0.0f, 0.1f);
    EXPECT_EQ(e.state.random.w, expected.w);
    e.data.bursts[0].probability = 0.0f;
    EXPECT_EQ(e.Step(0.0f, 0.1f), 0u);
}

TEST(Emission, TwoConstantCountsCoverTheWholeRangeEitherWayRound)
{
    for (auto [lo, hi] : {std::pair{2.0f, 5.0f}, std::pair{5.0f, 2.0f}})
    {
        Emitter e;
        ParticleSystemEmissionBurst& b = e.Burst(0, 0.0f, hi);
        // Reset puts the first bound in scalar, and the other is set after it. In the second round
        // minScalar is the larger of the two.
        b.countCurve.Reset(kMinMaxCurveTwoConstants, hi);
        b.countCurve.minScalar = lo;
        std::set<int32_t> seen;
        for (int i = 0; i < 400; ++i)
            seen.insert(EmissionModule::EvaluateBurstCount(e.state, b, 0.0f));
        // Both bounds must turn up. Cutting a value between 2 and 5 down to a whole number would
        // almost never give 5. With 400 draws over four values, missing one by chance is
        // practically ruled out.
        EXPECT_EQ(seen, (std::set<int32_t>{2, 3, 4, 5}));
    }
}

TEST(Emission, NegativeBurstCountsAddNothing)
{
    Emitter e;
    e.data.rateOverTime.Reset(kMinMaxCurveConstant, 0.0f);
    e.Burst(0, 0.0f, 10.0f);
    ParticleSystemEmissionBurst& dip = e.Burst(1, 0.0f, 1.0f);
    // A count curve that is -5 everywhere, with a non-negative multiplier.
    AnimationCurve below;
    below.AddKey(Keyframe(0.0f, -5.0f));
    below.AddKey(Keyframe(1.0f, -5.0f));
    MinMaxCurveScriptValue v;
    v.mode = kMinMaxCurveCurve;
    v.curveMultiplier = 1.0f;
    v.curveMax = &below;
    dip.countCurve.SetFromScript(v);
    EXPECT_EQ(EmissionModule::EvaluateBurstCount(e.state, dip, 0.0f), 0);
    // The dip counts as 0 and takes nothing from its neighbour: the total is 10, not 5. The total
    // is unsigned, so a negative sum would turn into a huge count.
    EXPECT_EQ(e.Step(0.0f, 0.1f), 10u);
}

TEST(Emission, DistanceRate)
{
    Emitter e;
    const Rand before = e.state.random;
    // Scalar exactly 0: nothing changes, not even the generator.
    EXPECT_EQ(EmissionModule::CalculateDistanceEmission(e.state, e.data, Vector3f(3, 4, 0), 1.0f, 0.5f, 5.0f), 0u);
    EXPECT_EQ(e.state.random.w, before.w);
    // The spacing keeps its initial 0, so a distance rate of zero does not disturb what the time
    // rate left there.
    EXPECT_EQ(e.state.particleSpacing, 0.0f);
    e.data.rateOverDistance.Reset(kMinMaxCurveConstant, 2.0f);
    // At rest: one draw, no particle.
    EXPECT_EQ(EmissionModule::CalculateDistanceEmission(e.state, e.data, Vector3f(0, 0, 0), 1.0f, 0.5f, 5.0f), 0u);
    // A rate above zero costs its draw even when the emitter stands still, so the generator moves
    // although no particle comes out.
    EXPECT_NE(e.state.random.w, before.w);
    // 2 per unit, 5 units a second for 0.5 s: 5 particles.
    EXPECT_EQ(EmissionModule::CalculateDistanceEmission(e.state, e.data, Vector3f(3, 4, 0), 1.0f, 0.5f, 5.0f), 5u);
}

// --- Stored form ----------------------------------------------------------------

template<class T>
void WriteSequential(T& layout, dynamic_array<uint8_t>& bytes)
{
    // Writes the plain byte stream without a description of its fields, so a reader has to take
    // the same fields in the same order.
    SequentialBinaryWrite w(bytes, 0);
    layout.Transfer(w);
}

TEST(EmissionStoredForm, FieldsAreClampedOnEveryRead)
{
    EmissionModule source;
    source.data.burstCount = 2;
    source.data.bursts[0].repeatInterval = 0.0f;
    source.data.bursts[0].probability = 1.5f;
    source.data.bursts[1].cycleCount = -3;
    source.data.rateOverTime.scalar = -4.0f;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    WriteSequential(source, bytes);
    EmissionModule read;
    SequentialBinaryRead r(bytes.data(), bytes.size(), 0);
    read.Transfer(r);
    EXPECT_EQ(read.data.burstCount, 2);
    // The interval is held above zero, at no less than 0.0001.
    EXPECT_EQ(read.data.bursts[0].repeatInterval, 0.0001f);
    EXPECT_EQ(read.data.bursts[0].probability, 1.0f);
    // A negative cycle count becomes 0, which is also the value for endless repeats.
    EXPECT_EQ(read.data.bursts[1].cycleCount, 0);
    EXPECT_EQ(read.data.rateOverTime.scalar, 0.0f);
}

// A stored module whose burst count and array say more than eight, or less than none.
struct EmissionWithBursts
{
    bool enabled = true;
    MinMaxCurve rateOverTime, rateOverDistance;
    int32_t burstCount = 12;
    dynamic_array<ParticleSystemEmissionBurst> bursts{kMemTempAlloc};
    float tail = 42.0f; // a field after the array: the reader must land on it
    template<class T>
    void Transfer(T& transfer)
    {
        // Names and order follow what EmissionModule reads. The bool takes one byte, and the
        // alignment after it pads the stream before the next field.
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        // The version is declared only to transfer types that have such a function; for the others
        // the call is dropped at compile time.
        if constexpr (requires { transfer.DeclareVersion(4); })
            transfer.DeclareVersion(4);
        transfer.Transfer(rateOverTime, "rateOverTime");
        transfer.Transfer(rateOverDistance, "rateOverDistance");
        transfer.Transfer(burstCount, "m_BurstCount");
        transfer.Align();
        transfer.Transfer(bursts, "m_Bursts");
        transfer.Transfer(tail, "tail");
    }
};

TEST(EmissionStoredForm, BurstArraysAreBoundedToEightSlots)
{
    // The array holds twelve bursts in both rounds; what changes is the separate count, once too
    // large and once negative.
    for (int32_t stored : {12, -1})
    {
        SCOPED_TRACE(stored);
        EmissionWithBursts source;
        source.burstCount = stored;
        source.bursts.resize_initialized(12);
        for (int i = 0; i < 12; ++i)
            source.bursts[i].time = float(i);
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        WriteSequential(source, bytes);
        EmissionModule read;
        SequentialBinaryRead r(bytes.data(), bytes.size(), 0);
        read.Transfer(r);
        float tail = 0.0f;
        // Read from the same reader straight after the module. Had the module stopped after eight
        // elements, the reader would stand at the ninth burst and this value would be wrong.
        r.Transfer(tail, "tail");
        EXPECT_EQ(tail, 42.0f) << "the reader kept in step past the long array";
        EXPECT_EQ(read.data.burstCount, stored < 0 ? 0 : 8);
        // All eight slots are loaded whatever the count says, so with a stored count of -1 they
        // hold their times although none is active.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(read.data.bursts[i].time, float(i));

        // The same layout again, read with the description of its fields beside the bytes. The
        // bounds have to hold on this path as well.
        StoredLayout s;
        StoreLayout(s, source, "EmissionModule");
        EmissionModule tolerant;
        SafeBinaryRead reader;
        reader.Init(s.tree.Root(), s.bytes.data(), s.bytes.size(), 0);
        reader.TransferRoot(tolerant, "EmissionModule");
        EXPECT_EQ(tolerant.data.burstCount, stored < 0 ? 0 : 8);
        EXPECT_EQ(tolerant.data.bursts[7].time, 7.0f);
    }
}

// An older layout with one rate, whose type field says what it is measured against, and the count,
// maximum and time of a burst as loose fields in place of an array.
struct EmissionVersion2
{
    bool enabled = true;
    int32_t type = 1;
    MinMaxCurve rate;
    int32_t cnt0 = 10, cntmax0 = 20;
    float time0 = 1.5f;
    int32_t version = 2;
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        // The version comes from a member and not from a constant, so one struct can store itself
        // as version 1 or 2.
        if constexpr (requires { transfer.DeclareVersion(2); })
            transfer.DeclareVersion(version);
        transfer.Transfer(type, "m_Type");
        transfer.Transfer(rate, "rate");
        transfer.Transfer(cnt0, "cnt0");
        transfer.Transfer(cntmax0, "cntmax0");
        transfer.Transfer(time0, "time0");
    }
};

TEST(EmissionStoredForm, OlderLayoutsAreConverted)
{
    struct Case
    {
        int32_t version;
        int32_t type;
        bool expectTwoConstants;
    };
    // Version 2 turns cnt0 and cntmax0 into a random count between 10 and 20. Version 1 takes cnt0
    // alone as a constant 10.
    for (const Case c : {Case{2, 1, true}, Case{2, 0, true}, Case{1, 1, false}})
    {
        SCOPED_TRACE(c.version);
        EmissionVersion2 old;
        old.version = c.version;
        old.type = c.type;
        old.rate.Reset(kMinMaxCurveConstant, 3.0f);
        StoredLayout s;
        StoreLayout(s, old, "EmissionModule");
        EmissionModule read;
        SafeBinaryRead reader;
        reader.Init(s.tree.Root(), s.bytes.data(), s.bytes.size(), 0);
        reader.TransferRoot(read, "EmissionModule");
        if (c.type != 0)
        {
            EXPECT_EQ(read.data.rateOverDistance.scalar, 3.0f);
            // The rate not chosen by the type must be set to 0. Left alone, the rate over time
            // would keep its default of 10 and the converted emitter would emit both ways.
            EXPECT_EQ(read.data.rateOverTime.scalar, 0.0f);
        }
        else
        {
            EXPECT_EQ(read.data.rateOverTime.scalar, 3.0f);
            EXPECT_EQ(read.data.rateOverDistance.scalar, 0.0f);
        }
        // The old layout stores no burst count here, so it stays 0, while slot 0 still receives
        // the converted count and time.
        EXPECT_EQ(read.data.burstCount, 0);
        const MinMaxCurve& count = read.data.bursts[0].countCurve;
        EXPECT_EQ(count.GetMode(), c.expectTwoConstants ? kMinMaxCurveTwoConstants : kMinMaxCurveConstant);
        EXPECT_EQ(count.scalar, c.expectTwoConstants ? 20.0f : 10.0f);
        if (c.expectTwoConstants)
        {
            EXPECT_EQ(count.minScalar, 10.0f);
        }
        EXPECT_EQ(read.data.bursts[0].time, 1.5f);
    }
}
} // namespace
