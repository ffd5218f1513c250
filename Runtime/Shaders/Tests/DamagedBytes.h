#pragma once
// Stored bytes of an object, and damaged copies of them for the readers'
// random-damage tests: every third round cut short, else three flipped bits,
// and every fourth round from the second on a huge count written over an
// aligned word.
#include <cstdint>
#include <cstring>
#include <random>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"

template<class T>
dynamic_array<uint8_t> StoredBytes(T& object)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    object.WriteBinary(writer);
    return bytes;
}

inline dynamic_array<uint8_t> DamagedCopy(const dynamic_array<uint8_t>& bytes, std::mt19937& random, int round)
{
    dynamic_array<uint8_t> damaged(bytes);
    if (round % 3 == 0)
        damaged.resize_uninitialized(random() % bytes.size());
    else
        for (int flips = 0; flips < 3; ++flips)
            damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
    if (round % 4 == 1 && damaged.size() >= 8)
    {
        const int32_t huge = 0x7FFFFFF0;
        std::memcpy(damaged.data() + 4 * (random() % (damaged.size() / 4)), &huge, 4);
    }
    return damaged;
}
