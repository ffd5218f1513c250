// Writing sprite channels: conversion into the stored format, bone channels
// added together, invalid channels refused.
#include <gtest/gtest.h>

#include "Runtime/2D/Common/SpriteDataAccess.h"
#include "Runtime/2D/SpriteTiling/SpriteTiling.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Graphics/Mesh/Mesh.h"

// Writes channels of a two-vertex sprite mesh with SetSpriteChannel and reads the raw bytes back,
// then tries channel numbers that must be refused. One mesh serves all steps, so the bone channels
// are added to a mesh whose texture coordinates are already half floats.
TEST(SpriteDataAccess, ChannelsAreWrittenInTheirStoredFormat)
{
    gfxtest::ConsoleCapture console;
    SharedMeshData mesh(kMemSprites);
    SpriteTiling::ResizeSpriteMesh(mesh, 2, 0);
    // Texture coordinates stored as half floats receive converted values, not raw float bytes.
    mesh.m_VertexData.ResizePreservingData(2, 1u << kVertexChannelTexCoord0, 1u << kVertexChannelTexCoord0,
        kSplitSkinChannelOrder, [] { ChannelFormatList f = kDefaultChannelFormats; f[kVertexChannelTexCoord0] = {1, 2}; return f; }());
    const float uv[4] = {0.5f, 1.0f, 0.25f, 0.0f};
    ASSERT_TRUE(SetSpriteChannel(mesh, kVertexChannelTexCoord0, uv));
    const StridedChannel c = mesh.m_VertexData.GetChannelData(kVertexChannelTexCoord0);
    uint16_t half[2];
    std::memcpy(half, c.data, 4);
    // As half floats, 0.5 is 0x3800 and 1.0 is 0x3C00. Copied float bytes of 0.5 would have given
    // 0x0000 and 0x3F00 instead.
    EXPECT_EQ(half[0], 0x3800);
    EXPECT_EQ(half[1], 0x3C00);

    // Channel 12 adds both bone channels.
    BoneWeights4 weights[2];
    weights[1] = {{0.5f, 0.5f, 0, 0}, {7, 8, 0, 0}};
    ASSERT_TRUE(SetSpriteChannel(mesh, kVertexChannelBlendWeights, weights));
    EXPECT_TRUE(mesh.m_VertexData.HasChannel(kVertexChannelBlendIndices));
    const StridedChannel b = mesh.m_VertexData.GetChannelData(kVertexChannelBlendIndices);
    uint32_t index;
    // One stride in is vertex 1, whose first bone index was set to 7.
    std::memcpy(&index, b.data + b.stride, 4);
    EXPECT_EQ(index, 7u);

    for (int channel : {-1, 13, 14, 99})
    {
        // Cleared for each channel, so an earlier refusal's message cannot satisfy the check.
        console.Clear();
        EXPECT_FALSE(SetSpriteChannel(mesh, channel, uv)) << channel;
        EXPECT_TRUE(console.Contains("Trying to write to an invalid channel from Sprite"));
    }
}
