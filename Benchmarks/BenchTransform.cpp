// Transform hierarchies against a plain parent-pointer tree walked with glm, in one
// run: set the local positions of 100,000 transforms spread over 1,000 trees and
// read their world positions; and collecting the changed transforms (the change
// dispatch against a scan of dirty flags over the pointer tree).
//
// Our side goes through the calls engine code makes once it holds a transform's
// access (fence completion, then the slot's setter or world read), so a set also
// compares, marks the changed bits of the subtree and queues the hierarchy; the
// pointer tree's set is a plain store. The set-only and read-only rows split the
// two halves.
//
// The pointer tree is built two ways: "interleaved", each node allocated between
// other objects of similar size as engine objects are (a game object and a
// component per transform), and "compact", the nodes allocated back to back.
#include <benchmark/benchmark.h>

#include "Benchmarks/BenchSummary.h"

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Jobs/BatchedJobs.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformSpatial.h"

namespace
{
constexpr int kHierarchies = 1000;
constexpr int kPerHierarchy = 100;
constexpr int kTransforms = kHierarchies * kPerHierarchy;

// One tree's nodes as parallel arrays, all indexed by the node's number within its tree. Both
// scenes are built from the same shapes, so they hold the same hierarchy and the same starting
// poses.
struct Shape
{
    // Per tree: the parent of each node (node 0 is the root, parents come first).
    std::vector<int> parent;
    std::vector<Vector3f> position;
    std::vector<Quaternionf> rotation;
    std::vector<float> scale;
};

// The fixed seed makes the trees repeat from run to run; adding or reordering a draw changes every
// value drawn after it.
std::vector<Shape> MakeShapes()
{
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<Shape> shapes(kHierarchies);
    for (Shape& s : shapes)
    {
        // Node i draws its parent below min(i, 1 + i / 3), which is always an earlier node: nodes
        // 1 and 2 can only take node 0, and node 9 takes one of 0 to 3. For the last node, 99, the
        // bound is 34, so nodes 34 to 99 are all leaves.
        for (int i = 0; i < kPerHierarchy; ++i)
        {
            // Mostly shallow and wide with some depth, like scene content.
            s.parent.push_back(i == 0 ? -1 : int(rng() % std::min(i, 1 + i / 3)));
            s.position.push_back(Vector3f(u(rng), u(rng), u(rng)));
            // With w at 1 before normalising, the length is at least 1, so a zero quaternion
            // cannot come up.
            s.rotation.push_back(NormalizeRotationForStore(Quaternionf(u(rng), u(rng), u(rng), 1.0f)));
            // One factor for all three axes, between 0.75 and 1.25, so no node collapses or
            // mirrors its children.
            s.scale.push_back(1.0f + 0.25f * u(rng));
        }
    }
    return shapes;
}

// The shapes are built on the first call and kept until the program ends, so references into them
// stay valid and later scenes reuse them.
const std::vector<Shape>& Shapes()
{
    static const std::vector<Shape> shapes = MakeShapes();
    return shapes;
}

// ---- ours ----
struct OurScene
{
    // Owned by the scene: the accesses in the two lists below point into these hierarchies and are
    // of no use once the destructor has run.
    std::vector<TransformHierarchy*> hierarchies;
    std::vector<TransformAccess> transforms;  // in creation order
    std::vector<TransformAccess> sceneOrder;  // tree by tree, depth-first: the block's own order
    TransformChangeSystemHandle system = kInvalidTransformChangeSystemHandle;

    OurScene()
    {
        // The dispatch has to exist already; main creates it before the benchmarks run.
        TransformChangeDispatch& dispatch = *GetTransformChangeDispatch();
        system = dispatch.RegisterSystem("benchRenderers", kTransformChangePositionMask | kTransformChangeRotationMask);
        transforms.resize(kTransforms);
        for (int t = 0; t < kHierarchies; ++t)
        {
            const Shape& s = Shapes()[t];
            // Pre-order placement, as the hierarchy build does.
            std::vector<std::vector<int>> children(kPerHierarchy);
            // Starts at 1 because the root's parent is -1, which must not be used as an index.
            for (int i = 1; i < kPerHierarchy; ++i)
                children[s.parent[i]].push_back(i);
            // Maps a node's number in the shape to its slot in the hierarchy; the two differ as
            // soon as a subtree is placed before a lower-numbered sibling.
            std::vector<int> slotOf(kPerHierarchy);
            TransformHierarchy* h = CreateTransformHierarchy(kPerHierarchy, kMemTransform);
            MarkPrefixUsed(*h, kPerHierarchy - 1);
            int next = 0;
            // Takes itself as an argument so that the lambda can recurse. A node gets its slot
            // before its children do, so slotOf of the parent is set by the time a child reads it.
            // With children 1 and 2 under the root and 3 under 1, nodes 0, 1, 3, 2 get slots 0, 1,
            // 2, 3, which keeps each subtree in one unbroken run of slots.
            auto place = [&](auto& self, int node) -> void {
                const int slot = next++;
                slotOf[node] = slot;
                h->parentIndices[slot] = node == 0 ? -1 : slotOf[s.parent[node]];
                TransformTRS& trs = h->localTransforms[slot];
                trs.position = s.position[node];
                trs.positionW = 0.0f;
                trs.rotation = s.rotation[node];
                trs.scale = Vector3f(s.scale[node], s.scale[node], s.scale[node]);
                trs.scaleW = 0.0f;
                // Computed from the scale just written, so it has to follow that store; a changed
                // scale needs its flags computed again.
                h->scaleFlags[slot] = ComputeScaleFlags(trs.scale);
                for (int c : children[node])
                    self(self, c);
                // Runs after the children are placed, so the difference is the size of the subtree
                // with the node itself: 1 for a leaf, 100 for the root.
                h->deepChildCount[slot] = uint32_t(next - slot);
            };
            place(place, 0);
            // Files each access under its creation number: node 5 of tree 2 lands at 205, as it
            // does in PointerScene::nodes. Index i therefore means the same transform on both
            // sides, which the benchmarks rely on.
            for (int i = 0; i < kPerHierarchy; ++i)
            {
                dispatch.SetTransformInterest(*h, uint32_t(slotOf[i]), system, true);
                transforms[t * kPerHierarchy + i] = TransformAccess{h, uint32_t(slotOf[i])};
            }
            hierarchies.push_back(h);
            // The same transforms as the list above in another order, so a loop over either one
            // visits each transform once.
            for (int slot = 0; slot < kPerHierarchy; ++slot)
                sceneOrder.push_back(TransformAccess{h, uint32_t(slot)});
        }
    }
    // Each benchmark function builds its own scene, so the hierarchies and the registered system
    // must be released here or they would pile up from one run to the next.
    ~OurScene()
    {
        for (TransformHierarchy* h : hierarchies)
            DestroyTransformHierarchy(h);
        GetTransformChangeDispatch()->UnregisterSystem(system);
    }
};

// What Transform::SetLocalPosition and Transform::GetPosition do once they hold
// the transform's access: complete the hierarchy's job fence, then the slot op.
inline void EngineSetLocalPosition(TransformAccess a, const Vector3f& v)
{
    CompleteHierarchyFence(*a.hierarchy);
    SetLocalPositionAtSlot(a, v);
}

inline Vector3f EngineGetPosition(TransformAccess a)
{
    CompleteHierarchyFence(*a.hierarchy);
    return GetWorldPositionAtSlot(*a.hierarchy, int32_t(a.index));
}

// ---- baseline ----
struct Node
{
    Node* parent = nullptr;
    glm::vec3 position;
    glm::quat rotation;
    glm::vec3 scale;
    // Set by MarkDirty and cleared by the scan in Collect_PointerTree; the set and read benchmarks
    // leave it alone.
    bool dirty = false;
    // Links only: the nodes are owned by PointerScene::nodes, and deleting a node does not delete
    // its children.
    std::vector<Node*> children;
};

struct PointerScene
{
    std::vector<Node*> nodes;  // in creation order
    // The blocks allocated between the nodes. They are held until the scene ends, so the allocator
    // cannot hand their space to later nodes and close the gaps.
    std::vector<void*> padding;

    explicit PointerScene(bool interleaved)
    {
        nodes.reserve(kTransforms);
        for (int t = 0; t < kHierarchies; ++t)
        {
            const Shape& s = Shapes()[t];
            // Parents in a shape are numbered within their tree, so the tree's first index is
            // added: parent 3 in tree 2 is nodes[203]. It is already in the list, since parents
            // come first.
            const size_t base = nodes.size();
            for (int i = 0; i < kPerHierarchy; ++i)
            {
                if (interleaved)
                    padding.push_back(::operator new(160));  // the game object
                Node* n = new Node();
                if (interleaved)
                    padding.push_back(::operator new(96));  // a component
                n->parent = i == 0 ? nullptr : nodes[base + s.parent[i]];
                if (n->parent)
                    n->parent->children.push_back(n);
                n->position = glm::vec3(s.position[i].x, s.position[i].y, s.position[i].z);
                // glm's constructor takes w first, while the Quaternionf in MakeShapes is given w
                // last; passing the four in the same order would compile and silently give other
                // rotations.
                n->rotation = glm::quat(s.rotation[i].w, s.rotation[i].x, s.rotation[i].y, s.rotation[i].z);
                n->scale = glm::vec3(s.scale[i]);
                nodes.push_back(n);
            }
        }
    }
    ~PointerScene()
    {
        for (Node* n : nodes)
            delete n;
        for (void* p : padding)
            ::operator delete(p);
    }
};

// Carries the local position up to the root, applying scale, then rotation, then translation at
// each ancestor. A point (1, 0, 0) under a parent with scale 2, a 90 degree turn about z and
// position (0, 0, 5) becomes (2, 0, 0), (0, 2, 0) and then (0, 2, 5). The node's own rotation and
// scale play no part. Nothing is cached, so a read costs one step per ancestor and needs no dirty
// flag.
inline glm::vec3 WorldPosition(const Node* n)
{
    glm::vec3 p = n->position;
    for (const Node* a = n->parent; a != nullptr; a = a->parent)
        p = a->position + a->rotation * (a->scale * p);
    return p;
}

// Marks the whole subtree, since moving a node moves everything below it. It does not stop at a
// node that is already dirty, so overlapping subtrees are walked again.
void MarkDirty(Node* n)
{
    n->dirty = true;
    for (Node* c : n->children)
        MarkDirty(c);
}

// ---- benchmarks ----
template<bool SceneOrder>
void SetAndRead_Ours(benchmark::State& state)
{
    OurScene scene;
    const std::vector<TransformAccess>& order = SceneOrder ? scene.sceneOrder : scene.transforms;
    float k = 0.0f;
    for (auto _ : state)
    {
        // A new x every round makes each set a real change; with a repeated value the engine's
        // compare would find nothing to do and the row would time less work.
        k += 1.0f;
        // All the sets finish before the first read, so every read sees the final positions of its
        // ancestors. The y value cycles through 0 to 7 with the index: 13 & 7 is 5.
        for (int i = 0; i < kTransforms; ++i)
            EngineSetLocalPosition(order[i], Vector3f(k, float(i & 7), 0.5f));
        float sum = 0.0f;
        for (int i = 0; i < kTransforms; ++i)
            sum += EngineGetPosition(order[i]).x;
        // Makes the sum count as used, so the compiler cannot drop the reads.
        benchmark::DoNotOptimize(sum);
    }
    // One item is a set and a read of one transform together.
    state.SetItemsProcessed(state.iterations() * kTransforms);
}

template<bool Interleaved>
void SetAndRead_PointerTree(benchmark::State& state)
{
    PointerScene scene(Interleaved);
    float k = 0.0f;
    for (auto _ : state)
    {
        k += 1.0f;
        // Writes the same values in the same creation order as SetAndRead_Ours does with its
        // default order.
        for (int i = 0; i < kTransforms; ++i)
            scene.nodes[i]->position = glm::vec3(k, float(i & 7), 0.5f);
        float sum = 0.0f;
        for (int i = 0; i < kTransforms; ++i)
            sum += WorldPosition(scene.nodes[i]).x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kTransforms);
}

void ReadOnly_Ours(benchmark::State& state)
{
    OurScene scene;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kTransforms; ++i)
            sum += EngineGetPosition(scene.transforms[i]).x;
        benchmark::DoNotOptimize(sum);
    }
}

void ReadOnly_PointerTree(benchmark::State& state)
{
    // Compact nodes, the layout that the read-only row in main's table names.
    PointerScene scene(false);
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kTransforms; ++i)
            sum += WorldPosition(scene.nodes[i]).x;
        benchmark::DoNotOptimize(sum);
    }
}

void SetOnly_Ours(benchmark::State& state)
{
    OurScene scene;
    float k = 0.0f;
    for (auto _ : state)
    {
        k += 1.0f;
        for (int i = 0; i < kTransforms; ++i)
            EngineSetLocalPosition(scene.transforms[i], Vector3f(k, float(i & 7), 0.5f));
        benchmark::ClobberMemory();
    }
}

void SetOnly_PointerTree(benchmark::State& state)
{
    PointerScene scene(false);
    float k = 0.0f;
    for (auto _ : state)
    {
        k += 1.0f;
        for (int i = 0; i < kTransforms; ++i)
            scene.nodes[i]->position = glm::vec3(k, float(i & 7), 0.5f);
        // Makes the compiler treat the stores as seen, so that one round's positions are not
        // dropped because the next round overwrites them.
        benchmark::ClobberMemory();
    }
}

// One transform in ten moves per frame, then the changed ones are collected.
void Collect_Ours(benchmark::State& state)
{
    OurScene scene;
    dynamic_array<TransformAccess> out(kMemDynamicArray);
    float k = 0.0f;
    size_t collected = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        k += 1.0f;
        // Moves nodes 3, 13, up to 93 of each tree, 10,000 in all and never a root. Descendants of
        // a moved node change as well, so the collected count can be higher than that.
        for (int i = 3; i < kTransforms; i += 10)
            SetLocalPositionAtSlot(scene.transforms[i], Vector3f(k, 0.0f, 0.0f));
        state.ResumeTiming();
        collected = GetTransformChangeDispatch()->GetChangedTransforms(scene.system, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["collected"] = double(collected);
}

template<bool Interleaved>
void Collect_PointerTree(benchmark::State& state)
{
    PointerScene scene(Interleaved);
    std::vector<Node*> out;
    // Room for every node, so no allocation falls into the timed part; the clear in each round
    // keeps the capacity.
    out.reserve(kTransforms);
    float k = 0.0f;
    for (auto _ : state)
    {
        state.PauseTiming();
        k += 1.0f;
        for (int i = 3; i < kTransforms; i += 10)
        {
            scene.nodes[i]->position = glm::vec3(k, 0.0f, 0.0f);
            MarkDirty(scene.nodes[i]);
        }
        state.ResumeTiming();
        out.clear();
        // Visits all 100,000 nodes however few have changed. Clearing the flag on the way leaves
        // none set for the next round, whose result would otherwise include old changes.
        for (Node* n : scene.nodes)
            if (n->dirty)
            {
                n->dirty = false;
                out.push_back(n);
            }
        benchmark::DoNotOptimize(out.data());
    }
    // The list is refilled each round, so this is the count of the last one.
    state.counters["collected"] = double(out.size());
}

// main looks the results up by these names, so a name changed here has to be changed in its tables
// too.
BENCHMARK_TEMPLATE(SetAndRead_Ours, false)->Name("SetAndRead_Ours")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(SetAndRead_Ours, true)->Name("SetAndRead_OursSceneOrder")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(SetAndRead_PointerTree, true)->Name("SetAndRead_PointerTreeInterleaved")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(SetAndRead_PointerTree, false)->Name("SetAndRead_PointerTreeCompact")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadOnly_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadOnly_PointerTree)->Unit(benchmark::kMillisecond);
BENCHMARK(SetOnly_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(SetOnly_PointerTree)->Unit(benchmark::kMillisecond);
BENCHMARK(Collect_Ours)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_TEMPLATE(Collect_PointerTree, true)->Name("Collect_PointerTreeInterleaved")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_TEMPLATE(Collect_PointerTree, false)->Name("Collect_PointerTreeCompact")->Unit(benchmark::kMicrosecond)->UseRealTime();

}

int main(int argc, char** argv)
{
    // The start-up has to be complete before any benchmark runs, as every OurScene uses the change
    // dispatch and the hierarchy calls.
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();
    CreateJobQueue("Job", "Worker", -1);
    CreateGlobalBatchedJobs();
    CreateTransformChangeDispatch();

    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nTransforms against a glm parent-pointer tree, %d transforms in %d trees "
                "(ratio = pointer-tree time / our time; above 1: we are faster)\n", kTransforms, kHierarchies);
    std::printf("%-44s %12s %12s %8s\n", "case", "ours", "pointer tree", "ratio");
    // Both sides visit transforms in creation order, which is the pointer tree's
    // allocation order; the "scene order" rows visit ours in its block order.
    const char* layouts[6][3] = {
        {"SetAndRead_Ours", "SetAndRead_PointerTreeInterleaved", "set + world read, interleaved nodes"},
        {"SetAndRead_Ours", "SetAndRead_PointerTreeCompact", "set + world read, compact nodes"},
        {"SetAndRead_OursSceneOrder", "SetAndRead_PointerTreeInterleaved", "  ours in scene order, interleaved nodes"},
        {"SetAndRead_OursSceneOrder", "SetAndRead_PointerTreeCompact", "  ours in scene order, compact nodes"},
        {"SetOnly_Ours", "SetOnly_PointerTree", "  set only (ours marks and queues), compact"},
        {"ReadOnly_Ours", "ReadOnly_PointerTree", "  world read only, compact nodes"}};
    for (auto& l : layouts)
    {
        const double ours = reporter.RealTimeNs(l[0]), base = reporter.RealTimeNs(l[1]);
        // A row needs both times, so one whose benchmark did not run, for example because of a
        // filter, is left out and neither division meets a zero. With ours at 2 ms and the tree at
        // 5 ms the ratio is 2.50.
        if (ours > 0 && base > 0)
            std::printf("%-44s %9.2f ms %9.2f ms %8.2f\n", l[2], ours / 1e6, base / 1e6, base / ours);
    }
    // One engine result serves both rows below, since only the pointer tree has two layouts.
    const double collect = reporter.RealTimeNs("Collect_Ours");
    const char* collects[2][2] = {{"Collect_PointerTreeInterleaved", "collect 10% changed, interleaved nodes"},
                                  {"Collect_PointerTreeCompact", "collect 10% changed, compact nodes"}};
    for (auto& l : collects)
        if (collect > 0 && reporter.RealTimeNs(l[0]) > 0)
            std::printf("%-44s %9.1f us %9.1f us %8.2f\n", l[1], collect / 1e3, reporter.RealTimeNs(l[0]) / 1e3, reporter.RealTimeNs(l[0]) / collect);

    benchmark::Shutdown();
    // Taken down in the reverse order of creation: dispatch, batched jobs, job queue. The scenes
    // are local to their benchmark functions, so their destructors, which still use the dispatch,
    // have all run by now.
    DestroyTransformChangeDispatch();
    ScheduleBatchedJobs();
    DestroyGlobalBatchedJobs();
    DestroyJobQueue();
    return 0;
}
