// Process entry of the player. For now it starts the engine's core runtime
// headless, runs a job on the workers to prove them alive, starts the script
// runtime and the engine without graphics, and shuts down in the reverse order
// of start-up.
#include <cstdio>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Jobs/JobSystem.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/BatchDelete.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/ApplicationDataPaths.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/TextCoreModule/FaceInfo.h"

namespace
{
void CountIteration(void* userData, unsigned)
{
    __atomic_fetch_add(static_cast<int*>(userData), 1, __ATOMIC_RELAXED);
}

void StartCoreRuntime()
{
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    CreateVirtualFileSystem();

    const core::string dataPath = GetDataPath();
    if (!InitializeBootConfig(dataPath.c_str()))
        PrintConsole("no boot config - using default values\n");

    InitializeJobSystem();
}

void ShutdownCoreRuntime()
{
    StopJobWorkers();
    CleanupJobSystem();
    DestroyVirtualFileSystem();
    CallRuntimeCleanups();
    MemoryManagerFrameMaintenance(true);
    MemoryManagerThreadCleanup();
}
}

int main(int argc, char** argv)
{
    ProgramEntry(argc, argv);

    StartCoreRuntime();

    int iterations = 0;
    JobFence fence;
    ScheduleJobForEach(fence, CountIteration, &iterations, 1000);
    SyncFence(fence);
    PrintConsole("Core runtime started: %d job workers, %d of 1000 job iterations ran\n",
        GetJobWorkerCount(), iterations);

    // The script runtime takes the managed folder and one empty argument.
    const core::string managedPath = GetDataPath() + "/Managed";
    const char* scriptArguments[] = {""};
    if (!InitializeScriptingRuntime(managedPath.c_str(), managedPath.c_str(), 1, scriptArguments))
    {
        PrintConsole("Failed to initialize the script runtime\n");
        ShutdownCoreRuntime();
        return 1;
    }
    SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
    SedgeEngine::RegisterTextCoreModule(sr::GetOrCreateImage(SedgeEngine::kTextCoreModuleAssembly));
    const bool engineStarted = InitializeEngineNoGraphics() && InitializeEngineGraphics();
    StartBatchDeleteThread();
    PrintConsole("Engine started: %s\n", engineStarted ? "ok" : "failed");

    StopBatchDeleteThread();
    CleanupEngine();
    ShutdownScriptingRuntime();
    PrintConsole("Engine shut down\n");

    ShutdownCoreRuntime();
    PrintConsole("Core runtime shut down\n");
    return iterations == 1000 && engineStarted ? 0 : 1;
}
