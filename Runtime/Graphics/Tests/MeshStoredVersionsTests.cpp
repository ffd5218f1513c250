// Meshes whose vertex data was stored by older versions (Tests/Data/*.vertexdata):
// read by the mesh's tolerant reader, then checked value by value. Each file is
// the stored type tree (nodes, then strings) followed by the object's bytes, as a
// serialized file holds them. DISABLED_WriteTheStoredFixtures wrote them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/Tests/ObjectModelTestFixture.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Graphics/Tests/MadeObjects.h"
#include "Runtime/Graphics/Tests/MeshTestSupport.h"
#include "Runtime/Serialize/Tests/StoredLayoutTestSupport.h"

namespace
{
// SEDGE_SOURCE_DIR has to be a string literal, since it is joined to the next literal at compile
// time. The trailing slash is needed because the reader and the writer both append a bare file
// name to this path.
const char kFixtures[] = SEDGE_SOURCE_DIR "/Runtime/Graphics/Tests/Data/";
// Serialized-file metadata with 32-byte type tree nodes.
const int32_t kMetadataFormat = 22;

// The table of half floats in Interleave has exactly three rows and is indexed by vertex, so a
// larger count would read past it. The stored files hold this many vertices too, so a change here
// also needs the fixtures written again.
const uint32_t kVertices = 3;

// Channel records as the older versions stored them (the same four bytes).
struct StoredChannel
{
    // A record left at its defaults has dimension 0, which marks a channel that is absent; the
    // fixtures use that for uv1 and for the unused entries of version 2.
    uint8_t stream = 0, offset = 0, format = 0, dimension = 0;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The order of these four calls is the order of the bytes in a stored record: stream,
        // offset, format, dimension.
        transfer.Transfer(stream, "stream");
        transfer.Transfer(offset, "offset");
        transfer.Transfer(format, "format");
        transfer.Transfer(dimension, "dimension");
    }
    static const char* GetTypeString() { return "ChannelInfo"; }
};

// The vertex data of an older version: version 1 named its channels either by
// bits ("m_CurrentChannels") or by a list in its own order; version 2 by the
// list of today with the older format codes.
struct StoredVertexData
{
    // Separate from the version StoredMesh declares for the mesh as a whole. The third fixture
    // raises it to 2; the others keep 1.
    int32_t version = 1;
    // Chooses which of the next two fields is stored; the other one is ignored and its name never
    // enters the type tree.
    bool byBits = false;
    uint32_t currentChannels = 0;
    std::vector<StoredChannel> channels;
    std::vector<uint8_t> bytes;

    // Works in the storing direction: the count, the channel list and the size are locals, so
    // nothing read through them would come back into the struct.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The call is compiled in just for transfer types that have DeclareVersion, so the same
        // template also serves those without it.
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(version);
        uint32_t count = kVertices;
        transfer.Transfer(count, "m_VertexCount");
        // Exactly one of the two names is emitted, so the two version 1 fixtures have different
        // type trees, and the reader must tell from the tree which form it has.
        if (byBits)
            transfer.Transfer(currentChannels, "m_CurrentChannels");
        else
        {
            dynamic_array<StoredChannel> list(kMemTempAlloc);
            list.assign(channels.begin(), channels.end());
            transfer.Transfer(list, "m_Channels");
        }
        transfer.Align();
        int32_t size = int32_t(bytes.size());
        // Both branches have to describe the same field, a size followed by raw bytes, or the
        // stored tree would not fit the stored data. Writing emits the real bytes and pads them;
        // the other transfers hand over the size with no byte storage behind it.
        if constexpr (TransferFunction::IsWriting())
        {
            transfer.Transfer(size, "m_DataSize");
            transfer.Write(bytes.data(), bytes.size());
            transfer.Align();
        }
        else
        {
            transfer.TransferTypelessDataSize(size, "m_DataSize");
            transfer.TransferTypelessDataBytes(size, nullptr);
        }
    }
    static const char* GetTypeString() { return "VertexData"; }
};

// A mesh of that time holding only its vertex data.
struct StoredMesh
{
    // With no other field here, the stored tree lacks names, indices and submeshes, so the reader
    // meets a mesh with nothing but vertex data.
    StoredVertexData vertexData;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // This is the mesh's version, held fixed for the three fixtures, while the version of the
        // nested vertex data varies.
        if constexpr (requires { transfer.DeclareVersion(10); })
            transfer.DeclareVersion(10);
        transfer.Transfer(vertexData, "m_VertexData");
        transfer.Align();
    }
};

// Vertex i's values, whatever layout holds them.
struct Expected
{
    // The colour is held as bytes and the rest as floats, matching the component types the tests
    // read back with ChannelValue.
    float position[3];
    float normal[3];
    uint8_t color[4];
    float uv0[2];
    float tangent[4];
};

// Single source for what Interleave stores and what the tests expect. Vertex 1 gives position (1,
// 1.5, -1), colour (50, 20, 30, 255), uv (0.25, 0.75) and tangent w 1; vertices 0 and 2 have
// tangent w -1.
Expected VertexValues(uint32_t i)
{
    // For the three vertices these values are exact in binary floating point, which is why the
    // tests can compare with EXPECT_EQ instead of a tolerance.
    const float f = float(i);
    return Expected {{f, f + 0.5f, -f}, {0.0f, 1.0f, 0.0f}, {uint8_t(10 + 40 * i), 20, 30, 255}, {0.25f * f, 1.0f - 0.25f * f},
        {1.0f, 0.0f, 0.0f, i == 1 ? 1.0f : -1.0f}};
}

// Appends vertex values in the given layout: a list of (what, bytes) per vertex.
enum Field { kPosition, kNormal, kColor, kUV0Float, kUV0Half, kTangent, kSNorm8Quad };

// Copies the bytes as they lie in memory, so multi-byte values are stored in the byte order of the
// machine that writes the fixtures.
void Put(std::vector<uint8_t>& out, const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

// Packs the fields vertex by vertex into one stream without padding, so the stride is the sum of
// the field sizes: position, normal, colour and tangent give 12 + 12 + 4 + 16 = 44 bytes, 132 for
// three vertices. Offsets are not recorded here; the caller's channel records must agree with the
// order of the list.
std::vector<uint8_t> Interleave(std::initializer_list<Field> fields)
{
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < kVertices; ++i)
    {
        const Expected e = VertexValues(i);
        for (Field f : fields)
        {
            switch (f)
            {
            case kPosition: Put(out, e.position, 12); break;
            case kNormal: Put(out, e.normal, 12); break;
            case kColor: Put(out, e.color, 4); break;
            case kUV0Float: Put(out, e.uv0, 8); break;
            case kUV0Half:
            {
                // 0.25 steps are exact in half precision.
                const uint16_t halves[3][2] = {{0x0000, 0x3C00}, {0x3400, 0x3A00}, {0x3800, 0x3800}};
                // Row i holds the same pair as VertexValues(i).uv0, for example 0.25 and 0.75 for
                // vertex 1, so the later conversion to floats can be checked against that
                // function.
                Put(out, halves[i], 4);
                break;
            }
            case kTangent: Put(out, e.tangent, 16); break;
            case kSNorm8Quad:
            {
                // The negative component shows whether the bytes are read as signed, and the last
                // one changes with the vertex, so a wrong stride would be noticed.
                const int8_t q[4] = {127, -127, 0, int8_t(i)};
                Put(out, q, 4);
                break;
            }
            }
        }
    }
    return out;
}

// The stream stays 0, so the channels made here share the single interleaved stream that
// Interleave builds.
StoredChannel Channel(uint8_t offset, uint8_t format, uint8_t dimension)
{
    StoredChannel c;
    c.offset = offset;
    c.format = format;
    c.dimension = dimension;
    return c;
}

// Ties a file name to the mesh stored in it, so the writer can loop over the list while the tests
// open the files by name.
struct Fixture
{
    const char* file;
    StoredMesh mesh;
};

// The result feeds the writer alone; the reading tests work from the files, so an edit here has no
// effect on them until the files are written again.
std::vector<Fixture> Fixtures()
{
    std::vector<Fixture> fixtures(3);
    // Version 1 by bits: position, normal, colour and tangent (bits 0, 1, 2, 5),
    // in that order in memory, tangents last.
    fixtures[0].file = "mesh-v1-channel-bits.vertexdata";
    fixtures[0].mesh.vertexData.byBits = true;
    // 0x27 is 1 + 2 + 4 + 32, so bits 3 and 4, the two uv sets, are clear. Bits carry no offsets
    // or formats: the reader must derive offsets 0, 12, 24 and 28 from the fixed order and sizes.
    fixtures[0].mesh.vertexData.currentChannels = 0x27;
    fixtures[0].mesh.vertexData.bytes = Interleave({kPosition, kNormal, kColor, kTangent});
    // Version 1 by its list: position, normal, colour (old code 2, one packed
    // value), uv0, no uv1, tangent last.
    fixtures[1].file = "mesh-v1-channel-list.vertexdata";
    // The offsets add up the sizes before them: 12, 12 + 12 = 24, 24 + 4 = 28, 28 + 8 = 36, and
    // the tangent ends at a stride of 52. The empty record must stay, because a channel is known
    // by its place in the list and the tangent has to be sixth.
    fixtures[1].mesh.vertexData.channels = {Channel(0, 0, 3), Channel(12, 0, 3), Channel(24, 2, 1), Channel(28, 0, 2),
        StoredChannel(), Channel(36, 0, 4)};
    fixtures[1].mesh.vertexData.bytes = Interleave({kPosition, kNormal, kColor, kUV0Float, kTangent});
    // Version 2: today's channel order with the older codes (colour 3, uv0 in
    // half floats 1, uv1 4 for four signed bytes).
    fixtures[2].file = "mesh-v2-format-codes.vertexdata";
    fixtures[2].mesh.vertexData.version = 2;
    // Entries not assigned below keep dimension 0 and so count as absent.
    fixtures[2].mesh.vertexData.channels.resize(kVertexChannelCount);
    // The list is indexed by channel while the offsets follow memory, 0, 12, 16 and 20 with a
    // stride of 24, so the two orders need not agree.
    fixtures[2].mesh.vertexData.channels[kVertexChannelPosition] = Channel(0, 0, 3);
    fixtures[2].mesh.vertexData.channels[kVertexChannelColor] = Channel(12, 3, 4);
    fixtures[2].mesh.vertexData.channels[kVertexChannelTexCoord0] = Channel(16, 1, 2);
    fixtures[2].mesh.vertexData.channels[kVertexChannelTexCoord0 + 1] = Channel(20, 4, 4);
    fixtures[2].mesh.vertexData.bytes = Interleave({kPosition, kColor, kUV0Half, kSNorm8Quad});
    return fixtures;
}

// Returns false for a file that is missing, empty or has an unreadable type tree, and in those
// cases leaves the object's bytes unassigned.
bool ReadFixture(const char* name, StoredLayout& stored)
{
    std::vector<uint8_t> file;
    if (FILE* f = std::fopen((std::string(kFixtures) + name).c_str(), "rb"))
    {
        // An int rather than a char, so that the byte 0xFF can be told from EOF.
        int c;
        while ((c = std::fgetc(f)) != EOF)
            file.push_back(uint8_t(c));
        std::fclose(f);
    }
    const uint8_t* cursor = file.data();
    const uint8_t* end = file.data() + file.size();
    // The empty check comes first so the tree reader is not started on an empty range. Afterwards
    // the cursor stands behind the tree, where the object's bytes begin.
    if (file.empty() || !TypeTree::ReadTypeTree(stored.tree, cursor, end, kMetadataFormat, false))
        return false;
    stored.bytes.assign(cursor, end);
    return true;
}

using meshtest::ChannelValue;

class MeshStoredVersionsTest : public ObjectModelTest
{
protected:
    // A value-returning function cannot use ASSERT, so a fixture that fails to load is reported
    // here and the mesh is still returned; the ASSERTs in the tests stop on it.
    Mesh* Read(const char* file)
    {
        StoredLayout stored;
        EXPECT_TRUE(ReadFixture(file, stored)) << file;
        // Keep hands the mesh to m_Made, which destroys it in TearDown; tests must not destroy it
        // themselves.
        Mesh* mesh = m_Made.Keep(Object::Produce<Mesh>());
        ReadStoredLayout(*mesh, stored);
        return mesh;
    }
    void TearDown() override
    {
        // The meshes go before the base fixture is torn down, while the object model they belong
        // to still stands.
        m_Made.DestroyAll();
        ObjectModelTest::TearDown();
    }
    MadeObjects m_Made;
};
} // namespace

TEST_F(MeshStoredVersionsTest, VersionOneChannelsEndInTodaysOrderWithTheirValues)
{
    for (const char* file : {"mesh-v1-channel-bits.vertexdata", "mesh-v1-channel-list.vertexdata"})
    {
        const Mesh* mesh = Read(file);
        const VertexData& vd = mesh->GetVertexData();
        ASSERT_EQ(nullptr, vd.GetReadError()) << file;
        ASSERT_EQ(kVertices, vd.GetVertexCount()) << file;
        // The bit fixture has no uv set, so the expected mask and the uv checks depend on the file
        // name containing "list".
        const bool withUV = std::strstr(file, "list") != nullptr;
        // The whole mask is compared, so a uv1 made out of the empty record in the list fixture
        // would fail here as well as a lost channel.
        EXPECT_EQ((1u << kVertexChannelPosition) | (1u << kVertexChannelNormal) | (1u << kVertexChannelTangent) |
                (1u << kVertexChannelColor) | (withUV ? 1u << kVertexChannelTexCoord0 : 0u),
            vd.GetChannelMask())
            << file;
        // Tangent is channel 2 with four floats; the colour four unsigned bytes.
        EXPECT_EQ(VertexFormat::Float32, vd.GetChannel(kVertexChannelTangent).format) << file;
        EXPECT_EQ(4u, ChannelDimension(vd.GetChannel(kVertexChannelTangent))) << file;
        EXPECT_EQ(VertexFormat::UNorm8, vd.GetChannel(kVertexChannelColor).format) << file;
        EXPECT_EQ(4u, ChannelDimension(vd.GetChannel(kVertexChannelColor))) << file;
        const StridedChannel positions = mesh->GetPositionChannel();
        const StridedChannel normals = mesh->GetNormalChannel();
        const StridedChannel tangents = mesh->GetTangentChannel();
        const StridedChannel colors = mesh->GetColorChannel();
        // ChannelValue copies from the pointer without checking it, so a missing channel must end
        // the test here.
        ASSERT_NE(nullptr, positions.data) << file;
        ASSERT_NE(nullptr, normals.data) << file;
        ASSERT_NE(nullptr, tangents.data) << file;
        ASSERT_NE(nullptr, colors.data) << file;
        for (uint32_t i = 0; i < kVertices; ++i)
        {
            const Expected e = VertexValues(i);
            for (uint32_t k = 0; k < 3; ++k)
            {
                EXPECT_EQ(e.position[k], ChannelValue<float>(positions, i, k)) << file << " vertex " << i;
                EXPECT_EQ(e.normal[k], ChannelValue<float>(normals, i, k)) << file << " vertex " << i;
            }
            for (uint32_t k = 0; k < 4; ++k)
            {
                EXPECT_EQ(e.tangent[k], ChannelValue<float>(tangents, i, k)) << file << " vertex " << i;
                EXPECT_EQ(e.color[k], ChannelValue<uint8_t>(colors, i, k)) << file << " vertex " << i;
            }
            if (withUV)
            {
                const StridedChannel uv = vd.GetChannelData(kVertexChannelTexCoord0);
                EXPECT_EQ(e.uv0[0], ChannelValue<float>(uv, i, 0)) << file;
                EXPECT_EQ(e.uv0[1], ChannelValue<float>(uv, i, 1)) << file;
            }
        }
    }
}

TEST_F(MeshStoredVersionsTest, VersionTwoFormatCodesShiftDownPastTwo)
{
    const Mesh* mesh = Read("mesh-v2-format-codes.vertexdata");
    const VertexData& vd = mesh->GetVertexData();
    ASSERT_EQ(nullptr, vd.GetReadError());
    ASSERT_EQ(kVertices, vd.GetVertexCount());
    // Old 3 is today's 2 (unsigned bytes), old 1 stays half floats, old 4 is 3 (signed bytes).
    EXPECT_EQ(VertexFormat::UNorm8, vd.GetChannel(kVertexChannelColor).format);
    EXPECT_EQ(VertexFormat::Float16, vd.GetChannel(kVertexChannelTexCoord0).format);
    EXPECT_EQ(VertexFormat::SNorm8, vd.GetChannel(kVertexChannelTexCoord0 + 1).format);
    const StridedChannel colors = mesh->GetColorChannel();
    const StridedChannel positions = mesh->GetPositionChannel();
    ASSERT_NE(nullptr, colors.data);
    ASSERT_NE(nullptr, positions.data);
    const StridedChannel uv1 = vd.GetChannelData(kVertexChannelTexCoord0 + 1);
    for (uint32_t i = 0; i < kVertices; ++i)
    {
        const Expected e = VertexValues(i);
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(e.position[k], ChannelValue<float>(positions, i, k)) << i;
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(e.color[k], ChannelValue<uint8_t>(colors, i, k)) << i;
        // Components 1 and 3 are the telling ones: -127 needs a signed read, and component 3
        // equals the vertex number.
        EXPECT_EQ(-127, ChannelValue<int8_t>(uv1, i, 1)) << i;
        EXPECT_EQ(int8_t(i), ChannelValue<int8_t>(uv1, i, 3)) << i;
    }
    // The half floats convert to the floats stored.
    VertexData floats;
    // Starts from the formats in use and changes uv0 alone to two floats; the mask passed to
    // CopyFrom then restricts the copy to that channel.
    ChannelFormatList formats = vd.GetChannelFormats();
    formats[kVertexChannelTexCoord0] = ChannelFormat {VertexFormat::Float32, 2};
    floats.CopyFrom(vd.GetTag(), vd, 1u << kVertexChannelTexCoord0, vd.GetMemoryOrder(), formats);
    const StridedChannel uv0 = floats.GetChannelData(kVertexChannelTexCoord0);
    for (uint32_t i = 0; i < kVertices; ++i)
    {
        // Exact comparison is right here, because the quarters survive both the half and the float
        // form unchanged.
        EXPECT_EQ(VertexValues(i).uv0[0], ChannelValue<float>(uv0, i, 0)) << i;
        EXPECT_EQ(VertexValues(i).uv0[1], ChannelValue<float>(uv0, i, 1)) << i;
    }
}

// Writes the fixtures above into the source tree (run once by hand with
// --gtest_also_run_disabled_tests --gtest_filter=*WriteTheStoredFixtures).
TEST_F(MeshStoredVersionsTest, DISABLED_WriteTheStoredFixtures)
{
    // The file mode truncates, so running this replaces the fixtures. A file that cannot be opened
    // ends the test, with the files before it already rewritten.
    for (Fixture& fixture : Fixtures())
    {
        StoredLayout stored;
        StoreLayout(stored, fixture.mesh, "Mesh");
        const TypeTreeShareableData& d = *stored.tree.GetData();
        FILE* f = std::fopen((std::string(kFixtures) + fixture.file).c_str(), "wb");
        ASSERT_NE(nullptr, f) << fixture.file;
        // The two counts lead the file because the tree reader needs them to know how many nodes
        // and string bytes follow.
        const uint32_t counts[2] = {uint32_t(d.m_Nodes.size()), uint32_t(d.m_StringBuffer.size())};
        std::fwrite(counts, sizeof(counts), 1, f);
        // Nodes are written as they lie in memory, so the layout of TypeTreeNode has to match the
        // node form that kMetadataFormat makes ReadFixture expect.
        for (const TypeTreeNode& node : d.m_Nodes)
            std::fwrite(&node, sizeof(node), 1, f);
        std::fwrite(d.m_StringBuffer.data(), 1, d.m_StringBuffer.size(), f);
        std::fwrite(stored.bytes.data(), 1, stored.bytes.size(), f);
        std::fclose(f);
    }
}
