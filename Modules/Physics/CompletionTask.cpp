#include "Modules/Physics/CompletionTask.h"

#include <thread>

#include "Modules/Physics/PhysicsKitHandles.h"
#include "Runtime/Jobs/JobQueue.h"

void CompletionTask::Prepare(physx::PxScene& scene)
{
    setContinuation(GetPhysicsKitHandles().dispatcher, nullptr);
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
