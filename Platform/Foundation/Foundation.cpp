/*
 * A mutex-guarded first-in, first-out list of blocks: callers append at the back, and a pass pops
 * from the front and runs each block unlocked.
 */
#include "Platform/Foundation/Foundation.h"

NSOperationQueue& NSOperationQueue::mainQueue()
{
    static NSOperationQueue s_Main;
    return s_Main;
}

void NSOperationQueue::addOperationWithBlock(std::function<void()> block)
{
    // Calling an empty std::function throws, so none gets in.
    if (!block)
        return;
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Operations.push_back(std::move(block));
}

size_t NSOperationQueue::RunPendingOperations()
{
    size_t waiting;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // If two blocks wait and the first adds a third, this stays 2.
        waiting = m_Operations.size();
    }
    size_t ran = 0;
    for (; ran < waiting; ++ran)
    {
        std::function<void()> block;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            if (m_Operations.empty())
                break;
            block = std::move(m_Operations.front());
            m_Operations.pop_front();
        }
        // Run outside the lock: a block may add more.
        block();
    }
    return ran;
}

size_t NSOperationQueue::operationCount() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Operations.size();
}
