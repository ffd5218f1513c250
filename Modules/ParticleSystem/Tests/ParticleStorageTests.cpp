// The particle arrays: channel defaults over the whole last group, removal by
// moving the last particle, the script record's round trip, the trail rings; the random draws and
// the four-lane update kernels against their scalar build and a plain loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Modules/ParticleSystem/ParticleKernels.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleTrails.h"
#include "Modules/ParticleSystem/Tests/ScalarPathKernels.h"

namespace
{
// A 16-byte boundary means the low four address bits are zero, which the mask of 15 picks out. A
// null pointer passes too.
bool Aligned16(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 15u) == 0;
}

// Gives each particle values that reveal its original index: z of particle 4 becomes 4 * 10 + 2 =
// 42. The arrays must already be resized, since the loop runs over the current particle count.
void Number(ParticleSystemParticles& ps)
{
    for (size_t i = 0; i < ps.GetParticleCount(); ++i)
    {
        for (int a = 0; a < 3; ++a)
            ps.position[a][i] = float(i * 10 + size_t(a));
        ps.randomSeed[i] = uint32_t(i);
        ps.agePercent[i] = float(i);
        ps.invStartLifetime[i] = 1.0f;
    }
}
} // namespace

TEST(ParticleStorage, SwitchedOnChannelsFillTheWholeLastGroupWithTheirDefault)
{
    struct Case
    {
        ParticleChannel channel;
        // Maps an axis to the array that holds it, or to null when the row has nothing to check on
        // that axis. The lambdas capture nothing, so they convert to a plain function pointer.
        const ParticleFloatArray* (*arrays)(const ParticleSystemParticles&, int);
        float fill[3];
    };
    const Case cases[] = {
        {kParticleChannelAxisOfRotation, [](const ParticleSystemParticles& p, int a) { return &p.axisOfRotation[a]; }, {0, 1, 0}},
        {kParticleChannelInitialVelocity, [](const ParticleSystemParticles& p, int a) { return &p.initialVelocity[a]; }, {0, 0, 0}},
        {kParticleChannelRotationalSpeed, [](const ParticleSystemParticles& p, int a) { return a == 2 ? &p.rotationalSpeed[2] : nullptr; }, {0, 0, 0}},
        {kParticleChannelSpeedModifier, [](const ParticleSystemParticles& p, int a) { return a == 0 ? &p.speedModifier : nullptr; }, {1, 0, 0}},
        {kParticleChannelNoiseA, [](const ParticleSystemParticles& p, int a) { return &p.noiseVectorA[a]; }, {0, 0, 0}},
        {kParticleChannelCustomData2, [](const ParticleSystemParticles& p, int a) { return &p.customData2[a]; }, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.channel));
        ParticleSystemParticles ps;
        // The particles exist before the channel is switched on, so SwitchOnChannel itself has to
        // size and fill the array.
        ps.Resize(6);
        EXPECT_FALSE(ps.Has(c.channel));
        ps.SwitchOnChannel(c.channel);
        EXPECT_TRUE(ps.Has(c.channel));
        for (int a = 0; a < 3; ++a)
        {
            const ParticleFloatArray* array = c.arrays(ps, a);
            if (array == nullptr)
                continue;
            ASSERT_EQ(6u, array->size());
            // Six particles round up to two groups of four. This must hold before the loop below
            // reads slots 6 and 7, which lie past size() but inside the capacity.
            ASSERT_GE(array->capacity(), 8u);
            EXPECT_TRUE(Aligned16(array->data()));
            // Checks all eight slots, not just the six in use, because kernels that work on whole
            // groups also read the padding.
            for (size_t i = 0; i < 8; ++i)
                EXPECT_EQ(c.fill[a], array->data()[i]) << "axis " << a << " index " << i;
        }
    }
    ParticleSystemParticles ps;
    ps.Resize(5);
    ps.SwitchOnChannel(kParticleChannelMeshIndex);
    // Mesh indices start at -1 instead of zero, in the three padding slots after the fifth
    // particle as well.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(-1, ps.meshIndex.data()[i]);
}

TEST(ParticleStorage, ThreeDimensionalSizeStartsFromTheUniformSize)
{
    ParticleSystemParticles ps;
    ps.Resize(3);
    ps.SwitchOnChannel(kParticleChannelSize);
    // Only axis 0 is written here. Switching on the 3D channel then has to copy it to the other
    // two axes, so particle 2 gets 3 on all three.
    for (size_t i = 0; i < 3; ++i)
        ps.startSize[0][i] = ps.size[0][i] = float(i + 1);
    ps.SwitchOnChannel(kParticleChannel3DSize);
    for (size_t i = 0; i < 3; ++i)
        for (int a = 1; a < 3; ++a)
        {
            EXPECT_EQ(float(i + 1), ps.startSize[a][i]);
            EXPECT_EQ(float(i + 1), ps.size[a][i]);
        }
    // Turning the flag off and on again keeps the arrays the particles wrote.
    ps.startSize[1][0] = 9.0f;
    ps.SetChannelFlag(kParticleChannel3DSize, false);
    ps.SwitchOnChannel(kParticleChannel3DSize);
    // A second fill from axis 0 would have put 1 back here, so the 9 shows that the arrays were
    // left alone.
    EXPECT_EQ(9.0f, ps.startSize[1][0]);
}

TEST(ParticleStorage, ResizeKeepsEveryArrayOneLengthOnGroupsOfFour)
{
    ParticleSystemParticles ps;
    // The channels are switched on while there are no particles, so it is the later Resize calls
    // that must grow these arrays along with the others.
    ps.SwitchOnChannel(kParticleChannelNoiseB);
    ps.SwitchOnChannel(kParticleChannelLightBits);
    // Goes through a partial group, a full one, growth across group edges, then shrinking and
    // finally empty. At 13 the capacity must be at least 16.
    for (size_t n : {1u, 4u, 5u, 13u, 2u, 0u})
    {
        SCOPED_TRACE(n);
        ps.Resize(n);
        EXPECT_EQ(n, ps.GetParticleCount());
        for (const ParticleFloatArray* a : {&ps.position[2], &ps.velocity[0], &ps.agePercent, &ps.noiseVectorB[1]})
        {
            EXPECT_EQ(n, a->size());
            EXPECT_EQ(0u, a->capacity() % 4);
            EXPECT_GE(a->capacity(), ParticleSystemParticles::RoundUp4(n));
            // With zero capacity there is no storage whose alignment could matter.
            EXPECT_TRUE(a->capacity() == 0 || Aligned16(a->data()));
        }
        EXPECT_EQ(n, ps.color.size());
        EXPECT_EQ(n, ps.lightBits.size());
    }
}

TEST(ParticleStorage, RemovalMovesTheLastParticleIntoTheHole)
{
    ParticleSystemParticles ps;
    ps.SwitchOnChannel(kParticleChannelLightBits);
    ps.SwitchOnChannel(kParticleChannelTrails);
    ps.Resize(5);
    Number(ps);
    ps.lightBits.reset();
    // Only the last particle has its bit set, so finding it at index 1 afterwards proves that the
    // bit moved with the particle.
    ps.lightBits[4] = true;
    ps.RemoveParticle(1);
    ASSERT_EQ(4u, ps.GetParticleCount());
    // Particle 4 fills hole 1 and the others stay put, so removal does not keep the order. Code
    // that holds on to an index across a removal may end up with another particle.
    const uint32_t expected[] = {0, 4, 2, 3};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(expected[i], ps.randomSeed[i]);
        EXPECT_EQ(float(expected[i] * 10 + 2), ps.position[2][i]);
    }
    EXPECT_TRUE(ps.lightBits[1]);
    // Removing the last one, or one past the end, moves nothing else.
    ps.RemoveParticle(3);
    // Three particles are left by now, so index 7 is out of range and must leave the count
    // unchanged.
    ps.RemoveParticle(7);
    ASSERT_EQ(3u, ps.GetParticleCount());
    EXPECT_EQ(2u, ps.randomSeed[2]);
}

TEST(ParticleStorage, ScriptRecordsRoundTripThroughTheArrays)
{
    ParticleSystemParticles ps;
    for (ParticleChannel c : {kParticleChannelAxisOfRotation, kParticleChannel3DRotation, kParticleChannelRotationalSpeed,
             kParticleChannel3DSize, kParticleChannelInitialVelocity, kParticleChannelMeshIndex})
        ps.SwitchOnChannel(c);
    // The accumulator count is set before the resize and the write, so that both values in each
    // record have somewhere to go.
    ps.SetEmitAccumulatorCount(2);
    ps.Resize(2);
    ParticleRecord in[2] = {};
    for (int k = 0; k < 2; ++k)
    {
        ParticleRecord& r = in[k];
        r.position = Vector3f(1.0f + k, 2, 3);
        r.velocity = Vector3f(4, 5, 6);
        r.animatedVelocity = Vector3f(0.5f, 0, 0);
        r.initialVelocity = Vector3f(7, 8, 9);
        r.axisOfRotation = Vector3f(1, 0, 0);
        r.rotation = Vector3f(0.1f, 0.2f, 0.3f);
        r.angularVelocity = Vector3f(1, 2, 3);
        r.startSize = Vector3f(1, 2, 4);
        r.startColor = 0x11223344u;
        // The two records differ only in seed and x position, enough to notice if they were
        // swapped or written twice.
        r.randomSeed = 77u + uint32_t(k);
        r.startLifetime = 4.0f;
        r.remainingLifetime = 3.0f;
        r.meshIndex = 2;
        r.emitAccumulator[0] = 0.25f;
        r.emitAccumulator[1] = 0.75f;
        // The flags match the 3D size and 3D rotation channels switched on above, so the read is
        // expected to return the same bits.
        r.flags = ParticleRecord::kFlag3DSize | ParticleRecord::kFlag3DRotation;
    }
    ps.WriteParticles(in, 2, 0);
    // One of four seconds has passed: (4 - 3) / 4 * 100 = 25.
    EXPECT_FLOAT_EQ(25.0f, ps.agePercent[0]);
    ParticleRecord out[2];
    ps.ReadParticles(out, 2, 0);
    for (int k = 0; k < 2; ++k)
    {
        // The fields laid out before startColor must come back bit for bit. The later ones are
        // compared singly.
        EXPECT_EQ(0, std::memcmp(&in[k], &out[k], offsetof(ParticleRecord, startColor))) << k;
        EXPECT_EQ(in[k].startColor, out[k].startColor);
        EXPECT_EQ(in[k].randomSeed, out[k].randomSeed);
        // The remaining lifetime was turned into an age percentage on the way in, so a small
        // rounding difference is allowed. The start lifetime of 4 has an exact inverse in float
        // and can be compared exactly.
        EXPECT_FLOAT_EQ(in[k].remainingLifetime, out[k].remainingLifetime);
        EXPECT_EQ(in[k].startLifetime, out[k].startLifetime);
        EXPECT_EQ(in[k].meshIndex, out[k].meshIndex);
        EXPECT_EQ(in[k].emitAccumulator[1], out[k].emitAccumulator[1]);
        EXPECT_EQ(in[k].flags, out[k].flags);
    }
}

TEST(ParticleStorage, RecordLifetimesMapToAges)
{
    struct Case
    {
        // Age is the used share of the lifetime in percent: start 2 with 0.5 left gives 1.5 / 2 *
        // 100 = 75. With nothing left, or less, the particle gets the dead age. A zero or infinite
        // start lifetime has no usable ratio, so the age is 0.
        float start, remaining, age;
    } cases[] = {
        {2.0f, 2.0f, 0.0f},
        {2.0f, 0.5f, 75.0f},
        {2.0f, 0.0f, kParticleDeadAge},
        {2.0f, -1.0f, kParticleDeadAge},
        {0.0f, 1.0f, 0.0f},
        {INFINITY, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.remaining);
        ParticleSystemParticles ps;
        ps.Resize(1);
        ParticleRecord r = {};
        r.startLifetime = c.start;
        r.remainingLifetime = c.remaining;
        ps.WriteParticles(&r, 1, 0);
        EXPECT_EQ(c.age, ps.agePercent[0]);
    }
    // Without the channel the axis of rotation reads as z.
    ParticleSystemParticles ps;
    ps.Resize(1);
    ParticleRecord r;
    // Set by hand because no record was written first, so the read works from a known inverse
    // lifetime.
    ps.invStartLifetime[0] = 1.0f;
    ps.ReadParticles(&r, 1, 0);
    // This fallback differs from the (0, 1, 0) that fills the array when the channel is switched
    // on.
    EXPECT_EQ(Vector3f(0, 0, 1), r.axisOfRotation);
    EXPECT_EQ(-1, r.meshIndex);
}

TEST(ParticleTrailStorage, ResizingKeepsEachRingOldestFirst)
{
    // Rings of 5 with wrapped start offsets; records numbered by particle and age.
    ParticleTrails trails;
    trails.Resize(3, 5);
    const int64_t counts[] = {5, 3, 0};
    const int64_t offsets[] = {3, 4, 0};
    for (size_t i = 0; i < 3; ++i)
    {
        // The head is the slot of the newest record. Particle 1 starts at slot 4 with three
        // records, in slots 4, 0 and 1, so its head is (4 + 3 - 1 + 5) % 5 = 1. Adding 5 keeps the
        // sum from going negative for the empty ring, whose head becomes 4.
        trails.SetRing(i, (offsets[i] + counts[i] - 1 + 5) % 5, offsets[i], counts[i]);
        // Point takes k counted from the oldest record, not a raw slot, so the times rise with k
        // even where the ring wraps.
        for (int64_t k = 0; k < counts[i]; ++k)
            trails.Point(i, k).time = float(i * 100 + size_t(k));
    }
    // Same capacity and ring size: the buffer stays.
    const ParticleTrailPoint* before = trails.GetBuffer();
    trails.Resize(2, 5);
    EXPECT_EQ(trails.GetBuffer(), before);

    struct Case
    {
        size_t particles;
        int64_t ring;
        int64_t expectedRing;
    };
    // The cases run in turn on the same trails, each starting from the result of the one before: a
    // longer ring, more particles, a ring size of 0 that keeps the current 8, then a shrink to 3.
    const Case cases[] = {{3, 8, 8}, {6, 8, 8}, {6, 0, 8}, {6, 3, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.particles << " x " << c.ring);
        trails.Resize(c.particles, c.ring);
        EXPECT_EQ(trails.GetPositionsPerTrail(), c.expectedRing);
        for (size_t i = 0; i < 3; ++i)
        {
            // A shrunk ring keeps the newest records.
            const int64_t kept = std::min(counts[i], c.expectedRing);
            ASSERT_EQ(trails.GetCount(i), kept);
            // Resizing unwinds the ring, so the oldest record lands in slot 0 and the newest in
            // slot kept - 1.
            EXPECT_EQ(trails.GetStartOffset(i), 0);
            if (kept > 0)
            {
                EXPECT_EQ(trails.GetHead(i), kept - 1);
            }
            // When particle 0 shrinks from five records to three, the offset 5 - 3 skips the two
            // oldest, leaving times 2, 3 and 4.
            for (int64_t k = 0; k < kept; ++k)
                EXPECT_EQ(trails.Point(i, k).time, float(i * 100 + size_t(counts[i] - kept + k))) << i << " " << k;
        }
        for (size_t i = 3; i < c.particles; ++i)
        {
            EXPECT_EQ(trails.GetCount(i), 0);
            // An empty ring has its head on the last slot, so one step forward wraps to slot 0,
            // where the ring starts.
            EXPECT_EQ(trails.GetHead(i), c.expectedRing - 1);
        }
    }
    // A moved particle takes its ring along.
    trails.CopyParticle(4, 0);
    ASSERT_EQ(trails.GetCount(4), 3);
    for (int64_t k = 0; k < 3; ++k)
        EXPECT_EQ(trails.Point(4, k).time, trails.Point(0, k).time);
}

TEST(ParticleRandom, FractionsAreTheFirstDrawOfTheSeededGenerator)
{
    // The seeds include zero, all bits set and the top bit alone, where signed and unsigned lane
    // arithmetic could part ways. Each row is 16 bytes long, so aligning the array aligns every
    // row.
    alignas(16) const uint32_t seeds[][4] = {
        {0u, 1u, 2u, 3u},
        {0xFFFFFFFFu, 0x80000000u, 12345u, 0x96AA4DE3u},
        {kGravityModifierOffset, kRotationDirectionOffset + 9u, 0x7FFFFFFFu, 42u},
    };
    for (const auto& group : seeds)
    {
        float lanes[4], scalarLanes[4];
        particles::ParticleSeededRandom(particles::uint4::Load(group)).Store(lanes);
        ScalarParticleSeededRandom(group, scalarLanes);
        for (int i = 0; i < 4; ++i)
        {
            // A fresh generator for each seed gives the reference, which the single-value function
            // and both four-lane versions must match exactly.
            Rand r(group[i]);
            const float expected = r.GetFloat();
            EXPECT_EQ(expected, ParticleSeededRandom(group[i])) << group[i];
            EXPECT_EQ(expected, lanes[i]) << group[i];
            EXPECT_EQ(expected, scalarLanes[i]) << group[i];
            EXPECT_GE(expected, 0.0f);
            // Exactly 1 is accepted, so callers should not rely on the fraction staying below it.
            EXPECT_LE(expected, 1.0f);
        }
    }
}

TEST(ParticleRandom, LaneStreamsFollowFourGenerators)
{
    Rand4 lanes(99u), scalarLanes(99u);
    // Lane k must behave like a generator seeded with 99 + 367 * k, giving seeds 99, 466, 833 and
    // 1200.
    Rand ref[4] = {Rand(99u), Rand(99u + 367u), Rand(99u + 734u), Rand(99u + 1101u)};
    // Repeated steps check how the state advances, not just how it was seeded. Each reference
    // generator must be drawn from once per step to stay level with its lane.
    for (int step = 0; step < 20; ++step)
    {
        float a[4], b[4];
        particles::NextLaneFractions(lanes).Store(a);
        ScalarNextLaneFractions(scalarLanes, b);
        for (int i = 0; i < 4; ++i)
        {
            // The low 23 bits fit a float exactly, so the conversion does not round and the
            // results can be compared for equality.
            const float expected = float(ref[i].Get() & 0x7FFFFFu) * particles::kRandomBitsToFraction;
            EXPECT_EQ(expected, a[i]) << step << " lane " << i;
            EXPECT_EQ(expected, b[i]) << step << " lane " << i;
        }
    }
}

namespace
{
// Particle arrays for the kernels, padded to whole groups.
struct KernelArrays
{
    explicit KernelArrays(size_t n) : count(n)
    {
        // The kernels run over whole groups, so the padding slots get ordinary values too and can
        // be compared like the rest.
        const size_t padded = ParticleSystemParticles::RoundUp4(n);
        for (auto* a : {&px, &py, &pz, &vx, &vy, &vz, &ax, &ay, &az, &age, &inv, &speed})
            a->assign(padded + 4, 0.0f);
        for (size_t i = 0; i < padded; ++i)
        {
            const float f = float(i);
            px[i] = f;
            py[i] = -f;
            pz[i] = 0.5f * f;
            vx[i] = 1.0f + 0.1f * f;
            vy[i] = 2.0f;
            vz[i] = -3.0f + 0.01f * f;
            ax[i] = 0.25f;
            ay[i] = -0.5f * f;
            az[i] = 0.0f;
            // Spreads the ages so that neighbouring lanes differ: particle 7 starts at 91 and
            // particle 8 at 104 - 101 = 3.
            age[i] = std::fmod(13.0f * f, 101.0f);
            // Lifetimes start at 0.5 and grow by 0.1 per particle, so the inverse stays finite.
            inv[i] = 1.0f / (0.5f + 0.1f * f);
            speed[i] = 0.5f + 0.05f * f;
        }
    }
    // std::vector of floats with 16-byte storage through an offset.
    struct Array
    {
        std::vector<float> storage;
        // Rounds the address up to the next multiple of 16. This can skip up to 15 bytes, which
        // the four extra floats from assign make room for. The pointer holds until the next
        // assign, which may move the storage.
        float* Data() { return reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t(15)); }
        void assign(size_t n, float v) { storage.assign(n + 4, v); }
        float& operator[](size_t i) { return Data()[i]; }
    };
    // The view borrows pointers into these arrays, so it must not outlive them. A null speed
    // pointer stands for particles that move by the plain time step.
    ParticleArraysView View(bool withSpeed)
    {
        return ParticleArraysView{{px.Data(), py.Data(), pz.Data()}, {vx.Data(), vy.Data(), vz.Data()},
            {ax.Data(), ay.Data(), az.Data()}, age.Data(), inv.Data(), withSpeed ? speed.Data() : nullptr};
    }
    size_t count;
    Array px, py, pz, vx, vy, vz, ax, ay, az, age, inv, speed;
};
} // namespace

TEST(ParticleKernels, AgeAndIntegrateMatchTheScalarBuildAndAPlainLoop)
{
    struct Case
    {
        const char* name;
        bool speed;
        AgeIntegrateParams params;
    };
    AgeIntegrateParams plain;
    plain.dt = 0.02f;
    // The step of 0.4 takes some particles past 100 while others stay below. Particle 7 goes from
    // 91 to about 124 and must stop.
    AgeIntegrateParams frozen = plain;
    frozen.dt = 0.4f;
    frozen.freezeDead = true;
    AgeIntegrateParams pause = plain;
    // The limit lies just under 100, so no particle in this case can pass the end of its life.
    // Particle 0 would reach exactly 100 and is held back.
    pause.ageLimit = 99.99999f;
    pause.dt = 0.5f;
    AgeIntegrateParams loop = plain;
    loop.dt = 0.1f;
    loop.loopRange = true;
    loop.loopEnd = 80.0f;
    loop.loopShift = 60.0f;
    // Only indices 0 to 8 loop, which splits the third group between its first and second lane.
    // Particle 6 goes from 78 to about 87.1 and drops back to 27.1, while particle 14 also passes
    // 80 but keeps its age.
    loop.loopMaxIndex = 9;
    const Case cases[] = {{"plain", false, plain}, {"speed modifier", true, plain}, {"freeze dead", false, frozen},
        {"pause until replaced", false, pause}, {"loop range", true, loop}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // 23 is not a multiple of four, so the last group has one padding slot.
        const size_t n = 23;
        // The updates work in place, so each version needs its own copy of the same starting
        // values.
        KernelArrays lanes(n), scalar(n), plainLoop(n);
        particles::AgeAndIntegrate(lanes.View(c.speed), 0, ParticleSystemParticles::RoundUp4(n), c.params);
        ScalarAgeAndIntegrate(scalar.View(c.speed), 0, ParticleSystemParticles::RoundUp4(n), c.params);
        // The plain loop the kernels stand for.
        const AgeIntegrateParams& p = c.params;
        KernelArrays& r = plainLoop;
        for (size_t i = 0; i < ParticleSystemParticles::RoundUp4(n); ++i)
        {
            float age = r.age[i] + p.dt * 100.0f * r.inv[i];
            // The loop shift comes before the age limit, and the freeze test sees the result of
            // both. In another order, a particle that should loop back could be clamped or frozen
            // first.
            if (p.loopRange && i < p.loopMaxIndex && age >= p.loopEnd)
                age -= p.loopShift;
            age = std::min(age, p.ageLimit);
            r.age[i] = age;
            // Velocities are cleared before the position update, so a particle that passes 100 in
            // this step no longer moves in it.
            if (p.freezeDead && age > 100.0f)
                r.vx[i] = r.vy[i] = r.vz[i] = r.ax[i] = r.ay[i] = r.az[i] = 0.0f;
            const float step = c.speed ? p.dt * r.speed[i] : p.dt;
            r.px[i] += (r.vx[i] + r.ax[i]) * step;
            r.py[i] += (r.vy[i] + r.ay[i]) * step;
            r.pz[i] += (r.vz[i] + r.az[i]) * step;
        }
        for (size_t i = 0; i < ParticleSystemParticles::RoundUp4(n); ++i)
        {
            for (auto member : {&KernelArrays::px, &KernelArrays::py, &KernelArrays::pz, &KernelArrays::age, &KernelArrays::vx})
            {
                // The two kernel builds must agree to the last bit. The plain loop may round
                // differently, so it gets a tolerance. Checking vx shows whether the freeze
                // cleared the velocity.
                EXPECT_EQ((scalar.*member)[i], (lanes.*member)[i]) << i;
                EXPECT_NEAR((plainLoop.*member)[i], (lanes.*member)[i], 1e-4f) << i;
            }
        }
    }
}

TEST(ParticleKernels, KillPassRemovesExactlyTheDead)
{
    // Dead patterns across group edges, the last group partly filled, minIndex.
    struct Case
    {
        std::vector<int> dead;
        size_t count;
        size_t minIndex;
    };
    // With 3, 4 and 8 dead out of nine, filling hole 3 first would bring in the dead particle 8,
    // so a filled slot may need another look. In the row with minIndex 4, particles 1 and 2 are
    // dead but protected, so only 6 and 10 go and nine remain.
    const Case cases[] = {{{}, 9, 0}, {{0, 1, 2, 3}, 8, 0}, {{3, 4, 8}, 9, 0}, {{0, 1, 2, 3, 4, 5, 6, 7, 8}, 9, 0},
        {{1, 2, 6, 10}, 11, 4}, {{7}, 8, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " dead " << c.dead.size());
        alignas(16) float age[16] = {};
        std::vector<int> ids(c.count);
        for (size_t i = 0; i < c.count; ++i)
            ids[i] = int(i);
        for (int d : c.dead)
            age[d] = kParticleDeadAge;
        size_t count = c.count;
        const float* agePtr = age;
        // The callback does the move itself and takes count - 1 as the last particle, so it must
        // run before count drops. Ages move along with the ids because the pass reads them to find
        // the dead.
        const size_t end = particles::KillDead(agePtr, 0, count, count, c.minIndex, [&](size_t i) {
            ids[i] = ids[count - 1];
            age[i] = age[count - 1];
            ids.pop_back();
        });
        std::vector<int> expected;
        for (size_t i = 0; i < c.count; ++i)
            if (i < c.minIndex || std::find(c.dead.begin(), c.dead.end(), int(i)) == c.dead.end())
                expected.push_back(int(i));
        // Holes are filled from the end, so only the set of survivors is compared, not their
        // order.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(expected, ids);
        EXPECT_EQ(expected.size(), count);
        EXPECT_EQ(count, end);
        // The callback does not clear the slots it empties, so groups at or past the new count can
        // still hold dead ages. Both versions must treat them alike.
        for (size_t g = 0; g < 16; g += 4)
            EXPECT_EQ(particles::DeadLanes(age, g, count, c.minIndex), ScalarDeadLanes(age, g, count, c.minIndex));
    }
}

TEST(ParticleKernels, RotateMatchesTheScalarBuild)
{
    alignas(16) float a[8], b[8], speed[8];
    for (int i = 0; i < 8; ++i)
    {
        a[i] = b[i] = 0.1f * float(i);
        // Speeds run from -3.5 to 3.5, so both directions of turning are covered.
        speed[i] = float(i) - 3.5f;
    }
    particles::Rotate(a, speed, 0, 8, 0.016f);
    ScalarRotate(b, speed, 0, 8, 0.016f);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(b[i], a[i]);
        // Particle 7 ends at 0.7 + 3.5 * 0.016 = 0.756. This comparison allows for rounding, while
        // the two builds above must match exactly.
        EXPECT_FLOAT_EQ(0.1f * float(i) + speed[i] * 0.016f, a[i]);
    }
}
