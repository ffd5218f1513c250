// Batching: which layouts and meshes may be batched, merged static-batch ranges,
// and the dynamic batch job's indices and world-space vertices.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/BatchRendering.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"

using gfxtest::RecordingDeviceTest;

namespace
{
struct Channel { int channel; uint8_t stream, offset, format, dimension; };

// Channels that are not listed keep the value-initialised ChannelInfo. A row {3, 0, 24, 2, 4}
// reads as channel 3 in stream 0 at byte 24, format 2, four components.
VertexChannelsInfo Layout(std::initializer_list<Channel> channels)
{
    VertexChannelsInfo layout {};
    for (const Channel& c : channels)
        layout.channels[c.channel] = ChannelInfo {c.stream, c.offset, c.format, c.dimension};
    return layout;
}
}

TEST(GfxBatching, VertexLayoutsThatCanBeBatched)
{
    // Offsets decide most rows. A position of three 4-byte floats ends at byte 12, so a normal at
    // 16 leaves a hole and is refused; a uv pair at 12 ends at 20, so the next set at 24 is
    // refused as well. The half-uv rows differ only in the size of what follows the position: 4 +
    // 2 = 6 bytes fails, 4 + 4 = 8 passes.
    const struct { const char* name; VertexChannelsInfo layout; bool batchable; } cases[] = {
        {"position normal colour uv0", Layout({{0, 0, 0, 0, 3}, {1, 0, 12, 0, 3}, {3, 0, 24, 2, 4}, {4, 0, 28, 0, 2}}), true},
        {"position tangent", Layout({{0, 0, 0, 0, 3}, {2, 0, 12, 0, 4}}), true},
        {"position only", Layout({{0, 0, 0, 0, 3}}), true},
        {"position of dimension 4", Layout({{0, 0, 0, 0, 4}}), false},
        {"normals in a second stream", Layout({{0, 0, 0, 0, 3}, {1, 1, 0, 0, 3}}), false},
        {"normal not after position", Layout({{0, 0, 0, 0, 3}, {1, 0, 16, 0, 3}}), false},
        {"colour and one half uv: 6 bytes", Layout({{0, 0, 0, 0, 3}, {3, 0, 12, 2, 4}, {4, 0, 16, 1, 1}}), false},
        {"colour and two half uvs: 8 bytes", Layout({{0, 0, 0, 0, 3}, {3, 0, 12, 2, 4}, {4, 0, 16, 1, 2}}), true},
        {"gap between uv sets", Layout({{0, 0, 0, 0, 3}, {4, 0, 12, 0, 2}, {5, 0, 24, 0, 2}}), false},
        {"uv in stream 1", Layout({{0, 0, 0, 0, 3}, {4, 1, 0, 0, 2}}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.batchable, VertexLayoutIsBatchable(c.layout)) << c.name;
}

TEST(GfxBatching, ChannelGapsFilledAndMeshLimits)
{
    // 0x4B has bits 0, 1, 3 and 6; bits 4 and 5 are added to give 0x7B, while the hole at bit 2
    // stays open.
    EXPECT_EQ(0x7Bu, DynamicBatchChannels(0x4Bu));  // position, normal, colour, uv2: uv0 and uv1 join
    EXPECT_EQ(0x3u, DynamicBatchChannels(0x3u));
    // Bits 4, 12 and 13: the clear bits 5 to 11 between them are not filled.
    EXPECT_EQ(0x3010u, DynamicBatchChannels(0x3010u));

    // Attributes are vertices times the channels set in the mask: 3 x 300 passes, 4 x 300 does
    // not. The 301-vertex row has only 301 attributes and still fails, so the vertex count has a
    // limit of its own.
    const struct { bool data, layout, indices16; uint32_t mask; int32_t vertices, baseVertex; bool batched; } cases[] = {
        {true, true, true, 0x7, 300, 0, true},     // 900 attributes
        {true, true, true, 0xF, 300, 0, false},    // 1,200 attributes
        {true, true, true, 0x1, 301, 0, false},
        {true, true, false, 0x1, 30, 0, false},    // 32-bit indices
        {true, true, true, 0x1, 30, 4, false},     // base vertex
        {false, true, true, 0x1, 30, 0, false},
        {true, false, true, 0x1, 30, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.batched, CanDynamicBatchMesh(c.data, c.layout, c.indices16, c.mask, c.vertices, c.baseVertex))
            << c.mask << " " << c.vertices;

    // Strips of 5 and 4: 6 + (4 + 2); quads of 8 indices: 12.
    EXPECT_EQ(6u, DynamicBatchIndexCount(kPrimitiveTriangleStrip, 5, true));
    // The flag is false for a mesh that follows another: its strip needs two extra indices to join
    // on. The first strip needs none, but its odd length of 5 is padded to 6.
    EXPECT_EQ(6u, DynamicBatchIndexCount(kPrimitiveTriangleStrip, 4, false));
    EXPECT_EQ(12u, DynamicBatchIndexCount(kPrimitiveQuads, 8, true));
    // Triangle lists need neither joining nor conversion, so the count is unchanged.
    EXPECT_EQ(9u, DynamicBatchIndexCount(kPrimitiveTriangles, 9, false));
}

TEST(GfxBatching, StaticBatchRangesMergeWhatIsContiguous)
{
    // Sub-meshes of one combined mesh: two contiguous triangle lists, a gap, a strip,
    // then two contiguous quad lists whose triangle forms are contiguous too.
    std::vector<BatchSubMesh> subs(6);
    // Index positions are in bytes and indices take two each: 30 indices from byte 0 end at byte
    // 60, where the next sub-mesh starts. The vertices meet too, 0 to 10 and 10 to 18, which gives
    // the merged 42 indices and 18 vertices.
    subs[0] = {0, 30, kPrimitiveTriangles, 0, 0, 10, 0, 0};
    subs[1] = {60, 12, kPrimitiveTriangles, 0, 10, 8, 0, 0};
    subs[2] = {200, 6, kPrimitiveTriangles, 0, 30, 4, 0, 0};
    // Starts at byte 212, exactly where the previous list ends (200 + 6 x 2), yet stays a range of
    // its own because the topology differs.
    subs[3] = {212, 5, kPrimitiveTriangleStrip, 0, 34, 5, 0, 0};
    // The last two values locate the triangle form: 12 indices from byte 1000 end at 1024, where
    // the next sub-mesh's triangle form begins. The quad forms meet as well, at byte 316.
    subs[4] = {300, 8, kPrimitiveQuads, 0, 40, 8, 1000, 12};
    subs[5] = {316, 4, kPrimitiveQuads, 0, 48, 4, 1024, 6};
    const int32_t order[] = {0, 1, 2, 3, 4, 5, 99};  // 99 clamps to the last sub-mesh
    DrawBuffersRange ranges[8];
    const int32_t n = BuildStaticBatchRanges(subs.data(), 6, order, 7, false, ranges);
    // The ranges are {0, 1}, {2}, {3}, {4, 5} and the repeated {5}.
    ASSERT_EQ(5, n);
    EXPECT_EQ(42u, ranges[0].indexCount);
    EXPECT_EQ(0u, ranges[0].firstVertex);
    EXPECT_EQ(18u, ranges[0].vertexCount);
    EXPECT_EQ(200u, ranges[1].firstIndexByte);
    EXPECT_EQ(kPrimitiveTriangleStrip, ranges[2].topology);
    // The quads draw as triangles: the merged range counts the triangle indices it covers.
    EXPECT_EQ(kPrimitiveTriangles, ranges[3].topology);
    EXPECT_EQ(1000u, ranges[3].firstIndexByte);
    EXPECT_EQ(18u, ranges[3].indexCount);
    EXPECT_EQ(12u, ranges[3].vertexCount);
    EXPECT_EQ(6u, ranges[4].indexCount);  // the clamped repeat is not contiguous with itself

    // With tessellation quads stay quads and strips are entered as triangles.
    subs[3].triangulatedFirstIndexByte = 500;
    // A strip of 5 indices holds 3 triangles, hence 9 indices as a list.
    subs[3].triangulatedIndexCount = 9;
    const int32_t two[] = {3, 4};
    ASSERT_EQ(2, BuildStaticBatchRanges(subs.data(), 6, two, 2, true, ranges));
    EXPECT_EQ(kPrimitiveTriangles, ranges[0].topology);
    EXPECT_EQ(9u, ranges[0].indexCount);
    EXPECT_EQ(kPrimitiveQuads, ranges[1].topology);
    // The quad's own 8 indices, not the 12 of its triangle form.
    EXPECT_EQ(8u, ranges[1].indexCount);
}

TEST_F(RecordingDeviceTest, StaticBatchIsOneDrawAtTheGivenWorldMatrix)
{
    // Six 2-byte indices end at byte 12, where the second sub-mesh starts, so both merge into one
    // range of 12 indices and 8 vertices.
    BatchSubMesh subs[2] = {{0, 6, kPrimitiveTriangles, 0, 0, 4, 0, 0}, {12, 6, kPrimitiveTriangles, 0, 4, 4, 0, 0}};
    const int32_t order[] = {0, 1};
    GfxBufferDesc desc;
    desc.size = 24;
    desc.target = kGfxBufferTargetIndex;
    GfxBuffer* ib = device->CreateBuffer(desc);
    Matrix4x4f world;
    world.SetTranslate(Vector3f(1, 2, 3));
    DrawStaticBatch(*device, world, subs, 2, order, 2, ib, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(world, device->GetWorldMatrix());
    ASSERT_EQ(1u, Lines("DrawBuffers").size());
    EXPECT_NE(std::string::npos, Lines("DrawBuffers")[0].find("{triangles first=0 count=12 base=0 vfirst=0 vcount=8"));
    device->DeleteBuffer(ib);
}

namespace
{
// Source vertices: position, normal, then a 4-byte colour copied as it is.
struct SourceVertex
{
    float position[3];
    float normal[3];
    uint8_t color[4];
};

// The mesh keeps pointers into both vectors, so they must outlive the job and must not be resized
// before it runs.
DynamicBatchMesh MeshOf(const std::vector<SourceVertex>& vertices, const std::vector<uint16_t>& indices, const Matrix4x4f& world)
{
    DynamicBatchMesh mesh;
    mesh.world = world;
    mesh.indices = indices.data();
    mesh.vertices = reinterpret_cast<const uint8_t*>(vertices.data());
    mesh.indexCount = uint32_t(indices.size());
    mesh.vertexCount = uint32_t(vertices.size());
    // Source stride, then offset and size of the bytes copied untransformed: here the colour, 4
    // bytes at offset 24.
    mesh.stream = PackBatchStream(sizeof(SourceVertex), 24, 4);
    return mesh;
}

// Vertex i lies at (i, 0, 0) and has i as its first colour byte, so an output vertex can be traced
// to its source.
std::vector<SourceVertex> Vertices(int count)
{
    std::vector<SourceVertex> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        v[size_t(i)] = SourceVertex {{float(i), 0, 0}, {0, 0, 1}, {uint8_t(i), 2, 3, 4}};
    return v;
}
}

TEST(GfxBatching, DynamicBatchJobJoinsStripsAndMovesVerticesToWorldSpace)
{
    const std::vector<SourceVertex> a = Vertices(5), b = Vertices(4);
    const std::vector<uint16_t> stripA = {0, 1, 2, 3, 4}, stripB = {0, 1, 2, 3};
    Matrix4x4f move, turn;
    move.SetTranslate(Vector3f(10, 0, 0));
    turn.SetIdentity();
    // The matrix is stored column by column: elements 0 and 1 send x to +y, element 4 sends y to
    // -x, and element 12 is the x translation.
    turn.m_Data[0] = 0; turn.m_Data[1] = 1; turn.m_Data[4] = -1; turn.m_Data[5] = 0;  // 90 degrees about z
    turn.m_Data[12] = 100;

    std::vector<DynamicBatchJobRecord> records(1);
    DynamicBatchJobRecord& job = records[0];
    job.sourceTopology = kPrimitiveTriangleStrip;
    job.topology = kPrimitiveTriangleStrip;
    job.channelMask = (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) | (1u << kShaderChannelColor);
    // Position 12, normal 12 and colour 4 bytes, matching the channel mask.
    job.vertexStride = 28;
    job.meshCount = 2;
    job.meshes[0] = MeshOf(a, stripA, move);
    job.meshes[1] = MeshOf(b, stripB, turn);

    // Room for 5 + 1 + 2 + 4 indices. The fill value is no valid index here, so a slot the job
    // leaves unwritten fails the comparison.
    std::vector<uint16_t> indices(12, 0xFFFF);
    std::vector<uint8_t> vertices(9 * 28);
    DynamicBatchJobHeader header;
    header.vertexWrite = vertices.data();
    header.indexWrite = indices.data();
    DynamicBatchJob(&header, records.data(), 0);
    // The first 4 ends strip A, the second pads it to even length, and the third with the first 5
    // forms the join. Strip B, shifted by A's 5 vertices, then starts at the even position 8,
    // which keeps its winding.
    const std::vector<uint16_t> expected = {0, 1, 2, 3, 4, 4, 4, 5, 5, 6, 7, 8};
    EXPECT_EQ(expected, indices);

    // Copied out with memcpy because the output is a plain byte buffer.
    auto floats = [&](int vertex, int offset) {
        float v[3];
        std::memcpy(v, vertices.data() + vertex * 28 + offset, 12);
        return std::vector<float> {v[0], v[1], v[2]};
    };
    EXPECT_EQ((std::vector<float> {13, 0, 0}), floats(3, 0));
    EXPECT_EQ((std::vector<float> {0, 0, 1}), floats(3, 12));       // normals are not moved
    EXPECT_EQ((std::vector<float> {100, 2, 0}), floats(5 + 2, 0));  // (2, 0, 0) turned to (0, 2, 0), moved
    EXPECT_EQ(2, vertices[(5 + 2) * 28 + 24]);                      // colour copied
}

TEST(GfxBatching, DynamicBatchJobTurnsQuadsIntoTriangles)
{
    const std::vector<SourceVertex> first = Vertices(4), second = Vertices(8);
    const std::vector<uint16_t> quad = {0, 1, 2, 3}, quads = {0, 1, 2, 3, 4, 5, 6, 7};
    Matrix4x4f identity;
    identity.SetIdentity();
    std::vector<DynamicBatchJobRecord> records(1);
    DynamicBatchJobRecord& job = records[0];
    job.sourceTopology = kPrimitiveQuads;
    job.channelMask = 1u << kShaderChannelVertex;
    job.vertexStride = 12;
    job.meshCount = 2;
    job.meshes[0] = MeshOf(first, quad, identity);
    job.meshes[1] = MeshOf(second, quads, identity);
    // Replaces the stream from MeshOf, which would copy the colour too: the 12-byte output vertex
    // holds a position and nothing else.
    job.meshes[0].stream = job.meshes[1].stream = PackBatchStream(sizeof(SourceVertex), 0, 0);

    // Three quads of 4 indices become 3 x 6 = 18.
    std::vector<uint16_t> indices(18);
    std::vector<uint8_t> vertices(12 * 12);
    DynamicBatchJobHeader header;
    header.vertexWrite = vertices.data();
    header.indexWrite = indices.data();
    DynamicBatchJob(&header, records.data(), 0);
    // Each quad a b c d becomes a b c, a c d. The second mesh is shifted by the 4 vertices of the
    // first, so its last quad 4 5 6 7 comes out as 8 9 10, 8 10 11.
    const std::vector<uint16_t> expected = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11};
    EXPECT_EQ(expected, indices);
}
