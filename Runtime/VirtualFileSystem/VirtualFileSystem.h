#pragma once
// The process-wide virtual file system: maps a path to the handler that owns its
// namespace. The local handler is the default and the last resort of path
// resolution; other handlers are mounted in front of it.
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Threads/ReaderWriterLock.h"
#include "Runtime/VirtualFileSystem/FileSystemHandler.h"

class LocalFileSystemiPhone;
class HandlerChain;
class MemoryFileSystem;
class ArchiveFileSystem;

class VirtualFileSystem
{
public:
    VirtualFileSystem();
    ~VirtualFileSystem();

    VirtualFileSystem(const VirtualFileSystem&) = delete;
    VirtualFileSystem& operator=(const VirtualFileSystem&) = delete;

    // The most recently mounted handler that claims the path, else the default handler.
    FileSystemHandler* FindHandler(const char* path);

    // Refuses null and a handler already mounted. Mounted handlers stay owned
    // by whoever mounted them and must be unmounted before they are destroyed.
    bool Mount(FileSystemHandler* handler);
    bool Unmount(FileSystemHandler* handler);

    core::string MakeAbsolutePath(const char* path);
    bool IsAbsolutePath(const char* path);

    // Lists the directory at path (not normalised) through its handler.
    bool Enumerate(const char* path, FileEntryInfoArray& records, bool recursive, uint32_t flags);

    // Stores the path and returns the previous value; a path that does not fit
    // the 1040-byte buffer is refused with an error and the folder stays.
    static core::string SetCurrentDirectory(const char* path);
    static core::string GetCurrentDirectory();
    static const char* GetCurrentDirectoryBuffer();

    static bool DirectoryExists(const FileSystemEntry& entry);

    core::string GetApplicationPath();
    core::string GetApplicationContentsPath();
    core::string GetLastErrorText();

    LocalFileSystemiPhone* GetLocalFileSystem() { return m_LocalHandler; }
    MemoryFileSystem* GetMemoryFileSystem() { return m_MemoryHandler; }
    FileSystemHandler* GetDefaultHandler();

    // Mounts the player data archive in front of the local disk: the default
    // handler becomes a chain of the local handler and the archive handler,
    // which is asked first. False (without a message) when the archive is
    // missing; false with a message when it cannot be mounted.
    // Engine start-up sets the current directory to the data folder, then calls
    // InstallPlayerData(dataFolder, dataFolder + "/data.sedge3d") and checks
    // FileExistsAtPath("globalgamemanagers").
    bool InstallPlayerData(const char* mountPoint, const char* archivePath);
    ArchiveFileSystem* GetArchiveFileSystem() { return m_ArchiveHandler; }

private:
    FileSystemHandler* m_DefaultHandler;
    LocalFileSystemiPhone* m_LocalHandler;
    ArchiveFileSystem* m_ArchiveHandler;
    MemoryFileSystem* m_MemoryHandler;
    HandlerChain* m_Chain;
    dynamic_array<FileSystemHandler*> m_Mounted;
    ReaderWriterLock m_Lock;
};

void CreateVirtualFileSystem();
void DestroyVirtualFileSystem();
VirtualFileSystem* VirtualFileSystemInstance();

// MakeAbsolutePath through the instance (the path itself when there is none).
core::string ResolveFileSystemPath(const char* path);
// True when the resolved path exists and is not a directory.
bool FileExistsAtPath(const char* path);
