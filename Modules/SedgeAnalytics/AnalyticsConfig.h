#pragma once
// The records read from the remote configuration ("connect", "analytics") and
// the values kept between runs. Reading follows the JSON reader's rule: a
// member that is absent, or of a type that does not convert, leaves its field
// as it was.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Modules/SedgeAnalytics/AnalyticsEvent.h"

namespace SedgeEngine::Analytics
{
struct EventDataConfig
{
    std::string collectorName;
    std::string histogramThresholds;
    float interval = 0;
    float period = 0;
    bool custom = false;
};

// One event kind's limits ("enabled", "limits", "max_event_per_hour",
// "max_num_of_items", "max_total_items_size", "continuous_event_config").
struct LimitEventConfig
{
    bool enabled = true;
    uint32_t maxNameLength = 100;
    uint32_t maxEventPerHour = 100;
    uint32_t maxNumOfItems = 10;
    uint32_t maxTotalItemsSize = 500;
    EventDataConfig continuousEventConfig;
};
typedef std::map<std::string, LimitEventConfig> NamedLimitEventConfig;

struct GroupingConfig
{
    uint32_t maxNumInQueue = 300;
    uint32_t maxNumInGroup = 30;
    uint32_t maxKbytesInGroup = 300;
    uint32_t maxTimeoutInSec = 300;
    uint32_t archivedSessionExpiryTimeInSec = 2592000;
    uint32_t maxContinuousRequest = 20;
    uint32_t maxContinuousRequestTimeoutInSec = 60;
};

struct SessionConfig
{
    int32_t resumeTimeoutInSec = 1800;
    std::vector<uint32_t> dispatchRetryInSec = {1, 2, 30, 60, 120, 300};
    GroupingConfig grouping;
};

struct CoreConfigValue
{
    bool enabled = true;
    std::string eventsEndPoint;
    std::string eventsNewEndPoint;
    std::string configEndPoint;
    bool limitUserTracking = false;
    bool playerOptedOut = false;
    int32_t protocolVersion = -1;
    std::vector<uint32_t> appRunningTimeoutInSec = {60, 120, 120, 300, 600, 900};
    SessionConfig session;
    NamedLimitEventConfig limits;
};

// Reads the record from the member of that name of the object; nothing when
// it is absent.
void ReadCoreConfig(CoreConfigValue& record, const char* name, const AnalyticsJSONValue& object);
void ResetCoreConfig(CoreConfigValue& record);

void ReadLimitEventConfig(LimitEventConfig& limits, const AnalyticsJSONValue& object);
// null, an object of name -> limits, or an array of {"first","second"}.
void ReadNamedLimits(NamedLimitEventConfig& map, const AnalyticsJSONValue& node);

// The "analytics" section: the remote switch and the custom-event limits.
struct AnalyticsConfigValue
{
    bool enabled = true;
    LimitEventConfig customEvent;
    NamedLimitEventConfig customLimits;
    NamedLimitEventConfig limits;

    // Reads the member named key of the object; never resets what it does not name.
    void ReadConfigValue(const AnalyticsJSONValue& object, const char* key);
};

class BasePersistentValues
{
public:
    virtual ~BasePersistentValues() = default;
    virtual void ResetConfigState() = 0;
    virtual void Read(const AnalyticsJSONValue& object) = 0;
    virtual void Write(AnalyticsJSONValue& object, AnalyticsJSON& writer) const = 0;
};

class PersistentValues : public BasePersistentValues
{
public:
    std::string configEtag;
    std::string engineVer;
    std::string appVer;
    uint32_t appInfoHash = 0;
    bool appInstalled = false;
    std::map<std::string, uint32_t> registeredEvents;

    void ResetConfigState() override;
    void Read(const AnalyticsJSONValue& object) override;
    void Write(AnalyticsJSONValue& object, AnalyticsJSON& writer) const override;

    // False for an empty text; a text that does not parse reads nothing.
    bool FromJsonText(const std::string& text);
    void ToJsonText(std::string& out) const;
};
}

namespace SedgeEngine::Analytics
{
// An endpoint is taken only over https (plain http to a loopback address, for
// tests), and one that a downloaded configuration names only on the host that
// configuration came from (origin empty: no host constraint).
bool IsAllowedEndpoint(const std::string& url, const std::string& origin);
// The host of an http or https URL, lowercased; empty when it has none.
std::string EndpointHost(const std::string& url);
// This machine's names: 127.0.0.1, localhost, [::1] (as EndpointHost gives them).
bool IsLoopbackHost(const std::string& host);
}

namespace SedgeEngine::Analytics
{
struct CloudEndpoints
{
    std::string eventsUrl;    // legacy data blocks
    std::string newEventsUrl; // line-form data blocks
    std::string configUrl;
};
// The endpoints after a downloaded configuration: each of "events_end_point",
// "events_new_end_point" and "config_end_point" replaces its URL only when it
// is not empty and allowed from the host the configuration came from
// (`origin`); a refused one is named in `refused` and the URL stays.
CloudEndpoints ApplyCoreEndpoints(const CoreConfigValue& config, const CloudEndpoints& current, const std::string& origin,
    std::vector<std::string>& refused);
}
