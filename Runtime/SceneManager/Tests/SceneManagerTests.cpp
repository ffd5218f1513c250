/*
 * Runs scene loads and unloads on real serialized files and checks which scenes, roots and objects
 * remain, which events were sent and what was logged. The fixture points the working directory and
 * the build settings at a scratch folder with two small scenes, and tests overwrite those files
 * when they need other content. An asynchronous operation advances only while the test pumps the
 * preload manager, so a test starts it, pumps it until it is done and then releases its own
 * reference. File-level globals carry what callbacks saw, some of them written on the loading
 * thread, and are reset before they are used. The last test stands outside the fixture and needs a
 * script runtime instead of scene files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "Modules/Physics/PhysicMaterial.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/Public/Collider.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/LoadedObjectConsistency.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/GarbageCollectSharedAssets.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/PreloadManager/LoadSceneOperation.h"
#include "Runtime/PreloadManager/TimeSliceAwakeFromLoadQueue.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/ScriptCache.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "Tools/DataBuilder/DataBuilder.h"

namespace
{
// Handles in the order the unload events arrived. Handles are recorded instead of scene pointers
// because a scene's record may be gone by the time a test compares them.
std::vector<int32_t> g_Unloaded;
std::vector<std::pair<int32_t, int32_t>> g_ActiveChanges;

void OnUnloaded(int32_t handle) { g_Unloaded.push_back(handle); }
// A missing scene is recorded as handle 0, so a change from no scene to one with handle 5 gives
// the pair {0, 5}.
void OnActiveChanged(SedgeScene* previous, SedgeScene* scene)
{
    g_ActiveChanges.emplace_back(previous != nullptr ? previous->GetHandle() : 0, scene != nullptr ? scene->GetHandle() : 0);
}

// Scenes written by the data builder into a scratch data folder, loaded through
// the scene manager and the preload manager as the player does.
class SceneManagerTest : public ObjectModelTest
{
protected:
    // Replaces process-wide state (current directory, build settings slot, callbacks), keeping the
    // old directory and build settings in members so that TearDown can put them back.
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        m_Folder = ScratchFolder();
        // Relative names such as "level0" and "level1" resolve against the scratch folder from
        // here on, which is why the tests can close and load files by bare name.
        m_SavedDirectory = VirtualFileSystem::SetCurrentDirectory(m_Folder.c_str());
        // The index passed here must match the position in m_Build->scenes below: "B" is entry 1,
        // so loading it by name or by index 1 reads the file level1. ChildA exists to show that
        // only parentless transforms count as roots.
        WriteScene(0, "object RootA\n  Transform\nobject ChildA parent=RootA\n  Transform\n");
        WriteScene(1, "object RootB\n  Transform position=0,2,0\n");
        m_Build = Object::Produce<BuildSettings>();
        m_Build->scenes.push_back("Assets/Scenes/A.sedge");
        m_Build->scenes.push_back("Assets/Scenes/B.sedge");
        m_Build->AwakeFromLoad(kDidLoadThreaded);
        m_SavedBuild = ManagerInstanceAt(kBuildSettings);
        SetManagerInstance(kBuildSettings, m_Build);
        GlobalCallbacks& callbacks = GetGlobalCallbacks();
        callbacks.sceneUnloaded.Register(&OnUnloaded);
        callbacks.activeSceneChanged.Register(&OnActiveChanged);
        // The lists are globals and still hold what an earlier test recorded.
        g_Unloaded.clear();
        g_ActiveChanges.clear();
    }
    void TearDown() override
    {
        // The recorders are unregistered first, so the scenes destroyed further down add nothing
        // to the lists.
        GlobalCallbacks& callbacks = GetGlobalCallbacks();
        callbacks.sceneUnloaded.Unregister(&OnUnloaded);
        callbacks.activeSceneChanged.Unregister(&OnActiveChanged);
        // The loading thread stops before the next test (and before the runtime shuts down).
        DestroyPreloadManager();
        GetSceneManager().DestroyWorld();
        GetSceneManager().AbandonLoadingScenes();
        // The slot gets its former object back before m_Build is destroyed, so it never refers to
        // a deleted one.
        SetManagerInstance(kBuildSettings, m_SavedBuild);
        DeleteObjectAndUnregister(m_Build);
        // Each test writes different content under these same names, so none of them may stay open
        // once the directory is switched back.
        for (const char* file : {"level0", "level1", "sharedassets0.assets", "sharedassets1.assets"})
            GetPersistentManager().CloseFile(file, true);
        VirtualFileSystem::SetCurrentDirectory(m_SavedDirectory.c_str());
    }

    // Builds scene number `index` from the text form and writes it into the scratch folder. The
    // assertions return from this helper only; the caller carries on after a failure and sees it
    // in its own load.
    void WriteScene(int index, const char* text)
    {
        std::vector<TextRecord> records;
        std::string error;
        ASSERT_TRUE(ParseDataText(text, std::strlen(text), records, error)) << error;
        DataBuilder builder;
        ASSERT_TRUE(builder.WriteScene(records, index, m_Folder)) << builder.GetError();
        // A test may call this again after SetUp to replace a scene. Closing the files makes the
        // next load open the new content instead of continuing with an already open file.
        for (const char* file : {"level0", "level1", "sharedassets0.assets", "sharedassets1.assets"})
            GetPersistentManager().CloseFile(file, true);
    }

    // Loads build index 0 synchronously, so no pumping is needed. The result may be null and
    // callers assert on it before using it.
    SedgeScene* LoadFirstScene()
    {
        ResolvedScene first;
        EXPECT_TRUE(GetSceneManager().ResolveSceneForLoad(nullptr, 0, first));
        LoadSceneParameters p;
        p.mode = kLoadSceneFirst;
        return GetSceneManager().LoadSceneAndWait(first, p);
    }

    // Frames of the preload manager until the operation and what follows it are done.
    void RunUntilDone(AsyncOperation* operation)
    {
        // The caller must still hold its reference, because the operation is read after the loop.
        // HasWork is part of the condition since an operation can be done while work queued behind
        // it is not. The limit of 5000 turns with a 1 ms sleep gives the loading thread at least 5
        // seconds, and a stuck load then fails the expectations below instead of hanging. A failed
        // load must also end at progress 1.0.
        PreloadManager& preload = GetPreloadManager();
        for (int i = 0; i < 5000 && (!operation->IsDone() || preload.HasWork()); ++i)
        {
            preload.UpdatePreloading();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(operation->IsDone());
        EXPECT_EQ(operation->GetProgress(), 1.0f);
    }

    // Names in the order the roots were linked. Children are left out: scene A yields {"RootA"}
    // although its file also holds ChildA.
    static std::vector<std::string> RootNames(const SedgeScene& scene)
    {
        dynamic_array<Transform*> roots(kMemTempAlloc);
        scene.GetRoots(roots);
        std::vector<std::string> names;
        for (Transform* t : roots)
            names.push_back(t->GetGameObject().GetName());
        return names;
    }

    std::string m_Folder;
    // Both saved values are written by SetUp and put back by TearDown.
    core::string m_SavedDirectory;
    BuildSettings* m_Build = nullptr;
    Object* m_SavedBuild = nullptr;
};

// Follows one sequence through both modes: A alone, A with B added, then A again in single mode.
// The later steps depend on the state the earlier ones leave.
TEST_F(SceneManagerTest, AdditiveLoadKeepsTheActiveSceneAndSingleLoadReplacesAll)
{
    RuntimeSceneManager& scenes = GetSceneManager();
    SedgeScene* a = LoadFirstScene();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(scenes.GetActiveScene(), a);
    EXPECT_STREQ(a->GetName(), "A");
    EXPECT_EQ(RootNames(*a), (std::vector<std::string>{"RootA"}));

    LoadSceneParameters additive;
    additive.mode = kLoadSceneAdditive;
    // An index of -1 leaves the name to decide which scene is meant.
    AsyncOperation* loadB = scenes.LoadSceneAsyncByNameOrIndex("B", -1, additive);
    ASSERT_NE(loadB, nullptr);
    RunUntilDone(loadB);
    // The returned operation carries a reference for the caller, to be given back once the last
    // query on it is done.
    loadB->Release();
    EXPECT_EQ(scenes.GetSceneCount(), 2);
    EXPECT_EQ(scenes.GetActiveScene(), a);
    // The lower-case name finds the scene called "B", so the lookup ignores case.
    SedgeScene* b = scenes.GetSceneByName("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(RootNames(*b), (std::vector<std::string>{"RootB"}));
    EXPECT_TRUE(g_Unloaded.empty());

    // A run-time object kept across the single-mode load; everything else goes.
    GameObject& kept = CreateGameObject("Kept");
    EXPECT_TRUE(scenes.DontDestroyOnLoad(kept));
    EXPECT_TRUE(scenes.DontDestroyOnLoad(kept)); // again: still true
    const int32_t keptID = kept.GetInstanceID();
    // Both handles are copied now because the single-mode load unloads these scenes, after which
    // `a` and `b` must not be dereferenced.
    const int32_t handleA = a->GetHandle();
    const int32_t handleB = b->GetHandle();
    // The default mode is single, so nothing needs to be set.
    LoadSceneParameters single;
    AsyncOperation* loadA = scenes.LoadSceneAsyncByNameOrIndex(nullptr, 0, single);
    ASSERT_NE(loadA, nullptr);
    RunUntilDone(loadA);
    loadA->Release();
    // The unload events follow the order of the scene list, the first loaded scene first.
    EXPECT_EQ(g_Unloaded, (std::vector<int32_t>{handleA, handleB}));
    ASSERT_EQ(scenes.GetSceneCount(), 1);
    SedgeScene* a2 = scenes.GetSceneAt(0);
    // Loading the same build index again makes a new scene with a new handle; a handle kept from
    // before does not match the reloaded scene.
    EXPECT_NE(a2->GetHandle(), handleA);
    EXPECT_EQ(scenes.GetActiveScene(), a2);
    EXPECT_EQ(RootNames(*a2), (std::vector<std::string>{"RootA"}));
    // The kept object is looked up by instance ID, so the check also works if the object has been
    // destroyed.
    EXPECT_NE(Object::IDToPointer(keptID), nullptr);
    EXPECT_EQ(static_cast<GameObject*>(Object::IDToPointer(keptID))->QueryTransform()->GetScene(),
        &scenes.GetDontDestroyOnLoadScene());
    ASSERT_FALSE(g_ActiveChanges.empty());
    // Only the last change is fixed: whatever is activated on the way, the newly loaded scene must
    // be the active one at the end.
    EXPECT_EQ(g_ActiveChanges.back().second, a2->GetHandle());
}

// A scene's collider takes the physic material asset it names, which an unload of
// unused assets keeps: the ball dropped on the ground climbs back 0.9 squared of
// its drop in the scene's steps.
TEST_F(SceneManagerTest, ASceneColliderBouncesByThePhysicMaterialItNames)
{
    // Replaces the level0 written by SetUp. The ground box is 1 high around y = 0, so its top is
    // at 0.5, and the ball's centre comes to rest on it at about 1.0. Starting at 3, it drops 2.
    // The ground names no material, and with "maximum" the ball's 0.9 counts against the ground's
    // lower value.
    WriteScene(0, "asset PhysicMaterial Rubber bounciness=0.9 bounceCombine=maximum\n"
                  "object Ground\n  Transform\n  BoxCollider size=10,1,10\n"
                  "object Ball\n  Transform position=0,3,0\n  SphereCollider material=Rubber\n  Rigidbody\n");
    SedgeScene* scene = LoadFirstScene();
    ASSERT_NE(scene, nullptr);
    dynamic_array<Transform*> roots(kMemTempAlloc);
    scene->GetRoots(roots);
    Transform* ball = nullptr;
    for (Transform* t : roots)
        if (std::string(t->GetGameObject().GetName()) == "Ball")
            ball = t;
    ASSERT_NE(ball, nullptr);
    SphereCollider* sphere = ball->GetGameObject().QueryComponent<SphereCollider>();
    // A shape must exist before its material can be compared; a collider that never reached the
    // physics scene would have none.
    ASSERT_TRUE(sphere != nullptr && sphere->GetShape() != nullptr);
    PhysicMaterial* rubber = PPtr<PhysicMaterial>::FromInstanceID(sphere->GetMaterial()).Get();
    ASSERT_NE(rubber, nullptr);
    // The asset's own physics material must be the one on the shape, otherwise the bounce would
    // come from some default.
    EXPECT_EQ(sphere->GetShape()->getMaterial(), rubber->GetKitMaterial());
    // Referenced by a collider, the material is not an unused asset.
    const int32_t rubberID = rubber->GetInstanceID();
    // Runs before the simulation, so the bounce below also depends on the material having
    // survived.
    UnloadUnusedAssets(false, false);
    ASSERT_EQ(Object::IDToPointer(rubberID), rubber);
    float highest = 0;
    bool touched = false;
    // 150 steps of 0.01 make 1.5 seconds. With gravity at 9.81, the fall of 2 takes about 0.64 s
    // and the climb of 1.62 about 0.57 s, so the peak near 1.21 s lies inside the run and the
    // second landing lies after it.
    for (int i = 0; i < 150; ++i)
    {
        PhysicsManager::Simulate(0, 0.01f);
        // The flag stays set once the ball comes within 0.05 of its resting height. Heights count
        // only from then on, since the start height of 3 would otherwise be the maximum.
        touched = touched || ball->GetPosition().y < 1.05f;
        if (touched)
            highest = std::max(highest, ball->GetPosition().y);
    }
    // Heights are measured from the resting centre at 1.0. The expected climb is 0.9 * 0.9 * 2 =
    // 1.62, and the tolerance covers the error of fixed steps and contact.
    EXPECT_NEAR(highest - 1.0f, 0.81f * 2.0f, 0.35f);
}

// An async load whose activation is held reads its objects, then waits at 0.9
// without integrating them; once allowed it completes at 1.0.
TEST_F(SceneManagerTest, HeldActivationWaitsAtNineTenths)
{
    RuntimeSceneManager& scenes = GetSceneManager();
    ASSERT_NE(LoadFirstScene(), nullptr);
    LoadSceneParameters additive;
    additive.mode = kLoadSceneAdditive;
    AsyncOperation* load = scenes.LoadSceneAsyncByNameOrIndex("B", -1, additive);
    ASSERT_NE(load, nullptr);
    // Set before the first pumped frame, so no frame can integrate the scene ahead of the hold.
    load->SetAllowSceneActivation(false);
    PreloadManager& preload = GetPreloadManager();
    float last = 0.0f;
    for (int i = 0; i < 5000 && load->GetProgress() < 0.9f; ++i)
    {
        preload.UpdatePreloading();
        EXPECT_GE(load->GetProgress(), last); // never goes back
        last = load->GetProgress();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // More frames after 0.9 was reached show that the operation really waits there and was not
    // just caught in passing.
    for (int i = 0; i < 10; ++i)
        preload.UpdatePreloading();
    EXPECT_FLOAT_EQ(load->GetProgress(), 0.9f);
    EXPECT_FALSE(load->IsDone());
    // The scene is already in the manager's list and can be found by name while it loads, but it
    // is not loaded and has no roots. Code that looks up scenes must check IsLoaded before relying
    // on the content.
    SedgeScene* b = scenes.GetSceneByName("b");
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->IsLoaded());
    EXPECT_EQ(b->GetRootCount(), 0u);

    load->SetAllowSceneActivation(true);
    RunUntilDone(load);
    load->Release();
    // The pointer obtained during the hold is still the scene's: activation completes the same
    // record and does not replace it.
    EXPECT_TRUE(b->IsLoaded());
    EXPECT_EQ(RootNames(*b), (std::vector<std::string>{"RootB"}));
}

// Counts the scenes whose objects were announced as awoken. A load that fails must leave it at 0.
int g_ScenesAwoken = 0;
void OnSceneObjectsAwoken(int32_t, AwakeFromLoadQueue&, int32_t) { ++g_ScenesAwoken; }

// Binary mode keeps the bytes exact, as the tests cut and patch them. A file that cannot be opened
// gives an empty string, which the callers' size and pattern checks then reject.
std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scene file cut short (or gone, or with path IDs no fresh range can hold) fails
// its load: an error, no scene activated or announced, the operation done but
// failed, none of the file's objects left alive, and the scenes before it kept.
TEST_F(SceneManagerTest, AnUnreadableSceneFileFailsItsLoadAndKeepsThePreviousScene)
{
    RuntimeSceneManager& scenes = GetSceneManager();
    SedgeScene* a = LoadFirstScene();
    ASSERT_NE(a, nullptr);
    const int32_t handleA = a->GetHandle();
    const std::string level1 = m_Folder + "/level1";
    // The intact bytes are the source of the shortened files below and restore the scene at the
    // end.
    const std::string whole = ReadWholeFile(level1);
    ASSERT_GT(whole.size(), 64u);
    // Readable files whose root and transform sit at path IDs far apart, or one below
    // zero (the writer refuses it: the object table's entry is changed afterwards).
    const int64_t farApart[] = {1, 1000000000};
    const int64_t negative[] = {-1, 2};
    std::string sparse, belowZero;
    for (const auto& [ids, content] : {std::pair{farApart, &sparse}, std::pair{negative, &belowZero}})
    {
        const char* transform[] = {"Transform"};
        GameObject& root = CreateGameObject("RootS", transform, 1);
        const std::string path = m_Folder + "/damaged";
        SerializedFileWriter writer(path.c_str());
        // An ID below 1 is raised to 1 for writing: {-1, 2} is written as 1 and 2 and patched to
        // -1 later, while {1, 1000000000} is written unchanged.
        writer.AddObject(root, std::max<int64_t>(ids[0], 1));
        writer.AddObject(*root.QueryTransform(), ids[1]);
        ASSERT_TRUE(writer.WriteToFile(path.c_str()));
        // Destroyed in each round, so the next one starts without this root and only the file's
        // bytes remain.
        DestroyObjectImmediate(&root);
        *content = ReadWholeFile(path);
        std::filesystem::remove(path);
    }
    {
        // Table entries are 20 bytes, each starting with the 64-bit path ID.
        const int64_t one = 1, two = 2, minusOne = -1;
        // Looks for ID 1 followed 20 bytes later by ID 2, that is, two neighbouring table entries.
        // The second comparison reads up to i + 20 + 8, hence the bound of i + 28.
        size_t at = std::string::npos, found = 0;
        for (size_t i = 0; i + 28 <= belowZero.size(); ++i)
            if (std::memcmp(&belowZero[i], &one, 8) == 0 && std::memcmp(&belowZero[i + 20], &two, 8) == 0)
            {
                at = i;
                ++found;
            }
        // Exactly one match proves that the bytes patched next are the table entry and not some
        // object data that happens to look the same.
        ASSERT_EQ(found, 1u);
        std::memcpy(&belowZero[at], &minusOne, 8);
    }
    GetGlobalCallbacks().sceneObjectsAwoken.Register(&OnSceneObjectsAwoken);
    struct Case
    {
        const char* what;
        // A reference, so the strings must outlive the table of cases; they are locals of the test
        // declared before it.
        const std::string& source;
        long size; // -1: no file
        int32_t mode;
        const int64_t* pathIDs; // two of the file's objects, or none
        const char* error;
    };
    const char* unreadable = "cannot be read";
    const char* outOfRange = "are out of range";
    // The lengths range from nothing to one byte short, since a file missing its last byte must
    // fail just like an empty one. Both modes occur because a single-mode load would replace scene
    // A if it succeeded.
    const Case cases[] = {
        {"empty, single", whole, 0, kLoadSceneSingle, nullptr, unreadable},
        {"header cut, single", whole, 12, kLoadSceneSingle, nullptr, unreadable},
        {"half, single", whole, long(whole.size() / 2), kLoadSceneSingle, nullptr, unreadable},
        {"last byte missing, single", whole, long(whole.size() - 1), kLoadSceneSingle, nullptr, unreadable},
        {"half, additive", whole, long(whole.size() / 2), kLoadSceneAdditive, nullptr, unreadable},
        {"missing, additive", whole, -1, kLoadSceneAdditive, nullptr, unreadable},
        {"path IDs far apart, additive", sparse, long(sparse.size()), kLoadSceneAdditive, farApart, outOfRange},
        {"path IDs far apart, single", sparse, long(sparse.size()), kLoadSceneSingle, farApart, outOfRange},
        {"a negative path ID, additive", belowZero, long(belowZero.size()), kLoadSceneAdditive, negative, outOfRange},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The file is closed before it is replaced, so each case is read from the new bytes.
        // Removing it first also covers size -1, which leaves no file, whereas size 0 leaves an
        // empty one.
        GetPersistentManager().CloseFile("level1", true);
        std::filesystem::remove(level1);
        if (c.size >= 0)
        {
            std::ofstream out(level1, std::ios::binary);
            out.write(c.source.data(), c.size);
        }
        // Reset for each case, so an event can be blamed on the load that caused it.
        g_ScenesAwoken = 0;
        g_Unloaded.clear();
        g_ActiveChanges.clear();
        LogCapture log;
        LoadSceneParameters p;
        p.mode = c.mode;
        AsyncOperation* load = scenes.LoadSceneAsyncByNameOrIndex("B", -1, p);
        ASSERT_NE(load, nullptr);
        RunUntilDone(load);
        EXPECT_TRUE(load->HasFailed());
        load->Release();
        EXPECT_TRUE(log.Contains("The scene 'B' could not be loaded")) ;
        EXPECT_TRUE(log.Contains(c.error));
        // Runs only for cases that name path IDs. Each ID is mapped to the instance ID it has in
        // level1, and no object may be alive under it after the failure.
        for (int i = 0; c.pathIDs != nullptr && i < 2; ++i)
            EXPECT_EQ(Object::IDToPointer(GetPersistentManager().InstanceIDFromPathAndLocalID("level1", c.pathIDs[i])),
                nullptr) << c.pathIDs[i];
        EXPECT_EQ(g_ScenesAwoken, 0);
        EXPECT_TRUE(g_Unloaded.empty());
        EXPECT_TRUE(g_ActiveChanges.empty());
        // Holds for the single-mode cases too: the previous scene may be given up only once the
        // new file has proved readable. `a` can therefore still be used here, as its scene was
        // never unloaded.
        ASSERT_EQ(scenes.GetSceneCount(), 1);
        EXPECT_EQ(scenes.GetActiveScene(), a);
        EXPECT_EQ(a->GetHandle(), handleA);
        EXPECT_TRUE(a->IsLoaded());
        EXPECT_EQ(scenes.GetSceneByName("b"), nullptr);
        EXPECT_EQ(RootNames(*a), (std::vector<std::string>{"RootA"}));
    }
    GetGlobalCallbacks().sceneObjectsAwoken.Unregister(&OnSceneObjectsAwoken);

    // The whole file again: the same load succeeds.
    GetPersistentManager().CloseFile("level1", true);
    {
        std::ofstream out(level1, std::ios::binary);
        out.write(whole.data(), long(whole.size()));
    }
    LoadSceneParameters additive;
    additive.mode = kLoadSceneAdditive;
    AsyncOperation* load = scenes.LoadSceneAsyncByNameOrIndex("B", -1, additive);
    ASSERT_NE(load, nullptr);
    RunUntilDone(load);
    EXPECT_FALSE(load->HasFailed());
    load->Release();
    ASSERT_NE(scenes.GetSceneByName("b"), nullptr);
    EXPECT_TRUE(scenes.GetSceneByName("b")->IsLoaded());
}

// Refused requests return null, so there is no operation to pump or release. With two scenes in
// the build, index 2 is the first one past the end. The empty name with -1 and -5 checks that the
// message reports the index it was given.
TEST_F(SceneManagerTest, LoadsOfScenesOutsideTheBuildAreRefused)
{
    RuntimeSceneManager& scenes = GetSceneManager();
    LogCapture log;
    LoadSceneParameters p;
    EXPECT_EQ(scenes.LoadSceneAsyncByNameOrIndex(nullptr, 2, p), nullptr);
    EXPECT_TRUE(log.Contains("Scene with build index: 2 couldn't be loaded"));
    EXPECT_EQ(scenes.LoadSceneAsyncByNameOrIndex("Missing", -1, p), nullptr);
    EXPECT_TRUE(log.Contains("Scene 'Missing' couldn't be loaded"));
    EXPECT_EQ(scenes.LoadSceneAsyncByNameOrIndex("", -1, p), nullptr);
    EXPECT_TRUE(log.Contains("Invalid scene name (empty string) and invalid build index -1"));
    EXPECT_EQ(scenes.LoadSceneAsyncByNameOrIndex("", -5, p), nullptr);
    EXPECT_TRUE(log.Contains("invalid build index -5"));
}

TEST_F(SceneManagerTest, TheLastLoadedSceneCannotBeUnloaded)
{
    RuntimeSceneManager& scenes = GetSceneManager();
    SedgeScene* a = LoadFirstScene();
    ASSERT_NE(a, nullptr);
    LogCapture log;
    EXPECT_FALSE(scenes.UnloadSceneImmediate(*a, 0));
    EXPECT_TRUE(log.Contains("Unloading the last loaded scene Assets/Scenes/A.sedge(build index: 0), is not supported."));
    // A scene created at run time counts as a loaded one, so A is no longer the last and may go.
    SedgeScene* other = scenes.CreateRuntimeScene(kLocalPhysicsNone);
    // The handle is copied because `a` must not be used after the unload.
    const int32_t handle = a->GetHandle();
    UnloadSceneOperation* unload = scenes.UnloadSceneAsync(*a, kUnloadSceneNone);
    ASSERT_NE(unload, nullptr);
    EXPECT_EQ(scenes.UnloadSceneAsync(*a, kUnloadSceneNone), nullptr); // already unloading
    RunUntilDone(unload);
    unload->Release();
    EXPECT_EQ(scenes.GetSceneByHandle(handle), nullptr);
    EXPECT_EQ(g_Unloaded, (std::vector<int32_t>{handle}));
    // A was the active scene; the remaining loaded scene has taken its place.
    EXPECT_EQ(scenes.GetActiveScene(), other);
}

namespace
{
// Objects the awakening callbacks were handed that were already destroyed.
size_t g_DeadAtAwakening = 0;
// Compares the object registered under each ID with the queued pointer and adds 1 for a mismatch.
// The pointer is never dereferenced, so a dangling one can be counted without harm.
void CountDeadAtAwakening(int32_t, AwakeFromLoadQueue& queue, int32_t)
{
    for (int row = 0; row < AwakeFromLoadQueue::kMaxQueues; ++row)
        for (const AwakeFromLoadQueue::Item& item : queue.GetItems(row))
            g_DeadAtAwakening += Object::IDToPointer(item.instanceID) != item.object;
}
}

// A scene file with Transforms that no game object keeps: a second one its game
// object lists (the load's repair detaches it) and one that names no game object.
// Neither is part of the scene's hierarchy, so no unload would reach them: the
// load destroys them, and the world's destruction leaves no Transform behind.
TEST_F(SceneManagerTest, TransformsNoGameObjectKeepsDoNotOutliveTheLoad)
{
    // Counts the Transforms of the whole process, wherever they belong. Tests therefore compare
    // with a count taken at the start and not with zero.
    const auto transformCount = [] {
        dynamic_array<int32_t> ids(kMemTempAlloc);
        Object::CollectInstanceIDsOfType(Transform::GetTypeStatic(), ids);
        return ids.size();
    };
    const size_t before = transformCount();
    {
        const char* transform[] = {"Transform"};
        GameObject& holder = CreateGameObject("Holder", transform, 1);
        Transform* second = Object::Produce<Transform>();
        second->Reset();
        // The holder already has a Transform, so its component list now names two.
        holder.AttachComponentNoAwake(second);
        Transform* loose = Object::Produce<Transform>();
        loose->Reset();
        SerializedFileWriter writer("level1");
        writer.AddObject(holder, 1);
        writer.AddObject(*holder.QueryTransform(), 2);
        // The file gets the holder at 1, its proper Transform at 2, the surplus one at 3 and the
        // one without game object at 4.
        writer.AddObject(*second, 3);
        writer.AddObject(*loose, 4);
        ASSERT_TRUE(writer.WriteToFile((m_Folder + "/level1").c_str()));
        dynamic_array<Object*> written(kMemTempAlloc);
        for (Object* o : {static_cast<Object*>(&holder), static_cast<Object*>(holder.QueryTransform()),
                 static_cast<Object*>(second), static_cast<Object*>(loose)})
            written.push_back(o);
        MakeLoadedObjectsConsistent(written); // destroying needs one Transform per game object
        // IDs are collected before anything is destroyed, because destroying one object can take
        // others along. Each is looked up again, and one already gone is skipped.
        const int32_t ids[] = {loose->GetInstanceID(), second->GetInstanceID(), holder.GetInstanceID()};
        for (int32_t id : ids)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectHighLevel(o);
    }
    // The objects used for writing must be gone, or the counts after the load would include them.
    ASSERT_EQ(transformCount(), before);

    RuntimeSceneManager& scenes = GetSceneManager();
    ResolvedScene resolved;
    ASSERT_TRUE(scenes.ResolveSceneForLoad(nullptr, 1, resolved));
    LoadSceneParameters p;
    p.mode = kLoadSceneFirst;
    LogCapture log;
    g_DeadAtAwakening = 0;
    GetGlobalCallbacks().sceneObjectsAwakening.Register(&CountDeadAtAwakening);
    SedgeScene* scene = scenes.LoadSceneAndWait(resolved, p);
    GetGlobalCallbacks().sceneObjectsAwakening.Unregister(&CountDeadAtAwakening);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(g_DeadAtAwakening, 0u);
    EXPECT_TRUE(log.Contains("has more than one Transform"));
    EXPECT_TRUE(log.Contains("is not its game object's Transform"));
    // A Transform without a game object would be a root of the scene no walk expects.
    dynamic_array<Transform*> roots(kMemTempAlloc);
    scene->GetRoots(roots);
    // Only the holder's proper Transform may be a root. The owner pointer is checked before
    // GetGameObject is called on it.
    ASSERT_EQ(roots.size(), 1u);
    ASSERT_NE(roots[0]->GetGameObjectPtr(), nullptr);
    EXPECT_STREQ(roots[0]->GetGameObject().GetName(), "Holder");
    // Of the file's three Transforms one remains, so the count rises by exactly 1.
    EXPECT_EQ(transformCount(), before + 1);

    scenes.DestroyWorld();
    EXPECT_EQ(transformCount(), before);
}

TEST_F(SceneManagerTest, DontDestroyOnLoadNeedsARoot)
{
    RuntimeSceneManager& scenes = GetSceneManager();
    scenes.CreateActiveEmptyScene();
    GameObject& root = CreateGameObject("Root");
    GameObject& child = CreateGameObject("Child");
    child.QueryTransform()->SetParent(root.QueryTransform());
    LogCapture log;
    EXPECT_FALSE(scenes.DontDestroyOnLoad(child));
    EXPECT_TRUE(log.Contains("DontDestroyOnLoad only works for root GameObjects"));
    // Passing a component works as well as passing the game object; here the root's Transform
    // stands for its object.
    EXPECT_TRUE(scenes.DontDestroyOnLoad(*root.QueryTransform()));
    EXPECT_EQ(root.QueryTransform()->GetScene(), &scenes.GetDontDestroyOnLoadScene());
    // The child was refused on its own account but moves along with its root.
    EXPECT_EQ(child.QueryTransform()->GetScene(), &scenes.GetDontDestroyOnLoadScene());
    dynamic_array<int32_t> kept(kMemTempAlloc);
    // The collected references reach below the roots, which is why the child's ID must be among
    // them.
    scenes.CollectDontDestroyOnLoadReferences(kept);
    EXPECT_NE(std::find(kept.begin(), kept.end(), child.GetInstanceID()), kept.end());
    DestroyObjectImmediate(&root);
}
}

namespace
{
// The loading thread asks of every object it reads whether an upload is in flight:
// the scene file's first mesh is handed to the time slices as one whose upload is
// done, and the second mesh waits until a slice has woken the first.
std::atomic<int32_t> g_FirstMeshID{0};
// Both IDs are atomic because the loading thread writes them while the main thread wakes objects
// and later reads them. Zero means that no such mesh has been seen yet.
std::atomic<int32_t> g_SecondMeshID{0};
// Called on the loading thread for each object read. The first mesh is reported as having an
// upload and its ID is noted; objects of other types pass through with false.
bool FirstMeshUploadInFlight(Object& object, AsyncUploadState& out)
{
    if (!object.Is<Mesh>())
        return false;
    if (g_FirstMeshID.load() == 0)
    {
        g_FirstMeshID = object.GetInstanceID();
        // The address only serves as a non-null token; NoUploadRunning ignores its argument.
        out.command = &g_FirstMeshID;
        out.version = 1;
        return true;
    }
    g_SecondMeshID = object.GetInstanceID();
    // Holds the loading thread inside the file until the main thread has made the first mesh known
    // under its ID. After 5000 waits of 1 ms it gives up, so a broken load fails the test instead
    // of blocking it for good.
    for (int i = 0; i < 5000 && Object::IDToPointer(g_FirstMeshID.load()) == nullptr; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return false;
}
uint64_t NoUploadRunning(const void*) { return 0; }

// The main thread wakes a scene file's heavy assets in time slices while the loading
// thread still reads the file: a mesh woken that early is the scene's all the same,
// and an unload of the scene's embedded objects takes it along.
TEST_F(SceneManagerTest, ASceneMeshWokenWhileTheFileIsReadIsStillTheScenes)
{
    {
        const char* transform[] = {"Transform"};
        GameObject& root = CreateGameObject("RootB", transform, 1);
        Mesh* meshes[2];
        for (Mesh*& mesh : meshes)
        {
            mesh = Object::Produce<Mesh>();
            mesh->Reset();
        }
        SerializedFileWriter writer("level1");
        // The meshes follow the root and its Transform, so both are still to be read after the
        // hierarchy, the second one directly after the first.
        writer.AddObject(root, 1);
        writer.AddObject(*root.QueryTransform(), 2);
        writer.AddObject(*meshes[0], 3);
        writer.AddObject(*meshes[1], 4);
        ASSERT_TRUE(writer.WriteToFile((m_Folder + "/level1").c_str()));
        // The originals are destroyed, so the meshes looked up by ID later can only be the loaded
        // ones.
        DestroyObjectImmediate(&root);
        for (Mesh* mesh : meshes)
            DestroyObjectHighLevel(mesh);
    }
    RuntimeSceneManager& scenes = GetSceneManager();
    ASSERT_NE(LoadFirstScene(), nullptr);
    g_FirstMeshID = 0;
    g_SecondMeshID = 0;
    // Installed after the first scene is loaded and the IDs are zeroed, so the first mesh noted
    // comes from scene B.
    SetAsyncUploadQueries(&FirstMeshUploadInFlight, &NoUploadRunning);
    LoadSceneParameters additive;
    additive.mode = kLoadSceneAdditive;
    AsyncOperation* load = scenes.LoadSceneAsyncByNameOrIndex("B", -1, additive);
    ASSERT_NE(load, nullptr);
    RunUntilDone(load);
    // Removed only when the operation is done, since the loading thread calls the queries while it
    // reads.
    SetAsyncUploadQueries(nullptr, nullptr);
    load->Release();
    SedgeScene* b = scenes.GetSceneByName("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(RootNames(*b), (std::vector<std::string>{"RootB"}));
    // Neither lookup below can succeed unless both meshes passed through the query, as an ID left
    // at 0 names no object.
    const int32_t meshIDs[2] = {g_FirstMeshID.load(), g_SecondMeshID.load()};
    for (int32_t id : meshIDs)
        ASSERT_NE(Object::IDToPointer(id), nullptr);

    UnloadSceneOperation* unload = scenes.UnloadSceneAsync(*b, kUnloadAllEmbeddedSceneObjects);
    ASSERT_NE(unload, nullptr);
    RunUntilDone(unload);
    unload->Release();
    EXPECT_EQ(Object::IDToPointer(meshIDs[0]), nullptr);
    EXPECT_EQ(Object::IDToPointer(meshIDs[1]), nullptr);
    // Clears up after a failed expectation, so a surviving mesh does not disturb later tests.
    for (int32_t id : meshIDs)
        if (Object* left = Object::IDToPointer(id))
            DestroyObjectHighLevel(left);
}
}

namespace
{
// While the loading thread reads an additive scene, the main thread finishes
// loading of its own again and again (what any dereference of an unloaded
// asset does): the scene's objects must wait for their scene, not be taken,
// registered and woken early into the active scene.
TEST_F(SceneManagerTest, MainThreadLoadsDuringAnAsyncSceneLoadLeaveTheScenesObjectsToIt)
{
    std::string text;
    // 400 objects make the file long enough to be read across many turns of the loop below, giving
    // the main thread chances to interfere.
    for (int i = 0; i < 400; ++i)
        text += "object Many" + std::to_string(i) + "\n  Transform position=" + std::to_string(i) + ",0,0\n";
    WriteScene(1, text.c_str());
    RuntimeSceneManager& scenes = GetSceneManager();
    SedgeScene* a = LoadFirstScene();
    ASSERT_NE(a, nullptr);
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        LoadSceneParameters additive;
        additive.mode = kLoadSceneAdditive;
        AsyncOperation* load = scenes.LoadSceneAsyncByNameOrIndex("B", -1, additive);
        ASSERT_NE(load, nullptr);
        PreloadManager& preload = GetPreloadManager();
        // The loop of RunUntilDone with one call added and shorter sleeps: 20000 turns of 200
        // microseconds allow at least 4 seconds.
        for (int i = 0; i < 20000 && (!load->IsDone() || preload.HasWork()); ++i)
        {
            // Called before the preload manager's own step, so the main thread gets the first
            // chance to take objects that are waiting for their scene.
            GetPersistentManager().FinishLoading();
            preload.UpdatePreloading();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_TRUE(load->IsDone());
        load->Release();
        // A root named "Many..." here would be one that was woken early and joined the active
        // scene.
        EXPECT_EQ(RootNames(*a), (std::vector<std::string>{"RootA"}));
        // The newest scene is last in the list. Each round unloads it again, so only A is there
        // when the next one starts.
        SedgeScene* b = scenes.GetSceneAt(scenes.GetSceneCount() - 1);
        ASSERT_NE(b, a);
        EXPECT_EQ(RootNames(*b).size(), 400u);
        UnloadSceneOperation* unload = scenes.UnloadSceneAsync(*b, kUnloadSceneNone);
        ASSERT_NE(unload, nullptr);
        RunUntilDone(unload);
        unload->Release();
    }
}
}

namespace SceneObjectsTest
{
// Both classes are empty because only their base class matters: it decides the kind their script
// cache gets.
struct Settings : SedgeEngine::ScriptableObject
{
};
struct Mover : SedgeEngine::MonoBehaviour
{
};
}

namespace
{
// Needs no scene file: the queue is filled by hand and passed straight to the function that picks
// out the scriptable objects.
TEST(SceneObjects, ScriptableObjectsOfTheSceneFileJoinItsOwnedObjects)
{
    ASSERT_TRUE(StartScriptRuntimeForTests([] {
        SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
        sr::Image* image = sr::GetOrCreateImage("SceneObjectsTest.dll");
        sr::DefineClass<SceneObjectsTest::Settings, SedgeEngine::ScriptableObject>(image, "SceneObjectsTest", "Settings");
        sr::DefineClass<SceneObjectsTest::Mover, SedgeEngine::MonoBehaviour>(image, "SceneObjectsTest", "Mover");
    }));
    ScriptCache* settings = BuildScriptCache(sr::ClassOf<SceneObjectsTest::Settings>(), nullptr, 0);
    ScriptCache* mover = BuildScriptCache(sr::ClassOf<SceneObjectsTest::Mover>(), nullptr, 0);
    ASSERT_EQ(settings->kind, kScriptKindScriptableObject);
    MonoBehaviour* objects[3];
    // One behaviour, one scriptable object and one entry without a script cache, which the
    // function must tolerate and skip.
    ScriptCache* caches[3] = {mover, settings, nullptr};
    AwakeFromLoadQueue queue;
    for (int i = 0; i < 3; ++i)
    {
        objects[i] = Object::Produce<MonoBehaviour>();
        // The cache is set before the object is queued, so the kind is known when the queue is
        // examined.
        objects[i]->GetScriptReference().SetCache(caches[i]);
        queue.Add(*objects[i]);
    }
    dynamic_array<int32_t> owned;
    owned.push_back(7); // the scene-owned assets come first
    AppendScriptableSceneObjects(queue, owned);
    // The existing 7 stays in front and only objects[1], the scriptable object, is appended. The
    // mover and the object without a cache are left out.
    EXPECT_EQ(std::vector<int32_t>(owned.begin(), owned.end()), (std::vector<int32_t>{7, objects[1]->GetInstanceID()}));
    // The last behaviour of a class gives its cache back to the shared map, which frees it.
    for (MonoBehaviour* o : objects)
        DestroyObjectHighLevel(o);
}
}
