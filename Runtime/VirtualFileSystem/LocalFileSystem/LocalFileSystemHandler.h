#pragma once
// The device's own file system: the path operations of every handler plus the
// folder queries that only the local handlers answer.
#include "Runtime/VirtualFileSystem/FileSystemHandler.h"

class LocalFileSystemHandler : public FileSystemHandler
{
public:
    const char* GetName() const override { return "Local"; }

    virtual core::string GetApplicationPath() = 0;
    virtual core::string GetApplicationContentsPath() = 0;
    virtual core::string GetManagedPath() = 0;
    virtual core::string GetDataPath() = 0;
    virtual core::string GetCachesPath() = 0;
    virtual core::string GetUserLibraryPath() = 0;
    virtual core::string GetUserConfigPath() = 0;
    virtual core::string GetLastErrorText() = 0;
    virtual bool GetAvailableDiskSpace(FileSystemEntry& entry, uint64_t& bytes) = 0;
};
