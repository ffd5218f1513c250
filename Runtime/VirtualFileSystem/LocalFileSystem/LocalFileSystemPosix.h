#pragma once
// Local handler over POSIX calls. Every call that can fail with EINTR is
// repeated. An open file is a 4-byte descriptor holder in the entry's handle;
// a failed open leaves a holder with -1, which Close frees.
#include <mutex>

#include "Runtime/VirtualFileSystem/LocalFileSystem/LocalFileSystemHandler.h"

class LocalFileSystemPosix : public LocalFileSystemHandler
{
public:
    LocalFileSystemPosix();
    ~LocalFileSystemPosix() override;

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
    void AttachEntry(FileSystemEntry& entry) override;
    void DetachEntry(FileSystemEntry& entry) override;
    bool GetParentPath(const char* path, core::string& parent) override;
    const char* GetFileName(const char* path) override;
    bool IsDirectory(FileSystemEntry& entry) override;
    bool IsFlag2Set(FileSystemEntry& entry) override;
    bool IsSymLink(FileSystemEntry& entry) override;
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
    bool Enumerate(FileSystemEntry& entry, FileEntryInfoArray& records, bool recursive, uint64_t& totalSize, uint32_t flags) override;
    bool Touch(FileSystemEntry& entry) override;
    bool SetLastModified(FileSystemEntry& entry, DateTime time) override;
    bool Exists(FileSystemEntry& entry) override;
    bool ResolvesRelativePaths(const char* path) override;

    core::string GetApplicationPath() override;
    core::string GetApplicationContentsPath() override;
    core::string GetManagedPath() override;
    core::string GetDataPath() override;
    core::string GetCachesPath() override;
    core::string GetUserLibraryPath() override;
    core::string GetUserConfigPath() override;
    core::string GetLastErrorText() override;
    bool GetAvailableDiskSpace(FileSystemEntry& entry, uint64_t& bytes) override;

    // The user's home folder: "HOME", else the user database; empty when neither
    // has one, and then a '~' path is an error (an empty path), never "/...".
    const core::string& GetHomeFolder();

protected:
    // Looks the home folder up; GetHomeFolder keeps the first answer.
    virtual core::string FindHomeFolder();

private:
    core::string m_HomeFolder;
    std::once_flag m_HomeFolderOnce;
};

// The process-wide application-path buffer of the POSIX handler (empty unless set).
void SetLocalApplicationPath(const char* path);
