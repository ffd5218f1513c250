/*
 * Formats dates to text and reads them back with a small pattern language. Split cuts a pattern
 * into pieces, and both FormatDate and TryParseExact walk those pieces from left to right, so a
 * change to the splitting affects writing and reading alike. TryParseAny tries the whole table in
 * order, while the two timestamp functions pick their patterns by index. Nothing here keeps state
 * between calls; the pattern table is constant.
 */
#include "Backend/Client/BackendUtil.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Backend::Client
{
// Order matters twice: TryParseAny takes the first entry that fits, and Timestamp and
// ShortTimestamp refer to entries 9 and 2 by position. Inserting or moving a line shifts those,
// and kDateFormatCount has to change with the number of entries.
const char* const BackendUtil::DateFormats[kDateFormatCount] = {
    "yyyy-MM-dd'T'HH:mm:ss.FFFFFFZ",
    "yyyy-MM-dd'T'HH:mm:ss.FFFF",
    "yyyy-MM-dd'T'HH:mm:ss.FFFZ",
    "yyyy-MM-dd'T'HH:mm:ssZ",
    "yyyy-MM-dd'T'HH:mm:ss",
    "yyyy-MM-dd'T'HH:mmZ",
    "yyyy-MM-dd'T'HH:mm",
    "yyyy-MM-dd HH:mm:ss.FFFFFF",
    "yyyy-MM-dd HH:mm:ssZ",
    "yyyy-MM-dd HH:mm:ss.fff",
    "yyyy-MM-dd HH:mm:ss",
    "yyyy-MM-dd HH:mm",
    "yyyy-MM-dd",
    "yyyyMMdd'T'HHmmss'Z'",
    "yyyy-MM-dd'T'HH:mm:ss.FFFFFFFK",
};

namespace
{
// Runs of one pattern letter, or one literal character.
struct Piece
{
    char letter; // 0 for a literal
    // The minimum width when writing, and the number of digits to take when reading; 0 for a
    // literal.
    int count;
    std::string literal;
};

// "HH:mm" becomes H×2, ":", m×2. Each unquoted character outside the letter set is a piece of its
// own, and both walkers rely on that to recognise a lone "." before an optional fraction.
std::vector<Piece> Split(const char* pattern)
{
    std::vector<Piece> pieces;
    for (const char* p = pattern; *p != 0;)
    {
        // Quotes turn a pattern letter into plain text: 'Z' in quotes must be present in the
        // input, while a bare Z is optional. An unclosed quote runs to the end of the pattern.
        if (*p == '\'')
        {
            std::string literal;
            for (++p; *p != 0 && *p != '\''; ++p)
                literal.push_back(*p);
            if (*p == '\'')
                ++p;
            pieces.push_back({0, 0, literal});
            continue;
        }
        if (std::string("yMdHmsfFKZ").find(*p) != std::string::npos)
        {
            const char letter = *p;
            int count = 0;
            while (*p == letter)
            {
                ++p;
                ++count;
            }
            pieces.push_back({letter, count, {}});
            continue;
        }
        pieces.push_back({0, 0, std::string(1, *p++)});
    }
    return pieces;
}

// Pads with zeros on the left and never cuts: 5 at width 2 gives "05", while 2024 at width 2 stays
// "2024".
void AppendNumber(std::string& out, int64_t value, int width)
{
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, width - digits.size(), '0');
    out += digits;
}
}

const char* BackendUtil::DateFormat(int32_t index)
{
    // Valid indexes are 0 to 14; the check comes before the table is read.
    if (index < 0 || index >= kDateFormatCount)
        sr::Raise(sr::New<System::IndexOutOfRangeException>(sr::Str("No date pattern at that index.")));
    return DateFormats[index];
}

String* BackendUtil::FormatDate(System::DateTime date, const char* pattern)
{
    std::string out;
    // Ticks within the current second. A tick is 100 ns, so this is at most seven decimal digits.
    const int64_t fraction = date.get_Ticks() % System::TimeSpan::TicksPerSecond;
    const std::vector<Piece> pieces = Split(pattern);
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        const Piece& piece = pieces[i];
        switch (piece.letter)
        {
        case 0: out += piece.literal; break;
        case 'y': AppendNumber(out, date.get_Year(), piece.count); break;
        case 'M': AppendNumber(out, date.get_Month(), piece.count); break;
        case 'd': AppendNumber(out, date.get_Day(), piece.count); break;
        case 'H': AppendNumber(out, date.get_Hour(), piece.count); break;
        case 'm': AppendNumber(out, date.get_Minute(), piece.count); break;
        case 's': AppendNumber(out, date.get_Second(), piece.count); break;
        case 'f':
        case 'F':
        {
            std::string digits;
            // Padding to seven digits first keeps leading zeros, and cutting then truncates rather
            // than rounds. 120 ms is 1200000 ticks: "fff" writes "120", "FFF" writes "12".
            AppendNumber(digits, fraction, 7);
            digits.resize(std::min(piece.count, 7));
            if (piece.letter == 'F')
            {
                while (!digits.empty() && digits.back() == '0')
                    digits.pop_back();
                // An empty optional fraction takes its point with it.
                if (digits.empty() && !out.empty() && out.back() == '.')
                    out.pop_back();
            }
            out += digits;
            break;
        }
        case 'Z':
        case 'K':
            // A date of any other kind gets no suffix at all, not an offset.
            if (date.get_Kind() == System::DateTimeKind::Utc)
                out += 'Z';
            break;
        default: break;
        }
    }
    return sr::Str(out.c_str());
}

// Succeeds only if the pattern consumes the whole text and the values form a real date. The output
// date is written on success alone, so callers may keep a default in it.
bool BackendUtil::TryParseExact(String* text, const char* pattern, System::DateTime& date)
{
    if (text == nullptr)
        return false;
    const std::string s = sr::ToUtf8(text);
    size_t at = 0;
    // Parts the pattern lacks keep these values, so a date without a time reads as midnight.
    int32_t year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int64_t fraction = 0;
    const std::vector<Piece> pieces = Split(pattern);
    // Takes exactly count digits, so "7" does not satisfy HH. The position moves only when all of
    // them were digits.
    auto digits = [&](int count, int32_t& value)
    {
        if (at + count > s.size())
            return false;
        value = 0;
        for (int i = 0; i < count; ++i)
        {
            const char c = s[at + i];
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        at += count;
        return true;
    };
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        const Piece& piece = pieces[i];
        bool ok = true;
        switch (piece.letter)
        {
        case 0:
            // The point before an optional fraction may be absent with it.
            if (piece.literal == "." && i + 1 < pieces.size() && pieces[i + 1].letter == 'F' &&
                (at >= s.size() || s[at] != '.'))
            {
                // Steps over the F piece as well as the point, leaving the fraction at 0.
                ++i;
                continue;
            }
            // The position never exceeds the text's length here, which compare requires; at the
            // very end a non-empty literal just fails to match.
            ok = s.compare(at, piece.literal.size(), piece.literal) == 0;
            at += piece.literal.size();
            break;
        case 'y': ok = digits(piece.count, year); break;
        case 'M': ok = digits(piece.count, month); break;
        case 'd': ok = digits(piece.count, day); break;
        case 'H': ok = digits(piece.count, hour); break;
        case 'm': ok = digits(piece.count, minute); break;
        case 's': ok = digits(piece.count, second); break;
        case 'f':
        case 'F':
        {
            int read = 0;
            int64_t value = 0;
            while (read < piece.count && at < s.size() && s[at] >= '0' && s[at] <= '9')
            {
                value = value * 10 + (s[at++] - '0');
                ++read;
            }
            // F accepts fewer digits, even none, whereas f needs its full count.
            ok = piece.letter == 'F' || read == piece.count;
            // Scales the digits to ticks: "12" is read as 12 and multiplied by ten five times,
            // giving 1200000 ticks, or 120 ms.
            for (int scale = read; scale < 7; ++scale)
                value *= 10;
            fraction = value;
            break;
        }
        case 'Z':
        case 'K':
            if (at < s.size() && s[at] == 'Z')
                ++at;
            break;
        default: break;
        }
        if (!ok)
            return false;
    }
    // Leftover text is a failure: seven fraction digits overrun FFFFFF and are only read by the
    // table's last entry. The month is checked before DaysInMonth is asked about it.
    if (at != s.size() || year < 1 || month < 1 || month > 12 || day < 1 || day > System::DateTime::DaysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 59)
        return false;
    // The result is marked universal time whether or not the text carried a Z.
    date = System::DateTime::Create(year, month, day, hour, minute, second, 0, System::DateTimeKind::Utc).AddTicks(fraction);
    return true;
}

// Null text fails every pattern and returns false. Since Z and the fraction are optional,
// "2024-03-05T07:08:09" already matches the first entry.
bool BackendUtil::TryParseAny(String* text, System::DateTime& date)
{
    for (const char* pattern : DateFormats)
        if (TryParseExact(text, pattern, date))
            return true;
    return false;
}

// Uses the current local time with a fixed three-digit fraction, such as "2024-03-05
// 07:08:09.120".
String* BackendUtil::Timestamp() { return FormatDate(System::DateTime::get_Now(), DateFormat(9)); }
// Entry 2 drops trailing zeros of the fraction, so the length of this text varies from call to
// call.
String* BackendUtil::ShortTimestamp() { return FormatDate(System::DateTime::get_Now(), DateFormat(2)); }
}
