#pragma once
// The Enumerate flags every handler applies to a listed name: files or
// directories skipped (0x8, 0x10), hidden, "cvs" and backup names (0x20) and
// temporary files (0x40).
#include <cstddef>
#include <cstdint>
#include <strings.h>

#include "Runtime/VirtualFileSystem/FileSystemEntry.h"

inline bool IsSkippedByEnumerateFlags(const char* name, size_t length, bool isDirectory, uint32_t flags)
{
    if (flags == 0)
        return false;
    if ((flags & kEnumerateSkipFiles) != 0 && !isDirectory)
        return true;
    if ((flags & kEnumerateSkipDirectories) != 0 && isDirectory)
        return true;
    if ((flags & kEnumerateSkipHiddenAndBackupNames) != 0 &&
        (name[0] == '.' || strcasecmp(name, "cvs") == 0 || (length > 0 && name[length - 1] == '~')))
        return true;
    if ((flags & kEnumerateSkipTempFiles) != 0 && !isDirectory && length >= 4 && strcasecmp(name + length - 4, ".tmp") == 0)
        return true;
    return false;
}
