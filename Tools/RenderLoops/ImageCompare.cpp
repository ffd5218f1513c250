// sedge-imagecompare: compares a written image with its golden one, each channel
// of each pixel within a tolerance, and says where they differ most.
//   sedge-imagecompare written.png golden.png [tolerance 0-255, default 3]
// Exit status 0 when they match, 1 when they differ, 2 when an image cannot be read.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
bool ReadPNG(const char* path, png_image& image, std::vector<uint8_t>& pixels)
{
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path))
        return false;
    image.format = PNG_FORMAT_RGBA;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0)
    {
        png_image_free(&image);
        return false;
    }
    return true;
}
}

int main(int argc, char** argv)
{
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
        if (difference > tolerance)
            ++differing;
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
        std::printf("%zu channel values differ from %s by more than %ld; the most (%d) at x %zu, y %zu\n", differing,
            argv[2], tolerance, worstDifference, pixel % a.width, pixel / a.width);
        return 1;
    }
    std::printf("Image matches %s\n", argv[2]);
    return 0;
}
