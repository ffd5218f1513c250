/*
 * Opens an archive file, turns whichever header layout it has into one block table and node list,
 * and then serves reads at offsets of the decompressed stream. Initialize must succeed first: it
 * opens the file, runs ReadStructure with its checks, and builds the running sums that FindBlock
 * searches. Read then walks the blocks, sending runs of whole blocks to a batch, single whole
 * blocks straight into the caller's buffer, and partial ones through the record cache. Stored
 * block bytes are read under m_FileMutex; m_CacheMutex guards the records, scratch buffers and
 * decompressors, and decompression itself runs outside both.
 */
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveStorageReader.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/ThreadYield.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/VirtualFileSystem/FileSystemHandler.h"
#include "Runtime/VirtualFileSystem/MemoryFileSystem/MemoryFile.h"

namespace
{
// Header texts are short; a longer one is damage, not a header.
const size_t kMaxHeaderString = 4096;
// The least bytes a stored record can take: a count beyond what is left is damage.
const uint64_t kMinNodeBytes = 8 + 8 + 4 + 1;
// One byte for the NUL of an empty path, 4 for the offset and 4 for the size. With 100 bytes left,
// a count above 11 is refused.
const uint64_t kMinLegacyNodeBytes = 1 + 4 + 4;
// Two 32-bit sizes and 16 bits of flags per block in the current format's index; 95 bytes left
// admit 9 blocks at most.
const uint64_t kBlockInfoBytes = 4 + 4 + 2;

uint32_t BigEndian32(const uint8_t* p)
{
    // Each byte is widened before its shift, since a first byte of 0x80 or more would not fit a
    // signed int shifted by 24. Bytes 00 01 02 03 give 0x00010203 whatever the host's byte order,
    // and p needs no alignment.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint64_t BigEndian64(const uint8_t* p)
{
    return uint64_t(BigEndian32(p)) << 32 | BigEndian32(p + 4);
}

// The largest block decoded whole: what the format's writers cut the data into.
// Only streamed blocks (decoded in windows) may be longer.
const uint64_t kMaxWholeBlockSize = 128 * 1024;
// The largest block index decoded: over a million nodes with their paths.
const uint64_t kMaxIndexSize = 64u << 20;

// The most a block of the kind can expand: LZ4 cannot pass 255 to 1; LZMA
// stays far below 8192 to 1. A larger claim is damage and would only make the
// reader allocate what the file cannot fill.
bool IsPlausibleBlock(const ArchiveBlockInfo& block)
{
    // Widened to 64 bits so the products below cannot overflow. Ten stored bytes may claim up to
    // 10 * 256 + 64 = 2624 bytes as LZ4, and 10 * 8192 + 65536 = 147456 in the default case; the
    // added constants leave room for very small blocks.
    const uint64_t stored = block.compressedSize;
    const uint64_t size = block.uncompressedSize;
    switch (block.Kind())
    {
        // Equal sizes let ReadFromBlock and GetNodeFileLocation use an offset within an
        // uncompressed block directly as an offset into its stored bytes.
        case kCompressionNone: return size == stored;
        case kCompressionLz4:
        case kCompressionLz4HC: return size <= stored * 256 + 64;
        default: return size <= stored * 8192 + 65536;
    }
}

// Reads values from a byte buffer; any read past its end fails and latches.
class ByteCursor
{
public:
    ByteCursor(const uint8_t* data, size_t size) : m_Data(data), m_End(data + size), m_Ok(true) {}

    uint64_t Remaining() const { return uint64_t(m_End - m_Data); }
    bool Ok() const { return m_Ok; }

    // Copies n bytes out, or just steps over them when out is null. Testing Remaining() before
    // moving keeps m_Data from passing m_End, and the latched m_Ok makes a later, shorter read
    // fail too, so no value is taken from the wrong place.
    bool Bytes(void* out, size_t n)
    {
        if (!m_Ok || Remaining() < n)
            return m_Ok = false;
        if (out != nullptr)
            memcpy(out, m_Data, n);
        m_Data += n;
        return true;
    }
    bool U16(uint16_t& v)
    {
        uint8_t b[2];
        if (!Bytes(b, 2))
            return false;
        v = uint16_t(b[0] << 8 | b[1]);
        return true;
    }
    bool U32(uint32_t& v)
    {
        uint8_t b[4];
        if (!Bytes(b, 4))
            return false;
        v = BigEndian32(b);
        return true;
    }
    bool U64(uint64_t& v)
    {
        uint8_t b[8];
        if (!Bytes(b, 8))
            return false;
        v = BigEndian64(b);
        return true;
    }
    // A string without its NUL: taken up to the end when terminated is false.
    bool String(core::string& s, bool terminated)
    {
        if (!m_Ok)
            return false;
        const uint8_t* nul = static_cast<const uint8_t*>(memchr(m_Data, 0, size_t(Remaining())));
        if (nul == nullptr && terminated)
            return m_Ok = false;
        const uint8_t* end = nul != nullptr ? nul : m_End;
        s.assign(reinterpret_cast<const char*>(m_Data), size_t(end - m_Data));
        // The NUL is stepped over but is not part of s. Without one the cursor ends at m_End, and
        // a further numeric read fails.
        m_Data = nul != nullptr ? nul + 1 : m_End;
        return true;
    }

private:
    const uint8_t* m_Data;
    const uint8_t* m_End;
    bool m_Ok;
};

// Reads a count and then records of offset, size, flags and path; the current and the indexed
// legacy layouts share it. A failure can leave nodes partly filled, so callers must give up the
// whole structure.
bool ReadNodes(ByteCursor& cursor, dynamic_array<ArchiveNode>& nodes)
{
    uint32_t count = 0;
    // The count is held against the bytes left before reserve, so a damaged one cannot ask for a
    // huge allocation: 100 bytes left admit 100 / 21 = 4 nodes at most.
    if (!cursor.U32(count) || count > cursor.Remaining() / kMinNodeBytes)
        return false;
    nodes.clear();
    nodes.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        ArchiveNode& node = nodes.emplace_back();
        if (!cursor.U64(node.offset) || !cursor.U64(node.size) || !cursor.U32(node.flags) || !cursor.String(node.path, false))
            return false;
    }
    return true;
}
}

// Reads header values through the archive's accessor at a position of its own.
class ArchiveStorageReader::HeaderCursor
{
public:
    // The position is an offset in the file, not in the archive: callers add m_ArchiveStart
    // themselves.
    HeaderCursor(FileAccessor& accessor, uint64_t position, uint64_t fileLength)
        : m_Accessor(accessor), m_Position(position), m_FileLength(fileLength) {}

    uint64_t Position() const { return m_Position; }
    void SetPosition(uint64_t position) { m_Position = position; }
    // SetPosition and Skip may go past the end of the file. Returning 0 there, not a wrapped
    // difference, makes the count checks built on this value refuse instead of pass.
    uint64_t Remaining() const { return m_Position < m_FileLength ? m_FileLength - m_Position : 0; }

    // Exactly n bytes, or failure.
    bool Bytes(void* out, size_t n)
    {
        uint8_t* p = static_cast<uint8_t*>(out);
        size_t done = 0;
        while (done < n)
        {
            // A read may deliver less than asked, so the rest is asked for again until n bytes are
            // in; zero bytes count as failure. m_Position moves only after full success, so a
            // failed call leaves it where it was.
            uint64_t got = 0;
            if (!m_Accessor.ReadAt(m_Position + done, n - done, p + done, got) || got == 0)
                return false;
            done += size_t(got);
        }
        m_Position += n;
        return true;
    }
    bool U32(uint32_t& v)
    {
        uint8_t b[4];
        if (!Bytes(b, 4))
            return false;
        v = BigEndian32(b);
        return true;
    }
    bool U64(uint64_t& v)
    {
        uint8_t b[8];
        if (!Bytes(b, 8))
            return false;
        v = BigEndian64(b);
        return true;
    }
    // Moves without looking at the file's length. If that leads past the end, it is the next read
    // that fails.
    bool Skip(uint64_t n)
    {
        m_Position += n;
        return true;
    }
    // Up to the first NUL, read in pieces of 64 bytes; a text running into the
    // end of the file is taken up to there. Nothing read is a failure.
    bool String(core::string& s)
    {
        s.clear();
        bool readAny = false;
        for (;;)
        {
            char piece[64];
            uint64_t got = 0;
            if (!m_Accessor.ReadAt(m_Position, sizeof(piece), piece, got) || got == 0)
                return readAny;
            readAny = true;
            const char* nul = static_cast<const char*>(memchr(piece, 0, size_t(got)));
            const size_t take = nul != nullptr ? size_t(nul - piece) : size_t(got);
            if (s.size() + take > kMaxHeaderString)
                return false;
            s.append(piece, take);
            // Only the text and its NUL are consumed. When a 64-byte piece begins with SedgeFS and
            // a NUL, the position moves by 8, and the next value is read from the file again at
            // that point.
            m_Position += take + (nul != nullptr ? 1 : 0);
            if (nul != nullptr)
                return true;
        }
    }

private:
    FileAccessor& m_Accessor;
    uint64_t m_Position;
    uint64_t m_FileLength;
};

ArchiveStorageReader::ArchiveStorageReader(MemLabelId label)
    : ThreadSharedObject<ArchiveStorageReader>(label)
    , m_Label(label)
    , m_Blocks(label)
    , m_Nodes(label)
    , m_UncompressedStarts(label)
    , m_StoredStarts(label)
    , m_DirectoryAccumulator(nullptr)
    , m_DirectoryRead(false)
    , m_FileOpen(false)
    , m_CloseWhenUnused(true)
    , m_ArchiveStart(0)
    , m_DataStart(0)
    , m_OpenCount(0)
    , m_MountPrefix(label)
    , m_MountDirectory(label)
    , m_WebSkip(false)
    , m_Cache(label)
    , m_Scratch(label)
    , m_UseCounter(0)
{
    memset(m_IndexHash, 0, sizeof(m_IndexHash));
    for (IDecompressor*& decompressor : m_Decompressors)
        decompressor = nullptr;
}

ArchiveStorageReader::~ArchiveStorageReader()
{
    if (m_DirectoryAccumulator != nullptr)
        SEDGE_DELETE(m_DirectoryAccumulator, m_Label);
    // Records go before the decompressors: freeing a record with a stream state needs the
    // decompressor of its block's kind, which GetDecompressor looks up.
    EmptyCache();
    for (dynamic_array<uint8_t>* scratch : m_Scratch)
        SEDGE_DELETE(scratch, m_Label);
    for (IDecompressor*& decompressor : m_Decompressors)
        DestroyDecompressor(decompressor, m_Label);
    // The file can still be open here if CloseFile never brought the count to 0, or if
    // m_CloseWhenUnused is off and CloseFile therefore does nothing.
    if (m_FileOpen)
        m_Accessor.Close();
}

// ---------------------------------------------------------------------------
// Opening and structure

int ArchiveStorageReader::Initialize(const FileSystemEntry& entry, uint64_t startOffset, bool closeWhenUnused, bool reportErrors)
{
    // The entry is kept so that OpenFile can open the same file again after CloseFile has closed
    // it.
    m_Entry = entry;
    m_ArchiveStart = startOffset;
    m_CloseWhenUnused = closeWhenUnused;
    if (!OpenFile(reportErrors))
        return kResultInvalid;
    const int result = ReadStructure();
    if (result != kResultOK)
    {
        // Only kResultInvalid is logged, with the precise reason if CheckStructure left one in
        // m_StructureError. kResultReadError goes back to the caller without a message.
        if (result == kResultInvalid && reportErrors)
        {
            if (!m_StructureError.empty())
                ErrorStringMsg("Archive file %s is damaged: %s", m_Entry.Path(), m_StructureError.c_str());
            else
                ErrorStringMsg("Unable to read header from archive file: %s", m_Entry.Path());
        }
        // Balances the OpenFile above. With m_CloseWhenUnused off this has no effect, and the file
        // stays open until the destructor.
        CloseFile();
        return result;
    }
    // Running sums with one entry more than there are blocks, so that block i covers the range
    // from entry i up to entry i + 1. Decompressed sizes 100 and 150 give {0, 100, 250}; the last
    // entry is the stream's length. FindBlock refuses every offset until the sums match the block
    // table.
    const size_t count = m_Blocks.size();
    m_UncompressedStarts.resize_initialized(count + 1, 0);
    m_StoredStarts.resize_initialized(count + 1, 0);
    for (size_t i = 0; i < count; ++i)
    {
        m_UncompressedStarts[i + 1] = m_UncompressedStarts[i] + m_Blocks[i].uncompressedSize;
        m_StoredStarts[i + 1] = m_StoredStarts[i] + m_Blocks[i].compressedSize;
    }
    return kResultOK;
}

bool ArchiveStorageReader::OpenFile(bool reportErrors)
{
    Mutex::AutoLock lock(m_FileMutex);
    // Counted before the test, so that each call is matched by one CloseFile whether the file was
    // already open, is opened now or fails to open.
    ++m_OpenCount;
    if (m_FileOpen)
        return true;
    if (m_Accessor.Open(m_Entry, kReadPermission))
    {
        m_FileOpen = true;
        return true;
    }
    // What the failed open left is released; the count stays for the caller's CloseFile.
    m_Accessor.Close();
    if (reportErrors)
        ErrorStringMsg("Unable to open archive file: %s", m_Entry.Path());
    return false;
}

void ArchiveStorageReader::CloseFile()
{
    if (!m_CloseWhenUnused)
        return;
    // The file lock is taken before the cache lock. Code holding m_CacheMutex must therefore not
    // call ReadRaw, which takes m_FileMutex: the reversed order could deadlock with this method.
    Mutex::AutoLock lock(m_FileMutex);
    if (m_OpenCount > 0)
        --m_OpenCount;
    if (m_OpenCount != 0)
        return;
    if (m_FileOpen)
        m_Accessor.Close();
    m_FileOpen = false;
    // The last close also drops the decoded blocks. EmptyCache frees records without looking at
    // their users, so no read may still be running when the count reaches 0.
    Mutex::AutoLock cacheLock(m_CacheMutex);
    EmptyCache();
}

int ArchiveStorageReader::ReadStructure()
{
    const uint64_t fileLength = m_Accessor.GetSize();
    HeaderCursor cursor(m_Accessor, m_ArchiveStart, fileLength);
    if (!cursor.String(m_Header.signature))
        return kResultReadError;
    const uint64_t afterSignature = cursor.Position();

    int result;
    uint64_t dataEnd = fileLength;
    if (m_Header.signature == "SedgeWeb")
    {
        uint32_t version = 0;
        if (!cursor.U32(version))
            return kResultReadError;
        // The version was only peeked at to choose the layout; both readers below start by reading
        // it themselves.
        cursor.SetPosition(afterSignature);
        if (version == 6)
        {
            // Version 6 under this signature has the current layout. The stored signature is
            // changed because later steps test it: the header size, the end of the data and the
            // 8-byte skip all depend on it.
            m_Header.signature = "SedgeFS";
            result = ReadCurrentFormat(cursor);
        }
        else
        {
            result = ReadLegacyStreamed(cursor, true);
        }
    }
    else if (m_Header.signature == "SedgeFS")
        result = ReadCurrentFormat(cursor);
    else if (m_Header.signature == "SedgeRaw")
        result = ReadLegacyStreamed(cursor, false);
    else if (m_Header.signature == "SedgeArchive")
        result = ReadLegacyIndexed(cursor);
    else
        return kResultInvalid;
    if (result != kResultOK)
        return result;

    // Where the stored bytes of the blocks may lie.
    if (m_Header.signature == "SedgeFS" && (m_Header.flags & kArchiveIndexAtEnd) != 0)
        dataEnd = m_ArchiveStart + m_Header.size - m_Header.compressedIndexSize;
    if (!m_Accessor.Seek(int64_t(m_DataStart), kFileOriginBegin))
        return kResultReadError;
    if (m_Header.signature == "SedgeWeb" && !m_Blocks.empty() && m_Blocks[0].compressedSize >= 9)
    {
        // 5 property bytes, 8 bytes the reader skips, then the compressed data.
        m_WebSkip = true;
        // From here on the stored size leaves out the skipped bytes: 1000 becomes 992. ReadRaw
        // adds the 8 to file offsets past the property bytes, and CheckStructure adds them to the
        // total it compares with the file. The minimum of 9 keeps the result above zero.
        m_Blocks[0].compressedSize -= 8;
    }
    return CheckStructure(fileLength, dataEnd);
}

int ArchiveStorageReader::ReadCurrentFormat(HeaderCursor& cursor)
{
    ArchiveHeader& h = m_Header;
    if (!cursor.U32(h.formatVersion))
        return kResultReadError;
    if (h.formatVersion > 6)
        return kResultInvalid;
    if (!cursor.String(h.versionText) || !cursor.String(h.engineVersion) || !cursor.U64(h.size) ||
        !cursor.U32(h.compressedIndexSize) || !cursor.U32(h.uncompressedIndexSize) || !cursor.U32(h.flags))
        return kResultReadError;
    if (h.compressedIndexSize > h.uncompressedIndexSize)
        return kResultInvalid;

    // The 27 covers what surrounds the three texts: their NULs (3), the version (4), the archive
    // size (8) and three 32-bit fields (12). Texts of 7, 5 and 10 characters give a header of 49
    // bytes.
    const uint64_t headerSize = (h.flags & kArchiveWebSignatureHeader) != 0
        ? h.versionText.size() + h.engineVersion.size() + 36
        : h.signature.size() + h.versionText.size() + h.engineVersion.size() + 27;
    uint64_t indexPosition = m_ArchiveStart + headerSize;
    if ((h.flags & kArchiveIndexAtEnd) != 0)
    {
        if (h.size < h.compressedIndexSize)
            return kResultReadError;
        // An index at the end is located from the archive's size. With the archive at 0, a size of
        // 10000 and a stored index of 300 bytes, it starts at 9700, which is also where the block
        // data must end. The test above keeps the subtraction from wrapping.
        indexPosition = m_ArchiveStart + h.size - h.compressedIndexSize;
    }

    // The stored index, bounded by what the file holds.
    const uint32_t stored = h.compressedIndexSize;
    cursor.SetPosition(indexPosition);
    // Tested before the buffer is sized, so a damaged header cannot ask for more memory than the
    // file could fill.
    if (stored > cursor.Remaining())
        return kResultReadError;
    dynamic_array<uint8_t> storedIndex(kMemTempAlloc);
    storedIndex.resize_uninitialized(stored);
    if (stored > 0 && !cursor.Bytes(storedIndex.data(), stored))
        return kResultReadError;

    dynamic_array<uint8_t> decoded(kMemTempAlloc);
    const uint8_t* index = storedIndex.data();
    size_t indexSize = stored;
    const int32_t kind = int32_t(h.flags & kArchiveCompressionKindMask);
    if (kind != kCompressionNone)
    {
        IDecompressor* decompressor = CreateDecompressor(kind, kMemTempAlloc);
        if (decompressor == nullptr)
            return kResultInvalid;
        // The index is described as a block so that IsPlausibleBlock can judge its sizes. Together
        // with kMaxIndexSize this is settled before the output buffer is allocated.
        ArchiveBlockInfo asBlock = { h.uncompressedIndexSize, stored, uint16_t(kind) };
        size_t sourceSize = stored;
        size_t produced = h.uncompressedIndexSize;
        bool decodedOk = false;
        if (IsPlausibleBlock(asBlock) && h.uncompressedIndexSize <= kMaxIndexSize)
        {
            decoded.resize_uninitialized(h.uncompressedIndexSize);
            decodedOk = decompressor->Decompress(storedIndex.data(), sourceSize, decoded.data(), produced) &&
                produced == h.uncompressedIndexSize;
        }
        // Destroyed ahead of the early return below, so it is released whether or not decoding
        // worked.
        DestroyDecompressor(decompressor, kMemTempAlloc);
        if (!decodedOk)
            return kResultReadError;
        index = decoded.data();
        indexSize = decoded.size();
    }

    ByteCursor in(index, indexSize);
    uint32_t blockCount = 0;
    if (!in.Bytes(m_IndexHash, sizeof(m_IndexHash)) || !in.U32(blockCount) || blockCount > in.Remaining() / kBlockInfoBytes)
        return kResultReadError;
    m_Blocks.resize_uninitialized(blockCount);
    for (ArchiveBlockInfo& block : m_Blocks)
    {
        if (!in.U32(block.uncompressedSize) || !in.U32(block.compressedSize) || !in.U16(block.flags))
            return kResultReadError;
    }
    if ((h.flags & kArchiveDirectoryInIndex) != 0 && !ReadNodes(in, m_Nodes))
        return kResultReadError;
    m_DirectoryRead = true;
    // The blocks follow the header, and the index too when it lies there: a 49-byte header and a
    // 300-byte index put the data at 349, or at 49 when the index is at the end.
    m_DataStart = m_ArchiveStart + ((h.flags & kArchiveIndexAtEnd) != 0 ? headerSize : headerSize + stored);
    return kResultOK;
}

// Reads the legacy layouts that hold all data as a single streamed block, LZMA for web and
// uncompressed otherwise. The header grew with its version, so some fields are read only from
// version 2, 3 or 4 on; reading one too many would shift everything after it.
int ArchiveStorageReader::ReadLegacyStreamed(HeaderCursor& cursor, bool web)
{
    ArchiveHeader& h = m_Header;
    uint32_t ignored = 0;
    if (!cursor.U32(h.formatVersion) || !cursor.String(h.versionText) || !cursor.String(h.engineVersion))
        return kResultReadError;
    if (h.formatVersion >= 4)
        cursor.Skip(16 + 4);
    uint32_t headerSize = 0, x = 0, n = 0;
    if (!cursor.U32(ignored) || !cursor.U32(headerSize) || !cursor.U32(x) || !cursor.U32(n))
        return kResultReadError;
    if (x > n || n > cursor.Remaining() / 8)
        return kResultReadError;
    uint32_t storedSize = 0, size = 0;
    // Each pair overwrites the one before, so the last pair gives the sizes of the whole block.
    // With n = 0 both stay 0 and the block is empty.
    for (uint32_t i = 0; i < n; ++i)
    {
        if (!cursor.U32(storedSize) || !cursor.U32(size))
            return kResultReadError;
    }
    uint32_t archiveSize = 0;
    if (h.formatVersion >= 2 && !cursor.U32(archiveSize))
        return kResultReadError;
    if (h.formatVersion >= 3 && !cursor.U32(ignored))
        return kResultReadError;
    h.size = archiveSize;
    h.compressedIndexSize = h.uncompressedIndexSize = headerSize;
    h.flags = 0;

    ArchiveBlockInfo block = { size, storedSize, uint16_t(uint32_t(web ? kCompressionLzma : kCompressionNone) | uint32_t(kArchiveBlockStreamed)) };
    m_Blocks.clear();
    m_Blocks.push_back(block);
    m_DataStart = m_ArchiveStart + headerSize;
    // In the web form the directory lies inside the compressed stream. m_Nodes stays empty and
    // m_DirectoryRead false until Read passes enough decoded bytes to FeedDirectoryBytes.
    if (web)
        return kResultOK;

    // The raw form holds its directory at the start of the data: read what a
    // directory of that many nodes can take, at most.
    cursor.SetPosition(m_DataStart);
    uint32_t count = 0;
    if (!cursor.U32(count) || count > cursor.Remaining() / kMinLegacyNodeBytes)
        return kResultReadError;
    // The count was read only to size the buffer. The position goes back because
    // ParseLegacyDirectory expects to read the count itself.
    cursor.SetPosition(m_DataStart);
    // A count of 2 gives at most 4 + 2 * (4096 + 1 + 8) = 8214 bytes, or less if the file ends
    // sooner. The cast keeps the product in 64 bits.
    const uint64_t span = std::min<uint64_t>(cursor.Remaining(), 4 + uint64_t(count) * (kMaxHeaderString + 1 + 8));
    dynamic_array<uint8_t> directory(kMemTempAlloc);
    directory.resize_uninitialized(size_t(span));
    if (!cursor.Bytes(directory.data(), size_t(span)) || !ParseLegacyDirectory(directory.data(), directory.size()))
        return kResultReadError;
    m_DirectoryRead = true;
    return kResultOK;
}

// Follows two offsets to its tables: inner, counted from the archive's start, leads to the real
// header, and directoryOffset, counted from that header, leads to the data offset, the nodes and
// the block tables.
int ArchiveStorageReader::ReadLegacyIndexed(HeaderCursor& cursor)
{
    ArchiveHeader& h = m_Header;
    uint64_t inner = 0;
    if (!cursor.U64(inner))
        return kResultReadError;
    cursor.SetPosition(m_ArchiveStart + inner);
    if (!cursor.U32(h.formatVersion))
        return kResultReadError;
    if (h.formatVersion != 5)
        return kResultInvalid;
    uint8_t skipped[16];
    uint32_t ignored = 0, directoryOffset = 0;
    if (!cursor.String(h.versionText) || !cursor.String(h.engineVersion) || !cursor.Bytes(skipped, sizeof(skipped)) ||
        !cursor.U32(ignored) || !cursor.U32(ignored) || !cursor.U32(directoryOffset))
        return kResultReadError;

    cursor.SetPosition(m_ArchiveStart + inner + directoryOffset);
    uint32_t dataOffset = 0;
    if (!cursor.U32(dataOffset))
        return kResultReadError;
    // The tables, read whole and parsed with bounds.
    const uint64_t available = cursor.Remaining();
    dynamic_array<uint8_t> tables(kMemTempAlloc);
    tables.resize_uninitialized(size_t(available));
    if (available > 0 && !cursor.Bytes(tables.data(), size_t(available)))
        return kResultReadError;
    ByteCursor in(tables.data(), tables.size());
    if (!ReadNodes(in, m_Nodes))
        return kResultReadError;
    uint32_t blockCount = 0;
    if (!in.U32(blockCount))
        return kResultReadError;
    m_Blocks.clear();
    if (blockCount > 0)
    {
        // B + 1 uncompressed offsets, then B + 1 entries {stored offset, kind,
        // streamed}; block i's flags come from the entry that starts it.
        const size_t entries = size_t(blockCount) + 1;
        // Every entry takes 8 bytes in the first table and 16 in the second, so 24 are needed for
        // each. The extra entry closes the last block.
        if (entries > in.Remaining() / (8 + 16))
            return kResultReadError;
        dynamic_array<uint64_t> offsets(kMemTempAlloc);
        dynamic_array<uint64_t> storedOffsets(kMemTempAlloc);
        dynamic_array<uint16_t> flags(kMemTempAlloc);
        offsets.resize_uninitialized(entries);
        storedOffsets.resize_uninitialized(entries);
        flags.resize_uninitialized(entries);
        for (uint64_t& offset : offsets)
        {
            if (!in.U64(offset))
                return kResultReadError;
        }
        for (size_t i = 0; i < entries; ++i)
        {
            uint32_t kind = 0, streamed = 0;
            if (!in.U64(storedOffsets[i]) || !in.U32(kind) || !in.U32(streamed))
                return kResultReadError;
            // The lowest bit of the streamed value moves to bit 6, so 1 becomes 64, beside the
            // masked compression kind. This gives the same single flag word that the current
            // format stores.
            flags[i] = uint16_t((kind & kArchiveBlockCompressionMask) | ((streamed & 1) << 6));
        }
        m_Blocks.resize_uninitialized(blockCount);
        // Sizes are differences of neighbouring offsets: {0, 100, 250} and stored {0, 60, 140}
        // give blocks of 100 bytes from 60 and 150 from 80. Falling offsets would wrap, and a gap
        // above 32 bits would be cut by the casts, so both are refused first.
        for (size_t i = 0; i < blockCount; ++i)
        {
            if (offsets[i + 1] < offsets[i] || storedOffsets[i + 1] < storedOffsets[i] ||
                offsets[i + 1] - offsets[i] > 0xffffffffu || storedOffsets[i + 1] - storedOffsets[i] > 0xffffffffu)
                return kResultInvalid;
            m_Blocks[i].uncompressedSize = uint32_t(offsets[i + 1] - offsets[i]);
            m_Blocks[i].compressedSize = uint32_t(storedOffsets[i + 1] - storedOffsets[i]);
            m_Blocks[i].flags = flags[i];
        }
    }
    h.compressedIndexSize = h.uncompressedIndexSize = dataOffset;
    h.flags = kArchiveDirectoryInIndex;
    m_DataStart = m_ArchiveStart + dataOffset;
    m_DirectoryRead = true;
    return kResultOK;
}

// Checks that block sizes, file length and node ranges agree before anything relies on them: later
// reads size buffers from the block table without testing it again. A refusal fills
// m_StructureError only where there are numbers worth reporting.
int ArchiveStorageReader::CheckStructure(uint64_t fileLength, uint64_t dataEnd)
{
    if (dataEnd > fileLength)
        dataEnd = fileLength;
    uint64_t stored = m_WebSkip ? 8 : 0;
    uint64_t length = 0;
    for (size_t i = 0; i < m_Blocks.size(); ++i)
    {
        const ArchiveBlockInfo& block = m_Blocks[i];
        // A compressed block decoded whole is held whole: no writer makes one this long.
        if (block.Kind() != kCompressionNone && !block.IsStreamed() && block.uncompressedSize > kMaxWholeBlockSize)
        {
            m_StructureError = FormatText("block %u claims %u bytes, more than a block holds (%u)", unsigned(i),
                unsigned(block.uncompressedSize), unsigned(kMaxWholeBlockSize));
            return kResultInvalid;
        }
        if (!IsPlausibleBlock(block))
            return kResultInvalid;
        stored += block.compressedSize;
        length += block.uncompressedSize;
    }
    // m_DataStart is compared first so that the subtraction cannot wrap when the header puts the
    // data beyond its end.
    if (m_DataStart > dataEnd || stored > dataEnd - m_DataStart)
        return kResultInvalid;
    uint64_t nodesEnd = 0;
    for (const ArchiveNode& node : m_Nodes)
    {
        // Written as a subtraction because offset + size could overflow. In a stream of 1000
        // bytes, a node at 900 with 200 bytes fails, since only 100 are left.
        if (node.offset > length || node.size > length - node.offset)
            return kResultInvalid;
        nodesEnd = std::max(nodesEnd, node.offset + node.size);
    }
    // The data stream holds the nodes' bytes: past their end it may run on by
    // less than a block, not by what a damaged size claims.
    if (m_DirectoryRead && length > nodesEnd + kMaxWholeBlockSize)
    {
        m_StructureError = FormatText("its blocks hold %llu bytes, the files in it %llu",
            (unsigned long long)length, (unsigned long long)nodesEnd);
        return kResultInvalid;
    }
    return kResultOK;
}

// Parses a count followed by records of path, offset and size. It may be given a directory that is
// still incomplete and then returns false without touching m_Nodes, which FeedDirectoryBytes
// relies on to try again with more bytes.
bool ArchiveStorageReader::ParseLegacyDirectory(const uint8_t* bytes, size_t size)
{
    ByteCursor in(bytes, size);
    uint32_t count = 0;
    if (!in.U32(count) || count > in.Remaining() / kMinLegacyNodeBytes)
        return false;
    dynamic_array<ArchiveNode> nodes(m_Label);
    nodes.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        ArchiveNode& node = nodes.emplace_back();
        uint32_t offset = 0, nodeSize = 0;
        // The NUL is required here: a path cut off by the end of the bytes must count as
        // incomplete, not as a shorter path.
        if (!in.String(node.path, true) || !in.U32(offset) || !in.U32(nodeSize))
            return false;
        node.offset = offset;
        node.size = nodeSize;
        const core::string extension = GetPathExtension(node.path.c_str());
        // This layout stores no flags, so they come from the name: level0 and a.assets get
        // kArchiveNodeSerializedFile, a.png gets 0.
        node.flags = extension.empty() || extension == "assets" || extension == "sharedAssets" ? uint32_t(kArchiveNodeSerializedFile) : 0u;
    }
    m_Nodes = std::move(nodes);
    return true;
}

// Tries to find the directory of a web archive in the bytes that Read has just decoded. If the
// first read from offset 0 already holds all of it, nothing is copied; otherwise the bytes gather
// in m_DirectoryAccumulator and are parsed again from the start after each addition.
void ArchiveStorageReader::FeedDirectoryBytes(uint64_t offset, const void* bytes, uint64_t count)
{
    if (offset == 0 && m_DirectoryAccumulator == nullptr &&
        ParseLegacyDirectory(static_cast<const uint8_t*>(bytes), size_t(count)))
    {
        m_DirectoryRead = true;
        return;
    }
    if (m_DirectoryAccumulator == nullptr)
        m_DirectoryAccumulator = SEDGE_NEW(MemoryFile, m_Label)(m_Label, nullptr, kReadWritePermission);
    MemoryFileData* data = m_DirectoryAccumulator->GetData();
    // A read that starts within the gathered bytes adds nothing, so repeating the same read leaves
    // the accumulator unchanged.
    if (offset < data->Size())
        return;
    uint64_t written = 0;
    m_DirectoryAccumulator->WriteAt(offset, count, bytes, written);
    const uint8_t* all = nullptr;
    // The parse runs while the data is locked because it works directly on the locked bytes. It
    // copies what it needs into nodes of its own, so the accumulator can go once it succeeds.
    data->LockData(all);
    const bool parsed = all != nullptr && ParseLegacyDirectory(all, size_t(data->Size()));
    data->UnlockData(all);
    if (parsed)
    {
        m_DirectoryRead = true;
        SEDGE_DELETE(m_DirectoryAccumulator, m_Label);
    }
}

// ---------------------------------------------------------------------------
// Reading

bool ArchiveStorageReader::FindBlock(uint64_t offset, size_t& block) const
{
    if (m_Blocks.empty() || m_UncompressedStarts.size() != m_Blocks.size() + 1)
        return false;
    const uint64_t* begin = m_UncompressedStarts.begin();
    const uint64_t* end = m_UncompressedStarts.end();
    // The first start above the offset belongs to the following block, so the one before it is the
    // answer. With starts {0, 100, 250}, offset 100 finds 250 and gives block 1, and offset 250
    // finds nothing and fails. Empty blocks are never chosen, since the next start equals theirs.
    const uint64_t* above = std::upper_bound(begin, end, offset);
    if (above == begin || above == end)
        return false;
    block = size_t(above - begin) - 1;
    return true;
}

bool ArchiveStorageReader::Read(uint64_t offset, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    bytesRead = 0;
    // Nothing to read succeeds anywhere in the stream, its end included (an
    // empty file stored last starts there).
    if (size == 0)
        return offset <= GetStreamLength();
    size_t block = 0;
    if (!FindBlock(offset, block))
        return false;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t position = offset;
    uint64_t remaining = size;
    uint64_t total = 0;
    while (remaining > 0)
    {
        const uint64_t blockStart = m_UncompressedStarts[block];
        const uint64_t blockSize = m_Blocks[block].uncompressedSize;
        // An empty block holds no bytes to deliver; stepping over it keeps the loop from taking a
        // step of zero.
        if (blockSize == 0)
        {
            if (block + 1 == m_Blocks.size())
                break;
            ++block;
            continue;
        }
        const uint64_t inBlock = position - blockStart;
        // Only a read standing at a block's start can batch. A run of one gains nothing and goes
        // on below, where a single whole block is also decoded straight into the buffer.
        const size_t batch = inBlock == 0 ? CountBatchableBlocks(block, remaining) : 0;
        if (batch > 1)
        {
            if (!ReadWholeBlocks(block, batch, out))
                return false;
            const uint64_t step = m_UncompressedStarts[block + batch] - blockStart;
            total += step;
            out += step;
            position += step;
            remaining -= step;
            block += batch;
            if (block == m_Blocks.size())
                break;
            continue;
        }
        // Takes what the read still needs or what the block has left, whichever is less. In a
        // block of 131072 bytes, a read of 50000 at 100000 takes 31072 here and 18928 from the
        // next block.
        const uint64_t step = remaining < blockSize - inBlock ? remaining : blockSize - inBlock;
        const bool ok = inBlock == 0 && step == blockSize
            ? ReadWholeBlock(block, out)
            : ReadFromBlock(block, inBlock, step, out);
        // A step that cannot deliver all its bytes fails the read: a short block is not data.
        if (!ok)
            return false;
        total += step;
        out += step;
        position += step;
        remaining -= step;
        if (block + 1 == m_Blocks.size())
            break;
        ++block;
    }
    if (total > 0 && !m_DirectoryRead)
        FeedDirectoryBytes(offset, buffer, total);
    // This may be less than size when the stream ends first: in a stream of 1000 bytes, a read of
    // 200 at 900 succeeds with 100. After a failure it stays 0, although part of the buffer may
    // have been written.
    bytesRead = total;
    return true;
}

// Reads exactly size bytes of the stored data or fails. storedOffset counts from m_DataStart. The
// lock is held for the whole loop, so CloseFile cannot close the file between two pieces.
bool ArchiveStorageReader::ReadRaw(uint64_t storedOffset, uint64_t size, void* buffer)
{
    Mutex::AutoLock lock(m_FileMutex);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < size)
    {
        // Past the 5 LZMA property bytes of a legacy web stream lie 8 bytes to skip.
        const uint64_t at = storedOffset + done;
        uint64_t piece = size - done;
        uint64_t fileOffset = m_DataStart + at;
        // The skipped bytes split the stored data in two. Reading 10 bytes from offset 0 takes 0
        // to 4 at m_DataStart, then 5 to 9 at m_DataStart + 13; the first piece is cut at 5 so
        // that it never runs into the gap.
        if (m_WebSkip)
        {
            if (at < 5)
                piece = std::min<uint64_t>(piece, 5 - at);
            else
                fileOffset += 8;
        }
        uint64_t got = 0;
        if (!m_FileOpen || !m_Accessor.ReadAt(fileOffset, piece, out + done, got) || got == 0)
            return false;
        done += got;
    }
    return true;
}

bool ArchiveStorageReader::ReadWholeBlock(size_t block, uint8_t* buffer)
{
    const ArchiveBlockInfo& info = m_Blocks[block];
    if (info.Kind() == kCompressionNone)
        return ReadRaw(m_StoredStarts[block], info.uncompressedSize, buffer);
    // Decoded straight into the caller's buffer, without the cache.
    CachedBlock record(m_Label);
    record.data.assign_external(buffer, buffer + info.uncompressedSize);
    {
        Mutex::AutoLock lock(m_CacheMutex);
        ResetCachedBlock(record, uint32_t(block));
        TakeScratch(record.input);
    }
    // For a streamed block the window is as long as the block, so one chunk produces all of it.
    const int result = info.IsStreamed() ? DecodeNextChunk(record, info.uncompressedSize) : DecodeWholeBlock(record);
    const bool complete = result == 0 && record.data.size() == info.uncompressedSize;
    {
        Mutex::AutoLock lock(m_CacheMutex);
        // Resetting to ~0u destroys any stream state. The record lives on the stack and is never
        // in m_Cache, so FreeCachedBlock will not do it.
        ResetCachedBlock(record, ~0u);
        GiveScratch(record.input);
    }
    return complete;
}

namespace
{
// Stored bytes read at once for consecutive blocks: the syscalls and locks of
// one read per block dominate once blocks decode fast.
const uint64_t kBatchStoredLimit = 4u << 20;
}

// Counts how many blocks from first on can be read with one ReadRaw and decoded one after another
// into size bytes. With 300000 bytes wanted and blocks of 131072 it returns 2, because a third
// would pass the buffer's end; Read fetches the other 37856 from the cache path.
size_t ArchiveStorageReader::CountBatchableBlocks(size_t first, uint64_t size) const
{
    size_t count = 0;
    uint64_t stored = 0;
    uint64_t decoded = 0;
    for (size_t b = first; b < m_Blocks.size(); ++b)
    {
        const ArchiveBlockInfo& info = m_Blocks[b];
        // Equal sizes mean the block is stored as it is even though its kind names a compression.
        // ReadWholeBlocks hands every block to the decompressor, so such a block must end the run.
        // Stored ranges must also touch, since they are read as one piece.
        if (info.Kind() == kCompressionNone || info.IsStreamed() || info.compressedSize == info.uncompressedSize ||
            info.uncompressedSize == 0 || decoded + info.uncompressedSize > size ||
            stored + info.compressedSize > kBatchStoredLimit || m_StoredStarts[b] != m_StoredStarts[first] + stored)
            break;
        stored += info.compressedSize;
        decoded += info.uncompressedSize;
        ++count;
    }
    return count;
}

bool ArchiveStorageReader::ReadWholeBlocks(size_t first, size_t count, uint8_t* buffer)
{
    const uint64_t stored = m_StoredStarts[first + count - 1] + m_Blocks[first + count - 1].compressedSize - m_StoredStarts[first];
    dynamic_array<uint8_t> input(m_Label);
    {
        Mutex::AutoLock lock(m_CacheMutex);
        TakeScratch(input);
    }
    input.resize_uninitialized(size_t(stored));
    bool ok = ReadRaw(m_StoredStarts[first], stored, input.data());
    const uint8_t* source = input.data();
    for (size_t b = first; ok && b < first + count; ++b)
    {
        const ArchiveBlockInfo& info = m_Blocks[b];
        IDecompressor* decompressor = GetDecompressor(info.Kind());
        size_t sourceSize = info.compressedSize;
        size_t produced = info.uncompressedSize;
        ok = decompressor != nullptr && decompressor->Decompress(source, sourceSize, buffer, produced) &&
            produced == info.uncompressedSize;
        source += info.compressedSize;
        buffer += info.uncompressedSize;
    }
    {
        Mutex::AutoLock lock(m_CacheMutex);
        GiveScratch(input);
    }
    return ok;
}

// Copies part of a block out of a cached record, decoding further windows as needed. A record for
// a whole block covers the request at once; a streamed one holds a single window, which may have
// to move forward several times.
bool ArchiveStorageReader::ReadFromBlock(size_t block, uint64_t offsetInBlock, uint64_t length, uint8_t* buffer)
{
    const ArchiveBlockInfo& info = m_Blocks[block];
    if (info.Kind() == kCompressionNone)
        return ReadRaw(m_StoredStarts[block] + offsetInBlock, length, buffer);

    CachedBlock* record = FindCachedBlock(block, offsetInBlock);
    if (record == nullptr)
    {
        int result = 0;
        record = AcquireCachedBlock(block, result);
        if (record == nullptr)
            return false;
    }
    uint64_t copied = 0;
    while (copied < length)
    {
        const uint64_t at = offsetInBlock + copied;
        const uint64_t windowEnd = uint64_t(record->windowStart) + record->data.size();
        if (at >= record->windowStart && at < windowEnd)
        {
            const uint64_t n = std::min<uint64_t>(length - copied, windowEnd - at);
            memcpy(buffer + copied, record->data.data() + (at - record->windowStart), size_t(n));
            copied += n;
        }
        else if (!info.IsStreamed() || at < record->windowStart || DecodeNextChunk(*record, kStreamWindowSize) != 0)
        {
            break;
        }
    }
    // Needed on the failing path too: a record whose users stay above 0 could never be recycled,
    // and a streamed one would remain busy.
    ReleaseCachedBlock(*record);
    return copied == length;
}

// ---------------------------------------------------------------------------
// The block cache

ArchiveStorageReader::CachedBlock* ArchiveStorageReader::FindCachedBlock(size_t block, uint64_t offsetInBlock)
{
    // Returns a record already holding the wanted bytes, with its use counted, or null to make the
    // caller decode one. Whole blocks are shared between threads, whereas a streamed record is
    // taken exclusively through busy, because reading on changes its window.
    const bool streamed = m_Blocks[block].IsStreamed();
    Mutex::AutoLock lock(m_CacheMutex);
    for (CachedBlock* record : m_Cache)
    {
        if (record->block != block)
            continue;
        if (!streamed)
        {
            // Shared read-only once decoded; wait while another thread decodes it.
            record->users.fetch_add(1, std::memory_order_acq_rel);
            // The use is counted before the lock is let go, so AcquireCachedBlock cannot recycle
            // the record meanwhile. The lock must go because the decoding thread takes it as well,
            // in GetDecompressor and after a failure; waiting with it held would deadlock.
            m_CacheMutex.Unlock();
            while (record->busy.load(std::memory_order_acquire) != 0)
                ThreadSleep(0.01);
            m_CacheMutex.Lock();
            // The other thread's decode failed and emptied the record. The use is given back, and
            // null makes the caller try a decode of its own.
            if (record->block == ~0u)
            {
                record->users.fetch_sub(1, std::memory_order_acq_rel);
                return nullptr;
            }
            record->stamp = m_UseCounter++;
            return record;
        }
        int32_t expected = 0;
        // A busy window is in use by another thread. The search goes on, as several records may
        // hold the same streamed block at different positions.
        if (!record->busy.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
            continue;
        // The end is included because the next chunk starts there. A window over bytes 65536 to
        // 131071 serves offset 131072 by decoding on, but not 60000, which needs a record that
        // starts from the beginning.
        if (record->windowStart <= offsetInBlock && offsetInBlock <= uint64_t(record->windowStart) + record->data.size())
        {
            record->users.fetch_add(1, std::memory_order_acq_rel);
            record->stamp = m_UseCounter++;
            return record;
        }
        record->busy.store(0, std::memory_order_release);
    }
    return nullptr;
}

// Decodes the block into a recycled or new record and returns it with one use counted; null means
// the decode failed. Decoding runs outside the lock, with busy keeping other threads off the
// record. Two threads that miss at the same moment each decode a copy of their own.
ArchiveStorageReader::CachedBlock* ArchiveStorageReader::AcquireCachedBlock(size_t block, int& result)
{
    const bool streamed = m_Blocks[block].IsStreamed();
    CachedBlock* chosen = nullptr;
    {
        Mutex::AutoLock lock(m_CacheMutex);
        // The idle record used longest ago is recycled.
        for (CachedBlock* record : m_Cache)
        {
            int32_t expected = 0;
            if (!record->busy.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
                continue;
            if (record->users.load(std::memory_order_acquire) != 0)
            {
                record->busy.store(0, std::memory_order_release);
                continue;
            }
            // The best candidate so far is kept busy during the scan, and is let go only when an
            // older one replaces it.
            if (chosen == nullptr || record->stamp < chosen->stamp)
            {
                if (chosen != nullptr)
                    chosen->busy.store(0, std::memory_order_release);
                chosen = record;
            }
            else
            {
                record->busy.store(0, std::memory_order_release);
            }
        }
        // Every record is in use, so the cache grows by one. It shrinks only in EmptyCache; its
        // size therefore follows the highest number of records needed at once.
        if (chosen == nullptr)
        {
            chosen = SEDGE_NEW(CachedBlock, m_Label)(m_Label);
            chosen->stamp = m_UseCounter;
            chosen->busy.store(1, std::memory_order_release);
            m_Cache.push_back(chosen);
        }
        ResetCachedBlock(*chosen, uint32_t(block));
        chosen->users.store(1, std::memory_order_release);
    }
    result = streamed ? DecodeNextChunk(*chosen, kStreamWindowSize) : DecodeWholeBlock(*chosen);
    // For a streamed block, result 1 means that input or output ran out, and the record is still
    // handed over with what it produced. Negative results are failures for both sorts.
    if (result < 0 || (result == 1 && !streamed))
    {
        {
            Mutex::AutoLock lock(m_CacheMutex);
            ResetCachedBlock(*chosen, ~0u);
        }
        // Threads waiting on the record see it empty and drop their own use.
        chosen->users.fetch_sub(1, std::memory_order_acq_rel);
        // Cleared last: waiting threads look at block only once busy is 0, and must then find ~0u
        // there.
        chosen->busy.store(0, std::memory_order_release);
        return nullptr;
    }
    // A whole block is shared read-only from now on; a window belongs to its one user.
    if (!streamed)
        chosen->busy.store(0, std::memory_order_release);
    return chosen;
}

void ArchiveStorageReader::ReleaseCachedBlock(CachedBlock& record)
{
    // Read before the use is given up. After that another thread may recycle the record and give
    // it a different block.
    const bool streamed = record.block != ~0u && m_Blocks[record.block].IsStreamed();
    record.users.fetch_sub(1, std::memory_order_acq_rel);
    if (streamed)
        record.busy.store(0, std::memory_order_release);
}

// Prepares a record for a block, or empties it when block is ~0u. Callers hold m_CacheMutex, and
// GetDecompressor locks it again, so the mutex has to allow the same thread to lock it twice.
void ArchiveStorageReader::ResetCachedBlock(CachedBlock& record, uint32_t block)
{
    const bool hadStream = record.block != ~0u && record.streamState != nullptr;
    const bool wantsStream = block != ~0u && m_Blocks[block].IsStreamed() && m_Blocks[block].Kind() != kCompressionNone;
    // A state for the same kind is kept and handed to CreateStreamState again below. Otherwise it
    // is destroyed by the decompressor of the old block's kind, which must happen before
    // record.block is overwritten.
    if (hadStream && (!wantsStream || m_Blocks[block].Kind() != m_Blocks[record.block].Kind()))
    {
        if (IDecompressor* decompressor = GetDecompressor(m_Blocks[record.block].Kind()))
            decompressor->DestroyStreamState(record.streamState);
        record.streamState = nullptr;
    }
    record.block = block;
    record.windowStart = 0;
    record.data.clear();
    if (wantsStream)
    {
        if (IDecompressor* decompressor = GetDecompressor(m_Blocks[block].Kind()))
        {
            // A null state marks the failure; DecodeNextChunk then returns -1 for this record.
            if (!decompressor->CreateStreamState(record.streamState, m_Blocks[block].uncompressedSize))
                record.streamState = nullptr;
        }
    }
    record.input.clear();
    record.inputConsumed = 0;
    record.storedRead = 0;
    record.stamp = m_UseCounter++;
}

// Fills the record with the complete block. Returns 0 on success, -1 when the block cannot be
// decoded and -2 when its stored bytes cannot be read.
int ArchiveStorageReader::DecodeWholeBlock(CachedBlock& record)
{
    const ArchiveBlockInfo& info = m_Blocks[record.block];
    IDecompressor* decompressor = GetDecompressor(info.Kind());
    if (decompressor == nullptr)
        return -1;
    const uint64_t storedStart = m_StoredStarts[record.block];
    record.windowStart = 0;
    record.data.resize_uninitialized(info.uncompressedSize);
    // Equal sizes mean the bytes were stored without compression, so decompressing them would
    // fail; they are read straight into place.
    if (info.compressedSize == info.uncompressedSize)
        return ReadRaw(storedStart, info.uncompressedSize, record.data.data()) ? 0 : -2;
    record.input.resize_uninitialized(info.compressedSize);
    if (!ReadRaw(storedStart, info.compressedSize, record.input.data()))
        return -2;
    size_t sourceSize = info.compressedSize;
    size_t produced = info.uncompressedSize;
    if (!decompressor->Decompress(record.input.data(), sourceSize, record.data.data(), produced) || produced != info.uncompressedSize)
        return -1;
    return 0;
}

// Replaces the record's window with the next one. Returns 0 for a full window, 1 when nothing more
// can be produced, -1 for a decoding failure and -2 for a read failure. A block of 150000 bytes
// with a window of 65536 gives 65536, 65536 and 18928, and then 1.
int ArchiveStorageReader::DecodeNextChunk(CachedBlock& record, uint32_t windowSize)
{
    const ArchiveBlockInfo& info = m_Blocks[record.block];
    const bool raw = info.Kind() == kCompressionNone;
    IDecompressor* decompressor = raw ? nullptr : GetDecompressor(info.Kind());
    if (!raw && (decompressor == nullptr || record.streamState == nullptr))
        return -1;
    const uint64_t storedStart = m_StoredStarts[record.block];
    // Moves past the window that was held until now. A freshly reset record has no data, so its
    // first window starts at 0.
    record.windowStart += uint32_t(record.data.size());
    const uint32_t want = std::min<uint32_t>(windowSize, info.uncompressedSize - record.windowStart);
    record.data.resize_uninitialized(want);
    if (want == 0)
        return 1;
    uint32_t produced = 0;
    int result = 0;
    while (produced < want)
    {
        // New input is read only when the last piece is used up, since it overwrites the buffer.
        // Once all stored bytes have been read, the buffer stays as it is and left becomes 0.
        if (record.inputConsumed == record.input.size())
        {
            const uint32_t toRead = std::min<uint32_t>(windowSize, info.compressedSize - record.storedRead);
            if (toRead > 0)
            {
                record.input.resize_uninitialized(toRead);
                if (!ReadRaw(storedStart + record.storedRead, toRead, record.input.data()))
                {
                    result = -2;
                    break;
                }
                record.storedRead += toRead;
                record.inputConsumed = 0;
            }
        }
        const uint32_t left = uint32_t(record.input.size()) - record.inputConsumed;
        // True only when no stored bytes remain to be read and this window reaches the block's
        // end. The decoder may then still hold output, so it is called even with no input left; in
        // all other cases missing input ends the chunk.
        const bool isLast = record.storedRead == info.compressedSize && record.windowStart + want == info.uncompressedSize;
        if (left == 0 && (raw || !isLast))
        {
            result = 1;
            break;
        }
        if (raw)
        {
            const uint32_t n = std::min(left, want - produced);
            memcpy(record.data.data() + produced, record.input.data() + record.inputConsumed, n);
            record.inputConsumed += n;
            produced += n;
            continue;
        }
        // Both values work in two directions: they go in as the room available and come back as
        // the bytes consumed and produced.
        size_t in = left;
        size_t out = want - produced;
        if (!decompressor->DecompressStream(record.streamState, record.input.data() + record.inputConsumed, in,
                record.data.data() + produced, out, isLast))
        {
            result = -1;
            break;
        }
        // A call that neither consumes nor produces would repeat forever, so it ends the chunk.
        if (in == 0 && out == 0)
        {
            result = 1;
            break;
        }
        record.inputConsumed += uint32_t(in);
        produced += uint32_t(out);
    }
    // Cut to what was really produced, because the next call advances windowStart by this size and
    // readers take it as the window's end.
    record.data.resize_uninitialized(produced);
    return result;
}

// The stream state belongs to its decompressor and must be returned to it first. The kind comes
// from m_Blocks, so the block table has to exist until the cache is empty.
void ArchiveStorageReader::FreeCachedBlock(CachedBlock* record)
{
    if (record->streamState != nullptr && record->block != ~0u)
    {
        if (IDecompressor* decompressor = GetDecompressor(m_Blocks[record->block].Kind()))
            decompressor->DestroyStreamState(record->streamState);
    }
    SEDGE_DELETE(record, m_Label);
}

// Hands over a kept buffer so that its allocation is used again. The caller must hold
// m_CacheMutex. With nothing kept, input stays as it is and allocates when it is resized.
void ArchiveStorageReader::TakeScratch(dynamic_array<uint8_t>& input)
{
    if (m_Scratch.empty())
        return;
    input.swap(*m_Scratch.back());
    SEDGE_DELETE(m_Scratch.back(), m_Label);
    m_Scratch.pop_back();
}

// Takes the buffer over for a later reader, again with m_CacheMutex held. Readers return one even
// if they took none, so the number kept follows how many read whole blocks at the same time.
void ArchiveStorageReader::GiveScratch(dynamic_array<uint8_t>& input)
{
    dynamic_array<uint8_t>* kept = SEDGE_NEW(dynamic_array<uint8_t>, m_Label)(m_Label);
    kept->swap(input);
    m_Scratch.push_back(kept);
}

void ArchiveStorageReader::EmptyCache()
{
    for (CachedBlock* record : m_Cache)
        FreeCachedBlock(record);
    m_Cache.clear();
}

// Creates the decompressor of a kind on first use and keeps it until the destructor. All threads
// share that one object and decode with it outside the lock, so whatever belongs to a single
// stream has to live in the stream state.
IDecompressor* ArchiveStorageReader::GetDecompressor(int32_t kind)
{
    if (kind == kCompressionNone)
        return nullptr;
    if (kind < 0 || kind >= kCompressionKindCount)
        return CreateDecompressor(kind, m_Label); // logs that the kind has no decoder
    Mutex::AutoLock lock(m_CacheMutex);
    if (m_Decompressors[kind] == nullptr)
        m_Decompressors[kind] = CreateDecompressor(kind, m_Label);
    return m_Decompressors[kind];
}

size_t ArchiveStorageReader::GetCachedBlockCount()
{
    Mutex::AutoLock lock(m_CacheMutex);
    return m_Cache.size();
}

// Finds where a node's bytes lie in the file that holds the archive, so they can be read without
// this class. That works only if every block the node touches is uncompressed; otherwise it
// returns false with offset and size 0.
bool ArchiveStorageReader::GetNodeFileLocation(const ArchiveNode& node, char* outPath, size_t outPathSize, uint64_t& offset, uint64_t& size)
{
    offset = 0;
    size = 0;
    uint64_t ownOffset = 0;
    uint64_t ownSize = 0;
    if (m_Entry.pathHandler == nullptr ||
        !m_Entry.pathHandler->GetFileLocation(const_cast<FileSystemEntry&>(m_Entry), outPath, outPathSize, ownOffset, ownSize))
        return false;
    size_t first = 0, last = 0;
    // The last byte decides the last block: a node at 100 with 150 bytes ends at 249, which is
    // still inside a block covering 100 to 249. An empty node has no last byte and uses its
    // offset.
    if (!FindBlock(node.offset, first) || !FindBlock(node.size > 0 ? node.offset + node.size - 1 : node.offset, last))
        return false;
    for (size_t block = first; block <= last; ++block)
    {
        if (m_Blocks[block].Kind() != kCompressionNone || m_WebSkip)
            return false;
    }
    // Uncompressed blocks lie back to back, so one offset describes the whole node. With the data
    // at 4096, the first block stored at 1000 and starting at 1050 in the stream, a node at 1100
    // lies at 4096 + 1000 + 50 = 5146, plus the archive's own offset in its file.
    offset = ownOffset + m_DataStart + m_StoredStarts[first] + (node.offset - m_UncompressedStarts[first]);
    size = node.size;
    return true;
}
