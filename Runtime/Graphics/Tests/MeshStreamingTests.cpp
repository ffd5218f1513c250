// Meshes whose vertex bytes lie in a stream file beside their asset: the path is
// confined to the asset's folder and the size must be exactly what the channels
// need; a non-readable mesh is uploaded through the upload manager with the
// bytes an inline upload sends, a readable one (or one without a device) reads
// them into its vertex data. Damaged stream records never load anything.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Tests/MeshTestSupport.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"

namespace
{
// Sets up a stream file that holds a quad's vertex bytes behind a 12-byte filler, and keeps the
// same bytes in memory for comparison. Tests take a quad, replace its vertex bytes by a stream
// record, load it and look at where the bytes arrived.
struct StreamedMeshTest : meshtest::MeshFixture
{
    void SetUp() override
    {
        MeshFixture::SetUp();
        EnsureVirtualFileSystem();
        ASSERT_TRUE(folder.IsValid());
        // Nothing is written under this name; the path serves to tell the mesh which folder its
        // stream file must lie in.
        asset = folder.Item("level0");
        Mesh* source = Quad();
        const VertexData& vd = source->GetVertexData();
        // Taken from an ordinary quad before any streaming, so this is both the content of the
        // file and the expected result.
        bytes.assign(vd.GetDataPtr(), vd.GetDataPtr() + vd.GetDataSize());
        // The filler makes the right offset 12 instead of 0, so a loader that ignored the offset
        // would deliver 'x' bytes and be caught.
        folder.WriteFile("level0.resS", std::string(12, 'x') + std::string(bytes.begin(), bytes.end()));
    }
    // The defaults give the one record that is right in path, offset and size; tests bend single
    // values from there.
    StreamingInfo Info(uint32_t offset = 12, const char* path = "level0.resS") const
    {
        StreamingInfo info;
        info.offset = offset;
        info.size = uint32_t(bytes.size());
        info.path = path;
        return info;
    }
    // The usual quad with its vertex bytes given up for the stream record.
    Mesh* StreamedQuad(bool readable, const StreamingInfo& info, bool* accepted = nullptr)
    {
        Mesh* mesh = Quad();
        mesh->SetIsReadable(readable);
        // The vertex bytes are given up first, leaving the layout; SetStreamedData then supplies
        // the record together with the asset path it is checked against.
        mesh->MoveVertexDataToStream(info);
        const bool ok = mesh->SetStreamedData(info, asset.c_str());
        if (accepted != nullptr)
            *accepted = ok;
        return mesh;
    }
    // Runs the two load steps in their required order: the first starts the read or upload, the
    // second completes it. The first test calls them one by one to look at the state in between.
    static void Load(Mesh* mesh)
    {
        mesh->RebuildAfterReload();
        mesh->AwakeFromLoad(kDidLoadThreaded);
    }
    // Gives an empty vector when there is no vertex buffer, so a mesh that loaded nothing can be
    // compared like one that did.
    std::vector<uint8_t> VertexBytes(Mesh* mesh) const
    {
        GfxBuffer* buffer = mesh->GetVertexBuffer(0);
        if (buffer == nullptr)
            return {};
        const uint8_t* data = device->GetBufferData(buffer);
        return std::vector<uint8_t>(data, data + buffer->GetSize());
    }

    TestFolder folder;
    std::string asset;
    std::vector<uint8_t> bytes;
};
} // namespace

TEST_F(StreamedMeshTest, StreamedVerticesReachTheDeviceAsInlineOnesDo)
{
    Mesh* inlineMesh = Quad();
    inlineMesh->SetIsReadable(false);
    inlineMesh->AwakeFromLoad(kDidLoadThreaded);
    ASSERT_NE(inlineMesh->GetIndexBuffer(), nullptr);
    const std::vector<uint8_t> expected = VertexBytes(inlineMesh);
    // Ties the device's bytes to the file's content, so the streamed mesh below is measured
    // against both.
    ASSERT_EQ(expected, bytes);

    // Not readable: read and uploaded by the upload manager, the vertex data keeps only its layout.
    Mesh* streamed = StreamedQuad(false, Info());
    ASSERT_TRUE(streamed->HasStreamedData());
    streamed->RebuildAfterReload();
    // Pending between the two steps shows that the bytes travel through the upload manager and not
    // by an inline upload.
    EXPECT_TRUE(streamed->IsAsyncUploadPending());
    streamed->AwakeFromLoad(kDidLoadThreaded);
    EXPECT_FALSE(streamed->IsAsyncUploadPending());
    EXPECT_EQ(VertexBytes(streamed), expected);
    ASSERT_NE(streamed->GetIndexBuffer(), nullptr);
    // The explicit length of 12 covers the six 16-bit indices and is needed because index bytes
    // contain zeros, which would end a plain C string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(device->GetBufferData(streamed->GetIndexBuffer())), 12),
        std::string(reinterpret_cast<const char*>(device->GetBufferData(inlineMesh->GetIndexBuffer())), 12));
    EXPECT_EQ(streamed->GetVertexData().GetDataPtr(), nullptr);
    EXPECT_EQ(streamed->GetVertexCount(), 4u);
    // Neither flag may remain, as the vertex bytes for a further upload are no longer in memory.
    EXPECT_EQ(streamed->GetDirtyFlags() & (Mesh::kDirtyVertices | Mesh::kDirtyIndices), 0);
    MeshBuffers buffers;
    ASSERT_TRUE(streamed->GetMeshBuffers(buffers));
    EXPECT_EQ(buffers.vertexBufferCount, 1);

    // Readable, or without a device: the bytes are read into the vertex data.
    for (bool readable : {true, false})
    {
        SCOPED_TRACE(readable);
        // Without a device even the non-readable mesh has to take the route through its vertex
        // data.
        if (!readable)
            SetTextureGfxDevice(nullptr);
        Mesh* cpu = StreamedQuad(readable, Info());
        Load(cpu);
        EXPECT_FALSE(cpu->HasStreamedData());
        ASSERT_NE(cpu->GetVertexData().GetDataPtr(), nullptr);
        EXPECT_EQ(std::vector<uint8_t>(cpu->GetVertexData().GetDataPtr(), cpu->GetVertexData().GetDataPtr() + bytes.size()),
            bytes);
        // Put back at the end of the pass, so the null device does not outlast it.
        SetTextureGfxDevice(device);
    }
}

TEST_F(StreamedMeshTest, StreamRecordsOutsideTheFolderOrOfTheWrongSizeLoadNothing)
{
    // Offset and delta are 64 bits wide so that values near the top of the 32-bit range can be
    // written plainly; the loop narrows them to the record's fields.
    struct Case { const char* path; int64_t offset; int64_t sizeDelta; const char* message; };
    // The rows cover path, size and range in turn. Offset 13 is one byte too far, so the last
    // vertex byte would lie past the end of the file; 0xFFFFFFF0 plus the size wraps round in 32
    // bits and would look small to a check done in that width.
    const Case cases[] = {
        {"../level0.resS", 12, 0, "not a resource file of the mesh's own asset"},
        {"/etc/passwd", 12, 0, "not a resource file of the mesh's own asset"},
        {"sub/level0.resS", 12, 0, "not a resource file of the mesh's own asset"},
        {"", 12, 0, "not a resource file of the mesh's own asset"},
        {"level0.resS", 12, -4, "does not match the size the channels need"},
        {"level0.resS", 12, 4, "does not match the size the channels need"},
        {"level0.resS", 12, 0xFFFFFF00ll, "does not match the size the channels need"},
        {"level0.resS", 13, 0, "does not hold the vertex bytes"},
        {"level0.resS", 0xFFFFFFF0ll, 0, "does not hold the vertex bytes"},
        {"missing.resS", 12, 0, "does not hold the vertex bytes"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        for (bool readable : {false, true})
        {
            StreamingInfo info = Info(uint32_t(c.offset), c.path);
            info.size = uint32_t(int64_t(info.size) + c.sizeDelta);
            Mesh* mesh = Quad();
            mesh->SetIsReadable(readable);
            // The bytes are given up with the good record, so the bad one is first met by
            // SetStreamedData and Load.
            mesh->MoveVertexDataToStream(Info());
            // The result is ignored on purpose of the check: a record may be refused here or
            // during Load, and the end state has to be the same empty mesh.
            mesh->SetStreamedData(info, asset.c_str());
            Load(mesh);
            EXPECT_TRUE(console.Contains(c.message)) << gfxtest::ConsoleText();
            EXPECT_EQ(mesh->GetVertexCount(), 0u);
            EXPECT_EQ(mesh->GetVertexBuffer(0), nullptr);
            EXPECT_FALSE(mesh->HasStreamedData());
            // Otherwise a message from this round could satisfy the next case, as several cases
            // expect the same text.
            console.Clear();
        }
    }
}

TEST_F(StreamedMeshTest, RandomDamageOfTheStreamRecordNeverLoadsOtherBytes)
{
    // Stored forms of streamed meshes read by the loader (no asset path here: all
    // refused), and stream records with random offsets, sizes and paths.
    Mesh* source = StreamedQuad(false, Info());
    const dynamic_array<uint8_t> stored = texturetest::WriteStored(*source);
    // A fixed seed makes each run repeat the same damage, so a failing round number can be
    // reproduced.
    std::mt19937 random(120);
    const char* const paths[] = {"level0.resS", "../level0.resS", "missing.resS", "level0", ""};
    for (int round = 0; round < 200; ++round)
    {
        dynamic_array<uint8_t> damaged(stored);
        // Flips a single bit anywhere in the stored mesh, the stream record included.
        damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
        Mesh* read = Make<Mesh>();
        texturetest::ReadStored(*read, damaged.data(), damaged.size());
        Load(read);
        EXPECT_EQ(read->GetVertexBuffer(0), nullptr);

        // Offsets run from 0 to 39 around the right value 12, and two of the five paths name
        // something other than a stream file that could match.
        StreamingInfo info = Info(uint32_t(random() % 40), paths[random() % 5]);
        // About half the rounds also replace the size, by anything from 0 to twice the right one.
        if (random() % 2)
            info.size = uint32_t(random() % (2 * bytes.size() + 1));
        Mesh* mesh = Quad();
        mesh->SetIsReadable(random() % 2 != 0);
        mesh->MoveVertexDataToStream(Info());
        mesh->SetStreamedData(info, asset.c_str());
        Load(mesh);
        const bool exact = info.offset == 12 && info.size == bytes.size() && info.path == "level0.resS";
        const VertexData& vd = mesh->GetVertexData();
        // Readable meshes have the bytes in their vertex data, the others in the device buffer; a
        // mesh that loaded nothing yields an empty vector either way.
        const std::vector<uint8_t> loaded = vd.GetDataPtr() != nullptr
            ? std::vector<uint8_t>(vd.GetDataPtr(), vd.GetDataPtr() + vd.GetDataSize()) : VertexBytes(mesh);
        // One kind of record falls in neither branch: right path and size with an offset below 12.
        // At offset 5 the range still lies inside the file, so bytes may load that are shifted
        // into the filler, and no claim is made about them.
        if (exact)
        {
            EXPECT_EQ(loaded, bytes) << round;
        }
        else if (info.path != "level0.resS" || info.size != bytes.size() || info.offset + info.size > 12 + bytes.size())
        {
            EXPECT_TRUE(loaded.empty()) << round;
        }
        console.Clear();
    }
}
