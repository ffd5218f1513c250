// The menu screens' pictures: each shows what it is meant to at a few telling
// pixels, and the copies committed in the data folders are exactly the
// generator's output.
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "Tools/Pictures/ScreenPictures.h"

namespace
{
const ScreenPictures::Picture& Named(const std::string& name)
{
    static const std::vector<ScreenPictures::Picture> s_All = ScreenPictures::DrawAll();
    for (const ScreenPictures::Picture& p : s_All)
        if (p.name == name)
            return p;
    static const ScreenPictures::Picture s_None;
    ADD_FAILURE() << "no picture " << name;
    return s_None;
}
}

TEST(ScreenPictures, EachPictureShowsItsShape)
{
    const auto& title = Named("Title");
    ASSERT_EQ(title.width, 550);
    // The first block of the S is gold and opaque; the ground between letters is clear.
    EXPECT_EQ(title.At(61 + 24, 19 + 8)[3], 255);
    EXPECT_GT(title.At(61 + 24, 19 + 8)[0], 200);
    EXPECT_EQ(title.At(5, 5)[3], 0);
    const auto& button = Named("Button");
    // Opaque slate inside, clear at the rounded corners, and as tall as two borders and a middle.
    EXPECT_EQ(button.At(48, 48)[3], 255);
    EXPECT_LT(button.At(48, 48)[0], 80);
    EXPECT_EQ(button.At(0, 0)[3], 0);
    EXPECT_GT(button.height, 2 * ScreenPictures::kButtonBorder);
    const auto& backdrop = Named("Backdrop");
    EXPECT_EQ(backdrop.At(10, 10)[3], 255);
    EXPECT_LT(backdrop.At(10, 10)[2], 60);
    const auto& subtitle = Named("Subtitle");
    EXPECT_EQ(subtitle.At(225, 25)[3], 255);
    EXPECT_EQ(subtitle.At(57, 2)[3], 0);
}

TEST(ScreenPictures, TheCommittedCopiesAreTheGeneratorsOutput)
{
    for (const std::string& folder : ScreenPictures::Folders())
        for (const ScreenPictures::Picture& picture : ScreenPictures::DrawAll())
        {
            std::filesystem::path file = std::filesystem::path(SEDGE_DATA_DIR) / folder / "Pictures" / "Menu" / picture.name;
            file += ".png";
            const std::string path = file.string();
            png_image png;
            std::memset(&png, 0, sizeof(png));
            png.version = PNG_IMAGE_VERSION;
            ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str())) << path << " (run sedge-screenpictures Data)";
            png.format = PNG_FORMAT_RGBA;
            std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
            ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) << path;
            EXPECT_EQ(int(png.width), picture.width) << path;
            EXPECT_TRUE(rgba == picture.rgba) << path << " differs from the generator's picture (run sedge-screenpictures Data)";
        }
}
