// The pictures generator: the pictures the match screen loads exist at their
// sizes, show what they are meant to at a few telling pixels, come out the
// same on every run, and the committed PNGs are exactly its output.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Game/Presentation/PresentationConstants.h"
#include "Game/Presentation/Table/HintBubble.h"
#include "Tools/Pictures/Pictures.h"

namespace
{
// Draws the whole picture set once and lets the tests look pictures up in that shared copy by
// name. The tests read single pixels, compare regions of the board, resolve the sprite paths built
// from Presentation's constants, and hold the set against a second drawing and against the PNG
// files on disk. None of them changes the shared set, so they can run alone or in any order. A
// lookup that fails gives null, which each test checks before it reads a pixel.
const std::vector<Pictures::Picture>& All()
{
    // Drawn on the first call and kept until the program ends, so the pointers Find hands out stay
    // valid through every test.
    static const std::vector<Pictures::Picture> s_All = Pictures::DrawAll();
    return s_All;
}

// Scans in drawing order and returns the first picture of that name, or null. A second picture of
// the same name could never be reached from here; the test that redraws the set also checks that
// names are unique.
const Pictures::Picture* Find(const std::string& name)
{
    for (const Pictures::Picture& p : All())
        if (p.name == name)
            return &p;
    return nullptr;
}

TEST(Pictures, EachPictureHasItsSizeAndItsShapeWhereExpected)
{
    // A pixel whose alpha must be exactly 255 (opaque) or exactly 0. A half-covered edge pixel
    // fails both ways, so pick points well inside or well outside a shape.
    struct Probe
    {
        int x, y;
        bool opaque;
    };
    struct Case
    {
        const char* name;
        int width, height;
        std::vector<Probe> probes;
    };
    // The points follow from the layout. On the board, 48 is the 16-pixel margin plus half a
    // 64-pixel cell, the centre of the first cell, and 304 = 16 + 4 * 64 + 32 is the centre of the
    // middle one. For the distances, one mark sits at x 32, three sit at 14, 32 and 50, and x 23
    // falls in the gap between two.
    const Case cases[] = {
        {"Board/Standard", 608, 608, {{0, 0, false}, {48, 48, true}, {304, 304, true}}},
        {"Cells/ColourA", 64, 64, {{32, 32, true}, {0, 0, false}, {63, 32, false}}},
        {"Cells/Neutral", 64, 64, {{32, 32, true}, {1, 1, false}}},
        {"Tokens/BToken", 64, 64, {{32, 32, true}, {0, 63, false}}},
        {"Crown/Crown", 64, 64, {{32, 45, true}, {32, 2, false}, {20, 12, false}}},
        {"Cards/Face", 128, 176, {{64, 40, true}, {0, 0, false}}},
        {"CardArt/DirectionUp", 64, 64, {{32, 10, true}, {32, 50, true}, {10, 32, false}, {54, 32, false}}},
        {"CardArt/BDirectionRight", 64, 64, {{54, 32, true}, {32, 10, false}, {32, 54, false}}},
        {"CardArt/DirectionDownLeft", 64, 64, {{15, 49, true}, {49, 15, true}, {49, 49, false}, {15, 15, false}}},
        {"CardArt/DistanceOne", 64, 32, {{32, 16, true}, {14, 16, false}}},
        {"CardArt/BDistanceThree", 64, 32, {{14, 16, true}, {32, 16, true}, {50, 16, true}, {23, 16, false}}},
        {"CardArt/Emblem", 32, 32, {{16, 16, true}, {2, 2, false}}},
        {"Heroes/HeroTokenGold", 64, 64, {{32, 27, true}, {32, 62, false}}},
        {"Badges/PlateA", 192, 48, {{96, 24, true}, {0, 0, false}}},
        {"Badges/FrameB", 80, 80, {{40, 3, true}, {40, 40, false}}},
        {"Markers/HeroTarget", 64, 64, {{32, 4, true}, {32, 32, false}}},
        {"Markers/Menu", 64, 64, {{32, 32, true}, {32, 27, true}, {0, 0, false}}},
        {"Result/Star", 128, 128, {{64, 68, true}, {64, 20, true}, {0, 0, false}, {64, 126, false}}},
        {"Result/Line", 500, 24, {{250, 12, true}, {100, 12, true}, {100, 2, false}}},
        {"Result/Bar", 420, 24, {{210, 12, true}, {0, 0, false}}},
        {"Result/Banner", 90, 300, {{45, 150, true}, {45, 290, false}, {0, 150, false}}},
    };
    for (const Case& c : cases)
    {
        const Pictures::Picture* p = Find(c.name);
        // Ends the whole test at the first missing picture, since the lines below read through the
        // pointer. The size and pixel checks only record a failure and go on.
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(p->width, c.width) << c.name;
        EXPECT_EQ(p->height, c.height) << c.name;
        for (const Probe& probe : c.probes)
            EXPECT_EQ(p->At(probe.x, probe.y)[3], probe.opaque ? 255 : 0) << c.name << " at " << probe.x << "," << probe.y;
    }
}

// Every cell of a shade is drawn alike, the centre one too: a mark left on it
// would stand on the empty cell the whole match.
TEST(Pictures, TheBoardDrawsEveryCellOfAShadeAlike)
{
    const Pictures::Picture* board = Find("Board/Standard");
    ASSERT_NE(board, nullptr);
    // Nine cells and two margins make up the picture's width: 9 * 64 + 2 * 16 = 608.
    constexpr int kCell = 64, kMargin = 16;
    // Counts the pixels that differ between two cells, given as row and column from 0. The outer 3
    // pixels of each cell are left out, so 58 by 58 pixels are compared and lines along the cell
    // edges don't count.
    const auto differing = [&](int row, int column, int otherRow, int otherColumn) {
        int count = 0;
        for (int y = 3; y < kCell - 3; ++y)
            for (int x = 3; x < kCell - 3; ++x)
            {
                const uint8_t* a = board->At(kMargin + column * kCell + x, kMargin + row * kCell + y);
                const uint8_t* b = board->At(kMargin + otherColumn * kCell + x, kMargin + otherRow * kCell + y);
                // Adds one for a pixel however many of its four bytes differ.
                count += !std::equal(a, a + 4, b);
            }
        return count;
    };
    const std::pair<int, int> cells[] = {{4, 4}, {0, 0}, {8, 8}, {3, 5}, {4, 1}, {7, 3}};
    for (const auto& [row, column] : cells)
    {
        // Picks the reference cell in row 2 that has the same shade: column 2 when row + column is
        // even, column 1 when it is odd. Cell 4,1 adds up to 5 and is held against 2,1; cell 7,3
        // adds up to 10 and is held against 2,2.
        const int same = (row + column) % 2 == 0 ? 2 : 1;
        EXPECT_EQ(differing(row, column, 2, same), 0) << "cell " << row << "," << column;
    }
    // Without this, a board painted in a single shade would pass the loop above.
    EXPECT_GT(differing(2, 1, 2, 2), 0) << "the two shades";
}

TEST(Pictures, TheTwoColoursAreGoldAndRuby)
{
    // Centre of each token: gold has much green, ruby little; the neutral one is grey.
    const std::pair<const char*, const char*> pairs[] = {{"Cells/ColourA", "gold"}, {"Cells/ColourB", "ruby"}, {"Tokens/Token", "gold"},
        {"Tokens/BToken", "ruby"}, {"Heroes/HeroTokenGold", "gold"}, {"Heroes/HeroTokenRuby", "ruby"}, {"Cells/Neutral", "grey"}};
    for (const auto& [name, colour] : pairs)
    {
        const Pictures::Picture* p = Find(name);
        ASSERT_NE(p, nullptr) << name;
        // A point on the body, away from rims, shines and the hero's star.
        const uint8_t* px = p->At(32, name[0] == 'H' ? 47 : 40);
        // The first matching range wins, so the order matters. Grey asks only for equal red and
        // green, and a strong yellow such as 200,200,50 must be caught as gold before it. A colour
        // between the ranges, such as 200,100,50, becomes "other" and matches no expected name.
        const std::string seen = px[0] > 150 && px[1] > 130 && px[2] < 100 ? "gold"
                                 : px[0] > 150 && px[1] < 60            ? "ruby"
                                 : px[0] == px[1]                        ? "grey"
                                                                         : "other";
        EXPECT_EQ(seen, colour) << name << " " << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
    }
}

TEST(Pictures, EverySpriteTheMatchScreenNamesIsDrawn)
{
    namespace P = Presentation;
    std::vector<std::string> paths = {P::kBoardSprite, P::kCrownSprite, P::kBadgeOnePlate, P::kBadgeTwoPlate, P::kBadgeOneFrame,
        P::kBadgeTwoFrame, P::kBadgeOneIcon, P::kBadgeTwoIcon, P::kHeroTargetSprite, P::kMoveTargetSprite, P::kBubbleSpriteWide,
        P::kBubbleSpriteSide};
    // The colour's part goes between the prefix and the picture's name. Each pass adds 14 paths:
    // token, card face and emblem, three distances and eight directions.
    for (const char* colour : {"", P::kSecondColourSuffix})
    {
        const std::string art = std::string(P::kCardArtPrefix) + colour;
        paths.push_back(std::string(P::kTokenSpritePrefix) + colour + P::kTokenSpriteName);
        paths.push_back(std::string(P::kCardFacePrefix) + colour + P::kCardFaceName);
        paths.push_back(art + P::kCardEmblemName);
        for (const char* d : {"One", "Two", "Three"})
            paths.push_back(art + P::kCardDistancePart + d);
        for (const char* d : {"Up", "Right", "Left", "Down", "UpRight", "UpLeft", "DownRight", "DownLeft"})
            paths.push_back(art + P::kCardDirectionPart + d);
    }
    for (const char* folder : {P::kNeutralFolder, P::kColour0Folder, P::kColour1Folder, P::kFourthFolder})
        paths.push_back(std::string(P::kCellSpritePrefix) + folder);
    for (const char* hero : P::kHeroColourNames)
        paths.push_back(std::string(P::kHeroTokenSpritePrefix) + hero);
    const std::string root = P::kSpritesRoot;
    for (const std::string& path : paths)
    {
        // Picture names are relative to the sprites' root, so the root has to be a true prefix
        // before it is cut off; otherwise the lookup below would search for a mangled name.
        ASSERT_EQ(path.compare(0, root.size(), root), 0) << path;
        EXPECT_NE(Find(path.substr(root.size())), nullptr) << path;
    }
}

TEST(Pictures, EveryRunDrawsTheSameBytesAndNamesArePaths)
{
    const std::vector<Pictures::Picture> again = Pictures::DrawAll();
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(again.size(), All().size());
    std::map<std::string, int> names;
    for (size_t i = 0; i < again.size(); ++i)
    {
        EXPECT_EQ(again[i].name, All()[i].name);
        // Compared inside EXPECT_TRUE so that a failure prints the picture's name, not the bytes.
        EXPECT_TRUE(again[i].rgba == All()[i].rgba) << again[i].name;
        // A new map entry starts at 0, so the first sight of a name gives 1 and a repeat gives 2,
        // which fails.
        EXPECT_EQ(++names[again[i].name], 1) << "drawn twice: " << again[i].name;
        // The name becomes part of a file path, so it may neither climb out of the pictures folder
        // nor start at the root.
        EXPECT_EQ(again[i].name.find(".."), std::string::npos);
        EXPECT_NE(again[i].name.front(), '/');
    }
}

TEST(Pictures, TheCommittedPicturesAreTheGeneratorsOutput)
{
    for (const Pictures::Picture& p : All())
    {
        const std::string path = std::string(SEDGE_PICTURES_DIR) + "/" + p.name + ".png";
        // libpng's simplified reader needs a zeroed struct with the version set before the first
        // call.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path << " (run sedge-pictures Data/Match/Pictures)";
        // Set after the header is read, which fills in the file's own format, and before the size
        // is computed, which depends on it: a 64 by 64 picture needs 16,384 bytes as RGBA.
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << path;
        EXPECT_EQ(int(image.width), p.width) << path;
        EXPECT_EQ(int(image.height), p.height) << path;
        // Compares decoded pixels, so a file packed with other compression settings still passes.
        EXPECT_TRUE(pixels == p.rgba) << path << " differs from the generator's output";
    }
    // The tutorial's table lays its tokens on the match's board.
    const auto bytes = [](const std::string& path) {
        // A file that can't be opened gives an empty string. That is why the board is checked for
        // being non-empty below: two missing files would otherwise count as equal.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string board = bytes(std::string(SEDGE_PICTURES_DIR) + "/Board/Standard.png");
    EXPECT_FALSE(board.empty());
    EXPECT_TRUE(bytes(std::string(SEDGE_PICTURES_DIR) + "/../../Tutorial/Pictures/Board.png") == board) << "the tutorial's board is not the match's";
}
}
