#include "Modules/Physics/CompletionTask.h"

#include <thread>

#include "Runtime/Jobs/JobQueue.h"

namespace
{
// Our kit ends a step on the thread that asked for it: the completion then runs
// there at once, instead of as a job the waiting thread would have to get back.
class InlineDispatcher : public physx::PxCpuDispatcher
{
public:
    void submitTask(physx::PxBaseTask& task) override
    {
        task.run();
        task.release();
    }
    physx::PxU32 getWorkerCount() const override { return 1; }
};
InlineDispatcher s_Inline;
} // namespace

void CompletionTask::Prepare(physx::PxScene& scene)
{
    setContinuation(s_Inline, nullptr);
    m_Scene = &scene;
    m_Done.store(false, std::memory_order_release);
}

bool CompletionTask::Wait()
{
    while (!m_Done.load(std::memory_order_acquire))
        if (!ExecuteOneJob())
            std::this_thread::yield();
    return true;
}
