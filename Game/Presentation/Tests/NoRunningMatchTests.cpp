// The match screens loaded with no running match (a scene opened on its own):
// each logs one error and stays empty, and a read of the match raises the
// script null-reference error instead of crashing the player.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Game/EngineServices.h"
#include "Game/GameMode.h"
#include "Game/Presentation/Match/PlaySceneController.h"
#include "Game/Presentation/Table/TableController.h"
#include "Game/Presentation/Table/TableSupport.h"
#include "Game/Presentation/Tests/PresentationTestStart.h"
#include "Packages/Tween/LeanTween.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace
{
namespace S = SedgeEngine;

// Each test starts from an engine with no tweens and a reset match session, and puts one screen
// component on a bare host object. Errors the screen logs land in m_Services, where the test
// counts them.
class NoRunningMatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartPresentationTests());
        LeanTween::reset();
        // Without this reset, a match left by an earlier test in the same process would let the
        // screens start normally.
        Game::MatchSession::Reset();
        Game::SetEngineServices(&m_Services);
        const char* components[] = {"Transform"};
        m_Host = &CreateGameObject("Screen", components, 1);
    }
    void TearDown() override
    {
        DestroyObjectHighLevel(m_Host);
        LeanTween::reset();
        // The engine holds a pointer to m_Services, which dies with the fixture, so the pointer is
        // cleared here, after the host and its component are gone.
        Game::SetEngineServices(nullptr);
    }
    S::GameObject* Host() { return static_cast<S::GameObject*>(ManagedWrapperForObject(m_Host)); }

    Game::HeadlessServices m_Services;
    GameObject* m_Host = nullptr;
};

TEST_F(NoRunningMatch, TheTutorialTableLogsOneErrorAndItsMatchReadsRaise)
{
    auto* table = S::Typed::AddComponent<TableController>(Host());
    ASSERT_NE(table, nullptr);
    table->Start();
    // An assert, not an expect: the next line reads errors[0], which does not exist when nothing
    // was logged.
    ASSERT_EQ(m_Services.errors.size(), 1u);
    EXPECT_NE(m_Services.errors[0].find("no running match"), std::string::npos) << m_Services.errors[0];
    // The read runs inside the lambda so that Raises can catch the exception and report it as a
    // result.
    EXPECT_TRUE(Raises<System::NullReferenceException>([] { TableSupport::Running(); }));
}

TEST_F(NoRunningMatch, ThePlaySceneLogsOneErrorAndItsMatchReadsRaise)
{
    auto* play = S::Typed::AddComponent<PlaySceneController>(Host());
    ASSERT_NE(play, nullptr);
    play->Start();
    ASSERT_EQ(m_Services.errors.size(), 1u);
    EXPECT_NE(m_Services.errors[0].find("no running match"), std::string::npos) << m_Services.errors[0];
    EXPECT_TRUE(Raises<System::NullReferenceException>([] { PlaySceneController::ModeCode(); }));
}
}
