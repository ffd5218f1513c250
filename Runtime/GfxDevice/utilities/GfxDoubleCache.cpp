#include "Runtime/GfxDevice/utilities/GfxDoubleCache.h"

#include <vector>

#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
std::mutex s_PendingMutex;
std::vector<DelayedDeletorBase*> s_Pending;
std::atomic<int32_t> s_ActiveLookups {0};
}

namespace gfxcache_detail
{
void ScheduleDeletion(DelayedDeletorBase* deletor)
{
    std::lock_guard<std::mutex> lock(s_PendingMutex);
    s_Pending.push_back(deletor);
}

std::atomic<int32_t>& ActiveLookups()
{
    return s_ActiveLookups;
}
}

void ProcessGfxDoubleCacheDeletions()
{
    std::vector<DelayedDeletorBase*> ready;
    {
        std::lock_guard<std::mutex> lock(s_PendingMutex);
        for (DelayedDeletorBase* d : s_Pending)
            if (d->framesLeft > 0)
                --d->framesLeft;
        // A lookup still inside some table keeps every due table alive one more frame.
        if (s_ActiveLookups.load(std::memory_order_acquire) != 0)
            return;
        auto due = std::stable_partition(s_Pending.begin(), s_Pending.end(),
            [](const DelayedDeletorBase* d) { return d->framesLeft > 0; });
        ready.assign(due, s_Pending.end());
        s_Pending.erase(due, s_Pending.end());
    }
    for (DelayedDeletorBase* d : ready)
        d->Run();
}

size_t GetGfxDoubleCachePendingDeletions()
{
    std::lock_guard<std::mutex> lock(s_PendingMutex);
    return s_Pending.size();
}

namespace
{
// At engine shutdown no lookup is left: every retired table goes, also those
// retired after the last frame end. Runs after the other clean-ups, which may
// still retire tables.
void FreeAllPendingDeletions(void*)
{
    std::vector<DelayedDeletorBase*> all;
    {
        std::lock_guard<std::mutex> lock(s_PendingMutex);
        all.swap(s_Pending);
    }
    for (DelayedDeletorBase* d : all)
        d->Run();
}
RegisterRuntimeInitializeAndCleanup s_PendingDeletionsCleanup(nullptr, FreeAllPendingDeletions, -1000);
}
