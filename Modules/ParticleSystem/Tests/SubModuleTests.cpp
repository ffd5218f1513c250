// The sub-emitter list: which entries are collected and in what order, its stored
// form (clamps, older elements and the old six-field layout, damaged forms) and the
// birth emission through the system's step (the child's duration, start delay,
// looping, probability, and birth entries past the two with a stored carry).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/Tests/ParticleSystemFixture.h"
#include "Modules/ParticleSystem/Tests/StoredFormDamage.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Gives the module a default constructor, with its memory label fixed to kMemParticles.
// ReadDamagedStoredForms needs that, because it declares each object it reads into as a plain `T
// read;`.
struct Sub : SubModule
{
    Sub() : SubModule(MemLabelId(kMemParticles)) {}
};

// Takes the emitter as a bare instance ID, so a test can name a system that does not exist (99,
// -12) or none at all (0). The defaults, no properties and probability 1, are also what the
// six-field layout is expected to turn into.
SubEmitterData Entry(int32_t emitter, int32_t type, int32_t properties = 0, float probability = 1.0f)
{
    SubEmitterData e;
    e.emitter = PPtr<ParticleSystem>::FromInstanceID(emitter);
    e.type = type;
    e.properties = properties;
    e.emitProbability = probability;
    return e;
}

// An element as older data stored it: its own version (the type tree is built
// from a default element, so the version is the layout's), the same four fields.
int32_t g_OldEntryVersion = 3;
// The stored type name and the four field names match those of the real element, so the tolerant
// reader can pair the fields up; the declared version is what sets this element apart.
struct OldEntry
{
    PPtr<ParticleSystem> emitter;
    int32_t type = 0, properties = 0;
    float emitProbability = 1.0f;
    static const char* GetTypeString() { return "SubEmitterData"; }
    template<class T>
    void Transfer(T& transfer)
    {
        // Transfer is instantiated for several kinds of transfer. One without DeclareVersion skips
        // the call here instead of failing to compile.
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(g_OldEntryVersion);
        transfer.Transfer(emitter, "emitter");
        transfer.Transfer(type, "type");
        transfer.Transfer(properties, "properties");
        transfer.Transfer(emitProbability, "emitProbability");
    }
};

// A version 2 list: the enabled flag and then the elements. The list keeps version 2 whatever
// g_OldEntryVersion says, so a test can vary the element's version alone.
struct OldList
{
    dynamic_array<OldEntry> subEmitters = dynamic_array<OldEntry>(kMemTempAlloc);
    static const char* GetTypeString() { return "SubModule"; }
    template<class T>
    void Transfer(T& transfer)
    {
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(2);
        // The flag is a local and so is stored as true every time; it has to come first and be
        // aligned before the array, since the stored bytes follow the order of these calls.
        bool enabled = true;
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        transfer.Transfer(subEmitters, "subEmitters");
    }
};

// Version 1: two emitter fields for each of birth, collision and death.
struct SixFields
{
    // Held in pairs: 0 and 1 are birth, 2 and 3 collision, 4 and 5 death. The names in Transfer
    // follow the same order.
    PPtr<ParticleSystem> fields[6];
    static const char* GetTypeString() { return "SubModule"; }
    template<class T>
    void Transfer(T& transfer)
    {
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(1);
        bool enabled = true;
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        // These names become the stored field names, and by them the tolerant reader finds each
        // old field. Changing one here would make its emitter vanish from the list that is read.
        const char* names[6] = {"subEmitterBirth", "subEmitterBirth1", "subEmitterCollision", "subEmitterCollision1",
            "subEmitterDeath", "subEmitterDeath1"};
        for (int i = 0; i < 6; ++i)
            transfer.Transfer(fields[i], names[i]);
    }
};

// Writes the old layout together with its type tree, then has SafeBinaryRead fit that tree to the
// current SubModule. Both steps use the name "SubModule", so the old struct passes for the real
// one. `read` is not cleared first, which lets a caller put entries in beforehand and check that
// they are replaced.
template<class Layout>
void ReadTolerantly(Layout& layout, SubModule& read)
{
    StoredLayout s;
    StoreLayout(s, layout, "SubModule");
    SafeBinaryRead reader;
    reader.Init(s.tree.Root(), s.bytes.data(), s.bytes.size(), 0);
    reader.TransferRoot(read, "SubModule");
}

// The part of an entry that the conversion tests compare. The defaulted equality lets whole
// vectors of pairs be compared in a single expectation.
struct Pair
{
    int32_t emitter, type;
    bool operator==(const Pair&) const = default;
};

// Keeps the list's own order and its duplicates, so an expected list also fixes the order in which
// the old fields were converted.
std::vector<Pair> Pairs(const SubModule& m)
{
    std::vector<Pair> out;
    for (const SubEmitterData& e : m.subEmitters)
        out.push_back({e.emitter.GetInstanceID(), e.type});
    return out;
}

// Adds three systems in a known instance ID order to the particle fixture. A test has to call
// MakeThree before it uses them.
class SubModuleTest : public ParticleSystemFixture
{
protected:
    // Three systems named by the order of their instance IDs.
    void MakeThree()
    {
        ParticleSystem* made[3] = {&Make("One"), &Make("Two"), &Make("Three")};
        // The collected order depends on instance IDs, so the expectations are written in terms of
        // the lowest, middle and highest ID and do not rely on the order of creation.
        std::sort(made, made + 3, [](ParticleSystem* a, ParticleSystem* b) { return a->GetInstanceID() < b->GetInstanceID(); });
        lo = made[0], mid = made[1], hi = made[2];
    }
    // Null until MakeThree has run; the tests that make their own parent and child leave all three
    // unset.
    ParticleSystem* lo = nullptr;
    ParticleSystem* mid = nullptr;
    ParticleSystem* hi = nullptr;
};
} // namespace

// Collecting sorts by type first and by instance ID within a type, and drops an entry only when
// both repeat. In the last case mid is listed under trigger and manual and therefore comes out
// twice, after lo, whose birth type sorts first.
TEST_F(SubModuleTest, CollectedEntriesAreDistinctByTypeThenEmitter)
{
    MakeThree();
    struct Case
    {
        const char* what;
        std::vector<std::pair<ParticleSystem*, int32_t>> list;
        std::vector<ParticleSystem*> expected;
        // One number for each type, indexed by the type's value: {0, 2, 1, 0, 0} means two
        // collision entries and one death entry.
        std::vector<int> counts;
    };
    const Case cases[] = {
        {"a repeated pair counts once", {{lo, kSubEmitterBirth}, {lo, kSubEmitterBirth}, {mid, kSubEmitterDeath}},
            {lo, mid}, {1, 0, 1, 0, 0}},
        {"by type, then by instance ID", {{hi, kSubEmitterDeath}, {hi, kSubEmitterCollision}, {lo, kSubEmitterCollision}},
            {lo, hi, hi}, {0, 2, 1, 0, 0}},
        {"the same emitter under two types", {{mid, kSubEmitterTrigger}, {mid, kSubEmitterManual}, {lo, kSubEmitterBirth}},
            {lo, mid, mid}, {1, 0, 0, 1, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Sub m;
        m.enabled = true;
        // The properties are set to the type plus one, so a value that stayed behind when its
        // entry was sorted shows up as a mismatch below.
        for (const auto& [system, type] : c.list)
            m.subEmitters.push_back(Entry(system->GetInstanceID(), type, type + 1, 0.5f));
        // The plain count includes repeats: it is 3 for the first case, though only two entries
        // are collected.
        ASSERT_EQ(int(c.list.size()), m.GetSubEmittersCount());
        // Collecting can only drop entries, never add them, so the list's length is enough room
        // for the output.
        std::vector<ParticleSystem*> systems(c.list.size());
        std::vector<int32_t> properties(c.list.size());
        int counts[kSubEmitterTypeCount];
        const int n = m.CollectSubEmitters(systems.data(), properties.data(), nullptr, counts);
        // Trimmed to the returned number, so the comparison checks that number as well as the
        // order.
        systems.resize(size_t(n));
        EXPECT_EQ(c.expected, systems);
        EXPECT_EQ(c.counts, std::vector<int>(counts, counts + kSubEmitterTypeCount));
        // Each written entry's properties came with it.
        int at = 0;
        // The output is one run per type, in type order, and the counts give the lengths of the
        // runs. `at` walks through all the runs without restarting.
        for (int t = 0; t < kSubEmitterTypeCount; ++t)
            for (int k = 0; k < counts[t]; ++k)
                EXPECT_EQ(t + 1, properties[size_t(at++)]);
    }
}

// Two calls answer differently here. A single entry that resolves to no system makes even the
// count 0, whereas a module that is off still counts its two entries and only collects none of
// them.
TEST_F(SubModuleTest, OffListsAndLoneUnresolvedEntriesCollectNothing)
{
    MakeThree();
    struct Case
    {
        const char* what;
        bool enabled;
        // Instance IDs; 0 is the null emitter.
        std::vector<int32_t> emitters;
        int count;  // GetSubEmittersCount
    };
    const Case cases[] = {
        {"a lone null entry", true, {0}, 0},
        {"a lone entry naming nothing", true, {123457}, 0},
        {"the module off", false, {lo->GetInstanceID(), mid->GetInstanceID()}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Sub m;
        m.enabled = c.enabled;
        for (int32_t id : c.emitters)
            m.subEmitters.push_back(Entry(id, kSubEmitterDeath));
        EXPECT_EQ(c.count, m.GetSubEmittersCount());
        ParticleSystem* systems[2] = {nullptr, nullptr};
        // Filled with nines to prove that the call writes a zero for every type even when it
        // collects nothing. A caller may then read the counts without clearing them first.
        int counts[kSubEmitterTypeCount] = {9, 9, 9, 9, 9};
        EXPECT_EQ(0, m.CollectSubEmitters(systems, nullptr, nullptr, counts));
        EXPECT_EQ(std::vector<int>(kSubEmitterTypeCount, 0), std::vector<int>(counts, counts + kSubEmitterTypeCount));
    }
}

// A system is collected by its own active flag, not by its parents' state: mid stays in although
// hi above it is off, and lo drops out because its own flag is off.
TEST_F(SubModuleTest, OnlyTheEmittersOwnActiveFlagCounts)
{
    MakeThree();
    // lo inactive itself under an active parent; mid active itself under an inactive parent.
    lo->GetGameObject().QueryTransform()->SetParent(hi->GetGameObject().QueryTransform());
    mid->GetGameObject().QueryTransform()->SetParent(hi->GetGameObject().QueryTransform());
    lo->GetGameObject().SetActive(false);
    hi->GetGameObject().SetActive(false);
    // Switching hi off must leave mid's own flag set. Without that, the collection below would not
    // be telling the two kinds of inactivity apart.
    ASSERT_TRUE(mid->GetGameObject().IsActive());
    Sub m;
    m.enabled = true;
    m.subEmitters.push_back(Entry(lo->GetInstanceID(), kSubEmitterDeath));
    m.subEmitters.push_back(Entry(mid->GetInstanceID(), kSubEmitterDeath));
    ParticleSystem* systems[2] = {nullptr, nullptr};
    int counts[kSubEmitterTypeCount];
    ASSERT_EQ(1, m.CollectSubEmitters(systems, nullptr, nullptr, counts));
    EXPECT_EQ(mid, systems[0]);
    hi->GetGameObject().SetActive(true);
}

// Type and probability are brought into range whatever the version. The properties lose only those
// bits that the element's version did not have yet: 31 becomes 15 at version 2 (bit 16 goes) and 7
// at version 1 (bit 8 goes too). Bits with no known meaning, such as 0x100, pass through.
TEST(SubModule, StoredEntriesAreClampedAndOlderElementsLoseLaterBits)
{
    struct Case
    {
        const char* what;
        int32_t version;  // of the stored element
        int32_t type;
        int32_t properties;
        float probability;
        int32_t readType;
        int32_t readProperties;
        float readProbability;
    };
    const Case cases[] = {
        {"type 7 -> 4", 3, 7, 0, 1.0f, 4, 0, 1.0f},
        {"type -3 -> 0", 3, -3, 0, 1.0f, 0, 0, 1.0f},
        {"probability 1.5 -> 1", 3, 1, 0, 1.5f, 1, 0, 1.0f},
        {"probability -0.2 -> 0", 3, 2, 0, -0.2f, 2, 0, 0.0f},
        {"version 3 keeps every bit", 3, 0, 31, 0.5f, 0, 31, 0.5f},
        {"version 2: no life fraction", 2, 0, 31, 0.5f, 0, 15, 0.5f},
        {"version 1: no lifetime either", 1, 0, 31, 0.5f, 0, 7, 0.5f},
        {"unknown bits kept", 1, 0, 0x100 | 4, 0.5f, 0, 0x100 | 4, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        OldList old;
        // Has to be set before the layout is stored, because Transfer reads it while the type tree
        // is being built.
        g_OldEntryVersion = c.version;
        OldEntry e;
        // No system is made in this test; only the ID has to survive the read.
        e.emitter = PPtr<ParticleSystem>::FromInstanceID(-12);
        e.type = c.type;
        e.properties = c.properties;
        e.emitProbability = c.probability;
        old.subEmitters.push_back(e);
        Sub read;
        ReadTolerantly(old, read);
        // Put back at once, ahead of the ASSERT that may leave the test early, so the next user of
        // OldEntry finds version 3 again.
        g_OldEntryVersion = 3;
        ASSERT_EQ(1u, read.subEmitters.size());
        EXPECT_EQ(-12, read.subEmitters[0].emitter.GetInstanceID());
        EXPECT_EQ(c.readType, read.subEmitters[0].type);
        EXPECT_EQ(c.readProperties, read.subEmitters[0].properties);
        EXPECT_EQ(c.readProbability, read.subEmitters[0].emitProbability);
        // The sequential form of the same values clamps alike (it has no older elements).
        if (c.version == 3)
        {
            // Built from the real module, so this also covers the current layout. The values go in
            // unclamped and must be in range after the round trip.
            Sub source;
            source.subEmitters.push_back(Entry(-12, c.type, c.properties, c.probability));
            StoredLayout s;
            StoreLayout(s, source, "SubModule");
            Sub again;
            SequentialBinaryRead reader(s.bytes.data(), s.bytes.size(), 0);
            again.Transfer(reader);
            ASSERT_EQ(1u, again.subEmitters.size());
            EXPECT_EQ(c.readType, again.subEmitters[0].type);
            EXPECT_EQ(c.readProbability, again.subEmitters[0].emitProbability);
        }
    }
}

// Old fields become entries in the order birth, collision, death, with null fields skipped. The
// repeated 7 is kept twice, since the conversion does not remove duplicates; CollectSubEmitters
// does that later. Six null fields still give one entry, a birth entry with no emitter.
TEST(SubModule, TheOldSixFieldLayoutBecomesAList)
{
    struct Case
    {
        const char* what;
        int32_t fields[6];
        std::vector<Pair> expected;
    };
    const Case cases[] = {
        {"birth, two collisions and the second death", {5, 0, 7, 7, 0, 9},
            {{5, kSubEmitterBirth}, {7, kSubEmitterCollision}, {7, kSubEmitterCollision}, {9, kSubEmitterDeath}}},
        {"all null: one default entry", {0, 0, 0, 0, 0, 0}, {{0, kSubEmitterBirth}}},
        {"the second of a pair alone", {0, 11, 0, 0, 0, 0}, {{11, kSubEmitterBirth}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SixFields old;
        for (int i = 0; i < 6; ++i)
            old.fields[i] = PPtr<ParticleSystem>::FromInstanceID(c.fields[i]);
        Sub read;
        read.subEmitters.push_back(Entry(99, kSubEmitterDeath));  // replaced
        ReadTolerantly(old, read);
        EXPECT_TRUE(read.enabled);
        EXPECT_EQ(c.expected, Pairs(read));
        // The six-field layout stored neither properties nor a probability, so each converted
        // entry must have the defaults: no properties and probability 1.
        for (const SubEmitterData& e : read.subEmitters)
            EXPECT_TRUE(e.properties == 0 && e.emitProbability == 1.0f);
    }
    // Version 2 with an empty list stays empty.
    OldList empty;
    // The entry put in beforehand has to go. An empty version 2 list must clear it and must not
    // gain the default entry that six null fields produce.
    Sub read;
    read.subEmitters.push_back(Entry(99, kSubEmitterDeath));
    ReadTolerantly(empty, read);
    EXPECT_TRUE(read.subEmitters.empty());
}

// The source entries are all in range, so a value outside the bounds can only come from the damage
// getting past the clamps.
TEST(SubModule, DamagedStoredFormsReadWithinBounds)
{
    Sub source;
    source.enabled = true;
    source.subEmitters.push_back(Entry(-4, kSubEmitterCollision, 3, 0.25f));
    source.subEmitters.push_back(Entry(-6, kSubEmitterDeath, 16, 1.0f));
    source.subEmitters.push_back(Entry(-8, kSubEmitterManual, 1, 0.0f));
    ReadDamagedStoredForms(source, "SubModule", [](const SubModule& m) {
        // A NaN fails these comparisons as well, and it is a likely value here: a float whose four
        // bytes are all 0xFF is a NaN. The properties go unchecked because unknown bits are meant
        // to be kept. A list read back empty passes.
        for (const SubEmitterData& e : m.subEmitters)
            EXPECT_TRUE(e.type >= 0 && e.type <= 4 && e.emitProbability >= 0.0f && e.emitProbability <= 1.0f);
    });
}

TEST_F(SubModuleTest, BirthSubEmittersEmitWithinTheChildsDurationAfterItsDelay)
{
    struct Case
    {
        const char* what;
        bool looping;
        float delay;
        float probability;
        float expected;  // children after the parent's 5 s of life, 10 a second, steps of 0.25 s
    };
    const Case cases[] = {
        {"a 2 s child: the parent's first 2 s", false, 0.0f, 1.0f, 20.0f},
        // The step that ends the parent's life (age 100 %) emits no more.
        {"a looping child: the whole life", true, 0.0f, 1.0f, 47.5f},
        {"a 2 s child after a 1 s delay", false, 1.0f, 1.0f, 20.0f},
        {"a looping child after 3 s", true, 3.0f, 1.0f, 20.0f},
        {"a delay longer than the parent's life", true, 6.0f, 1.0f, 0.0f},
        {"probability 0", true, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystem& parent = Make("Parent");
        ParticleSystem& child = Make("Child");
        ParticleSystemModules& pm = parent.GetModules();
        // With the parent's own emission off, the particle from EmitOne is its only one, so the
        // child's count can be traced to a single life.
        pm.emission.enabled = false;
        pm.sub.enabled = true;
        pm.sub.subEmitters.push_back(Entry(child.GetInstanceID(), kSubEmitterBirth, 0, c.probability));
        ParticleSystemModules& cm = child.GetModules();
        // Far longer than the 7 s simulated, so no child particle dies and the final count equals
        // the number emitted.
        cm.initial.startLifetime.Reset(kMinMaxCurveConstant, 100.0f);
        cm.emission.data.rateOverTime.Reset(kMinMaxCurveConstant, 10.0f);
        child.GetMainSettings().lengthInSec = 2.0f;
        child.GetMainSettings().looping = c.looping;
        child.GetMainSettings().startDelay.Reset(kMinMaxCurveConstant, c.delay);
        EmitOne(parent, Vector3f(0, 0, 0), Vector3f(0, 0, 0), 5.0f, Vector3f(1, 1, 1), 3);
        // 28 steps of 0.25 s are 7 s, well past the parent particle's 5 s. The parent must then be
        // empty, and nothing more can be added to the child.
        for (int f = 0; f < 28; ++f)
            parent.Simulate(0, 0.25f);
        EXPECT_EQ(0u, parent.GetParticleCount());
        // The rate gives 2.5 particles a step while only whole ones are emitted, so the count may
        // be up to one away from the exact figure.
        EXPECT_NEAR(c.expected, float(child.GetParticleCount()), 1.0f);
    }
}

// At 3 a second a step of 0.25 s is worth 0.75 of a particle. If the fraction were dropped at each
// step, a child would stay empty for good; reaching about 12 in 4 s shows that the fraction is
// made up for, even for the third entry.
TEST_F(SubModuleTest, BirthEntriesPastTheSecondStillEmitAtTheirRate)
{
    MakeThree();
    ParticleSystem& parent = Make("Parent");
    ParticleSystemModules& pm = parent.GetModules();
    pm.emission.enabled = false;
    pm.sub.enabled = true;
    for (ParticleSystem* child : {lo, mid, hi})
    {
        pm.sub.subEmitters.push_back(Entry(child->GetInstanceID(), kSubEmitterBirth));
        // Outlives the 5 s simulated, so the count at the end is everything that was emitted.
        child->GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 100.0f);
        // Less than one particle a step: only a carried share ever reaches one.
        child->GetModules().emission.data.rateOverTime.Reset(kMinMaxCurveConstant, 3.0f);
        child->GetMainSettings().looping = true;
    }
    EmitOne(parent, Vector3f(0, 0, 0), Vector3f(0, 0, 0), 4.0f, Vector3f(1, 1, 1), 3);
    for (int f = 0; f < 20; ++f)
        parent.Simulate(0, 0.25f);
    // hi is the third by instance ID: it has no stored carry.
    for (ParticleSystem* child : {lo, mid, hi})
        EXPECT_NEAR(12.0f, float(child->GetParticleCount()), 1.0f) << child->GetInstanceID();
}

// The parent particles live 0.5, 1, 1.5 and 2 s. After 6 steps, 1.5 s, three have died and one is
// left. Each death sets off the child's burst of 3, which makes 9. The entry under collision must
// neither swallow the death entry nor add to it.
TEST_F(SubModuleTest, AChildNamedUnderTwoTypesIsFedThroughBoth)
{
    ParticleSystem& parent = Make("Parent");
    ParticleSystem& child = Make("Child");
    ParticleSystemModules& pm = parent.GetModules();
    pm.emission.enabled = false;
    pm.sub.enabled = true;
    // Collision sorts first and makes the child's record; death shares it.
    pm.sub.subEmitters.push_back(Entry(child.GetInstanceID(), kSubEmitterDeath));
    pm.sub.subEmitters.push_back(Entry(child.GetInstanceID(), kSubEmitterCollision));
    ParticleSystemModules& cm = child.GetModules();
    cm.initial.startLifetime.Reset(kMinMaxCurveConstant, 100.0f);
    // No continuous rate, so each child particle comes from the burst and the total is a multiple
    // of 3.
    cm.emission.data.rateOverTime.Reset(kMinMaxCurveConstant, 0.0f);
    cm.emission.data.burstCount = 1;
    cm.emission.data.bursts[0].time = 0.0f;
    cm.emission.data.bursts[0].countCurve.Reset(kMinMaxCurveConstant, 3.0f);
    // The seed also sets the lifetime, half a second per step of the loop, which spreads the
    // deaths over different frames.
    for (uint32_t seed = 1; seed <= 4; ++seed)
        EmitOne(parent, Vector3f(0, 0, 0), Vector3f(0, 0, 0), 0.5f * float(seed), Vector3f(1, 1, 1), seed);
    for (int f = 0; f < 6; ++f)
        parent.Simulate(0, 0.25f);
    EXPECT_EQ(1u, parent.GetParticleCount());
    EXPECT_EQ(9u, child.GetParticleCount());
}
