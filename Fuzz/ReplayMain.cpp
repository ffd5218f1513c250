// Replays checked-in fuzz inputs through their targets' entry points, so every
// input that once broke a reader stays in the test suite.
//
//   SedgeFuzzReplay <Target> <file or folder>...   runs each input once
//   SedgeFuzzReplay --seeds <Target> <folder>      writes the target's seed inputs
//   SedgeFuzzReplay --list                         names the targets
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Fuzz/FuzzTarget.h"

namespace
{
// Matches the whole name, case included. The pointer goes into the vector of GetFuzzTargets, so it
// holds only while no further target is registered. A miss is reported here, which lets callers
// just return 1.
const FuzzTargetInfo* Find(const char* name)
{
    for (const FuzzTargetInfo& t : GetFuzzTargets())
        if (std::strcmp(t.name, name) == 0)
            return &t;
    std::fprintf(stderr, "no fuzz target named %s\n", name);
    return nullptr;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0)
    {
        for (const FuzzTargetInfo& t : GetFuzzTargets())
            std::printf("%s\n", t.name);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--seeds") == 0)
    {
        const FuzzTargetInfo* target = Find(argv[2]);
        // An entry exists as soon as any one of a target's registrations has run, so a target
        // found by name can still have no seed function.
        if (target == nullptr || target->seeds == nullptr)
            return 1;
        EnsureFuzzEngine();
        const std::filesystem::path folder(argv[3]);
        std::filesystem::create_directories(folder);
        int written = 0;
        target->seeds([&](const char* name, const void* data, size_t size) {
            std::ofstream out(folder / name, std::ios::binary);
            out.write(static_cast<const char*>(data), std::streamsize(size));
            ++written;
        });
        std::printf("%d seeds written to %s\n", written, argv[3]);
        return 0;
    }
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s <Target> <file or folder>... | --seeds <Target> <folder> | --list\n", argv[0]);
        return 2;
    }
    const FuzzTargetInfo* target = Find(argv[1]);
    if (target == nullptr || target->function == nullptr)
        return 1;
    std::vector<std::filesystem::path> inputs;
    for (int i = 2; i < argc; ++i)
    {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path))
        {
            // Only the folder's own regular files are taken; subfolders are not entered.
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        }
        else
            inputs.push_back(path);
    }
    // Directory iteration has no specified order; sorting makes runs repeatable. It spans all
    // arguments, so "b a/2 a/1" replays as a/1, a/2, b.
    std::sort(inputs.begin(), inputs.end());
    EnsureFuzzEngine();
    for (const std::filesystem::path& input : inputs)
    {
        const std::vector<uint8_t> bytes = ReadFile(input);
        // The result is ignored: a failed check traps and ends the process, so a bad input shows
        // as a crash. An empty file arrives as size 0, possibly with a null pointer.
        target->function(bytes.data(), bytes.size());
    }
    std::printf("%s: %zu inputs replayed\n", target->name, inputs.size());
    ShutdownFuzzEngine();
    // Replaying nothing counts as failure, so a test pointed at an empty folder does not pass.
    return inputs.empty() ? 1 : 0;
}
