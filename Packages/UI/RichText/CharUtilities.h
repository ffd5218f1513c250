#pragma once
// The two string hashes the package keys its dictionaries and tags with, fast
// ASCII case mapping through two tables, and the surrogate-half tests.
#include <cstdint>
#include <string_view>

#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace RichText
{
class Weft_CharUtilities
{
public:
    // Entries past the end of a table map to themselves.
    static constexpr int32_t kTableLength = 128;

    static Weft_CharUtilities& instance();

    static int32_t caseInsensitiveHash(std::u16string_view s);
    static int32_t caseInsensitiveHash(const System::String* s);
    static int32_t caseSensitiveHash(std::u16string_view s);
    static int32_t caseSensitiveHash(const System::String* s);

    static char16_t upperCaseOf(char16_t unit);
    static uint32_t upperCaseOf(uint32_t codePoint);
    static char16_t lowerCaseOf(char16_t unit);
    static uint32_t lowerCaseOf(uint32_t codePoint);

    static bool isLeadSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
    static bool isTrailSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

    // The tables: ASCII letters mapped, every other unit to itself.
    static const char16_t* upperTable();
    static const char16_t* lowerTable();
};

// A string's units as a view; null is empty.
inline std::u16string_view UnitsOf(const System::String* s)
{
    return s == nullptr ? std::u16string_view() : std::u16string_view(s->Chars(), static_cast<size_t>(s->get_Length()));
}
}  // namespace RichText
