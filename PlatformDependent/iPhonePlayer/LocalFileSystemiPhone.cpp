/*
 * Answers the engine's folder queries from the platform layer, turning a null folder into an empty
 * string, and maps file-flag changes onto the backup-exclusion attribute.
 */
#include "PlatformDependent/iPhonePlayer/LocalFileSystemiPhone.h"

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"

bool LocalFileSystemiPhone::SetFileFlags(FileSystemEntry& entry, uint32_t mask, uint32_t values)
{
    if ((mask & kExcludeFromBackupMask) == 0)
        return true;
    if ((values & kExcludeFromBackupMask) != 0)
        return SetExcludedFromBackup(entry.path, true);
    // Only bit 3 can take the mark off: mask 0x8 with values 0 removes it, while mask 0x1 with
    // values 0 leaves the file as it is and returns true.
    if ((mask & 0x8) != 0)
        return SetExcludedFromBackup(entry.path, false);
    return true;
}

core::string LocalFileSystemiPhone::GetApplicationPath()
{
    const char* bundle = GetBundlePath();
    return core::string(bundle != nullptr ? bundle : "");
}

core::string LocalFileSystemiPhone::GetApplicationContentsPath()
{
    return GetApplicationPath();
}

core::string LocalFileSystemiPhone::GetCachesPath()
{
    const char* caches = GetCachesFolder();
    return core::string(caches != nullptr ? caches : "");
}

core::string LocalFileSystemiPhone::GetUserLibraryPath()
{
    const char* library = GetLibraryFolder();
    return core::string(library != nullptr ? library : "");
}
