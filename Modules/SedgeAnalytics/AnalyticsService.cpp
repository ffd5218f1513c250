/*
 * Builds custom events as JSON text and decides whether they may leave the service. A send takes
 * the service's lock, passes the two switches, then the size and count limits, then an hourly
 * counter, and ends in Push, which hands the event to the sink or appends it to the queue. The
 * counter can push notices of its own through the same path, ahead of the event that caused them.
 * Remote configuration arrives by a listener callback and replaces the switch and limits under
 * that same lock, so a send sees one consistent set.
 */
#include "Modules/SedgeAnalytics/AnalyticsService.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace SedgeEngine::Analytics
{
namespace
{

AnalyticsService* s_Service = nullptr;

uint64_t MillisecondsSinceStart()
{
    // The origin is fixed by the first call, so that call reads about 0. The steady clock keeps
    // the rate windows unaffected when the system time is changed.
    static const auto s_Start = std::chrono::steady_clock::now();
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - s_Start).count());
}

std::string JSONString(const std::string& text)
{
    std::string out = "\"";
    for (const unsigned char c : text)
    {
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += char(c);
        }
        else if (c < 0x20)
        {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04x", c);
            out += escape;
        }
        else
            out += char(c);
    }
    return out + "\"";
}

std::string JSONDouble(double value)
{
    // JSON has no NaN or infinities.
    if (!std::isfinite(value))
        return "null";
    // Seventeen significant digits let a double be read back exactly, and the longest such text,
    // about 24 characters, fits the buffer.
    char text[32];
    std::snprintf(text, sizeof(text), "%.17g", value);
    return text;
}
}

bool UserCustomEvent::HasParam(const std::string& key) const
{
    for (const auto& param : m_Params)
        if (param.first == key)
            return true;
    return false;
}

// All typed adders end here. The size counts the raw key and the size given for the value, not the
// JSON text: key "k" with the value a"b adds 1 + 3 = 4, although the escaped and quoted value
// takes 6 characters.
bool UserCustomEvent::Add(const std::string& key, std::string json, uint64_t valueSize)
{
    if (HasParam(key))
        return false;
    m_Params.emplace_back(key, std::move(json));
    m_TotalSize += key.size() + valueSize;
    return true;
}

bool UserCustomEvent::AddString(const std::string& key, const std::string& value)
{
    return Add(key, JSONString(value), value.size());
}

bool UserCustomEvent::AddInt64(const std::string& key, int64_t value, uint32_t valueSize)
{
    return Add(key, std::to_string(value), valueSize);
}

bool UserCustomEvent::AddUInt64(const std::string& key, uint64_t value, uint32_t valueSize)
{
    return Add(key, std::to_string(value), valueSize);
}

bool UserCustomEvent::AddBool(const std::string& key, bool value)
{
    return Add(key, value ? "true" : "false", 1);
}

bool UserCustomEvent::AddDouble(const std::string& key, double value)
{
    return Add(key, JSONDouble(value), 8);
}

// Parameter values were turned into JSON when they were added, so they are inserted as they are;
// escaping them again would corrupt them. Without parameters the custom_params member is left out.
std::string UserCustomEvent::ToJSON() const
{
    std::string json = "{\"name\":" + JSONString(m_Name);
    if (!m_Params.empty())
    {
        json += ",\"custom_params\":{";
        for (size_t i = 0; i < m_Params.size(); ++i)
        {
            if (i != 0)
                json += ',';
            json += JSONString(m_Params[i].first);
            json += ':';
            json += m_Params[i].second;
        }
        json += '}';
    }
    return json + "}";
}

AnalyticsService::AnalyticsService(Clock clock) : m_Clock(clock != nullptr ? clock : &MillisecondsSinceStart) {}

AnalyticsService::~AnalyticsService()
{
    StopListening();
}

void AnalyticsService::SetSettingsEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_SettingsEnabled = enabled;
}

void AnalyticsService::SetConfigEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_ConfigEnabled = enabled;
}

void AnalyticsService::SetCustomEventLimits(const LimitEventConfig& limits)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_CustomEventLimits = limits;
}

void AnalyticsService::SetCustomLimits(const std::string& name, const LimitEventConfig& limits)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_CustomLimits[name] = limits;
}

// The whole map of per-name limits is replaced, including entries made by SetCustomLimits. The
// counters stay, so new limits apply to the window already running.
void AnalyticsService::ApplyConfig(const AnalyticsConfigValue& config)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_ConfigEnabled = config.enabled;
    m_CustomEventLimits = config.customEvent;
    m_CustomLimits = config.customLimits;
}

void AnalyticsService::OnAnalyticsConfig(const void* user, const std::string&, const AnalyticsJSONValue& root, bool, bool present)
{
    // A document without the key keeps what the last one set.
    if (!present)
        return;
    // The listener was registered with a non-const service as its user data, so casting the const
    // away is valid. m_Remote is touched outside m_Lock and relies on the handler's own lock, held
    // while it calls key listeners, to keep two applies apart.
    AnalyticsService& service = *static_cast<AnalyticsService*>(const_cast<void*>(user));
    service.m_Remote.ReadConfigValue(root, "analytics");
    service.ApplyConfig(service.m_Remote);
}

// A second call while already listening is ignored, even for another handler; StopListening has to
// come first. The added reference keeps the handler alive until then.
void AnalyticsService::Listen(ConfigHandler* handler)
{
    if (handler == nullptr || m_Handler != nullptr)
        return;
    handler->AddRef();
    m_Handler = handler;
    handler->AddKeyListener("analytics", &OnAnalyticsConfig, this);
}

void AnalyticsService::StopListening()
{
    if (m_Handler == nullptr)
        return;
    // Removal uses the same key, function and user data as the registration. It waits for the
    // handler's lock, so no callback can still be running on this service when it returns, and the
    // reference is released only after that.
    m_Handler->RemoveKeyListener("analytics", &OnAnalyticsConfig, this);
    m_Handler->Release();
    m_Handler = nullptr;
}

int32_t AnalyticsService::CanSend() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return CanSendLocked();
}

int32_t AnalyticsService::CanSendLocked() const
{
    if (!m_SettingsEnabled)
        return kAnalyticsResultNotInitialized;
    return m_ConfigEnabled ? kAnalyticsResultOk : kAnalyticsResultAnalyticsDisabled;
}

// Advances one counter by one event. With a limit of 2 and a window starting at 0, two events
// pass, the third sets reached, and the fourth is refused without a notice. An event at 3600000
// opens a new window with a count of 1 and reports resumed with 2 dropped.
RateStep StepHourlyRate(uint32_t limit, RateCounter& counter, uint64_t now)
{
    RateStep step;
    if (now - counter.windowStart >= kRateWindowMilliseconds)
    {
        step.resumed = counter.refused != 0;
        step.dropped = counter.refused;
        counter.refused = 0;
        counter.windowStart = now;
        counter.count = 1;
        step.passed = true;
        return step;
    }
    // The sum is made in 64 bits so that a count at the top of the 32-bit range cannot wrap to 0
    // and pass.
    if (uint64_t(counter.count) + 1 <= limit)
    {
        ++counter.count;
        step.passed = true;
        return step;
    }
    step.reached = counter.refused == 0;
    step.elapsed = now - counter.windowStart;
    ++counter.refused;
    return step;
}

bool AnalyticsService::CheckRate(uint32_t limit, RateCounter& counter, const std::string& name)
{
    const RateStep step = StepHourlyRate(limit, counter, m_Clock());
    if (step.resumed)
        Push({"customLimitResumed", "{\"dropped_events\":" + std::to_string(step.dropped) + ",\"name\":" + JSONString(name) + "}"});
    if (step.reached)
        Push({"customLimitReached", "{\"limit\":" + std::to_string(limit) + ",\"time_remaining_in_msec\":" + std::to_string(step.elapsed) +
            ",\"limit_reached_in_msec\":" + std::to_string(kRateWindowMilliseconds - step.elapsed) + ",\"name\":" + JSONString(name) + "}"});
    return step.passed;
}

int32_t AnalyticsService::CheckCustomLimits(const UserCustomEvent& event)
{
    const std::string& name = event.GetName();
    const auto own = m_CustomLimits.find(name);
    const LimitEventConfig& limits = own != m_CustomLimits.end() ? own->second : m_CustomEventLimits;
    // Names without limits of their own share one counter, so together they use up a single hourly
    // allowance.
    RateCounter& counter = own != m_CustomLimits.end() ? m_NamedCounters[name] : m_SharedCounter;
    if (!limits.enabled)
        return kAnalyticsResultAnalyticsDisabled;
    // The size of the parameters is checked before their number, then the name's length.
    if (event.GetTotalSize() > limits.maxTotalItemsSize)
        return kAnalyticsResultSizeLimitReached;
    if (event.GetParamCount() > limits.maxNumOfItems)
        return kAnalyticsResultTooManyItems;
    if (name.size() > limits.maxNameLength)
        return kAnalyticsResultSizeLimitReached;
    // The rate comes last because it changes the counter: an event refused for its size, parameter
    // count or name length uses none of the allowance. The comparisons above are strict, so a
    // value equal to its limit passes.
    if (!CheckRate(limits.maxEventPerHour, counter, name))
        return kAnalyticsResultTooManyRequests;
    return kAnalyticsResultOk;
}

int32_t AnalyticsService::SendCustomEvent(const UserCustomEvent* event)
{
    if (event == nullptr)
        return kAnalyticsResultInvalidData;
    std::lock_guard<std::mutex> lock(m_Lock);
    return SendLocked(*event);
}

// The caller must hold m_Lock. The mutex is not recursive, which is why this calls CanSendLocked
// and not CanSend.
int32_t AnalyticsService::SendLocked(const UserCustomEvent& event)
{
    if (const int32_t refused = CanSendLocked(); refused != kAnalyticsResultOk)
        return refused;
    if (const int32_t refused = CheckCustomLimits(event); refused != kAnalyticsResultOk)
        return refused;
    Push({"custom", event.ToJSON()});
    return kAnalyticsResultOk;
}

int32_t AnalyticsService::SendCustomEventName(const std::string& name)
{
    // An event with just a name has a total size of 0, as the name is not counted, but its name
    // length and rate are still checked.
    const UserCustomEvent event(name);
    std::lock_guard<std::mutex> lock(m_Lock);
    return SendLocked(event);
}

void AnalyticsService::SetSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Sink = std::move(sink);
}

void AnalyticsService::Push(QueuedAnalyticsEvent event)
{
    // The sink runs with m_Lock held, so it must not call back into a method of this service that
    // takes the lock.
    if (m_Sink)
        m_Sink(event);
    else
        m_Queue.push_back(std::move(event));
}

AnalyticsService* GetAnalyticsService() { return s_Service; }
// The pointer is stored without ownership or locking; whoever sets it must clear it before the
// service is destroyed.
void SetAnalyticsService(AnalyticsService* service) { s_Service = service; }
}
