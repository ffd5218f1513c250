// sedge-databuilder <source folder> <data folder>: writes the player's data
// folder from the text sources (see Tools/DataBuilder/DataBuilder.h).
#include <cstdio>

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "Tools/DataBuilder/DataBuilder.h"

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <source folder> <data folder>\n", argv[0]);
        return 2;
    }
    SetupArgv(argc, argv);
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    CreateVirtualFileSystem();
    InitializeEngineNoGraphics();
    int result = 0;
    {
        DataBuilder builder;
        if (builder.Build(argv[1], argv[2]))
            PrintConsole("Data folder %s built: %d files\n", argv[2], int(builder.GetWrittenFiles().size()));
        else
        {
            std::fprintf(stderr, "sedge-databuilder: %s\n", builder.GetError().c_str());
            result = 1;
        }
    }
    CleanupEngine();
    DestroyVirtualFileSystem();
    CallRuntimeCleanups();
    MemoryManagerFrameMaintenance(true);
    MemoryManagerThreadCleanup();
    return result;
}
