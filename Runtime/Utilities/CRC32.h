#pragma once
// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320).
#include <cstddef>
#include <cstdint>

// Form over a constant table: Crc32Init, then Crc32UpdateBuffer for each piece, then Crc32Finish.
inline uint32_t Crc32Init() { return 0xFFFFFFFFu; }
uint32_t Crc32UpdateBuffer(uint32_t crc, const void* data, size_t length);
inline uint32_t Crc32Finish(uint32_t crc) { return ~crc; }

// Convenience: the finished checksum of one buffer.
inline uint32_t Crc32Compute(const void* data, size_t length)
{
    return Crc32Finish(Crc32UpdateBuffer(Crc32Init(), data, length));
}

// Form over a table built at start-up (runtime initialiser of order -1). Updates
// the state in place byte by byte; the caller initialises (0xFFFFFFFF) and
// finishes (bitwise NOT) it.
void Crc32Update(uint32_t& state, const uint8_t* begin, const uint8_t* end);

// Builds the start-up table; runs from the runtime initialiser, and is safe to call again.
void InitializeCrc32Table();
