#pragma once
// The reader of one serialized file: a big-endian header, a metadata block (engine
// version, build target, stored types with their type trees, the object table,
// script references, external files) and the objects' data. The persistent
// manager opens it, asks which objects it holds and has it fill produced objects,
// with the plain sequential reader when the stored layout equals the live one and
// the tolerant reader otherwise.
//
// Everything read from the file is checked against the file's size before use: a
// corrupt file fails to open or yields no object, never a read out of bounds.
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/ScriptingTypes.h"
#include "Runtime/Serialize/SerializationCaching/CachedReader.h"
#include "Runtime/Serialize/SerializationCaching/ResourceImage.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/DateTime.h"

class Object;
class CacheReaderBase;

// The engine version written into and expected from files without type trees.
#define SEDGE_SERIALIZED_FILE_ENGINE_VERSION "7.2.5f1"

enum : int32_t
{
    kSerializedFileHeaderSize = 20,
    kSerializedFileNewestFormat = 20,
    kSerializedFileBuildTarget = 9,
};

// The block size objects are read through (one object at a time), and that of
// the cacher a whole-file load reads through.
const size_t kSerializedFileBlockSize = 7168;
const size_t kSerializedFileWholeLoadBlockSize = 1048576;

enum : uint32_t
{
    kSerializedFileOptionsAlways = 0x100,
    kSerializedFileSwapOption = 0x200,       // the big-endian flag starts from this opener bit
    kSerializedFileBuiltinResources = 0x1000000,
};

// Results of SerializedFile::Open.
enum : int
{
    kSerializedFileUnknownError = -1,
    kSerializedFileOpenSuccess = 0,
    kSerializedFileNewerFormat = 1,
    kSerializedFileTooLarge = 2,
};

// A reference as a file stores it: 0 = this file, n = its n-th external file.
struct LocalObjectRef
{
    int32_t fileID = 0;
    int64_t pathID = 0;
};

struct ExternalFileRef
{
    core::string path;
    uint32_t guid[4] = {0, 0, 0, 0};
    int32_t type = 0;
};

struct FileTypeEntry
{
    const TypeRecord* type = nullptr; // null when the stored class ID is -1
    int32_t classID = -1;
    uint32_t scriptHash[4] = {0, 0, 0, 0};
    uint32_t typeHash[4] = {0, 0, 0, 0};
    bool stripped = false;
    bool isClassTree = true;           // the stored tree describes this entry's class
    int16_t scriptTypeIndex = -1;
    TypeTree* storedTree = nullptr;    // owned; null when the file carries none
    int8_t layoutVerdict = -1;         // -1 not compared, 0 equal to the live tree, 1 different
    // Script components: their layout depends on the script each object names,
    // so the verdict is kept for the last script compared (its instance ID and
    // class), and the stored script reference is read ahead of the object.
    int8_t scriptLayoutVerdict = -1;
    int32_t scriptFieldOffset = -2;    // of "m_Script" in the data; -2 not looked up, -1 not found
    int8_t holdsReferenceRegistry = -1; // whether the stored tree holds one; -1 not looked up
    int32_t verdictScriptID = 0;
    ScriptingClassPtr verdictScriptClass = nullptr;
};

struct ObjectTableEntry
{
    int64_t pathID;
    uint32_t byteStart; // from the start of the serialized file (data offset added)
    uint32_t byteSize;
    uint32_t typeIndex;
};

class SerializedFile
{
public:
    explicit SerializedFile(MemLabelId label = kMemSerialization);
    SerializedFile(const SerializedFile&) = delete;
    SerializedFile& operator=(const SerializedFile&) = delete;

    // Reads header and metadata. 0 on success, else a result code (already reported).
    // Objects are then read through a block cacher of blockSize-byte blocks.
    int Open(const char* path, uint32_t options, uint64_t readOffset = 0, int64_t readableLength = -1,
        size_t blockSize = kSerializedFileBlockSize);
    // Puts another cacher in place (a whole-file load reads front to back through
    // large blocks) and hands back the previous one. The file owns its cacher.
    // Through a front-to-back cacher one object's read keeps its block for the next.
    CacheReaderBase* ExchangeCacher(CacheReaderBase* cacher, bool frontToBack = false);
    // A file whose length or modification time changed since it was opened loses
    // its cached blocks, and objects beyond its new end can no longer be read.
    void RevalidateFile();

    // Fills an already produced object from the file. outTree receives the stored
    // tree (null when none); outTreeChanged whether the tolerant reader was used.
    // False when the path ID is absent or the object's bytes cannot be read.
    bool ReadObjectData(int64_t pathID, int32_t loadMode, bool persistent, const TypeTree** outTree,
        bool* outTreeChanged, Object& object);

    bool HasObject(int64_t pathID) const { return FindEntry(pathID) != nullptr; }
    const TypeRecord* FindObjectType(int64_t pathID) const;
    const TypeRecord* GetObjectType(int64_t pathID) const { return FindObjectType(pathID); }
    bool GetObjectCreationInfo(int64_t pathID, const TypeRecord*& type, LocalObjectRef& script, MemLabelId& label) const
    {
        const ObjectTableEntry* e = FindEntry(pathID);
        if (e == nullptr)
            return false;
        const FileTypeEntry& entry = m_Types[e->typeIndex];
        type = entry.type;
        script = LocalObjectRef{-1, 0};
        if (entry.scriptTypeIndex >= 0 && size_t(entry.scriptTypeIndex) < m_ScriptReferences.size())
            script = m_ScriptReferences[size_t(entry.scriptTypeIndex)];
        label = kMemBaseObject;
        return true;
    }
    // The path IDs of all objects whose class has a factory, in table order.
    void CollectProducibleObjects(dynamic_array<int64_t>& out) const;
    int64_t GetLastPathID() const { return m_Objects.empty() ? 0 : m_Objects.back().pathID; }

    // Appends an external and returns its file ID (the new external count).
    int32_t AddExternalRef(const ExternalFileRef& ref);
    int32_t FindOrAddType(const TypeRecord* type, bool stripped, int16_t scriptTypeIndex, int32_t baseIndex);

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Destroys the file when the last reference goes.
    void Release();

    const char* GetPath() const { return m_Path.c_str(); }
    // Where the file's readable bytes end, counted from the start of the file on disk.
    uint64_t GetReadableEnd() const { return m_ReadOffset + m_ReadableLength; }
    int32_t GetFormatVersion() const { return m_FormatVersion; }
    bool IsBigEndian() const { return m_BigEndian; }
    bool HasTypeTrees() const { return m_HasTypeTrees; }
    uint32_t GetOptions() const { return m_Options; }
    MemLabelId GetMemLabel() const { return m_Label; }
    const dynamic_array<ExternalFileRef>& GetExternals() const { return m_Externals; }
    const dynamic_array<ObjectTableEntry>& GetObjects() const { return m_Objects; }
    const dynamic_array<FileTypeEntry>& GetTypes() const { return m_Types; }
    const dynamic_array<LocalObjectRef>& GetScriptReferences() const { return m_ScriptReferences; }
    const char* GetEngineVersion() const { return m_EngineVersion.c_str(); }
    // The companion images ("<path>.resG", "<path>.res") loaded when the file was opened.
    const ResourceImageGroup& GetResourceImages() const { return m_ResourceImages; }

    // Use Release: other holders may still read through the file.
    ~SerializedFile();

private:

    struct MetadataParser;
    int ReadHeaderAndMetadata();
    bool ParseMetadata(const uint8_t* data, size_t size, uint32_t metadataFileEnd, uint32_t dataOffset);
    void PatchObjectClasses();
    const ObjectTableEntry* FindEntry(int64_t pathID) const
    {
        // Most files number their objects densely: the entry is where the number says.
        if (!m_Objects.empty())
        {
            const uint64_t guess = uint64_t(pathID) - uint64_t(m_Objects[0].pathID);
            if (guess < m_Objects.size() && m_Objects[size_t(guess)].pathID == pathID)
                return &m_Objects[size_t(guess)];
        }
        return FindEntrySorted(pathID);
    }
    const ObjectTableEntry* FindEntrySorted(int64_t pathID) const;
    bool ReadFileBytes(uint64_t position, size_t size, void* out);
    // Lets go of the block kept between object reads (before any other use of the cacher).
    void ReleaseKeptBlock() { m_KeptReader.ReleaseBlock(); }
    void ReportSizeMismatch(const FileTypeEntry& entry, const ObjectTableEntry& object, int64_t bytesRead);
    // The instance ID of the script a script component's data names, read
    // ahead of the object; 0 when it cannot be found.
    int32_t ReadStoredScriptID(FileTypeEntry& type, const ObjectTableEntry& entry, int32_t& fileID, int64_t& pathID);

    MemLabelId m_Label;
    CacheReaderBase* m_Cacher;
    CachedReader m_KeptReader; // object reads through a front-to-back cacher
    bool m_KeepsBlocks = false;
    // Reads of at most this many bytes go through the kept block while blocks are kept.
    static constexpr size_t kSmallKeptRead = 64;
    bool m_KeptReaderBusy = false;
    ResourceImageGroup m_ResourceImages;
    core::string m_Path;
    core::string m_ResolvedPath;
    size_t m_BlockSize;
    uint64_t m_OpenedLength;
    DateTime m_OpenedModified;
    core::string m_EngineVersion;
    dynamic_array<FileTypeEntry> m_Types;
    dynamic_array<FileTypeEntry> m_RefTypes;
    dynamic_array<ObjectTableEntry> m_Objects;
    dynamic_array<LocalObjectRef> m_ScriptReferences;
    dynamic_array<ExternalFileRef> m_Externals;
    uint32_t m_Options;
    uint64_t m_ReadOffset;
    uint64_t m_ReadableLength;
    int32_t m_FormatVersion;
    int32_t m_BuildTarget;
    bool m_BigEndian;
    bool m_HasTypeTrees;
    std::atomic<int32_t> m_RefCount;
};

// What readers of a stored tree rely on (the file reader refuses other trees).
bool IsWellFormedStoredTree(const TypeTree& tree);

// Former class IDs mapped to current ones (filled once after class registration).
void BuildClassIDAliases();
void ClearClassIDAliases();
void RegisterClassIDAlias(int32_t formerClassID, int32_t currentClassID);
// Negative IDs give -1; an ID without alias comes back unchanged.
int32_t ResolveClassIDAlias(int32_t classID);
// The registered record, or the placeholder record of an unregistered ID; null for -1.
const TypeRecord* GetTypeForClassID(int32_t classID);
