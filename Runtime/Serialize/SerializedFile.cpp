/*
 * Opens a serialized file, parses its header and metadata into tables of types, objects, script
 * references and external files, and reads single objects on request. Opening creates the cacher,
 * reads the header, parses the metadata and then patches object classes, each step relying on what
 * the one before stored. An object read picks a plain reader when the stored layout matches the
 * live one, and a tolerant reader that follows the stored tree otherwise. Metadata and object
 * bytes come through one replaceable cacher, and a block of it may stay locked between reads, so
 * that block is released before the cacher is swapped or deleted. Class ID aliases are shared by
 * all files and take effect at opening.
 */
#include "Runtime/Serialize/SerializedFile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/SerializableManagedRef.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TypeTreeCache.h"
#include "Runtime/Utilities/Word.h"
#include "Runtime/Serialize/SerializationCaching/CachedReader.h"
#include "Runtime/Serialize/SerializationCaching/CacheReaderBase.h"
#include "Runtime/Serialize/SerializationCaching/FileCacherRead.h"
#include "Runtime/VirtualFileSystem/FileSystemEntry.h"
#include "Runtime/VirtualFileSystem/FileSystemHandler.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

namespace
{
const uint32_t kClassIDWithPresetVerdict = 2089858483u; // 0x7C90B5B3
const int64_t kBuiltinScriptPathID = 12000;
const int32_t kClassIDForBuiltinScript = 218;
const uint32_t kTransferTreeGenerationFlag = 0x2000;

uint32_t ReadBigEndian32(const uint8_t* p)
{
    // Built by shifts, so neither the machine's byte order nor the alignment of p matters. The
    // header words are stored this way whatever order the rest of the file uses: bytes 00 00 00 11
    // give 17.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Former class ID -> current class ID.
std::map<int32_t, int32_t>& GetAliasTable()
{
    // Created on the first call, so a registration made from another static initialiser already
    // finds a constructed map.
    static std::map<int32_t, int32_t> s;
    return s;
}

// The offset of the top-level "m_Script" field in an object's data, when every
// field before it has a fixed size; -1 otherwise. 'size' gets its byte size.
int64_t ScriptFieldOffset(const TypeTree& tree, int32_t* size = nullptr)
{
    int64_t at = 0;
    for (TypeTreeCursor c = tree.Root().FirstChild(); c; c = c.NextSibling())
    {
        if (TypeTreeNamesEqual(c.GetName(), CommonString(kCommonScriptField)))
        {
            // Written only when the field is found; on -1 the caller's value stays as it was.
            if (size != nullptr)
                *size = c.GetNode().m_ByteSize;
            return at;
        }
        // A 12-byte reference followed by an aligned 1-byte flag gives 12, then 13, rounded up to
        // 16 as the start of the next field. A negative size marks a field whose length differs
        // per object, so no single offset could serve the whole type.
        const int32_t bytes = c.GetNode().m_ByteSize;
        if (bytes < 0)
            return -1;
        at += bytes;
        if (c.GetNode().m_MetaFlag & kAlignBytesFlag)
            at = (at + 3) & ~int64_t(3);
    }
    return -1;
}

// A registry of objects held by managed reference makes the layout depend on
// the instance, not only on its class.
bool HoldsManagedReferenceRegistry(const TypeTree& tree)
{
    const TypeTreeNode* nodes = tree.Nodes();
    for (size_t i = 0, n = tree.NodeCount(); i < n; ++i)
        if (nodes[i].m_TypeFlags & kTypeTreeNodeIsManagedReferenceRegistry)
            return true;
    return false;
}

// Asked for every script component read: looked up once per stored type.
bool HoldsReferenceRegistry(FileTypeEntry& type)
{
    // Negative means not worked out yet. The stored tree is dereferenced here, so the caller must
    // have made sure there is one.
    if (type.holdsReferenceRegistry < 0)
        type.holdsReferenceRegistry = HoldsManagedReferenceRegistry(*type.storedTree) ? 1 : 0;
    return type.holdsReferenceRegistry != 0;
}

// After a tolerant read of a script component: whether the stored tree equals
// the live layout of the script the object now has (when that is the script
// its data named).
void JudgeScriptLayout(FileTypeEntry& type, int32_t scriptID, const Object& object, uint32_t options)
{
    ScriptingClassPtr klass = object.GetInstanceTypeTreeClass();
    // No verdict is recorded for an object without a script class, or when the current verdict
    // already covers this script and class. If the class loaded for the ID is not the object's
    // class, the result would be filed under the wrong script, so that case leaves too.
    if (klass == nullptr || (type.verdictScriptID == scriptID && type.verdictScriptClass == klass)
        || SerializableManagedRef::LoadedScriptClass(scriptID) != klass)
        return;
    TypeTree live;
    GenerateTypeTree(&object, options | kTransferTreeGenerationFlag, live);
    type.verdictScriptID = scriptID;
    type.verdictScriptClass = klass;
    // 0 stands for equal layouts and 1 for different ones; just 0 lets later objects use the plain
    // reader. One verdict is held per stored type, so an object with another script on the same
    // type replaces it.
    type.scriptLayoutVerdict = TypeTree::IsEqual(type.storedTree->Root(), live.Root()) ? 0 : 1;
}

// Readers walk stored trees by level: one root, each node at most one level below
// the one before it, a size that is either -1 (variable) or not negative, and a
// variable-sized node always made of children (a lone default root stands for a
// type stored without fields).
bool IsWellFormedTreeImpl(const TypeTree& tree)
{
    const size_t count = tree.NodeCount();
    const TypeTreeNode* nodes = tree.Nodes();
    if (count == 0 || nodes[0].m_Level != 0)
        return false;
    for (size_t i = 0; i < count; ++i)
    {
        // Levels may rise by one at a time or fall back by several, but not return to 0. Levels 0,
        // 1, 2, 1 pass; 0, 2 skips a parent and 0, 1, 0 has a second root, so both are refused.
        if (i > 0 && (nodes[i].m_Level == 0 || nodes[i].m_Level > nodes[i - 1].m_Level + 1))
            return false;
        if (nodes[i].m_ByteSize < -1)
            return false;
        // Nodes are stored parent first, so a node has children exactly when the next one lies one
        // level deeper.
        const bool hasChildren = i + 1 < count && nodes[i + 1].m_Level == nodes[i].m_Level + 1;
        if (nodes[i].m_ByteSize < 0 && !hasChildren && count > 1)
            return false;
    }
    return true;
}

// Where a stored field ends when walked over an object's bytes from position: the
// end the tolerant reader reaches. Counts come from the data; past its end they read 0.
int64_t StoredFieldEnd(const TypeTreeCursor& node, const uint8_t* data, int64_t size, int64_t position, bool swap)
{
    const TypeTreeNode& n = node.GetNode();
    // A fixed size can be added in one step only if nothing inside it is aligned. With aligned
    // children the padding depends on where the field starts, so such a node is walked child by
    // child below.
    if (n.m_ByteSize >= 0 && (n.m_MetaFlag & kAnyChildUsesAlignBytesFlag) == 0)
        position += n.m_ByteSize;
    else if (n.IsArray())
    {
        int32_t count = 0;
        if (position >= 0 && position + 4 <= size)
        {
            std::memcpy(&count, data + position, 4);
            if (swap)
                count = SwapEndianBytes(count);
        }
        position += 4;
        // An array node has two children, the count and the element. A tree that lacks the second
        // leaves the position just behind the count.
        const TypeTreeCursor sizeNode = node.FirstChild();
        const TypeTreeCursor element = sizeNode ? sizeNode.NextSibling() : TypeTreeCursor();
        if (element && count > 0)
        {
            const TypeTreeNode& e = element.GetNode();
            // Plain elements are multiplied out: 3 elements of 12 bytes in an array starting at 4
            // end at 4 + 4 + 36 = 44. The product is formed in 64 bits, so a damaged count cannot
            // overflow it.
            if (e.m_ByteSize >= 0 && (e.m_MetaFlag & (kAlignBytesFlag | kAnyChildUsesAlignBytesFlag)) == 0)
                position += int64_t(count) * e.m_ByteSize;
            else
            {
                // Stops once the position has passed the data. As each step must advance by at
                // least one byte, a huge damaged count costs no more steps than there are bytes.
                for (int32_t i = 0; i < count && position <= size; ++i)
                {
                    const int64_t next = StoredFieldEnd(element, data, size, position, swap);
                    if (next <= position)
                        break; // elements that take no bytes: the rest end here too
                    position = next;
                }
            }
        }
    }
    else
    {
        for (TypeTreeCursor c = node.FirstChild(); c; c = c.NextSibling())
            position = StoredFieldEnd(c, data, size, position, swap);
    }
    // Comes after the contents, since it pads the end of the whole field. A 4-byte count with 3
    // one-byte elements, starting at 0, ends at 7 and moves to 8.
    if (n.m_MetaFlag & kAlignBytesFlag)
        position = (position + 3) & ~int64_t(3);
    return position;
}

bool IsScriptClass(const TypeRecord* type)
{
    const TypeRecord* script = FindTypeRecordByClassID(kClassMonoBehaviour);
    return type != nullptr && script != nullptr && type->IsDerivedFrom(script);
}
}

// Reads the metadata in the file's byte order; every read is bounded by the block.
struct SerializedFile::MetadataParser
{
    const uint8_t* begin;
    const uint8_t* cursor;
    const uint8_t* end;
    bool swap;

    // The methods here move the cursor by no more than this amount, so they cannot carry it past
    // the end, where the subtraction would wrap to a huge size.
    size_t Remaining() const { return size_t(end - cursor); }

    template<class T>
    bool Read(T& value)
    {
        if (Remaining() < sizeof(T))
            return false;
        // Copied rather than read through a cast pointer, because the cursor may stand at an
        // address that does not suit T's alignment.
        std::memcpy(&value, cursor, sizeof(T));
        cursor += sizeof(T);
        if (swap)
            value = SwapEndianBytes(value);
        return true;
    }

    bool ReadString(core::string& out)
    {
        if (Remaining() == 0)
            return false;
        // The terminator has to lie inside the block. It is left out of the result, but the cursor
        // steps over it; an empty string therefore still takes one byte.
        const void* nul = std::memchr(cursor, 0, Remaining());
        if (nul == nullptr)
            return false;
        const size_t length = size_t(static_cast<const uint8_t*>(nul) - cursor);
        out.assign(reinterpret_cast<const char*>(cursor), length);
        cursor += length + 1;
        return true;
    }

    bool Align()
    {
        // Padding is counted from the start of the metadata block, not of the file: at offset 5
        // three bytes are skipped, at offset 8 none.
        const size_t at = size_t(cursor - begin);
        const size_t pad = (4 - (at & 3)) & 3;
        if (Remaining() < pad)
            return false;
        cursor += pad;
        return true;
    }

    bool ReadHash(uint32_t (&hash)[4])
    {
        // One copy of the whole hash: a word-by-word loop here trips gcc's
        // overflow analysis in optimised builds.
        if (Remaining() < sizeof(hash))
            return false;
        std::memcpy(hash, cursor, sizeof(hash));
        cursor += sizeof(hash);
        if (swap)
            for (uint32_t& word : hash)
                word = SwapEndianBytes(word);
        return true;
    }

    // A count of entries that each take at least minBytes: anything larger than
    // the rest of the block could hold is corrupt.
    bool ReadCount(int32_t& count, size_t minBytes)
    {
        if (!Read(count) || count < 0)
            return false;
        // Dividing avoids the overflow that multiplying a large count could cause. With 100 bytes
        // left and 20 per entry, a count of 5 passes and 6 fails. minBytes must not be 0.
        return size_t(count) <= Remaining() / minBytes;
    }
};

// The reference count starts at 1, so whoever creates the file holds the first reference and gives
// it up through Release.
SerializedFile::SerializedFile(MemLabelId label)
    : m_Label(label), m_Cacher(nullptr), m_Path(label), m_ResolvedPath(label), m_BlockSize(kSerializedFileBlockSize),
    m_OpenedLength(0), m_EngineVersion(label), m_Types(label), m_RefTypes(label), m_Objects(label),
    m_ScriptReferences(label), m_Externals(label), m_Options(kSerializedFileOptionsAlways), m_ReadOffset(0),
    m_ReadableLength(0), m_FormatVersion(0), m_BuildTarget(0), m_BigEndian(false), m_HasTypeTrees(true), m_RefCount(1)
{
}

// The kept block goes first, because it is locked in the cacher deleted next. Each type entry owns
// its tree; two entries sharing one pointer would delete it twice, which is why FindOrAddType
// copies the tree.
SerializedFile::~SerializedFile()
{
    ReleaseKeptBlock();
    SEDGE_DELETE(m_Cacher, kMemFile);
    for (FileTypeEntry& e : m_Types)
        SEDGE_DELETE(e.storedTree, m_Label);
    for (FileTypeEntry& e : m_RefTypes)
        SEDGE_DELETE(e.storedTree, m_Label);
}

void SerializedFile::Release()
{
    // fetch_sub returns the count before the decrement, so 1 marks the last holder. The
    // acquire-release order makes the writes of other holders visible before the object is
    // destroyed.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        // Copied out because the label is a member of the object being deleted, and is needed to
        // free its memory.
        MemLabelId label = m_Label;
        SerializedFile* self = this;
        SEDGE_DELETE(self, label);
    }
}

// The bytes through the file's cacher; false also when a block could not be
// read (the reader tells that apart from a read that left its range).
bool SerializedFile::ReadFileBytes(uint64_t position, size_t size, void* out)
{
    // An empty read succeeds before any other test, even at a position out of range or without a
    // cacher.
    if (size == 0)
        return true;
    // Positions count from the start of the real file, read offset included. The subtraction
    // happens only once the position is known to be in range, so it cannot wrap. With offset 100
    // and length 50, reading 20 bytes at 140 is refused, since 10 remain.
    if (position > m_ReadOffset + m_ReadableLength || size > m_ReadOffset + m_ReadableLength - position)
        return false;
    if (m_Cacher == nullptr)
        return false;
    if (m_KeepsBlocks && !m_KeptReaderBusy && size <= kSmallKeptRead)
    {
        // A few bytes ahead of an object read front to back (a script
        // component's script reference): from the block the objects are read
        // from, which stays kept for the object itself.
        if (m_KeptReader.CopyFromLockedBlock(*m_Cacher, position, size, out))
            return true;
        m_KeptReader.InitRead(*m_Cacher, position, size);
        m_KeptReader.Read(out, size);
        const bool failed = m_KeptReader.HasCacherFailed();
        // The end position shows whether the read covered exactly the bytes asked for; a cacher
        // failure is tracked apart from it, so both have to be right.
        return m_KeptReader.EndKeepingBlock() == position + size && !failed;
    }
    ReleaseKeptBlock();
    CachedReader reader;
    reader.InitRead(*m_Cacher, position, size);
    reader.Read(out, size);
    return reader.End() == position + size && !reader.HasCacherFailed();
}

void SerializedFile::RevalidateFile()
{
    // Whatever happened before this check, bytes no longer in the file must not be
    // served from blocks cached earlier: a changed file is read afresh, and only
    // for the objects that still lie within it.
    const FileSystemEntry entry(m_ResolvedPath.c_str());
    const uint64_t length = entry.Size();
    const DateTime modified = entry.pathHandler != nullptr ? entry.pathHandler->GetLastModified(const_cast<FileSystemEntry&>(entry)) : DateTime();
    // Length and time are compared together, so a file rewritten with the same length is still
    // noticed by its modification time.
    if (length == m_OpenedLength && modified == m_OpenedModified)
        return;
    WarningStringMsg("The file '%s' changed after it was opened; its objects are read from what it holds now.", m_Path.c_str());
    m_OpenedLength = length;
    m_OpenedModified = modified;
    // The readable range can only shrink here: with offset 20 and range 100, a new length of 80
    // leaves 60. The tables parsed at opening stay as they are, so an object that no longer fits
    // is refused by the range test in ReadObjectData.
    if (m_ReadOffset > length)
        m_ReadableLength = 0;
    else if (m_ReadableLength > length - m_ReadOffset)
        m_ReadableLength = length - m_ReadOffset;
    // The block is locked in the old cacher, so it has to be released before that cacher is
    // deleted. The new cacher starts with nothing cached, which is what makes later reads see the
    // changed file.
    ReleaseKeptBlock();
    SEDGE_DELETE(m_Cacher, kMemFile);
    m_Cacher = SEDGE_NEW(FileCacherRead, kMemFile)(kMemFile, m_ResolvedPath.c_str(), m_BlockSize, false);
}

int SerializedFile::Open(const char* path, uint32_t options, uint64_t readOffset, int64_t readableLength,
    size_t blockSize)
{
    m_Path = path;
    m_ReadOffset = readOffset;
    // Rounded up to a multiple of 4: 4097 becomes 4100, while 4096 stays. A size of 0 selects the
    // default.
    m_BlockSize = blockSize > 0 ? (blockSize + 3) & ~size_t(3) : kSerializedFileBlockSize;
    m_ResolvedPath = ResolveFileSystemPath(path);
    ReleaseKeptBlock();
    SEDGE_DELETE(m_Cacher, kMemFile);
    m_Cacher = SEDGE_NEW(FileCacherRead, kMemFile)(kMemFile, m_ResolvedPath.c_str(), m_BlockSize, false);
    m_ResourceImages.LoadCompanions(m_ResolvedPath.c_str());

    // Failure is assumed from the start, so a missing path or a directory falls through to the
    // general error message below.
    int result = kSerializedFileUnknownError;
    const FileSystemEntry entry(m_ResolvedPath.c_str());
    const uint64_t length = m_Cacher->GetFileLength();
    m_OpenedLength = length;
    m_OpenedModified = entry.pathHandler != nullptr ? entry.pathHandler->GetLastModified(const_cast<FileSystemEntry&>(entry)) : DateTime();
    if (entry.Exists() && !entry.IsDirectory())
    {
        // Tests the whole file rather than the readable range, so a small range inside a file this
        // large is refused as well. Offsets and sizes in the metadata are 32 bits wide.
        if (length >= 0xFFFFFFFFull)
            result = kSerializedFileTooLarge;
        else
        {
            // A negative length asks for everything up to the end of the file. With a file of 1000
            // bytes and offset 200, -1 first gives 1000 and is then cut to 800.
            m_ReadableLength = readableLength < 0 ? length : uint64_t(readableLength);
            // A readable range beyond the real file can only fail later reads.
            if (readOffset > length)
                m_ReadableLength = 0;
            else if (m_ReadableLength > length - readOffset)
                m_ReadableLength = length - readOffset;
            m_Options = options | kSerializedFileOptionsAlways;
            // Provisional: once the header has been read, the byte order stored in the file
            // replaces it.
            m_BigEndian = (options & kSerializedFileSwapOption) != 0;
            result = ReadHeaderAndMetadata();
        }
    }

    if (result == kSerializedFileNewerFormat)
        ErrorStringMsg("Failed to load '%s' because it was serialized with a newer version of Sedge. (Has a higher SerializedFile version)", path);
    else if (result == kSerializedFileTooLarge)
    {
        const core::string size = FormatBytes(int64_t(length));
        const core::string maximum = FormatBytes(int64_t(0xFFFFFFFFll));
        ErrorStringMsg("Serialized file size of %s (%llu bytes) exceeds maximum. File name: '%s'.  Serialized files over %s (%llu bytes) cannot be loaded by the player.  Some likely ways to reduce this are utilizing asset bundles, re-balancing asset locations, or limiting their serialized size e.g. limiting the maximum texture sizes.",
            size.c_str(), (unsigned long long)length, path, maximum.c_str(), 4294967295ull);
    }
    else if (result != kSerializedFileOpenSuccess)
        ErrorStringMsg("Unknown error occurred while loading '%s'.", path);
    return result;
}

int SerializedFile::ReadHeaderAndMetadata()
{
    if (m_ReadableLength < uint64_t(kSerializedFileHeaderSize))
        return kSerializedFileUnknownError;
    uint8_t header[kSerializedFileHeaderSize];
    if (!ReadFileBytes(m_ReadOffset, sizeof(header), header))
        return kSerializedFileUnknownError;
    // The four words are the metadata size, the file size, the format version and the start of the
    // object data. The version decides how the rest is found, so it is checked before the other
    // sizes are used.
    const uint32_t metadataSize = ReadBigEndian32(header + 0);
    const uint32_t fileSize = ReadBigEndian32(header + 4);
    const uint32_t version = ReadBigEndian32(header + 8);
    uint32_t dataOffset = ReadBigEndian32(header + 12);

    if (metadataSize == 0xFFFFFFFFu || version == 1)
        return kSerializedFileUnknownError;
    if (version > uint32_t(kSerializedFileNewestFormat))
        return kSerializedFileNewerFormat;
    m_FormatVersion = int32_t(version);

    uint64_t metadataStart = 0;
    uint64_t metadataLength = 0;
    uint8_t endianness = 0;
    uint32_t metadataFileEnd = 0; // object data must end before this (formats below 9)
    if (version < 9)
    {
        // Below format 9 the metadata closes the file, led by its byte-order mark, which the
        // metadata size includes. With a file size of 1000 and a metadata size of 200, the mark is
        // at 800 and the metadata takes the 199 bytes from 801. Object starts then count from the
        // beginning of the file, hence the data offset of 0.
        if (metadataSize == 0 || metadataSize > fileSize)
            return kSerializedFileUnknownError;
        const uint32_t start = fileSize - metadataSize;
        if (uint64_t(fileSize) > m_ReadableLength)
            return kSerializedFileUnknownError;
        if (!ReadFileBytes(m_ReadOffset + start, 1, &endianness))
            return kSerializedFileUnknownError;
        metadataStart = uint64_t(start) + 1;
        metadataLength = metadataSize - 1;
        dataOffset = 0;
        metadataFileEnd = start;
    }
    else
    {
        // From format 9 on the metadata follows the header directly, and the byte-order mark is
        // part of the header. The stored file size must fit the readable range, as it becomes the
        // bound for object data.
        if (fileSize < dataOffset || uint64_t(fileSize) > m_ReadableLength || fileSize == 0 || fileSize == 0xFFFFFFFFu)
            return kSerializedFileUnknownError;
        endianness = header[16];
        metadataStart = kSerializedFileHeaderSize;
        metadataLength = metadataSize;
        // The metadata lies within the file and before the object data.
        if (metadataStart + metadataLength > fileSize)
            return kSerializedFileUnknownError;
        metadataFileEnd = fileSize;
    }
    if (endianness > 1)
        return kSerializedFileUnknownError;
    // Must be set before the metadata is parsed, because the parser takes its byte order from this
    // member.
    m_BigEndian = endianness == 1;

    dynamic_array<uint8_t> metadata(kMemTempAlloc);
    metadata.resize_uninitialized(size_t(metadataLength));
    if (!ReadFileBytes(m_ReadOffset + metadataStart, size_t(metadataLength), metadata.data()))
        return kSerializedFileUnknownError;
    if (!ParseMetadata(metadata.data(), metadata.size(), metadataFileEnd, dataOffset))
        return kSerializedFileUnknownError;
    // Runs after the whole metadata is in, because it needs the script references and external
    // files, which are stored behind the object table.
    PatchObjectClasses();
    return kSerializedFileOpenSuccess;
}

// Walks the sections in the order they are stored: engine version, build target, types, objects,
// script references, external files, reference types, user information. No section says where the
// next begins, so each field has to be consumed with the width its format gives it, even when its
// value is not used. On false the member tables may be partly filled.
bool SerializedFile::ParseMetadata(const uint8_t* data, size_t size, uint32_t metadataFileEnd, uint32_t dataOffset)
{
    const int32_t format = m_FormatVersion;
    MetadataParser in{data, data, data + size, m_BigEndian};

    if (format >= 7 && !in.ReadString(m_EngineVersion))
        return false;
    if (format >= 8)
    {
        if (!in.Read(m_BuildTarget))
            return false;
        if (m_BuildTarget != kSerializedFileBuildTarget)
        {
            ErrorStringMsg("The file can not be loaded because it was created for another build target that is not compatible with this platform.\nPlease make sure to build AssetBundles using the build target platform that it is used by.\nFile's Build target is: %d\n",
                m_BuildTarget);
            return false;
        }
    }
    if (format >= 13)
    {
        uint8_t present = 0;
        if (!in.Read(present))
            return false;
        m_HasTypeTrees = present != 0;
    }
    else
        m_HasTypeTrees = true;

    // Type entries; formats below 16 also key them by their raw class ID.
    dynamic_array<int32_t> keys(kMemTempAlloc);
    auto readTypeEntry = [&](FileTypeEntry& entry, int32_t& rawClassID) -> bool
    {
        if (!in.Read(rawClassID))
            return false;
        // Negative class IDs are folded into -1 in the entry, while the raw value goes back to the
        // caller: objects of older formats name their type by it.
        entry.classID = rawClassID < 0 ? -1 : rawClassID;
        if (format >= 16)
        {
            uint8_t stripped = 0;
            if (!in.Read(stripped))
                return false;
            entry.stripped = stripped != 0;
        }
        if (format >= 17 && !in.Read(entry.scriptTypeIndex))
            return false;
        if (format >= 13)
        {
            // The script hash is stored only for these entries. A wrong decision here would put
            // every later field 16 bytes out of step.
            const bool hasScriptHash = entry.classID == -1 || entry.classID == kClassMonoBehaviour || entry.scriptTypeIndex >= 0;
            if (hasScriptHash && !in.ReadHash(entry.scriptHash))
                return false;
            if (!in.ReadHash(entry.typeHash))
                return false;
            // A preset verdict of 1 makes ReadObjectData skip the comparison with the live layout
            // and read such objects through their stored tree, if there is one.
            if (!hasScriptHash && uint32_t(entry.classID) == kClassIDWithPresetVerdict)
                entry.layoutVerdict = 1;
        }
        entry.type = entry.classID == -1 ? nullptr : GetTypeForClassID(entry.classID);
        if (m_HasTypeTrees)
        {
            TypeTree* tree = SEDGE_NEW(TypeTree, m_Label)(kMemTypeTree);
            // The entry does not hold the tree yet, so a tree that fails to parse or has a broken
            // shape is deleted right here; after the assignment below, the destructor takes care
            // of it.
            if (!TypeTree::ReadTypeTree(*tree, in.cursor, in.end, format, m_BigEndian) || !IsWellFormedStoredTree(*tree))
            {
                SEDGE_DELETE(tree, m_Label);
                return false;
            }
            entry.storedTree = tree;
        }
        return true;
    };

    int32_t typeCount = 0;
    if (!in.ReadCount(typeCount, 4))
        return false;
    // Up to format 15 an object whose type key is not found falls back to the first entry, so
    // there has to be at least one.
    if (format <= 15 && typeCount <= 0)
    {
        ErrorString("Unable to load type information from this file.");
        return false;
    }
    m_Types.reserve(size_t(typeCount));
    for (int32_t i = 0; i < typeCount; ++i)
    {
        FileTypeEntry& entry = m_Types.emplace_back();
        int32_t raw = -1;
        if (!readTypeEntry(entry, raw))
            return false;
        keys.push_back(raw);
    }

    if (format >= 7 && format <= 13)
    {
        uint32_t skipped = 0;
        // Formats 7 to 13 hold a word here that is not used, but it must be consumed to reach the
        // object count.
        if (!in.Read(skipped))
            return false;
    }

    // Object table.
    const size_t minObjectEntry = format >= 14 ? 20 : 16;
    int32_t objectCount = 0;
    // The least an entry can take is a path ID of 4 or 8 bytes and three 32-bit words, so 16 or
    // 20. Padding and the extra fields of some formats only add to that, so the count test does
    // not refuse an intact table.
    if (!in.ReadCount(objectCount, minObjectEntry))
        return false;
    m_Objects.reserve(size_t(objectCount));
    dynamic_array<uint8_t> typeUsed(kMemTempAlloc);
    typeUsed.resize_initialized(m_Types.size(), 0);
    // An object's data start, read from the data area's, made the file's;
    // false when its data would pass 32-bit reach or the file's end.
    const auto placeData = [&](ObjectTableEntry& object) {
        // The sums are formed in 64 bits, so a value beyond 32 bits is seen instead of wrapping.
        // With a data offset of 4096, an object at 100 with 50 bytes starts at 4196 and needs the
        // data area to reach 4246.
        const uint64_t start = uint64_t(object.byteStart) + dataOffset;
        if (start > 0xFFFFFFFFull || start + object.byteSize > 0xFFFFFFFFull || start + object.byteSize > metadataFileEnd)
            return false;
        object.byteStart = uint32_t(start);
        return true;
    };
    // From format 17 on every entry is {path ID, start, size, type index}, 20
    // bytes with the table aligned once: a table whose bytes are all there is
    // read in one pass. A short or damaged one goes the checked way below and
    // fails there.
    int32_t fastCount = 0;
    // The alignment step moves the cursor even if the size test then fails. That does no harm: the
    // checked loop below begins with the same alignment, which then has nothing left to skip.
    if (format >= 17 && objectCount > 0 && in.Align() && in.Remaining() / 20 >= size_t(objectCount))
    {
        m_Objects.resize_uninitialized(size_t(objectCount));
        ObjectTableEntry* out = m_Objects.data();
        const uint8_t* at = in.cursor;
        const size_t typeCount = m_Types.size();
        for (; fastCount < objectCount; ++fastCount, at += 20)
        {
            ObjectTableEntry& object = out[fastCount];
            uint32_t typeID;
            std::memcpy(&object.pathID, at, 8);
            std::memcpy(&object.byteStart, at + 8, 4);
            std::memcpy(&object.byteSize, at + 12, 4);
            std::memcpy(&typeID, at + 16, 4);
            if (m_BigEndian)
            {
                object.pathID = SwapEndianBytes(object.pathID);
                object.byteStart = SwapEndianBytes(object.byteStart);
                object.byteSize = SwapEndianBytes(object.byteSize);
                typeID = SwapEndianBytes(typeID);
            }
            // Type indexes are checked here once, because later lookups such as FindObjectType use
            // them on the type table without a test.
            if (typeID >= typeCount || !placeData(object))
                return false;
            object.typeIndex = typeID;
        }
        in.cursor = at;
    }
    // After the fast pass the start index equals the object count and this loop does nothing;
    // otherwise it begins at 0 and reads the whole table.
    for (int32_t i = fastCount; i < objectCount; ++i)
    {
        ObjectTableEntry object;
        if (format < 14)
        {
            int32_t pathID = 0;
            if (!in.Read(pathID))
                return false;
            object.pathID = pathID;
        }
        else if (!in.Align() || !in.Read(object.pathID))
            return false;
        uint32_t typeID = 0;
        if (!in.Read(object.byteStart) || !in.Read(object.byteSize) || !in.Read(typeID))
            return false;
        int16_t objectClassID = -1;
        int16_t objectScriptIndex = -1;
        uint8_t objectStripped = 0;
        // Where the per-object extras are stored depends on the format: the class ID below 16, the
        // script index from 11 to 16, the stripped flag in 15 and 16. Outside those ranges the
        // defaults above stand.
        if (format < 16 && !in.Read(objectClassID))
            return false;
        if (format >= 11 && format <= 16 && !in.Read(objectScriptIndex))
            return false;
        if ((format == 15 || format == 16) && !in.Read(objectStripped))
            return false;

        if (format < 16)
        {
            uint32_t index = 0;
            // Searched from the back, so the last of several types with the same raw ID wins.
            // Without a match the index stays 0.
            for (size_t k = keys.size(); k-- > 0;)
                if (uint32_t(keys[k]) == typeID)
                {
                    index = uint32_t(k);
                    break;
                }
            if (m_Types.empty())
                return false;
            FileTypeEntry& e = m_Types[index];
            // The stored type names no known class, so the object's own class ID fills it in.
            // Clearing isClassTree makes ReadObjectData skip the layout comparison, so the verdict
            // stays undecided and a stored tree, if present, is followed.
            if (e.type == nullptr || e.classID == -1)
            {
                e.classID = objectClassID < 0 ? -1 : objectClassID;
                e.type = GetTypeForClassID(e.classID);
                e.isClassTree = false;
            }
            else if (e.classID != objectClassID)
            {
                // The call may add an entry and move the type table, which would leave e pointing
                // at the old memory. From here on the entry is reached by its index instead.
                const int32_t found = FindOrAddType(GetTypeForClassID(objectClassID), objectStripped != 0,
                    objectScriptIndex, int32_t(index));
                m_Types[size_t(found)].isClassTree = false;
                index = uint32_t(found);
            }
            object.typeIndex = index;
        }
        else
        {
            if (typeID >= m_Types.size())
                return false;
            object.typeIndex = typeID;
        }

        if (format < 11 && m_Types[object.typeIndex].classID == kClassMonoBehaviour)
        {
            // Old files keep the script reference only inside the object's data.
            const FileTypeEntry& e = m_Types[object.typeIndex];
            // The object's start has not been through placeData yet, so the data offset is added
            // by hand in the read below. Both halves of the reference are 32 bits wide in these
            // formats, 8 bytes together.
            const int64_t at = e.storedTree != nullptr ? ScriptFieldOffset(*e.storedTree) : -1;
            const bool found = at >= 0;
            int32_t pair[2] = {0, 0};
            if (!found || at + 8 > int64_t(object.byteSize)
                || !ReadFileBytes(m_ReadOffset + dataOffset + object.byteStart + uint64_t(at), 8, pair))
            {
                ErrorString("Script extraction failure");
                return false;
            }
            LocalObjectRef ref;
            ref.fileID = m_BigEndian ? SwapEndianBytes(pair[0]) : pair[0];
            ref.pathID = m_BigEndian ? SwapEndianBytes(pair[1]) : pair[1];
            // Objects of the same script share one reference: the search stops at an equal pair,
            // and a new one is appended only if it finds none. The index it stops at becomes the
            // object's script index.
            size_t r = 0;
            while (r < m_ScriptReferences.size()
                && !(m_ScriptReferences[r].fileID == ref.fileID && m_ScriptReferences[r].pathID == ref.pathID))
                ++r;
            if (r == m_ScriptReferences.size())
                m_ScriptReferences.push_back(ref);
            objectScriptIndex = int16_t(r);
        }

        if (format <= 16)
        {
            // Types may have been added for this object above, so the marks are extended to the
            // new table size first, with new entries unmarked.
            typeUsed.resize_initialized(m_Types.size(), 0);
            FileTypeEntry& e = m_Types[object.typeIndex];
            // Up to format 16 the stripped flag and script index come with the objects, so the
            // first object of a type stamps them on its entry. If that object has script index 0
            // and the next has 1, the second moves to another entry with index 1, found or added.
            // Objects of one type that disagree on the stripped flag make the file invalid.
            if (!typeUsed[object.typeIndex])
            {
                typeUsed[object.typeIndex] = 1;
                e.stripped = objectStripped != 0;
                e.scriptTypeIndex = objectScriptIndex;
            }
            else if (e.stripped != (objectStripped != 0))
            {
                ErrorStringMsg("Invalid serialized file. File: \"%s\"", m_Path.c_str());
                return false;
            }
            else if (e.scriptTypeIndex != objectScriptIndex)
            {
                const int32_t found = FindOrAddType(e.type, objectStripped != 0, objectScriptIndex,
                    int32_t(object.typeIndex));
                typeUsed.resize_initialized(m_Types.size(), 0);
                // Marked as used, so that a later object with this type index does not overwrite
                // the script index the entry was found or added for.
                typeUsed[size_t(found)] = 1;
                object.typeIndex = uint32_t(found);
            }
        }

        if (!placeData(object))
            return false;
        m_Objects.push_back(object);
    }

    // Without stored trees, objects can be read only by the engine's current layout, so the file's
    // engine version has to match. Files without objects and built-in resources are exempt.
    if (!m_Objects.empty() && !m_HasTypeTrees && (m_Options & kSerializedFileBuiltinResources) == 0)
    {
        const char* version = m_EngineVersion.c_str();
        const char* newline = std::strchr(version, '\n');
        const bool accepted = newline != nullptr ? std::strcmp(newline + 1, "2") == 0
            : std::strcmp(version, SEDGE_SERIALIZED_FILE_ENGINE_VERSION) == 0;
        if (!accepted)
        {
            ErrorStringMsg("Invalid serialized file version. File: \"%s\". Expected version: " SEDGE_SERIALIZED_FILE_ENGINE_VERSION ". Actual version: %s.",
                m_Path.c_str(), version);
            return false;
        }
    }

    // Older formats have no such table; their references were gathered from the objects' data
    // above. Script indexes read with types or objects point into this list, so the stored order
    // has to be kept.
    if (format >= 11)
    {
        int32_t count = 0;
        if (!in.ReadCount(count, 8))
            return false;
        for (int32_t i = 0; i < count; ++i)
        {
            LocalObjectRef ref;
            if (!in.Read(ref.fileID))
                return false;
            if (format < 14)
            {
                int32_t pathID = 0;
                if (!in.Read(pathID))
                    return false;
                ref.pathID = pathID;
            }
            else if (!in.Align() || !in.Read(ref.pathID))
                return false;
            m_ScriptReferences.push_back(ref);
        }
    }

    int32_t externalCount = 0;
    if (!in.ReadCount(externalCount, 1))
        return false;
    for (int32_t i = 0; i < externalCount; ++i)
    {
        ExternalFileRef& ref = m_Externals.emplace_back();
        // This string is not kept, but it has to be read to reach the fields behind it.
        core::string dropped(kMemTempAlloc);
        if (format >= 6 && !in.ReadString(dropped))
            return false;
        if (format >= 5 && (!in.ReadHash(ref.guid) || !in.Read(ref.type)))
            return false;
        if (!in.ReadString(ref.path))
            return false;
    }

    if (format >= 20)
    {
        // Reference types are stored like ordinary type entries and share the same reader. Their
        // raw class IDs are not collected, since no object entry looks them up.
        int32_t count = 0;
        bool ok = in.ReadCount(count, 4);
        for (int32_t i = 0; ok && i < count; ++i)
        {
            int32_t raw = -1;
            ok = readTypeEntry(m_RefTypes.emplace_back(), raw);
        }
        if (!ok)
        {
            ErrorString("Unable to load reference type information from this file.");
            return false;
        }
    }

    if (format >= 5)
    {
        core::string userInformation(kMemTempAlloc);
        if (!in.ReadString(userInformation))
            return false;
    }
    // Leftover bytes mean that some section was read with the wrong width, so the tables cannot be
    // relied on even though each single read succeeded.
    if (in.cursor != in.end)
        return false;

    // The table is searched by binary search: refuse a file whose path IDs are out of order.
    for (size_t i = 1; i < m_Objects.size(); ++i)
        if (m_Objects[i - 1].pathID >= m_Objects[i].pathID)
            return false;
    return true;
}

int32_t SerializedFile::FindOrAddType(const TypeRecord* type, bool stripped, int16_t scriptTypeIndex, int32_t baseIndex)
{
    const int32_t classID = type != nullptr ? type->classID : -1;
    // An existing entry is reused when the base has the wanted class or there is no valid base. If
    // the classes differ, an entry of the new class could describe another layout than the
    // object's bytes, so a new one is added with the base's tree.
    const bool baseMatches = baseIndex < 0 || size_t(baseIndex) >= m_Types.size() || m_Types[size_t(baseIndex)].classID == classID;
    if (baseMatches)
    {
        for (size_t i = 0; i < m_Types.size(); ++i)
        {
            const FileTypeEntry& e = m_Types[i];
            if (e.classID == classID && e.stripped == stripped && e.scriptTypeIndex == scriptTypeIndex)
                return int32_t(i);
        }
    }
    FileTypeEntry added;
    added.type = type;
    added.classID = classID;
    added.stripped = stripped;
    added.scriptTypeIndex = scriptTypeIndex;
    if (baseIndex >= 0 && size_t(baseIndex) < m_Types.size())
    {
        const FileTypeEntry& base = m_Types[size_t(baseIndex)];
        const uint32_t zero[4] = {0, 0, 0, 0};
        // A base without a type hash passes on neither hash nor tree; the new entry then has no
        // stored layout.
        if (std::memcmp(base.typeHash, zero, sizeof(zero)) != 0)
        {
            std::memcpy(added.typeHash, base.typeHash, sizeof(zero));
            // A full copy, because each entry deletes its own tree. The base reference is used
            // only before the push below, which may move the table.
            if (base.storedTree != nullptr)
                added.storedTree = SEDGE_NEW(TypeTree, m_Label)(*base.storedTree);
        }
    }
    m_Types.push_back(added);
    return int32_t(m_Types.size() - 1);
}

void SerializedFile::PatchObjectClasses()
{
    // Nearly every object keeps its stored type: that answer is worked out once
    // per stored type, not once per object. So is the entry a patched type moves
    // to: every object of the stored type gets the same one.
    const size_t storedTypes = m_Types.size();
    dynamic_array<uint8_t> keeps(kMemTempAlloc);
    keeps.resize_initialized(storedTypes, 0);
    // The shift by one keeps 0 free as a mark: a type moved to entry 4 is stored as 5 and gives 4
    // again when read.
    dynamic_array<uint32_t> patched(kMemTempAlloc); // new index + 1; 0 not worked out
    patched.resize_initialized(storedTypes, 0);
    for (ObjectTableEntry& object : m_Objects)
    {
        const uint32_t stored = object.typeIndex;
        if (stored < storedTypes && keeps[stored] != 0)
            continue;
        if (stored < storedTypes && patched[stored] != 0)
        {
            object.typeIndex = patched[stored] - 1;
            continue;
        }
        bool keep = true;
        // Taken by value, so it stays valid when FindOrAddType grows the type table.
        const FileTypeEntry e = m_Types[object.typeIndex];
        if (e.type == nullptr || IsScriptClass(e.type))
        {
            if (e.scriptTypeIndex >= 0 && size_t(e.scriptTypeIndex) < m_ScriptReferences.size())
            {
                const LocalObjectRef& script = m_ScriptReferences[size_t(e.scriptTypeIndex)];
                // File indexes count the external files from 1, so fileID 1 means the first entry
                // of m_Externals. Values of 0 or below name no entry there.
                if (script.fileID > 0 && size_t(script.fileID) <= m_Externals.size())
                {
                    const ExternalFileRef& ext = m_Externals[size_t(script.fileID - 1)];
                    const bool builtin = std::strcmp(ext.path.c_str(), "library/sedge default resources") == 0
                        || (ext.guid[0] == 0 && ext.guid[1] == 0 && ext.guid[2] == 14 && ext.guid[3] == 0);
                    if (builtin && script.pathID == kBuiltinScriptPathID)
                    {
                        keep = false;
                        object.typeIndex = uint32_t(FindOrAddType(GetTypeForClassID(kClassIDForBuiltinScript), e.stripped, -1,
                            int32_t(object.typeIndex)));
                    }
                }
            }
        }
        else
        {
            // Objects stored under a former class ID move to the current class. Because the class
            // differs from that of the base entry, the added entry takes along the old hash and
            // tree, which still describe the stored bytes.
            const int32_t resolved = ResolveClassIDAlias(e.classID);
            if (resolved != e.classID)
            {
                keep = false;
                object.typeIndex = uint32_t(FindOrAddType(GetTypeForClassID(resolved), e.stripped, -1, int32_t(object.typeIndex)));
            }
        }
        if (keep && stored < storedTypes)
            keeps[stored] = 1;
        else if (!keep && stored < storedTypes)
            patched[stored] = object.typeIndex + 1;
    }
}

const ObjectTableEntry* SerializedFile::FindEntrySorted(int64_t pathID) const
{
    // Depends on the strictly ascending path IDs that ParseMetadata enforces. lower_bound stops at
    // the first entry not below the wanted ID, which may be a larger one or the end, so equality
    // is checked afterwards.
    auto it = std::lower_bound(m_Objects.begin(), m_Objects.end(), pathID,
        [](const ObjectTableEntry& e, int64_t id) { return e.pathID < id; });
    return (it != m_Objects.end() && it->pathID == pathID) ? &*it : nullptr;
}

const TypeRecord* SerializedFile::FindObjectType(int64_t pathID) const
{
    const ObjectTableEntry* e = FindEntry(pathID);
    // Null has two causes: the path ID is not in the table, or the object's type has no known
    // class.
    return e != nullptr ? m_Types[e->typeIndex].type : nullptr;
}

void SerializedFile::CollectProducibleObjects(dynamic_array<int64_t>& out) const
{
    for (const ObjectTableEntry& e : m_Objects)
    {
        const TypeRecord* type = m_Types[e.typeIndex].type;
        // Objects whose class is unknown or has no factory are left out. The others are appended
        // in ascending path ID order behind whatever the array already holds.
        if (type != nullptr && type->factory != nullptr)
            out.push_back(e.pathID);
    }
}

CacheReaderBase* SerializedFile::ExchangeCacher(CacheReaderBase* cacher, bool frontToBack)
{
    // Released while m_Cacher still names the cacher that holds the block. After the swap this
    // object owns the new cacher and will delete it, while the caller becomes responsible for the
    // one returned.
    ReleaseKeptBlock();
    m_KeepsBlocks = frontToBack;
    CacheReaderBase* previous = m_Cacher;
    m_Cacher = cacher;
    return previous;
}

int32_t SerializedFile::AddExternalRef(const ExternalFileRef& ref)
{
    m_Externals.push_back(ref);
    // The new size is the file index of the entry just added, counted from 1: the first external
    // file gives 1 and is found at position 0.
    return int32_t(m_Externals.size());
}

int32_t SerializedFile::ReadStoredScriptID(FileTypeEntry& type, const ObjectTableEntry& entry, int32_t& fileID,
    int64_t& pathID)
{
    fileID = 0;
    pathID = 0;
    // -2 means not worked out yet and -1 that the type has no usable script field; other values
    // are the offset, shared by all objects of the type.
    if (type.scriptFieldOffset == -2)
    {
        // A reference of this layout: a 32-bit file index and a 64-bit path ID.
        int32_t size = 0;
        const int64_t at = ScriptFieldOffset(*type.storedTree, &size);
        type.scriptFieldOffset = at >= 0 && at < INT32_MAX && size == 12 ? int32_t(at) : -1;
    }
    // The whole 12-byte reference must lie inside the object. Offset 28 just fits an object of 40
    // bytes but not one of 39, which would otherwise yield bytes of its neighbour.
    if (type.scriptFieldOffset < 0 || uint64_t(type.scriptFieldOffset) + 12 > entry.byteSize)
        return 0;
    uint8_t bytes[12];
    if (!ReadFileBytes(m_ReadOffset + entry.byteStart + uint64_t(type.scriptFieldOffset), sizeof(bytes), bytes))
        return 0;
    // No byte swapping is done, because ReadObjectData asks for the script ID only in
    // little-endian files. A result of 0 counts there as no script and leads to the tolerant
    // reader.
    std::memcpy(&fileID, bytes, 4);
    std::memcpy(&pathID, bytes + 4, 8);
    return FileIDAndPathIDToInstanceID(fileID, pathID);
}

// False means that the object is not in the table or its bytes could not be read. A size mismatch
// is logged but still returns true, so callers cannot learn of it from the result.
bool SerializedFile::ReadObjectData(int64_t pathID, int32_t loadMode, bool persistent, const TypeTree** outTree,
    bool* outTreeChanged, Object& object)
{
    if (outTree != nullptr)
        *outTree = nullptr;
    if (outTreeChanged != nullptr)
        *outTreeChanged = false;
    const ObjectTableEntry* found = FindEntry(pathID);
    if (found == nullptr)
        return false;
    const ObjectTableEntry entry = *found;
    FileTypeEntry& type = m_Types[entry.typeIndex];

    // A script component's layout is its script's: the script its data names
    // is looked up first, and the plain reader serves it when the stored tree
    // matched the live layout of that script on an earlier object (the first
    // object of each script is read by the tolerant reader, which tells).
    const bool perScript = m_HasTypeTrees && !m_BigEndian && type.storedTree != nullptr && object.UsesInstanceTypeTree()
        && entry.byteSize != 0 && !HoldsReferenceRegistry(type);
    int32_t storedScriptID = 0;
    int32_t scriptFileID = 0;
    int64_t scriptPathID = 0;
    Object* storedScript = nullptr;
    bool plainScript = false;
    if (perScript)
    {
        storedScriptID = ReadStoredScriptID(type, entry, scriptFileID, scriptPathID);
        // The plain reader needs an equal verdict for this very script, and the class loaded now
        // must be the one that was judged. If a different class has been loaded for the script
        // since, the object goes to the tolerant reader, which judges again.
        plainScript = storedScriptID != 0 && storedScriptID == type.verdictScriptID && type.scriptLayoutVerdict == 0
            && type.verdictScriptClass != nullptr
            && SerializableManagedRef::LoadedScriptClass(storedScriptID, &storedScript) == type.verdictScriptClass;
    }
    else if (m_HasTypeTrees && type.isClassTree && type.layoutVerdict == -1)
    {
        // Worked out by the first object of the type and reused by the rest. A missing tree also
        // counts as different, but following a tree requires having one, so those objects still
        // take the plain reader.
        TypeTree live;
        GenerateTypeTree(&object, m_Options | kTransferTreeGenerationFlag, live);
        type.layoutVerdict = (type.storedTree == nullptr || !TypeTree::IsEqual(type.storedTree->Root(), live.Root())) ? 1 : 0;
    }

    uint32_t flags = m_Options | kReadWriteFromSerializedFile;
    if (m_BigEndian)
        flags |= kSwapEndianess;
    if (loadMode == 1)
        flags |= kThreadedSerialization;
    object.SetIsPersistent(persistent);

    bool ok = true;
    if (entry.byteSize == 0)
        object.Reset();
    else
    {
        // A class verdict of -1 is not 0, so an undecided layout is read through its tree.
        // Big-endian data goes that way too, even when the layouts are equal.
        const bool useTree = type.storedTree != nullptr && (perScript ? !plainScript : (type.layoutVerdict != 0 || m_BigEndian));
        if (!useTree && type.storedTree == nullptr && m_BigEndian)
        {
            // Without a stored tree a big-endian object cannot be read.
        }
        else
        {
            const uint64_t position = m_ReadOffset + entry.byteStart;
            // The table was checked when the file was opened, but RevalidateFile may have
            // shortened the readable range since, so the object's end is tested again.
            if (uint64_t(entry.byteStart) + entry.byteSize > m_ReadableLength || m_Cacher == nullptr)
                ok = false;
            else if (useTree)
            {
                // The tolerant reader walks the stored tree back and forth: it reads
                // the object's bytes, fetched through the cacher.
                dynamic_array<uint8_t> bytes(kMemTempAlloc);
                bytes.resize_uninitialized(entry.byteSize);
                ok = ReadFileBytes(position, entry.byteSize, bytes.data());
                if (ok)
                {
                    SafeBinaryRead reader;
                    reader.Init(type.storedTree->Root(), bytes.data(), bytes.size(), flags, object.GetMemoryLabel());
                    reader.SetResourceImages(&m_ResourceImages);
                    object.Reset();
                    object.ReadSafeBinary(reader);
                    // Only reading more than was stored is a mismatch here.
                    const int64_t end = StoredFieldEnd(type.storedTree->Root(), bytes.data(), int64_t(bytes.size()), 0, m_BigEndian);
                    if (end > int64_t(entry.byteSize))
                        ReportSizeMismatch(type, entry, end);
                    if (outTreeChanged != nullptr)
                        *outTreeChanged = true;
                    // Has to follow the read, because the verdict compares the script class the
                    // object has after loading with the one its data named.
                    if (perScript && storedScriptID != 0)
                        JudgeScriptLayout(type, storedScriptID, object, m_Options);
                }
            }
            else
            {
                bool overran = false;
                bool cacherFailed = false;
                uint64_t end = 0;
                // Serves both kinds of reader below. The results go into outer variables because
                // each reader is gone once its branch ends.
                auto read = [&](SequentialBinaryRead& reader) {
                    reader.SetResourceImages(&m_ResourceImages);
                    // The script was resolved above: the object's read takes it as it is.
                    if (plainScript)
                        reader.SetKnownReference(scriptFileID, scriptPathID, storedScriptID, storedScript);
                    object.ReadBinary(reader);
                    overran = reader.HasError();
                    end = reader.EndRead();
                    cacherFailed = reader.GetCachedReader().HasCacherFailed();
                };
                // While the flag is set, a further read on this file made from within the object's
                // own read takes another reader, instead of starting the kept one anew in the
                // middle of the object.
                if (m_KeepsBlocks && !m_KeptReaderBusy)
                {
                    // The next object most often starts in the same block.
                    m_KeptReaderBusy = true;
                    SequentialBinaryRead reader(m_KeptReader, *m_Cacher, position, entry.byteSize, flags,
                        object.GetMemoryLabel());
                    read(reader);
                    m_KeptReaderBusy = false;
                }
                else
                {
                    SequentialBinaryRead reader(*m_Cacher, position, entry.byteSize, flags, object.GetMemoryLabel());
                    read(reader);
                }
                // A failed cacher is tested first: the overrun flag and the end position then say
                // nothing about the layout, and a mismatch message would mislead.
                if (cacherFailed)
                    ok = false;
                else if (overran)
                {
                    // The reader stopped at the object's end: the live layout tells how far it wanted to go.
                    dynamic_array<uint8_t> bytes(kMemTempAlloc);
                    bytes.resize_uninitialized(entry.byteSize);
                    if (ReadFileBytes(position, entry.byteSize, bytes.data()))
                    {
                        TypeTree live;
                        GenerateTypeTree(&object, m_Options | kTransferTreeGenerationFlag, live);
                        ReportSizeMismatch(type, entry, StoredFieldEnd(live.Root(), bytes.data(), int64_t(bytes.size()), 0, false));
                    }
                }
                else if (end != position + entry.byteSize)
                    ReportSizeMismatch(type, entry, int64_t(end - position));
            }
            if (!ok)
                ErrorStringMsg("Failed to read object %lld of '%s': the file is shorter than its object table says.",
                    (long long)pathID, m_Path.c_str());
        }
    }
    // The tree still belongs to the file, so the pointer must not be used after the file is
    // released. It is set even if the read failed or the plain reader was used.
    if (outTree != nullptr)
        *outTree = type.storedTree;
    if (m_Options & kSerializedFileBuiltinResources)
        object.SetHideFlags(63);
    return ok;
}

void SerializedFile::ReportSizeMismatch(const FileTypeEntry& entry, const ObjectTableEntry& object, int64_t bytesRead)
{
    const int read = int(bytesRead);
    const int expected = int(object.byteSize);
    // The order matters: an unknown class has no record to ask, and a script component should get
    // the message about scripts even if its class has a factory. The last case covers a known ID
    // whose class cannot be created.
    if (entry.type == nullptr)
        ErrorStringMsg("Mismatched serialization in an unknown class. (Read %d bytes but expected %d bytes)", read, expected);
    else if (IsScriptClass(entry.type))
        ErrorStringMsg("A scripted object (%s) has a different serialization layout when loading. (Read %d bytes but expected %d bytes)\nDid you #ifdef SEDGE_EDITOR a section of your serialized properties in any of your scripts?",
            "script unknown or not yet loaded", read, expected);
    else if (entry.type->factory != nullptr)
        ErrorStringMsg("Mismatched serialization in the builtin class '%s'. (Read %d bytes but expected %d bytes)",
            entry.type->className, read, expected);
    else
        ErrorStringMsg("Mismatched serialization in the unknown class with type id '%d'. (Read %d bytes but expected %d bytes)",
            entry.classID, read, expected);
}

bool IsWellFormedStoredTree(const TypeTree& tree)
{
    // Makes the check available outside this file, as the function that does the work has internal
    // linkage.
    return IsWellFormedTreeImpl(tree);
}

void BuildClassIDAliases()
{
    // No class of this build carries former class IDs yet; registrations made
    // with RegisterClassIDAlias stay.
}

void ClearClassIDAliases()
{
    GetAliasTable().clear();
}

void RegisterClassIDAlias(int32_t formerClassID, int32_t currentClassID)
{
    // Registering the same former ID again replaces its earlier target.
    GetAliasTable()[formerClassID] = currentClassID;
}

int32_t ResolveClassIDAlias(int32_t classID)
{
    if (classID < 0)
        return -1;
    const auto& table = GetAliasTable();
    auto it = table.find(classID);
    // Follows a single step: with 5 mapped to 6 and 6 mapped to 7, 5 gives 6. An ID without an
    // alias comes back unchanged.
    return it != table.end() ? it->second : classID;
}

const TypeRecord* GetTypeForClassID(int32_t classID)
{
    // A negative ID stands for no class. FindOrAddType turns the null returned here back into -1,
    // so the two agree.
    if (classID < 0)
        return nullptr;
    return GetOrCreateTypeRecordForClassID(classID);
}
