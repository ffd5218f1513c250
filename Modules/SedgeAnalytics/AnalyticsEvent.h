#pragma once
// Analytics events as compact JSON texts, the session header that describes
// the player, and the data blocks that carry queued events in one POST.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

namespace SedgeEngine::Analytics
{
// The writer's tree: members keep the order in which they are added.
typedef rapidjson::Document AnalyticsJSON;
typedef rapidjson::Value AnalyticsJSONValue;

// The compact text of a value (no spaces, no line breaks).
std::string JSONText(const AnalyticsJSONValue& value);

enum AnalyticsEventFlags : int32_t
{
    kEventFlush = 1,
    kEventPersist = 2,
    kEventAcceptedWhileStopped = 4,
};

class BaseAnalyticsEvent
{
public:
    BaseAnalyticsEvent(std::string name, int32_t flags) : m_Name(std::move(name)), m_Flags(flags) {}
    virtual ~BaseAnalyticsEvent() = default;
    BaseAnalyticsEvent(const BaseAnalyticsEvent&) = delete;
    BaseAnalyticsEvent& operator=(const BaseAnalyticsEvent&) = delete;

    // Writes the event's members into the object.
    virtual void WriteFields(AnalyticsJSONValue& object, AnalyticsJSON& writer);

    // The event's text and its type text (name, or prefix.name.vN / name.vN).
    static std::string Serialize(BaseAnalyticsEvent& event, std::string& out, uint32_t version, const std::string& prefix);

    const std::string& GetName() const { return m_Name; }
    void SetName(std::string name) { m_Name = std::move(name); }
    int32_t GetFlags() const { return m_Flags; }
    void SetFlags(int32_t flags) { m_Flags = flags; }
    void SetTimes(uint64_t ts, uint64_t sinceStartMicroseconds)
    {
        m_Ts = ts;
        m_SinceStart = sinceStartMicroseconds;
    }

private:
    std::string m_Name;
    int32_t m_Flags;
    uint64_t m_Ts = 0;
    uint64_t m_SinceStart = 0;
};

// An event with an object of parameters, under a key or merged into the event.
class BaseAnalyticsEventWithParam : public BaseAnalyticsEvent
{
public:
    BaseAnalyticsEventWithParam(std::string name, int32_t flags, std::string paramsKey = std::string());
    // Around parameters the caller holds: name, flags and key are set by the caller.
    explicit BaseAnalyticsEventWithParam(AnalyticsJSON& params);

    void WriteFields(AnalyticsJSONValue& object, AnalyticsJSON& writer) override;

    AnalyticsJSON& Params() { return *m_Params; }
    void SetParamsKey(std::string key) { m_ParamsKey = std::move(key); }

private:
    AnalyticsJSON m_OwnParams;
    AnalyticsJSON* m_Params;
    std::string m_ParamsKey;
};

struct AnalyticsCommonHeader
{
    std::string appid;
    std::string userid;
    uint64_t sessionid = 0;
    std::string platform;
    uint32_t platformid = 0;
    std::string sdk_ver;
    uint64_t session_count = 0;
    bool debug_device = false;
    std::string clouduserid;
    std::string cloudprojectid;
    std::string organizationid;
    std::string localprojectid;
    std::string build_guid;
    std::string machineid;
    std::string deviceid;
    std::string hub_session_guid;
    bool service_disabled = false;
    std::set<std::string> session_tags;
};

void WriteCommonHeader(const AnalyticsCommonHeader& header, AnalyticsJSONValue& object, AnalyticsJSON& writer);
void CommonHeaderToString(const AnalyticsCommonHeader& header, std::string& out);
// {"<name>":{header..., "t_since_start"}}
void SessionHeaderToString(const AnalyticsCommonHeader& header, AnalyticsJSON& writer, const std::string& name,
    std::string& out, uint64_t sinceStart);
void WriteStringSet(AnalyticsJSONValue& object, AnalyticsJSON& writer, const char* name, const std::set<std::string>& values);
void WriteStringVector(AnalyticsJSONValue& object, AnalyticsJSON& writer, const char* name, const std::vector<std::string>& values);
// Moves the source's root into the target object under the name.
void AddWriterAsMember(AnalyticsJSONValue& object, AnalyticsJSON& target, const char* name, AnalyticsJSON& source);

bool IsJsonObjectText(std::string_view text);
// (prefix, name, version) of "prefix.name.vN"; fewer than two pieces: the whole
// text is the name, the prefix empty and the version unchanged.
void SplitEventName(const std::string& fullName, std::string& prefix, std::string& name, uint32_t& version);

enum DataBlockFormat : uint32_t
{
    kFormatNone = 0,
    kFormatLegacy = 1,
    kFormatLine = 2,
    kFormatRaw = 3,
};

void BuildLegacyDataBlock(const std::string& headerName, const std::string& headerText, const std::string& eventsName,
    const std::string& packedEvents, std::string& out);
void BuildLineDataBlock(const std::string& commonName, const std::string& headerText, const std::string& packedEvents,
    std::string& out);

// A container's event texts in one block, each followed by a line feed as the
// archived "e" file holds it: an event added is one copy into the block, no string
// of its own, and a run of them is written out as it stands.
class EventTexts
{
public:
    class Iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;
        Iterator(const EventTexts* texts, size_t index) : m_Texts(texts), m_Index(index) {}
        std::string_view operator*() const { return (*m_Texts)[m_Index]; }
        Iterator& operator++()
        {
            ++m_Index;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator was = *this;
            ++m_Index;
            return was;
        }
        bool operator==(const Iterator& other) const { return m_Index == other.m_Index; }
        bool operator!=(const Iterator& other) const { return m_Index != other.m_Index; }

    private:
        const EventTexts* m_Texts;
        size_t m_Index;
    };

    size_t size() const { return m_Ends.size(); }
    bool empty() const { return m_Ends.empty(); }
    std::string_view operator[](size_t i) const
    {
        const size_t start = i == 0 ? 0 : m_Ends[i - 1] + 1;
        return std::string_view(m_Block.data() + start, m_Ends[i] - start);
    }
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size()); }
    void push_back(std::string_view text)
    {
        m_Block.append(text).push_back('\n');
        m_Ends.push_back(m_Block.size() - 1);
    }
    // Keeps the block's room for the next container, unless a burst made it large.
    void clear();
    // The texts from the first to before the last, each with its line feed.
    std::string_view Lines(size_t first, size_t last) const
    {
        const size_t start = first == 0 ? 0 : m_Ends[first - 1] + 1, end = last == 0 ? 0 : m_Ends[last - 1] + 1;
        return std::string_view(m_Block.data() + start, end - start);
    }

private:
    std::string m_Block;
    // Where each text's line feed is.
    std::vector<size_t> m_Ends;
};

struct PackResult
{
    uint32_t appended = 0;
    uint32_t skipped = 0;
    uint64_t bytesAdded = 0;
};
// Packs events from start (at most count of them) into the packed text while
// the byte limit (0: none) allows; texts that are not objects are skipped.
PackResult AppendEventsToDataBlock(const EventTexts& events, size_t start, size_t count, uint32_t format,
    uint64_t byteLimit, bool blockHasEvents, std::string& packed);

// 32 lowercase hexadecimal digits of the body's 128-bit hash.
std::string DataBlockId(const std::string& body);

// Request headers of one send of a data block, in the order they are set; a
// later value of a name replaces the earlier one in place.
typedef std::vector<std::pair<std::string, std::string>> HeaderList;
void SetHeader(HeaderList& headers, const std::string& name, const std::string& value);
struct DataBlockSend
{
    uint32_t eventCount = 0;
    uint32_t expiredSessionsDropped = 0;
    uint32_t retryCount = 1;
    uint32_t continuousRequest = 1;
    uint64_t requestTs = 0;
};
HeaderList DataBlockRequestHeaders(const HeaderList& extra, const std::string& body, const DataBlockSend& send);
}
