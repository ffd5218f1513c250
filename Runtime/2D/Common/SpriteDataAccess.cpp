/*
 * Moves vertex and index data between a sprite's mesh and tightly packed arrays. Vertex writes and
 * reads share one method: the packed side is described as a one-stream layout, and CopyChannels
 * converts between it and the mesh's own layout in either direction. The writer may first add the
 * channel to the mesh, while the getters copy out under a counted reference.
 */
#include "Runtime/2D/Common/SpriteDataAccess.h"

#include <cstring>

#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Sprite.h"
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
    // Everything else in the two descriptions stays zero, so the channel starts at the first byte
    // of stream 0. The stride is a separate argument because bone weights and indices interleave:
    // each takes 16 bytes out of every 32.
    streams[0].channelMask = 1u << channel;
    streams[0].stride = stride;
    CopyChannels(vd.GetVertexCount(), 1u << channel, streams, channels, static_cast<const uint8_t*>(data),
        &vd.GetStream(0), &vd.GetChannel(0), vd.GetDataPtr());
}
} // namespace

bool SetSpriteChannel(SharedMeshData& mesh, int channel, const void* data)
{
    ChannelFormat format;
    // Weights and indices arrive together, so this channel skips SourceFormat, which would refuse
    // it. Blend indices on their own are refused.
    const bool bones = channel == kVertexChannelBlendWeights;
    if (!bones && !SourceFormat(channel, format))
    {
        ErrorString("Trying to write to an invalid channel from Sprite");
        return false;
    }
    VertexData& vd = mesh.m_VertexData;
    const uint32_t mask = bones ? kVertexChannelMaskBones : 1u << channel;
    // A bone write needs both channels, so a mesh with only one of them is resized too. This has
    // to precede WriteConverted, which looks up the streams and the data pointer afresh.
    if ((vd.GetChannelMask() & mask) != mask)
        vd.ResizePreservingData(vd.GetVertexCount(), mask, 0, kSplitSkinChannelOrder, kDefaultChannelFormats);
    // The channel may have been added by now, so false means that no values were written, not that
    // the layout is unchanged.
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

namespace
{
// One channel of every vertex as packed floats of `dimension` components,
// converted from how it is stored; zeros when the mesh lacks it.
void ReadChannelAsFloats(const SharedMeshData& mesh, int channel, uint32_t dimension, dynamic_array<float>& out)
{
    const VertexData& vd = mesh.m_VertexData;
    // Sized and zeroed before the early return, so callers can index every vertex even without the
    // channel: 4 vertices of 3 components give 12 floats.
    out.resize_initialized(size_t(vd.GetVertexCount()) * dimension, 0.0f);
    if (vd.GetVertexCount() == 0 || vd.GetDataPtr() == nullptr || !vd.HasChannel(channel))
        return;
    VertexStreamDesc streams[kVertexStreamCount] = {};
    ChannelInfo channels[kVertexChannelCount] = {};
    channels[channel].format = 0;
    channels[channel].dimension = uint8_t(dimension);
    streams[0].channelMask = 1u << channel;
    streams[0].stride = dimension * sizeof(float);
    CopyChannels(vd.GetVertexCount(), 1u << channel, &vd.GetStream(0), &vd.GetChannel(0), vd.GetDataPtr(), streams,
        channels, reinterpret_cast<uint8_t*>(out.data()));
}

// Keeps the first two of `dimension` floats per vertex. With dimension 3, vertex 2 comes from
// values[6] and values[7], and values[8] is dropped.
void CopyTwoFloats(const SharedMeshData& mesh, int channel, uint32_t dimension, dynamic_array<Vector2f>& out)
{
    dynamic_array<float> values(kMemTempAlloc);
    ReadChannelAsFloats(mesh, channel, dimension, values);
    const size_t count = mesh.m_VertexData.GetVertexCount();
    out.resize_uninitialized(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = Vector2f(values[i * dimension], values[i * dimension + 1]);
}

// A counted reference for the duration of a read.
struct MeshReference
{
    explicit MeshReference(const SpriteRenderData& data) : mesh(data.AcquireSharedMeshData()) {}
    ~MeshReference() { mesh->Release(); }
    // A copy would call Release a second time for the one reference taken.
    MeshReference(const MeshReference&) = delete;
    MeshReference& operator=(const MeshReference&) = delete;
    SharedMeshData* mesh;
};
} // namespace

void GetSpriteVertices(const Sprite& sprite, dynamic_array<Vector2f>& out)
{
    MeshReference held(sprite.GetRenderData());
    CopyTwoFloats(*held.mesh, kVertexChannelPosition, 3, out);
}

void GetSpriteIndices(const Sprite& sprite, dynamic_array<uint16_t>& out)
{
    MeshReference held(sprite.GetRenderData());
    const SharedMeshData& mesh = *held.mesh;
    // Sprite meshes keep 16-bit indices; a loaded mesh of any other kind was emptied.
    const size_t count = mesh.m_IndexFormat == kIndexFormat16 ? mesh.m_IndexBuffer.size() / 2 : 0;
    out.resize_uninitialized(count);
    if (count != 0)
        std::memcpy(out.data(), mesh.m_IndexBuffer.data(), count * 2);
}

void GetSpriteUVs(Sprite& sprite, dynamic_array<Vector2f>& out)
{
    // Prepared before the reference is taken: with one held, an unshare during preparation would
    // write to a copy while this read the old mesh.
    sprite.PrepareRenderData(true);
    MeshReference held(sprite.GetRenderData());
    CopyTwoFloats(*held.mesh, kVertexChannelTexCoord0, 2, out);
}
