/*
 * Hands out the work items of a phase through one atomic counter, so each item runs at most once
 * however many threads ask.
 */
#include "Platform/Enlighten/EnlightenTasks.h"

#include "Platform/Enlighten/GeoMemory.h"

namespace Enlighten
{
void TaskWorker::Begin(std::vector<Item> items)
{
    m_Items = std::move(items);
    m_Executed.assign(m_Items.size(), 0);
    m_Next.store(0, std::memory_order_release);
}

// The counter keeps rising past the end, which is harmless: late callers just get false. The
// executed mark is set only after the item returns.
bool TaskWorker::ExecuteNextTask(int32_t threadIndex)
{
    const size_t index = m_Next.fetch_add(1, std::memory_order_acq_rel);
    if (index >= m_Items.size())
        return false;
    m_Items[index](threadIndex);
    m_Executed[index] = 1;
    return true;
}

// The limiter is asked after an item has run, so each share completes at least one if any is left.
void RunTaskProcessor(TaskProcessor& processor)
{
    while (processor.m_Worker->ExecuteNextTask(processor.m_ThreadIndex))
        if (processor.m_Limiter != nullptr && processor.m_Limiter->ShouldStop())
            return;
}

DefaultThreadGroup* DefaultThreadGroup::Create()
{
    return Geo::GeoNew<DefaultThreadGroup>(__FILE__, __LINE__, "DefaultThreadGroup");
}

void DefaultThreadGroup::Release()
{
    Geo::GeoDelete(this, __FILE__, __LINE__, "DefaultThreadGroup");
}

void DefaultThreadGroup::ExecuteTaskProcessors(TaskProcessor* processors, const char*)
{
    RunTaskProcessor(processors[0]);
}
}
