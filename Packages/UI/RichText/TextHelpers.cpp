/*
 * Provides small helpers for text code: hashes, hex parsing, array-to-string conversion, tolerant
 * comparisons and colour arithmetic, plus counters for nested styles. The hash and hex sums use
 * unsigned arithmetic, where overflow wraps by definition. Overloads taking a String unwrap it
 * through UnitsOf and share the view version. Both push and pop go through counterOf, so one
 * switch decides which styles are counted.
 */
#include "Packages/UI/RichText/TextHelpers.h"

#include <algorithm>
#include <cmath>

#include "Packages/UI/RichText/CharUtilities.h"

namespace RichText
{
namespace
{
// A float to int32 as the script runtime converts: out of range gives the minimum.
int32_t TruncateToInt32(double v)
{
    // Both bounds lie one past the int32 range and are excluded, since truncation brings
    // 2147483647.9 back to 2147483647. The negated test also sends NaN to the minimum.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(v);
}
}  // namespace

const char16_t* Weft_TextQueries::lowerCaseTable() { return Weft_CharUtilities::lowerTable(); }
const char16_t* Weft_TextQueries::upperCaseTable() { return Weft_CharUtilities::upperTable(); }
int32_t Weft_TextQueries::tableLength() { return Weft_CharUtilities::kTableLength; }

// Starting from 0, "ab" gives 97, then (97 * 33) ^ 98 = 3299. An empty view hashes to 0.
int32_t Weft_TextQueries::simpleHash(std::u16string_view s)
{
    uint32_t h = 0;
    for (char16_t u : s)
        h = (h * 33u) ^ u;
    return static_cast<int32_t>(h);
}
int32_t Weft_TextQueries::simpleHash(const System::String* s) { return simpleHash(UnitsOf(s)); }

// Starts from 5381 rather than 0 and folds case first, so its values cannot be compared with those
// of simpleHash.
uint32_t Weft_TextQueries::simpleHashLowercase(std::u16string_view s)
{
    uint32_t h = 5381;
    for (char16_t u : s)
        h = (h * 33u) ^ lowerViaTable(u);
    return h;
}
uint32_t Weft_TextQueries::simpleHashLowercase(const System::String* s) { return simpleHashLowercase(UnitsOf(s)); }

char16_t Weft_TextQueries::lowerViaTable(char16_t c) { return Weft_CharUtilities::lowerCaseOf(c); }
char16_t Weft_TextQueries::upperViaTable(char16_t c) { return Weft_CharUtilities::upperCaseOf(c); }

int32_t Weft_TextQueries::hexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    // Any other unit counts as 15, just like F, so a caller cannot detect a bad digit from the
    // result.
    return 15;
}

int32_t Weft_TextQueries::hexStringValue(std::u16string_view s)
{
    uint32_t sum = 0;
    const int32_t length = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < length; ++i)
    {
        // The leftmost digit has the highest power: "1F" is 1 * 16 + 15 = 31. From the ninth digit
        // from the right onwards the power leaves the int32 range and becomes the minimum, so an
        // odd digit there flips the top bit and an even one adds nothing.
        const int32_t power = TruncateToInt32(std::exp2(static_cast<float>(4 * (length - 1 - i))));
        sum += static_cast<uint32_t>(hexDigitValue(s[static_cast<size_t>(i)])) * static_cast<uint32_t>(power);
    }
    return static_cast<int32_t>(sum);
}
int32_t Weft_TextQueries::hexStringValue(const System::String* s) { return hexStringValue(UnitsOf(s)); }

System::String* Weft_Extensions::unitsToString(const sr::Array<char16_t>* units)
{
    if (units == nullptr)
        return sr::EmptyString();
    const char16_t* data = units->data();
    const int32_t length = units->get_Length();
    int32_t end = 0;
    // Stops at the first zero or at the end of the array: units a, b, 0, c give "ab".
    while (end < length && data[end] != 0)
        ++end;
    return sr::NewString(data, end);
}

System::String* Weft_Extensions::codesToString(const sr::Array<int32_t>* codes)
{
    return codesToString(codes, 0, codes == nullptr ? 0 : codes->get_Length());
}

System::String* Weft_Extensions::codesToString(const sr::Array<int32_t>* codes, int32_t start, int32_t length)
{
    const int32_t count = codes == nullptr ? 0 : codes->get_Length();
    if (start < 0 || start >= count || length <= 0)
        return sr::EmptyString();
    // Adding in 64 bits keeps a huge length from overflowing: with 5 codes, start 3 and length
    // 2147483647, end is 5 and two units are written.
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(start) + length, count));
    System::String* s = sr::NewStringUninitialized(end - start);
    for (int32_t i = start; i < end; ++i)
        s->Chars()[i - start] = static_cast<char16_t>(codes->data()[i]);
    return s;
}

bool Weft_Extensions::sameColor(SedgeEngine::Color32 a, SedgeEngine::Color32 b) { return a.Equals(b); }
bool Weft_Extensions::sameRgb(SedgeEngine::Color32 a, SedgeEngine::Color32 b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
bool Weft_Extensions::sameColor(SedgeEngine::Color a, SedgeEngine::Color b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
bool Weft_Extensions::sameRgb(SedgeEngine::Color a, SedgeEngine::Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

SedgeEngine::Color32 Weft_Extensions::multiplyColors(SedgeEngine::Color32 a, SedgeEngine::Color32 b)
{
    auto channel = [](uint8_t x, uint8_t y) {
        // The fraction is dropped, not rounded: 128 by 128 comes to about 64.25 and gives 64.
        return static_cast<uint8_t>(static_cast<int32_t>((x / 255.0f) * (y / 255.0f) * 255.0f));
    };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), channel(a.a, b.a)};
}

SedgeEngine::Color32 Weft_Extensions::tintColor(SedgeEngine::Color32 c, float factor)
{
    auto channel = [factor](uint8_t x) {
        const float v = std::clamp(x / 255.0f * factor * 255.0f, 0.0f, 255.0f);
        // NaN passes through the clamp, for example from 0 times an infinite factor, and must be
        // caught because converting it to an integer is undefined.
        return static_cast<uint8_t>(v != v ? 0 : static_cast<int32_t>(v));
    };
    return {channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
}

// Scales by accuracy and truncates: with accuracy 100, 1.234 and 1.239 both become 123 and match,
// while 1.239 and 1.241 do not, although they are closer.
bool Weft_Extensions::sameVector(SedgeEngine::Vector3 a, SedgeEngine::Vector3 b, int32_t accuracy)
{
    auto same = [accuracy](float x, float y) {
        return TruncateToInt32(static_cast<double>(x) * accuracy) == TruncateToInt32(static_cast<double>(y) * accuracy);
    };
    return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z);
}

bool Weft_Extensions::sameRotation(SedgeEngine::Quaternion a, SedgeEngine::Quaternion b, int32_t accuracy)
{
    auto same = [accuracy](float x, float y) {
        return TruncateToInt32(static_cast<double>(x) * accuracy) == TruncateToInt32(static_cast<double>(y) * accuracy);
    };
    return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z) && same(a.w, b.w);
}

// The pointer leads into this object, so push and pop change the counter in place; a value equal
// to none of the constants yields null.
uint8_t* Weft_StyleCounters::counterOf(int32_t style)
{
    switch (style)
    {
    case kStyleBold: return &bold;
    case kStyleItalic: return &italic;
    case kStyleUnderline: return &underline;
    case kStyleStrikethrough: return &strikethrough;
    case kStyleHighlight: return &highlight;
    case kStyleSuperscript: return &superscript;
    case kStyleSubscript: return &subscript;
    default: return nullptr;
    }
}

uint8_t Weft_StyleCounters::push(int32_t style)
{
    uint8_t* counter = counterOf(style);
    if (counter == nullptr)
        return 0;
    return ++*counter;
}

// Stops at zero, so closing a style more often than it was opened does not wrap the counter to
// 255. An unknown style also returns 0.
uint8_t Weft_StyleCounters::pop(int32_t style)
{
    uint8_t* counter = counterOf(style);
    if (counter == nullptr)
        return 0;
    *counter = *counter >= 2 ? static_cast<uint8_t>(*counter - 1) : 0;
    return *counter;
}
}  // namespace RichText
