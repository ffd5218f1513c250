// Scene management through the script API over the engine's scene manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/SceneManagement.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace
{
using namespace SedgeEngine::SceneManagement;
using SedgeEngine::SceneManagement::LoadSceneMode;

std::vector<std::string> s_Events;

class SceneManagementScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
    void SetUp() override { s_Events.clear(); }
    void TearDown() override
    {
        SceneManager::sceneLoaded = nullptr;
        SceneManager::activeSceneChanged = nullptr;
    }
};

TEST_F(SceneManagementScriptTest, ScenesByIndexAndHandle)
{
    SedgeScene* menu = GetSceneManager().CreateScene("ScriptMenu");
    const int32_t count = SceneManager::get_sceneCount();
    const Scene last = SceneManager::GetSceneAt(count - 1);
    EXPECT_EQ(last.m_Handle, menu->GetHandle());
    EXPECT_EQ(sr::ToUtf8(last.get_name()), "ScriptMenu");
    EXPECT_EQ(last.get_buildIndex(), -1);
    EXPECT_EQ(Scene{0}.get_name(), nullptr);
    EXPECT_TRUE(last.Equals(sr::Box(Scene{menu->GetHandle()})));
    EXPECT_FALSE(last.Equals(sr::Box(menu->GetHandle())));
    try
    {
        SceneManager::GetSceneAt(count);
        ADD_FAILURE() << "no exception";
    }
    catch (const sr::ScriptException& e)
    {
        EXPECT_TRUE(e.Is<System::IndexOutOfRangeException>());
        EXPECT_EQ(sr::ExceptionMessage(e.Object()), "Scene index \"" + std::to_string(count) + "\" is out of range.");
    }
    EXPECT_TRUE(Raises<System::IndexOutOfRangeException>([] { SceneManager::GetSceneAt(-1); }));

    EXPECT_TRUE(Raises<System::ArgumentException>([] { SceneManager::UnloadSceneAsync(sr::Str("NotLoaded")); }));
    EXPECT_TRUE(Raises<System::ArgumentException>([] { SceneManager::UnloadSceneAsync(sr::Str("")); }));
    EXPECT_EQ(SceneManager::get_sceneCount(), count);
}

TEST_F(SceneManagementScriptTest, UnloadingRunsOnTheLoadingQueueAndSparesTheLastScene)
{
    RuntimeSceneManager& scenes = GetSceneManager();
    SedgeScene* keep = scenes.CreateScene("Assets/Keep.sedge");
    scenes.CreateScene("Assets/Levels/Gone.sedge");
    const int32_t count = SceneManager::get_sceneCount();
    // A path names the scene too, with or without the folder and suffix the build adds.
    SedgeEngine::AsyncOperation* unload = SceneManager::UnloadSceneAsync(sr::Str("Levels/Gone"));
    ASSERT_NE(unload, nullptr);
    GetPreloadManager().CompleteAllOperations();
    EXPECT_TRUE(unload->get_isDone());
    EXPECT_EQ(SceneManager::get_sceneCount(), count - 1);
    unload->Finalize(); // what the collector does: the handle gives back its hold

    // Every other scene gone, the last one stays and the script gets no operation.
    while (scenes.GetSceneCount() > 1)
    {
        SedgeScene* other = scenes.GetSceneAt(0) != keep ? scenes.GetSceneAt(0) : scenes.GetSceneAt(1);
        scenes.UnloadSceneImmediate(*other, kUnloadSceneNone);
    }
    LogEntryCapture log;
    EXPECT_EQ(SceneManager::UnloadSceneAsync(sr::Str("keep")), nullptr);
    EXPECT_TRUE(log.Has("Unloading the last loaded scene Assets/Keep.sedge"));
    EXPECT_EQ(SceneManager::get_sceneCount(), 1);
}

TEST_F(SceneManagementScriptTest, ARefusedLoadAnswersAnInvalidScene)
{
    GetSceneManager().CreateScene("AlreadyOpen");
    LogEntryCapture log;
    const Scene loaded = SceneManager::LoadScene(sr::Str("NotInTheBuild"));
    EXPECT_FALSE(loaded.IsValid());
    EXPECT_TRUE(log.Has("Scene 'NotInTheBuild' couldn't be loaded because it has not been added to the build settings"));
    EXPECT_EQ(SceneManager::LoadSceneAsync(7, LoadSceneMode::Additive), nullptr);
    EXPECT_TRUE(log.Has("Scene with build index: 7 couldn't be loaded"));
    EXPECT_FALSE(SceneManager::LoadScene(-1).IsValid());
    EXPECT_TRUE(log.Has("Cannot load scene: Invalid scene name (empty string) and invalid build index -1"));
}

TEST_F(SceneManagementScriptTest, EventsRaisedByTheEngineReachEverySubscription)
{
    auto* onLoaded = SedgeEngine::Events::EventAction<Scene, LoadSceneMode>::FromLambda([](Scene s, LoadSceneMode mode) {
        s_Events.push_back("loaded " + std::to_string(s.m_Handle) + " " + std::to_string(int(mode)));
    });
    SceneManager::add_sceneLoaded(onLoaded);
    SceneManager::add_sceneLoaded(onLoaded);
    SceneManager::add_activeSceneChanged(SedgeEngine::Events::EventAction<Scene, Scene>::FromLambda([](Scene previous, Scene next) {
        s_Events.push_back("active " + std::to_string(previous.m_Handle) + "->" + std::to_string(next.m_Handle));
    }));
    auto raise = [](const char* method, std::initializer_list<int32_t> values) {
        ScriptingInvocation invocation("SedgeEngine.CoreModule.dll", "SedgeEngine.SceneManagement", "SceneManager", method);
        int32_t storage[2];
        int i = 0;
        for (int32_t v : values)
        {
            storage[i] = v;
            invocation.AddStructPointer(&storage[i++]);
        }
        System::Exception* exception = nullptr;
        invocation.Invoke(&exception);
        EXPECT_EQ(exception, nullptr);
    };
    raise("Internal_ActiveSceneChanged", {0, 5});
    raise("Internal_SceneLoaded", {5, 0});
    SceneManager::remove_sceneLoaded(onLoaded);
    raise("Internal_SceneLoaded", {6, 1});
    EXPECT_EQ(s_Events, (std::vector<std::string>{"active 0->5", "loaded 5 0", "loaded 5 0", "loaded 6 1"}));
    raise("Internal_SceneUnloaded", {6}); // no subscribers: nothing
}
}
