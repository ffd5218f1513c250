// Mesh editing (channels, indices, submeshes, bounds, copy on write), its
// upload to the recording device, and its stored form through both readers
// with the checks every loader runs, including a random-damage run.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Runtime/Graphics/Mesh/CompressedMesh.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Tests/MeshTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"

namespace
{
// Counts the notifications a mesh sends to a linked user, one counter per kind.
struct CountingUser : MeshUser
{
    int modified = 0, bounds = 0, deleted = 0;
    void OnDidModifyMesh(Mesh&) override { ++modified; }
    void OnDidModifyMeshBounds(Mesh&) override { ++bounds; }
    void OnDidModifyMeshDelete(Mesh&) override { ++deleted; }
};

// Adds index readers and the two ways of loading stored bytes to the quad fixture, so tests can
// put the same bytes through either reader.
struct MeshTest : meshtest::MeshFixture
{
    std::vector<uint32_t> Indices(Mesh* mesh, int subMesh)
    {
        dynamic_array<uint32_t> out(kMemTempAlloc);
        mesh->GetIndices(out, subMesh, false);
        return std::vector<uint32_t>(out.begin(), out.end());
    }
    // Joins the triangles of the submeshes whatever their topology: quads and strips come back as
    // plain triangle lists, which lets tests compare them directly.
    std::vector<uint32_t> Triangles(Mesh* mesh)
    {
        dynamic_array<uint32_t> out(kMemTempAlloc);
        mesh->GetAllTriangles(out);
        return std::vector<uint32_t>(out.begin(), out.end());
    }
    static dynamic_array<uint8_t> Write(Mesh* mesh) { return texturetest::WriteStored(*mesh); }
    Mesh* ReadSequential(const uint8_t* data, size_t size)
    {
        Mesh* mesh = Make<Mesh>();
        texturetest::ReadStored(*mesh, data, size);
        return mesh;
    }
    // Builds a type tree of the current layout from the source mesh and reads the data through it.
    // The source must therefore be in the state that describes the bytes.
    Mesh* ReadTolerant(Mesh* source, const uint8_t* data, size_t size)
    {
        TypeTree tree;
        {
            // The builder's scope ends before the tree is used. Tree and reader get the same flag,
            // so the layout described and the layout read agree.
            TypeTreeBuilder builder(tree, kPerformObjectCopy);
            source->BuildTypeTree(builder);
        }
        Mesh* mesh = Make<Mesh>();
        SafeBinaryRead reader;
        reader.Init(tree.Root(), data, size, kPerformObjectCopy);
        mesh->ReadSafeBinary(reader);
        return mesh;
    }
};
} // namespace

TEST_F(MeshTest, NewMeshHasOneEmptyTriangleSubMesh)
{
    Mesh* mesh = Make<Mesh>();
    ASSERT_EQ(mesh->GetSubMeshCount(), 1);
    EXPECT_EQ(mesh->GetSubMesh(0).topology, kPrimitiveTriangles);
    EXPECT_EQ(mesh->GetSubMesh(0).indexCount, 0u);
    EXPECT_TRUE(mesh->GetIsReadable());
    EXPECT_EQ(mesh->GetBounds(), AABB());
    // A uv set that does not exist gives the neutral metric 1 along with a message.
    EXPECT_EQ(mesh->GetMeshMetric(2), 1.0f);
    EXPECT_TRUE(console.Contains("Invalid uvSetIndex 2 for GetMeshMetric"));
}

TEST_F(MeshTest, VerticesSetBoundsAndRefuseShrinkingBelowIndices)
{
    Mesh* mesh = Quad();
    CountingUser user;
    MeshUserLink link(&user);
    // Linked after the quad is built, so the counter starts with the edits below and not with the
    // set-up.
    mesh->AddObjectUser(link);
    // The box is given as centre and extent, so a unit square has 0.5 for both in x and y.
    EXPECT_EQ(mesh->GetBounds(), AABB(Vector3f(0.5f, 0.5f, 0), Vector3f(0.5f, 0.5f, 0)));
    // The same number of positions again keeps the bounds.
    const Vector3f moved[4] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    mesh->SetVertices(moved, 4);
    // The corners now reach 4, yet the centre stays at 0.5; a caller who moves vertices has to
    // recalculate the bounds.
    EXPECT_EQ(mesh->GetBounds().m_Center.x, 0.5f);
    EXPECT_EQ(user.modified, 1);
    // The quad's indices reach vertex 3, so cutting down to two vertices is refused and the four
    // stay.
    mesh->SetVertices(moved, 2);
    EXPECT_TRUE(console.Contains("Mesh.vertices is too small"));
    EXPECT_EQ(mesh->GetVertexCount(), 4u);
    // Growing keeps the other channels and gives new colours white.
    const ColorRGBA32 colors[4] = {};
    // These colours are zero, alpha included, so they can be told from the white given to vertices
    // 4 and 5 when the mesh grows to six.
    mesh->SetColors32(colors, 4);
    const Vector3f six[6] = {};
    mesh->SetVertices(six, 6);
    std::vector<ColorRGBA32> read(6);
    mesh->GetColors32(read.data());
    EXPECT_EQ(read[5].a, 255);
    EXPECT_EQ(read[0].a, 0);
    // A mismatched channel array is refused.
    const Vector3f normals[3] = {};
    // Three normals for six vertices: the array is refused before a normal channel is added.
    mesh->SetNormals(normals, 3);
    EXPECT_TRUE(console.Contains("Mesh.normals is out of bounds"));
    EXPECT_FALSE(mesh->GetVertexData().HasChannel(kVertexChannelNormal));
    mesh->SetUv(8, nullptr, 2, 0); // ignored
    // Five components per uv are not accepted, and the refused call must leave the existing uv set
    // 0 in place.
    mesh->SetUv(0, nullptr, 5, 0);
    EXPECT_TRUE(mesh->GetVertexData().HasChannel(kVertexChannelTexCoord0));
}

TEST_F(MeshTest, SetColorsRedeclaresTheChannelAsFloats)
{
    Mesh* mesh = Quad();
    const ColorRGBA32 bytes[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 0}};
    mesh->SetColors32(bytes, 4);
    const ColorRGBAf floats[4] = {{1, 0, 0, 1}, {0, 0.5f, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0}};
    mesh->SetColors(floats, 4);
    // Format 0 is the float format; the byte format declared by SetColors32 has been replaced.
    EXPECT_EQ(mesh->GetVertexData().GetChannel(kVertexChannelColor).format, 0);
    std::vector<ColorRGBA32> read(4);
    mesh->GetColors32(read.data());
    // 0.5 times 255 is 127.5, which rounds up to 128 on the way back to bytes.
    EXPECT_EQ(read[1].g, 128);
}

TEST_F(MeshTest, IndexRules)
{
    Mesh* mesh = Quad();
    struct Case { std::vector<uint32_t> indices; int subMesh; int32_t topology; bool ok; const char* message; };
    // The rows run in order on one mesh: the first succeeds and stores a quad, and the refused
    // ones after it must leave that quad alone. Index 4 in the third row is the first one past the
    // four vertices.
    const Case cases[] = {
        {{0, 1, 2, 3}, 0, kPrimitiveQuads, true, nullptr},
        {{0, 1, 2, 3}, 0, kPrimitiveTriangles, false, "must be a multiple of 3"},
        {{0, 1, 4}, 0, kPrimitiveTriangles, false, "IndexCount: 3, VertexCount: 4"},
        {{0, 1, 2}, 1, kPrimitiveTriangles, false, "Submesh index is out of bounds"},
        {{0, 1, 2}, 0, 9, false, "Unknown topology"},
    };
    for (const Case& c : cases)
    {
        console.Clear();
        EXPECT_EQ(mesh->SetIndices(c.indices.data(), uint32_t(c.indices.size()), c.subMesh, c.topology, false, 0), c.ok);
        if (c.message)
        {
            EXPECT_TRUE(console.Contains(c.message)) << c.message;
        }
    }
    // The quad 0, 1, 2, 3 is still there and splits into 0, 1, 2 and 0, 2, 3.
    EXPECT_EQ(Triangles(mesh), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    // Strips skip degenerate triangles and swap odd ones.
    const uint32_t strip[4] = {0, 0, 1, 2};
    // The first triangle (0, 0, 1) is dropped, but it still counts for the winding: (0, 1, 2) is
    // the second, so its first two indices are swapped to 1, 0, 2.
    ASSERT_TRUE(mesh->SetIndices(strip, 4, 0, kPrimitiveTriangleStrip, false, 0));
    EXPECT_EQ(Triangles(mesh), (std::vector<uint32_t>{1, 0, 2}));
    const uint32_t strip2[4] = {0, 1, 2, 3};
    // The second triangle (1, 2, 3) is the odd one and comes out as 2, 1, 3.
    ASSERT_TRUE(mesh->SetIndices(strip2, 4, 0, kPrimitiveTriangleStrip, false, 0));
    EXPECT_EQ(Triangles(mesh), (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
    // An empty list resets the vertex range.
    ASSERT_TRUE(mesh->SetIndices(nullptr, 0, 0, kPrimitiveTriangles, false, 0));
    EXPECT_EQ(mesh->GetSubMesh(0).vertexCount, 0u);
}

TEST_F(MeshTest, SubMeshesStayBackToBack)
{
    Mesh* mesh = Quad();
    mesh->SetSubMeshCount(2, false);
    const uint32_t a[6] = {0, 1, 2, 0, 2, 3}, b[3] = {3, 2, 1};
    ASSERT_TRUE(mesh->SetIndices(b, 3, 1, kPrimitiveTriangles, false, 0));
    // Submesh 0 still holds the quad's six indices of two bytes each, so submesh 1 starts at byte
    // 12.
    EXPECT_EQ(mesh->GetSubMesh(1).firstByte, 12u);
    // Shrinking submesh 0 moves submesh 1 down.
    ASSERT_TRUE(mesh->SetIndices(a, 3, 0, kPrimitiveTriangles, false, 0));
    // Three indices of two bytes now lie in front. The indices of submesh 1 must move along with
    // its start, which the next line checks.
    EXPECT_EQ(mesh->GetSubMesh(1).firstByte, 6u);
    EXPECT_EQ(Indices(mesh, 1), (std::vector<uint32_t>{3, 2, 1}));
    mesh->SetSubMeshCount(1, false);
    // Dropping the last submesh also cuts its indices off, leaving three indices of two bytes.
    EXPECT_EQ(mesh->GetSharedData().m_IndexBuffer.size(), 6u);
}

TEST_F(MeshTest, LargeIndexValuesWidenTheBufferInsteadOfBeingMasked)
{
    Mesh* mesh = Make<Mesh>();
    // More vertices than 16 bits can address, so that an index such as 70000 is valid at all.
    std::vector<Vector3f> positions(80000, Vector3f(0, 0, 0));
    mesh->SetVertices(positions.data(), positions.size());
    const uint32_t small[3] = {0, 1, 2};
    ASSERT_TRUE(mesh->SetIndices(small, 3, 0, kPrimitiveTriangles, false, 0));
    // The width follows the index values, not the number of vertices.
    EXPECT_EQ(mesh->GetIndexFormat(), kIndexFormat16);
    mesh->SetSubMeshCount(2, false);
    const uint32_t large[3] = {70000, 1, 2};
    ASSERT_TRUE(mesh->SetIndices(large, 3, 1, kPrimitiveTriangles, false, 0));
    // 70000 does not fit in 16 bits and would become 4464 if masked, so the whole buffer is
    // widened, with the indices of submesh 0 converted as well.
    EXPECT_EQ(mesh->GetIndexFormat(), kIndexFormat32);
    EXPECT_EQ(Indices(mesh, 1)[0], 70000u);
    EXPECT_EQ(Indices(mesh, 0), (std::vector<uint32_t>{0, 1, 2}));
    // Three indices of submesh 0 at four bytes each; the start in bytes has to be worked out anew
    // after widening.
    EXPECT_EQ(mesh->GetSubMesh(1).firstByte, 12u);
}

TEST_F(MeshTest, EditsCopySharedDataHeldByAReader)
{
    Mesh* mesh = Quad();
    // The extra reference makes the data shared, so the next edit must give the mesh its own copy.
    // It has to be released by hand below.
    SharedMeshData* held = mesh->AcquireSharedMeshData();
    const Vector3f moved[4] = {{9, 9, 9}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    mesh->SetVertices(moved, 4);
    EXPECT_NE(&mesh->GetSharedData(), held);
    Vector3f first;
    // The holder still sees the old first corner, with x at 0 and not 9.
    std::memcpy(&first, held->m_VertexData.GetChannelData(0).data, sizeof(first));
    EXPECT_EQ(first.x, 0.0f);
    held->Release();
    const SharedMeshData* now = &mesh->GetSharedData();
    mesh->SetVertices(moved, 4);
    // With the extra reference gone the mesh is the sole owner, and the edit happens in place.
    EXPECT_EQ(&mesh->GetSharedData(), now);
}

TEST_F(MeshTest, BoundsIncludeBlendShapesButSubMeshesDoNot)
{
    Mesh* mesh = Quad();
    BlendShapeVertex delta;
    delta.index = 2;
    // Vertex 2 lies at z 0 and the shape can move it to 4, so the mesh spans 0 to 4 and has an
    // extent of 2.
    delta.vertex = Vector3f(0, 0, 4);
    mesh->GetBlendShapes().vertices.push_back(delta);
    mesh->RecalculateBounds();
    EXPECT_EQ(mesh->GetBounds().m_Extent.z, 2.0f);
    EXPECT_EQ(mesh->GetSubMesh(0).localAABB.m_Extent.z, 0.0f);
    // Passing true keeps the channel layout while the vertices go, and the bounds stay as they
    // were. Passing false, as for the other mesh below, drops the layout too.
    mesh->Clear(true);
    EXPECT_EQ(mesh->GetVertexCount(), 0u);
    EXPECT_TRUE(mesh->GetVertexData().HasChannel(kVertexChannelTexCoord0));
    EXPECT_EQ(mesh->GetBounds().m_Extent.z, 2.0f);
    Mesh* other = Quad();
    other->Clear(false);
    EXPECT_EQ(other->GetChannelMask(), 0u);
    EXPECT_EQ(other->GetSubMeshCount(), 1);
}

TEST_F(MeshTest, UploadCreatesBuffersAndTriangulatesQuads)
{
    Mesh* mesh = Quad();
    // Two quads make 8 stored indices and 12 for the triangles appended behind them, so the buffer
    // takes (8 + 12) * 2 = 40 bytes.
    const uint32_t quads[8] = {0, 1, 2, 3, 3, 2, 1, 0};
    ASSERT_TRUE(mesh->SetIndices(quads, 8, 0, kPrimitiveQuads, true, 0));
    device->ClearLog();
    mesh->UpdateGpuBuffers();
    ASSERT_NE(mesh->GetIndexBuffer(), nullptr);
    EXPECT_EQ(mesh->GetIndexBuffer()->desc.size, (8u + 12u) * 2u);
    // One buffer for the vertices and one for the indices, with the triangulated copy sharing the
    // latter.
    EXPECT_EQ(Lines("CreateBuffer").size(), 2u);
    const MeshDrawRange range = mesh->GetSubMeshDrawRange(0, false);
    EXPECT_EQ(range.topology, kPrimitiveTriangles);
    // The triangles begin after the eight 16-bit quad indices, at byte 16.
    EXPECT_EQ(range.firstByte, 16u);
    EXPECT_EQ(range.indexCount, 12u);
    EXPECT_EQ(mesh->GetSubMeshDrawRange(0, true).topology, kPrimitiveQuads);
    const uint8_t* bytes = device->GetBufferData(mesh->GetIndexBuffer());
    uint16_t appended[6];
    std::memcpy(appended, bytes + 16, sizeof(appended));
    // The first quad becomes 0, 1, 2, 0, 2, 3, so the sixth appended index is 3.
    EXPECT_EQ(appended[5], 3);
    EXPECT_EQ(mesh->GetDirtyFlags() & 3, 0);

    // A dynamic mesh updates its buffers in place; a static one recreates them.
    mesh->MarkDynamic();
    // This upload settles the change to dynamic before the log is cleared, so the log then shows
    // the effect of the vertex edit alone.
    mesh->UpdateGpuBuffers();
    device->ClearLog();
    const Vector3f moved[4] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    mesh->SetVertices(moved, 4);
    mesh->UpdateGpuBuffers();
    EXPECT_TRUE(Lines("CreateBuffer").empty());
    // The edit touched positions and not indices, so one buffer is updated.
    EXPECT_EQ(Lines("UpdateBuffer").size(), 1u);
}

TEST_F(MeshTest, AbnormalBoundsClearTheMeshInsteadOfUploading)
{
    Mesh* mesh = Quad();
    // One infinite component is enough; the upload refuses the bounds and empties the mesh.
    mesh->SetBounds(AABB(Vector3f(INFINITY, 0, 0), Vector3f(1, 1, 1)));
    mesh->UpdateGpuBuffers();
    EXPECT_TRUE(console.Contains("abnormal mesh bounds"));
    EXPECT_EQ(mesh->GetVertexCount(), 0u);
    EXPECT_TRUE(mesh->GetSharedData().m_IndexBuffer.empty());
    EXPECT_EQ(mesh->GetIndexBuffer(), nullptr);
}

TEST_F(MeshTest, NonReadableMeshGivesBackItsCpuCopies)
{
    Mesh* mesh = Quad();
    // Keeps the indices in memory when the mesh gives up its vertex bytes; the checks below see
    // one gone and the other still there.
    mesh->SetKeepIndices(true);
    mesh->UploadMeshData(true);
    EXPECT_EQ(mesh->GetVertexData().GetDataPtr(), nullptr);
    // The vertex count belongs to the layout and outlives the bytes.
    EXPECT_EQ(mesh->GetVertexCount(), 4u);
    EXPECT_FALSE(mesh->GetSharedData().m_IndexBuffer.empty());
    EXPECT_NE(mesh->GetVertexBuffer(0), nullptr);
    MeshBuffers buffers;
    EXPECT_TRUE(mesh->GetMeshBuffers(buffers));
    EXPECT_EQ(buffers.vertexBufferCount, 1);
}

TEST_F(MeshTest, StoredFormRoundTripsThroughBothReaders)
{
    Mesh* source = Quad();
    source->SetSubMeshCount(2, false);
    const uint32_t strip[4] = {0, 1, 3, 2};
    ASSERT_TRUE(source->SetIndices(strip, 4, 1, kPrimitiveTriangleStrip, true, 0));
    const dynamic_array<uint8_t> bytes = Write(source);
    // Pass 0 uses the sequential reader, pass 1 the tolerant one with a type tree; both must give
    // the same mesh.
    for (int reader = 0; reader < 2; ++reader)
    {
        SCOPED_TRACE(reader);
        Mesh* mesh = reader == 0 ? ReadSequential(bytes.data(), bytes.size()) : ReadTolerant(source, bytes.data(), bytes.size());
        EXPECT_EQ(mesh->GetName(), std::string("quad"));
        ASSERT_EQ(mesh->GetVertexCount(), 4u);
        ASSERT_EQ(mesh->GetSubMeshCount(), 2);
        EXPECT_EQ(Triangles(mesh), Triangles(source));
        std::vector<Vector3f> a(4), b(4);
        mesh->GetVertices(a.data());
        source->GetVertices(b.data());
        EXPECT_EQ(a, b);
        std::vector<float> uv(8);
        mesh->GetUv(0, uv.data(), 2);
        // Element 5 is the second component of vertex 2, whose uv is (1, 1).
        EXPECT_EQ(uv[5], 1.0f);
        EXPECT_EQ(mesh->GetBounds(), source->GetBounds());
        EXPECT_EQ(mesh->GetSubMesh(1).localAABB, source->GetSubMesh(1).localAABB);
        EXPECT_FALSE(console.Contains("nothing is loaded"));
    }
}

TEST_F(MeshTest, StoredDataThatDisagreesLoadsNothing)
{
    Mesh* source = Quad();
    const dynamic_array<uint8_t> bytes = Write(source);
    // Locate fields by their values: the index count 6 after firstByte 0, the
    // vertex count 4 followed by the channel count 14.
    size_t indexCountAt = 0, vertexCountAt = 0;
    // Steps by four because the fields sought are aligned. The first match is kept for the index
    // count but the last for the vertex count.
    for (size_t i = 0; i + 8 <= bytes.size(); i += 4)
    {
        uint32_t v0, v1;
        std::memcpy(&v0, bytes.data() + i, 4);
        std::memcpy(&v1, bytes.data() + i + 4, 4);
        if (indexCountAt == 0 && v0 == 0 && v1 == 6)
            indexCountAt = i + 4;
        if (v0 == 4 && v1 == 14)
            vertexCountAt = i;
    }
    // Zero means the pattern was not found; going on would damage the start of the data instead of
    // the field meant.
    ASSERT_NE(indexCountAt, 0u);
    ASSERT_NE(vertexCountAt, 0u);
    struct Damage { size_t at; uint32_t value; const char* reason; };
    // The word after the index count is the topology, and the first channel record follows the two
    // counts. 0x40000000 times a stride that is a multiple of four wraps to 0 in 32 bits, so a
    // size check in that width would not work. In 0x00FF0000 the third byte in memory is the
    // format.
    const Damage damages[] = {
        {indexCountAt, 600, "a submesh lies outside the index buffer"},
        {indexCountAt + 4, 7, "unknown topology"},
        {vertexCountAt, 3, "do not match the size"},
        {vertexCountAt, 0x40000000, "do not match the size"},
        {vertexCountAt + 8, 0x00FF0000, "unknown stream, format or dimension"}, // position format 255
    };
    for (const Damage& d : damages)
    {
        SCOPED_TRACE(d.reason);
        console.Clear();
        // Each case damages a fresh copy, so the faults do not add up.
        dynamic_array<uint8_t> damaged(bytes);
        std::memcpy(damaged.data() + d.at, &d.value, 4);
        Mesh* mesh = ReadSequential(damaged.data(), damaged.size());
        EXPECT_TRUE(console.Contains("nothing is loaded"));
        EXPECT_TRUE(console.Contains(d.reason));
        EXPECT_EQ(mesh->GetVertexCount(), 0u);
        EXPECT_TRUE(mesh->GetSharedData().m_IndexBuffer.empty());
        // A refused mesh ends with the single submesh that a new one has.
        EXPECT_EQ(mesh->GetSubMeshCount(), 1);
    }
    // An index that addresses a missing vertex (the first index 0 becomes 9).
    dynamic_array<uint8_t> badIndex(bytes);
    size_t indexAt = 0;
    for (size_t i = 0; i + 12 <= bytes.size(); i += 4)
    {
        uint32_t count;
        std::memcpy(&count, bytes.data() + i, 4);
        // The index buffer is stored as its length, 12 bytes, followed by 16-bit values, so the
        // low bytes of 0, 1 and 2 lie 4, 6 and 8 bytes after the start of the length.
        if (count == 12 && bytes[i + 4] == 0 && bytes[i + 6] == 1 && bytes[i + 8] == 2)
            indexAt = i + 4;
    }
    ASSERT_NE(indexAt, 0u);
    // Changes the low byte of the first index; the quad's valid indices end at 3.
    badIndex[indexAt] = 9;
    console.Clear();
    EXPECT_EQ(ReadSequential(badIndex.data(), badIndex.size())->GetVertexCount(), 0u);
    EXPECT_TRUE(console.Contains("an index addresses a vertex that does not exist"));
}

TEST_F(MeshTest, RandomDamageNeverCrashes)
{
    Mesh* source = Quad();
    source->SetSubMeshCount(2, false);
    const uint32_t strip[4] = {0, 1, 3, 2};
    source->SetIndices(strip, 4, 1, kPrimitiveTriangleStrip, true, 0);
    const dynamic_array<uint8_t> raw = Write(source);
    // The same mesh compressed (written as to a file, without the copy flag).
    source->SetMeshCompression(3);
    dynamic_array<uint8_t> compressed(kMemTempAlloc);
    {
        SequentialBinaryWrite writer(compressed, 0);
        source->WriteBinary(writer);
    }
    // ReadTolerant describes the raw bytes with a tree built from this mesh, so the mesh goes back
    // to the state in which they were written.
    source->SetMeshCompression(0);
    std::mt19937 random(23);
    for (int round = 0; round < 600; ++round)
    {
        // Every fourth round takes the compressed form. Damage goes by three, which shares no
        // factor with four, so each form meets each kind of damage.
        const bool packed = round % 4 == 3;
        dynamic_array<uint8_t> damaged(packed ? compressed : raw);
        switch (round % 3)
        {
            // Cuts the data to a length from 0 up to one byte less than the whole.
            case 0: damaged.resize_uninitialized(random() % damaged.size()); break;
            case 1:
                for (int flips = 1 + int(random() % 6); flips > 0; --flips)
                    damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
                break;
            default:
            {
                // A huge count at a random aligned position.
                const uint32_t huge = 0x7FFFFFF0u - uint32_t(random() % 64);
                // The position is a multiple of four with a full word behind it, so the write
                // stays inside the data.
                std::memcpy(damaged.data() + (random() % (damaged.size() / 4)) * 4, &huge, 4);
            }
        }
        Mesh* mesh = nullptr;
        if (packed)
        {
            mesh = Make<Mesh>();
            // Flag 0 is the one the compressed bytes were written with; reader and writer must use
            // the same form.
            SequentialBinaryRead reader(damaged.data(), damaged.size(), 0);
            mesh->ReadBinary(reader);
        }
        else
            mesh = round % 2 ? ReadSequential(damaged.data(), damaged.size())
                             : ReadTolerant(source, damaged.data(), damaged.size());
        // Whatever was kept must be usable.
        dynamic_array<uint32_t> triangles(kMemTempAlloc);
        mesh->GetAllTriangles(triangles);
        // Damage may leave a mesh that still loads, but then its indices must address existing
        // vertices, or the bounds and the upload below would run on bad ones.
        for (uint32_t v : triangles)
            ASSERT_LT(v, mesh->GetVertexCount());
        mesh->RecalculateBounds();
        mesh->UpdateGpuBuffers();
        Destroy(mesh->GetInstanceID());
        // The fixture's list still names the mesh just destroyed. It is the last entry, as nothing
        // was made after it in this round.
        created.pop_back();
    }
}

TEST_F(MeshTest, BoneWeightsInEachForm)
{
    Mesh* mesh = Quad();
    BoneWeights4 weights[4];
    weights[0] = {{0.5f, 0.25f, 0.25f, 0}, {3, 1, 2, 0}};
    weights[1] = {{0, 0, 1, 0}, {1, 2, 3, 0}}; // the first two weigh nothing
    weights[2] = {{1, 0, 0, 0}, {2, 0, 0, 0}};
    weights[3] = {{1, 0, 0, 0}, {0, 0, 0, 0}};
    mesh->SetBoneWeights(weights, 4);
    // GetBoneWeights is called through a non-const reference here, while the mesh hands its shared
    // data out as const.
    SharedMeshData& shared = const_cast<SharedMeshData&>(mesh->GetSharedData());
    size_t size = 0;
    // The bone stream already holds BoneWeights4 records: handed out as they are.
    const void* four = shared.GetBoneWeights(4, size);
    // A record is four float weights and four 32-bit bone indices, 32 bytes per vertex.
    EXPECT_EQ(size, 4u * 32u);
    EXPECT_EQ(four, shared.m_VertexData.GetChannelData(kVertexChannelBlendWeights).data);
    const BoneWeights2* two = static_cast<const BoneWeights2*>(shared.GetBoneWeights(2, size));
    ASSERT_NE(two, nullptr);
    // Going down to two bones keeps the first two weights, 0.5 and 0.25, and divides by their sum
    // so they add up to 1 again.
    EXPECT_FLOAT_EQ(two[0].weight[0], 0.5f / 0.75f);
    EXPECT_EQ(two[0].boneIndex[0], 3);
    EXPECT_EQ(two[1].weight[0], 0.0f); // not 0/0
    EXPECT_EQ(two[1].weight[1], 0.0f);
    const int32_t* one = static_cast<const int32_t*>(shared.GetBoneWeights(1, size));
    // One bone per vertex leaves just an index, here the first bone of vertex 2.
    EXPECT_EQ(one[2], 2);
    EXPECT_EQ(shared.GetBoneWeights(3, size), nullptr);
    EXPECT_TRUE(console.Contains("Unknown bonesPerVertex in GetBoneWeights()"));

    // Indices without weights: full weight on the first bone.
    Mesh* indicesOnly = Quad();
    indicesOnly->AddChannels(1u << kVertexChannelBlendIndices);
    SharedMeshData& other = const_cast<SharedMeshData&>(indicesOnly->GetSharedData());
    const BoneWeights4* converted = static_cast<const BoneWeights4*>(other.GetBoneWeights(4, size));
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted[3].weight[0], 1.0f);

    // Variable weights: 30000 and 10000 give 0.75 and 0.25.
    Mesh* variable = Quad();
    SharedMeshData& v = const_cast<SharedMeshData&>(variable->GetSharedData());
    // The first five entries are offsets, one per vertex and one for the end: vertex 0 owns
    // entries 5 and 6, the other three own none. An owned entry has the weight in its upper 16
    // bits and the bone in the lower 16; 30000 / (30000 + 10000) is 0.75.
    const uint32_t entries[] = {5, 7, 7, 7, 7, (30000u << 16) | 5, (10000u << 16) | 9};
    v.m_VariableBoneCountWeights.m_Data.assign(std::begin(entries), std::end(entries));
    const BoneWeights2* mixed = static_cast<const BoneWeights2*>(v.GetBoneWeights(2, size));
    EXPECT_FLOAT_EQ(mixed[0].weight[0], 0.75f);
    EXPECT_EQ(mixed[0].boneIndex[1], 9);
    // Vertex 1 starts and ends at offset 7 and so has no weights at all.
    EXPECT_EQ(mixed[1].weight[0], 0.0f);
    // Offsets outside the array give nothing.
    v.m_VariableBoneCountWeights.m_Data[2] = 99;
    // Results converted earlier are dropped first, or they could be handed out again without a
    // look at the damaged offset.
    v.ClearBoneWeightCaches();
    v.m_BoneWeights4.clear();
    EXPECT_EQ(v.GetBoneWeights(4, size), nullptr);
}

namespace
{
// Flag 0 stands for writing to a file, where the mesh's compression setting takes effect;
// WriteStored keeps the data raw.
dynamic_array<uint8_t> WriteFromFile(Mesh& mesh)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    mesh.WriteBinary(writer);
    return bytes;
}
} // namespace

TEST_F(MeshTest, CompressedMeshRoundTrips)
{
    Mesh* source = Quad();
    const Vector3f normals[4] = {{0, 0, 1}, {0, 0, -1}, {0.6f, 0, 0.8f}, {0, 1, 0}};
    source->SetNormals(normals, 4);
    const ColorRGBA32 colors[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {10, 20, 30, 40}};
    source->SetColors32(colors, 4);
    BoneWeights4 weights[4];
    weights[0] = {{0.5f, 0.5f, 0, 0}, {1, 2, 0, 0}};
    weights[1] = {{0, 0, 0, 0}, {3, 0, 0, 0}};
    weights[2] = {{0.25f, 0.25f, 0.25f, 0.25f}, {0, 1, 2, 3}};
    weights[3] = {{1, 0, 0, 0}, {4, 0, 0, 0}};
    source->SetBoneWeights(weights, 4);
    source->SetMeshCompression(1);
    const dynamic_array<uint8_t> bytes = WriteFromFile(*source);
    // Copies for instantiation keep raw data; the file form is compressed and smaller.
    EXPECT_LT(bytes.size(), Write(source).size());

    Mesh* mesh = Make<Mesh>();
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    mesh->ReadBinary(reader);
    ASSERT_EQ(mesh->GetVertexCount(), 4u);
    EXPECT_EQ(Triangles(mesh), Triangles(source));
    std::vector<Vector3f> a(4), b(4);
    mesh->GetVertices(a.data());
    source->GetVertices(b.data());
    // Compression quantises positions, so they are compared with a tolerance rather than exactly.
    for (int v = 0; v < 4; ++v)
        EXPECT_NEAR(a[v].y, b[v].y, 1e-4f);
    std::vector<ColorRGBA32> c(4);
    mesh->GetColors32(c.data());
    EXPECT_EQ(c[2].b, 255);
    std::vector<float> uv(8);
    mesh->GetUv(0, uv.data(), 2);
    EXPECT_NEAR(uv[4], 1.0f, 1e-3f);
    const StridedChannel n = mesh->GetNormalChannel();
    Vector3f second;
    std::memcpy(&second, n.data + n.stride, 12);
    // The normal (0, 0, -1) differs from the first one in the sign of z alone, so this fails if
    // the sign is lost.
    EXPECT_NEAR(second.z, -1.0f, 1e-3f);
    size_t size = 0;
    SharedMeshData& shared = const_cast<SharedMeshData&>(mesh->GetSharedData());
    const BoneWeights4* w = static_cast<const BoneWeights4*>(shared.GetBoneWeights(4, size));
    ASSERT_NE(w, nullptr);
    // Weights are stored in steps of 1/31 and must sum to 31; 0.5 would be 15.5 steps, so the pair
    // is split into 15 and 16.
    EXPECT_NEAR(w[0].weight[1], 16.0f / 31.0f, 1e-6f); // 15 and 16
    EXPECT_EQ(w[1].weight[0], 1.0f);                    // all zero: full weight on the first bone
    EXPECT_EQ(w[1].boneIndex[0], 3);
    EXPECT_EQ(w[2].boneIndex[3], 3);                    // the fourth weight is implied
}

TEST_F(MeshTest, CorruptCompressedStreamsLoadNothing)
{
    Mesh* source = Quad();
    source->SetMeshCompression(2);
    const dynamic_array<uint8_t> bytes = WriteFromFile(*source);
    // The vertex stream's item count 12 (4 vertices x 3) sits right after the empty vertex data.
    size_t at = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
    {
        uint32_t v;
        std::memcpy(&v, bytes.data() + i, 4);
        // The search stops at the first 12, unlike the scan for the vertex count in the raw form,
        // because later words may hold the same value.
        if (v == 12)
        {
            at = i;
            break;
        }
    }
    ASSERT_NE(at, 0u);
    // 13 items do not divide into three per vertex, and the other two claim more items than the
    // stream's bytes can hold.
    const uint32_t damages[] = {13, 0x7FFFFFFF, 3000};
    for (uint32_t value : damages)
    {
        SCOPED_TRACE(value);
        dynamic_array<uint8_t> damaged(bytes);
        std::memcpy(damaged.data() + at, &value, 4);
        console.Clear();
        Mesh* mesh = Make<Mesh>();
        SequentialBinaryRead reader(damaged.data(), damaged.size(), 0);
        mesh->ReadBinary(reader);
        EXPECT_TRUE(console.Contains("Corrupt compressed mesh"));
        EXPECT_EQ(mesh->GetVertexCount(), 0u);
        EXPECT_TRUE(mesh->GetSharedData().m_IndexBuffer.empty());
    }
}

TEST_F(MeshTest, UniformCompressedStreamsCannotClaimHugeMeshes)
{
    // A stream of equal values takes no bytes: its count alone must not size the mesh.
    Mesh* mesh = Quad();
    CompressedMesh packed;
    packed.Compress(*mesh, 1);
    // Together with a bit size of 0 and no data the stream is consistent in itself, so the refusal
    // has to come from comparing the count with the rest of the mesh.
    packed.m_Vertices.m_NumItems = 3 * 5000000;
    packed.m_Vertices.m_BitSize = 0;
    packed.m_Vertices.m_Data.clear();
    EXPECT_FALSE(packed.Decompress(*mesh));
    EXPECT_TRUE(console.Contains("Corrupt compressed mesh"));
    // The failed call must leave the target mesh as it was.
    EXPECT_EQ(mesh->GetVertexCount(), 4u);
    // Nor can weights of all one value claim more entries than the vertices hold.
    packed.Compress(*mesh, 1);
    packed.m_Weights.m_NumItems = 0x7FFFFFFF;
    packed.m_Weights.m_BitSize = 0;
    EXPECT_FALSE(packed.Decompress(*mesh));
}

TEST_F(MeshTest, BoneBoxesInBindSpace)
{
    Mesh* mesh = Quad();
    Matrix4x4f poses[2];
    poses[0].SetIdentity();
    // The shift by 10 sets bone 1 apart from bone 0, whose pose is the identity, so a box computed
    // without the pose would be noticed.
    poses[1].SetTranslate(Vector3f(10, 0, 0));
    mesh->SetBindPoses(poses, 2);
    // Bind poses without bone weights.
    mesh->ComputeBonesAABB();
    EXPECT_TRUE(console.Contains("Bone index is not within the number of bones."));
    EXPECT_TRUE(mesh->GetBonesAABB().empty());

    BoneWeights4 weights[4];
    weights[0] = {{1, 0, 0, 0}, {0, 1, 0, 0}}; // bone 1 named with weight 0: not counted
    weights[1] = {{1, 0, 0, 0}, {0, 0, 0, 0}};
    weights[2] = {{0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}};
    weights[3] = {{1, 0, 0, 0}, {0, 0, 0, 0}};
    mesh->SetBoneWeights(weights, 4);
    EXPECT_EQ(mesh->GetBonesPerVertex(), 4);
    // Vertex 2 gives bone 1 half its weight, which makes 1 the highest index in real use.
    EXPECT_EQ(mesh->GetMaxBoneIndex(), 1);
    mesh->ComputeBonesAABB();
    ASSERT_EQ(mesh->GetBonesAABB().size(), 2u);
    // Bone 0 has weight on the four corners, so its box is the whole quad.
    EXPECT_EQ(mesh->GetBonesAABB()[0].m_Max.x, 1.0f);
    // Bone 1 holds only vertex 2 (1, 1, 0), moved by its bind pose.
    EXPECT_EQ(mesh->GetBonesAABB()[1].m_Min.x, 11.0f);
    EXPECT_EQ(mesh->GetBonesAABB()[1].m_Max.y, 1.0f);

    // An index beyond the bind poses.
    weights[3].boneIndex[0] = 2;
    mesh->SetBoneWeights(weights, 4);
    // The same message was logged near the start of the test, so it has to be cleared for the last
    // check to mean anything.
    console.Clear();
    mesh->ComputeBonesAABB();
    EXPECT_TRUE(console.Contains("Bone index is not within the number of bones."));
}
