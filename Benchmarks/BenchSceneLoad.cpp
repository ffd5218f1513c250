// Loading a scene file of 5,000 game objects, each with a transform, a mesh
// renderer and a script component (a script class with two serialized fields and
// an Awake), as a scene loads it through the persistent manager: read with fresh
// IDs, moved to a wake-up queue, registered, repaired and woken, with the scripts'
// Awake run. Printed: the time per loaded object, and against the same job done
// by plain C++ that knows the file's classes (the floor, described at its code).
// With --scale[=1,4,16] the paired rounds also run on scenes of those multiples
// of the game objects and print each side's cost per object as the scene grows.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Benchmarks/SceneLoadSteps.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/Serialize/TypeTree.h"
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
int g_GameObjects = kGameObjects; // those of the scene file now written
int g_Objects = 0; // game objects and their components
std::vector<int64_t> g_GameObjectPathIDs;
int g_Awakes = 0;

struct Spinner : SedgeEngine::MonoBehaviour
{
    float speed;
    int32_t turns;
    void Awake() { ++g_Awakes; }
};

std::string g_Folder, g_Scripts, g_Scene, g_ScenePrefix;
MonoScript* g_Script = nullptr;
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

// A scene file of `gameObjects` game objects, the script asset's file beside it.
void WriteScene(int gameObjects)
{
    g_GameObjects = gameObjects;
    g_Scene = g_ScenePrefix + std::to_string(gameObjects) + ".scene";
    g_GameObjectPathIDs.clear();
    PersistentManager& pm = GetPersistentManager();
    MonoScript* script = g_Script;
    const char* components[] = {"Transform", "MeshRenderer"};
    std::vector<GameObject*> roots;
    SerializedFileWriter writer(g_Scene.c_str());
    int64_t pathID = 1;
    for (int i = 0; i < gameObjects; ++i)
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

void WriteFiles()
{
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    g_Scripts = std::string(folder) + "/sedge-bench-scene-" + std::to_string(getpid()) + ".scripts";
    g_ScenePrefix = std::string(folder) + "/sedge-bench-scene-" + std::to_string(getpid()) + "-";
    g_Script = scene_load_steps::WriteScriptFile(g_Scripts, "Spinner", "BenchScene", kAssembly);
    if (g_Script == nullptr)
        std::abort();
    WriteScene(kGameObjects);
}

// As a scene loads (Benchmarks/SceneLoadSteps.h).
void LoadAsScene(dynamic_array<int32_t>& ids)
{
    scene_load_steps::LoadAsScene(g_Scene, ids);
}

// The same load timed phase by phase (after the timed runs): where the time goes.
enum Phase { kRead, kCollect, kRegisterAndRepair, kWake, kPhases };
const char* const kPhaseNames[kPhases] = {"read (whole file)", "collect ready IDs", "register and repair",
    "sort and wake"};

void LoadAsSceneByPhase(dynamic_array<int32_t>& ids, double (&ns)[kPhases])
{
    using Clock = std::chrono::steady_clock;
    PersistentManager& pm = GetPersistentManager();
    LoadProgress progress;
    ids.clear();
    auto t0 = Clock::now();
    pm.LoadWholeFile(g_Scene.c_str(), PersistentManager::kLoadWithReservedIDs, &progress);
    auto t1 = Clock::now();
    pm.CollectReadyInstanceIDs(ids, true);
    auto t2 = Clock::now();
    AwakeFromLoadQueue queue(kMemTempAlloc);
    pm.MoveObjectsToQueue(ids.data(), ids.size(), queue, true);
    auto t3 = Clock::now();
    queue.SortEachBucketByInstanceID();
    queue.AwakeFromLoad(kDidLoadThreaded);
    auto t4 = Clock::now();
    const auto d = [](Clock::time_point a, Clock::time_point b) { return double(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count()); };
    ns[kRead] = d(t0, t1);
    ns[kCollect] = d(t1, t2);
    ns[kRegisterAndRepair] = d(t2, t3);
    ns[kWake] = d(t3, t4);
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
    int awakes = g_GameObjects;
    for (auto _ : state)
    {
        g_Awakes = 0;
        LoadAsScene(ids);
        state.PauseTiming();
        awakes = std::min(awakes, g_Awakes);
        DestroyLoaded(ids);
        state.ResumeTiming();
    }
    if (awakes != g_GameObjects)
        std::printf("only %d of %d scripts woke\n", awakes, g_GameObjects);
    state.counters["objects"] = double(g_Objects);
}

// The median of each phase over a number of loads.
void PrintPhases()
{
    const int kLoads = 25;
    dynamic_array<int32_t> ids(kMemTempAlloc);
    std::vector<double> times[kPhases];
    for (int i = 0; i < kLoads; ++i)
    {
        double ns[kPhases];
        LoadAsSceneByPhase(ids, ns);
        DestroyLoaded(ids);
        for (int p = 0; p < kPhases; ++p)
            times[p].push_back(ns[p]);
    }
    std::vector<double> totals(kLoads, 0.0);
    for (int p = 0; p < kPhases; ++p)
        for (int i = 0; i < kLoads; ++i)
            totals[size_t(i)] += times[p][size_t(i)];
    double mean = 0.0;
    for (double t : totals)
        mean += t / kLoads;
    std::sort(totals.begin(), totals.end());
    std::printf("By phase, per object (median of %d loads; whole load: median %.1f ns, mean %.1f ns, range %.1f-%.1f ns):\n",
        kLoads, totals[kLoads / 2] / g_Objects, mean / g_Objects, totals.front() / g_Objects, totals.back() / g_Objects);
    for (int p = 0; p < kPhases; ++p)
    {
        std::sort(times[p].begin(), times[p].end());
        std::printf("  %-26s %9.1f ns (fastest %.1f ns)\n", kPhaseNames[p], times[p][kLoads / 2] / g_Objects,
            times[p].front() / g_Objects);
    }
}

// The floor: the same job done by plain C++ that knows this file's four classes.
// Counted: reading the file's bytes, parsing its header, type list and object
// table, one `new` per stored object, every stored field read (bounds-checked)
// into a field of the same kind, the references (component -> game object,
// game object -> components, parent and children, script -> its script asset)
// linked through a table indexed by path ID, and the scripts' Awake called
// through a virtual call. Not counted, in neither run: destroying the objects.
// Not done by the floor: type-tree checks, the instance-ID map and the
// integration table, locks, registration with managers, repair of damaged data.
int g_FloorAwakes = 0;

struct PlainObject
{
    virtual ~PlainObject() = default;
    virtual void Awake() {}
    int32_t classID = 0; // a reference is linked only to an object of the expected class
    int32_t instanceID = 0;
};

struct PlainGameObject;

struct PlainComponent : PlainObject
{
    PlainGameObject* gameObject = nullptr;
};

struct PlainGameObject : PlainObject
{
    std::vector<PlainComponent*> components;
    uint32_t layer = 0;
    std::string name;
    uint16_t tag = 0;
    bool active = true;
};

struct PlainTransform : PlainComponent
{
    float rotation[4] = {}, position[3] = {}, scale[3] = {};
    std::vector<PlainTransform*> children;
    PlainTransform* parent = nullptr;
};

struct PlainMeshRenderer : PlainComponent
{
    uint8_t flags[7] = {};
    uint32_t renderingLayerMask = 0;
    int32_t rendererPriority = 0;
    uint16_t lightmapIndex[2] = {};
    float lightmapTilingOffset[8] = {};
    std::vector<PlainObject*> materials;
    uint16_t staticBatch[2] = {};
    PlainObject* staticBatchRoot = nullptr;
    PlainObject* probeAnchor = nullptr;
    PlainObject* lightProbeVolumeOverride = nullptr;
    int32_t sortingLayerID = 0;
    int16_t sortingLayer = 0, sortingOrder = 0;
    PlainObject* additionalVertexStreams = nullptr;
};

struct PlainScript : PlainComponent
{
    uint8_t enabled = 1;
    PlainObject* script = nullptr;
    std::string name;
    float speed = 0.0f;
    int32_t turns = 0;
    void Awake() override { ++g_FloorAwakes; }
};

struct PlainReader
{
    const uint8_t* begin;
    const uint8_t* at;
    const uint8_t* end;
    bool ok = true;

    template<class T>
    T Get()
    {
        T v{};
        if (size_t(end - at) < sizeof(T))
        {
            ok = false;
            return v;
        }
        std::memcpy(&v, at, sizeof(T));
        at += sizeof(T);
        return v;
    }
    void Skip(size_t n)
    {
        if (size_t(end - at) < n)
            ok = false, at = end;
        else
            at += n;
    }
    void Align() { Skip(size_t((4 - (at - begin) % 4) % 4)); }
    std::string String()
    {
        const uint32_t n = Get<uint32_t>();
        if (n > size_t(end - at))
        {
            ok = false;
            return {};
        }
        std::string out(reinterpret_cast<const char*>(at), n);
        at += n;
        Align();
        return out;
    }
};

struct PlainFile
{
    std::vector<PlainObject*> byPathID; // path ID -> object
    PlainObject* externalScript = nullptr;

    PlainObject* Ref(PlainReader& r)
    {
        const int32_t fileID = r.Get<int32_t>();
        const int64_t pathID = r.Get<int64_t>();
        if (fileID == 1)
            return externalScript;
        if (fileID != 0 || pathID <= 0 || uint64_t(pathID) >= byPathID.size())
            return nullptr;
        return byPathID[size_t(pathID)];
    }
    template<class T>
    T* RefAs(PlainReader& r, int32_t classID)
    {
        PlainObject* o = Ref(r);
        return o != nullptr && o->classID == classID ? static_cast<T*>(o) : nullptr;
    }
    PlainComponent* ComponentRef(PlainReader& r)
    {
        PlainObject* o = Ref(r);
        return o != nullptr && o->classID != kClassGameObject && o != externalScript ? static_cast<PlainComponent*>(o) : nullptr;
    }
};

uint32_t BigEndian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

struct PlainEntry
{
    int64_t pathID;
    uint32_t start, size;
    int32_t classID;
};

// Returns false on damaged input; the objects made so far are in `objects`.
bool PlainLoad(const std::vector<uint8_t>& bytes, PlainFile& file, std::vector<PlainObject*>& objects)
{
    if (bytes.size() < 20)
        return false;
    const uint32_t metaSize = BigEndian32(bytes.data()), dataOffset = BigEndian32(bytes.data() + 12);
    if (size_t(metaSize) + 20 > bytes.size() || dataOffset > bytes.size())
        return false;
    PlainReader meta{bytes.data() + 20, bytes.data() + 20, bytes.data() + 20 + metaSize};
    while (meta.at < meta.end && *meta.at != 0) // engine version
        ++meta.at;
    meta.Skip(1 + 4 + 1);
    std::vector<int32_t> typeClass(size_t(std::max(0, std::min(meta.Get<int32_t>(), 1 << 16))));
    for (int32_t& classID : typeClass)
    {
        classID = meta.Get<int32_t>();
        meta.Skip(1 + 2 + (classID == -1 || classID == kClassMonoBehaviour ? 32 : 16));
        const uint32_t nodes = meta.Get<uint32_t>(), strings = meta.Get<uint32_t>();
        meta.Skip(size_t(nodes) * sizeof(TypeTreeNode) + strings);
    }
    const int32_t count = meta.Get<int32_t>();
    if (!meta.ok || count < 0 || size_t(count) > bytes.size())
        return false;
    std::vector<PlainEntry> entries(static_cast<size_t>(count));
    int64_t highest = 0;
    for (PlainEntry& e : entries)
    {
        meta.Align();
        e.pathID = meta.Get<int64_t>();
        e.start = meta.Get<uint32_t>();
        e.size = meta.Get<uint32_t>();
        const uint32_t type = meta.Get<uint32_t>();
        e.classID = type < typeClass.size() ? typeClass[type] : -1;
        if (e.pathID <= 0 || e.pathID > int64_t(bytes.size()) || uint64_t(dataOffset) + e.start + e.size > bytes.size())
            return false;
        highest = std::max(highest, e.pathID);
    }
    if (!meta.ok)
        return false;

    // Every object first, so that references in either direction resolve.
    file.byPathID.assign(size_t(highest) + 1, nullptr);
    objects.reserve(entries.size());
    const int32_t firstID = 2;
    for (const PlainEntry& e : entries)
    {
        PlainObject* o = nullptr;
        switch (e.classID)
        {
            case kClassGameObject: o = new PlainGameObject; break;
            case kClassTransform: o = new PlainTransform; break;
            case kClassMeshRenderer: o = new PlainMeshRenderer; break;
            case kClassMonoBehaviour: o = new PlainScript; break;
            default: return false;
        }
        o->classID = e.classID;
        o->instanceID = firstID + 2 * int32_t(e.pathID);
        file.byPathID[size_t(e.pathID)] = o;
        objects.push_back(o);
    }

    for (size_t i = 0; i < entries.size(); ++i)
    {
        const uint8_t* at = bytes.data() + dataOffset + entries[i].start;
        PlainReader r{at, at, at + entries[i].size};
        switch (entries[i].classID)
        {
            case kClassGameObject:
            {
                auto& go = static_cast<PlainGameObject&>(*objects[i]);
                const uint32_t n = r.Get<uint32_t>();
                if (n > entries[i].size / 12)
                    return false;
                go.components.reserve(n);
                for (uint32_t c = 0; c < n; ++c)
                    if (PlainComponent* component = file.ComponentRef(r))
                        go.components.push_back(component);
                go.layer = r.Get<uint32_t>();
                go.name = r.String();
                go.tag = r.Get<uint16_t>();
                go.active = r.Get<uint8_t>() != 0;
                break;
            }
            case kClassTransform:
            {
                auto& t = static_cast<PlainTransform&>(*objects[i]);
                t.gameObject = file.RefAs<PlainGameObject>(r, kClassGameObject);
                for (float& f : t.rotation)
                    f = r.Get<float>();
                for (float& f : t.position)
                    f = r.Get<float>();
                for (float& f : t.scale)
                    f = r.Get<float>();
                const uint32_t n = r.Get<uint32_t>();
                if (n > entries[i].size / 12)
                    return false;
                t.children.reserve(n);
                for (uint32_t c = 0; c < n; ++c)
                    if (PlainTransform* child = file.RefAs<PlainTransform>(r, kClassTransform))
                        t.children.push_back(child);
                t.parent = file.RefAs<PlainTransform>(r, kClassTransform);
                break;
            }
            case kClassMeshRenderer:
            {
                auto& m = static_cast<PlainMeshRenderer&>(*objects[i]);
                m.gameObject = file.RefAs<PlainGameObject>(r, kClassGameObject);
                for (uint8_t& f : m.flags)
                    f = r.Get<uint8_t>();
                r.Align();
                m.renderingLayerMask = r.Get<uint32_t>();
                m.rendererPriority = r.Get<int32_t>();
                m.lightmapIndex[0] = r.Get<uint16_t>();
                m.lightmapIndex[1] = r.Get<uint16_t>();
                for (float& f : m.lightmapTilingOffset)
                    f = r.Get<float>();
                const uint32_t n = r.Get<uint32_t>();
                if (n > entries[i].size / 12)
                    return false;
                m.materials.reserve(n);
                for (uint32_t c = 0; c < n; ++c)
                    m.materials.push_back(file.Ref(r));
                r.Align();
                m.staticBatch[0] = r.Get<uint16_t>();
                m.staticBatch[1] = r.Get<uint16_t>();
                m.staticBatchRoot = file.Ref(r);
                m.probeAnchor = file.Ref(r);
                m.lightProbeVolumeOverride = file.Ref(r);
                r.Align();
                m.sortingLayerID = r.Get<int32_t>();
                m.sortingLayer = r.Get<int16_t>();
                m.sortingOrder = r.Get<int16_t>();
                r.Align();
                m.additionalVertexStreams = file.Ref(r);
                break;
            }
            case kClassMonoBehaviour:
            {
                auto& b = static_cast<PlainScript&>(*objects[i]);
                b.gameObject = file.RefAs<PlainGameObject>(r, kClassGameObject);
                b.enabled = r.Get<uint8_t>();
                r.Align();
                b.script = file.Ref(r);
                b.name = r.String();
                b.speed = r.Get<float>();
                b.turns = r.Get<int32_t>();
                break;
            }
        }
        if (!r.ok)
            return false;
    }
    for (PlainObject* o : objects)
        o->Awake();
    return true;
}

// One load of the floor: the file's bytes into a buffer of the load's own, as the
// engine's reads take, then parsed, made, linked and woken.
bool FloorLoadOnce(PlainFile& file, std::vector<PlainObject*>& objects)
{
    g_FloorAwakes = 0;
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(g_Scene.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    bytes.resize(size_t(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    file.byPathID.clear();
    objects.clear();
    const bool loaded = PlainLoad(bytes, file, objects);
    benchmark::DoNotOptimize(objects.data());
    return loaded;
}

void DestroyFloor(std::vector<PlainObject*>& objects)
{
    for (PlainObject* o : objects)
        delete o;
    objects.clear();
}

PlainObject g_ExternalScript;

void PlainFloor(benchmark::State& state)
{
    PlainFile file;
    file.externalScript = &g_ExternalScript;
    std::vector<PlainObject*> objects;
    int awakes = g_GameObjects;
    bool loaded = true;
    for (auto _ : state)
    {
        loaded = FloorLoadOnce(file, objects) && loaded;
        state.PauseTiming();
        awakes = std::min(awakes, g_FloorAwakes);
        DestroyFloor(objects);
        state.ResumeTiming();
    }
    if (!loaded || awakes != g_GameObjects)
        std::printf("the floor read the file wrongly (%d of %d scripts woke)\n", awakes, g_GameObjects);
}

// The ratio, both sides measured the same way. The machine's speed drifts over
// stretches of a second or more (other work on the cores and the shared cache),
// and each side's mean over a stretch of its own followed its stretch; so the
// two sides take turns, round after round, each for about the same wall time.
// A load that follows the other side's loads finds the caches and the heap's
// free blocks as that side left them (ours then runs about half as slow again),
// so each turn starts with one load of its own that is not timed: every timed
// load, on either side, follows a load and destroy of its own side. Each load
// is timed on its own and its objects are destroyed outside the timing.
// Printed: the median of the rounds' ratios (each round's median load of ours
// over the floor's) and their range, and each side's median load over all
// rounds; in wall time and in the process's processor time.
struct PairedSide
{
    double oursNs = 0, floorNs = 0, ratio = 0, lowRatio = 0, highRatio = 0;
};

struct PairedResult
{
    PairedSide real, processor; // wall time; the process's processor time (no time spent descheduled)
    int rounds = 0;
};

double ProcessCpuNs()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

struct LoadTime
{
    std::chrono::steady_clock::time_point wall;
    double cpu;
    static LoadTime Now() { return {std::chrono::steady_clock::now(), ProcessCpuNs()}; }
};

PairedResult RunPairedRounds(int rounds)
{
    using Clock = std::chrono::steady_clock;
    const auto ns = [](Clock::time_point a, Clock::time_point b) { return double(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count()); };
    dynamic_array<int32_t> ids(kMemTempAlloc);
    PlainFile file;
    file.externalScript = &g_ExternalScript;
    std::vector<PlainObject*> objects;
    const auto oursLoad = [&] {
        LoadAsScene(ids);
        DestroyLoaded(ids);
    };
    const auto floorLoad = [&] {
        FloorLoadOnce(file, objects);
        DestroyFloor(objects);
    };
    // The first loads of each side (fresh memory faulted in) are not timed.
    for (int i = 0; i < 2; ++i)
        oursLoad(), floorLoad();
    // Timed loads a side a turn: about 60 ms of each.
    const auto t0 = Clock::now();
    LoadAsScene(ids);
    const auto t1 = Clock::now();
    DestroyLoaded(ids);
    floorLoad();
    const auto t2 = Clock::now();
    FloorLoadOnce(file, objects);
    const auto t3 = Clock::now();
    DestroyFloor(objects);
    const int oursLoads = std::clamp(int(60e6 / std::max(1.0, ns(t0, t1))), 3, 9);
    const int floorLoads = std::clamp(int(60e6 / std::max(1.0, ns(t2, t3))), 3, 99);

    PairedResult result;
    std::vector<double> all[2][2], ratios[2]; // [real, processor][ours, floor]
    bool floorLoaded = true;
    for (int r = 0; r < rounds; ++r)
    {
        std::vector<double> round[2][2];
        const auto record = [&](int side, const LoadTime& a, const LoadTime& b) {
            round[0][side].push_back(ns(a.wall, b.wall));
            round[1][side].push_back(b.cpu - a.cpu);
        };
        oursLoad();
        for (int i = 0; i < oursLoads; ++i)
        {
            const LoadTime a = LoadTime::Now();
            LoadAsScene(ids);
            record(0, a, LoadTime::Now());
            DestroyLoaded(ids);
        }
        floorLoad();
        for (int i = 0; i < floorLoads; ++i)
        {
            const LoadTime a = LoadTime::Now();
            floorLoaded = FloorLoadOnce(file, objects) && floorLoaded;
            record(1, a, LoadTime::Now());
            floorLoaded = floorLoaded && g_FloorAwakes == g_GameObjects;
            DestroyFloor(objects);
        }
        for (int k = 0; k < 2; ++k)
        {
            for (int side = 0; side < 2; ++side)
                all[k][side].insert(all[k][side].end(), round[k][side].begin(), round[k][side].end());
            ratios[k].push_back(MedianOf(round[k][0]) / MedianOf(round[k][1]));
        }
    }
    if (!floorLoaded)
        std::printf("the floor read the file wrongly\n");
    result.rounds = rounds;
    for (int k = 0; k < 2; ++k)
    {
        PairedSide& side = k == 0 ? result.real : result.processor;
        side.oursNs = MedianOf(all[k][0]);
        side.floorNs = MedianOf(all[k][1]);
        side.ratio = MedianOf(ratios[k]);
        side.lowRatio = *std::min_element(ratios[k].begin(), ratios[k].end());
        side.highRatio = *std::max_element(ratios[k].begin(), ratios[k].end());
    }
    return result;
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

    // --rounds N: the turns of the ratio's measure (a profiler may ask for 1).
    int rounds = 15;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0)
        {
            rounds = std::max(1, std::atoi(argv[i + 1]));
            for (int j = i; j + 2 <= argc; ++j)
                argv[j] = argv[j + 2];
            argc -= 2;
            break;
        }
    const std::vector<int> scales = TakeScaleSwitch(argc, argv);
    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const int objects = BenchScene::g_Objects;
    const BenchScene::PairedResult paired = BenchScene::RunPairedRounds(rounds);
    std::printf("\nScene of %d game objects (%d objects, %.1f MB): loaded, integrated and woken, per object "
                "(ratio = ours / plain floor; %d rounds taking turns, medians)\n", BenchScene::g_GameObjects, objects,
        double(BenchScene::g_SceneBytes) / (1 << 20), paired.rounds);
    const auto print = [objects](const char* what, const BenchScene::PairedSide& side) {
        std::printf("%-28s %9.1f ns %9.1f ns %8.2f (rounds %.2f-%.2f)\n", what, side.oursNs / objects,
            side.floorNs / objects, side.ratio, side.lowRatio, side.highRatio);
    };
    print("scene load per object", paired.real);
    print("  processor time", paired.processor);
    BenchScene::PrintPhases();
    std::remove(BenchScene::g_Scene.c_str());

    // Each size's scene written, loaded in paired rounds as above (fewer of them), then removed.
    std::vector<GrowthRow> growth;
    const int scaleRounds = std::min(rounds, 5);
    for (int scale : scales)
    {
        BenchScene::WriteScene(BenchScene::kGameObjects * scale);
        const BenchScene::PairedResult at = BenchScene::RunPairedRounds(scaleRounds);
        std::printf("%dx: %d game objects (%d objects, %.1f MB), median of %d rounds: ours %.1f ns, floor %.1f ns per object\n",
            scale, BenchScene::g_GameObjects, BenchScene::g_Objects, double(BenchScene::g_SceneBytes) / (1 << 20), at.rounds,
            at.real.oursNs / BenchScene::g_Objects, at.real.floorNs / BenchScene::g_Objects);
        growth.push_back({scale, double(BenchScene::g_Objects), at.real.oursNs, at.real.floorNs});
        // Which of our steps grows with the scene.
        BenchScene::PrintPhases();
        std::remove(BenchScene::g_Scene.c_str());
    }
    PrintGrowthTable("scene load, ours against the plain floor", "object", growth);
    std::remove(BenchScene::g_Scripts.c_str());
    return 0;
}
