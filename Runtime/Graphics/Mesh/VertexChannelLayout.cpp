/*
 * Builds a single-stream layout by walking the channels in order with a running byte offset, which
 * ends up as the stride.
 */
#include "Runtime/Graphics/Mesh/VertexChannelLayout.h"

#include "Runtime/Graphics/Mesh/VertexData.h"

void VertexChannelLayout::FromChannelMask(VertexChannelLayout& layout, uint32_t channelMask, uint32_t passChannels)
{
    layout = VertexChannelLayout();
    uint32_t offset = 0;
    int previous = -1;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        // With position and colour present and channel 4 read by the pass, position lies at 0 and
        // colour at 12, channel 4 repeats colour, and the stride is 16.
        if ((channelMask >> c) & 1u)
        {
            const ChannelFormat& f = kDefaultChannelFormats[c];
            layout.channels.channels[c] = ChannelInfo {0, uint8_t(offset), f.format, f.dimension};
            offset += f.dimension * GetVertexFormatSize(f.format);
            previous = c;
        }
        else if (((passChannels >> c) & 1u) && previous >= 0)
            layout.channels.channels[c] = layout.channels.channels[previous];
    }
    layout.stride = offset;
}
