#pragma once
// Bytes an object keeps outside its own data (a StreamingInfo: offset, size and
// the resource stream's path). They lie in a companion image the serialized file
// holds in memory, or in a file read piecewise. Offsets and sizes come from files:
// every read is held to the bytes really there.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

struct StreamingInfo;
class ResourceImage;
class ResourceImageGroup;

struct StreamedDataLocation
{
    const ResourceImage* image = nullptr; // the bytes lie in this held image...
    core::string path;                    // ...or in this file (resolved through the file system)
    uint64_t offset = 0;
    uint64_t size = 0;
};

// The stream file of an asset: a bare name in the asset's folder, or the asset's
// folder spelled out; empty when the path leads anywhere else (other folders,
// parent components, back slashes) or there is no asset path.
core::string ConfineStreamPath(const char* streamPath, const char* assetPath);

// After a StreamingInfo was read: when it names a held image but does not fit in
// it, logs an error and clears it (nothing is streamed for that object).
void CheckStreamingInfo(StreamingInfo& info, const ResourceImageGroup* images);

// Where the info's bytes lie. A relative path not found as given is looked for
// beside referringFile. False, with an error, when the stream is missing or
// shorter than offset + size; an empty info (size 0) is found with no source.
bool LocateStreamedData(const StreamingInfo& info, const ResourceImageGroup* images, const char* referringFile,
    StreamedDataLocation& out);

// Reads all info.size bytes into destination; false, with an error, when
// they are not all there or the read fails.
bool ReadStreamedData(const StreamingInfo& info, void* destination, const ResourceImageGroup* images,
    const char* referringFile);
