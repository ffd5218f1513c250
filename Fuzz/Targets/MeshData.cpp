// Mesh and sprite blobs: one object's bytes read by the sequential reader and by
// the tolerant reader (with and without byte swapping) into a fresh mesh or
// sprite, then used the way a renderer uses them: triangles, bounds, an upload
// to a recording device. The first byte picks the class.
#include "Fuzz/FuzzTarget.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Sprite.h"

namespace
{
GfxDeviceRecording& Device()
{
    static GfxDeviceRecording* device = new GfxDeviceRecording();
    return *device;
}

void Use(Object* object)
{
    if (Sprite* sprite = dynamic_cast<Sprite*>(object))
    {
        // What a renderer reads of a loaded sprite: its mesh, coordinates and buffers.
        if (CheckSpriteMeshConsistency(sprite->GetRenderData().GetMesh()) != nullptr)
            __builtin_trap();
        sprite->PrepareRenderData(false);
        sprite->GetRenderData().PrepareGPUBuffers(&Device());
        sprite->GetRenderData().ReleaseGPUBuffers();
        Device().ClearLog();
        return;
    }
    Mesh* mesh = dynamic_cast<Mesh*>(object);
    if (mesh == nullptr)
        return;
    dynamic_array<uint32_t> triangles(kMemTempAlloc);
    mesh->GetAllTriangles(triangles);
    for (uint32_t v : triangles)
        if (v >= mesh->GetVertexCount())
            __builtin_trap();
    // A stream record that survived the checks is read as loading reads it.
    mesh->RebuildAfterReload();
    mesh->RecalculateBounds();
    mesh->UpdateGpuBuffers(&Device());
    Device().ClearLog();
}

void ReadAs(bool sprite, int reader, const uint8_t* data, size_t size)
{
    const TypeRecord* type = sprite ? Sprite::GetTypeStatic() : Mesh::GetTypeStatic();
    Object* object = ReadFuzzObject(type, reader, data, size);
    if (object == nullptr)
        return;
    Use(object);
    DeleteObjectAndUnregister(object);
}

Mesh* SeedMesh(int32_t topology, bool wide)
{
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(Mesh::GetTypeStatic(), Mesh::GetTypeStatic(), 0, kMemBaseObject,
        kCreateObjectDefault));
    const Vector3f positions[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    mesh->SetVertices(positions, 4);
    const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    mesh->SetUv(0, uv, 2, 4);
    const uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
    const uint32_t strip[4] = {0, 1, 3, 2};
    if (topology == kPrimitiveTriangleStrip)
        mesh->SetIndices(strip, 4, 0, topology, true, 0);
    else
        mesh->SetIndices(quad, 6, 0, topology, true, 0);
    if (wide)
        mesh->SetIndexFormat(kIndexFormat32);
    return mesh;
}
} // namespace

SEDGE_FUZZ_TARGET(MeshData)
{
    if (size < 1)
        return 0;
    for (int reader = 0; reader < 3; ++reader)
        ReadAs((data[0] & 1) != 0, reader, data + 1, size - 1);
    return 0;
}

SEDGE_FUZZ_SEEDS(MeshData)
{
    struct Seed { const char* name; int32_t topology; bool wide; };
    const Seed seeds[] = {{"quad", kPrimitiveTriangles, false}, {"strip", kPrimitiveTriangleStrip, false},
        {"quad32", kPrimitiveTriangles, true}};
    for (const Seed& s : seeds)
    {
        Mesh* mesh = SeedMesh(s.topology, s.wide);
        WriteFuzzObjectSeed(write, s.name, 0, *mesh);
        DeleteObjectAndUnregister(mesh);
    }
    // A non-readable quad whose vertex bytes lie in a stream file.
    Mesh* streamed = SeedMesh(kPrimitiveTriangles, false);
    streamed->SetIsReadable(false);
    StreamingInfo info;
    info.size = uint32_t(streamed->GetVertexData().GetDataSize());
    info.path = "sharedassets0.assets.resS";
    streamed->MoveVertexDataToStream(info);
    WriteFuzzObjectSeed(write, "streamed", 0, *streamed);
    DeleteObjectAndUnregister(streamed);
    // A sprite with its full-rectangle mesh, atlas tags and a secondary texture.
    Sprite* sprite = static_cast<Sprite*>(
        Object::Produce(Sprite::GetTypeStatic(), Sprite::GetTypeStatic(), 0, kMemBaseObject, kCreateObjectDefault));
    sprite->SetRect(Rectf(0, 0, 32, 16));
    sprite->GetRenderData().settingsRaw = SpriteRenderData::kUseMeshWithoutTexture;
    sprite->PrepareRenderData(false);
    sprite->GetAtlasTags().emplace_back("board");
    sprite->GetRenderData().secondaryTextures.emplace_back().name = "_NormalMap";
    WriteFuzzObjectSeed(write, "sprite", 1, *sprite);
    DeleteObjectAndUnregister(sprite);
}
