// The player as a person meets it, on the game's data, headless:
//
// - the spread of a match's frame times: matches against the computer played by
//   the player's own test driver (-autoplay) at a fixed game step of 1/30 s, the
//   frames of the match screen over 2 minutes of play (3,600 frames), on the
//   OpenGL ES device and on the Vulkan device; printed: the median (p50), p99
//   and worst frame, and p99 / p50 (goal on OpenGL ES: at most 2). The baseline,
//   on OpenGL ES: the GL calls of a window of the same match (270 frames from
//   the second move on) recorded through the device's entry-point table and
//   replayed straight to GL, each present of the replay ending a frame (the
//   rasteriser's work the same as the player's): the spread the GPU side alone
//   gives;
// - the player's peak memory over that run (its peak resident set, from the
//   kernel's accounting of the child), beside the data folder's size;
// - the first start's time to its first interactive frame (fresh preferences:
//   the boot scene hands over to the intro, whose first frame takes a press)
//   from the process's spawn, with the data folder and the program evicted
//   from the page cache first, against reading the data folder's files cold
//   in the same run (evicted the same way).
//
// Each figure is the median of the rounds; the sides alternate within a round.
//
//   BenchMatchSpread [--data folder] [--rounds N] [--frames K] [--devices gles,vulkan] [--show-child]
//
// Only the files named are evicted (posix_fadvise), not the machine's whole
// cache: the system's libraries (Mesa's among them) stay warm.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Benchmarks/GLCallRecorder.h"
#include "Classes/LibEntryPoint.h"
#include "Game/Screens/ScreenShots.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Player/Player.h"
#include "Platform/EGL/GLContextEGL.h"

extern char** environ;

// The player's own entry (Classes/Player/main.cpp, built into this program under this name).
int SedgePlayerMain(int argc, char** argv);

namespace
{
namespace fs = std::filesystem;

constexpr const char* kFixedStep = "0.0333333333";
constexpr int kDefaultFrames = 3600;
// Enough matches against the computer for the frames asked for.
constexpr const char* kMatches = "0,1,2,0,1,2,0,1,2";
constexpr const char* kMatchScene = "Play";
constexpr const char* kFirstInteractiveScene = "Intro";
// The replayed window: from the second move on (3 s + 4.5 s into the match at
// 30 frames a game second), 270 frames.
constexpr int kReplayStart = 225;
constexpr int kReplayFrames = 270;

int64_t NowNs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// --- the child player's side

enum class ChildMode
{
    kSpread,
    kReplay,
    kStartup
};

ChildMode s_Mode = ChildMode::kSpread;
int s_Frames = kDefaultFrames;
PlayerLoopUpdateFunction s_PlayerUpdateTime = nullptr;
PlayerLoopUpdateFunction s_PresentAfterDraw = nullptr;
// Frame starts, and whether the match screen was up at each.
std::vector<int64_t> s_FrameStarts;
std::vector<char> s_InMatch;
int s_MatchFrames = 0;
// The replay's side, on the render thread.
GLCallRecorder::Recording s_Recording;
bool s_RecorderOn = false;
std::vector<int64_t> s_ReplayPresents;

enum PluginEvent : int32_t
{
    kFinish = 1,
    kRecordStarts,
    kRecordEnds,
    kReplay,
};

// The shell's present callback, on the render thread: the recording marks it.
void Present(const SedgeFrameStats& stats)
{
    if (s_RecorderOn)
        GLCallRecorder::Recorder::Instance().Present();
    SedgeNotifyPresent(stats);
}

// A present of the replay: what the device's present does after its calls
// (its resolve waits for the rasteriser), the frame's end.
void ReplayPresent()
{
    SedgePresentFrameGLES(FrameStatisticsGLES());
    s_ReplayPresents.push_back(NowNs());
}

void GL_APIENTRY OnRenderThread(int32_t event)
{
    switch (event)
    {
        case kFinish:
            gApiGLES->glFinish();
            break;
        case kRecordStarts:
            GLCallRecorder::Recorder::Instance().Install(*gApiGLES);
            s_RecorderOn = true;
            break;
        case kRecordEnds:
            s_RecorderOn = false;
            GLCallRecorder::Recorder::Instance().Uninstall(*gApiGLES);
            s_Recording = GLCallRecorder::Recorder::Instance().Take();
            break;
        case kReplay:
        {
            GLCallRecorder::Replayer replayer(*gApiGLES, &ReplayPresent);
            s_ReplayPresents.push_back(NowNs());
            replayer.Replay(s_Recording);
            break;
        }
    }
}

void Issue(int32_t event)
{
    MainGfxDevice().IssuePluginEvent(&OnRenderThread, event);
}

void WaitForDevice()
{
    GfxDevice& device = MainGfxDevice();
    device.FinishRendering();
    device.WaitOnCPUFence(device.InsertCPUFence());
}

void PrintSpread(const char* name, std::vector<int64_t> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return;
    const auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
    std::printf("matchspread: %s frames=%zu p50=%lld p99=%lld worst=%lld\n", name, v.size(), (long long)at(0.5), (long long)at(0.99),
        (long long)v.back());
}

[[noreturn]] void ReportSpreadAndExit()
{
    WaitForDevice();
    // A frame is the time from its start to the next frame's start; a frame of
    // the match is one that started and ended on the match screen.
    std::vector<int64_t> match, all;
    for (size_t i = 0; i + 1 < s_FrameStarts.size(); ++i)
    {
        const int64_t frame = s_FrameStarts[i + 1] - s_FrameStarts[i];
        all.push_back(frame);
        if (s_InMatch[i] && s_InMatch[i + 1])
            match.push_back(frame);
    }
    PrintSpread("match", match);
    PrintSpread("all", all);
    std::fflush(stdout);
    std::_Exit(0);
}

// The window's calls recorded, then replayed once, a frame per present.
void ReplayWindow(int matchFrame)
{
    if (matchFrame == kReplayStart)
    {
        Issue(kFinish);
        WaitForDevice();
        Issue(kRecordStarts);
    }
    else if (matchFrame == kReplayStart + kReplayFrames)
    {
        Issue(kFinish);
        Issue(kRecordEnds);
        WaitForDevice();
        if (s_Recording.Unsupported() != 0)
        {
            std::printf("matchspread: the recording holds %llu calls it cannot replay\n", (unsigned long long)s_Recording.Unsupported());
            std::_Exit(1);
        }
        Issue(kReplay);
        WaitForDevice();
        std::vector<int64_t> frames;
        for (size_t i = 0; i + 1 < s_ReplayPresents.size(); ++i)
            frames.push_back(s_ReplayPresents[i + 1] - s_ReplayPresents[i]);
        PrintSpread("replay", frames);
        std::fflush(stdout);
        std::_Exit(0);
    }
}

// The first system of every frame.
void FrameStarts()
{
    if (s_Mode == ChildMode::kReplay && Screens::ScreenShots::ActiveScene() == kMatchScene)
        ReplayWindow(++s_MatchFrames);
    if (s_Mode == ChildMode::kSpread)
    {
        const bool inMatch = Screens::ScreenShots::ActiveScene() == kMatchScene;
        if (inMatch || !s_FrameStarts.empty())
        {
            s_FrameStarts.push_back(NowNs());
            s_InMatch.push_back(inMatch ? 1 : 0);
        }
        if (inMatch && ++s_MatchFrames > s_Frames)
            ReportSpreadAndExit();
    }
    if (s_PlayerUpdateTime != nullptr)
        s_PlayerUpdateTime();
}

void PresentAfterDraw()
{
    if (s_PresentAfterDraw != nullptr)
        s_PresentAfterDraw();
    if (s_Mode == ChildMode::kStartup && GetPresentedFrameCount() > 0 &&
        Screens::ScreenShots::ActiveScene() == kFirstInteractiveScene)
    {
        WaitForDevice();
        std::printf("matchspread: interactive=%lld\n", (long long)NowNs());
        std::fflush(stdout);
        std::_Exit(0);
    }
}

void HookPlayerLoop()
{
    if (s_PlayerUpdateTime != nullptr || s_PresentAfterDraw != nullptr)
        return;
    PlayerLoopUpdateFunction* first = GetPlayerLoopSlot("Initialization/PlayerUpdateTime");
    PlayerLoopUpdateFunction* present = GetPlayerLoopSlot("PostLateUpdate/PresentAfterDraw");
    if (first == nullptr || present == nullptr)
    {
        std::printf("matchspread: the player loop has no slots to hook\n");
        std::_Exit(1);
    }
    s_PlayerUpdateTime = *first;
    s_PresentAfterDraw = *present;
    SetPresentCallbackGLES(&Present);
    *first = &FrameStarts;
    *present = &PresentAfterDraw;
}

// --- the parent's side

struct ChildResult
{
    std::string mode;
    int status = -1;
    int64_t spawned = 0;
    long peakKb = 0; // the child's peak resident set
    std::map<std::string, std::string> values;
    std::vector<std::string> lines;
    bool ok = false;
};

// The preferences a finished tutorial leaves (the intro seen, the menu
// unlocked), in the store's format: "SPRF", version, count, entries, FNV-1a.
void WriteLaterStartPreferences(const fs::path& file)
{
    std::vector<uint8_t> out = {'S', 'P', 'R', 'F'};
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    const std::pair<const char*, int32_t> entries[] = {{"IntroVideoSeen", 1}, {"MenuUnlocked", 1}, {"TutorialStage", 2}};
    u32(1);
    u32(3);
    for (const auto& [key, value] : entries)
    {
        out.push_back(1);
        u32(uint32_t(std::strlen(key)));
        out.insert(out.end(), key, key + std::strlen(key));
        u32(uint32_t(value));
    }
    uint32_t h = 2166136261u;
    for (uint8_t b : out)
        h = (h ^ b) * 16777619u;
    u32(h);
    fs::create_directories(file.parent_path());
    if (FILE* f = std::fopen(file.c_str(), "wb"))
    {
        std::fwrite(out.data(), 1, out.size(), f);
        std::fclose(f);
    }
}

ChildResult RunChildProcess(const std::string& mode, const std::vector<std::string>& playerArgs, const fs::path& home,
    bool laterStart)
{
    ChildResult result;
    result.mode = mode;
    fs::remove_all(home);
    fs::create_directories(home / "data");
    fs::create_directories(home / "cache");
    fs::create_directories(home / "config");
    if (laterStart)
        WriteLaterStartPreferences(home / "config" / "sedge3d" / "PlayerPrefs");
    std::vector<std::string> arguments = {"/proc/self/exe", "--child", mode};
    arguments.insert(arguments.end(), playerArgs.begin(), playerArgs.end());
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "XDG_", 4) != 0 && std::strncmp(*entry, "DISPLAY=", 8) != 0 &&
            std::strncmp(*entry, "WAYLAND_DISPLAY=", 16) != 0)
            environment.push_back(*entry);
    environment.push_back("XDG_DATA_HOME=" + (home / "data").string());
    environment.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    environment.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    std::vector<char*> argv, envp;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    result.spawned = NowNs();
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof(buffer))) > 0;)
        output.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    rusage usage {};
    if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid)
        return result;
    result.status = status;
    result.peakKb = usage.ru_maxrss;
    for (size_t start = 0; start < output.size();)
    {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        if (line.rfind("matchspread: ", 0) != 0)
            continue;
        result.lines.push_back(line.substr(13));
        // "key=value" words, each prefixed by the line's first word when that has no '='.
        std::string prefix;
        for (size_t at = 13; at < line.size();)
        {
            size_t space = line.find(' ', at);
            if (space == std::string::npos)
                space = line.size();
            const std::string word = line.substr(at, space - at);
            const size_t equals = word.find('=');
            if (equals == std::string::npos)
                prefix = word + ".";
            else
                result.values[prefix + word.substr(0, equals)] = word.substr(equals + 1);
            at = space + 1;
        }
    }
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !result.lines.empty();
    return result;
}

double Value(const ChildResult& r, const std::string& key)
{
    auto it = r.values.find(key);
    return it == r.values.end() ? 0.0 : std::atof(it->second.c_str());
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Drops a file's pages from the page cache (it is only read, so every page is clean).
void Evict(const fs::path& file)
{
    const int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

void EvictFolder(const fs::path& folder)
{
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            Evict(entry.path());
}

// Every file of the folder read into memory; the bytes read.
uint64_t ReadFolder(const fs::path& folder)
{
    uint64_t total = 0;
    std::vector<char> buffer(1 << 20);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    {
        if (!entry.is_regular_file())
            continue;
        const int fd = open(entry.path().c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;)
            total += uint64_t(n);
        close(fd);
    }
    return total;
}

void PrintLoad()
{
    double load[3] = {0, 0, 0};
    if (FILE* f = std::fopen("/proc/loadavg", "r"))
    {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3)
            load[0] = load[1] = load[2] = 0;
        std::fclose(f);
    }
    std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

bool Failed(const ChildResult& c)
{
    if (c.ok)
        return false;
    std::fprintf(stderr, "error: the %s child player failed (%s %d)%s\n", c.mode.c_str(), WIFSIGNALED(c.status) ? "signal" : "exit status",
        WIFSIGNALED(c.status) ? WTERMSIG(c.status) : WEXITSTATUS(c.status), c.lines.empty() ? ", no result" : ":");
    for (const std::string& line : c.lines)
        std::fprintf(stderr, "  %s\n", line.c_str());
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
    {
        s_Mode = std::strcmp(argv[2], "startup") == 0 ? ChildMode::kStartup
               : std::strcmp(argv[2], "replay") == 0  ? ChildMode::kReplay
                                                       : ChildMode::kSpread;
        std::vector<char*> args = {argv[0]};
        for (int i = 3; i < argc; ++i)
        {
            if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            {
                s_Frames = std::max(1, std::atoi(argv[++i]));
                continue;
            }
            args.push_back(argv[i]);
        }
        args.push_back(nullptr);
        GetGlobalCallbacks().initializedEngineGraphics.Register(&HookPlayerLoop);
        SedgePlayerMain(int(args.size()) - 1, args.data());
        std::printf("matchspread: the player ended before its frames were counted\n");
        return 1;
    }

    std::string data = SEDGE_BENCH_PLAYER_DATA;
    int rounds = 3;
    int frames = kDefaultFrames;
    std::vector<std::string> devices = {"gles", "vulkan"};
    bool showChild = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--data" && i + 1 < argc)
            data = argv[++i];
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--frames" && i + 1 < argc)
            frames = std::max(1, std::atoi(argv[++i]));
        else if (a == "--devices" && i + 1 < argc)
        {
            devices.clear();
            for (std::string list = argv[++i]; !list.empty();)
            {
                const size_t comma = list.find(',');
                devices.push_back(list.substr(0, comma));
                list = comma == std::string::npos ? std::string() : list.substr(comma + 1);
            }
        }
        else if (a == "--show-child")
            showChild = true;
        else
        {
            std::fprintf(stderr, "usage: BenchMatchSpread [--data folder] [--rounds N] [--frames K] [--devices gles,vulkan] [--show-child]\n");
            return 2;
        }
    }
    if (!fs::is_directory(data))
    {
        std::fprintf(stderr, "error: no data folder at %s (build the target sedge-player-data)\n", data.c_str());
        return 1;
    }
    auto matchArgs = [&](const std::string& device) {
        std::vector<std::string> args = {"-headless", "-datafolder", data, "-fixedstep", kFixedStep, "-autoplay", kMatches,
            "--frames", std::to_string(frames)};
        if (device == "vulkan")
            args.insert(args.begin() + 1, "-force-vulkan");
        return args;
    };
    const std::vector<std::string> startArgs = {"-headless", "-datafolder", data};
    if (showChild)
    {
        // Quoted for a shell; run with fresh XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME.
        std::printf("%s --child spread", fs::canonical("/proc/self/exe").c_str());
        for (const std::string& a : matchArgs(devices.empty() ? "gles" : devices[0]))
            std::printf(" '%s'", a.c_str());
        std::printf("\n");
        return 0;
    }

    const fs::path temp = fs::temp_directory_path() / ("sedge-bench-matchspread-" + std::to_string(getpid()));
    const fs::path self = fs::canonical("/proc/self/exe");
    std::map<std::string, std::vector<double>> p50, p99, worst, allP99, allWorst, peakMb, matchFrames;
    std::vector<double> startup, coldRead, replayP50, replayP99, replayWorst;
    uint64_t bytes = 0;
    bool failed = false;
    for (int round = 0; round < rounds && !failed; ++round)
    {
        for (const std::string& device : devices)
        {
            const ChildResult c = RunChildProcess("spread", matchArgs(device), temp / "home", true);
            if ((failed = Failed(c)))
                break;
            p50[device].push_back(Value(c, "match.p50"));
            p99[device].push_back(Value(c, "match.p99"));
            worst[device].push_back(Value(c, "match.worst"));
            allP99[device].push_back(Value(c, "all.p99"));
            allWorst[device].push_back(Value(c, "all.worst"));
            matchFrames[device].push_back(Value(c, "match.frames"));
            peakMb[device].push_back(double(c.peakKb) / 1024.0);
        }
        if (failed)
            break;
        if (std::find(devices.begin(), devices.end(), "gles") != devices.end())
        {
            const ChildResult r = RunChildProcess("replay", matchArgs("gles"), temp / "home", true);
            if ((failed = Failed(r)))
                break;
            replayP50.push_back(Value(r, "replay.p50"));
            replayP99.push_back(Value(r, "replay.p99"));
            replayWorst.push_back(Value(r, "replay.worst"));
        }
        // The first start, cold: the folder and the program out of the page cache.
        EvictFolder(data);
        Evict(self);
        const ChildResult s = RunChildProcess("startup", startArgs, temp / "home", false);
        if ((failed = Failed(s)))
            break;
        startup.push_back(Value(s, "interactive") - double(s.spawned));
        EvictFolder(data);
        const int64_t readStart = NowNs();
        bytes = ReadFolder(data);
        coldRead.push_back(double(NowNs() - readStart));
    }
    fs::remove_all(temp);
    if (failed)
        return 1;
    std::printf("Matches against the computer, the match screen's frames over %d frames of play (%.0f s at the game step "
                "of 1/30 s), %d rounds, median of the rounds:\n", frames, frames / 30.0, rounds);
    std::printf("%-8s %8s %10s %10s %10s %9s %12s %12s %12s\n", "device", "frames", "p50 ms", "p99 ms", "worst ms", "p99/p50",
        "all p99 ms", "all worst ms", "peak MB");
    for (const std::string& device : devices)
    {
        const double median = Median(p50[device]), high = Median(p99[device]);
        std::printf("%-8s %8.0f %10.3f %10.3f %10.3f %9.2f %12.3f %12.3f %12.1f\n", device.c_str(), Median(matchFrames[device]),
            median / 1e6, high / 1e6, Median(worst[device]) / 1e6, median > 0 ? high / median : 0.0,
            Median(allP99[device]) / 1e6, Median(allWorst[device]) / 1e6, Median(peakMb[device]));
    }
    if (!replayP50.empty())
        std::printf("%-8s %8d %10.3f %10.3f %10.3f %9.2f   (OpenGL ES: a window's GL calls replayed straight to GL)\n", "replay",
            kReplayFrames - 1, Median(replayP50) / 1e6, Median(replayP99) / 1e6, Median(replayWorst) / 1e6,
            Median(replayP50) > 0 ? Median(replayP99) / Median(replayP50) : 0.0);
    std::printf("(goal: p99/p50 at most 2 on OpenGL ES; \"all\": every frame from the first of the match screen on, menus "
                "and loads included)\n");
    std::printf("peak memory: the player's peak resident set over the run, against the data folder's %.1f MB\n",
        double(bytes) / (1 << 20));
    std::printf("\nFirst start to its first interactive frame (the intro's), cold: %.1f ms; reading the data folder's %.1f MB "
                "cold: %.1f ms (ratio %.1fx)\n", Median(startup) / 1e6, double(bytes) / (1 << 20), Median(coldRead) / 1e6,
        Median(coldRead) > 0 ? Median(startup) / Median(coldRead) : 0.0);
    PrintLoad();
    return 0;
}
