#pragma once
// Writes the engine's archive format ("SedgeFS", format 6): the inverse of the
// archive reader. The member files (nodes) are laid end to end in one data
// stream, cut into blocks that are stored raw, LZ4 or LZMA (a block is stored
// compressed only when that is smaller); the block table and the directory
// follow the header in one block index, itself optionally compressed. Every
// integer is big-endian. Folders become directory nodes so that they can be
// listed through the archive file system.
//
// The player's data folder is packed with PackFolder into "data.sedge3d".
#include <cstdint>
#include <string>
#include <vector>

namespace archive_writer
{
enum NodeFlags : uint32_t
{
    kNodeDirectory = 0x1,
    kNodeSerializedFile = 0x4,
};

enum BlockKind : int
{
    kBlockRaw = 0,
    kBlockLzma = 1,
    kBlockLz4 = 2,
    kBlockLz4HC = 3,
};

// The longest block: readers hold a block whole while decoding it, and refuse longer ones.
const uint32_t kMaxBlockSize = 128 * 1024;

struct ArchiveWriteOptions
{
    int blockCompression = kBlockLz4HC;   // kind tried for every data block
    int indexCompression = kBlockLz4;     // kind tried for the block index
    uint32_t blockSize = kMaxBlockSize;   // uncompressed bytes per block (more is cut at kMaxBlockSize)
    int level = -1;                       // LZ4 HC level or LZMA preset; -1 default
    bool streamedLzma = false;            // mark LZMA blocks to be decoded in 64 KiB windows
    bool indexAtEnd = false;              // store the block index after the data
    bool webHeader = false;               // write the header behind the "SedgeWeb" signature
    uint32_t formatVersion = 6;
    std::string versionText = "5.x.x";
    std::string engineVersion = "7.2.5f1";
};

// One member of an archive. A directory has no data.
struct ArchiveEntry
{
    std::string path;                     // relative, '/'-separated, byte-exact
    std::vector<uint8_t> data;
    uint32_t flags = 0;
};

// What a written archive holds, for callers and tests.
struct ArchiveBlockRecord
{
    uint32_t uncompressedSize = 0;
    uint32_t storedSize = 0;
    uint16_t flags = 0;
};

struct ArchiveLayout
{
    std::vector<ArchiveBlockRecord> blocks;
    uint64_t headerSize = 0;
    uint64_t dataStart = 0;
    uint64_t indexStart = 0;
    uint32_t indexStoredSize = 0;
    uint32_t indexSize = 0;
};

// The node flags a file gets by the engine's rule: serialized when its name has
// no extension or the extension "assets" or "sharedAssets".
uint32_t DefaultFileFlags(const std::string& path);

// Builds the archive bytes from the entries, which are written in the order
// given (sort them for listings in path order). False with a message on error.
bool WriteArchive(const std::vector<ArchiveEntry>& entries, const ArchiveWriteOptions& options,
    std::vector<uint8_t>& out, std::string* error = nullptr, ArchiveLayout* layout = nullptr);

// Collects the files of a folder (recursively, sorted by path, with a directory
// node for every sub-folder), leaving out the file at excludePath.
bool CollectFolder(const std::string& folder, std::vector<ArchiveEntry>& entries, std::string* error = nullptr,
    const std::string& excludePath = std::string());

// Folder in, archive file out. The archive may lie inside the folder: it is
// never packed into itself.
bool PackFolder(const std::string& folder, const std::string& archivePath, const ArchiveWriteOptions& options,
    std::string* error = nullptr);

bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error = nullptr);
}
