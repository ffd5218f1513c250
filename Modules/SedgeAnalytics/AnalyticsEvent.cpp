#include "Modules/SedgeAnalytics/AnalyticsEvent.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Runtime/Utilities/SpookyHash.h"

namespace SedgeEngine::Analytics
{
namespace
{
AnalyticsJSONValue Text(const std::string& text, AnalyticsJSON& writer)
{
    return AnalyticsJSONValue(text.data(), rapidjson::SizeType(text.size()), writer.GetAllocator());
}

void AddString(AnalyticsJSONValue& object, AnalyticsJSON& writer, const char* name, const std::string& value)
{
    object.AddMember(rapidjson::StringRef(name), Text(value, writer), writer.GetAllocator());
}

template<class T>
void AddScalar(AnalyticsJSONValue& object, AnalyticsJSON& writer, const char* name, T value)
{
    object.AddMember(rapidjson::StringRef(name), AnalyticsJSONValue(value), writer.GetAllocator());
}
}

std::string JSONText(const AnalyticsJSONValue& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

void BaseAnalyticsEvent::WriteFields(AnalyticsJSONValue& object, AnalyticsJSON& writer)
{
    AddScalar(object, writer, "ts", m_Ts);
    if (m_SinceStart != 0)
        AddScalar(object, writer, "t_since_start", m_SinceStart);
}

std::string BaseAnalyticsEvent::Serialize(BaseAnalyticsEvent& event, std::string& out, uint32_t version, const std::string& prefix)
{
    AnalyticsJSON writer;
    writer.SetObject();
    std::string type = event.GetName();
    if (version == 0)
    {
        AddString(writer, writer, "type", type);
        event.WriteFields(writer, writer);
    }
    else
    {
        char suffix[16];
        std::snprintf(suffix, sizeof(suffix), ".v%u", version);
        type = (prefix.empty() ? type : prefix + "." + type) + suffix;
        AddString(writer, writer, "type", type);
        AnalyticsJSONValue message(rapidjson::kObjectType);
        event.WriteFields(message, writer);
        writer.AddMember("msg", message, writer.GetAllocator());
    }
    out = JSONText(writer);
    return type;
}

BaseAnalyticsEventWithParam::BaseAnalyticsEventWithParam(std::string name, int32_t flags, std::string paramsKey)
    : BaseAnalyticsEvent(std::move(name), flags), m_Params(&m_OwnParams), m_ParamsKey(std::move(paramsKey))
{
    m_OwnParams.SetObject();
}

BaseAnalyticsEventWithParam::BaseAnalyticsEventWithParam(AnalyticsJSON& params)
    : BaseAnalyticsEvent(std::string(), 0), m_Params(&params)
{
    if (!m_Params->IsObject())
        m_Params->SetObject();
}

void BaseAnalyticsEventWithParam::WriteFields(AnalyticsJSONValue& object, AnalyticsJSON& writer)
{
    AnalyticsJSON& params = *m_Params;
    if (params.IsObject() && params.MemberCount() != 0)
    {
        if (!m_ParamsKey.empty())
        {
            // Moved out: a second serialisation carries no parameters.
            AnalyticsJSONValue moved(rapidjson::kObjectType);
            moved.CopyFrom(params, writer.GetAllocator());
            params.SetObject();
            object.AddMember(Text(m_ParamsKey, writer), moved, writer.GetAllocator());
        }
        else
        {
            // Merged after what the object holds, so the version-0 "type" stays.
            for (auto it = std::as_const(params).MemberBegin(); it != std::as_const(params).MemberEnd(); ++it)
            {
                AnalyticsJSONValue name(it->name, writer.GetAllocator());
                AnalyticsJSONValue value(it->value, writer.GetAllocator());
                object.AddMember(name, value, writer.GetAllocator());
            }
        }
    }
    BaseAnalyticsEvent::WriteFields(object, writer);
}

void WriteStringSet(AnalyticsJSONValue& object, AnalyticsJSON& writer, const char* name, const std::set<std::string>& values)
{
    AnalyticsJSONValue array(rapidjson::kArrayType);
    for (const std::string& value : values)
        array.PushBack(Text(value, writer), writer.GetAllocator());
    object.AddMember(rapidjson::StringRef(name), array, writer.GetAllocator());
}

void WriteStringVector(AnalyticsJSONValue& object, AnalyticsJSON& writer, const char* name, const std::vector<std::string>& values)
{
    AnalyticsJSONValue array(rapidjson::kArrayType);
    for (const std::string& value : values)
        array.PushBack(Text(value, writer), writer.GetAllocator());
    object.AddMember(rapidjson::StringRef(name), array, writer.GetAllocator());
}

void AddWriterAsMember(AnalyticsJSONValue& object, AnalyticsJSON& target, const char* name, AnalyticsJSON& source)
{
    AnalyticsJSONValue moved(source, target.GetAllocator());
    source.SetNull();
    object.AddMember(rapidjson::StringRef(name), moved, target.GetAllocator());
}

void WriteCommonHeader(const AnalyticsCommonHeader& h, AnalyticsJSONValue& object, AnalyticsJSON& writer)
{
    AddString(object, writer, "appid", h.appid);
    AddString(object, writer, "userid", h.userid);
    AddScalar(object, writer, "sessionid", h.sessionid);
    AddString(object, writer, "platform", h.platform);
    AddScalar(object, writer, "platformid", h.platformid);
    AddString(object, writer, "sdk_ver", h.sdk_ver);
    if (h.session_count != 0)
        AddScalar(object, writer, "session_count", h.session_count);
    if (h.debug_device)
        AddScalar(object, writer, "debug_device", true);
    const std::pair<const char*, const std::string*> optional[] = {
        {"clouduserid", &h.clouduserid},
        {"cloudprojectid", &h.cloudprojectid},
        {"organizationid", &h.organizationid},
        {"localprojectid", &h.localprojectid},
        {"build_guid", &h.build_guid},
        {"machineid", &h.machineid},
        {"deviceid", &h.deviceid},
        {"hub_session_guid", &h.hub_session_guid},
    };
    for (const auto& [name, value] : optional)
        if (!value->empty())
            AddString(object, writer, name, *value);
    if (h.service_disabled)
        AddScalar(object, writer, "service_disabled", true);
    if (!h.session_tags.empty())
        WriteStringSet(object, writer, "session_tags", h.session_tags);
}

void CommonHeaderToString(const AnalyticsCommonHeader& header, std::string& out)
{
    AnalyticsJSON writer;
    writer.SetObject();
    WriteCommonHeader(header, writer, writer);
    out = JSONText(writer);
}

void SessionHeaderToString(const AnalyticsCommonHeader& header, AnalyticsJSON& writer, const std::string& name,
    std::string& out, uint64_t sinceStart)
{
    if (!writer.IsObject())
        writer.SetObject();
    WriteCommonHeader(header, writer, writer);
    if (sinceStart != 0)
        AddScalar(writer, writer, "t_since_start", sinceStart);
    out = "{" + JSONText(Text(name, writer)) + ":" + JSONText(writer) + "}";
}

bool IsJsonObjectText(std::string_view text)
{
    return !text.empty() && text.front() == '{' && text.back() == '}';
}

void BuildLegacyDataBlock(const std::string& headerName, const std::string& headerText, const std::string& eventsName,
    const std::string& packedEvents, std::string& out)
{
    out = "{";
    if (!headerText.empty())
        out += "\"" + headerName + "\":" + headerText;
    if (!packedEvents.empty())
    {
        if (!headerText.empty())
            out += ",";
        out += "\"" + eventsName + "\":" + packedEvents;
    }
    out += "}";
}

void BuildLineDataBlock(const std::string& commonName, const std::string& headerText, const std::string& packedEvents,
    std::string& out)
{
    out.clear();
    if (!headerText.empty())
        out = "{\"" + commonName + "\":" + headerText + "}\n";
    out += packedEvents;
}

void EventTexts::clear()
{
    m_Ends.clear();
    m_Block.clear();
    if (m_Block.capacity() > (size_t(1) << 20))
    {
        std::string().swap(m_Block);
        std::vector<size_t>().swap(m_Ends);
    }
}

PackResult AppendEventsToDataBlock(const EventTexts& events, size_t start, size_t count, uint32_t format,
    uint64_t byteLimit, bool blockHasEvents, std::string& packed)
{
    PackResult result;
    for (size_t i = start; i < events.size() && i - start < count; ++i)
    {
        const std::string_view text = events[i];
        if (!IsJsonObjectText(text))
        {
            ++result.skipped;
            continue;
        }
        if (blockHasEvents && byteLimit != 0 && result.bytesAdded + text.size() >= byteLimit)
            break;
        if (format == kFormatLegacy)
        {
            if (blockHasEvents)
            {
                packed += ',';
                ++result.bytesAdded;
            }
            packed += text;
        }
        else
        {
            packed += text;
            packed += '\n';
            ++result.bytesAdded;
        }
        result.bytesAdded += text.size();
        ++result.appended;
        blockHasEvents = true;
    }
    return result;
}

std::string DataBlockId(const std::string& body)
{
    uint64_t halves[2] = {0, 0};
    SpookyHash128(body.data(), body.size(), &halves[0], &halves[1]);
    unsigned char bytes[16];
    std::memcpy(bytes, halves, sizeof(bytes));
    std::string id;
    char digits[3];
    for (const unsigned char b : bytes)
    {
        std::snprintf(digits, sizeof(digits), "%02x", b);
        id += digits;
    }
    return id;
}

void SetHeader(HeaderList& headers, const std::string& name, const std::string& value)
{
    for (auto& header : headers)
        if (header.first == name)
        {
            header.second = value;
            return;
        }
    headers.emplace_back(name, value);
}

HeaderList DataBlockRequestHeaders(const HeaderList& extra, const std::string& body, const DataBlockSend& send)
{
    HeaderList headers;
    for (const auto& [name, value] : extra)
        SetHeader(headers, name, value);
    SetHeader(headers, "Accept", "*/*");
    SetHeader(headers, "Content-Type", "application/json");
    SetHeader(headers, "event_count", std::to_string(send.eventCount));
    SetHeader(headers, "data_block_id", DataBlockId(body));
    SetHeader(headers, "expired_session_dropped", std::to_string(send.expiredSessionsDropped));
    SetHeader(headers, "data_retry_count", std::to_string(send.retryCount));
    SetHeader(headers, "continuous_request", std::to_string(send.continuousRequest));
    SetHeader(headers, "request_ts", std::to_string(send.requestTs));
    return headers;
}
}
