// The default interleaved layout of a channel mask, with the channels a pass
// reads but the mask lacks reading the channel before them.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Graphics/Mesh/VertexChannelLayout.h"

namespace
{
// One expected channel. The stream is left out because the test expects stream 0 for every
// channel.
struct Placed
{
    int channel;
    uint8_t offset, format, dimension;
};
}  // namespace

TEST(VertexChannelLayout, PlacesTheMaskInterleavedAndAliasesWhatThePassReadsBeyondIt)
{
    enum { kF32 = VertexFormat::Float32, kUN8 = VertexFormat::UNorm8 };
    const uint32_t pos = 1u << 0, normal = 1u << 1, tangent = 1u << 2, color = 1u << 3, uv0 = 1u << 4, uv1 = 1u << 5,
                   uv2 = 1u << 6, uv3 = 1u << 7;
    // Position takes 12 bytes, colour 4 and uv0 8, which gives the stride of 24 expected wherever
    // this mask is laid out. Channels that only the pass reads share bytes already placed, so they
    // leave the stride at 24.
    const uint32_t canvas = pos | color | uv0;
    struct Case
    {
        const char* name;
        uint32_t mask, pass, stride;
        std::vector<Placed> placed;  // every channel with a place; the others absent
    } const cases[] = {
        {"the canvas's own three", canvas, canvas, 24, {{0, 0, kF32, 3}, {3, 12, kUN8, 4}, {4, 16, kF32, 2}}},
        {"a pass reading uv1 reads uv0", canvas, canvas | uv1, 24,
            {{0, 0, kF32, 3}, {3, 12, kUN8, 4}, {4, 16, kF32, 2}, {5, 16, kF32, 2}}},
        {"a pass reading normals reads positions", canvas, canvas | normal, 24,
            {{0, 0, kF32, 3}, {1, 0, kF32, 3}, {3, 12, kUN8, 4}, {4, 16, kF32, 2}}},
        {"every channel of the UI vertex: 76 bytes", canvas | normal | tangent | uv1 | uv2 | uv3, 0, 76,
            {{0, 0, kF32, 3}, {1, 12, kF32, 3}, {2, 24, kF32, 4}, {3, 40, kUN8, 4}, {4, 44, kF32, 2}, {5, 52, kF32, 2},
                {6, 60, kF32, 2}, {7, 68, kF32, 2}}},
        {"nothing before a channel: it stays absent", 0, pos | color, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        VertexChannelLayout layout;
        // A value no case expects. The last case has an empty mask and wants a stride of 0, so the
        // call has to write the stride even when it places no channel.
        layout.stride = 99;
        VertexChannelLayout::FromChannelMask(layout, c.mask, c.pass);
        EXPECT_EQ(layout.stride, c.stride);
        // Channels a case does not list stay zeroed here, so the loop below also requires offset,
        // format and dimension 0 for each absent channel.
        VertexChannelsInfo expected {};
        for (const Placed& p : c.placed)
            expected.channels[p.channel] = ChannelInfo {0, p.offset, p.format, p.dimension};
        for (int ch = 0; ch < kShaderChannelCount; ++ch)
        {
            // The channel number joins the case name in a failure message.
            SCOPED_TRACE(ch);
            EXPECT_EQ(layout.channels.channels[ch].offset, expected.channels[ch].offset);
            EXPECT_EQ(layout.channels.channels[ch].format, expected.channels[ch].format);
            EXPECT_EQ(layout.channels.channels[ch].dimension, expected.channels[ch].dimension);
            EXPECT_EQ(layout.channels.channels[ch].stream, 0);
        }
    }
}
