// sedge-pictures: draws the match screen's pictures into PNG files.
//   sedge-pictures <output folder>
// The pictures in Data/Match/Pictures are this tool's output.
#include <cstdio>
#include <string>

#include "Tools/Pictures/Pictures.h"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!Pictures::WriteAll(argv[1], error))
    {
        std::fprintf(stderr, "sedge-pictures: %s\n", error.c_str());
        return 1;
    }
    std::printf("sedge-pictures: wrote the pictures to %s\n", argv[1]);
    return 0;
}
