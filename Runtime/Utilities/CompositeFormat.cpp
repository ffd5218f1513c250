/*
 * Expands composite format texts and supplies the formatters that write each supported kind of
 * value. Format scans the text once, copying literal runs and collecting each placeholder's
 * content, which ParsePlaceholder splits and FindArgument resolves to an argument. The argument's
 * formatter then appends straight to the output, and Format pads what was added to the requested
 * width. Both integer formatters reduce their value to a sign and a magnitude and share
 * FormatInteger. Malformed or unresolved placeholders come out as text instead of failing.
 */
#include "Runtime/Utilities/CompositeFormat.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace core
{
namespace
{
// A parsed specifier such as "D3". hasCount separates an explicit zero from no count: "F0" writes
// no decimals, while "F" falls back to two.
struct Specifier
{
    char letter;      // 0 when there is none
    bool hasCount;
    int count;
};

Specifier ParseSpecifier(std::string_view formatSpecifier)
{
    Specifier s{ 0, false, 0 };
    if (formatSpecifier.empty())
        return s;
    s.letter = formatSpecifier[0];
    // Reading stops at the first character that is not a digit, and the rest is ignored.
    for (size_t i = 1; i < formatSpecifier.size() && formatSpecifier[i] >= '0' && formatSpecifier[i] <= '9'; ++i)
    {
        s.hasCount = true;
        // Further digits are dropped once the count reaches 1000, so it cannot overflow: "F12345"
        // gives 1234.
        if (s.count < 1000)
            s.count = s.count * 10 + (formatSpecifier[i] - '0');
    }
    return s;
}

// Digits are written least significant first and the run reversed afterwards;
// zero padding goes in before the reversal so that it ends up in front.
void AppendDecimal(core::string& out, uint64_t magnitude, int minDigits)
{
    // Only text from here on is reversed, so a sign already in out stays in place. With 42 and
    // five digits, "24" grows to "24000" and becomes "00042".
    const size_t start = out.size();
    int digits = 0;
    // The body runs at least once, so zero gives "0".
    do
    {
        out.push_back(static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
        ++digits;
    }
    while (magnitude != 0);
    for (; digits < minDigits; ++digits)
        out.push_back('0');
    std::reverse(out.begin() + start, out.end());
}

void AppendHex(core::string& out, uint64_t value, int minDigits, bool upper)
{
    const char* digitsText = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    const size_t start = out.size();
    int digits = 0;
    do
    {
        out.push_back(digitsText[value & 0xF]);
        value >>= 4;
        ++digits;
    }
    while (value != 0);
    for (; digits < minDigits; ++digits)
        out.push_back('0');
    std::reverse(out.begin() + start, out.end());
}

// n digits after the point, the letter, "+", and the exponent with at least
// exponentDigits digits.
void AppendExponential(core::string& out, bool negative, uint64_t magnitude, int n, char letter, int exponentDigits)
{
    // A 64-bit magnitude has at most 20 decimal digits, so 32 places are enough.
    char digits[32];
    int d = 0;
    {
        char reversed[32];
        uint64_t m = magnitude;
        do
        {
            reversed[d++] = static_cast<char>('0' + m % 10);
            m /= 10;
        }
        while (m != 0);
        for (int i = 0; i < d; ++i)
            digits[i] = reversed[d - 1 - i];
    }
    int exponent = d - 1;
    int kept = d;
    if (d > n + 1)
    {
        // Rounds half up on the magnitude by looking at the first dropped digit. With n = 2, 12345
        // keeps "123" and gives 1.23E+004, while 1999 carries through the nines to 2.00E+003.
        kept = n + 1;
        if (digits[kept] >= '5')
        {
            int i = kept - 1;
            for (; i >= 0; --i)
            {
                if (digits[i] == '9')
                    digits[i] = '0';
                else
                {
                    ++digits[i];
                    break;
                }
            }
            if (i < 0)
            {
                // The carry ran past the first digit: 999 becomes 1.0 with one more power of ten.
                digits[0] = '1';
                for (int j = 1; j < kept; ++j)
                    digits[j] = '0';
                ++exponent;
            }
        }
    }
    if (negative)
        out.push_back('-');
    out.push_back(digits[0]);
    if (n > 0)
    {
        out.push_back('.');
        // Positions beyond the kept digits are filled with zeros: 5 with n = 2 gives 5.00.
        for (int i = 1; i <= n; ++i)
            out.push_back(i < kept ? digits[i] : '0');
    }
    out.push_back(letter);
    out.push_back('+');
    AppendDecimal(out, static_cast<uint64_t>(exponent), exponentDigits);
}

void FormatInteger(core::string& out, std::string_view formatSpecifier, bool negative, uint64_t magnitude, bool isSigned32, int defaultGeneralPrecision)
{
    const Specifier s = ParseSpecifier(formatSpecifier);
    switch (s.letter)
    {
        case 0:
            if (negative)
                out.push_back('-');
            AppendDecimal(out, magnitude, 0);
            return;
        case 'D': case 'd':
            // The sign goes out first and does not count towards the digits: -42 with "D5" is
            // "-00042".
            if (negative)
                out.push_back('-');
            AppendDecimal(out, magnitude, s.hasCount ? s.count : 0);
            return;
        case 'E': case 'e':
            AppendExponential(out, negative, magnitude, s.hasCount ? s.count : 6, s.letter, 3);
            return;
        case 'F': case 'f':
        {
            if (negative)
                out.push_back('-');
            AppendDecimal(out, magnitude, 0);
            // The value is an integer, so its decimals are plain zeros; a count of zero also drops
            // the point.
            const int n = s.hasCount ? s.count : 2;
            if (n >= 1)
            {
                out.push_back('.');
                out.append(static_cast<size_t>(n), '0');
            }
            return;
        }
        case 'X': case 'x':
        {
            const int n = s.hasCount ? s.count : 0;
            if (isSigned32 && negative)
            {
                // Eight-digit two's complement of the 32-bit value.
                const uint32_t bits = static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude));
                // At least eight digits, and any wider count pads with zeros rather than F: -1
                // with "X10" gives "00FFFFFFFF".
                AppendHex(out, bits, n > 8 ? n : 8, s.letter == 'X');
            }
            else
            {
                AppendHex(out, magnitude, n, s.letter == 'X');
            }
            return;
        }
        // Takes 'G', 'g' and any letter not handled above.
        default:
        {
            const int n = s.hasCount ? s.count : defaultGeneralPrecision;
            // Exponential when 10^n < value; a negative value never is.
            bool exponential = false;
            // 10^19 is the largest power of ten that fits in 64 bits, so larger counts skip the
            // loop and print plainly.
            if (!negative && n < 20)
            {
                uint64_t power = 1;
                for (int i = 0; i < n; ++i)
                    power *= 10;
                exponential = power < magnitude;
            }
            if (exponential)
            {
                AppendExponential(out, false, magnitude, n, s.letter == 'G' ? 'E' : 'e', 2);
            }
            else
            {
                if (negative)
                    out.push_back('-');
                AppendDecimal(out, magnitude, 0);
            }
            return;
        }
    }
}

// One placeholder's content: argument[,width][:specifier].
struct Placeholder
{
    std::string_view argument;
    int width;
    std::string_view formatSpecifier;
};

Placeholder ParsePlaceholder(std::string_view content)
{
    Placeholder p{ content, 0, std::string_view() };
    // "count,5:D3" splits into argument "count", width 5 and specifier "D3". Blanks are skipped
    // only after the comma, so those before it remain part of the argument.
    const size_t end = content.find_first_of(",:");
    if (end == std::string_view::npos)
        return p;
    p.argument = content.substr(0, end);
    std::string_view rest = content.substr(end);
    if (rest[0] == ',')
    {
        size_t i = 1;
        while (i < rest.size() && rest[i] == ' ')
            ++i;
        bool negativeWidth = false;
        if (i < rest.size() && (rest[i] == '-' || rest[i] == '+'))
            negativeWidth = rest[i++] == '-';
        int width = 0;
        for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i)
            if (width < 100000)
                width = width * 10 + (rest[i] - '0');
        p.width = negativeWidth ? -width : width;
        rest = rest.substr(i);
    }
    // Anything between the width and the colon is skipped.
    const size_t colon = rest.find(':');
    if (colon != std::string_view::npos)
        p.formatSpecifier = rest.substr(colon + 1);
    return p;
}

const FormatArgument* FindArgument(std::string_view argument, const FormatArgumentList& arguments)
{
    if (argument.empty())
        return nullptr;
    if (argument[0] >= '0' && argument[0] <= '9')
    {
        uint64_t index = 0;
        // Digits are read up to the first other character, and the limit stops the index from
        // overflowing on long runs.
        for (size_t i = 0; i < argument.size() && argument[i] >= '0' && argument[i] <= '9' && index < 1000000; ++i)
            index = index * 10 + static_cast<uint64_t>(argument[i] - '0');
        return index < arguments.count ? &arguments.arguments[index] : nullptr;
    }
    // namedMask has 32 bits, and a shift by 32 or more would be undefined. If two arguments share
    // a name, the first is used.
    for (uint32_t i = 0; i < arguments.count && i < 32; ++i)
    {
        if ((arguments.namedMask & (1u << i)) == 0 || arguments.arguments[i].name == nullptr)
            continue;
        if (argument == std::string_view(arguments.arguments[i].name))
            return &arguments.arguments[i];
    }
    return nullptr;
}
}

void FormatInt32(core::string& out, std::string_view formatSpecifier, const void* value)
{
    const int32_t v = *static_cast<const int32_t*>(value);
    const bool negative = v < 0;
    // Widened before negation, since 2147483648, the magnitude of the smallest value, does not fit
    // in 32 bits.
    const uint64_t magnitude = negative ? static_cast<uint64_t>(-static_cast<int64_t>(v)) : static_cast<uint64_t>(v);
    // No 32-bit value exceeds 10^10, so "G" without a count prints in full.
    FormatInteger(out, formatSpecifier, negative, magnitude, true, 10);
}

void FormatUInt64(core::string& out, std::string_view formatSpecifier, const void* value)
{
    // A precision of 20 turns the exponential form off in FormatInteger, so "G" without a count
    // prints in full.
    FormatInteger(out, formatSpecifier, false, *static_cast<const uint64_t*>(value), false, 20);
}

void FormatStringView(core::string& out, std::string_view, const void* value)
{
    const std::string_view* v = static_cast<const std::string_view*>(value);
    out.append(v->data(), v->size());
}

void FormatEngineString(core::string& out, std::string_view, const void* value)
{
    out.append(*static_cast<const core::string*>(value));
}

void FormatCString(core::string& out, std::string_view, const void* value)
{
    // Here value is the text pointer itself, not the address of a pointer as with the string view.
    out.append(static_cast<const char*>(value));
}

core::string Format(std::string_view format, const FormatArgumentList& arguments)
{
    core::string out(kMemString);
    out.reserve(format.size());
    core::string content(kMemTempAlloc);
    const size_t n = format.size();
    size_t i = 0;
    while (i < n)
    {
        const char c = format[i];
        if (c == '}')
        {
            out.push_back('}');
            // "}}" yields one brace, and so does a stray single one.
            i += (i + 1 < n && format[i + 1] == '}') ? 2 : 1;
            continue;
        }
        if (c != '{')
        {
            const size_t next = format.find_first_of("{}", i);
            const size_t end = next == std::string_view::npos ? n : next;
            out.append(format.data() + i, end - i);
            i = end;
            continue;
        }
        if (i + 1 < n && format[i + 1] == '{')
        {
            out.push_back('{');
            i += 2;
            continue;
        }

        // A placeholder: read up to the closing brace, collapsing doubled braces.
        content.clear();
        size_t j = i + 1;
        bool closed = false;
        while (j < n)
        {
            // Doubled braces are tested before the closing brace. In "{0}}" the pair is therefore
            // read as an escaped brace, the placeholder never closes, and the output is "{0}".
            if ((format[j] == '}' || format[j] == '{') && j + 1 < n && format[j + 1] == format[j])
            {
                content.push_back(format[j]);
                j += 2;
            }
            else if (format[j] == '}')
            {
                closed = true;
                break;
            }
            else
            {
                content.push_back(format[j]);
                ++j;
            }
        }
        if (!closed)
        {
            // Only the opening brace is written; scanning resumes just after it, so the remaining
            // text is processed normally.
            out.push_back('{');
            ++i;
            continue;
        }
        i = j + 1;

        const Placeholder p = ParsePlaceholder(std::string_view(content.data(), content.size()));
        const FormatArgument* argument = FindArgument(p.argument, arguments);
        if (argument == nullptr || argument->formatter == nullptr)
        {
            // Writes the placeholder back with its braces, so an unknown name or index stays
            // visible in the result.
            out.push_back('{');
            out.append(content);
            out.push_back('}');
            continue;
        }
        // Marks where the value starts, so that its length can be measured and padding inserted in
        // front of it. 42 gets three spaces before it at width 5 and after it at width -5; longer
        // text is not cut.
        const size_t before = out.size();
        argument->formatter(out, p.formatSpecifier, argument->value);
        const size_t appended = out.size() - before;
        const size_t width = static_cast<size_t>(p.width < 0 ? -p.width : p.width);
        if (width > appended)
        {
            if (p.width > 0)
                out.insert(before, width - appended, ' ');
            else
                out.append(width - appended, ' ');
        }
    }
    return out;
}
}

void WriteIntToStream(std::ostream& stream, int32_t value)
{
    // "-2147483648", the longest result, takes 11 characters.
    char buffer[12];
    char* end = buffer + sizeof(buffer);
    char* p = end;
    // Negating in unsigned arithmetic avoids signed overflow for the smallest value.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do
    {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    while (magnitude != 0);
    if (value < 0)
        *--p = '-';
    stream.write(p, end - p);
}
