#include "Tools/ArchiveWriter/BlockCompressor.h"

#include <lz4.h>
#include <lz4hc.h>
#include <lzma.h>

namespace archive_writer
{
namespace
{
bool CompressLz4(const uint8_t* data, size_t size, std::vector<uint8_t>& out, bool high, int level)
{
    if (size > size_t(LZ4_MAX_INPUT_SIZE))
        return false;
    const size_t start = out.size();
    const int bound = LZ4_compressBound(int(size));
    out.resize(start + size_t(bound));
    char* target = reinterpret_cast<char*>(out.data() + start);
    const char* source = reinterpret_cast<const char*>(data);
    const int written = high
        ? LZ4_compress_HC(source, target, int(size), bound, level > 0 ? level : LZ4HC_CLEVEL_DEFAULT)
        : LZ4_compress_default(source, target, int(size), bound);
    if (written <= 0)
    {
        out.resize(start);
        return false;
    }
    out.resize(start + size_t(written));
    return true;
}

bool CompressLzma(const uint8_t* data, size_t size, std::vector<uint8_t>& out, int level)
{
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, uint32_t(level >= 0 && level <= 9 ? level : 6)))
        return false;
    // The dictionary need not exceed the block.
    const uint32_t minimum = 4096;
    if (options.dict_size > size && size >= minimum)
        options.dict_size = uint32_t(size);
    else if (options.dict_size > size)
        options.dict_size = minimum;

    lzma_filter filters[2] = { { LZMA_FILTER_LZMA1, &options }, { LZMA_VLI_UNKNOWN, nullptr } };
    uint8_t properties[5];
    if (lzma_properties_encode(&filters[0], properties) != LZMA_OK)
        return false;

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK)
        return false;
    const size_t start = out.size();
    out.insert(out.end(), properties, properties + 5);
    stream.next_in = data;
    stream.avail_in = size;
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK)
    {
        const size_t used = out.size();
        out.resize(used + 65536 + size / 2);
        stream.next_out = out.data() + used;
        stream.avail_out = out.size() - used;
        result = lzma_code(&stream, LZMA_FINISH);
        out.resize(out.size() - stream.avail_out);
    }
    lzma_end(&stream);
    if (result != LZMA_STREAM_END)
    {
        out.resize(start);
        return false;
    }
    return true;
}
}

bool CompressBlock(int kind, const uint8_t* data, size_t size, std::vector<uint8_t>& out, int level)
{
    switch (kind)
    {
        case 1: return CompressLzma(data, size, out, level);
        case 2: return CompressLz4(data, size, out, false, level);
        case 3: return CompressLz4(data, size, out, true, level);
        default: return false;
    }
}
}
