// The owners of what a quality level pushes: the LOD group manager takes the LOD
// bias and the effective maximum LOD level, and the master texture limit leaves
// top mip levels out of every upload, sending affected textures again when it changes.
#include <gtest/gtest.h>

#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

namespace
{
struct QualityOwnersTest : texturetest::TextureDeviceTest
{
    void TearDown() override
    {
        Texture::SetMasterTextureLimit(0, false);
        TextureDeviceTest::TearDown();
    }
    Texture2D* Uploaded(const char* name, int32_t size, bool mipChain)
    {
        Texture2D* texture = Make<Texture2D>();
        texture->SetName(name);
        EXPECT_TRUE(texture->CreatePixelStorage(size, size, kTexFormatRGBA32, mipChain ? uint32_t(Texture2D::kMipChain) : 0u, 1, -1));
        EXPECT_TRUE(texture->UploadToDevice(*device));
        return texture;
    }
};

TEST_F(QualityOwnersTest, LODGroupManagerTakesTheLevelsLODValues)
{
    DestroyLODGroupManager();
    EXPECT_EQ(GetLODGroupManager(), nullptr);
    CreateLODGroupManager();
    LODGroupManager* manager = GetLODGroupManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetLODBias(), 1.0f);
    EXPECT_EQ(manager->GetMaximumLODLevel(), 0);
    EXPECT_EQ(manager->GetCrossFadeAnimationDuration(), 0.5f);
    EXPECT_EQ(manager->GetGroupRecordCount(), 1u); // the dummy entry 0

    QualitySettings* quality = Make<QualitySettings>();
    quality->SetCurrentIndexNoApply(4); // "Very High"
    quality->GetLevelsForWriting()[4].maximumLODLevel = 2;
    const struct
    {
        int32_t stripped;
        int32_t expected;
    } cases[] = {{0, 2}, {5, 5}, {2, 2}};
    for (const auto& c : cases)
    {
        quality->SetStrippedMaximumLODLevel(c.stripped);
        quality->ApplySettings();
        EXPECT_FLOAT_EQ(manager->GetLODBias(), 1.5f);
        EXPECT_EQ(manager->GetMaximumLODLevel(), c.expected) << c.stripped;
    }
    SetAnisotropicMode(kAnisoEnabled, false);
}

TEST_F(QualityOwnersTest, MasterTextureLimitLeavesTopLevelsOutAndReuploads)
{
    Texture2D* board = Uploaded("board", 16, true);
    Texture2D* single = Uploaded("single", 16, false);
    Texture2D* ui = Uploaded("ui", 16, true);
    ui->SetIgnoreGlobalMipLimit(true);
    device->ClearLog();

    Texture::SetMasterTextureLimit(2, true);
    EXPECT_EQ(Texture::GetMasterTextureLimit(), 2);
    std::vector<std::string> uploads = Lines("UploadTexture2D");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_NE(uploads[0].find("4x4"), std::string::npos) << uploads[0];
    EXPECT_NE(uploads[0].find("mips=3"), std::string::npos) << uploads[0];
    EXPECT_EQ(board->GetMasterLimitMipSkip(), 2);
    EXPECT_EQ(single->GetMasterLimitMipSkip(), 0);
    EXPECT_EQ(ui->GetMasterLimitMipSkip(), 0);

    // The same limit again does nothing; a limit past the chain keeps the last level.
    device->ClearLog();
    Texture::SetMasterTextureLimit(2, true);
    EXPECT_TRUE(Lines("UploadTexture2D").empty());
    Texture::SetMasterTextureLimit(9, true);
    uploads = Lines("UploadTexture2D");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_NE(uploads[0].find("1x1"), std::string::npos) << uploads[0];
    EXPECT_NE(uploads[0].find("mips=1"), std::string::npos) << uploads[0];

    // Back to full resolution, with the same bytes as the first upload.
    device->ClearLog();
    Texture::SetMasterTextureLimit(-3, true);
    EXPECT_EQ(Texture::GetMasterTextureLimit(), 0);
    uploads = Lines("UploadTexture2D");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_NE(uploads[0].find("16x16"), std::string::npos) << uploads[0];
    EXPECT_NE(uploads[0].find("mips=5"), std::string::npos) << uploads[0];
}
}
