/*
 * Writes JSON straight into a growing character buffer while a stack of levels tracks the values
 * still open. Each level remembers where its member and its value start in the buffer, so a value
 * is dropped or replaced by cutting the text back to that point. The constructor opens the root
 * object, but its closing bracket is added only to the copy that OutputToString makes, so the
 * buffer itself stays open. Indented output comes from parsing that finished compact text again
 * and feeding it to RapidJSON's pretty writer.
 */
#include "Modules/JSONSerialize/Public/JSONWrite.h"

#include <cstdio>
#include <cstring>

#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// The size of the last text written on this thread: writers of similar
// documents start with room for it instead of growing to it (up to 4 MB).
thread_local size_t t_LastTextSize = 0;
const size_t kMaxStartCapacity = size_t(4) << 20;

size_t StartCapacity()
{
    // An eighth is added as slack: a last text of 8000 bytes gives 9000. The first writer on a
    // thread has a hint of 0 and gets the minimum of 1024.
    const size_t hint = t_LastTextSize + t_LastTextSize / 8;
    return hint < 1024 ? 1024 : hint > kMaxStartCapacity ? kMaxStartCapacity : hint;
}

typedef rapidjson::PrettyWriter<JSONTextBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, JSONAllocator> JSONPrettyWriter;

// Feeds the compact text back into the indenting writer. Numbers are copied as
// they were written, so the digits cannot change on the way.
struct PrettyReflow
{
    typedef char Ch;
    JSONPrettyWriter& writer;

    // Each handler passes on the writer's answer, since a false return makes the reader stop with
    // an error.
    bool Null() { return writer.Null(); }
    bool Bool(bool b) { return writer.Bool(b); }
    bool Int(int i) { return writer.Int(i); }
    bool Uint(unsigned i) { return writer.Uint(i); }
    bool Int64(int64_t i) { return writer.Int64(i); }
    bool Uint64(uint64_t i) { return writer.Uint64(i); }
    bool Double(double d) { return writer.Double(d); }
    bool RawNumber(const Ch* s, rapidjson::SizeType n, bool) { return writer.RawValue(s, n, rapidjson::kNumberType); }
    bool String(const Ch* s, rapidjson::SizeType n, bool) { return writer.String(s, n); }
    bool Key(const Ch* s, rapidjson::SizeType n, bool) { return writer.Key(s, n); }
    bool StartObject() { return writer.StartObject(); }
    bool EndObject(rapidjson::SizeType n) { return writer.EndObject(n); }
    bool StartArray() { return writer.StartArray(); }
    bool EndArray(rapidjson::SizeType n) { return writer.EndArray(n); }
};
}

JSONTextBuffer::JSONTextBuffer(size_t capacity)
    : m_Data(nullptr), m_Size(0), m_Capacity(0)
{
    Grow(capacity);
}

JSONTextBuffer::~JSONTextBuffer()
{
    JSONAllocator::Free(m_Data);
}

void JSONTextBuffer::Grow(size_t count)
{
    // Makes room for count bytes beyond the current size, and at least doubles a buffer that
    // already exists, so repeated small appends seldom reallocate. A new buffer asked for 9000
    // bytes doubles from 64 up to 16384.
    size_t capacity = m_Capacity < 64 ? 64 : m_Capacity * 2;
    while (capacity - m_Size < count)
        capacity *= 2;
    JSONAllocator allocator;
    m_Data = static_cast<char*>(m_Data == nullptr ? allocator.Malloc(capacity) : allocator.Realloc(m_Data, m_Capacity, capacity));
    m_Capacity = capacity;
}

JSONWrite::JSONWrite(uint32_t flags, const char* rootName)
    : TransferBase(flags), m_Buffer(StartCapacity()), m_Tokens(m_Buffer), m_Levels(kMemTempAlloc), m_RootName(kMemString)
{
    m_Levels.reserve(64);
    // The root: an object, the whole text.
    m_Levels.push_back(Level{0, 0, 0, 0, kObjectValue, false, false});
    m_Buffer.Put('{');
    if (rootName != nullptr)
        m_RootName = rootName;
}

JSONWrite::~JSONWrite()
{
    t_LastTextSize = m_Buffer.GetSize();
}

void JSONWrite::DropValue()
{
    // Read before the pop, which discards the level. Cutting at the member's start removes its
    // name together with the value.
    const size_t memberStart = m_Levels.back().memberStart;
    m_Levels.pop_back();
    m_Buffer.Truncate(memberStart);
    ReportUnexpectedNodeType();
}

void JSONWrite::ReplaceValue(ValueKind kind)
{
    Level& level = m_Levels.back();
    // Unlike DropValue, this cuts at the value's start, so the name stays and the level remains
    // open. The count returns to 0 because the contents it counted are gone. A scalar kind puts no
    // bracket; the caller writes the value itself, as SetCurrentString does.
    m_Buffer.Truncate(level.valueStart);
    level.count = 0;
    level.kind = kind;
    if (kind == kObjectValue)
        m_Buffer.Put('{');
    else if (kind == kArrayValue)
        m_Buffer.Put('[');
}

void JSONWrite::ReportUnexpectedNodeType()
{
    DebugStringToFile("Unexpected node type.", "Modules/JSONSerialize/Public/JSONWrite", 36, kError);
}

void JSONWrite::AppendToNode(JSONValue& parent, const char* name, JSONValue& value, JSONValueAllocator& allocator)
{
    if (parent.IsArray())
    {
        parent.PushBack(value, allocator);
        return;
    }
    if (parent.IsObject())
    {
        // This constructor copies the name into the allocator's memory, so the caller's string
        // need not outlive the document. The name matters only for an object parent.
        JSONValue key(name != nullptr ? name : "", allocator);
        parent.AddMember(key, value, allocator);
        return;
    }
    ReportUnexpectedNodeType();
    // PushBack and AddMember move the value and leave null behind; setting it here gives the
    // caller the same state on the failing path.
    value.SetNull();
}

void JSONWrite::DeclareVersion(int32_t version)
{
    char text[256];
    std::snprintf(text, sizeof(text), "%d", version);
    // The version goes out as a string, not a number: version 2 becomes "serializedVersion" with
    // the value "2".
    if (BeginMember("serializedVersion"))
        WriteString(text);
}

void JSONWrite::SetCurrentString(const char* text)
{
    ReplaceValue(kScalarValue);
    WriteString(text);
}

void JSONWrite::WriteString(const char* text)
{
    // A null pointer is written as an empty string, not as JSON null.
    WriteText(text != nullptr ? text : "");
}

void JSONWrite::WriteUtf16Slow(const char16_t* in, size_t count)
{
    // Four bytes per unit at most, and the terminating NUL.
    dynamic_array<char> text(kMemTempAlloc);
    text.resize_uninitialized(count * 4 + 1);
    const size_t bytes = Utf16ToUtf8(in, int32_t(count), text.data());
    // WriteString is given no length, so the NUL has to mark the end.
    text[bytes] = '\0';
    WriteString(text.data());
}

void JSONWrite::WriteScalar(uint8_t value, uint32_t flags)
{
    // With the flag, a byte of 2 is written as true, just like 1.
    if ((flags & kJSONBooleanByte) != 0)
        m_Tokens.WriteBool(value != 0);
    else
        m_Tokens.WriteUint(value);
}

void JSONWrite::WriteHex(uint64_t value)
{
    // Two lower-case digits per byte, the bytes in memory order.
    char text[17];
    // Memory order means the low byte comes first on a little-endian machine: the value 1 gives
    // 0100000000000000.
    BytesToHex(&value, sizeof(value), text);
    text[16] = '\0';
    WriteString(text);
}

void JSONWrite::WriteScalar(int64_t value, uint32_t flags)
{
    // The cast keeps the bits, so -1 comes out as sixteen f digits.
    if ((flags & kJSONHexInt64) != 0)
        WriteHex(uint64_t(value));
    else
        m_Tokens.WriteInt64(value);
}

void JSONWrite::WriteScalar(uint64_t value, uint32_t flags)
{
    if ((flags & kJSONHexInt64) != 0)
        WriteHex(value);
    else
        m_Tokens.WriteUint64(value);
}

void JSONWrite::TransferPPtr(int32_t& instanceID)
{
    int32_t fileID = instanceID;
    int64_t pathID = 0;
    // Without this flag the instance ID itself is written as "m_FileID" with a path ID of 0. With
    // it, the ID is first converted into a file and path pair; the caller's instanceID is not
    // changed either way.
    if ((m_Flags & kReadWriteFromSerializedFile) != 0)
    {
        fileID = 0;
        InstanceIDToFileIDAndPathID(instanceID, fileID, pathID);
    }
    Transfer(fileID, "m_FileID", 0x800001);
    Transfer(pathID, "m_PathID", 0x800001);
}

void JSONWrite::BeginNode(const char* name)
{
    OpenValue(name != nullptr ? name : "", 0, kObjectValue, true);
}

void JSONWrite::EndNode()
{
    // Closes the top value only if it is marked as a node, and never the root, so a surplus call
    // does nothing.
    if (m_Levels.size() > 1 && m_Levels.back().node)
        CloseValue();
}

void JSONWrite::OutputToString(core::string& out, uint32_t pretty) const
{
    // Members still open are not finished: the text stops before the first of them.
    const size_t size = m_Levels.size() > 1 ? m_Levels[1].memberStart : m_Buffer.GetSize();
    const ValueKind rootKind = m_Levels[0].kind;
    core::string compact(kMemTempAlloc);
    // Compact output is built directly in out; only the indented form needs the temporary string.
    // Just the lowest bit of pretty is looked at.
    core::string& text = (pretty & 1) != 0 ? compact : out;
    text.reserve(size + 1);
    text.assign(m_Buffer.GetData(), size);
    // The bracket follows the root's present kind, since ReplaceValue can change it; a scalar root
    // gets none.
    if (rootKind == kObjectValue)
        text.push_back('}');
    else if (rootKind == kArrayValue)
        text.push_back(']');
    if ((pretty & 1) == 0)
        return;

    JSONAllocator allocator;
    JSONTextBuffer buffer(compact.size() * 2 + 64);
    // 512 here and 1024 for the reader below are starting sizes of internal stacks, not limits on
    // nesting.
    JSONPrettyWriter writer(buffer, &allocator, 512);
    writer.SetIndent(' ', 4);
    rapidjson::StringStream stream(compact.c_str());
    PrettyReflow reflow{writer};
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, JSONAllocator> reader(&allocator, 1024);
    // The iterative flag keeps deep nesting from using the call stack. The second flag accepts NaN
    // and Infinity, which would otherwise fail the parse, and the third sends numbers to RawNumber
    // as text.
    const unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNanAndInfFlag | rapidjson::kParseNumbersAsStringsFlag;
    // If the text cannot be parsed again, the caller still gets it in compact form.
    if (reader.Parse<kFlags>(stream, reflow).IsError())
    {
        out = compact;
        return;
    }
    out.assign(buffer.GetData(), buffer.GetSize());
}
