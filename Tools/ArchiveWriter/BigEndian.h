/*
 * Each Put function appends to the end of a growing byte vector, most significant byte first,
 * while SetU64At overwrites eight bytes that are already in it.
 */
#pragma once
// Appends big-endian integers and NUL-terminated strings, as archive headers store them.
#include <cstdint>
#include <string>
#include <vector>

namespace archive_writer
{
inline void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

inline void PutU64(std::vector<uint8_t>& out, uint64_t v)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

inline void PutString(std::vector<uint8_t>& out, const std::string& s)
{
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

// Does not grow the vector, so at + 8 must not exceed out.size(). The value 0x0102 leaves six zero
// bytes, then 01, 02.
inline void SetU64At(std::vector<uint8_t>& out, size_t at, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out[at + size_t(i)] = uint8_t(v >> (56 - 8 * i));
}
}
