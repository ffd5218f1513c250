#pragma once
// The match screen's pictures, drawn by us: the board, cell tokens of both
// colours, flying tokens, the crown, card faces with their direction, distance
// and emblem art, hero tokens, name-plate badges, target markers and the
// tutorial's hint bubbles and the result panels' stars, rules and banners. Drawing
// is plain arithmetic on 8-bit RGBA pixels, so every run gives the same bytes.
#include <cstdint>
#include <string>
#include <vector>

namespace Pictures
{
struct Picture
{
    // Path below the pictures folder without ".png", e.g. "Cells/ColourA".
    std::string name;
    int width = 0;
    int height = 0;
    // Top row first, 4 bytes a pixel, straight (not premultiplied) alpha.
    std::vector<uint8_t> rgba;

    const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

// Every picture, in a fixed order.
std::vector<Picture> DrawAll();

// Writes the picture as an 8-bit RGBA PNG; false with `error` set on failure.
bool WritePNG(const Picture& picture, const std::string& path, std::string& error);
// Writes every picture under `folder` (sub-folders made as needed).
bool WriteAll(const std::string& folder, std::string& error);
}
