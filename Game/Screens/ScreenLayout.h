#pragma once
// What a screen shows, as rectangles: every UI text and image of the active
// canvases and every control, in window pixels (top row 0, as the screenshot
// stores them), with its drawn colour and its place in the drawing order. The
// screenshot run writes it beside the picture, and the screens check reads both.
#include <string>

namespace Screens
{
struct ScreenLayout
{
    // The layout of the screen as drawn this frame, one element a line (see the .cpp).
    static std::string Describe();
    // Writes Describe() to the file; an empty text when done, else what went wrong.
    static std::string Write(const std::string& path);
};
}
