// A frame of the match screen as the player runs it headless on the game's data:
// the player's own start-up and loop (scripts, animations and tweens, culling,
// the board, tokens, hands and counters, the UI canvas and its text, the forward
// loop, present) with the threaded device, against replaying the OpenGL ES calls
// those frames made straight to GL on the render thread (the rasteriser's work is
// the same on both sides, the present's own calls, the display's resolve, included:
// they go straight to GL, so the recording marks each present and its replay
// presents there too). The match is a match against the computer driven by
// the screenshots' steps at a fixed game step, so every run plays the same frames:
// one child player times a window of frames, another records the window's GL
// calls through the device's entry-point table and replays them once. Both
// windows start and end with the GPU idle (glFinish); each side is one window a
// round and the medians of the rounds are compared, so neither side is favoured
// by taking the best of more samples. Printed: both times per frame, the
// ratio (goal: at most 1.5x), the main thread's and the render thread's processor
// time as shares of the frame, and the calls a frame makes.
//
// Also the player's start-up to its first presented frame on the game's data
// (from the process's spawn), against reading the data folder's bytes.
//
//   BenchMatchFrame [--data folder] [--rounds N] [--frames K] [--side engine|replay] [--show-child]
//
// --side times one side only; --show-child prints the child player's command line
// (to run one side under a profiler). Under callgrind (--instr-atstart=no) the
// child instruments only the timed window: the engine's frames, or the replay.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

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
// A match against the computer at level 0: the first press 3 s after the table
// shows, then one every 4.5 s, each answered by the computer.
constexpr const char* kMatchSteps =
    "computer:0,scene:Play,wait:3,play,wait:4.5,play,wait:4.5,play,wait:4.5,play,wait:4.5,play,wait:4.5,play";
// The window: from the second press on (3 s + 4.5 s into the table), two whole moves.
constexpr int kWindowStart = 225;
constexpr int kDefaultWindowFrames = 270;
// As many replays a round as engine windows: one.
constexpr int kReplays = 1;

int64_t NowNs(clockid_t clock = CLOCK_MONOTONIC)
{
    timespec t;
    clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// --- the child player's side: everything below runs in a player process

enum class ChildMode
{
    kEngine,
    kReplay,
    kStartup
};

ChildMode s_Mode = ChildMode::kEngine;
int s_WindowFrames = kDefaultWindowFrames;
PlayerLoopUpdateFunction s_PlayerUpdateTime = nullptr;
PlayerLoopUpdateFunction s_PresentAfterDraw = nullptr;
int s_PlayFrames = -1;
int64_t s_WindowWall = 0, s_WindowMainCpu = 0;
// Written on the render thread, read on the main thread after a fence.
int64_t s_RenderCpuStart = 0, s_RenderCpu = 0;
GLCallRecorder::Recording s_Recording;
// Render thread only: the recorder is installed.
bool s_RecorderOn = false;
std::vector<int64_t> s_ReplayNs;

enum PluginEvent : int32_t
{
    kFinish = 1,
    kWindowStarts,
    kWindowEnds,
    kReplay,
};

// The shell's present callback, on the render thread: the recording marks it.
void Present(const SedgeFrameStats& stats)
{
    if (s_RecorderOn)
        GLCallRecorder::Recorder::Instance().Present();
    SedgeNotifyPresent(stats);
}

// A present of the replay: what the device's present does after its calls.
void ReplayPresent() { SedgePresentFrameGLES(FrameStatisticsGLES()); }

void GL_APIENTRY OnRenderThread(int32_t event)
{
    switch (event)
    {
        case kFinish:
            gApiGLES->glFinish();
            break;
        case kWindowStarts:
            s_RenderCpuStart = NowNs(CLOCK_THREAD_CPUTIME_ID);
            if (s_Mode == ChildMode::kReplay)
            {
                GLCallRecorder::Recorder::Instance().Install(*gApiGLES);
                s_RecorderOn = true;
            }
            break;
        case kWindowEnds:
            s_RenderCpu = NowNs(CLOCK_THREAD_CPUTIME_ID) - s_RenderCpuStart;
            if (s_Mode == ChildMode::kReplay)
            {
                s_RecorderOn = false;
                GLCallRecorder::Recorder::Instance().Uninstall(*gApiGLES);
                s_Recording = GLCallRecorder::Recorder::Instance().Take();
            }
            break;
        case kReplay:
        {
            GLCallRecorder::Replayer replayer(*gApiGLES, &ReplayPresent);
            CALLGRIND_START_INSTRUMENTATION;
            const int64_t start = NowNs();
            replayer.Replay(s_Recording);
            gApiGLES->glFinish();
            s_ReplayNs.push_back(NowNs() - start);
            CALLGRIND_STOP_INSTRUMENTATION;
            break;
        }
    }
}

// Every command queued so far has run on the render thread.
void WaitForDevice()
{
    GfxDevice& device = MainGfxDevice();
    device.FinishRendering();
    device.WaitOnCPUFence(device.InsertCPUFence());
}

void Issue(int32_t event)
{
    MainGfxDevice().IssuePluginEvent(&OnRenderThread, event);
}

[[noreturn]] void ReportAndExit()
{
    if (s_Mode == ChildMode::kEngine)
        std::printf("matchframe: engine frames=%d wall=%lld main=%lld render=%lld\n", s_WindowFrames,
            (long long)s_WindowWall, (long long)s_WindowMainCpu, (long long)s_RenderCpu);
    else
    {
        std::sort(s_ReplayNs.begin(), s_ReplayNs.end());
        std::printf("matchframe: replay frames=%d replay=%lld calls=%llu presents=%llu bytes=%zu unsupported=%llu wall=%lld\n",
            s_WindowFrames, (long long)s_ReplayNs[s_ReplayNs.size() / 2], (unsigned long long)s_Recording.calls,
            (unsigned long long)s_Recording.presents, s_Recording.bytes.size(),
            (unsigned long long)s_Recording.Unsupported(), (long long)s_WindowWall);
        std::printf("matchframe: calls %s\n", GLCallRecorder::Histogram(s_Recording, 12).c_str());
        for (uint32_t e = 0; e < GLCallRecorder::kEntryCount; ++e)
            if (s_Recording.unsupportedPerEntry[e] != 0)
                std::printf("matchframe: unsupported %s %llu\n", GLCallRecorder::EntryName(e),
                    (unsigned long long)s_Recording.unsupportedPerEntry[e]);
        for (uint32_t e = 0; e < GLCallRecorder::kEntryCount; ++e)
            if (s_Recording.otherThreadPerEntry[e] != 0)
                std::printf("matchframe: %s from the main thread holding the device %llu\n", GLCallRecorder::EntryName(e),
                    (unsigned long long)s_Recording.otherThreadPerEntry[e]);
    }
    std::fflush(stdout);
    std::_Exit(0);
}

// The first system of every frame: the window's frames are counted from the
// first frame the match's table is the active scene.
void FrameStarts()
{
    if (s_PlayFrames >= 0 || Screens::ScreenShots::ActiveScene() == "Play")
        ++s_PlayFrames;
    if (s_PlayFrames == kWindowStart)
    {
        Issue(kFinish);
        WaitForDevice();
        Issue(kWindowStarts);
        if (s_Mode == ChildMode::kEngine)
            CALLGRIND_START_INSTRUMENTATION;
        s_WindowWall = NowNs();
        s_WindowMainCpu = NowNs(CLOCK_THREAD_CPUTIME_ID);
    }
    else if (s_PlayFrames == kWindowStart + s_WindowFrames)
    {
        Issue(kFinish);
        Issue(kWindowEnds);
        WaitForDevice();
        s_WindowWall = NowNs() - s_WindowWall;
        s_WindowMainCpu = NowNs(CLOCK_THREAD_CPUTIME_ID) - s_WindowMainCpu;
        if (s_Mode == ChildMode::kEngine)
            CALLGRIND_STOP_INSTRUMENTATION;
        if (s_Mode == ChildMode::kReplay)
        {
            for (int i = 0; i < kReplays; ++i)
                Issue(kReplay);
            WaitForDevice();
        }
        ReportAndExit();
    }
    if (s_PlayerUpdateTime != nullptr)
        s_PlayerUpdateTime();
}

void PresentAfterDraw()
{
    if (s_PresentAfterDraw != nullptr)
        s_PresentAfterDraw();
    if (s_Mode == ChildMode::kStartup && GetPresentedFrameCount() > 0)
    {
        WaitForDevice();
        std::printf("matchframe: presented=%lld\n", (long long)NowNs());
        std::fflush(stdout);
        std::_Exit(0);
    }
}

// Once the player's systems are in their slots.
void HookPlayerLoop()
{
    if (s_PlayerUpdateTime != nullptr || s_PresentAfterDraw != nullptr)
        return;
    PlayerLoopUpdateFunction* first = GetPlayerLoopSlot("Initialization/PlayerUpdateTime");
    PlayerLoopUpdateFunction* present = GetPlayerLoopSlot("PostLateUpdate/PresentAfterDraw");
    if (first == nullptr || present == nullptr)
    {
        std::printf("matchframe: the player loop has no slots to hook\n");
        std::_Exit(1);
    }
    s_PlayerUpdateTime = *first;
    s_PresentAfterDraw = *present;
    SetPresentCallbackGLES(&Present);
    if (s_Mode != ChildMode::kStartup)
        *first = &FrameStarts;
    *present = &PresentAfterDraw;
}

int RunChild(ChildMode mode, int argc, char** argv)
{
    s_Mode = mode;
    GetGlobalCallbacks().initializedEngineGraphics.Register(&HookPlayerLoop);
    return SedgePlayerMain(argc, argv);
}

// --- the parent's side

struct ChildResult
{
    std::string mode;
    int status = -1; // the wait status
    int64_t spawned = 0;
    std::map<std::string, std::string> values; // key=value pairs of the "matchframe:" lines
    std::vector<std::string> lines;
    bool ok = false;
};

// The self program as a player in `mode` on fresh XDG folders, its output read.
ChildResult RunChildProcess(const std::string& mode, const std::vector<std::string>& playerArgs, const fs::path& home)
{
    ChildResult result;
    result.mode = mode;
    fs::remove_all(home);
    fs::create_directories(home);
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
    if (spawned != 0 || waitpid(pid, &status, 0) != pid)
        return result;
    result.status = status;
    for (size_t start = 0; start < output.size();)
    {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        if (line.rfind("matchframe: ", 0) != 0)
            continue;
        result.lines.push_back(line.substr(12));
        for (size_t at = 12; at < line.size();)
        {
            size_t space = line.find(' ', at);
            if (space == std::string::npos)
                space = line.size();
            const std::string word = line.substr(at, space - at);
            const size_t equals = word.find('=');
            if (equals != std::string::npos)
                result.values[word.substr(0, equals)] = word.substr(equals + 1);
            at = space + 1;
        }
    }
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !result.lines.empty();
    return result;
}

double Value(const ChildResult& r, const char* key)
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
} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
    {
        const std::string mode = argv[2];
        std::vector<char*> args = {argv[0]};
        for (int i = 3; i < argc; ++i)
        {
            if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            {
                s_WindowFrames = std::max(1, std::atoi(argv[++i]));
                continue;
            }
            args.push_back(argv[i]);
        }
        args.push_back(nullptr);
        const ChildMode m = mode == "replay" ? ChildMode::kReplay : mode == "startup" ? ChildMode::kStartup : ChildMode::kEngine;
        RunChild(m, int(args.size()) - 1, args.data());
        std::printf("matchframe: the player ended before the window's end\n");
        return 1;
    }

    std::string data = SEDGE_BENCH_PLAYER_DATA;
    int rounds = 5;
    int frames = kDefaultWindowFrames;
    std::string side;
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
        else if (a == "--side" && i + 1 < argc && (std::strcmp(argv[i + 1], "engine") == 0 || std::strcmp(argv[i + 1], "replay") == 0))
            side = argv[++i];
        else if (a == "--show-child")
            showChild = true;
        else
        {
            std::fprintf(stderr, "usage: BenchMatchFrame [--data folder] [--rounds N] [--frames K] [--side engine|replay] [--show-child]\n");
            return 2;
        }
    }
    if (!fs::is_directory(data))
    {
        std::fprintf(stderr, "error: no data folder at %s (build the target sedge-player-data)\n", data.c_str());
        return 1;
    }
    const fs::path temp = fs::temp_directory_path() / ("sedge-bench-matchframe-" + std::to_string(getpid()));
    const fs::path shot = temp / "shot.png";
    // The replay is one command on the render thread that takes its time (minutes on a
    // loaded machine): the player's limit on a command that never ends is off.
    const std::vector<std::string> matchArgs = {"-headless", "-datafolder", data, "-devicestalllimit", "0", "-fixedstep",
        kFixedStep, "-screenshot", shot.string(), "-shottime", "1000", "-shotsteps", kMatchSteps, "--frames", std::to_string(frames)};
    const std::vector<std::string> startArgs = {"-headless", "-datafolder", data, "-devicestalllimit", "0"};
    if (showChild)
    {
        // Quoted for a shell; run with fresh XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME.
        std::printf("%s --child %s", fs::canonical("/proc/self/exe").c_str(), side.empty() ? "engine" : side.c_str());
        for (const std::string& a : matchArgs)
            std::printf(" '%s'", a.c_str());
        std::printf("\n");
        return 0;
    }

    std::vector<double> engine, replay, mainShare, renderShare, startup, read, recordedWall;
    uint64_t bytes = 0;
    std::vector<std::string> details;
    bool failed = false;
    for (int round = 0; round < rounds && !failed; ++round)
    {
        const bool both = side.empty();
        const ChildResult e = both || side == "engine" ? RunChildProcess("engine", matchArgs, temp / "home") : ChildResult();
        const ChildResult r = both || side == "replay" ? RunChildProcess("replay", matchArgs, temp / "home") : ChildResult();
        const ChildResult s = both ? RunChildProcess("startup", startArgs, temp / "home") : ChildResult();
        const int64_t readStart = NowNs();
        bytes = ReadFolder(data);
        read.push_back(double(NowNs() - readStart));
        for (const ChildResult* c : {&e, &r, &s})
            if (!c->ok && !c->mode.empty())
            {
                std::fprintf(stderr, "error: the %s child player failed (%s %d)%s\n", c->mode.c_str(),
                    WIFSIGNALED(c->status) ? "signal" : "exit status", WIFSIGNALED(c->status) ? WTERMSIG(c->status) : WEXITSTATUS(c->status),
                    c->lines.empty() ? ", no result" : ":");
                for (const std::string& line : c->lines)
                    std::fprintf(stderr, "  %s\n", line.c_str());
                failed = true;
            }
        if (failed)
            break;
        if (Value(r, "unsupported") != 0)
        {
            std::fprintf(stderr, "error: the recording holds calls it cannot replay:\n");
            for (const std::string& line : r.lines)
                std::fprintf(stderr, "  %s\n", line.c_str());
            failed = true;
            break;
        }
        if (const double wall = Value(e, "wall"); wall > 0)
        {
            engine.push_back(wall / frames);
            mainShare.push_back(Value(e, "main") / wall);
            renderShare.push_back(Value(e, "render") / wall);
        }
        if (!r.mode.empty())
        {
            replay.push_back(Value(r, "replay") / frames);
            recordedWall.push_back(Value(r, "wall") / frames);
        }
        if (!s.mode.empty())
            startup.push_back(Value(s, "presented") - double(s.spawned));
        if (round == 0)
            details = r.lines;
    }
    fs::remove_all(temp);
    if (failed)
        return 1;
    const double engineFrame = Median(engine), replayFrame = Median(replay);
    std::printf("Match screen, %d frames of a match against the computer (two moves), %d rounds:\n", frames, rounds);
    for (const std::string& line : details)
        std::printf("  recorded: %s\n", line.c_str());
    if (!engine.empty())
        std::printf("%-44s %10.3f ms\n", "the player's frame (threaded device)", engineFrame / 1e6);
    if (!replay.empty())
    {
        std::printf("%-44s %10.3f ms\n", "its GL calls replayed straight to GL", replayFrame / 1e6);
        std::printf("%-44s %10.3f ms\n", "the frame while its calls were recorded", Median(recordedWall) / 1e6);
    }
    if (!engine.empty() && !replay.empty())
        std::printf("%-44s %10.2fx (goal: at most 1.5x)\n", "ratio", engineFrame / replayFrame);
    if (!engine.empty())
        std::printf("%-44s %9.0f%% main thread, %.0f%% render thread\n", "processor time as a share of the frame",
            Median(mainShare) * 100, Median(renderShare) * 100);
    if (startup.empty())
    {
        PrintLoad();
        return 0;
    }
    std::printf("\nStart-up to the first presented frame on %s: %.1f ms; reading the folder's %.1f MB: %.1f ms (ratio %.1fx)\n",
        data.c_str(), Median(startup) / 1e6, double(bytes) / (1 << 20), Median(read) / 1e6, Median(startup) / Median(read));
    PrintLoad();
    return 0;
}
