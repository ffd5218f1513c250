#pragma once
// Writes live objects as one serialized file in the newest format the reader
// knows (little-endian with type trees unless asked otherwise): the inverse of
// SerializedFile, used by the data tools and by tests.
//
// The file is named by the path under which the persistent manager will know it
// ("globalgamemanagers"). Written objects then belong to that file (the persistent
// manager maps them to it), so references between them become file ID 0 and
// references to objects of files written before become externals in order of use.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"

class Object;

class SerializedFileWriter
{
public:
    explicit SerializedFileWriter(const char* pathName);

    // storedClassID >= 0 stores the object under another class (its type tree's
    // root renamed to that class): for data whose stored layout differs from the
    // class that reads it.
    void AddObject(Object& object, int64_t pathID, int32_t storedClassID = -1);
    void SetWriteTypeTrees(bool write) { m_WriteTypeTrees = write; }
    void SetEngineVersion(const char* version) { m_EngineVersion = version; }
    // Metadata and object data in big-endian byte order (the objects' values are
    // swapped field by field along their type trees).
    void SetBigEndian(bool bigEndian) { m_BigEndian = bigEndian; }

    // False (with an error logged) when an object has no positive path ID or two share one.
    bool WriteToMemory(dynamic_array<uint8_t>& out);
    bool WriteToFile(const char* filePath);

    // Where the i-th object entry (in path ID order) lies in the written bytes.
    size_t GetObjectEntryOffset(size_t i) const { return i < m_EntryOffsets.size() ? m_EntryOffsets[i] : 0; }

private:
    struct Item
    {
        Object* object;
        int64_t pathID;
        int32_t storedClassID;
    };

    core::string m_PathName;
    core::string m_EngineVersion;
    dynamic_array<Item> m_Items;
    dynamic_array<size_t> m_EntryOffsets;
    bool m_WriteTypeTrees;
    bool m_BigEndian;
};
