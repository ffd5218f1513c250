// Sprite render data: the shared mesh and its copy on write, texture
// coordinates from positions, GPU buffers on the recording device, and the
// stored form (both readers, the older layouts, and damaged data).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Runtime/2D/Common/SpriteDataAccess.h"
#include "Runtime/2D/Common/SpriteRenderData.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

namespace
{
// Takes SpriteRenderData from an empty record through mesh sharing, texture coordinates and buffer
// creation to loading old and damaged bytes. The fixture's helpers build a quad, read single
// vertices, and write or read whole records. Two flags link the steps, needsUVs for coordinates
// and needsUpload for buffers, and the tests watch which call sets or clears them. Stored bytes
// are read either by SequentialBinaryRead, which takes them in order, or by SafeBinaryRead, which
// follows a type tree and so can convert older layouts.
struct SpriteRenderDataTest : texturetest::TextureDeviceTest
{
    Texture2D* texture = nullptr;
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        texture = Make<Texture2D>();
        // Expected coordinates are divided by this size: texel (16, 8) becomes (0.25, 0.25).
        texture->CreatePixelStorage(64, 32, kTexFormatRGBA32, 0, 1, 1);
    }
    // A quad of positions (-1..1, -1..1) with its texture coordinates zeroed.
    static void Quad(SpriteRenderData& rd)
    {
        SharedMeshData& mesh = rd.GetMeshForWriting();
        // Makes room for 4 vertices and 6 indices before anything is copied. The index buffer is
        // measured in bytes, so it needs 12 for the copy below.
        ResizeSpriteMeshData(mesh, 4, 6);
        const StridedChannel pos = mesh.m_VertexData.GetChannelData(kVertexChannelPosition);
        const Vector3f corners[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        // Steps by the stride and not by 12, because other channels may share the stream with the
        // positions.
        for (int v = 0; v < 4; ++v)
            std::memcpy(pos.data + v * pos.stride, &corners[v], 12);
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(mesh.m_IndexBuffer.data(), indices, sizeof(indices));
        // Leaves exactly one submesh that covers the whole quad, whatever the resize put there.
        mesh.m_SubMeshes.clear();
        SubMesh& sm = mesh.m_SubMeshes.emplace_back();
        sm.indexCount = 6;
        sm.vertexCount = 4;
    }
    // Reads 8 bytes, so it holds only for meshes that store texture coordinates as two full
    // floats.
    static Vector2f Uv(const SpriteRenderData& rd, int v)
    {
        const StridedChannel uv = rd.GetMesh().m_VertexData.GetChannelData(kVertexChannelTexCoord0);
        Vector2f t;
        std::memcpy(&t, uv.data + v * uv.stride, 8);
        return t;
    }
    static Vector3f Position(const SharedMeshData& mesh, int v)
    {
        const StridedChannel pos = mesh.m_VertexData.GetChannelData(kVertexChannelPosition);
        Vector3f p;
        std::memcpy(&p, pos.data + v * pos.stride, 12);
        return p;
    }
    // Transfer serves reading as well as writing and is not const, which is why the record is
    // taken by non-const reference.
    static dynamic_array<uint8_t> Write(SpriteRenderData& rd)
    {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        SequentialBinaryWrite writer(bytes, 0);
        rd.Transfer(writer);
        return bytes;
    }
    // Reads bytes written by `Source` (whose type tree describes them) tolerantly.
    template<class Source>
    static void ReadTolerant(Source& source, const dynamic_array<uint8_t>& bytes, SpriteRenderData& out)
    {
        // The reader works from this tree, so it is declared first and outlives the reader.
        TypeTree tree;
        {
            // The layout is described by the source's own Transfer. Passing an older type gives an
            // older tree, and the reader then has to reconcile it with the current fields of out.
            TypeTreeBuilder builder(tree, 0);
            builder.TransferRoot(source, "SpriteRenderData");
        }
        SafeBinaryRead reader;
        reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
        reader.TransferRoot(out, "SpriteRenderData");
    }
};
} // namespace

// Checks the defaults, then ownership: a record that alone holds its mesh keeps it, and one that
// shares it gets a copy before writing.
TEST_F(SpriteRenderDataTest, NewRecordAndCopyOnWrite)
{
    SpriteRenderData rd;
    EXPECT_EQ(rd.atlasRectOffset, Vector2f(-1, -1));
    EXPECT_EQ(rd.uvTransform, Vector4f(1, 0, 1, 0));
    EXPECT_EQ(rd.downscaleMultiplier, 1.0f);
    EXPECT_EQ(rd.settingsRaw, 0u);
    EXPECT_EQ(rd.GetMesh().m_VertexData.GetVertexCount(), 0u);
    EXPECT_TRUE(rd.needsUVs && rd.needsUpload);

    Quad(rd);
    const SharedMeshData* first = &rd.GetMesh();
    rd.UnshareMeshData();
    EXPECT_EQ(&rd.GetMesh(), first);
    // A reader's reference keeps its data; the record writes a copy of its own.
    SharedMeshData* reader = rd.AcquireSharedMeshData();
    // The record already shares its mesh with reader, so asking for a unique one makes it switch
    // to a copy and leave the old data behind.
    SharedMeshData* unique = rd.AcquireUniqueSharedMeshData();
    EXPECT_NE(unique, reader);
    // The copy is held by the record and by unique, hence 2. The old mesh is left with reader
    // alone, hence 1.
    EXPECT_EQ(unique->GetRefCount(), 2);
    EXPECT_EQ(reader->GetRefCount(), 1);
    const Vector3f moved(5, 5, 5);
    const StridedChannel pos = unique->m_VertexData.GetChannelData(kVertexChannelPosition);
    std::memcpy(pos.data, &moved, 12);
    // Had the two still shared a buffer, this would read (5, 5, 5).
    EXPECT_EQ(Position(*reader, 0), Vector3f(-1, -1, 0));
    EXPECT_EQ(unique->GetIndexCount(), 6u);
    // Both acquire calls returned counted references, so each is released once here; the record
    // keeps its own.
    unique->Release();
    reader->Release();
}

// Runs a table of settings over the same quad. Unmirrored, corner 0 at (-1, -1) gives u = (-16 +
// 32) / 64 = 0.25 and v = (-8 + 16) / 32 = 0.25.
TEST_F(SpriteRenderDataTest, TextureCoordinatesFollowPositionsAndSettings)
{
    // u = (x * 16 + 32) / 64, v = (y * 8 + 16) / 32: the quad spans the texture's middle.
    struct Case
    {
        // The mirroring value sits from bit 2 upwards, hence the shifts by 2 in the table.
        uint32_t settings;
        bool force;
        Vector2f corner0;
        // Whether the pass counts as done: needsUVs cleared and needsUpload set. Value 4 counts as
        // done although the coordinates stay zero, so it is not tried again on every preparation.
        bool written;
    } cases[] = {
        {0, false, Vector2f(0.25f, 0.25f), true},
        {1u << 2, false, Vector2f(0.75f, 0.25f), true},       // mirrored in u inside the rectangle
        {3u << 2, false, Vector2f(0.75f, 0.75f), true},       // both
        {4u << 2, false, Vector2f(0, 0), true},               // rotations above 3 write nothing
        {SpriteRenderData::kKeepStoredUVs, false, Vector2f(0, 0), false},
        {SpriteRenderData::kKeepStoredUVs, true, Vector2f(0.25f, 0.25f), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.settings);
        SpriteRenderData rd;
        Quad(rd);
        rd.texture = PPtr<Texture2D>(texture);
        rd.textureRect = Rectf(16, 8, 32, 16);
        rd.uvTransform = Vector4f(16, 32, 8, 16);
        rd.settingsRaw = c.settings;
        // A new record starts with this flag set; clearing it lets the check below see whether the
        // call raises it.
        rd.needsUpload = false;
        rd.UpdateTextureCoordinates(c.force, Vector2f(0.5f, 0.5f), Rectf(0, 0, 32, 16));
        EXPECT_EQ(Uv(rd, 0), c.corner0);
        EXPECT_EQ(rd.needsUVs, !c.written);
        EXPECT_EQ(rd.needsUpload, c.written);
        if (c.written && c.settings != 4u << 2)
        {
            // Corner 2 lies opposite corner 0 through the centre (0.5, 0.5), so 0.25 pairs with
            // 0.75. That holds for the mirrored cases as well.
            EXPECT_EQ(Uv(rd, 2), Vector2f(1.0f, 1.0f) - c.corner0);
        }
        // A forced pass overrides kKeepStoredUVs and also clears it. The flag survives only in the
        // case where nothing was written.
        EXPECT_EQ(rd.settingsRaw & SpriteRenderData::kKeepStoredUVs, c.written ? 0u : uint32_t(SpriteRenderData::kKeepStoredUVs));
    }
    // Without a texture nothing changes and the next preparation tries again.
    SpriteRenderData rd;
    Quad(rd);
    rd.UpdateTextureCoordinates(true, Vector2f(0, 0), Rectf());
    EXPECT_TRUE(rd.needsUVs);
}

// Prepares buffers for a mesh with two streams and indices, then for one stream without indices,
// and follows the created and deleted buffers in the device's log.
TEST_F(SpriteRenderDataTest, BuffersFollowTheMeshStreams)
{
    SpriteRenderData rd;
    // Six vertices in one stream of stride 20 (position and uv together).
    SharedMeshData& mesh = rd.GetMeshForWriting();
    ChannelFormatList formats = kDefaultChannelFormats;
    mesh.m_VertexData.Resize(6, (1u << kVertexChannelPosition) | (1u << kVertexChannelTexCoord0) | (1u << kVertexChannelColor),
        0, kSplitSkinChannelOrder, formats);
    mesh.m_VertexData.AllocateBuffer();
    mesh.m_IndexBuffer.resize_initialized(12, 0);
    rd.PrepareGPUBuffers();
    // Two vertex streams and one index buffer make three.
    EXPECT_EQ(Lines("CreateBuffer").size(), 3u);
    EXPECT_NE(rd.gpuBuffers.vertexBuffers[1], nullptr);
    EXPECT_NE(rd.vertexFormat, nullptr);
    EXPECT_FALSE(rd.needsUpload);
    // Up to date: nothing is uploaded again.
    rd.PrepareGPUBuffers();
    EXPECT_EQ(Lines("CreateBuffer").size(), 3u);

    mesh.m_VertexData.Resize(6, (1u << kVertexChannelPosition) | (1u << kVertexChannelTexCoord0),
        1u << kVertexChannelColor, kDefaultChannelOrder, formats);
    mesh.m_VertexData.AllocateBuffer();
    mesh.m_IndexBuffer.clear();
    ASSERT_EQ(mesh.m_VertexData.GetStream(0).stride, 20u);
    // The mesh was changed directly through the reference taken earlier, so the caller raises the
    // upload flag itself.
    rd.needsUpload = true;
    // From here the log covers the second upload only, deletions included.
    device->ClearLog();
    rd.PrepareGPUBuffers();
    const std::vector<std::string> created = Lines("CreateBuffer");
    ASSERT_EQ(created.size(), 1u);
    // A position takes 12 bytes and a texture coordinate 8, so the stride is 20 and six vertices
    // need 120 bytes.
    EXPECT_NE(created[0].find("size=120 stride=20"), std::string::npos) << created[0];
    EXPECT_EQ(rd.gpuBuffers.vertexBuffers[1], nullptr);
    EXPECT_EQ(rd.gpuBuffers.indexBuffer, nullptr);
    EXPECT_EQ(Lines("DeleteBuffer").size(), 3u); // the old stream 0, stream 1 and index buffers
    EXPECT_EQ(Lines("SetBufferName").back().find("Sprite-Mesh-VB") != std::string::npos, true);
    // Drops the buffers and raises both flags, so coordinates and buffers are made anew at the
    // next preparation.
    rd.Invalidate();
    EXPECT_TRUE(rd.needsUVs && rd.needsUpload);
    EXPECT_EQ(rd.gpuBuffers.vertexBuffers[0], nullptr);
}

// Gives the rectangles, offsets and transform different numbers, so a skipped or swapped field
// would show up in the comparison.
TEST_F(SpriteRenderDataTest, StoredFormRoundTripsThroughBothReaders)
{
    SpriteRenderData source;
    Quad(source);
    source.texture = PPtr<Texture2D>(texture);
    SecondarySpriteTexture& secondary = source.secondaryTextures.emplace_back();
    secondary.name = "_NormalMap";
    secondary.texture = PPtr<Texture2D>(texture);
    source.textureRect = Rectf(1, 2, 3, 4);
    source.textureRectOffset = Vector2f(5, 6);
    source.atlasRectOffset = Vector2f(7, 8);
    source.settingsRaw = 0xFFFFFE01u; // uninterpreted bits come back too
    source.uvTransform = Vector4f(9, 10, 11, 12);
    source.downscaleMultiplier = 0.5f;
    // The bone index written below is 0, and this one bind pose is the entry it refers to.
    source.GetMeshForWriting().m_BindPose.emplace_back().SetIdentity();
    BoneWeights4 weights[4] = {};
    weights[2].weight[0] = 1.0f;
    weights[2].boneIndex[0] = 0;
    SetSpriteChannel(source.GetMeshForWriting(), kVertexChannelBlendWeights, weights);
    const dynamic_array<uint8_t> bytes = Write(source);
    // The record ends with the 56 bytes of rectangles, settings and transform.
    uint32_t settings;
    // Counted from the start of those 56 bytes, textureRect takes 16 and the two offsets 8 each,
    // which puts settingsRaw at 32. After it come 16 bytes of uvTransform and 4 of
    // downscaleMultiplier.
    std::memcpy(&settings, bytes.data() + bytes.size() - 56 + 32, 4);
    EXPECT_EQ(settings, 0xFFFFFE01u);

    for (int reader = 0; reader < 2; ++reader)
    {
        SCOPED_TRACE(reader);
        SpriteRenderData rd;
        // Both flags start out true in a new record. They are cleared so that a read which touched
        // them would be noticed.
        rd.needsUVs = rd.needsUpload = false;
        if (reader == 0)
        {
            SequentialBinaryRead read(bytes.data(), bytes.size(), 0);
            rd.Transfer(read);
        }
        else
            ReadTolerant(source, bytes, rd);
        EXPECT_EQ(rd.GetLoadError(), nullptr);
        EXPECT_EQ(rd.texture, source.texture);
        ASSERT_EQ(rd.secondaryTextures.size(), 1u);
        EXPECT_EQ(rd.secondaryTextures[0].name, "_NormalMap");
        EXPECT_EQ(rd.textureRect, source.textureRect);
        EXPECT_EQ(rd.atlasRectOffset, source.atlasRectOffset);
        EXPECT_EQ(rd.settingsRaw, source.settingsRaw);
        EXPECT_EQ(rd.uvTransform, source.uvTransform);
        EXPECT_EQ(rd.downscaleMultiplier, 0.5f);
        const SharedMeshData& mesh = rd.GetMesh();
        EXPECT_EQ(mesh.GetIndexCount(), 6u);
        EXPECT_EQ(mesh.m_BindPose.size(), 1u);
        // The comparison covers the bone channels too, which SetSpriteChannel added to the quad
        // before it was written.
        EXPECT_EQ(mesh.m_VertexData.GetChannelMask(), source.GetMesh().m_VertexData.GetChannelMask());
        EXPECT_EQ(Position(mesh, 2), Vector3f(1, 1, 0));
        // A read leaves the flags to the owner.
        EXPECT_FALSE(rd.needsUVs || rd.needsUpload);
    }
}

namespace
{
// The oldest stored layout: vertices with positions and texture coordinates, 16-bit indices.
struct OldVertex
{
    Vector3f pos;
    Vector2f uv;
    static const char* GetTypeString() { return "SpriteVertex"; }
    template<class T>
    void Transfer(T& t)
    {
        // Compiled in only for transfer types that offer DeclareVersion. For the others the branch
        // is discarded, so the same function still builds.
        if constexpr (requires { t.DeclareVersion(1); })
            t.DeclareVersion(1);
        t.Transfer(pos, "pos");
        t.Transfer(uv, "uv");
    }
};
// Bone weights stored as eight separately named values, weight[0] to weight[3] and then
// boneIndex[0] to boneIndex[3]. The defaults put the full weight on bone 3.
struct OldSkin
{
    float weight[4] = {1, 0, 0, 0};
    int32_t boneIndex[4] = {3, 0, 0, 0};
    static const char* GetTypeString() { return "BoneWeights4"; }
    template<class T>
    void Transfer(T& t)
    {
        for (int i = 0; i < 4; ++i)
            t.Transfer(weight[i], (std::string("weight[") + char('0' + i) + "]").c_str());
        for (int i = 0; i < 4; ++i)
            t.Transfer(boneIndex[i], (std::string("boneIndex[") + char('0' + i) + "]").c_str());
    }
};
// A submesh that says how to draw by a strip flag. The topology field is written only to take up
// its place in the layout, and the converted result must follow the flag.
struct OldSubMesh
{
    uint32_t firstByte = 0, indexCount = 6;
    int32_t topology = 0; // stored but not used by version 1
    uint32_t isTriStrip = 5;
    static const char* GetTypeString() { return "SubMesh"; }
    template<class T>
    void Transfer(T& t)
    {
        if constexpr (requires { t.DeclareVersion(1); })
            t.DeclareVersion(1);
        t.Transfer(firstByte, "firstByte");
        t.Transfer(indexCount, "indexCount");
        t.Transfer(topology, "topology");
        t.Transfer(isTriStrip, "isTriStrip");
    }
};
// Writes several old layouts from one type. withSubMeshes chooses between plain vertex and index
// arrays and the form built on the current mesh data, and version is the number declared for it.
// current is not owned, and it must be set when withSubMeshes is true because it is then
// dereferenced.
struct OldRecord
{
    int32_t version = 1;
    bool withSubMeshes = false;
    dynamic_array<OldVertex> vertices{kMemTempAlloc};
    dynamic_array<uint16_t> indices{MemLabelId(kMemTempAlloc)};
    SpriteRenderData* current = nullptr; // fields of the current layout
    dynamic_array<OldSkin> skin{kMemTempAlloc};
    dynamic_array<OldSubMesh> subMeshes{kMemTempAlloc};
    Rectf textureRect = Rectf(1, 2, 3, 4);
    template<class T>
    void Transfer(T& t)
    {
        if constexpr (requires { t.DeclareVersion(1); })
            t.DeclareVersion(version);
        if (withSubMeshes)
        {
            SharedMeshData& d = current->GetMeshForWriting();
            // An empty list leaves the field out altogether instead of storing a count of zero.
            // The version 2 records are written that way, the version 1 records with one submesh.
            if (!subMeshes.empty())
                t.Transfer(subMeshes, "m_SubMeshes");
            t.Transfer(d.m_IndexBuffer, "m_IndexBuffer");
            // The index data is a run of bytes whose length need not be a multiple of 4, so the
            // position is brought back to a boundary before the vertex data.
            t.Align();
            t.Transfer(d.m_VertexData, "m_VertexData");
            t.Transfer(skin, "m_SourceSkin");
        }
        else
        {
            t.Transfer(vertices, "vertices");
            t.Transfer(indices, "indices");
        }
        t.Transfer(textureRect, "textureRect");
    }
};
} // namespace

// Each part writes an OldRecord and loads it through ReadTolerant, since the type tree is what
// tells the reader which layout the bytes have.
TEST_F(SpriteRenderDataTest, OlderStoredLayoutsAreConverted)
{
    OldRecord old;
    for (int v = 0; v < 4; ++v)
        old.vertices.push_back({Vector3f(float(v), 0, 0), Vector2f(0.25f * v, 1)});
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    old.indices.assign(indices, indices + 6);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        SequentialBinaryWrite writer(bytes, 0);
        old.Transfer(writer);
    }
    SpriteRenderData rd;
    ReadTolerant(old, bytes, rd);
    const SharedMeshData& mesh = rd.GetMesh();
    ASSERT_EQ(mesh.m_VertexData.GetVertexCount(), 4u);
    EXPECT_EQ(mesh.m_VertexData.GetChannel(kVertexChannelPosition).stream, 0);
    // The old vertices held position and coordinates together; conversion moves them into separate
    // streams.
    EXPECT_EQ(mesh.m_VertexData.GetChannel(kVertexChannelTexCoord0).stream, 1);
    // Counted in bytes: six indices of 2 bytes each.
    EXPECT_EQ(mesh.m_IndexBuffer.size(), 12u);
    ASSERT_EQ(mesh.m_SubMeshes.size(), 1u);
    // The old record had no submeshes, so the conversion makes one that spans all 6 indices and 4
    // vertices.
    EXPECT_EQ(mesh.m_SubMeshes[0].indexCount, 6u);
    EXPECT_EQ(mesh.m_SubMeshes[0].vertexCount, 4u);
    EXPECT_EQ(Position(mesh, 3), Vector3f(3, 0, 0));
    EXPECT_EQ(Uv(rd, 2), Vector2f(0.5f, 1));
    EXPECT_EQ(rd.textureRect, Rectf(1, 2, 3, 4));

    // Version 2 with a skin of one entry per vertex gains the bone channels; one fewer is dropped.
    for (int fewer = 0; fewer < 2; ++fewer)
    {
        SpriteRenderData currentLayout;
        Quad(currentLayout);
        OldRecord v2;
        v2.version = 2;
        v2.withSubMeshes = true;
        v2.current = &currentLayout;
        // Four entries match the quad's four vertices and three do not. With the shorter skin the
        // mesh still loads, only without bone channels.
        v2.skin.resize_initialized(4 - fewer);
        dynamic_array<uint8_t> v2bytes(kMemTempAlloc);
        {
            SequentialBinaryWrite writer(v2bytes, 0);
            v2.Transfer(writer);
        }
        SpriteRenderData read;
        ReadTolerant(v2, v2bytes, read);
        EXPECT_EQ(read.GetMesh().m_VertexData.GetVertexCount(), 4u);
        EXPECT_EQ(read.GetMesh().m_VertexData.HasChannel(kVertexChannelBlendIndices), fewer == 0) << fewer;
    }

    // Version 1 with submeshes is the current layout; a strip flag of 5 means strips, none means triangles.
    for (uint32_t strip : {5u, 0u})
    {
        SpriteRenderData currentLayout;
        Quad(currentLayout);
        OldRecord v1;
        v1.withSubMeshes = true;
        v1.current = &currentLayout;
        v1.subMeshes.emplace_back().isTriStrip = strip;
        // A value that should leave no trace: the result is strips for flag 5 and triangles for
        // flag 0, whatever is stored here.
        v1.subMeshes[0].topology = 3;
        dynamic_array<uint8_t> v1bytes(kMemTempAlloc);
        {
            SequentialBinaryWrite writer(v1bytes, 0);
            v1.Transfer(writer);
        }
        SpriteRenderData read;
        ReadTolerant(v1, v1bytes, read);
        ASSERT_EQ(read.GetMesh().m_SubMeshes.size(), 1u);
        EXPECT_EQ(read.GetMesh().m_SubMeshes[0].topology, strip != 0 ? kPrimitiveTriangleStrip : kPrimitiveTriangles);
        EXPECT_EQ(read.GetMesh().m_VertexData.GetVertexCount(), 4u);
        EXPECT_EQ(read.GetLoadError(), nullptr);
    }
}

// Spoils one value at a time in an otherwise valid record. Each load must give the matching reason
// and end with no vertices and no submeshes, never with half a mesh.
TEST_F(SpriteRenderDataTest, StoredMeshThatDisagreesLoadsNothing)
{
    SpriteRenderData source;
    Quad(source);
    const dynamic_array<uint8_t> bytes = Write(source);
    // The index values are the 12 bytes after the index byte count 12.
    size_t indicesAt = 0;
    // Finds the byte count by looking for the first aligned word equal to 12. This depends on no
    // earlier word of this record having that value, so a change to the quad or to the fields
    // before it can break the search.
    for (size_t i = 0; i + 4 <= bytes.size() && indicesAt == 0; i += 4)
    {
        uint32_t v;
        std::memcpy(&v, bytes.data() + i, 4);
        if (v == 12)
            indicesAt = i + 4;
    }
    ASSERT_NE(indicesAt, 0u);
    // Before the count: one submesh of six 4-byte fields and a 24-byte box.
    const size_t subMeshAt = indicesAt - 4 - 48;
    struct Damage
    {
        size_t at;
        uint32_t value;
        // How many bytes are taken from the start of value: 2 for an index, 4 for a submesh field.
        // The 2-byte case needs the low bytes to come first in memory.
        size_t width;
        const char* reason;
    } damages[] = {
        {indicesAt + 2, 4, 2, "an index addresses a vertex that does not exist"},
        {subMeshAt + 8, 7, 4, "a submesh has an unknown topology"},
        {subMeshAt + 4, 7, 4, "a submesh lies outside the index buffer"},
        {subMeshAt + 12, 1, 4, "an index addresses a vertex that does not exist"}, // base vertex
    };
    // In the submesh, offset 4 holds the index count, 8 the topology and 12 the base vertex. A
    // count of 7 runs past the six stored indices. A base vertex of 1 turns the highest index, 3,
    // into 4, just past the quad's last vertex, which is the same fault as writing 4 over the
    // second index.
    for (const Damage& d : damages)
    {
        dynamic_array<uint8_t> damaged(bytes);
        std::memcpy(damaged.data() + d.at, &d.value, d.width);
        SpriteRenderData rd;
        SequentialBinaryRead read(damaged.data(), damaged.size(), 0);
        rd.Transfer(read);
        ASSERT_NE(rd.GetLoadError(), nullptr) << d.reason;
        EXPECT_STREQ(rd.GetLoadError(), d.reason);
        EXPECT_EQ(rd.GetMesh().m_VertexData.GetVertexCount(), 0u);
        EXPECT_TRUE(rd.GetMesh().m_SubMeshes.empty());
    }
}

// Damages a valid record in three ways and loads it with the two readers in turn. The cycles of 3
// and 2 repeat together every 6 rounds, so each kind of damage meets each reader 100 times.
TEST_F(SpriteRenderDataTest, RandomDamageNeverCrashes)
{
    SpriteRenderData source;
    Quad(source);
    SecondarySpriteTexture& secondary = source.secondaryTextures.emplace_back();
    secondary.name = "_MaskTex";
    const dynamic_array<uint8_t> bytes = Write(source);
    // The fixed seed gives the same damage on each run, so a failing round can be repeated.
    std::mt19937 random(130);
    for (int round = 0; round < 600; ++round)
    {
        dynamic_array<uint8_t> damaged(bytes);
        switch (round % 3)
        {
            // Cuts the record to a shorter length, possibly zero; the remainder is always below
            // the old size.
            case 0: damaged.resize_uninitialized(random() % damaged.size()); break;
            case 1:
                // Flips one to six single bits anywhere in the record. Two flips may hit the same
                // bit and cancel out.
                for (int flips = 1 + int(random() % 6); flips > 0; --flips)
                    damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
                break;
            default:
            {
                // Between 0x7FFFFFB1 and 0x7FFFFFF0: still positive as a signed number, but read
                // as a count it overflows 32 bits once multiplied by an element size.
                const uint32_t huge = 0x7FFFFFF0u - uint32_t(random() % 64);
                // Dividing by 4 before multiplying keeps the write on a 4-byte boundary and wholly
                // inside the buffer.
                std::memcpy(damaged.data() + (random() % (damaged.size() / 4)) * 4, &huge, 4);
            }
        }
        SpriteRenderData rd;
        if (round % 2 == 0)
        {
            SequentialBinaryRead read(damaged.data(), damaged.size(), 0);
            rd.Transfer(read);
        }
        else
            ReadTolerant(source, damaged, rd);
        // Whatever was kept is safe to draw and upload.
        const SharedMeshData& mesh = rd.GetMesh();
        // Asks for a consistent mesh, not for a successful load: a record that was refused is left
        // with an empty mesh, which passes too.
        EXPECT_EQ(CheckSpriteMeshConsistency(mesh), nullptr);
        rd.PrepareGPUBuffers();
    }
}
