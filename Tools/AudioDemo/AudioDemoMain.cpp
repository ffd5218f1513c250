/*
 * Sets up the engine runtime around the demo, takes it down in reverse once Run returns, and
 * passes Run's exit code to the shell; the file system must exist before Run starts.
 */
#include "Tools/AudioDemo/AudioDemo.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

int main(int argc, char** argv)
{
    // The player's start-up order: main thread and allocators, initialisers, file system.
    SetupArgv(argc, argv);
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    CreateVirtualFileSystem();
    const int code = audiodemo::Run(argc, argv, stdout);
    DestroyVirtualFileSystem();
    CallRuntimeCleanups();
    return code;
}
