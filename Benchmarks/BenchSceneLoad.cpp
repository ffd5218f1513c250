// Loading a scene file of 5,000 game objects, each with a transform, a mesh
// renderer and a script component (a script class with two serialized fields and
// an Awake), as a scene loads it through the persistent manager: read with fresh
// IDs, moved to a wake-up queue, registered, repaired and woken, with the scripts'
// Awake run. Printed: the time per loaded object, and against a plain C++
// pass over the same file's bytes that `new`s as many objects (the floor of the
// job: the file read and one allocation per object).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace BenchScene
{
const char kAssembly[] = "BenchScene.dll";
const int kGameObjects = 5000;
int g_Objects = 0; // game objects and their components
std::vector<int64_t> g_GameObjectPathIDs;
int g_Awakes = 0;

struct Spinner : SedgeEngine::MonoBehaviour
{
    float speed;
    int32_t turns;
    void Awake() { ++g_Awakes; }
};

std::string g_Folder, g_Scripts, g_Scene;
size_t g_SceneBytes = 0;

void Start()
{
    StartScriptRuntimeForTests([] {
        SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
        sr::Image* image = sr::GetOrCreateImage(kAssembly);
        sr::DefineClass<Spinner, SedgeEngine::MonoBehaviour>(image, "BenchScene", "Spinner")
            .Field("speed", &Spinner::speed)
            .Field("turns", &Spinner::turns)
            .Method<&Spinner::Awake>("Awake");
    });
    SetTestAssemblies({{SedgeEngine::kCoreModuleAssembly, 0}, {kAssembly, 2}});
    InitializeEngineGraphics();
}

void WriteFiles()
{
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    g_Scripts = std::string(folder) + "/sedge-bench-scene-" + std::to_string(getpid()) + ".scripts";
    g_Scene = std::string(folder) + "/sedge-bench-scene-" + std::to_string(getpid()) + ".scene";
    PersistentManager& pm = GetPersistentManager();
    {
        MonoScript* script = Object::Produce<MonoScript>();
        script->SetName("Spinner");
        script->SetClassIdentity("Spinner", "BenchScene", kAssembly);
        SerializedFileWriter writer(g_Scripts.c_str());
        writer.AddObject(*script, 1);
        if (!writer.WriteToFile(g_Scripts.c_str()))
            std::abort();
        DestroyObjectImmediate(script, true);
    }
    // The script stays loaded: scenes name it from another file.
    MonoScript* script = static_cast<MonoScript*>(ResolvePPtr(pm.InstanceIDFromPathAndLocalID(g_Scripts.c_str(), 1)));
    if (script == nullptr)
        std::abort();
    const char* components[] = {"Transform", "MeshRenderer"};
    std::vector<GameObject*> roots;
    SerializedFileWriter writer(g_Scene.c_str());
    int64_t pathID = 1;
    for (int i = 0; i < kGameObjects; ++i)
    {
        GameObject& go = CreateGameObject(("object " + std::to_string(i)).c_str(), components, 2);
        MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
        behaviour->Reset();
        int32_t scriptID = script->GetInstanceID();
        behaviour->GetScriptReference().SetScript(*behaviour, scriptID, nullptr);
        go.AttachComponentNoAwake(behaviour);
        if (auto* spinner = static_cast<Spinner*>(behaviour->GetScriptInstance()))
        {
            spinner->speed = float(i);
            spinner->turns = i;
        }
        Transform* t = go.QueryTransform();
        t->SetLocalPosition(Vector3f(float(i), 0.0f, 1.0f));
        // Groups of 50: a root and its 49 children.
        if (i % 50 != 0)
            t->SetParent(roots.back()->QueryTransform(), Transform::kLocalPositionStays);
        else
            roots.push_back(&go);
        for (int c = 0; c < go.GetComponentCount(); ++c)
            writer.AddObject(*go.GetComponentPtrAtIndex(c), pathID + 1 + c);
        writer.AddObject(go, pathID);
        g_GameObjectPathIDs.push_back(pathID);
        pathID += 1 + go.GetComponentCount();
    }
    g_Objects = int(pathID - 1);
    if (!writer.WriteToFile(g_Scene.c_str()))
        std::abort();
    for (GameObject* root : roots)
        DestroyObjectImmediate(root, true);
    pm.CloseFile(g_Scene.c_str(), true);
    FILE* f = std::fopen(g_Scene.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    g_SceneBytes = size_t(std::ftell(f));
    std::fclose(f);
}

// As a scene loads: the file's objects take fresh IDs (they are the scene's, not
// the file's), leave the integration table for a wake-up queue, are registered
// and repaired, and wake in bucket order.
void LoadAsScene(dynamic_array<int32_t>& ids)
{
    PersistentManager& pm = GetPersistentManager();
    LoadProgress progress;
    ids.clear();
    pm.LoadWholeFile(g_Scene.c_str(), PersistentManager::kLoadWithReservedIDs, &progress);
    // Objects read because others pointed at them are waiting too.
    pm.CollectReadyInstanceIDs(ids, true);
    AwakeFromLoadQueue queue(kMemTempAlloc);
    pm.MoveObjectsToQueue(ids.data(), ids.size(), queue, true);
    queue.SortEachBucketByInstanceID();
    queue.AwakeFromLoad(kDidLoadThreaded);
}

void DestroyLoaded(const dynamic_array<int32_t>& ids)
{
    for (int32_t id : ids)
        if (Object* o = Object::IDToPointer(id))
            if (o->Is<GameObject>())
            {
                Transform* t = static_cast<GameObject*>(o)->QueryTransform();
                if (t == nullptr || t->GetParent() == nullptr)
                    DestroyObjectImmediate(o, true);
            }
    GetPersistentManager().CloseFile(g_Scene.c_str(), true);
}

void LoadScene(benchmark::State& state)
{
    dynamic_array<int32_t> ids(kMemTempAlloc);
    int awakes = kGameObjects;
    for (auto _ : state)
    {
        g_Awakes = 0;
        LoadAsScene(ids);
        state.PauseTiming();
        awakes = std::min(awakes, g_Awakes);
        DestroyLoaded(ids);
        state.ResumeTiming();
    }
    if (awakes != kGameObjects)
        std::printf("only %d of %d scripts woke\n", awakes, kGameObjects);
    state.counters["objects"] = double(g_Objects);
}

// The floor: the file's bytes read, and one `new`-ed object per stored object.
struct PlainObject
{
    virtual ~PlainObject() = default;
    int32_t instanceID = 0;
    uint8_t fields[64] = {};
};

void PlainFloor(benchmark::State& state)
{
    std::vector<uint8_t> bytes(g_SceneBytes, 0);
    for (auto _ : state)
    {
        FILE* f = std::fopen(g_Scene.c_str(), "rb");
        const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        std::vector<int32_t> ids(size_t(g_Objects) + 1);
        std::vector<PlainObject*> objects;
        objects.reserve(size_t(g_Objects));
        for (int i = 0; i < g_Objects; ++i)
        {
            PlainObject* o = new PlainObject;
            std::memcpy(o->fields, bytes.data() + (size_t(i) * 64) % (n - 64), sizeof(o->fields));
            o->instanceID = 2 * (i + 1);
            ids[size_t(i) + 1] = o->instanceID;
            objects.push_back(o);
        }
        benchmark::DoNotOptimize(ids.data());
        state.PauseTiming();
        for (PlainObject* o : objects)
            delete o;
        state.ResumeTiming();
    }
}

BENCHMARK(LoadScene)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(PlainFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
}

int main(int argc, char** argv)
{
    static const char* args[] = {"bench-scene-load", "-batchmode"};
    SetupArgv(2, args);
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    CreateVirtualFileSystem();
    BenchScene::Start();
    BenchScene::WriteFiles();

    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double load = reporter.RealTimeNs("LoadScene"), plain = reporter.RealTimeNs("PlainFloor");
    const int objects = BenchScene::g_Objects;
    std::printf("\nScene of %d game objects (%d objects, %.1f MB): loaded, integrated and woken, per object "
                "(ratio = ours / plain floor)\n", BenchScene::kGameObjects, objects,
        double(BenchScene::g_SceneBytes) / (1 << 20));
    if (load > 0 && plain > 0)
        std::printf("%-28s %9.1f ns %9.1f ns %8.2f\n", "scene load per object", load / objects, plain / objects,
            load / plain);
    std::remove(BenchScene::g_Scene.c_str());
    std::remove(BenchScene::g_Scripts.c_str());
    return 0;
}
