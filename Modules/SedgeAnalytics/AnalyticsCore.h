#pragma once
// The analytics core: when analytics runs (a state machine driven by the
// session notifications), the identity every message carries, the remote
// configuration exchange, the lifecycle events, and the one submission path
// of every event to the dispatcher service.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Modules/SedgeAnalytics/AnalyticsConfig.h"
#include "Modules/SedgeAnalytics/AnalyticsPlatform.h"
#include "Modules/SedgeAnalytics/AnalyticsService.h"
#include "Modules/SedgeAnalytics/ConfigHandler.h"
#include "Modules/SedgeAnalytics/ContinuousEventManager.h"
#include "Modules/SedgeAnalytics/DispatcherService.h"
#include "Modules/SedgeAnalytics/RemoteSettingsBinding.h"

namespace SedgeEngine::Analytics
{
class AnalyticsSessionService;

// The device information: the full form, or the advertising form.
class DeviceInfoEvent : public BaseAnalyticsEvent
{
public:
    DeviceInfoEvent(const DeviceInfoValues& values, const std::string& engineVersion);
    DeviceInfoEvent(std::string adsId, bool tracking);
    void WriteFields(AnalyticsJSONValue& object, AnalyticsJSON& writer) override;
    uint32_t GetHash() const { return m_Hash; }
    // XXH32 of the five values that tell a changed device or application.
    static uint32_t Hash(const std::string& os, const std::string& app, const std::string& engine, bool debug,
        const std::string& vrName, const std::string& vrModel);

private:
    DeviceInfoValues m_Values;
    uint32_t m_Hash = 0;
    bool m_Ads = false;
    std::string m_AdsId;
    bool m_Tracking = false;
};

// "gfx_ver": the version text without the first occurrence of the second text
// (the driver's, which the version ends with) and the character before it,
// when that occurrence starts at position 2 or later.
std::string GfxVersionText(const std::string& version, const std::string& second);

// What the platform tells of its sensors, for "sensors".
struct SensorFacts
{
    bool gyroscope = false;
    bool multiTouch = false;
    std::string model;
    bool screenForceTouch = false;
    bool systemAtLeast9_1 = false;
    int32_t deviceGeneration = 0;
};
// Bit 0 gyroscope, 1, 2 and 7 always, 4 multi-touch, 5 an "iPhone" model, 6 force
// touch (the screen's, or a generation that has it on 9.1 and later).
uint32_t SensorFlags(const SensorFacts& facts);

// What the virtual-reality device tells, sent after a device information that lists VR devices.
class XRDeviceInfoEvent : public BaseAnalyticsEvent
{
public:
    XRDeviceInfoEvent(std::string deviceName, std::string deviceModel, const XRDeviceValues& values);
    void WriteFields(AnalyticsJSONValue& object, AnalyticsJSON& writer) override;

private:
    std::string m_DeviceName;
    std::string m_DeviceModel;
    XRDeviceValues m_Values;
};

class EventLimitReachedEvent : public BaseAnalyticsEvent
{
public:
    EventLimitReachedEvent(uint32_t limit, uint64_t first, uint64_t second, std::string name, bool custom);
    void WriteFields(AnalyticsJSONValue& object, AnalyticsJSON& writer) override;

private:
    uint32_t m_Limit;
    uint64_t m_First;
    uint64_t m_Second;
    std::string m_EventName;
};

class EventLimitResumedEvent : public BaseAnalyticsEvent
{
public:
    EventLimitResumedEvent(uint32_t dropped, std::string name, bool custom);
    void WriteFields(AnalyticsJSONValue& object, AnalyticsJSON& writer) override;

private:
    uint32_t m_Dropped;
    std::string m_EventName;
};

enum AnalyticsCoreState : int32_t
{
    kCoreNone = 0,
    kCoreInitialized = 1,
    kCoreWaitingForConfig = 2,
    kCoreStarted = 3,
    kCorePaused = 4,
    kCoreStopped = 5,
};

// The state whose handler a request for target runs from current; -1 when refused.
int32_t CoreTransition(int32_t current, int32_t target, bool enabledByConfig, bool configApplied, bool newSession);


class SedgeAnalytics : private IDispatcherServiceListener, private ContinuousEvent::IManagerOwner
{
public:
    SedgeAnalytics(AnalyticsPlatform& platform, AnalyticsSessionService& session, DispatcherService::ClientFactory clients);
    ~SedgeAnalytics() override;
    SedgeAnalytics(const SedgeAnalytics&) = delete;
    SedgeAnalytics& operator=(const SedgeAnalytics&) = delete;

    // Subscribes to the session notifications and the configuration keys.
    void Register();
    void Unregister();

    // The session service's announcement.
    void OnSessionState(int32_t state, uint64_t sessionId, uint64_t elapsed, uint64_t count, int32_t reason);
    void RequestState(int32_t target);
    bool Shutdown();
    // Main thread, every frame.
    void Update();

    // Submission. The results of QueueEvent and SendEvent: true when the
    // event was taken (queued or parked until the start).
    bool QueueEvent(BaseAnalyticsEvent& event, const std::string& prefix, uint32_t version, bool immediate, bool skipLimits) override;
    bool SendEvent(BaseAnalyticsEvent& event, bool immediate);
    bool SendEventWithParams(const std::string& name, const AnalyticsJSON& params, uint32_t version, const std::string& prefix);
    bool SendEventWithParamsV1(const std::string& name, const AnalyticsJSON& params) { return SendEventWithParams(name, params, 1, std::string()); }
    bool SendApiUsage(const std::string& apiName);
    bool RegisterEventLimits(const std::string& name, uint32_t maxPerHour, uint32_t maxItems, const std::string& vendorKey,
        uint32_t version, const std::string& prefix, const std::string& extra, int32_t& result);
    int32_t CheckEventLimits(const std::string& fullName, bool registerIfMissing) override;
    bool IsEventEnabledByConfig(const std::string& fullName);

    // Custom events of scripts.
    int32_t CanSend();
    int32_t SendCustomEvent(const UserCustomEvent* event);
    int32_t SendCustomEventName(const std::string& name);
    AnalyticsService& CustomEvents() { return m_Custom; }
    // Main thread: collectors are registered here (performance reporting, tests).
    ContinuousEvent::Manager& GetContinuousEvents() { return m_Continuous; }

    int32_t GetState() const { return m_State.load(); }
    bool HasEnabledCoreEvents();
    bool IsOptedOut();
    ConfigHandler& GetConfigHandler() { return *m_Config; }
    // The built-in "prefs" binding and its script events: updated (last from
    // server), before fetch, completed (from server, changed, response code).
    RemoteSettingsBinding& GetRemoteSettings() { return *m_Prefs; }
    void SetRemoteSettingsEvents(std::function<void(bool)> updated, RemoteSettingsBinding::Events events);
    DispatcherService& GetDispatcherService() { return m_Service; }
    AnalyticsCommonHeader GetCommonHeader();
    const PersistentValues& GetPersistentValues() const { return m_Values; }
    uint32_t GetFolderFlags() const { return m_FolderFlags; }

private:
    bool ReadConnectSettings();
    void BuildIdentity();
    void Initialize();
    void RequestConfig(int32_t previous);
    void Start();
    void Pause();
    void Stop();
    void SaveValues();
    void LoadValues();
    void ApplyConfiguration();
    void SendConfigRequest();
    void SendDeviceChanges(bool wasInstalled);
    void ApplySwitch(const std::string& name, bool on);
    void ApplyCoreSwitches();
    void RefreshHeaderIdentity();
    void DropPending();
    void StopSendingForOptOut();
    bool SendLifecycle(const char* name, int32_t flags, bool immediate, AnalyticsJSON* params = nullptr);
    bool AddCommonParams(BaseAnalyticsEventWithParam& event);
    bool HandOver(DispatchEventData* record, bool immediate);
    bool CheckRate(uint32_t limit, RateCounter& counter, const std::string& name, bool custom);
    uint64_t SinceStartMicroseconds();
    void OnCustomEvent(const QueuedAnalyticsEvent& event);
    void RegisterContinuousLimits(const std::string& fullName, bool enabled) override;
    std::string CorePrefix() override { return m_CorePrefix; }
    uint32_t CoreEventVersion() override;
    static void OnConnectKey(const void* user, const std::string& key, const AnalyticsJSONValue& root, bool fromServer, bool present);

    void OnConfigDownloaded(const std::string& fileName, const std::string& etag, bool changed, uint32_t code) override;
    void OnFileRead(const std::string& fileName, const std::string& content, bool read) override;
    bool OnDispatcherIdle() override;

    AnalyticsPlatform& m_Platform;
    AnalyticsSessionService& m_Session;
    DispatcherService m_Service;
    ConfigHandler* m_Config;
    AnalyticsService m_Custom;
    std::function<void(bool)> m_PrefsUpdated;
    std::unique_ptr<RemoteSettingsBinding> m_Prefs;
    ContinuousEvent::Manager m_Continuous {*this};
    std::shared_ptr<int> m_Alive = std::make_shared<int>(0);

    std::atomic<int32_t> m_State {kCoreNone};
    std::atomic<bool> m_Transition {false};
    bool m_Registered = false;
    bool m_ConnectSubscribed = false;

    // Guards what the job and transfer threads share with the main thread:
    // the core configuration, the identity flags, the header, the persistent
    // values, the limit tables and the pending events.
    std::recursive_mutex m_Lock;
    std::string m_AppId;
    std::string m_ProjectId;
    std::string m_ProductGuid;
    CloudEndpoints m_Endpoints;
    std::string m_ConfigRequestBody;
    uint32_t m_FolderFlags = 0;
    std::atomic<bool> m_ResponseReceived {false};
    std::atomic<int32_t> m_ResponseStatus {-1};
    bool m_ValuesLoaded = false;
    bool m_RequestSent = false;
    std::atomic<bool> m_ConfigApplied {false};
    bool m_EnabledByConfig = true;
    bool m_InitializeOnStartup = true;
    bool m_PersistentPathAvailable = false;
    bool m_NewSession = false;
    uint64_t m_LastSessionId = 0;
    uint64_t m_LastSessionCount = 0;
    uint32_t m_EventVersion = 1;
    std::string m_CorePrefix = "analytics";
    uint64_t m_StartTimeUs = 0;
    std::vector<DispatchEventData*> m_Pending;
    uint32_t m_AppRunningStart = 0;
    int32_t m_AppRunningInterval = 3600;
    uint32_t m_IntervalIndex = 0;
    double m_LastUpdate = 0;
    double m_PreviousUpdate = 0;
    AnalyticsCommonHeader m_Header;
    std::string m_DeviceId;
    std::string m_UserId;
    PersistentValues m_Values;
    CoreConfigValue m_CoreConfig;
    std::string m_ConfigOrigin;
    DeviceInfoValues m_DeviceSnapshot;
    std::string m_EngineSnapshot;
    std::map<std::string, LimitEventConfig> m_RegisteredLimits;
    std::map<std::string, std::vector<std::string>> m_Registrations;
    std::map<std::string, RateCounter> m_RateCounters;
    std::map<std::string, bool> m_CoreEvents;
    bool m_DeviceStatsSwitch = true;
    bool m_TrackingLimited = false;
    bool m_OptedOut = false;
};

// The engine's analytics core; null before the analytics module starts and after it ends.
SedgeAnalytics* GetAnalyticsCore();
void SetAnalyticsCore(SedgeAnalytics* core);
}
