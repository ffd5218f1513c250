#pragma once
// Arrays of plain values appended to and taken from the bytes of a data block;
// the caller has checked that the block holds what it takes.
#include <cstdint>
#include <cstring>
#include <vector>

namespace Enlighten
{
template<class T>
void AppendValues(std::vector<uint8_t>& bytes, const std::vector<T>& values)
{
    const uint8_t* begin = reinterpret_cast<const uint8_t*>(values.data());
    bytes.insert(bytes.end(), begin, begin + values.size() * sizeof(T));
}

template<class T>
void TakeValues(const uint8_t*& cursor, std::vector<T>& values, size_t count)
{
    values.resize(count);
    if (count != 0)
        std::memcpy(values.data(), cursor, count * sizeof(T));
    cursor += count * sizeof(T);
}
}
