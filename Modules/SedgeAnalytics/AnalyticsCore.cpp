/*
 * Runs the core analytics: it follows the session's state, fetches the remote configuration, and
 * turns lifecycle, device and custom events into records for the dispatcher service. Session
 * changes enter through OnSessionState and RequestState, and CoreTransition picks the handler that
 * moves the core on; a first start waits until the configuration file has been read, requested and
 * read again. Events meet in QueueEvent and HandOver, which pass a record to m_Service or hold it
 * in m_Pending until Start. m_Lock is recursive because several methods call each other while
 * holding it, and jobs posted to the main thread check m_Alive first.
 */
#include "Modules/SedgeAnalytics/AnalyticsCore.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <utility>

#include <xxhash.h>

#include "Modules/SedgeAnalytics/AnalyticsSessionService.h"
#include "Modules/SedgeAnalytics/ConnectSettings.h"

namespace SedgeEngine::Analytics
{
namespace
{
constexpr char kValuesPrefKey[] = "sedge.analytics_values";
constexpr char kConfigFile[] = "config";
constexpr char kValuesFile[] = "values";
constexpr uint32_t kDeviceHashSeed = 0x8F37154B;
// These two are both the limits given to an event that was not registered beforehand and the
// highest values RegisterEventLimits accepts.
constexpr uint32_t kRegisteredMaxPerHour = 10000;
constexpr uint32_t kRegisteredMaxItems = 1000;

AnalyticsJSONValue Text(const std::string& text, AnalyticsJSON& writer)
{
    return AnalyticsJSONValue(text.c_str(), rapidjson::SizeType(text.size()), writer.GetAllocator());
}

// The text is copied into the writer's allocator, but the key is stored as a pointer, so it must
// outlive the JSON; the callers here pass string literals. AddMember does not look for an existing
// member of the same name.
void AddText(AnalyticsJSONValue& object, AnalyticsJSON& writer, const char* key, const std::string& text)
{
    object.AddMember(rapidjson::StringRef(key), Text(text, writer), writer.GetAllocator());
}

template<class T>
void AddNumber(AnalyticsJSONValue& object, AnalyticsJSON& writer, const char* key, T value)
{
    object.AddMember(rapidjson::StringRef(key), AnalyticsJSONValue(value), writer.GetAllocator());
}

// An event the custom-event service built as a JSON text: a custom event
// writes its parameters, the times, then its name; a notice its members after the times.
class TextEvent : public BaseAnalyticsEvent
{
public:
    // Text that fails to parse, or parses to something other than an object, becomes an empty
    // object, because FindMember and the member loop in WriteFields need one. Such an event is
    // still written with its base fields.
    TextEvent(const std::string& type, const std::string& json) : BaseAnalyticsEvent(type, 0)
    {
        m_Members.Parse(json.c_str(), json.size());
        if (!m_Members.IsObject())
            m_Members.SetObject();
    }
    void WriteFields(AnalyticsJSONValue& object, AnalyticsJSON& writer) override
    {
        const bool custom = GetName() == "custom";
        if (custom)
        {
            const auto params = m_Members.FindMember("custom_params");
            if (params != m_Members.MemberEnd() && params->value.IsObject() && params->value.MemberCount() != 0)
                object.AddMember("custom_params", AnalyticsJSONValue(params->value, writer.GetAllocator()), writer.GetAllocator());
        }
        BaseAnalyticsEvent::WriteFields(object, writer);
        for (auto it = m_Members.MemberBegin(); it != m_Members.MemberEnd(); ++it)
        {
            // Skipped even when it was not written above, so a custom_params that is empty or not
            // an object disappears from the event altogether.
            if (custom && it->name == "custom_params")
                continue;
            object.AddMember(AnalyticsJSONValue(it->name, writer.GetAllocator()), AnalyticsJSONValue(it->value, writer.GetAllocator()),
                writer.GetAllocator());
        }
    }

private:
    AnalyticsJSON m_Members;
};

// Reads the UTC clock fields as if they were local time and subtracts the real local time, so the
// result is negative for zones ahead of UTC: two hours ahead gives -7200000.
int32_t LocalTimeOffsetMs()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    std::tm local {};
    gmtime_r(&now, &utc);
    localtime_r(&now, &local);
    // gmtime_r sets this flag to 0; without the copy, mktime would shift the UTC fields by the
    // daylight saving hour in summer and the offset would be off by that much.
    utc.tm_isdst = local.tm_isdst;
    return int32_t((std::mktime(&utc) - std::mktime(&local)) * 1000);
}
}

// Takes the wall clock once, at the first call, and adds steady time to it, so later changes of
// the system clock neither move event times back nor make them jump. A first call at 1000000
// followed by one 250 ms later gives 1000250, whatever the wall clock says by then.
uint64_t AnalyticsPlatform::UnixMilliseconds()
{
    using namespace std::chrono;
    static const uint64_t wallAtStart = uint64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    static const steady_clock::time_point steadyAtStart = steady_clock::now();
    return wallAtStart + uint64_t(duration_cast<milliseconds>(steady_clock::now() - steadyAtStart).count());
}

// Splits at dots and drops empty pieces: "a.b.v3" gives prefix "a", name "b" and version 3. With
// fewer than two pieces the whole text becomes the name and the prefix is cleared. version is
// written only when there is a third piece, so the caller must set it beforehand; pieces after the
// third are ignored.
void SplitEventName(const std::string& fullName, std::string& prefix, std::string& name, uint32_t& version)
{
    std::vector<std::string> pieces;
    size_t begin = 0;
    while (begin <= fullName.size())
    {
        const size_t dot = std::min(fullName.find('.', begin), fullName.size());
        if (dot > begin)
            pieces.push_back(fullName.substr(begin, dot - begin));
        begin = dot + 1;
    }
    if (pieces.size() < 2)
    {
        prefix.clear();
        name = fullName;
        return;
    }
    prefix = pieces[0];
    name = pieces[1];
    if (pieces.size() > 2)
    {
        std::string digits;
        for (char c : pieces[2])
            if (c != 'v')
                digits.push_back(c);
        version = uint32_t(std::strtoul(digits.c_str(), nullptr, 10));
    }
}

// ---- built-in events

uint32_t DeviceInfoEvent::Hash(const std::string& os, const std::string& app, const std::string& engine, bool debug,
    const std::string& vrName, const std::string& vrModel)
{
    // SendDeviceChanges compares this hash with the stored one, so changing the seed, the order or
    // the inputs makes existing installations report their device again. Other device values, such
    // as the screen, do not take part, and a change in them alone triggers no new report.
    const std::string text = os + app + engine + (debug ? "1" : "0") + vrName + vrModel;
    return XXH32(text.data(), text.size(), kDeviceHashSeed);
}

DeviceInfoEvent::DeviceInfoEvent(const DeviceInfoValues& values, const std::string& engineVersion)
    : BaseAnalyticsEvent("deviceInfo", kEventPersist), m_Values(values)
{
    m_Hash = Hash(values.osVersion, values.appVersion, engineVersion, values.debugBuild, values.vrDeviceName, values.vrDeviceModel);
}

DeviceInfoEvent::DeviceInfoEvent(std::string adsId, bool tracking)
    : BaseAnalyticsEvent("deviceInfo", kEventPersist), m_Ads(true), m_AdsId(std::move(adsId)), m_Tracking(tracking)
{
}

void DeviceInfoEvent::WriteFields(AnalyticsJSONValue& object, AnalyticsJSON& writer)
{
    BaseAnalyticsEvent::WriteFields(object, writer);
    if (m_Ads)
    {
        if (!m_AdsId.empty())
        {
            AddText(object, writer, "adsid", m_AdsId);
            object.AddMember("ads_tracking", m_Tracking, writer.GetAllocator());
        }
        return;
    }
    const DeviceInfoValues& v = m_Values;
    AddText(object, writer, "os_ver", v.osVersion);
    AddText(object, writer, "app_ver", v.appVersion);
    object.AddMember("debug_build", v.debugBuild, writer.GetAllocator());
    if (!v.vrDeviceName.empty())
        AddText(object, writer, "vr_device_name", v.vrDeviceName);
    if (!v.vrDeviceModel.empty())
        AddText(object, writer, "vr_device_model", v.vrDeviceModel);
    if (!v.vrDevices.empty())
        WriteStringVector(object, writer, "vr_devices", v.vrDevices);
    if (!v.buildTags.empty())
        WriteStringVector(object, writer, "build_tags", v.buildTags);
    if (v.arPluginLoaded)
        object.AddMember("ar_plugin_loaded", true, writer.GetAllocator());
    AddNumber(object, writer, "device_info_hash", m_Hash);
    AddText(object, writer, "model", v.model);
    AddText(object, writer, "device_name", v.deviceName);
    AddText(object, writer, "cpu", v.cpu);
    AddNumber(object, writer, "cpu_count", v.cpuCount);
    AddNumber(object, writer, "cpu_freq", v.cpuFreq);
    AddNumber(object, writer, "ram", v.ram);
    AddNumber(object, writer, "vram", v.vram);
    AddText(object, writer, "screen", v.screen);
    AddText(object, writer, "app_resolution", v.appResolution);
    AddNumber(object, writer, "dpi", v.dpi);
    AddText(object, writer, "lang", v.lang);
    AddNumber(object, writer, "sensors", v.sensors);
    AddNumber(object, writer, "flags", v.flags);
    AddText(object, writer, "app_name", v.appName);
    AddText(object, writer, "app_install_mode", v.appInstallMode);
    AddText(object, writer, "app_install_store", v.appInstallStore);
    AddText(object, writer, "app_build_ver", v.appBuildVersion);
    AddNumber(object, writer, "gfx_device_id", v.gfxDeviceId);
    AddNumber(object, writer, "gfx_device_vendor_id", v.gfxVendorId);
    AddText(object, writer, "gfx_name", v.gfxName);
    AddText(object, writer, "gfx_vendor", v.gfxVendor);
    AddText(object, writer, "gfx_ver", v.gfxVersion);
    AddText(object, writer, "gfx_driver", v.gfxDriver);
    AddNumber(object, writer, "gfx_shader", v.gfxShader);
    AddNumber(object, writer, "gfx_api", v.gfxApi);
    AddNumber(object, writer, "gfx_tex", v.gfxTex);
    AddNumber(object, writer, "gfx_rt", v.gfxRt);
    AddNumber(object, writer, "gfx_flags", v.gfxFlags);
    AddNumber(object, writer, "max_texture_size", v.maxTextureSize);
    AddNumber(object, writer, "copy_texture_support", v.copyTextureSupport);
    AddNumber(object, writer, "max_cubemap_size", v.maxCubemapSize);
    AddNumber(object, writer, "render_target_count", v.renderTargetCount);
}

// Removes the first occurrence of second together with the character before it. For "GL 3 abc" and
// "abc" the match is at 5, erase takes 4 characters from position 4, and "GL 3" is left. With
// second empty, not found, or found at position 0 or 1, the version is returned as it is.
std::string GfxVersionText(const std::string& version, const std::string& second)
{
    const size_t at = second.empty() ? std::string::npos : version.find(second);
    if (at == std::string::npos || at < 2)
        return version;
    std::string text = version;
    text.erase(at - 1, second.size() + 1);
    return text;
}

uint32_t SensorFlags(const SensorFacts& facts)
{
    // Bits 1, 2 and 7 are set for every device, which gives 134. A model starting with "iPhone"
    // that has a gyroscope, multi-touch and force touch adds 1, 16, 32 and 64 and ends at 247.
    uint32_t flags = (1u << 1) | (1u << 2) | (1u << 7);
    if (facts.gyroscope)
        flags |= 1u << 0;
    if (facts.multiTouch)
        flags |= 1u << 4;
    if (facts.model.rfind("iPhone", 0) == 0)
        flags |= 1u << 5;
    const int32_t g = facts.deviceGeneration;
    if (facts.screenForceTouch || (facts.systemAtLeast9_1 && (g == 27 || g == 30 || g == 35 || g == 36)))
        flags |= 1u << 6;
    return flags;
}

XRDeviceInfoEvent::XRDeviceInfoEvent(std::string deviceName, std::string deviceModel, const XRDeviceValues& values)
    : BaseAnalyticsEvent("xrDeviceInfo", kEventPersist), m_DeviceName(std::move(deviceName)), m_DeviceModel(std::move(deviceModel)),
      m_Values(values)
{
}

// Unset values are left out rather than written as zero. The marker for unset differs by field: -1
// for the two modes, a negative number for the aspect ratio, so that 0 is written there, and 0 for
// the other floats.
void XRDeviceInfoEvent::WriteFields(AnalyticsJSONValue& object, AnalyticsJSON& writer)
{
    BaseAnalyticsEvent::WriteFields(object, writer);
    auto& allocator = writer.GetAllocator();
    const auto point = [&](const XRDeviceValues::Point& p) {
        AnalyticsJSONValue value(rapidjson::kObjectType);
        value.AddMember("x", p.x, allocator);
        value.AddMember("y", p.y, allocator);
        value.AddMember("z", p.z, allocator);
        return value;
    };
    const auto addPoint = [&](const char* key, const XRDeviceValues::Point& p) {
        // A point at the origin counts as unset here, but inside a geometry list it is kept, since
        // a list is written whole.
        if (p.x != 0 || p.y != 0 || p.z != 0)
            object.AddMember(rapidjson::StringRef(key), point(p), allocator);
    };
    const auto addPoints = [&](const char* key, const std::vector<XRDeviceValues::Point>& points) {
        if (points.empty())
            return;
        AnalyticsJSONValue list(rapidjson::kArrayType);
        for (const XRDeviceValues::Point& p : points)
            list.PushBack(point(p), allocator);
        object.AddMember(rapidjson::StringRef(key), list, allocator);
    };
    const auto addFloat = [&](const char* key, float value, bool written) {
        if (written)
            object.AddMember(rapidjson::StringRef(key), value, allocator);
    };
    const XRDeviceValues& v = m_Values;
    if (!m_DeviceName.empty())
        AddText(object, writer, "xr_device_name", m_DeviceName);
    if (!m_DeviceModel.empty())
        AddText(object, writer, "xr_device_model", m_DeviceModel);
    addFloat("vr_refresh_rate", v.refreshRate, v.refreshRate != 0);
    addPoint("vr_play_area_dimension", v.playAreaDimension);
    addPoint("vr_tracked_area_dimension", v.trackedAreaDimension);
    addPoints("vr_play_area_geometry", v.playAreaGeometry);
    addPoints("vr_tracked_area_geometry", v.trackedAreaGeometry);
    addFloat("vr_render_scale", v.renderScale, v.renderScale != 0);
    addFloat("vr_aspectratio", v.aspectRatio, v.aspectRatio >= 0);
    addFloat("vr_field_of_view", v.fieldOfView, v.fieldOfView != 0);
    addFloat("vr_user_device_ipd", v.userDeviceIpd, v.userDeviceIpd != 0);
    if (v.mirrorMode != -1)
        AddNumber(object, writer, "vr_device_mirror_mode", v.mirrorMode);
    if (v.stereoRenderingMode != -1)
        AddNumber(object, writer, "stereo_rendering_mode", v.stereoRenderingMode);
}

EventLimitReachedEvent::EventLimitReachedEvent(uint32_t limit, uint64_t first, uint64_t second, std::string name, bool custom)
    : BaseAnalyticsEvent(custom ? "customLimitReached" : "eventLimitReached", 0), m_Limit(limit), m_First(first), m_Second(second),
      m_EventName(std::move(name))
{
}

void EventLimitReachedEvent::WriteFields(AnalyticsJSONValue& object, AnalyticsJSON& writer)
{
    BaseAnalyticsEvent::WriteFields(object, writer);
    AddNumber(object, writer, "limit", m_Limit);
    AddNumber(object, writer, "time_remaining_in_msec", m_First);
    AddNumber(object, writer, "limit_reached_in_msec", m_Second);
    if (!m_EventName.empty())
        AddText(object, writer, "name", m_EventName);
}

EventLimitResumedEvent::EventLimitResumedEvent(uint32_t dropped, std::string name, bool custom)
    : BaseAnalyticsEvent(custom ? "customLimitResumed" : "eventLimitResumed", 0), m_Dropped(dropped), m_EventName(std::move(name))
{
}

void EventLimitResumedEvent::WriteFields(AnalyticsJSONValue& object, AnalyticsJSON& writer)
{
    BaseAnalyticsEvent::WriteFields(object, writer);
    AddNumber(object, writer, "dropped_events", m_Dropped);
    if (!m_EventName.empty())
        AddText(object, writer, "name", m_EventName);
}

// ---- the core

SedgeAnalytics::SedgeAnalytics(AnalyticsPlatform& platform, AnalyticsSessionService& session, DispatcherService::ClientFactory clients)
    : m_Platform(platform), m_Session(session), m_Service(platform.PersistentDataPath(), std::move(clients)), m_Config(new ConfigHandler)
{
    m_Custom.SetSink([this](const QueuedAnalyticsEvent& event) { OnCustomEvent(event); });
    m_Prefs = std::make_unique<RemoteSettingsBinding>(
        "prefs",
        [this](RemoteSettingsBinding& binding) {
            if (m_PrefsUpdated)
                m_PrefsUpdated(binding.LastFromServer());
        },
        nullptr, [this](std::function<void()> job) { m_Platform.RunOnMainThread(std::move(job)); });
}

void SedgeAnalytics::SetRemoteSettingsEvents(std::function<void(bool)> updated, RemoteSettingsBinding::Events events)
{
    m_PrefsUpdated = std::move(updated);
    m_Prefs->SetEvents(std::move(events));
}

// The order matters: event sources are shut first, then the sink and the listener are cleared so
// that no callback reaches a half-destroyed core, and the service is stopped before the pending
// records are dropped. The configuration is released last because Unregister still removes
// listeners from it.
SedgeAnalytics::~SedgeAnalytics()
{
    m_Continuous.Shutdown();
    Unregister();
    m_Custom.SetSink(nullptr);
    m_Service.SetListener(nullptr);
    m_Service.Stop();
    DropPending();
    m_Config->Release();
}

void SedgeAnalytics::Register()
{
    if (m_Registered)
        return;
    m_Registered = true;
    // This listener is not removed later; replacing m_Alive in Unregister makes its weak token
    // expire, and the callback then does nothing.
    m_Session.AddStateListener([weak = std::weak_ptr<int>(m_Alive), this](int32_t state, uint64_t id, uint64_t elapsed, uint64_t count,
                                   int32_t reason) {
        if (!weak.expired())
            OnSessionState(state, id, elapsed, count, reason);
    });
    m_Custom.Listen(m_Config);
    m_Prefs->Start(m_Config);
}

void SedgeAnalytics::Unregister()
{
    if (!m_Registered)
        return;
    m_Registered = false;
    m_Prefs->Stop();
    m_Custom.StopListening();
    if (m_ConnectSubscribed)
    {
        m_Config->RemoveKeyListener("connect", &SedgeAnalytics::OnConnectKey, this);
        m_ConnectSubscribed = false;
    }
    // Dropping the old token expires the weak copies held by the session listener and by jobs
    // still waiting for the main thread; the new one lets Register be called again.
    m_Alive = std::make_shared<int>(0);
}

bool SedgeAnalytics::IsOptedOut()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_OptedOut;
}

// True when either side has something to send: the device statistics, which need the switch, the
// core configuration and the connect setting together, or custom events, which need the project
// setting and the custom configuration. HandOver calls this while holding m_Lock, which the
// recursive mutex allows.
bool SedgeAnalytics::HasEnabledCoreEvents()
{
    const ConnectSettingsRecords* settings = GetConnectSettings();
    bool coreEnabled;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        coreEnabled = m_CoreConfig.enabled;
    }
    const bool deviceStats = m_DeviceStatsSwitch && coreEnabled && GetConnectEnabled();
    return deviceStats || (settings != nullptr && settings->GetSedgeAnalyticsSettings().m_Enabled && m_Custom.IsConfigEnabled());
}

AnalyticsCommonHeader SedgeAnalytics::GetCommonHeader()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_Header;
}

// Both steps are held at 0 because the result is unsigned and a negative difference would wrap to
// a huge number. 2.5 seconds with m_StartTimeUs at 1000000 gives 1500000.
uint64_t SedgeAnalytics::SinceStartMicroseconds()
{
    const double seconds = m_Platform.SecondsSinceStart();
    const uint64_t now = seconds > 0 ? uint64_t(seconds * 1e6) : 0;
    return now > m_StartTimeUs ? now - m_StartTimeUs : 0;
}

// ---- state machine

int32_t CoreTransition(int32_t current, int32_t target, bool enabledByConfig, bool configApplied, bool newSession)
{
    // The result is the state whose handler is to run, or -1 when the request is refused, as for
    // the state already held. It may differ from the target: asking an initialized core to start
    // gives kCoreWaitingForConfig, so the configuration comes before the start.
    if (target == current)
        return -1;
    switch (current)
    {
        case kCoreNone:
        case kCoreStopped:
            return target == kCoreInitialized ? target : -1;
        case kCoreInitialized:
            if (target == kCorePaused)
                return -1;
            return target == kCoreStarted ? kCoreWaitingForConfig : target;
        case kCoreWaitingForConfig:
            // A configuration that switches analytics off turns the start into a pause.
            return target == kCoreStarted && !enabledByConfig ? kCorePaused : target;
        case kCorePaused:
            // A resume within the same session reuses the applied configuration; a new session
            // passes through kCoreWaitingForConfig.
            if (target == kCoreStarted)
                return configApplied && !newSession ? kCoreStarted : kCoreWaitingForConfig;
            return target;
        default:
            return target;
    }
}

// One transition runs at a time. A request that arrives during another, even from inside a handler
// on the same thread, is dropped and not queued. The handlers store the new m_State themselves.
void SedgeAnalytics::RequestState(int32_t target)
{
    bool expected = false;
    if (!m_Transition.compare_exchange_strong(expected, true))
        return;
    const int32_t current = m_State.load();
    int32_t handler;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        handler = CoreTransition(current, target, m_EnabledByConfig, m_ConfigApplied.load(), m_NewSession);
    }
    if (handler >= 0)
    {
        switch (handler)
        {
            case kCoreInitialized: Initialize(); break;
            case kCoreWaitingForConfig: RequestConfig(current); break;
            case kCoreStarted: Start(); break;
            case kCorePaused: Pause(); break;
            case kCoreStopped: Stop(); break;
            default: break;
        }
    }
    m_Transition.store(false);
}

void SedgeAnalytics::OnSessionState(int32_t state, uint64_t sessionId, uint64_t, uint64_t count, int32_t reason)
{
    if (state == kSessionPaused)
    {
        RequestState(kCorePaused);
        return;
    }
    if (state == kSessionStopped)
    {
        // Leaving play mode keeps the service and its listeners for the next start; any other
        // reason goes to Shutdown, which ends them.
        if (reason == kReasonExitPlayMode)
            RequestState(kCorePaused);
        else
            Shutdown();
        return;
    }
    {
        // Set before any RequestState below, because CoreTransition and Start read m_NewSession to
        // choose between a fresh start and a resume.
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        m_NewSession = sessionId != m_LastSessionId;
        m_LastSessionId = sessionId;
        m_LastSessionCount = count;
        m_Header.sessionid = sessionId;
        m_Header.session_count = count;
    }
    const int32_t current = m_State.load();
    if (current != kCoreNone && current != kCoreStopped)
    {
        // The same project can simply be started again. With another project id, the identity and
        // the service started with it belong to the old project, so the core is shut down and set
        // up anew.
        if (m_Platform.CloudProjectId() == m_ProjectId)
        {
            RequestState(kCoreStarted);
            return;
        }
        Shutdown();
    }
    if (!ReadConnectSettings())
        return;
    m_ProjectId = m_Platform.CloudProjectId();
    BuildIdentity();
    RequestState(kCoreInitialized);
    RequestState(kCoreStarted);
}

bool SedgeAnalytics::ReadConnectSettings()
{
    const ConnectSettingsRecords* settings = GetConnectSettings();
    // A run that is not an interactive session is accepted only in test mode. Nothing is stored
    // until the whole check has passed, so a refusal leaves the earlier endpoints in place.
    if (settings == nullptr || !(settings->m_TestMode || m_Platform.IsInteractiveSession()) || settings->m_ConfigUrl.empty() ||
        settings->m_EventUrl.empty())
        return false;
    CloudEndpoints endpoints;
    endpoints.configUrl = settings->m_ConfigUrl;
    endpoints.eventsUrl = settings->m_EventOldUrl.empty() ? settings->m_EventUrl : settings->m_EventOldUrl;
    endpoints.newEventsUrl = settings->m_EventUrl;
    // Nothing leaves the machine but over https (or plain http to this machine).
    for (const std::string* url : {&endpoints.configUrl, &endpoints.eventsUrl, &endpoints.newEventsUrl})
        if (!IsAllowedEndpoint(*url, std::string()))
            return false;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    const int32_t mode = settings->m_TestInitMode;
    // Test modes 0 to 2 pass through as folder flags; any other mode, and a run outside test mode,
    // gives 0.
    m_FolderFlags = settings->m_TestMode && mode >= 0 && mode <= 2 ? uint32_t(mode) : 0;
    m_Endpoints = endpoints;
    return true;
}

void SedgeAnalytics::BuildIdentity()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_ProductGuid = m_Platform.ProductGuid();
    m_AppId = m_ProjectId.empty() ? "local." + m_ProductGuid : m_ProjectId;
}

void SedgeAnalytics::RefreshHeaderIdentity()
{
    std::string header;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        // An opted-out player is sent with no identifier at all.
        m_Header.deviceid = m_OptedOut || m_TrackingLimited ? "unknown" : m_DeviceId;
        // Limited tracking alone hides the device id and keeps the user id; opting out takes away
        // both.
        m_Header.userid = m_OptedOut ? std::string() : m_UserId;
        CommonHeaderToString(m_Header, header);
    }
    if (m_Service.IsRunning())
        m_Service.Producer().SetSessionHeader(header);
}

void SedgeAnalytics::Initialize()
{
    const ConnectSettingsRecords* settings = GetConnectSettings();
    m_InitializeOnStartup = settings != nullptr && settings->GetSedgeAnalyticsSettings().m_InitializeOnStartup;
    m_Custom.SetSettingsEnabled(settings != nullptr && settings->GetSedgeAnalyticsSettings().m_Enabled);
    const std::string userId = m_Session.GetUserId();
    const bool serviceDisabled = !HasEnabledCoreEvents();
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        m_DeviceId = m_Platform.DeviceUniqueId();
        m_UserId = userId;
        m_Header.build_guid = m_Platform.BuildGuid();
        m_State.store(kCoreInitialized);
        m_ConfigApplied.store(false);
        m_Header.appid = m_AppId;
        m_Header.sdk_ver = "s" + m_Platform.EngineVersion();
        m_Header.platform = "iPhonePlayer";
        m_Header.platformid = 8;
        m_Header.localprojectid = m_ProductGuid;
        m_Header.debug_device = m_Platform.IsDebugBuild();
        m_PersistentPathAvailable = !m_Platform.PersistentDataPath().empty();
        m_Header.service_disabled = serviceDisabled;
    }
    RefreshHeaderIdentity();
    if (!m_Service.IsRunning())
    {
        m_Service.SetKind(DispatcherService::kAnalytics);
        // Subscribed before the configuration file is asked for, so that its content can reach
        // OnConnectKey. The flag keeps a second Initialize from adding the listener twice.
        if (!m_ConnectSubscribed)
            m_ConnectSubscribed = m_Config->AddKeyListener("connect", &SedgeAnalytics::OnConnectKey, this);
    }
    m_Service.Start(m_AppId, m_FolderFlags);
    m_Service.SetListener(this);
    m_Continuous.SetStarted();
}

// ---- configuration exchange

void SedgeAnalytics::RequestConfig(int32_t previous)
{
    m_State.store(kCoreWaitingForConfig);
    if (previous == kCorePaused && m_ConfigApplied.load())
        return;
    {
        // m_RequestSent separates the two file reads of one exchange. The first delivers the
        // cached file and leads to SendConfigRequest; the second, asked for by OnConfigDownloaded,
        // delivers the new content and leads to ApplyConfiguration, which starts the core.
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        m_ConfigApplied.store(false);
        m_RequestSent = false;
    }
    // OnFileRead passes these two on together with the content, so they must be cleared before the
    // read is asked for.
    m_ResponseReceived.store(false);
    m_ResponseStatus.store(-1);
    m_Config->ClearLastHash();
    m_Service.ReadFileAsync(kConfigFile);
}

void SedgeAnalytics::OnFileRead(const std::string& fileName, const std::string& content, bool read)
{
    if (m_State.load() == kCoreStopped || fileName != kConfigFile)
        return;
    m_Config->ApplyConfig(content, m_ResponseReceived.load(), read, m_ResponseStatus.load());
    bool sendRequest = false;
    bool apply = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (!m_ValuesLoaded)
        {
            m_ValuesLoaded = true;
            LoadValues();
        }
        // The first read claims the request under the lock, so a second read cannot send it again;
        // that one applies the configuration unless it was already applied.
        if (!m_RequestSent)
            sendRequest = m_RequestSent = true;
        else
            apply = !m_ConfigApplied.load();
    }
    std::weak_ptr<int> weak = m_Alive;
    if (sendRequest)
        m_Platform.RunOnMainThread([weak, this] {
            if (!weak.expired())
                SendConfigRequest();
        });
    else if (apply)
        m_Platform.RunOnMainThread([weak, this] {
            if (!weak.expired())
                ApplyConfiguration();
        });
}

void SedgeAnalytics::SendConfigRequest()
{
    std::string body;
    std::string url;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (!m_InitializeOnStartup && m_ConfigRequestBody.empty())
            return;
    }
    m_Config->InvokeBeforeFetch();
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        AnalyticsJSON writer;
        SessionHeaderToString(m_Header, writer, "common", body, SinceStartMicroseconds());
        body += "\n";
        m_ConfigRequestBody = body;
        std::vector<std::string> refused;
        // An end point named by the configuration read before may replace the URL from the
        // settings, provided it lies on the same host; otherwise the request goes to the settings'
        // URL.
        url = ApplyCoreEndpoints(m_CoreConfig, m_Endpoints, m_Endpoints.configUrl, refused).configUrl;
    }
    m_ResponseReceived.store(false);
    m_ResponseStatus.store(-1);
    m_Service.StartConfigDownload(kConfigFile, url, {{"Accept", "*/*"}, {"Content-Type", "application/json"}}, body);
}

void SedgeAnalytics::OnConfigDownloaded(const std::string&, const std::string& etag, bool, uint32_t code)
{
    if (m_State.load() == kCoreStopped)
        return;
    if (!etag.empty())
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        m_Values.configEtag = etag;
    }
    // Code 0 counts as no answer. The file is read either way, so a failed download still leads on
    // to ApplyConfiguration, with the cached or default values.
    m_ResponseReceived.store(code != 0);
    m_ResponseStatus.store(int32_t(code));
    m_Service.ReadFileAsync(kConfigFile);
}

void SedgeAnalytics::ApplyConfiguration()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        m_EnabledByConfig = m_CoreConfig.enabled;
        if (!m_EnabledByConfig)
            DropPending();
        // The default of -1 means that the configuration named no version; m_EventVersion then
        // stays.
        if (m_CoreConfig.protocolVersion >= 0)
            m_EventVersion = uint32_t(m_CoreConfig.protocolVersion);
        m_IntervalIndex = 0;
        m_AppRunningInterval = m_CoreConfig.appRunningTimeoutInSec.empty() ? 3600 : int32_t(m_CoreConfig.appRunningTimeoutInSec[0]);
        m_ConfigApplied.store(true);
    }
    // A configuration that arrives during a pause is stored without starting the core; a resume
    // within the session then uses it. From the waiting state the request starts the core, or
    // pauses it if the configuration has switched it off.
    if (m_State.load() == kCoreWaitingForConfig)
        RequestState(kCoreStarted);
}

// Registered for the key "connect" with the core passed as user. When the key is not present
// nothing changes. Otherwise the section is laid over m_CoreConfig, and the privacy flags before
// and after are compared to find out what has to follow.
void SedgeAnalytics::OnConnectKey(const void* user, const std::string&, const AnalyticsJSONValue& root, bool, bool present)
{
    SedgeAnalytics& core = *static_cast<SedgeAnalytics*>(const_cast<void*>(user));
    if (!present)
        return;
    bool identityChanged;
    bool optedOutNow;
    {
        std::lock_guard<std::recursive_mutex> lock(core.m_Lock);
        const bool wasOptedOut = core.m_OptedOut;
        const bool wasLimited = core.m_TrackingLimited;
        ReadCoreConfig(core.m_CoreConfig, "connect", root);
        core.m_TrackingLimited = core.m_CoreConfig.limitUserTracking;
        core.m_OptedOut = core.m_CoreConfig.playerOptedOut;
        identityChanged = wasOptedOut != core.m_OptedOut || wasLimited != core.m_TrackingLimited;
        // True only on the change to opted out, so the archive is not cleared again by each later
        // configuration that repeats the choice.
        optedOutNow = core.m_OptedOut && !wasOptedOut;
        if (core.m_OptedOut)
            core.DropPending();
    }
    if (identityChanged)
        core.RefreshHeaderIdentity();
    // The continuous events live on the main thread: their configurations go there.
    NamedLimitEventConfig limits;
    {
        std::lock_guard<std::recursive_mutex> lock(core.m_Lock);
        limits = core.m_CoreConfig.limits;
    }
    std::weak_ptr<int> alive = core.m_Alive;
    core.m_Platform.RunOnMainThread([alive, &core, limits] {
        if (!alive.expired())
            core.m_Continuous.ApplyEventConfigs(limits);
    });
    if (optedOutNow)
    {
        std::weak_ptr<int> weak = core.m_Alive;
        core.m_Platform.RunOnMainThread([weak, &core] {
            if (!weak.expired())
                core.StopSendingForOptOut();
        });
    }
}

void SedgeAnalytics::StopSendingForOptOut()
{
    // What was recorded before the choice was known never leaves either.
    if (!m_Service.IsRunning())
        return;
    // The producer and the dispatcher are finished before the archive is emptied; otherwise they
    // could still be working with the folder during the deletion. The error code keeps a missing
    // folder from throwing when it is opened, and the loop then has nothing to visit.
    m_Service.StopProducer();
    m_Service.Drain();
    m_Service.FinishDispatcher();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_Service.ArchiveFolder(), error))
        std::filesystem::remove_all(entry.path(), error);
}

// ---- lifecycle

void SedgeAnalytics::Start()
{
    m_State.store(kCoreStarted);
    bool newSession;
    bool optedOut;
    std::string header;
    CoreConfigValue config;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        newSession = m_NewSession;
        optedOut = m_OptedOut;
        config = m_CoreConfig;
        CommonHeaderToString(m_Header, header);
    }
    if (newSession)
        m_Service.RestartRetryWait();
    // Returns before a producer or dispatcher is started, although the state stays kCoreStarted.
    // What was held back is dropped, not sent.
    if (optedOut)
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        DropPending();
        m_NewSession = false;
        return;
    }
    m_Service.Producer().SetSessionHeader(header);
    m_Service.StartProducer(header, config.session.grouping.maxNumInQueue, config.session.grouping.maxTimeoutInSec);

    DispatcherConfig dispatch;
    dispatch.format = 1;
    dispatch.maxKilobytes = config.session.grouping.maxKbytesInGroup;
    dispatch.maxEvents = config.session.grouping.maxNumInGroup;
    dispatch.expirySeconds = config.session.grouping.archivedSessionExpiryTimeInSec;
    dispatch.maxContinuousRequests = config.session.grouping.maxContinuousRequest;
    dispatch.continuousPauseSeconds = config.session.grouping.maxContinuousRequestTimeoutInSec;
    dispatch.retrySchedule = config.session.dispatchRetryInSec;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        std::vector<std::string> refused;
        // m_Endpoints keeps the URLs from the settings and stays the origin for the host check, so
        // a configured URL does not become the base for the next one.
        const CloudEndpoints endpoints = ApplyCoreEndpoints(config, m_Endpoints, m_Endpoints.configUrl, refused);
        dispatch.eventsUrl = endpoints.eventsUrl;
        dispatch.newEventsUrl = endpoints.newEventsUrl;
    }
    HeaderList extra;
    if (m_Platform.IsDebugBuild())
        extra.push_back({"debug_device", "true"});
    m_Service.StartDispatcher(dispatch, extra);

    // Read before the branch below sets appInstalled; SendDeviceChanges needs to know whether this
    // run is the first.
    bool wasInstalled;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        wasInstalled = m_Values.appInstalled;
    }
    if (newSession)
    {
        AnalyticsJSON params;
        params.SetObject();
        AddNumber(params, params, "previous_sessionid", uint64_t(m_Session.GetPreviousSessionId()));
        SendLifecycle("appStart", kEventFlush, true, &params);
        if (!wasInstalled)
        {
            AnalyticsJSON install;
            install.SetObject();
            const std::string engine = m_Platform.EngineVersion();
            const std::string app = m_Platform.DeviceInfo().appVersion;
            if (!engine.empty())
                AddText(install, install, "sedge_ver", engine);
            if (!app.empty())
                AddText(install, install, "app_ver", app);
            SendLifecycle("appInstall", kEventFlush, true, &install);
            std::lock_guard<std::recursive_mutex> lock(m_Lock);
            m_Values.appInstalled = true;
        }
    }
    else
    {
        SendLifecycle("appResume", kEventFlush, true);
    }
    SendDeviceChanges(wasInstalled);
    SaveValues();

    std::vector<DispatchEventData*> pending;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        // Restarts the clock for Update, so the first delta does not include the time spent
        // paused.
        m_PreviousUpdate = m_Platform.SecondsSinceStart();
        // Taken out under the lock and queued after the lifecycle events, so that appStart comes
        // before what was recorded while waiting.
        pending.swap(m_Pending);
        m_NewSession = false;
    }
    m_Continuous.ResetAllEvents();
    for (DispatchEventData* record : pending)
    {
        m_Service.Enqueue(record);
        record->Release();
    }
}

// Sends deviceInfo when the device hash differs from the stored one. On an installed app a changed
// engine or app version is reported by appUpdate first: stored "1.0" and current "1.1" put app_ver
// "1.1" in it. A change of the system version alone sends deviceInfo without appUpdate. On a first
// run no appUpdate is sent, as appInstall has already carried the versions.
void SedgeAnalytics::SendDeviceChanges(bool wasInstalled)
{
    const DeviceInfoValues values = m_Platform.DeviceInfo();
    const std::string engine = m_Platform.EngineVersion();
    DeviceInfoEvent event(values, engine);
    bool hashChanged;
    bool sendUpdate = false;
    AnalyticsJSON update;
    update.SetObject();
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        hashChanged = event.GetHash() != m_Values.appInfoHash;
        if (hashChanged)
        {
            m_Values.appInfoHash = event.GetHash();
            if (wasInstalled)
            {
                const bool engineChanged = engine != m_Values.engineVer;
                const bool appChanged = values.appVersion != m_Values.appVer;
                if (engineChanged && !engine.empty())
                    AddText(update, update, "sedge_ver", engine);
                if (appChanged && !values.appVersion.empty())
                    AddText(update, update, "app_ver", values.appVersion);
                sendUpdate = engineChanged || appChanged;
            }
        }
    }
    if (hashChanged)
    {
        if (sendUpdate)
            SendLifecycle("appUpdate", kEventFlush, true, &update);
        SendEvent(event, true);
        if (!values.vrDevices.empty())
        {
            XRDeviceInfoEvent xr(values.vrDeviceName, values.vrDeviceModel, values.xr);
            SendEvent(xr, true);
        }
        if (sendUpdate || !wasInstalled)
        {
            std::lock_guard<std::recursive_mutex> lock(m_Lock);
            m_Values.engineVer = engine;
            m_Values.appVer = values.appVersion;
        }
    }
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_DeviceSnapshot = values;
    m_EngineSnapshot = engine;
}

void SedgeAnalytics::SaveValues()
{
    std::string text;
    bool toFile;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        m_Values.ToJsonText(text);
        toFile = m_PersistentPathAvailable;
    }
    if (toFile)
        m_Service.WriteFile(kValuesFile, text);
    else
        m_Platform.SetPref(kValuesPrefKey, text);
}

void SedgeAnalytics::LoadValues()
{
    std::string text;
    // Runs with m_Lock held by OnFileRead. A missing, unreadable or empty file leaves the
    // defaults, which Start then treats as a first run.
    const bool read = m_PersistentPathAvailable ? m_Service.ReadFile(kValuesFile, text) : true;
    if (!m_PersistentPathAvailable)
        text = m_Platform.GetPref(kValuesPrefKey, std::string());
    if (read && !text.empty())
        m_Values.FromJsonText(text);
}

// m_State changes after the events: HandOver queues a non-immediate one such as appRunning only
// while the state is kCoreStarted and would otherwise hold it in m_Pending. The container is
// closed and the producer paused last, so that these events still get in.
void SedgeAnalytics::Pause()
{
    if (m_ConfigApplied.load())
        SendLifecycle("appPause", kEventFlush, true);
    m_Continuous.SendAllEvents();
    if (m_ConfigApplied.load())
        SendLifecycle("appRunning", 0, false);
    SaveValues();
    m_State.store(kCorePaused);
    m_Service.CloseCurrentContainer();
    m_Service.PauseProducer();
}

// appRunning needs the started state; appStop is immediate and so can also be queued from the
// other states while the service runs. The producer is stopped after both, and the dispatcher is
// finished last, so that it can still take what was queued.
void SedgeAnalytics::Stop()
{
    if (m_State.load() == kCoreStarted)
    {
        if (m_ConfigApplied.load())
            SendLifecycle("appRunning", 0, false);
        SaveValues();
    }
    SendLifecycle("appStop", kEventFlush, true);
    m_Service.CloseCurrentContainer();
    m_State.store(kCoreStopped);
    m_Service.StopProducer();
    m_Service.FinishDispatcher();
}

// Refused when nothing is running or a transition is in progress. The stop handler must run before
// m_Service.Stop, as it still queues appStop; clearing m_ConnectSubscribed lets the next
// Initialize subscribe again.
bool SedgeAnalytics::Shutdown()
{
    if (m_State.load() == kCoreNone || !m_Service.IsRunning() || m_Transition.load())
        return false;
    RequestState(kCoreStopped);
    if (m_ConnectSubscribed)
    {
        m_Config->RemoveKeyListener("connect", &SedgeAnalytics::OnConnectKey, this);
        m_ConnectSubscribed = false;
    }
    m_Continuous.Shutdown();
    m_Service.Stop();
    return true;
}

void SedgeAnalytics::Update()
{
    m_Service.Update();
    if (!m_Registered || m_State.load() != kCoreStarted)
        return;
    const double now = m_Platform.SecondsSinceStart();
    bool send = false;
    float delta = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (m_AppRunningStart == 0)
            m_AppRunningStart = uint32_t(now);
        else if (int64_t(now - double(m_AppRunningStart)) >= m_AppRunningInterval)
        {
            const std::vector<uint32_t>& list = m_CoreConfig.appRunningTimeoutInSec;
            // Each report moves on to the next interval and the last one repeats: with the default
            // list 60, 120, 120, 300, 600, 900 the first report comes after 60 seconds, the second
            // 120 seconds later, and from the sixth on they are 900 seconds apart.
            if (m_IntervalIndex + 1 < list.size())
                m_AppRunningInterval = int32_t(list[++m_IntervalIndex]);
            else
                m_AppRunningInterval = list.empty() ? 3600 : int32_t(list[m_IntervalIndex]);
            m_AppRunningStart = uint32_t(now);
            send = true;
        }
        delta = float(now - m_PreviousUpdate);
        m_PreviousUpdate = m_LastUpdate = now;
    }
    if (send)
        SendLifecycle("appRunning", 0, false);
    m_Continuous.Update(delta);
}

// params is copied into the event's own allocator, so a caller may pass a local document.
// appRunning is recognized by its name and goes through AddCommonParams, which sends it as not
// immediate whatever the argument says.
bool SedgeAnalytics::SendLifecycle(const char* name, int32_t flags, bool immediate, AnalyticsJSON* params)
{
    BaseAnalyticsEventWithParam event(name, flags);
    if (params != nullptr)
        event.Params().CopyFrom(*params, event.Params().GetAllocator());
    if (std::string(name) == "appRunning")
        return AddCommonParams(event);
    return SendEvent(event, immediate);
}

bool SedgeAnalytics::AddCommonParams(BaseAnalyticsEventWithParam& event)
{
    AnalyticsJSON& params = event.Params();
    AddNumber(params, params, "duration", uint64_t(m_Session.GetElapsedTime() / 1000));
    AddNumber(params, params, "local_time_offset", LocalTimeOffsetMs());
    return SendEvent(event, false);
}

bool SedgeAnalytics::OnDispatcherIdle()
{
    // The second flag lets HandOver queue this event even when the service no longer runs.
    BaseAnalyticsEventWithParam event("dispatcherStats", kEventFlush | kEventAcceptedWhileStopped);
    m_Service.WriteStatistics(event.Params(), event.Params());
    return SendEvent(event, true);
}

// ---- submission

void SedgeAnalytics::DropPending()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    for (DispatchEventData* record : m_Pending)
        record->Release();
    m_Pending.clear();
}

// The way in for the core's own events: it adds the fixed prefix and the configured version and
// applies the limits. Events with a prefix or version of their own go through SendEventWithParams
// instead.
bool SedgeAnalytics::SendEvent(BaseAnalyticsEvent& event, bool immediate)
{
    uint32_t version;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (!m_CoreConfig.enabled)
            return false;
        version = m_EventVersion;
    }
    if (!HasEnabledCoreEvents())
        return false;
    return QueueEvent(event, "analytics", version, immediate, false);
}

// Checks, serializes and hands over one event. The full name has the form prefix.name.vN, for
// instance "analytics.appStart.v1", and is the key for the limits. With skipLimits, as for custom
// events, neither the limits nor the hourly counters are touched.
bool SedgeAnalytics::QueueEvent(BaseAnalyticsEvent& event, const std::string& prefix, uint32_t version, bool immediate, bool skipLimits)
{
    std::string corePrefix;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (m_OptedOut)
            return false;
        corePrefix = prefix.empty() ? m_CorePrefix : prefix;
    }
    if (!skipLimits)
    {
        const std::string fullName = corePrefix + "." + event.GetName() + ".v" + std::to_string(version);
        if (CheckEventLimits(fullName, true) != kAnalyticsResultOk)
            return false;
    }
    event.SetTimes(m_Platform.UnixMilliseconds(), SinceStartMicroseconds());
    // HandOver takes over this reference: it releases it or leaves it with m_Pending, so the
    // record must not be used after the call.
    DispatchEventData* record = new DispatchEventData;
    record->type = BaseAnalyticsEvent::Serialize(event, record->json, version, corePrefix);
    record->flags = uint32_t(event.GetFlags());
    record->formatMarker = version != 0 ? 2 : 0;
    return HandOver(record, immediate);
}

// Consumes the caller's reference on every path. A result of true also covers a record that is
// merely held back.
bool SedgeAnalytics::HandOver(DispatchEventData* record, bool immediate)
{
    bool enqueue = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        // Checked again under the lock, because a configuration or an opt-out may have come in
        // since the event was built.
        if (!m_EnabledByConfig || m_OptedOut || !HasEnabledCoreEvents())
        {
            record->Release();
            return false;
        }
        // The service must run, or the event be flagged for a stopped one; in addition it must be
        // immediate or the core started. A normal event recorded while the core waits for its
        // configuration is held until Start.
        if ((m_Service.IsRunning() || (record->flags & kEventAcceptedWhileStopped) != 0) &&
            (immediate || m_State.load() == kCoreStarted))
            enqueue = true;
        else
            m_Pending.push_back(record);
    }
    if (!enqueue)
        return true;
    const bool queued = m_Service.Enqueue(record);
    record->Release();
    return queued;
}

int32_t SedgeAnalytics::CheckEventLimits(const std::string& fullName, bool registerIfMissing)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    auto registered = m_RegisteredLimits.find(fullName);
    if (registered == m_RegisteredLimits.end())
    {
        if (!registerIfMissing)
            return kAnalyticsResultAnalyticsDisabled;
        LimitEventConfig limits;
        limits.enabled = true;
        limits.maxEventPerHour = kRegisteredMaxPerHour;
        limits.maxNumOfItems = kRegisteredMaxItems;
        registered = m_RegisteredLimits.emplace(fullName, limits).first;
    }
    const auto remote = m_CoreConfig.limits.find(fullName);
    // A remote entry replaces the registered one as a whole. One that names only
    // max_event_per_hour therefore brings the default of 10 items with it, not the 1000 of an
    // automatic registration.
    const LimitEventConfig limits = remote != m_CoreConfig.limits.end() ? remote->second : registered->second;
    RateCounter& counter = m_RateCounters[fullName];
    // The switch and the name length are tested before the rate, so events refused here do not use
    // up the hourly allowance. The length counts the full name: with the default of 100, 100
    // characters pass and 101 do not.
    if (!limits.enabled)
        return kAnalyticsResultAnalyticsDisabled;
    if (fullName.size() > limits.maxNameLength)
        return kAnalyticsResultSizeLimitReached;
    if (!CheckRate(limits.maxEventPerHour, counter, fullName, false))
        return kAnalyticsResultTooManyRequests;
    return kAnalyticsResultOk;
}

// CheckEventLimits calls this with m_Lock held. The notices pass through QueueEvent with limits
// on, so this method is entered again under the notice's own full name and counter. Resuming is
// reported before a limit that is reached in the same step.
bool SedgeAnalytics::CheckRate(uint32_t limit, RateCounter& counter, const std::string& name, bool custom)
{
    const double seconds = m_Platform.SecondsSinceStart();
    const uint64_t now = seconds > 0 ? uint64_t(seconds * 1000.0) : 0;
    const RateStep step = StepHourlyRate(limit, counter, now);
    if (step.resumed)
    {
        EventLimitResumedEvent resumed(step.dropped, name, custom);
        QueueEvent(resumed, m_CorePrefix, m_EventVersion, false, false);
    }
    if (step.reached)
    {
        EventLimitReachedEvent reached(limit, step.elapsed, kRateWindowMilliseconds - step.elapsed, name, custom);
        QueueEvent(reached, m_CorePrefix, m_EventVersion, false, false);
    }
    return step.passed;
}

// Overwrites an earlier registration of the same name, so a second call can switch the event on or
// off and puts the two limits back to the maximum.
void SedgeAnalytics::RegisterContinuousLimits(const std::string& fullName, bool enabled)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    LimitEventConfig& limits = m_RegisteredLimits[fullName];
    limits.enabled = enabled;
    limits.maxEventPerHour = kRegisteredMaxPerHour;
    limits.maxNumOfItems = kRegisteredMaxItems;
}

uint32_t SedgeAnalytics::CoreEventVersion()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_EventVersion;
}

// An event the configuration does not name counts as not enabled here, while CheckEventLimits
// falls back to the registered limits for it.
bool SedgeAnalytics::IsEventEnabledByConfig(const std::string& fullName)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    const auto it = m_CoreConfig.limits.find(fullName);
    return it != m_CoreConfig.limits.end() && it->second.enabled;
}

bool SedgeAnalytics::SendEventWithParams(const std::string& name, const AnalyticsJSON& params, uint32_t version, const std::string& prefix)
{
    if (!HasEnabledCoreEvents())
        return false;
    BaseAnalyticsEventWithParam event(name, 0);
    event.Params().CopyFrom(params, event.Params().GetAllocator());
    return QueueEvent(event, prefix, version, false, false);
}

bool SedgeAnalytics::SendApiUsage(const std::string& apiName)
{
    AnalyticsJSON params;
    params.SetObject();
    AddText(params, params, "api_name", apiName);
    return SendEventWithParamsV1("apiUsage", params);
}

// result explains a refusal and is set first, so the early returns report the disabled state. With
// a vendorKey that starts with "sedge.", a maxPerHour of 20000 gives
// kAnalyticsResultSizeLimitReached and a maxItems of 1001 gives kAnalyticsResultTooManyItems; the
// first rule that fails decides. Registering again replaces the two limits and leaves enabled as
// it was.
bool SedgeAnalytics::RegisterEventLimits(const std::string& name, uint32_t maxPerHour, uint32_t maxItems, const std::string& vendorKey,
    uint32_t version, const std::string& prefix, const std::string& extra, int32_t& result)
{
    result = kAnalyticsResultAnalyticsDisabled;
    if (!HasEnabledCoreEvents())
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_CoreConfig.enabled)
        return false;
    const std::string fullName = (prefix.empty() ? m_CorePrefix : prefix) + "." + name + ".v" + std::to_string(version);
    if (maxItems == 0 || maxPerHour == 0 || vendorKey.rfind("sedge.", 0) != 0)
        result = kAnalyticsResultInvalidData;
    else if (maxPerHour > kRegisteredMaxPerHour)
        result = kAnalyticsResultSizeLimitReached;
    else if (maxItems > kRegisteredMaxItems)
        result = kAnalyticsResultTooManyItems;
    else
    {
        LimitEventConfig& limits = m_RegisteredLimits[fullName];
        limits.maxEventPerHour = maxPerHour;
        limits.maxNumOfItems = maxItems;
        m_Registrations[fullName] = {extra, std::string(), std::string()};
        result = kAnalyticsResultOk;
    }
    return result == kAnalyticsResultOk;
}

int32_t SedgeAnalytics::CanSend()
{
    const ConnectSettingsRecords* settings = GetConnectSettings();
    if (settings == nullptr || !settings->GetSedgeAnalyticsSettings().m_Enabled)
        return kAnalyticsResultNotInitialized;
    return m_Custom.IsConfigEnabled() ? kAnalyticsResultOk : kAnalyticsResultAnalyticsDisabled;
}

int32_t SedgeAnalytics::SendCustomEvent(const UserCustomEvent* event)
{
    if (event == nullptr)
        return kAnalyticsResultInvalidData;
    if (const int32_t refused = CanSend(); refused != kAnalyticsResultOk)
        return refused;
    // An opted-out player's events are refused, not silently taken.
    if (IsOptedOut())
        return kAnalyticsResultAnalyticsDisabled;
    return m_Custom.SendCustomEvent(event);
}

int32_t SedgeAnalytics::SendCustomEventName(const std::string& name)
{
    if (const int32_t refused = CanSend(); refused != kAnalyticsResultOk)
        return refused;
    if (IsOptedOut())
        return kAnalyticsResultAnalyticsDisabled;
    return m_Custom.SendCustomEventName(name);
}

void SedgeAnalytics::OnCustomEvent(const QueuedAnalyticsEvent& queued)
{
    TextEvent event(queued.type, queued.json);
    uint32_t version;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        version = m_EventVersion;
    }
    QueueEvent(event, m_CorePrefix, version, false, true);
}

namespace
{
// A plain pointer without ownership: whoever sets it must clear it before the core is destroyed,
// and readers must expect null.
std::atomic<SedgeAnalytics*> s_Core {nullptr};
}

SedgeAnalytics* GetAnalyticsCore() { return s_Core.load(); }
void SetAnalyticsCore(SedgeAnalytics* core) { s_Core.store(core); }
}
