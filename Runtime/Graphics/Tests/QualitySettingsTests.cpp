// Quality levels: defaults, repairs of stored values, the level chosen from the
// preferences, what applying a level pushes where, the stored form through both
// readers (old layouts included) and a seeded random-damage run.
#include <gtest/gtest.h>

#include <string>

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefsStore.h"
#include "Runtime/Graphics/AsyncUploadManager.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/TextureStreamingManager.h"
#include "Runtime/Graphics/Tests/StoredLayoutTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"

namespace
{
// Keeps the last values pushed. Both start at -1, which no level in these tests pushes, so a push
// that never came is visible.
struct FakeLOD : QualityLODTarget
{
    void SetLODBias(float b) override { bias = b; }
    void SetMaximumLODLevel(int32_t l) override { maximum = l; }
    float bias = -1.0f;
    int32_t maximum = -1;
};

// Besides recording, it answers GetRenderersPerFrame with a value the test can set beforehand, and
// counts the set calls. This makes it possible to tell a skipped push from one that repeats the
// same number.
struct FakeStreaming : QualityStreamingTarget
{
    void SetActive(bool a) override { active = a; }
    void SetMemoryBudget(float mb) override { budget = mb; }
    int32_t GetRenderersPerFrame() const override { return renderers; }
    void SetRenderersPerFrame(int32_t n) override
    {
        renderers = n;
        ++renderersSets;
    }
    bool active = false;
    float budget = -1.0f;
    int32_t renderers = 0;
    int renderersSets = 0;
};

// The limit target is a plain function pointer, so what it receives has to be kept outside the
// fixture.
int32_t s_LastLimit = -1;
int s_LimitCalls = 0;
void RecordLimit(int32_t limit, bool reload)
{
    // Applying a level has to ask for textures to be sent again, or those already uploaded would
    // keep their old size.
    EXPECT_TRUE(reload);
    s_LastLimit = limit;
    ++s_LimitCalls;
}

struct QualitySettingsTest : ::testing::Test
{
    // Points the preferences at a test folder, so that the tests neither read nor change the
    // user's own settings.
    static void SetUpTestSuite()
    {
        gameobject_test::EnsureEngine();
        const char* root = std::getenv("SEDGE_TEST_TMP");
        const std::string folder = std::string(root != nullptr ? root : "/tmp") + "/quality-prefs";
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        // Has to follow the setenv call: a folder worked out earlier in the process would
        // otherwise stay in use.
        ResetPlatformFolderCacheForTests();
    }
    // The fakes are locals of the test body and already gone here, so the targets are cleared
    // before anything else could push to them. Removing the key keeps one test's stored choice
    // from setting the level in the next.
    void TearDown() override
    {
        GetPlayerPrefsStore().DeleteKey(kQualityPreferenceKey);
        SetQualityLODTarget(nullptr);
        SetQualityStreamingTarget(nullptr);
        SetQualityMasterTextureLimitFunction(nullptr);
        for (QualitySettings* q : made)
            DestroyObjectImmediate(q);
    }
    // Without the reset the object holds no default levels, for tests that fill it from bytes or
    // repair an empty one. The fixture destroys the object in TearDown, so callers must not.
    QualitySettings* Make(bool reset = true)
    {
        QualitySettings* q = Object::Produce<QualitySettings>();
        if (reset)
            q->Reset();
        made.push_back(q);
        return q;
    }
    std::vector<QualitySettings*> made;
};

TEST_F(QualitySettingsTest, ResetWritesTheSixLevelsAndSelectsUltra)
{
    QualitySettings* q = Make();
    ASSERT_EQ(q->GetLevels().size(), 6u);
    EXPECT_EQ(q->GetCurrentIndex(), 5);
    const char* names[] = {"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
    // Each budget is four times the one before, so a level written at the wrong index cannot pass.
    const int32_t budgets[] = {4, 16, 64, 256, 1024, 4096};
    for (size_t i = 0; i < 6; ++i)
    {
        const QualitySetting& level = q->GetLevels()[i];
        EXPECT_EQ(std::string(level.name.c_str()), names[i]);
        EXPECT_EQ(level.particleRaycastBudget, budgets[i]);
        EXPECT_EQ(level.streamingMipmapsMemoryBudget, 512.0f);
        EXPECT_EQ(level.streamingMipmapsRenderersPerFrame, 512);
        EXPECT_TRUE(level.asyncUploadPersistentBuffer);
    }
    const QualitySetting& ultra = q->GetCurrent();
    EXPECT_EQ(ultra.shadowCascades, 4);
    EXPECT_EQ(ultra.skinWeights, 255);
    EXPECT_EQ(ultra.shadowDistance, 150.0f);
    EXPECT_FLOAT_EQ(ultra.lodBias, 2.0f);
    EXPECT_EQ(q->GetLevels()[0].textureQuality, 1);
    // Level 3 has these two similar flags set differently, so a mix-up between them would show
    // here.
    EXPECT_FALSE(q->GetLevels()[3].softParticles);
    EXPECT_TRUE(q->GetLevels()[3].softVegetation);
}

TEST_F(QualitySettingsTest, ConsistencyClampsStoredValues)
{
    struct Case
    {
        // A pointer to member lets one table cover all the integer fields. The float fields are
        // checked separately after the loop.
        int32_t QualitySetting::* field;
        int32_t stored;
        int32_t kept;
    };
    // Cascades end at 1, 2 or 4 and odd counts go down: 3 gives 2, 7 gives 4. Anti-aliasing also
    // goes down, 5 to 4, and stops at 8. Skin weights go up instead: 3 gives 4 and 9 gives 255.
    // The last row shows a field that is left as stored, even at 77.
    const Case cases[] = {
        {&QualitySetting::shadowCascades, 3, 2}, {&QualitySetting::shadowCascades, 0, 1},
        {&QualitySetting::shadowCascades, 7, 4}, {&QualitySetting::antiAliasing, 1, 0},
        {&QualitySetting::antiAliasing, 3, 2}, {&QualitySetting::antiAliasing, 5, 4},
        {&QualitySetting::antiAliasing, 16, 8}, {&QualitySetting::skinWeights, 3, 4},
        {&QualitySetting::skinWeights, 9, 255}, {&QualitySetting::skinWeights, -2, 0},
        {&QualitySetting::textureQuality, 12, 10}, {&QualitySetting::pixelLightCount, -4, 0},
        {&QualitySetting::vSyncCount, 9, 4}, {&QualitySetting::maximumLODLevel, 8, 7},
        {&QualitySetting::streamingMipmapsMaxLevelReduction, 0, 1},
        {&QualitySetting::streamingMipmapsRenderersPerFrame, -1, 1},
        {&QualitySetting::shadowmaskMode, 77, 77},
    };
    for (const Case& c : cases)
    {
        QualitySettings* q = Make();
        // The member access in c.field binds tighter than the .* operator, so this reads the field
        // named by the case from level 0.
        q->GetLevelsForWriting()[0].*c.field = c.stored;
        q->CheckConsistency();
        EXPECT_EQ(q->GetLevels()[0].*c.field, c.kept) << c.stored;
    }
    QualitySettings* q = Make();
    q->GetLevelsForWriting()[1].lodBias = 0.0f;
    q->GetLevelsForWriting()[1].shadowDistance = -3.0f;
    q->SetCurrentIndexNoApply(40);
    q->CheckConsistency();
    EXPECT_FLOAT_EQ(q->GetLevels()[1].lodBias, 0.01f);
    EXPECT_EQ(q->GetLevels()[1].shadowDistance, 0.0f);
    EXPECT_EQ(q->GetCurrentIndex(), 5);

    // With no levels at all, the repair adds a single one with the values of "High" and selects
    // index 0, so GetCurrent has something to return.
    QualitySettings* empty = Make(false);
    empty->CheckConsistency();
    ASSERT_EQ(empty->GetLevels().size(), 1u);
    EXPECT_STREQ(empty->GetCurrent().name.c_str(), "High");
    EXPECT_EQ(empty->GetCurrent().particleRaycastBudget, 256);
    EXPECT_EQ(empty->GetCurrentIndex(), 0);
}

TEST_F(QualitySettingsTest, PreferenceChoosesTheLevelWithinRange)
{
    struct Case
    {
        bool stored;
        int32_t value;
        int32_t expected;
    };
    const Case cases[] = {{true, -3, 0}, {true, 99, 5}, {true, 2, 2}, {false, 0, 4}};
    for (const Case& c : cases)
    {
        // The store keeps its values between cases. Without the delete in the other branch, the
        // last case would still find the 2 stored by the case before it and not fall back to level
        // 4.
        if (c.stored)
            GetPlayerPrefsStore().SetInt(kQualityPreferenceKey, c.value);
        else
            GetPlayerPrefsStore().DeleteKey(kQualityPreferenceKey);
        QualitySettings* q = Make();
        // This is the level that has to survive when no preference is stored. The stored cases
        // expect 0, 5 and 2, so none of them can pass by leaving it alone.
        q->SetCurrentIndexNoApply(4);
        q->AwakeFromLoad(kDidLoadThreaded);
        EXPECT_EQ(q->GetCurrentIndex(), c.expected) << c.value;
    }
}

TEST_F(QualitySettingsTest, ApplyPushesTextureLODAndStreamingValues)
{
    FakeLOD lod;
    FakeStreaming streaming;
    SetQualityLODTarget(&lod);
    SetQualityStreamingTarget(&streaming);
    SetQualityMasterTextureLimitFunction(&RecordLimit);
    s_LimitCalls = 0;

    QualitySettings* q = Make();
    q->SetCurrentIndexNoApply(0);
    QualitySetting& level = q->GetLevelsForWriting()[0];
    level.maximumLODLevel = 1;
    level.streamingMipmapsActive = true;
    level.anisotropicTextures = 2;
    // The larger of this and the level's own maximum wins: first 3 over 1, and further down 5 over
    // 3.
    q->SetStrippedMaximumLODLevel(3);
    // With the target already at 512, applying has to skip the setter, which the count of 0 below
    // confirms.
    streaming.renderers = 512; // already the level's value
    q->ApplySettings();
    EXPECT_EQ(GetAnisotropicMode(), 2);
    EXPECT_EQ(s_LastLimit, 1);
    EXPECT_FLOAT_EQ(lod.bias, 0.3f);
    EXPECT_EQ(lod.maximum, 3);
    EXPECT_TRUE(streaming.active);
    EXPECT_EQ(streaming.budget, 512.0f);
    EXPECT_EQ(streaming.renderersSets, 0);

    // The reference still points into the object's level list, since nothing has added or removed
    // levels in between.
    level.streamingMipmapsRenderersPerFrame = 64;
    level.maximumLODLevel = 5;
    q->ApplySettings();
    EXPECT_EQ(streaming.renderers, 64);
    EXPECT_EQ(streaming.renderersSets, 1);
    EXPECT_EQ(lod.maximum, 5);
    // The anisotropic mode is global and was really changed by applying the level, not caught by a
    // fake, so it is put back for later tests.
    SetAnisotropicMode(kAnisoEnabled, false);
}

TEST_F(QualitySettingsTest, StreamingAndUploadReadTheLevelInForce)
{
    QualitySettings* q = Make();
    // Reset selects level 5, so the values are changed there; in another level they would not be
    // the ones in force.
    q->GetLevelsForWriting()[5].streamingMipmapsMemoryBudget = 64.0f;
    q->GetLevelsForWriting()[5].streamingMipmapsMaxLevelReduction = 4;
    q->GetLevelsForWriting()[5].asyncUploadTimeSlice = 5;
    // The value functions below take no object and go through the manager slot. The old manager is
    // kept and put back at the end, because TearDown destroys this one and the slot must not go on
    // pointing to it.
    Object* previous = ManagerInstanceAtOrNull(kQualitySettings);
    SetManagerInstance(kQualitySettings, q);
    q->AwakeFromLoad(kDidLoadThreaded);
    // These are EXPECT checks so that a failure still reaches the line that restores the manager.
    EXPECT_EQ(GetTextureStreamingQualityValues().memoryBudgetMB, 64.0f);
    EXPECT_EQ(GetTextureStreamingQualityValues().maxLevelReduction, 4);
    EXPECT_EQ(GetAsyncUploadQualityValues().timeSliceMs, 5);
    SetManagerInstance(kQualitySettings, previous);
}

TEST_F(QualitySettingsTest, ShadowDistanceSetterClampsNegatives)
{
    QualitySettings* q = Make();
    q->SetShadowDistance(-5.0f);
    EXPECT_EQ(q->GetCurrent().shadowDistance, 0.0f);
    q->SetShadowDistance(42.0f);
    EXPECT_EQ(q->GetCurrent().shadowDistance, 42.0f);
    // The setter writes to the current level, 5, and its neighbour keeps its default.
    EXPECT_EQ(q->GetLevels()[4].shadowDistance, 70.0f);
}

TEST_F(QualitySettingsTest, StoredFormRoundTripsThroughBothReaders)
{
    QualitySettings* source = Make();
    source->SetCurrentIndexNoApply(2);
    source->SetStrippedMaximumLODLevel(3);
    source->GetLevelsForWriting()[2].name = "Board";
    source->GetLevelsForWriting()[2].streamingMipmapsMemoryBudget = 96.0f;
    source->GetLevelsForWriting()[2].billboardsFaceCameraPosition = true;
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(*source);

    // Both copies are made without a reset, so default levels cannot hide a field that was never
    // read.
    QualitySettings* sequential = Make(false);
    texturetest::ReadStored(*sequential, bytes.data(), bytes.size());
    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, kPerformObjectCopy);
        source->BuildTypeTree(builder);
    }
    // This reader goes by the type tree that describes the bytes, while the sequential one takes
    // the fields in order with no description. The tree has to stay alive while the reader is in
    // use.
    QualitySettings* tolerant = Make(false);
    SafeBinaryRead reader;
    reader.Init(tree.Root(), bytes.data(), bytes.size(), kPerformObjectCopy);
    tolerant->ReadSafeBinary(reader);
    for (QualitySettings* read : {sequential, tolerant})
    {
        ASSERT_EQ(read->GetLevels().size(), 6u);
        EXPECT_EQ(read->GetCurrentIndex(), 2);
        EXPECT_EQ(read->GetStrippedMaximumLODLevel(), 3);
        EXPECT_STREQ(read->GetCurrent().name.c_str(), "Board");
        EXPECT_EQ(read->GetCurrent().streamingMipmapsMemoryBudget, 96.0f);
        EXPECT_TRUE(read->GetCurrent().billboardsFaceCameraPosition);
        EXPECT_EQ(read->GetLevels()[5].skinWeights, 255);
        EXPECT_FLOAT_EQ(read->GetLevels()[1].shadowCascade4Split.z, 0.46666667f);
    }
}

// The stored layouts of older versions: levels under six fixed names, the
// defaults chosen per platform, blend weights and a vertical-sync flag.
struct OldLevel
{
    // A name no current level has, so the tests can tell whether reading replaced it or kept it.
    core::string name{"anything"};
    int32_t blendWeights = 4;
    bool syncToVBL = true;
    int32_t shadowCascades = 2;
    static const char* GetTypeString() { return "QualitySetting"; }
    template<class T>
    void Transfer(T& transfer)
    {
        // Not every transfer type has DeclareVersion; for those without it the call is left out at
        // compile time.
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(1);
        transfer.Transfer(name, "name");
        transfer.Transfer(blendWeights, "blendWeights");
        transfer.Transfer(syncToVBL, "syncToVBL");
        // The flag takes one byte, so the stream is padded before the next four-byte value.
        // Without this the cascades would be read from the wrong place.
        transfer.Align();
        transfer.Transfer(shadowCascades, "shadowCascades");
    }
};

struct OldQualitySettings
{
    // A member and not a constant, so one struct can write both version 2 and version 3.
    int32_t version = 2;
    int32_t current = 0;
    int32_t standalone = 4;
    // Current, standalone and mobile hold 0, 4 and 1. As they all differ, the index read back
    // tells which of them was used.
    int32_t mobile = 1;
    OldLevel levels[6];
    template<class T>
    void Transfer(T& transfer)
    {
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(version);
        transfer.Transfer(current, "m_CurrentQuality");
        transfer.Transfer(standalone, "m_DefaultStandaloneQuality");
        transfer.Transfer(mobile, "m_DefaultMobileQuality");
        // These are field names in the stored layout, one per level, and the reader looks for
        // them. They are not the names the levels end up with.
        const char* names[] = {"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"};
        for (int i = 0; i < 6; ++i)
            transfer.Transfer(levels[i], names[i]);
    }
};

TEST_F(QualitySettingsTest, OldLayoutsReadIntoSixNamedLevels)
{
    for (int32_t version : {2, 3})
    {
        OldQualitySettings old;
        old.version = version;
        QualitySettings* q = Make(false);
        storedlayouttest::ReadOldLayout(old, "QualitySettings", *q);
        q->CheckConsistency();
        ASSERT_EQ(q->GetLevels().size(), 6u) << version;
        // The mobile default was chosen, not the stored current level 0 or the standalone 4.
        EXPECT_EQ(q->GetCurrentIndex(), 1);
        EXPECT_STREQ(q->GetLevels()[0].name.c_str(), "Very Low");
        EXPECT_STREQ(q->GetLevels()[5].name.c_str(), "Ultra");
        for (const QualitySetting& level : q->GetLevels())
        {
            EXPECT_EQ(level.skinWeights, 4);
            EXPECT_EQ(level.vSyncCount, 1);
            EXPECT_EQ(level.shadowCascades, 2);
            // The old layout stores no such field, so the value has to follow from the version: 0
            // for version 2 and 1 for version 3.
            EXPECT_EQ(level.shadowProjection, version <= 2 ? 0 : 1);
        }
        // Fields the old levels lack keep the defaults.
        EXPECT_EQ(q->GetLevels()[5].particleRaycastBudget, 4096);
    }
}

// Version 4 kept the list of today beside the two default levels; version 5 only the list.
struct QualitySettingsWithDefaults
{
    int32_t version = 4;
    int32_t current = 0;
    int32_t standalone = 4;
    int32_t mobile = 1;
    dynamic_array<OldLevel> levels {kMemTempAlloc};
    template<class T>
    void Transfer(T& transfer)
    {
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(version);
        transfer.Transfer(current, "m_CurrentQuality");
        // The version sets the shape as well as the number declared: from 5 on, the two defaults
        // are not written at all.
        if (version <= 4)
        {
            transfer.Transfer(standalone, "m_DefaultStandaloneQuality");
            transfer.Transfer(mobile, "m_DefaultMobileQuality");
        }
        transfer.Transfer(levels, "m_QualitySettings");
        transfer.Align();
    }
};

TEST_F(QualitySettingsTest, VersionFourStartsAtTheMobileLevelAndNamesSixLevels)
{
    struct Case
    {
        const char* what;
        int32_t version;
        size_t levels;
        int32_t current;
        const char* firstName;
    };
    // Version 4 drops the stored current level for the mobile default, 1, and renames the levels
    // if there are exactly six as in the first row. With three, the stored names stay. Version 5
    // keeps both the index 3 and the names.
    const Case cases[] = {
        {"version 4, six levels", 4, 6, 1, "Very Low"},
        {"version 4, three levels keep their names", 4, 3, 1, "anything"},
        {"version 5 keeps its current level and names", 5, 6, 3, "anything"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        QualitySettingsWithDefaults old;
        old.version = c.version;
        // Differs from both defaults, 4 and 1, so keeping the stored index and replacing it give
        // different results.
        old.current = 3;
        // The new entries have to be constructed, not just given room, since each holds a string
        // that starts as "anything".
        old.levels.resize_initialized(c.levels);
        QualitySettings* q = Make(false);
        storedlayouttest::ReadOldLayout(old, "QualitySettings", *q);
        ASSERT_EQ(c.levels, q->GetLevels().size());
        EXPECT_EQ(c.current, q->GetCurrentIndex());
        EXPECT_STREQ(c.firstName, q->GetLevels()[0].name.c_str());
        if (c.levels == 6 && c.version == 4)
        {
            EXPECT_STREQ("Ultra", q->GetLevels()[5].name.c_str());
        }
    }
}

TEST_F(QualitySettingsTest, RandomDamageNeverCrashesAndLeavesAValidLevel)
{
    QualitySettings* source = Make();
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(*source);
    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, kPerformObjectCopy);
        source->BuildTypeTree(builder);
    }
    const std::vector<uint8_t> valid(bytes.begin(), bytes.end());
    for (uint32_t round = 0; round < 300; ++round)
    {
        // The seed depends on the round alone, so a single failing round can be repeated without
        // running those before it.
        const std::vector<uint8_t> damaged = storage_tests::Damage(valid, 131 + round);
        QualitySettings* q = Make(false);
        storedlayouttest::ReadStoredByRound(round, *q, damaged.data(), damaged.size(), tree);
        // Damaged bytes may give no levels or an index out of range. This call repairs both, and
        // the checks below describe the state after it.
        q->CheckConsistency();
        ASSERT_FALSE(q->GetLevels().empty());
        ASSERT_GE(q->GetCurrentIndex(), 0);
        // The cast comes after the check for a negative index, which would otherwise turn into a
        // huge number. GetCurrent is called last, once the index is known to be in range.
        ASSERT_LT(size_t(q->GetCurrentIndex()), q->GetLevels().size());
        EXPECT_GE(q->GetCurrent().vSyncCount, 0);
    }
}
}
