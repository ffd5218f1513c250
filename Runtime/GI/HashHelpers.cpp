/*
 * Hashes GI inputs with SpookyHash128, which takes its two 64-bit seeds through the result
 * pointers and overwrites them with the hash, so that a chained call carries on from the one
 * before.
 */
#include "Runtime/GI/HashHelpers.h"

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/SpookyHash.h"

Hash128 HashChain128(const Hash128& seed, const Hash128& first, const Hash128& second)
{
    Hash128 state = seed;
    SpookyHash128(first.hashData.bytes, 16, &state.hashData.u64[0], &state.hashData.u64[1]);
    SpookyHash128(second.hashData.bytes, 16, &state.hashData.u64[0], &state.hashData.u64[1]);
    return state;
}

Hash128 HashQuantizedMatrix(const Matrix4x4f& matrix)
{
    int32_t quantised[16];
    // 0.0017 and 0.0021 both quantise to 2, so a change that small leaves the hash alone.
    for (int i = 0; i < 16; ++i)
        quantised[i] = QuantizeForHash(matrix.GetPtr()[i]);
    Hash128 result;
    SpookyHash128(quantised, sizeof(quantised), &result.hashData.u64[0], &result.hashData.u64[1]);
    return result;
}

Hash128 HashQuantizedVector3(float x, float y, float z)
{
    const int32_t quantised[3] = {QuantizeForHash(x), QuantizeForHash(y), QuantizeForHash(z)};
    Hash128 result;
    SpookyHash128(quantised, sizeof(quantised), &result.hashData.u64[0], &result.hashData.u64[1]);
    return result;
}
