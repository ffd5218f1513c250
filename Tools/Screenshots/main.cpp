// sedge-screenshots: renders each of the game's screens headless and compares
// them with reference pictures. Every screen runs in a player of its own on
// fresh XDG folders (a first start), with a fixed game-clock step, so the frame
// taken a fixed game time after the screen's steps is the same on every run.
//   sedge-screenshots [--player P] [--data D] [--only NAME] [--check] OUT [--compare REF | --update REF]
// OUT receives <name>.png (halved to keep references small), <name>.log and
// <name>.layout (what the player drew where). --check also judges each screen's
// layout against its full-size frame (see ScreenCheck.h) and fails on a fault.
// --compare prints one line per screen and fails when one differs or has no
// reference; --update writes the references.
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Tools/Screenshots/ScreenCheck.h"

extern char** environ;

namespace
{
namespace fs = std::filesystem;

struct Screen
{
    const char* name;
    // The player's shot steps (see the player's -shotsteps) and the game seconds after them.
    const char* steps;
    double seconds;
};

// The game clock advances a thirtieth of a second a frame, the game's own rate.
constexpr const char* kFixedStep = "0.0333333333";
// "--device vulkan": the player draws on the Vulkan device (validation layers on).
bool s_Vulkan = false;
constexpr int kTolerance = 12;
// The share of pixels that may differ beyond the tolerance (text edges, video decoding).
constexpr double kDifferingShare = 0.005;

const Screen kScreens[] = {
    {"boot", "", 0.0},
    {"video", "", 2.0},
    // The intro's start button, as a later start's tap fades it in.
    {"start", "start", 1.5},
    {"menu-en", "language:en,scene:MainMenu", 1.5},
    {"menu-de", "language:de,scene:MainMenu", 1.5},
    {"menu-fr", "language:fr,scene:MainMenu", 1.5},
    {"menu-es", "language:es,scene:MainMenu", 1.5},
    {"menu-ja", "language:ja,scene:MainMenu", 1.5},
    {"computer", "scene:MainMenu,wait:2,computer", 1.0},
    // The options panel, and its language panel in the language just chosen there.
    {"options", "scene:MainMenu,wait:2,options", 1.0},
    {"languages", "scene:MainMenu,wait:2,options,wait:0.5,languages,language:ja", 1.0},
    {"lobby", "scene:Lobby", 2.0},
    {"account", "scene:Lobby,wait:1,account", 1.5},
    {"extras", "scene:Extras", 2.0},
    // The quit dialog of the menu's back key, an extras page, the account panel
    // with a name typed, and the lobby once signed in.
    {"quit", "scene:MainMenu,wait:2,quit", 1.0},
    {"extras-page", "scene:Extras,wait:2,page:1", 1.0},
    {"account-name", "scene:Lobby,wait:1,account,wait:1,name:sedge", 1.0},
    {"lobby-signed-in", "scene:Lobby,wait:2,joined:Player", 1.0},
    // The web page, the tutorial's table guided to its fifth step and at its
    // end panel, and the result panels of a match against the computer.
    {"webpage", "scene:WebPage", 1.0},
    {"webpage-offline", "offline,scene:WebPage", 1.0},
    // The stage map on a first visit (only the introduction open), and with the
    // stages open up to the third (in French too: the titles are translated).
    {"stagemap", "scene:SetupList", 4.0},
    {"stagemap-stages", "stages:2,scene:SetupList", 4.0},
    {"stagemap-fr", "language:fr,stages:2,scene:SetupList", 4.0},
    {"tutorial-step5", "tutorial,scene:Table,wait:3,guide:5,wait:3,guide:5,wait:3,guide:5,wait:3,guide:5,wait:3,guide:5,wait:3,guide:5,wait:3,guide:5,wait:3,guide:5,wait:3,guide:5,wait:3,guide:5,wait:3,guide:5,wait:3,guide:5,wait:3,guide:5,wait:3,guide:5,wait:3,guide:5,wait:3,guide:5", 1.0},
    {"tutorial-end", "tutorial:finished,scene:Table,wait:2,end:tutorial", 3.5},
    {"win", "computer:0,scene:Play,wait:10,result:win", 2.5},
    {"loss", "computer:0,scene:Play,wait:10,result:loss", 2.5},
    // The longest names of the five languages: on their plate and in the result's line.
    {"loss-fr", "language:fr,computer:2,scene:Play,wait:10,result:loss", 2.5},
    // A French stage's title in the stage result's line, between the ribbons.
    {"stage-lost-fr", "language:fr,stage:11,scene:Play,wait:10,result:loss", 2.5},
    {"draw", "computer:0,scene:Play,wait:10,result:draw", 2.5},
    // A match played to mid-way (player one's presses, the computer's answers)
    // and one played from a late board to its result; two players mid-way.
    {"match-midway", "computer:0,scene:Play,wait:3,play,wait:4.5,play,wait:4.5,play,wait:4.5,play,wait:4.5,play,wait:4.5,play,wait:4.5,play,wait:4.5,play,wait:4.5,play,wait:4.5,play,wait:4.5,play,wait:4.5,play,wait:4.5,play,wait:4.5,play,wait:4.5,play,wait:4.5,play,wait:4.5,play,wait:4.5,play,wait:4.5", 1.0},
    {"match-end", "computer:0,prefill,scene:Play,wait:3,play,wait:4,play,wait:4,play,wait:4,play,wait:4,play,wait:4,play,wait:4,play,wait:4,play,wait:4,play,wait:4,play,wait:4,play,wait:4,play,wait:4,play,wait:4,play,wait:4", 3.0},
    {"duel-midway", "duel,scene:Play,wait:3,play,wait:4,play,wait:4,play,wait:4,play,wait:4,play,wait:4,play,wait:4,play,wait:4,play,wait:4,play,wait:4,play,wait:4,play,wait:4,play,wait:4,play,wait:4,play,wait:4,play,wait:4,play,wait:4", 1.0},
};

struct Image
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

bool ReadImage(const fs::path& path, Image& image)
{
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return false;
    png.format = PNG_FORMAT_RGBA;
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr) == 0)
    {
        png_image_free(&png);
        return false;
    }
    image.width = png.width;
    image.height = png.height;
    return true;
}

bool WriteImage(const fs::path& path, const Image& image)
{
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr) != 0;
}

// Each output pixel is the mean of a 2 x 2 block.
Image Halve(const Image& full)
{
    Image half;
    half.width = full.width / 2;
    half.height = full.height / 2;
    half.rgba.resize(size_t(half.width) * half.height * 4);
    for (uint32_t y = 0; y < half.height; ++y)
        for (uint32_t x = 0; x < half.width; ++x)
            for (uint32_t c = 0; c < 4; ++c)
            {
                int sum = 0;
                for (uint32_t dy = 0; dy < 2; ++dy)
                    for (uint32_t dx = 0; dx < 2; ++dx)
                        sum += full.rgba[((size_t(y) * 2 + dy) * full.width + x * 2 + dx) * 4 + c];
                half.rgba[(size_t(y) * half.width + x) * 4 + c] = uint8_t((sum + 2) / 4);
            }
    return half;
}

// The share of pixels with a channel off by more than the tolerance; negative when the sizes differ.
double DifferingShare(const Image& a, const Image& b)
{
    if (a.width != b.width || a.height != b.height)
        return -1.0;
    size_t differing = 0;
    const size_t pixels = size_t(a.width) * a.height;
    for (size_t i = 0; i < pixels; ++i)
        for (size_t c = 0; c < 4; ++c)
            if (std::abs(int(a.rgba[i * 4 + c]) - int(b.rgba[i * 4 + c])) > kTolerance)
            {
                ++differing;
                break;
            }
    return pixels == 0 ? 0.0 : double(differing) / double(pixels);
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A normal run prints no error or warning line.
bool CleanLog(const std::string& log)
{
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("ERROR") != std::string::npos || line.find("rror:") != std::string::npos ||
            line.find("Exception") != std::string::npos || line.find("Player log:") != std::string::npos ||
            line.find("arning") != std::string::npos)
            return false;
    return true;
}

// Runs the player on the screen with its output in the log; its exit status, or -1.
int RunPlayer(const std::string& player, const std::string& data, const Screen& screen, const fs::path& shot,
    const fs::path& log, const fs::path& home)
{
    for (const char* folder : {"data", "config", "cache"})
        fs::create_directories(home / folder);
    std::vector<std::string> arguments = {player, "-headless", "-datafolder", data, "-fixedstep", kFixedStep,
        "-screenshot", shot.string(), "-shottime", std::to_string(screen.seconds)};
    if (screen.steps[0] != '\0')
    {
        arguments.push_back("-shotsteps");
        arguments.push_back(screen.steps);
    }
    if (s_Vulkan)
        arguments.push_back("-force-vulkan");
    std::vector<std::string> environment;
    if (s_Vulkan)
        environment.push_back("SEDGE_VULKAN_VALIDATION=1");
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "XDG_", 4) != 0)
            environment.push_back(*entry);
    environment.push_back("XDG_DATA_HOME=" + (home / "data").string());
    environment.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    environment.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    std::vector<char*> argv, envp;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, player.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // A player ended by a signal reports as the shell does: 128 and the signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Judges the screen's layout against its full-size frame; false on a fault.
bool CheckScreen(const std::string& name, const Image& image, const fs::path& layoutFile)
{
    ScreenCheck::Layout layout;
    std::string problem;
    if (!ScreenCheck::ParseLayout(ReadText(layoutFile), layout, problem))
    {
        std::printf("%s: CHECK FAILED: the layout %s cannot be read: %s\n", name.c_str(), layoutFile.c_str(), problem.c_str());
        return false;
    }
    ScreenCheck::Image frame{image.width, image.height, image.rgba};
    const std::vector<std::string> faults = ScreenCheck::Check(layout, frame);
    for (const std::string& fault : faults)
        std::printf("%s: CHECK FAILED: %s\n", name.c_str(), fault.c_str());
    if (faults.empty())
        std::printf("%s: layout and contrast check passed\n", name.c_str());
    return faults.empty();
}

int Usage()
{
    std::fprintf(stderr, "usage: sedge-screenshots [--player P] [--data D] [--only NAME] [--check] [--device gles|vulkan] OUT [--compare REF | --update REF]\n");
    return 2;
}
}

int main(int argc, char** argv)
{
    const fs::path self = fs::weakly_canonical(fs::path(argv[0]));
    std::string player = (self.parent_path() / "sedge-player").string();
    std::string data = (self.parent_path() / "Data").string();
    std::string only, out, reference;
    bool update = false;
    bool check = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--player" && hasValue)
            player = argv[++i];
        else if (argument == "--data" && hasValue)
            data = fs::absolute(argv[++i]).string();
        else if (argument == "--only" && hasValue)
            only = argv[++i];
        else if (argument == "--check")
            check = true;
        else if (argument == "--device" && hasValue && (std::string(argv[i + 1]) == "vulkan" || std::string(argv[i + 1]) == "gles"))
            s_Vulkan = std::string(argv[++i]) == "vulkan";
        else if ((argument == "--compare" || argument == "--update") && hasValue && reference.empty())
        {
            update = argument == "--update";
            reference = argv[++i];
        }
        else if (argument.rfind("--", 0) != 0 && out.empty())
            out = argument;
        else
            return Usage();
    }
    if (out.empty())
        return Usage();
    std::error_code error;
    fs::create_directories(out, error);
    if (!reference.empty())
        fs::create_directories(reference, error);
    int failures = 0;
    int checkFailures = 0;
    int ran = 0;
    for (const Screen& screen : kScreens)
    {
        if (!only.empty() && only != screen.name)
            continue;
        ++ran;
        const fs::path folder(out);
        const fs::path full = folder / (std::string(screen.name) + "-full.png");
        const fs::path shot = folder / (std::string(screen.name) + ".png");
        const fs::path log = folder / (std::string(screen.name) + ".log");
        // XDG folders must be absolute paths, else the default ones are used.
        const fs::path home = fs::absolute(folder / "xdg" / screen.name);
        fs::remove_all(home, error);
        fs::remove(shot, error);
        const int status = RunPlayer(player, data, screen, full, log, home);
        Image image;
        if (status != 0 || !CleanLog(ReadText(log)) || !ReadImage(full, image))
        {
            std::printf("%s: FAILED: the player run (status %d) wrote no clean frame; see %s\n", screen.name, status, log.c_str());
            ++failures;
            continue;
        }
        const fs::path layoutFile = folder / (std::string(screen.name) + ".layout");
        fs::rename(fs::path(full.string() + ".layout"), layoutFile, error);
        if (check && !CheckScreen(screen.name, image, layoutFile))
            ++checkFailures;
        fs::remove(full, error);
        const Image half = Halve(image);
        if (!WriteImage(shot, half))
        {
            std::printf("%s: FAILED: cannot write %s\n", screen.name, shot.c_str());
            ++failures;
            continue;
        }
        if (reference.empty())
        {
            std::printf("%s: written %s\n", screen.name, shot.c_str());
            continue;
        }
        const fs::path expected = fs::path(reference) / (std::string(screen.name) + ".png");
        if (update)
        {
            if (WriteImage(expected, half))
                std::printf("%s: reference written %s\n", screen.name, expected.c_str());
            else
            {
                std::printf("%s: FAILED: cannot write the reference %s\n", screen.name, expected.c_str());
                ++failures;
            }
            continue;
        }
        Image golden;
        if (!ReadImage(expected, golden))
        {
            std::printf("%s: FAILED: no reference %s\n", screen.name, expected.c_str());
            ++failures;
            continue;
        }
        const double share = DifferingShare(half, golden);
        if (share < 0.0)
        {
            std::printf("%s: DIFFERS: %ux%u against the reference's %ux%u\n", screen.name, half.width, half.height, golden.width,
                golden.height);
            ++failures;
        }
        else if (share > kDifferingShare)
        {
            std::printf("%s: DIFFERS: %.2f%% of the pixels are off by more than %d\n", screen.name, share * 100.0, kTolerance);
            ++failures;
        }
        else
            std::printf("%s: matches (%.2f%% of the pixels off by more than %d)\n", screen.name, share * 100.0, kTolerance);
    }
    if (ran == 0)
    {
        std::printf("no screen named '%s'\n", only.c_str());
        return 2;
    }
    if (check)
        std::printf("%d of %d screens failed the layout and contrast check\n", checkFailures, ran);
    std::printf("%d of %d screens %s\n", ran - failures, ran, failures + checkFailures == 0 ? "passed" : "passed; screens FAILED");
    return failures + checkFailures == 0 ? 0 : 1;
}
