#pragma once
// Reads an archive: one file holding many member files (nodes) laid end to end
// in one data stream, cut into blocks stored raw or compressed. The reader
// recognises the format by its signature ("SedgeFS", and the older "SedgeWeb",
// "SedgeRaw" and "SedgeArchive"), reads the header, the block table and the
// directory, and serves reads at any offset of the uncompressed stream, keeping
// decoded blocks in a cache. Every integer is big-endian. Every count, size and
// offset read from the file is checked against the bytes the file really has.
// A reader is shared by every open member file and may be read from several
// threads at once.
#include <atomic>
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/Compression/Decompressor.h"
#include "Runtime/Utilities/SharedObject.h"
#include "Runtime/VirtualFileSystem/FileAccessor.h"

class MemoryFile;

enum ArchiveHeaderFlags : uint32_t
{
    kArchiveCompressionKindMask = 0x3f,
    kArchiveDirectoryInIndex = 0x40,
    kArchiveIndexAtEnd = 0x80,
    kArchiveWebSignatureHeader = 0x100,
};

enum ArchiveBlockFlags : uint16_t
{
    kArchiveBlockCompressionMask = 0x3f,
    kArchiveBlockStreamed = 0x40,   // decoded in windows of 64 KiB
};

enum ArchiveNodeFlags : uint32_t
{
    kArchiveNodeDirectory = 0x1,
    kArchiveNodeSerializedFile = 0x4,
};

struct ArchiveHeader
{
    core::string signature { "SedgeFS", kMemFile };
    uint32_t formatVersion = 6;
    core::string versionText { "5.x.x", kMemFile };
    core::string engineVersion { "7.2.5f1", kMemFile };
    uint64_t size = 0;
    uint32_t compressedIndexSize = 0;
    uint32_t uncompressedIndexSize = 0;
    uint32_t flags = 0;
};

struct ArchiveBlockInfo
{
    uint32_t uncompressedSize;
    uint32_t compressedSize;
    uint16_t flags;

    int32_t Kind() const { return flags & kArchiveBlockCompressionMask; }
    bool IsStreamed() const { return (flags & kArchiveBlockStreamed) != 0; }
};

struct ArchiveNode
{
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t flags = 0;
    core::string path { kMemFile };
};

class ArchiveStorageReader : public ThreadSharedObject<ArchiveStorageReader>
{
public:
    enum Result { kResultOK = 0, kResultInvalid = -1, kResultReadError = 1 };
    enum { kStreamWindowSize = 65536 };

    explicit ArchiveStorageReader(MemLabelId label);
    ~ArchiveStorageReader() override;

    // Opens the archive and reads its structure: 0 success, -1 not an archive
    // (or unsupported, or inconsistent), 1 a read failed or came up short. On
    // success the file stays open until the caller's CloseFile.
    int Initialize(const FileSystemEntry& entry, uint64_t startOffset, bool closeWhenUnused, bool reportErrors);
    // Counted opening and closing of the archive file; the last close empties the cache.
    bool OpenFile(bool reportErrors);
    void CloseFile();

    // Reads from the uncompressed data stream. A read that ends at the end of the
    // stream may deliver fewer bytes; any other shortfall fails the read.
    bool Read(uint64_t offset, uint64_t size, void* buffer, uint64_t& bytesRead);
    // For a node stored only in raw blocks: the file that holds its bytes and where.
    bool GetNodeFileLocation(const ArchiveNode& node, char* outPath, size_t outPathSize, uint64_t& offset, uint64_t& size);

    const ArchiveHeader& GetHeader() const { return m_Header; }
    const dynamic_array<ArchiveBlockInfo>& GetBlocks() const { return m_Blocks; }
    const dynamic_array<ArchiveNode>& GetNodes() const { return m_Nodes; }
    bool IsDirectoryRead() const { return m_DirectoryRead; }
    uint64_t GetDataStart() const { return m_DataStart; }
    uint64_t GetStreamLength() const { return m_UncompressedStarts.empty() ? 0 : m_UncompressedStarts.back(); }
    const core::string& GetMountPrefix() const { return m_MountPrefix; }
    const core::string& GetMountDirectory() const { return m_MountDirectory; }
    void SetMountPrefix(const char* prefix) { m_MountPrefix = prefix != nullptr ? prefix : ""; }
    void SetMountDirectory(const core::string& directory) { m_MountDirectory = directory; }
    const FileSystemEntry& GetEntry() const { return m_Entry; }

    // For tests: decoded blocks held by the cache.
    size_t GetCachedBlockCount();

private:
    struct CachedBlock
    {
        explicit CachedBlock(MemLabelId label) : data(label), input(label) {}
        uint32_t block = ~0u;           // ~0: holds nothing
        uint32_t windowStart = 0;       // offset in the block of data[0]
        dynamic_array<uint8_t> data;
        std::atomic<int32_t> users { 0 };
        std::atomic<int32_t> busy { 0 }; // 0 free, 1 taken
        int32_t stamp = 0;
        void* streamState = nullptr;
        dynamic_array<uint8_t> input;   // stored bytes read for decoding
        uint32_t inputConsumed = 0;
        uint32_t storedRead = 0;
    };
    class HeaderCursor;

    int ReadStructure();
    int ReadCurrentFormat(HeaderCursor& cursor);
    int ReadLegacyStreamed(HeaderCursor& cursor, bool web);
    int ReadLegacyIndexed(HeaderCursor& cursor);
    int CheckStructure(uint64_t fileLength, uint64_t dataEnd);
    bool ParseLegacyDirectory(const uint8_t* bytes, size_t size);
    void FeedDirectoryBytes(uint64_t offset, const void* bytes, uint64_t count);

    bool FindBlock(uint64_t offset, size_t& block) const;
    bool ReadWholeBlock(size_t block, uint8_t* buffer);
    // How many blocks from `first` can be read with one file read and decoded
    // straight into a destination of `size` bytes (whole compressed blocks, stored back to back).
    size_t CountBatchableBlocks(size_t first, uint64_t size) const;
    bool ReadWholeBlocks(size_t first, size_t count, uint8_t* buffer);
    bool ReadFromBlock(size_t block, uint64_t offsetInBlock, uint64_t length, uint8_t* buffer);
    bool ReadRaw(uint64_t storedOffset, uint64_t size, void* buffer);
    CachedBlock* FindCachedBlock(size_t block, uint64_t offsetInBlock);
    CachedBlock* AcquireCachedBlock(size_t block, int& result);
    void ResetCachedBlock(CachedBlock& record, uint32_t block);
    int DecodeWholeBlock(CachedBlock& record);
    int DecodeNextChunk(CachedBlock& record, uint32_t windowSize);
    void ReleaseCachedBlock(CachedBlock& record);
    void FreeCachedBlock(CachedBlock* record);
    void EmptyCache();
    // Buffers for the stored bytes of whole blocks decoded straight into a
    // caller's buffer, kept for the next such read (one per reading thread).
    void TakeScratch(dynamic_array<uint8_t>& input);
    void GiveScratch(dynamic_array<uint8_t>& input);
    IDecompressor* GetDecompressor(int32_t kind);

    MemLabelId m_Label;
    ArchiveHeader m_Header;
    uint8_t m_IndexHash[16];
    dynamic_array<ArchiveBlockInfo> m_Blocks;
    dynamic_array<ArchiveNode> m_Nodes;
    dynamic_array<uint64_t> m_UncompressedStarts;
    dynamic_array<uint64_t> m_StoredStarts;
    MemoryFile* m_DirectoryAccumulator;
    std::atomic<bool> m_DirectoryRead;
    FileSystemEntry m_Entry;
    FileAccessor m_Accessor;
    bool m_FileOpen;
    bool m_CloseWhenUnused;
    uint64_t m_ArchiveStart;
    uint64_t m_DataStart;
    int32_t m_OpenCount;
    Mutex m_FileMutex;
    core::string m_MountPrefix;
    core::string m_MountDirectory;
    bool m_WebSkip;
    core::string m_StructureError; // why the structure was refused, when that needs saying
    dynamic_array<CachedBlock*> m_Cache;
    dynamic_array<dynamic_array<uint8_t>*> m_Scratch;
    Mutex m_CacheMutex;
    int32_t m_UseCounter;
    IDecompressor* m_Decompressors[kCompressionKindCount];
};
