// sedge-databuilder <source folder> <data folder> [--pack]: writes the player's
// data folder from the text sources (see Tools/DataBuilder/DataBuilder.h). With
// --pack the written files (all but "boot.config", which is read before any
// archive is mounted) go into "data.sedge3d" instead of lying loose.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "Tools/ArchiveWriter/ArchiveWriter.h"
#include "Tools/DataBuilder/DataBuilder.h"

namespace
{
// Moves the written files into "data.sedge3d" of the data folder.
bool PackDataFolder(DataBuilder& builder, const char* dataFolder)
{
    namespace fs = std::filesystem;
    const fs::path staging = fs::path(dataFolder) / "packing";
    std::error_code ec;
    fs::remove_all(staging, ec);
    fs::create_directories(staging, ec);
    for (const std::string& file : builder.GetWrittenFiles())
        if (fs::path(file).filename() != "boot.config")
            fs::rename(file, staging / fs::path(file).filename(), ec);
    std::string error;
    const bool packed = archive_writer::PackFolder(staging.string(), (fs::path(dataFolder) / "data.sedge3d").string(),
        archive_writer::ArchiveWriteOptions(), &error);
    fs::remove_all(staging, ec);
    if (!packed)
        std::fprintf(stderr, "sedge-databuilder: packing failed: %s\n", error.c_str());
    return packed;
}
}

int main(int argc, char** argv)
{
    const bool pack = argc == 4 && std::strcmp(argv[3], "--pack") == 0;
    if (argc != 3 && !pack)
    {
        std::fprintf(stderr, "usage: %s <source folder> <data folder> [--pack]\n", argv[0]);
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
        // Texts name the built-in font by reference: the scenes read it from the
        // built-in resources the project's shaders record writes first.
        const std::string builtin = (std::filesystem::absolute(argv[2]) / "sedge default resources").string();
        GetPersistentManager().SetPathRemap("library/sedge default resources", builtin.c_str());
        if (builder.Build(argv[1], argv[2]) && (!pack || PackDataFolder(builder, argv[2])))
            PrintConsole("Data folder %s built: %d files%s\n", argv[2], int(builder.GetWrittenFiles().size()),
                pack ? ", packed into data.sedge3d" : "");
        else
        {
            std::fprintf(stderr, "sedge-databuilder: %s\n", builder.GetError().c_str());
            result = 1;
        }
        // The built-in font and its atlas were loaded through the scenes' texts;
        // they go with the engine, before its managers do.
        DestroyLoadedObjectsOfFile("library/sedge default resources");
        GetPersistentManager().CloseFile("library/sedge default resources", true);
        GetPersistentManager().SetPathRemap("library/sedge default resources", "");
    }
    // The default skin's styles are script objects with native parts.
    FinalizeAllManagedObjectsAtExit();
    CleanupEngine();
    DestroyVirtualFileSystem();
    CallRuntimeCleanups();
    MemoryManagerFrameMaintenance(true);
    MemoryManagerThreadCleanup();
    return result;
}
