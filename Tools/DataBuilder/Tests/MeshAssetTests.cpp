// Mesh assets in scene sources: a quad and a strip written raw and compressed
// into the scene's shared assets read back with the same triangles; streamed
// meshes read their vertex bytes from the stream file written beside them; bad
// geometry fails with its line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tools/DataBuilder/DataBuilder.h"

namespace
{
// Binary mode keeps each newline a single byte on every platform. The assertion needs a void
// function and leaves only this one, so a caller goes on after a failed open.
void WriteText(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

bool BuildMeshScene(const std::string& folder, const std::string& records, std::string& error)
{
    WriteText(folder + "/project.txt", "scene Assets/Scenes/M.sedge source=scene.txt\n");
    WriteText(folder + "/scene.txt", "object Root\n  Transform\n" + records + "\n");
    std::filesystem::create_directories(folder + "/out");
    DataBuilder builder;
    const bool ok = builder.Build(folder, folder + "/out");
    error = builder.GetError();
    for (const char* file : {"globalgamemanagers", "globalgamemanagers.assets", "level0"})
        GetPersistentManager().CloseFile((folder + "/out/" + file).c_str(), true);
    return ok;
}

// Every mesh of the file, loaded, by name.
std::map<std::string, Mesh*> LoadMeshes(const std::string& assets)
{
    PersistentManager& pm = GetPersistentManager();
    dynamic_array<int64_t> pathIDs(kMemTempAlloc);
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    pm.CollectFileObjectsAndClasses(assets.c_str(), pathIDs, types);
    // Keyed by name, so a second mesh of the same name would replace the first. The caller
    // destroys the meshes and then closes the file.
    std::map<std::string, Mesh*> meshes;
    for (size_t i = 0; i < pathIDs.size(); ++i)
        if (types[i] == Mesh::GetTypeStatic())
            if (Mesh* m = static_cast<Mesh*>(pm.LoadObject(pm.PathAndPathIDToInstanceID(assets.c_str(), pathIDs[i]))))
                meshes[m->GetName()] = m;
    return meshes;
}

// Gives the triangles as a plain list, three indices each and with strips already expanded, in a
// container the test macros can compare and print.
std::vector<uint32_t> Triangles(const Mesh& mesh)
{
    dynamic_array<uint32_t> out(kMemTempAlloc);
    mesh.GetAllTriangles(out);
    return std::vector<uint32_t>(out.begin(), out.end());
}
} // namespace

// Each shape is written once raw and once compressed, and the raw one serves as the reference for
// the other. The bad records are built only after the meshes are destroyed and their file is
// closed, since those builds use the same output folder.
TEST(MeshAssets, QuadAndStripReadBackRawAndCompressed)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    const std::string quad = "vertices=0,0,0,1,0,0,1,1,0,0,1,0 uv=0,0,1,0,1,1,0,1 indices=0,1,2,0,2,3";
    // Five vertices in a strip make 5 - 2 = 3 triangles.
    const std::string strip = "vertices=0,0,0,0,1,0,1,0,0,1,1,0,2,0,0 indices=0,1,2,3,4 topology=strip";
    std::string error;
    ASSERT_TRUE(BuildMeshScene(folder,
        "asset Mesh Quad " + quad + "\nasset Mesh QuadPacked " + quad + " compression=2\n" +
        "asset Mesh Strip " + strip + "\nasset Mesh StripPacked " + strip + " compression=1\n", error)) << error;

    const std::string assets = folder + "/out/sharedassets0.assets";
    PersistentManager& pm = GetPersistentManager();
    std::map<std::string, Mesh*> meshes = LoadMeshes(assets);
    ASSERT_EQ(meshes.size(), 4u);
    EXPECT_EQ(Triangles(*meshes["Quad"]), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(Triangles(*meshes["QuadPacked"]), Triangles(*meshes["Quad"]));
    // Every second triangle of a strip has its first two corners swapped to keep the winding:
    // 0,1,2 then 1,2,3 turned into 2,1,3 then 2,3,4.
    EXPECT_EQ(Triangles(*meshes["Strip"]), (std::vector<uint32_t>{0, 1, 2, 2, 1, 3, 2, 3, 4}));
    EXPECT_EQ(Triangles(*meshes["StripPacked"]), Triangles(*meshes["Strip"]));
    for (auto& [name, mesh] : meshes)
    {
        SCOPED_TRACE(name);
        std::vector<Vector3f> positions(mesh->GetVertexCount());
        mesh->GetVertices(positions.data());
        // Vertex 2 has x = 1 in both shapes, so one check serves all four meshes. The tolerance
        // leaves room for what compression loses.
        EXPECT_NEAR(positions[2].x, 1.0f, 1e-3f);
        // The name's start picks the raw mesh of the same shape. The bounds must match it exactly,
        // even for a compressed mesh.
        EXPECT_EQ(mesh->GetBounds(), meshes[name.find("Quad") == 0 ? "Quad" : "Strip"]->GetBounds());
    }
    EXPECT_EQ(meshes["QuadPacked"]->GetMeshCompression(), 2);
    for (auto& entry : meshes)
        DestroyObjectImmediate(entry.second);
    pm.CloseFile(assets.c_str(), true);

    struct Bad { std::string record; const char* message; };
    // The first record has one vertex but names indices 1 and 2, the second has four numbers where
    // vertices take three each, and the last gives four indices to a triangle list.
    const Bad bad[] = {
        {"asset Mesh M vertices=0,0,0 indices=0,1,2", "indices must name vertices"},
        {"asset Mesh M vertices=0,0,0,1 indices=0", "Mesh needs vertices"},
        {"asset Mesh M " + quad + " topology=fans", "topology is one of"},
        {"asset Mesh M " + quad + " compression=7", "compression is 0-3"},
        {"asset Mesh M vertices=0,0,0,1,0,0,1,1,0,0,1,0 indices=0,1,2,3", "do not fit the topology"},
    };
    for (const Bad& b : bad)
    {
        EXPECT_FALSE(BuildMeshScene(folder, b.record, error)) << b.record;
        EXPECT_NE(error.find(b.message), std::string::npos) << error;
        EXPECT_NE(error.find("scene.txt:3"), std::string::npos) << error;
    }
}

// The same quad is written plain, streamed, and streamed but readable. The plain one supplies the
// bytes and triangles that the other two must reproduce.
TEST(MeshAssets, StreamedMeshesReadBackFromTheirStreamFile)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    const std::string quad = "vertices=0,0,0,1,0,0,1,1,0,0,1,0 uv=0,0,1,0,1,1,0,1 indices=0,1,2,0,2,3";
    std::string error;
    ASSERT_TRUE(BuildMeshScene(folder,
        "asset Mesh Quad " + quad + "\nasset Mesh Streamed " + quad + " streamed=true readable=false\n" +
        "asset Mesh StreamedReadable " + quad + " streamed=true\n", error)) << error;
    const std::string assets = folder + "/out/sharedassets0.assets";
    ASSERT_TRUE(std::filesystem::exists(assets + ".resS"));
    // A vertex is 12 bytes of position and 8 of uv, so the file holds 160 bytes: the plain quad
    // adds nothing to it and neither do the indices.
    EXPECT_EQ(std::filesystem::file_size(assets + ".resS"), 2u * 4u * 20u);  // two quads of 20-byte vertices

    // Uploads go to a recording device: the non-readable mesh streams straight into its buffers.
    GfxDeviceRecording device;
    // Has to be set before the meshes load, because loading is what uploads the streamed vertices.
    SetTextureGfxDevice(&device);
    PersistentManager& pm = GetPersistentManager();
    std::map<std::string, Mesh*> meshes = LoadMeshes(assets);
    ASSERT_EQ(meshes.size(), 3u);
    Mesh& raw = *meshes["Quad"];
    const VertexData& expected = raw.GetVertexData();
    ASSERT_NE(expected.GetDataPtr(), nullptr);
    // A copy, used below as the reference for the uploaded buffer.
    const std::vector<uint8_t> rawBytes(expected.GetDataPtr(), expected.GetDataPtr() + expected.GetDataSize());

    Mesh& streamed = *meshes["Streamed"];
    EXPECT_TRUE(streamed.HasStreamedData());
    // The path is a bare file name without the folder, so the stream file is looked for beside its
    // assets file.
    EXPECT_EQ(streamed.GetStreamData().path, "sharedassets0.assets.resS");
    // A mesh that is not readable keeps no vertex bytes in memory; they exist only in the buffer
    // checked next.
    EXPECT_EQ(streamed.GetVertexData().GetDataPtr(), nullptr);
    ASSERT_NE(streamed.GetVertexBuffer(0), nullptr);
    const uint8_t* uploaded = device.GetBufferData(streamed.GetVertexBuffer(0));
    EXPECT_EQ(std::vector<uint8_t>(uploaded, uploaded + rawBytes.size()), rawBytes);
    EXPECT_EQ(streamed.GetBounds(), raw.GetBounds());

    // Readable is the default, so this mesh must still hand out its positions although they came
    // from the stream file.
    Mesh& readable = *meshes["StreamedReadable"];
    std::vector<Vector3f> positions(readable.GetVertexCount());
    readable.GetVertices(positions.data());
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_EQ(positions[2].x, 1.0f);
    EXPECT_EQ(Triangles(readable), Triangles(raw));

    for (auto& entry : meshes)
        DestroyObjectImmediate(entry.second);
    pm.CloseFile(assets.c_str(), true);
    // The device is a local of this test, so it is unset before it goes out of scope, and only
    // after the meshes that used it are gone.
    SetTextureGfxDevice(nullptr);

    EXPECT_FALSE(BuildMeshScene(folder, "asset Mesh M " + quad + " streamed=true compression=1", error));
    EXPECT_NE(error.find("a streamed mesh is not compressed"), std::string::npos) << error;
}
