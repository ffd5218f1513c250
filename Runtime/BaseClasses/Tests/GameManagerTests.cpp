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

    DeleteObjectAndUnregister(&time);
    EXPECT_EQ(ManagerInstanceAt(kTimeManager), nullptr);
    EXPECT_EQ(ManagerInstanceAt(kAudioManager), nullptr);
    EXPECT_EQ(ManagerInstanceAt(-1), nullptr);
    EXPECT_EQ(ManagerInstanceAt(kManagerCount), nullptr);
}

TEST_F(GameManagerTest, TimeManagerClocksAdvance)
{
    TimeManager& time = GetTimeManager();
    time.ResetTime();
    time.SetFixedDeltaTime(0.02f);
    time.NextFrame(0.05);
    EXPECT_EQ(time.GetFrameCount(), 1);
    int steps = 0;
    while (time.StepFixedTime())
    {
        ++steps;
        EXPECT_DOUBLE_EQ(time.GetCurTime(), time.GetFixedTime());
    }
    EXPECT_EQ(steps, 2);
    time.EndFixedSteps();
    EXPECT_DOUBLE_EQ(time.GetCurTime(), 0.05);
}

TEST_F(GameManagerTest, LoadingFromMissingFilesReportsTheFirstSlot)
{
    Object* savedTime = ManagerInstanceAt(kTimeManager);
    const core::string early = LoadEarlyGlobalManagers("missing/globalgamemanagers");
    EXPECT_STREQ(early.c_str(), "Failed to load PlayerSettings (internal index #0).\r\nMost likely data file is corrupted, or built with mismatching\r\neditor and platform support versions.");
    const core::string all = LoadGlobalManagers("missing/globalgamemanagers", "missing/globalgamemanagers.assets", 0);
    EXPECT_STREQ(all.c_str(), "PreloadData is missing. It should always be there.");
    EXPECT_EQ(ManagerInstanceAt(kTimeManager), savedTime); // mask 0 loads no slot
}
}
