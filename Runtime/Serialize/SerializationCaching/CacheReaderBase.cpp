#include "Runtime/Serialize/SerializationCaching/CacheReaderBase.h"

#include "Runtime/Logging/LogAssert.h"

const void* CacheReaderBase::GetAddressOfMemory() const
{
    ErrorString("GetAddressOfMemory called on CacheReaderBase which does not support it");
    return nullptr;
}

const void* CacheWriterBase::GetAddressOfMemory() const
{
    ErrorString("GetAddressOfMemory called on CacheWriterBase which does not support it");
    return nullptr;
}
