#include "Modules/JSONSerialize/Public/JSONRead.h"

#include <cctype>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <rapidjson/reader.h>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/FieldRename.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// A decimal number whose digits fit 64 bits and whose power of ten is exact as a
// double (at most 10^22) is the quotient or product of two exact doubles: one
// IEEE rounding, so the correctly rounded value. False for any other number.
// The integer digits are already read: they gave mantissa, with `significant`
// digits after the leading zeros; p is on what follows them.
// The powers of ten that are exact doubles.
constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16,
    1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool ReadShortDecimalRest(const char* p, const char* end, bool negative, uint64_t mantissa, int64_t significant, double& value)
{
    int32_t exponent = 0;
    if (p < end && *p == '.')
    {
        ++p;
        // Zeros after the point before any other digit are no digits of the mantissa.
        if (mantissa == 0)
            for (; p < end && *p == '0'; ++p)
                --exponent;
        const char* first = p;
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            mantissa = mantissa * 10 + uint64_t(*p - '0');
        significant += p - first;
        exponent -= int32_t(p - first);
    }
    if (significant > 19)
        return false;
    if (p < end && (*p == 'e' || *p == 'E'))
    {
        ++p;
        const bool negativeExponent = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+'))
            ++p;
        int32_t written = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
        {
            written = written * 10 + (*p - '0');
            if (written > 1000)
                return false;
        }
        exponent += negativeExponent ? -written : written;
    }
    if (p != end || mantissa > (uint64_t(1) << 53) || exponent < -22 || exponent > 22)
        return false;
    const double m = double(mantissa);
    value = exponent < 0 ? m / kPowers[-exponent] : m * kPowers[exponent];
    if (negative)
        value = -value;
    return true;
}

// Numbers come to the handler as the text they were written with and are read
// here: integers by RapidJSON's sub-kinds, everything else correctly rounded.
template<class Handler>
bool ReadNumberToken(Handler& target, const char* text, size_t length)
{
    const char* end = text + length;
    const bool negative = length > 0 && text[0] == '-';
    const char* digits = text + (negative ? 1 : 0);
    if (digits < end && (*digits == 'N' || *digits == 'I'))
    {
        if (*digits == 'N')
            return target.Double(std::numeric_limits<double>::quiet_NaN());
        return target.Double(negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
    }
    // The common token first, in one pass: at most 19 digits, an optional
    // fraction, no exponent. It reads as the general path below would (an
    // integer by its sub-kind, a decimal as one exact quotient); anything else
    // goes on to that path.
    {
        // Past 19 digits the mantissa may wrap: such a token is left to the general path.
        uint64_t mantissa = 0;
        const char* q = digits;
        for (; q < end && unsigned(*q) - unsigned('0') <= 9; ++q)
            mantissa = mantissa * 10 + unsigned(*q - '0');
        const ptrdiff_t integerDigits = q - digits;
        ptrdiff_t fraction = -1;
        if (q < end && *q == '.')
        {
            const char* first = ++q;
            for (; q < end && unsigned(*q) - unsigned('0') <= 9; ++q)
                mantissa = mantissa * 10 + unsigned(*q - '0');
            fraction = q - first;
        }
        const ptrdiff_t count = integerDigits + (fraction > 0 ? fraction : 0);
        if (q == end && integerDigits > 0 && count <= 19)
        {
            if (fraction < 0)
            {
                if (negative && mantissa <= 0x80000000ull)
                    return target.Int(int32_t(-int64_t(mantissa)));
                if (negative && mantissa <= 0x8000000000000000ull)
                    return target.Int64(int64_t(0 - mantissa));
                if (!negative && mantissa <= 0xFFFFFFFFull)
                    return target.Uint(uint32_t(mantissa));
                if (!negative)
                    return target.Uint64(mantissa);
            }
            else if (fraction > 0 && fraction <= 22 && mantissa <= (uint64_t(1) << 53))
            {
                const double value = double(mantissa) / kPowers[fraction];
                return target.Double(negative ? -value : value);
            }
        }
    }
    // The integer digits in one pass: the first 19 after the leading zeros
    // cannot overflow 64 bits, only later ones are checked.
    const char* p = digits;
    while (p < end && *p == '0')
        ++p;
    const char* firstSignificant = p;
    uint64_t magnitude = 0;
    for (const char* unchecked = end - p > 19 ? p + 19 : end; p < unchecked && *p >= '0' && *p <= '9'; ++p)
        magnitude = magnitude * 10 + uint64_t(*p - '0');
    bool fits = true;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
    {
        const uint64_t digit = uint64_t(*p - '0');
        if (fits && magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            fits = false;
        magnitude = magnitude * 10 + digit;
    }
    if (p == end && fits)
    {
        if (negative && magnitude <= 0x80000000ull)
            return target.Int(int32_t(-int64_t(magnitude)));
        if (negative && magnitude <= 0x8000000000000000ull)
            return target.Int64(int64_t(0 - magnitude));
        if (!negative && magnitude <= 0xFFFFFFFFull)
            return target.Uint(uint32_t(magnitude));
        if (!negative)
            return target.Uint64(magnitude);
    }
    double value = 0.0;
    if (ReadShortDecimalRest(p, end, negative, magnitude, int64_t(p - firstSignificant), value))
        return target.Double(value);
    const std::from_chars_result result = std::from_chars(text, end, value);
    if (result.ec == std::errc::result_out_of_range)
    {
        // Past the largest finite value, or closer to 0 than the smallest: the C
        // library's reading (infinity or zero) in the C locale.
        static const locale_t s_CLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
        const std::string copy(text, length);
        value = strtod_l(copy.c_str(), nullptr, s_CLocale);
    }
    return target.Double(value);
}

// Forwards the parser's events to the document and refuses nesting beyond the
// limit (the parse then ends with the handler error).
struct DepthLimitedHandler
{
    JSONDocument& document;
    int32_t& tooDeep;
    int depth = 0;

    typedef char Ch;
    bool Null() { return document.Null(); }
    bool Bool(bool b) { return document.Bool(b); }
    bool Int(int i) { return document.Int(i); }
    bool Uint(unsigned i) { return document.Uint(i); }
    bool Int64(int64_t i) { return document.Int64(i); }
    bool Uint64(uint64_t i) { return document.Uint64(i); }
    bool Double(double d) { return document.Double(d); }
    bool RawNumber(const Ch* s, rapidjson::SizeType n, bool) { return ReadNumberToken(*this, s, n); }
    bool String(const Ch* s, rapidjson::SizeType n, bool copy) { return document.String(s, n, copy); }
    bool Key(const Ch* s, rapidjson::SizeType n, bool copy) { return document.Key(s, n, copy); }
    bool StartObject() { return Enter() && document.StartObject(); }
    bool EndObject(rapidjson::SizeType n) { --depth; return document.EndObject(n); }
    bool StartArray() { return Enter() && document.StartArray(); }
    bool EndArray(rapidjson::SizeType n) { --depth; return document.EndArray(n); }

    bool Enter()
    {
        if (++depth <= kMaxJSONDepth)
            return true;
        tooDeep = depth;
        return false;
    }
};

// The recursive reader (faster than the iterative one): the depth limit above
// bounds its stack to a few hundred frames.
const unsigned kParseFlags = rapidjson::kParseNanAndInfFlag | rapidjson::kParseNumbersAsStringsFlag;

bool EqualsIgnoringCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        char ca = *a >= 'A' && *a <= 'Z' ? char(*a + 32) : *a;
        char cb = *b >= 'A' && *b <= 'Z' ? char(*b + 32) : *b;
        if (ca != cb)
            return false;
        if (ca == '\0')
            return true;
    }
}

// A double into an integer type: the fraction dropped, clamped to the type's range.
template<class T>
T ClampedFromDouble(double value)
{
    if (std::isnan(value))
        return T(0);
    if (value <= double(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    // The largest 64-bit values are not doubles: compare against the next power of two.
    if (value >= std::ldexp(1.0, std::numeric_limits<T>::digits))
        return std::numeric_limits<T>::max();
    return T(value);
}

// A value into an integer type of its own kind: clamped to the type's range.
template<class T, class V>
T Clamped(V value)
{
    if constexpr (std::is_signed_v<V>)
        if (value < 0 && (!std::is_signed_v<T> || int64_t(value) < int64_t(std::numeric_limits<T>::min())))
            return std::numeric_limits<T>::min();
    if (value > 0 && uint64_t(value) > uint64_t(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(value);
}

}

JSONRead::JSONRead(char* text, uint32_t flags, int32_t callerValue, bool inPlace)
    : TransferBase(flags), m_ValueAllocator(64 * 1024, &m_Allocator), m_Document(&m_ValueAllocator, 1024, &m_Allocator), m_CallerValue(callerValue), m_DeclaredVersion(0), m_TooDeepNesting(0),
      m_CurrentTypeName(nullptr), m_DidReadLastProperty(false), m_CurrentNode(nullptr), m_Levels(kMemTempAlloc)
{
    Parse(text, inPlace);
}

JSONRead::JSONRead(const char* text, uint32_t flags, int32_t callerValue)
    : JSONRead(const_cast<char*>(text), flags, callerValue, false)
{
}

JSONRead::~JSONRead()
{
}

void JSONRead::Parse(char* text, bool inPlace)
{
    m_Levels.reserve(64);
    m_Levels.push_back({-1, 0});
    auto generator = [&](JSONDocument& document) {
        rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, JSONAllocator> reader(&m_Allocator, 1024);
        if (text == nullptr)
        {
            rapidjson::StringStream empty("");
            DepthLimitedHandler handler{document, m_TooDeepNesting};
            m_ParseResult = reader.Parse<kParseFlags>(empty, handler);
        }
        else if (inPlace)
        {
            rapidjson::InsituStringStream stream(text);
            DepthLimitedHandler handler{document, m_TooDeepNesting};
            m_ParseResult = reader.Parse<kParseFlags | rapidjson::kParseInsituFlag>(stream, handler);
        }
        else
        {
            rapidjson::StringStream stream(text);
            DepthLimitedHandler handler{document, m_TooDeepNesting};
            m_ParseResult = reader.Parse<kParseFlags>(stream, handler);
        }
        // The recursive reader stops past the bracket it refused: the error
        // names the bracket itself.
        if (m_TooDeepNesting != 0 && m_ParseResult.Offset() > 0)
            m_ParseResult.Set(m_ParseResult.Code(), m_ParseResult.Offset() - 1);
        return !m_ParseResult.IsError();
    };
    m_Document.Populate(generator);
    m_CurrentNode = &m_Document;
}

const JSONValue* JSONRead::FindUnderOldName(const char* ownerTypeName, const JSONValue& node, const char* name)
{
    const TransferNameConversions::OldNames* oldNames = GetGlobalTransferNameConversions().Find(ownerTypeName, name);
    if (oldNames == nullptr)
        return nullptr;
    for (const core::string& oldName : *oldNames)
    {
        JSONValue::ConstMemberIterator it = node.FindMember(oldName.c_str());
        if (it != node.MemberEnd())
            return &it->value;
    }
    return nullptr;
}

void JSONRead::ReportUnexpectedNodeType()
{
    DebugStringToFile("Unexpected node type.", "Modules/JSONSerialize/Public/JSONRead", 322, kError);
}

int32_t JSONRead::ContainerSize(const JSONValue& node)
{
    if (node.IsNull())
        return 0;
    if (node.IsArray())
        return int32_t(node.Size());
    ReportUnexpectedNodeType();
    return -1;
}

int32_t JSONRead::StoredVersion()
{
    Level& level = m_Levels.back();
    if (level.storedVersion != -1)
        return level.storedVersion;
    int32_t version = 1;
    const JSONValue* node = FindNode(nullptr, m_CurrentNode, "serializedVersion");
    if (node != nullptr)
    {
        if (node->IsInt())
            version = node->GetInt();
        else if (node->IsNumber())
            version = ClampedFromDouble<int32_t>(node->GetDouble());
        else if (node->IsString())
            version = StringToInt(node->GetString());
        else
            version = 0;
        if (version == -1)
            version = 1;
    }
    level.storedVersion = version;
    return version;
}

void JSONRead::TransferPPtr(int32_t& instanceID)
{
    int32_t fileID = 0;
    int64_t pathID = 0;
    if ((m_Flags & kReadWriteFromSerializedFile) != 0)
    {
        Transfer(fileID, "m_FileID", 0x800001);
        Transfer(pathID, "m_PathID", 0x800001);
        instanceID = FileIDAndPathIDToInstanceID(fileID, pathID);
        return;
    }
    // A text made for the running program carries the instance ID in "m_FileID".
    Transfer(instanceID, "m_FileID", 0x800001);
    Transfer(pathID, "m_PathID", 0x800001);
}

bool JSONRead::ReadBool(const JSONValue& node)
{
    if (node.IsBool())
        return node.GetBool();
    if (node.IsString())
        return EqualsIgnoringCase(node.GetString(), "true");
    if (node.IsNumber())
        return node.GetDouble() != 0.0;
    return false;
}

template<class T>
void JSONRead::ReadUnsigned(T& data)
{
    const JSONValue& node = *m_CurrentNode;
    const uint32_t meta = GetCurrentMetaFlags();
    if (node.IsUint())
        data = Clamped<T>(node.GetUint());
    else if (node.IsNumber())
        data = ClampedFromDouble<T>(node.GetDouble());
    else if (node.IsString())
    {
        const char* text = node.GetString();
        if ((meta & kJSONBooleanByte) != 0 && EqualsIgnoringCase(text, "true"))
            data = T(1);
        else if ((meta & kJSONBooleanByte) != 0 && EqualsIgnoringCase(text, "false"))
            data = T(0);
        else
            data = Clamped<T>(StringToInt(text));
    }
    else
        data = T(0);
}

template<class T>
void JSONRead::ReadSigned(T& data)
{
    const JSONValue& node = *m_CurrentNode;
    if (node.IsInt())
        data = Clamped<T>(node.GetInt());
    else if (node.IsNumber())
        data = ClampedFromDouble<T>(node.GetDouble());
    else if (node.IsString())
        data = Clamped<T>(StringToInt(node.GetString()));
    else
        data = T(0);
}

void JSONRead::ReadScalar(uint8_t& data)
{
    const JSONValue& node = *m_CurrentNode;
    if ((GetCurrentMetaFlags() & kJSONBooleanByte) != 0)
    {
        // A Boolean byte holds 0 or 1 whatever the JSON kind.
        if (node.IsBool())
            data = node.GetBool() ? 1 : 0;
        else if (node.IsNumber())
            data = node.GetDouble() != 0.0 ? 1 : 0;
        else if (node.IsString())
        {
            const char* text = node.GetString();
            if (EqualsIgnoringCase(text, "true") || EqualsIgnoringCase(text, "false"))
                data = EqualsIgnoringCase(text, "true") ? 1 : 0;
            else
                data = StringToInt(text) != 0 ? 1 : 0;
        }
        else
            data = 0;
        return;
    }
    ReadUnsigned(data);
}

void JSONRead::ReadScalar(int8_t& data) { ReadSigned(data); }
void JSONRead::ReadScalar(uint16_t& data) { ReadUnsigned(data); }
void JSONRead::ReadScalar(int16_t& data) { ReadSigned(data); }
void JSONRead::ReadScalar(uint32_t& data) { ReadUnsigned(data); }
void JSONRead::ReadScalar(int32_t& data) { ReadSigned(data); }

template<class T>
bool JSONRead::ReadHexInt64(T& data)
{
    const JSONValue& node = *m_CurrentNode;
    const char* text = node.GetString();
    const size_t length = node.GetStringLength();
    bool valid = length >= 16;
    for (size_t i = 0; valid && i < 16; ++i)
        valid = std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
    // Two digits per byte, the bytes in memory order.
    uint64_t value = 0;
    if (valid)
        HexToBytes(text, sizeof(value), &value);
    if (!valid)
    {
        ErrorStringMsg("A 64-bit value is stored as 16 hexadecimal digits; \"%s\" is not, and the field keeps its value.", text);
        return false;
    }
    data = T(value);
    return true;
}

void JSONRead::ReadScalar(int64_t& data)
{
    const JSONValue& node = *m_CurrentNode;
    if ((GetCurrentMetaFlags() & kJSONHexInt64) != 0 && node.IsString())
        ReadHexInt64(data);
    else if (node.IsInt64())
        data = node.GetInt64();
    else if (node.IsNumber())
        data = ClampedFromDouble<int64_t>(node.GetDouble());
    else if (node.IsString())
        data = StringToInt64(node.GetString());
}

void JSONRead::ReadScalar(uint64_t& data)
{
    const JSONValue& node = *m_CurrentNode;
    if ((GetCurrentMetaFlags() & kJSONHexInt64) != 0 && node.IsString())
        ReadHexInt64(data);
    else if (node.IsUint64())
        data = node.GetUint64();
    else if (node.IsNumber())
        data = ClampedFromDouble<uint64_t>(node.GetDouble());
    else if (node.IsString())
        data = uint64_t(StringToInt64(node.GetString()));
}

void JSONRead::ReadScalar(float& data)
{
    const JSONValue& node = *m_CurrentNode;
    if (node.IsNumber())
        data = float(node.GetDouble());
    else if (node.IsString())
        data = StringToFloat(node.GetString());
    else
        data = 0.0f;
}

void JSONRead::ReadScalar(double& data)
{
    const JSONValue& node = *m_CurrentNode;
    if (node.IsNumber())
        data = node.GetDouble();
    else if (node.IsString())
        data = double(StringToFloat(node.GetString()));
    else
        data = 0.0;
}

void JSONRead::ReadString(core::string& data)
{
    const JSONValue& node = *m_CurrentNode;
    if (node.IsString())
        data.assign(node.GetString(), std::strlen(node.GetString()));
    else if (node.IsBool())
        data = node.GetBool() ? "true" : "false";
    else if (node.IsInt())
        data = FormatText("%i", node.GetInt());
    else if (node.IsUint())
        data = FormatText("%u", node.GetUint());
    else if (node.IsInt64())
        data = FormatText("%lli", (long long)node.GetInt64());
    else if (node.IsUint64())
        data = FormatText("%llu", (unsigned long long)node.GetUint64());
    else if (node.IsDouble())
        data = FormatText("%f", node.GetDouble());
    else
        data.clear();
}
