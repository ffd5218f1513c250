/*
 * Builds the application's folder paths. The data and streaming paths are only joined from the
 * contents path, without a look at the disk, while the persistent and cache paths go through
 * WritableDirectory and may create the folder during the call.
 */
#include "Runtime/Utilities/ApplicationDataPaths.h"

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
// The platform folder, created when missing; "" when it can be neither found nor created.
core::string WritableDirectory(const char* directory)
{
    // Covers a platform call that yields null or an empty name, before the join below.
    if (directory == nullptr || directory[0] == '\0')
        return core::string(kMemString);
    core::string candidate = JoinPath(directory, "");
    for (int check = 0; check < 4; ++check)
    {
        if (IsDirectoryCreated(candidate))
            return candidate;
    }
    if (CreateDirectoryRecursive(candidate))
        return candidate;
    return core::string(kMemString);
}
}

core::string GetDataPath()
{
    return JoinPath(GetApplicationContentsPath(), "Data");
}

core::string GetStreamingAssetsPath()
{
    return JoinPath(GetDataPath(), "Raw");
}

core::string GetPersistentDataPath()
{
    return WritableDirectory(GetDocumentsDirectory());
}

core::string GetTemporaryCachePath()
{
    return WritableDirectory(GetCachesDirectory());
}
