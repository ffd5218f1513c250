#pragma once
// The visitor that writes JSON text from transfers: every field becomes a
// member of the current object (or the next element of the current array),
// value types become objects, containers arrays. The text is produced while the
// fields are transferred (no document is built) with RapidJSON's token writers
// (shortest round-trip doubles, always with a fraction or an exponent; NaN,
// Infinity and -Infinity as tokens).
//
// A value that is replaced after it was written (a field whose object is later
// set to a scalar, a string or an array) is cut from the text and written anew,
// so the text is what a document of the same calls would print.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <rapidjson/writer.h>

#include "Modules/JSONSerialize/Public/JSONRead.h"

// The growing text of a writer: RapidJSON's output-stream shape, growing by
// doubling on the engine's temporary allocations.
class JSONTextBuffer
{
public:
    typedef char Ch;

    explicit JSONTextBuffer(size_t capacity = 1024);
    ~JSONTextBuffer();
    JSONTextBuffer(const JSONTextBuffer&) = delete;
    JSONTextBuffer& operator=(const JSONTextBuffer&) = delete;

    void Put(char c)
    {
        if (m_Size == m_Capacity)
            Grow(1);
        m_Data[m_Size++] = c;
    }
    void PutUnsafe(char c) { m_Data[m_Size++] = c; }
    void PutUnsafe(const char* text, size_t length)
    {
        std::memcpy(m_Data + m_Size, text, length);
        m_Size += length;
    }
    // Room for count more characters.
    void Reserve(size_t count)
    {
        if (m_Capacity - m_Size < count)
            Grow(count);
    }
    void Flush() {}
    // Direct writes after a Reserve: the end of the text, and the new end.
    char* Cursor() { return m_Data + m_Size; }
    void Commit(char* end) { m_Size = size_t(end - m_Data); }
    // Cuts the text back to its first size characters.
    void Truncate(size_t size) { m_Size = size; }
    size_t GetSize() const { return m_Size; }
    const char* GetData() const { return m_Data; }

private:
    void Grow(size_t count);

    char* m_Data;
    size_t m_Size;
    size_t m_Capacity;
};

namespace rapidjson
{
template<> inline void PutReserve(JSONTextBuffer& stream, size_t count) { stream.Reserve(count); }
template<> inline void PutUnsafe(JSONTextBuffer& stream, char c) { stream.PutUnsafe(c); }
}

// RapidJSON's writer over our buffer; only its token writers are used (the
// commas, colons and brackets are placed by JSONWrite).
class JSONTokenWriter : public rapidjson::Writer<JSONTextBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, JSONAllocator>
{
    typedef rapidjson::Writer<JSONTextBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, JSONAllocator> Base;

public:
    explicit JSONTokenWriter(JSONTextBuffer& buffer) : Base(buffer) {}
    using Base::WriteBool;
    using Base::WriteDouble;
    using Base::WriteInt;
    using Base::WriteInt64;
    using Base::WriteString;
    using Base::WriteUint;
    using Base::WriteUint64;
};

namespace json_write_detail
{
// Characters of a string token that need no escape.
struct PlainCharTable
{
    bool plain[256];
    constexpr PlainCharTable() : plain()
    {
        for (int c = 0; c < 256; ++c)
            plain[c] = c >= 0x20 && c != '"' && c != '\\';
    }
    constexpr bool operator[](unsigned char c) const { return plain[c]; }
};
inline constexpr PlainCharTable kPlainChar {};
}

class JSONWrite : public TransferBase
{
public:
    static constexpr bool kIsJSONVisitor = true;
    static constexpr bool IsWriting() { return true; }
    static constexpr rapidjson::Type kArrayNode = rapidjson::kArrayType;

    explicit JSONWrite(uint32_t flags, const char* rootName = nullptr);
    ~JSONWrite();
    JSONWrite(const JSONWrite&) = delete;
    JSONWrite& operator=(const JSONWrite&) = delete;

    template<class T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, core::string>)
        {
            // Scalars are written in place: no level of their own.
            if ((metaFlags & kJSONSkipWithTransferFlag) != 0 && (m_Flags & 0x2) != 0)
                return;
            if (!BeginMember(name))
                return;
            WriteValue(data, metaFlags | m_Levels.back().metaFlags);
        }
        else
        {
            MemberScope scope(*this, name, metaFlags);
            if (!scope.IsOpen())
                return;
            WriteValue(data, m_Levels.back().metaFlags);
            scope.Close();
        }
    }
    // A container field written from count elements where they lie.
    template<class T>
    void TransferArray(T* elements, size_t count, const char* name, uint32_t metaFlags = 0)
    {
        MemberScope scope(*this, name, metaFlags, kArrayNode);
        if (scope.IsOpen())
            WriteArray(elements, count);
    }
    // A string field from UTF-16 text (a script string), as its UTF-8 form
    // would be written: up to its first NUL.
    void TransferUtf16(const char16_t* chars, int32_t count, const char* name, uint32_t metaFlags = 0)
    {
        if ((metaFlags & kJSONSkipWithTransferFlag) != 0 && (m_Flags & 0x2) != 0)
            return;
        if (!BeginMember(name))
            return;
        WriteUtf16(chars, count);
    }
    void TransferInt32(int32_t value, const char* name, uint32_t metaFlags = 0) { Transfer(value, name, metaFlags); }
    void TransferString(core::string& value, const char* name, uint32_t metaFlags = 0) { Transfer(value, name, metaFlags); }

    // Adds "serializedVersion" with the version as a string to the current node.
    void DeclareVersion(int32_t version);
    void TransferVersion(int32_t version) { DeclareVersion(version); }
    void Align() {}
    // An engine-object reference: "m_FileID" and "m_PathID" (file ID and path ID
    // under transfer flag 0x1, else the instance ID and 0).
    void TransferPPtr(int32_t& instanceID);

    // Replaces the current node by a copy of the text up to its first NUL.
    void SetCurrentString(const char* text);
    // Moves value into parent: the next element of an array, or a new last member
    // `name` of an object; any other parent reports "Unexpected node type.".
    // For callers that assemble documents of their own with the writer's allocator.
    void AppendToNode(JSONValue& parent, const char* name, JSONValue& value, JSONValueAllocator& allocator);

    // Named sub-objects opened and closed by callers that write records.
    void BeginNode(const char* name = nullptr);
    void EndNode();

    // Bit 0 of pretty: indented by 4 blanks per level; otherwise compact. Fields
    // still open are not part of the text.
    void OutputToString(core::string& out, uint32_t pretty = 0) const;

    uint32_t GetCurrentMetaFlags() const { return m_Levels.back().metaFlags; }

    // One field being written: its value is written as a new member of the
    // current node and becomes the current node until Close. Left out (never
    // open) for a field with meta flag 0x80000 under transfer flag 0x2.
    class MemberScope
    {
    public:
        MemberScope(JSONWrite& writer, const char* name, uint32_t metaFlags, rapidjson::Type type = rapidjson::kObjectType)
            : m_Writer(writer), m_Open(false)
        {
            if ((metaFlags & kJSONSkipWithTransferFlag) != 0 && (writer.m_Flags & 0x2) != 0)
                return;
            writer.OpenValue(name, metaFlags, type == rapidjson::kArrayType ? kArrayValue : kObjectValue, false);
            m_Open = true;
        }
        ~MemberScope() { Close(); }
        MemberScope(const MemberScope&) = delete;
        MemberScope& operator=(const MemberScope&) = delete;
        bool IsOpen() const { return m_Open; }
        void Close()
        {
            if (!m_Open)
                return;
            m_Open = false;
            m_Writer.CloseValue();
        }

    private:
        JSONWrite& m_Writer;
        bool m_Open;
    };

private:
    // What the value of a level is so far.
    enum ValueKind : uint8_t
    {
        kObjectValue,
        kArrayValue,
        kScalarValue,
    };
    struct Level
    {
        uint32_t metaFlags;   // the field's flags OR those of the level below
        uint32_t count;       // members or elements written
        size_t memberStart;   // text offset before this member's comma and name
        size_t valueStart;    // text offset of this member's value
        ValueKind kind;
        bool dropped;         // the parent could not take a member: cut at close
        bool node;            // opened by BeginNode
    };

    template<class T> struct IsDynamicArray : std::false_type {};
    template<class T, size_t A> struct IsDynamicArray<dynamic_array<T, A>> : std::true_type {};

    template<class T>
    void WriteValue(T& data, uint32_t flags)
    {
        if constexpr (std::is_enum_v<T>)
        {
            std::underlying_type_t<T> value = static_cast<std::underlying_type_t<T>>(data);
            WriteValue(value, flags);
        }
        else if constexpr (std::is_arithmetic_v<T>)
            WriteScalar(data, flags);
        else if constexpr (std::is_same_v<T, core::string>)
            WriteString(data.c_str());
        else if constexpr (IsDynamicArray<T>::value)
        {
            ReplaceValue(kArrayValue);
            WriteArray(data.data(), data.size());
        }
        else
            SerializeTraits<T>::Transfer(data, *this);
    }

    // The elements of the current array, each as a member "data".
    template<class T>
    void WriteArray(T* elements, size_t count)
    {
        if constexpr (std::is_arithmetic_v<T>)
        {
            // Numbers of an array: the commas and tokens alone.
            Level& level = m_Levels.back();
            if (level.kind == kArrayValue)
            {
                const uint32_t flags = level.metaFlags;
                for (size_t i = 0; i < count; ++i)
                {
                    if (level.count++ != 0)
                        m_Buffer.Put(',');
                    WriteScalar(elements[i], flags);
                }
                return;
            }
        }
        for (size_t i = 0; i < count; ++i)
            Transfer(elements[i], "data");
    }

    // Starts a member of the current node: its comma and name (in an object).
    // False, with "Unexpected node type.", when the current node holds a scalar.
    bool BeginMember(const char* name)
    {
        Level& parent = m_Levels.back();
        if (parent.kind == kScalarValue)
        {
            ReportUnexpectedNodeType();
            return false;
        }
        const bool comma = parent.count++ != 0;
        if (parent.kind != kObjectValue)
        {
            if (comma)
                m_Buffer.Put(',');
            return true;
        }
        const char* text = name != nullptr ? name : "";
        // A short name of plain characters in one pass: its length, check and copy.
        {
            m_Buffer.Reserve(kShortName + 4);
            char* out = m_Buffer.Cursor();
            if (comma)
                *out++ = ',';
            *out++ = '"';
            for (size_t i = 0; i < kShortName; ++i)
            {
                const unsigned char c = static_cast<unsigned char>(text[i]);
                if (json_write_detail::kPlainChar[c])
                {
                    out[i] = char(c);
                    continue;
                }
                if (c != 0)
                    break;
                out += i;
                *out++ = '"';
                *out++ = ':';
                m_Buffer.Commit(out);
                return true;
            }
        }
        const size_t length = std::strlen(text);
        m_Buffer.Reserve(length + 4);
        char* out = m_Buffer.Cursor();
        if (comma)
            *out++ = ',';
        out = CopyUnescaped(out, text, length);
        if (out == nullptr)
        {
            if (comma)
                m_Buffer.PutUnsafe(',');
            m_Tokens.WriteString(text, rapidjson::SizeType(length));
            m_Buffer.Put(':');
            return true;
        }
        *out++ = ':';
        m_Buffer.Commit(out);
        return true;
    }
    // Names up to this long are checked and copied in one pass.
    static constexpr size_t kShortName = 32;
    // "text" at out when nothing in the text needs an escape (the end of what
    // was written), else null. Room for length + 2 is reserved.
    static char* CopyUnescaped(char* out, const char* text, size_t length)
    {
        *out++ = '"';
        for (size_t i = 0; i < length; ++i)
        {
            const char c = text[i];
            if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\')
                return nullptr;
            *out++ = c;
        }
        *out++ = '"';
        return out;
    }
    // A string token of the NUL-terminated text: copied as it is when nothing
    // in it needs an escape, else by RapidJSON's string writer.
    void WriteText(const char* text)
    {
        const size_t length = std::strlen(text);
        m_Buffer.Reserve(length + 2);
        char* out = CopyUnescaped(m_Buffer.Cursor(), text, length);
        if (out != nullptr)
            m_Buffer.Commit(out);
        else
            m_Tokens.WriteString(text, rapidjson::SizeType(length));
    }
    // Opens a member whose value may get members of its own.
    void OpenValue(const char* name, uint32_t metaFlags, ValueKind kind, bool node)
    {
        const uint32_t flags = metaFlags | m_Levels.back().metaFlags;
        const size_t memberStart = m_Buffer.GetSize();
        // A member of a scalar is written like any other and cut when it closes.
        const bool dropped = m_Levels.back().kind == kScalarValue;
        if (!dropped)
            BeginMember(name);
        m_Levels.push_back(Level{flags, 0, memberStart, m_Buffer.GetSize(), kind, dropped, node});
        m_Buffer.Put(kind == kArrayValue ? '[' : '{');
    }
    void CloseValue()
    {
        const Level& level = m_Levels.back();
        if (level.dropped)
        {
            DropValue();
            return;
        }
        const ValueKind kind = level.kind;
        m_Levels.pop_back();
        if (kind == kObjectValue)
            m_Buffer.Put('}');
        else if (kind == kArrayValue)
            m_Buffer.Put(']');
    }
    // Closes a member its parent could not take: cut from the text, reported.
    void DropValue();
    // The current value starts over as kind (an empty object or array, or a
    // scalar written next): whatever it held is cut from the text.
    void ReplaceValue(ValueKind kind);
    static void ReportUnexpectedNodeType();

    // The token of a scalar member (its comma and name are written).
    void WriteScalar(bool value, uint32_t) { m_Tokens.WriteBool(value); }
    void WriteScalar(int8_t value, uint32_t) { m_Tokens.WriteInt(value); }
    void WriteScalar(int16_t value, uint32_t) { m_Tokens.WriteInt(value); }
    void WriteScalar(int32_t value, uint32_t) { m_Tokens.WriteInt(value); }
    void WriteScalar(char value, uint32_t) { m_Tokens.WriteInt(value); }
    void WriteScalar(uint8_t value, uint32_t flags);
    void WriteScalar(uint16_t value, uint32_t) { m_Tokens.WriteUint(value); }
    void WriteScalar(uint32_t value, uint32_t) { m_Tokens.WriteUint(value); }
    void WriteScalar(int64_t value, uint32_t flags);
    void WriteScalar(uint64_t value, uint32_t flags);
    void WriteScalar(long long value, uint32_t flags) { WriteScalar(int64_t(value), flags); }
    void WriteScalar(unsigned long long value, uint32_t flags) { WriteScalar(uint64_t(value), flags); }
    void WriteScalar(float value, uint32_t) { m_Tokens.WriteDouble(double(value)); }
    void WriteScalar(double value, uint32_t) { m_Tokens.WriteDouble(value); }
    // A string token: the text up to its first NUL.
    void WriteString(const char* text);
    // A string token of UTF-16 text: plain ASCII is copied as it is; anything
    // else goes through UTF-8 (unpaired surrogates as U+FFFD) and WriteString.
    void WriteUtf16(const char16_t* chars, int32_t count)
    {
        const size_t n = count > 0 ? size_t(count) : 0;
        m_Buffer.Reserve(n + 2);
        char* out = m_Buffer.Cursor();
        *out++ = '"';
        for (size_t i = 0; i < n; ++i)
        {
            const char16_t c = chars[i];
            if (c >= 0x80 || c < 0x20 || c == '"' || c == '\\')
            {
                WriteUtf16Slow(chars, n);
                return;
            }
            *out++ = char(c);
        }
        *out++ = '"';
        m_Buffer.Commit(out);
    }
    void WriteUtf16Slow(const char16_t* chars, size_t count);
    void WriteHex(uint64_t value);

    JSONTextBuffer m_Buffer;
    JSONTokenWriter m_Tokens;
    dynamic_array<Level> m_Levels;
    core::string m_RootName;
};
