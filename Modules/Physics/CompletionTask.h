#pragma once
// The continuation a simulation step hands the kit scene and then waits on.
#include <atomic>

#include "Modules/Physics/Kit/PxKit.h"

class CompletionTask : public physx::PxLightCpuTask
{
public:
    ~CompletionTask() override { m_Dispatcher = nullptr; }
    void run() override { m_Done.store(true, std::memory_order_release); }
    const char* getName() const override { return "Completion Task"; }

    // Ready for one step of `scene`: one reference (the step's), no continuation, not done.
    void Prepare(physx::PxScene& scene);
    // Runs pending jobs on this thread (or yields) until the step has run the task.
    bool Wait();

private:
    std::atomic<bool> m_Done{false};
    physx::PxScene* m_Scene = nullptr;
};
