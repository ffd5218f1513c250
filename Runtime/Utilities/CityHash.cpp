// CityHash64 version 1.1, written from the published algorithm. Input is read
// as little-endian 64- and 32-bit words.
#include "Runtime/Utilities/CityHash.h"

#include <cstring>
#include <utility>

namespace
{
constexpr uint64_t k0 = 0xC3A5C85C97CB3127ull;
constexpr uint64_t k1 = 0xB492B66FBE98F273ull;
constexpr uint64_t k2 = 0x9AE16A3B2F90404Full;
constexpr uint64_t kMul = 0x9DDFEA08EB382D69ull;

// memcpy allows reads from unaligned addresses; the caller must guarantee eight readable bytes.
inline uint64_t Fetch64(const uint8_t* p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

inline uint32_t Fetch32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// Zero is handled apart because shifting a 64-bit value by 64 is undefined.
inline uint64_t Rotate(uint64_t value, int shift)
{
    return shift == 0 ? value : (value >> shift) | (value << (64 - shift));
}

inline uint64_t ShiftMix(uint64_t value)
{
    return value ^ (value >> 47);
}

inline uint64_t HashLen16(uint64_t u, uint64_t v, uint64_t mul)
{
    uint64_t a = (u ^ v) * mul;
    a ^= a >> 47;
    uint64_t b = (v ^ a) * mul;
    b ^= b >> 47;
    b *= mul;
    return b;
}

inline uint64_t HashLen16(uint64_t u, uint64_t v)
{
    return HashLen16(u, v, kMul);
}

}

uint64_t CityHash64Short(const void* data, size_t len)
{
    const uint8_t* s = static_cast<const uint8_t*>(data);
    if (len >= 8)
    {
        // The length enters the multiplier, so it affects the hash even where the words read are
        // equal. Adding an even number to the odd k2 keeps the multiplier odd, and thus the
        // multiplication reversible modulo 2^64.
        const uint64_t mul = k2 + len * 2;
        const uint64_t a = Fetch64(s) + k2;
        // The last eight bytes may overlap the first: length 10 reads bytes 0-7 and 2-9, which
        // covers the input without reading past it.
        const uint64_t b = Fetch64(s + len - 8);
        const uint64_t c = Rotate(b, 37) * mul + a;
        const uint64_t d = (Rotate(a, 25) + b) * mul;
        return HashLen16(c, d, mul);
    }
    if (len >= 4)
    {
        const uint64_t mul = k2 + len * 2;
        // Widened to 64 bits so that the shift by 3 below loses no high bits.
        const uint64_t a = Fetch32(s);
        return HashLen16(len + (a << 3), Fetch32(s + len - 4), mul);
    }
    if (len > 0)
    {
        // First, middle and last byte cover one to three bytes: length 1 reads s[0] three times,
        // length 2 reads indices 0, 1, 1, and length 3 reads 0, 1, 2.
        const uint8_t a = s[0];
        const uint8_t b = s[len >> 1];
        const uint8_t c = s[len - 1];
        const uint32_t y = uint32_t(a) + (uint32_t(b) << 8);
        const uint32_t z = uint32_t(len) + (uint32_t(c) << 2);
        return ShiftMix(y * k2 ^ z * k0) * k2;
    }
    return k2;
}

namespace
{
// Reads 16 bytes from each end; at length 17 these are bytes 0-15 and 1-16.
uint64_t HashLen17to32(const uint8_t* s, size_t len)
{
    const uint64_t mul = k2 + len * 2;
    const uint64_t a = Fetch64(s) * k1;
    const uint64_t b = Fetch64(s + 8);
    const uint64_t c = Fetch64(s + len - 8) * mul;
    const uint64_t d = Fetch64(s + len - 16) * k2;
    return HashLen16(Rotate(a + b, 43) + Rotate(c, 30) + d, a + Rotate(b + k2, 18) + c, mul);
}

inline std::pair<uint64_t, uint64_t> WeakHashLen32WithSeeds(uint64_t w, uint64_t x, uint64_t y, uint64_t z, uint64_t a, uint64_t b)
{
    a += w;
    b = Rotate(b + a + z, 21);
    // Keeps the sum after the first word, because a goes on to absorb x and y before b needs this
    // value.
    const uint64_t c = a;
    a += x;
    a += y;
    b += Rotate(a, 44);
    return std::make_pair(a + z, b + c);
}

inline std::pair<uint64_t, uint64_t> WeakHashLen32WithSeeds(const uint8_t* s, uint64_t a, uint64_t b)
{
    return WeakHashLen32WithSeeds(Fetch64(s), Fetch64(s + 8), Fetch64(s + 16), Fetch64(s + 24), a, b);
}

// Reads 32 bytes from each end, overlapping for lengths below 64.
uint64_t HashLen33to64(const uint8_t* s, size_t len)
{
    const uint64_t mul = k2 + len * 2;
    uint64_t a = Fetch64(s) * k2;
    uint64_t b = Fetch64(s + 8);
    const uint64_t c = Fetch64(s + len - 24);
    const uint64_t d = Fetch64(s + len - 32);
    const uint64_t e = Fetch64(s + 16) * k2;
    const uint64_t f = Fetch64(s + 24) * 9;
    const uint64_t g = Fetch64(s + len - 8);
    const uint64_t h = Fetch64(s + len - 16) * mul;
    const uint64_t u = Rotate(a + g, 43) + (Rotate(b, 30) + c) * 9;
    const uint64_t v = ((a + g) ^ d) + f + 1;
    // Carries in a multiplication only move upwards, so the byte swap brings the high bits down to
    // where the next multiplication can spread them.
    const uint64_t w = __builtin_bswap64((u + v) * mul) + h;
    const uint64_t x = Rotate(e + f, 42) + c;
    const uint64_t y = (__builtin_bswap64((v + w) * mul) + g) * mul;
    const uint64_t z = e + f + c;
    a = __builtin_bswap64((x + z) * mul + y) + b;
    b = ShiftMix((z + a) * mul + d + h) * mul;
    return b + x;
}
}

uint64_t CityHash64(const void* data, size_t length)
{
    const uint8_t* s = static_cast<const uint8_t*>(data);
    size_t len = length;
    if (len <= 32)
        return len <= 16 ? CityHash64Short(s, len) : HashLen17to32(s, len);
    if (len <= 64)
        return HashLen33to64(s, len);

    // For longer inputs: 56 bytes of state over 64-byte chunks, seeded from the tail.
    uint64_t x = Fetch64(s + len - 40);
    uint64_t y = Fetch64(s + len - 16) + Fetch64(s + len - 56);
    uint64_t z = HashLen16(Fetch64(s + len - 48) + len, Fetch64(s + len - 24));
    std::pair<uint64_t, uint64_t> v = WeakHashLen32WithSeeds(s + len - 64, len, z);
    std::pair<uint64_t, uint64_t> w = WeakHashLen32WithSeeds(s + len - 32, y + k1, x);
    x = x * k1 + Fetch64(s);

    // Rounds down to whole chunks but leaves the last 1 to 64 bytes to the tail reads above: 65
    // and 128 both give 64 (one round), 129 gives 128 (two rounds).
    len = (len - 1) & ~size_t(63);
    do
    {
        // The order of these updates is part of the hash: x and y use the previous v and w, and
        // the new v and w then use the updated x, y and z.
        x = Rotate(x + y + v.first + Fetch64(s + 8), 37) * k1;
        y = Rotate(y + v.second + Fetch64(s + 48), 42) * k1;
        x ^= w.second;
        y += v.first + Fetch64(s + 40);
        z = Rotate(z + w.first, 33) * k1;
        v = WeakHashLen32WithSeeds(s, v.second * k1, x + w.first);
        w = WeakHashLen32WithSeeds(s + 32, z + w.second, y + Fetch64(s + 16));
        std::swap(z, x);
        s += 64;
        len -= 64;
    } while (len != 0);
    return HashLen16(HashLen16(v.first, w.first) + ShiftMix(y) * k1 + z, HashLen16(v.second, w.second) + x);
}
