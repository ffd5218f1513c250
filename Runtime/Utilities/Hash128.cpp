/*
 * Fills Hash128 values from raw bytes, either copied as they are or run through SpookyHash.
 */
#include "Runtime/Utilities/Hash128.h"

#include <cstring>

#include "Runtime/Utilities/SpookyHash.h"

void Hash128FromBytes(Hash128& out, const void* data, size_t length)
{
    const size_t count = length < 16 ? length : 16;
    // Zeroing first defines the tail: 4 input bytes leave bytes 4 to 15 at 0.
    out.Reset();
    if (count > 0)
        memcpy(out.hashData.bytes, data, count);
}

void HashBytes(const void* data, size_t length, Hash128& hash)
{
    SpookyHash128(data, length, &hash.hashData.u64[0], &hash.hashData.u64[1]);
}

Hash128 ComputeHash128(const void* data, size_t length)
{
    Hash128 hash;
    HashBytes(data, length, hash);
    return hash;
}
