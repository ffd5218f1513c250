/*
 * Wires the analytics services into the player. Initialising builds one CloudAnalytics object with
 * the platform adapter, the analytics core, the uploads and the crash reporter, then hooks into
 * the player's callbacks and a loop slot. The first awakening scene supplies the connect settings
 * and starts the session; session states then drive the crash reporter, while the loop slot
 * updates the core. The callbacks reach everything through s_Cloud, so it is set before they are
 * registered and cleared only after they are removed.
 */
#include "Classes/CloudAnalytics.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "Bindings/AnalyticsScriptCollectors.h"
#include "Bindings/AnalyticsScriptEvents.h"
#include "Bindings/SedgeConnectSettings.h"
#include "Classes/CrashReporter/CrashReporter.h"
#include "Classes/DeviceInfoProviders.h"
#include "Classes/PerformanceReportingManager.h"
#include "Classes/Sensors.h"
#include "Classes/WebRequestDelegate.h"
#include "Modules/SedgeAnalytics/AnalyticsCore.h"
#include "Modules/SedgeAnalytics/AnalyticsSessionService.h"
#include "Modules/SedgeAnalytics/ConnectSettings.h"
#include "Modules/SedgeAnalytics/CrashReporting.h"
#include "Modules/SedgeAnalytics/ScriptObjects/ConfigTreeRead.h"
#include "Modules/SedgeAnalytics/Web/WebRequestRestClient.h"
#include "Runtime/Camera/RenderLoops/MotionVectorRenderLoop.h"
#include "PlatformDependent/iPhonePlayer/DeviceFacts.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefsStore.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Input/iPhoneInputImpl.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Modules/ModuleRegistration.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/PluginInterface/PluginInterface.h"
#include "Runtime/Profiler/ProfilerManager.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Utilities/ApplicationDataPaths.h"
#include "Runtime/Utilities/SedgeVersion.h"

namespace A = SedgeEngine::Analytics;

namespace
{
constexpr char kAddressVariable[] = "SEDGE_COLLECTOR_ADDRESS";
constexpr char kAuthorityVariable[] = "SEDGE_COLLECTOR_AUTHORITY";
constexpr char kLoopSlot[] = "EarlyUpdate/AnalyticsCoreStatsUpdate";

// Gives the analytics code its access to the engine: clock, preferences, identifiers, device facts
// and the main-thread queue. The session service, the core and the crash reporter are all built on
// the one instance inside CloudAnalytics.
class EnginePlatform : public A::AnalyticsPlatform
{
public:
    double SecondsSinceStart() override { return GetTimeSinceStartup(); }
    std::string GetPref(const std::string& key, const std::string& fallback) override
    {
        return GetPlayerPrefsStore().GetString(key, fallback);
    }
    void SetPref(const std::string& key, const std::string& value) override { GetPlayerPrefsStore().SetString(key, value); }
    void SavePrefs() override { GetPlayerPrefsStore().Sync(); }
    std::string CloudProjectId() override
    {
        const PlayerSettings* settings = GetPlayerSettingsPtr();
        return settings != nullptr ? std::string(settings->cloudProjectId.c_str()) : std::string();
    }
    std::string ProductGuid() override
    {
        const PlayerSettings* settings = GetPlayerSettingsPtr();
        const uint32_t none[4] = {0, 0, 0, 0};
        return A::GuidToString(settings != nullptr ? settings->productGUID.data : none);
    }
    std::string BuildGuid() override { return A::GetBuildGuidText(); }
    bool IsDebugBuild() override { return A::IsDevelopmentBuild(); }
    void NewGuid(uint32_t words[4]) override
    {
        // Each call to the device yields one 32-bit word, so four calls fill the 128 bits; no
        // version or variant bits are set here.
        std::random_device device;
        for (int i = 0; i < 4; ++i)
            words[i] = device();
    }
    std::string PersistentDataPath() override { return std::string(GetPersistentDataPath().c_str()); }
    std::string DeviceUniqueId() override
    {
        const char* id = SedgeGetDeviceUniqueIdentifier();
        return id != nullptr ? id : "";
    }
    std::string EngineVersion() override { return GetSedgeVersion(); }
    A::DeviceInfoValues DeviceInfo() override { return A::CollectDeviceInfo(); }
    void RunOnMainThread(std::function<void()> job) override
    {
        // The queue takes a plain function and a pointer, so the callable moves to the heap and
        // RunJob becomes its owner. Without a queue the job is dropped unrun.
        BackgroundJobQueue* queue = GetBackgroundJobQueue();
        if (queue == nullptr)
            return;
        queue->ScheduleMainThreadJob(&RunJob, new std::function<void()>(std::move(job)));
    }

private:
    static void RunJob(void* data)
    {
        // Ownership is taken before the call, so the callable is freed even if the job throws.
        std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(data));
        (*job)();
    }
};

// Both the uploads and the core are given this factory, and each call makes a separate client
// owned by the caller.
std::unique_ptr<A::RestClient> NewClient()
{
    return std::make_unique<A::WebRequestRestClient>();
}

// The previous run's native crash as the shell's reporter saved it.
bool ReadPendingNativeReport(A::CrashReport& report)
{
    // ReadPendingCrashReport deletes the file once it has parsed it, so a report normally comes
    // through here once. With none pending the result is false and the caller's report stays
    // untouched.
    CrashReportRecord record;
    if (!ReadPendingCrashReport(record))
        return false;
    report.hasNativeCrash = record.nativeCrash;
    report.nativeCrash.signalName = record.signalName;
    report.nativeCrash.signalCode = record.signalCode;
    report.nativeCrash.signalAddress = record.faultAddress;
    for (const CrashReportThread& from : record.threads)
    {
        // The thread is rebuilt frame by frame because AddFrame may refuse one; the frames added
        // until then are kept.
        CrashReportThread thread;
        thread.number = from.number;
        thread.crashed = from.crashed;
        for (const CrashReportFrame& frame : from.frames)
            if (!A::AddFrame(thread, frame))
                break;
        // The crash address is the innermost frame of the first crashed thread that has frames;
        // the zero test keeps later threads from replacing it.
        if (thread.crashed && report.nativeCrash.signalPc == 0 && !thread.frames.empty())
            report.nativeCrash.signalPc = thread.frames.front().instructionPointer;
        if (!report.AddThread(thread))
            break;
    }
    if (record.hasManagedException)
    {
        report.hasManagedException = true;
        report.SetException(record.exceptionType, record.exceptionMessage, record.exceptionStackTrace);
    }
    for (const CrashReportLogEntry& line : record.logs)
        report.logs.push_back(A::CrashReportLogEntry(line.text, line.timestamp, uint32_t(line.frame), int16_t(line.type)));
    report.metadata.assign(record.metadata.begin(), record.metadata.end());
    return true;
}

struct CloudAnalytics
{
    // Declared first, so destroyed last: the core and the crash reporter below are built on it.
    EnginePlatform platform;
    std::unique_ptr<A::SedgeAnalytics> core;
    A::RestUploads uploads {&NewClient};
    std::unique_ptr<A::CrashReporter> crashes;
    // Set by the first scene and not reset while this object lives, so later scenes start nothing.
    bool sceneSeen = false;
};
// Null whenever the module is not initialised; each engine callback here tests it before use.
CloudAnalytics* s_Cloud = nullptr;

// Profiler markers as continuous-event collectors, through the plug-ins' profiler callbacks.
const PluginProfilerCallbacks* ProfilerCallbacks()
{
    PluginInterfaceRegistry* registry = PluginInterfaceRegistryInstance();
    return registry != nullptr ? static_cast<const PluginProfilerCallbacks*>(registry->GetInterface(&kPluginProfilerCallbacksGUID)) : nullptr;
}

// The marker hooks look up their manager or interface at call time. A missing one means no marker,
// a failed listen, or a stop that does nothing.
A::ContinuousEvent::ProfilerHooks EngineProfilerHooks()
{
    A::ContinuousEvent::ProfilerHooks hooks;
    hooks.findMarker = [](const char* name) -> const NativeProfilerMarker* {
        ProfilerManager* profiler = GetProfilerManager();
        return profiler != nullptr ? profiler->GetMarker(name) : nullptr;
    };
    hooks.listen = [](const NativeProfilerMarker* marker, A::ContinuousEvent::ProfilerHooks::MarkerCallback callback, void* user) {
        const PluginProfilerCallbacks* callbacks = ProfilerCallbacks();
        return callbacks != nullptr && callbacks->RegisterMarkerEventCallback(marker, callback, user) == 0;
    };
    hooks.stopListening = [](const NativeProfilerMarker* marker, A::ContinuousEvent::ProfilerHooks::MarkerCallback callback, void* user) {
        if (const PluginProfilerCallbacks* callbacks = ProfilerCallbacks())
            callbacks->UnregisterMarkerEventCallback(marker, callback, user);
    };
    // Ticks are already nanoseconds of a clock that never runs backwards, so the factor below is
    // 1.0: a difference of 2,000,000 ticks is 2 ms.
    hooks.ticks = [] {
        return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
    };
    hooks.nanosecondsPerTick = 1.0;
    return hooks;
}

void OnLogMessage(const LogEntryData& entry, LogType type, bool)
{
    // Both pointers are tested because the reporter is made some steps after s_Cloud is set. Null
    // texts go on as empty strings.
    if (s_Cloud != nullptr && s_Cloud->crashes)
        s_Cloud->crashes->OnLogEntry(entry.message != nullptr ? entry.message : "", entry.alternateMessage != nullptr ? entry.alternateMessage : "",
            entry.strippedStackTrace != nullptr ? entry.strippedStackTrace : "", int32_t(type), 0);
}

void UpdateAnalytics()
{
    if (s_Cloud != nullptr && s_Cloud->core)
        s_Cloud->core->Update();
}

// Whether the services take the data's connect settings: SEDGE_COLLECTOR_ADDRESS
// ("https://localhost:PORT", its authority in the PEM file SEDGE_COLLECTOR_AUTHORITY)
// names a test's collector, and the settings' endpoints move onto it; without
// one, settings that name only this machine are for such tests and stay unused.
bool ApplyNamedCollector(A::ConnectSettingsRecords& settings)
{
    const char* address = std::getenv(kAddressVariable);
    if (address == nullptr || *address == '\0')
        return !A::NamesOnlyThisMachine(settings);
    // Trailing slashes are cut, so the trust anchors and the moved endpoints are given the same
    // bare origin.
    std::string origin = address;
    while (!origin.empty() && origin.back() == '/')
        origin.pop_back();
    if (const char* authority = std::getenv(kAuthorityVariable); authority != nullptr && *authority != '\0')
    {
        std::ifstream file(authority);
        std::stringstream pem;
        pem << file.rdbuf();
        // A file that did not open leaves the stream failed. That, or anchors that are refused,
        // leaves the settings unused, so the collector is not contacted without its authority.
        if (!file || !SedgeSetWebRequestOriginTrustAnchors(origin, pem.str()))
            return false;
    }
    return A::MoveEndpoints(settings, origin);
}

void OnSceneObjectsAwakening(int32_t, AwakeFromLoadQueue&, int32_t)
{
    if (s_Cloud == nullptr)
        return;
    // The first scene of the run starts its session (before its objects wake, so
    // their awakening is in it); later loads are scene changes.
    if (s_Cloud->sceneSeen)
        return;
    s_Cloud->sceneSeen = true;
    // The global managers are loaded by now: the services follow their connect settings.
    if (SedgeConnectSettings* manager = GetSedgeConnectSettings(); manager != nullptr && ApplyNamedCollector(manager->Records()))
        A::SetConnectSettings(&manager->Records());
    // Comes after the settings are published, because the session-start listener configures the
    // crash reporter from GetConnectSettings.
    A::GetAnalyticsSessionService()->OnSceneLoaded(2);
}

void OnPauseChanged(bool paused)
{
    if (s_Cloud != nullptr)
        A::GetAnalyticsSessionService()->OnPauseChanged(paused);
}

void OnPlayerQuit()
{
    if (s_Cloud == nullptr)
        return;
    // Held-back repeats go out before the session is told to quit.
    s_Cloud->crashes->FlushRepeats();
    A::GetAnalyticsSessionService()->OnQuit();
}

// The crash reporter hears the log exactly once however often this runs.
void RegisterLogListener()
{
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    callbacks.logMessage.Unregister(&OnLogMessage);
    callbacks.logMessage.Register(&OnLogMessage);
}

void InitializeAnalyticsModule()
{
    if (s_Cloud != nullptr)
        return;
    // Set first: the lambdas and callbacks below capture nothing and reach the object through this
    // pointer.
    s_Cloud = new CloudAnalytics;
    // Script objects can be read from the remote settings once the script classes load.
    InitializeConfigTreeRead();
    // The core's continuous events take collectors of script delegates.
    A::ContinuousEvent::SetScriptTypeFactoryProvider(&ScriptDelegateCollectorKinds);
    // The core and the crash reporter are both given this session, so it is made before them and
    // destroyed after them in CleanupAnalyticsModule.
    A::AnalyticsSessionService& session = A::CreateAnalyticsSessionService(s_Cloud->platform);
    s_Cloud->core = std::make_unique<A::SedgeAnalytics>(s_Cloud->platform, session, &NewClient);
    if (GetProfilerManager() != nullptr)
        s_Cloud->core->GetContinuousEvents().SetProfilerHooks(EngineProfilerHooks());
    // The upload lambda finds the uploads through s_Cloud at the moment a report is posted. The
    // last argument is how the reporter fetches the previous run's crash.
    s_Cloud->crashes = std::make_unique<A::CrashReporter>(s_Cloud->platform, &session,
        [](const std::string& url, const std::string& body) { s_Cloud->uploads.Post(url, body, "application/json"); }, &ReadPendingNativeReport);
    // The crash reporter follows the sessions: a start configures it, a pause or stop sends the repeats.
    session.AddStateListener([](int32_t state, uint64_t, uint64_t, uint64_t, int32_t) {
        if (state == A::kSessionStarted)
            s_Cloud->crashes->Configure(A::GetConnectSettings());
        else if (state == A::kSessionStopped || state == A::kSessionPaused)
            s_Cloud->crashes->FlushRepeats();
    });
    // The scripts hear of sessions and remote settings on the main thread.
    ConnectAnalyticsScriptEvents(session, *s_Cloud->core);
    // The core is registered before it is published, so nobody obtains it half set up.
    s_Cloud->core->Register();
    A::SetAnalyticsCore(s_Cloud->core.get());
    if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot(kLoopSlot))
        *slot = &UpdateAnalytics;
    // Engine callbacks are hooked up once the objects they touch exist.
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    callbacks.sceneObjectsAwakening.Register(&OnSceneObjectsAwakening);
    callbacks.playerPauseChanged.Register(&OnPauseChanged);
    callbacks.playerQuit.Register(&OnPlayerQuit);
    RegisterLogListener();
    // Performance reporting follows the session and queues into the core made above.
    PerformanceReportingManager::Create();
}

// Undoes the set-up: first whatever could call in, then the objects. A second call, or one without
// initialisation, does nothing.
void CleanupAnalyticsModule()
{
    if (s_Cloud == nullptr)
        return;
    // Its hooks go, and its reporter stops, while the core it queues into is there.
    PerformanceReportingManager::Destroy();
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    callbacks.sceneObjectsAwakening.Unregister(&OnSceneObjectsAwakening);
    callbacks.playerPauseChanged.Unregister(&OnPauseChanged);
    callbacks.playerQuit.Unregister(&OnPlayerQuit);
    callbacks.logMessage.Unregister(&OnLogMessage);
    // The slot is cleared only while it still holds this function, so another owner's update is
    // left alone.
    if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot(kLoopSlot); slot != nullptr && *slot == &UpdateAnalytics)
        *slot = nullptr;
    // Withdrawn before shutdown, so no new user picks up a core that is going away.
    A::SetAnalyticsCore(nullptr);
    s_Cloud->core->Shutdown();
    s_Cloud->core.reset();
    // The crash reporter was given a pointer to the session, so it goes before the session service
    // does.
    s_Cloud->crashes.reset();
    A::DestroyAnalyticsSessionService();
    // The settings belong to the engine's manager and were passed by address; the pointer is
    // dropped, not freed.
    A::SetConnectSettings(nullptr);
    delete s_Cloud;
    // Null again, so InitializeAnalyticsModule can build a fresh object.
    s_Cloud = nullptr;
    A::ContinuousEvent::SetScriptTypeFactoryProvider(nullptr);
    CleanupConfigTreeRead();
}

// Fills the first of the three callbacks given to RegisterModule, where this module has nothing to
// do.
void NoAnalyticsHook() {}

ModuleDescriptor s_AnalyticsModule = {nullptr, 0};
}

void RegisterModule_SedgeAnalytics(ModuleCallbackTable& table)
{
    RegisterModule(table, s_AnalyticsModule, &NoAnalyticsHook, &InitializeAnalyticsModule, &CleanupAnalyticsModule);
}
