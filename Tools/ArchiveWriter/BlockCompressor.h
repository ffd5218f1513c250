#pragma once
// Block encoders of the archive writer: the inverse of the engine's decompressors.
// LZ4 and LZ4 HC blocks come from liblz4; LZMA blocks from liblzma's raw LZMA1
// encoder, written as 5 property bytes followed by the raw stream.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace archive_writer
{
// Encodes block after block with one set of encoder states: an LZMA encoder's
// tables and an LZ4 HC state are made once and reset per block, which gives the
// same bytes as a fresh encoder without allocating and clearing megabytes each time.
class BlockCompressor
{
public:
    BlockCompressor();
    ~BlockCompressor();
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;

    // Appends the encoded form of the bytes to out. False when the encoder fails.
    // kind: 1 LZMA, 2 LZ4, 3 LZ4 HC; level: LZ4 HC level (1-12) or LZMA preset (0-9).
    bool Compress(int kind, const uint8_t* data, size_t size, std::vector<uint8_t>& out, int level = -1);

private:
    struct States;
    States* m_States;
};

// One block with a compressor of its own.
bool CompressBlock(int kind, const uint8_t* data, size_t size, std::vector<uint8_t>& out, int level = -1);
}
