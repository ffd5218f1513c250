// Texture assets in scene sources: a PNG next to the scene becomes a Texture2D
// with its pixels inline in the scene's shared assets; sources outside the
// source folder, missing files and undecodable pictures fail with their line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Image/ImageDecoder.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tools/DataBuilder/DataBuilder.h"

namespace
{
void Append(void* context, const void* data, size_t size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Builds a scene of one texture asset from source folder `folder`, as Build does.
bool BuildTextureScene(const std::string& folder, const std::string& record, std::string& error)
{
    const std::string project = "scene Assets/Scenes/T.sedge source=scene.txt\n";
    const std::string scene = "object Root\n  Transform\n" + record + "\n";
    WriteFile(folder + "/project.txt", std::vector<uint8_t>(project.begin(), project.end()));
    WriteFile(folder + "/scene.txt", std::vector<uint8_t>(scene.begin(), scene.end()));
    std::filesystem::create_directories(folder + "/out");
    DataBuilder builder;
    const bool ok = builder.Build(folder, folder + "/out");
    error = builder.GetError();
    for (const char* file : {"globalgamemanagers", "globalgamemanagers.assets", "level0", "sharedassets0.assets"})
        GetPersistentManager().CloseFile((folder + "/out/" + file).c_str(), true);
    return ok;
}
} // namespace

TEST(TextureAssets, PngSourceBecomesAStoredTextureAndBadSourcesFail)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    Image picture(64, 32, kTexFormatRGBA32);
    picture.ClearImage(ColorRGBA32(12, 34, 56, 255));
    std::vector<uint8_t> png;
    ASSERT_TRUE(EncodeImageToPNG(picture, &png, Append));
    WriteFile(folder + "/picture.png", png);
    WriteFile(folder + "/garbage.png", {0x89, 'N', 'O', 'T'});

    std::string error;
    ASSERT_TRUE(BuildTextureScene(folder, "asset Texture2D Picture source=picture.png", error)) << error;
    // Loaded back from the shared assets: the picture with its whole chain.
    {
        const std::string assets = folder + "/out/sharedassets0.assets";
        PersistentManager& pm = GetPersistentManager();
        dynamic_array<int64_t> pathIDs(kMemTempAlloc);
        dynamic_array<const TypeRecord*> types(kMemTempAlloc);
        pm.CollectFileObjectsAndClasses(assets.c_str(), pathIDs, types);
        Texture2D* loaded = nullptr;
        for (size_t i = 0; i < pathIDs.size(); ++i)
            if (types[i] == Texture2D::GetTypeStatic())
                loaded = static_cast<Texture2D*>(pm.LoadObject(pm.PathAndPathIDToInstanceID(assets.c_str(), pathIDs[i])));
        ASSERT_NE(loaded, nullptr);
        EXPECT_STREQ(loaded->GetName(), "Picture");
        EXPECT_EQ(loaded->GetDataWidth(), 64);
        EXPECT_EQ(loaded->GetMipmapCount(), 7);
        std::vector<ColorRGBA32> smallest(1);
        ASSERT_TRUE(loaded->GetPixels32(6, smallest.data(), 1));
        EXPECT_EQ(smallest[0], ColorRGBA32(12, 34, 56, 255));
        DestroyObjectImmediate(loaded);
        pm.CloseFile(assets.c_str(), true);
    }

    EXPECT_FALSE(BuildTextureScene(folder, "asset Texture2D Picture source=../picture.png", error));
    EXPECT_NE(error.find("not a path inside the source folder"), std::string::npos) << error;
    EXPECT_FALSE(BuildTextureScene(folder, "asset Texture2D Picture source=missing.png", error));
    EXPECT_NE(error.find("cannot read texture source"), std::string::npos) << error;
    EXPECT_FALSE(BuildTextureScene(folder, "asset Texture2D Picture source=garbage.png", error));
    EXPECT_NE(error.find("scene.txt:3"), std::string::npos) << error;
}
