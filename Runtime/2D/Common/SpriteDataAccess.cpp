#include "Runtime/2D/Common/SpriteDataAccess.h"

#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// The element each channel receives, as a one-channel layout of the tightly packed source.
bool SourceFormat(int channel, ChannelFormat& out)
{
    if (channel == kVertexChannelPosition || channel == kVertexChannelNormal)
        out = {0, 3};
    else if (channel == kVertexChannelTangent)
        out = {0, 4};
    else if (channel == kVertexChannelColor)
        out = {2, 4};
    else if (channel >= kVertexChannelTexCoord0 && channel <= kVertexChannelTexCoord7)
        out = {0, 2};
    else
        return false;
    return true;
}

// Converts `count` packed source elements into the channel as it is stored.
void WriteConverted(VertexData& vd, int channel, ChannelFormat format, const void* data, uint32_t stride)
{
    VertexStreamDesc streams[kVertexStreamCount] = {};
    ChannelInfo channels[kVertexChannelCount] = {};
    channels[channel].format = format.format;
    channels[channel].dimension = format.dimension;
    streams[0].channelMask = 1u << channel;
    streams[0].stride = stride;
    CopyChannels(vd.GetVertexCount(), 1u << channel, streams, channels, static_cast<const uint8_t*>(data),
        &vd.GetStream(0), &vd.GetChannel(0), vd.GetDataPtr());
}
} // namespace

bool SetSpriteChannel(SharedMeshData& mesh, int channel, const void* data)
{
    ChannelFormat format;
    const bool bones = channel == kVertexChannelBlendWeights;
    if (!bones && !SourceFormat(channel, format))
    {
        ErrorString("Trying to write to an invalid channel from Sprite");
        return false;
    }
    VertexData& vd = mesh.m_VertexData;
    const uint32_t mask = bones ? kVertexChannelMaskBones : 1u << channel;
    if ((vd.GetChannelMask() & mask) != mask)
        vd.ResizePreservingData(vd.GetVertexCount(), mask, 0, kSplitSkinChannelOrder, kDefaultChannelFormats);
    if (vd.GetVertexCount() == 0 || vd.GetDataPtr() == nullptr || data == nullptr)
        return false;
    if (bones)
    {
        // BoneWeights4: four float weights, then four 32-bit indices.
        WriteConverted(vd, kVertexChannelBlendWeights, {0, 4}, data, sizeof(BoneWeights4));
        WriteConverted(vd, kVertexChannelBlendIndices, {10, 4}, static_cast<const uint8_t*>(data) + 16,
            sizeof(BoneWeights4));
    }
    else
        WriteConverted(vd, channel, format, data, format.dimension * GetVertexFormatSize(format.format));
    return true;
}
