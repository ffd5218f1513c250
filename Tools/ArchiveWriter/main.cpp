// sedge-archive: packs a folder into an archive the engine mounts, as the
// player's "data.sedge3d".
//   sedge-archive [--compression raw|lz4|lz4hc|lzma] [--index-compression raw|lz4|lz4hc|lzma]
//                 [--block-size BYTES] [--level N] [--streamed] [--index-at-end] FOLDER ARCHIVE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Tools/ArchiveWriter/ArchiveWriter.h"

namespace
{
// Returns -1 for an unknown name, which the caller tests with kind < 0. The comparison is exact,
// so "LZ4" in capitals is refused.
int ParseKind(const char* text)
{
    if (strcmp(text, "raw") == 0)
        return archive_writer::kBlockRaw;
    if (strcmp(text, "lzma") == 0)
        return archive_writer::kBlockLzma;
    if (strcmp(text, "lz4") == 0)
        return archive_writer::kBlockLz4;
    if (strcmp(text, "lz4hc") == 0)
        return archive_writer::kBlockLz4HC;
    return -1;
}

int Usage()
{
    fprintf(stderr,
        "usage: sedge-archive [--compression raw|lz4|lz4hc|lzma] [--index-compression raw|lz4|lz4hc|lzma]\n"
        "                     [--block-size BYTES] [--level N] [--streamed] [--index-at-end] FOLDER ARCHIVE\n");
    // Exit code 2 marks a bad command line; 1 is left for a packing failure.
    return 2;
}
}

int main(int argc, char** argv)
{
    archive_writer::ArchiveWriteOptions options;
    const char* positional[2] = { nullptr, nullptr };
    int count = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        // An option that needs a value but comes last matches none of the value branches. As it
        // starts with '-', it is not taken for a path either, and ends in Usage.
        const bool hasValue = i + 1 < argc;
        if ((argument == "--compression" || argument == "--index-compression") && hasValue)
        {
            const int kind = ParseKind(argv[++i]);
            if (kind < 0)
                return Usage();
            (argument == "--compression" ? options.blockCompression : options.indexCompression) = kind;
        }
        else if (argument == "--block-size" && hasValue)
        {
            char* end = nullptr;
            const unsigned long value = strtoul(argv[++i], &end, 10);
            // Rejects "64k", where parsing stops at the k, as well as 0 and anything above
            // 2147483647. A number too large for unsigned long comes back as its maximum and fails
            // the same range test.
            if (end == nullptr || *end != '\0' || value == 0 || value > 0x7fffffffUL)
                return Usage();
            options.blockSize = uint32_t(value);
        }
        else if (argument == "--level" && hasValue)
        {
            options.level = atoi(argv[++i]);
        }
        else if (argument == "--streamed")
        {
            options.streamedLzma = true;
        }
        else if (argument == "--index-at-end")
        {
            options.indexAtEnd = true;
        }
        else if (!argument.empty() && argument[0] != '-' && count < 2)
        {
            // The first path is the folder and the second the archive. They may stand before,
            // between or after the options; a third one ends in Usage.
            positional[count++] = argv[i];
        }
        else
        {
            return Usage();
        }
    }
    if (count != 2)
        return Usage();

    std::string error;
    // PackFolder reports the reason for a failure through error, which is printed here before
    // exiting with 1.
    if (!archive_writer::PackFolder(positional[0], positional[1], options, &error))
    {
        fprintf(stderr, "sedge-archive: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
