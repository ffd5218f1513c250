// Number formatting with the invariant culture: standard formats D, E, F, G,
// N, P, R, X and simple custom formats ("0.00", "#,##0", "00%").
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Platform/ScriptRuntime/Exception.h"
#include "Platform/ScriptRuntime/Metadata.h"
#include "Platform/ScriptRuntime/System/Text.h"

namespace sr
{
namespace
{
// value = 0.d1 d2 d3 ... x 10^exponent
struct Digits
{
    // May be set for zero too, since -0.0 has its sign bit set. The formatting functions therefore
    // check that digits remain before they print a minus.
    bool negative = false;
    std::string digits; // no leading or trailing zeros; empty for zero
    // 1234 is held as "1234" with exponent 4, and 0.05 as "5" with exponent -1.
    int exponent = 0;
};

// Restores the rule that the first and last digits are not zero. A dropped leading zero lowers the
// exponent, while a dropped trailing zero does not change the value: "00120" with exponent 5
// becomes "12" with exponent 3, still 120. The sign is left alone.
void Normalize(Digits& d)
{
    size_t first = d.digits.find_first_not_of('0');
    if (first == std::string::npos)
    {
        d.digits.clear();
        d.exponent = 0;
        return;
    }
    d.digits.erase(0, first);
    d.exponent -= static_cast<int>(first);
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
}

Digits FromInteger(bool negative, uint64_t magnitude)
{
    Digits d;
    d.negative = negative;
    d.digits = std::to_string(magnitude);
    d.exponent = static_cast<int>(d.digits.size());
    Normalize(d);
    return d;
}

// A double with `precision` significant digits, as the class library
// formats it (15 for Double, 7 for Single).
Digits FromDouble(double value, int precision)
{
    Digits d;
    d.negative = std::signbit(value);
    char buffer[64];
    // The format prints one digit before the point and precision - 1 after it, which makes
    // `precision` significant digits. The sign was taken above, so the absolute value is printed.
    std::snprintf(buffer, sizeof(buffer), "%.*e", precision - 1, std::fabs(value));
    const char* e = std::strchr(buffer, 'e');
    for (const char* p = buffer; p < e; ++p)
        if (*p >= '0' && *p <= '9')
            d.digits += *p;
    // The printed form has its first digit before the point and Digits has it behind, hence the
    // extra one: 1234.5 prints with e+03 and gets exponent 4.
    d.exponent = std::atoi(e + 1) + 1;
    Normalize(d);
    return d;
}

// Keeps `count` leading digits, rounding half away from zero.
void RoundTo(Digits& d, int count)
{
    if (count >= static_cast<int>(d.digits.size()))
        return;
    // The cut lies further left than the place just before the first digit, so the value rounds to
    // zero: 0.004 with one decimal has exponent -2 and count -1. A count of 0 goes on, because
    // 0.06 with one decimal must still become 0.1.
    if (count < 0)
    {
        d.digits.clear();
        Normalize(d);
        return;
    }
    bool up = d.digits[static_cast<size_t>(count)] >= '5';
    d.digits.resize(static_cast<size_t>(count));
    if (up)
    {
        int i = count - 1;
        // Carries through the nines. 9.99 kept to two digits turns "99" into "00", gets a 1 in
        // front and exponent 2, and is normalized to "1", which is 10.
        while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9')
            d.digits[static_cast<size_t>(i--)] = '0';
        if (i < 0)
        {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        }
        else
            ++d.digits[static_cast<size_t>(i)];
    }
    Normalize(d);
}

// Positions outside the stored digits read as '0'. This gives back the trailing zeros that
// Normalize removed and the zeros between the point and the first digit of a small number.
char DigitAt(const Digits& d, int position) // position 0 = first digit after "0."
{
    return position >= 0 && position < static_cast<int>(d.digits.size()) ? d.digits[static_cast<size_t>(position)] : '0';
}

std::string IntegerPart(const Digits& d, int minDigits, bool group)
{
    std::string text;
    // With an exponent of zero or less this adds nothing, and minDigits supplies the "0" in front
    // of the point.
    for (int i = 0; i < d.exponent; ++i)
        text += DigitAt(d, i);
    if (static_cast<int>(text.size()) < minDigits)
        text.insert(0, static_cast<size_t>(minDigits) - text.size(), '0');
    // Working from the right keeps the remaining insert positions valid: "1234567" gets a comma at
    // 4, then at 1.
    if (group && text.size() > 3)
        for (int i = static_cast<int>(text.size()) - 3; i > 0; i -= 3)
            text.insert(static_cast<size_t>(i), 1, ',');
    return text;
}

std::string Fixed(Digits d, int decimals, bool group)
{
    // The exponent counts the digits before the point, so the sum is the number of leading digits
    // to keep: 12.345 with two decimals keeps 2 + 2 = 4 and gives 12.35.
    RoundTo(d, d.exponent + decimals);
    // Tested after rounding, so that -0.001 with two decimals prints "0.00" without a minus.
    std::string text = (d.negative && !d.digits.empty()) ? "-" : "";
    text += IntegerPart(d, 1, group);
    if (decimals > 0)
    {
        text += '.';
        for (int i = 0; i < decimals; ++i)
            text += DigitAt(d, d.exponent + i);
    }
    return text;
}

std::string ExponentText(int exponent, int minDigits, bool alwaysSign)
{
    std::string text = exponent < 0 ? "-" : (alwaysSign ? "+" : "");
    std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
    if (static_cast<int>(digits.size()) < minDigits)
        digits.insert(0, static_cast<size_t>(minDigits) - digits.size(), '0');
    return text + digits;
}

std::string Scientific(Digits d, int decimals, char e)
{
    // One digit stands before the point, so 1234.5 with two decimals keeps three digits and prints
    // 1.23E+003.
    RoundTo(d, decimals + 1);
    std::string text = (d.negative && !d.digits.empty()) ? "-" : "";
    text += DigitAt(d, 0);
    if (decimals > 0)
    {
        text += '.';
        for (int i = 1; i <= decimals; ++i)
            text += DigitAt(d, i);
    }
    // Zero has exponent 0, which would otherwise print as -1.
    return text + e + ExponentText(d.digits.empty() ? 0 : d.exponent - 1, 3, true);
}

std::string General(Digits d, int precision, char e)
{
    RoundTo(d, precision);
    if (d.digits.empty())
        return "0";
    std::string text = d.negative ? "-" : "";
    int scientificExponent = d.exponent - 1;
    // 0.0001 has scientific exponent -4 and is written out, while 0.00001 has -5 and becomes
    // 1E-05. At the upper end, a number with more integer digits than the precision goes
    // scientific.
    if (scientificExponent > -5 && scientificExponent < precision)
    {
        text += IntegerPart(d, 1, false);
        if (static_cast<int>(d.digits.size()) > d.exponent)
        {
            text += '.';
            // The start may be negative: 0.05 begins at -1, where DigitAt gives the zero behind
            // the point, and then reaches the 5.
            for (int i = d.exponent; i < static_cast<int>(d.digits.size()); ++i)
                text += DigitAt(d, i);
        }
        return text;
    }
    text += d.digits[0];
    if (d.digits.size() > 1)
        text += '.' + d.digits.substr(1);
    return text + e + ExponentText(scientificExponent, 2, true);
}

// The text before the first and after the last placeholder is copied as it stands, and what lies
// between sets the digit counts. "00%" with 0.256 scales to 25.6, rounds to 26 and prints "26%".
std::string Custom(Digits d, const std::string& format)
{
    size_t first = format.find_first_of("0#");
    if (first == std::string::npos)
        return format;
    size_t last = format.find_last_of("0#");
    std::string prefix = format.substr(0, first), suffix = format.substr(last + 1);
    std::string body = format.substr(first, last - first + 1);
    // Zero must keep exponent 0, or IntegerPart would print a digit for each place of the shift.
    if (format.find('%') != std::string::npos)
        d.exponent += d.digits.empty() ? 0 : 2;
    size_t point = body.find('.');
    std::string integerSpec = body.substr(0, point), fractionSpec = point == std::string::npos ? "" : body.substr(point + 1);
    // A '0' stands for a digit that must be printed and a '#' for one that may be dropped. "#,##0"
    // needs one integer digit and groups by thousands, so 1234.5 prints as "1,235".
    int minInteger = static_cast<int>(std::count(integerSpec.begin(), integerSpec.end(), '0'));
    bool group = integerSpec.find(',') != std::string::npos;
    int minFraction = static_cast<int>(std::count(fractionSpec.begin(), fractionSpec.end(), '0'));
    int maxFraction = minFraction + static_cast<int>(std::count(fractionSpec.begin(), fractionSpec.end(), '#'));
    RoundTo(d, d.exponent + maxFraction);
    std::string text = (d.negative && !d.digits.empty()) ? "-" : "";
    text += prefix;
    std::string integer = IntegerPart(d, minInteger, group);
    text += integer;
    std::string fraction;
    for (int i = 0; i < maxFraction; ++i)
        fraction += DigitAt(d, d.exponent + i);
    // Trailing zeros go until the required count is reached: "0.0#" with 1.5 starts from "50" and
    // ends as "5".
    while (static_cast<int>(fraction.size()) > minFraction && fraction.back() == '0')
        fraction.pop_back();
    if (!fraction.empty())
        text += '.' + fraction;
    return text + suffix;
}

[[noreturn]] void BadFormat()
{
    Raise<System::FormatException>("Format specifier was invalid.");
}

// Splits "F2" into 'F' and 2; -1 when no precision is given. False for a
// custom format.
bool ParseStandard(const char* format, char& letter, int& precision)
{
    precision = -1;
    if (format == nullptr || format[0] == 0)
    {
        letter = 'G';
        return true;
    }
    char c = format[0];
    // A format that does not begin with a letter is custom, and so is a letter followed by
    // anything but digits.
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
        return false;
    const char* p = format + 1;
    if (*p == 0)
    {
        letter = c;
        return true;
    }
    int value = 0;
    for (; *p != 0; ++p)
    {
        // The limit is tested before the next digit is added, so 999 is the largest precision
        // accepted.
        if (*p < '0' || *p > '9' || value > 99)
            return false;
        value = value * 10 + (*p - '0');
    }
    letter = c;
    precision = value;
    return true;
}

std::string FormatDigits(const Digits& d, const char* format, bool integer, int defaultPrecision, int64_t signedValue,
                         uint64_t unsignedBits, int sizeBytes)
{
    char letter;
    int precision;
    if (!ParseStandard(format, letter, precision))
        return Custom(d, format);
    switch (letter)
    {
        case 'D':
        case 'd':
        {
            if (!integer)
                BadFormat();
            std::string digits = d.digits.empty() ? "0" : IntegerPart(d, 1, false);
            // Padding is added before the sign, so D5 of -42 gives "-00042".
            if (precision > static_cast<int>(digits.size()))
                digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
            return (d.negative && !d.digits.empty() ? "-" : "") + digits;
        }
        case 'X':
        case 'x':
        {
            if (!integer)
                BadFormat();
            uint64_t bits = unsignedBits;
            // Cuts the sign extension back to the value's own width, so a one-byte -1 prints as FF
            // rather than sixteen digits. Eight bytes need no mask, and shifting by 64 would be
            // undefined.
            if (sizeBytes < 8)
                bits &= (uint64_t(1) << (sizeBytes * 8)) - 1;
            (void)signedValue;
            char buffer[32];
            std::snprintf(buffer, sizeof(buffer), letter == 'X' ? "%llX" : "%llx", static_cast<unsigned long long>(bits));
            std::string text = buffer;
            if (precision > static_cast<int>(text.size()))
                text.insert(0, static_cast<size_t>(precision) - text.size(), '0');
            return text;
        }
        case 'F':
        case 'f':
            return Fixed(d, precision < 0 ? 2 : precision, false);
        case 'N':
        case 'n':
            return Fixed(d, precision < 0 ? 2 : precision, true);
        case 'P':
        case 'p':
        {
            // Adding two to the exponent multiplies by 100, so 0.256 prints as "25.60 %".
            Digits scaled = d;
            if (!scaled.digits.empty())
                scaled.exponent += 2;
            return Fixed(scaled, precision < 0 ? 2 : precision, true) + " %";
        }
        case 'E':
        case 'e':
            return Scientific(d, precision < 0 ? 6 : precision, letter);
        case 'G':
        case 'g':
        case 'R':
        case 'r':
        {
            // Without a positive precision an integer prints in full and does not go scientific.
            // This also keeps the integer callers' default precision of 0 away from General.
            if (integer && precision <= 0)
            {
                std::string text(d.negative && !d.digits.empty() ? 1 : 0, '-');
                text.append(d.digits.empty() ? std::string("0") : IntegerPart(d, 1, false));
                return text;
            }
            char e = letter == 'g' ? 'e' : 'E';
            return General(d, precision <= 0 ? defaultPrecision : precision, e);
        }
        default:
            BadFormat();
    }
}
}

std::string FormatNumber(int64_t value, const char* format, int sizeBytes)
{
    // Negating the smallest int64_t would overflow, while unsigned subtraction wraps to the right
    // magnitude, 2^63.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return FormatDigits(FromInteger(value < 0, magnitude), format, true, 0, value, static_cast<uint64_t>(value), sizeBytes);
}

std::string FormatNumber(uint64_t value, const char* format, int sizeBytes)
{
    return FormatDigits(FromInteger(false, value), format, true, 0, 0, value, sizeBytes);
}

std::string FormatNumber(double value, const char* format, bool isSingle)
{
    // Handled before any digits are taken, because snprintf prints these without the exponent that
    // FromDouble searches for.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    char letter;
    int precision;
    bool standard = ParseStandard(format, letter, precision);
    if (standard && (letter == 'R' || letter == 'r'))
    {
        // The shortest form that reads back as the same value.
        for (int p = isSingle ? 7 : 15; p <= 17; ++p)
        {
            // 0.1 reads back equal at 15 digits and returns at once. The sum 0.1 + 0.2 gives "0.3"
            // at 15 and 16 digits, which reads back as another double, and needs 17. Seventeen
            // digits identify any double.
            Digits d = FromDouble(value, p);
            std::string text = General(d, p, 'E');
            if (isSingle ? static_cast<float>(std::strtod(text.c_str(), nullptr)) == static_cast<float>(value)
                         : std::strtod(text.c_str(), nullptr) == value)
                return text;
        }
    }
    int significant = isSingle ? 7 : 15;
    // Scientific needs one digit more than its decimals. Beyond 17 no more digits are taken, and
    // DigitAt fills the remaining places with zeros.
    if (standard && (letter == 'E' || letter == 'e') && precision + 1 > significant)
        significant = std::min(precision + 1, 17);
    if (standard && (letter == 'G' || letter == 'g') && precision > significant)
        significant = std::min(precision, 17);
    // The later rounding works on these decimal digits, not on the binary value: 2.675 is stored
    // slightly below, becomes exactly 2675 at 15 digits, and F2 gives 2.68.
    Digits d = FromDouble(value, significant);
    return FormatDigits(d, format, false, isSingle ? 7 : 15, 0, 0, 8);
}

std::string FormatObjectUtf8(Object* value, const char* format)
{
    if (value == nullptr)
        return std::string();
    Class* klass = value->m_Class;
    if (klass->isEnum)
    {
        bool named = format == nullptr || format[0] == 0 || ((format[0] == 'G' || format[0] == 'g') && format[1] == 0);
        // The value follows a 16-byte object header, so this is the size of the enum's underlying
        // integer.
        size_t size = klass->instanceSize - 16;
        // The raw bytes are compared with each literal in field order, so the first of several
        // names for one value is returned.
        if (named)
            for (const Field* field : klass->fields)
                if ((field->flags & kFieldLiteral) && std::memcmp(field->staticAddress, UnboxAddress(value), size) == 0)
                    return field->name;
        // A value without a name, such as a combination of flags, and any explicit numeric format
        // continue with the underlying integer type.
        klass = klass->elementClass;
        if (named)
            format = nullptr;
    }
    void* data = UnboxAddress(value);
    switch (klass->typeCode)
    {
        case TypeCode::I1: return FormatNumber(static_cast<int64_t>(*static_cast<int8_t*>(data)), format, 1);
        case TypeCode::U1: return FormatNumber(static_cast<uint64_t>(*static_cast<uint8_t*>(data)), format, 1);
        case TypeCode::I2: return FormatNumber(static_cast<int64_t>(*static_cast<int16_t*>(data)), format, 2);
        case TypeCode::U2: return FormatNumber(static_cast<uint64_t>(*static_cast<uint16_t*>(data)), format, 2);
        case TypeCode::I4: return FormatNumber(static_cast<int64_t>(*static_cast<int32_t*>(data)), format, 4);
        case TypeCode::U4: return FormatNumber(static_cast<uint64_t>(*static_cast<uint32_t*>(data)), format, 4);
        case TypeCode::I8: return FormatNumber(*static_cast<int64_t*>(data), format, 8);
        case TypeCode::U8: return FormatNumber(*static_cast<uint64_t*>(data), format, 8);
        case TypeCode::R4: return FormatNumber(static_cast<double>(*static_cast<float*>(data)), format, true);
        case TypeCode::R8: return FormatNumber(*static_cast<double*>(data), format, false);
        case TypeCode::Boolean: return *static_cast<bool*>(data) ? "True" : "False";
        case TypeCode::Char:
        {
            char16_t c = *static_cast<char16_t*>(data);
            return ToUtf8(NewString(&c, 1));
        }
        default: return ToUtf8(value->ToString());
    }
}

String* FormatObject(Object* value, String* format)
{
    // Strings are returned unchanged, whatever the format says.
    if (auto* s = As<String>(value))
        return s;
    std::string f = ToUtf8(format);
    return Str(FormatObjectUtf8(value, format == nullptr ? nullptr : f.c_str()).c_str());
}
}
