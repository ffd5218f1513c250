#include "Fuzz/FuzzTarget.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

std::vector<FuzzTargetInfo>& GetFuzzTargets()
{
    static std::vector<FuzzTargetInfo> s_Targets;
    return s_Targets;
}

static FuzzTargetInfo& FindOrAddTarget(const char* name)
{
    for (FuzzTargetInfo& t : GetFuzzTargets())
        if (std::strcmp(t.name, name) == 0)
            return t;
    GetFuzzTargets().push_back(FuzzTargetInfo{name, nullptr, nullptr});
    return GetFuzzTargets().back();
}

FuzzTargetRegistration::FuzzTargetRegistration(const char* name, FuzzFunction function)
{
    FindOrAddTarget(name).function = function;
}

FuzzSeedRegistration::FuzzSeedRegistration(const char* name, FuzzSeedFunction seeds)
{
    FindOrAddTarget(name).seeds = seeds;
}

void ShutdownFuzzEngine()
{
    CollectManagedGarbageAndFinalize();
    CallRuntimeCleanups();
}

void EnsureFuzzEngine()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    static const char* s_Argv[] = {"sedge-fuzz", "-batchmode"};
    SetupArgv(2, s_Argv);
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    CreateVirtualFileSystem();
    SetConsoleHook([](int, const char*, va_list) -> int { return 0; });
    InitializeEngineNoGraphics();
    InitializeEngineGraphics();
}

const char* WriteFuzzScratchFile(const char* name, const uint8_t* data, size_t size)
{
    static std::string s_Folder;
    if (s_Folder.empty())
    {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        s_Folder = std::string(base) + "/sedge-fuzz-" + std::to_string(getpid());
        mkdir(s_Folder.c_str(), 0700);
        std::atexit([] {
            const std::string command = "rm -rf '" + s_Folder + "'";
            if (std::system(command.c_str()) != 0)
                std::fprintf(stderr, "could not remove %s\n", s_Folder.c_str());
        });
    }
    static std::string s_Path;
    s_Path = s_Folder + "/" + name;
    // Plain system calls: no stream buffer allocated and freed per input.
    const int fd = open(s_Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0)
    {
        for (size_t written = 0; written < size;)
        {
            const ssize_t n = write(fd, data + written, size - written);
            if (n <= 0)
                break;
            written += size_t(n);
        }
        close(fd);
    }
    return s_Path.c_str();
}
