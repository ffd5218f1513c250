// Scene management through the script API over the engine's scene manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <chrono>
#include <cstring>
#include <thread>

#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/AnimationCurve.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/SceneManagement.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace
{
using namespace SedgeEngine::SceneManagement;
using SedgeEngine::SceneManagement::LoadSceneMode;

// Log shared by the event callbacks of these tests. Entries stand in the order the events fired,
// and tests compare the whole list, so an extra, missing or misplaced event fails them. It
// outlives a test, hence the clearing in SetUp.
std::vector<std::string> s_Events;

// A curve that counts its finalizer runs (which give back its engine curve).
struct CountedCurve : SedgeEngine::AnimationCurve
{
    // The base finalizer still has to run after the count, since it is what gives the engine curve
    // back.
    void Finalize() override
    {
        ++s_Finalized;
        SedgeEngine::AnimationCurve::Finalize();
    }
    // Never reset, so a test takes the value beforehand and checks the difference.
    static inline int s_Finalized = 0;
};

// Scenes made by a test of this fixture are not destroyed afterwards. Tests therefore take the
// scene count at their start and check against it, or clear other scenes away themselves, instead
// of expecting fixed numbers.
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
        // The events are static and outlive the test. A subscriber left here would go on writing
        // to s_Events during the next one.
        SceneManager::sceneLoaded = nullptr;
        SceneManager::activeSceneChanged = nullptr;
    }
};

TEST_F(SceneManagementScriptTest, ScenesByIndexAndHandle)
{
    // A new scene is added at the end of the list, which is why it is looked up at count - 1
    // below.
    SedgeScene* menu = GetSceneManager().CreateScene("ScriptMenu");
    const int32_t count = SceneManager::get_sceneCount();
    const Scene last = SceneManager::GetSceneAt(count - 1);
    EXPECT_EQ(last.m_Handle, menu->GetHandle());
    EXPECT_EQ(sr::ToUtf8(last.get_name()), "ScriptMenu");
    // The scene was created at run time and is not in the build's scene list, so its build index
    // is -1.
    EXPECT_EQ(last.get_buildIndex(), -1);
    // Handle 0 belongs to no scene; the name is then null, not an empty string and not an
    // exception.
    EXPECT_EQ(Scene{0}.get_name(), nullptr);
    EXPECT_TRUE(last.Equals(sr::Box(Scene{menu->GetHandle()})));
    // Equality needs a boxed Scene. A boxed integer with the very same handle number is not equal.
    EXPECT_FALSE(last.Equals(sr::Box(menu->GetHandle())));
    try
    {
        // The index one past the end is the first bad one. It is caught by hand here because the
        // message is checked as well as the type.
        SceneManager::GetSceneAt(count);
        ADD_FAILURE() << "no exception";
    }
    catch (const sr::ScriptException& e)
    {
        EXPECT_TRUE(e.Is<System::IndexOutOfRangeException>());
        EXPECT_EQ(sr::ExceptionMessage(e.Object()), "Scene index \"" + std::to_string(count) + "\" is out of range.");
    }
    EXPECT_TRUE(Raises<System::IndexOutOfRangeException>([] { SceneManager::GetSceneAt(-1); }));

    // Unlike a refused load, which logs, unloading a name that matches no loaded scene raises. An
    // empty name is treated the same way, and no scene is lost in either case.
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
    // The call above just queues the unload. Draining the queue carries it out, so the operation
    // is done and the count is lower straight afterwards.
    GetPreloadManager().CompleteAllOperations();
    EXPECT_TRUE(unload->get_isDone());
    EXPECT_EQ(SceneManager::get_sceneCount(), count - 1);
    unload->Finalize(); // what the collector does: the handle gives back its hold
    // The finalizer has already been run by hand, so the collector must not run it a second time.
    sr::SuppressFinalize(unload);

    // Every other scene gone, the last one stays and the script gets no operation.
    while (scenes.GetSceneCount() > 1)
    {
        // Takes scene 0 unless that is the one to keep, else scene 1. The loop condition
        // guarantees at least two scenes, so index 1 exists.
        SedgeScene* other = scenes.GetSceneAt(0) != keep ? scenes.GetSceneAt(0) : scenes.GetSceneAt(1);
        scenes.UnloadSceneImmediate(*other, kUnloadSceneNone);
    }
    LogEntryCapture log;
    // The lower-case name still finds Assets/Keep.sedge, as the logged path shows. The refusal is
    // a null operation and a log entry, not an exception.
    EXPECT_EQ(SceneManager::UnloadSceneAsync(sr::Str("keep")), nullptr);
    EXPECT_TRUE(log.Has("Unloading the last loaded scene Assets/Keep.sedge"));
    EXPECT_EQ(SceneManager::get_sceneCount(), 1);
}

// Three refusals, none of them an exception: a synchronous load answers a Scene that is not valid,
// an asynchronous one answers null, and each leaves its reason in the log.
TEST_F(SceneManagementScriptTest, ARefusedLoadAnswersAnInvalidScene)
{
    GetSceneManager().CreateScene("AlreadyOpen");
    LogEntryCapture log;
    const Scene loaded = SceneManager::LoadScene(sr::Str("NotInTheBuild"));
    EXPECT_FALSE(loaded.IsValid());
    EXPECT_TRUE(log.Has("Scene 'NotInTheBuild' couldn't be loaded because it has not been added to the build settings"));
    EXPECT_EQ(SceneManager::LoadSceneAsync(7, LoadSceneMode::Additive), nullptr);
    EXPECT_TRUE(log.Has("Scene with build index: 7 couldn't be loaded"));
    // No name goes with a load by index, so the message for -1 reports an empty name next to the
    // bad index.
    EXPECT_FALSE(SceneManager::LoadScene(-1).IsValid());
    EXPECT_TRUE(log.Has("Cannot load scene: Invalid scene name (empty string) and invalid build index -1"));
}

TEST_F(SceneManagementScriptTest, EventsRaisedByTheEngineReachEverySubscription)
{
    auto* onLoaded = SedgeEngine::Events::EventAction<Scene, LoadSceneMode>::FromLambda([](Scene s, LoadSceneMode mode) {
        s_Events.push_back("loaded " + std::to_string(s.m_Handle) + " " + std::to_string(int(mode)));
    });
    SceneManager::add_sceneLoaded(onLoaded);
    // The same delegate is subscribed twice and is then called twice per event. One removal takes
    // off one subscription, so the raise with {6, 1} is still heard once.
    SceneManager::add_sceneLoaded(onLoaded);
    SceneManager::add_activeSceneChanged(SedgeEngine::Events::EventAction<Scene, Scene>::FromLambda([](Scene previous, Scene next) {
        s_Events.push_back("active " + std::to_string(previous.m_Handle) + "->" + std::to_string(next.m_Handle));
    }));
    // Calls the script method by name, handing over each argument as a pointer. A Scene is passed
    // as its bare handle and a load mode as its number, so {5, 0} arrives as scene 5 in mode 0.
    auto raise = [](const char* method, std::initializer_list<int32_t> values) {
        ScriptingInvocation invocation("SedgeEngine.CoreModule.dll", "SedgeEngine.SceneManagement", "SceneManager", method);
        // Holds at most two arguments. The invocation keeps addresses, so the values must stay in
        // place until Invoke; the loop variable would not.
        int32_t storage[2];
        int i = 0;
        for (int32_t v : values)
        {
            storage[i] = v;
            invocation.AddStructPointer(&storage[i++]);
        }
        // A script exception comes back through this pointer and is not thrown, so it has to be
        // checked explicitly.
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

// Scenes written by the data builder into a data folder of the test's own, in
// the build's scene list, and loaded through the script API as a game does.
class ScriptSceneLoadTest : public SceneManagementScriptTest
{
protected:
    // Two files for each of the three scenes, level and shared assets. The names are relative, so
    // they mean the test's own files just while its folder is the current directory.
    static constexpr const char* kFiles[] = {"level0", "level1", "level2", "sharedassets0.assets", "sharedassets1.assets",
        "sharedassets2.assets"};

    void SetUp() override
    {
        SceneManagementScriptTest::SetUp();
        RuntimeSceneManager& scenes = GetSceneManager();
        // Starts with no scene at all, so the first load reports a change from "none".
        scenes.DestroyWorld();
        m_Folder = ScratchFolder();
        m_SavedDirectory = VirtualFileSystem::SetCurrentDirectory(m_Folder.c_str());
        // The index given here must match the scene's place in the list below: level0 is Menu,
        // level1 is Match, level2 is Overlay. Loads by name or index rely on that pairing.
        WriteScene(0, "object MenuRoot\n  Transform\n");
        WriteScene(1, "object Board\n  Transform\nobject Cell parent=Board\n  Transform position=1,0,0\n");
        WriteScene(2, "object Hud\n  Transform\n");
        m_Build = ::Object::Produce<BuildSettings>();
        for (const char* path : {"Assets/Scenes/Menu.sedge", "Assets/Scenes/Match.sedge", "Assets/Scenes/Overlay.sedge"})
            m_Build->scenes.push_back(path);
        // The settings were filled by hand, so the step that follows loading is called by hand
        // too, once all paths are in.
        m_Build->AwakeFromLoad(kDidLoadThreaded);
        m_SavedBuild = ManagerInstanceAt(kBuildSettings);
        SetManagerInstance(kBuildSettings, m_Build);
        SceneManager::add_sceneLoaded(SedgeEngine::Events::EventAction<Scene, LoadSceneMode>::FromLambda([](Scene s, LoadSceneMode mode) {
            s_Events.push_back("loaded " + sr::ToUtf8(s.get_name()) + (mode == LoadSceneMode::Additive ? " additive" : " single"));
        }));
        SceneManager::add_activeSceneChanged(SedgeEngine::Events::EventAction<Scene, Scene>::FromLambda([](Scene previous, Scene next) {
            // The previous scene may already be gone when the event fires. Its name would then be
            // null, so "none" is written in its place.
            s_Events.push_back("active " + (previous.IsValid() ? sr::ToUtf8(previous.get_name()) : std::string("none")) + "->" +
                sr::ToUtf8(next.get_name()));
        }));
        SceneManager::add_sceneUnloaded(SedgeEngine::Events::EventAction<Scene>::FromLambda([](Scene) { s_Events.push_back("unloaded"); }));
    }

    // The order matters: wrappers give back their operations before the preload manager goes, the
    // build settings slot is restored before m_Build is deleted, and the files are closed while
    // the test's folder is still the current directory, since their names are relative.
    void TearDown() override
    {
        // The base fixture clears the other two events but not this one, which is subscribed in
        // this fixture alone.
        SceneManager::sceneUnloaded = nullptr;
        // What the collector does for the operations scripts dropped (the
        // synchronous loads' among them): each wrapper gives back its operation.
        for (int i = 0; i < 3; ++i)
        {
            sr::CollectGarbage();
            sr::RunPendingFinalizers();
        }
        DestroyPreloadManager();
        GetSceneManager().DestroyWorld();
        GetSceneManager().AbandonLoadingScenes();
        SetManagerInstance(kBuildSettings, m_SavedBuild);
        DeleteObjectAndUnregister(m_Build);
        for (const char* file : kFiles)
            GetPersistentManager().CloseFile(file, true);
        VirtualFileSystem::SetCurrentDirectory(m_SavedDirectory.c_str());
        SceneManagementScriptTest::TearDown();
    }

    // Turns the text into records and builds the level and its shared assets from them. Since each
    // test writes files under the same names again, the persistent manager is then told to close
    // them, so that a load opens what was just written.
    void WriteScene(int index, const char* text)
    {
        std::vector<TextRecord> records;
        std::string error;
        ASSERT_TRUE(ParseDataText(text, std::strlen(text), records, error)) << error;
        DataBuilder builder;
        ASSERT_TRUE(builder.WriteScene(records, index, m_Folder)) << builder.GetError();
        for (const char* file : kFiles)
            GetPersistentManager().CloseFile(file, true);
    }

    // Frames of the loading queue until `done` holds (or a bound of frames passed).
    template<class Done>
    static void RunFramesUntil(Done done, int frames = 5000)
    {
        PreloadManager& preload = GetPreloadManager();
        // Running out of frames ends the loop without a failure, so callers check the outcome
        // themselves. With the 1 ms pause, 5000 frames give a load at least 5 seconds.
        for (int i = 0; i < frames && !done(); ++i)
        {
            preload.UpdatePreloading();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    static void RunFramesUntilIdle()
    {
        // Waits for the whole queue, not for one operation. Tests need this after a synchronous
        // LoadScene, which hands back a Scene and no operation to ask.
        RunFramesUntil([] { return !GetPreloadManager().HasWork(); });
    }

    // The wrapper's finalizer, run now and never again by the collector.
    static void ReleaseOperation(SedgeEngine::AsyncOperation* operation)
    {
        operation->Finalize();
        sr::SuppressFinalize(operation);
    }

    static std::vector<std::string> LoadedSceneNames()
    {
        // Names come in the scene manager's own order, so comparing the result also checks the
        // order of the scenes.
        std::vector<std::string> names;
        for (int32_t i = 0; i < SceneManager::get_sceneCount(); ++i)
            names.push_back(sr::ToUtf8(SceneManager::GetSceneAt(i).get_name()));
        return names;
    }

    std::string m_Folder;
    core::string m_SavedDirectory;
    BuildSettings* m_Build = nullptr;
    ::Object* m_SavedBuild = nullptr;
};

TEST_F(ScriptSceneLoadTest, LoadsByNameAndIndexInSingleAndAdditiveMode)
{
    // The first scene of a run: it becomes active before it reports being loaded.
    const Scene menu = SceneManager::LoadScene(0);
    // The scene has a valid handle and its build index at once, before any frame has run; the
    // events come with the frames below.
    ASSERT_TRUE(menu.IsValid());
    EXPECT_EQ(menu.get_buildIndex(), 0);
    RunFramesUntilIdle();
    EXPECT_EQ(s_Events, (std::vector<std::string>{"active none->Menu", "loaded Menu single"}));
    EXPECT_EQ(SceneManager::GetActiveScene(), menu);

    // Additive by index: the active scene stays.
    s_Events.clear();
    // The operation is kept in a variable and released by hand at the end of the test, after the
    // last question to it.
    SedgeEngine::AsyncOperation* overlay = SceneManager::LoadSceneAsync(2, LoadSceneMode::Additive);
    ASSERT_NE(overlay, nullptr);
    RunFramesUntil([&] { return overlay->get_isDone(); });
    EXPECT_TRUE(overlay->get_isDone());
    EXPECT_EQ(LoadedSceneNames(), (std::vector<std::string>{"Menu", "Overlay"}));
    EXPECT_EQ(SceneManager::GetActiveScene(), menu);
    EXPECT_EQ(s_Events, (std::vector<std::string>{"loaded Overlay additive"}));

    // Single by name: the answer is the new scene, everything else goes (the old
    // active scene among them, so the change reports no previous scene), and the
    // new scene's objects are found through the script API.
    s_Events.clear();
    const Scene match = SceneManager::LoadScene(sr::Str("Match"));
    EXPECT_EQ(sr::ToUtf8(match.get_name()), "Match");
    RunFramesUntilIdle();
    EXPECT_EQ(LoadedSceneNames(), (std::vector<std::string>{"Match"}));
    EXPECT_EQ(SceneManager::GetActiveScene(), match);
    // Two unloads, for Menu and Overlay, come before the new scene becomes active, and it is
    // active before it is reported as loaded.
    EXPECT_EQ(s_Events, (std::vector<std::string>{"unloaded", "unloaded", "active none->Match", "loaded Match single"}));
    SedgeEngine::GameObject* cell = SedgeEngine::GameObject::Find(sr::Str("Board/Cell"));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(SedgeEngine::GameObject::Find(sr::Str("MenuRoot")), nullptr);
    ReleaseOperation(overlay);
}

TEST_F(ScriptSceneLoadTest, AnAsyncLoadWaitsForActivation)
{
    SceneManager::LoadScene(sr::Str("Menu"));
    RunFramesUntilIdle();
    s_Events.clear();

    SedgeEngine::AsyncOperation* load = SceneManager::LoadSceneAsync(sr::Str("Assets/Scenes/Match.sedge"));
    ASSERT_NE(load, nullptr);
    // Must be set before the first frame runs, or the load could activate on its own.
    load->set_allowSceneActivation(false);
    // A condition that is never true runs exactly 50 frames. The load has time to proceed, yet
    // nothing may show: no events, not done, Menu still active.
    RunFramesUntil([] { return false; }, 50);
    EXPECT_FALSE(load->get_isDone());
    EXPECT_TRUE(s_Events.empty());
    EXPECT_EQ(sr::ToUtf8(SceneManager::GetActiveScene().get_name()), "Menu");

    // Told once it completes, then the engine lets go of the wrapper.
    int32_t completions = 0;
    // The callback refers to locals of this test, so it has to run while they exist; the frames
    // below see to that.
    load->m_completeCallback = System::Action<SedgeEngine::AsyncOperation*>::FromLambda([&](SedgeEngine::AsyncOperation* done) {
        EXPECT_EQ(done, load);
        ++completions;
    });
    load->set_allowSceneActivation(true);
    RunFramesUntil([&] { return load->get_isDone(); });
    // Going on until the queue is empty gives a second call the chance to show, so a count of 1
    // really means told once.
    RunFramesUntilIdle();
    EXPECT_TRUE(load->get_isDone());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(sr::ToUtf8(SceneManager::GetActiveScene().get_name()), "Match");
    EXPECT_EQ(s_Events, (std::vector<std::string>{"unloaded", "active none->Match", "loaded Match single"}));
    // Read before the release below, because the finalizer gives back the engine operation that
    // nativePtr leads to.
    EXPECT_EQ(static_cast<AsyncOperation*>(load->nativePtr)->GetScriptWrapper(), nullptr);
    ReleaseOperation(load);
}

TEST_F(ScriptSceneLoadTest, TheSceneLoadCollectionReleasesWhatDroppedScriptObjectsHeld)
{
    // A static, so the class is registered once per process even if the test is repeated.
    static const bool registered = [] {
        sr::DefineClass<CountedCurve, SedgeEngine::AnimationCurve>(sr::GetOrCreateImage("SceneLoadCollectionTest.dll"),
            "SceneLoadCollectionTest", "CountedCurve");
        return true;
    }();
    ASSERT_TRUE(registered);
    // Clears out garbage left by earlier tests, so their curves are not counted as this test's.
    sr::CollectGarbage();
    sr::RunPendingFinalizers();
    const int before = CountedCurve::s_Finalized;
    // Made and dropped on a thread of their own: no stack still points at them.
    std::thread([] {
        // The thread must be attached to the script runtime while it creates script objects; the
        // scope ends that before the join returns.
        sr::ThreadAttachScope attach;
        for (int i = 0; i < 50; ++i)
            sr::New<CountedCurve>();
    }).join();
    // Dropping the curves alone finalizes none of them. The test starts no collection after this
    // point, so a higher count comes from the scene load.
    EXPECT_EQ(CountedCurve::s_Finalized, before);

    // Play goes on: a scene load's collection runs their finalizers, each one
    // giving back its engine curve.
    SceneManager::LoadScene(0);
    RunFramesUntilIdle();
    // More than half of the 50 is asked for, not all, as a single collection need not reclaim each
    // dropped object.
    EXPECT_GT(CountedCurve::s_Finalized - before, 25);
}
}
