#pragma once
// A small deterministic rectangle packer for sprite atlas pages: rectangles go
// onto shelves, tallest first (then widest, then in the given order), each with
// `padding` free pixels on every side; the page is the smallest square or 2:1
// power-of-two size they fit in.
#include <cstdint>
#include <vector>

struct PackedRectangle
{
    int32_t x = 0, y = 0;  // where the rectangle itself starts (its padding lies around it)
};

// False when the rectangles do not fit a page of maxSize x maxSize, or a size is
// not positive. Otherwise places[i] is where rectangle i goes.
bool PackRectangles(const std::vector<std::pair<int32_t, int32_t>>& sizes, int32_t padding, int32_t maxSize,
    int32_t& pageWidth, int32_t& pageHeight, std::vector<PackedRectangle>& places);
