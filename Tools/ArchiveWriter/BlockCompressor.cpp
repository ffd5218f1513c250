/*
 * Compresses single blocks with liblz4 or liblzma and appends the result to the caller's vector.
 * Compress picks the encoder by kind and hands it the state kept in States, which is set up on
 * first use and released by the destructor. A failed encode cuts the vector back to its old
 * length, so the caller's earlier bytes survive. Because one object's states are shared by its
 * calls, two threads must not use the same object at once.
 */
#include "Tools/ArchiveWriter/BlockCompressor.h"

#include <cstdlib>
#include <lz4.h>
#include <lz4hc.h>
#include <lzma.h>

namespace archive_writer
{
struct BlockCompressor::States
{
    lzma_stream lzma = LZMA_STREAM_INIT;
    // Set once the LZMA stream holds an encoder, and cleared after lzma_end, so the destructor
    // ends the stream only when there is something to free.
    bool lzmaStarted = false;
    void* lz4hc = nullptr;
};

namespace
{
// A null hcState selects plain LZ4, which ignores level. The data must not lie inside out, because
// the resize may move the vector's storage.
bool CompressLz4(const uint8_t* data, size_t size, std::vector<uint8_t>& out, void* hcState, int level)
{
    // Checked before the casts to int below, which a larger size would overflow.
    if (size > size_t(LZ4_MAX_INPUT_SIZE))
        return false;
    const size_t start = out.size();
    const int bound = LZ4_compressBound(int(size));
    // Room for the worst case, so incompressible data still fits; the surplus is cut off once the
    // real length is known.
    out.resize(start + size_t(bound));
    char* target = reinterpret_cast<char*>(out.data() + start);
    const char* source = reinterpret_cast<const char*>(data);
    // The HC state is fully reset by the call: a reused state gives the bytes of a fresh one.
    const int written = hcState != nullptr
        ? LZ4_compress_HC_extStateHC(hcState, source, target, int(size), bound, level > 0 ? level : LZ4HC_CLEVEL_DEFAULT)
        : LZ4_compress_default(source, target, int(size), bound);
    if (written <= 0)
    {
        out.resize(start);
        return false;
    }
    out.resize(start + size_t(written));
    return true;
}

bool CompressLzma(lzma_stream& stream, bool& started, const uint8_t* data, size_t size, std::vector<uint8_t>& out,
    int level)
{
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, uint32_t(level >= 0 && level <= 9 ? level : 6)))
        return false;
    // The dictionary need not exceed the block.
    const uint32_t minimum = 4096;
    // With preset 6, whose dictionary is 8 MiB, a block of 100000 bytes gets a dictionary of
    // 100000, one of 1000 bytes gets 4096, and one of 20 MiB keeps the 8 MiB.
    if (options.dict_size > size && size >= minimum)
        options.dict_size = uint32_t(size);
    else if (options.dict_size > size)
        options.dict_size = minimum;

    lzma_filter filters[2] = { { LZMA_FILTER_LZMA1, &options }, { LZMA_VLI_UNKNOWN, nullptr } };
    uint8_t properties[5];
    if (lzma_properties_encode(&filters[0], properties) != LZMA_OK)
        return false;

    // Initialising a stream that was used before resets its encoder and keeps
    // whatever of its memory still fits.
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK)
    {
        lzma_end(&stream);
        stream = LZMA_STREAM_INIT;
        started = false;
        return false;
    }
    started = true;
    const size_t start = out.size();
    out.insert(out.end(), properties, properties + 5);
    stream.next_in = data;
    stream.avail_in = size;
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK)
    {
        const size_t used = out.size();
        // A 200000-byte block gets 165536 bytes of room per pass. The output pointer is set anew
        // each time because the resize may move the storage.
        out.resize(used + 65536 + size / 2);
        stream.next_out = out.data() + used;
        stream.avail_out = out.size() - used;
        // All the input is supplied up front, so LZMA_FINISH is repeated until the encoder reports
        // the end of the stream; LZMA_OK only means there is more to write.
        result = lzma_code(&stream, LZMA_FINISH);
        out.resize(out.size() - stream.avail_out);
    }
    if (result != LZMA_STREAM_END)
    {
        // A failed encoder is not trusted again.
        lzma_end(&stream);
        stream = LZMA_STREAM_INIT;
        started = false;
        out.resize(start);
        return false;
    }
    return true;
}
}

BlockCompressor::BlockCompressor() : m_States(new States)
{
}

BlockCompressor::~BlockCompressor()
{
    if (m_States->lzmaStarted)
        lzma_end(&m_States->lzma);
    std::free(m_States->lz4hc);
    delete m_States;
}

bool BlockCompressor::Compress(int kind, const uint8_t* data, size_t size, std::vector<uint8_t>& out, int level)
{
    switch (kind)
    {
        case 1: return CompressLzma(m_States->lzma, m_States->lzmaStarted, data, size, out, level);
        case 2: return CompressLz4(data, size, out, nullptr, level);
        case 3:
            if (m_States->lz4hc == nullptr)
            {
                // The state must be pointer-aligned: malloc's alignment is enough.
                m_States->lz4hc = std::malloc(size_t(LZ4_sizeofStateHC()));
                if (m_States->lz4hc == nullptr)
                    return false;
            }
            return CompressLz4(data, size, out, m_States->lz4hc, level);
        default: return false;
    }
}

bool CompressBlock(int kind, const uint8_t* data, size_t size, std::vector<uint8_t>& out, int level)
{
    BlockCompressor compressor;
    return compressor.Compress(kind, data, size, out, level);
}
}
