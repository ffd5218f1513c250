/*
 * Draws each picture into an in-memory RGBA buffer by testing sample points against shapes, then
 * saves the buffers as PNG files. The shape methods of the canvas all end in Fill, which counts
 * the samples a shape holds and passes the coverage to Blend. Later shapes lie over earlier ones,
 * so the order of the calls is the layering of the picture. A picture function hands its pixels
 * over with Take as its last step. DrawAll collects the whole set in memory, and WriteAll then
 * saves it one file at a time, stopping at the first failure.
 */
#include "Tools/Pictures/Pictures.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <tuple>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace Pictures
{
namespace
{
// Channels run from 0 to 1 with straight alpha. Three values in braces leave alpha at 1, an opaque
// colour.
struct Colour
{
    float r, g, b, a = 1.0f;
};

const Colour kGold{0.92f, 0.72f, 0.16f};
const Colour kGoldDark{0.62f, 0.44f, 0.06f};
const Colour kRuby{0.76f, 0.12f, 0.24f};
const Colour kRubyDark{0.46f, 0.05f, 0.12f};
const Colour kNeutral{0.62f, 0.62f, 0.6f};
const Colour kNeutralDark{0.4f, 0.4f, 0.38f};
const Colour kWhite{1.0f, 1.0f, 1.0f};
const Colour kInk{0.12f, 0.1f, 0.09f};
const Colour kWood{0.78f, 0.6f, 0.38f};
const Colour kWoodDark{0.52f, 0.36f, 0.2f};
const Colour kCardPaper{0.97f, 0.94f, 0.86f};

// One player colour's look. The suffix goes into the middle of picture names, so "B" gives
// "Cards/BFace" where the empty one gives "Cards/Face".
struct Side
{
    const char* suffix; // "" for the first colour, "B" for the second
    Colour main, dark;
};
// The two suffixes must differ, because names become file paths and equal ones would overwrite
// each other.
const Side kSides[2] = {{"", kGold, kGoldDark}, {"B", kRuby, kRubyDark}};

constexpr float kPi = 3.14159265358979f;

// A point test over a bounding box; coverage comes from 4x4 samples a pixel.
using Inside = std::function<bool(float x, float y)>;

class Canvas
{
public:
    Canvas(std::string name, int width, int height)
    {
        m_Picture.name = std::move(name);
        m_Picture.width = width;
        m_Picture.height = height;
        // Zero bytes mean fully transparent, which lets Blend take the first shape's colour
        // unchanged. The casts come before the products so that these are not computed in int.
        m_Picture.rgba.assign(size_t(width) * size_t(height) * 4, 0);
    }
    int Width() const { return m_Picture.width; }
    int Height() const { return m_Picture.height; }
    // Moves the pixel buffer out while width and height stay behind, so a later Fill would index
    // an empty buffer. Call it once, last.
    Picture Take() { return std::move(m_Picture); }

    // The box only limits which pixels are visited; the test alone decides the shape. Since the
    // box is widened to whole pixels, the test also gets points slightly outside it and must
    // reject them itself.
    void Fill(float x0, float y0, float x1, float y1, const Colour& c, const Inside& inside)
    {
        // Rounds outwards, then clips to the canvas: 3.6 to 7.2 visits pixels 3 to 7. The clipping
        // lets shapes hang over an edge, and Blend relies on it because it does no range check.
        const int ix0 = std::max(0, int(std::floor(x0))), iy0 = std::max(0, int(std::floor(y0)));
        const int ix1 = std::min(Width(), int(std::ceil(x1))), iy1 = std::min(Height(), int(std::ceil(y1)));
        for (int y = iy0; y < iy1; ++y)
            for (int x = ix0; x < ix1; ++x)
            {
                int hits = 0;
                // Samples sit at 0.125, 0.375, 0.625 and 0.875 of a pixel on each axis. None falls
                // on a pixel border, so a rectangle with whole-number sides comes out sharp.
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx)
                        hits += inside(float(x) + (float(sx) + 0.5f) / 4.0f, float(y) + (float(sy) + 0.5f) / 4.0f) ? 1 : 0;
                // Coverage scales the alpha: 8 hits of 16 with an opaque colour blend at 0.5.
                // Untouched pixels are skipped and keep their bytes.
                if (hits > 0)
                    Blend(x, y, c, c.a * float(hits) / 16.0f);
            }
    }
    void Rect(float x0, float y0, float x1, float y1, const Colour& c)
    {
        Fill(x0, y0, x1, y1, c, [=](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1; });
    }
    void RoundRect(float x0, float y0, float x1, float y1, float radius, const Colour& c)
    {
        // Clamps the point into the rectangle shrunk by the radius and measures the distance to
        // the result, which only matters near the corners. With radius 12 at the origin, point (1,
        // 1) clamps to (12, 12); 121 + 121 exceeds 144, so it is outside. Each side must be at
        // least twice the radius, or std::clamp gets its limits in the wrong order.
        Fill(x0, y0, x1, y1, c, [=](float x, float y) {
            const float cx = std::clamp(x, x0 + radius, x1 - radius), cy = std::clamp(y, y0 + radius, y1 - radius);
            return x >= x0 && x < x1 && y >= y0 && y < y1 && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
        });
    }
    void Disc(float cx, float cy, float radius, const Colour& c)
    {
        Fill(cx - radius, cy - radius, cx + radius, cy + radius, c,
             [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius; });
    }
    // The outer radius comes before the inner one. Pixels in the hole are left as they were, so on
    // an empty canvas they stay transparent.
    void Ring(float cx, float cy, float outer, float inner, const Colour& c)
    {
        Fill(cx - outer, cy - outer, cx + outer, cy + outer, c, [=](float x, float y) {
            const float d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            return d <= outer * outer && d >= inner * inner;
        });
    }
    // A thick segment with round ends.
    void Line(float ax, float ay, float bx, float by, float width, const Colour& c)
    {
        const float h = width / 2.0f;
        Fill(std::min(ax, bx) - h, std::min(ay, by) - h, std::max(ax, bx) + h, std::max(ay, by) + h, c, [=](float x, float y) {
            const float dx = bx - ax, dy = by - ay;
            // This is the squared length, which the projection below needs as its divisor. When
            // both ends coincide it is zero, t stays 0 and the segment becomes a disc of radius h.
            const float len = dx * dx + dy * dy;
            // t is the place of the nearest point along the segment, and clamping it makes the
            // round ends. From (19, 22) to (45, 22), point (50, 22) gives 806 / 676, clamped to 1,
            // so the distance is measured from the end at 45.
            const float t = len > 0.0f ? std::clamp(((x - ax) * dx + (y - ay) * dy) / len, 0.0f, 1.0f) : 0.0f;
            const float px = ax + t * dx - x, py = ay + t * dy - y;
            return px * px + py * py <= h * h;
        });
    }
    // Any simple polygon (even-odd rule).
    void Polygon(const std::vector<std::pair<float, float>>& points, const Colour& c)
    {
        // Starts with an inverted box that the first point replaces. An empty list leaves it
        // inverted, so Fill visits no pixel and the test below never runs.
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (const auto& [px, py] : points)
        {
            x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
        }
        // Capturing the points by reference is enough because Fill uses the test only during this
        // call.
        Fill(x0, y0, x1, y1, c, [&points](float x, float y) {
            bool in = false;
            // j trails i by one and starts at the last point, so the edge that closes the outline
            // is tested too.
            for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++)
            {
                const auto& [xi, yi] = points[i];
                const auto& [xj, yj] = points[j];
                // Flips the state for each edge crossed to the right of the point. The first half
                // picks edges with one end above y and one not, which counts a shared corner once
                // and keeps yj - yi from being zero in the division.
                if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
                    in = !in;
            }
            return in;
        });
    }
    // Alternates outer and inner points, twice as many as there are tips. The first angle points
    // straight up because y grows downwards; with 5 tips the points are 36 degrees apart.
    void Star(float cx, float cy, float outer, float inner, int tips, const Colour& c)
    {
        std::vector<std::pair<float, float>> points;
        for (int i = 0; i < tips * 2; ++i)
        {
            const float r = i % 2 == 0 ? outer : inner;
            const float angle = -kPi / 2.0f + float(i) * kPi / float(tips);
            points.emplace_back(cx + r * std::cos(angle), cy + r * std::sin(angle));
        }
        Polygon(points, c);
    }

private:
    // Straight-alpha "over".
    void Blend(int x, int y, const Colour& c, float a)
    {
        uint8_t* p = &m_Picture.rgba[(size_t(y) * size_t(Width()) + size_t(x)) * 4];
        const float da = float(p[3]) / 255.0f;
        // Combined alpha: 0.5 over 0.5 gives 0.75. The alpha passed in already includes the
        // coverage.
        const float oa = a + da * (1.0f - a);
        auto mix = [&](float s, uint8_t d) {
            // Dividing by the combined alpha keeps the colour straight: a half-covered pixel on an
            // empty canvas stores the full colour with alpha 128, so edges do not darken. The zero
            // check avoids dividing by nothing.
            const float v = oa > 0.0f ? (s * a + float(d) / 255.0f * da * (1.0f - a)) / oa : 0.0f;
            return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
        };
        p[0] = mix(c.r, p[0]);
        p[1] = mix(c.g, p[1]);
        p[2] = mix(c.b, p[2]);
        p[3] = uint8_t(std::lround(std::clamp(oa, 0.0f, 1.0f) * 255.0f));
    }

    Picture m_Picture;
};

// Moves each channel the given part of the way to white and keeps alpha. Red 0.78 by 0.12 becomes
// 0.78 + 0.22 * 0.12, about 0.81.
Colour Lighter(const Colour& c, float by)
{
    return {c.r + (1.0f - c.r) * by, c.g + (1.0f - c.g) * by, c.b + (1.0f - c.b) * by, c.a};
}

// A round token with a rim and a shine.
void Token(Canvas& canvas, const Colour& main, const Colour& dark)
{
    // Half the width serves as the centre on both axes, so the canvas must be square. At 64 pixels
    // the rim has radius 30, the face 25, and the light ring runs from 20 down to 17.
    const float c = float(canvas.Width()) / 2.0f;
    canvas.Disc(c, c, c - 2.0f, dark);
    canvas.Disc(c, c, c - 7.0f, main);
    canvas.Ring(c, c, c - 12.0f, c - 15.0f, Lighter(main, 0.35f));
    canvas.Disc(c - c * 0.3f, c - c * 0.3f, c * 0.16f, Colour{1.0f, 1.0f, 1.0f, 0.45f});
}

Picture Board()
{
    // 9 cells of 64 plus two margins of 16 make 608 pixels a side.
    constexpr int kCell = 64, kMargin = 16, kSize = 9 * kCell + 2 * kMargin;
    Canvas canvas("Board/Standard", kSize, kSize);
    canvas.RoundRect(0, 0, kSize, kSize, 18.0f, kWoodDark);
    canvas.RoundRect(6, 6, kSize - 6, kSize - 6, 14.0f, kWood);
    for (int row = 0; row < 9; ++row)
        for (int column = 0; column < 9; ++column)
        {
            const float x = float(kMargin + column * kCell), y = float(kMargin + row * kCell);
            // An even sum gets the lighter wood, so all four corner cells and the centre are
            // light.
            const Colour shade = (row + column) % 2 == 0 ? Lighter(kWood, 0.12f) : kWood;
            canvas.Rect(x, y, x + kCell, y + kCell, shade);
        }
    for (int i = 0; i <= 9; ++i)
    {
        const float at = float(kMargin + i * kCell);
        const float width = i == 0 || i == 9 ? 4.0f : 2.0f;
        // The lines run 2 pixels past the grid, half the width of the outer ones, so the outer
        // lines fill the corners squarely.
        canvas.Rect(at - width / 2.0f, kMargin - 2.0f, at + width / 2.0f, kSize - kMargin + 2.0f, kWoodDark);
        canvas.Rect(kMargin - 2.0f, at - width / 2.0f, kSize - kMargin + 2.0f, at + width / 2.0f, kWoodDark);
    }
    // No mark on the centre cell: the crown shows where it starts, and a ring left
    // on the empty cell all match reads as a piece or a target.
    return canvas.Take();
}

// The smaller gold shape on the dark one leaves an outline. The band then covers the foot of both,
// and the jewels come last so that they sit over the points.
Picture Crown()
{
    Canvas canvas("Crown/Crown", 64, 64);
    canvas.Polygon({{8, 50}, {6, 18}, {20, 32}, {32, 10}, {44, 32}, {58, 18}, {56, 50}}, kGoldDark);
    canvas.Polygon({{11, 47}, {10, 25}, {21, 36}, {32, 16}, {43, 36}, {54, 25}, {53, 47}}, kGold);
    canvas.Rect(8, 48, 56, 56, kGoldDark);
    // Comparing floats exactly works here because x takes its values from these literals. The
    // middle point is at height 10, the outer two at 18.
    for (float x : {6.0f, 32.0f, 58.0f})
        canvas.Disc(x, x == 32.0f ? 10.0f : 18.0f, 4.0f, kRuby);
    canvas.Disc(32, 40, 4.0f, kRuby);
    return canvas.Take();
}

Picture CardFace(const Side& side)
{
    Canvas canvas(std::string("Cards/") + side.suffix + "Face", 128, 176);
    canvas.RoundRect(0, 0, 128, 176, 12.0f, side.dark);
    canvas.RoundRect(5, 5, 123, 171, 9.0f, side.main);
    canvas.RoundRect(11, 11, 117, 165, 6.0f, kCardPaper);
    // A divider between the distance (top) and direction (bottom) halves.
    canvas.Rect(20, 87, 108, 89, Lighter(side.dark, 0.4f));
    return canvas.Take();
}

// An arrow from the centre towards (dx, dy) in picture space (y down).
Picture Direction(const Side& side, const char* name, int dx, int dy)
{
    Canvas canvas(std::string("CardArt/") + side.suffix + "Direction" + name, 64, 64);
    // Scaling to unit length makes diagonal arrows as long as straight ones. dx and dy must not
    // both be zero, as the length divides them.
    const float length = std::sqrt(float(dx * dx + dy * dy));
    const float ux = float(dx) / length, uy = float(dy) / length;
    const float c = 32.0f;
    const float tipX = c + ux * 26.0f, tipY = c + uy * 26.0f;
    // For "Up" the direction is (0, -1), so the tip is (32, 6), the base (32, 24), and the back
    // corners lie at x 17 and 47.
    const float baseX = c + ux * 8.0f, baseY = c + uy * 8.0f;
    // The shaft is drawn in the head's colour, and its round front end disappears under the head.
    canvas.Line(c - ux * 24.0f, c - uy * 24.0f, baseX, baseY, 9.0f, side.dark);
    // The head: a triangle whose back edge is across the shaft.
    canvas.Polygon({{tipX, tipY}, {baseX - uy * 15.0f, baseY + ux * 15.0f}, {baseX + uy * 15.0f, baseY - ux * 15.0f}}, side.dark);
    return canvas.Take();
}

Picture Distance(const Side& side, const char* name, int count)
{
    Canvas canvas(std::string("CardArt/") + side.suffix + "Distance" + name, 64, 32);
    // Centres the row: 3 dots lie at 14, 32 and 50, 2 dots at 23 and 41. A fourth would not fit,
    // since the first dot, of radius 7, would have its centre at 5.
    const float spacing = 18.0f, first = 32.0f - spacing * float(count - 1) / 2.0f;
    for (int i = 0; i < count; ++i)
    {
        canvas.Disc(first + spacing * float(i), 16.0f, 7.0f, side.dark);
        canvas.Disc(first + spacing * float(i), 16.0f, 4.0f, side.main);
    }
    return canvas.Take();
}

Picture Emblem(const Side& side)
{
    Canvas canvas(std::string("CardArt/") + side.suffix + "Emblem", 32, 32);
    canvas.Polygon({{16, 1}, {31, 16}, {16, 31}, {1, 16}}, side.dark);
    canvas.Polygon({{16, 6}, {26, 16}, {16, 26}, {6, 16}}, side.main);
    return canvas.Take();
}

// The colour name only goes into the picture's name; the two colours decide the look.
Picture Hero(const char* colourName, const Colour& main, const Colour& dark)
{
    Canvas canvas(std::string("Heroes/HeroToken") + colourName, 64, 64);
    // A shield with a star.
    canvas.Polygon({{6, 6}, {58, 6}, {58, 30}, {32, 60}, {6, 30}}, dark);
    canvas.Polygon({{11, 11}, {53, 11}, {53, 29}, {32, 53}, {11, 29}}, main);
    canvas.Star(32, 27, 14.0f, 6.0f, 5, kWhite);
    return canvas.Take();
}

Picture Plate(const char* suffix, const Colour& main, const Colour& dark)
{
    Canvas canvas(std::string("Badges/Plate") + suffix, 192, 48);
    // A radius of half the height makes the ends full half circles, and is the largest that
    // RoundRect can take here. The inner panel keeps the same relation with 40 and 20.
    canvas.RoundRect(0, 0, 192, 48, 24.0f, dark);
    canvas.RoundRect(4, 4, 188, 44, 20.0f, main);
    return canvas.Take();
}

Picture Frame(const char* suffix, const Colour& main, const Colour& dark)
{
    Canvas canvas(std::string("Badges/Frame") + suffix, 80, 80);
    // Everything within radius 31 stays transparent. The main colour covers 33 to 36, leaving a
    // dark edge on both sides of it.
    canvas.Ring(40, 40, 39.0f, 31.0f, dark);
    canvas.Ring(40, 40, 36.0f, 33.0f, main);
    return canvas.Take();
}

Picture Icon(const char* suffix, const Colour& main)
{
    Canvas canvas(std::string("Badges/Icon") + suffix, 64, 64);
    canvas.Disc(32, 32, 30.0f, main);
    // A player: head and shoulders.
    canvas.Disc(32, 24, 10.0f, kWhite);
    // The shoulders are the upper half of a disc of radius 19 around (32, 56), cut flat at its
    // centre line. The box has to hold x 13 to 51 and y 37 to 56.
    canvas.Fill(12, 36, 52, 56, kWhite, [](float x, float y) {
        const float dx = (x - 32.0f) / 19.0f, dy = (y - 56.0f) / 19.0f;
        return y <= 56.0f && dx * dx + dy * dy <= 1.0f;
    });
    return canvas.Take();
}

// A hint bubble: a light panel with a dark rim, its text laid over it.
Picture Bubble(const char* name, int width, int height)
{
    Canvas canvas(std::string("Hints/") + name, width, height);
    // Width and height must each be at least 36, twice the corner radius.
    canvas.RoundRect(0, 0, width, height, 18.0f, kInk);
    canvas.RoundRect(3, 3, width - 3, height - 3, 15.0f, Colour{0.98f, 0.96f, 0.9f});
    return canvas.Take();
}

Picture Marker(const char* name, const Colour& c, bool cross)
{
    Canvas canvas(std::string("Markers/") + name, 64, 64);
    canvas.Ring(32, 32, 30.0f, 25.0f, c);
    // The cross is four ticks reaching from the ring inwards, stopping 14 pixels short of the
    // centre so that the middle stays clear. Without it, a fainter inner ring is drawn instead.
    if (cross)
        for (const auto& [ax, ay, bx, by] : {std::array<float, 4>{32, 2, 32, 18}, {32, 46, 32, 62}, {2, 32, 18, 32}, {46, 32, 62, 32}})
            canvas.Line(ax, ay, bx, by, 4.0f, c);
    else
        canvas.Ring(32, 32, 19.0f, 16.0f, Colour{c.r, c.g, c.b, 0.6f});
    return canvas.Take();
}
// The match's menu button: three light bars on a dark disc.
Picture MenuButton()
{
    Canvas canvas("Markers/Menu", 64, 64);
    canvas.Disc(32, 32, 30.0f, kInk);
    // Shares the disc's outer radius, so it recolours the edge without making the button larger.
    canvas.Ring(32, 32, 30.0f, 27.0f, kWood);
    for (const float y : {22.0f, 32.0f, 42.0f})
        canvas.Line(19, y, 45, y, 5.0f, kCardPaper);
    return canvas.Take();
}

// The result panels' art. The star and the rules carry their own colours (the
// panels make them white when they show); the banner is white, tinted by its panel.
Picture ResultStar()
{
    Canvas canvas("Result/Star", 128, 128);
    // The centre is at 68, not 64, because a five-pointed star reaches further above its centre
    // than below: the top tip is at 6 and the lower ones near 118.
    canvas.Star(64, 68, 62.0f, 26.0f, 5, kGoldDark);
    canvas.Star(64, 68, 52.0f, 21.0f, 5, kGold);
    canvas.Star(64, 68, 26.0f, 10.0f, 5, Lighter(kGold, 0.45f));
    return canvas.Take();
}

// The headline's rule: a gold line tapering to points, a lozenge at its middle.
Picture ResultLine()
{
    Canvas canvas("Result/Line", 500, 24);
    canvas.Polygon({{2, 12}, {250, 7}, {498, 12}, {250, 17}}, kGold);
    // The dark lozenge covers the thickest part of the line, and the smaller gold one on it leaves
    // a dark outline.
    canvas.Polygon({{232, 12}, {250, 1}, {268, 12}, {250, 23}}, kGoldDark);
    canvas.Polygon({{238, 12}, {250, 5}, {262, 12}, {250, 19}}, kGold);
    return canvas.Take();
}

// The draw's bar: a silver bar with a darker rim.
Picture ResultBar()
{
    Canvas canvas("Result/Bar", 420, 24);
    canvas.RoundRect(0, 0, 420, 24, 12.0f, Colour{0.42f, 0.46f, 0.52f});
    canvas.RoundRect(3, 3, 417, 21, 9.0f, Colour{0.72f, 0.76f, 0.82f});
    // A highlight near the top edge, drawn last; at 4 pixels high, its radius of 2 rounds the ends
    // fully.
    canvas.RoundRect(10, 6, 410, 10, 2.0f, Colour{0.9f, 0.92f, 0.95f});
    return canvas.Take();
}

// A hanging pennant, notched at its foot.
Picture ResultBanner()
{
    Canvas canvas("Result/Banner", 90, 300);
    // Both shapes start at y 0, so the grey rim follows the sides and the notch but not the top
    // edge.
    canvas.Polygon({{4, 0}, {86, 0}, {86, 298}, {45, 256}, {4, 298}}, Colour{0.62f, 0.62f, 0.62f});
    canvas.Polygon({{10, 0}, {80, 0}, {80, 284}, {45, 248}, {10, 284}}, kWhite);
    canvas.Star(45, 70, 22.0f, 9.0f, 5, Colour{0.62f, 0.62f, 0.62f});
    return canvas.Take();
}
}

// Gives 51 pictures. Each name must stay unique, since WriteAll turns it into a file path.
std::vector<Picture> DrawAll()
{
    std::vector<Picture> all;
    all.push_back(Board());
    // Each entry holds a name, then the face and rim colours for Token.
    const std::pair<const char*, std::pair<Colour, Colour>> cells[] = {
        {"Neutral", {kNeutral, kNeutralDark}}, {"ColourA", {kGold, kGoldDark}}, {"ColourB", {kRuby, kRubyDark}}, {"Marked", {kWhite, kInk}}};
    for (const auto& [folder, colours] : cells)
    {
        Canvas canvas(std::string("Cells/") + folder, 64, 64);
        Token(canvas, colours.first, colours.second);
        all.push_back(canvas.Take());
    }
    for (const Side& side : kSides)
    {
        Canvas canvas(std::string("Tokens/") + side.suffix + "Token", 64, 64);
        Token(canvas, side.main, side.dark);
        all.push_back(canvas.Take());
    }
    all.push_back(Crown());
    // Direction names in the cards' order, with their picture-space vectors (y down).
    const std::tuple<const char*, int, int> directions[] = {{"Up", 0, -1}, {"Right", 1, 0}, {"Left", -1, 0}, {"Down", 0, 1},
        {"UpRight", 1, -1}, {"UpLeft", -1, -1}, {"DownRight", 1, 1}, {"DownLeft", -1, 1}};
    const char* const distances[] = {"One", "Two", "Three"};
    // Each side adds 13 pictures: a face, eight directions, three distances and an emblem.
    for (const Side& side : kSides)
    {
        all.push_back(CardFace(side));
        for (const auto& [name, dx, dy] : directions)
            all.push_back(Direction(side, name, dx, dy));
        // The index picks the word and i + 1 the number of dots, so "One" gets one. The limit must
        // follow the length of the list of names.
        for (int i = 0; i < 3; ++i)
            all.push_back(Distance(side, distances[i], i + 1));
        all.push_back(Emblem(side));
    }
    all.push_back(Hero("Gold", kGold, kGoldDark));
    all.push_back(Hero("Ruby", kRuby, kRubyDark));
    for (const Side& side : kSides)
    {
        // The second colour's badges carry the "B" names, the first colour's "A".
        const char* suffix = side.suffix[0] != '\0' ? "B" : "A";
        all.push_back(Plate(suffix, side.main, side.dark));
        all.push_back(Frame(suffix, side.main, side.dark));
        all.push_back(Icon(suffix, side.main));
    }
    all.push_back(Marker("HeroTarget", kRuby, true));
    all.push_back(Marker("MoveTarget", kWhite, false));
    all.push_back(MenuButton());
    all.push_back(Bubble("BubbleWide", 360, 120));
    all.push_back(Bubble("BubbleSide", 220, 150));
    all.push_back(ResultStar());
    all.push_back(ResultLine());
    all.push_back(ResultBar());
    all.push_back(ResultBanner());
    return all;
}

// The pixel buffer must hold width * height * 4 bytes, as libpng reads that many. The error text
// is left alone on success.
bool WritePNG(const Picture& picture, const std::string& path, std::string& error)
{
    // libpng expects the structure zeroed apart from the fields set below.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width);
    image.height = png_uint_32(picture.height);
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 means the rows are packed without padding, and no colour map is needed for
    // RGBA. A zero result is a failure, with the reason in the message field.
    if (!png_image_write_to_file(&image, path.c_str(), 0, picture.rgba.data(), 0, nullptr))
    {
        error = "cannot write " + path + ": " + image.message;
        return false;
    }
    return true;
}

// Files written before a failure stay on disk.
bool WriteAll(const std::string& folder, std::string& error)
{
    for (const Picture& picture : DrawAll())
    {
        // Names contain a slash, so "Cells/Neutral" ends up in a sub-folder; that is why the
        // parent folder is made for each picture.
        const std::filesystem::path path = std::filesystem::path(folder) / (picture.name + ".png");
        // With an error code, a failure of the file system is reported here instead of thrown. A
        // folder that already exists is no error.
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
        {
            error = "cannot make " + path.parent_path().string() + ": " + ec.message();
            return false;
        }
        if (!WritePNG(picture, path.string(), error))
            return false;
    }
    return true;
}
}
