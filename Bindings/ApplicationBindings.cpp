/*
 * Answers the calls of the script Application class from the player settings, the application
 * info, the bundle and documents paths, the environment and the network interfaces. Quitting does
 * not end the process here: it stores a request that other code reads through a getter and can
 * replace through a setter, both under one mutex. Opening a URL goes through a check and then
 * through a replaceable opener, which by default starts a separate process.
 */
#include "Bindings/ApplicationBindings.h"

#include "PlatformDependent/iPhonePlayer/Notifications.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

#include "Bindings/DebugBindings.h"
#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/AdvertisingIdRequests.h"
#include "Runtime/Misc/ApplicationInfo.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Utilities/SedgeVersion.h"

extern char** environ;

namespace
{
// Guards g_Quit so that its three fields are read and written as one. For the same reason the
// getter returns a copy and not a reference.
std::mutex g_QuitMutex;
ApplicationQuitRequest g_Quit = {false, false, 0};

// The URL is an argument of its own and no shell parses it, so characters such as "&" in a query
// stay plain text. True means only that the process was started: its exit status is not looked at.
bool SpawnXdgOpen(const char* url)
{
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(url), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return false;
    // Reaped in the background so no zombie stays behind.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

// Atomic so that the opener can be replaced while another thread opens a URL. It does not become
// null, because SetURLOpener turns null into the default, and the call in Application_OpenURL
// depends on that.
std::atomic<URLOpener> g_URLOpener{&SpawnXdgOpen};

bool StartsWithNoCase(const char* text, const char* prefix)
{
    // The cast is needed because std::tolower is undefined for negative values other than EOF,
    // which a plain char can hold for non-ASCII bytes.
    for (; *prefix != 0; ++text, ++prefix)
        if (*text == 0 || std::tolower(static_cast<unsigned char>(*text)) != *prefix)
            return false;
    return true;
}

// --- the calls

void Application_Quit(int32_t exitCode)
{
    // Only the request is stored: the frame goes on and the player quits after it.
    SetApplicationQuitRequest({true, true, exitCode});
    // The request is already stored at this point, so a quit is not lost when there is no input
    // manager.
    if (InputManager* input = GetInputManagerPtr())
        input->QuitApplication(exitCode);
}

bool Application_get_isPlaying()
{
    return IsPlayModeActive();
}

int32_t Application_get_platform()
{
    return 8;
}

bool Application_get_runInBackground()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->runInBackground;
}

void Application_set_runInBackground(bool)
{
}

// Base of both the data path and the streaming assets path: a bundle at "/app" gives "/app/Data"
// and "/app/Data/Raw". A null bundle path counts as empty and gives "/Data".
core::string DataPath()
{
    const char* bundle = GetBundlePath();
    return core::string(bundle != nullptr ? bundle : "") + "/Data";
}

System::String* Application_get_dataPath()
{
    return ScriptingStringFromCore(DataPath());
}

System::String* Application_get_streamingAssetsPath()
{
    return ScriptingStringFromCore(DataPath() + "/Raw");
}

System::String* Application_get_persistentDataPath()
{
    const char* folder = GetDocumentsDirectory();
    return ScriptingStringFromCStr(folder != nullptr ? folder : "");
}

System::String* Application_get_sedgeVersion()
{
    return ScriptingStringFromCStr(GetSedgeVersion());
}

// Linux has no application bundle to ask: the version the project's settings
// give stands in for the bundle's short version.
System::String* Application_get_version()
{
    const core::string& bundle = GetApplicationInfo().GetVersion();
    if (!bundle.empty())
        return ScriptingStringFromCore(bundle);
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return ScriptingStringFromCore(settings != nullptr ? settings->bundleVersion : core::string());
}

// A setting of the player settings; empty when none are loaded.
template<core::string PlayerSettingsData::*Field>
System::String* Application_get_setting()
{
    // Field is fixed at compile time, so each setting gets a plain function of its own whose
    // address can be registered as an internal call.
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return ScriptingStringFromCore(settings != nullptr ? settings->*Field : core::string());
}

void Application_OpenURL(System::String* url)
{
    MarshalledString text(url);
    // Checked before the opener is chosen, so an opener installed through SetURLOpener also
    // receives only URLs that passed.
    if (!IsOpenableURL(text.ToCore().c_str()))
    {
        // The URL itself is not logged: it may carry tokens.
        ErrorString("Application.OpenURL refused the URL: only http and https URLs are opened.");
        return;
    }
    if (!g_URLOpener.load()(text.ToCore().c_str()))
        ErrorString("Application.OpenURL could not start the URL handler.");
}

int32_t Application_get_targetFrameRate()
{
    return GetTargetFrameRate();
}

void Application_set_targetFrameRate(int32_t value)
{
    SetTargetFrameRate(value);
}

int32_t Application_get_systemLanguage() { return GetSystemLanguage(); }

// 2 when an interface other than loopback is up with an address, else 0.
int32_t Application_get_internetReachability()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return 0;
    int32_t result = 0;
    // Stops at the first match. Both flags are asked for because an interface can be enabled
    // (IFF_UP) without being operational (IFF_RUNNING), for example with its cable unplugged.
    for (ifaddrs* a = list; a != nullptr && result == 0; a = a->ifa_next)
        if (a->ifa_addr != nullptr && (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING) && !(a->ifa_flags & IFF_LOOPBACK))
            result = 2;
    // The early return above happens only when no list was made, so this one call frees it on
    // every path that has one.
    freeifaddrs(list);
    return result;
}
}

ApplicationQuitRequest GetApplicationQuitRequest()
{
    std::lock_guard<std::mutex> lock(g_QuitMutex);
    return g_Quit;
}

// Replaces the whole request, so the last caller wins, and a request with both flags false
// withdraws an earlier quit.
void SetApplicationQuitRequest(const ApplicationQuitRequest& request)
{
    std::lock_guard<std::mutex> lock(g_QuitMutex);
    g_Quit = request;
}

void SetURLOpener(URLOpener opener)
{
    // Passing null restores the default opener.
    g_URLOpener.store(opener != nullptr ? opener : &SpawnXdgOpen);
}

bool IsOpenableURL(const char* url)
{
    if (url == nullptr)
        return false;
    const size_t scheme = StartsWithNoCase(url, "https://") ? 8 : (StartsWithNoCase(url, "http://") ? 7 : 0);
    if (scheme == 0 || url[scheme] == 0)
        return false;
    // The cast keeps bytes of 0x80 and above from comparing as negative, so UTF-8 text passes
    // while tabs, line breaks and 0x7f are refused.
    for (const char* c = url; *c != 0; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
            return false;
    return true;
}

int32_t GetSystemLanguage()
{
    // Decided once, from the locale the process started with.
    static const int32_t s_Language = [] {
        // The order is the POSIX precedence of these variables. Unset, empty, "C" and "POSIX"
        // values are passed over: LC_ALL=C with LANG=fr_FR.UTF-8 goes on to LANG and gives 14. The
        // first value not passed over decides, even when its language is not in the table.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        {
            const char* value = std::getenv(name);
            if (value != nullptr && *value != 0 && std::strcmp(value, "C") != 0 && std::strcmp(value, "POSIX") != 0)
            {
                // Worked on as a copy, since the environment's own string must not be changed. The
                // tables use hyphens, so "zh_TW.UTF-8" becomes "zh-TW.UTF-8" and matches the
                // "zh-TW" prefix, giving 41.
                std::string code(value);
                for (char& c : code)
                    if (c == '_')
                        c = '-';
                return SystemLanguageFromCode(code.c_str());
            }
        }
        return 42;
    }();
    return s_Language;
}

int32_t SystemLanguageFromCode(const char* code)
{
    if (code == nullptr)
        return 42;
    struct Prefix
    {
        const char* code;
        int32_t language;
    };
    // Must be tried before the two-letter table, where "zh" would take all of these as 6. "zh-TW"
    // gives 41 here, while "zh-CN" matches nothing and falls through to 6. The comparison is
    // case-sensitive.
    static const Prefix kLong[] = {{"zh-Hans", 40}, {"zh-Hant", 41}, {"zh-HK", 41}, {"zh-TW", 41}};
    for (const Prefix& p : kLong)
        if (std::strncmp(code, p.code, std::strlen(p.code)) == 0)
            return p.language;
    // Matched on the first two characters alone, so a region or encoding after them is ignored:
    // "pt-BR" gives 28. Several codes share a number, such as "he" and "iw" (17), "id" and "in"
    // (20), "no" and "nb" (26), and "hr" and "sr" (31).
    static const Prefix kShort[] = {{"af", 0}, {"ar", 1}, {"eu", 2}, {"be", 3}, {"bg", 4}, {"ca", 5}, {"zh", 6}, {"hr", 31},
        {"cs", 7}, {"da", 8}, {"nl", 9}, {"en", 10}, {"et", 11}, {"fo", 12}, {"fi", 13}, {"fr", 14}, {"de", 15}, {"el", 16},
        {"he", 17}, {"iw", 17}, {"hu", 18}, {"is", 19}, {"id", 20}, {"in", 20}, {"it", 21}, {"ja", 22}, {"ko", 23}, {"lv", 24},
        {"lt", 25}, {"no", 26}, {"nb", 26}, {"pl", 27}, {"pt", 28}, {"ro", 29}, {"ru", 30}, {"sr", 31}, {"sk", 32}, {"sl", 33},
        {"es", 34}, {"sv", 35}, {"th", 36}, {"tr", 37}, {"uk", 38}, {"vi", 39}};
    // Ensures that both characters compared below belong to the code; anything shorter gives 42.
    if (std::strlen(code) >= 2)
        for (const Prefix& p : kShort)
            if (code[0] == p.code[0] && code[1] == p.code[1])
                return p.language;
    return 42;
}

namespace
{
// The platform layer's notification records (null is ignored).
void NotificationHelper_DestroyLocal(void* record)
{
    DestroyLocalNotificationRecord(static_cast<LocalNotificationRecord*>(record));
}

void NotificationHelper_DestroyRemote(void* record)
{
    DestroyRemoteNotificationRecord(static_cast<RemoteNotificationRecord*>(record));
}
}

void RegisterBindings_SedgeEngine_iOS_NotificationHelper()
{
    AddInternalCall("SedgeEngine.iOS.NotificationHelper::DestroyLocal", &NotificationHelper_DestroyLocal);
    AddInternalCall("SedgeEngine.iOS.NotificationHelper::DestroyRemote", &NotificationHelper_DestroyRemote);
}

void RegisterBindings_SedgeEngine_Application()
{
    AddInternalCall("SedgeEngine.Application::Quit", &Application_Quit);
    AddInternalCall("SedgeEngine.Application::get_isPlaying", &Application_get_isPlaying);
    AddInternalCall("SedgeEngine.Application::get_platform", &Application_get_platform);
    AddInternalCall("SedgeEngine.Application::get_runInBackground", &Application_get_runInBackground);
    AddInternalCall("SedgeEngine.Application::set_runInBackground", &Application_set_runInBackground);
    AddInternalCall("SedgeEngine.Application::get_dataPath", &Application_get_dataPath);
    AddInternalCall("SedgeEngine.Application::get_streamingAssetsPath", &Application_get_streamingAssetsPath);
    AddInternalCall("SedgeEngine.Application::get_persistentDataPath", &Application_get_persistentDataPath);
    AddInternalCall("SedgeEngine.Application::get_sedgeVersion", &Application_get_sedgeVersion);
    AddInternalCall("SedgeEngine.Application::get_version", &Application_get_version);
    AddInternalCall("SedgeEngine.Application::get_productName", &Application_get_setting<&PlayerSettingsData::productName>);
    AddInternalCall("SedgeEngine.Application::get_companyName", &Application_get_setting<&PlayerSettingsData::companyName>);
    AddInternalCall("SedgeEngine.Application::get_cloudProjectId", &Application_get_setting<&PlayerSettingsData::cloudProjectId>);
    AddInternalCall("SedgeEngine.Application::RequestAdvertisingIdentifierAsync", &Application_RequestAdvertisingIdentifierAsync);
    AddInternalCall("SedgeEngine.Application::OpenURL", &Application_OpenURL);
    AddInternalCall("SedgeEngine.Application::get_targetFrameRate", &Application_get_targetFrameRate);
    AddInternalCall("SedgeEngine.Application::set_targetFrameRate", &Application_set_targetFrameRate);
    AddInternalCall("SedgeEngine.Application::get_systemLanguage", &Application_get_systemLanguage);
    AddInternalCall("SedgeEngine.Application::SetLogCallbackDefined", &Application_SetLogCallbackDefined);
    AddInternalCall("SedgeEngine.Application::get_internetReachability", &Application_get_internetReachability);
}
