// Vertex layouts, the channel conversions between formats, and the stored
// layout check every reader runs.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Math/Half.h"

namespace
{
// Builds a format list from channel and format pairs. Channels not named keep a zeroed entry, and
// a channel named twice takes the later one.
ChannelFormatList Formats(std::initializer_list<std::pair<int, ChannelFormat>> entries)
{
    ChannelFormatList list{};
    for (const auto& e : entries)
        list[e.first] = e.second;
    return list;
}

// One channel of n vertices in the given format, filled with bytes.
struct SingleChannel
{
    VertexData data;
    SingleChannel(int channel, ChannelFormat format, uint32_t n, const void* bytes)
    {
        // The mask holds this single channel, so the buffer contains nothing else and the caller's
        // bytes can be copied to its start. The caller must supply at least GetDataSize() bytes.
        data.Resize(n, 1u << channel, 0, kDefaultChannelOrder, Formats({{channel, format}}));
        data.AllocateBuffer();
        std::memcpy(data.GetDataPtr(), bytes, size_t(data.GetDataSize()));
    }
};

template<class T, size_t N>
std::array<T, N> Convert(int channel, ChannelFormat from, const void* bytes, ChannelFormat to)
{
    // Source and destination hold the same single channel of one vertex and differ only in format,
    // so CopyChannelsFrom has just this conversion to do. T and N describe how the result is read
    // back.
    SingleChannel source(channel, from, 1, bytes);
    VertexData destination;
    destination.Resize(1, 1u << channel, 0, kDefaultChannelOrder, Formats({{channel, to}}));
    destination.AllocateBuffer();
    destination.CopyChannelsFrom(1, 1u << channel, source.data);
    std::array<T, N> out;
    std::memcpy(out.data(), destination.GetDataPtr(), sizeof(T) * N);
    return out;
}
} // namespace

TEST(VertexDataTest, FormatSizesAndDefaults)
{
    // Indexed by format code: code 0 takes 4 bytes a component, code 1 takes 2, and code 12 is
    // expected to report 0.
    const uint32_t sizes[] = {4, 2, 1, 1, 2, 2, 1, 1, 2, 2, 4, 4, 0};
    for (uint32_t code = 0; code < 13; ++code)
        EXPECT_EQ(GetVertexFormatSize(code), sizes[code]) << code;
    EXPECT_EQ(kDefaultChannelFormats[kVertexChannelColor].format, 2);
    EXPECT_EQ(kDefaultChannelFormats[kVertexChannelTangent].dimension, 4);
    EXPECT_EQ(kDefaultChannelFormats[kVertexChannelBlendIndices].format, 10);
}

TEST(VertexDataTest, PackedChannelsMixGivenAndDefaultFormatsAndAlias)
{
    // Colour and TexCoord1 in the given formats, position and TexCoord0 in the
    // default ones, TexCoord2 reading TexCoord1's bytes.
    const ChannelFormatList given = Formats({{kVertexChannelColor, {0, 4}}, {kVertexChannelTexCoord0 + 1, {1, 2}},
        {kVertexChannelTexCoord0, {4, 2}}});
    ChannelInfo out[kVertexChannelCount] = {};
    // Position (12 bytes) and TexCoord0 (8) take default formats, so the {4, 2} given for
    // TexCoord0 is ignored. Colour takes 16 bytes at 12, TexCoord0 starts at 28 and TexCoord1 puts
    // its 4 bytes at 36. Channel 3 in the last mask already has a place and keeps it; channel 6
    // has none and reads channel 5's.
    const uint32_t stride = BuildPackedChannelsMixed(out, given, (1u << 3) | (1u << 5), (1u << 0) | (1u << 4),
        (1u << 3) | (1u << 6));
    EXPECT_EQ(stride, 12u + 16u + 8u + 4u);
    const struct { int channel; uint32_t offset, format, dimension; } expected[] = {
        {0, 0, 0, 3}, {3, 12, 0, 4}, {4, 28, 0, 2}, {5, 36, 1, 2}, {6, 36, 1, 2}};
    for (const auto& e : expected)
    {
        SCOPED_TRACE(e.channel);
        EXPECT_EQ(out[e.channel].stream, 0);
        EXPECT_EQ(out[e.channel].offset, e.offset);
        EXPECT_EQ(out[e.channel].format, e.format);
        EXPECT_EQ(ChannelDimension(out[e.channel]), e.dimension);
    }
    EXPECT_FALSE(ChannelPresent(out[kVertexChannelNormal]));
    // Without defaults it is the plain packing of the given formats.
    ChannelInfo plain[kVertexChannelCount] = {};
    // Only colour is packed: four components of 4 bytes make 16.
    EXPECT_EQ(BuildPackedChannels(plain, given, 1u << 3, 0), 16u);
}

TEST(VertexDataTest, ResizePlacesChannelsIntoAlignedStreams)
{
    VertexData a;
    // Mask 0x9 is channels 0 and 3: 12 bytes of position and 4 of colour make a stride of 16, and
    // four vertices make 64 bytes.
    a.Resize(4, 0x9, 0, kDefaultChannelOrder, kDefaultChannelFormats);
    EXPECT_EQ(a.GetChannel(kVertexChannelColor).offset, 12);
    EXPECT_EQ(a.GetStream(0).stride, 16u);
    EXPECT_EQ(a.GetDataSize(), 64u);

    VertexData b;
    // Mask 0x13 is channels 0, 1 and 4. Position and normal share stream 0 at 24 bytes a vertex,
    // and the texture coordinates go to stream 1 at 8. Stream 0 needs 3 * 24 = 72 bytes, stream 1
    // starts on the aligned offset 80, and its 24 bytes end at 104.
    b.Resize(3, 0x13, 0, kSplitSkinChannelOrder, kDefaultChannelFormats);
    EXPECT_EQ(b.GetStream(0).stride, 24u);
    EXPECT_EQ(b.GetStream(1).stride, 8u);
    EXPECT_EQ(b.GetStream(1).offset, 80u);
    EXPECT_EQ(b.GetDataSize(), 104u);
    EXPECT_FALSE(b.IsBatchable());
}

TEST(VertexDataTest, ResizePreservingDataKeepsValuesAndFreesAtZero)
{
    VertexData v;
    v.ResizePreservingData(2, 0x1, 0, kDefaultChannelOrder, kDefaultChannelFormats);
    ASSERT_NE(v.GetDataPtr(), nullptr);
    const float positions[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(v.GetDataPtr(), positions, sizeof(positions));
    // Adding colours moves positions into a new layout; growing fills defaults on request.
    v.ResizePreservingData(3, 0x8, 0, kDefaultChannelOrder, kDefaultChannelFormats);
    v.FillChannelDefaults(2, 1, 0x8);
    const StridedChannel p = v.GetChannelData(kVertexChannelPosition);
    float second[3];
    // The second vertex is found through the channel's stride, since the added colours have pushed
    // the positions apart. Its z must still be the 6 written under the old layout.
    std::memcpy(second, p.data + p.stride, 12);
    EXPECT_EQ(second[2], 6.0f);
    const StridedChannel c = v.GetChannelData(kVertexChannelColor);
    // Only vertex 2 was filled with defaults, so its colour reads 0xFF while vertex 0 keeps zeros.
    EXPECT_EQ(c.data[2 * c.stride], 0xFF);
    EXPECT_EQ(c.data[0], 0x00);
    // Resizing to no vertices must also give the buffer back, which shows as a null data pointer.
    v.ResizePreservingData(0, 0, 0, kDefaultChannelOrder, kDefaultChannelFormats);
    EXPECT_EQ(v.GetDataPtr(), nullptr);
}

TEST(VertexDataTest, ConversionsFollowTheTable)
{
    const float position[3] = {1.0f, 2.0f, 3.0f};
    const auto half = Convert<uint16_t, 4>(kVertexChannelPosition, {0, 3}, position, {1, 4});
    EXPECT_EQ(half[3], 0x3C00); // the converting path fills w = 1 for positions
    const auto wide = Convert<float, 4>(kVertexChannelPosition, {0, 3}, position, {0, 4});
    EXPECT_EQ(wide[3], 0.0f); // the same-format path zero-fills

    const uint8_t color[4] = {255, 0, 128, 255};
    const auto floats = Convert<float, 4>(kVertexChannelColor, {2, 4}, color, {0, 4});
    EXPECT_FLOAT_EQ(floats[0], 1.0f);
    EXPECT_FLOAT_EQ(floats[1], 0.0f);

    const float normal[3] = {0.0f, 1.0f, -0.5f};
    // Signed 8-bit values scale by 127 and truncate toward zero: 1.0 becomes 127 and -0.5 gives
    // -63.5, stored as -63. The added fourth component of a normal is 0, unlike the 1 given to
    // positions.
    const auto snorm = Convert<int8_t, 4>(kVertexChannelNormal, {0, 3}, normal, {3, 4});
    EXPECT_EQ(snorm[0], 0);
    EXPECT_EQ(snorm[1], 127);
    EXPECT_EQ(snorm[2], -63);
    EXPECT_EQ(snorm[3], 0);

    struct IntCase { ChannelFormat from; uint32_t in; ChannelFormat to; uint32_t out; };
    // The inputs are held in 32 bits but only the source format's leading bytes are converted. In
    // the narrowing case 300 is 256 + 44, so one byte keeps 44.
    const IntCase ints[] = {
        {{9, 1}, 0xFFFF, {10, 1}, 0xFFFFFFFFu}, // SInt16 -1 sign-extends
        {{8, 1}, 0xFFFF, {11, 1}, 65535u},     // UInt16 zero-extends
        {{10, 1}, 300, {6, 1}, 44u},           // narrowing keeps the low bits
    };
    for (const IntCase& c : ints)
    {
        const auto out = Convert<uint32_t, 1>(kVertexChannelBlendIndices, c.from, &c.in, c.to);
        // A one-byte destination defines only the low byte of the value read back, so the rest is
        // masked off before comparing.
        const uint32_t mask = GetVertexFormatSize(c.to.format) == 4 ? 0xFFFFFFFFu : 0xFFu;
        EXPECT_EQ(out[0] & mask, c.out);
    }
}

TEST(VertexDataTest, UnsupportedConversionLeavesTheDestination)
{
    const uint16_t unorm16[2] = {1, 2};
    // There is no conversion from format 4 to format 0 here, so the zeros expected are what the
    // new destination held before the copy.
    const auto out = Convert<float, 2>(kVertexChannelTexCoord0, {4, 2}, unorm16, {0, 2});
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
}

TEST(VertexDataTest, MemoryOrderFollowsOffsets)
{
    VertexData v;
    // Tangent placed after the first texture coordinates in stream 0.
    VertexChannelOrder order = {{0x00, 0x04, 0x02, 0x01, 0x03, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D}};
    // Mask 0x15 is channels 0, 2 and 4. The memory order must list them as 0, 4, 2, by offset and
    // not by channel number, with the absent channels between them left out of these first
    // entries.
    v.Resize(1, 0x15, 0, order, kDefaultChannelFormats);
    const VertexChannelOrder memory = v.GetMemoryOrder();
    EXPECT_EQ(memory.entries[0], 0x00);
    EXPECT_EQ(memory.entries[1], 0x04);
    EXPECT_EQ(memory.entries[2], 0x02);
}

TEST(VertexDataTest, LayoutCheckRefusesWhatCannotBeRead)
{
    VertexData v;
    v.Resize(4, 0x9, 0, kDefaultChannelOrder, kDefaultChannelFormats);
    const char* reason = nullptr;
    // Four vertices of 16 bytes need exactly 64. One byte less is refused, and so is a much larger
    // size, so the check wants the exact size.
    EXPECT_TRUE(v.IsLayoutConsistent(64, &reason));
    EXPECT_FALSE(v.IsLayoutConsistent(63, &reason));
    EXPECT_FALSE(v.IsLayoutConsistent(1 << 20, &reason));
}
