/*
 * Turns a posted data block into a header text and a list of events, stopping at the first thing
 * that is out of form or over a bound. ReadDataBlock picks one of two readers: ReadLegacy walks
 * the body by hand, and ReadLines takes one JSON text per line. Both parse through ParseValueAt,
 * which limits bytes and nesting while RapidJSON reads, and hand the events to AddEvent, which
 * names them and writes them out again. IsJsonObjectWithin uses the same parser for a single text.
 * No state is kept between calls.
 */
#include "Collector/Service/CollectorBlocks.h"

#include <algorithm>

#include <rapidjson/document.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace Collector::Service
{
namespace
{
typedef rapidjson::Document Document;
typedef rapidjson::Value Value;

// Reads at most `limit` bytes of a text, then ends: a value longer than its
// bound stops being read there instead of after it was all held.
class BoundedStream
{
public:
    typedef char Ch;
    BoundedStream(const char* text, size_t limit) : m_Begin(text), m_At(text), m_End(text + limit) {}
    // The end of the window reads as a NUL, which RapidJSON takes as the end of its input, so an
    // object or string cut off there ends in a parse error.
    Ch Peek() const { return m_At < m_End ? *m_At : '\0'; }
    Ch Take() { return m_At < m_End ? *m_At++ : '\0'; }
    // Counted from the window's start, not the text's, so ParseValueAt adds it to its own
    // position.
    size_t Tell() const { return size_t(m_At - m_Begin); }
    bool Exhausted() const { return m_At >= m_End; }
    // RapidJSON's stream concept asks for these four; they serve parsing in place, which is not
    // used here, so they do nothing.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch*) { return 0; }

private:
    const char* m_Begin;
    const char* m_At;
    const char* m_End;
};

// The document's own building, refused as soon as a value opens deeper than the bound.
struct DepthBoundHandler
{
    Document& document;
    size_t limit;
    // Levels open now. After a refusal it stays one past the limit, which is how ParseValueAt
    // recognises that case.
    size_t depth = 0;
    size_t deepest = 0;
    bool Null() { return document.Null(); }
    bool Bool(bool b) { return document.Bool(b); }
    bool Int(int i) { return document.Int(i); }
    bool Uint(unsigned u) { return document.Uint(u); }
    bool Int64(int64_t i) { return document.Int64(i); }
    bool Uint64(uint64_t u) { return document.Uint64(u); }
    bool Double(double d) { return document.Double(d); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool copy) { return document.RawNumber(text, length, copy); }
    bool String(const char* text, rapidjson::SizeType length, bool copy) { return document.String(text, length, copy); }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) { return document.Key(text, length, copy); }
    bool StartObject() { return Open() && document.StartObject(); }
    bool EndObject(rapidjson::SizeType members)
    {
        --depth;
        return document.EndObject(members);
    }
    bool StartArray() { return Open() && document.StartArray(); }
    // Counts the level before testing it: with a limit of 32 the 33rd bracket makes depth 33 and
    // returns false. A handler's false makes the reader stop, before the document receives that
    // value.
    bool Open()
    {
        deepest = std::max(deepest, ++depth);
        return depth <= limit;
    }
    bool EndArray(rapidjson::SizeType elements)
    {
        --depth;
        return document.EndArray(elements);
    }
};

enum class ParseFailure
{
    None,
    NotJson,
    TooDeep,
    TooLarge,
};

// One value from `text` at `pos`, read within `maxBytes` and nesting at most
// `maxDepth` (a value at the top is depth 1); `pos` moves past it.
ParseFailure ParseValueAt(const std::string& text, size_t& pos, Document& document, size_t maxDepth, size_t maxBytes, size_t* deepest = nullptr)
{
    // The inner min keeps the subtraction from wrapping; a position at the end gives an empty
    // window, which ends as NotJson.
    BoundedStream stream(text.data() + pos, std::min(maxBytes, text.size() - std::min(pos, text.size())));
    bool tooDeep = false;
    // Populate calls this with the document as the target and takes over the built value when it
    // returns true. On false no value was taken, so callers check the returned failure first.
    struct Generator
    {
        BoundedStream& stream;
        size_t maxDepth;
        bool& tooDeep;
        size_t deepest;
        rapidjson::ParseResult result;
        bool operator()(Document& into)
        {
            DepthBoundHandler handler{into, maxDepth};
            rapidjson::Reader reader;
            // Stopping when the value is done leaves what follows to the caller, such as the comma
            // after a legacy event. The iterative mode keeps nesting off the call stack.
            result = reader.Parse<rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseIterativeFlag>(stream, handler);
            tooDeep = handler.depth > maxDepth;
            deepest = handler.deepest;
            return !result.IsError();
        }
    } generator{stream, maxDepth, tooDeep, 0, {}};
    document.Populate(generator);
    if (deepest != nullptr)
        *deepest = generator.deepest;
    // With a bound of 65536, a 70000-byte event exhausts the window with text left over and is
    // TooLarge. An unclosed one at the end of the body exhausts it too, but nothing follows, so it
    // is NotJson. In both cases pos stays where it was.
    if (generator.result.IsError())
    {
        if (tooDeep)
            return ParseFailure::TooDeep;
        // Cut off at the bound while the text goes on: too large rather than bad.
        return stream.Exhausted() && pos + stream.Tell() < text.size() ? ParseFailure::TooLarge : ParseFailure::NotJson;
    }
    pos += stream.Tell();
    return ParseFailure::None;
}

// A whole text as one value, within the same bounds.
ParseFailure ParseWhole(const std::string& text, Document& document, size_t maxDepth, size_t maxBytes, size_t& deepest)
{
    size_t pos = 0;
    const ParseFailure failure = ParseValueAt(text, pos, document, maxDepth, maxBytes, &deepest);
    if (failure != ParseFailure::None)
        return failure;
    // The parser stopped right after the value, so trailing blanks are passed here; in "{} x" the
    // x remains and makes the text NotJson.
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
        ++pos;
    return pos == text.size() ? ParseFailure::None : ParseFailure::NotJson;
}

// At the end of the text pos equals its size, so callers test that before indexing.
void SkipSpace(const std::string& text, size_t& pos)
{
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
        ++pos;
}

// Writes no blanks between tokens, so the stored text can differ from the bytes sent: { "a" : 1 }
// becomes {"a":1}.
std::string Compact(const Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// A missing member, one of another type and an empty string give the same empty result.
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
    // FindMember needs an object, which AddEvent has checked before the call.
    const auto msg = event.FindMember("msg");
    const Value& fields = msg != event.MemberEnd() && msg->value.IsObject() ? msg->value : event;
    const std::string own = StringMember(fields, "name");
    if (!own.empty() && (type == "custom" || type.find(".custom.") != std::string::npos || type.rfind("custom.", 0) == 0))
        return own;
    // "core.deviceInfo.v1" loses ".v1" and then everything up to its last dot, giving
    // "deviceInfo"; "appStart" stays whole. The suffix counts as a version when one or more digits
    // and nothing else follow ".v".
    std::string name = type;
    const size_t version = name.rfind(".v");
    if (version != std::string::npos && version + 2 < name.size() &&
        name.find_first_not_of("0123456789", version + 2) == std::string::npos)
        name.erase(version);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

// `bytes` is the size as sent, not that of the compacted text. On refusal nothing is appended, and
// tooLarge is set for the two bounds alone, not for a wrong shape.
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

// Scans the outer object by hand, because {"events":{...},{...}} holds values without names, which
// a JSON parser rejects. A repeated header replaces the earlier one, and a repeated events member
// adds to the list.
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
        // Tested before the comma, so {} gets through here; ReadDataBlock then refuses it for
        // having no events.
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
        // A name over kMaxMemberNameBytes fails here as well, without setting tooLarge. So does a
        // closing brace after a trailing comma.
        if (ParseValueAt(body, pos, name, 1, kMaxMemberNameBytes) != ParseFailure::None || !name.IsString())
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
            const ParseFailure failure = ParseValueAt(body, pos, header, kMaxEventDepth, kMaxEventBytes);
            if (failure == ParseFailure::TooLarge)
            {
                tooLarge = true;
                why = "the header is too large";
                return false;
            }
            if (failure != ParseFailure::None || !header.IsObject())
            {
                why = failure == ParseFailure::TooDeep ? "the header nests too deep" : "the header is not an object";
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
                // Taken after the blanks, so the size passed to AddEvent is the event's own.
                const size_t start = pos;
                // Bounded while it is read: a megabyte of brackets is never held whole.
                const ParseFailure failure = ParseValueAt(body, pos, event, kMaxEventDepth, kMaxEventBytes);
                if (failure == ParseFailure::TooLarge)
                {
                    tooLarge = true;
                    why = "an event is too large";
                    return false;
                }
                if (failure != ParseFailure::None)
                {
                    why = failure == ParseFailure::TooDeep ? "an event nests too deep" : "an event is not JSON";
                    return false;
                }
                if (!AddEvent(event, pos - start, contents, why, tooLarge))
                    return false;
                SkipSpace(body, pos);
                if (pos < body.size() && body[pos] == ',')
                {
                    // The comma may lead to another event or to the next member. Events start with
                    // a brace and names with a quote, so a quote ends the list; pos is left at the
                    // comma, where the outer loop expects it.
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

// A last line without a line feed counts too. Blank lines do not use up the header's place, and a
// carriage return before the line feed is read as a blank.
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
        // One level above an event's bound: the header line holds its object one deeper.
        size_t deepest = 0;
        const ParseFailure failure = ParseWhole(line, value, kMaxEventDepth + 1, kMaxEventBytes, deepest);
        if (failure != ParseFailure::None)
        {
            why = failure == ParseFailure::TooDeep ? "a line nests too deep" : "a line is not JSON";
            return false;
        }
        // The header is the first line that is not blank, if it has this single member. A later
        // line of this shape is treated as an event and refused, having no type.
        if (firstLine && value.IsObject() && value.MemberCount() == 1 && value.HasMember("common"))
        {
            const Value& common = value["common"];
            if (!common.IsObject())
            {
                why = "the header is not an object";
                return false;
            }
            contents.header = Compact(common);
        }
        else if (deepest > kMaxEventDepth)
        {
            // The parser allowed 33 levels for the header line's sake; an event that used the
            // extra one is refused here.
            why = "an event nests too deep";
            return false;
        }
        else if (!AddEvent(value, line.size(), contents, why, tooLarge))
            return false;
        firstLine = false;
    }
    return true;
}
}

// Clears contents and tooLarge first, while why is written on failure alone. After a failure
// contents may still hold the events read before it, so it is meaningful on true alone.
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

// The byte bound is the text's own size, so limiting the length is left to the caller. An array, a
// number or an empty text gives false.
bool IsJsonObjectWithin(const std::string& text, size_t maxDepth)
{
    Document document;
    size_t deepest = 0;
    return ParseWhole(text, document, maxDepth, text.size(), deepest) == ParseFailure::None && document.IsObject();
}
}
