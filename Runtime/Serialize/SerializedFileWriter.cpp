/*
 * Turns a list of live objects into the bytes of one serialized file and, on request, puts them on
 * disk. Each object first serializes itself into its own buffer while a table of distinct types is
 * gathered. The metadata is then built from that table and the buffer sizes, and the header comes
 * last because it needs the final sizes. Object data is produced in native byte order and, for a
 * big-endian file, turned afterwards along the type tree of its entry. Writing also changes the
 * persistent manager, which maps the objects to the file before the first one is serialized.
 */
#include "Runtime/Serialize/SerializedFileWriter.h"

#include <algorithm>
#include <cstring>

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TypeTreeCache.h"
#include "Runtime/VirtualFileSystem/FileAccessor.h"

namespace
{
const uint32_t kTransferTreeGenerationFlag = 0x2000;

template<class T>
T Swapped(T value)
{
    unsigned char b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T) / 2; ++i)
        std::swap(b[i], b[sizeof(T) - 1 - i]);
    std::memcpy(&value, b, sizeof(T));
    return value;
}

// Metadata in the file's byte order with alignment counted from its first byte.
struct MetadataBuffer
{
    dynamic_array<uint8_t> bytes = dynamic_array<uint8_t>(kMemTempAlloc);
    bool bigEndian = false;

    void Put(const void* data, size_t size)
    {
        const size_t at = bytes.size();
        bytes.resize_uninitialized(at + size);
        if (size != 0)
            std::memcpy(bytes.data() + at, data, size);
    }
    // The type of the argument decides how many bytes are written, which is why callers cast their
    // constants: int16_t(-1) takes two bytes, uint8_t(0) one.
    template<class T>
    void Put(T value)
    {
        if (bigEndian)
            value = Swapped(value);
        Put(&value, sizeof(T));
    }
    void PutString(const char* s) { Put(s, std::strlen(s) + 1); }
    void Align()
    {
        while (bytes.size() & 3)
            Put(uint8_t(0));
    }
};

void PutBigEndian32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Swaps an object's values in place along its type tree; returns the end of the field.
size_t SwapStoredField(const TypeTreeCursor& node, uint8_t* data, size_t size, size_t position)
{
    const TypeTreeNode& n = node.GetNode();
    const TypeTreeCursor first = node.FirstChild();
    if (!first)
    {
        const size_t bytes = n.m_ByteSize > 0 ? size_t(n.m_ByteSize) : 0;
        // Only whole values of two, four or eight bytes inside the buffer are turned; other
        // leaves, such as single characters, are stepped over unchanged.
        if (position + bytes <= size && (bytes == 2 || bytes == 4 || bytes == 8))
            std::reverse(data + position, data + position + bytes);
        position += bytes;
    }
    else if (n.IsArray())
    {
        int32_t count = 0;
        if (position + 4 <= size)
        {
            // The count is read before its bytes are turned, because afterwards it would no longer
            // be the number of elements on this host.
            std::memcpy(&count, data + position, 4);
            std::reverse(data + position, data + position + 4);
        }
        position += 4;
        // An array's first child describes its count and the second its element, so an array of
        // three 4-byte elements at position 0 moves on to 4 and then to 16.
        const TypeTreeCursor element = first.NextSibling();
        for (int32_t i = 0; element && i < count && position < size; ++i)
            position = SwapStoredField(element, data, size, position);
    }
    else
    {
        for (TypeTreeCursor c = first; c; c = c.NextSibling())
            position = SwapStoredField(c, data, size, position);
    }
    // Alignment is counted from the object's first byte: a count and three characters end at 7,
    // and the next field starts at 8.
    if (n.m_MetaFlag & kAlignBytesFlag)
        position = (position + 3) & ~size_t(3);
    return position;
}

struct StoredType
{
    int32_t classID;
    bool perInstance = false;
    TypeTree tree;
    TypeTree generated; // the tree as generated, before any renaming (per-instance types)
};
}

SerializedFileWriter::SerializedFileWriter(const char* pathName)
    : m_PathName(pathName), m_EngineVersion(SEDGE_SERIALIZED_FILE_ENGINE_VERSION), m_Items(kMemTempAlloc),
    m_EntryOffsets(kMemTempAlloc), m_WriteTypeTrees(true), m_BigEndian(false)
{
}

// Only the pointer is kept, so the object must stay alive until the file is written.
void SerializedFileWriter::AddObject(Object& object, int64_t pathID, int32_t storedClassID)
{
    m_Items.push_back(Item{&object, pathID, storedClassID});
}

bool SerializedFileWriter::WriteToMemory(dynamic_array<uint8_t>& out)
{
    // Sorting puts equal IDs next to each other for the check below and gives the object table the
    // ascending order that the reader's lookup by path ID goes by.
    std::stable_sort(m_Items.begin(), m_Items.end(), [](const Item& a, const Item& b) { return a.pathID < b.pathID; });
    for (size_t i = 0; i < m_Items.size(); ++i)
    {
        // Checked before the persistent manager is touched, so a refused list leaves its mappings
        // alone. IDs 4 and 4 fail at the second item, an ID of 0 at its own.
        if (m_Items[i].pathID <= 0 || (i > 0 && m_Items[i - 1].pathID == m_Items[i].pathID))
        {
            ErrorStringMsg("Cannot write '%s': path IDs must be positive and distinct.", m_PathName.c_str());
            return false;
        }
    }

    PersistentManager& pm = GetPersistentManager();
    const int32_t fileIndex = pm.InsertPathName(m_PathName.c_str(), true);

    // The written objects now belong to this file: references to them, from this
    // file or from files written later, are stored as this file's path IDs.
    for (const Item& item : m_Items)
        pm.MakeObjectPersistent(item.object->GetInstanceID(), m_PathName.c_str(), item.pathID);

    const uint32_t writeFlags = uint32_t(kSerializedFileOptionsAlways) | uint32_t(kReadWriteFromSerializedFile);
    dynamic_array<dynamic_array<uint8_t>> data(kMemTempAlloc);
    dynamic_array<uint32_t> typeOfItem(kMemTempAlloc);
    dynamic_array<StoredType*> types(kMemTempAlloc);
    dynamic_array<int32_t> externals(kMemTempAlloc);

    // References met while the objects serialize are collected as externals between the begin and
    // end calls, so each object must be written inside this pair.
    pm.BeginWritingFile(fileIndex);
    for (const Item& item : m_Items)
    {
        dynamic_array<uint8_t>& bytes = data.emplace_back(kMemTempAlloc);
        SequentialBinaryWrite writer(bytes, writeFlags);
        item.object->WriteBinary(writer);

        const int32_t classID = item.storedClassID >= 0 ? item.storedClassID : item.object->GetTypeRecord()->classID;
        // Objects whose fields depend on the instance (script components) share a
        // type entry only with objects of the same class and the same tree.
        const bool perInstance = item.object->UsesInstanceTypeTree();
        // Filled at once only for per-instance objects, which need it for the search below. The
        // others generate it when a new entry is made, so a second object of the class generates
        // nothing.
        TypeTree live;
        if (perInstance)
            GenerateTypeTree(item.object, kSerializedFileOptionsAlways | kTransferTreeGenerationFlag, live);
        size_t t = 0;
        // Ends at types.size() when no entry fits. Per-instance objects are compared with the tree
        // as generated, because the entry's other tree may carry a different root name.
        while (t < types.size()
            && (types[t]->classID != classID || types[t]->perInstance != perInstance
                || (perInstance && !TypeTree::IsEqual(types[t]->generated.Root(), live.Root()))))
            ++t;
        if (t == types.size())
        {
            StoredType* stored = SEDGE_NEW(StoredType, kMemTempAlloc)();
            stored->classID = classID;
            stored->perInstance = perInstance;
            if (!perInstance)
                GenerateTypeTree(item.object, kSerializedFileOptionsAlways | kTransferTreeGenerationFlag, live);
            else
                stored->generated.GetData()->CopyContentsFrom(*live.GetData());
            // An own copy: renaming must not touch the cached tree.
            TypeTreeShareableData& dst = *stored->tree.GetData();
            dst.CopyContentsFrom(*live.GetData());
            if (item.storedClassID >= 0)
            {
                const TypeRecord* as = FindTypeRecordByClassID(item.storedClassID);
                if (as != nullptr)
                    stored->tree.Root().SetTypeName(as->className);
            }
            types.push_back(stored);
        }
        typeOfItem.push_back(uint32_t(t));
        // Done once per buffer, after the object has written itself in native order; a second pass
        // would turn the values back.
        if (m_BigEndian)
            SwapStoredField(types[t]->tree.Root(), bytes.data(), bytes.size(), 0);
    }
    pm.EndWritingFile(externals);

    MetadataBuffer meta;
    meta.bigEndian = m_BigEndian;
    meta.PutString(m_EngineVersion.c_str());
    meta.Put(int32_t(kSerializedFileBuildTarget));
    meta.Put(uint8_t(m_WriteTypeTrees ? 1 : 0));
    meta.Put(int32_t(types.size()));
    for (StoredType* t : types)
    {
        meta.Put(t->classID);
        meta.Put(uint8_t(0));   // stripped
        meta.Put(int16_t(-1));  // script-type index
        const uint32_t zeroHash[4] = {0, 0, 0, 0};
        // Script entries and those without a class store 16 more bytes, the script hash, ahead of
        // the type hash: 39 bytes instead of 23 before any tree.
        if (t->classID == -1 || t->classID == kClassMonoBehaviour)
            meta.Put(zeroHash, sizeof(zeroHash));
        meta.Put(zeroHash, sizeof(zeroHash));
        if (m_WriteTypeTrees)
        {
            const TypeTreeShareableData& d = *t->tree.GetData();
            meta.Put(uint32_t(d.m_Nodes.size()));
            meta.Put(uint32_t(d.m_StringBuffer.size()));
            for (TypeTreeNode node : d.m_Nodes)
            {
                if (m_BigEndian)
                {
                    node.m_Version = Swapped(node.m_Version);
                    node.m_Type = Swapped(node.m_Type);
                    node.m_Name = Swapped(node.m_Name);
                    node.m_ByteSize = Swapped(node.m_ByteSize);
                    node.m_Index = Swapped(node.m_Index);
                    node.m_MetaFlag = Swapped(node.m_MetaFlag);
                }
                meta.Put(&node, sizeof(node));
            }
            meta.Put(d.m_StringBuffer.data(), d.m_StringBuffer.size());
        }
    }

    // Object data: each object starts 8-aligned from the data offset.
    dynamic_array<uint32_t> starts(kMemTempAlloc);
    uint64_t dataSize = 0;
    for (const dynamic_array<uint8_t>& bytes : data)
    {
        // Buffers of 5 and 12 bytes start at 0 and 8 and give a data size of 20; no padding
        // follows the last one.
        dataSize = (dataSize + 7) & ~uint64_t(7);
        starts.push_back(uint32_t(dataSize));
        dataSize += bytes.size();
    }

    meta.Put(int32_t(m_Items.size()));
    dynamic_array<size_t> entryOffsets(kMemTempAlloc);
    for (size_t i = 0; i < m_Items.size(); ++i)
    {
        // An entry takes 20 bytes (8 + 4 + 4 + 4), so only the first one can need padding. As the
        // header is 20 bytes long, entries are 4-aligned from the file's start too.
        meta.Align();
        entryOffsets.push_back(meta.bytes.size());
        meta.Put(m_Items[i].pathID);
        // Starts are stored relative to the data offset, which is not known until the metadata is
        // complete; the reader adds it.
        meta.Put(starts[i]);
        meta.Put(uint32_t(data[i].size()));
        meta.Put(typeOfItem[i]);
    }
    meta.Put(int32_t(0)); // script references
    meta.Put(int32_t(externals.size()));
    // The order must stay as collected, since file ID n in the object data means the n-th entry
    // here.
    for (int32_t index : externals)
    {
        meta.PutString("");
        const uint32_t guid[4] = {0, 0, 0, 0};
        meta.Put(guid, sizeof(guid));
        meta.Put(int32_t(0));
        meta.PutString(pm.PathIndexToPath(index).c_str());
    }
    meta.Put(int32_t(0)); // reference types
    meta.PutString("");   // user information

    for (StoredType* t : types)
        SEDGE_DELETE(t, kMemTempAlloc);

    const uint64_t metadataEnd = uint64_t(kSerializedFileHeaderSize) + meta.bytes.size();
    // With 100 metadata bytes the metadata ends at 120 and the data starts at 128, the next
    // multiple of 16.
    const uint64_t dataOffset = (metadataEnd + 15) & ~uint64_t(15);
    const uint64_t fileSize = dataOffset + dataSize;
    if (fileSize >= 0xFFFFFFFFull)
    {
        ErrorStringMsg("Cannot write '%s': the file would exceed 4 GB.", m_PathName.c_str());
        return false;
    }

    out.clear();
    out.resize_initialized(size_t(fileSize), 0);
    PutBigEndian32(out.data() + 0, uint32_t(meta.bytes.size()));
    PutBigEndian32(out.data() + 4, uint32_t(fileSize));
    PutBigEndian32(out.data() + 8, uint32_t(kSerializedFileNewestFormat));
    PutBigEndian32(out.data() + 12, uint32_t(dataOffset));
    out[16] = m_BigEndian ? 1 : 0;
    std::memcpy(out.data() + kSerializedFileHeaderSize, meta.bytes.data(), meta.bytes.size());
    for (size_t i = 0; i < data.size(); ++i)
        if (!data[i].empty())
            std::memcpy(out.data() + dataOffset + starts[i], data[i].data(), data[i].size());

    // Metadata offsets become file offsets by adding the header size, so 64 becomes 84. A failed
    // write returns earlier and leaves the previous offsets in place.
    m_EntryOffsets.clear();
    for (size_t offset : entryOffsets)
        m_EntryOffsets.push_back(kSerializedFileHeaderSize + offset);
    return true;
}

bool SerializedFileWriter::WriteToFile(const char* filePath)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    if (!WriteToMemory(bytes))
        return false;
    FileAccessor file;
    uint64_t written = 0;
    // A write that reports success but stores fewer bytes counts as a failure too.
    const bool ok = file.Open(filePath, 1) && file.Write(bytes.size(), bytes.data(), written) && written == bytes.size();
    file.Close();
    if (!ok)
        ErrorStringMsg("Cannot write serialized file '%s'.", filePath);
    return ok;
}
