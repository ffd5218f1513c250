/*
 * Serves read-only assets by loading the whole file into memory on open and answering later calls
 * from that copy. AssetName turns a prefixed path into a relative name and refuses names that
 * would leave the folder; LoadAsset then reads that name under the folder. Open hangs the bytes on
 * the entry's handle, where ReadAt, Read, Seek, Position and Size find them and share one
 * position. Close must run to free them. Size on an entry without a handle, and Exists in any
 * case, read the file afresh.
 */
#include "Classes/AssetCatalogFileSystem.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
struct OpenAsset
{
    std::vector<uint8_t> data;
    // Next byte for Read, counted from the start; ReadAt moves it too.
    uint64_t position = 0;
};

// Reads the whole asset; false when it does not exist (or is not a plain file).
bool LoadAsset(const core::string& path, std::vector<uint8_t>* out)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    // Bytes gather in a local vector, so a read that fails halfway leaves the caller's vector
    // untouched.
    std::vector<uint8_t> data;
    uint8_t buffer[16384];
    size_t n = 0;
    bool ok = true;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    ok = std::ferror(file) == 0; // a folder opens but cannot be read
    std::fclose(file);
    if (ok && out)
        *out = std::move(data);
    return ok;
}

OpenAsset* Asset(FileSystemEntry& entry) { return static_cast<OpenAsset*>(entry.handle); }
}

AssetCatalogFileSystemHandler::AssetCatalogFileSystemHandler(const char* root, const char* folder)
    : m_Root(root ? root : "res:"), m_Folder(folder ? folder : ".")
{
}

bool AssetCatalogFileSystemHandler::AssetName(const char* path, core::string& name) const
{
    if (path == nullptr || std::strncmp(path, m_Root.c_str(), m_Root.size()) != 0)
        return false;
    const char* p = path + m_Root.size();
    while (*p == '/')
        ++p;
    name = p;
    if (name.empty() || name.find('\\') != core::string::npos)
        return false;
    // No component may climb out of the asset folder.
    size_t start = 0;
    // Whole components are compared, so "a..b" passes while "a/../b" is refused.
    while (start <= name.size())
    {
        size_t end = name.find('/', start);
        if (end == core::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

bool AssetCatalogFileSystemHandler::Open(FileSystemEntry& entry, int32_t permission, uint32_t)
{
    core::string name;
    // Anything but plain read permission is refused before the disk is touched.
    if (permission != kReadPermission || !AssetName(entry.path, name))
        return false;
    OpenAsset* asset = new OpenAsset();
    if (!LoadAsset(JoinPath(m_Folder, name), &asset->data))
    {
        delete asset;
        return false;
    }
    entry.handle = asset;
    entry.pathHandler = this;
    entry.fileHandler = this;
    return true;
}

bool AssetCatalogFileSystemHandler::ReadAt(FileSystemEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    OpenAsset* asset = Asset(entry);
    if (asset == nullptr)
        return false;
    const uint64_t length = asset->data.size();
    uint64_t count = 0;
    // Testing the offset first keeps length - offset from wrapping. With 100 bytes, offset 90 and
    // size 20 copy 10 bytes; an offset past the end copies none and still succeeds.
    if (offset <= length)
        count = size < length - offset ? size : length - offset;
    if (count != 0)
        std::memcpy(buffer, asset->data.data() + offset, size_t(count));
    bytesRead = count;
    asset->position = offset + count;
    return true;
}

bool AssetCatalogFileSystemHandler::Read(FileSystemEntry& entry, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    OpenAsset* asset = Asset(entry);
    return asset != nullptr && ReadAt(entry, asset->position, size, buffer, bytesRead);
}

bool AssetCatalogFileSystemHandler::Close(FileSystemEntry& entry)
{
    OpenAsset* asset = Asset(entry);
    if (asset == nullptr)
        return false;
    delete asset;
    entry.handle = nullptr;
    entry.lastError = kFileSystemErrorNone;
    return true;
}

bool AssetCatalogFileSystemHandler::Seek(FileSystemEntry& entry, int64_t offset, int32_t origin)
{
    OpenAsset* asset = Asset(entry);
    if (asset == nullptr)
        return false;
    const uint64_t length = asset->data.size();
    // Unsigned arithmetic covers negative offsets: from position 5, an offset of -3 wraps round to
    // 2, while -6 wraps to a huge value that the length check refuses. From the end the offset
    // counts backwards, so 10 on a 100-byte asset gives 90.
    uint64_t target = 0;
    if (origin == kFileOriginBegin)
        target = uint64_t(offset);
    else if (origin == kFileOriginCurrent)
        target = asset->position + uint64_t(offset);
    else if (origin == kFileOriginEnd)
        target = length - uint64_t(offset);
    else
    {
        // An unknown origin rewinds to the start and reports success.
        asset->position = 0;
        return true;
    }
    if (target > length)
        return false;
    asset->position = target;
    return true;
}

int64_t AssetCatalogFileSystemHandler::Position(FileSystemEntry& entry)
{
    OpenAsset* asset = Asset(entry);
    return asset ? int64_t(asset->position) : 0;
}

uint64_t AssetCatalogFileSystemHandler::Size(FileSystemEntry& entry)
{
    if (OpenAsset* asset = Asset(entry))
        return asset->data.size();
    // Without a handle the file is read in full just to count its bytes, and a missing one counts
    // as 0.
    core::string name;
    std::vector<uint8_t> data;
    if (!AssetName(entry.path, name) || !LoadAsset(JoinPath(m_Folder, name), &data))
        return 0;
    return data.size();
}

bool AssetCatalogFileSystemHandler::HandlesPath(const char* path)
{
    return path != nullptr && std::strncmp(path, m_Root.c_str(), m_Root.size()) == 0;
}

core::string AssetCatalogFileSystemHandler::ToAbsolutePath(const char* path) { return JoinPath(m_Root, path ? path : ""); }
bool AssetCatalogFileSystemHandler::IsAbsolutePath(const char* path) { return HandlesPath(path); }

void AssetCatalogFileSystemHandler::AttachEntry(FileSystemEntry& entry)
{
    entry.pathHandler = this;
    entry.fileHandler = this;
}

bool AssetCatalogFileSystemHandler::Exists(FileSystemEntry& entry)
{
    core::string name;
    return AssetName(entry.path, name) && LoadAsset(JoinPath(m_Folder, name), nullptr);
}
