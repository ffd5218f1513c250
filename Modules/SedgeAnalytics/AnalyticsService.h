#pragma once
// The analytics service as scripts reach it: custom events with typed
// parameters, checked against the project's limits and an hourly rate limiter
// per event name, and queued in memory. Nothing goes over the network here.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Modules/SedgeAnalytics/AnalyticsConfig.h"
#include "Modules/SedgeAnalytics/ConfigHandler.h"

namespace SedgeEngine::Analytics
{
// Result codes of a send.
enum AnalyticsResultCode : int32_t
{
    kAnalyticsResultOk = 0,
    kAnalyticsResultNotInitialized = 1,
    kAnalyticsResultAnalyticsDisabled = 2,
    kAnalyticsResultTooManyItems = 3,
    kAnalyticsResultSizeLimitReached = 4,
    kAnalyticsResultTooManyRequests = 5,
    kAnalyticsResultInvalidData = 6,
};

struct RateCounter
{
    uint32_t count = 0;
    uint32_t refused = 0;
    uint64_t windowStart = 0;
};

// One step of an hourly window: whether the event passes, and the notice due
// (the window's first refusal, or the first event after a window that refused some).
struct RateStep
{
    bool passed = false;
    bool reached = false;
    bool resumed = false;
    uint32_t dropped = 0;
    uint64_t elapsed = 0;
};
constexpr uint64_t kRateWindowMilliseconds = 3600000;
RateStep StepHourlyRate(uint32_t limit, RateCounter& counter, uint64_t now);

// A script's custom event: its name, parameters in the order added (as JSON
// values) and the running size of keys and values.
class UserCustomEvent
{
public:
    explicit UserCustomEvent(std::string name) : m_Name(std::move(name)) {}

    const std::string& GetName() const { return m_Name; }
    bool HasParam(const std::string& key) const;
    // False, with nothing changed, when the key is already present.
    bool AddString(const std::string& key, const std::string& value);
    bool AddInt64(const std::string& key, int64_t value, uint32_t valueSize);
    bool AddUInt64(const std::string& key, uint64_t value, uint32_t valueSize);
    bool AddBool(const std::string& key, bool value);
    bool AddDouble(const std::string& key, double value);

    size_t GetParamCount() const { return m_Params.size(); }
    uint64_t GetTotalSize() const { return m_TotalSize; }
    // {"name":..., "custom_params":{...}}
    std::string ToJSON() const;

private:
    bool Add(const std::string& key, std::string json, uint64_t valueSize);

    std::string m_Name;
    std::vector<std::pair<std::string, std::string>> m_Params;
    uint64_t m_TotalSize = 0;
};

// What the service queued: the event's type ("custom", "customLimitReached",
// "customLimitResumed") and its JSON text.
struct QueuedAnalyticsEvent
{
    std::string type;
    std::string json;
};

class AnalyticsService
{
public:
    // Milliseconds since the engine started; tests give their own clock.
    typedef uint64_t (*Clock)();
    explicit AnalyticsService(Clock clock = nullptr);

    // The project's analytics settings (off: every send answers 1) and the
    // remote configuration's switch (off: 2).
    // Sends may come from any thread: every operation takes the service's lock.
    ~AnalyticsService();
    void SetSettingsEnabled(bool enabled);
    void SetConfigEnabled(bool enabled);
    void SetCustomEventLimits(const LimitEventConfig& limits);
    // Limits of one custom event name of its own, with its own hourly counter.
    void SetCustomLimits(const std::string& name, const LimitEventConfig& limits);
    // The remote "analytics" section: its switch and custom-event limits.
    void ApplyConfig(const AnalyticsConfigValue& config);
    // Follows the remote configuration's "analytics" key while listening.
    void Listen(ConfigHandler* handler);
    void StopListening();

    int32_t CanSend() const;
    bool IsConfigEnabled() const { return m_ConfigEnabled.load(); }
    int32_t SendCustomEvent(const UserCustomEvent* event);
    int32_t SendCustomEventName(const std::string& name);

    // Read it when no thread sends.
    const std::vector<QueuedAnalyticsEvent>& GetQueue() const { return m_Queue; }
    // Accepted events go to the sink (under the service's lock) instead of the queue.
    typedef std::function<void(const QueuedAnalyticsEvent&)> Sink;
    void SetSink(Sink sink);

private:
    int32_t CanSendLocked() const;
    int32_t SendLocked(const UserCustomEvent& event);
    int32_t CheckCustomLimits(const UserCustomEvent& event);
    bool CheckRate(uint32_t limit, RateCounter& counter, const std::string& name);
    void Push(QueuedAnalyticsEvent event);
    static void OnAnalyticsConfig(const void* user, const std::string& key, const AnalyticsJSONValue& root, bool fromServer, bool present);

    mutable std::mutex m_Lock;
    ConfigHandler* m_Handler = nullptr;
    // Never reset between documents: a later one changes only what it names.
    AnalyticsConfigValue m_Remote;
    Clock m_Clock;
    bool m_SettingsEnabled = true;
    // Read without the lock by the core while a send holds it.
    std::atomic<bool> m_ConfigEnabled {true};
    LimitEventConfig m_CustomEventLimits;
    std::map<std::string, LimitEventConfig> m_CustomLimits;
    std::map<std::string, RateCounter> m_NamedCounters;
    RateCounter m_SharedCounter;
    std::vector<QueuedAnalyticsEvent> m_Queue;
    Sink m_Sink;
};

// The engine's service; null while the analytics module is not running.
AnalyticsService* GetAnalyticsService();
void SetAnalyticsService(AnalyticsService* service);
}
