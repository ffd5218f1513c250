// sedge-videoclips <folder>: writes the intro clips into the folder.
#include <cstdio>
#include <string>

#include "Tools/VideoClips/IntroClips.h"

// Makes each language's clip in memory and writes it before starting the next. The first failure
// ends the run with 1, leaving the earlier clips in the folder.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: sedge-videoclips <folder>\n");
        return 2;
    }
    for (const IntroClipLanguage& language : IntroClipLanguages())
    {
        const std::string path = std::string(argv[1]) + "/" + IntroClipFileName(language);
        const std::vector<uint8_t> bytes = MakeIntroClip(language);
        // The empty check comes first, so a clip that could not be made never replaces a file.
        if (bytes.empty() || !WriteBytesToFile(path, bytes))
        {
            std::fprintf(stderr, "sedge-videoclips: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
    }
    return 0;
}
