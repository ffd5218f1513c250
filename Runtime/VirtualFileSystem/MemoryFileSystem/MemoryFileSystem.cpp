/*
 * Keeps a tree of files and directories in memory as one sorted map from lowercased path to node.
 * A node without data is a directory, and the root is the node with the empty key. Open checks the
 * node's state, then puts a MemoryFile on the node's data into the entry; reads, writes and seeks
 * then go through that handle without the file system's mutex, which guards the map and the nodes.
 * Copy lets two nodes share one data object, and opening either for writing first gives it a
 * private clone. Where both mutexes are needed, the file system's is taken before the data's.
 */
#include "Runtime/VirtualFileSystem/MemoryFileSystem/MemoryFileSystem.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"
#include "Runtime/VirtualFileSystem/EnumerateFilter.h"

namespace
{
inline MemoryFile* OpenFile(const FileSystemEntry& entry)
{
    return static_cast<MemoryFile*>(entry.handle);
}

// The key lies under the directory's key, with a '/' boundary (every key lies under the root).
bool IsUnder(const core::string& key, const core::string& directory)
{
    if (directory.empty())
        return !key.empty();
    // The size test comes first so that the index is valid. "dir/a" lies under "dir", while "dirx"
    // and "dir" itself do not.
    return key.size() > directory.size() && key[directory.size()] == '/' &&
        memcmp(key.data(), directory.data(), directory.size()) == 0;
}

bool StartsWith(const core::string& key, const core::string& prefix)
{
    return key.size() >= prefix.size() && memcmp(key.data(), prefix.data(), prefix.size()) == 0;
}
}

MemoryFileSystem::MemoryFileSystem(const char* prefix)
    : m_Prefix(prefix != nullptr ? prefix : "", kMemFile)
{
    // The prefix is kept without its final slash because Enumerate puts one between prefix and
    // path itself.
    if (!m_Prefix.empty() && m_Prefix[m_Prefix.size() - 1] == '/')
        m_Prefix.pop_back();
    // The root must exist from the start: Enumerate and GetParentPath look it up like other
    // directories, and Delete and Move refuse its empty key.
    CreateNode(core::string(), core::string(), false);
}

MemoryFileSystem::~MemoryFileSystem()
{
    while (!m_Nodes.empty())
        DestroyNode(m_Nodes.begin());
}

// Turns a path into its map key: whatever precedes and includes the prefix is dropped, then
// leading slashes and one trailing slash, and the rest is lowercased. With prefix "mem:",
// "mem:/Dir/A.txt" gives the key "dir/a.txt" and the spelling "Dir/A.txt". Lowercasing goes
// character by character, so key and spelling have equal lengths, which Move relies on when it
// cuts both at the same index.
core::string MemoryFileSystem::KeyOf(const char* path, core::string* spelling) const
{
    const char* p = path != nullptr ? path : "";
    if (!m_Prefix.empty())
    {
        if (const char* found = strstr(p, m_Prefix.c_str()))
            p = found + m_Prefix.size();
    }
    while (*p == '/')
        ++p;
    core::string key(p, kMemFile);
    if (!key.empty() && key[key.size() - 1] == '/')
        key.pop_back();
    if (spelling != nullptr)
        *spelling = key;
    for (char& c : key)
        c = ToLower(c);
    return key;
}

MemoryFileSystem::Node* MemoryFileSystem::FindNode(const core::string& key)
{
    NodeMap::iterator it = m_Nodes.find(key);
    return it != m_Nodes.end() ? it->second : nullptr;
}

// The key must not be in the map yet, as the entry is overwritten without freeing a node already
// there; callers look it up first. The parent directory is neither checked nor created.
MemoryFileSystem::Node* MemoryFileSystem::CreateNode(const core::string& key, const core::string& spelling, bool withData)
{
    Node* node = SEDGE_NEW(Node, kMemFile)();
    if (withData)
        node->data = SEDGE_NEW(MultiBlocksMemoryFileData, kMemFile)(kMemFile, MultiBlocksMemoryFileData::kDefaultBlockSize);
    // An empty name means that the key is already the spelling, which is how Move and Enumerate
    // read it.
    if (!(spelling == key))
        node->name = spelling;
    m_Nodes[key] = node;
    return node;
}

// Gives up only this node's reference: open files and nodes sharing the data hold their own. The
// flag on the other sharing node stays set, which costs it at most one unneeded clone.
void MemoryFileSystem::DropData(Node& node)
{
    if (node.data != nullptr)
        node.data->Release();
    node.data = nullptr;
    node.shared = false;
}

// The iterator is invalid after this call. Files still open on the node keep working, since they
// hold references to the data.
void MemoryFileSystem::DestroyNode(NodeMap::iterator it)
{
    Node* node = it->second;
    m_Nodes.erase(it);
    DropData(*node);
    SEDGE_DELETE(node, kMemFile);
}

// ---------------------------------------------------------------------------
// Files

bool MemoryFileSystem::Open(FileSystemEntry& entry, int32_t permission, uint32_t)
{
    MemoryFile* file = nullptr;
    {
        Mutex::AutoLock lock(m_Mutex);
        core::string spelling;
        const core::string key = KeyOf(entry.path, &spelling);
        Node* node = FindNode(key);
        if (permission == kReadPermission)
        {
            // Any number of readers may open a node, but none while it is marked as open for
            // writing. Reading does not create a missing file.
            if (node == nullptr || node->state == kNodeOpenForWriting)
                return false;
            node->state = kNodeOpenForReading;
            // A directory has no data: it opens as an empty file of its own.
            file = SEDGE_NEW(MemoryFile, kMemFile)(kMemFile, node->data, kReadPermission);
        }
        else if (permission == kWritePermission || permission == kReadWritePermission || permission == kAppendPermission)
        {
            // A missing file is created in every writing mode, and the data test below turns
            // directories away.
            if (node == nullptr)
                node = CreateNode(key, spelling, true);
            if (node->data == nullptr || node->state == kNodeOpenForWriting)
                return false;
            // This has to come before the file is made and truncated; otherwise SetLength(0) would
            // also empty the node on the other side of the copy. The clone arrives with one
            // reference, which the node takes over.
            if (node->shared)
            {
                MemoryFileData* copy = node->data->Clone();
                node->data->Release();
                node->data = copy;
                node->shared = false;
            }
            node->state = kNodeOpenForWriting;
            file = SEDGE_NEW(MemoryFile, kMemFile)(kMemFile, node->data, permission);
            if (permission == kWritePermission)
                file->SetLength(0);
            else if (permission == kAppendPermission && !file->Seek(0, kFileOriginEnd))
                file->Close();
        }
        else
        {
            return false;
        }
        // Only a file that really opened is counted, because Close takes one off the count for
        // each handle. If none is open, the state set above is undone.
        if (file->IsOpen())
            ++node->openFiles;
        else if (node->openFiles == 0)
            node->state = kNodeClosed;
    }
    if (file->IsOpen())
    {
        entry.pathHandler = this;
        entry.fileHandler = this;
        entry.handle = file;
        return true;
    }
    SEDGE_DELETE(file, kMemFile);
    entry.lastError = kFileSystemErrorFailed;
    return false;
}

bool MemoryFileSystem::Close(FileSystemEntry& entry)
{
    MemoryFile* file = OpenFile(entry);
    if (file == nullptr)
        return true;
    // Destroying the file drops its reference to the data, and clearing the handle makes a second
    // Close a successful no-op.
    SEDGE_DELETE(file, kMemFile);
    entry.handle = nullptr;
    Mutex::AutoLock lock(m_Mutex);
    // The node may be gone by now, as Delete does not look at open files and Move refuses only
    // those being written.
    if (Node* node = FindNode(entry))
    {
        if (node->openFiles > 0)
            --node->openFiles;
        // The state is shared by all open files of the node, so it is reset only when the last of
        // them closes.
        if (node->openFiles == 0)
            node->state = kNodeClosed;
    }
    return true;
}

bool MemoryFileSystem::ReadAt(FileSystemEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    return ifile_forward::ReadAt(entry, offset, size, buffer, bytesRead);
}

bool MemoryFileSystem::Read(FileSystemEntry& entry, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    return ifile_forward::Read(entry, size, buffer, bytesRead);
}

bool MemoryFileSystem::WriteAt(FileSystemEntry& entry, uint64_t offset, uint64_t size, const void* data, uint64_t& bytesWritten)
{
    return ifile_forward::WriteAt(entry, offset, size, data, bytesWritten);
}

bool MemoryFileSystem::Write(FileSystemEntry& entry, uint64_t size, const void* data, uint64_t& bytesWritten)
{
    return ifile_forward::Write(entry, size, data, bytesWritten);
}

bool MemoryFileSystem::Seek(FileSystemEntry& entry, int64_t offset, int32_t origin)
{
    return ifile_forward::Seek(entry, offset, origin);
}

int64_t MemoryFileSystem::Position(FileSystemEntry& entry)
{
    return ifile_forward::Position(entry);
}

bool MemoryFileSystem::SetLength(FileSystemEntry& entry, uint64_t length)
{
    return ifile_forward::SetLength(entry, length);
}

uint64_t MemoryFileSystem::Size(FileSystemEntry& entry)
{
    // An open handle reports the data it holds, even if the path has since been deleted or
    // replaced. Without a handle the path is looked up, and directories and missing paths give 0.
    if (MemoryFile* file = OpenFile(entry))
        return file->Size();
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(entry);
    return node != nullptr && node->data != nullptr ? node->data->Size() : 0;
}

// ---------------------------------------------------------------------------
// Paths

bool MemoryFileSystem::HandlesPath(const char* path)
{
    // The test for an empty prefix is needed because strstr finds an empty string in every path,
    // which would make this file system claim them all.
    return path != nullptr && !m_Prefix.empty() && strstr(path, m_Prefix.c_str()) != nullptr;
}

core::string MemoryFileSystem::ToAbsolutePath(const char* path)
{
    return JoinPath(m_Prefix.c_str(), path != nullptr ? path : "");
}

bool MemoryFileSystem::IsAbsolutePath(const char* path)
{
    // Stricter than HandlesPath: the prefix must stand at the very start. An empty prefix would
    // compare equal to anything, so it is ruled out first.
    return path != nullptr && !m_Prefix.empty() && strncmp(path, m_Prefix.c_str(), m_Prefix.size()) == 0;
}

bool MemoryFileSystem::GetParentPath(const char* path, core::string& parent)
{
    // The parent is written in either case; the result only tells whether a node exists for it. An
    // empty parent maps to the root and so succeeds.
    parent = GetParentDirectory(path != nullptr ? path : "");
    Mutex::AutoLock lock(m_Mutex);
    return FindNode(KeyOf(parent.c_str())) != nullptr;
}

const char* MemoryFileSystem::GetFileName(const char* path)
{
    return AfterLastSeparator(path);
}

bool MemoryFileSystem::IsDirectory(FileSystemEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(entry);
    return node != nullptr && node->data == nullptr;
}

bool MemoryFileSystem::IsFlag2Set(FileSystemEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(entry);
    // The value 4 is bit 2, counting from zero.
    return node != nullptr && (node->flags & 4) != 0;
}

bool MemoryFileSystem::IsSymLink(FileSystemEntry&)
{
    return false;
}

DateTime MemoryFileSystem::GetLastModified(FileSystemEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(entry);
    return node != nullptr ? node->modified : DateTime();
}

bool MemoryFileSystem::IsFileLocked(FileSystemEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(entry);
    return node != nullptr && node->data != nullptr && node->state == kNodeOpenForWriting;
}

bool MemoryFileSystem::SetFileFlags(FileSystemEntry& entry, uint32_t mask, uint32_t values)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(entry);
    if (node == nullptr)
        return false;
    // Bits in the mask are cleared before the new ones are set: flags 5 with mask 4 and values 0
    // become 1.
    node->flags = (node->flags & ~mask) | values;
    return true;
}

bool MemoryFileSystem::CreateAsFile(FileSystemEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    core::string spelling;
    const core::string key = KeyOf(entry.path, &spelling);
    if (FindNode(key) != nullptr)
        return false;
    CreateNode(key, spelling, true);
    return true;
}

bool MemoryFileSystem::CreateAsDirectory(FileSystemEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    core::string spelling;
    const core::string key = KeyOf(entry.path, &spelling);
    if (FindNode(key) != nullptr)
    {
        // A file under the same key counts as existing too, since files and directories share one
        // map.
        entry.lastError = kFileSystemErrorAlreadyExists;
        return false;
    }
    CreateNode(key, spelling, false);
    entry.lastError = kFileSystemErrorNone;
    return true;
}

bool MemoryFileSystem::Delete(FileSystemEntry& entry, bool recursive)
{
    const core::string key = KeyOf(entry.path);
    if (key.empty())
        return false;
    Mutex::AutoLock lock(m_Mutex);
    NodeMap::iterator it = m_Nodes.find(key);
    if (it == m_Nodes.end())
        return false;
    if (it->second->data == nullptr)
    {
        // Siblings that only share the name as a prefix ("dx", "d.txt") sort
        // among the children and are passed over.
        dynamic_array<core::string> children(kMemTempAlloc);
        // In sorted order the keys that begin with this one follow it in a single run, so the walk
        // can stop at the first that does not. The keys are collected first because destroying
        // nodes during the walk would invalidate its iterator.
        for (NodeMap::iterator child = std::next(it); child != m_Nodes.end() && StartsWith(child->first, key); ++child)
        {
            if (IsUnder(child->first, key))
                children.push_back(child->first);
        }
        // Refuses before anything is destroyed, so a non-empty directory stays whole without the
        // recursive flag.
        if (!children.empty() && !recursive)
            return false;
        for (const core::string& child : children)
            DestroyNode(m_Nodes.find(child));
    }
    DestroyNode(m_Nodes.find(key));
    return true;
}

bool MemoryFileSystem::DeleteRecursive(FileSystemEntry&)
{
    return false;
}

bool MemoryFileSystem::GetCanonicalPath(FileSystemEntry&, FileSystemEntry&)
{
    return false;
}

bool MemoryFileSystem::Lock(FileSystemEntry&, int32_t)
{
    return false;
}

bool MemoryFileSystem::GetFileLocation(FileSystemEntry&, char* outPath, size_t outPathSize, uint64_t& offset, uint64_t& size)
{
    // The contents have no location in a file on disk, so the outputs are set to empty values and
    // the call fails.
    if (outPath != nullptr && outPathSize > 0)
        outPath[0] = '\0';
    offset = 0;
    size = 0;
    return false;
}

bool MemoryFileSystem::Touch(FileSystemEntry&)
{
    return false;
}

bool MemoryFileSystem::Copy(FileSystemEntry& from, FileSystemEntry& to)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* source = FindNode(from);
    if (source == nullptr || source->data == nullptr || source->state == kNodeOpenForWriting)
        return false;
    core::string spelling;
    const core::string targetKey = KeyOf(to.path, &spelling);
    Node* target = FindNode(targetKey);
    // Reached also when the two paths differ only in case, as they give the same key.
    if (target == source)
        return true;
    // A directory does not turn into a file, and a file being written keeps its data.
    if (target != nullptr && (target->data == nullptr || target->state == kNodeOpenForWriting))
        return false;
    // Without data the new node would count as a directory, but it gets its data below while the
    // mutex is still held.
    if (target == nullptr)
        target = CreateNode(targetKey, spelling, false);
    // The data the target held is released; both sides share the bytes until
    // either is opened for writing.
    DropData(*target);
    // Dropping the target's data first is harmless even if both nodes already shared it, because
    // the source has its own reference. Files open for reading on the target go on with the old
    // bytes.
    target->data = source->data;
    target->data->Retain();
    target->shared = true;
    source->shared = true;
    return true;
}

bool MemoryFileSystem::Move(FileSystemEntry& from, FileSystemEntry& to)
{
    const core::string sourceKey = KeyOf(from.path);
    core::string targetSpelling;
    const core::string targetKey = KeyOf(to.path, &targetSpelling);
    if (sourceKey.empty())
        return false;
    Mutex::AutoLock lock(m_Mutex);
    Node* source = FindNode(sourceKey);
    Node* target = FindNode(targetKey);
    if (source == nullptr || target == source)
        return false;
    // An existing target file is replaced, but a directory is not, so moving onto the root fails
    // here as well.
    if (target != nullptr && (target->data == nullptr || target->state == kNodeOpenForWriting))
        return false;
    // A directory cannot move into itself.
    if (IsUnder(targetKey, sourceKey))
        return false;

    // The keys are gathered before the map changes, with the source first and then everything
    // below it if it is a directory.
    dynamic_array<core::string> keys(kMemTempAlloc);
    keys.push_back(sourceKey);
    if (source->data == nullptr)
    {
        for (NodeMap::iterator it = std::next(m_Nodes.find(sourceKey)); it != m_Nodes.end() && StartsWith(it->first, sourceKey); ++it)
        {
            if (IsUnder(it->first, sourceKey))
                keys.push_back(it->first);
        }
    }
    // All nodes are checked before the first one moves, so that a file being written deep in the
    // tree leaves the whole tree unmoved.
    for (const core::string& key : keys)
    {
        if (FindNode(key)->state == kNodeOpenForWriting)
            return false;
    }

    for (const core::string& key : keys)
    {
        NodeMap::iterator oldIt = m_Nodes.find(key);
        Node* old = oldIt->second;
        // The part below the source, empty for the source itself. Moving "a" to "c/d" turns "a/x"
        // into rest "/x" and new key "c/d/x"; the spelling is cut at the same index to keep its
        // upper case.
        const core::string rest(key.c_str() + sourceKey.size(), kMemFile);
        const core::string& oldSpelling = old->name.empty() ? key : old->name;
        const core::string newKey = targetKey + rest;
        const core::string newSpelling = targetSpelling + core::string(oldSpelling.c_str() + sourceKey.size(), kMemFile);
        Node* moved = FindNode(newKey);
        // A node already at the new key is reused and keeps its own spelling; only its data is
        // released.
        if (moved != nullptr)
            DropData(*moved);
        else
            moved = CreateNode(newKey, newSpelling, false);
        moved->data = old->data;
        moved->modified = old->modified;
        moved->flags = old->flags;
        moved->shared = old->shared;
        // The reference has passed to the new node without a Retain. Clearing it here keeps
        // DestroyNode from releasing it. The old spelling must not be used after that call, since
        // it may refer to the node's name.
        old->data = nullptr;
        DestroyNode(oldIt);
    }
    return true;
}

bool MemoryFileSystem::Enumerate(FileSystemEntry& entry, FileEntryInfoArray& records, bool recursive, uint64_t&, uint32_t flags)
{
    const core::string key = KeyOf(entry.path);
    // Results take the form of the question: a path given with the prefix lists paths with it,
    // others come back without.
    const bool withPrefix = IsAbsolutePath(entry.path);
    Mutex::AutoLock lock(m_Mutex);
    NodeMap::iterator it = m_Nodes.find(key);
    if (it == m_Nodes.end())
        return false;
    // Starts behind the directory itself, so it is not listed. Records are appended, and those
    // already in the array stay.
    for (++it; it != m_Nodes.end() && StartsWith(it->first, key); ++it)
    {
        if (!IsUnder(it->first, key))
            continue;
        // Skips the directory and its slash; the root has neither. In "dir", the rest "a.txt" is a
        // direct child, while "sub/a.txt" contains a slash and is listed only when recursive.
        const size_t restStart = key.empty() ? 0 : key.size() + 1;
        if (!recursive && strchr(it->first.c_str() + restStart, '/') != nullptr)
            continue;
        const Node* node = it->second;
        // Paths are listed as they were spelled at creation, not in lower case.
        const core::string& spelling = node->name.empty() ? it->first : node->name;
        const char* slash = strrchr(spelling.c_str(), '/');
        const char* name = slash != nullptr ? slash + 1 : spelling.c_str();
        if (IsSkippedByEnumerateFlags(name, strlen(name), node->data == nullptr, flags))
            continue;
        const core::string listed = withPrefix ? m_Prefix + "/" + spelling : spelling;
        // A path that does not fit would name another file: left out, never cut.
        if (listed.size() >= kMaxPathLength)
            continue;
        FileEntryInfo& info = records.emplace_back();
        // The extra byte is the terminating zero, for which the length test above leaves room.
        memcpy(info.path, listed.c_str(), listed.size() + 1);
        info.lastModified = node->modified;
        info.isDirectory = node->data == nullptr;
        info.isSymLink = false;
        info.isHidden = false;
    }
    return true;
}

// True for directories and the root as well as for files.
bool MemoryFileSystem::Exists(FileSystemEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    return FindNode(entry) != nullptr;
}

bool MemoryFileSystem::ResolvesRelativePaths(const char*)
{
    return false;
}
