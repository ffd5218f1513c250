#pragma once
// World-space text is not driven by the canvas system, so the package keeps
// its own once-per-frame queues, drained from the camera pre-cull callback and
// the render pipeline's frame event. Duplicate registrations are refused in
// constant time by instance id, so a component dirtied many times a frame is
// rebuilt once. Canvas elements go to the UI framework's own registry.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Packages/UI/Core/CanvasRebuildRegistry.h"

namespace RichText
{
using Weft_RebuildStage = SedgeEngine::UI::RebuildStage;

// What the world rebuild queue asks of a text component.
struct Weft_WorldRebuildTarget
{
    virtual ~Weft_WorldRebuildTarget() = default;
    virtual void perFrameCheck() = 0;
    virtual void rebuildStage(Weft_RebuildStage stage) = 0;
    virtual int32_t rebuildId() = 0;
};

class Weft_WorldRebuildQueue
{
public:
    static Weft_WorldRebuildQueue& instance();

    static void enrolForUpdate(Weft_WorldRebuildTarget* text);
    static bool queueLayoutRebuild(Weft_WorldRebuildTarget* text);
    static bool queueGraphicRebuild(Weft_WorldRebuildTarget* text);
    static void withdrawFromUpdate(Weft_WorldRebuildTarget* text);
    static void withdrawAll(Weft_WorldRebuildTarget* text);

    // Both frame hooks run this.
    void drainQueues();

    int32_t layoutQueueLength() const { return static_cast<int32_t>(layoutRebuildQueue.size()); }
    int32_t graphicQueueLength() const { return static_cast<int32_t>(graphicRebuildQueue.size()); }
    int32_t updateListLength() const { return static_cast<int32_t>(internalUpdateList.size()); }

    // Tests start from an empty queue; the frame hooks stay installed.
    static void resetForTests();

private:
    Weft_WorldRebuildQueue();
    using Ids = std::unordered_map<int32_t, int32_t>;
    static bool enqueue(std::vector<Weft_WorldRebuildTarget*>& list, Ids& ids, Weft_WorldRebuildTarget* text);
    static void withdraw(std::vector<Weft_WorldRebuildTarget*>& list, Ids& ids, Weft_WorldRebuildTarget* text);
    static void drain(std::vector<Weft_WorldRebuildTarget*>& list, Ids& ids, Weft_RebuildStage stage);

    std::vector<Weft_WorldRebuildTarget*> layoutRebuildQueue;
    Ids layoutQueueIds;
    std::vector<Weft_WorldRebuildTarget*> graphicRebuildQueue;
    Ids graphicQueueIds;
    std::vector<Weft_WorldRebuildTarget*> internalUpdateList;
    Ids internalUpdateIds;
};

// Canvas elements: the UI framework's rebuild registry, which already drains
// its queues when canvases are about to render.
struct Weft_CanvasRebuildQueue
{
    using Element = SedgeEngine::UI::IRebuildTarget;
    static bool queueElementLayout(Element* element) { return SedgeEngine::UI::CanvasRebuildRegistry::TryQueueLayoutRebuild(element); }
    static bool queueElementGraphic(Element* element) { return SedgeEngine::UI::CanvasRebuildRegistry::TryQueueGraphicRebuild(element); }
    static void withdrawElement(Element* element) { SedgeEngine::UI::CanvasRebuildRegistry::DequeueTarget(element); }
};
}  // namespace RichText
