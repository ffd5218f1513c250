// Glyph rectangles placed into the caller's atlas space with maximal-rectangles
// bin packing: every free rectangle is maximal, free rectangles may overlap, a
// placement splits every free rectangle it touches and contained ones are pruned.
#include <algorithm>
#include <climits>
#include <vector>

#include "Modules/TextCore/Native/FontEngine/FontEngine.h"

namespace TextCore
{
namespace
{
// Works on copies of the caller's two lists. TryPackGlyph fills the members, calls Insert once and
// copies the lists back only if they still fit, so a failed placement needs no undo. Rectangles
// handled here include the padding around the glyph.
struct GlyphPacker
{
    // The bin's size is read only by ContactPointScore, to recognise the far edges; where a glyph
    // may go is decided by the free rectangles alone.
    int32_t binWidth = 0;
    int32_t binHeight = 0;
    std::vector<GlyphRect> freeRects;
    std::vector<GlyphRect> usedRects;

    // Shared edges count as contained, so two equal rectangles contain each other and pruning
    // drops one of them. The sums are 64-bit so that they cannot overflow.
    static bool IsContainedIn(const GlyphRect& a, const GlyphRect& b)
    {
        return a.x >= b.x && a.y >= b.y && int64_t(a.x) + a.width <= int64_t(b.x) + b.width &&
            int64_t(a.y) + a.height <= int64_t(b.y) + b.height;
    }

    // Length shared by two intervals: 0 to 10 and 4 to 20 share 10 - 4 = 6. Intervals that merely
    // touch give 0.
    static int32_t Overlap(int32_t a1, int32_t a2, int32_t b1, int32_t b2)
    {
        if (a2 < b1 || b2 < a1)
            return 0;
        return std::min(a2, b2) - std::max(a1, b1);
    }

    // Adds up how much of the rectangle's outline lies against the bin's edges or used rectangles.
    // A 10 by 20 rectangle at 0, 0 in an empty 100 by 100 bin scores 20 for the left edge plus 10
    // for the y = 0 edge, so 30.
    int32_t ContactPointScore(int32_t x, int32_t y, int32_t w, int32_t h) const
    {
        int32_t score = 0;
        if (x == 0 || x + w == binWidth)
            score += h;
        if (y == 0 || y + h == binHeight)
            score += w;
        for (const GlyphRect& u : usedRects)
        {
            if (u.x == x + w || u.x + u.width == x)
                score += Overlap(u.y, u.y + u.height, y, y + h);
            if (u.y == y + h || u.y + u.height == y)
                score += Overlap(u.x, u.x + u.width, x, x + w);
        }
        return score;
    }

    // Candidates sit at a free rectangle's own x, y and are not rotated. Returns false when
    // nothing fits or the mode is unknown.
    bool Choose(int32_t w, int32_t h, int32_t mode, GlyphRect& node) const
    {
        node = GlyphRect{0, 0, 0, 0};
        // Smaller is better for both scores, the second only breaking ties. The comparison is
        // strict, so on a full tie the earlier free rectangle wins and list order affects the
        // result.
        int64_t best1 = INT64_MAX, best2 = INT64_MAX;
        // Contact scores are better when larger; starting at -1 lets a candidate that touches
        // nothing still be taken.
        int64_t bestContact = -1;
        for (const GlyphRect& f : freeRects)
        {
            if (f.width < w || f.height < h)
                continue;
            const int64_t dw = int64_t(f.width) - w, dh = int64_t(f.height) - h;
            int64_t s1 = 0, s2 = 0;
            switch (mode)
            {
                // For a 20 by 20 glyph in a 50 by 30 free rectangle, dw is 30 and dh is 10: short
                // side scores 10 then 30, long side 30 then 10, and area 1500 - 400 = 1100 then
                // 10.
                case kPackBestShortSideFit: s1 = std::min(dw, dh); s2 = std::max(dw, dh); break;
                case kPackBestLongSideFit: s1 = std::max(dw, dh); s2 = std::min(dw, dh); break;
                case kPackBestAreaFit: s1 = int64_t(f.width) * f.height - int64_t(w) * h; s2 = std::min(dw, dh); break;
                case kPackBottomLeftRule: s1 = int64_t(f.y) + h; s2 = f.x; break;
                case kPackContactPointRule:
                {
                    const int64_t c = ContactPointScore(f.x, f.y, w, h);
                    if (c > bestContact)
                    {
                        bestContact = c;
                        node = GlyphRect{f.x, f.y, w, h};
                    }
                    // Goes on to the next free rectangle, skipping the comparison below, where the
                    // untouched zero scores would replace the node.
                    continue;
                }
                default: return false;
            }
            if (s1 < best1 || (s1 == best1 && s2 < best2))
            {
                best1 = s1;
                best2 = s2;
                node = GlyphRect{f.x, f.y, w, h};
            }
        }
        return node.height != 0;
    }

    // Appends the strips of f left around n and returns true when the caller must remove f.
    // Placing 20 by 30 at the corner of a 100 by 100 rectangle leaves 0, 30, 100, 70 and 20, 0,
    // 80, 100, which overlap on purpose.
    bool SplitFreeRect(const GlyphRect& f, const GlyphRect& n)
    {
        if (n.x >= f.x + f.width || n.x + n.width <= f.x || n.y >= f.y + f.height || n.y + n.height <= f.y)
            return false;
        if (n.y > f.y)
            freeRects.push_back(GlyphRect{f.x, f.y, f.width, n.y - f.y});
        if (n.y + n.height < f.y + f.height)
            freeRects.push_back(GlyphRect{f.x, n.y + n.height, f.width, f.y + f.height - (n.y + n.height)});
        if (n.x > f.x && n.x < f.x + f.width)
            freeRects.push_back(GlyphRect{f.x, f.y, n.x - f.x, f.height});
        if (n.x + n.width < f.x + f.width)
            freeRects.push_back(GlyphRect{n.x + n.width, f.y, f.x + f.width - (n.x + n.width), f.height});
        return true;
    }

    void PruneFreeRects()
    {
        for (size_t i = 0; i < freeRects.size(); ++i)
            for (size_t j = i + 1; j < freeRects.size();)
            {
                if (IsContainedIn(freeRects[i], freeRects[j]))
                {
                    // Stepping back makes the loop revisit this slot, which now holds the next
                    // rectangle. At i = 0 the unsigned index wraps and the loop's increment brings
                    // it back to 0.
                    freeRects.erase(freeRects.begin() + ptrdiff_t(i));
                    --i;
                    break;
                }
                if (IsContainedIn(freeRects[j], freeRects[i]))
                    freeRects.erase(freeRects.begin() + ptrdiff_t(j));
                else
                    ++j;
            }
    }

    bool Insert(int32_t w, int32_t h, int32_t mode, GlyphRect& node)
    {
        if (!Choose(w, h, mode, node))
            return false;
        // Strips appended during the loop are visited too, but they do not intersect the node, so
        // they stay and the loop ends. After an erase the index stands still because the next
        // element has moved into it.
        for (size_t i = 0; i < freeRects.size();)
        {
            // Has to be a copy: SplitFreeRect appends to the same vector, which may reallocate and
            // leave a reference dangling.
            const GlyphRect f = freeRects[i];
            if (SplitFreeRect(f, node))
                freeRects.erase(freeRects.begin() + ptrdiff_t(i));
            else
                ++i;
        }
        PruneFreeRects();
        usedRects.push_back(node);
        return true;
    }
};
} // namespace

namespace FontEngine
{
bool TryPackGlyph(GlyphMarshallingStruct& glyph, int32_t padding, int32_t packingMode, int32_t renderMode,
    int32_t atlasWidth, int32_t atlasHeight, GlyphRectList freeList, GlyphRectList usedList)
{
    if (freeList.count == nullptr || usedList.count == nullptr)
        return false;
    // Counts beyond the arrays are not trusted: only what the arrays hold is read.
    const int32_t freeCount = std::clamp(*freeList.count, 0, std::max(0, freeList.capacity));
    const int32_t usedCount = std::clamp(*usedList.count, 0, std::max(0, usedList.capacity));
    // Without mode bit 0x10 one extra texel is reserved per axis. Width 20 with padding 5 asks for
    // 20 + 10 + 1 = 31, and a node at x = 0 puts the glyph at x = 6.
    const int32_t extra = (renderMode & 0x10) != 0 ? 0 : 1;
    // These limits keep the sizes computed below under 19 million, far from overflowing an
    // int32_t.
    if (padding < 0 || padding > (1 << 20) || glyph.glyphRect.width < 0 || glyph.glyphRect.height < 0 ||
        glyph.glyphRect.width > (1 << 24) || glyph.glyphRect.height > (1 << 24))
        return false;
    GlyphPacker packer;
    packer.binWidth = atlasWidth - extra;
    packer.binHeight = atlasHeight - extra;
    packer.freeRects.assign(freeList.rects, freeList.rects + freeCount);
    packer.usedRects.assign(usedList.rects, usedList.rects + usedCount);
    const int32_t w = glyph.glyphRect.width + 2 * padding + extra;
    const int32_t h = glyph.glyphRect.height + 2 * padding + extra;
    GlyphRect node;
    if (!packer.Insert(w, h, packingMode, node))
        return false;
    // A placement whose lists no longer fit the caller's arrays fails and leaves them as they were.
    if (packer.freeRects.size() > size_t(std::max(0, freeList.capacity)) ||
        packer.usedRects.size() > size_t(std::max(0, usedList.capacity)))
        return false;
    // A placement can lengthen the free list, since one split yields up to four strips, so the
    // caller's array needs spare room.
    std::copy(packer.freeRects.begin(), packer.freeRects.end(), freeList.rects);
    std::copy(packer.usedRects.begin(), packer.usedRects.end(), usedList.rects);
    *freeList.count = int32_t(packer.freeRects.size());
    *usedList.count = int32_t(packer.usedRects.size());
    glyph.glyphRect.x = node.x + padding + extra;
    glyph.glyphRect.y = node.y + padding + extra;
    return true;
}
} // namespace FontEngine
} // namespace TextCore
