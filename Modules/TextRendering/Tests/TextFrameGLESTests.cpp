/*
 * Draws text through a real GLES device and judges the result by reading back the frame's pixels.
 * The fixture brings up the device before the shared text fixture and takes it down after it. Each
 * test passes markup to DrawText, then scans the returned frame, either inside the glyph quads or
 * over the whole picture, and compares colour, position and extent of the ink.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Modules/TextRendering/Tests/TextTestSupport.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/Texture.h"
#include "Tools/TextDemo/TextScene.h"

using namespace TextRendering;

namespace
{
struct TextFrameTest : texttest::TextTest
{
    void SetUp() override
    {
        // The device is registered with the texture code before the base set-up, so textures made
        // there already have a device.
        gles = std::make_unique<glestest::DeviceFixture>(3, 640, 256);
        SetTextureGfxDevice(gles->device);
        texttest::TextTest::SetUp();
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the base fixture lets go of its objects while the device still
        // exists, and the texture code drops its pointer before the device is destroyed.
        texttest::TextTest::TearDown();
        SetTextureGfxDevice(nullptr);
        gles.reset();
    }
    std::unique_ptr<glestest::DeviceFixture> gles;
};

// Ink is a pixel with at least one colour channel below 200, so pure red counts through its green
// and blue. Alpha is ignored.
bool Inked(const uint8_t* p)
{
    return p[0] < 200 || p[1] < 200 || p[2] < 200;
}

TEST_F(TextFrameTest, DemoFrameShowsColourBoldSizeAndStaysInItsBounds)
{
    const textdemo::TextFrame frame = textdemo::DrawText(*gles->device, *font, textdemo::kDemoText, 32, 600.0f, 640, 256);
    ASSERT_TRUE(frame.drawn);
    // The red word's ink is red.
    int redInk = 0, redPixels = 0;
    for (const textdemo::GlyphQuad& q : frame.quads)
    {
        // textIndex counts characters of the marked-up source, so the word is found there; the + 1
        // steps over '>' to the 'r'.
        const size_t red = std::string(textdemo::kDemoText).find(">red<") + 1;
        const bool inRed = q.textIndex >= red && q.textIndex < red + 3;
        for (int y = int(q.top); y < int(q.bottom); ++y)
            for (int x = int(q.left); x < int(q.right); ++x)
            {
                const uint8_t* p = frame.Pixel(x, y);
                // A channel sum above 500 is a pale edge pixel blended with the background, such
                // as (255, 130, 130), and would blur the colour test.
                if (!inRed || !Inked(p) || p[0] + p[1] + p[2] > 500)
                    continue;
                ++redInk;
                redPixels += p[0] > p[1] + 60 && p[0] > p[2] + 60;
            }
    }
    EXPECT_GT(redInk, 40);
    EXPECT_GT(redPixels, redInk * 9 / 10);

    // Nothing is drawn outside the text's bounds.
    int outside = 0, inside = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
        {
            if (!Inked(frame.Pixel(x, y)))
                continue;
            const bool in = x >= frame.bounds.x - 1 && x <= frame.bounds.x + frame.bounds.width + 1 &&
                y >= frame.bounds.y - 1 && y <= frame.bounds.y + frame.bounds.height + 1;
            (in ? inside : outside)++;
        }
    EXPECT_GT(inside, 1000);
    EXPECT_EQ(outside, 0);

    // The size-48 digit is taller than its neighbours.
    auto inkHeight = [&](const textdemo::GlyphQuad& q) {
        // With no ink the result is -1 - 100000, which fails the comparisons when the nine is the
        // blank one.
        int top = 100000, bottom = -1;
        for (int y = std::max(0, int(q.top)); y < std::min(frame.height, int(q.bottom) + 1); ++y)
            for (int x = std::max(0, int(q.left)); x < std::min(frame.width, int(q.right)); ++x)
                if (Inked(frame.Pixel(x, y)))
                {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return bottom - top;
    };
    const auto nine = std::find_if(frame.quads.begin(), frame.quads.end(), [](const auto& q) { return q.character == '9'; });
    const auto vee = std::find_if(frame.quads.begin(), frame.quads.end(), [](const auto& q) { return q.character == 'V'; });
    const auto dee = std::find_if(frame.quads.begin(), frame.quads.end(), [](const auto& q) { return q.character == 'd'; });
    ASSERT_NE(nine, frame.quads.end());
    ASSERT_NE(vee, frame.quads.end());
    EXPECT_GT(inkHeight(*nine), inkHeight(*vee) + 5);
    EXPECT_GT(inkHeight(*nine), inkHeight(*dee) + 3);
}

TEST_F(TextFrameTest, BoldWordIsWiderThanRegular)
{
    auto inkWidth = [&](const char* text) {
        const textdemo::TextFrame frame = textdemo::DrawText(*gles->device, *font, text, 32, 600.0f, 640, 256);
        int left = 100000, right = -1;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                if (Inked(frame.Pixel(x, y)))
                {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return right - left;
    };
    const int regular = inkWidth("crown");
    // Drops the generators cached by the first drawing, so the bold word is laid out afresh.
    FlushTextMeshGenerators();
    const int bold = inkWidth("<b>crown</b>");
    EXPECT_GT(regular, 50);
    EXPECT_GT(bold, regular);
}
} // namespace
