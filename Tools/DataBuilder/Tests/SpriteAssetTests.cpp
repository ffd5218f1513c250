// Sprite and atlas assets in scene sources: sprites are stored with their mesh
// and texture coordinates, an atlas with its tag and an entry per sprite; both
// read back from the scene's shared assets and a loaded sprite binds to a
// loaded atlas. Bad records fail with their line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "Runtime/2D/SpriteAtlas/SpriteAtlas.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Image/ImageDecoder.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tools/DataBuilder/DataBuilder.h"

namespace
{
// Output callback of the PNG encoder: context is the byte vector handed to EncodeImageToPNG. Each
// call adds at the end, so the picture may arrive in any number of pieces.
void Append(void* context, const void* data, size_t size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

// Also writes the PNG: binary mode and the string's own length keep zero bytes and line ends as
// they are. A failed ASSERT leaves only this function, so the caller goes on with the file
// unwritten.
void WriteText(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// Builds one scene made of a fixed head and the given records. The head's texture reads
// pieces.png, so that file has to be in the folder before the call.
bool BuildSpriteScene(const std::string& folder, const std::string& records, std::string& error)
{
    WriteText(folder + "/project.txt", "scene Assets/Scenes/S.sedge source=scene.txt\n");
    WriteText(folder + "/scene.txt", "object Root\n  Transform\nasset Texture2D Pieces source=pieces.png\n" + records + "\n");
    std::filesystem::create_directories(folder + "/out");
    DataBuilder builder;
    const bool ok = builder.Build(folder, folder + "/out");
    error = builder.GetError();
    for (const char* file : {"globalgamemanagers", "globalgamemanagers.assets", "level0"})
        GetPersistentManager().CloseFile((folder + "/out/" + file).c_str(), true);
    return ok;
}
} // namespace

// Follows two sprites and their atlas from the records to the loaded objects, checking the packed
// page, the stored mesh and the binding; the bad records come last and use the same folder and
// picture.
TEST(SpriteAssets, SpritesAndAtlasesReadBackAndBind)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    // The left half has blue 10 and the right half blue 200, so the blue channel alone tells later
    // which sprite a pixel of the page came from.
    Image picture(64, 32, kTexFormatRGBA32);
    picture.ClearImage(ColorRGBA32(200, 10, 10, 255));
    // The right half (the queen) is blue.
    for (int y = 0; y < 32; ++y)
        for (int x = 32; x < 64; ++x)
            std::memcpy(picture.GetRowPtr(y) + 4 * x, "\x0a\x0a\xc8\xff", 4);
    std::vector<uint8_t> png;
    ASSERT_TRUE(EncodeImageToPNG(picture, &png, Append));
    const std::string bytes(png.begin(), png.end());
    WriteText(folder + "/pieces.png", bytes);

    std::string error;
    // Only King carries the tag itself. Queen has none, and still the atlas that lists her must be
    // able to bind to her.
    ASSERT_TRUE(BuildSpriteScene(folder,
        "asset Sprite King texture=Pieces rect=0,0,32,32 ppu=32 tags=pieces\n"
        "asset Sprite Queen texture=Pieces rect=32,0,32,32 pivot=0,0 ppu=32 border=4,4,4,4\n"
        "asset SpriteAtlas Board tag=pieces sprites=King;Queen", error)) << error;

    const std::string assets = folder + "/out/sharedassets0.assets";
    PersistentManager& pm = GetPersistentManager();
    dynamic_array<int64_t> pathIDs(kMemTempAlloc);
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    pm.CollectFileObjectsAndClasses(assets.c_str(), pathIDs, types);
    // Loaded objects by name; should two share a name, the later one stays.
    std::map<std::string, Object*> loaded;
    for (size_t i = 0; i < pathIDs.size(); ++i)
        if (Object* o = pm.LoadObject(pm.PathAndPathIDToInstanceID(assets.c_str(), pathIDs[i])))
            if (o->Is<NamedObject>())
                loaded[static_cast<NamedObject*>(o)->GetName()] = o;
    // Checked before the lookups, since operator[] on a missing name would add a null entry and
    // hand it out.
    ASSERT_TRUE(loaded.count("King") && loaded.count("Queen") && loaded.count("Board"));
    Sprite* queen = static_cast<Sprite*>(loaded["Queen"]);
    SpriteAtlas* board = static_cast<SpriteAtlas*>(loaded["Board"]);
    EXPECT_EQ(board->GetTag(), "pieces");
    EXPECT_TRUE(board->CanBindTo(queen));

    // Both 32 x 32 sprites with 2 pixels of padding (36 x 36 each) fit a 128 x 64 page, in their order.
    ASSERT_TRUE(loaded.count("Board page"));
    Texture2D* page = static_cast<Texture2D*>(loaded["Board page"]);
    EXPECT_EQ(page->GetDataWidth(), 128);
    EXPECT_EQ(page->GetDataHeight(), 64);
    const SpriteAtlasData* queenData = board->FindRenderData(*queen);
    ASSERT_NE(queenData, nullptr);
    EXPECT_EQ(queenData->texture, PPtr<Texture2D>(page));
    // King's cell is 32 + 2 * 2 = 36 pixels wide, so Queen's starts at x 36 and her pixels at 36 +
    // 2 = 38.
    EXPECT_EQ(queenData->textureRect, Rectf(38, 2, 32, 32));
    // Scale and offset for x, then for y, from sprite units to page pixels: 32 pixels per unit,
    // counted from the pivot, which is her corner at (38, 2). A point at x 1 lands on 1 * 32 + 38
    // = 70.
    EXPECT_EQ(queenData->uvTransform, Vector4f(32, 38, 32, 2));  // pivot (0, 0)
    EXPECT_EQ(board->FindRenderData(*static_cast<Sprite*>(loaded["King"]))->textureRect, Rectf(2, 2, 32, 32));
    // Each sprite's pixels and its edge repeated into its padding.
    struct Pixel { int x, y; uint8_t blue; } pixels[] = {{18, 18, 10}, {0, 0, 10}, {35, 18, 10}, {36, 18, 200}, {54, 18, 200}, {71, 33, 200}};
    // King's cell covers x 0 to 35 with the sprite on 2 to 33, Queen's covers 36 to 71 with the
    // sprite on 38 to 69. The probes at 35 and 36 are therefore neighbours in two different
    // paddings, and each must show its own sprite's colour.
    for (const Pixel& p : pixels)
    {
        ColorRGBA32 c;
        ASSERT_TRUE(page->GetPixels32Rect(p.x, p.y, 1, 1, 0, &c));
        EXPECT_EQ(c.b, p.blue) << p.x << "," << p.y;
        EXPECT_EQ(c.a, 255);
    }
    // Far from every sprite the page is clear.
    ColorRGBA32 clear;
    ASSERT_TRUE(page->GetPixels32Rect(120, 60, 1, 1, 0, &clear));
    EXPECT_EQ(clear.a, 0);
    EXPECT_EQ(static_cast<Sprite*>(loaded["King"])->GetAtlasTags().size(), 1u);

    // The stored mesh: a unit quad from the pivot with coordinates in the right half of the texture.
    const SharedMeshData& mesh = queen->GetRenderData().GetMesh();
    ASSERT_EQ(mesh.m_VertexData.GetVertexCount(), 4u);
    EXPECT_EQ(mesh.GetIndexCount(), 6u);
    const StridedChannel pos = mesh.m_VertexData.GetChannelData(kVertexChannelPosition);
    const StridedChannel uv = mesh.m_VertexData.GetChannelData(kVertexChannelTexCoord0);
    float p[2], t[2];
    // Vertex 2 is the corner opposite the pivot: 32 pixels at 32 per unit put it at (1, 1), and
    // its coordinates are 64/64 and 32/32. Vertex 0 starts at 32/64 = 0.5. Eight bytes are the
    // first two floats of a vertex.
    std::memcpy(p, pos.data + 2 * pos.stride, 8);
    std::memcpy(t, uv.data + 2 * uv.stride, 8);
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[1], 1.0f);
    EXPECT_FLOAT_EQ(t[0], 1.0f);
    EXPECT_FLOAT_EQ(t[1], 1.0f);
    std::memcpy(t, uv.data, 8);
    EXPECT_FLOAT_EQ(t[0], 0.5f);

    // Bound to the atlas, the queen draws from its place on the page.
    queen->SetAtlas(board->GetInstanceID());
    // The mesh is fetched again only after this call, which brings the render data in line with
    // the atlas just set.
    queen->PrepareRenderData(false);
    const SharedMeshData& bound = queen->GetRenderData().GetMesh();
    const StridedChannel boundUV = bound.m_VertexData.GetChannelData(kVertexChannelTexCoord0);
    std::memcpy(t, boundUV.data + 2 * boundUV.stride, 8);
    // Her far corner on the page: 38 + 32 = 70 of 128 pixels across and 2 + 32 = 34 of 64 up.
    EXPECT_FLOAT_EQ(t[0], 70.0f / 128.0f);
    EXPECT_FLOAT_EQ(t[1], 34.0f / 64.0f);
    // No sprite, atlas or page pointer from above may be used after this loop.
    for (auto& entry : loaded)
        DestroyObjectImmediate(entry.second);
    pm.CloseFile(assets.c_str(), true);

    struct Bad { std::string record; const char* message; const char* line = "scene.txt:4"; };
    const Bad bad[] = {
        {"asset Sprite S texture=Missing rect=0,0,4,4", "Sprite needs texture="},
        {"asset Sprite S texture=Pieces rect=0,0,0,4", "Sprite needs texture="},
        {"asset Sprite S texture=Pieces rect=0,0,4,4 ppu=0", "ppu is a number above 0"},
        {"asset SpriteAtlas A tag=t sprites=Nobody", "\"Nobody\" is not a Sprite above"},
        {"asset SpriteAtlas A sprites=Nobody", "SpriteAtlas needs tag="},
        {"asset SpriteAtlas A tag=t sprites= padding=1.5", "padding is a whole number"},
        {"asset Sprite S texture=Pieces rect=40,0,32,32\nasset SpriteAtlas A tag=t sprites=S", "does not lie inside its texture", "scene.txt:5"},
    };
    for (const Bad& b : bad)
    {
        EXPECT_FALSE(BuildSpriteScene(folder, b.record, error)) << b.record;
        EXPECT_NE(error.find(b.message), std::string::npos) << error;
        EXPECT_NE(error.find(b.line), std::string::npos) << error;
    }
}
