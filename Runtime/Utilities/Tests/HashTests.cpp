/*
 * Compares the CRC-32, SpookyHash and CityHash functions with fixed reference values, and checks
 * the Hash128 helpers built around them. Pattern supplies input of a given length, and Hex turns a
 * result into text that is easy to compare and to read on failure. The lengths are picked around
 * the points where the algorithms change path, because errors there would not show with other
 * sizes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Utilities/CRC32.h"
#include "Runtime/Utilities/CityHash.h"
#include "Runtime/Utilities/Hash128.h"
#include "Runtime/Utilities/SpookyHash.h"

namespace
{
// The byte pattern the reference values below were taken over.
std::vector<uint8_t> Pattern(size_t length)
{
    std::vector<uint8_t> bytes(length);
    // The low two bits of the length shift the whole pattern: length 4 starts 128, 135, 142 and
    // length 5 starts 129, 136, 143. Sums above 255 wrap. Changing this formula invalidates the
    // reference values below.
    for (size_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(i * 7 + 128 + (length & 3));
    return bytes;
}

// Writes the bytes in memory order, two lower-case digits each. A multi-byte integer therefore
// appears lowest byte first on a little-endian machine.
std::string Hex(const void* data, size_t length)
{
    std::string out;
    char digits[3];
    for (size_t i = 0; i < length; ++i)
    {
        snprintf(digits, sizeof(digits), "%02x", static_cast<const uint8_t*>(data)[i]);
        out += digits;
    }
    return out;
}

TEST(CRC32, StandardCheckValueInBothForms)
{
    const char* text = "123456789";
    const size_t length = strlen(text);
    EXPECT_EQ(0xCBF43926u, Crc32Finish(Crc32UpdateBuffer(Crc32Init(), text, length)));
    // With no input the start state 0xFFFFFFFF is merely inverted, which gives 0.
    EXPECT_EQ(0u, Crc32Compute("", 0));

    // In pieces gives the same as in one go.
    uint32_t crc = Crc32Init();
    // The running state is passed on as it is. Finishing between the pieces would invert it and
    // spoil the rest.
    crc = Crc32UpdateBuffer(crc, text, 4);
    crc = Crc32UpdateBuffer(crc, text + 4, length - 4);
    EXPECT_EQ(0xCBF43926u, Crc32Finish(crc));

    // The start-up-table form: the caller initialises and inverts.
    const std::vector<uint8_t> bytes = Pattern(1000);
    uint32_t state = 0xFFFFFFFFu;
    // This form takes the end of the range as a pointer, not a length, and updates the state in
    // place.
    Crc32Update(state, bytes.data(), bytes.data() + bytes.size());
    EXPECT_EQ(Crc32Compute(bytes.data(), bytes.size()), ~state);
    state = 0xFFFFFFFFu;
    Crc32Update(state, reinterpret_cast<const uint8_t*>(text), reinterpret_cast<const uint8_t*>(text) + length);
    EXPECT_EQ(0xCBF43926u, ~state);
}

TEST(SpookyHash, PublishedShortValues)
{
    // The author's test: bytes i + 128, seed 0, the 32-bit form, lengths 0 to 7.
    const uint32_t expected[] = { 0x6bf50919, 0x70de1d26, 0xa2b37298, 0x35bc5fbf, 0x8223b279, 0x5bcb315e, 0x53fe88a1, 0xf9f1a233 };
    uint8_t buffer[8];
    for (int i = 0; i < 8; ++i)
        buffer[i] = uint8_t(i + 128);
    for (size_t length = 0; length < 8; ++length)
        EXPECT_EQ(expected[length], SpookyHash32(buffer, length, 0)) << length;

    // Two seeds in, 128 bits out.
    uint64_t hash1 = 3141592653589793238ull;
    uint64_t hash2 = 2718281828459045235ull;
    // The two variables carry the seeds in and the hash out, so the seeds are gone after the call.
    SpookyHash128("Test Message", 12, &hash1, &hash2);
    uint8_t out[16];
    memcpy(out, &hash1, 8);
    memcpy(out + 8, &hash2, 8);
    EXPECT_EQ("5226cf42953593663dac4af45a83fceb", Hex(out, 16));
}

TEST(SpookyHash, ShortAndLongPaths)
{
    // Lengths around the 16/32-byte groups of the short path and the 192-byte
    // switch to the long path (96-byte blocks), seeds 0x0123456789abcdef and 0xfedcba9876543210.
    struct Case
    {
        size_t length;
        const char* hex;
    };
    const Case cases[] = {
        { 0, "9927549f81bc50967fe0818b9426d1f0" },
        { 1, "901653676ba1edd2987874aee6eb1d44" },
        { 12, "06c46e4df457a2a30b76c9f2cad0393f" },
        { 15, "8b55254abb3138e4127bafff194d36f8" },
        { 16, "28acf14927e1a51d1aa6f5f43a581673" },
        { 31, "6be6f20244611a6b60543f2fd0f09aab" },
        { 32, "9dd4f67a34bc21d4808d1366b914179e" },
        { 63, "f8351659e6fc539109f5e5731fe80fb9" },
        { 191, "47a6ed1e703b0d5686fe2b70e3f77bbb" },
        { 192, "d3b7f8db2b9cf22045d177b78c388d31" },
        { 193, "41f51557d32b2d51d45f2c44acfb2668" },
        { 287, "4b2e11cd5dd5ee2712e8902d62e35738" },
        { 288, "0ffff96f54edb18c351c21c4426badc5" },
        { 699, "22cf8211430bccb9c8258a64e8d14558" },
    };
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> bytes = Pattern(c.length);
        // Declared inside the loop because the call overwrites the seeds. Otherwise each case
        // would start from the result of the one before.
        uint64_t hash[2] = { 0x0123456789abcdefull, 0xfedcba9876543210ull };
        SpookyHash128(bytes.data(), bytes.size(), &hash[0], &hash[1]);
        EXPECT_EQ(std::string(c.hex), Hex(hash, 16)) << c.length;
    }
}

TEST(SpookyHash, ReadsUnalignedInput)
{
    // One extra byte lets the copy start at offset 1, an odd address, since the vector's own
    // storage is aligned. At 699 bytes the input takes the long path, and both calls must agree
    // from the same seeds 1 and 2.
    std::vector<uint8_t> storage(700 + 1);
    const std::vector<uint8_t> bytes = Pattern(699);
    memcpy(storage.data() + 1, bytes.data(), bytes.size());
    uint64_t a1 = 1, a2 = 2, b1 = 1, b2 = 2;
    SpookyHash128(bytes.data(), bytes.size(), &a1, &a2);
    SpookyHash128(storage.data() + 1, bytes.size(), &b1, &b2);
    EXPECT_EQ(a1, b1);
    EXPECT_EQ(a2, b2);
}

TEST(CityHash, Version11Values)
{
    // Every length class: 0-16 (three sub-cases), 17-32, 33-64 and the 64-byte loop.
    struct Case
    {
        size_t length;
        uint64_t expected;
    };
    // The pairs 3 and 4, 7 and 8, 16 and 17, 32 and 33, and 64 and 65 lie on either side of a
    // change of method, so a bound that is off by one shows up.
    const Case cases[] = {
        { 0, 0x9ae16a3b2f90404full },
        { 1, 0xf7cc297ca78b0ac5ull },
        { 3, 0x87ca45e2b9ceb770ull },
        { 4, 0xbb299ac4c841866full },
        { 7, 0xedb0673f4cb1ffe9ull },
        { 8, 0xd51bd388eece0f41ull },
        { 9, 0xf643af9d6996558bull },
        { 16, 0x906eb1c6c46412c9ull },
        { 17, 0x77174d79faf0395full },
        { 32, 0x59d506dbc205bc1full },
        { 33, 0xeb5a80e82ced8cd1ull },
        { 40, 0x43bcbcf170c48bdaull },
        { 64, 0x7fd97b28cc5a6f33ull },
        { 65, 0xc73ea82a9d354b5eull },
        { 128, 0x00c1f7ebae58cb45ull },
        { 200, 0xc8c4b26338f3c6e6ull },
        { 699, 0x0833710e61d2a876ull },
    };
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> bytes = Pattern(c.length);
        EXPECT_EQ(c.expected, CityHash64(bytes.data(), bytes.size())) << c.length;
    }
}

TEST(Hash128, ValueHelpers)
{
    Hash128 zero;
    // A default hash has no bits set and counts as not valid, so code can use it to mean that no
    // hash is present.
    EXPECT_FALSE(zero.IsValid());
    EXPECT_EQ(0u, zero.GetHashCode());

    const Hash128 h(0x1111222233334444ull, 0x0F0F0F0F0F0F0F0Full);
    EXPECT_TRUE(h.IsValid());
    // The hash code is the XOR of the two halves, here 0x1E1E2D2D3C3C4B4B. A valid hash with equal
    // halves would thus give 0 as well.
    EXPECT_EQ(0x1111222233334444ull ^ 0x0F0F0F0F0F0F0F0Full, h.GetHashCode());
    EXPECT_TRUE(zero < h);
    EXPECT_TRUE(h != zero);

    uint8_t bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = uint8_t(i + 1);
    // Starts with every bit set, so a byte the call fails to write would be noticed. Of the 20
    // input bytes the first 16 are kept and the rest are ignored.
    Hash128 fromBytes(~0ull, ~0ull);
    Hash128FromBytes(fromBytes, bytes, 20);
    EXPECT_EQ(0, memcmp(fromBytes.hashData.bytes, bytes, 16));

    // The object still holds bytes 1 to 16 from the call above. With 3 bytes of input the other 13
    // must be cleared, not left over.
    Hash128FromBytes(fromBytes, bytes, 3);
    EXPECT_EQ(0, memcmp(fromBytes.hashData.bytes, bytes, 3));
    for (int i = 3; i < 16; ++i)
        EXPECT_EQ(0, fromBytes.hashData.bytes[i]) << i;

    // Content hashes chain through the seeds.
    const std::vector<uint8_t> data = Pattern(300);
    Hash128 chained;
    // The hash passed in serves as the seed. It is zero here, so the result equals SpookyHash128
    // with seeds 0 and 0, and also ComputeHash128.
    HashBytes(data.data(), data.size(), chained);
    uint64_t s1 = 0, s2 = 0;
    SpookyHash128(data.data(), data.size(), &s1, &s2);
    EXPECT_EQ(Hash128(s1, s2), chained);
    EXPECT_EQ(chained, ComputeHash128(data.data(), data.size()));
    // Now the previous result is the seed, so the same data gives another hash. Anyone who wants a
    // plain content hash must start from a zero one.
    HashBytes(data.data(), data.size(), chained);
    EXPECT_NE(ComputeHash128(data.data(), data.size()), chained);
}
}
