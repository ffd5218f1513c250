// An archive mounted through the archive file system: its structure read, every
// node listed, opened and read whole and in odd pieces.
#include <memory>
#include <string>
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveFileSystem.h"
#include "Tools/ArchiveWriter/ArchiveWriter.h"
#include "Tools/ArchiveWriter/BigEndian.h"
#include "Tools/ArchiveWriter/BlockCompressor.h"

namespace
{
// Writes the input to a scratch file, mounts it as an archive and reads what it lists. The target
// enumerates the mount folder, asks the file system for each node's size and passes path and size
// to ReadNode, which reads by offset and then once through the file position. No contents are
// compared, and an archive refused at mounting ends the round. The seeds cover several block and
// index layouts of the writer, plus one file laid out by hand.
void ReadNode(ArchiveFileSystem& fs, const char* path, uint64_t size)
{
    FileSystemEntry entry;
    entry.SetPathOnly(path);
    fs.AttachEntry(entry);
    if (!fs.Open(entry, kReadPermission, 0))
        return;
    // Not zeroed: the reads fill it, and a megabyte cleared per node cost more than reading it.
    const size_t chunk = size_t(size < (1u << 20) ? size : (1u << 20)) + 1;
    // A chunk is the node's size, capped at 1 MiB, plus one, so a small node's single read asks
    // for a byte past its end: 10 bytes are requested as 11. The buffer is at least 7 bytes, which
    // the read after the seek needs.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[chunk > 7 ? chunk : 7]);
    uint64_t got = 0;
    for (uint64_t offset = 0; offset < size; offset += chunk)
        fs.ReadAt(entry, offset, chunk, buffer.get(), got);
    fs.Seek(entry, 1, kFileOriginEnd);
    fs.Read(entry, 7, buffer.get(), got);
    fs.Close(entry);
}
}

SEDGE_FUZZ_TARGET(Archive)
{
    const char* path = WriteFuzzScratchFile("archive.sedge3d", data, size);
    // The scratch file's own folder serves as the mount folder and is also the root that gets
    // enumerated.
    const std::string folder = std::string(path).substr(0, std::string(path).rfind('/'));
    ArchiveFileSystem fs(kMemFile, folder.c_str());
    if (!fs.MountArchive(path, nullptr))
        return 0;
    FileSystemEntry root;
    root.SetPathOnly(folder.c_str());
    fs.AttachEntry(root);
    FileEntryInfoArray records(kMemTempAlloc);
    uint64_t total = 0;
    fs.Enumerate(root, records, true, total, 0);
    for (const FileEntryInfo& record : records)
    {
        FileSystemEntry entry;
        entry.SetPathOnly(record.path);
        fs.AttachEntry(entry);
        // The size is what the archive claims, so ReadNode works with a capped buffer and does not
        // allocate that much. A node that cannot be opened is passed over there.
        ReadNode(fs, record.path, fs.Size(entry));
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(Archive)
{
    using namespace archive_writer;
    std::vector<ArchiveEntry> entries;
    ArchiveEntry directory;
    directory.path = "data";
    directory.flags = kNodeDirectory;
    entries.push_back(directory);
    for (int i = 0; i < 3; ++i)
    {
        ArchiveEntry file;
        file.path = "data/file" + std::to_string(i);
        // The files hold 3000, 6000 and 9000 bytes, 18000 together, so they do not fit in one
        // block of the 4096 bytes set below.
        for (int j = 0; j < 3000 * (i + 1); ++j)
            file.data.push_back(uint8_t(j % 7 == 0 ? j * 31 : 'a' + j % 5));
        file.flags = DefaultFileFlags(file.path);
        entries.push_back(file);
    }
    struct Seed { const char* name; int kind; bool streamed; int indexKind; bool atEnd; bool web; };
    const Seed seeds[] = {
        { "raw", kBlockRaw, false, kBlockRaw, false, false },
        { "lz4", kBlockLz4, false, kBlockLz4, false, false },
        { "lz4hc-index-at-end", kBlockLz4HC, false, kBlockLzma, true, false },
        { "lzma", kBlockLzma, false, kBlockLz4, false, false },
        { "lzma-streamed", kBlockLzma, true, kBlockLzma, false, false },
        { "web-header", kBlockLz4, false, kBlockRaw, false, true },
    };
    for (const Seed& seed : seeds)
    {
        ArchiveWriteOptions options;
        options.blockCompression = seed.kind;
        options.streamedLzma = seed.streamed;
        options.indexCompression = seed.indexKind;
        options.indexAtEnd = seed.atEnd;
        options.webHeader = seed.web;
        options.blockSize = 4096;
        std::vector<uint8_t> bytes;
        if (WriteArchive(entries, options, bytes))
            write(seed.name, bytes.data(), bytes.size());
    }

    // The older raw streamed layout: one raw block whose data starts with the directory.
    std::vector<uint8_t> legacy;
    PutString(legacy, "SedgeRaw");
    PutU32(legacy, 3);
    PutString(legacy, "3.x.x");
    PutString(legacy, "7.2.5f1");
    PutU32(legacy, 0);
    // The header size counts the whole header, its own field included: 31 bytes so far plus 28 for
    // the seven numbers still to come gives 59.
    const uint32_t headerSize = uint32_t(legacy.size() + 4 + 8 + 8 + 4 + 4);
    std::vector<uint8_t> stream;
    PutU32(stream, 1);
    PutString(stream, "level0");
    // Where the file's data starts within the stream: 4 bytes of count, 7 of name with its
    // terminator and 8 for this offset and the length, so 19.
    PutU32(stream, 4 + 7 + 8);
    PutU32(stream, 5);
    stream.insert(stream.end(), { 'h', 'e', 'l', 'l', 'o' });
    PutU32(legacy, headerSize);
    PutU32(legacy, 1);
    PutU32(legacy, 1);
    // The stream's size is written twice, 24 both times, as a raw block takes the same room stored
    // and unpacked.
    PutU32(legacy, uint32_t(stream.size()));
    PutU32(legacy, uint32_t(stream.size()));
    PutU32(legacy, 0);
    PutU32(legacy, 0);
    legacy.insert(legacy.end(), stream.begin(), stream.end());
    write("legacy-raw", legacy.data(), legacy.size());
}
