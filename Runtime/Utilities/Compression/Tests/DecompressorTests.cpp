/*
 * Checks the decoders through the public factory, on blocks made by the archive writer's own
 * compressor. DecompressorHolder ties a decoder to a scope, Encode makes the input, and
 * DecodeStreamed drives the stream interface the way a windowed reader does. The tests cover the
 * choice by kind, round trips, agreement of streamed and one-shot LZMA, refused input, and
 * randomly damaged blocks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/Compression/Decompressor.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"
#include "Tools/ArchiveWriter/BlockCompressor.h"

using storage_tests::LogCapture;
using storage_tests::MakeRandomBytes;
using storage_tests::MakeTestBytes;

namespace
{
// Creates and destroys with the same label, as the factory requires. The destructor also runs when
// a failed ASSERT returns early from a test.
struct DecompressorHolder
{
    explicit DecompressorHolder(int kind) : decompressor(CreateDecompressor(kind, kMemFile)) {}
    ~DecompressorHolder() { DestroyDecompressor(decompressor, kMemFile); }
    IDecompressor* operator->() const { return decompressor; }
    IDecompressor* decompressor;
};

std::vector<uint8_t> Encode(int kind, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> encoded;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(archive_writer::CompressBlock(kind, data.data(), data.size(), encoded));
    return encoded;
}

// Feeds an LZMA stream in pieces of chunk input bytes and windows of window output bytes.
bool DecodeStreamed(IDecompressor* decompressor, const std::vector<uint8_t>& encoded, size_t expected,
    size_t chunk, size_t window, std::vector<uint8_t>& out)
{
    // A null slot makes CreateStreamState allocate; the expected size becomes the cap on the
    // dictionary.
    void* state = nullptr;
    if (!decompressor->CreateStreamState(state, expected))
        return false;
    out.assign(expected, 0);
    size_t consumed = 0;
    size_t produced = 0;
    bool ok = true;
    while (produced < expected)
    {
        // The first call must hold the 5 property bytes.
        const size_t piece = consumed == 0 ? std::max<size_t>(chunk, kLzmaPropertiesSize) : chunk;
        // Input the decoder left unread is offered again, because the next piece starts at
        // consumed. Once all input is used, calls go on with 0 bytes to draw out the remaining
        // output.
        const size_t available = std::min(piece, encoded.size() - consumed);
        size_t sourceSize = available;
        // The window shrinks at the end: with 200000 bytes expected and 196608 produced, a
        // 65536-byte window is cut to 3392.
        size_t destinationSize = std::min(window, expected - produced);
        // As the archive reader says it: the rest of the input, and a window
        // that reaches the end of the output.
        const bool isLast = consumed + available == encoded.size() && produced + destinationSize == expected;
        if (!decompressor->DecompressStream(state, encoded.data() + consumed, sourceSize, out.data() + produced,
                destinationSize, isLast))
        {
            ok = false;
            break;
        }
        // No progress: the archive reader gives up here too.
        if (sourceSize == 0 && destinationSize == 0)
        {
            ok = false;
            break;
        }
        consumed += sourceSize;
        produced += destinationSize;
    }
    // Reached after a failure too, as the loop breaks instead of returning.
    decompressor->DestroyStreamState(state);
    return ok;
}
}

TEST(Decompressor, FactoryByKind)
{
    LogCapture log;
    EXPECT_EQ(nullptr, CreateDecompressor(kCompressionNone, kMemFile));
    // Kind 0 is a valid choice with no decoder, so it must not log.
    EXPECT_EQ(0u, log.Size());

    // Kind 3 reports kCompressionLz4, because one decoder serves both LZ4 kinds.
    const struct { int kind; int reported; } cases[] = { { 1, kCompressionLzma }, { 2, kCompressionLz4 }, { 3, kCompressionLz4 } };
    for (const auto& c : cases)
    {
        DecompressorHolder holder(c.kind);
        ASSERT_NE(nullptr, holder.decompressor) << c.kind;
        EXPECT_EQ(c.reported, holder->GetKind()) << c.kind;
    }

    for (int kind : { 4, 63, -1 })
        EXPECT_EQ(nullptr, CreateDecompressor(kind, kMemFile));
    // One message for each of the three refused kinds; the next check pins the exact wording for
    // kind 4.
    EXPECT_EQ(3, log.Count("is not supported on this platform."));
    EXPECT_EQ(1, log.Count("Decompressing this format (4) is not supported on this platform."));
}

TEST(Decompressor, RoundTripOverKindsAndSizes)
{
    const int kinds[] = { kCompressionLzma, kCompressionLz4, kCompressionLz4HC };
    // LZ4 matches reach back at most 65535 bytes, so the last three sizes are longer than one such
    // reach.
    const size_t sizes[] = { 1, 17, 4096, 65536, 65537, 300000 };
    for (int kind : kinds)
    {
        // One decoder handles all twelve blocks of its kind, so this also shows that nothing
        // carries over between calls.
        DecompressorHolder holder(kind);
        for (size_t size : sizes)
        {
            // The size doubles as the seed, so a failure repeats with the same data.
            for (bool random : { false, true })
            {
                const std::vector<uint8_t> data = random ? MakeRandomBytes(size, uint32_t(size)) : MakeTestBytes(size, uint32_t(size));
                const std::vector<uint8_t> encoded = Encode(kind, data);
                std::vector<uint8_t> out(size);
                size_t sourceSize = encoded.size();
                // Must be set anew for each block, because Decompress replaces both sizes with
                // what it used and produced.
                size_t destinationSize = out.size();
                ASSERT_TRUE(holder->Decompress(encoded.data(), sourceSize, out.data(), destinationSize))
                    << "kind " << kind << " size " << size;
                EXPECT_EQ(size, destinationSize);
                // Not an equality, because LZMA may stop with input left once the output is full.
                EXPECT_LE(sourceSize, encoded.size());
                EXPECT_TRUE(out == data) << "kind " << kind << " size " << size;
            }
        }
    }
}

TEST(Decompressor, StreamedLzmaEqualsOneShot)
{
    DecompressorHolder lzma(kCompressionLzma);
    const std::vector<uint8_t> data = MakeTestBytes(200000, 7);
    const std::vector<uint8_t> encoded = Encode(kCompressionLzma, data);

    std::vector<uint8_t> oneShot(data.size());
    size_t sourceSize = encoded.size();
    size_t destinationSize = oneShot.size();
    ASSERT_TRUE(lzma->Decompress(encoded.data(), sourceSize, oneShot.data(), destinationSize));

    // Input pieces (including ones smaller than the 5 property bytes after the
    // first call) and output windows of several sizes.
    const struct { size_t chunk, window; } cases[] = {
        { 5, 65536 }, { 7, 100 }, { 4096, 65536 }, { 65536, 1 << 20 }, { encoded.size(), 333 }, { 1, 65536 } };
    // The pair with all input and a window of 333 takes 600 full windows and a last one of 200
    // bytes, and only that last one sets isLast. The 1 << 20 window is larger than the output and
    // is cut to fit.
    for (const auto& c : cases)
    {
        std::vector<uint8_t> streamed;
        ASSERT_TRUE(DecodeStreamed(lzma.decompressor, encoded, data.size(), c.chunk, c.window, streamed))
            << c.chunk << "/" << c.window;
        EXPECT_TRUE(streamed == oneShot) << c.chunk << "/" << c.window;
    }

    // A state made again reads the properties of the next stream.
    void* state = nullptr;
    // No total is given here, so the dictionary keeps the size the properties name.
    ASSERT_TRUE(lzma->CreateStreamState(state));
    std::vector<uint8_t> part(1000);
    size_t in = encoded.size();
    size_t out = part.size();
    ASSERT_TRUE(lzma->DecompressStream(state, encoded.data(), in, part.data(), out, false));
    // The slot still holds the used state, so this call frees its decoder and clears
    // propertiesRead. Otherwise the property bytes of the second stream would be decoded as data
    // of the first.
    ASSERT_TRUE(lzma->CreateStreamState(state));
    in = encoded.size();
    out = part.size();
    ASSERT_TRUE(lzma->DecompressStream(state, encoded.data(), in, part.data(), out, false));
    // Compares only the bytes the second call produced, which out now holds.
    EXPECT_EQ(0, memcmp(part.data(), data.data(), out));
    lzma->DestroyStreamState(state);
    // Destroying a null state must do nothing.
    lzma->DestroyStreamState(nullptr);
}

TEST(Decompressor, RefusesShortAndBrokenInput)
{
    DecompressorHolder lzma(kCompressionLzma);
    DecompressorHolder lz4(kCompressionLz4);
    uint8_t out[64];

    // Four bytes cannot even hold the LZMA properties, on either path.
    const uint8_t four[4] = { 0x5d, 0, 0, 1 };
    size_t in = sizeof(four);
    size_t outSize = sizeof(out);
    EXPECT_FALSE(lzma->Decompress(four, in, out, outSize));
    void* state = nullptr;
    ASSERT_TRUE(lzma->CreateStreamState(state));
    in = sizeof(four);
    outSize = sizeof(out);
    EXPECT_FALSE(lzma->DecompressStream(state, four, in, out, outSize, true));
    // The call before set both sizes to 0, but the null state is refused before they matter.
    EXPECT_FALSE(lzma->DecompressStream(nullptr, four, in, out, outSize, true));
    // The properties were never accepted, so there is only the state itself to free, not a
    // decoder.
    lzma->DestroyStreamState(state);

    // A cut LZMA stream does not fill the expected output.
    const std::vector<uint8_t> data = MakeRandomBytes(5000, 3);
    std::vector<uint8_t> encoded = Encode(kCompressionLzma, data);
    encoded.resize(encoded.size() / 2);
    std::vector<uint8_t> big(data.size());
    in = encoded.size();
    outSize = big.size();
    EXPECT_FALSE(lzma->Decompress(encoded.data(), in, big.data(), outSize));

    // Properties that ask for a 4 GiB dictionary are held to the output size.
    std::vector<uint8_t> greedy = Encode(kCompressionLzma, std::vector<uint8_t>(32, 'x'));
    // Bytes 1 to 4 are the dictionary size, now 0xffffffff. Byte 0 and the coded stream stay
    // valid, so decoding can still succeed.
    greedy[1] = greedy[2] = greedy[3] = greedy[4] = 0xff;
    in = greedy.size();
    // out has 64 bytes, but the call may fill only the 32 that were encoded.
    outSize = 32;
    EXPECT_TRUE(lzma->Decompress(greedy.data(), in, out, outSize));
    EXPECT_EQ(32u, outSize);

    // LZ4: an empty result, sizes beyond its limit and damaged blocks all fail.
    const uint8_t empty[1] = { 0 };
    in = 1;
    outSize = sizeof(out);
    EXPECT_FALSE(lz4->Decompress(empty, in, out, outSize));
    in = 0x7fffffff;
    outSize = sizeof(out);
    // The claimed size is one above the limit and must be refused before decoding, since the
    // buffer really holds a single byte.
    EXPECT_FALSE(lz4->Decompress(empty, in, out, outSize));
    EXPECT_FALSE(lz4->CreateStreamState(state));
    std::vector<uint8_t> lz4Block = Encode(kCompressionLz4, data);
    std::vector<uint8_t> small(100);
    in = lz4Block.size();
    outSize = small.size(); // too little room for the block
    EXPECT_FALSE(lz4->Decompress(lz4Block.data(), in, small.data(), outSize));
}

// Damage may still decode to something, so neither success nor failure is required. What counts is
// that each call returns and that a reported success stays within the sizes it was given.
TEST(Decompressor, RandomDamageNeverOverrunsOrCrashes)
{
    const std::vector<uint8_t> data = MakeTestBytes(20000, 11);
    for (int kind : { int(kCompressionLzma), int(kCompressionLz4) })
    {
        DecompressorHolder holder(kind);
        const std::vector<uint8_t> encoded = Encode(kind, data);
        for (uint32_t seed = 0; seed < 300; ++seed)
        {
            const std::vector<uint8_t> damaged = storage_tests::Damage(encoded, seed);
            std::vector<uint8_t> out(data.size());
            size_t in = damaged.size();
            size_t outSize = out.size();
            if (holder->Decompress(damaged.data(), in, out.data(), outSize))
            {
                EXPECT_LE(outSize, out.size());
                EXPECT_LE(in, damaged.size());
            }
            if (kind == kCompressionLzma)
            {
                std::vector<uint8_t> streamed;
                // The result is ignored on purpose: a damaged stream may end either way, but the
                // loop has to finish and release its state.
                DecodeStreamed(holder.decompressor, damaged, data.size(), 1000, 4096, streamed);
            }
        }
    }
}
