/*
 * Declares a handler that stands in front of a list of others: entries attach to the chain, many
 * path operations are passed on to the list, and a successful Open hands the entry to the handler
 * that took it.
 */
#pragma once
// Makes several handlers act as one. The last added handler is asked first.
// The chain does not own its handlers.
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/VirtualFileSystem/FileSystemHandler.h"

// Added handlers must outlive the chain's use of them, and also the entries they have opened. A
// chain is a handler itself and can be added to another chain, but not to itself, because a call
// would then recurse without end.
class HandlerChain : public FileSystemHandler
{
public:
    HandlerChain();

    // Puts the handler ahead of those added before. Entries that are already open stay with the
    // handler that opened them.
    void Add(FileSystemHandler* handler);

    bool Open(FileSystemEntry& entry, int32_t permission, uint32_t flags) override;
    // From here to SetLength, the calls fail or do nothing, because open entries are served by
    // their own handler.
    bool ReadAt(FileSystemEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t& bytesRead) override;
    bool Read(FileSystemEntry& entry, uint64_t size, void* buffer, uint64_t& bytesRead) override;
    bool WriteAt(FileSystemEntry& entry, uint64_t offset, uint64_t size, const void* data, uint64_t& bytesWritten) override;
    bool Write(FileSystemEntry& entry, uint64_t size, const void* data, uint64_t& bytesWritten) override;
    bool Close(FileSystemEntry& entry) override;
    bool Seek(FileSystemEntry& entry, int64_t offset, int32_t origin) override;
    int64_t Position(FileSystemEntry& entry) override;
    bool SetLength(FileSystemEntry& entry, uint64_t length) override;
    // Unlike its neighbours, this does search the handlers.
    uint64_t Size(FileSystemEntry& entry) override;

    bool HandlesPath(const char* path) override;
    core::string ToAbsolutePath(const char* path) override;
    bool IsAbsolutePath(const char* path) override;
    // Records the chain, not one of its handlers, so the choice of handler is put off until an
    // operation needs it.
    void AttachEntry(FileSystemEntry& entry) override;
    void DetachEntry(FileSystemEntry& entry) override;
    const char* GetName() const override { return "Chain"; }
    bool GetParentPath(const char* path, core::string& parent) override;
    const char* GetFileName(const char* path) override;
    bool IsDirectory(FileSystemEntry& entry) override;
    bool IsFlag2Set(FileSystemEntry& entry) override;
    bool IsSymLink(FileSystemEntry& entry) override;
    // Answers NotSupported without asking the handlers, as do SetReadOnly and SetLastModified.
    bool IsReadOnly(FileSystemEntry& entry) override;
    DateTime GetLastModified(FileSystemEntry& entry) override;
    bool IsFileLocked(FileSystemEntry& entry) override;
    bool SetFileFlags(FileSystemEntry& entry, uint32_t mask, uint32_t values) override;
    bool CreateAsFile(FileSystemEntry& entry) override;
    bool CreateAsDirectory(FileSystemEntry& entry) override;
    bool Delete(FileSystemEntry& entry, bool recursive) override;
    bool DeleteRecursive(FileSystemEntry& entry) override;
    bool GetCanonicalPath(FileSystemEntry& entry, FileSystemEntry& result) override;
    bool Lock(FileSystemEntry& entry, int32_t lockType) override;
    bool SetReadOnly(FileSystemEntry& entry, bool readOnly) override;
    bool Copy(FileSystemEntry& from, FileSystemEntry& to) override;
    bool Move(FileSystemEntry& from, FileSystemEntry& to) override;
    bool GetFileLocation(FileSystemEntry& entry, char* outPath, size_t outPathSize, uint64_t& offset, uint64_t& size) override;
    // Appends to records, with repeated paths from older handlers left out.
    bool Enumerate(FileSystemEntry& entry, FileEntryInfoArray& records, bool recursive, uint64_t& totalSize, uint32_t flags) override;
    bool Touch(FileSystemEntry& entry) override;
    bool SetLastModified(FileSystemEntry& entry, DateTime time) override;
    bool Exists(FileSystemEntry& entry) override;
    // False even if a handler in the list would answer true.
    bool ResolvesRelativePaths(const char* path) override;

private:
    // The first handler (newest first) whose Exists is true for the entry.
    FileSystemHandler* FindExisting(FileSystemEntry& entry);

    // Stored oldest first and walked from the back. The pointers are borrowed and are not deleted
    // here.
    dynamic_array<FileSystemHandler*> m_Handlers;
};
