/*
 * Turns JSON into plain configuration records, writes the values kept between runs back to JSON,
 * and decides which server URLs may be used. The readers find a member with Member and assign the
 * field when the JSON type fits, so a document is laid over defaults or over what an earlier
 * document left. Tables such as the named limits are replaced whole instead. ApplyCoreEndpoints
 * takes the end points that ReadCoreConfig stored and puts the non-empty ones through
 * IsAllowedEndpoint before they replace a current URL.
 */
#include "Modules/SedgeAnalytics/AnalyticsConfig.h"

#include <cstring>

#include "Runtime/Logging/LogAssert.h"

namespace SedgeEngine::Analytics
{
namespace
{
constexpr size_t kMaxArrayElements = 20;

// The JSON reader's message for a container member of the wrong kind.
void ReportUnexpectedNodeType()
{
    ErrorString("Unexpected node type.");
}

// The first member of that name, as the JSON reader finds it.
const AnalyticsJSONValue* Member(const AnalyticsJSONValue& object, const char* name)
{
    // FindMember asserts on a value that is not an object, so a scalar or array is answered like
    // an absent member. Callers can therefore pass nested nodes on without checking their kind.
    if (!object.IsObject())
        return nullptr;
    const auto it = object.FindMember(name);
    return it != object.MemberEnd() ? &it->value : nullptr;
}

void Read(const AnalyticsJSONValue& object, const char* name, bool& field)
{
    if (const AnalyticsJSONValue* v = Member(object, name); v != nullptr && v->IsBool())
        field = v->GetBool();
}

// IsUint holds for integers from 0 to 4294967295. For -1, 2.5 or 5000000000 the field keeps its
// value; nothing is clamped or rounded.
void Read(const AnalyticsJSONValue& object, const char* name, uint32_t& field)
{
    if (const AnalyticsJSONValue* v = Member(object, name); v != nullptr && v->IsUint())
        field = v->GetUint();
}

void Read(const AnalyticsJSONValue& object, const char* name, int32_t& field)
{
    if (const AnalyticsJSONValue* v = Member(object, name); v != nullptr && v->IsInt())
        field = v->GetInt();
}

void Read(const AnalyticsJSONValue& object, const char* name, float& field)
{
    if (const AnalyticsJSONValue* v = Member(object, name); v != nullptr && v->IsNumber())
        field = float(v->GetDouble());
}

void Read(const AnalyticsJSONValue& object, const char* name, std::string& field)
{
    if (const AnalyticsJSONValue* v = Member(object, name); v != nullptr && v->IsString())
        field.assign(v->GetString(), v->GetStringLength());
}

// The first elements, zeros skipped; nothing left keeps the old values.
void ReadIntervals(const AnalyticsJSONValue& object, const char* name, std::vector<uint32_t>& field)
{
    const AnalyticsJSONValue* v = Member(object, name);
    if (v == nullptr || !v->IsArray())
        return;
    // Values are gathered in a local list first, so the field is replaced as a whole or not at
    // all: [0, 5, "x", 10] gives {5, 10}, while [0, 0] leaves the field as it was.
    std::vector<uint32_t> values;
    for (rapidjson::SizeType i = 0; i < v->Size() && i < kMaxArrayElements; ++i)
        if ((*v)[i].IsUint() && (*v)[i].GetUint() != 0)
            values.push_back((*v)[i].GetUint());
    if (!values.empty())
        field = std::move(values);
}

void ReadEventDataConfig(EventDataConfig& config, const AnalyticsJSONValue& object)
{
    Read(object, "collector_name", config.collectorName);
    Read(object, "interval", config.interval);
    Read(object, "period", config.period);
    Read(object, "custom", config.custom);
    Read(object, "histogram_thresholds", config.histogramThresholds);
}

void ReadGrouping(GroupingConfig& g, const AnalyticsJSONValue& object)
{
    Read(object, "max_num_in_queue", g.maxNumInQueue);
    Read(object, "max_num_in_group", g.maxNumInGroup);
    Read(object, "max_kbytes_in_group", g.maxKbytesInGroup);
    Read(object, "max_timeout_in_sec", g.maxTimeoutInSec);
    Read(object, "archived_session_expiry_time_in_sec", g.archivedSessionExpiryTimeInSec);
    Read(object, "max_continuous_request", g.maxContinuousRequest);
    Read(object, "max_continuous_request_timeout_in_sec", g.maxContinuousRequestTimeoutInSec);
}

void ReadSession(SessionConfig& s, const AnalyticsJSONValue& object)
{
    // Zero stands for "not given" here: both an absent member and an explicit 0 leave the current
    // timeout, 1800 by default, in place.
    int32_t resume = 0;
    Read(object, "resume_timeout_in_sec", resume);
    if (resume != 0)
        s.resumeTimeoutInSec = resume;
    ReadIntervals(object, "dispatch_retry_in_sec", s.dispatchRetryInSec);
    if (const AnalyticsJSONValue* g = Member(object, "grouping"))
        ReadGrouping(s.grouping, *g);
}

bool Parse(const std::string& text, AnalyticsJSON& document)
{
    // Iterative: a deeply nested text cannot exhaust the stack.
    document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    return !document.HasParseError();
}
}

// The JSON member "limits" holds the longest event name allowed; CheckEventLimits in the core
// compares the length of the full name with it. A missing member keeps what the record held, so
// the caller decides whether this reads over defaults or over an earlier configuration.
void ReadLimitEventConfig(LimitEventConfig& limits, const AnalyticsJSONValue& object)
{
    Read(object, "enabled", limits.enabled);
    Read(object, "limits", limits.maxNameLength);
    Read(object, "max_event_per_hour", limits.maxEventPerHour);
    Read(object, "max_num_of_items", limits.maxNumOfItems);
    Read(object, "max_total_items_size", limits.maxTotalItemsSize);
    if (const AnalyticsJSONValue* c = Member(object, "continuous_event_config"))
        ReadEventDataConfig(limits.continuousEventConfig, *c);
}

// Replaces the table instead of merging into it, so a name the new node leaves out is gone. Each
// entry starts from a default LimitEventConfig: {"a": {"max_event_per_hour": 5}} gives "a" a limit
// of 5 an hour, with the other fields at their defaults, such as 100 for the name length. A
// number, string or boolean node is reported and leaves the table unchanged.
void ReadNamedLimits(NamedLimitEventConfig& map, const AnalyticsJSONValue& node)
{
    if (node.IsNull())
        map.clear();
    else if (node.IsObject())
    {
        map.clear();
        for (auto it = node.MemberBegin(); it != node.MemberEnd(); ++it)
        {
            LimitEventConfig limits;
            ReadLimitEventConfig(limits, it->value);
            // Indexing lets the last of several members with the same name win; emplace in the
            // array form below lets the first win. An entry whose value is not an object is still
            // stored, with default limits.
            map[std::string(it->name.GetString(), it->name.GetStringLength())] = limits;
        }
    }
    else if (node.IsArray())
    {
        map.clear();
        for (const AnalyticsJSONValue& element : node.GetArray())
        {
            std::string name;
            LimitEventConfig limits;
            Read(element, "first", name);
            if (const AnalyticsJSONValue* second = Member(element, "second"))
                ReadLimitEventConfig(limits, *second);
            map.emplace(name, limits);
        }
    }
    else
        ReportUnexpectedNodeType();
}

// The section is laid over the record: scalar members that are absent keep the value of an earlier
// configuration, not the default. ResetCoreConfig is the way back to the defaults.
void ReadCoreConfig(CoreConfigValue& record, const char* name, const AnalyticsJSONValue& object)
{
    const AnalyticsJSONValue* section = Member(object, name);
    if (section == nullptr)
        return;
    const AnalyticsJSONValue& c = *section;
    Read(c, "enabled", record.enabled);
    Read(c, "limit_user_tracking", record.limitUserTracking);
    Read(c, "player_opted_out", record.playerOptedOut);
    Read(c, "config_end_point", record.configEndPoint);
    Read(c, "events_end_point", record.eventsEndPoint);
    Read(c, "events_new_end_point", record.eventsNewEndPoint);
    Read(c, "protocol_version", record.protocolVersion);
    ReadIntervals(c, "app_running_timeout_in_sec", record.appRunningTimeoutInSec);
    if (const AnalyticsJSONValue* s = Member(c, "session"))
        ReadSession(record.session, *s);
    if (const AnalyticsJSONValue* e = Member(c, "events"))
        if (const AnalyticsJSONValue* limits = Member(*e, "limits"))
            ReadNamedLimits(record.limits, *limits);
}

void ResetCoreConfig(CoreConfigValue& record)
{
    record = CoreConfigValue();
}

void AnalyticsConfigValue::ReadConfigValue(const AnalyticsJSONValue& object, const char* key)
{
    const AnalyticsJSONValue* section = Member(object, key);
    if (section == nullptr)
        return;
    Read(*section, "enabled", enabled);
    const AnalyticsJSONValue* events = Member(*section, "events");
    if (events == nullptr)
        return;
    if (const AnalyticsJSONValue* custom = Member(*events, "custom_event"))
        ReadLimitEventConfig(customEvent, *custom);
    if (const AnalyticsJSONValue* named = Member(*events, "custom_limits"))
        ReadNamedLimits(customLimits, *named);
    if (const AnalyticsJSONValue* named = Member(*events, "limits"))
        ReadNamedLimits(limits, *named);
}

// engineVer, appVer and registeredEvents survive. The core takes a cleared appInstalled for a
// first run, so with these values a new session sends appInstall again.
void PersistentValues::ResetConfigState()
{
    configEtag.clear();
    appInfoHash = 0;
    appInstalled = false;
}

void PersistentValues::Read(const AnalyticsJSONValue& object)
{
    // The qualified name is needed: the member function Read hides the free Read overloads inside
    // this class.
    Analytics::Read(object, "config_etag", configEtag);
    Analytics::Read(object, "app_info_hash", appInfoHash);
    Analytics::Read(object, "app_installed", appInstalled);
    Analytics::Read(object, "engine_ver", engineVer);
    Analytics::Read(object, "app_ver", appVer);
    const AnalyticsJSONValue* events = Member(object, "registered_events");
    if (events == nullptr)
        return;
    if (events->IsNull())
        registeredEvents.clear();
    else if (events->IsArray())
    {
        registeredEvents.clear();
        for (const AnalyticsJSONValue& element : events->GetArray())
        {
            std::string name;
            uint32_t number = 0;
            Analytics::Read(element, "first", name);
            Analytics::Read(element, "second", number);
            // emplace keeps the first number when a name appears twice; an element without
            // "second" is stored with 0.
            registeredEvents.emplace(name, number);
        }
    }
    else
        ReportUnexpectedNodeType();
}

// The object must not hold these members yet, because AddMember appends without looking for an
// existing name. Strings are copied into the writer's allocator, so the JSON does not depend on
// this record afterwards.
void PersistentValues::Write(AnalyticsJSONValue& object, AnalyticsJSON& writer) const
{
    auto& a = writer.GetAllocator();
    const auto text = [&](const std::string& s) { return AnalyticsJSONValue(s.data(), rapidjson::SizeType(s.size()), a); };
    object.AddMember("config_etag", text(configEtag), a);
    object.AddMember("app_info_hash", appInfoHash, a);
    object.AddMember("app_installed", appInstalled, a);
    object.AddMember("engine_ver", text(engineVer), a);
    object.AddMember("app_ver", text(appVer), a);
    AnalyticsJSONValue events(rapidjson::kArrayType);
    for (const auto& [name, number] : registeredEvents)
    {
        AnalyticsJSONValue entry(rapidjson::kObjectType);
        entry.AddMember("first", text(name), a);
        entry.AddMember("second", number, a);
        events.PushBack(entry, a);
    }
    object.AddMember("registered_events", events, a);
}

bool PersistentValues::FromJsonText(const std::string& text)
{
    if (text.empty())
        return false;
    AnalyticsJSON document;
    if (Parse(text, document))
        Read(document);
    return true;
}

void PersistentValues::ToJsonText(std::string& out) const
{
    AnalyticsJSON writer;
    writer.SetObject();
    Write(writer, writer);
    out = JSONText(writer);
}
}

namespace SedgeEngine::Analytics
{
namespace
{
bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Scheme length of an http(s) URL, 0 for any other.
size_t SchemeLength(const std::string& url)
{
    if (StartsWith(url, "https://"))
        return 8;
    if (StartsWith(url, "http://"))
        return 7;
    return 0;
}
}

// Cuts out the text between the scheme and the first '/', '?' or '#', takes the host off its
// front, and then checks that what remains is empty or a port. An authority of "Host:8443" gives
// "host", "[::1]:80" gives "[::1]", and "host:" or "host:8x" gives an empty result.
std::string EndpointHost(const std::string& url)
{
    const size_t start = SchemeLength(url);
    if (start == 0)
        return std::string();
    const size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Credentials in the URL would let "https://good@evil" pass a prefix check.
    if (authority.find('@') != std::string::npos)
        return std::string();
    std::string host;
    if (!authority.empty() && authority[0] == '[')
    {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return std::string();
        host = authority.substr(0, close + 1);
        authority.erase(0, close + 1);
    }
    else
    {
        const size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        authority.erase(0, colon == std::string::npos ? authority.size() : colon);
    }
    if (!authority.empty())
    {
        if (authority[0] != ':' || authority.size() == 1 ||
            authority.find_first_not_of("0123456789", 1) != std::string::npos)
            return std::string();
    }
    for (char& c : host)
    {
        // The cast keeps bytes from 0x80 up out of this test where char is signed; spaces, control
        // characters and backslashes make the host invalid.
        if (static_cast<unsigned char>(c) <= 0x20 || c == '\\')
            return std::string();
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return host;
}

bool IsLoopbackHost(const std::string& host)
{
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// If an origin is given but has no usable host itself, EndpointHost returns an empty text for it
// and no URL matches. The comparison covers the host alone, so the port and path may differ from
// the origin's.
bool IsAllowedEndpoint(const std::string& url, const std::string& origin)
{
    const std::string host = EndpointHost(url);
    if (host.empty())
        return false;
    if (StartsWith(url, "http://") && !IsLoopbackHost(host))
        return false;
    return origin.empty() || host == EndpointHost(origin);
}
}

namespace SedgeEngine::Analytics
{
// Works on a copy, so current stays as it was and can serve as the fallback again next time.
// refused is appended to, not cleared; empty end points are neither applied nor listed.
CloudEndpoints ApplyCoreEndpoints(const CoreConfigValue& config, const CloudEndpoints& current, const std::string& origin,
    std::vector<std::string>& refused)
{
    CloudEndpoints endpoints = current;
    const std::pair<const std::string*, std::string*> pairs[] = {
        {&config.eventsEndPoint, &endpoints.eventsUrl},
        {&config.eventsNewEndPoint, &endpoints.newEventsUrl},
        {&config.configEndPoint, &endpoints.configUrl},
    };
    for (const auto& [value, url] : pairs)
    {
        if (value->empty())
            continue;
        if (IsAllowedEndpoint(*value, origin))
            *url = *value;
        else
            refused.push_back(*value);
    }
    return endpoints;
}
}
