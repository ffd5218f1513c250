#pragma once
// The platform's local handler: the POSIX handler with the application folder,
// caches and library folders from the platform layer, and the exclude-from-backup
// mark behind SetFileFlags.
#include "Runtime/VirtualFileSystem/LocalFileSystem/LocalFileSystemPosix.h"

class LocalFileSystemiPhone : public LocalFileSystemPosix
{
public:
    // Bits 0 and 3 of the file flags ask to exclude the file from backup.
    enum { kExcludeFromBackupMask = 0x1 | 0x8 };

    bool SetFileFlags(FileSystemEntry& entry, uint32_t mask, uint32_t values) override;

    core::string GetApplicationPath() override;
    core::string GetApplicationContentsPath() override;
    core::string GetCachesPath() override;
    core::string GetUserLibraryPath() override;
};
