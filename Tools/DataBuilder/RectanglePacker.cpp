/*
 * Packs rectangles onto shelves and searches for the first page size that holds them.
 * PackRectangles checks the input, sorts indices instead of the rectangles, so places keeps the
 * caller's order, and tries growing pages. PlaceOnShelves lays out one trial for a given width and
 * returns the height used. Each trial overwrites the places of the one before, so those left at
 * success belong to the accepted page.
 */
#include "Tools/DataBuilder/RectanglePacker.h"

#include <algorithm>
#include <numeric>

namespace
{
// Shelves across a page of the given width; the height used, or -1 when a
// rectangle is wider than the page.
int64_t PlaceOnShelves(const std::vector<std::pair<int32_t, int32_t>>& sizes, const std::vector<size_t>& order,
    int32_t padding, int32_t width, std::vector<PackedRectangle>& places)
{
    int64_t shelfY = 0, shelfHeight = 0, x = 0;
    for (size_t i : order)
    {
        const int64_t w = int64_t(sizes[i].first) + 2 * padding, h = int64_t(sizes[i].second) + 2 * padding;
        if (w > width)
            return -1;
        if (x + w > width)
        {
            // With width 64 and padding 1, sizes 30x20, 30x10 and 30x10 take 32 across each. The
            // third starts a shelf at y 22, and the height used is 34.
            shelfY += shelfHeight;
            shelfHeight = 0;
            x = 0;
        }
        places[i].x = int32_t(x + padding);
        places[i].y = int32_t(shelfY + padding);
        x += w;
        shelfHeight = std::max(shelfHeight, h);
    }
    return shelfY + shelfHeight;
}
} // namespace

bool PackRectangles(const std::vector<std::pair<int32_t, int32_t>>& sizes, int32_t padding, int32_t maxSize,
    int32_t& pageWidth, int32_t& pageHeight, std::vector<PackedRectangle>& places)
{
    places.assign(sizes.size(), PackedRectangle());
    if (padding < 0 || maxSize <= 0)
        return false;
    for (const auto& s : sizes)
        if (s.first <= 0 || s.second <= 0)
            return false;
    std::vector<size_t> order(sizes.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (sizes[a].second != sizes[b].second)
            return sizes[a].second > sizes[b].second;
        return sizes[a].first > sizes[b].first;
    });
    // Page sizes from small to large: square, then twice as wide.
    for (int32_t side = 1; side <= maxSize; side *= 2)
        for (int32_t width : {side, side * 2})
        {
            if (width > maxSize)
                continue;
            const int64_t used = PlaceOnShelves(sizes, order, padding, width, places);
            // An empty list uses height 0 and so gets a 1x1 page.
            if (used >= 0 && used <= side)
            {
                pageWidth = width;
                pageHeight = side;
                return true;
            }
        }
    places.assign(sizes.size(), PackedRectangle());
    return false;
}
