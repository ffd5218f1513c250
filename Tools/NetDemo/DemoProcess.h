#pragma once
// What the multiplayer package's programs share: one engine frame, the
// engine started as the player starts it, and each process's lines and checks
// under a deadline.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/NetworkingModule/NetworkManager.h"
#include "ScriptAPI/VNETModule/TransportConfiguration.h"

// One engine frame: time, the script update (the package's update driver among it), delayed destroys.
inline void EngineFrame()
{
    if (TimeManager* time = GetTimeManagerPtr())
        time->UpdateFrameTime();
    GetBehaviourManager().Update();
    if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
        calls->Update(kRunDynamicFrameRate | kEndOfFrame);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

namespace DemoProcess
{
// Every wall-time bound of these programs (deadlines, waits, the connections'
// timeouts) is this many times its figure: a slower build (a sanitizer's) passes
// `-time-factor N`, and each process passes it on to the instances it starts.
inline int g_TimeFactor = 1;
template<class Duration>
Duration Scaled(Duration bound)
{
    return bound * g_TimeFactor;
}

// The process's name in its lines, its failed checks and the time it gives up.
inline std::string g_Who = "host";
inline int g_Failures = 0;
inline std::chrono::steady_clock::time_point g_Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
// The process gives up `seconds` (scaled) from now.
inline void SetDeadline(int seconds) { g_Deadline = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(seconds)); }

// `-time-factor N` at argv[i] taken (i moved to N); false when argv[i] is
// something else. `ok` turns false on a factor outside 1-20.
inline bool TakeTimeFactor(int argc, char** argv, int& i, bool& ok)
{
    if (std::strcmp(argv[i], "-time-factor") != 0 || i + 1 >= argc)
        return false;
    char* end = nullptr;
    const long factor = std::strtol(argv[++i], &end, 10);
    ok = ok && *end == 0 && factor >= 1 && factor <= 20;
    g_TimeFactor = ok ? int(factor) : 1;
    return true;
}
// What a started instance is given to keep the factor.
inline std::vector<std::string> TimeFactorArgs() { return {"-time-factor", std::to_string(g_TimeFactor)}; }

// A connection's timeouts scaled: a process stalled by a slow build is not taken for gone.
inline void ScaleTimeouts(SedgeEngine::Networking::ConnectionConfig* config)
{
    config->set_ConnectTimeout(config->get_ConnectTimeout() * g_TimeFactor);
    config->set_DisconnectTimeout(config->get_DisconnectTimeout() * g_TimeFactor);
}
// The default channels (reliable sequenced, unreliable) with scaled timeouts.
inline SedgeEngine::Networking::ConnectionConfig* ScaledConnectionConfig()
{
    auto* config = sr::New<SedgeEngine::Networking::ConnectionConfig>();
    config->AddChannel(SedgeEngine::Networking::QosType::ReliableSequenced);
    config->AddChannel(SedgeEngine::Networking::QosType::Unreliable);
    ScaleTimeouts(config);
    return config;
}
// A network manager whose connections take the default channels with scaled timeouts.
inline void UseScaledTimeouts(SedgeEngine::Networking::NetworkManager* manager)
{
    manager->set_useCustomConfig(true);
    manager->get_channelKinds()->Clear();
    for (SedgeEngine::Networking::QosType kind : {SedgeEngine::Networking::QosType::ReliableSequenced, SedgeEngine::Networking::QosType::Unreliable})
        manager->get_channelKinds()->Add(int32_t(kind));
    ScaleTimeouts(manager->get_connectionSettings());
}

inline void Say(const std::string& line) { std::printf("%s: %s\n", g_Who.c_str(), line.c_str()), std::fflush(stdout); }
inline void Check(bool ok, const std::string& what)
{
    Say((ok ? "ok: " : "FAILED: ") + what);
    g_Failures += ok ? 0 : 1;
}

// Frames (engine frames unless given) until `done`; a failed check at the deadline.
inline bool FramesUntil(const std::string& what, const std::function<bool()>& done, const std::function<void()>& frame = EngineFrame)
{
    while (!done())
    {
        if (std::chrono::steady_clock::now() > g_Deadline)
        {
            Check(false, what + " (timed out)");
            return false;
        }
        frame();
    }
    return true;
}

// This program started again with `args`.
inline pid_t StartInstance(const std::vector<std::string>& args)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        std::vector<char*> argv{const_cast<char*>("/proc/self/exe")};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// `frame` until the process ends (killed two seconds, scaled, past the deadline); true when it ended with 0.
inline bool AwaitInstance(pid_t pid, const std::function<void()>& frame)
{
    int status = -1;
    while (waitpid(pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > g_Deadline + Scaled(std::chrono::seconds(2)))
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        frame();
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The engine without graphics and the script runtime with the core module,
// what `registerScripts` adds, and these assemblies known to the scripting
// manager (the core module's and kind-2 ones hold script components).
struct Assembly
{
    const char* name;
    int32_t kind;
};
inline bool StartEngine(const std::function<void()>& registerScripts, std::initializer_list<Assembly> assemblies)
{
    CallRuntimeInitializers();
    InitializeEngineNoGraphics();
    if (!InitializeScriptingRuntime("Data/Managed", "Data/Managed", 0, nullptr))
    {
        Say("FAILED: the script runtime did not start");
        return false;
    }
    SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
    RegisterBuildInternalCalls();
    registerScripts();
    if (MonoManagerInstanceOrNull() == nullptr)
        SetManagerInstance(kMonoManager, ::Object::Produce<MonoManager>());
    dynamic_array<core::string> names;
    dynamic_array<int32_t> kinds;
    names.push_back(core::string(SedgeEngine::kCoreModuleAssembly));
    kinds.push_back(2);
    for (const Assembly& a : assemblies)
    {
        names.push_back(core::string(a.name));
        kinds.push_back(a.kind);
    }
    MonoManagerInstance().SetAssemblies(names, kinds);
    MonoManagerInstance().AwakeFromLoad(kDefaultAwakeFromLoad);
    return true;
}
}
