// sedge-screenpictures: draws the menu screens' pictures into the data folders.
//   sedge-screenpictures <Data folder>
// The pictures in Data/Screens, Data/Lobby and Data/Player under Pictures/Menu
// are this tool's output.
#include <cstdio>
#include <string>

#include "Tools/Pictures/ScreenPictures.h"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <Data folder>\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!ScreenPictures::WriteAll(argv[1], error))
    {
        std::fprintf(stderr, "sedge-screenpictures: %s\n", error.c_str());
        return 1;
    }
    std::printf("sedge-screenpictures: wrote the menu pictures below %s\n", argv[1]);
    return 0;
}
