/*
 * Packs a folder tree, or a list of in-memory entries, into a single archive file. PackFolder
 * drives the whole run: CollectFolder reads the tree into sorted entries, WriteArchive turns them
 * into bytes in memory, and WriteBytesToFile puts those on disk, so a failure in the first two
 * steps leaves an existing archive as it was. WriteArchive joins the entries into one stream, cuts
 * and compresses it, and only then builds the index and header, because these record the sizes
 * that compression produced. Errors travel back as false plus an optional message.
 */
#include "Tools/ArchiveWriter/ArchiveWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Tools/ArchiveWriter/BigEndian.h"
#include "Tools/ArchiveWriter/BlockCompressor.h"

namespace archive_writer
{
namespace
{
// These bits share the header's flags word with the index compression kind, which takes the values
// 0 to 3 and so never overlaps them. An LZ4 index stored at the end gives 0x2 | 0x40 | 0x80 =
// 0xc2.
const uint32_t kDirectoryInIndex = 0x40;
const uint32_t kIndexAtEnd = 0x80;
const uint32_t kWebSignatureHeader = 0x100;
// Belongs to the 16-bit flags of a block record, not to the header flags, so having the same value
// as kDirectoryInIndex causes no clash.
const uint16_t kBlockStreamed = 0x40;

bool Fail(std::string* error, const std::string& message)
{
    if (error != nullptr)
        *error = message;
    return false;
}

// A 128-bit FNV-style digest of the index; the reader keeps it but never checks it.
void IndexHash(const std::vector<uint8_t>& body, uint8_t out[16])
{
    // Two 64-bit lanes run over the same bytes from different seeds; the constant added to b on
    // each step makes its recurrence differ from a's as well. Both lanes are written high byte
    // first, a into out[0..7] and b into out[8..15].
    uint64_t a = 0xcbf29ce484222325ull;
    uint64_t b = 0x84222325cbf29ce4ull;
    for (uint8_t byte : body)
    {
        a = (a ^ byte) * 0x100000001b3ull;
        b = (b ^ byte) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
    }
    for (int i = 0; i < 8; ++i)
    {
        out[i] = uint8_t(a >> (56 - 8 * i));
        out[8 + i] = uint8_t(b >> (56 - 8 * i));
    }
}

// Stores the bytes compressed when that is smaller, raw otherwise; answers the kind used.
int StoreBlock(BlockCompressor& compressor, int kind, const uint8_t* data, size_t size, int level,
    std::vector<uint8_t>& out, bool& failed)
{
    // On failure nothing is appended to out and the returned kind means nothing, so callers must
    // test failed before using either.
    failed = false;
    if (kind == kBlockRaw || size == 0)
    {
        out.insert(out.end(), data, data + size);
        return kBlockRaw;
    }
    std::vector<uint8_t> encoded;
    if (!compressor.Compress(kind, data, size, encoded, level))
    {
        failed = true;
        return kBlockRaw;
    }
    // A tie also goes to raw. The stored size therefore never exceeds the input size, and the
    // returned kind, not the requested one, is what must be recorded for the reader.
    if (encoded.size() >= size)
    {
        out.insert(out.end(), data, data + size);
        return kBlockRaw;
    }
    out.insert(out.end(), encoded.begin(), encoded.end());
    return kind;
}

bool IsValidNodePath(const std::string& path)
{
    return !path.empty() && path.find('\0') == std::string::npos && path[0] != '/';
}
}

uint32_t DefaultFileFlags(const std::string& path)
{
    // The extension is looked for only in the last path component, so a dot in a folder name
    // doesn't count: "a.b/level0" has no extension and is serialized. The comparison is
    // case-sensitive, and "x.assets.bak" gets 0 because only the text after the last dot matters.
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return kNodeSerializedFile;
    const std::string extension = name.substr(dot + 1);
    return extension == "assets" || extension == "sharedAssets" ? uint32_t(kNodeSerializedFile) : 0u;
}

// Every check that can fail comes before out is cleared, so on false both out and layout still
// hold what the caller passed in.
bool WriteArchive(const std::vector<ArchiveEntry>& entries, const ArchiveWriteOptions& options,
    std::vector<uint8_t>& out, std::string* error, ArchiveLayout* layout)
{
    // The block size is the step of the cutting loop below, which would never advance with 0.
    if (options.blockSize == 0)
        return Fail(error, "block size must not be 0");
    if (options.blockCompression < 0 || options.blockCompression > kBlockLz4HC ||
        options.indexCompression < 0 || options.indexCompression > kBlockLz4HC)
        return Fail(error, "unknown compression kind");
    // The streamed bit is set on every block record, whichever kind the block ends up with, so a
    // kind that cannot carry it is refused up front.
    if (options.streamedLzma && options.blockCompression != kBlockLzma && options.blockCompression != kBlockRaw)
        return Fail(error, "only LZMA and raw blocks can be streamed");

    // The data stream: every node's bytes end to end.
    std::vector<uint8_t> stream;
    std::vector<uint64_t> offsets;
    offsets.reserve(entries.size());
    for (const ArchiveEntry& entry : entries)
    {
        if (!IsValidNodePath(entry.path))
            return Fail(error, "invalid node path '" + entry.path + "'");
        if ((entry.flags & kNodeDirectory) != 0 && !entry.data.empty())
            return Fail(error, "directory node '" + entry.path + "' holds data");
        // The offset is taken before the data is appended. Entries of 10, 0 and 5 bytes get
        // offsets 0, 10 and 10, so an empty file or a directory shares its offset with the node
        // after it.
        offsets.push_back(stream.size());
        stream.insert(stream.end(), entry.data.begin(), entry.data.end());
    }

    // Blocks, through one set of encoders.
    BlockCompressor compressor;
    std::vector<uint8_t> storedData;
    std::vector<ArchiveBlockRecord> blocks;
    const size_t blockSize = std::min(options.blockSize, kMaxBlockSize);
    // Cuts ignore node boundaries: a block may hold several nodes and a node may span blocks. With
    // the 131072-byte limit, a 300000-byte stream gives blocks of 131072, 131072 and 37856 bytes.
    // An empty stream gives no blocks at all.
    for (size_t start = 0; start < stream.size(); start += blockSize)
    {
        const size_t size = std::min<size_t>(blockSize, stream.size() - start);
        // StoreBlock appends to the shared buffer, so the stored size is found as the growth since
        // this point.
        const size_t before = storedData.size();
        bool failed = false;
        const int kind = StoreBlock(compressor, options.blockCompression, stream.data() + start, size, options.level, storedData, failed);
        if (failed)
            return Fail(error, "block compression failed");
        ArchiveBlockRecord record;
        record.uncompressedSize = uint32_t(size);
        record.storedSize = uint32_t(storedData.size() - before);
        record.flags = uint16_t(kind);
        // A block that fell back to raw is marked too: flags are 0x41 for an LZMA block and 0x40
        // for a raw one.
        if (options.streamedLzma)
            record.flags |= kBlockStreamed;
        blocks.push_back(record);
    }

    // The block index: hash, block table, directory.
    std::vector<uint8_t> body;
    PutU32(body, uint32_t(blocks.size()));
    for (const ArchiveBlockRecord& record : blocks)
    {
        PutU32(body, record.uncompressedSize);
        PutU32(body, record.storedSize);
        PutU16(body, record.flags);
    }
    PutU32(body, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        PutU64(body, offsets[i]);
        PutU64(body, entries[i].data.size());
        PutU32(body, entries[i].flags);
        PutString(body, entries[i].path);
    }
    // The first 16 bytes are reserved for the digest, which covers only the body after them. The
    // index size in the header counts both parts.
    std::vector<uint8_t> index(16);
    IndexHash(body, index.data());
    index.insert(index.end(), body.begin(), body.end());

    // Both index sizes are written as 32-bit fields. Checking the unpacked size covers the stored
    // one as well, since StoreBlock never makes it larger.
    if (index.size() > 0xffffffffull)
        return Fail(error, "too many nodes for one block index");
    std::vector<uint8_t> storedIndex;
    bool failed = false;
    const int indexKind = StoreBlock(compressor, options.indexCompression, index.data(), index.size(), options.level, storedIndex, failed);
    if (failed)
        return Fail(error, "index compression failed");

    // Header.
    uint32_t flags = uint32_t(indexKind) | kDirectoryInIndex;
    if (options.indexAtEnd)
        flags |= kIndexAtEnd;
    out.clear();
    if (options.webHeader)
    {
        flags |= kWebSignatureHeader;
        PutString(out, "SedgeWeb");
    }
    else
    {
        PutString(out, "SedgeFS");
    }
    PutU32(out, options.formatVersion);
    PutString(out, options.versionText);
    PutString(out, options.engineVersion);
    // The total size is unknown until everything has been appended, so eight zero bytes hold its
    // place and are overwritten at the end through this remembered position.
    const size_t archiveSizeAt = out.size();
    PutU64(out, 0);
    PutU32(out, uint32_t(storedIndex.size()));
    PutU32(out, uint32_t(index.size()));
    PutU32(out, flags);
    // The reader counts a web header one byte longer than its fields.
    if (options.webHeader)
        out.push_back(0);

    // Taken after the extra web byte, so the start positions derived from it include that byte.
    const uint64_t headerSize = out.size();
    uint64_t indexStart = headerSize;
    uint64_t dataStart = headerSize + storedIndex.size();
    if (options.indexAtEnd)
    {
        dataStart = headerSize;
        out.insert(out.end(), storedData.begin(), storedData.end());
        // Read between the two appends, when the size of out equals the header plus the stored
        // data.
        indexStart = out.size();
        out.insert(out.end(), storedIndex.begin(), storedIndex.end());
    }
    else
    {
        out.insert(out.end(), storedIndex.begin(), storedIndex.end());
        out.insert(out.end(), storedData.begin(), storedData.end());
    }
    SetU64At(out, archiveSizeAt, out.size());

    if (layout != nullptr)
    {
        layout->blocks = blocks;
        layout->headerSize = headerSize;
        layout->dataStart = dataStart;
        layout->indexStart = indexStart;
        layout->indexStoredSize = uint32_t(storedIndex.size());
        layout->indexSize = uint32_t(index.size());
    }
    return true;
}

bool CollectFolder(const std::string& folder, std::vector<ArchiveEntry>& entries, std::string* error,
    const std::string& excludePath)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root = fs::path(folder);
    if (!fs::is_directory(root, ec))
        return Fail(error, "'" + folder + "' is not a folder");
    fs::path excluded;
    // Both sides are brought to canonical form, so different spellings of one path still match.
    // The weak variant accepts a path that does not exist yet, as when the archive is written for
    // the first time.
    if (!excludePath.empty())
        excluded = fs::weakly_canonical(fs::path(excludePath), ec);

    // Entries are gathered locally and handed over only after the whole walk succeeded; on failure
    // the caller's list is unchanged. Entries already in that list stay in front and are not
    // sorted with the new ones.
    std::vector<ArchiveEntry> found;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    {
        const fs::path& path = it->path();
        std::string relative = fs::relative(path, root, ec).generic_string();
        if (ec)
            return Fail(error, "cannot name '" + path.string() + "' inside the folder");
        ArchiveEntry entry;
        entry.path = relative;
        if (it->is_directory(ec))
        {
            entry.flags = kNodeDirectory;
        }
        else if (it->is_regular_file(ec))
        {
            if (!excluded.empty() && fs::weakly_canonical(path, ec) == excluded)
                continue;
            FILE* file = fopen(path.c_str(), "rb");
            if (file == nullptr)
                return Fail(error, "cannot open '" + path.string() + "'");
            uint8_t buffer[65536];
            size_t got;
            while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
                entry.data.insert(entry.data.end(), buffer, buffer + got);
            // fread returns 0 both at the end of the file and on an error, so ferror tells them
            // apart; it has to be asked before the file is closed.
            const bool readFailed = ferror(file) != 0;
            fclose(file);
            if (readFailed)
                return Fail(error, "cannot read '" + path.string() + "'");
            entry.flags = DefaultFileFlags(entry.path);
        }
        else
        {
            continue;
        }
        found.push_back(std::move(entry));
    }
    // A listing error ends the loop just as the last item does. Without this test a partly read
    // folder would be packed as if it were complete.
    if (ec)
        return Fail(error, "cannot list '" + folder + "': " + ec.message());
    // Byte order, as the archive file system lists them.
    std::sort(found.begin(), found.end(), [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.path < b.path; });
    for (ArchiveEntry& entry : found)
        entries.push_back(std::move(entry));
    return true;
}

bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error)
{
    // Written beside the target and renamed, so a reader never sees half an archive.
    const std::string temporary = path + ".tmp";
    FILE* file = fopen(temporary.c_str(), "wb");
    if (file == nullptr)
        return Fail(error, "cannot create '" + temporary + "'");
    const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Buffered bytes may reach the disk only here, so a full disk can show up as a failed close
    // after a successful fwrite. The rename is attempted only when both succeeded.
    const bool closed = fclose(file) == 0;
    if (!written || !closed || rename(temporary.c_str(), path.c_str()) != 0)
    {
        remove(temporary.c_str());
        return Fail(error, "cannot write '" + path + "'");
    }
    return true;
}

bool PackFolder(const std::string& folder, const std::string& archivePath, const ArchiveWriteOptions& options,
    std::string* error)
{
    std::vector<ArchiveEntry> entries;
    // The target path is passed as the exclusion, so an archive left inside the folder by an
    // earlier run is not collected.
    if (!CollectFolder(folder, entries, error, archivePath))
        return false;
    std::vector<uint8_t> bytes;
    if (!WriteArchive(entries, options, bytes, error))
        return false;
    return WriteBytesToFile(archivePath, bytes, error);
}
}
