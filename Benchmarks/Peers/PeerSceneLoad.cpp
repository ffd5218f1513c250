// The Sedge side of the peer benchmarks' "scene-load" workload: a scene file of
// 10,000 game objects, each with a transform, a mesh filter and a mesh renderer
// (one cube mesh and one material, stored in the same file) and a script
// component (two serialized fields and an Awake), written through the engine's
// own serialized-file writer; then loaded as a scene loads it through the
// persistent manager (read with fresh IDs, registered, repaired and woken, the
// scripts' Awake run), seven times in this process, each load's objects
// destroyed before the next. Prints "PeerBench: value <median load in ms>".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "Benchmarks/SceneLoadSteps.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace
{
// The script asset written in WriteFiles names its class by this assembly plus "PeerScene" and
// "Spinner". Those three strings have to match the DefineClass call in Start, or the stored
// scripts name a class that was not defined.
const char kAssembly[] = "PeerScene.dll";
constexpr int kObjects = 10000;
// Odd, so the median is a real measurement: kLoads / 2 is 3, the fourth of the seven sorted times.
constexpr int kLoads = 7;
// Set to zero before each load and compared with kObjects after it, so wakes counted earlier do
// not leak into a load's check.
int g_Awakes = 0;

// The peer's spinner.gd: two stored fields, a ready callback.
struct Spinner : SedgeEngine::MonoBehaviour
{
    float speed;
    int32_t turns;
    void Awake()
    {
        ++turns;
        ++g_Awakes;
    }
};

// Both paths are empty until WriteFiles sets them. DestroyLoaded and the loads in main read them
// afterwards.
std::string g_Scripts, g_Scene;

void Start()
{
    StartScriptRuntimeForTests([] {
        // The core module goes first because Spinner is defined as a subclass of its
        // MonoBehaviour.
        SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
        sr::DefineClass<Spinner, SedgeEngine::MonoBehaviour>(sr::GetOrCreateImage(kAssembly), "PeerScene", "Spinner")
            .Field("speed", &Spinner::speed)
            .Field("turns", &Spinner::turns)
            .Method<&Spinner::Awake>("Awake");
    });
    SetTestAssemblies({{SedgeEngine::kCoreModuleAssembly, 0}, {kAssembly, 2}});
    InitializeEngineGraphics();
}

// A unit cube: four vertices and a normal a face.
Mesh* MakeCube()
{
    // Corners are not shared between faces, since each face needs its own normal: 6 faces give 24
    // vertices and 36 indices.
    std::vector<Vector3f> positions, normals;
    std::vector<uint32_t> indices;
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-0.5f, 0.5f})
        {
            Vector3f n(0, 0, 0), u(0, 0, 0), v(0, 0, 0);
            // side is -0.5 or 0.5, so the normal has length 1, and n * 0.5f below puts the face
            // half a unit from the centre.
            n[axis] = side * 2.0f;
            // u and v take the next two axes in cyclic order, so u cross v points along +axis. For
            // axis 2 they are x and y, whose cross product is +z.
            u[(axis + 1) % 3] = 0.5f;
            v[(axis + 2) % 3] = 0.5f;
            // Taken before the face's corners are added, so the local indices 0 to 3 land on them;
            // the third face starts at 8.
            const uint32_t base = uint32_t(positions.size());
            for (const auto& c : {std::pair(-1.0f, -1.0f), std::pair(1.0f, -1.0f), std::pair(1.0f, 1.0f), std::pair(-1.0f, 1.0f)})
            {
                positions.push_back(n * 0.5f + u * c.first + v * c.second);
                normals.push_back(n);
            }
            // The corners run in the same order on both sides, so triangle 0, 1, 2 faces +axis. On
            // the negative side the last two indices of each triangle are swapped, which turns it
            // to face along its normal.
            const uint32_t outward[6] = {0, 1, 2, 0, 2, 3}, inward[6] = {0, 2, 1, 0, 3, 2};
            for (uint32_t k : side > 0 ? outward : inward)
                indices.push_back(base + k);
        }
    Mesh* mesh = Object::Produce<Mesh>();
    mesh->Reset();
    mesh->SetName("Cube");
    mesh->SetVertices(positions.data(), positions.size());
    mesh->SetNormals(normals.data(), normals.size());
    mesh->SetIndices(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, true, 0);
    mesh->RecalculateBounds();
    return mesh;
}

void WriteFiles()
{
    // /dev/shm is memory-backed on Linux, which keeps disk speed out of the timings. The process
    // ID in the stem keeps concurrent runs from overwriting each other's files.
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string stem = std::string(folder) + "/sedge-peer-scene-" + std::to_string(getpid());
    g_Scripts = stem + ".scripts";
    g_Scene = stem + ".scene";
    PersistentManager& pm = GetPersistentManager();
    // Comes before the scene because each behaviour below refers to the script by instance ID. It
    // is not destroyed at the end of this function: the loaded scenes still name it.
    MonoScript* script = scene_load_steps::WriteScriptFile(g_Scripts, "Spinner", "PeerScene", kAssembly);
    if (script == nullptr)
        std::abort();
    Mesh* cube = MakeCube();
    Material* material = Object::Produce<Material>();
    material->Reset();
    material->SetName("CubeMaterial");
    SerializedFileWriter writer(g_Scene.c_str());
    writer.AddObject(*cube, 1);
    writer.AddObject(*material, 2);
    const char* components[] = {"Transform", "MeshFilter", "MeshRenderer"};
    std::vector<GameObject*> made;
    // IDs 1 and 2 belong to the mesh and the material. Each game object takes the next ID and its
    // components the ones after it: with four components the first object is 3, its components 4
    // to 7, and the second object is 8.
    int64_t pathID = 3;
    for (int i = 0; i < kObjects; ++i)
    {
        GameObject& go = CreateGameObject(("object " + std::to_string(i)).c_str(), components, 3);
        go.QueryComponent<MeshFilter>()->SetSharedMesh(cube->GetInstanceID());
        MeshRenderer* renderer = go.QueryComponent<MeshRenderer>();
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(material->GetInstanceID(), 0);
        MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
        behaviour->Reset();
        int32_t scriptID = script->GetInstanceID();
        behaviour->GetScriptReference().SetScript(*behaviour, scriptID, nullptr);
        go.AttachComponentNoAwake(behaviour);
        // The instance is asked for after SetScript, which gives the behaviour its class. The
        // values differ per object, so the stored scripts are not copies of one another.
        if (auto* spinner = static_cast<Spinner*>(behaviour->GetScriptInstance()))
        {
            spinner->speed = float(i);
            spinner->turns = i;
        }
        go.QueryTransform()->SetLocalPosition(Vector3f(float(i), 0.0f, 1.0f));
        // The count is read after the script is attached, so it is included. Components are added
        // before their game object although their IDs are higher; the IDs are explicit and do not
        // follow the order of adding.
        for (int c = 0; c < go.GetComponentCount(); ++c)
            writer.AddObject(*go.GetComponentPtrAtIndex(c), pathID + 1 + c);
        writer.AddObject(go, pathID);
        pathID += 1 + go.GetComponentCount();
        made.push_back(&go);
    }
    if (!writer.WriteToFile(g_Scene.c_str()))
        std::abort();
    // The source objects are kept until WriteToFile has returned, because the writer was handed
    // the objects themselves.
    for (GameObject* go : made)
        DestroyObjectImmediate(go, true);
    DestroyObjectImmediate(cube, true);
    DestroyObjectImmediate(material, true);
    pm.CloseFile(g_Scene.c_str(), true);
}

// Works from instance IDs rather than pointers, because destroying a game object takes its
// components along. Their IDs then look up as null in the second pass and are skipped.
void DestroyLoaded(const dynamic_array<int32_t>& ids)
{
    for (int32_t id : ids)
        if (Object* o = Object::IDToPointer(id); o != nullptr && o->Is<GameObject>())
            DestroyObjectImmediate(o, true);
    // The mesh and the material.
    for (int32_t id : ids)
        if (Object* o = Object::IDToPointer(id))
            DestroyObjectImmediate(o, true);
    // The same close ends WriteFiles, so the first load starts from a closed file just as the
    // later ones do.
    GetPersistentManager().CloseFile(g_Scene.c_str(), true);
}
}

int main()
{
    static const char* args[] = {"peer-scene-load", "-batchmode"};
    SetupArgv(2, args);
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    CreateVirtualFileSystem();
    // Start has to precede WriteFiles, which creates Spinner instances and graphics objects.
    Start();
    WriteFiles();
    std::vector<double> times;
    dynamic_array<int32_t> ids(kMemTempAlloc);
    for (int i = 0; i < kLoads; ++i)
    {
        g_Awakes = 0;
        // The clock covers LoadAsScene alone; the wake check and the destruction fall outside it.
        const auto t0 = std::chrono::steady_clock::now();
        scene_load_steps::LoadAsScene(g_Scene, ids);
        const auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        if (g_Awakes != kObjects)
            std::printf("error: %d of %d scripts woke\n", g_Awakes, kObjects);
        DestroyLoaded(ids);
    }
    std::remove(g_Scene.c_str());
    std::remove(g_Scripts.c_str());
    // A sorted copy, so the note line still lists the loads in the order they ran.
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("PeerBench: note loads (ms):");
    for (double t : times)
        std::printf(" %.1f", t);
    std::printf("\nPeerBench: value %f\n", sorted[kLoads / 2]);
    return 0;
}
