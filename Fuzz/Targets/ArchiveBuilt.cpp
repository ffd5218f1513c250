// Archives our writer builds from fuzzed options and files, then damaged in a
// few fuzzed places, mounted and read through the archive file system. The
// input: 8 option bytes, a damage count and that many damages (offset of 3
// bytes, value), then the files (a length byte and that many bytes each, the
// last one taking the rest). Every intact archive must mount and read back what
// was packed; a damaged one must be refused or read safely.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveFileSystem.h"
#include "Tools/ArchiveWriter/ArchiveWriter.h"

namespace
{
using namespace archive_writer;

const size_t kOptionBytes = 8;

struct Damage
{
    uint32_t offset;
    uint8_t value;
};

// False when the node cannot be opened; out gets what was read.
bool ReadNode(ArchiveFileSystem& fs, const char* path, std::vector<uint8_t>& out)
{
    FileSystemEntry entry;
    entry.SetPathOnly(path);
    fs.AttachEntry(entry);
    if (!fs.Open(entry, kReadPermission, 0))
        return false;
    const uint64_t size = fs.Size(entry);
    out.assign(size_t(size < (1u << 22) ? size : (1u << 22)), 0);
    uint64_t got = 0;
    const bool whole = fs.ReadAt(entry, 0, out.size(), out.data(), got);
    out.resize(whole ? size_t(got) : 0);
    // Odd pieces: one byte before the end, nothing at the end.
    uint8_t tail[7];
    if (size > 0)
        fs.ReadAt(entry, size - 1, sizeof(tail), tail, got);
    fs.ReadAt(entry, size, 0, tail, got);
    fs.Close(entry);
    return whole;
}

void Fail(const char* what, const std::string& path)
{
    std::fprintf(stderr, "intact archive: %s '%s'\n", what, path.c_str());
    std::abort();
}
}

SEDGE_FUZZ_TARGET(ArchiveBuilt)
{
    if (size < kOptionBytes + 1)
        return 0;
    ArchiveWriteOptions options;
    options.blockCompression = data[0] & 3;
    options.indexCompression = (data[0] >> 2) & 3;
    options.streamedLzma = (data[0] & 0x10) != 0 && (options.blockCompression == kBlockLzma || options.blockCompression == kBlockRaw);
    options.indexAtEnd = (data[0] & 0x20) != 0;
    options.webHeader = (data[0] & 0x40) != 0;
    // Blocks of 1 byte to the largest (what the writer cuts at), mostly small enough to make several.
    options.blockSize = 1 + ((uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3] & 3) << 16) % kMaxBlockSize);
    // The fastest levels: an LZMA encoder of the default preset clears tens of
    // megabytes of tables per block, which would make this target crawl.
    options.level = data[4] & 1;
    const size_t damageCount = data[5] % 5;
    size_t at = kOptionBytes;
    std::vector<Damage> damages;
    for (size_t i = 0; i < damageCount && at + 4 <= size; ++i, at += 4)
        damages.push_back({uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16, data[at + 3]});

    std::vector<ArchiveEntry> entries;
    for (int n = 0; at < size && n < 16; ++n)
    {
        size_t length = data[at++];
        if (length == 255 || at + length > size)
            length = size - at;
        ArchiveEntry entry;
        entry.path = (n % 4 == 3 ? "folder/file" : "file") + std::to_string(n) + (n % 3 == 0 ? ".assets" : "");
        entry.data.assign(data + at, data + at + length);
        entry.flags = DefaultFileFlags(entry.path);
        entries.push_back(std::move(entry));
        at += length;
    }
    // At most 64 blocks, however small the block size asked for.
    size_t total = 0;
    for (const ArchiveEntry& entry : entries)
        total += entry.data.size();
    options.blockSize = std::max<uint32_t>(options.blockSize, uint32_t(total / 64 + 1));
    std::vector<uint8_t> bytes;
    if (!WriteArchive(entries, options, bytes))
        return 0;
    for (const Damage& d : damages)
        if (!bytes.empty())
            bytes[d.offset % bytes.size()] = d.value;

    const char* path = WriteFuzzScratchFile("built.sedge3d", bytes.data(), bytes.size());
    const std::string folder = std::string(path).substr(0, std::string(path).rfind('/'));
    ArchiveFileSystem fs(kMemFile, folder.c_str());
    const bool intact = damages.empty();
    if (!fs.MountArchive(path, nullptr))
    {
        if (intact)
            Fail("refused at mount", path);
        return 0;
    }
    std::vector<uint8_t> out;
    for (const ArchiveEntry& entry : entries)
    {
        const std::string nodePath = folder + "/" + entry.path;
        const bool read = ReadNode(fs, nodePath.c_str(), out);
        if (intact && (!read || out != entry.data))
            Fail(read ? "read back other bytes from" : "could not read", entry.path);
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(ArchiveBuilt)
{
    // Each block kind and layout over the same three files: a text, a run and noise.
    std::vector<uint8_t> files;
    const std::string text = "the archive's first file, compressible text text text text";
    files.push_back(uint8_t(text.size()));
    files.insert(files.end(), text.begin(), text.end());
    files.push_back(200);
    files.insert(files.end(), 200, 'a');
    files.push_back(255);
    for (int i = 0; i < 300; ++i)
        files.push_back(uint8_t(i * 97 + 13));
    const struct { const char* name; uint8_t flags; } layouts[] = {
        {"raw", 0x00}, {"lzma", 0x01}, {"lz4", 0x02 | 0x04}, {"lz4hc-index-lzma-at-end", 0x03 | 0x04 | 0x20},
        {"lzma-streamed", 0x01 | 0x10}, {"web", 0x02 | 0x40}};
    for (const auto& layout : layouts)
    {
        std::vector<uint8_t> input = {layout.flags, 100, 0, 0, 0, 0, 0, 0};
        input.insert(input.end(), files.begin(), files.end());
        write(layout.name, input.data(), input.size());
    }
    // An empty file stored last: read at its end, it answers with nothing.
    std::vector<uint8_t> emptyLast = {0x01, 100, 0, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c', 0};
    write("empty-file-last", emptyLast.data(), emptyLast.size());
}
