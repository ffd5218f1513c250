/*
 * Keeps one path in a fixed static buffer that callers read through a pointer.
 */
#include "Runtime/Utilities/ProjectFolder.h"

#include <cstring>

namespace
{
constexpr size_t kProjectFolderCapacity = 1040;
char s_ProjectFolder[kProjectFolderCapacity] = "";
}

const char* GetProjectFolderText()
{
    return s_ProjectFolder;
}

void SetProjectFolderText(const char* path)
{
    if (path == nullptr)
    {
        s_ProjectFolder[0] = '\0';
        return;
    }
    std::strncpy(s_ProjectFolder, path, kProjectFolderCapacity - 1);
    // strncpy writes no terminator when path has 1039 characters or more.
    s_ProjectFolder[kProjectFolderCapacity - 1] = '\0';
}
