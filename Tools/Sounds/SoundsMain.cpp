// sedge-sounds: synthesises the game's sounds from their recipes, to listen to
// them or to check a recipe by hand (the data builder synthesises the same
// recipes straight into the sound bank).
//   sedge-sounds [--wav] <output folder> <recipe.sound>...
// Each recipe becomes <output folder>/<recipe name>.ogg (Ogg Vorbis, quality
// 0.5), or .wav (16-bit PCM) with --wav.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Platform/SoundKit/SoundKit.h"
#include "Tools/Sounds/SoundRecipe.h"

// Handles each recipe on its own: a failure is reported and counted, and the next one still runs.
// Returns 2 for wrong arguments, 1 if any recipe failed and 0 otherwise.
int main(int argc, char** argv)
{
    int first = 1;
    const bool wav = argc > 1 && std::strcmp(argv[1], "--wav") == 0;
    if (wav)
        ++first;
    // Needs the folder and at least one recipe after the optional switch.
    if (argc - first < 2)
    {
        std::fprintf(stderr, "usage: %s [--wav] <output folder> <recipe.sound>...\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[first];
    std::error_code made;
    // The error code keeps this from throwing; a folder that could not be made shows up below when
    // the output file fails to open.
    std::filesystem::create_directories(folder, made);
    int failures = 0;
    for (int i = first + 1; i < argc; ++i)
    {
        std::ifstream in(argv[i], std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        SynthesizedSound sound;
        std::string error;
        // The stream is tested first, so an unreadable file is never parsed and the message below
        // can tell the two cases apart.
        if (!in || !SynthesizeRecipe(text.str(), sound, error))
        {
            std::fprintf(stderr, "%s: %s\n", argv[i], in ? error.c_str() : "cannot be read");
            ++failures;
            continue;
        }
        const unsigned frames = unsigned(sound.samples.size() / size_t(sound.channels));
        std::vector<uint8_t> bytes;
        if (wav)
        {
            SoundKit::DecodedAudio audio;
            audio.format = SoundKit::kFormatPCM16;
            audio.channels = sound.channels;
            audio.rate = sound.rate;
            audio.frames = frames;
            for (float x : sound.samples)
            {
                // Clamped before scaling, since a value beyond 1 would not fit in 16 bits; 1.0
                // becomes 32767 and -1.0 becomes -32767.
                const int16_t v = int16_t(std::lrint(std::max(-1.0f, std::min(x, 1.0f)) * 32767.0f));
                // Low byte first, the order 16-bit WAV data uses.
                audio.data.push_back(uint8_t(v & 0xff));
                audio.data.push_back(uint8_t((uint16_t(v) >> 8) & 0xff));
            }
            bytes = SoundKit::WriteWav(audio);
        }
        else
            bytes = SoundKit::EncodeVorbis(sound.samples.data(), frames, sound.channels, sound.rate, 0.5f);
        // Only the stem is kept, so a/jump.sound becomes jump.ogg in the output folder, and two
        // recipes with the same stem write to the same file.
        const std::filesystem::path out = folder / (std::filesystem::path(argv[i]).stem().string() + (wav ? ".wav" : ".ogg"));
        FILE* file = std::fopen(out.c_str(), "wb");
        if (bytes.empty() || !file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[i], out.c_str());
            ++failures;
        }
        else
            std::printf("%s: %.2f s at %d Hz -> %s\n", argv[i], double(frames) / sound.rate, sound.rate, out.c_str());
        // Reached after failures too, when the file may never have been opened.
        if (file)
            std::fclose(file);
    }
    return failures == 0 ? 0 : 1;
}
