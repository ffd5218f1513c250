/*
 * Draws the four menu pictures once and saves the same set into a folder under each of three data
 * folders. A shape is a function that says whether a point lies inside: RoundRect and Disc build
 * such functions, while the title and the backdrop pass their own. Canvas::Fill samples the shape
 * over the whole canvas and blends its colour over what is there, so outlines are filled before
 * faces and highlights last. WriteAll runs the whole job and gives up at the first folder or file
 * that fails.
 */
#include "Tools/Pictures/ScreenPictures.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

namespace ScreenPictures
{
namespace
{
// Straight alpha, channels from 0 to 1; leaving out the fourth value makes the colour opaque.
struct Colour
{
    float r, g, b, a = 1.0f;
};

// The menus' palette: the backdrop's navy, the buttons' slate blue, the title's gold.
const Colour kNavy{0.1f, 0.14f, 0.2f};
const Colour kNavyDeep{0.07f, 0.1f, 0.15f};
const Colour kSlate{0.22f, 0.3f, 0.42f};
const Colour kSlateEdge{0.36f, 0.46f, 0.6f};
const Colour kGold{0.92f, 0.72f, 0.16f};
const Colour kGoldLight{0.98f, 0.86f, 0.42f};
const Colour kRuby{0.76f, 0.12f, 0.24f};
const Colour kInk{0.05f, 0.06f, 0.09f};

using Inside = std::function<bool(float x, float y)>;

class Canvas
{
public:
    Canvas(std::string name, int width, int height)
    {
        m_Picture.name = std::move(name);
        m_Picture.width = width;
        m_Picture.height = height;
        m_Picture.rgba.assign(size_t(width) * size_t(height) * 4, 0);
    }
    // Empties the canvas, so it must be the last call on it.
    Picture Take() { return std::move(m_Picture); }

    // Covers what `inside` holds with the colour; coverage from 4 x 4 samples a pixel.
    void Fill(const Colour& c, const Inside& inside)
    {
        // There is no bounding box: each fill tests 16 points in every pixel, 360,000 for the 450
        // x 50 subtitle. The shape must therefore reject any point outside itself.
        for (int y = 0; y < m_Picture.height; ++y)
            for (int x = 0; x < m_Picture.width; ++x)
            {
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx)
                        hits += inside(float(x) + (float(sx) + 0.5f) / 4.0f, float(y) + (float(sy) + 0.5f) / 4.0f) ? 1 : 0;
                if (hits > 0)
                    Blend(x, y, c, c.a * float(hits) / 16.0f);
            }
    }

private:
    void Blend(int x, int y, const Colour& c, float alpha)
    {
        uint8_t* p = &m_Picture.rgba[(size_t(y) * size_t(m_Picture.width) + size_t(x)) * 4];
        // Read before anything is written, because both the new alpha and the colours depend on
        // the old alpha.
        const float below = float(p[3]) / 255.0f;
        const float out = alpha + below * (1.0f - alpha);
        const float src[3] = {c.r, c.g, c.b};
        for (int i = 0; i < 3; ++i)
        {
            // Divides by the resulting alpha to keep the colour straight. White at 0.35 over
            // opaque gold turns red 0.92 into 0.35 + 0.92 * 0.65, about 0.95.
            const float mixed = out > 0.0f ? (src[i] * alpha + float(p[i]) / 255.0f * below * (1.0f - alpha)) / out : 0.0f;
            p[i] = uint8_t(std::lround(std::clamp(mixed, 0.0f, 1.0f) * 255.0f));
        }
        p[3] = uint8_t(std::lround(std::clamp(out, 0.0f, 1.0f) * 255.0f));
    }

    Picture m_Picture;
};

// Returns a test that holds copies of the numbers, so it can outlive this call. Each side must be
// at least twice the radius for the clamps to be valid; radius 0 gives a plain rectangle.
Inside RoundRect(float x0, float y0, float x1, float y1, float radius)
{
    return [=](float x, float y) {
        if (x < x0 || x >= x1 || y < y0 || y >= y1)
            return false;
        const float cx = std::clamp(x, x0 + radius, x1 - radius), cy = std::clamp(y, y0 + radius, y1 - radius);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    };
}

Inside Disc(float cx, float cy, float radius)
{
    return [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius; };
}

// The title's letters on a 5 x 7 grid, top row first.
const char* const kLetters[5][7] = {
    {".####", "#....", "#....", ".###.", "....#", "....#", "####."}, // S
    {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}, // E
    {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}, // D
    {".####", "#....", "#....", "#.###", "#...#", "#...#", ".###."}, // G
    {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}, // E
};

// "SEDGE" in gold blocks with a dark outline, on a clear ground.
Picture Title()
{
    Canvas canvas("Title", 550, 150);
    const float cell = 16.0f;
    // Five letters of 5 columns and 4 gaps of one make 29 columns, so the word is 464 x 112 and
    // starts at (43, 19).
    const float width = 29.0f * cell, height = 7.0f * cell;
    const float left = (550.0f - width) / 2.0f, top = (150.0f - height) / 2.0f;
    // The ink pass grows each block by 3 pixels and comes first; the gold pass then covers all but
    // the outline.
    for (const auto& [colour, grow] : {std::pair<Colour, float>{kInk, 3.0f}, {kGold, 0.0f}})
        canvas.Fill(colour, [&, grow = grow](float x, float y) {
            // floor matters left of and above the word, where a plain cast would round -0.5 up to
            // cell 0.
            const int column = int(std::floor((x - left) / cell)), row = int(std::floor((y - top) / cell));
            // A grown block reaches into the cells around it, so the neighbours are tested too.
            // One cell each way is enough while the growth is less than a cell.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                {
                    const int c = column + dx, r = row + dy;
                    // The range checks must come before the table is read. Every sixth column is a
                    // gap; column 13 is letter 2, column 1, in the D.
                    if (r < 0 || r >= 7 || c < 0 || c >= 29 || c % 6 == 5 || kLetters[c / 6][r][c % 6] != '#')
                        continue;
                    const float x0 = left + float(c) * cell - grow, y0 = top + float(r) * cell - grow;
                    // Gold blocks have square corners so that neighbours join without notches;
                    // only the outline is rounded.
                    if (RoundRect(x0, y0, x0 + cell + 2.0f * grow, y0 + cell + 2.0f * grow, grow > 0.0f ? 3.0f + grow : 0.0f)(x, y))
                        return true;
                }
            return false;
        });
    // A light edge along the top of each block.
    canvas.Fill(Colour{kGoldLight.r, kGoldLight.g, kGoldLight.b, 0.7f}, [&](float x, float y) {
        const int column = int(std::floor((x - left) / cell)), row = int(std::floor((y - top) / cell));
        if (row < 0 || row >= 7 || column < 0 || column >= 29 || column % 6 == 5 || kLetters[column / 6][row][column % 6] != '#')
            return false;
        // A block with another directly above it gets no light edge, so a vertical stroke is lit
        // only at its top. Row 0 has nothing above and is lit wherever it is filled.
        const bool above = row > 0 && kLetters[column / 6][row - 1][column % 6] == '#';
        return !above && y - (top + float(row) * cell) < 4.0f;
    });
    return canvas.Take();
}

// Nine tokens in a row, gold and ruby in turn, the middle one larger.
Picture Subtitle()
{
    Canvas canvas("Subtitle", 450, 50);
    for (int i = 0; i < 9; ++i)
    {
        // The centres run from 33 to 417, which leaves 33 on both sides and puts token 4 at 225,
        // the middle.
        const float cx = 33.0f + float(i) * 48.0f, radius = i == 4 ? 22.0f : 17.0f;
        // Token 4 is tested first, as its even index would otherwise make it plain gold.
        const Colour& main = i == 4 ? kGoldLight : (i % 2 == 0 ? kGold : kRuby);
        canvas.Fill(kInk, Disc(cx, 25.0f, radius + 2.5f));
        canvas.Fill(main, Disc(cx, 25.0f, radius));
        canvas.Fill(Colour{1.0f, 1.0f, 1.0f, 0.35f}, Disc(cx - radius * 0.3f, 25.0f - radius * 0.3f, radius * 0.35f));
    }
    return canvas.Take();
}

// The buttons' face: slate blue with a lighter rim, rounded, nine-sliced by kButtonBorder.
Picture Button()
{
    Canvas canvas("Button", 96, 96);
    // The corner radii 22 and 19 share a centre, so the rim stays 3 pixels wide round the corners.
    canvas.Fill(kSlateEdge, RoundRect(0.0f, 0.0f, 96.0f, 96.0f, 22.0f));
    canvas.Fill(kSlate, RoundRect(3.0f, 3.0f, 93.0f, 93.0f, 19.0f));
    return canvas.Take();
}

// The screens' backdrop: navy, darker towards the bottom.
Picture Backdrop()
{
    Canvas canvas("Backdrop", 32, 64);
    for (int row = 0; row < 64; ++row)
    {
        // Dividing by 63, not 64, makes the last row exactly the deep navy.
        const float t = float(row) / 63.0f;
        const Colour c{kNavy.r + (kNavyDeep.r - kNavy.r) * t, kNavy.g + (kNavyDeep.g - kNavy.g) * t, kNavy.b + (kNavyDeep.b - kNavy.b) * t};
        // Each fill covers just its own row completely, so no colours mix between rows.
        canvas.Fill(c, [row](float, float y) { return y >= float(row) && y < float(row + 1); });
    }
    return canvas.Take();
}

bool WritePNG(const Picture& picture, const std::string& path, std::string& error)
{
    png_image png;
    // libpng needs the fields that are not set below to be zero.
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    png.width = uint32_t(picture.width);
    png.height = uint32_t(picture.height);
    png.format = PNG_FORMAT_RGBA;
    // The 0 after the pixels means tightly packed rows. A zero result is a failure, explained in
    // the message field.
    if (png_image_write_to_file(&png, path.c_str(), 0, picture.rgba.data(), 0, nullptr) == 0)
    {
        error = "cannot write " + path + ": " + png.message;
        return false;
    }
    return true;
}
}

std::vector<Picture> DrawAll()
{
    return {Title(), Subtitle(), Button(), Backdrop()};
}

// The list is built on the first call and lasts until the program ends, so the reference stays
// valid.
const std::vector<std::string>& Folders()
{
    static const std::vector<std::string> s_Folders = {"Screens", "Lobby", "Player"};
    return s_Folders;
}

// Writes 12 files, such as Lobby/Pictures/Menu/Title.png below the data folder. Those written
// before a failure remain.
bool WriteAll(const std::string& dataFolder, std::string& error)
{
    const std::vector<Picture> pictures = DrawAll();
    for (const std::string& folder : Folders())
    {
        const std::filesystem::path target = std::filesystem::path(dataFolder) / folder / "Pictures" / "Menu";
        std::error_code ec;
        // Makes the missing parent folders as well, and reports failure through the code instead
        // of throwing.
        std::filesystem::create_directories(target, ec);
        if (ec)
        {
            error = "cannot make " + target.string() + ": " + ec.message();
            return false;
        }
        for (const Picture& picture : pictures)
            if (!WritePNG(picture, (target / (picture.name + ".png")).string(), error))
                return false;
    }
    return true;
}
}
