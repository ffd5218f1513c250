// Lightmap settings, the realtime-GI mapping and the manager that merges them:
// the lightmap limit, scene ranges and index shifts, copy on write of the shared
// record, old stored layouts, lightmap merge on additive scene loads and
// unloads, and seeded random damage of the stored form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/LightmapSettingsManager.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Tests/MadeObjects.h"
#include "Runtime/Graphics/Tests/StoredLayoutTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"

namespace
{
using gameobject_test::LogCapture;

// The entries are default ones without textures. Most tests here look only at counts and indices,
// so even lists near the limit need no texture objects.
dynamic_array<LightmapData> Lightmaps(size_t n)
{
    dynamic_array<LightmapData> out(kMemTempAlloc);
    out.resize_initialized(n);
    return out;
}

// Distinct small numbers give distinct hashes, so a test can name a system by its number.
Hash128 HashOf(uint64_t v)
{
    return Hash128(v, 0);
}

// A scene's mapping: systems with (renderer count, atlas index), renderers
// given by instance ID in order, the given atlas count.
EnlightenSceneMapping Mapping(const std::vector<std::pair<uint32_t, int32_t>>& systems, int32_t atlases,
    int32_t firstRendererID, uint64_t hashBase)
{
    // Mapping({{2, 0}, {1, 1}}, 2, 500, 10) gives renderers 500 and 501 in system 0 and 502 in
    // system 1, with the hashes 10 and 11. rendererIndex is the running start of each system's
    // slice, so renderers of one system always lie side by side.
    EnlightenSceneMapping mapping;
    uint32_t rendererIndex = 0;
    for (size_t s = 0; s < systems.size(); ++s)
    {
        EnlightenSystemInformation system;
        system.rendererIndex = rendererIndex;
        system.rendererSize = systems[s].first;
        system.atlasIndex = systems[s].second;
        system.inputSystemHash = HashOf(hashBase + s);
        mapping.GetSystems().push_back(system);
        for (uint32_t r = 0; r < systems[s].first; ++r)
        {
            EnlightenRendererInformation renderer;
            renderer.renderer.SetInstanceID(firstRendererID + int32_t(rendererIndex + r));
            renderer.systemId = int32_t(s);
            mapping.GetRenderers().push_back(renderer);
        }
        rendererIndex += systems[s].first;
    }
    for (int32_t a = 0; a < atlases; ++a)
    {
        EnlightenSystemAtlasInformation atlas;
        atlas.atlasSize = 256;
        mapping.GetSystemAtlases().push_back(atlas);
    }
    // The renderers were pushed straight into the array, which the lookup by instance ID does not
    // notice. It has to be rebuilt after the last push, or GetRendererInformation would not find
    // them.
    mapping.RebuildRendererIndex();
    return mapping;
}

// Owns the objects a test makes. Settings and renderers are engine objects, so the engine is set
// up once for the whole suite before the first of them is created.
struct LightmapTest : ::testing::Test
{
    static void SetUpTestSuite() { gameobject_test::EnsureEngine(); }
    void TearDown() override
    {
        // The manager slot is emptied before the objects are destroyed, as it may point at one of
        // them and would otherwise outlive it. Tests that install no manager skip this.
        if (ManagerInstanceAtOrNull(kLightmapSettings) != nullptr)
            SetManagerInstance(kLightmapSettings, nullptr);
        made.DestroyAll();
    }
    template<class T>
    T* Make() { return made.Make<T>(); }
    MadeObjects made;
};

TEST_F(LightmapTest, AppendingStopsAtTheLimitAndChangesNothing)
{
    LightmapSettings* settings = Make<LightmapSettings>();
    // 65523 + 10 is exactly the limit of 65533 and is accepted; the second half starts one higher,
    // and 65534 is refused as a whole. The limit keeps real indices below 0xFFFF, which stands for
    // no lightmap.
    settings->SetLightmaps(Lightmaps(65523));
    EXPECT_TRUE(settings->AppendLightmaps(7, Lightmaps(10)));
    EXPECT_EQ(settings->GetLightmaps().size(), 65533u);
    EXPECT_EQ(settings->GetSharedData().baked.size(), 65533u);

    settings->SetLightmaps(Lightmaps(65524));
    LogCapture log;
    EXPECT_FALSE(settings->AppendLightmaps(7, Lightmaps(10)));
    EXPECT_TRUE(log.Contains("Can't append 10 lightmaps, since that would exceed the 65533 lightmaps limit. "));
    EXPECT_EQ(settings->GetLightmaps().size(), 65524u);
    // The one range comes from the append that succeeded. A refused append must not add a range,
    // or a later removal would cut lightmaps that were never added.
    EXPECT_EQ(settings->GetLightmapRanges().size(), 1u);
}

TEST_F(LightmapTest, TextureIDsAndShadowMaskFlagFollowTheLightmaps)
{
    LightmapSettings* settings = Make<LightmapSettings>();
    // Run once with no lightmaps at all: the shared record must come out empty, with the
    // shadow-mask flag off.
    settings->UpdateLightmapTextureIDs();
    EXPECT_TRUE(settings->GetSharedData().baked.empty());
    EXPECT_FALSE(settings->GetSharedData().hasShadowMasks);

    dynamic_array<LightmapData> lightmaps = Lightmaps(2);
    // Only the second of the two entries gets a mask, so the flag has to be on as soon as one
    // entry has one. The first entry shows that a missing texture becomes the black texture's ID
    // in all three slots.
    lightmaps[1].m_ShadowMask = Make<Texture2D>();
    settings->SetLightmaps(lightmaps);
    const TextureID black = LightmapSettings::GetTextureIDOrBlack(nullptr);
    ASSERT_EQ(settings->GetSharedData().baked.size(), 2u);
    EXPECT_EQ(settings->GetSharedData().baked[0].color, black);
    EXPECT_EQ(settings->GetSharedData().baked[0].directional, black);
    EXPECT_EQ(settings->GetSharedData().baked[0].shadowMask, black);
    EXPECT_TRUE(settings->GetSharedData().hasShadowMasks);
}

TEST_F(LightmapTest, RemovingAScenesLightmapsShiftsTheScenesAfterIt)
{
    LightmapSettings* settings = Make<LightmapSettings>();
    // The layout is scene 1 at 0 to 4, scene 2 at 5 to 7 and scene 3 at 8 to 11. SetLightmaps
    // knows no scene, so the first five are given to scene 1 by a separate call.
    settings->SetLightmaps(Lightmaps(5));
    settings->RegisterSceneLightmaps(1);
    ASSERT_TRUE(settings->AppendLightmaps(2, Lightmaps(3)));
    ASSERT_TRUE(settings->AppendLightmaps(3, Lightmaps(4)));

    const LightmapIndexShift shift = settings->RemoveSceneLightmaps(2);
    // Three lightmaps leave, so indices from 8 upward move by -3 and scene 3 then starts at 5. An
    // index of 7 lies below the threshold and stays, and 0xFFFF stays although it is above it,
    // because it is a marker and not an index.
    EXPECT_EQ(shift, MakeLightmapIndexShift(-3, 8));
    EXPECT_EQ(settings->GetLightmaps().size(), 9u);
    ASSERT_EQ(settings->GetLightmapRanges().size(), 2u);
    EXPECT_EQ(settings->GetLightmapRanges()[1].first, 5);
    EXPECT_EQ(LightmapSettingsManager::ShiftLightmapIndex(8, shift), 5);
    EXPECT_EQ(LightmapSettingsManager::ShiftLightmapIndex(7, shift), 7);
    EXPECT_EQ(LightmapSettingsManager::ShiftLightmapIndex(0xFFFF, shift), 0xFFFF);

    // After the first removal scene 3 is the last one, so nothing lies behind it that could move.
    // An unknown handle, 99, likewise gives no shift.
    EXPECT_EQ(settings->RemoveSceneLightmaps(3), kNoLightmapIndexShift);
    EXPECT_EQ(settings->RemoveSceneLightmaps(99), kNoLightmapIndexShift);
}

TEST_F(LightmapTest, AFrameHoldingTheSharedRecordKeepsItsLightmaps)
{
    LightmapSettings* settings = Make<LightmapSettings>();
    settings->SetLightmaps(Lightmaps(2));
    settings->GetGISettings().loadingTimeBudgetMs = 3;
    settings->GetGISettings().tuningValue = 0.5f;
    // Takes a reference, as a frame in flight would. While it is held, a change has to go to a new
    // record: the frame keeps 2 lightmaps while the settings move on to 2 + 3 = 5. The GI settings
    // must be carried over into the new record. The test gives the reference back at the end.
    SharedLightmapData* frame = settings->AcquireSharedData();
    ASSERT_TRUE(settings->AppendLightmaps(4, Lightmaps(3)));
    EXPECT_EQ(frame->baked.size(), 2u);
    EXPECT_EQ(settings->GetSharedData().baked.size(), 5u);
    EXPECT_EQ(settings->GetSharedData().giSettings.loadingTimeBudgetMs, 3);
    EXPECT_EQ(settings->GetSharedData().giSettings.tuningValue, 0.5f);
    EXPECT_NE(frame, &settings->GetSharedData());
    frame->Release();
}

// An older stored layout: the shadow-mask switch as an int, no current field.
struct OldLightmapSettings
{
    bool withMode = true;
    int32_t shadowMaskMode = 2;
    int32_t lightmapsMode = 7;
    template<class T>
    void Transfer(T& transfer)
    {
        if constexpr (requires { transfer.DeclareVersion(9); })
            transfer.DeclareVersion(9);
        transfer.Transfer(lightmapsMode, "m_LightmapsMode");
        if (withMode)
            transfer.Transfer(shadowMaskMode, "m_ShadowMaskMode");
    }
};

TEST_F(LightmapTest, OldShadowMaskModeDecidesTheShadowmaskSwitch)
{
    // A stored mode of 2 turns the switch on. Without the field the result is off, not the default
    // of a new object.
    for (bool withMode : {true, false})
    {
        OldLightmapSettings old;
        old.withMode = withMode;
        LightmapSettings* settings = Make<LightmapSettings>();
        storedlayouttest::ReadOldLayout(old, "LightmapSettings", *settings);
        EXPECT_EQ(settings->GetUseShadowmask(), withMode);
        EXPECT_EQ(settings->GetLightmapsMode(), 1);
    }
}

// Older stored layouts of the whole settings: the lightmaps mode, the GI settings
// with their own version (up to version 1 the environment lighting was a switch)
// and, up to version 10, the shadow-mask switch under its older spelling.
struct OldGISettings
{
    int32_t version = 2;
    uint32_t environmentMode = 1;
    bool baked = false, realtime = true;
    bool withDynamicEnv = false, dynamicEnv = false;
    // The stored type name has to match the real settings' one, since this struct stands in for
    // them inside the outer layout.
    static const char* GetTypeString() { return "GISettings"; }
    template<class T>
    void Transfer(T& transfer)
    {
        if constexpr (requires { transfer.DeclareVersion(2); })
            transfer.DeclareVersion(version);
        transfer.Transfer(environmentMode, "m_EnvironmentLightingMode");
        transfer.Transfer(baked, "m_EnableBakedLightmaps");
        transfer.Transfer(realtime, "m_EnableRealtimeLightmaps");
        // The field is written only on request, so a test can tell a missing switch from one
        // stored as false. The two lead to different environment modes.
        if (withDynamicEnv)
            transfer.Transfer(dynamicEnv, "m_DynamicEnv");
        // The bools take one byte each, so the stream is padded here to keep what follows aligned.
        // The reader expects the same padding.
        transfer.Align();
    }
};

// The outer settings and the nested GI settings each carry their own version number, so the
// upgrade steps of one can be tested while the other stays current.
struct OlderLightmapSettings
{
    int32_t version = 11;
    int32_t lightmapsMode = 0;
    OldGISettings gi;
    bool withOldShadowMask = false, oldShadowMask = false;
    template<class T>
    void Transfer(T& transfer)
    {
        if constexpr (requires { transfer.DeclareVersion(11); })
            transfer.DeclareVersion(version);
        transfer.Transfer(lightmapsMode, "m_LightmapsMode");
        transfer.Transfer(gi, "m_GISettings");
        if (withOldShadowMask)
        {
            transfer.Transfer(oldShadowMask, "m_UseShadowMask");
            transfer.Align();
        }
    }
};

TEST_F(LightmapTest, EachOlderVersionIsBroughtUpToDate)
{
    auto settings = [](int32_t version) {
        OlderLightmapSettings o;
        o.version = version;
        return o;
    };
    auto shadowMask = [&](int32_t version, bool stored) {
        OlderLightmapSettings o = settings(version);
        o.withOldShadowMask = stored;
        return o;
    };
    // The outer version is fixed at 11, the newest used here, so any change in the result comes
    // from the GI version alone.
    auto environment = [&](int32_t giVersion, bool stored, bool dynamic) {
        OlderLightmapSettings o = settings(11);
        o.gi.version = giVersion;
        o.gi.withDynamicEnv = stored;
        o.gi.dynamicEnv = dynamic;
        return o;
    };
    // Holds a stored form and the values expected after reading it. Unless a helper changes them,
    // the stored values are lightmaps mode 0, baked off, realtime on and environment mode 1, so
    // any other expectation is the work of an upgrade step.
    struct Case
    {
        const char* what;
        OlderLightmapSettings stored;
        int32_t mode;
        bool baked, realtime;
        uint32_t environment;
        bool shadowmask;
    };
    // Versions 9 and below keep no shadow mask without their own int field.
    const Case cases[] = {
        {"version 3: directional", settings(3), 1, false, true, 1, false},
        {"version 4 keeps non-directional", settings(4), 0, false, true, 1, false},
        {"version 1: baked lightmaps only", settings(1), 1, true, false, 1, false},
        {"version 2 keeps both switches", settings(2), 1, false, true, 1, false},
        {"version 10, the older shadow-mask switch off", shadowMask(10, true), 0, false, true, 1, false},
        {"version 10 without it keeps the switch", shadowMask(10, false), 0, false, true, 1, true},
        {"version 11 reads no older switch", shadowMask(11, true), 0, false, true, 1, true},
        {"GI version 1, no dynamic environment", environment(1, true, false), 0, false, true, 1, true},
        {"GI version 1, dynamic environment", environment(1, true, true), 0, false, true, 0, true},
        {"GI version 1 without the switch", environment(1, false, false), 0, false, true, 0, true},
        {"GI version 2 keeps its mode", environment(2, true, true), 0, false, true, 1, true},
    };
    // Each row reads into new settings, so a field missing from the stored form falls back to a
    // default and not to the previous row's value. That is how version 10 without the older switch
    // ends with the shadow mask on.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        OlderLightmapSettings old = c.stored;
        LightmapSettings* read = Make<LightmapSettings>();
        storedlayouttest::ReadOldLayout(old, "LightmapSettings", *read);
        EXPECT_EQ(c.mode, read->GetLightmapsMode());
        EXPECT_EQ(c.baked, read->GetGISettings().m_EnableBakedLightmaps);
        EXPECT_EQ(c.realtime, read->GetGISettings().m_EnableRealtimeLightmaps);
        EXPECT_EQ(c.environment, read->GetGISettings().m_EnvironmentLightingMode);
        EXPECT_EQ(c.shadowmask, read->GetUseShadowmask());
    }
}

TEST_F(LightmapTest, StoredFormRoundTripsAndSurvivesRandomDamage)
{
    LightmapSettings* source = Make<LightmapSettings>();
    source->SetLightmaps(Lightmaps(3));
    source->SetLightmapsMode(0);
    source->GetGISettings().m_EnvironmentLightingMode = 1;
    source->GetGISettings().m_EnableBakedLightmaps = false;
    // Renderers 500 and 501 belong to system 0 and 502 to system 1. The terrain chunk block starts
    // at system 1 and is 1 by 1, so 502 is the one renderer that belongs to a terrain.
    source->GetEnlightenSceneMapping() = Mapping({{2, 0}, {1, 1}}, 2, 500, 10);
    source->GetEnlightenSceneMapping().GetProbesets().push_back(HashOf(77));
    EnlightenTerrainChunksInformation terrain;
    terrain.firstSystemId = 1;
    terrain.numChunksInX = 1;
    terrain.numChunksInY = 1;
    source->GetEnlightenSceneMapping().GetTerrainChunks().push_back(terrain);
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(*source);
    // The tolerant reader finds fields by name through this tree, so the tree must describe the
    // same layout as the bytes. It is built from the same object that was written.
    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, kPerformObjectCopy);
        source->BuildTypeTree(builder);
    }

    // The same bytes go through both readers, the plain sequential one and the one guided by the
    // type tree, and both must give the same settings.
    LightmapSettings* sequential = Make<LightmapSettings>();
    texturetest::ReadStored(*sequential, bytes.data(), bytes.size());
    LightmapSettings* tolerant = Make<LightmapSettings>();
    {
        SafeBinaryRead reader;
        reader.Init(tree.Root(), bytes.data(), bytes.size(), kPerformObjectCopy);
        tolerant->ReadSafeBinary(reader);
    }
    for (LightmapSettings* read : {sequential, tolerant})
    {
        EXPECT_EQ(read->GetLightmaps().size(), 3u);
        EXPECT_EQ(read->GetLightmapsMode(), 0);
        // A realtime environment without baked lightmaps is stored as mode 0.
        EXPECT_EQ(read->GetSharedData().giSettings.m_EnvironmentLightingMode, 0u);
        const EnlightenSceneMapping& mapping = read->GetEnlightenSceneMapping();
        EXPECT_EQ(mapping.GetSystems().size(), 2u);
        // 502 is the third renderer and sits in system 1, whose hash is 10 + 1 = 11. Finding it
        // shows that the lookup by instance ID was rebuilt after loading, as it is derived from
        // the renderer array.
        ASSERT_NE(mapping.GetRendererInformation(502), nullptr);
        EXPECT_EQ(mapping.GetRendererInformation(502)->systemId, 1);
        EXPECT_EQ(mapping.GetRendererInputSystemHash(502), HashOf(11));
        int32_t first = 0, nx = 0, ny = 0;
        EXPECT_TRUE(mapping.GetTerrainChunkInfoForRenderer(502, first, nx, ny));
        EXPECT_EQ(first, 1);
    }

    const std::vector<uint8_t> valid(bytes.begin(), bytes.end());
    for (uint32_t round = 0; round < 300; ++round)
    {
        // The seed depends only on the round, so a failing round can be repeated with the same
        // damage.
        const std::vector<uint8_t> damaged = storage_tests::Damage(valid, 136 + round);
        LightmapSettings* read = Make<LightmapSettings>();
        storedlayouttest::ReadStoredByRound(round, *read, damaged.data(), damaged.size(), tree);
        read->AwakeFromLoad(kDidLoadThreaded);
        // Every lookup over damaged indices stays inside the arrays (asan sees overruns).
        EnlightenSceneMapping& mapping = read->GetEnlightenSceneMapping();
        const int32_t systems = int32_t(mapping.GetSystems().size());
        // The loop runs from -1 to the system count inclusive, one step outside the array at each
        // end. For such an index the renderer pointer is null, and the inner loop then reads
        // nothing.
        for (int32_t s = -1; s <= systems; ++s)
        {
            const EnlightenRendererInformation* renderers = mapping.GetSystemRenderers(s);
            const int32_t count = mapping.GetSystemRendererCount(s);
            for (int32_t r = 0; renderers != nullptr && r < count; ++r)
                (void)renderers[r].systemId;
            if (s >= 0 && s < systems)
                mapping.GetSystemAtlas(&mapping.GetSystems()[size_t(s)]);
        }
        for (const EnlightenRendererInformation& r : mapping.GetRenderers())
            mapping.GetRendererInputSystemHash(r.renderer.GetInstanceID());
        Vector4f st;
        int32_t first = 0, nx = 0, ny = 0;
        mapping.GetTerrainChunkScaleOffset(502, HashOf(11), st);
        mapping.GetTerrainChunkInfoForRenderer(500, first, nx, ny);
        // Makes the whole damaged mapping one scene, so that the append and the removals below
        // also run their index arithmetic over damaged values.
        mapping.ResetSceneRanges(1);
        mapping.AppendScene(2, Mapping({{1, 0}}, 1, 900, 40));
        // The first range is removed until none is left, because the ranges behind it move down
        // after each removal.
        while (!mapping.GetSceneRanges().empty())
            mapping.RemoveScene(0);
        // The object is destroyed here, so its ID must leave the fixture's list first. It is the
        // last one made in this round, which is why pop_back takes the right entry.
        made.ids.pop_back();
        DestroyObjectImmediate(read);
    }
}

TEST_F(LightmapTest, MappingAppendAndRemoveRebaseEveryIndex)
{
    // Scene 1 holds 3 systems, 2 + 2 + 3 = 7 renderers and 2 atlases. These three counts are the
    // offsets that the appended scene's indices must gain.
    EnlightenSceneMapping current = Mapping({{2, 0}, {2, 1}, {3, 1}}, 2, 100, 0);
    EXPECT_EQ(current.GetRenderers().size(), 7u);
    current.ResetSceneRanges(1);
    EnlightenSceneMapping added = Mapping({{2, 0}, {3, 0}}, 1, 200, 20);
    EnlightenTerrainChunksInformation terrain;
    terrain.firstSystemId = 1;
    added.GetTerrainChunks().push_back(terrain);
    current.AppendScene(2, added);
    ASSERT_EQ(current.GetSystems().size(), 5u);
    // The added systems started at renderers 0 and 2 and now start at 7 and 9. Atlas 0 becomes 2,
    // and the system numbers in renderers, terrain chunks and atlases gain 3. Renderer 11 is the
    // last of the added five and belongs to their second system, so 1 + 3 = 4.
    EXPECT_EQ(current.GetSystems()[3].rendererIndex, 7u);
    EXPECT_EQ(current.GetSystems()[4].rendererIndex, 9u);
    EXPECT_EQ(current.GetSystems()[3].atlasIndex, 2);
    EXPECT_EQ(current.GetRenderers()[7].systemId, 3);
    EXPECT_EQ(current.GetRenderers()[11].systemId, 4);
    EXPECT_EQ(current.GetTerrainChunks()[0].firstSystemId, 4);
    EXPECT_EQ(current.GetSystemAtlases()[2].firstSystemId, 3);
    EXPECT_EQ(current.FindSystemIndex(HashOf(21)), 4);
    // Indices just outside the five systems answer with null and a count of 0, so callers can pass
    // an unchecked system number.
    EXPECT_EQ(current.GetSystemRenderers(-1), nullptr);
    EXPECT_EQ(current.GetSystemRenderers(5), nullptr);
    EXPECT_EQ(current.GetSystemRendererCount(5), 0);

    // A third scene, then the middle one leaves: its atlas 2 goes, later atlases move down.
    current.AppendScene(3, Mapping({{1, 0}}, 1, 300, 40));
    EXPECT_EQ(current.GetSystems()[5].atlasIndex, 3);
    // The argument is the position in the list of scene ranges, not the scene handle: position 1
    // is the scene with handle 2. Its single atlas was number 2, so atlases from 3 upward move by
    // -1.
    const LightmapIndexShift shift = current.RemoveScene(1);
    EXPECT_EQ(shift, MakeLightmapIndexShift(-1, 3));
    ASSERT_EQ(current.GetSystems().size(), 4u);
    // The third scene's system started at renderer 7 + 5 = 12 and falls back to 7 when the middle
    // scene's five renderers leave.
    EXPECT_EQ(current.GetSystems()[3].rendererIndex, 7u);
    EXPECT_EQ(current.GetSystems()[3].atlasIndex, 2);
    EXPECT_TRUE(current.GetTerrainChunks().empty());
    // The lookup by instance ID has to follow the removal: 200 belonged to the scene that left,
    // and 300 must now answer with its new system number, 3 instead of 5.
    EXPECT_EQ(current.GetRendererInformation(200), nullptr);
    ASSERT_NE(current.GetRendererInformation(300), nullptr);
    EXPECT_EQ(current.GetRendererInformation(300)->systemId, 3);
    ASSERT_EQ(current.GetSceneRanges().size(), 2u);
    EXPECT_EQ(current.GetSceneRanges()[1].first, 3);
    // The last scene leaves: nobody moves.
    EXPECT_EQ(current.RemoveScene(1), kNoLightmapIndexShift);

    // A mapping without content gets no range, so a scene without realtime GI leaves nothing to
    // remove later.
    EnlightenSceneMapping empty;
    empty.ResetSceneRanges(4);
    EXPECT_TRUE(empty.GetSceneRanges().empty());
}

TEST_F(LightmapTest, DuplicateRendererEntriesAnswerWithTheFirst)
{
    EnlightenSceneMapping mapping = Mapping({{1, 0}, {1, 0}}, 1, 50, 0);
    // Gives the second renderer the first one's ID of 50, so 51 no longer exists. The rebuild must
    // keep the first entry for a repeated ID and forget 51.
    mapping.GetRenderers()[1].renderer.SetInstanceID(50);
    mapping.RebuildRendererIndex();
    ASSERT_NE(mapping.GetRendererInformation(50), nullptr);
    EXPECT_EQ(mapping.GetRendererInformation(50)->systemId, 0);
    EXPECT_EQ(mapping.GetRendererInformation(51), nullptr);
}

// Sets up scenes for the merge. Current installs the settings that stay as manager; LoadScene
// makes the objects of a further scene and hands them over only through the queue.
struct LightmapMergeTest : LightmapTest
{
    // A loaded scene's objects: its settings with n lightmaps, renderers with
    // the given packed indices.
    LightmapSettings* LoadScene(AwakeFromLoadQueue& queue, size_t n, const std::vector<uint32_t>& indices,
        std::vector<MeshRenderer*>& renderers)
    {
        LightmapSettings* settings = Make<LightmapSettings>();
        settings->SetLightmaps(Lightmaps(n));
        queue.Add(*settings);
        for (uint32_t packed : indices)
        {
            MeshRenderer* renderer = Make<MeshRenderer>();
            // The packed value holds the baked lightmap index in the low 16 bits and the realtime
            // atlas index in the high 16 bits. The merge shifts each half by its own amount.
            renderer->SetLightmapIndices(packed);
            queue.Add(*renderer);
            renderers.push_back(renderer);
        }
        return settings;
    }
    LightmapSettings* Current(size_t n)
    {
        LightmapSettings* current = Make<LightmapSettings>();
        current->SetLightmaps(Lightmaps(n));
        // The settings become the manager before the event, because the merge works on the current
        // manager. Load mode 0 is a scene loaded on its own; it gives the existing lightmaps to
        // scene 1, without which a later unload could not tell whose they are.
        SetManagerInstance(kLightmapSettings, current);
        AwakeFromLoadQueue queue;
        queue.Add(*current);
        LightmapSettingsManager::HandleSceneLoaded(1, queue, 0);
        return current;
    }
};

TEST_F(LightmapMergeTest, AdditiveLoadAppendsLightmapsAndShiftsItsRenderers)
{
    LightmapSettings* current = Current(6);
    ASSERT_EQ(current->GetLightmapRanges().size(), 1u);
    AwakeFromLoadQueue queue;
    std::vector<MeshRenderer*> renderers;
    // The current scene has 6 lightmaps, so 0 becomes 6 and 3 becomes 9. In 0xFFFF0002 only the
    // low half moves, to 8. A half of 0xFFFF means none and must not be shifted, or it would wrap
    // round to a real index.
    LoadScene(queue, 4, {0, 3, 0xFFFFu, 0xFFFF0002u}, renderers);
    LightmapSettingsManager::HandleSceneLoaded(2, queue, 1);
    EXPECT_EQ(renderers[0]->GetLightmapIndices() & 0xFFFF, 6u);
    EXPECT_EQ(renderers[1]->GetLightmapIndices() & 0xFFFF, 9u);
    EXPECT_EQ(renderers[2]->GetLightmapIndices() & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(renderers[3]->GetLightmapIndices(), 0xFFFF0008u);
    EXPECT_EQ(current->GetLightmaps().size(), 10u);
    ASSERT_EQ(current->GetLightmapRanges().size(), 2u);
    EXPECT_EQ(current->GetLightmapRanges()[1].sceneHandle, 2);
    EXPECT_EQ(current->GetLightmapRanges()[1].first, 6);
    EXPECT_EQ(current->GetLightmapRanges()[1].count, 4);

    // A scene without lightmaps or a mapping moves nobody.
    AwakeFromLoadQueue plain;
    std::vector<MeshRenderer*> others;
    // The index of 2 must stay although ten lightmaps are present by now. The shift applies only
    // when the loaded scene brought lightmaps of its own.
    LoadScene(plain, 0, {2}, others);
    LightmapSettingsManager::HandleSceneLoaded(3, plain, 1);
    EXPECT_EQ(others[0]->GetLightmapIndices(), 2u);
}

TEST_F(LightmapMergeTest, ModeMismatchWarnsAndKeepsTheCurrentMode)
{
    LightmapSettings* current = Current(1);
    AwakeFromLoadQueue queue;
    std::vector<MeshRenderer*> renderers;
    LightmapSettings* loaded = LoadScene(queue, 1, {}, renderers);
    loaded->SetLightmapsMode(0);
    LogCapture log;
    // Load mode 5 is treated as an added scene just like 1. The mismatch is only a warning: the
    // lightmaps are still appended, giving 1 + 1 = 2.
    LightmapSettingsManager::HandleSceneLoaded(2, queue, 5);
    EXPECT_TRUE(log.Contains("The loaded level has a different lightmaps mode than the current one. Current: "
                             "Directional. Loaded: Non-Directional. Will use: Directional."));
    EXPECT_EQ(current->GetLightmapsMode(), 1);
    EXPECT_EQ(current->GetLightmaps().size(), 2u);
}

TEST_F(LightmapMergeTest, RefusedLightmapsLeaveTheRenderersWhereTheyWere)
{
    // 65530 + 10 passes the limit of 65533, so nothing is appended. The renderer must then keep
    // its 4, since a shifted index would point past the end of the list.
    LightmapSettings* current = Current(65530);
    AwakeFromLoadQueue queue;
    std::vector<MeshRenderer*> renderers;
    LoadScene(queue, 10, {4}, renderers);
    LogCapture log;
    LightmapSettingsManager::HandleSceneLoaded(2, queue, 1);
    EXPECT_TRUE(log.Contains("Can't append 10 lightmaps"));
    EXPECT_EQ(renderers[0]->GetLightmapIndices(), 4u);
    EXPECT_EQ(current->GetLightmaps().size(), 65530u);
}

TEST_F(LightmapMergeTest, UnloadingTheMiddleSceneMovesTheLaterScenesBack)
{
    LightmapSettings* current = Current(2);
    current->GetEnlightenSceneMapping() = Mapping({{1, 0}}, 1, 100, 0);
    // The mapping was assigned after scene 1 had been registered, so it needs its range set by
    // hand. Otherwise the unload would not find the scenes at the right positions.
    current->GetEnlightenSceneMapping().ResetSceneRanges(1);
    std::vector<MeshRenderer*> second, third;
    AwakeFromLoadQueue q2, q3;
    LightmapSettings* middle = LoadScene(q2, 3, {0}, second);
    middle->GetEnlightenSceneMapping() = Mapping({{1, 0}, {1, 1}}, 2, 200, 10);
    LightmapSettingsManager::HandleSceneLoaded(2, q2, 1);
    LightmapSettings* last = LoadScene(q3, 4, {1u | (0u << 16)}, third);
    last->GetEnlightenSceneMapping() = Mapping({{1, 0}}, 1, 300, 20);
    LightmapSettingsManager::HandleSceneLoaded(3, q3, 1);
    // The second scene follows 2 lightmaps and 1 atlas, so (0, 0) becomes (2, 1). The third
    // follows 2 + 3 lightmaps and 1 + 2 atlases, so (1, 0) becomes (6, 3).
    EXPECT_EQ(second[0]->GetLightmapIndices(), 2u | (1u << 16));
    EXPECT_EQ(third[0]->GetLightmapIndices(), 6u | (3u << 16));
    EXPECT_EQ(current->GetEnlightenSceneMapping().GetSystems()[3].atlasIndex, 3);

    // The middle scene's objects are gone before the event.
    for (MeshRenderer* r : second)
        DestroyObjectImmediate(r);
    // The unload takes a scene handle, and by now only the ranges say what scene 2 owned. Its 3
    // lightmaps and 2 atlases leave, so the third scene's (6, 3) becomes (3, 1).
    LightmapSettingsManager::HandleSceneUnloaded(2);
    EXPECT_EQ(third[0]->GetLightmapIndices(), 3u | (1u << 16));
    EXPECT_EQ(current->GetLightmaps().size(), 6u);
    EXPECT_EQ(current->GetEnlightenSceneMapping().GetSystems().size(), 2u);

    // The last scene leaving moves nobody.
    MeshRenderer* first = Make<MeshRenderer>();
    first->SetLightmapIndices(1);
    LightmapSettingsManager::HandleSceneUnloaded(3);
    EXPECT_EQ(first->GetLightmapIndices(), 1u);
    EXPECT_EQ(current->GetLightmaps().size(), 2u);
}
}

// An added scene whose light probes hold probes hands them to the current
// settings; light probes without probes, or a scene loaded on its own, leave
// the current ones.
TEST_F(LightmapMergeTest, AnAddedScenesLightProbesBecomeTheCurrentOnes)
{
    // The rows cover both added load modes, 1 and 5, a probes object that holds no probes, no
    // object at all, and a scene loaded on its own. The count of 0 matters most: an empty object
    // must not replace probes that are in use.
    const struct
    {
        bool currentProbes;
        int loadedProbes;  // -1: none
        int32_t loadMode;
        bool handed;
    } cases[] = {
        {false, 2, 1, true}, {true, 3, 5, true}, {true, 0, 1, false}, {true, -1, 1, false}, {false, 2, 0, false},
    };
    for (const auto& c : cases)
    {
        // Each row installs new current settings as the manager, so probes handed over in an
        // earlier row cannot be mistaken for this row's result.
        LightmapSettings* current = Current(1);
        LightProbes* own = nullptr;
        if (c.currentProbes)
        {
            own = Make<LightProbes>();
            own->AddProbeSet(HashOf(1), {Vector3f(0, 0, 0)});
            current->SetLightProbes(own);
        }
        AwakeFromLoadQueue queue;
        std::vector<MeshRenderer*> renderers;
        LightmapSettings* loaded = LoadScene(queue, 1, {}, renderers);
        LightProbes* added = nullptr;
        if (c.loadedProbes >= 0)
        {
            added = Make<LightProbes>();
            added->AddProbeSet(HashOf(2), std::vector<Vector3f>(size_t(c.loadedProbes), Vector3f(1, 1, 1)));
            loaded->SetLightProbes(added);
        }
        LightmapSettingsManager::HandleSceneLoaded(2, queue, c.loadMode);
        // Where nothing is handed over, the answer is the current scene's own object. own stays
        // null if it had none, so the last row expects null.
        EXPECT_EQ(c.handed ? static_cast<Object*>(added) : static_cast<Object*>(own), current->GetLightProbes())
            << c.currentProbes << " " << c.loadedProbes << " " << c.loadMode;
    }
}
