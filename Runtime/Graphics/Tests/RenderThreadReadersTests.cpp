// Records the render thread reads through a reference (a mesh's geometry in a
// dynamic batch, a property sheet applied shared) and that the main thread then
// changes in place once the count is back to one: the count it reads must order
// those writes after the render thread's reads. ThreadSanitizer reports the
// writes as races when it does not.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/MeshDrawSource.h"
#include "Runtime/Camera/RenderLoops/RenderLoopBatching.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/BatchRendering.h"
#include "Runtime/GfxDevice/Tests/ThreadedDeviceSupport.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/SedgePropertySheet.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// Waits, bounded, until only the caller's reference is left; the render thread
// drops its own when it is done with the record.
template<class Record>
bool WaitForSoleReference(const Record& record)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (record.GetRefCount() != 1)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct Glyphs
{
    Vector3f positions[8];
    ColorRGBA32 colors[8];
    float uv[16];
    uint32_t indices[12];
};

// Two quads, as a text mesh holds two letters.
Glyphs TwoLetters(float shift, uint8_t shade)
{
    Glyphs g {};
    for (uint32_t v = 0; v < 8; ++v)
    {
        const float x = float(v / 4) * 2 + float((v % 4 == 1) || (v % 4 == 2)) + shift;
        const float y = float(v % 4 >= 2);
        g.positions[v] = Vector3f(x, y, 0);
        g.colors[v] = ColorRGBA32(shade, shade, shade, 255);
        g.uv[2 * v] = x / 4;
        g.uv[2 * v + 1] = y;
    }
    const uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
    for (uint32_t i = 0; i < 12; ++i)
        g.indices[i] = quad[i % 6] + (i / 6) * 4;
    return g;
}

void Write(Mesh& mesh, const Glyphs& g)
{
    mesh.SetVertices(g.positions, 8);
    mesh.SetColors32(g.colors, 8);
    mesh.SetUv(0, g.uv, 2, 8);
    mesh.SetIndices(g.indices, 12, 0, kPrimitiveTriangles, true, 0);
}

struct RenderThreadReaders : ::testing::Test
{
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        arrangement = std::make_unique<gfxtest::DeviceArrangement>(kGfxThreadingModeThreaded);
        SetTextureGfxDevice(arrangement->device);
    }
    void TearDown() override
    {
        for (int32_t id : created)
            texturetest::TextureDeviceTest::Destroy(id);
        arrangement->Flush();
        SetTextureGfxDevice(nullptr);
        arrangement.reset();
    }
    template<class T>
    T* Make() { return texturetest::MakeNoted<T>(created); }
    std::unique_ptr<gfxtest::DeviceArrangement> arrangement;
    std::vector<int32_t> created;
};
} // namespace

// A text changed every frame: its mesh is drawn in a dynamic batch (the render
// thread's geometry job reads the shared vertices and indices), then rewritten.
TEST_F(RenderThreadReaders, MeshRewrittenAfterTheRenderThreadBatchedIt)
{
    ASSERT_NE(arrangement->Client(), nullptr);
    Mesh* mesh = Make<Mesh>();
    Write(*mesh, TwoLetters(0, 10));
    const uint32_t channels = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0);
    for (int frame = 1; frame <= 4; ++frame)
    {
        RenderNodeQueue queue(kMemRenderer);
        std::vector<RenderNodeBatchEntry> entries;
        for (int copy = 0; copy < 2; ++copy)
        {
            MeshDrawSource source;  // each node holds its own reference
            ASSERT_TRUE(source.Fill(*mesh, nullptr));
            RenderNode& node = queue.AddNode();
            node.customData = new (queue.AllocateNodeData(sizeof(MeshDrawSource))) MeshDrawSource(source);
            node.drawCallback = &MeshRenderNodeDraw;
            node.cleanupCallback = &MeshRenderNodeRelease;
            node.worldMatrix.SetTranslate(Vector3f(float(copy) * 5, 0, 0));
            RenderNodeBatchEntry e;
            e.nodeIndex = queue.GetNodeCount() - 1;
            entries.push_back(e);
        }
        RenderNodeBatch batch;
        batch.entries = entries.data();
        batch.count = uint32_t(entries.size());
        batch.settings.dynamicBatching = true;
        RenderMeshBatch(queue, batch, channels);
        queue.Clear(false);
        ASSERT_TRUE(WaitForSoleReference(mesh->GetSharedData())) << "frame " << frame;
        const SharedMeshData* drawn = &mesh->GetSharedData();
        Write(*mesh, TwoLetters(float(frame), uint8_t(10 + frame)));
        // Held by nobody else, the record is changed in place, not copied.
        EXPECT_EQ(drawn, &mesh->GetSharedData());
        mesh->UpdateGpuBuffers();
    }
    arrangement->Flush();
    // A reference still held while the mesh changes keeps what it holds.
    SharedMeshData* held = mesh->AcquireSharedMeshData();
    Write(*mesh, TwoLetters(9, 99));
    EXPECT_NE(held, &mesh->GetSharedData());
    Vector3f kept;
    std::memcpy(&kept, held->m_VertexData.GetDataPtr(), sizeof(kept));
    EXPECT_EQ(kept.x, 4.0f);
    held->Release();
}

// A canvas' sub-batch sheet: applied shared (the render thread reads it, then
// drops its reference), then cleared and refilled in place once it is sole.
TEST_F(RenderThreadReaders, SheetRefilledAfterTheRenderThreadAppliedIt)
{
    GfxDeviceClient& client = *arrangement->Client();
    ShaderPropertySheet* holder = nullptr;
    const FastPropertyName names[2] = {FastPropertyName("_MainTex"), FastPropertyName("_AlphaTex")};
    const ShaderPropertySheet* previous = nullptr;
    for (int frame = 1; frame <= 4; ++frame)
    {
        ShaderPropertySheet* sheet = ShaderPropertySheet::GetWritable(holder, kMemShader);
        if (previous != nullptr)
        {
            EXPECT_EQ(previous, sheet) << "frame " << frame;  // sole again: no copy
        }
        sheet->Clear(true);
        AssignTextureToSheet(*sheet, names[frame % 2], Make<Texture2D>());
        sheet->SetFloat(FastPropertyName("_Frame"), 0, float(frame));
        client.ApplyPropertySheetShared(*sheet);
        client.FinishRendering();  // submits what is written, without waiting
        ASSERT_TRUE(WaitForSoleReference(*holder)) << "frame " << frame;
        previous = sheet;
    }
    arrangement->Flush();
    // Still applied when written: the writer gets a copy, the applied sheet is kept.
    ShaderPropertySheet* applied = holder;
    applied->Retain();
    ShaderPropertySheet* writable = ShaderPropertySheet::GetWritable(holder, kMemShader);
    EXPECT_NE(applied, writable);
    writable->SetFloat(FastPropertyName("_Frame"), 0, 50.0f);
    EXPECT_EQ(applied->GetFloat(applied->FindPropertyIndex(FastPropertyName("_Frame"), kShaderPropFloat)), 4.0f);
    applied->Release();
    holder->Release();
}
