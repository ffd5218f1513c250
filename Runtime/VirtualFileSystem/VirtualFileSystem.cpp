/*
 * Routes each path to the handler that claims it and resolves relative paths, with the local disk
 * handler as fallback. One instance is published through an atomic pointer on creation and
 * withdrawn on destruction. Mounted handlers are searched under a reader-writer lock; the default
 * handler starts as the local one and becomes a chain once a player data archive is found. The
 * current directory is a static buffer outside the instance and its lock.
 */
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

#include <atomic>
#include <cstring>

#include "PlatformDependent/iPhonePlayer/LocalFileSystemiPhone.h"
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveFileSystem.h"
#include "Runtime/VirtualFileSystem/HandlerChain.h"
#include "Runtime/VirtualFileSystem/MemoryFileSystem/MemoryFileSystem.h"

namespace
{
std::atomic<VirtualFileSystem*> s_VirtualFileSystem{ nullptr };

// Written only during start-up and shutdown.
char s_CurrentDirectory[kMaxPathLength] = "";

}

VirtualFileSystem::VirtualFileSystem()
    : m_DefaultHandler(nullptr)
    , m_LocalHandler(nullptr)
    , m_ArchiveHandler(nullptr)
    , m_MemoryHandler(nullptr)
    , m_Chain(nullptr)
    , m_Mounted(kMemFile)
{
    // Must exist before any path is resolved: the default handler points to it, and several
    // methods call it without a null check.
    m_LocalHandler = SEDGE_NEW(LocalFileSystemiPhone, kMemFile)();
    m_DefaultHandler = m_LocalHandler;
    // Created but not mounted: no path reaches it through the lookup.
    m_MemoryHandler = SEDGE_NEW(MemoryFileSystem, kMemFile)("mem:/");
}

VirtualFileSystem::~VirtualFileSystem()
{
    // Deletes only what this class created; handlers in m_Mounted belong to whoever mounted them.
    // The default handler is an alias of the local handler or the chain, so it is cleared and not
    // deleted.
    if (m_MemoryHandler != nullptr)
        SEDGE_DELETE(m_MemoryHandler, kMemFile);
    if (m_ArchiveHandler != nullptr)
        SEDGE_DELETE(m_ArchiveHandler, kMemFile);
    if (m_Chain != nullptr)
        SEDGE_DELETE(m_Chain, kMemFile);
    if (m_LocalHandler != nullptr)
        SEDGE_DELETE(m_LocalHandler, kMemFile);
    m_DefaultHandler = nullptr;
}

FileSystemHandler* VirtualFileSystem::GetDefaultHandler()
{
    ReadLockScope lock(m_Lock);
    return m_DefaultHandler;
}

FileSystemHandler* VirtualFileSystem::FindHandler(const char* path)
{
    ReadLockScope lock(m_Lock);
    // Counts down so that the newest handler is asked first: with two mounted, i takes the values
    // 1 and 0, and with none the body is skipped. HandlesPath runs under the read lock, so it must
    // not mount or unmount.
    for (size_t i = m_Mounted.size(); i-- > 0;)
    {
        if (m_Mounted[i]->HandlesPath(path))
            return m_Mounted[i];
    }
    return m_DefaultHandler;
}

bool VirtualFileSystem::Mount(FileSystemHandler* handler)
{
    if (handler == nullptr)
        return false;
    WriteLockScope lock(m_Lock);
    // Keeps each handler in the list at most once, so a single Unmount removes it completely.
    for (FileSystemHandler* mounted : m_Mounted)
    {
        if (mounted == handler)
            return false;
    }
    m_Mounted.push_back(handler);
    return true;
}

bool VirtualFileSystem::Unmount(FileSystemHandler* handler)
{
    WriteLockScope lock(m_Lock);
    for (size_t i = 0; i < m_Mounted.size(); ++i)
    {
        if (m_Mounted[i] == handler)
        {
            // Erasing keeps the order of the others, which is their priority in the lookup.
            m_Mounted.erase(m_Mounted.begin() + i);
            return true;
        }
    }
    return false;
}

// Asks the mounted handlers from newest to oldest. One that sees the path as absolute gets it
// returned unchanged; one that resolves relative paths supplies its own form. The local handler
// settles the rest, even when the default is a chain. Null counts as an empty path.
core::string VirtualFileSystem::MakeAbsolutePath(const char* path)
{
    const char* input = path != nullptr ? path : "";
    {
        ReadLockScope lock(m_Lock);
        for (size_t i = m_Mounted.size(); i-- > 0;)
        {
            FileSystemHandler* handler = m_Mounted[i];
            if (handler->IsAbsolutePath(input))
                return core::string(input);
            if (handler->ResolvesRelativePaths(input))
                return handler->ToAbsolutePath(input);
        }
    }
    return m_LocalHandler->ToAbsolutePath(input);
}

bool VirtualFileSystem::IsAbsolutePath(const char* path)
{
    {
        ReadLockScope lock(m_Lock);
        for (size_t i = m_Mounted.size(); i-- > 0;)
        {
            if (m_Mounted[i]->IsAbsolutePath(path))
                return true;
        }
    }
    return m_LocalHandler->IsAbsolutePath(path);
}

bool VirtualFileSystem::Enumerate(const char* path, FileEntryInfoArray& records, bool recursive, uint32_t flags)
{
    FileSystemEntry entry;
    if (!entry.SetPathOnly(path))
        return false;
    // Uses the path as written, since the entry's copy may have had its backslashes converted.
    FileSystemHandler* handler = FindHandler(path);
    if (handler == nullptr)
        return false;
    handler->AttachEntry(entry);
    uint64_t totalSize = 0;
    return handler->Enumerate(entry, records, recursive, totalSize, flags);
}

core::string VirtualFileSystem::SetCurrentDirectory(const char* path)
{
    core::string previous(s_CurrentDirectory);
    const char* source = path != nullptr ? path : "";
    // A folder that does not fit is refused; the current one stays.
    if (RefuseLongPath(source))
        return previous;
    // The extra byte is the terminator; the length check above ensures that both fit.
    memcpy(s_CurrentDirectory, source, strlen(source) + 1);
    return previous;
}

core::string VirtualFileSystem::GetCurrentDirectory()
{
    return core::string(s_CurrentDirectory);
}

const char* VirtualFileSystem::GetCurrentDirectoryBuffer()
{
    // Points to the live buffer, so the text changes with the next SetCurrentDirectory, unlike the
    // copy from GetCurrentDirectory.
    return s_CurrentDirectory;
}

bool VirtualFileSystem::DirectoryExists(const FileSystemEntry& entry)
{
    return entry.IsDirectory() && entry.Exists();
}

core::string VirtualFileSystem::GetApplicationPath()
{
    return m_LocalHandler->GetApplicationPath();
}

core::string VirtualFileSystem::GetApplicationContentsPath()
{
    return m_LocalHandler->GetApplicationContentsPath();
}

core::string VirtualFileSystem::GetLastErrorText()
{
    return m_LocalHandler->GetLastErrorText();
}

bool VirtualFileSystem::InstallPlayerData(const char* mountPoint, const char* archivePath)
{
    const FileSystemEntry archive(archivePath);
    if (archive.pathHandler == nullptr || !archive.Exists())
        return false;
    PrintConsole("Loading player data from %s\n", archivePath);
    ArchiveFileSystem* archiveHandler;
    {
        WriteLockScope lock(m_Lock);
        // The archive handler and the chain are made once. A later call mounts its archive into
        // the same handler, and its mountPoint is not used.
        if (m_ArchiveHandler == nullptr)
        {
            m_ArchiveHandler = SEDGE_NEW(ArchiveFileSystem, kMemFile)(kMemFile, mountPoint);
            m_Chain = SEDGE_NEW(HandlerChain, kMemFile)();
            m_Chain->Add(m_LocalHandler);
            // Asked first: a node of the archive hides the disk file of the same path.
            m_Chain->Add(m_ArchiveHandler);
            m_DefaultHandler = m_Chain;
        }
        archiveHandler = m_ArchiveHandler;
    }
    // Called after the write lock is released, so a path lookup during mounting can take the read
    // lock.
    if (!archiveHandler->MountArchive(archivePath, nullptr))
    {
        PrintConsole("Failed to install Player data archive: %s!\n", archivePath);
        return false;
    }
    return true;
}

void CreateVirtualFileSystem()
{
    if (s_VirtualFileSystem.load(std::memory_order_acquire) != nullptr)
        return;
    // The release store pairs with the acquire load in VirtualFileSystemInstance: a thread that
    // sees the pointer also sees the finished object.
    s_VirtualFileSystem.store(SEDGE_NEW(VirtualFileSystem, kMemFile)(), std::memory_order_release);
}

void DestroyVirtualFileSystem()
{
    // The read manager holds files open through the handlers: it goes first.
    DestroyAsyncReadManager();
    // Withdrawn before it is deleted, so new callers get null instead of an object that is being
    // torn down.
    VirtualFileSystem* fileSystem = s_VirtualFileSystem.exchange(nullptr, std::memory_order_acq_rel);
    if (fileSystem != nullptr)
        SEDGE_DELETE(fileSystem, kMemFile);
    VirtualFileSystem::SetCurrentDirectory("");
}

VirtualFileSystem* VirtualFileSystemInstance()
{
    return s_VirtualFileSystem.load(std::memory_order_acquire);
}

core::string ResolveFileSystemPath(const char* path)
{
    VirtualFileSystem* fileSystem = VirtualFileSystemInstance();
    if (fileSystem == nullptr)
        return core::string(path != nullptr ? path : "");
    return fileSystem->MakeAbsolutePath(path);
}

bool FileExistsAtPath(const char* path)
{
    // Resolved first, so that the handler is chosen by the full path: "data.bin" in the folder
    // "/d" is looked up as "/d/data.bin".
    const core::string absolute = ResolveFileSystemPath(path);
    const FileSystemEntry entry(absolute.c_str());
    return entry.Exists() && !entry.IsDirectory();
}
