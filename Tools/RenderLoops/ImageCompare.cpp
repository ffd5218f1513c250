// sedge-imagecompare: compares a written image with its golden one, each channel
// of each pixel within a tolerance, and says where they differ most.
//   sedge-imagecompare written.png golden.png [tolerance 0-255, default 3]
//   sedge-imagecompare --particles written.png dump.txt
// The second form checks the player's particle dump (-particledump) against its
// shot: every particle drawn mostly opaque inside the picture must show at its
// centre something other than the picture's background (its commonest colour).
// Exit status 0 when they match, 1 when they differ, 2 when an input cannot be read.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace
{
// Decodes a PNG through libpng's simplified API into tightly packed rows of four bytes per pixel.
// Both modes of the tool rely on that layout when they index `pixels`. On false the contents of
// `pixels` are not to be used.
bool ReadPNG(const char* path, png_image& image, std::vector<uint8_t>& pixels)
{
    // libpng expects a zeroed struct with the version set before the read begins.
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path))
        return false;
    // Set between the two read calls: the first fills in the size, and PNG_IMAGE_SIZE needs both
    // size and format. Grey or palette files are converted too, so they compare as RGBA.
    image.format = PNG_FORMAT_RGBA;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0)
    {
        png_image_free(&image);
        return false;
    }
    return true;
}

// Colour distance: the largest channel difference.
int Distance(const uint8_t* a, const uint8_t* b)
{
    // Alpha counts like the colours: (10, 20, 30, 255) against (12, 15, 30, 255) gives 5.
    int most = 0;
    for (int c = 0; c < 4; ++c)
        most = std::max(most, std::abs(int(a[c]) - int(b[c])));
    return most;
}

// Takes the picture's commonest colour, then reads the dump: a "particles N" line followed by N
// lines of kind, x, y and alpha. Damage to the dump outranks any verdict on the particles.
int CheckParticles(const char* shotPath, const char* dumpPath)
{
    png_image shot;
    std::vector<uint8_t> pixels;
    if (!ReadPNG(shotPath, shot, pixels) || shot.width == 0 || shot.height == 0)
    {
        std::fprintf(stderr, "cannot read the written image '%s'\n", shotPath);
        return 2;
    }
    // Keys are the four raw bytes, copied in and back out the same way, so the machine's byte
    // order does not matter.
    std::map<uint32_t, size_t> colours;
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        uint32_t key;
        std::memcpy(&key, &pixels[i], 4);
        ++colours[key];
    }
    uint32_t backgroundKey = 0;
    size_t most = 0;
    // On a tie the smallest key wins, as the map iterates in ascending order and the comparison is
    // strict.
    for (const auto& [key, count] : colours)
        if (count > most)
        {
            most = count;
            backgroundKey = key;
        }
    uint8_t background[4];
    std::memcpy(background, &backgroundKey, 4);
    FILE* file = std::fopen(dumpPath, "r");
    if (file == nullptr)
    {
        std::fprintf(stderr, "cannot read the particle dump '%s'\n", dumpPath);
        return 2;
    }
    char line[256];
    long expected = -1, listed = 0, checked = 0, onBackground = 0;
    bool bad = std::fgets(line, sizeof(line), file) == nullptr || std::sscanf(line, "particles %ld", &expected) != 1 ||
        expected < 0;
    while (!bad && std::fgets(line, sizeof(line), file) != nullptr)
    {
        char kind[16];
        float x = 0.0f, y = 0.0f;
        int alpha = 0;
        char rest = 0;
        // Exactly 4 conversions: `rest` catches trailing text, so "quad 0.5 0.5 200 7" yields 5
        // and is refused. The finite checks are needed because %f also accepts "nan" and "inf".
        if (std::sscanf(line, "%15s %f %f %d %c", kind, &x, &y, &alpha, &rest) != 4 ||
            (std::strcmp(kind, "quad") != 0 && std::strcmp(kind, "mesh") != 0) || !std::isfinite(x) || !std::isfinite(y) ||
            alpha < 0 || alpha > 255)
        {
            bad = true;
            break;
        }
        ++listed;
        // Skipped particles still count as listed, so the total can be held against the header.
        if (alpha < 128 || std::fabs(x) > 0.98f || std::fabs(y) > 0.98f)
            continue;
        // Rows from the top, as the file stores them.
        const size_t px = std::min<size_t>(size_t((x + 1.0f) * 0.5f * float(shot.width)), shot.width - 1);
        // y points up while rows run down: at 128 x 128, x 0.5 and y 0.5 land on column 96, row
        // 32.
        const size_t py = std::min<size_t>(size_t((1.0f - y) * 0.5f * float(shot.height)), shot.height - 1);
        ++checked;
        if (Distance(&pixels[(py * shot.width + px) * 4], background) <= 8)
        {
            ++onBackground;
            std::printf("a %s at x %zu, y %zu shows the background\n", kind, px, py);
        }
    }
    std::fclose(file);
    // The count also catches a dump cut off at a line end.
    if (bad || listed != expected)
    {
        std::fprintf(stderr, "the particle dump '%s' is damaged\n", dumpPath);
        return 2;
    }
    std::printf("%ld particles dumped, %ld drawn mostly opaque in the picture, %ld of them on the background\n", listed,
        checked, onBackground);
    // With nothing to check the result is 1, so an empty dump does not pass.
    return checked > 0 && onBackground == 0 ? 0 : 1;
}
}

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--particles") == 0)
        return CheckParticles(argv[2], argv[3]);
    if (argc < 3 || argc > 4)
    {
        std::fprintf(stderr, "usage: sedge-imagecompare written.png golden.png [tolerance 0-255]\n");
        return 2;
    }
    long tolerance = 3;
    if (argc == 4)
    {
        char* end = nullptr;
        tolerance = std::strtol(argv[3], &end, 10);
        // Refuses text without digits and trailing characters such as "3x"; a number too large for
        // long is clamped by strtol and fails the range test.
        if (end == argv[3] || *end != '\0' || tolerance < 0 || tolerance > 255)
        {
            std::fprintf(stderr, "the tolerance '%s' is not 0-255\n", argv[3]);
            return 2;
        }
    }
    png_image a, b;
    std::vector<uint8_t> pa, pb;
    if (!ReadPNG(argv[1], a, pa))
    {
        std::fprintf(stderr, "cannot read the written image '%s'\n", argv[1]);
        return 2;
    }
    if (!ReadPNG(argv[2], b, pb))
    {
        std::fprintf(stderr, "cannot read the golden image '%s'\n", argv[2]);
        return 2;
    }
    // Equal sizes also make both buffers equally long, which the loop below needs to index `pb` by
    // the length of `pa`.
    if (a.width != b.width || a.height != b.height)
    {
        std::printf("the image is %ux%u, the golden one %ux%u\n", a.width, a.height, b.width, b.height);
        return 1;
    }
    size_t differing = 0, worst = 0;
    int worstDifference = 0;
    for (size_t i = 0; i < pa.size(); ++i)
    {
        const int difference = std::abs(int(pa[i]) - int(pb[i]));
        // A difference equal to the tolerance passes: with 3, a 3 is accepted and a 4 counted.
        if (difference > tolerance)
            ++differing;
        // Strict, so the first of several equal maxima is reported.
        if (difference > worstDifference)
        {
            worstDifference = difference;
            worst = i;
        }
    }
    if (differing != 0)
    {
        // Rows counted from the top, as the file stores them.
        const size_t pixel = worst / 4;
        // `worst` is a byte index: 1030 in an image 128 wide is pixel 257, so x 1, y 2.
        std::printf("%zu channel values differ from %s by more than %ld; the most (%d) at x %zu, y %zu\n", differing,
            argv[2], tolerance, worstDifference, pixel % a.width, pixel / a.width);
        return 1;
    }
    std::printf("Image matches %s\n", argv[2]);
    return 0;
}
