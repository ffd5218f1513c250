#pragma once
// A complete handler whose files and directories are memory nodes keyed by
// path under a prefix ("mem:" for the file system's own). Keys are the path
// after the prefix, without leading '/' and one trailing '/', in lower case; a
// node keeps the spelling it was made with for listings. Copies share their
// data until either side is opened for writing.
#include <map>

#include "Runtime/Threads/Mutex.h"
#include "Runtime/VirtualFileSystem/FileSystemHandler.h"
#include "Runtime/VirtualFileSystem/MemoryFileSystem/MemoryFile.h"

class MemoryFileSystem : public FileSystemHandler
{
public:
    explicit MemoryFileSystem(const char* prefix);
    ~MemoryFileSystem() override;

    bool Open(FileSystemEntry& entry, int32_t permission, uint32_t flags) override;
    bool ReadAt(FileSystemEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t& bytesRead) override;
    bool Read(FileSystemEntry& entry, uint64_t size, void* buffer, uint64_t& bytesRead) override;
    bool WriteAt(FileSystemEntry& entry, uint64_t offset, uint64_t size, const void* data, uint64_t& bytesWritten) override;
    bool Write(FileSystemEntry& entry, uint64_t size, const void* data, uint64_t& bytesWritten) override;
    bool Close(FileSystemEntry& entry) override;
    bool Seek(FileSystemEntry& entry, int64_t offset, int32_t origin) override;
    int64_t Position(FileSystemEntry& entry) override;
    bool SetLength(FileSystemEntry& entry, uint64_t length) override;
    uint64_t Size(FileSystemEntry& entry) override;

    bool HandlesPath(const char* path) override;
    core::string ToAbsolutePath(const char* path) override;
    bool IsAbsolutePath(const char* path) override;
    const char* GetName() const override { return "Memory"; }
    bool GetParentPath(const char* path, core::string& parent) override;
    const char* GetFileName(const char* path) override;
    bool IsDirectory(FileSystemEntry& entry) override;
    bool IsFlag2Set(FileSystemEntry& entry) override;
    bool IsSymLink(FileSystemEntry& entry) override;
    DateTime GetLastModified(FileSystemEntry& entry) override;
    bool IsFileLocked(FileSystemEntry& entry) override;
    bool SetFileFlags(FileSystemEntry& entry, uint32_t mask, uint32_t values) override;
    bool CreateAsFile(FileSystemEntry& entry) override;
    bool CreateAsDirectory(FileSystemEntry& entry) override;
    bool Delete(FileSystemEntry& entry, bool recursive) override;
    bool DeleteRecursive(FileSystemEntry& entry) override;
    bool GetCanonicalPath(FileSystemEntry& entry, FileSystemEntry& result) override;
    bool Lock(FileSystemEntry& entry, int32_t lockType) override;
    bool Copy(FileSystemEntry& from, FileSystemEntry& to) override;
    bool Move(FileSystemEntry& from, FileSystemEntry& to) override;
    bool GetFileLocation(FileSystemEntry& entry, char* outPath, size_t outPathSize, uint64_t& offset, uint64_t& size) override;
    bool Enumerate(FileSystemEntry& entry, FileEntryInfoArray& records, bool recursive, uint64_t& totalSize, uint32_t flags) override;
    bool Touch(FileSystemEntry& entry) override;
    bool Exists(FileSystemEntry& entry) override;
    bool ResolvesRelativePaths(const char* path) override;

    const core::string& GetPrefix() const { return m_Prefix; }
    // The key of a path (see above); spelling, when given, receives it before lower-casing.
    core::string KeyOf(const char* path, core::string* spelling = nullptr) const;

private:
    enum NodeState { kNodeOpenForReading = 1, kNodeOpenForWriting = 2, kNodeClosed = 8 };

    struct Node
    {
        MemoryFileData* data = nullptr; // null for a directory
        DateTime modified;
        int32_t state = kNodeClosed;
        int32_t openFiles = 0;          // files open on the node; the state returns to closed at 0
        uint32_t flags = 0;
        bool shared = false;            // the data is also another node's: clone before writing
        core::string name { kMemFile }; // the spelling before lower-casing, when it differs
    };
    typedef std::map<core::string, Node*> NodeMap;

    Node* FindNode(const core::string& key);
    Node* FindNode(const FileSystemEntry& entry) { return FindNode(KeyOf(entry.path)); }
    Node* CreateNode(const core::string& key, const core::string& spelling, bool withData);
    void DestroyNode(NodeMap::iterator it);
    void DropData(Node& node);

    NodeMap m_Nodes;
    Mutex m_Mutex;
    core::string m_Prefix;
};
