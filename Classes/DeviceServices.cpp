/*
 * Answers device questions from the network interface list and from SDL, with a fallback for when
 * SDL's video part is not running. Reachability is split into a step that collects interface facts
 * from the system and a rule that judges them, so the rule works on any list. The sleep setting
 * and the debug alert both check SDL's video state at each call.
 */
#include "Classes/DeviceServices.h"

#include <SDL.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "PlatformDependent/iPhonePlayer/KeyboardShell.h"
#include "Runtime/Logging/LogAssert.h"

int32_t ReachabilityFromInterfaces(const std::vector<NetworkInterfaceFacts>& interfaces)
{
    // A single entry must meet all three conditions; an address on one entry does not help
    // another. An empty list gives 0.
    for (const NetworkInterfaceFacts& i : interfaces)
        if (i.upAndRunning && !i.loopback && i.hasAddress)
            return 2;
    return 0;
}

int32_t GetInternetReachability()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return 0;
    std::vector<NetworkInterfaceFacts> interfaces;
    // getifaddrs lists an interface once per address, so a name can occur several times. Names are
    // copied into strings, which lets the list be freed before the facts are judged.
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next)
    {
        const unsigned flags = a->ifa_flags;
        const bool address = a->ifa_addr != nullptr && (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6);
        interfaces.push_back({a->ifa_name ? a->ifa_name : "", (flags & IFF_UP) && (flags & IFF_RUNNING),
            (flags & IFF_LOOPBACK) != 0, address});
    }
    freeifaddrs(list);
    return ReachabilityFromInterfaces(interfaces);
}

bool IsPhoneModel() { return false; }

// Counted as the platform's vibration sound; nothing vibrates.
void VibrateDevice() { PlaySystemSound(4095); }

namespace
{
bool s_SleepAllowed = true;
}

bool IsScreenSleepAllowed()
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return SDL_IsScreenSaverEnabled() == SDL_TRUE;
    return s_SleepAllowed;
}

void SetScreenSleepAllowed(bool allowed)
{
    // Stored on every call, so the getter has an answer while SDL video is not running.
    s_SleepAllowed = allowed;
    if (SDL_WasInit(SDL_INIT_VIDEO))
    {
        if (allowed)
            SDL_EnableScreenSaver();
        else
            SDL_DisableScreenSaver();
    }
}

void SedgeShowDebugAlert(const char* message, DebugAlertCallback callback)
{
    const char* text = message != nullptr ? message : "";
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetNumVideoDisplays() <= 0)
    {
        PrintConsole("Debug: %s\n", text);
        return;
    }
    // The box blocks its own thread; this one keeps calling back until "Ok".
    std::atomic<bool> waiting {true};
    std::thread box([&waiting, text] {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "Debug", text, nullptr);
        // Also reached when the box could not be shown, so the loop below ends in that case too.
        waiting.store(false);
    });
    while (waiting.load())
    {
        if (callback != nullptr)
            callback();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The thread refers to `waiting` on this stack frame, and destroying an unjoined thread ends
    // the program, so the join must come before the return.
    box.join();
}
