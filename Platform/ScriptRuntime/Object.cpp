/*
 * Gives script objects their default identity, equality, hash and text, and makes, compares and
 * converts script strings. An object's class pointer drives the defaults: boxed values work on the
 * bytes behind the 16-byte header, other objects on their address or class name. The string makers
 * end in NewStringUninitialized, which sets the header, length and terminator and leaves the
 * characters to its caller. UTF-8 input goes through DecodeUtf8, and ToUtf8 does the reverse, both
 * putting U+FFFD in place of what they cannot represent.
 */
#include "Platform/ScriptRuntime/Object.h"

#include "Platform/ScriptRuntime/Exception.h"
#include "Platform/ScriptRuntime/GCPrivate.h"
#include "Platform/ScriptRuntime/Metadata.h"
#include "Platform/ScriptRuntime/System/Text.h"

namespace System
{
// The class comes from the thread-local that ConstructingScope sets, so virtual calls made inside
// a derived constructor already find m_Class filled in.
Object::Object() noexcept : m_Class(sr::detail::t_ConstructingClass)
{
}

Type* Object::GetType() const
{
    return sr::TypeObjectOf(m_Class);
}

// Boxed values compare and hash by value.
bool Object::Equals(Object* other)
{
    if (this == other)
        return true;
    if (other == nullptr || !m_Class->valueType || other->m_Class != m_Class)
        return false;
    // instanceSize counts the 16-byte header, so a class of instanceSize 20 compares 4 bytes.
    return std::memcmp(sr::UnboxAddress(this), sr::UnboxAddress(other), m_Class->instanceSize - 16) == 0;
}

int32_t Object::GetHashCode()
{
    if (m_Class->valueType)
    {
        // FNV-1a over the same bytes Equals compares, so equal boxes get equal hashes.
        uint32_t hash = 2166136261u;
        const auto* bytes = static_cast<const unsigned char*>(sr::UnboxAddress(this));
        for (uint32_t i = 0; i < m_Class->instanceSize - 16; ++i)
            hash = (hash ^ bytes[i]) * 16777619u;
        return static_cast<int32_t>(hash);
    }
    // Objects never move, so the address is a stable identity.
    uint64_t bits = reinterpret_cast<uintptr_t>(this) >> 4;
    // The multiplication carries the address's differences into the upper half, which is the half
    // returned.
    bits *= 0x9E3779B97F4A7C15ull;
    return static_cast<int32_t>(bits >> 32);
}

String* Object::ToString()
{
    // Primitives and enums print their value; a plain struct has type code ValueType and falls
    // through to its class name.
    if (m_Class->valueType && (m_Class->typeCode != sr::TypeCode::ValueType || m_Class->isEnum))
        return sr::Str(sr::FormatObjectUtf8(this, nullptr).c_str());
    return sr::Str(m_Class->FullName().c_str());
}

char16_t String::get_Chars(int32_t index) const
{
    // As unsigned, an index of -1 becomes 4294967295, so one comparison rejects both ends.
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(m_Length))
        sr::RaiseIndexOutOfRange();
    return m_FirstChar[index];
}

bool String::Equals(Object* other)
{
    if (other == this)
        return true;
    auto* s = sr::As<String>(other);
    // Lengths are compared first, so memcmp never reads past the shorter string.
    return s != nullptr && s->m_Length == m_Length &&
           std::memcmp(s->m_FirstChar, m_FirstChar, sizeof(char16_t) * static_cast<size_t>(m_Length)) == 0;
}

int32_t String::GetHashCode()
{
    // Four UTF-16 units a step keep the multiply chain a quarter as long as one
    // per unit; the final mix spreads every unit over all the bits kept.
    uint64_t hash = 14695981039346656037ull;
    const char16_t* p = m_FirstChar;
    int32_t n = m_Length;
    for (; n >= 4; n -= 4, p += 4)
    {
        uint64_t units;
        // The characters start at offset 20, which is not a multiple of 8, hence a copy rather
        // than a direct 64-bit read.
        std::memcpy(&units, p, sizeof(units));
        hash = (hash ^ units) * 1099511628211ull;
    }
    // A string of 6 units takes one step of four above and two single steps here.
    for (; n > 0; --n, ++p)
        hash = (hash ^ *p) * 1099511628211ull;
    // Only the low 32 bits are returned, so the shifts fold the high bits down into them.
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    return static_cast<int32_t>(hash);
}
}

namespace sr
{
String* NewStringUninitialized(int32_t length)
{
    if (length < 0)
        Raise<System::ArgumentOutOfRangeException>("length");
    Class* klass = ClassOf<String>();
    void* memory = detail::AllocateObjectMemory(klass, detail::StringObjectSize(static_cast<size_t>(length)));
    String* s = ::new(memory) String; // its class is set below
    // No ConstructingScope is open for this string, so the class taken by Object() is replaced
    // here.
    s->m_Class = klass;
    s->m_Length = length;
    s->m_FirstChar[length] = 0;
    return s;
}

String* NewString(const char16_t* chars, int32_t length)
{
    // With length 0 the source is not read and may be null; a negative length raises in the call.
    String* s = NewStringUninitialized(length);
    if (length > 0)
        std::memcpy(s->m_FirstChar, chars, sizeof(char16_t) * static_cast<size_t>(length));
    return s;
}

String* EmptyString()
{
    // Every caller shares this one object, whereas Str of an empty text makes a new one.
    static String* empty = nullptr; // in the program's data: a root
    if (empty == nullptr)
        empty = NewStringUninitialized(0);
    return empty;
}

String* Str(const char16_t* text)
{
    if (text == nullptr)
        return nullptr;
    int32_t length = 0;
    while (text[length] != 0)
        ++length;
    return NewString(text, length);
}

String* NewStringFromUtf8(const char* text)
{
    if (text == nullptr)
        return nullptr;
    return NewStringFromUtf8(text, std::strlen(text));
}

// Decodes one UTF-8 sequence; malformed input yields U+FFFD and consumes one byte.
static uint32_t DecodeUtf8(const unsigned char* p, size_t available, size_t& used)
{
    unsigned char c = p[0];
    // Set before any check, so each early return consumes just the lead byte. The caller must pass
    // at least one available byte.
    used = 1;
    if (c < 0x80)
        return c;
    int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || static_cast<size_t>(extra) >= available)
        return 0xFFFD;
    // Keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra bytes. E2 82 AC starts
    // as 2, then becomes 0x82, then 0x20AC.
    uint32_t cp = c & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i)
    {
        if ((p[i] & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Smallest code point for each length, which rejects overlong forms: C0 80 decodes to 0, below
    // 0x80.
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFD;
    used = static_cast<size_t>(extra) + 1;
    return cp;
}

String* NewStringFromUtf8(const char* bytes, size_t length)
{
    if (bytes == nullptr)
        return nullptr;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    // Plain ASCII (most names and keys) is one unit a byte: widened as it stands.
    size_t ascii = 0;
    while (ascii < length && p[ascii] < 0x80)
        ++ascii;
    if (ascii == length)
    {
        String* s = NewStringUninitialized(int32_t(length));
        char16_t* out = s->m_FirstChar;
        for (size_t i = 0; i < length; ++i)
            out[i] = char16_t(p[i]);
        return s;
    }
    // The length is fixed at allocation, so a first pass counts units and a second, decoding
    // identically, writes them.
    int32_t units = 0;
    for (size_t i = 0; i < length;)
    {
        size_t used;
        units += DecodeUtf8(p + i, length - i, used) >= 0x10000 ? 2 : 1;
        i += used;
    }
    String* s = NewStringUninitialized(units);
    char16_t* out = s->m_FirstChar;
    for (size_t i = 0; i < length;)
    {
        size_t used;
        uint32_t cp = DecodeUtf8(p + i, length - i, used);
        i += used;
        if (cp >= 0x10000)
        {
            // U+1F600 leaves 0xF600 here, giving the pair D83D DE00.
            cp -= 0x10000;
            *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
        else
            *out++ = static_cast<char16_t>(cp);
    }
    return s;
}

std::string ToUtf8(const String* s)
{
    std::string out;
    if (s == nullptr)
        return out;
    // A lower bound, since a unit never yields less than one byte on its own and a pair yields
    // four.
    out.reserve(static_cast<size_t>(s->m_Length));
    const char16_t* c = s->m_FirstChar;
    for (int32_t i = 0; i < s->m_Length; ++i)
    {
        uint32_t cp = c[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s->m_Length && c[i + 1] >= 0xDC00 && c[i + 1] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (c[++i] - 0xDC00);
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD; // a lone surrogate
        if (cp < 0x80)
            out += static_cast<char>(cp);
        else if (cp < 0x800)
        {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        else if (cp < 0x10000)
        {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}
}
