// Shared vertex formats: request classes, declarations with missing channels
// filled, default streams, the device-format adaptation of uploads and the
// engine's fixed layouts.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
// These numbers are stored in ChannelInfo::format and also index
// GraphicsCaps::vertexFormatDimensions, so one wrong value would make the adaptation tests alter
// the caps of another format.
enum { kF32 = 0, kF16 = 1, kUN8 = 2, kUI8 = 6, kUI16 = 8, kUN16 = 4 };
// Bit i of a mask stands for channels[i]: PositionAnd(4) fills channels[4], and its mask is kPos |
// kUV0 with kUV0 at bit 4.
const uint32_t kPos = 1u << 0, kNormal = 1u << 1, kColor = 1u << 3, kUV0 = 1u << 4, kUV1 = 1u << 5, kUV2 = 1u << 6,
               kUV5 = 1u << 9, kWeights = 1u << 12;

// Compares the full dimension value, without the low-four-bits mask the upload test applies, so it
// suits channels expected to hold a plain component count.
bool Same(const ChannelInfo& a, const ChannelInfo& b)
{
    return a.stream == b.stream && a.offset == b.offset && a.format == b.format && a.dimension == b.dimension;
}

// The position takes three floats, 12 bytes, so the second channel starts at offset 12 of the same
// stream. Passing -1 gives the position alone; the channels not set here count as absent from the
// mask.
VertexChannelsInfo PositionAnd(int channel)
{
    VertexChannelsInfo info{};
    info.channels[0] = ChannelInfo{0, 0, kF32, 3};
    if (channel >= 0)
        info.channels[channel] = ChannelInfo{0, 12, kF32, 2};
    return info;
}
} // namespace

TEST(MeshVertexFormatTest, RequestClassesAndFilledLayouts)
{
    MeshVertexFormat format(PositionAnd(4));
    EXPECT_EQ(format.GetChannelMask(), kPos | kUV0);
    EXPECT_EQ(format.GetStreamCount(), 1u);

    // The class encodes what the request misses, and its parts add up: Normal or Color gives 1, a
    // texture coordinate 2, 4 or 6, weights 8. With position and TexCoord0 available, Color,
    // TexCoord5 and weights together give 1 + 6 + 8 = 15.
    struct Case { uint32_t requested; uint32_t requestClass; };
    const Case cases[] = {
        {kPos | kUV0, 0}, {kPos | kUV0 | kWeights, 8}, {kPos | kNormal, 1}, {kPos | kUV1, 2}, {kPos | kUV2, 4},
        {kPos | kUV5, 6}, {kPos | kColor | kUV5 | kWeights, 15},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeshVertexFormat::GetRequestClass(c.requested, format.GetChannelMask()), c.requestClass) << c.requested;

    // The format's own channels come back unchanged.
    const VertexChannelsInfo own = format.BuildDeclarationLayout(format.GetChannelMask(), nullptr);
    EXPECT_TRUE(own == format.GetChannels());

    // TexCoord1 reads TexCoord0's data.
    VertexChannelsInfo layout = format.BuildDeclarationLayout(kPos | kUV0 | kUV1, nullptr);
    EXPECT_TRUE(Same(layout.channels[5], layout.channels[4]));

    // Normal and Color share one default stream, after the format's streams.
    layout = format.BuildDeclarationLayout(kPos | kNormal | kColor | kUV0, nullptr);
    // The format occupies stream 0, so the defaults land in stream 1, Color at byte 4 and Normal
    // at byte 8. Bytes 0 to 3 belong to TexCoord0's default, as the onlyUV1 layout below shows.
    EXPECT_TRUE(Same(layout.channels[1], ChannelInfo{1, 8, kUN8, 4}));
    EXPECT_TRUE(Same(layout.channels[3], ChannelInfo{1, 4, kUN8, 4}));

    // TexCoord0 on a mesh with only TexCoord1 has nothing earlier to reuse.
    MeshVertexFormat onlyUV1(PositionAnd(5));
    layout = onlyUV1.BuildDeclarationLayout(kPos | kUV0 | kUV1, nullptr);
    // Reuse goes from a higher texture coordinate to a lower one, not the other way, so
    // TexCoord1's data is not lent to TexCoord0 even though both are requested.
    EXPECT_TRUE(Same(layout.channels[4], ChannelInfo{1, 0, kUN8, 4}));
    EXPECT_TRUE(NeedsDefaultVertexStream(kPos | kUV0, onlyUV1.GetChannelMask()));

    // Additional streams follow; a channel pushed to stream 8 is dropped.
    VertexChannelsInfo extra{};
    extra.channels[3] = ChannelInfo{0, 0, kUN8, 4};
    extra.channels[5] = ChannelInfo{7, 0, kF32, 2};
    MeshVertexFormat additional(extra);
    // Additional stream numbers are shifted by the format's own stream count, here 1. Color moves
    // from stream 0 to 1, while TexCoord1 moves from 7 to 8 and is dropped, after which it is
    // filled like any missing texture coordinate.
    layout = format.BuildDeclarationLayout(kPos | kColor | kUV0 | kUV1, &additional);
    EXPECT_TRUE(Same(layout.channels[3], ChannelInfo{1, 0, kUN8, 4}));
    EXPECT_TRUE(Same(layout.channels[5], layout.channels[4]));  // dropped, so reused from TexCoord0
}

TEST(MeshVertexFormatTest, DefaultStreamRules)
{
    // The two functions answer different questions. Missing weights need the default stream but
    // are not listed among the missing defaults. TexCoord2 over TexCoord1 needs no stream, because
    // it reuses the earlier channel, yet TexCoord0 is still reported as missing.
    struct Case { uint32_t requested, available; bool needs; uint32_t missingDefaults; };
    const Case cases[] = {
        {kPos | kUV0, kPos | kUV0, false, 0},
        {kPos | kNormal, kPos, true, kNormal},
        {kPos | kWeights, kPos, true, 0},
        {kPos | kUV1, kPos | kUV0, false, 0},
        {kPos | kUV0, kPos, true, kUV0},
        {kPos | kUV2, kPos | kUV1, false, kUV0},
        {kPos | kUV0, kPos | kUV1, true, kUV0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(NeedsDefaultVertexStream(c.requested, c.available), c.needs) << c.requested << "/" << c.available;
        EXPECT_EQ(GetMissingDefaultChannels(c.requested, c.available), c.missingDefaults) << c.requested;
    }
    // Raw layouts: float normals from buffer 1, the rest from buffer 0, streams in order of first use.
    const VertexChannelsInfo layout = BuildChannelsWithDefaults(PositionAnd(-1), kPos | kNormal | kColor | kUV1, 1, true);
    // Normal is the first channel to need a default, so its buffer becomes stream 1 and the shared
    // one stream 2. TexCoord1 has no earlier coordinate to reuse and reads TexCoord0's default at
    // offset 0; channel 4 itself stays absent because it was not requested.
    EXPECT_TRUE(Same(layout.channels[1], ChannelInfo{1, 0, kF32, 3}));
    EXPECT_TRUE(Same(layout.channels[3], ChannelInfo{2, 4, kUN8, 4}));
    EXPECT_TRUE(Same(layout.channels[5], ChannelInfo{2, 0, kUN8, 4}));
    EXPECT_FALSE(ChannelPresent(layout.channels[4]));
}

TEST(MeshVertexFormatTest, AdaptationToWhatTheDeviceFetches)
{
    GraphicsCaps caps;
    VertexData data;
    ChannelFormatList formats = kDefaultChannelFormats;
    formats[3] = {kUN8, 3};
    formats[4] = {kUI8, 2};
    formats[5] = {kF16, 3};
    data.Resize(4, kPos | kColor | kUV0 | kUV1, 0, kDefaultChannelOrder, formats);
    ChannelFormatList out;
    // A nonzero start value shows that the call writes the mask even when nothing has to change.
    uint32_t changed = 1234;
    AdaptChannelFormatsToDevice(caps, data, out, changed);
    EXPECT_EQ(changed, 0u);

    // Bit n - 1 of an entry allows n components: 0x8 is bit 3, so four, and 0x3 is bits 0 and 1,
    // so one or two. An entry of 0 rules the format out altogether.
    caps.vertexFormatDimensions[kUN8] = 0x8;       // 4 components only
    caps.vertexFormatDimensions[kUI8] = 0;         // no 8-bit integers: widened to 16
    caps.vertexFormatDimensions[kF16] = 0x3;       // 1-2 components: floats
    AdaptChannelFormatsToDevice(caps, data, out, changed);
    // Each channel takes a different way out: Color keeps its format and grows from 3 to 4
    // components, TexCoord0 keeps 2 components in a wider integer, and TexCoord1 keeps 3
    // components but turns to floats. The float position is not flagged.
    EXPECT_EQ(changed, kColor | kUV0 | kUV1);
    EXPECT_EQ(out[3].format, kUN8);
    EXPECT_EQ(out[3].dimension, 4);
    EXPECT_EQ(out[4].format, kUI16);
    EXPECT_EQ(out[4].dimension, 2);
    EXPECT_EQ(out[5].format, kF32);
    EXPECT_EQ(out[5].dimension, 3);

    // Skinned data on a device without compact skinned formats gets float positions.
    GraphicsCaps plain;
    plain.hasSkinnedCompactVertexFormats = false;
    VertexData skinned;
    ChannelFormatList skinFormats = kDefaultChannelFormats;
    skinFormats[0] = {kF16, 4};
    skinned.Resize(4, kPos | (1u << 13), 0, kDefaultChannelOrder, skinFormats);
    AdaptChannelFormatsToDevice(plain, skinned, out, changed);
    // The position goes from four components to three as well as to floats. Channel 13 is present
    // but unflagged, so it keeps its format.
    EXPECT_EQ(changed, kPos);
    EXPECT_EQ(out[0].format, kF32);
    EXPECT_EQ(out[0].dimension, 3);
}

TEST(MeshVertexFormatTest, ManagerSharesFormatsAndStaticLayoutsResolve)
{
    MeshVertexFormatManager& manager = GetMeshVertexFormatManager();
    MeshVertexFormat* a = manager.GetMeshVertexFormat(PositionAnd(4));
    // Equal layouts yield the same pointer, so formats obtained from the manager can be compared
    // by address.
    EXPECT_EQ(manager.GetMeshVertexFormat(PositionAnd(4)), a);
    EXPECT_NE(manager.GetMeshVertexFormat(PositionAnd(5)), a);

    ResolveStaticVertexFormats();
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(g_VertexFormatPosColorUV0.GetFormat(), nullptr);
    EXPECT_EQ(g_VertexFormatPosColorUV0.GetFormat()->GetChannelMask(), kPos | kColor | kUV0);
    // TexCoord0 is bit 4, so TexCoord4 is bit 8; this layout carries no position.
    EXPECT_EQ(g_VertexFormatSkinTexCoord4.GetFormat()->GetChannelMask(), 1u << 8);
    ClearStaticVertexFormats();
    EXPECT_EQ(g_VertexFormatPosColorUV0.GetFormat(), nullptr);
    // The tests after this one draw with the formats the mesh class's start-up resolved.
    ResolveStaticVertexFormats();
}

namespace
{
struct MeshFormatDeviceTest : texturetest::TextureDeviceTest
{
    // The upload test writes to the global caps, so they are reset here; otherwise its missing
    // format would carry over into later tests.
    void TearDown() override
    {
        GetGraphicsCaps().Reset();
        TextureDeviceTest::TearDown();
    }
};
} // namespace

TEST_F(MeshFormatDeviceTest, DeclarationsAreCachedPerClassAndMissingChannelsGetADefaultStream)
{
    Mesh* mesh = Make<Mesh>();
    const Vector3f positions[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    mesh->SetVertices(positions, 4);
    const uint32_t triangles[6] = {0, 1, 2, 0, 2, 3};
    mesh->SetIndices(triangles, 6, 0, kPrimitiveTriangles, true, 0);
    MeshVertexFormat* format = mesh->GetMeshVertexFormat();
    VertexDeclaration* own = mesh->GetVertexDeclaration(*device, kPos);
    EXPECT_EQ(mesh->GetVertexDeclaration(*device, kPos), own);
    VertexDeclaration* withNormal = format->GetVertexDeclaration(*device, kPos | kNormal, nullptr);
    EXPECT_NE(withNormal, own);
    // Normal and Color fall into the same request class, 1, so the second mask finds the
    // declaration built for the first although the masks differ.
    EXPECT_EQ(format->GetVertexDeclaration(*device, kPos | kColor, nullptr), withNormal);  // same class

    // The temporary vector lives until the end of this full expression, which keeps the name array
    // valid for the duration of the call.
    GameObject& go = CreateGameObject("Board", std::vector<const char*>{"MeshFilter", "MeshRenderer"}.data(), 2);
    created.push_back(go.GetInstanceID());
    go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
    // Cleared so that the count below covers this draw alone and not the set-up before it.
    device->ClearLog();
    ASSERT_TRUE(go.QueryComponent<MeshRenderer>()->DrawSubMesh(*device, 0, kPos | kNormal));
    const std::vector<std::string> draws = Lines("DrawBuffers");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NE(draws[0].find("/20]"), std::string::npos) << draws[0];  // the 20-byte default stream second
}

TEST_F(MeshFormatDeviceTest, UploadConvertsChannelsTheDeviceCannotFetch)
{
    Mesh* mesh = Make<Mesh>();
    const Vector3f positions[3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    mesh->SetVertices(positions, 3);
    const ColorRGBA32 colors[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    mesh->SetColors32(colors, 3);
    const uint32_t triangles[3] = {0, 1, 2};
    mesh->SetIndices(triangles, 3, 0, kPrimitiveTriangles, true, 0);
    // Set after the mesh has its 8-bit colors and before the upload, since the upload is the step
    // that converts them.
    GetGraphicsCaps().vertexFormatDimensions[kUN8] = 0;
    mesh->UpdateGpuBuffers(device);
    // The conversion changes the mesh's own vertex data, not just the uploaded copy, so the new
    // format is visible here.
    const ChannelInfo& color = mesh->GetVertexData().GetChannel(3);
    EXPECT_EQ(color.format, kF16);
    // The component count sits in the low four bits, so the mask strips whatever else the value
    // carries.
    EXPECT_EQ(color.dimension & 15, 4);
    ColorRGBAf back[3];
    mesh->GetColors(back);
    // 255 becomes 1.0 and 0 becomes 0.0, both exact in a 16-bit float, so the round trip loses
    // nothing. Vertex 1 is pure green, which would expose swapped components.
    EXPECT_FLOAT_EQ(back[1].g, 1.0f);
    EXPECT_FLOAT_EQ(back[1].r, 0.0f);
}
