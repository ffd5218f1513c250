#pragma once
// Shows the nodes of mounted archives as read-only files and directories inside
// the directory that holds the archive file: an archive at D/x with the node
// a/b offers the file D/a/b. Every operation that changes files is refused.
#include <map>
#include <utility>

#include "Runtime/Threads/Mutex.h"
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveStorageReader.h"
#include "Runtime/VirtualFileSystem/FileSystemHandler.h"
#include "Runtime/VirtualFileSystem/IFile.h"

// One open node, reading through its archive's reader.
class ArchiveReadFile : public IFile
{
public:
    ArchiveReadFile(ArchiveStorageReader* reader, const ArchiveNode* node);
    ~ArchiveReadFile() override;

    bool IsOpen() const override { return m_Reader != nullptr; }
    bool Close() override;
    bool ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t& bytesRead) override;
    bool Read(uint64_t size, void* buffer, uint64_t& bytesRead) override;
    bool WriteAt(uint64_t, uint64_t, const void*, uint64_t& bytesWritten) override { bytesWritten = 0; return false; }
    bool Write(uint64_t, const void*, uint64_t& bytesWritten) override { bytesWritten = 0; return false; }
    // A target at or beyond the node's size fails.
    bool Seek(int64_t offset, int32_t origin) override;
    uint64_t Position() override { return m_Position; }
    bool SetLength(uint64_t) override { return false; }
    uint64_t Size() override { return m_Node->size; }

private:
    ArchiveStorageReader* m_Reader;
    const ArchiveNode* m_Node;
    uint64_t m_Position;
};

class ArchiveFileSystem : public FileSystemHandler
{
public:
    ArchiveFileSystem(MemLabelId label, const char* rootPath);
    ~ArchiveFileSystem() override;

    // Mounts the archive's nodes under its directory (a node already shown by an
    // earlier archive is now the newer one's). False when the archive cannot be
    // read or the path is already mounted.
    bool MountArchive(const char* archivePath, const char* prefix);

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
    const char* GetName() const override { return "Archive"; }
    bool GetParentPath(const char* path, core::string& parent) override;
    const char* GetFileName(const char* path) override { return path; }
    bool IsDirectory(FileSystemEntry& entry) override;
    bool IsFlag2Set(FileSystemEntry&) override { return false; }
    bool IsSymLink(FileSystemEntry&) override { return false; }
    DateTime GetLastModified(FileSystemEntry&) override { return DateTime(); }
    bool IsFileLocked(FileSystemEntry&) override { return false; }
    bool SetFileFlags(FileSystemEntry&, uint32_t, uint32_t) override { return false; }
    bool CreateAsFile(FileSystemEntry&) override { return false; }
    bool CreateAsDirectory(FileSystemEntry&) override { return false; }
    bool Delete(FileSystemEntry&, bool) override { return false; }
    bool DeleteRecursive(FileSystemEntry&) override { return false; }
    bool GetCanonicalPath(FileSystemEntry&, FileSystemEntry&) override { return false; }
    bool Lock(FileSystemEntry&, int32_t) override { return false; }
    bool Copy(FileSystemEntry&, FileSystemEntry&) override { return false; }
    bool GetFileLocation(FileSystemEntry& entry, char* outPath, size_t outPathSize, uint64_t& offset, uint64_t& size) override;
    bool Enumerate(FileSystemEntry& entry, FileEntryInfoArray& records, bool recursive, uint64_t& totalSize, uint32_t flags) override;
    bool Touch(FileSystemEntry&) override { return false; }
    bool Exists(FileSystemEntry& entry) override;
    bool ResolvesRelativePaths(const char*) override { return false; }

    const core::string& GetRootPath() const { return m_RootPath; }
    // The path relative to the archives' directory, as the node map keys it.
    core::string GetRelativePath(const char* path);

private:
    typedef std::pair<ArchiveStorageReader*, const ArchiveNode*> NodeRef;
    typedef std::map<core::string, NodeRef> ArchiveNodeMap;

    const NodeRef* FindNode(const core::string& relativePath) const;
    static ArchiveReadFile* OpenFile(const FileSystemEntry& entry) { return static_cast<ArchiveReadFile*>(entry.handle); }

    MemLabelId m_Label;
    core::string m_RootPath;
    dynamic_array<ArchiveStorageReader*> m_Readers;
    std::map<core::string, ArchiveStorageReader*> m_MountedPaths;
    Mutex m_Mutex;
    ArchiveNodeMap m_NodeMap;
};
