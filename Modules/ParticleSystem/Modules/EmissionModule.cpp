/*
 * Turns rates and bursts into whole particle counts, and reads or writes the settings behind them.
 * A time step adds its rate amount to an accumulator and has CalculateBurstEmission test the
 * active bursts, whose counts come from EvaluateBurstCount. Time and distance emission share that
 * accumulator: each takes off the whole particles and leaves the fraction to the next call. They
 * also share one random generator, so adding or removing a draw changes what later calls produce.
 * Transfer accepts older stored layouts and clamps the values, and CheckConsistency fits the
 * bursts to the system's length.
 */
#include "Modules/ParticleSystem/Modules/EmissionModule.h"

#include <algorithm>
#include <cmath>

#include "Modules/ParticleSystem/ParticleSystemTransfer.h"

using namespace particle_transfer;

namespace
{
// Ceiling for the scalars of both rate curves, applied after a rate is transferred in the old or
// the new layout.
constexpr float kMaxRate = 10000000.0f;

// The burst slots as the stored "m_Bursts" array: a view over the eight inline
// slots that never allocates. A stored array longer than eight is read element by
// element into one scratch burst and dropped, so the stream stays in step.
struct BurstSlots
{
    ParticleSystemEmissionBurst* slots;
    ParticleSystemEmissionBurst* scratch;
    // Can exceed eight while a longer stored array is read; it is not copied back to burstCount.
    size_t count;

    size_t size() const { return count; }
    void clear() { count = 0; }
    void resize_initialized(size_t n) { count = n; }
    void resize_uninitialized(size_t n) { count = n; }
    // Index 8 and above all land on the scratch burst, so each surplus element overwrites the one
    // before it.
    ParticleSystemEmissionBurst& operator[](size_t i) { return i < kMaxEmissionBursts ? slots[i] : *scratch; }
    ParticleSystemEmissionBurst* data() { return slots; }
    ParticleSystemEmissionBurst* begin() { return slots; }
    // Stops at the eighth slot even when size() is larger, so a walk by pointer cannot leave the
    // inline array.
    ParticleSystemEmissionBurst* end() { return slots + std::min<size_t>(count, kMaxEmissionBursts); }
};

// A count curve of old data: equal counts a constant, different ones two constants.
void SetCountFromRange(MinMaxCurve& curve, float lo, float hi)
{
    // Counts 10 and 10 become the constant 10; 10 and 20 become scalar 20 with minScalar 10. The
    // order of the two does not matter, because EvaluateBurstCount sorts them.
    if (lo == hi)
        curve.Reset(kMinMaxCurveConstant, lo);
    else
    {
        curve.Reset(kMinMaxCurveTwoConstants, hi);
        curve.minScalar = lo;
    }
}
} // namespace

template<>
struct SerializeTraits<BurstSlots>
{
    template<class TransferFunction>
    static void Transfer(BurstSlots& data, TransferFunction& transfer) { transfer.TransferSTLStyleArray(data); }
    static const char* GetTypeString() { return "vector"; }
};

void ClampEmissionRateCurve(MinMaxCurve& curve)
{
    curve.ClampScalars(0.0f, kMaxRate);
}

// --- Bursts and the emission record ------------------------------------------

ParticleSystemEmissionBurst::ParticleSystemEmissionBurst(MemLabelId label)
    : time(0.0f), countCurve(label), cycleCount(1), repeatInterval(0.01f), probability(1.0f)
{
    countCurve.Reset(kMinMaxCurveConstant, 1.0f);
    ParticleSystemEmissionBurst::ResetToDefaults();
}

// The default is 30 particles at time 0 with one cycle, which means no repeats.
void ParticleSystemEmissionBurst::ResetToDefaults()
{
    countCurve.Reset(kMinMaxCurveConstant, 30.0f);
    time = 0.0f;
    cycleCount = 1;
    repeatInterval = 0.01f;
    probability = 1.0f;
}

template<class TransferFunction>
void ParticleSystemEmissionBurst::Transfer(TransferFunction& transfer)
{
    DeclareVersion(transfer, 2);
    transfer.Transfer(time, "time");
    time = AtLeast(time, 0.0f);
    // Version 1 held two whole-number counts instead of a curve; they are turned into a constant
    // or a pair of constants.
    if (StoredVersionAtMost(transfer, 1))
    {
        uint32_t minCount = 0, maxCount = 0;
        transfer.Transfer(minCount, "minCount");
        transfer.Transfer(maxCount, "maxCount");
        SetCountFromRange(countCurve, float(minCount), float(maxCount));
    }
    else
        TransferCurveNonNegative(transfer, countCurve, "countCurve");
    transfer.Transfer(cycleCount, "cycleCount");
    // Zero has to survive this clamp, since CalculateBurstEmission takes it as repeating without a
    // limit.
    cycleCount = std::max(cycleCount, 0);
    transfer.Transfer(repeatInterval, "repeatInterval");
    // Keeps the interval above zero, because CalculateBurstEmission divides by it.
    // CheckConsistency later raises it to at least 0.01.
    repeatInterval = AtLeast(repeatInterval, 0.0001f);
    transfer.Transfer(probability, "probability");
    probability = ClampFloat(probability, 0.0f, 1.0f);
}
INSTANTIATE_PARTICLE_TRANSFER(ParticleSystemEmissionBurst)

ParticleSystemEmissionData::ParticleSystemEmissionData(MemLabelId label)
    : rateOverTime(label), rateOverDistance(label), burstCount(0),
      bursts{ParticleSystemEmissionBurst(label), ParticleSystemEmissionBurst(label), ParticleSystemEmissionBurst(label),
          ParticleSystemEmissionBurst(label), ParticleSystemEmissionBurst(label), ParticleSystemEmissionBurst(label),
          ParticleSystemEmissionBurst(label), ParticleSystemEmissionBurst(label)}
{
    ParticleSystemEmissionData::ResetToDefaults();
}

void ParticleSystemEmissionData::ResetToDefaults()
{
    rateOverTime.Reset(kMinMaxCurveConstant, 10.0f);
    rateOverDistance.Reset(kMinMaxCurveConstant, 0.0f);
    burstCount = 0;
    // Inactive slots are reset too, so raising burstCount later brings up default bursts and not
    // old values.
    for (ParticleSystemEmissionBurst& burst : bursts)
        burst.ResetToDefaults();
}

// --- The module ------------------------------------------------------------

EmissionModule::EmissionModule(MemLabelId label)
    : ParticleSystemModule(true), data(label)
{
    EmissionModule::ResetToDefaults();
}

void EmissionModule::ResetToDefaults()
{
    ParticleSystemModule::ResetToDefaults();
    data.ResetToDefaults();
}

// Covers all eight slots, active or not. With a length of 5, a burst at 7 moves to 5, where it can
// still fire as the cycle wraps.
void EmissionModule::CheckConsistency(float lengthInSec)
{
    for (ParticleSystemEmissionBurst& burst : data.bursts)
    {
        burst.time = ClampFloat(burst.time, 0.0f, lengthInSec);
        burst.repeatInterval = AtLeast(burst.repeatInterval, 0.01f);
    }
}

template<class TransferFunction>
void EmissionModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    DeclareVersion(transfer, 4);
    // Each flag means "this version or older", so they nest: data of version 1 sets all three and
    // takes both the old rate path and the old burst path.
    const bool v2 = StoredVersionAtMost(transfer, 2);
    const bool v3 = StoredVersionAtMost(transfer, 3);
    const bool v1 = StoredVersionAtMost(transfer, 1);
    if (v2)
    {
        // One rate, per second or per distance by "m_Type".
        int32_t type = 0;
        transfer.Transfer(type, "m_Type");
        // Read into a local curve first, since the type decides which of the two rates receives
        // it; the other is set to zero.
        MinMaxCurve rate(data.rateOverTime);
        transfer.Transfer(rate, "rate");
        ClampEmissionRateCurve(rate);
        if (type != 0)
        {
            data.rateOverDistance = rate;
            data.rateOverTime.Reset(kMinMaxCurveConstant, 0.0f);
            data.burstCount = 0;
        }
        else
        {
            data.rateOverTime = rate;
            data.rateOverDistance.Reset(kMinMaxCurveConstant, 0.0f);
        }
    }
    else
    {
        transfer.Transfer(data.rateOverTime, "rateOverTime");
        ClampEmissionRateCurve(data.rateOverTime);
        transfer.Transfer(data.rateOverDistance, "rateOverDistance");
        ClampEmissionRateCurve(data.rateOverDistance);
    }
    if (v3)
    {
        // Four fixed bursts under separate keys.
        static const char* const kCount[4] = {"cnt0", "cnt1", "cnt2", "cnt3"};
        static const char* const kCountMax[4] = {"cntmax0", "cntmax1", "cntmax2", "cntmax3"};
        static const char* const kTime[4] = {"time0", "time1", "time2", "time3"};
        for (int i = 0; i < 4; ++i)
        {
            int32_t count = 0;
            transfer.Transfer(count, kCount[i]);
            // Starts from count, so the two match and give a constant if the transfer leaves
            // countMax untouched.
            int32_t countMax = count;
            transfer.Transfer(countMax, kCountMax[i]);
            float time = data.bursts[i].time;
            transfer.Transfer(time, kTime[i]);
            data.bursts[i].time = AtLeast(time, 0.0f);
            // The oldest data knew one count per burst.
            SetCountFromRange(data.bursts[i].countCurve, float(count), float(v1 ? count : countMax));
        }
    }
    transfer.Transfer(data.burstCount, "m_BurstCount");
    // Must come before the slot view is built from this count.
    data.burstCount = ClampInt(data.burstCount, 0, kMaxEmissionBursts);
    transfer.Align();
    if (!v3)
    {
        ParticleSystemEmissionBurst scratch(data.rateOverTime.memLabel);
        // The view starts with the active count, so a write stores only the active bursts.
        BurstSlots slots{data.bursts, &scratch, size_t(data.burstCount)};
        transfer.Transfer(slots, "m_Bursts");
    }
}
INSTANTIATE_PARTICLE_TRANSFER(EmissionModule)

// --- Calculations -------------------------------------------------------------

uint64_t EmissionModule::CalculateTimeEmission(ParticleSystemEmissionState& state, uint64_t& rateCount,
    const ParticleSystemEmissionData& data, float t0, float t1, float L)
{
    // Drawn even when the rate is zero, so the burst draws keep their place in the random sequence
    // whatever the rate is.
    const float r = state.random.GetFloat();
    // Time before zero emits nothing: a step from -0.5 to 0.1 counts as 0.1 seconds.
    const float a = std::max(t0, 0.0f);
    const float b = std::max(t1, 0.0f);
    float amount = 0.0f;
    if (data.rateOverTime.scalar > 0.0f)
    {
        // A wrapped step is the start of the new cycle plus the tail of the old one. With L 5, t0
        // 4.8, t1 0.3 and a constant rate of 10 it gives 0.3 x 10 + 0.2 x 10 = 5. Each rate is cut
        // off at zero separately, so a negative one cannot cancel the other part.
        if (b < a)
            amount = b * std::max(data.rateOverTime.Evaluate(b / L, r), 0.0f) +
                (L - a) * std::max(data.rateOverTime.Evaluate(1.0f, r), 0.0f);
        else
            amount = (b - a) * std::max(data.rateOverTime.Evaluate(b / L, r), 0.0f);
    }
    int64_t bursts;
    // The tail window ends just past L so that a burst placed exactly at L fires. Repeats are
    // tested only in the part after the wrap.
    if (b < a)
        bursts = int64_t(CalculateBurstEmission(state, data, true, L, 0.0f, b)) +
            CalculateBurstEmission(state, data, false, L, a, L + 0.0001f);
    else
        bursts = CalculateBurstEmission(state, data, true, L, a, b);
    // An accumulator of 0.7 and an amount of 1.6 make 2.3: two particles now, 0.3 carried over,
    // and a spacing of 1 / 1.6 = 0.625.
    const float acc = state.toEmitAccumulator + amount;
    const uint64_t n = uint64_t(acc);
    rateCount = n;
    state.toEmitAccumulator = acc - float(n);
    state.particleSpacing = amount >= 0.0001f ? 1.0f / amount : 1.0f;
    return n + uint64_t(std::max<int64_t>(bursts, 0));
}

int32_t EmissionModule::CalculateBurstEmission(ParticleSystemEmissionState& state, const ParticleSystemEmissionData& data,
    bool allowRepeats, float L, float start, float end)
{
    const float u = end / L;
    int32_t sum = 0;
    const int count = std::min<int>(data.burstCount, kMaxEmissionBursts);
    for (int i = 0; i < count; ++i)
    {
        const ParticleSystemEmissionBurst& burst = data.bursts[i];
        const float T = burst.time;
        // The window is half open, so a burst at 0.1 belongs to [0.1, 0.2) and not to [0, 0.1),
        // and adjoining steps do not fire it twice.
        bool fires = T >= start && T < end;
        if (!fires && allowRepeats && T < start && burst.cycleCount != 1)
        {
            // Counts the intervals passed since the first firing. With T 1, interval 0.5 and 3
            // cycles the firings are at 1, 1.5 and 2, so from k0 = 2 on the burst is finished.
            const float k0 = (start - T) / burst.repeatInterval;
            if (burst.cycleCount != 0 && k0 >= float(burst.cycleCount - 1))
                continue;
            const float k1 = (end - T) / burst.repeatInterval;
            // Fires when a whole interval is crossed: for the window 1.4 to 1.6 above, k0 is 0.8
            // and k1 is 1.2. A window adds a burst at most once, however many intervals it spans.
            fires = std::trunc(k1) > std::trunc(k0);
        }
        if (fires)
            sum += EvaluateBurstCount(state, burst, u);
    }
    return sum;
}

int32_t EmissionModule::EvaluateBurstCount(ParticleSystemEmissionState& state, const ParticleSystemEmissionBurst& burst, float u)
{
    if (burst.probability == 0.0f)
        return 0;
    // Only a probability strictly between 0 and 1 uses up a random number.
    if (burst.probability < 1.0f)
    {
        const float p = state.random.GetFloat();
        if (burst.probability <= p)
            return 0;
    }
    const MinMaxCurve& c = burst.countCurve;
    int32_t count;
    if (c.GetMode() == kMinMaxCurveTwoConstants)
    {
        // Sorted because the two constants may be stored either way round. Counts 3 and 5 give the
        // bounds 3 and 6, one past the larger.
        const int32_t lo = int32_t(std::min(c.minScalar, c.scalar));
        const int32_t hi = int32_t(std::max(c.minScalar, c.scalar)) + 1;
        count = state.random.RangeInt(lo, hi);
    }
    else if (c.GetMode() == kMinMaxCurveConstant)
        count = int32_t(c.scalar);
    else
    {
        const float r = state.random.GetFloat();
        count = int32_t(c.Evaluate(u, r));
    }
    // A count curve can dip below zero between its keys: such a burst adds nothing.
    return std::max(count, 0);
}

uint64_t EmissionModule::CalculateDistanceEmission(ParticleSystemEmissionState& state, const ParticleSystemEmissionData& data,
    const Vector3f& v, float time, float dt, float L)
{
    // Returns before the draw and leaves accumulator and spacing as they were, unlike time
    // emission, which draws in every call.
    if (data.rateOverDistance.scalar == 0.0f)
        return 0;
    const float r = state.random.GetFloat();
    const float rate = data.rateOverDistance.Evaluate(time / L, r);
    // Rate times distance travelled: a rate of 2 at speed 3 for 0.5 seconds gives 3 particles.
    const float amount = std::max(rate, 0.0f) * dt * std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const float acc = state.toEmitAccumulator + amount;
    const uint64_t result = uint64_t(acc);
    state.toEmitAccumulator = acc - float(result);
    // Replaces the spacing of an earlier time calculation, so the last call decides it.
    state.particleSpacing = amount >= 0.0001f ? 1.0f / amount : 1.0f;
    return result;
}
