// Instantiating a prefab of 1,000 objects (250 game objects, each with a
// transform, a mesh filter and a mesh renderer, in a tree of three levels) and
// destroying the copy, per object; against a plain C++ copy of the same shape in
// the same run: `new`-ed nodes with their names, local values and a list of
// components, references remapped through a std::vector indexed by the source's
// position.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/Instantiate.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

namespace
{
const int kGameObjects = 250;
const int kObjectsPerGameObject = 4;
// 250 game objects with three components each: 250 * 4 = 1,000. The printed time per object
// divides by this, so it has to match what both builders make.
const int kObjects = kGameObjects * kObjectsPerGameObject;
GameObject* s_Prefab = nullptr;

void BuildPrefab()
{
    const char* components[] = {"Transform", "MeshFilter", "MeshRenderer"};
    // Holds the transforms made so far, at the index of their part, so that a parent can be looked
    // up by number. Parts 1 to 15 go under part 0, part 16 under 1 + 16 % 15 = part 2, part 30
    // under part 1; the parent is always made before its child.
    std::vector<Transform*> transforms;
    for (int i = 0; i < kGameObjects; ++i)
    {
        GameObject& go = CreateGameObject(("part " + std::to_string(i)).c_str(), components, 3);
        Transform* t = go.QueryTransform();
        t->SetLocalPosition(Vector3f(float(i), 1.0f, 2.0f));
        // Root, 15 children, the rest their grandchildren.
        if (i > 0)
            t->SetParent(transforms[i <= 15 ? 0 : 1 + (i % 15)], Transform::kLocalPositionStays);
        transforms.push_back(t);
        if (i == 0)
            s_Prefab = &go;
    }
}

void Instantiate(benchmark::State& state)
{
    for (auto _ : state)
    {
        Object* clone = InstantiateObject(*s_Prefab, Vector3f(1.0f, 2.0f, 3.0f), Quaternionf::identity());
        if (clone == nullptr)
        {
            state.SkipWithError("instantiate failed");
            break;
        }
        state.PauseTiming();
        // Destroyed in each iteration so that copies do not pile up in the scene, and outside the
        // timing, so the result is the cost of the copy alone.
        DestroyObjectHighLevel(clone);
        state.ResumeTiming();
    }
    state.counters["objects"] = double(kObjects);
}

// --- the baseline: the same tree as plain C++ objects

struct PlainObject
{
    virtual ~PlainObject() = default;
    std::string name;
};
struct PlainNode;
struct PlainComponent : PlainObject
{
    // Points back at the node, so a copied component has to be given its new owner.
    PlainNode* owner = nullptr;
    int kind = 0;
    int data[8] = {};
};
struct PlainNode : PlainObject
{
    // Ten floats in a row (3 + 4 + 3), which PlainInstantiate copies with one memcpy starting at
    // position. A member put between them, or another order, has to be matched there.
    float position[3] = {}, rotation[4] = {0, 0, 0, 1}, scale[3] = {1, 1, 1};
    PlainNode* parent = nullptr;
    // Links only: DeletePlain frees nodes through the flat list, while a node's components are
    // freed with it.
    std::vector<PlainNode*> children;
    std::vector<PlainComponent*> components;
};

// All nodes in the order they were made, root first and each parent before its children. The copy
// relies on that order.
std::vector<PlainNode*> s_PlainPrefab;

void BuildPlainPrefab()
{
    for (int i = 0; i < kGameObjects; ++i)
    {
        PlainNode* n = new PlainNode;
        n->name = "part " + std::to_string(i);
        n->position[0] = float(i);
        // One less than kObjectsPerGameObject, as the node itself counts as an object.
        for (int c = 0; c < kObjectsPerGameObject - 1; ++c)
        {
            PlainComponent* comp = new PlainComponent;
            comp->owner = n;
            comp->kind = c;
            n->components.push_back(comp);
        }
        if (i > 0)
        {
            // The same rule as in BuildPrefab; the two trees have the same shape only while both
            // use it.
            n->parent = s_PlainPrefab[i <= 15 ? 0 : 1 + (i % 15)];
            n->parent->children.push_back(n);
        }
        s_PlainPrefab.push_back(n);
    }
}

// Walks the flat list instead of the tree, so no node is reached twice. It serves both the copies
// and the prefab itself.
void DeletePlain(std::vector<PlainNode*>& nodes)
{
    for (PlainNode* n : nodes)
    {
        for (PlainComponent* c : n->components)
            delete c;
        delete n;
    }
    nodes.clear();
}

void PlainInstantiate(benchmark::State& state)
{
    // Kept outside the loop: clear() leaves its capacity, so only the first iteration's reserve
    // allocates.
    std::vector<PlainNode*> copy;
    for (auto _ : state)
    {
        // Index of each source node: its position in the prefab's list.
        std::vector<PlainNode*> remap(s_PlainPrefab.size());
        copy.reserve(s_PlainPrefab.size());
        for (size_t i = 0; i < s_PlainPrefab.size(); ++i)
        {
            const PlainNode& from = *s_PlainPrefab[i];
            PlainNode* n = new PlainNode;
            n->name = from.name;
            std::memcpy(n->position, from.position, sizeof(float) * 10);
            for (const PlainComponent* c : from.components)
            {
                // The copy constructor brings the name, kind and data, but also the pointer to the
                // source's owner, which the next line replaces.
                PlainComponent* cc = new PlainComponent(*c);
                cc->owner = n;
                n->components.push_back(cc);
            }
            remap[i] = n;
            copy.push_back(n);
        }
        // References are set in a second pass, once every copy exists. It starts at 1 because the
        // root has no parent.
        for (size_t i = 1; i < s_PlainPrefab.size(); ++i)
        {
            const PlainNode* parent = s_PlainPrefab[i]->parent;
            // Finds the parent's position by searching the nodes before i, which is enough as
            // parents come first. For part 16 it finds part 2, so copy[16] gets remap[2] as its
            // parent. No parent lies beyond position 15, so the search stays short.
            const size_t p = size_t(std::find(s_PlainPrefab.begin(), s_PlainPrefab.begin() + long(i), parent) - s_PlainPrefab.begin());
            copy[i]->parent = remap[p];
            remap[p]->children.push_back(copy[i]);
        }
        copy[0]->name += "(Clone)";
        copy[0]->position[0] = 1.0f;
        benchmark::DoNotOptimize(copy.data());
        state.PauseTiming();
        DeletePlain(copy);
        state.ResumeTiming();
    }
    state.counters["objects"] = double(kObjects);
}

BENCHMARK(Instantiate)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(PlainInstantiate)->Unit(benchmark::kMicrosecond)->UseRealTime();
}

int main(int argc, char** argv)
{
    static const char* args[] = {"bench-instantiate", "-batchmode"};
    SetupArgv(2, args);
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    CreateVirtualFileSystem();
    InitializeEngineNoGraphics();
    InitializeEngineGraphics();
    // Made of engine objects, so it comes after the engine's initialization; the plain prefab has
    // no such need.
    BuildPrefab();
    BuildPlainPrefab();

    // Repetitions of both sides in random order: one run each swung the ratio by a tenth under load.
    std::vector<char*> runs = WithDefaultRuns(argc, argv);
    int runCount = int(runs.size()) - 1;
    benchmark::Initialize(&runCount, runs.data());
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Stays at -1 if getloadavg fails, so a printed -1.00 means that no load average was
    // available.
    double loadAverage[1] = {-1.0};
    getloadavg(loadAverage, 1);
    const double ours = reporter.RealTimeNs("Instantiate"), plain = reporter.RealTimeNs("PlainInstantiate");
    std::printf("\nInstantiate of a %d-object prefab (%d game objects), per object, medians, machine load average %.2f "
                "(ratio = ours / plain C++ copy)\n", kObjects, kGameObjects, loadAverage[0]);
    // Both times are for a whole copy, so they are divided by 1,000: 500,000 ns for a copy prints
    // as 500 ns per object.
    if (ours > 0 && plain > 0)
        std::printf("%-28s %9.1f ns %9.1f ns %8.2f\n", "instantiate per object", ours / kObjects, plain / kObjects,
            ours / plain);
    DeletePlain(s_PlainPrefab);
    return 0;
}
