#pragma once
// The screens' check: reads the layout the player wrote beside a screenshot
// (every UI text, image and control with its window rectangle, drawn colour
// and drawing order) and judges it against the picture: every text and picture
// lies inside the window, no visible control lies over it, every text stands
// out from what is behind it by a contrast ratio of at least 4.5:1 measured on
// the rendered pixels, and no picture is a blank light box.
#include <cstdint>
#include <string>
#include <vector>

namespace ScreenCheck
{
struct Image
{
    uint32_t width = 0;
    uint32_t height = 0;
    // Top row first, 4 bytes a pixel.
    std::vector<uint8_t> rgba;
};

struct Element
{
    std::string kind; // "text", "image" or "control"
    int rank = 0;     // drawing order: a later rank draws over an earlier one
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float r = 0, g = 0, b = 0, a = 0;
    bool picture = false;    // an image with a sprite or texture to show
    bool inputField = false; // an input field's own graphic
    std::vector<int64_t> ids; // instance IDs from the root down to the element
    std::string path;
    std::string text;
};

struct Layout
{
    int width = 0;
    int height = 0;
    std::vector<Element> elements;
};

constexpr double kMinimumContrast = 4.5;

// False with `error` set when the text is not a layout.
bool ParseLayout(const std::string& text, Layout& layout, std::string& error);

// The contrast ratio of two colours (0-255 channels), 1 to 21.
double ContrastRatio(const uint8_t* first, const uint8_t* second);

// The contrast of the text drawn in the rectangle against its background:
// the background is the commonest colour of the rectangle's pixels, the text
// the pixels that stand out from it most. 21 when the rectangle is empty.
double MeasuredContrast(const Image& image, float x0, float y0, float x1, float y1);

// One line per fault found; none when the screen passes.
std::vector<std::string> Check(const Layout& layout, const Image& image);
}
