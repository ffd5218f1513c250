#pragma once
// The menu screens' pictures, drawn by us: the game's title lettering, the row
// of tokens under it, the button face the menus' buttons show (nine-sliced)
// and the screens' dark backdrop. Plain arithmetic on 8-bit RGBA pixels, so
// every run gives the same bytes.
#include <cstdint>
#include <string>
#include <vector>

namespace ScreenPictures
{
struct Picture
{
    // File name without ".png", e.g. "Title".
    std::string name;
    int width = 0;
    int height = 0;
    // Top row first, 4 bytes a pixel, straight alpha.
    std::vector<uint8_t> rgba;

    const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

// The button face's nine-slice border in pixels (the same on every side).
constexpr int kButtonBorder = 28;

// Every picture, in a fixed order.
std::vector<Picture> DrawAll();

// The data folders (below Data) that take a copy of every picture, each in its "Pictures/Menu" folder.
const std::vector<std::string>& Folders();

// Writes every picture into each folder's "Pictures/Menu" below `dataFolder`; false with `error` set on failure.
bool WriteAll(const std::string& dataFolder, std::string& error);
}
