/*
 * Turns a stored path, offset and size into bytes. ReadStreamedData has LocateStreamedData choose
 * between a loaded companion image and a file on disk, then copies or reads from there. Both
 * sources are checked against their length before a byte is read. ConfineStreamPath and
 * CheckStreamingInfo are separate steps for callers: one limits a path to the asset's folder, the
 * other resets an info that does not fit its image.
 */
#include "Runtime/Serialize/SerializationCaching/StreamedData.h"

#include <cstring>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/SerializationCaching/ResourceImage.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/VirtualFileSystem/FileSystemEntry.h"

namespace
{
void ReportOutside(const StreamingInfo& info, const char* where, uint64_t available)
{
    ErrorStringMsg("Streamed data at offset %u, size %u lies outside '%s', which holds %llu bytes; it is not read.",
        info.offset, info.size, where, (unsigned long long)available);
}

// Tries the path as it stands, then beside the referring file: "level0.resS" referred to by
// "data/level0" is looked for as "data/level0.resS". An absolute path gets no second try.
bool FindStreamFile(const core::string& path, const char* referringFile, core::string& found, uint64_t& length)
{
    const FileSystemEntry entry(path.c_str());
    if (entry.Exists() && !entry.IsDirectory())
    {
        found = path;
        length = entry.Size();
        return true;
    }
    if (referringFile == nullptr || *referringFile == '\0' || IsAbsolutePath(path))
        return false;
    const core::string beside = JoinPath(GetParentPath(referringFile), path.c_str());
    const FileSystemEntry besideEntry(beside.c_str());
    if (!besideEntry.Exists() || besideEntry.IsDirectory())
        return false;
    found = beside;
    length = besideEntry.Size();
    return true;
}

bool HasParentComponent(const char* path)
{
    // Finds ".." only as a whole component: "a/../b" counts, "a..b" does not.
    for (const char* p = path; (p = strstr(p, "..")) != nullptr; p += 2)
    {
        const bool startsComponent = p == path || p[-1] == '/';
        const bool endsComponent = p[2] == '\0' || p[2] == '/';
        if (startsComponent && endsComponent)
            return true;
    }
    return false;
}
}

// Answers a path in the asset's own folder, or an empty string when refused. For the asset
// "data/a.bundle", "a.resS" becomes "data/a.resS", "data/a.resS" stays as it is, and
// "other/a.resS" is refused. streamPath must not be null.
core::string ConfineStreamPath(const char* streamPath, const char* assetPath)
{
    // Only '/' is treated as a separator below, so a path with a backslash is turned down instead
    // of being split wrongly.
    if (assetPath == nullptr || assetPath[0] == '\0' || strchr(streamPath, '\\') != nullptr ||
        HasParentComponent(streamPath))
        return core::string();
    const char* slash = strrchr(streamPath, '/');
    const char* name = slash ? slash + 1 : streamPath;
    if (name[0] == '\0')
        return core::string();
    const char* assetSlash = strrchr(assetPath, '/');
    // The length includes the slash, so "data/" cannot match the start of "database/".
    const size_t assetFolder = assetSlash ? size_t(assetSlash - assetPath) + 1 : 0;
    if (slash == nullptr)
        return core::string(assetPath, assetFolder) + name;
    const size_t streamFolder = size_t(slash - streamPath) + 1;
    if (streamFolder != assetFolder || strncmp(streamPath, assetPath, assetFolder) != 0)
        return core::string();
    return core::string(streamPath);
}

// Judges only data whose image is loaded; a path without an image is left for LocateStreamedData
// to check against the file.
void CheckStreamingInfo(StreamingInfo& info, const ResourceImageGroup* images)
{
    if (images == nullptr || info.size == 0)
        return;
    const ResourceImage* image = images->FindByStreamPath(info.path.c_str());
    if (image == nullptr || image->Contains(info.offset, info.size))
        return;
    // Reported before the reset, which wipes the offset and size the message shows.
    ReportOutside(info, image->GetPath().c_str(), image->GetSize());
    info = StreamingInfo();
}

// An info of size 0 succeeds with an empty location. After a failure the offset and size may still
// be filled in, so go by the return value.
bool LocateStreamedData(const StreamingInfo& info, const ResourceImageGroup* images, const char* referringFile,
    StreamedDataLocation& out)
{
    out = StreamedDataLocation();
    if (info.size == 0)
        return true;
    out.offset = info.offset;
    out.size = info.size;
    // A loaded image settles the matter: if the range does not fit it, the file on disk is not
    // tried.
    if (const ResourceImage* image = images != nullptr ? images->FindByStreamPath(info.path.c_str()) : nullptr)
    {
        if (!image->Contains(info.offset, info.size))
        {
            ReportOutside(info, image->GetPath().c_str(), image->GetSize());
            return false;
        }
        out.image = image;
        return true;
    }
    uint64_t length = 0;
    if (info.path.empty() || !FindStreamFile(info.path, referringFile, out.path, length))
    {
        ErrorStringMsg("The resource file '%s' holding streamed data was not found.", info.path.c_str());
        out.path.clear();
        return false;
    }
    // Added in 64 bits: offset 0xFFFFFF00 plus size 0x200 would wrap to 0x100 in 32 bits and pass
    // the test.
    if (uint64_t(info.offset) + info.size > length)
    {
        ReportOutside(info, out.path.c_str(), length);
        out.path.clear();
        return false;
    }
    return true;
}

bool ReadStreamedData(const StreamingInfo& info, void* destination, const ResourceImageGroup* images,
    const char* referringFile)
{
    StreamedDataLocation location;
    if (!LocateStreamedData(info, images, referringFile, location))
        return false;
    if (location.size == 0)
        return true;
    // Tested after the empty case, so a null destination is accepted when there is nothing to
    // read.
    if (destination == nullptr)
        return false;
    if (location.image != nullptr)
    {
        std::memcpy(destination, location.image->GetData() + location.offset, size_t(location.size));
        return true;
    }
    if (!ReadFromFile(location.path, destination, location.offset, location.size))
    {
        ErrorStringMsg("Streamed data at offset %u, size %u could not be read from '%s'.", info.offset, info.size,
            location.path.c_str());
        return false;
    }
    return true;
}
