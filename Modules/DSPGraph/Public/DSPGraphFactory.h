#pragma once
#include "Modules/DSPGraph/Public/DSPGraph.h"

// The registry that owns every graph by handle; made on first lookup.
namespace DSPGraphFactory
{
// Takes the graph and gives it its handle (the script side's registration).
DSPHandle Register(DSPGraph* graph);
DSPGraph* GetGraph(const DSPHandle& handle);
// Clears, destroys and frees the graph; the handle goes stale.
void DestroyGraph(const DSPHandle& handle);
// Clears every graph; makes no factory when there is none.
void ClearAllGraphs();
bool Exists();
// Shutdown: graphs still there are destroyed, with an error.
void Cleanup();
}
