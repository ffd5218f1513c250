// Meshes drawn on the OpenGL ES device (Mesa llvmpipe): a quad stored raw and a
// strip stored compressed are read back, uploaded and drawn by their renderers
// with a vertex-colour material; a third mesh without colours reads the default
// stream's white. The frame is checked by pixels and written as a PNG for a
// person to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/BaseClasses/GameObject.h"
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
} // namespace

TEST(MeshGLES, StoredMeshesDrawWithAVertexColorMaterial)
{
    gameobject_test::EnsureEngine();
    const int32_t size = 64;
    glestest::DeviceFixture fixture(3, size, size);
    GfxDevice& device = *fixture.device;
    SetTextureGfxDevice(&device);
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    Shader* shader = drawtest::LoadShader("Test/VertexColor", drawtest::kVertexColorProgram, sizeof(drawtest::kVertexColorProgram) - 1);
    ASSERT_TRUE(shader->IsSupported());
    Material* material = Material::CreateMaterial(shader, 0);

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
    DestroyObjectImmediate(material);
    DestroyObjectImmediate(shader);
    SetTextureGfxDevice(nullptr);
    SetShaderBlobRenderer(kGfxRendererNull);
}
