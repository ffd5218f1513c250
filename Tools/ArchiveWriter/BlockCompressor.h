#pragma once
// Block encoders of the archive writer: the inverse of the engine's decompressors.
// LZ4 and LZ4 HC blocks come from liblz4; LZMA blocks from liblzma's raw LZMA1
// encoder, written as 5 property bytes followed by the raw stream.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace archive_writer
{
// Appends the encoded form of the bytes to out. False when the encoder fails.
// kind: 1 LZMA, 2 LZ4, 3 LZ4 HC; level: LZ4 HC level (1-12) or LZMA preset (0-9).
bool CompressBlock(int kind, const uint8_t* data, size_t size, std::vector<uint8_t>& out, int level = -1);
}
