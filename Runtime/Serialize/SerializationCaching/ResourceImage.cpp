/*
 * Loads the companion files of a serialized file whole into memory and finds them again by the
 * path stored with streamed data. LoadCompanions builds the names by extension and creates an
 * image for each file that exists; FindByStreamPath then searches those images. The group deletes
 * them in Clear, so pointers it has given out end there.
 */
#include "Runtime/Serialize/SerializationCaching/ResourceImage.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/VirtualFileSystem/FileSystemEntry.h"

ResourceImage::ResourceImage(const char* path)
    : m_Path(path != nullptr ? path : "")
    , m_Data(nullptr)
    , m_Size(0)
    , m_Complete(false)
{
    const uint64_t length = GetFileLength(m_Path);
    // The size is 32-bit: a larger file is not loaded.
    if (length <= 0xffffffffull)
    {
        m_Size = uint32_t(length);
        // An empty file still gets one byte, so its data pointer is not null while its size stays
        // 0.
        m_Data = static_cast<uint8_t*>(SEDGE_MALLOC_ALIGNED(kMemResource, m_Size > 0 ? m_Size : 1, 16));
        m_Complete = ReadFromFile(m_Path, m_Data, 0, m_Size);
    }
    if (!m_Complete)
    {
        ErrorString("Resource image couldn't be loaded completely");
        if (m_Data != nullptr)
            memset(m_Data, 0, m_Size);
    }
}

ResourceImage::~ResourceImage()
{
    SEDGE_FREE(kMemResource, m_Data);
}

const char* GetResourceImageExtension(ActiveResourceImage which)
{
    static const char* const kExtensions[kResourceImageCount] = {"resG", "res", "resS"};
    // The cast turns a negative value into a huge one, so a single comparison covers both ends.
    return unsigned(which) < unsigned(kResourceImageCount) ? kExtensions[which] : "";
}

void ResourceImageGroup::LoadCompanions(const char* resolvedPath)
{
    // Comes before the path check, so an empty path also drops the images of the file before.
    Clear();
    if (resolvedPath == nullptr || *resolvedPath == '\0')
        return;
    for (ActiveResourceImage which : {kResourceImageGPU, kResourceImageDefault})
    {
        const core::string companion = AppendPathExtension(resolvedPath, GetResourceImageExtension(which));
        const FileSystemEntry entry(companion.c_str());
        if (entry.Exists() && !entry.IsDirectory())
            m_Images[which] = SEDGE_NEW(ResourceImage, kMemResource)(companion.c_str());
    }
}

void ResourceImageGroup::Clear()
{
    for (ResourceImage*& image : m_Images)
    {
        SEDGE_DELETE(image, kMemResource);
        image = nullptr;
    }
}

const ResourceImage* ResourceImageGroup::FindByStreamPath(const char* path) const
{
    if (path == nullptr || *path == '\0')
        return nullptr;
    const core::string name = LastPathComponent(path);
    for (const ResourceImage* image : m_Images)
    {
        if (image == nullptr)
            continue;
        // A bare name match is enough: "a/level.res" finds an image loaded from "b/level.res". The
        // first match in group order wins.
        if (image->GetPath() == path || LastPathComponent(image->GetPath().c_str()) == name)
            return image;
    }
    return nullptr;
}
