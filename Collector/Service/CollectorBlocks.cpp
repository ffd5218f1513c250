#include "Collector/Service/CollectorBlocks.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace Collector::Service
{
namespace
{
typedef rapidjson::Document Document;
typedef rapidjson::Value Value;

// Parsing is iterative, so only the depth check itself recurses, and never past the bound.
bool DeeperThan(const Value& value, size_t limit)
{
    if (!value.IsObject() && !value.IsArray())
        return false;
    if (limit == 0)
        return true;
    if (value.IsObject())
    {
        for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it)
            if (DeeperThan(it->value, limit - 1))
                return true;
    }
    else
        for (const Value& element : value.GetArray())
            if (DeeperThan(element, limit - 1))
                return true;
    return false;
}

// One value from `text` at `pos`; `pos` moves past it.
bool ParseValueAt(const std::string& text, size_t& pos, Document& document)
{
    rapidjson::StringStream stream(text.c_str() + pos);
    document.ParseStream<rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseIterativeFlag>(stream);
    if (document.HasParseError())
        return false;
    pos += stream.Tell();
    return pos <= text.size();
}

void SkipSpace(const std::string& text, size_t& pos)
{
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
        ++pos;
}

std::string Compact(const Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string StringMember(const Value& object, const char* name)
{
    if (!object.IsObject())
        return std::string();
    const auto it = object.FindMember(name);
    return it != object.MemberEnd() && it->value.IsString() ? std::string(it->value.GetString(), it->value.GetStringLength())
                                                            : std::string();
}

// The name of an event: a custom event's own, else its type without prefix and version.
std::string EventName(const Value& event, const std::string& type)
{
    const auto msg = event.FindMember("msg");
    const Value& fields = msg != event.MemberEnd() && msg->value.IsObject() ? msg->value : event;
    const std::string own = StringMember(fields, "name");
    if (!own.empty() && (type == "custom" || type.find(".custom.") != std::string::npos || type.rfind("custom.", 0) == 0))
        return own;
    std::string name = type;
    const size_t version = name.rfind(".v");
    if (version != std::string::npos && version + 2 < name.size() &&
        name.find_first_not_of("0123456789", version + 2) == std::string::npos)
        name.erase(version);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

bool AddEvent(const Value& value, size_t bytes, DataBlockContents& contents, std::string& why, bool& tooLarge)
{
    if (contents.events.size() >= kMaxEventsPerBlock || bytes > kMaxEventBytes)
    {
        tooLarge = true;
        why = contents.events.size() >= kMaxEventsPerBlock ? "too many events" : "an event is too large";
        return false;
    }
    if (!value.IsObject())
    {
        why = "an event is not an object";
        return false;
    }
    if (DeeperThan(value, kMaxEventDepth))
    {
        why = "an event nests too deep";
        return false;
    }
    CollectedEvent event;
    event.type = StringMember(value, "type");
    if (event.type.empty())
    {
        why = "an event has no type";
        return false;
    }
    event.name = EventName(value, event.type);
    event.text = Compact(value);
    contents.events.push_back(std::move(event));
    return true;
}

bool ReadLegacy(const std::string& body, DataBlockContents& contents, std::string& why, bool& tooLarge)
{
    size_t pos = 0;
    SkipSpace(body, pos);
    if (pos >= body.size() || body[pos] != '{')
    {
        why = "not an object";
        return false;
    }
    ++pos;
    bool first = true;
    for (;;)
    {
        SkipSpace(body, pos);
        if (pos < body.size() && body[pos] == '}')
        {
            ++pos;
            break;
        }
        if (!first)
        {
            if (pos >= body.size() || body[pos] != ',')
            {
                why = "a member is not followed by a comma";
                return false;
            }
            ++pos;
            SkipSpace(body, pos);
        }
        first = false;
        Document name;
        if (!ParseValueAt(body, pos, name) || !name.IsString())
        {
            why = "a member has no name";
            return false;
        }
        SkipSpace(body, pos);
        if (pos >= body.size() || body[pos] != ':')
        {
            why = "a member name is not followed by a colon";
            return false;
        }
        ++pos;
        const std::string member(name.GetString(), name.GetStringLength());
        if (member == "header")
        {
            Document header;
            SkipSpace(body, pos);
            if (!ParseValueAt(body, pos, header) || !header.IsObject() || DeeperThan(header, kMaxEventDepth))
            {
                why = "the header is not an object";
                return false;
            }
            contents.header = Compact(header);
        }
        else if (member == "events")
        {
            // The events follow one another, separated by commas, with no brackets.
            for (;;)
            {
                SkipSpace(body, pos);
                Document event;
                const size_t start = pos;
                if (!ParseValueAt(body, pos, event))
                {
                    why = "an event is not JSON";
                    return false;
                }
                if (!AddEvent(event, pos - start, contents, why, tooLarge))
                    return false;
                SkipSpace(body, pos);
                if (pos < body.size() && body[pos] == ',')
                {
                    size_t next = pos + 1;
                    SkipSpace(body, next);
                    if (next < body.size() && body[next] == '"')
                        break;
                    pos = next;
                    continue;
                }
                break;
            }
        }
        else
        {
            why = "unknown member";
            return false;
        }
    }
    SkipSpace(body, pos);
    if (pos != body.size())
    {
        why = "bytes after the block";
        return false;
    }
    return true;
}

bool ReadLines(const std::string& body, DataBlockContents& contents, std::string& why, bool& tooLarge)
{
    size_t pos = 0;
    bool firstLine = true;
    while (pos < body.size())
    {
        size_t end = body.find('\n', pos);
        if (end == std::string::npos)
            end = body.size();
        const std::string line = body.substr(pos, end - pos);
        pos = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        if (line.size() > kMaxEventBytes)
        {
            tooLarge = true;
            why = "an event is too large";
            return false;
        }
        Document value;
        value.Parse<rapidjson::kParseIterativeFlag>(line.data(), line.size());
        if (value.HasParseError())
        {
            why = "a line is not JSON";
            return false;
        }
        if (firstLine && value.IsObject() && value.MemberCount() == 1 && value.HasMember("common"))
        {
            const Value& common = value["common"];
            if (!common.IsObject() || DeeperThan(common, kMaxEventDepth))
            {
                why = "the header is not an object";
                return false;
            }
            contents.header = Compact(common);
        }
        else if (!AddEvent(value, line.size(), contents, why, tooLarge))
            return false;
        firstLine = false;
    }
    return true;
}
}

bool ReadDataBlock(const std::string& body, BlockForm form, DataBlockContents& contents, std::string& why, bool& tooLarge)
{
    contents = DataBlockContents();
    tooLarge = false;
    const bool read = form == BlockForm::Legacy ? ReadLegacy(body, contents, why, tooLarge) : ReadLines(body, contents, why, tooLarge);
    if (read && contents.events.empty())
    {
        why = "no events";
        return false;
    }
    return read;
}
}
