// The screens' check on small made-up screens: each kind of fault it exists
// to find is found, and a screen without them passes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Tools/Screenshots/ScreenCheck.h"

namespace
{
using ScreenCheck::Image;

Image Filled(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b)
{
    Image image{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
    for (size_t i = 0; i < size_t(w) * h; ++i)
    {
        image.rgba[i * 4] = r;
        image.rgba[i * 4 + 1] = g;
        image.rgba[i * 4 + 2] = b;
        image.rgba[i * 4 + 3] = 255;
    }
    return image;
}

// A few "glyph" pixels of the colour inside the rectangle.
void Glyphs(Image& image, int x0, int y0, uint8_t r, uint8_t g, uint8_t b)
{
    for (int y = y0; y < y0 + 3; ++y)
        for (int x = x0; x < x0 + 6; ++x)
        {
            uint8_t* p = &image.rgba[(size_t(y) * image.width + size_t(x)) * 4];
            p[0] = r, p[1] = g, p[2] = b;
        }
}

std::string Line(const char* kind, int rank, float x0, float y0, float x1, float y1, float a, const char* flags, const char* ids,
    const char* path, const char* text, float grey = 0.2f)
{
    char numbers[160];
    std::snprintf(numbers, sizeof(numbers), "%d\t%.1f\t%.1f\t%.1f\t%.1f\t%.2f\t%.2f\t%.2f\t%.2f", rank, x0, y0, x1, y1, grey, grey, grey, a);
    return std::string(kind) + "\t" + numbers + "\t" + flags + "\t" + ids + "\t" + path + "\t" + text + "\n";
}

std::vector<std::string> CheckLines(const std::string& lines, const Image& image)
{
    ScreenCheck::Layout layout;
    std::string error;
    EXPECT_TRUE(ScreenCheck::ParseLayout("window\t100\t100\n" + lines, layout, error)) << error;
    return ScreenCheck::Check(layout, image);
}

bool Mentions(const std::vector<std::string>& faults, const std::string& what)
{
    for (const std::string& fault : faults)
        if (fault.find(what) != std::string::npos)
            return true;
    return false;
}
}

TEST(ScreenCheck, ContrastRatioFollowsTheRelativeLuminance)
{
    const uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255}, grey[3] = {118, 118, 118};
    EXPECT_NEAR(ScreenCheck::ContrastRatio(black, white), 21.0, 1e-6);
    EXPECT_NEAR(ScreenCheck::ContrastRatio(white, white), 1.0, 1e-6);
    // #767676 is the lightest grey that reads on white at 4.5:1.
    EXPECT_NEAR(ScreenCheck::ContrastRatio(grey, white), 4.54, 0.01);
}

// A rectangle reaching far past the image, or given no numbers, is measured
// over the part of the image it covers.
TEST(ScreenCheck, AMeasuredRectangleFarOutsideTheImageIsClippedToIt)
{
    Image image = Filled(40, 30, 26, 36, 51);
    Glyphs(image, 10, 10, 242, 233, 210);
    const double whole = ScreenCheck::MeasuredContrast(image, 0, 0, 40, 30);
    EXPECT_GT(whole, 5.0);
    EXPECT_LT(whole, 21.0);
    EXPECT_EQ(ScreenCheck::MeasuredContrast(image, -4e11f, -4e11f, 4e11f, 4e11f), whole);
    EXPECT_EQ(ScreenCheck::MeasuredContrast(image, 0, 0, 4e11f, 4e11f), whole);
    EXPECT_EQ(ScreenCheck::MeasuredContrast(image, std::nanf(""), std::nanf(""), 40, 30), whole);
    // Wholly outside: nothing to measure, as for an empty rectangle.
    EXPECT_EQ(ScreenCheck::MeasuredContrast(image, 4e11f, 0, 8e11f, 30), 21.0);
}

TEST(ScreenCheck, ReadableTextInItsButtonPasses)
{
    Image image = Filled(100, 100, 26, 36, 51);
    Glyphs(image, 20, 20, 242, 233, 210);
    const std::string lines = Line("image", 0, 0, 0, 100, 100, 1, "-", "1", "Backdrop", "") +
        Line("image", 1, 10, 10, 60, 40, 1, "p", "1/2", "Backdrop/Button", "") + Line("text", 2, 10, 10, 60, 40, 1, "-", "1/2/3", "Backdrop/Button/Label", "Play") +
        Line("control", 1, 10, 10, 60, 40, 1, "-", "1/2", "Backdrop/Button", "");
    EXPECT_TRUE(CheckLines(lines, image).empty());
}

TEST(ScreenCheck, FindsEachFault)
{
    // Cream on white: the text is there but does not read.
    Image image = Filled(100, 100, 255, 255, 255);
    Glyphs(image, 20, 20, 242, 233, 210);
    struct Case
    {
        const char* what;
        std::string lines;
        const char* fault;
    };
    const Case cases[] = {
        {"low contrast", Line("text", 1, 10, 10, 60, 40, 1, "-", "1/3", "Canvas/Label", "Options"), "contrast 1.2"},
        {"cut by the edge", Line("image", 1, 80, 10, 120, 40, 1, "p", "1/3", "Canvas/Icon", ""), "cut by the window's edge"},
        {"under a control", Line("image", 1, 10, 60, 40, 90, 1, "p", "1/3", "Canvas/Icon", "") + Line("control", 2, 30, 70, 90, 95, 1, "-", "1/4", "Canvas/Button", ""),
            "overlapped by the control Canvas/Button"},
        {"blank box", Line("image", 1, 10, 60, 40, 90, 1, "-", "1/3", "Canvas/Title", "", 1.0f), "blank light box"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Mentions(CheckLines(c.lines, image), c.fault)) << c.what;
}

TEST(ScreenCheck, WhatAPanelCoversOrDimsIsNotJudged)
{
    Image image = Filled(100, 100, 255, 255, 255);
    Glyphs(image, 20, 20, 242, 233, 210);
    const std::string label = Line("text", 1, 10, 10, 60, 40, 1, "-", "1/3", "Canvas/Label", "Options");
    // A solid panel over it hides it; a dialog's dim puts it behind the dialog.
    EXPECT_TRUE(CheckLines(label + Line("image", 5, 0, 0, 100, 100, 1, "-", "1/9", "Canvas/Panel", ""), image).empty());
    EXPECT_TRUE(CheckLines(label + Line("image", 5, 0, 0, 100, 100, 0.5f, "-", "1/9", "Canvas/Dim", ""), image).empty());
    // A fill too faint to dim leaves it judged; so does one drawn before it.
    EXPECT_FALSE(CheckLines(label + Line("image", 5, 0, 0, 100, 100, 0.1f, "-", "1/9", "Canvas/Tint", ""), image).empty());
    EXPECT_FALSE(CheckLines(label + Line("image", 0, 0, 0, 100, 100, 1, "-", "1/9", "Canvas/Under", ""), image).empty());
    // A picture under a control wholly on it is the control's background.
    Image plain = Filled(100, 100, 26, 36, 51);
    const std::string backdrop = Line("image", 0, 0, 0, 100, 100, 1, "p", "1/2", "Canvas/Backdrop", "") +
        Line("control", 3, 10, 10, 60, 40, 1, "-", "1/5", "Canvas/Button", "");
    EXPECT_TRUE(CheckLines(backdrop, plain).empty());
    EXPECT_FALSE(CheckLines(Line("image", 4, 0, 0, 100, 100, 1, "p", "1/2", "Canvas/Badge", "") + Line("control", 3, 10, 10, 60, 40, 1, "-", "1/5", "Canvas/Button", ""), plain).empty());
    // Controls seen through a panel that does not quite hide them still lie over its texts.
    Image dark = Filled(100, 100, 26, 36, 51);
    Glyphs(dark, 20, 20, 242, 233, 210);
    const std::string through = Line("control", 1, 0, 0, 100, 50, 1, "-", "1/2", "Canvas/MenuButton", "") +
        Line("image", 3, 0, 0, 100, 100, 0.96f, "-", "1/8", "Panel/Backdrop", "") + Line("text", 4, 10, 10, 60, 40, 1, "-", "1/8/9", "Panel/Backdrop/Label", "Music");
    EXPECT_TRUE(Mentions(CheckLines(through, dark), "overlapped by the control Canvas/MenuButton"));
}

TEST(ScreenCheck, ABadLayoutIsAnError)
{
    ScreenCheck::Layout layout;
    std::string error;
    EXPECT_FALSE(ScreenCheck::ParseLayout("text\t1\t2\n", layout, error));
    EXPECT_FALSE(ScreenCheck::ParseLayout("window\t10\t10\ntext\tx\t0\t0\t1\t1\t1\t1\t1\t1\t-\t1\tp\tt\n", layout, error));
    EXPECT_FALSE(ScreenCheck::ParseLayout("", layout, error));
}
