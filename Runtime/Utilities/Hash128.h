#pragma once
// 128-bit hash value: content hashes of the engine (SpookyHash V2).
#include <cstddef>
#include <cstdint>

struct Hash128
{
    union
    {
        uint8_t bytes[16];
        uint32_t u32[4];
        uint64_t u64[2];
    } hashData;

    Hash128() { Reset(); }
    Hash128(uint64_t low, uint64_t high)
    {
        hashData.u64[0] = low;
        hashData.u64[1] = high;
    }

    void Reset()
    {
        hashData.u64[0] = 0;
        hashData.u64[1] = 0;
    }

    bool IsValid() const { return (hashData.u64[0] | hashData.u64[1]) != 0; }

    // For hash tables: the two 64-bit halves XOR-ed.
    uint64_t GetHashCode() const { return hashData.u64[0] ^ hashData.u64[1]; }

    friend bool operator==(const Hash128& a, const Hash128& b)
    {
        return a.hashData.u64[0] == b.hashData.u64[0] && a.hashData.u64[1] == b.hashData.u64[1];
    }
    friend bool operator!=(const Hash128& a, const Hash128& b) { return !(a == b); }
    friend bool operator<(const Hash128& a, const Hash128& b)
    {
        if (a.hashData.u64[0] != b.hashData.u64[0])
            return a.hashData.u64[0] < b.hashData.u64[0];
        return a.hashData.u64[1] < b.hashData.u64[1];
    }
};

static_assert(sizeof(Hash128) == 16, "Hash128 is 16 bytes");

// Copies min(length, 16) bytes and zero-fills the rest.
void Hash128FromBytes(Hash128& out, const void* data, size_t length);

// Feeds the bytes into the hash: the current value seeds SpookyHash128 and
// receives its result, so successive calls chain.
void HashBytes(const void* data, size_t length, Hash128& hash);

// The SpookyHash V2 content hash of a buffer (seeds 0).
Hash128 ComputeHash128(const void* data, size_t length);
