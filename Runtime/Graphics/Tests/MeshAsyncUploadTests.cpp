// Asynchronous mesh upload through the upload manager: vertex bytes read from a
// resource file, converted when the device layout differs, and made into
// buffers by the upload step on the device it is given; index bytes come from
// the command and are handed over only after their upload.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Graphics/Mesh/MeshAsyncUpload.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"

namespace
{
enum { kF32 = 0, kUN8 = 2 };
const uint32_t kPositionAndColor = (1u << kVertexChannelPosition) | (1u << kVertexChannelColor);

// Uploads go through the engine's manager, which outlives the reads' completion callbacks.
struct MeshAsyncUploadTest : gfxtest::RecordingDeviceTest
{
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        EnsureVirtualFileSystem();
        ASSERT_TRUE(folder.IsValid());
        // Three vertices: positions and byte colours in one stream.
        ChannelFormatList formats = kDefaultChannelFormats;
        stored.Resize(3, kPositionAndColor, 0, kDefaultChannelOrder, formats);
        stored.AllocateBuffer();
        for (uint32_t v = 0; v < 3; ++v)
        {
            float* p = reinterpret_cast<float*>(stored.GetChannelData(kVertexChannelPosition).data +
                v * stored.GetStream(0).stride);
            p[0] = float(v);
            p[1] = 2.0f * v;
            p[2] = 0.5f;
            uint8_t* c = stored.GetChannelData(kVertexChannelColor).data + v * stored.GetStream(0).stride;
            c[0] = 255;
            c[1] = 0;
            c[2] = uint8_t(v * 100);
            c[3] = 255;
        }
        path = folder.WriteFile("mesh.resource",
            "HEADER__" + std::string(reinterpret_cast<const char*>(stored.GetDataPtr()), stored.GetDataSize()));
    }
    MeshUploadCommand* Command(const VertexData& device)
    {
        MeshUploadCommand* c = AcquireMeshUploadCommand();
        c->path = path.c_str();
        c->fileOffset = 8;
        c->readSize = uint32_t(stored.GetDataSize());
        c->sourceLayout = stored.GetLayout();
        c->deviceLayout = device.GetLayout();
        c->convertChannelMask = kPositionAndColor;
        c->vertexCount = 3;
        c->convertedSize = uint32_t(device.GetDataSize());
        const uint16_t indices[3] = {2, 1, 0};
        c->indices.assign(reinterpret_cast<const uint8_t*>(indices), reinterpret_cast<const uint8_t*>(indices) + 6);
        c->indexStride = 2;
        c->indexCount = 3;
        c->giveIndicesToMesh = true;
        c->name = "board";
        return c;
    }
    TestFolder folder;
    VertexData stored;
    std::string path;
};
} // namespace

TEST_F(MeshAsyncUploadTest, ReadBytesBecomeBuffersOnTheUploadDevice)
{
    const int before = GetMeshUploadCommandsInUse();
    MeshUploadCommand* same = Command(stored);
    // The device fetches colours only as floats: a converted copy is uploaded.
    VertexData floats;
    ChannelFormatList formats = kDefaultChannelFormats;
    formats[kVertexChannelColor] = {kF32, 4};
    floats.Resize(3, kPositionAndColor, 0, kDefaultChannelOrder, formats);
    MeshUploadCommand* converted = Command(floats);
    QueueMeshUpload(same);
    QueueMeshUpload(converted);
    ASSERT_EQ(WaitForMeshUpload(same, *device), kMeshUploadDone);
    ASSERT_EQ(WaitForMeshUpload(converted, *device), kMeshUploadDone);

    GfxBuffer* vertexBuffers[kVertexStreamCount];
    GfxBuffer* indexBuffer = nullptr;
    dynamic_array<uint8_t> indices(kMemTempAlloc);
    TakeMeshUploadResult(same, vertexBuffers, indexBuffer, indices);
    ASSERT_NE(vertexBuffers[0], nullptr);
    EXPECT_EQ(vertexBuffers[1], nullptr);
    EXPECT_EQ(std::memcmp(device->GetBufferData(vertexBuffers[0]), stored.GetDataPtr(), stored.GetDataSize()), 0);
    ASSERT_NE(indexBuffer, nullptr);
    ASSERT_EQ(indices.size(), 6u);
    EXPECT_EQ(std::memcmp(device->GetBufferData(indexBuffer), indices.data(), 6), 0);
    device->DeleteBuffer(vertexBuffers[0]);
    device->DeleteBuffer(indexBuffer);

    TakeMeshUploadResult(converted, vertexBuffers, indexBuffer, indices);
    ASSERT_NE(vertexBuffers[0], nullptr);
    EXPECT_EQ(vertexBuffers[0]->desc.size, floats.GetDataSize());
    const float* color = reinterpret_cast<const float*>(device->GetBufferData(vertexBuffers[0]) +
        floats.GetStream(0).stride * 2 + floats.GetChannel(kVertexChannelColor).offset);
    EXPECT_FLOAT_EQ(color[0], 1.0f);
    EXPECT_FLOAT_EQ(color[2], 200.0f / 255.0f);
    device->DeleteBuffer(vertexBuffers[0]);
    device->DeleteBuffer(indexBuffer);
    ReleaseMeshUploadCommand(same);
    ReleaseMeshUploadCommand(converted);
    EXPECT_EQ(GetMeshUploadCommandsInUse(), before);
}

TEST_F(MeshAsyncUploadTest, FailedOrInconsistentReadsMakeNoBuffers)
{
    const int before = GetMeshUploadCommandsInUse();
    MeshUploadCommand* missing = Command(stored);
    const std::string nowhere = folder.Item("missing.resource");
    missing->path = nowhere.c_str();
    // A read smaller than the layout needs for the vertex count is refused before reading.
    MeshUploadCommand* shortRead = Command(stored);
    shortRead->readSize = 20;
    // More indices named than the command holds.
    MeshUploadCommand* tooManyIndices = Command(stored);
    tooManyIndices->indexCount = 9;
    for (MeshUploadCommand* c : {missing, shortRead, tooManyIndices})
    {
        QueueMeshUpload(c);
        EXPECT_EQ(WaitForMeshUpload(c, *device), kMeshUploadFailed);
        EXPECT_EQ(c->vertexBuffers[0], nullptr);
        EXPECT_EQ(c->indexBuffer, nullptr);
        ReleaseMeshUploadCommand(c);
    }
    EXPECT_TRUE(Lines("CreateBuffer").empty());
    EXPECT_EQ(GetMeshUploadCommandsInUse(), before);
}
