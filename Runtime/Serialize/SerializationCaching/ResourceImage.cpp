#include "Runtime/Serialize/SerializationCaching/ResourceImage.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/FileUtilities.h"

ResourceImage::ResourceImage(const char* path)
    : m_Data(nullptr)
    , m_Size(0)
    , m_Complete(false)
{
    const core::string filePath(path != nullptr ? path : "");
    const uint64_t length = GetFileLength(filePath);
    // The size is 32-bit: a larger file is not loaded.
    if (length <= 0xffffffffull)
    {
        m_Size = uint32_t(length);
        m_Data = static_cast<uint8_t*>(SEDGE_MALLOC_ALIGNED(kMemResource, m_Size > 0 ? m_Size : 1, 16));
        m_Complete = ReadFromFile(filePath, m_Data, 0, m_Size);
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
