#include "Runtime/Camera/RenderNodePrepare.h"

#include <algorithm>
#include <bit>

#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
RenderNodePrepareCallbacks s_Callbacks[RenderNodeQueue::kRendererTypeCount];
}

RenderNodePrepareContext::RenderNodePrepareContext(RenderNodeQueue& nodeQueue)
    : queue(&nodeQueue), pendingNodes(kMemTempJobAlloc)
{
    allocator.Init(&nodeQueue.GetPageAllocator());
}

void RenderNodePrepareContext::AppendPendingNode()
{
    pendingNodes.push_back(uint64_t(listIndex) | (uint64_t(position) << 32));
}

void RegisterRenderNodePrepareCallbacks(uint32_t rendererType, RenderNodePrepareFunction mainThread,
    RenderNodePrepareFunction job, RenderNodePrepareFunction begin, RenderNodePrepareFunction end)
{
    if (rendererType >= RenderNodeQueue::kRendererTypeCount)
    {
        ErrorString(FormatText("Renderer type %u has no render-node preparation slot.", rendererType));
        return;
    }
    RenderNodePrepareCallbacks& entry = s_Callbacks[rendererType];
    entry.mainThread = mainThread;
    entry.job = job;
    entry.begin = begin;
    entry.end = end;
}

const RenderNodePrepareCallbacks& GetRenderNodePrepareCallbacks(uint32_t rendererType)
{
    static const RenderNodePrepareCallbacks kNone;
    return rendererType < RenderNodeQueue::kRendererTypeCount ? s_Callbacks[rendererType] : kNone;
}

uint32_t ComputeLODFadePacked(uint8_t rendererMask, uint8_t activeMask, float fade)
{
    const int active = std::popcount(unsigned(activeMask));
    if (active == 2 && (rendererMask & activeMask) != activeMask)
    {
        fade = fade <= 0.5f ? std::min(std::max(fade, 0.001f), 0.499f) : std::min(std::max(fade, 0.501f), 0.999f);
        // Mode 3: the renderer belongs to the farther level of the pair.
        const uint32_t mode = ((uint32_t(rendererMask) >> 1) & activeMask) != 0 ? 3u : 2u;
        return (mode << 16) | uint32_t(fade * 65535.0f);
    }
    if (active == 1)
        return (fade != 0.0f ? 1u << 16 : 0u) | uint32_t(std::min(std::max(fade, 0.0f), 1.0f) * 65535.0f);
    return 0;
}
