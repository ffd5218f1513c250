// Meshes drawn on the OpenGL ES device (Mesa llvmpipe): a quad stored raw and a
// strip stored compressed are read back, uploaded and drawn by their renderers
// with a vertex-colour material; a third mesh without colours reads the default
// stream's white. A mesh renderer's render node and a quad chunk of the device's
// dynamic vertex buffer draw the same way. The frames are checked by pixels and
// written as PNGs for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
// A square over [x0, x0 + 1] x [y0, y0 + 1] in clip space, as a triangle list or a strip.
Mesh* Square(float x0, float y0, int32_t topology, const ColorRGBA32* color)
{
    Mesh* mesh = Object::Produce<Mesh>();
    mesh->Reset();
    const Vector3f positions[4] = {{x0, y0, 0}, {x0 + 1, y0, 0}, {x0 + 1, y0 + 1, 0}, {x0, y0 + 1, 0}};
    mesh->SetVertices(positions, 4);
    if (color != nullptr)
    {
        const ColorRGBA32 colors[4] = {*color, *color, *color, *color};
        mesh->SetColors32(colors, 4);
    }
    const uint32_t list[6] = {0, 1, 2, 0, 2, 3};
    const uint32_t strip[4] = {0, 1, 3, 2};
    if (topology == kPrimitiveTriangleStrip)
        mesh->SetIndices(strip, 4, 0, topology, true, 0);
    else
        mesh->SetIndices(list, 6, 0, topology, true, 0);
    return mesh;
}

// The mesh written in its stored form (compressed at `level` > 0) and read into a new mesh.
Mesh* StoredCopy(Mesh& mesh, uint8_t level)
{
    mesh.SetMeshCompression(level);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    mesh.WriteBinary(writer);
    Mesh* copy = Object::Produce<Mesh>();
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    copy->ReadBinary(reader);
    copy->AwakeFromLoad(kDidLoadThreaded);
    DestroyObjectImmediate(&mesh);
    return copy;
}
// The OpenGL ES device of a 64 x 64 frame with the vertex-colour material.
struct VertexColorScene
{
    static const int32_t kSize = 64;
    VertexColorScene() : fixture((gameobject_test::EnsureEngine(), 3), kSize, kSize)
    {
        SetTextureGfxDevice(fixture.device);
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
        shader = drawtest::LoadShader("Test/VertexColor", drawtest::kVertexColorProgram, sizeof(drawtest::kVertexColorProgram) - 1);
        material = Material::CreateMaterial(shader, 0);
    }
    ~VertexColorScene()
    {
        DestroyObjectImmediate(material);
        DestroyObjectImmediate(shader);
        SetTextureGfxDevice(nullptr);
        SetShaderBlobRenderer(kGfxRendererNull);
    }
    glestest::DeviceFixture fixture;
    Shader* shader = nullptr;
    Material* material = nullptr;
};
} // namespace

TEST(MeshGLES, StoredMeshesDrawWithAVertexColorMaterial)
{
    VertexColorScene scene;
    ASSERT_TRUE(scene.shader->IsSupported());
    const int32_t size = scene.kSize;
    GfxDevice& device = *scene.fixture.device;
    Material* material = scene.material;

    const ColorRGBA32 red(255, 0, 0, 255), green(0, 255, 0, 255);
    Mesh* meshes[3] = {StoredCopy(*Square(-1, -1, kPrimitiveTriangles, &red), 0),
        StoredCopy(*Square(0, 0, kPrimitiveTriangleStrip, &green), 2), Square(0, -1, kPrimitiveTriangles, nullptr)};
    ASSERT_EQ(meshes[1]->GetSubMesh(0).topology, kPrimitiveTriangleStrip);
    std::vector<GameObject*> objects;
    for (Mesh* mesh : meshes)
    {
        const char* components[] = {"MeshFilter", "MeshRenderer"};
        GameObject& go = CreateGameObject("Piece", components, 2);
        go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
        objects.push_back(&go);
    }

    drawtest::BeginDisplayFrame(device, size);
    ShaderPassContext context(kMemShader);
    EXPECT_GE(material->SetPass(0, context, device), 0);
    const uint32_t positionAndColor = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor);
    for (GameObject* go : objects)
        EXPECT_TRUE(go->QueryComponent<MeshRenderer>()->DrawSubMesh(device, 0, positionAndColor));
    const std::vector<uint8_t> pixels = glestest::ReadPixels(device, size, size);
    device.EndFrame();

    drawtest::SavePNG("meshes.png", pixels, size);
    // Bottom left red (raw quad), top right green (compressed strip), bottom right
    // white (no colours: the default stream), top left the clear colour.
    drawtest::ExpectPixels(pixels, size, {
        {16, 16, 255, 0, 0}, {48, 48, 0, 255, 0}, {48, 16, 255, 255, 255}, {16, 48, 0, 0, 0}});

    for (GameObject* go : objects)
        DestroyObjectImmediate(go);
    for (Mesh* mesh : meshes)
        DestroyObjectImmediate(mesh);
}

// A mesh outlives the device it uploaded to: the device frees its buffers when it
// goes, the mesh drops them untouched and uploads again to the next device.
TEST(MeshGLES, BuffersGoWithTheirDeviceAndAreMadeAgainOnTheNext)
{
    gameobject_test::EnsureEngine();
    const ColorRGBA32 red(255, 0, 0, 255);
    Mesh* mesh = Square(-1, -1, kPrimitiveTriangles, &red);
    const uint64_t before = BufferGLES::GetLiveCount();
    for (int device = 0; device < 2; ++device)
    {
        {
            VertexColorScene scene;
            ASSERT_TRUE(scene.shader->IsSupported());
            const uint64_t ofDevice = BufferGLES::GetLiveCount();
            const char* components[] = {"MeshFilter", "MeshRenderer"};
            GameObject& go = CreateGameObject("Piece", components, 2);
            go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
            drawtest::BeginDisplayFrame(*scene.fixture.device, scene.kSize);
            ShaderPassContext context(kMemShader);
            EXPECT_GE(scene.material->SetPass(0, context, *scene.fixture.device), 0);
            const uint32_t positionAndColor = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor);
            EXPECT_TRUE(go.QueryComponent<MeshRenderer>()->DrawSubMesh(*scene.fixture.device, 0, positionAndColor));
            const std::vector<uint8_t> pixels = glestest::ReadPixels(*scene.fixture.device, scene.kSize, scene.kSize);
            scene.fixture.device->EndFrame();
            drawtest::ExpectPixels(pixels, scene.kSize, {{16, 16, 255, 0, 0}, {48, 48, 0, 0, 0}});
            EXPECT_EQ(ofDevice + 2, BufferGLES::GetLiveCount()) << "device " << device << ": one vertex and one index buffer";
            EXPECT_NE(nullptr, mesh->GetIndexBuffer());
            DestroyObjectImmediate(&go);
        }
        EXPECT_EQ(before, BufferGLES::GetLiveCount()) << "buffers outlived device " << device;
        EXPECT_EQ(nullptr, mesh->GetIndexBuffer());
        EXPECT_EQ(nullptr, mesh->GetVertexBuffer(0));
        EXPECT_EQ(0u, mesh->GetBufferSet().GetGpuMemorySize());
    }
    DestroyObjectImmediate(mesh);
    EXPECT_EQ(before, BufferGLES::GetLiveCount());
}

TEST(MeshGLES, RenderNodesAndDynamicChunksDraw)
{
    VertexColorScene scene;
    ASSERT_TRUE(scene.shader->IsSupported());
    const int32_t size = scene.kSize;
    GfxDevice& device = *scene.fixture.device;
    Material* material = scene.material;

    // Bottom left: a mesh renderer's node, drawn by the node's own callback.
    const ColorRGBA32 red(255, 0, 0, 255);
    Mesh* mesh = Square(-1, -1, kPrimitiveTriangles, &red);
    const char* components[] = {"MeshFilter", "MeshRenderer"};
    GameObject& go = CreateGameObject("Piece", components, 2);
    go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
    MeshRenderer* renderer = go.QueryComponent<MeshRenderer>();
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(material->GetInstanceID(), 0);
    RenderNodeQueue queue(kMemTempAlloc);
    queue.ResizeNodes(1);
    RenderNodeFillArgs args;
    ASSERT_EQ(renderer->FillRenderNode(queue, args), 0);
    const RenderNode& node = queue.GetNode(0);
    ASSERT_NE(node.drawCallback, nullptr);
    ASSERT_EQ(node.materialCount, 1);
    EXPECT_NE(node.materials[0].material, nullptr);

    drawtest::BeginDisplayFrame(device, size);
    ShaderPassContext context(kMemShader);
    EXPECT_GE(material->SetPass(0, context, device), 0);
    const uint32_t positionAndColor = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor);
    node.drawCallback(queue, 0, positionAndColor, 0);

    // Top right: four quad vertices written into the device's dynamic VBO.
    DynamicVBO& vbo = device.GetOrCreateDynamicVBO();
    ASSERT_NE(dynamic_cast<GeometryDynamicVBO*>(&vbo), nullptr);
    struct Vertex { float x, y, z; uint8_t rgba[4]; };
    const Vertex quad[4] = {{0, 0, 0, {0, 0, 255, 255}}, {1, 0, 0, {0, 0, 255, 255}}, {1, 1, 0, {0, 0, 255, 255}},
        {0, 1, 0, {0, 0, 255, 255}}};
    void* vertices = nullptr;
    ASSERT_TRUE(vbo.GetChunk(sizeof(Vertex), 4, 0, 0, kPrimitiveQuads, &vertices, nullptr));
    std::memcpy(vertices, quad, sizeof(quad));
    vbo.ReleaseChunk(4, 0);
    VertexChannelsInfo layout;
    layout.channels[kShaderChannelVertex] = {0, 0, VertexFormat::Float32, 3};
    layout.channels[kShaderChannelColor] = {0, 12, VertexFormat::UNorm8, 4};
    vbo.DrawChunk(device.GetVertexDeclaration(layout));
    const std::vector<uint8_t> pixels = glestest::ReadPixels(device, size, size);
    device.EndFrame();

    drawtest::SavePNG("mesh-nodes.png", pixels, size);
    drawtest::ExpectPixels(pixels, size, {{16, 16, 255, 0, 0}, {48, 48, 0, 0, 255}, {16, 48, 0, 0, 0}, {48, 16, 0, 0, 0}});

    queue.Clear(false);
    DestroyObjectImmediate(&go);
    DestroyObjectImmediate(mesh);
}
