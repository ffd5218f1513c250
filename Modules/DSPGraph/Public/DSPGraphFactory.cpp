/*
 * Keeps a table of live graphs and hands out versioned handles that name their slots. The factory
 * is made lazily by registering or looking up a graph, while the bulk operations return early when
 * there is none. Registering binds a fresh handle to a slot, lookups resolve it back, and
 * destroying empties the slot before the handle is released, so a stale handle finds nothing.
 */
#include "Modules/DSPGraph/Public/DSPGraphFactory.h"

#include <memory>
#include <vector>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
struct Factory
{
    std::vector<DSPGraph*> graphs;
    ConcurrentFreeList handles;
};
std::unique_ptr<Factory> s_Factory;

Factory& TheFactory()
{
    if (!s_Factory)
        s_Factory = std::make_unique<Factory>();
    return *s_Factory;
}
}

namespace DSPGraphFactory
{
DSPHandle Register(DSPGraph* graph)
{
    Factory& factory = TheFactory();
    DSPHandle handle = factory.handles.Take();
    size_t slot = 0;
    // The lowest empty slot is reused: with slots 0 and 2 taken, the new graph gets 1.
    while (slot < factory.graphs.size() && factory.graphs[slot])
        ++slot;
    if (slot == factory.graphs.size())
        factory.graphs.push_back(nullptr);
    factory.graphs[slot] = graph;
    ConcurrentFreeList::Bind(handle, int32_t(slot));
    graph->SetOwnHandle(handle);
    return handle;
}

DSPGraph* GetGraph(const DSPHandle& handle)
{
    Factory& factory = TheFactory();
    // A stale or unbound handle resolves to -1 and gives null.
    const int32_t index = handle.Resolve();
    return index >= 0 && size_t(index) < factory.graphs.size() ? factory.graphs[size_t(index)] : nullptr;
}

void DestroyGraph(const DSPHandle& graphHandle)
{
    // A copy: the caller may pass the graph's own handle, which dies with it.
    const DSPHandle handle = graphHandle;
    DSPGraph* graph = GetGraph(handle);
    if (!graph)
        return;
    // Clearing runs while the handle still finds the graph. The slot index is read from the handle
    // node, so the release, which unbinds it, has to come last.
    graph->ClearDSPGraph();
    s_Factory->graphs[size_t(handle.node->index)] = nullptr;
    delete graph;
    s_Factory->handles.Release(handle);
}

void ClearAllGraphs()
{
    if (!s_Factory)
        return;
    for (DSPGraph* graph : s_Factory->graphs)
        if (graph)
            graph->ClearDSPGraph();
}

bool Exists() { return s_Factory != nullptr; }

void Cleanup()
{
    if (!s_Factory)
        return;
    bool left = false;
    // Walks a copy, since DestroyGraph changes the live table.
    for (DSPGraph* graph : std::vector<DSPGraph*>(s_Factory->graphs))
        if (graph)
        {
            left = true;
            DestroyGraph(graph->GetOwnHandle());
        }
    if (left)
        ErrorString("One or more DSPGraph's still exists on shutdown, destroy all graphs before program shutdown");
    // The handle nodes die with the factory, so no graph handle may be checked after this.
    s_Factory.reset();
}
} // namespace DSPGraphFactory

namespace
{
// The factory's clean-up step at shutdown, when it exists.
void CleanupFactoryAtShutdown(void*)
{
    DSPGraphFactory::Cleanup();
}
RegisterRuntimeInitializeAndCleanup s_FactoryCleanup(nullptr, &CleanupFactoryAtShutdown);
}
