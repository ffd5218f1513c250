/*
 * Collects world-space text targets in three lists and rebuilds them when a camera or frame hook
 * fires. Each list is paired with a map of ids, and the two must change together: an id left
 * behind would block its target from queueing again. The two rebuild queues are emptied by each
 * drain, while the update list keeps its members until they are withdrawn. The lists hold plain
 * pointers, so a target has to be withdrawn before it is destroyed.
 */
#include "Packages/UI/RichText/RebuildQueues.h"

#include <algorithm>

#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/RenderPipeline.h"

namespace RichText
{
namespace
{
Weft_WorldRebuildQueue* s_Instance;

void OnPreCull(SedgeEngine::Camera*) { Weft_WorldRebuildQueue::instance().drainQueues(); }
void OnBeginFrame(SedgeEngine::Rendering::CameraArray*) { Weft_WorldRebuildQueue::instance().drainQueues(); }
}  // namespace

Weft_WorldRebuildQueue::Weft_WorldRebuildQueue()
{
    using SedgeEngine::Camera;
    using SedgeEngine::Rendering::RenderPipelineManager;
    SedgeEngine::CombineIntoEvent(Camera::onPreCull, Camera::CameraCallback::FromLambda(&OnPreCull));
    RenderPipelineManager::add_beginFrameRendering(RenderPipelineManager::FrameRenderingHandler::FromLambda(&OnBeginFrame));
}

// Created on first use, which is also what installs the frame hooks.
Weft_WorldRebuildQueue& Weft_WorldRebuildQueue::instance()
{
    if (s_Instance == nullptr)
        s_Instance = new Weft_WorldRebuildQueue();
    return *s_Instance;
}

void Weft_WorldRebuildQueue::resetForTests()
{
    // Returns without calling instance(), which would create the queue and install the hooks just
    // to clear it.
    if (s_Instance == nullptr)
        return;
    Weft_WorldRebuildQueue& q = *s_Instance;
    q.layoutRebuildQueue.clear();
    q.layoutQueueIds.clear();
    q.graphicRebuildQueue.clear();
    q.graphicQueueIds.clear();
    q.internalUpdateList.clear();
    q.internalUpdateIds.clear();
}

bool Weft_WorldRebuildQueue::enqueue(std::vector<Weft_WorldRebuildTarget*>& list, Ids& ids, Weft_WorldRebuildTarget* text)
{
    if (text == nullptr)
        sr::RaiseNullReference();
    const int32_t id = text->rebuildId();
    // The map doubles as the duplicate test; only its key matters. Identity is the id, so a second
    // target with an equal id is refused too.
    if (!ids.emplace(id, id).second)
        return false;
    list.push_back(text);
    return true;
}

void Weft_WorldRebuildQueue::withdraw(std::vector<Weft_WorldRebuildTarget*>& list, Ids& ids, Weft_WorldRebuildTarget* text)
{
    if (text == nullptr)
        return;
    // An id that was not queued ends here, sparing the linear search below. The id must be the
    // same as when the target was queued, or its pointer stays in the list.
    if (ids.erase(text->rebuildId()) == 0)
        return;
    list.erase(std::remove(list.begin(), list.end(), text), list.end());
}

void Weft_WorldRebuildQueue::enrolForUpdate(Weft_WorldRebuildTarget* text)
{
    Weft_WorldRebuildQueue& q = instance();
    enqueue(q.internalUpdateList, q.internalUpdateIds, text);
}

bool Weft_WorldRebuildQueue::queueLayoutRebuild(Weft_WorldRebuildTarget* text)
{
    Weft_WorldRebuildQueue& q = instance();
    return enqueue(q.layoutRebuildQueue, q.layoutQueueIds, text);
}

bool Weft_WorldRebuildQueue::queueGraphicRebuild(Weft_WorldRebuildTarget* text)
{
    Weft_WorldRebuildQueue& q = instance();
    return enqueue(q.graphicRebuildQueue, q.graphicQueueIds, text);
}

void Weft_WorldRebuildQueue::withdrawFromUpdate(Weft_WorldRebuildTarget* text)
{
    Weft_WorldRebuildQueue& q = instance();
    withdraw(q.internalUpdateList, q.internalUpdateIds, text);
}

void Weft_WorldRebuildQueue::withdrawAll(Weft_WorldRebuildTarget* text)
{
    Weft_WorldRebuildQueue& q = instance();
    withdraw(q.graphicRebuildQueue, q.graphicQueueIds, text);
    withdraw(q.layoutRebuildQueue, q.layoutQueueIds, text);
    withdraw(q.internalUpdateList, q.internalUpdateIds, text);
}

// By index with the count re-read: one registering during the drain is drained
// too, while one already queued stays refused until the queue is cleared.
void Weft_WorldRebuildQueue::drain(std::vector<Weft_WorldRebuildTarget*>& list, Ids& ids, Weft_RebuildStage stage)
{
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->rebuildStage(stage);
    // Withdrawing removes ids as well, so an empty list has no ids left to clear.
    if (!list.empty())
    {
        list.clear();
        ids.clear();
    }
}

// The order lets work flow forward in one drain: perFrameCheck may queue a layout, and a layout
// may queue a graphic rebuild. A layout queued during the graphic stage waits for the next drain.
// A second drain in the same frame repeats the checks but rebuilds only what was queued since.
void Weft_WorldRebuildQueue::drainQueues()
{
    for (size_t i = 0; i < internalUpdateList.size(); ++i)
        internalUpdateList[i]->perFrameCheck();
    drain(layoutRebuildQueue, layoutQueueIds, Weft_RebuildStage::LayoutPrepare);
    drain(graphicRebuildQueue, graphicQueueIds, Weft_RebuildStage::RenderPrepare);
}
}  // namespace RichText
