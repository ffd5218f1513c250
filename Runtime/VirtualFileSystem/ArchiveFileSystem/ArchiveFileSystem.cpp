/*
 * Serves files packed inside mounted archives as a read-only file system. Mounting parses an
 * archive through an ArchiveStorageReader and enters its nodes, keyed by mount prefix plus node
 * path, into one map shared by the whole handler. Path queries first reduce the caller's path to
 * such a key, then look it up under m_Mutex. Opening wraps the node found in an ArchiveReadFile,
 * which holds its own reference to the reader and its own position, so later reads go through the
 * entry's handle and not the map.
 */
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveFileSystem.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/VirtualFileSystem/EnumerateFilter.h"

namespace
{
// The path lies at or under the directory: the directory's text followed by
// the end or a '/' (so "/database" is not under "/data"). Every path lies under "".
bool IsAtOrUnder(const char* path, const core::string& directory)
{
    const size_t n = directory.size();
    // Equality over n bytes proves that path has at least n characters, so path[n] is at worst its
    // terminator.
    return n == 0 || (strncmp(path, directory.c_str(), n) == 0 && (path[n] == '\0' || path[n] == '/'));
}
}

// ---------------------------------------------------------------------------
// ArchiveReadFile

ArchiveReadFile::ArchiveReadFile(ArchiveStorageReader* reader, const ArchiveNode* node)
    : m_Reader(reader)
    , m_Node(node)
    , m_Position(0)
{
    // m_Node points at a node the reader supplied, so the reader has to live as long as this file
    // does.
    m_Reader->Retain();
}

ArchiveReadFile::~ArchiveReadFile()
{
    Close();
}

// Safe to repeat: the null reader marks the file as closed, so the destructor does not give back
// the open count or the reference twice. CloseFile comes first because Release may drop the last
// reference.
bool ArchiveReadFile::Close()
{
    if (m_Reader != nullptr)
    {
        m_Reader->CloseFile();
        m_Reader->Release();
        m_Reader = nullptr;
    }
    return true;
}

// Reads are clamped to the node, so they cannot run into the data of its neighbour. For a node at
// 1000 with size 100, offset 90 and size 50 give n = 10, read from 1090, and leave the position at
// 100. An offset equal to the size is accepted and asks for 0 bytes; a larger one fails and leaves
// the position alone. A failed reader call reports 0 bytes and leaves the position at offset.
bool ArchiveReadFile::ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    bytesRead = 0;
    if (m_Reader == nullptr || offset > m_Node->size)
        return false;
    const uint64_t n = size < m_Node->size - offset ? size : m_Node->size - offset;
    uint64_t got = 0;
    const bool ok = m_Reader->Read(m_Node->offset + offset, n, buffer, got);
    m_Position = ok ? offset + got : offset;
    bytesRead = ok ? got : 0;
    return ok;
}

bool ArchiveReadFile::Read(uint64_t size, void* buffer, uint64_t& bytesRead)
{
    return ReadAt(m_Position, size, buffer, bytesRead);
}

bool ArchiveReadFile::Seek(int64_t offset, int32_t origin)
{
    // 128 bits hold any sum of a 64-bit position and a signed offset, so the range check sees the
    // true value, not a wrapped one.
    __int128 target;
    switch (origin)
    {
        case kFileOriginBegin: target = offset; break;
        case kFileOriginCurrent: target = __int128(m_Position) + offset; break;
        // From the end, the offset counts backwards: size 100 and offset 10 give 90.
        case kFileOriginEnd: target = __int128(m_Node->size) - offset; break;
        default: return false;
    }
    if (target < 0 || target >= __int128(m_Node->size))
        return false;
    m_Position = uint64_t(target);
    return true;
}

// ---------------------------------------------------------------------------
// ArchiveFileSystem

ArchiveFileSystem::ArchiveFileSystem(MemLabelId label, const char* rootPath)
    : m_Label(label)
    , m_RootPath(rootPath != nullptr ? rootPath : "", label)
    , m_Readers(label)
{
    // IsAtOrUnder expects the slash after the directory text, so a root kept as "x/" would not
    // match "x/a". A root of "/" becomes empty and then matches every path.
    if (!m_RootPath.empty() && m_RootPath[m_RootPath.size() - 1] == '/')
        m_RootPath.pop_back();
}

ArchiveFileSystem::~ArchiveFileSystem()
{
    // Gives back the reference taken over at mounting. A file still open keeps its reader alive
    // through its own.
    for (auto& mounted : m_MountedPaths)
        mounted.second->Release();
}

bool ArchiveFileSystem::MountArchive(const char* archivePath, const char* prefix)
{
    ArchiveStorageReader* reader = SEDGE_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
    const FileSystemEntry entry(archivePath);
    // Runs before m_Mutex is taken, so lookups are not held up while the archive is read. The
    // price is that a duplicate mount is noticed only afterwards.
    if (reader->Initialize(entry, 0, true, true) != ArchiveStorageReader::kResultOK)
    {
        reader->Release();
        return false;
    }
    reader->SetMountPrefix(prefix);
    {
        Mutex::AutoLock lock(m_Mutex);
        const core::string key(archivePath, m_Label);
        if (m_MountedPaths.find(key) != m_MountedPaths.end())
        {
            // The earlier mount of the same path stays in place; only the new reader is dropped.
            reader->Release();
            return false;
        }
        // The creation reference passes to m_MountedPaths; m_Readers and m_NodeMap hold plain
        // pointers that rely on it.
        m_MountedPaths[key] = reader;
        reader->SetMountDirectory(GetParentDirectory(archivePath));
        m_Readers.push_back(reader);
        // The map stores the address of each node, so the reader's node list must not move after
        // this. No separator is added between prefix and path, and a key already present is
        // redirected to the newest archive.
        for (const ArchiveNode& node : reader->GetNodes())
            m_NodeMap[reader->GetMountPrefix() + node.path] = NodeRef(reader, &node);
    }
    // The archive file stays closed until a node is opened.
    reader->CloseFile();
    return true;
}

// Turns a caller's path into a key of m_NodeMap. The root is tried first, then the mount
// directories in mount order, and the first match is cut off: with root "x", "x/a/b" becomes
// "a/b". A path that matches none is kept, less one leading slash, so keys themselves can be
// passed in.
core::string ArchiveFileSystem::GetRelativePath(const char* path)
{
    const char* p = path != nullptr ? path : "";
    if (IsAtOrUnder(p, m_RootPath))
    {
        p += m_RootPath.size();
    }
    else
    {
        for (ArchiveStorageReader* reader : m_Readers)
        {
            if (IsAtOrUnder(p, reader->GetMountDirectory()))
            {
                p += reader->GetMountDirectory().size();
                break;
            }
        }
    }
    if (*p == '/')
        ++p;
    return core::string(p, m_Label);
}

// The result points into m_NodeMap, so use it or copy from it while m_Mutex is held.
const ArchiveFileSystem::NodeRef* ArchiveFileSystem::FindNode(const core::string& relativePath) const
{
    ArchiveNodeMap::const_iterator it = m_NodeMap.find(relativePath);
    return it != m_NodeMap.end() ? &it->second : nullptr;
}

bool ArchiveFileSystem::Open(FileSystemEntry& entry, int32_t permission, uint32_t)
{
    if (permission != kReadPermission)
        return false;
    ArchiveReadFile* file = nullptr;
    ArchiveStorageReader* reader = nullptr;
    {
        Mutex::AutoLock lock(m_Mutex);
        const NodeRef* node = FindNode(GetRelativePath(entry.path));
        if (node == nullptr)
            return false;
        // The file holds the reader from here on.
        file = SEDGE_NEW(ArchiveReadFile, kMemFile)(node->first, node->second);
        // Copied out because node may not be used once the lock is gone.
        reader = node->first;
    }
    // Opened outside the handler's lock: opening the archive file takes the
    // reader's file lock and then finds the file's handler, which may be this one.
    // An archive file that cannot be opened again is a failed open, not a file
    // whose every read fails; the file's close balances the count.
    const bool opened = reader->OpenFile(true);
    if (!opened || !file->IsOpen())
    {
        SEDGE_DELETE(file, kMemFile);
        entry.lastError = kFileSystemErrorFailed;
        return false;
    }
    entry.pathHandler = this;
    entry.fileHandler = this;
    // The entry now owns the file, and Close deletes it.
    entry.handle = file;
    return true;
}

bool ArchiveFileSystem::Close(FileSystemEntry& entry)
{
    ArchiveReadFile* file = OpenFile(entry);
    if (file == nullptr)
        return false;
    SEDGE_DELETE(file, kMemFile);
    entry.handle = nullptr;
    entry.lastError = kFileSystemErrorNone;
    return true;
}

bool ArchiveFileSystem::ReadAt(FileSystemEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    return ifile_forward::ReadAt(entry, offset, size, buffer, bytesRead);
}

bool ArchiveFileSystem::Read(FileSystemEntry& entry, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    return ifile_forward::Read(entry, size, buffer, bytesRead);
}

bool ArchiveFileSystem::WriteAt(FileSystemEntry&, uint64_t, uint64_t, const void*, uint64_t& bytesWritten)
{
    bytesWritten = 0;
    return false;
}

bool ArchiveFileSystem::Write(FileSystemEntry&, uint64_t, const void*, uint64_t& bytesWritten)
{
    bytesWritten = 0;
    return false;
}

bool ArchiveFileSystem::Seek(FileSystemEntry& entry, int64_t offset, int32_t origin)
{
    return ifile_forward::Seek(entry, offset, origin);
}

int64_t ArchiveFileSystem::Position(FileSystemEntry& entry)
{
    return ifile_forward::Position(entry);
}

bool ArchiveFileSystem::SetLength(FileSystemEntry&, uint64_t)
{
    return false;
}

// An open file answers from its node without the lock. A path that is not found gives 0, just like
// an empty file.
uint64_t ArchiveFileSystem::Size(FileSystemEntry& entry)
{
    if (ArchiveReadFile* file = OpenFile(entry))
        return file->Size();
    Mutex::AutoLock lock(m_Mutex);
    const NodeRef* node = FindNode(GetRelativePath(entry.path));
    return node != nullptr ? node->second->size : 0;
}

// A reader with an empty mount directory makes this accept every path.
bool ArchiveFileSystem::HandlesPath(const char* path)
{
    if (path == nullptr)
        return false;
    if (IsAtOrUnder(path, m_RootPath))
        return true;
    Mutex::AutoLock lock(m_Mutex);
    for (ArchiveStorageReader* reader : m_Readers)
    {
        if (IsAtOrUnder(path, reader->GetMountDirectory()))
            return true;
    }
    return false;
}

core::string ArchiveFileSystem::ToAbsolutePath(const char* path)
{
    return JoinPath(m_RootPath.c_str(), path != nullptr ? path : "");
}

bool ArchiveFileSystem::IsAbsolutePath(const char* path)
{
    return HandlesPath(path);
}

// The parent is written even when the result is false; the result tells whether it is a known
// node.
bool ArchiveFileSystem::GetParentPath(const char* path, core::string& parent)
{
    parent = GetParentDirectory(path != nullptr ? path : "");
    Mutex::AutoLock lock(m_Mutex);
    return FindNode(GetRelativePath(parent.c_str())) != nullptr;
}

bool ArchiveFileSystem::IsDirectory(FileSystemEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    const NodeRef* node = FindNode(GetRelativePath(entry.path));
    return node != nullptr && (node->second->flags & kArchiveNodeDirectory) != 0;
}

bool ArchiveFileSystem::Exists(FileSystemEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    return FindNode(GetRelativePath(entry.path)) != nullptr;
}

bool ArchiveFileSystem::GetFileLocation(FileSystemEntry& entry, char* outPath, size_t outPathSize, uint64_t& offset, uint64_t& size)
{
    offset = 0;
    size = 0;
    NodeRef node;
    {
        Mutex::AutoLock lock(m_Mutex);
        const NodeRef* found = FindNode(GetRelativePath(entry.path));
        if (found == nullptr)
            return false;
        // Copied so that the reader is called after the lock is released.
        node = *found;
    }
    return node.first->GetNodeFileLocation(*node.second, outPath, outPathSize, offset, size);
}

// Relies on the map's order, which keeps keys with a common prefix together. Listing "d" over "d",
// "d.txt", "d/a", "d/b/c", "dx", "e" starts after "d", passes over "d.txt" and "dx", lists "d/a",
// takes "d/b/c" only when recursive, and stops at "e". An unknown path fails; a node with nothing
// below it succeeds and adds no records.
bool ArchiveFileSystem::Enumerate(FileSystemEntry& entry, FileEntryInfoArray& records, bool recursive, uint64_t&, uint32_t flags)
{
    core::string relative = GetRelativePath(entry.path);
    if (!relative.empty() && relative[relative.size() - 1] == '/')
        relative.pop_back();
    // Asked before locking, since HandlesPath takes m_Mutex itself.
    const bool absolute = IsAbsolutePath(entry.path);
    Mutex::AutoLock lock(m_Mutex);
    ArchiveNodeMap::const_iterator it = m_NodeMap.begin();
    if (!relative.empty())
    {
        it = m_NodeMap.find(relative);
        if (it == m_NodeMap.end())
            return false;
        ++it;
    }
    const size_t length = relative.size();
    for (; it != m_NodeMap.end(); ++it)
    {
        const core::string& key = it->first;
        if (key.size() < length || memcmp(key.c_str(), relative.c_str(), length) != 0)
            break;
        // A key that only shares the name as a prefix ("dx", "d.txt") is passed over.
        if (length > 0 && key[length] != '/')
            continue;
        // Skips the directory and its slash; a further slash in the rest means the node lies
        // deeper than a direct child.
        const size_t restStart = length > 0 ? length + 1 : 0;
        if (!recursive && strchr(key.c_str() + restStart, '/') != nullptr)
            continue;
        const NodeRef& node = it->second;
        const core::string listed = absolute ? node.first->GetMountDirectory() + "/" + key : key;
        const bool isDirectory = (node.second->flags & kArchiveNodeDirectory) != 0;
        const char* slash = strrchr(listed.c_str(), '/');
        const char* name = slash != nullptr ? slash + 1 : listed.c_str();
        if (IsSkippedByEnumerateFlags(name, strlen(name), isDirectory, flags))
            continue;
        // A path that does not fit would name another file: left out, never cut.
        if (listed.size() >= kMaxPathLength)
            continue;
        FileEntryInfo& info = records.emplace_back();
        // The length check above leaves room for the terminator copied here.
        memcpy(info.path, listed.c_str(), listed.size() + 1);
        info.lastModified = DateTime();
        info.isDirectory = isDirectory;
        info.isSymLink = false;
        info.isHidden = false;
    }
    return true;
}
