#pragma once
// The read-only file system behind "res:" paths: the named assets of the
// application's resource folder ("res" beside the data folder), each read whole
// into memory when opened. "res:name", "res:/name" and "res://name" name the
// same asset; names holding a ".." component or a backslash are refused.
#include <cstdint>

#include "Runtime/VirtualFileSystem/FileSystemHandler.h"

class AssetCatalogFileSystemHandler : public FileSystemHandler
{
public:
    // The root is the prefix served ("res:"); the folder holds the assets.
    AssetCatalogFileSystemHandler(const char* root, const char* folder);

    bool Open(FileSystemEntry& entry, int32_t permission, uint32_t flags) override;
    bool ReadAt(FileSystemEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t& bytesRead) override;
    bool Read(FileSystemEntry& entry, uint64_t size, void* buffer, uint64_t& bytesRead) override;
    bool WriteAt(FileSystemEntry&, uint64_t, uint64_t, const void*, uint64_t&) override { return false; }
    bool Write(FileSystemEntry&, uint64_t, const void*, uint64_t&) override { return false; }
    bool Close(FileSystemEntry& entry) override;
    bool Seek(FileSystemEntry& entry, int64_t offset, int32_t origin) override;
    int64_t Position(FileSystemEntry& entry) override;
    bool SetLength(FileSystemEntry&, uint64_t) override { return false; }
    uint64_t Size(FileSystemEntry& entry) override;

    bool HandlesPath(const char* path) override;
    core::string ToAbsolutePath(const char* path) override;
    bool IsAbsolutePath(const char* path) override;
    void AttachEntry(FileSystemEntry& entry) override;
    void DetachEntry(FileSystemEntry&) override {}
    const char* GetName() const override { return "AssetCatalog"; }
    bool IsDirectory(FileSystemEntry&) override { return false; }
    bool CreateAsDirectory(FileSystemEntry&) override { return false; }
    bool Delete(FileSystemEntry&, bool) override { return false; }
    bool Lock(FileSystemEntry&, int32_t) override { return true; }
    bool Enumerate(FileSystemEntry&, FileEntryInfoArray&, bool, uint64_t&, uint32_t) override { return false; }
    bool Exists(FileSystemEntry& entry) override;

    // The asset a path names; false for a path outside the root or an unsafe name.
    bool AssetName(const char* path, core::string& name) const;

private:
    core::string m_Root;
    core::string m_Folder;
};
