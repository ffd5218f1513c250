// An archived analytics container: its events file as the queue reads it
// back through its small buffer, with the header and position files beside.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Fuzz/FuzzTarget.h"
#include "Modules/SedgeAnalytics/EventQueue.h"

SEDGE_FUZZ_TARGET(ArchivedContainer)
{
    namespace fs = std::filesystem;
    static const fs::path root = fs::temp_directory_path() / ("sedge-fuzz-container-" + std::to_string(getpid()));
    const std::string name = "170000000012345.0000abcd";
    fs::create_directories(root / name);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The first bytes are also the position file, the rest the events file.
    const size_t split = size < 8 ? size : 8;
    if (FILE* file = std::fopen((root / name / "p").c_str(), "wb"))
    {
        std::fwrite(bytes.data(), 1, split, file);
        std::fclose(file);
    }
    if (FILE* file = std::fopen((root / name / "e").c_str(), "wb"))
    {
        std::fwrite(bytes.data() + split, 1, bytes.size() - split, file);
        std::fclose(file);
    }
    SedgeEngine::Analytics::EventContainer container;
    container.archiveRoot = root.string();
    char buffer[64];
    container.Load(name, buffer, sizeof(buffer));
    return 0;
}

SEDGE_FUZZ_SEEDS(ArchivedContainer)
{
    const char text[] = "5       (s)|{\"appid\":\"a\"}\n(g)|2\n(2){\"type\":\"appStart\",\"ts\":1}\n{\"type\":\"custom\",\"name\":\"x\"}\n(7)\n";
    write("container.txt", text, sizeof(text) - 1);
}
