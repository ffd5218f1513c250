// The 2D physics settings: defaults and reset, the clamps applied on load, the
// tolerant reader's renames and version rules, the tuning record pushed to the
// world step, gravity handed to the worlds, and the layer collision matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <box2d/box2d.h>

#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace
{
using LogCapture = TestLogCapture;

// A stored form written by hand: a subset of fields under chosen names, at a chosen version.
struct StoredSettings
{
    // Version 4 is what the settings class writes today. The other defaults lie inside the allowed
    // ranges, so a test sees only the effect of the field it changes.
    int32_t version = 4;
    // Decides whether the auto-sync field is stored at all, which is different from storing false.
    bool writeAutoSync = false;
    bool autoSync = false;
    // The name the offset is stored under, changeable so that a file with the field's former name
    // can be imitated.
    const char* offsetName = "m_DefaultContactOffset";
    float offset = 0.01f;
    int32_t velocityIterations = 8;
    int32_t positionIterations = 3;
    float timeToSleep = 0.5f;
    PhysicsJobOptions2D jobs;
    dynamic_array<uint32_t> matrix = dynamic_array<uint32_t>(kMemTempAlloc);

    // Runs once to build the type tree and once to write the bytes, so the described layout and
    // the data agree as long as no field changes between the two.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Only some transfer types have DeclareVersion. The check at compile time lets one
        // function serve them and the ones without it.
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(version);
        transfer.Transfer(velocityIterations, "m_VelocityIterations");
        transfer.Transfer(positionIterations, "m_PositionIterations");
        transfer.Transfer(timeToSleep, "m_TimeToSleep");
        transfer.Transfer(offset, offsetName);
        transfer.Transfer(jobs, "m_JobOptions");
        // When false, the field is missing from both the tree and the bytes, as in data from
        // before it existed.
        if (writeAutoSync)
            transfer.Transfer(autoSync, "m_AutoSyncTransforms");
        // The bool above takes a single byte, so the padding brings the matrix back to an aligned
        // position.
        transfer.Align();
        transfer.Transfer(matrix, "m_LayerCollisionMatrix");
    }
};

class Physics2DSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { gameobject_test::EnsureEngine(); }
    // Everything Make handed out is deleted here, so tests never delete settings themselves. These
    // objects are not put into the manager slot, so there is nothing to restore.
    void TearDown() override
    {
        for (Object* o : m_Created)
            DeleteObjectAndUnregister(o);
    }
    Physics2DSettings* Make()
    {
        Physics2DSettings* settings = Object::Produce<Physics2DSettings>();
        m_Created.push_back(settings);
        settings->Reset();
        return settings;
    }
    // Reads `stored` into a reset settings object through the tolerant reader, then awakes it.
    Physics2DSettings* Load(StoredSettings& stored, bool currentAutoSync = false)
    {
        TypeTree tree;
        {
            TypeTreeBuilder builder(tree, 0);
            builder.TransferRoot(stored, "Physics2DSettings");
        }
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        {
            SequentialBinaryWrite w(bytes, 0);
            stored.Transfer(w);
        }
        Physics2DSettings* settings = Make();
        // Set after the reset in Make and before the read, so it is the value that survives if the
        // stored form has no such field.
        settings->m_AutoSyncTransforms = currentAutoSync;
        SafeBinaryRead reader;
        // The reader matches fields by the names in the stored tree, which is why a subset, other
        // names and older versions can be loaded at all.
        reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
        settings->ReadSafeBinary(reader);
        // Called after the read, as on a real load: the values must be in place before they are
        // completed and passed on to the tuning record and the worlds.
        settings->AwakeFromLoad(kDefaultAwakeFromLoad);
        return settings;
    }
    std::vector<Object*> m_Created;
};

TEST_F(Physics2DSettingsTest, ResetGivesTheDefaultsAndPushesTheTuning)
{
    Physics2DSettings* s = Make();
    // Gravity and matrix are spoiled first, so that the checks below prove the second Reset and
    // not just the one in Make.
    s->m_Gravity = Vector2f(1, 1);
    s->m_LayerCollisionMatrix.clear();
    s->Reset();
    EXPECT_EQ(s->GetGravity().x, 0.0f);
    EXPECT_FLOAT_EQ(s->GetGravity().y, -9.81f);
    EXPECT_EQ(s->GetVelocityIterations(), 8);
    EXPECT_EQ(s->GetPositionIterations(), 3);
    EXPECT_TRUE(s->GetQueriesHitTriggers() && s->GetQueriesStartInColliders() && s->GetCallbacksOnDisable());
    EXPECT_TRUE(s->GetAutoSimulation());
    EXPECT_FALSE(s->GetReuseCollisionCallbacks() || s->GetAutoSyncTransforms());
    ASSERT_EQ(s->m_LayerCollisionMatrix.size(), 32u);
    // One 32-bit mask per layer with every bit set: by default each layer collides with all 32.
    for (uint32_t mask : s->m_LayerCollisionMatrix)
        EXPECT_EQ(mask, 0xFFFFFFFFu);
    EXPECT_EQ(s->GetJobOptions().m_NewContactsPerJob, 30);
    // The record holds converted values for the step: 0.13962634 is 8 degrees in radians, and the
    // translation limit of 100 is stored as its square, 10000.
    EXPECT_NEAR(GetPhysicsTuning2D().maxAngularCorrection, 0.13962634f, 1e-7f);
    EXPECT_FLOAT_EQ(GetPhysicsTuning2D().maxTranslationSquared, 10000.0f);
}

TEST_F(Physics2DSettingsTest, LoadingClampsOutOfRangeValues)
{
    struct Case
    {
        int32_t velocityIterations, positionIterations;
        float offset, timeToSleep;
        int32_t jobCount;
        int32_t wantVelocity, wantPosition;
        float wantOffset, wantSleep;
        int32_t wantJobCount;
    };
    // The first row goes below the iteration and job minimum of 1 and above both float maxima. The
    // second tries the lower float ends and the job maximum. The third gives NAN, which compares
    // false with everything and yet has to end at the lower bound. The last is in range and must
    // come through unchanged.
    const Case cases[] = {
        {0, -5, 5.0f, 2e6f, 0, 1, 1, 1.0f, 1000000.0f, 1},
        {12, 4, 0.0f, 0.0f, 2000000, 12, 4, 0.0001f, 0.0001f, 1000000},
        {1, 1, NAN, -3.0f, -7, 1, 1, 0.0001f, 0.0001f, 1},
        {8, 3, 0.02f, 0.5f, 30, 8, 3, 0.02f, 0.5f, 30},
    };
    for (const Case& c : cases)
    {
        StoredSettings stored;
        stored.velocityIterations = c.velocityIterations;
        stored.positionIterations = c.positionIterations;
        stored.offset = c.offset;
        stored.timeToSleep = c.timeToSleep;
        // One input serves both job counts, as the two share the limits 1 to 1000000.
        stored.jobs.m_CollideContactsPerJob = c.jobCount;
        stored.jobs.m_IslandSolverContactsPerJob = c.jobCount;
        Physics2DSettings* s = Load(stored);
        EXPECT_EQ(s->m_VelocityIterations, c.wantVelocity);
        EXPECT_EQ(s->m_PositionIterations, c.wantPosition);
        EXPECT_FLOAT_EQ(s->m_DefaultContactOffset, c.wantOffset);
        EXPECT_FLOAT_EQ(s->m_TimeToSleep, c.wantSleep);
        EXPECT_EQ(s->m_JobOptions.m_CollideContactsPerJob, c.wantJobCount);
        EXPECT_EQ(s->m_JobOptions.m_IslandSolverContactsPerJob, c.wantJobCount);
        // The tuning record follows the clamped values.
        EXPECT_FLOAT_EQ(GetPhysicsTuning2D().contactOffset, c.wantOffset);
        EXPECT_EQ(GetPhysicsTuning2D().jobOptions.m_CollideContactsPerJob, c.wantJobCount);
    }
}

TEST_F(Physics2DSettingsTest, OldNamesAndVersionsLoadAsTheCurrentFields)
{
    struct Case
    {
        int32_t version;
        bool writeAutoSync, stored, current;
        bool want;
    };
    // The current value differs from the wanted one wherever it should lose. In the first row,
    // false becomes true through the version alone; in the fourth, a stored false beats both a
    // current true and the old version's default.
    const Case cases[] = {
        {3, false, false, false, true},  // written before the field existed: sync on
        {4, false, false, false, false}, // current version without it: keeps the current value
        {4, false, false, true, true},
        {3, true, false, true, false},   // stored value wins
        {4, true, true, false, true},
    };
    for (const Case& c : cases)
    {
        StoredSettings stored;
        stored.version = c.version;
        stored.writeAutoSync = c.writeAutoSync;
        stored.autoSync = c.stored;
        Physics2DSettings* s = Load(stored, c.current);
        EXPECT_EQ(s->GetAutoSyncTransforms(), c.want) << "version " << c.version;
    }

    StoredSettings renamed;
    // The tree now holds only the former name, so 0.02 can reach m_DefaultContactOffset only
    // through the reader's rename. The default of 0.01 would show if the field were skipped.
    renamed.offsetName = "m_MinPenetrationForPenalty";
    renamed.offset = 0.02f;
    EXPECT_FLOAT_EQ(Load(renamed)->m_DefaultContactOffset, 0.02f);
    renamed.offset = 7.0f; // clamped like any other value
    EXPECT_FLOAT_EQ(Load(renamed)->m_DefaultContactOffset, 1.0f);
}

TEST_F(Physics2DSettingsTest, StoredFormRoundTripsInItsFieldOrder)
{
    Physics2DSettings* s = Make();
    // Each value set here differs from its default, so one lost on the way would show up in the
    // copy as the default.
    s->m_Gravity = Vector2f(0.5f, -20.0f);
    s->m_DefaultContactOffset = 0.03f;
    s->m_AutoSyncTransforms = true;
    s->m_JobOptions.useMultithreading = true;
    s->m_JobOptions.m_IslandSolverBodiesPerJob = 77;
    s->SetLayerCollisionMask(5, 0x0F0F0F0Fu);
    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, 0);
        s->BuildTypeTree(builder);
    }
    EXPECT_EQ(tree.Root().GetNode().m_Version, 4);
    // Stored order of the class's own fields. Adding, moving or removing a field in the settings
    // means changing this list as well.
    const char* expected[] = {"m_Gravity", "m_DefaultMaterial", "m_VelocityIterations", "m_PositionIterations",
        "m_VelocityThreshold", "m_MaxLinearCorrection", "m_MaxAngularCorrection", "m_MaxTranslationSpeed",
        "m_MaxRotationSpeed", "m_BaumgarteScale", "m_BaumgarteTimeOfImpactScale", "m_TimeToSleep",
        "m_LinearSleepTolerance", "m_AngularSleepTolerance", "m_DefaultContactOffset", "m_JobOptions",
        "m_AutoSimulation", "m_QueriesHitTriggers", "m_QueriesStartInColliders", "m_CallbacksOnDisable",
        "m_ReuseCollisionCallbacks", "m_AutoSyncTransforms", "m_LayerCollisionMatrix"};
    TypeTreeCursor c = tree.Root().FirstChild();
    // Fields stored ahead of m_Gravity are passed over. From there on the siblings are taken one
    // by one, so a field slipped in between two expected names fails too.
    while (c && std::strcmp(c.GetName(), "m_Gravity") != 0)
        c = c.NextSibling();
    for (const char* name : expected)
    {
        // Stops the test when the tree runs out of fields early, before the null cursor is asked
        // for a name.
        ASSERT_FALSE(c.IsNull()) << name;
        EXPECT_STREQ(c.GetName(), name);
        if (std::strcmp(name, "m_DefaultMaterial") == 0)
        {
            EXPECT_STREQ(c.GetTypeName(), "PPtr<PhysicsMaterial2D>");
        }
        if (std::strcmp(name, "m_JobOptions") == 0)
        {
            EXPECT_EQ(c.GetNode().m_Version, 2);
        }
        c = c.NextSibling();
    }

    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        SequentialBinaryWrite w(bytes, 0);
        s->WriteBinary(w);
    }
    // A fresh object at its defaults, read with the tree built from the first one, which describes
    // exactly the layout WriteBinary produced.
    Physics2DSettings* copy = Make();
    SafeBinaryRead reader;
    reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
    copy->ReadSafeBinary(reader);
    EXPECT_EQ(copy->m_Gravity.y, -20.0f);
    EXPECT_FLOAT_EQ(copy->m_DefaultContactOffset, 0.03f);
    EXPECT_TRUE(copy->m_AutoSyncTransforms);
    EXPECT_TRUE(copy->m_JobOptions.useMultithreading);
    EXPECT_EQ(copy->m_JobOptions.m_IslandSolverBodiesPerJob, 77);
    EXPECT_EQ(copy->GetLayerCollisionMask(5), 0x0F0F0F0Fu);
}

TEST_F(Physics2DSettingsTest, LayerMatrixIsReadByTheFirstLayerOnly)
{
    Physics2DSettings* s = Make();
    EXPECT_FALSE(s->GetIgnoreLayerCollision(3, 17));
    // Clears bit 17 in the row of layer 3, giving 0xFFFDFFFF. Row 17 is left alone, so asking with
    // the layers swapped still answers that they collide.
    s->SetLayerCollisionMask(3, 0xFFFFFFFFu & ~(1u << 17));
    EXPECT_TRUE(s->GetIgnoreLayerCollision(3, 17));
    EXPECT_FALSE(s->GetIgnoreLayerCollision(17, 3));

    struct Case { int a, b; };
    // Each argument is tried both below 0 and at 32, the first value past the end, while the other
    // stays valid.
    const Case bad[] = {{32, 0}, {0, -1}, {-1, 5}, {4, 32}};
    for (const Case& c : bad)
    {
        // A new capture per pair, so the count of exactly one message belongs to that pair. The
        // answer for a bad layer is false, meaning not ignored.
        LogCapture log;
        EXPECT_FALSE(s->GetIgnoreLayerCollision(c.a, c.b));
        ASSERT_EQ(log.messages.size(), 1u);
        EXPECT_EQ(log.messages[0], "Failed GetIgnoreLayerCollision : layer numbers must be between 0 and 31");
    }
}

TEST_F(Physics2DSettingsTest, ShortStoredMatrixReadsAsAllOnesPastItsEnd)
{
    StoredSettings stored;
    stored.matrix.push_back(0x1u); // layer 0 collides with layer 0 only
    stored.matrix.push_back(0x0u);
    Physics2DSettings* s = Load(stored);
    // Only two rows were stored; loading brings the matrix up to the full 32.
    ASSERT_EQ(s->m_LayerCollisionMatrix.size(), 32u);
    // Row 0 is 0x1, so its bit 1 is clear and the pair is ignored. Row 1 is 0, so layer 1 ignores
    // even itself: the stored rows are kept as they are.
    EXPECT_TRUE(s->GetIgnoreLayerCollision(0, 1));
    EXPECT_TRUE(s->GetIgnoreLayerCollision(1, 1));
    // The rows that were not stored collide with everything, here tested at the highest bit, 31.
    for (int layer = 2; layer < 32; ++layer)
        EXPECT_FALSE(s->GetIgnoreLayerCollision(layer, 31)) << layer;

    // Even before a load completes it, a short matrix never reads past its storage.
    Physics2DSettings* raw = Make();
    // Leaves row 0 alone, with no load to fill up the rest. Layer 20 then has no row, and the
    // query must answer as if it were all ones.
    raw->m_LayerCollisionMatrix.resize_uninitialized(1);
    EXPECT_FALSE(raw->GetIgnoreLayerCollision(20, 4));
}

TEST_F(Physics2DSettingsTest, LoadingHandsTheGravityToTheWorldsAndResetDoesNot)
{
    // The world of the default scene belongs to the shared manager, not to `s`, so it keeps its
    // gravity from one call to the next and shows which of them touched it.
    b2World* world = GetPhysicsManager2D()->GetPhysicsScene(GetPhysicsManager2D()->GetDefaultPhysicsScene())->GetWorld();
    Physics2DSettings* s = Make();
    s->m_Gravity = Vector2f(1.5f, -3.0f);
    s->AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_FLOAT_EQ(world->GetGravity().x, 1.5f);
    EXPECT_FLOAT_EQ(world->GetGravity().y, -3.0f);
    s->Reset();
    // The settings object is back at -9.81 by now, but the world still has -3 from the earlier
    // awake.
    EXPECT_FLOAT_EQ(world->GetGravity().y, -3.0f);
    s->AwakeFromLoad(kDefaultAwakeFromLoad);
    // Awaking hands over the reset gravity, which also leaves the shared world with the default
    // for whatever test runs next.
    EXPECT_FLOAT_EQ(world->GetGravity().y, -9.81f);
}
} // namespace
