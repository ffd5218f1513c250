#include "Runtime/Testing/TestRuntime.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

// Same order as the player: main thread and its allocators first, then the
// runtime initialisers; shutdown runs it backwards and ends on the fallback heap.
void TestRuntimeStartup(int argc, char** argv)
{
    SetupArgv(argc, argv);
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    CreateVirtualFileSystem();
}

void TestRuntimeShutdown()
{
    DestroyVirtualFileSystem();
    CallRuntimeCleanups();
    MemoryManagerFrameMaintenance(true);
    MemoryManagerThreadCleanup();
}
