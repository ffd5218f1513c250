// Video clips in scene sources: the WebM bytes land in the scene's resource file
// where the stored clip points, with its size, frame count and rate and its first
// frame as the still picture; a file that is not a VP8 clip fails with its line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Modules/Video/Public/VideoClip.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"
#include "Tools/VideoClips/IntroClips.h"

using namespace databuilder_test;

TEST(VideoRecords, ClipsPackTheirBytesAndKeepTheFirstFrameAsTheirStill)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    const IntroClipLanguage& language = IntroClipLanguages()[3];
    const std::vector<uint8_t> bytes = MakeIntroClip(language);
    ASSERT_TRUE(WriteBytesToFile(folder + "/intro.webm", bytes));
    std::string error;
    ASSERT_TRUE(BuildScene(folder, "asset VideoClip Intro source=intro.webm\nobject Holder\n  Transform\n", error)) << error;
    std::ifstream file(folder + "/out/sharedassets0.resource", std::ios::binary);
    const std::vector<uint8_t> bank((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    VideoClip* clip = LoadFirst<VideoClip>(folder + "/out/sharedassets0.assets");
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetName(), "Intro");
    EXPECT_EQ(clip->m_Width, 160u);
    EXPECT_EQ(clip->m_Height, 90u);
    EXPECT_EQ(clip->m_FrameCount, 45u);
    EXPECT_NEAR(clip->m_FrameRate, 15.0, 1e-9);
    EXPECT_NEAR(clip->GetLength(), 3.0, 1e-9);
    EXPECT_STREQ(clip->m_ExternalResources.m_Source.c_str(), "sharedassets0.resource");
    ASSERT_LE(clip->m_ExternalResources.m_Offset + clip->m_ExternalResources.m_Size, bank.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), bank.begin() + ptrdiff_t(clip->m_ExternalResources.m_Offset)));
    // The still is the first frame: the light square at the left, the dark ground at the right.
    const std::vector<ColorRGBA32> still = clip->GetStillPicture();
    ASSERT_EQ(still.size(), 160u * 90u);
    EXPECT_GT(still[45 * 160 + 28].r, 200);
    EXPECT_LT(still[45 * 160 + 120].r, 60);
    DestroyLoadedObjectsOfFile(folder + "/out/sharedassets0.assets");
    GetPersistentManager().CloseFile((folder + "/out/sharedassets0.assets").c_str(), true);
}

TEST(VideoRecords, AFileThatIsNotAVP8ClipFailsWithItsLine)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    WriteText(folder + "/bad.webm", "not a clip");
    std::string error;
    EXPECT_FALSE(BuildScene(folder, "object Holder\n  Transform\nasset VideoClip Bad source=bad.webm\n", error));
    EXPECT_NE(error.find("3"), std::string::npos) << error;
    EXPECT_NE(error.find("bad.webm"), std::string::npos) << error;
    EXPECT_FALSE(BuildScene(folder, "asset VideoClip Missing\n", error));
    EXPECT_NE(error.find("source="), std::string::npos) << error;
}
