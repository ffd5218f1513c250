/*
 * Checks the sorted hash set, the store of radiosity systems and probe sets keyed by hash, and the
 * solver-input buffers a system record makes for itself. The helpers build keys, sets and small
 * records; a record goes into the store as pending under an integer key, becomes findable when
 * that key is committed, and leaves by a wanted set, a predicate or a direct removal. Records that
 * never enter a store are released by the test that made them. The last test runs loading against
 * lookups and removals on two threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Platform/Enlighten/GeoSolverInput.h"
#include "Runtime/GI/Enlighten/RadiosityData.h"
#include "Runtime/Utilities/SortedHashArray.h"
#include "Runtime/Utilities/SpookyHash.h"

namespace
{
Hash128 Key(uint64_t first, uint64_t second = 0)
{
    return Hash128(first, second);
}

// Inserts the keys as given, duplicates and disorder included, so that ordering and merging are
// left to the set under test.
SortedHashArray Set(std::initializer_list<Hash128> keys)
{
    SortedHashArray set;
    for (const Hash128& key : keys)
        set.Insert(key);
    return set;
}

// A system record with a visibility block (so a release is observable) and,
// when complete, the objects the solver-input buffers are made from.
RadiosityData System(const Hash128& hash, bool complete, int32_t clusters = 12)
{
    RadiosityData data;
    data.dataHash = hash;
    data.visibilityData = Geo::CreateVisibilityData();
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Geo::AssignDataBlock(*data.visibilityData, bytes, 8, 0, 0);
    // An incomplete record stops here without workspace, core or material data, which is what
    // makes its buffer getters return null later.
    if (!complete)
        return data;
    data.inputWorkspace = Geo::CreateInputWorkspace();
    // The albedo map of the 16 x 10 output: 8 x 5 texels, none of a cluster.
    const std::vector<int32_t> map(40, -1);
    // The same cluster count goes into the workspace and into the core header below, so a bad
    // count such as -4 reaches both places.
    Geo::WriteInputWorkspacePrecomp(clusters, 8, 5, map.data(), data.inputWorkspace->m_InputWorkspacePrecomp);
    data.systemCore = Geo::CreateRadSystemCore();
    Geo::RadSystemCoreHeader header {};
    header.outputWidth = 16;
    header.outputHeight = 10;
    header.clusterCount = clusters;
    std::memcpy(data.systemCore->header, &header, sizeof(header));
    data.materialData = Geo::CreateClusterAlbedoWorkspaceMaterialData();
    const int32_t materials[3] = {0, 1, 2};
    // 12 bytes are three 4-byte indices, which the material workspace later reports as
    // materialCount 3.
    Geo::AssignDataBlock(data.materialData->m_ClusterMaterials, materials, 12, 2, 5);
    return data;
}
}

TEST(GISortedHashArray, SortsOnReadAndComparesByHash)
{
    // b and c share their first half and differ only in the second, so finding b but not c shows
    // that both halves are compared.
    const Hash128 a = Key(1, 9), b = Key(2, 0), c = Key(2, 1);
    SortedHashArray set = Set({b, a, b});
    EXPECT_EQ((std::vector<Hash128> {a, b}), set.Keys());
    EXPECT_EQ(Set({a, b}).GetHash(), set.GetHash());
    // The set's hash is a chain over its sorted keys: the 16 bytes of each key are hashed with the
    // previous result as the seed, starting from a default Hash128. Insertion order and repeats
    // therefore leave no trace in it.
    Hash128 chained;
    for (const Hash128& key : {a, b})
        SpookyHash128(key.hashData.bytes, 16, &chained.hashData.u64[0], &chained.hashData.u64[1]);
    EXPECT_EQ(chained, set.GetHash());
    EXPECT_TRUE(set.Find(a));
    EXPECT_FALSE(set.Find(c));
    EXPECT_FALSE(set.Find(Key(1, 8)));
    set.Insert(c);
    set.Erase(a);
    // Erasing a key that is not in the set changes nothing.
    set.Erase(Key(7));
    EXPECT_EQ((std::vector<Hash128> {b, c}), set.Keys());
    EXPECT_NE(Set({a, b}).GetHash(), set.GetHash());

    struct Case
    {
        SortedHashArray current, wanted;
        std::vector<Hash128> missing, stale;
    };
    // Missing means wanted but not current, stale means current but not wanted. For {a, b} against
    // {b, c} that is c and a, and the returned count is 2, the sum of both lists.
    const Case cases[] = {
        {Set({a, b}), Set({b, a}), {}, {}},
        {Set({a, b}), Set({b, c}), {c}, {a}},
        {Set({}), Set({c, a}), {a, c}, {}},
        {Set({a, b, c}), Set({}), {}, {a, b, c}},
    };
    for (const Case& k : cases)
    {
        std::vector<Hash128> missing, stale;
        EXPECT_EQ(k.missing.size() + k.stale.size(), SortedHashArray::Difference(k.current, k.wanted, &missing, &stale));
        EXPECT_EQ(k.missing, missing);
        EXPECT_EQ(k.stale, stale);
    }
}

TEST(GIDataStore, CommitsKeepTheFirstRecordOfAHash)
{
    GIDataStore store;
    // Committing a key with nothing pending under it is allowed and loads nothing.
    store.CommitPending(5);
    EXPECT_EQ(0u, store.LoadedSystems().Size());

    // The first two records share a hash but hold separate visibility blocks, so the block's
    // address tells which one the store kept.
    RadiosityData first = System(Key(1), false), second = System(Key(1), false), other = System(Key(2), false);
    store.AddPendingSystem(7, first);
    store.AddPendingSystem(7, second);
    store.AddPendingSystem(8, other);
    ProbeSetData probes;
    probes.dataHash = Key(3);
    probes.positions = new ProbeSetPositions(kMemDynamicArray);
    store.AddPendingProbeSet(7, probes);
    store.CommitPending(7);
    ASSERT_NE(nullptr, store.FindSystemData(Key(1)));
    EXPECT_EQ(first.visibilityData, store.FindSystemData(Key(1))->visibilityData);
    EXPECT_EQ(nullptr, store.FindSystemData(Key(2)));  // still pending under 8
    // The store returns the address of the field inside its own record, so both ways of reaching
    // the workspace must agree.
    EXPECT_EQ(&store.FindSystemData(Key(1))->inputWorkspace, store.FindInputWorkspace(Key(1)));
    EXPECT_EQ(probes.positions, store.FindProbeSetData(Key(3))->positions);
    store.CommitPending(8);
    EXPECT_EQ(Set({Key(1), Key(2)}).GetHash(), store.LoadedSystems().GetHash());

    // An equal wanted set removes nothing; a smaller one removes the rest.
    EXPECT_EQ(0u, store.RemoveSystemsNotIn(Set({Key(2), Key(1)})));
    // Key 9 is wanted but not loaded. Only removals are counted, so the result is 1, for key 1.
    EXPECT_EQ(1u, store.RemoveSystemsNotIn(Set({Key(2), Key(9)})));
    EXPECT_EQ(nullptr, store.FindSystemData(Key(1)));
    // The predicate answers whether a hash is still used. It is false for key 2, the one system
    // left, so that system goes.
    EXPECT_EQ(1u, store.RemoveUnusedSystems([](const Hash128& hash) { return hash == Key(5); }));
    EXPECT_EQ(0u, store.LoadedSystems().Size());
    EXPECT_EQ(1u, store.RemoveProbeSetsNotIn(Set({})));
    EXPECT_EQ(nullptr, store.FindProbeSetData(Key(3)));
    store.RemoveAll();
}

TEST(GIDataStore, SolverInputBuffersAreMadeOnFirstUse)
{
    RadiosityData incomplete = System(Key(1), false);
    EXPECT_EQ(nullptr, incomplete.GetAlbedoBuffer());
    EXPECT_EQ(nullptr, incomplete.GetAlbedoTextureData());
    // A getter that fails must leave its member null as well, so nothing half made stays in the
    // record.
    EXPECT_EQ(nullptr, incomplete.albedoBuffer);
    EXPECT_EQ(nullptr, incomplete.dynamicMaterialWorkspace);
    incomplete.Release();
    EXPECT_EQ(nullptr, incomplete.visibilityData);

    RadiosityData data = System(Key(2), true, 12);
    int32_t width = 0, height = 0;
    ASSERT_TRUE(data.GetTextureSize(width, height));
    EXPECT_EQ(8, width);
    EXPECT_EQ(5, height);
    Geo::ClusterValueBuffer* albedo = data.GetAlbedoBuffer();
    ASSERT_NE(nullptr, albedo);
    EXPECT_EQ(12, albedo->clusterCount);
    EXPECT_EQ(12, data.GetEmissiveBuffer()->clusterCount);
    EXPECT_EQ(3, data.GetDynamicMaterialWorkspace()->materialCount);
    const uint8_t* texels = static_cast<const uint8_t*>(data.GetAlbedoTextureData());
    ASSERT_NE(nullptr, texels);
    // The mask of the low four bits checks that the texel block starts on a 16-byte boundary.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(texels) & 15);
    for (int i = 0; i < 8 * 5 * 4; ++i)
        ASSERT_EQ(0, texels[i]);
    // Later calls return the same buffers.
    EXPECT_EQ(albedo, data.GetAlbedoBuffer());
    EXPECT_EQ(texels, data.GetAlbedoTextureData());
    // Release also drops the buffers made on demand and clears their pointers, which the next two
    // checks rely on.
    data.Release();
    EXPECT_EQ(nullptr, data.albedoBuffer);
    EXPECT_EQ(nullptr, data.albedoTextureData);

    // A damaged cluster count makes no buffer.
    RadiosityData damaged = System(Key(3), true, -4);
    EXPECT_EQ(nullptr, damaged.GetAlbedoBuffer());
    damaged.Release();
}

TEST(GIDataStore, LookupsAndRemovalsRunBesideLoading)
{
    // One thread loads and commits scenes while another looks systems up and
    // removes what it does not want: every operation holds the store's lock.
    GIDataStore store;
    std::atomic<bool> done {false};
    std::thread loader([&] {
        for (int32_t key = 0; key < 400; ++key)
        {
            // 400 commits cycle through 16 hashes, so the loader keeps bringing back hashes that
            // are still loaded as well as ones the other thread has removed.
            store.AddPendingSystem(key, System(Key(uint64_t(key % 16)), false));
            store.CommitPending(key);
        }
        done = true;
    });
    size_t seen = 0;  // records found whole
    while (!done)
    {
        // Removals happen only on this thread and after this loop, so none can fall between a find
        // and the read of dataHash.
        for (uint64_t i = 0; i < 16; ++i)
            if (RadiosityData* data = store.FindSystemData(Key(i)))
                seen += data->dataHash == Key(i) ? 1 : 0;
        store.RemoveSystemsNotIn(Set({Key(1), Key(2), Key(3)}));
        store.RemoveSystem(Key(2));
    }
    // The loader must have ended before the set is read, or the loaded systems could change
    // between taking the set and looking its keys up.
    loader.join();
    (void)seen;
    const SortedHashArray loaded = store.LoadedSystems();
    for (const Hash128& key : loaded.Keys())
        EXPECT_NE(nullptr, store.FindSystemData(key));
    store.RemoveAll();
    EXPECT_EQ(0u, store.LoadedSystems().Size());
}
