#pragma once
// SpookyHash V2 (Bob Jenkins), 128-bit result. Engine content hashes (Hash128)
// are computed with it.
#include <cstddef>
#include <cstdint>

// hash1 and hash2 are the two seeds on entry and the two result halves on return.
// Inputs shorter than 192 bytes take the algorithm's short path.
void SpookyHash128(const void* data, size_t length, uint64_t* hash1, uint64_t* hash2);

// The short path alone (state c = d = 0xDEADBEEFDEADBEEF, 32-byte groups):
// what SpookyHash128 runs for lengths below 192.
void SpookyHash128Short(const void* data, size_t length, uint64_t* hash1, uint64_t* hash2);

// The 64- and 32-bit forms of the same algorithm (the first result word).
uint64_t SpookyHash64(const void* data, size_t length, uint64_t seed);
uint32_t SpookyHash32(const void* data, size_t length, uint32_t seed);
