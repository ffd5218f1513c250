// SpookyHash V2, written from Bob Jenkins' description of the algorithm
// (12 x 64-bit state, 96-byte blocks; 4 x 64-bit short path below 192 bytes).
// Input is read as little-endian 64-bit words.
#include "Runtime/Utilities/SpookyHash.h"

#include <cstring>

namespace
{
constexpr size_t kNumVars = 12;
constexpr size_t kBlockSize = kNumVars * 8; // 96
// Inputs below this length take the short path, so the long path has at least two whole blocks to
// mix.
constexpr size_t kBufSize = 2 * kBlockSize; // 192
// Fills the state words that receive no seed; changing it changes the hashes.
constexpr uint64_t kSpookyConst = 0xDEADBEEFDEADBEEFull;

// k must stay within 1 to 63, because k = 0 would shift by 64, which is undefined in C++.
inline uint64_t Rot64(uint64_t x, int k)
{
    return (x << k) | (x >> (64 - k));
}

// memcpy allows any alignment of p, which a pointer cast would not. Bytes keep the host's order,
// so the words are little-endian on little-endian hosts.
inline uint64_t Load64(const uint8_t* p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

inline uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// One block of 12 words into the state.
inline void Mix(const uint8_t* block, uint64_t* s)
{
    uint64_t d[kNumVars];
    memcpy(d, block, sizeof(d));
    // Each row adds one input word and stirs it into other state words. Rows use the results of
    // earlier rows, so reordering them changes the hash.
    s[0] += d[0];   s[2] ^= s[10];  s[11] ^= s[0];  s[0] = Rot64(s[0], 11);   s[11] += s[1];
    s[1] += d[1];   s[3] ^= s[11];  s[0] ^= s[1];   s[1] = Rot64(s[1], 32);   s[0] += s[2];
    s[2] += d[2];   s[4] ^= s[0];   s[1] ^= s[2];   s[2] = Rot64(s[2], 43);   s[1] += s[3];
    s[3] += d[3];   s[5] ^= s[1];   s[2] ^= s[3];   s[3] = Rot64(s[3], 31);   s[2] += s[4];
    s[4] += d[4];   s[6] ^= s[2];   s[3] ^= s[4];   s[4] = Rot64(s[4], 17);   s[3] += s[5];
    s[5] += d[5];   s[7] ^= s[3];   s[4] ^= s[5];   s[5] = Rot64(s[5], 28);   s[4] += s[6];
    s[6] += d[6];   s[8] ^= s[4];   s[5] ^= s[6];   s[6] = Rot64(s[6], 39);   s[5] += s[7];
    s[7] += d[7];   s[9] ^= s[5];   s[6] ^= s[7];   s[7] = Rot64(s[7], 57);   s[6] += s[8];
    s[8] += d[8];   s[10] ^= s[6];  s[7] ^= s[8];   s[8] = Rot64(s[8], 55);   s[7] += s[9];
    s[9] += d[9];   s[11] ^= s[7];  s[8] ^= s[9];   s[9] = Rot64(s[9], 54);   s[8] += s[10];
    s[10] += d[10]; s[0] ^= s[8];   s[9] ^= s[10];  s[10] = Rot64(s[10], 22); s[9] += s[11];
    s[11] += d[11]; s[1] ^= s[9];   s[10] ^= s[11]; s[11] = Rot64(s[11], 46); s[10] += s[0];
}

// One round of final mixing, without input. End repeats it so that the last block, just added,
// spreads into h[0] and h[1], the two words returned.
inline void EndPartial(uint64_t* h)
{
    h[11] += h[1];  h[2] ^= h[11];  h[1] = Rot64(h[1], 44);
    h[0] += h[2];   h[3] ^= h[0];   h[2] = Rot64(h[2], 15);
    h[1] += h[3];   h[4] ^= h[1];   h[3] = Rot64(h[3], 34);
    h[2] += h[4];   h[5] ^= h[2];   h[4] = Rot64(h[4], 21);
    h[3] += h[5];   h[6] ^= h[3];   h[5] = Rot64(h[5], 38);
    h[4] += h[6];   h[7] ^= h[4];   h[6] = Rot64(h[6], 33);
    h[5] += h[7];   h[8] ^= h[5];   h[7] = Rot64(h[7], 10);
    h[6] += h[8];   h[9] ^= h[6];   h[8] = Rot64(h[8], 13);
    h[7] += h[9];   h[10] ^= h[7];  h[9] = Rot64(h[9], 38);
    h[8] += h[10];  h[11] ^= h[8];  h[10] = Rot64(h[10], 53);
    h[9] += h[11];  h[0] ^= h[9];   h[11] = Rot64(h[11], 42);
    h[10] += h[0];  h[1] ^= h[10];  h[0] = Rot64(h[0], 54);
}

// V2 ending: the last (padded) block is added to the state, then three partial rounds.
inline void End(const uint8_t* block, uint64_t* h)
{
    for (size_t i = 0; i < kNumVars; ++i)
        h[i] += Load64(block + i * 8);
    EndPartial(h);
    EndPartial(h);
    EndPartial(h);
}

// Stirs the four words of the short state. In a 32-byte group the first 16 bytes enter c and d
// before this call and the other 16 enter a and b after it, to be mixed by the next ShortMix or by
// ShortEnd.
inline void ShortMix(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3)
{
    h2 = Rot64(h2, 50); h2 += h3; h0 ^= h2;
    h3 = Rot64(h3, 52); h3 += h0; h1 ^= h3;
    h0 = Rot64(h0, 30); h0 += h1; h2 ^= h0;
    h1 = Rot64(h1, 41); h1 += h2; h3 ^= h1;
    h2 = Rot64(h2, 54); h2 += h3; h0 ^= h2;
    h3 = Rot64(h3, 48); h3 += h0; h1 ^= h3;
    h0 = Rot64(h0, 38); h0 += h1; h2 ^= h0;
    h1 = Rot64(h1, 37); h1 += h2; h3 ^= h1;
    h2 = Rot64(h2, 62); h2 += h3; h0 ^= h2;
    h3 = Rot64(h3, 34); h3 += h0; h1 ^= h3;
    h0 = Rot64(h0, 5);  h0 += h1; h2 ^= h0;
    h1 = Rot64(h1, 36); h1 += h2; h3 ^= h1;
}

inline void ShortEnd(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3)
{
    h3 ^= h2; h2 = Rot64(h2, 15); h3 += h2;
    h0 ^= h3; h3 = Rot64(h3, 52); h0 += h3;
    h1 ^= h0; h0 = Rot64(h0, 26); h1 += h0;
    h2 ^= h1; h1 = Rot64(h1, 51); h2 += h1;
    h3 ^= h2; h2 = Rot64(h2, 28); h3 += h2;
    h0 ^= h3; h3 = Rot64(h3, 9);  h0 += h3;
    h1 ^= h0; h0 = Rot64(h0, 47); h1 += h0;
    h2 ^= h1; h1 = Rot64(h1, 54); h2 += h1;
    h3 ^= h2; h2 = Rot64(h2, 32); h3 += h2;
    h0 ^= h3; h3 = Rot64(h3, 25); h0 += h3;
    h1 ^= h0; h0 = Rot64(h0, 63); h1 += h0;
}

}

void SpookyHash128Short(const void* data, size_t length, uint64_t* hash1, uint64_t* hash2)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // For 50 bytes this is 18: one 32-byte group is mixed, then a 16-byte group, and 2 bytes are
    // left for the switch.
    size_t remainder = length % 32;
    uint64_t a = *hash1;
    uint64_t b = *hash2;
    uint64_t c = kSpookyConst;
    uint64_t d = kSpookyConst;

    if (length > 15)
    {
        // Whole 32-byte groups.
        const uint8_t* end = p + (length / 32) * 32;
        for (; p < end; p += 32)
        {
            c += Load64(p);
            d += Load64(p + 8);
            ShortMix(a, b, c, d);
            a += Load64(p + 16);
            b += Load64(p + 24);
        }
        // A remaining 16-byte group.
        if (remainder >= 16)
        {
            c += Load64(p);
            d += Load64(p + 8);
            ShortMix(a, b, c, d);
            p += 16;
            remainder -= 16;
        }
    }

    // The last 0..15 bytes, with the total length in the top byte of d.
    d += uint64_t(length) << 56;
    // Falling through adds each tail byte once: bytes 0 to 7 go to c, bytes 8 to 14 to bits 0 to
    // 55 of d, below the length byte. With 13 left, p[12] is shifted by 32, then case 12 adds the
    // other twelve bytes and stops.
    switch (remainder)
    {
        case 15: d += uint64_t(p[14]) << 48; [[fallthrough]];
        case 14: d += uint64_t(p[13]) << 40; [[fallthrough]];
        case 13: d += uint64_t(p[12]) << 32; [[fallthrough]];
        case 12: d += Load32(p + 8); c += Load64(p); break;
        case 11: d += uint64_t(p[10]) << 16; [[fallthrough]];
        case 10: d += uint64_t(p[9]) << 8; [[fallthrough]];
        case 9: d += uint64_t(p[8]); [[fallthrough]];
        case 8: c += Load64(p); break;
        case 7: c += uint64_t(p[6]) << 48; [[fallthrough]];
        case 6: c += uint64_t(p[5]) << 40; [[fallthrough]];
        case 5: c += uint64_t(p[4]) << 32; [[fallthrough]];
        case 4: c += Load32(p); break;
        case 3: c += uint64_t(p[2]) << 16; [[fallthrough]];
        case 2: c += uint64_t(p[1]) << 8; [[fallthrough]];
        case 1: c += uint64_t(p[0]); break;
        // No tail, as for lengths 0, 16 and 32. For length 0 no input byte is read at all.
        case 0: c += kSpookyConst; d += kSpookyConst; break;
    }
    ShortEnd(a, b, c, d);
    *hash1 = a;
    *hash2 = b;
}

void SpookyHash128(const void* data, size_t length, uint64_t* hash1, uint64_t* hash2)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (length < kBufSize)
    {
        SpookyHash128Short(p, length, hash1, hash2);
        return;
    }

    uint64_t h[kNumVars];
    // The seeds and the constant repeat every three words, so both seeds reach all parts of the
    // state.
    h[0] = h[3] = h[6] = h[9] = *hash1;
    h[1] = h[4] = h[7] = h[10] = *hash2;
    h[2] = h[5] = h[8] = h[11] = kSpookyConst;

    const size_t wholeBlocks = length / kBlockSize;
    for (size_t i = 0; i < wholeBlocks; ++i)
        Mix(p + i * kBlockSize, h);

    // The tail is zero-padded to a block whose last byte holds the tail length.
    const size_t consumed = wholeBlocks * kBlockSize;
    // At most 95, so the block's last byte is free for the tail length. 200 bytes give two blocks
    // and a tail of 8; 192 bytes give an all-zero block, which End still processes.
    const size_t remainder = length - consumed;
    uint8_t last[kBlockSize];
    memcpy(last, p + consumed, remainder);
    memset(last + remainder, 0, kBlockSize - remainder);
    last[kBlockSize - 1] = uint8_t(remainder);
    End(last, h);

    *hash1 = h[0];
    *hash2 = h[1];
}

uint64_t SpookyHash64(const void* data, size_t length, uint64_t seed)
{
    // One seed serves as both halves, so this equals the first word of SpookyHash128 seeded with
    // (seed, seed).
    uint64_t hash1 = seed;
    uint64_t hash2 = seed;
    SpookyHash128(data, length, &hash1, &hash2);
    return hash1;
}

uint32_t SpookyHash32(const void* data, size_t length, uint32_t seed)
{
    uint64_t hash1 = seed;
    uint64_t hash2 = seed;
    SpookyHash128(data, length, &hash1, &hash2);
    // Keeps the low 32 bits. The seed is zero-extended, so the result is the low half of
    // SpookyHash64 for the same seed.
    return uint32_t(hash1);
}
