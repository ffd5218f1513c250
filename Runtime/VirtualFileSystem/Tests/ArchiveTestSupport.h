/*
 * Builds archives in memory as byte vectors, so that tests can feed a reader without fixture
 * files. Current archives go through the real writer, while the two older layouts are put together
 * field by field. Both legacy builders work in the same order: they lay out the data first, then
 * write a header whose size and offset fields start as zero and are patched big-endian once the
 * final sizes are known. The optional out parameters hand back the plain stream or a table
 * position, so that a test can compare contents or alter chosen bytes.
 */
#pragma once
// Archives for the tests: the writer's own format, plus the older layouts the
// reader still understands, built by hand from their description.
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"
#include "Tools/ArchiveWriter/ArchiveWriter.h"
#include "Tools/ArchiveWriter/BigEndian.h"
#include "Tools/ArchiveWriter/BlockCompressor.h"

namespace storage_tests
{
using archive_writer::ArchiveEntry;
using archive_writer::ArchiveWriteOptions;

inline ArchiveEntry FileEntry(const std::string& path, const std::vector<uint8_t>& data)
{
    ArchiveEntry entry;
    entry.path = path;
    entry.data = data;
    entry.flags = archive_writer::DefaultFileFlags(path);
    return entry;
}

// Takes the characters as they are, without a terminating zero, so "abc" becomes an entry of three
// bytes.
inline ArchiveEntry FileEntry(const std::string& path, const std::string& text)
{
    return FileEntry(path, std::vector<uint8_t>(text.begin(), text.end()));
}

inline ArchiveEntry DirectoryEntry(const std::string& path)
{
    ArchiveEntry entry;
    entry.path = path;
    entry.flags = archive_writer::kNodeDirectory;
    return entry;
}

// A failed write gives an empty vector and the error text is dropped, so a test that needs the
// reason has to call WriteArchive itself.
inline std::vector<uint8_t> BuildArchive(const std::vector<ArchiveEntry>& entries, const ArchiveWriteOptions& options = ArchiveWriteOptions())
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!archive_writer::WriteArchive(entries, options, bytes, &error))
        bytes.clear();
    return bytes;
}

// The data stream of entries: their bytes end to end.
inline std::vector<uint8_t> StreamOf(const std::vector<ArchiveEntry>& entries)
{
    std::vector<uint8_t> stream;
    for (const ArchiveEntry& entry : entries)
        stream.insert(stream.end(), entry.data.begin(), entry.data.end());
    return stream;
}

// One file of the streamed layout. Its offset is not stored here, since BuildLegacyStreamed
// derives it from the order of the nodes.
struct LegacyNode
{
    std::string path;
    std::vector<uint8_t> data;
};

// The older streamed layout: one block ("SedgeRaw": raw, "SedgeWeb": LZMA with
// 8 bytes after its properties that the reader skips), whose data stream starts
// with the directory {count, then per node path, offset, size}.
inline std::vector<uint8_t> BuildLegacyStreamed(bool web, uint32_t version, const std::vector<LegacyNode>& nodes,
    std::vector<uint8_t>* streamOut = nullptr)
{
    using namespace archive_writer;
    std::vector<uint8_t> directory;
    PutU32(directory, uint32_t(nodes.size()));
    // Offsets count from the start of the stream, which includes the directory, so the directory's
    // size must be known before the first node is written. It is 4 bytes for the count, then per
    // node the path, its terminator and two 32-bit numbers. A single node "a" gives 4 + 1 + 1 + 8
    // = 14, so its data starts at offset 14.
    size_t directorySize = 4;
    for (const LegacyNode& node : nodes)
        directorySize += node.path.size() + 1 + 8;
    uint32_t offset = uint32_t(directorySize);
    for (const LegacyNode& node : nodes)
    {
        PutString(directory, node.path);
        PutU32(directory, offset);
        PutU32(directory, uint32_t(node.data.size()));
        offset += uint32_t(node.data.size());
    }
    std::vector<uint8_t> stream = directory;
    for (const LegacyNode& node : nodes)
        stream.insert(stream.end(), node.data.begin(), node.data.end());
    if (streamOut != nullptr)
        *streamOut = stream;

    std::vector<uint8_t> stored;
    if (web)
    {
        // The encoder's output begins with 5 property bytes. The filler a0 to a7 goes between them
        // and the compressed data, and its values are easy to recognise if a reader takes them for
        // data.
        std::vector<uint8_t> encoded;
        CompressBlock(1, stream.data(), stream.size(), encoded);
        stored.assign(encoded.begin(), encoded.begin() + 5);
        for (int i = 0; i < 8; ++i)
            stored.push_back(uint8_t(0xa0 + i));
        stored.insert(stored.end(), encoded.begin() + 5, encoded.end());
    }
    else
    {
        stored = stream;
    }

    std::vector<uint8_t> header;
    PutString(header, web ? "SedgeWeb" : "SedgeRaw");
    PutU32(header, version);
    PutString(header, "3.x.x");
    PutString(header, "7.2.5f1");
    if (version >= 4)
        header.insert(header.end(), 20, 0);
    PutU32(header, 0);
    // The header's own size is not known until the version-dependent fields below are in, so the
    // place is remembered and a zero is written for now.
    const size_t headerSizeAt = header.size();
    PutU32(header, 0);
    PutU32(header, 1); // X
    PutU32(header, 1); // N
    // Stored size first, then uncompressed size. The two are equal for the raw kind.
    PutU32(header, uint32_t(stored.size()));
    PutU32(header, uint32_t(stream.size()));
    // A valid position only from version 2 on, because older headers have no such field. The patch
    // loop below tests the version for the same reason.
    const size_t archiveSizeAt = header.size();
    if (version >= 2)
        PutU32(header, 0);
    if (version >= 3)
        PutU32(header, 0);
    const uint32_t headerSize = uint32_t(header.size());
    const uint32_t archiveSize = headerSize + uint32_t(stored.size());
    for (int i = 0; i < 4; ++i)
    {
        // Highest byte first: a size of 0x0152 is written as 00 00 01 52.
        header[headerSizeAt + size_t(i)] = uint8_t(headerSize >> (24 - 8 * i));
        if (version >= 2)
            header[archiveSizeAt + size_t(i)] = uint8_t(archiveSize >> (24 - 8 * i));
    }
    header.insert(header.end(), stored.begin(), stored.end());
    return header;
}

// One block of the indexed layout. Kind 0 is copied raw and other kinds go through CompressBlock.
// The streamed mark is just recorded in the block table and does not change how the data is
// packed.
struct LegacyBlock
{
    int kind;
    bool streamed;
    std::vector<uint8_t> data; // uncompressed
};

// The older indexed layout "SedgeArchive": an inner header, then the node and
// block tables, then the blocks.
// entriesAt receives where the block entries {stored offset, kind, streamed} start.
inline std::vector<uint8_t> BuildLegacyIndexed(const std::vector<ArchiveEntry>& nodes, const std::vector<LegacyBlock>& blocks,
    uint32_t innerVersion = 5, size_t* entriesAt = nullptr)
{
    using namespace archive_writer;
    std::vector<uint8_t> storedBlocks;
    // Both lists start at 0 and gain an end offset per block, so they hold one more element than
    // there are blocks and a size is the difference of two neighbours. Blocks of 100 and 50 bytes
    // give 0, 100, 150.
    std::vector<uint64_t> uncompressedOffsets = { 0 };
    std::vector<uint64_t> storedOffsets = { 0 };
    for (const LegacyBlock& block : blocks)
    {
        if (block.kind == 0)
            storedBlocks.insert(storedBlocks.end(), block.data.begin(), block.data.end());
        else
            CompressBlock(block.kind, block.data.data(), block.data.size(), storedBlocks);
        uncompressedOffsets.push_back(uncompressedOffsets.back() + block.data.size());
        storedOffsets.push_back(storedBlocks.size());
    }

    std::vector<uint8_t> out;
    PutString(out, "SedgeArchive");
    const size_t innerAt = out.size();
    PutU64(out, 0);
    const uint64_t inner = out.size() + 3; // a few bytes of padding before the inner header
    out.insert(out.end(), 3, 0xcc);
    SetU64At(out, innerAt, inner);
    PutU32(out, innerVersion);
    PutString(out, "4.x.x");
    PutString(out, "7.2.5f1");
    out.insert(out.end(), 16, 0);
    PutU32(out, 0);
    PutU32(out, 0);
    const size_t directoryOffsetAt = out.size();
    PutU32(out, 0);
    // Counted from the inner header, not from the start of the archive, and measured after the
    // field itself, so it points at the data offset that precedes the tables.
    const uint32_t directoryOffset = uint32_t(out.size() - inner);
    for (int i = 0; i < 4; ++i)
        out[directoryOffsetAt + size_t(i)] = uint8_t(directoryOffset >> (24 - 8 * i));

    std::vector<uint8_t> tables;
    PutU32(tables, uint32_t(nodes.size()));
    // Nodes are placed end to end in the uncompressed stream. Only their sizes are used here and
    // the bytes come from the blocks, so the caller must pass blocks that add up to the same
    // stream, for instance cut from StreamOf.
    uint64_t nodeOffset = 0;
    for (const ArchiveEntry& node : nodes)
    {
        PutU64(tables, nodeOffset);
        PutU64(tables, node.data.size());
        PutU32(tables, node.flags);
        PutString(tables, node.path);
        nodeOffset += node.data.size();
    }
    PutU32(tables, uint32_t(blocks.size()));
    if (!blocks.empty())
    {
        for (uint64_t offset : uncompressedOffsets)
            PutU64(tables, offset);
        if (entriesAt != nullptr)
            *entriesAt = tables.size();
        // Runs one step past the last block: the closing entry carries the total stored size, with
        // kind and streamed mark zero.
        for (size_t i = 0; i <= blocks.size(); ++i)
        {
            PutU64(tables, storedOffsets[i]);
            PutU32(tables, i < blocks.size() ? uint32_t(blocks[i].kind) : 0);
            PutU32(tables, i < blocks.size() && blocks[i].streamed ? 1 : 0);
        }
    }
    // Counted from the start of the archive. The 4 is the field about to be written: with 100
    // bytes out and 60 bytes of tables, the blocks start at 164.
    const uint32_t dataOffset = uint32_t(out.size() + 4 + tables.size());
    // The position was taken inside the tables, so it is moved by what precedes them in the
    // finished archive.
    if (entriesAt != nullptr)
        *entriesAt += out.size() + 4;
    PutU32(out, dataOffset);
    out.insert(out.end(), tables.begin(), tables.end());
    out.insert(out.end(), storedBlocks.begin(), storedBlocks.end());
    return out;
}
}
