// The light probes of a scene: probe sets and their places, the real-time
// output's count check and its callbacks, the lightmap settings' reference,
// and stored sets that overlap, reach past the probes or repeat a hash.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Tests/MadeObjects.h"
#include "Runtime/Graphics/Tests/StoredLayoutTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"

namespace
{
// The tally sits at file scope because CountChange is a free function without parameters and so
// has no fixture to write into.
int s_Changes = 0;
void CountChange()
{
    ++s_Changes;
}

struct LightProbesTest : ::testing::Test
{
    static void SetUpTestSuite() { gameobject_test::EnsureEngine(); }
    // Zeroing the tally here keeps counts from one test out of the next.
    void SetUp() override
    {
        s_Changes = 0;
        GetGlobalCallbacks().lightProbesChanged.Register(&CountChange);
    }
    void TearDown() override
    {
        // The callback list is global and outlives the fixture, so the Register in SetUp is paired
        // with an Unregister here.
        GetGlobalCallbacks().lightProbesChanged.Unregister(&CountChange);
        // The slot is emptied before DestroyAll because the settings a test puts there belong to
        // made; otherwise the global slot would still name a destroyed object.
        if (ManagerInstanceAtOrNull(kLightmapSettings) != nullptr)
            SetManagerInstance(kLightmapSettings, nullptr);
        made.DestroyAll();
    }
    // Set s gets the hash (s + 1, 9), so sizes {2, 0, 3} give hashes (1, 9), (2, 9) and (3, 9) at
    // offsets 0, 2 and 2. Positions are all alike, since the tests look only at counts and
    // offsets.
    LightProbes* Probes(const std::vector<size_t>& setSizes)
    {
        LightProbes* probes = made.Make<LightProbes>();
        for (size_t s = 0; s < setSizes.size(); ++s)
            EXPECT_TRUE(probes->AddProbeSet(Hash128(s + 1, 9), std::vector<Vector3f>(setSizes[s], Vector3f(1, 2, 3))));
        return probes;
    }
    MadeObjects made;
};

// A stored layout with sets as the test gives them.
struct StoredSet
{
    Hash128 hash;
    // Signed, so a test can store negative offsets and sizes.
    int32_t offset, size;
    static const char* GetTypeString() { return "ProbeSetIndex"; }
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(hash, "m_Hash");
        transfer.Transfer(offset, "m_Offset");
        transfer.Transfer(size, "m_Size");
    }
};
struct StoredProbes
{
    dynamic_array<Vector3f> positions;
    // Sets are stored directly, with offsets chosen by the test; AddProbeSet would place each set
    // after the probes already there.
    dynamic_array<StoredSet> sets;
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(positions, "m_Positions");
        transfer.Transfer(sets, "m_ProbeSets");
    }
};
}

TEST_F(LightProbesTest, ProbeSetsTakeTheNextProbesAndAreFoundByHash)
{
    LightProbes* probes = Probes({2, 0, 3});
    EXPECT_EQ(5, probes->GetProbeCount());
    EXPECT_EQ(0, probes->FindProbeSetOffset(Hash128(1, 9)));
    // The empty set still has an offset, the place where its probes would begin, which is why it
    // shares 2 with the set after it.
    EXPECT_EQ(2, probes->FindProbeSetOffset(Hash128(2, 9)));
    EXPECT_EQ(2, probes->FindProbeSetOffset(Hash128(3, 9)));
    EXPECT_EQ(-1, probes->FindProbeSetOffset(Hash128(4, 9)));
    EXPECT_EQ(std::vector<Hash128>({Hash128(1, 9), Hash128(2, 9), Hash128(3, 9)}), probes->GetProbeSetHashes());
    // A hash once only: the probes stay as they were.
    EXPECT_FALSE(probes->AddProbeSet(Hash128(1, 9), {Vector3f(0, 0, 0)}));
    EXPECT_EQ(5, probes->GetProbeCount());
}

TEST_F(LightProbesTest, RealtimeOutputIsTakenOnlyWithOneRecordPerProbe)
{
    // Null counts as zero records: it is taken with no probes and refused with two. Too many
    // records are refused just as too few are.
    const struct
    {
        size_t probes;
        int records;  // -1: null
        bool taken;
    } cases[] = {{0, -1, true}, {0, 0, true}, {2, 2, true}, {2, -1, false}, {2, 3, false}, {2, 1, false}, {0, 1, false}};
    for (const auto& c : cases)
    {
        LightProbes* probes = Probes({c.probes});
        dynamic_array<SphericalHarmonicsL2> output;
        if (c.records > 0)
            output.resize_initialized(size_t(c.records));
        // Record r is marked with r + 0.5, so the copy check below expects 1.5 in record 1.
        for (size_t r = 0; r < output.size(); ++r)
            output[r].sh[13] = float(r) + 0.5f;
        // Zeroed after the probes are built, so only a callback from SetRealtimeOutput is counted.
        s_Changes = 0;
        EXPECT_EQ(c.taken, probes->SetRealtimeOutput(c.records < 0 ? nullptr : &output)) << c.probes << " " << c.records;
        EXPECT_EQ(c.taken ? 1 : 0, s_Changes) << c.probes << " " << c.records;
        // These probes never had an output before, so a refused one leaves an empty array.
        EXPECT_EQ(c.taken ? output.size() : 0u, probes->GetRealtimeOutput().size());
        if (c.taken && c.probes > 0)
        {
            // A copy: the array may change or go after the call.
            output[1].sh[13] = 99.0f;
            EXPECT_EQ(1.5f, probes->GetRealtimeOutput()[1].sh[13]);
        }
    }
}

TEST_F(LightProbesTest, TheLightmapSettingsNameTheCurrentLightProbes)
{
    EXPECT_EQ(nullptr, GetLightProbes());
    LightmapSettings* settings = made.Make<LightmapSettings>();
    SetManagerInstance(kLightmapSettings, settings);
    // Null is the answer both before settings are installed and while installed settings have no
    // reference.
    EXPECT_EQ(nullptr, GetLightProbes());
    LightProbes* probes = Probes({1});
    settings->SetLightProbes(probes);
    EXPECT_EQ(probes, GetLightProbes());
    // A reference to an object of another class names no light probes.
    settings->SetLightProbes(made.Make<LightmapSettings>());
    EXPECT_EQ(nullptr, GetLightProbes());
    settings->SetLightProbes(nullptr);
    EXPECT_EQ(nullptr, GetLightProbes());
}

TEST_F(LightProbesTest, StoredSetsOutsideTheProbesOrOverlappingAreDropped)
{
    // Four probes are stored, so valid indices are 0 to 3. A set {0, 5} ends past them and goes.
    // {0, 3} and {2, 2} share probe 2, so only the first stays; of two sets with one hash the
    // first stays too. In the last two cases offset + size exceeds the 32-bit range, so a wrapped
    // sum would look like a small, valid end.
    const struct
    {
        std::vector<StoredSet> sets;
        // Kept sets stay in stored order: {3, 1} before {0, 2} is accepted without sorting.
        std::vector<int32_t> kept;  // indices into sets
    } cases[] = {
        {{{Hash128(1, 0), 0, 2}, {Hash128(2, 0), 2, 2}}, {0, 1}},
        {{{Hash128(1, 0), 0, 5}}, {}},
        {{{Hash128(1, 0), -1, 2}, {Hash128(2, 0), 1, -1}}, {}},
        {{{Hash128(1, 0), 3, 1}, {Hash128(2, 0), 0, 2}}, {0, 1}},
        {{{Hash128(1, 0), 0, 3}, {Hash128(2, 0), 2, 2}}, {0}},
        {{{Hash128(1, 0), 0, 2}, {Hash128(1, 0), 2, 2}}, {0}},
        {{{Hash128(1, 0), 2147483647, 2}}, {}},
        {{{Hash128(1, 0), 1, 2147483647}}, {}},
    };
    for (size_t n = 0; n < sizeof(cases) / sizeof(cases[0]); ++n)
    {
        StoredProbes stored;
        stored.positions.resize_initialized(4, Vector3f(0, 1, 0));
        for (const StoredSet& set : cases[n].sets)
            stored.sets.push_back(set);
        LightProbes* probes = made.Make<LightProbes>();
        storedlayouttest::ReadOldLayout(stored, "LightProbes", *probes);
        // The checks follow both the read and AwakeFromLoad, so they hold for whichever step drops
        // a set.
        probes->AwakeFromLoad(kDidLoadThreaded);
        // Fatal on a mismatch, because the loop below indexes the kept sets by k.
        ASSERT_EQ(cases[n].kept.size(), probes->GetProbeSets().size()) << n;
        for (size_t k = 0; k < cases[n].kept.size(); ++k)
        {
            const StoredSet& want = cases[n].sets[size_t(cases[n].kept[k])];
            EXPECT_EQ(want.hash, probes->GetProbeSets()[k].hash) << n;
            EXPECT_EQ(want.offset, probes->FindProbeSetOffset(want.hash)) << n;
        }
    }
}

TEST_F(LightProbesTest, StoredFormRoundTripsAndSurvivesRandomDamage)
{
    LightProbes* source = Probes({2, 3});
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(*source);
    TypeTree tree;
    {
        // The tree describes the stored layout and is handed to the damaged reads below along with
        // the bytes.
        TypeTreeBuilder builder(tree, kPerformObjectCopy);
        source->BuildTypeTree(builder);
    }
    LightProbes* back = made.Make<LightProbes>();
    texturetest::ReadStored(*back, bytes.data(), bytes.size());
    back->AwakeFromLoad(kDidLoadThreaded);
    EXPECT_EQ(5, back->GetProbeCount());
    EXPECT_EQ(2, back->FindProbeSetOffset(Hash128(2, 9)));

    const std::vector<uint8_t> valid(bytes.begin(), bytes.end());
    for (uint32_t round = 0; round < 300; ++round)
    {
        // The seed follows from the round, so the round number printed by a failure names the
        // damage that caused it.
        const std::vector<uint8_t> damaged = storage_tests::Damage(valid, 700 + round);
        LightProbes* read = made.Make<LightProbes>();
        storedlayouttest::ReadStoredByRound(round, *read, damaged.data(), damaged.size(), tree);
        read->AwakeFromLoad(kDidLoadThreaded);
        // Every set that stays lies inside the probes, apart from the others.
        std::vector<bool> taken(size_t(read->GetProbeCount()), false);
        for (const LightProbes::ProbeSetIndex& set : read->GetProbeSets())
        {
            // These two are fatal because the inner loop uses the range to index taken.
            ASSERT_GE(set.offset, 0) << round;
            // The sum is formed in 64 bits; in 32 bits a large offset plus size could wrap and
            // pass.
            ASSERT_LE(int64_t(set.offset) + set.size, int64_t(read->GetProbeCount())) << round;
            // This also catches repeated hashes: two kept sets with one hash and different offsets
            // could not both match the lookup.
            EXPECT_EQ(set.offset, read->FindProbeSetOffset(set.hash)) << round;
            for (int32_t p = set.offset; p < set.offset + set.size; ++p)
            {
                EXPECT_FALSE(taken[size_t(p)]) << round;
                taken[size_t(p)] = true;
            }
        }
        dynamic_array<SphericalHarmonicsL2> output;
        output.resize_initialized(size_t(read->GetProbeCount()));
        EXPECT_TRUE(read->SetRealtimeOutput(&output)) << round;
        // The newest id is this round's object. It is taken off the list because the object is
        // destroyed right here, which keeps 300 loads from piling up until TearDown.
        made.ids.pop_back();
        DestroyObjectImmediate(read);
    }
}
