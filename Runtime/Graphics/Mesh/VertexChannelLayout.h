#pragma once
// The default interleaved layout of a channel mask: present channels one after
// another in stream 0, in channel order, each in its default format. Geometry
// written in that layout (canvas batches) draws with any pass: a channel the
// pass reads but the mask lacks reads the channel placed before it.
#include <cstdint>

#include "Runtime/GfxDevice/VertexDeclaration.h"

struct VertexChannelLayout
{
    VertexChannelsInfo channels {};
    uint32_t stride = 0;

    static void FromChannelMask(VertexChannelLayout& layout, uint32_t channelMask, uint32_t passChannels);
};
