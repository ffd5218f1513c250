// A script component saved into a serialized file and loaded again, with the
// same script and with a newer version of it (a field renamed, one added, one
// retyped): nested values, lists, arrays, an engine-object reference and
// managed references come back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/ScriptSerializationTestSupport.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/Serialize/TypeTreeCache.h"
#include "Runtime/Transform/Transform.h"

using namespace SerializeScriptTest;

namespace
{
// Writes script assets and scene objects into two serialized files, drops the in-memory objects,
// loads the files through the persistent manager and compares what comes back. WriteScript must
// come before the scene is written, because a component's script reference points into the scripts
// file; LoadBehaviour then resolves that script before it loads the scene. Fixed path IDs tie the
// helpers together: 1 is the game object, 2 its transform and 3 the first script component.
// Instance IDs gathered in m_Loaded along the way tell TearDown what to destroy. Two tests skip
// the files or the scene and check the type tree cache directly.
class ScriptComponentFileTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { StartScriptSerializationTests(); }

    void SetUp() override
    {
        InitializeEngineGraphics();
        // An unset or empty variable falls back to the folder under /tmp. The test's name is the
        // last path part, so tests of this fixture do not share files.
        const char* root = std::getenv("SEDGE_TEST_TMP");
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Folder = std::string(root != nullptr && *root ? root : "/tmp/sedge-test") + "/" + info->name();
        // Leftovers of an earlier run go first, so a test cannot read a stale file when its own
        // write failed.
        std::filesystem::remove_all(m_Folder);
        std::filesystem::create_directories(m_Folder);
        m_Scripts = m_Folder + "/scripts";
        m_Scene = m_Folder + "/scene";
    }

    void TearDown() override
    {
        PersistentManager& pm = GetPersistentManager();
        pm.FinishLoading();
        // Game objects go in a first pass, and the second pass takes what is left, such as
        // scripts. Both passes look the pointer up again by ID, because an object may already be
        // gone with its game object, and because m_Loaded can hold the same script ID twice.
        for (int32_t id : m_Loaded)
            if (Object* o = Object::IDToPointer(id))
                if (o->Is<GameObject>())
                    DestroyObjectImmediate(o, true);
        for (int32_t id : m_Loaded)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectImmediate(o, true);
        // The files are closed only after their objects are destroyed. A test that runs TearDown
        // itself can then write the same two paths again.
        pm.CloseFile(m_Scene.c_str(), true);
        pm.CloseFile(m_Scripts.c_str(), true);
    }

    void WriteScript(const char* className) { WriteScripts({className}); }

    // The scripts at path IDs 1, 2, ... of the scripts file.
    void WriteScripts(std::initializer_list<const char*> classNames)
    {
        std::vector<MonoScript*> scripts;
        SerializedFileWriter writer(m_Scripts.c_str());
        for (const char* className : classNames)
        {
            MonoScript* script = Object::Produce<MonoScript>();
            script->SetName(className);
            script->SetClassIdentity(className, "SerializeScriptTest", kAssembly);
            scripts.push_back(script);
            // The list has already grown when the ID is taken, so path IDs start at 1: for SaveV1
            // and SaveV2 the scripts get 1 and 2.
            writer.AddObject(*script, int64_t(scripts.size()));
        }
        EXPECT_TRUE(writer.WriteToFile(m_Scripts.c_str()));
        // The scripts stay alive until WriteToFile has run, since the writer was handed the
        // objects themselves.
        for (MonoScript* script : scripts)
            DestroyObjectImmediate(script, true);
    }

    // The first `count` scripts of the scripts file, loaded; their IDs.
    std::vector<int32_t> LoadScripts(int count)
    {
        std::vector<int32_t> ids;
        for (int i = 0; i < count; ++i)
        {
            // The returned list counts from 0 and the path IDs from 1, so element 0 is the script
            // at path ID 1.
            ids.push_back(GetPersistentManager().InstanceIDFromPathAndLocalID(m_Scripts.c_str(), i + 1));
            m_Loaded.push_back(ids.back());
            EXPECT_NE(ResolvePPtr(ids.back()), nullptr);
        }
        return ids;
    }

    // A game object with a SaveV1 component whose fields are all set; written
    // with or without type trees. Returns the component's fields as JSON.
    std::string WriteScene(bool typeTrees)
    {
        // The component must name a script that lives in a file, not one made in memory. Its
        // stored reference then leads to path ID 1 of the scripts file, which lets a test put
        // another class behind the same reference.
        WriteScript("SaveV1");
        const int32_t loadedScriptID = GetPersistentManager().InstanceIDFromPathAndLocalID(m_Scripts.c_str(), 1);
        m_Loaded.push_back(loadedScriptID); // destroyed with the rest at tear-down
        MonoScript* script = static_cast<MonoScript*>(ResolvePPtr(loadedScriptID));
        EXPECT_NE(script, nullptr);
        const char* transform[] = {"Transform"};
        GameObject& go = CreateGameObject("Holder", transform, 1);
        MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
        behaviour->Reset();
        int32_t scriptID = script->GetInstanceID();
        behaviour->GetScriptReference().SetScript(*behaviour, scriptID, nullptr);
        go.AttachComponentNoAwake(behaviour);
        // The cast holds only because the script written above names SaveV1; the instance exists
        // once SetScript has run.
        auto* save = static_cast<SaveV1*>(behaviour->GetScriptInstance());
        EXPECT_NE(save, nullptr);
        save->health = 77;
        save->speed = 2.5f;
        save->kept = -1;
        save->item = sr::New<Item>();
        save->item->count = 4;
        save->item->name = sr::Str("shield");
        save->items = sr::New<List<Item*>>();
        save->items->Add(save->item);
        // Element 0 keeps its defaults and only element 1 is filled, so a reader that mixed up the
        // positions would be noticed.
        save->inners = sr::Array<Inner>::New(2);
        (*save->inners)[1] = {3, 4.5f, {1, 2, 3}};
        // The reference points at the component's own game object, which is saved at path ID 1 of
        // the same file. After loading it has to lead to the newly loaded object.
        save->target = static_cast<SedgeEngine::Object*>(ScriptingWrapperFor(&go));
        // One node is held by both fields and is its own successor. Written by value it would
        // never end; stored as a managed reference it has one entry, and ExpectSharedState checks
        // that identity and cycle survive.
        save->first = sr::New<Node>();
        save->first->value = 9;
        save->first->next = save->first;
        save->second = save->first;
        // The text is taken while the component still exists; the game object is destroyed before
        // this method returns.
        const std::string json = WriteJSON(save);

        SerializedFileWriter writer(m_Scene.c_str());
        writer.SetWriteTypeTrees(typeTrees);
        // These path IDs are a contract with the other helpers: LoadBehaviour fetches the
        // component at 3, and ExpectSharedState expects the target at 1.
        writer.AddObject(go, 1);
        writer.AddObject(*go.QueryComponent<Transform>(), 2);
        writer.AddObject(*behaviour, 3);
        EXPECT_TRUE(writer.WriteToFile(m_Scene.c_str()));
        DestroyObjectImmediate(&go, true);
        return json;
    }

    // As a scene loads: its scripts are loaded, then the whole file at once.
    MonoBehaviour* LoadBehaviour()
    {
        PersistentManager& pm = GetPersistentManager();
        const int32_t scriptID = pm.InstanceIDFromPathAndLocalID(m_Scripts.c_str(), 1);
        m_Loaded.push_back(scriptID);
        // The script is resolved first, so its class is known by the time the component's fields
        // are read.
        EXPECT_NE(ResolvePPtr(scriptID), nullptr);
        EXPECT_TRUE(pm.LoadFileCompletely(m_Scene.c_str()));
        for (int64_t pathID : {1, 2, 3})
            m_Loaded.push_back(pm.InstanceIDFromPathAndLocalID(m_Scene.c_str(), pathID));
        // A missing object and one of another type both give null, which the callers assert on
        // before they touch the script instance.
        Object* object = Object::IDToPointer(pm.InstanceIDFromPathAndLocalID(m_Scene.c_str(), 3));
        return object != nullptr && object->Is<MonoBehaviour>() ? static_cast<MonoBehaviour*>(object) : nullptr;
    }

    // A failed ASSERT leaves only this helper, not the calling test, so checks placed after the
    // call still run.
    void ExpectSharedState(const Node* first, const Node* second, SedgeEngine::Object* target)
    {
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first, second);
        EXPECT_EQ(first->next, first); // a cycle through the registry
        EXPECT_EQ(first->value, 9);
        ASSERT_NE(target, nullptr);
        // Comparing instance IDs shows that the target is the game object loaded from path ID 1 of
        // the scene, not merely some non-null wrapper.
        EXPECT_EQ(InstanceIDOfManagedObject(target), GetPersistentManager().InstanceIDFromPathAndLocalID(m_Scene.c_str(), 1));
    }

    std::string m_Folder, m_Scripts, m_Scene;
    // Instance IDs for TearDown, possibly with duplicates. A test that calls TearDown itself has
    // to clear the list afterwards.
    std::vector<int32_t> m_Loaded;
};

// Script components' trees are cached under their script's class, unless they
// hold a managed-reference registry (its entries follow the instance); one
// without a script gets a built tree and false. Referenced classes' own trees
// are registered once.
TEST_F(ScriptComponentFileTest, TypeTreesAreCachedPerScriptClass)
{
    std::vector<MonoScript*> scripts;
    // Builds a component in memory, with no file involved. Each call with a class name also makes
    // a new MonoScript, collected in scripts so that the end of the test can destroy it; a null
    // name leaves the component without a script.
    auto behaviourOf = [&](const char* className) {
        MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
        behaviour->Reset();
        if (className != nullptr)
        {
            MonoScript* script = Object::Produce<MonoScript>();
            script->SetName(className);
            script->SetClassIdentity(className, "SerializeScriptTest", kAssembly);
            // No load wakes this script, so the test does it by hand before the component uses it.
            script->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
            scripts.push_back(script);
            int32_t scriptID = script->GetInstanceID();
            behaviour->GetScriptReference().SetScript(*behaviour, scriptID, nullptr);
        }
        return behaviour;
    };
    // The two components have separate MonoScript objects that name the same class. Equal keys
    // below therefore show that the class decides the key, not the script object.
    MonoBehaviour* counters[] = {behaviourOf("Counter"), behaviourOf("Counter")};
    MonoBehaviour* save = behaviourOf("SaveV1");
    MonoBehaviour* none = behaviourOf(nullptr);
    ASSERT_NE(counters[0]->GetScriptInstance(), nullptr);
    ASSERT_NE(counters[1]->GetScriptInstance(), nullptr);
    ASSERT_NE(save->GetScriptInstance(), nullptr);
    // With a node set, the component holds a managed reference, and its tree includes the node's
    // class.
    static_cast<SaveV1*>(save->GetScriptInstance())->first = sr::New<Node>();
    const uint32_t flags = 0x20000000; // a combination no other test builds with

    const uint64_t counterKey = TypeTreeCache::ComputeObjectKey(flags, *counters[0]);
    EXPECT_EQ(counterKey, TypeTreeCache::ComputeObjectKey(flags, *counters[1]));
    EXPECT_NE(counterKey, TypeTreeCache::ComputeObjectKey(flags, *save));
    EXPECT_NE(counterKey, TypeTreeCache::ComputeObjectKey(flags, *none));

    TypeTree a, b, c, d;
    EXPECT_TRUE(GenerateTypeTree(counters[0], flags, a));
    EXPECT_TRUE(GenerateTypeTree(counters[1], flags, b));
    EXPECT_EQ(a.GetData(), b.GetData());
    EXPECT_TRUE(GenerateTypeTree(save, flags, c));
    // Generating succeeded, yet the lookup gives status 1, the result for a key with no cached
    // tree. A registered tree gives 0, as the Node lookup below shows.
    EXPECT_EQ(TypeTreeCache::Find(TypeTreeCache::ComputeObjectKey(flags, *save)).status, 1);
    EXPECT_FALSE(GenerateTypeTree(none, flags, d));
    EXPECT_EQ(TypeTreeCache::Find(TypeTreeCache::ComputeObjectKey(flags, *none)).status, 1);

    sr::Class* node = TestClass("Node");
    // Nothing here registers Node directly: its tree was registered while the tree of the SaveV1
    // component, whose first field holds a Node, was generated.
    EXPECT_EQ(TypeTreeCache::Find(TypeTreeCache::ComputeScriptTypeTreeKey(node, flags)).status, 0);
    TypeTree other;
    // A class already registered with these flags is refused, and so is a null class.
    EXPECT_FALSE(TypeTreeCache::RegisterScriptTypeTree(node, flags, other));
    EXPECT_FALSE(TypeTreeCache::RegisterScriptTypeTree(nullptr, flags, other));

    // Components are destroyed before the scripts they refer to.
    for (Object* o : {static_cast<Object*>(counters[0]), static_cast<Object*>(counters[1]), static_cast<Object*>(save),
             static_cast<Object*>(none)})
        DestroyObjectImmediate(o, true);
    for (MonoScript* s : scripts)
        DestroyObjectImmediate(s, true);
}

// Class hashes are looked up without a lock by the main and the loading thread:
// threads hashing the same classes at once all get the one value.
TEST_F(ScriptComponentFileTest, ScriptClassHashesAgreeAcrossThreads)
{
    std::vector<sr::Class*> classes;
    // Names for which TestClass gives null are left out; the check below makes sure enough classes
    // remain for the comparison to mean something.
    for (const char* name : {"Item", "Node", "Square", "Plain", "Receiver", "Everything", "SaveV1", "Counter", "SaveV2"})
        if (sr::Class* c = TestClass(name))
            classes.push_back(c);
    ASSERT_GE(classes.size(), 5u);
    // One row per thread, sized before the threads start. Each thread writes only its own row, so
    // the test needs no lock and adds no race of its own.
    std::vector<std::vector<uint64_t>> seen(4, std::vector<uint64_t>(classes.size()));
    std::vector<std::thread> threads;
    // Each thread starts at a different class, so different classes are hashed at the same moment:
    // with 9 classes thread 2 goes 2 to 8, then 0 and 1. The index t is captured by value because
    // the loop goes on changing it. Later rounds overwrite earlier ones, so the values compared
    // are those of the last round.
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round)
                for (size_t i = 0; i < classes.size(); ++i)
                    seen[t][(i + t) % classes.size()] = TypeTreeCache::ScriptClassHash(classes[(i + t) % classes.size()]);
        });
    // The rows may be read only after every thread has been joined.
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < classes.size(); ++i)
    {
        const uint64_t h = TypeTreeCache::ScriptClassHash(classes[i]);
        EXPECT_NE(0u, h);
        for (const std::vector<uint64_t>& s : seen)
            EXPECT_EQ(h, s[i]);
        // Hashes must also differ between classes, since two classes with one hash could be taken
        // for each other in the cache.
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(h, TypeTreeCache::ScriptClassHash(classes[j]));
    }
}

TEST_F(ScriptComponentFileTest, SameScriptReadsBackWithAndWithoutTypeTrees)
{
    // Both passes run inside one test and write to the same two paths, so each pass has to clean
    // up after itself at the end of the loop body.
    for (bool typeTrees : {true, false})
    {
        SCOPED_TRACE(typeTrees ? "type trees" : "no type trees");
        const std::string written = WriteScene(typeTrees);
        // WriteScene left the scripts file open through its own lookup; it is closed so that
        // LoadBehaviour starts from the file on disk.
        GetPersistentManager().CloseFile(m_Scripts.c_str(), true);
        MonoBehaviour* behaviour = LoadBehaviour();
        ASSERT_NE(behaviour, nullptr);
        auto* save = static_cast<SaveV1*>(behaviour->GetScriptInstance());
        ASSERT_NE(save, nullptr);
        // The static_cast above checks nothing, so the class is compared before any field is read
        // through the pointer.
        ASSERT_EQ(save->GetClass(), TestClass("SaveV1"));
        // Apart from the reference to the game object, which was loaded as a new
        // object (checked below), the JSON forms agree.
        const std::regex target("\"target\":\\{[^}]*\\}");
        EXPECT_EQ(std::regex_replace(WriteJSON(save), target, ""), std::regex_replace(written, target, ""));
        ExpectSharedState(save->first, save->second, save->target);
        ASSERT_NE(save->items, nullptr);
        EXPECT_EQ(save->items->get_Count(), 1);
        EXPECT_EQ((*save->items)[0]->count, 4);
        // gtest calls TearDown only once, after the whole test, so the first pass would otherwise
        // leave its objects and open files to the second. The list is then cleared, which leaves
        // the final call no old IDs to look up.
        TearDown();
        m_Loaded.clear();
    }
}

TEST_F(ScriptComponentFileTest, NewerScriptReadsRenamedAddedAndRetypedFields)
{
    // Type trees are required here: the stored layout is that of SaveV1 while the reading class is
    // SaveV2, and only the stored names and types let the fields be matched.
    WriteScene(true);
    // The scripts file is closed before it is rewritten, so that path ID 1 is resolved from the
    // new contents.
    GetPersistentManager().CloseFile(m_Scripts.c_str(), true);
    // The project's script changed: the same asset now names SaveV2.
    WriteScript("SaveV2");
    MonoBehaviour* behaviour = LoadBehaviour();
    ASSERT_NE(behaviour, nullptr);
    auto* save = static_cast<SaveV2*>(behaviour->GetScriptInstance());
    ASSERT_NE(save, nullptr);
    ASSERT_EQ(save->GetClass(), TestClass("SaveV2"));
    EXPECT_EQ(save->hitPoints, 77);  // found under its former name
    EXPECT_EQ(save->speed, 2.5);     // float to double
    EXPECT_EQ(save->kept, -1);
    EXPECT_EQ(save->added, 42);      // not stored: the constructor's value
    ASSERT_NE(save->item, nullptr);
    EXPECT_STREQ(sr::ToUtf8(save->item->name).c_str(), "shield");
    ASSERT_NE(save->inners, nullptr);
    EXPECT_EQ((*save->inners)[1].b, 4.5f);
    EXPECT_EQ((*save->inners)[1].v.z, 3.0f);
    ExpectSharedState(save->first, save->second, save->target);
}
}

namespace
{
// Two script components of different classes in one file, written with type
// trees: each is read back through its own class's tree.
TEST_F(ScriptComponentFileTest, DifferentScriptsInOneFileKeepTheirOwnTypes)
{
    PersistentManager& pm = GetPersistentManager();
    WriteScripts({"SaveV1", "SaveV2"});
    // The IDs come back in the order written, index 0 for SaveV1 and 1 for SaveV2; the casts
    // further down depend on it.
    std::vector<int32_t> scriptIDs = LoadScripts(2);

    const char* transform[] = {"Transform"};
    GameObject& go = CreateGameObject("Holder", transform, 1);
    MonoBehaviour* behaviours[2];
    for (int i = 0; i < 2; ++i)
    {
        behaviours[i] = Object::Produce<MonoBehaviour>();
        behaviours[i]->Reset();
        behaviours[i]->GetScriptReference().SetScript(*behaviours[i], scriptIDs[i], nullptr);
        go.AttachComponentNoAwake(behaviours[i]);
    }
    auto* first = static_cast<SaveV1*>(behaviours[0]->GetScriptInstance());
    auto* second = static_cast<SaveV2*>(behaviours[1]->GetScriptInstance());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->health = 11;
    first->speed = 1.5f;
    second->hitPoints = 22;
    second->speed = 2.25;
    // Differs from the constructor's 42, so a field that was not read would show up.
    second->added = 7;
    {
        // The inner block ends the writer's life before the same file is loaded.
        SerializedFileWriter writer(m_Scene.c_str());
        writer.SetWriteTypeTrees(true);
        writer.AddObject(go, 1);
        writer.AddObject(*go.QueryComponent<Transform>(), 2);
        writer.AddObject(*behaviours[0], 3);
        writer.AddObject(*behaviours[1], 4);
        ASSERT_TRUE(writer.WriteToFile(m_Scene.c_str()));
    }
    DestroyObjectImmediate(&go, true);

    ASSERT_TRUE(pm.LoadFileCompletely(m_Scene.c_str()));
    for (int64_t pathID : {1, 2, 3, 4})
        m_Loaded.push_back(pm.InstanceIDFromPathAndLocalID(m_Scene.c_str(), pathID));
    // The dynamic_cast turns both a missing object and one of another type into null, caught by
    // the asserts below.
    auto* a = dynamic_cast<MonoBehaviour*>(Object::IDToPointer(pm.InstanceIDFromPathAndLocalID(m_Scene.c_str(), 3)));
    auto* b = dynamic_cast<MonoBehaviour*>(Object::IDToPointer(pm.InstanceIDFromPathAndLocalID(m_Scene.c_str(), 4)));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    auto* readFirst = static_cast<SaveV1*>(a->GetScriptInstance());
    auto* readSecond = static_cast<SaveV2*>(b->GetScriptInstance());
    ASSERT_NE(readFirst, nullptr);
    ASSERT_NE(readSecond, nullptr);
    ASSERT_EQ(readSecond->GetClass(), TestClass("SaveV2"));
    EXPECT_EQ(readFirst->health, 11);
    EXPECT_EQ(readFirst->speed, 1.5f);
    EXPECT_EQ(readSecond->hitPoints, 22);
    EXPECT_EQ(readSecond->speed, 2.25);
    EXPECT_EQ(readSecond->added, 7);
}
}

namespace
{
// Components of one script after the first are read without the stored tree
// once it matched the script's layout, and their values come back.
TEST_F(ScriptComponentFileTest, LaterComponentsOfAScriptReadPlainly)
{
    PersistentManager& pm = GetPersistentManager();
    WriteScript("Counter");
    const int32_t scriptID = pm.InstanceIDFromPathAndLocalID(m_Scripts.c_str(), 1);
    m_Loaded.push_back(scriptID);
    ASSERT_NE(ResolvePPtr(scriptID), nullptr);
    const char* transform[] = {"Transform"};
    GameObject& go = CreateGameObject("Holder", transform, 1);
    {
        SerializedFileWriter writer(m_Scene.c_str());
        writer.SetWriteTypeTrees(true);
        writer.AddObject(go, 1);
        writer.AddObject(*go.QueryComponent<Transform>(), 2);
        // Components get path IDs 3, 4 and 5 with counts 100, 101 and 102, so a value read from
        // the wrong object can be told apart.
        for (int i = 0; i < 3; ++i)
        {
            MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
            behaviour->Reset();
            int32_t id = scriptID;
            behaviour->GetScriptReference().SetScript(*behaviour, id, nullptr);
            go.AttachComponentNoAwake(behaviour);
            auto* counter = static_cast<Counter*>(behaviour->GetScriptInstance());
            ASSERT_NE(counter, nullptr);
            counter->count = 100 + i;
            writer.AddObject(*behaviour, 3 + i);
        }
        ASSERT_TRUE(writer.WriteToFile(m_Scene.c_str()));
    }
    DestroyObjectImmediate(&go, true);

    ASSERT_TRUE(pm.LoadFileCompletely(m_Scene.c_str()));
    for (int64_t pathID : {1, 2, 3, 4, 5})
        m_Loaded.push_back(pm.InstanceIDFromPathAndLocalID(m_Scene.c_str(), pathID));
    for (int i = 0; i < 3; ++i)
    {
        auto* read = dynamic_cast<MonoBehaviour*>(Object::IDToPointer(pm.InstanceIDFromPathAndLocalID(m_Scene.c_str(), 3 + i)));
        ASSERT_NE(read, nullptr);
        auto* counter = static_cast<Counter*>(read->GetScriptInstance());
        ASSERT_NE(counter, nullptr);
        ASSERT_EQ(counter->GetClass(), TestClass("Counter"));
        EXPECT_EQ(counter->count, 100 + i);
        // The script looked up before the plain read is the one the component names.
        EXPECT_EQ(read->GetScriptReference().GetScriptInstanceID(), scriptID);
    }

    // Read again into fresh components, straight from the open file.
    SerializedFile* file = pm.GetOpenFileByPath(m_Scene.c_str());
    ASSERT_NE(file, nullptr);
    // Reads one stored object into a new component, bypassing the persistent manager's own
    // loading, and reports whether the stored tree was needed. The active file index is put back
    // afterwards, so later reference lookups are not resolved against this file. The caller owns
    // the component, which is not in m_Loaded.
    auto readInto = [&](int64_t pathID, bool& treeUsed) {
        MonoBehaviour* fresh = Object::Produce<MonoBehaviour>();
        fresh->Reset();
        // References in the data are relative to the file being read.
        const int32_t saved = pm.GetActiveFileIndex();
        pm.SetActiveFileIndex(pm.InsertPathName(m_Scene.c_str(), false));
        EXPECT_TRUE(file->ReadObjectData(pathID, 0, true, nullptr, &treeUsed, *fresh));
        pm.SetActiveFileIndex(saved);
        return fresh;
    };
    // Starts as true, so the false expected below must come from the read itself. Path ID 5 is the
    // third component, hence the count 100 + 2 = 102.
    bool treeUsed = true;
    MonoBehaviour* again = readInto(5, treeUsed);
    EXPECT_FALSE(treeUsed);
    ASSERT_NE(again->GetScriptInstance(), nullptr);
    EXPECT_EQ(static_cast<Counter*>(again->GetScriptInstance())->count, 102);
    EXPECT_EQ(again->GetScriptReference().GetScriptInstanceID(), scriptID);
    DestroyObjectImmediate(again, true);
}
}

namespace
{
// After a load each game object's supported messages are its scripts' own:
// a script with a notified method gives its bit, one without and the engine's
// components give none.
TEST_F(ScriptComponentFileTest, LoadedGameObjectsSupportTheirScriptsMessagesOnly)
{
    PersistentManager& pm = GetPersistentManager();
    WriteScripts({"Watcher", "Counter"});
    std::vector<int32_t> scriptIDs = LoadScripts(2);
    const MessageIdentifier& willRender = GetWillRenderObjectMessage();
    // A negative ID would still give some bit in the next line, and the test would then check the
    // wrong one.
    ASSERT_GE(willRender.messageID, 0);
    // The ID is reduced modulo 32 to fit the mask: an ID of 35, for example, would give bit 3.
    const uint32_t willRenderBit = 1u << (uint32_t(willRender.messageID) % 32u);

    struct Case
    {
        const char* name;
        int script; // 0: Watcher, 1: Counter, -1: none
        uint32_t messages;
    };
    const Case cases[] = {
        {"watched", 0, willRenderBit},
        {"counted", 1, 0},
        {"plain", -1, 0},
    };
    const char* components[] = {"Transform", "MeshRenderer"};
    std::vector<GameObject*> written;
    std::vector<int64_t> gameObjectPathIDs;
    // Runs through all objects in the file: each game object is followed by its components. With
    // 3, 3 and 2 components the game objects land at 1, 5 and 9, and the counter ends at 12, one
    // past the last ID.
    int64_t pathID = 1;
    {
        SerializedFileWriter writer(m_Scene.c_str());
        for (const Case& c : cases)
        {
            GameObject& go = CreateGameObject(c.name, components, 2);
            if (c.script >= 0)
            {
                MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
                behaviour->Reset();
                int32_t id = scriptIDs[c.script];
                behaviour->GetScriptReference().SetScript(*behaviour, id, nullptr);
                go.AttachComponentNoAwake(behaviour);
                ASSERT_NE(behaviour->GetScriptInstance(), nullptr) << c.name;
            }
            gameObjectPathIDs.push_back(pathID);
            writer.AddObject(go, pathID++);
            for (int i = 0; i < go.GetComponentCount(); ++i)
                writer.AddObject(*go.GetComponentPtrAtIndex(i), pathID++);
            written.push_back(&go);
        }
        ASSERT_TRUE(writer.WriteToFile(m_Scene.c_str()));
    }
    for (GameObject* go : written)
        DestroyObjectImmediate(go, true);

    ASSERT_TRUE(pm.LoadFileCompletely(m_Scene.c_str()));
    // The loaded objects' IDs, for the tear-down (the written ones are gone).
    for (int64_t id = 1; id < pathID; ++id)
        m_Loaded.push_back(pm.InstanceIDFromPathAndLocalID(m_Scene.c_str(), id));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        Object* o = Object::IDToPointer(pm.InstanceIDFromPathAndLocalID(m_Scene.c_str(), gameObjectPathIDs[i]));
        ASSERT_TRUE(o != nullptr && o->Is<GameObject>()) << cases[i].name;
        const GameObject& go = *static_cast<GameObject*>(o);
        // Transform and MeshRenderer make 2 components; a script makes it 3. This shows that the
        // script component was loaded at all, without which a missing bit would prove little.
        EXPECT_EQ(go.GetComponentCount(), cases[i].script >= 0 ? 3 : 2) << cases[i].name;
        // Only the bit for this one message is compared; other bits are masked out.
        EXPECT_EQ(go.GetSupportedMessages() & willRenderBit, cases[i].messages) << cases[i].name;
    }
}
}
