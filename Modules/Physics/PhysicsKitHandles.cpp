/*
 * Connects PhysX to the engine's allocator, log and job system, and holds the one set of kit
 * pointers that the rest of the module reads. The kit calls the allocator, error stream and
 * dispatcher; PhysicsManager fills in and clears the pointers. Two atomic flags decide whether an
 * error report reaches the log, so they can be read from whichever thread the kit reports on.
 */
#include "Modules/Physics/PhysicsKitHandles.h"

#include <atomic>
#include <cstdio>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
std::atomic<bool> s_RuntimeInitialized{false};
std::atomic<bool> s_ReportKitErrors{true};
}

void SetPhysicsRuntimeInitialized(bool initialized) { s_RuntimeInitialized.store(initialized); }
bool IsPhysicsRuntimeInitialized() { return s_RuntimeInitialized.load(); }
void SetReportKitErrors(bool report) { s_ReportKitErrors.store(report); }
bool GetReportKitErrors() { return s_ReportKitErrors.load(); }

PhysicsKitHandles& GetPhysicsKitHandles()
{
    static PhysicsKitHandles handles;
    return handles;
}

void* NovodexAllocator::allocate(size_t size, const char*, const char*, int)
{
    // PhysX requires 16-byte aligned memory, hence the fixed alignment.
    return AllocateWithLabel(size, 16, kMemPhysics, kAllocateOptionNone, __FILE__, __LINE__);
}

void NovodexAllocator::deallocate(void* ptr)
{
    FreeWithLabel(ptr, kMemPhysics);
}

void ErrorStream::reportError(physx::PxErrorCode code, const char* message, const char* file, int line)
{
    if (code == physx::eDEBUG_WARNING || code == physx::ePERF_WARNING)
        return;
    if (IsPhysicsRuntimeInitialized() && !GetReportKitErrors())
        return;
    char text[kKitErrorBufferSize];
    // snprintf cuts a longer message to fit the buffer and still terminates it.
    std::snprintf(text, sizeof(text), "[Physics.PhysX] %s", message != nullptr ? message : "");
    if (code == physx::eDEBUG_INFO)
    {
        DebugStringToFile(text, __FILE__, __LINE__, kLog);
        return;
    }
    LogEntryData entry;
    entry.message = text;
    entry.file = file != nullptr ? file : "";
    entry.line = line;
    entry.column = -1;
    entry.mode = kError;
    PostLogEntry(entry);
}

void RunKitTask(void* data)
{
    auto* task = static_cast<physx::PxBaseTask*>(data);
    task->run();
    // The task must not be touched after release, which may let its continuation start.
    task->release();
}

void PhysxJobDispatcher::submitTask(physx::PxBaseTask& task)
{
    // No fence is kept: the kit's reference counts order its tasks.
    JobFence fence;
    ScheduleJob(fence, &RunKitTask, &task, JobQueue::kImmediateMode);
}

physx::PxU32 PhysxJobDispatcher::getWorkerCount() const
{
    return physx::PxU32(GetJobWorkerCount()) + 1;
}
