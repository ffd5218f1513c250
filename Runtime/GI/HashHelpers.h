#pragma once
// 128-bit hashes over GI inputs, for telling whether an input really changed:
// values are quantised (x * 1000 + 0.5, truncated toward zero) where they only
// need to match approximately, and hashes chain through SpookyHash128.
#include <cstdint>

#include "Runtime/Utilities/Hash128.h"

class Matrix4x4f;

// state = seed; then the first's 16 bytes, then the second's, each fed with the
// state as seeds. Depends on the order of the two inputs.
Hash128 HashChain128(const Hash128& seed, const Hash128& first, const Hash128& second);

// The 16 floats (storage order) quantised, hashed from seeds (0, 0).
Hash128 HashQuantizedMatrix(const Matrix4x4f& matrix);
// The three floats quantised, hashed from seeds (0, 0).
Hash128 HashQuantizedVector3(float x, float y, float z);

// x * 1000 in single precision, plus 0.5, truncated toward zero (so 0.0017
// becomes 2 and -0.0017 becomes -1).
// Values past the int32 range (and NaN) saturate instead of overflowing.
inline int32_t QuantizeForHash(float x)
{
    const float scaled = x * 1000.0f + 0.5f;
    if (!(scaled > -2147483648.0f))
        return scaled != scaled ? 0 : INT32_MIN;
    if (scaled >= 2147483648.0f)
        return INT32_MAX;
    return int32_t(scaled);
}
