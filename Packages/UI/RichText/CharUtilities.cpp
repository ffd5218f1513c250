/*
 * Hashes UTF-16 strings and maps ASCII case through two 128-entry tables built on first use. The
 * case-insensitive hash folds each unit through the upper table before mixing it in, so strings
 * that differ only in ASCII letter case share a hash. Units from 128 up pass unchanged, so
 * accented letters stay case-sensitive in both hashes.
 */
#include "Packages/UI/RichText/CharUtilities.h"

#include <array>

#include "Packages/UI/RichText/TextUnicode.h"

namespace RichText
{
namespace
{
struct CaseTables
{
    std::array<char16_t, Weft_CharUtilities::kTableLength> upper;
    std::array<char16_t, Weft_CharUtilities::kTableLength> lower;

    CaseTables()
    {
        for (int32_t u = 0; u < Weft_CharUtilities::kTableLength; ++u)
        {
            const bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
            upper[u] = letter ? static_cast<char16_t>(Unicode::UpperOf(static_cast<char32_t>(u))) : static_cast<char16_t>(u);
            lower[u] = letter ? static_cast<char16_t>(Unicode::LowerOf(static_cast<char32_t>(u))) : static_cast<char16_t>(u);
        }
    }
};

const CaseTables& Tables()
{
    // A function-local static is built once, on the first call, so hashing works even from another
    // file's static initialisers.
    static const CaseTables tables;
    return tables;
}

template<bool Insensitive>
int32_t Hash(std::u16string_view s)
{
    uint32_t h = 0;
    // Unsigned arithmetic makes overflow wrap instead of being undefined. For "ab" the
    // case-sensitive steps are 97, then 97 * 33 ^ 98 = 3299; the insensitive ones use 'A' and 'B'
    // and give 65, then 2083. An empty or null string hashes to 0.
    for (char16_t u : s)
        h = (h * 33u) ^ static_cast<uint32_t>(Insensitive ? Weft_CharUtilities::upperCaseOf(u) : u);
    return static_cast<int32_t>(h);
}
}  // namespace

Weft_CharUtilities& Weft_CharUtilities::instance()
{
    static Weft_CharUtilities shared;
    return shared;
}

int32_t Weft_CharUtilities::caseInsensitiveHash(std::u16string_view s) { return Hash<true>(s); }
int32_t Weft_CharUtilities::caseInsensitiveHash(const System::String* s) { return Hash<true>(UnitsOf(s)); }
int32_t Weft_CharUtilities::caseSensitiveHash(std::u16string_view s) { return Hash<false>(s); }
int32_t Weft_CharUtilities::caseSensitiveHash(const System::String* s) { return Hash<false>(UnitsOf(s)); }

char16_t Weft_CharUtilities::upperCaseOf(char16_t unit)
{
    return static_cast<int32_t>(unit) > kTableLength - 1 ? unit : Tables().upper[unit];
}
uint32_t Weft_CharUtilities::upperCaseOf(uint32_t codePoint)
{
    return codePoint > static_cast<uint32_t>(kTableLength - 1) ? codePoint : Tables().upper[codePoint];
}
char16_t Weft_CharUtilities::lowerCaseOf(char16_t unit)
{
    return static_cast<int32_t>(unit) > kTableLength - 1 ? unit : Tables().lower[unit];
}
uint32_t Weft_CharUtilities::lowerCaseOf(uint32_t codePoint)
{
    return codePoint > static_cast<uint32_t>(kTableLength - 1) ? codePoint : Tables().lower[codePoint];
}

const char16_t* Weft_CharUtilities::upperTable() { return Tables().upper.data(); }
const char16_t* Weft_CharUtilities::lowerTable() { return Tables().lower.data(); }
}  // namespace RichText
