/*
 * Checks the table that gives each manager slot a type and a live instance, first on the managers
 * of the running engine and then on managers written to files and loaded back. The fixture of the
 * loading tests writes three linked files, and the tests pass them to LoadEarlyGlobalManagers,
 * LoadGlobalManagers or both. Each load answers with an error text that is empty on success, so
 * the tests compare texts as well as slots. Loading writes into the shared slot table, which is
 * why that fixture saves the slots before a test and puts them back afterwards.
 */
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/Tests/ObjectModelTestFixture.h"
#include "Runtime/Input/TimeManager.h"

namespace
{
class GameManagerTest : public ObjectModelTest {};

TEST_F(GameManagerTest, SlotTypesAreLookedUpByClassName)
{
    const ManagerTable& table = GetManagerTable();
    EXPECT_EQ(table.types[kTimeManager], TimeManager::GetTypeStatic());
    EXPECT_EQ(table.types[kTagManager], FindTypeRecordByName("TagManager"));
    EXPECT_EQ(table.types[kRenderSettings], FindTypeRecordByName("RenderSettings"));
    // These two slots are expected to have no type at all, so code that walks the table has to
    // allow for a null type.
    EXPECT_EQ(table.types[kVFXManager], nullptr);
    EXPECT_EQ(table.types[kNavMeshSettings], nullptr);
}

TEST_F(GameManagerTest, ManagerIsNamedAfterItsClassAndLeavesItsSlotWhenDestroyed)
{
    TimeManager& time = GetTimeManager();
    EXPECT_EQ(ManagerInstanceAt(kTimeManager), &time);
    EXPECT_TRUE(IsManagerLoaded(kTimeManager));
    EXPECT_STREQ(time.GetName(), "TimeManager");
    SetManagerInstance(kAudioManager, &time); // a manager in two slots leaves both

    // Destruction has to clear each slot that holds the pointer, not just the one of the manager's
    // own class. Otherwise kAudioManager would keep pointing at freed memory.
    DeleteObjectAndUnregister(&time);
    EXPECT_EQ(ManagerInstanceAt(kTimeManager), nullptr);
    EXPECT_EQ(ManagerInstanceAt(kAudioManager), nullptr);
    // Valid slots run from 0 to kManagerCount - 1. These two lie one step outside at either end
    // and must give null instead of reading beyond the table.
    EXPECT_EQ(ManagerInstanceAt(-1), nullptr);
    EXPECT_EQ(ManagerInstanceAt(kManagerCount), nullptr);
}

TEST_F(GameManagerTest, TimeManagerClocksAdvance)
{
    TimeManager& time = GetTimeManager();
    time.ResetTime();
    time.SetFixedDeltaTime(0.02f);
    // With a fixed step of 0.02 and the frame at 0.05, steps are taken at 0, 0.02 and 0.04. The
    // next would be at 0.06, past the frame, so the loop ends after three.
    time.NextFrame(0.05);
    EXPECT_EQ(time.GetFrameCount(), 1);
    // The first step after a reset runs at fixed time 0, then the fixed clock catches up.
    int steps = 0;
    while (time.TakeFixedStep())
    {
        ++steps;
        // During a fixed step the current time reads as the fixed time, so code called from the
        // step sees the step's clock and not the frame's.
        EXPECT_DOUBLE_EQ(time.GetCurTime(), time.GetFixedTime());
    }
    EXPECT_EQ(steps, 3);
    // Once TakeFixedStep has returned false the current time is the frame's again, 0.05, and not
    // the 0.04 of the last step.
    EXPECT_DOUBLE_EQ(time.GetCurTime(), 0.05);
}

TEST_F(GameManagerTest, LoadingFromMissingFilesReportsTheFirstSlot)
{
    Object* savedTime = ManagerInstanceAt(kTimeManager);
    const core::string early = LoadEarlyGlobalManagers("missing/globalgamemanagers");
    EXPECT_STREQ(early.c_str(), "Failed to load PlayerSettings (internal index #0).\r\nMost likely data file is corrupted, or built with mismatching\r\neditor and platform support versions.");
    // With a mask of 0 no manager is asked for, so the missing managers file raises no error here
    // and the first failure is the absent PreloadData.
    const core::string all = LoadGlobalManagers("missing/globalgamemanagers", "missing/globalgamemanagers.assets", 0);
    EXPECT_STREQ(all.c_str(), "PreloadData is missing. It should always be there.");
    EXPECT_EQ(ManagerInstanceAt(kTimeManager), savedTime); // mask 0 loads no slot
}
}

// --- loading the global managers from files

#include <filesystem>

#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Misc/TagManager.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Serialize/Tests/SerializedFileTestSupport.h"

// The early managers are the engine's own.
typedef GraphicsSettings TestGraphicsSettings;
typedef PlayerSettings TestPlayerSettings;
typedef InputManager TestInputManager;
typedef QualitySettings TestQualitySettings;
typedef RuntimeInitializeOnLoadManager TestRuntimeInitializeOnLoadManager;

namespace
{
class GlobalManagersFromFilesTest : public SerializedFileTestBase
{
protected:
    // One bit for each slot that WriteFiles fills, used as the mask of LoadGlobalManagers. It has
    // to stay in step with the managers written there.
    static const uint32_t kWrittenSlots = (1u << kPlayerSettings) | (1u << kInputManager) | (1u << kTagManager)
        | (1u << kGraphicsSettings) | (1u << kBuildSettings) | (1u << kQualitySettings)
        | (1u << kRuntimeInitializeOnLoadManager);

    BuildSettings* ReadableBuildSettings()
    {
        BuildSettings* build = Make<BuildSettings>();
        build->m_Version = "5.0.0a1"; // the oldest version the reader accepts
        return build;
    }

    // "globalgamemanagers" with the early managers and the tag manager (object = slot + 1);
    // "globalgamemanagers.assets" with a PreloadData (1) listing an asset of its own
    // file (2) and one of "sharedassets0.assets" (5). wrongSlot0 stores an input manager in slot 0,
    // wrongTagSlot one in the tag manager's slot.
    void WriteFiles(bool withPreloadData, bool wrongSlot0 = false, bool wrongTagSlot = false)
    {
        m_Managers = PathOf("globalgamemanagers");
        m_Preload = PathOf("globalgamemanagers.assets");
        m_Shared = PathOf("sharedassets0.assets");

        // This asset gets a file of its own, so the reference to it in the preload list crosses
        // from one file to another.
        LoadTestAsset* shared = Make<LoadTestAsset>("shared");
        shared->m_Value = 5;
        SerializedFileWriter sharedWriter(m_Shared.c_str());
        sharedWriter.AddObject(*shared, 5);
        ASSERT_TRUE(sharedWriter.WriteToFile(m_Shared.c_str()));

        SerializedFileWriter managers(m_Managers.c_str());
        // The cast gives both arms of the conditional the common type Object*, since the two
        // manager classes do not convert to each other.
        Object* early[] = {wrongSlot0 ? static_cast<Object*>(Make<TestInputManager>()) : Make<TestPlayerSettings>(), Make<TestInputManager>(),
            ReadableBuildSettings(), Make<TestGraphicsSettings>(), Make<TestQualitySettings>(),
            Make<TestRuntimeInitializeOnLoadManager>()};
        // Runs parallel to early: entry i is stored as object slots[i] + 1, so both arrays need
        // the same order and length, and the 6 in the loop is that length. The player settings in
        // slot 0 become object 1.
        const int slots[] = {kPlayerSettings, kInputManager, kBuildSettings, kGraphicsSettings, kQualitySettings,
            kRuntimeInitializeOnLoadManager};
        for (int i = 0; i < 6; ++i)
            managers.AddObject(*early[i], slots[i] + 1);
        TagManager* tags = Make<TagManager>();
        // The load test looks for this layer name later, as proof that the manager's contents came
        // from the file and not just an object of the right class.
        tags->RegisterDefaultLayer(9, "Water9");
        managers.AddObject(wrongTagSlot ? static_cast<Object&>(*Make<TestInputManager>()) : *tags, kTagManager + 1);
        ASSERT_TRUE(managers.WriteToFile(m_Managers.c_str()));

        LoadTestAsset* own = Make<LoadTestAsset>("own");
        own->m_Value = 2;
        SerializedFileWriter preloadWriter(m_Preload.c_str());
        // Without the flag object 1 still exists but is a LoadTestAsset, so finding something
        // under that id is not enough.
        if (withPreloadData)
        {
            PreloadData* preload = Make<PreloadData>();
            preload->m_Assets.push_back(PPtr<Object>(shared));
            preload->m_Assets.push_back(PPtr<Object>(own));
            preloadWriter.AddObject(*preload, 1);
        }
        else
            preloadWriter.AddObject(*Make<LoadTestAsset>("not preload data"), 1);
        preloadWriter.AddObject(*own, 2);
        ASSERT_TRUE(preloadWriter.WriteToFile(m_Preload.c_str()));
        // The sources are destroyed once the files are written, so what the tests find later under
        // these ids was read from the files.
        DestroyCreated();
    }

    void SetUp() override
    {
        SerializedFileTestBase::SetUp();
        // Keeps plain pointers without owning them. An empty slot is saved as null and put back as
        // null.
        for (int s = 0; s < kManagerCount; ++s)
            m_SavedSlots[s] = ManagerInstanceAt(s);
    }

    // The loaded managers are destroyed with the rest; the table gets back what it had.
    void TearDown() override
    {
        // Destroying the loaded managers empties the slots they sit in, and the saved pointers
        // then go into those slots.
        SerializedFileTestBase::TearDown();
        for (int s = 0; s < kManagerCount; ++s)
            SetManagerInstance(s, m_SavedSlots[s]);
    }

    Object* m_SavedSlots[kManagerCount] = {};
    std::string m_Managers, m_Preload, m_Shared;
};

TEST_F(GlobalManagersFromFilesTest, EarlyAndAllGlobalManagersLoadWithThePreloadedAssets)
{
    WriteFiles(true);
    Object* savedTags = ManagerInstanceAt(kTagManager);
    EXPECT_STREQ(LoadEarlyGlobalManagers(m_Managers.c_str()).c_str(), "");
    ASSERT_NE(ManagerInstanceAt(kPlayerSettings), nullptr);
    EXPECT_TRUE(ManagerInstanceAt(kPlayerSettings)->Is(GetManagerTable().types[kPlayerSettings]));
    EXPECT_STREQ(ManagerInstanceAt(kQualitySettings)->GetName(), "QualitySettings");
    EXPECT_EQ(ManagerInstanceAt(kTagManager), savedTags); // not an early slot

    // The second load reads the same managers file, now with a mask that includes the tag
    // manager's slot, and goes on to the preload file.
    EXPECT_STREQ(LoadGlobalManagers(m_Managers.c_str(), m_Preload.c_str(), kWrittenSlots).c_str(), "");
    TagManager* tags = static_cast<TagManager*>(ManagerInstanceAt(kTagManager));
    ASSERT_NE(tags, nullptr);
    EXPECT_TRUE(tags->IsPersistent());
    EXPECT_STREQ(tags->GetLayerName(9).c_str(), "Water9");

    // Both listed assets (one from another file) and the rest of the preload file are in.
    LoadTestAsset* shared = static_cast<LoadTestAsset*>(Object::IDToPointer(IDOf(m_Shared, 5)));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->m_Value, 5);
    EXPECT_EQ(shared->m_AwakeCount, 1);
    LoadTestAsset* own = static_cast<LoadTestAsset*>(Object::IDToPointer(IDOf(m_Preload, 2)));
    ASSERT_NE(own, nullptr);
    // This asset can be reached twice, through the preload list and as an ordinary object of the
    // preload file, yet it must be woken just once.
    EXPECT_EQ(own->m_AwakeCount, 1);
    // Nothing may still be waiting for integration when the load returns, or callers would go on
    // with assets that are only half loaded.
    EXPECT_EQ(GetPersistentManager().GetIntegrationCount(), 0u);
}

TEST_F(GlobalManagersFromFilesTest, MissingPreloadDataGivesItsText)
{
    WriteFiles(false);
    // An object of the wrong class in the place of the PreloadData gives the same text as a file
    // that does not exist.
    EXPECT_STREQ(LoadGlobalManagers(m_Managers.c_str(), m_Preload.c_str(), kWrittenSlots).c_str(),
        "PreloadData is missing. It should always be there.");
}

TEST_F(GlobalManagersFromFilesTest, FailedBatchGivesItsText)
{
    // A PreloadData already in memory whose file has gone: the batch cannot load.
    WriteFiles(true);
    ASSERT_TRUE(GetPersistentManager().LoadFileCompletely(m_Preload.c_str()));
    // The PreloadData object stays in memory when its file is closed, so the check for it passes.
    // The failure then comes from the later batch, which needs the file again, and that is why the
    // text differs from the one for missing preload data.
    GetPersistentManager().CloseFile(m_Preload.c_str());
    std::filesystem::remove(m_Preload);
    EXPECT_STREQ(LoadGlobalManagers(m_Managers.c_str(), m_Preload.c_str(), kWrittenSlots).c_str(),
        "PlayerInitEngineGraphics: Loading game manager assets failed");
}

TEST_F(GlobalManagersFromFilesTest, EarlyManagerOfTheWrongClassStopsStartUp)
{
    WriteFiles(true, true);
    const core::string error = LoadEarlyGlobalManagers(m_Managers.c_str());
    EXPECT_STREQ(error.c_str(), "Failed to load PlayerSettings (internal index #0).\r\nMost likely data file is corrupted, or built with mismatching\r\neditor and platform support versions.");
    // The input manager it found is not taken as the player settings.
    EXPECT_EQ(ManagerInstanceAt(kPlayerSettings), nullptr);
}

TEST_F(GlobalManagersFromFilesTest, LaterManagerOfTheWrongClassIsLeftOutOfItsSlot)
{
    WriteFiles(true, false, true);
    ASSERT_STREQ(LoadEarlyGlobalManagers(m_Managers.c_str()).c_str(), "");
    LogCapture log;
    // A wrong class is fatal in an early slot but only logged in a later one: the load still
    // succeeds with an empty text and leaves the slot null.
    EXPECT_STREQ(LoadGlobalManagers(m_Managers.c_str(), m_Preload.c_str(), kWrittenSlots).c_str(), "");
    EXPECT_EQ(ManagerInstanceAt(kTagManager), nullptr);
    // The index in the message is the slot, 2, and not the id in the file, which is 3.
    EXPECT_TRUE(log.Contains("internal index #2 is of class InputManager, not TagManager"));
    // The misplaced input manager must not upset the slot where an input manager does belong.
    ASSERT_NE(ManagerInstanceAt(kInputManager), nullptr);
    EXPECT_TRUE(ManagerInstanceAt(kInputManager)->Is(GetManagerTable().types[kInputManager]));
}
}
