/*
 * Implements the text helpers on plain C strings, string views and core::string: comparing,
 * copying, joining, converting, formatting and encoding. Functions that build a string of known
 * size measure first and then fill, so the buffer is allocated once. Conversions share private
 * helpers: the integer parsers narrow the result of ParseDecimal, number output goes through
 * Printed, and Base64 uses the same routine to count and to decode. UTF16String closes the file;
 * it either owns its buffer, freed under its own label, or borrows the caller's.
 */
#include "Runtime/Utilities/Word.h"

#include <cstdio>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"

// --- comparison and search -----------------------------------------------------

bool BeginsWith(const char* text, const char* prefix)
{
    // A text shorter than the prefix needs no check of its own: its terminator differs from the
    // next prefix character and ends the loop, as with "ab" against "abc".
    for (; *prefix != '\0'; ++text, ++prefix)
        if (*text != *prefix)
            return false;
    return true;
}

bool BeginsWithCaseInsensitive(const char* text, const char* prefix)
{
    for (; *prefix != '\0'; ++text, ++prefix)
        if (*text == '\0' || ToLower(*text) != ToLower(*prefix))
            return false;
    return true;
}

bool EndsWith(const char* text, size_t textLength, const char* suffix, size_t suffixLength)
{
    // Without this check the unsigned subtraction below would wrap and point far outside the text.
    if (suffixLength > textLength)
        return false;
    return std::memcmp(text + textLength - suffixLength, suffix, suffixLength) == 0;
}

bool EndsWithCaseInsensitive(const char* text, size_t textLength, const char* suffix, size_t suffixLength)
{
    if (suffixLength > textLength)
        return false;
    const char* tail = text + textLength - suffixLength;
    for (size_t i = 0; i < suffixLength; ++i)
        if (ToLower(tail[i]) != ToLower(suffix[i]))
            return false;
    return true;
}

int CompareCStrings(const char* a, const char* b)
{
    // Plain char may be signed, which would sort bytes from 0x80 up before ASCII.
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    while (*x != 0 && *x == *y)
        ++x, ++y;
    return static_cast<int>(*x) - static_cast<int>(*y);
}

int CompareStringsIgnoreCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        const unsigned char x = static_cast<unsigned char>(ToLower(*a));
        const unsigned char y = static_cast<unsigned char>(ToLower(*b));
        // Equal characters end the loop when both are the terminator, and the difference is then
        // 0.
        if (x != y || x == 0)
            return static_cast<int>(x) - static_cast<int>(y);
    }
}

int CompareBounded(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        if (x != y)
            return static_cast<int>(x) - static_cast<int>(y);
        // Both strings end here, so the bytes after the terminator must not be read or compared.
        if (x == 0)
            return 0;
    }
    return 0;
}

int CompareBoundedIgnoreCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        const unsigned char x = static_cast<unsigned char>(ToLower(a[i]));
        const unsigned char y = static_cast<unsigned char>(ToLower(b[i]));
        if (x != y)
            return static_cast<int>(x) - static_cast<int>(y);
        if (x == 0)
            return 0;
    }
    return 0;
}

const char* FindSubstring(const char* text, const char* pattern)
{
    return std::strstr(text, pattern);
}

// The text needs textLength readable bytes but no terminator; the pattern must be terminated.
const char* FindSubstringBounded(const char* text, const char* pattern, size_t textLength)
{
    const size_t patternLength = std::strlen(pattern);
    if (patternLength == 0)
        return text;
    if (patternLength > textLength)
        return nullptr;
    // Last start at which the whole pattern still fits: 11 - 5 = 6 for "world" in eleven
    // characters. The check above keeps the subtraction from wrapping.
    const size_t last = textLength - patternLength;
    for (size_t i = 0; i <= last; ++i)
        if (text[i] == pattern[0] && std::memcmp(text + i, pattern, patternLength) == 0)
            return text + i;
    return nullptr;
}

// --- copy and concatenation ----------------------------------------------------

size_t CopyCStringBounded(char* destination, const char* source, size_t destinationCapacity, size_t n)
{
    // No room even for the terminator: touch nothing.
    if (destinationCapacity == 0 || destination == nullptr)
        return 0;
    // One byte is kept for the terminator: capacity 4 and n 6 give 3. The source is not searched
    // for its end, so it must have count readable bytes.
    const size_t count = n < destinationCapacity ? n : destinationCapacity - 1;
    if (count != 0)
        std::memcpy(destination, source, count);
    destination[count] = '\0';
    return count;
}

core::string ConcatCStrings(const char* a, const char* b)
{
    const size_t na = std::strlen(a), nb = std::strlen(b);
    core::string r;
    r.reserve(na + nb);
    r.append(a, na);
    r.append(b, nb);
    return r;
}

core::string ConcatStringWithCString(const core::string& a, const char* b)
{
    const size_t nb = std::strlen(b);
    core::string r;
    r.reserve(a.size() + nb);
    r.append(a);
    r.append(b, nb);
    return r;
}

core::string JoinWithSeparator(const core::string& a, const char* separator, const core::string& b)
{
    core::string r(a);
    // The separator goes between two non-empty parts, so joining onto an empty string adds no
    // stray separator.
    if (!a.empty() && !b.empty())
        r.append(separator);
    r.append(b);
    return r;
}

core::string JoinWithSeparator(const core::string& a, char separator, const core::string& b)
{
    // A separator of '\0' ends the text at once and joins the parts directly.
    const char text[2] = { separator, '\0' };
    return JoinWithSeparator(a, text, b);
}

core::string JoinStrings(const char* separator, const core::string* strings, size_t count)
{
    core::string r(kMemTempAlloc);
    // Returns before count - 1, which would wrap for an empty list.
    if (count == 0)
        return r;
    const size_t separatorLength = std::strlen(separator);
    // For ", " with "a", "bb" and "ccc" this is 2 * 2 + 6 = 10, the exact final length.
    size_t total = separatorLength * (count - 1);
    for (size_t i = 0; i < count; ++i)
        total += strings[i].size();
    r.reserve(total);
    for (size_t i = 0; i < count; ++i)
    {
        if (i != 0)
            r.append(separator, separatorLength);
        r.append(strings[i]);
    }
    return r;
}

// --- numbers -------------------------------------------------------------------

namespace
{
core::string Printed(const char* format, ...) SEDGE_PRINTF_LIKE(1, 2);
core::string Printed(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (n <= 0)
        return core::string();
    // vsnprintf returns the length it wanted, which may exceed the buffer; the clamp cuts long
    // output at 511 characters.
    return core::string(buffer, static_cast<size_t>(n) < sizeof(buffer) ? static_cast<size_t>(n) : sizeof(buffer) - 1, kMemString);
}

// Blanks, one optional sign, then decimal digits; the magnitude wraps silently.
uint64_t ParseDecimal(std::string_view text, bool& negative)
{
    negative = false;
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    // One sign is accepted; a second one is no digit, so "+-5" parses as 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    {
        negative = text[i] == '-';
        ++i;
    }
    uint64_t value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i)
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    return value;
}
}

core::string IntToString(int32_t value) { return Printed("%i", value); }
core::string UIntToString(uint32_t value) { return Printed("%u", value); }
core::string Int64ToString(int64_t value) { return Printed("%lli", static_cast<long long>(value)); }
core::string UInt64ToString(uint64_t value) { return Printed("%llu", static_cast<unsigned long long>(value)); }
core::string FloatToString(float value) { return Printed("%f", static_cast<double>(value)); }

int32_t StringToInt(std::string_view text)
{
    bool negative;
    const uint32_t magnitude = static_cast<uint32_t>(ParseDecimal(text, negative));
    // Negating as unsigned is defined even for 2147483648, which becomes the smallest int32_t.
    // Negating the signed value would overflow.
    return static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
}

int64_t StringToInt64(std::string_view text)
{
    bool negative;
    const uint64_t magnitude = ParseDecimal(text, negative);
    return static_cast<int64_t>(negative ? 0ull - magnitude : magnitude);
}

uint32_t StringToUInt32(std::string_view text)
{
    bool negative;
    const uint32_t magnitude = static_cast<uint32_t>(ParseDecimal(text, negative));
    // Negative input gives 0 rather than the wrapped value.
    return negative ? 0u : magnitude;
}

uint64_t StringToUInt64(std::string_view text)
{
    bool negative;
    const uint64_t magnitude = ParseDecimal(text, negative);
    return negative ? 0u : magnitude;
}

// Blanks and exponents are not handled. The text must be terminated, and consumed may be null; it
// receives the index where parsing stopped.
float StringToFloat(const char* text, size_t* consumed)
{
    size_t i = 0;
    double sign = 1.0;
    if (text[i] == '+' || text[i] == '-')
    {
        sign = text[i] == '-' ? -1.0 : 1.0;
        ++i;
    }
    else if (!IsDigit(text[i]))
    {
        if (consumed)
            *consumed = 0;
        return 0.0f;
    }
    double value = 0.0;
    for (; IsDigit(text[i]); ++i)
        value = value * 10.0 + (text[i] - '0');
    if (text[i] == '.')
    {
        ++i;
        double weight = 0.1;
        // Each further digit weighs a tenth of the one before: ".25" adds 2 * 0.1 and 5 * 0.01.
        for (; IsDigit(text[i]); ++i, weight *= 0.1)
            value += (text[i] - '0') * weight;
    }
    if (consumed)
        *consumed = i;
    return static_cast<float>(sign * value);
}

// --- formatting ----------------------------------------------------------------

int FormatBoundedV(char* buffer, size_t size, const char* format, va_list args)
{
    if (buffer == nullptr || size == 0)
        return 0;
    const int wanted = std::vsnprintf(buffer, size, format, args);
    // Keeps the buffer terminated even when vsnprintf reports an error.
    buffer[size - 1] = '\0';
    if (wanted < 0)
        return 0;
    // Returning size, which a complete result can't reach, tells the caller that text was cut: 13
    // wanted characters in a buffer of 6 give 6.
    return static_cast<size_t>(wanted) < size ? wanted : static_cast<int>(size);
}

int FormatBounded(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = FormatBoundedV(buffer, size, format, args);
    va_end(args);
    return n;
}

namespace
{
// Expands "{0}".."{9}"; with a null output it only measures.
size_t ExpandPlaceholders(const char* format, const char* const* args, size_t argCount, char* out)
{
    size_t n = 0;
    // Counts in both passes and copies just when there is an output, so measuring and writing
    // can't disagree on the length.
    auto put = [&](const char* s, size_t count) {
        if (out)
            std::memcpy(out + n, s, count);
        n += count;
    };
    const char* p = format;
    while (*p != '\0')
    {
        // Doubled braces must be tested before placeholders, or "{{0}}" would be taken for one.
        if (p[0] == '{' && p[1] == '{')
        {
            put("{", 1);
            p += 2;
        }
        else if (p[0] == '}')
        {
            put("}", 1);
            p += (p[1] == '}') ? 2 : 1;
        }
        else if (p[0] == '{')
        {
            const char* close = std::strchr(p, '}');
            if (close == nullptr)
                break;  // the format ends inside a placeholder
            // A placeholder that doesn't start with a digit, such as "{x}", leaves nothing behind.
            if (IsDigit(p[1]))
            {
                const size_t index = static_cast<size_t>(p[1] - '0');
                // An index without an argument keeps its placeholder, copied from brace to brace.
                if (index < argCount)
                    put(args[index], std::strlen(args[index]));
                else
                    put(p, static_cast<size_t>(close - p) + 1);
            }
            p = close + 1;
        }
        else
        {
            const char* run = p;
            while (*p != '\0' && *p != '{' && *p != '}')
                ++p;
            put(run, static_cast<size_t>(p - run));
        }
    }
    return n;
}
}

core::string FormatWithPlaceholders(const char* format, ...)
{
    enum { kMaxArguments = 10 };
    const char* args[kMaxArguments];
    size_t count = 0;
    va_list list;
    va_start(list, format);
    // Reading ends at a null pointer or after ten arguments. A caller passing fewer must end the
    // list with a null, or va_arg reads beyond what was given.
    while (count < kMaxArguments)
    {
        const char* arg = va_arg(list, const char*);
        if (arg == nullptr)
            break;
        args[count++] = arg;
    }
    va_end(list);

    if (count == 0)
        return core::string(format);
    // The first pass measures and the second writes into exactly that size, so the argument
    // strings must not change in between.
    const size_t size = ExpandPlaceholders(format, args, count, nullptr);
    core::string result;
    result.resize(size);
    if (size != 0)
        ExpandPlaceholders(format, args, count, result.data());
    return result;
}

core::string FormatBytes(int64_t size)
{
    if (size < 0)
        return core::string("Unknown");
    if (size < 512)
        return Printed("%lld B", static_cast<long long>(size));
    // Each limit is half of the next unit, so values from 512 bytes up show as 0.5 KB.
    if (size < 512 * 1024)
        return Printed("%01.1f KB", static_cast<double>(size) / 1024.0);
    // The integer division drops the odd bytes first: 536870911 / 1024 is 524287, and divided by
    // 1024.0 that prints as 512.0 MB.
    if (size <= 536870911)
        return Printed("%01.1f MB", static_cast<double>(size / 1024) / 1024.0);
    return Printed("%01.2f GB", static_cast<double>(size / 1048576) / 1024.0);
}

// --- trimming, splitting, replacing --------------------------------------------

core::string TrimString(std::string_view text, std::string_view characters)
{
    const size_t first = text.find_first_not_of(characters);
    if (first == std::string_view::npos)
        return core::string();
    // Some character outside the set exists, or the line above would have returned, so this search
    // succeeds.
    const size_t last = text.find_last_not_of(characters);
    return core::string(text.data() + first, last - first + 1, kMemString);
}

void ReplaceAll(core::string& s, std::string_view from, std::string_view to, size_t startPosition)
{
    // An empty search text would match without moving forward and never end; a start past the end
    // would make the copy below read outside the string.
    if (from.empty() || startPosition > s.size())
        return;
    // Equal lengths allow overwriting in place. from and to must not be views into s here, because
    // the pattern would change while it is being searched for.
    if (from.size() == to.size())
    {
        if (from.size() == 1)
        {
            if (s.find(from[0], startPosition) == core::string::npos)
                return;
            char* p = s.data();
            for (size_t i = startPosition, n = s.size(); i < n; ++i)
                if (p[i] == from[0])
                    p[i] = to[0];
            return;
        }
        // The search resumes behind the replaced piece, so text just written is not matched again.
        for (size_t pos = s.find(from.data(), startPosition, from.size()); pos != core::string::npos;
             pos = s.find(from.data(), pos + from.size(), from.size()))
        {
            std::memcpy(s.data() + pos, to.data(), to.size());
        }
        return;
    }

    size_t pos = s.find(from.data(), startPosition, from.size());
    if (pos == core::string::npos)
        return;
    // Built under the label of s, so the string keeps its label after the swap.
    core::string result(s.get_memory_label());
    result.reserve(s.size());
    result.append(s.data(), startPosition);
    // Marks how much of s has been carried over. Each round copies the gap before the match, then
    // the replacement, and moves the mark past the match; the tail follows after the loop.
    size_t copied = startPosition;
    while (pos != core::string::npos)
    {
        result.append(s.data() + copied, pos - copied);
        result.append(to.data(), to.size());
        copied = pos + from.size();
        pos = s.find(from.data(), copied, from.size());
    }
    result.append(s.data() + copied, s.size() - copied);
    s.swap(result);
}

bool StartsWithURLScheme(const core::string& text)
{
    size_t i = 0;
    while (i < text.size() && IsAlpha(text[i]))
        ++i;
    // At least one letter is needed, so "://x" fails. A digit stops the scan, and the comparison
    // at that spot then fails too.
    return i > 0 && text.compare(i, 3, "://") == 0;
}

// --- hexadecimal and Base64 ----------------------------------------------------

void BytesToHex(const void* data, size_t length, char* out)
{
    static const char kDigits[] = "0123456789abcdef";
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Writes 2 * length characters, high digit first and without a terminator, so the caller must
    // add one if it needs it.
    for (size_t i = 0; i < length; ++i)
    {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0xF];
    }
}

namespace
{
inline int HexValue(char c)
{
    // Relies on the ASCII order of digits, capitals and small letters. Other characters are not
    // detected, so callers must pass hexadecimal digits.
    if (c <= '9')
        return c - '0';
    if (c <= 'Z')
        return c - 'A' + 10;
    return c - 'a' + 10;
}
}

void HexToBytes(const char* text, size_t byteCount, void* out)
{
    uint8_t* bytes = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < byteCount; ++i)
        bytes[i] = static_cast<uint8_t>((HexValue(text[2 * i]) << 4) | HexValue(text[2 * i + 1]));
}

core::string Hash128ToString(const uint32_t words[4])
{
    static const char kDigits[] = "0123456789abcdef";
    char text[32];
    // Takes each word from its top four bits down, shifting by 28, 24 and so on to 0, so the text
    // doesn't depend on the machine's byte order.
    for (int w = 0; w < 4; ++w)
        for (int d = 0; d < 8; ++d)
            text[w * 8 + d] = kDigits[(words[w] >> (28 - 4 * d)) & 0xF];
    return core::string(text, 32, kMemString);
}

core::string BytesToHexString(const uint8_t bytes[16])
{
    // Each snprintf also writes a terminator, which the next one overwrites; the last lands in the
    // extra 33rd byte.
    char text[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02hhx", bytes[i]);
    return core::string(text, 32, kMemString);
}

namespace
{
inline int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Decodes into out (null: only counts). Returns false on a character outside the alphabet.
bool Base64Run(const char* text, size_t textLength, uint8_t* out, size_t& written)
{
    written = 0;
    uint32_t group = 0;
    int values = 0;
    auto flush = [&]() {
        // A partial group of two or three values gives one or two bytes.
        if (values >= 2)
        {
            // Moves the bits to the top of a 24-bit group. For "TW" the values 19 and 22 make
            // 1238; shifted left by 12 and then right by 16, that gives 77, the letter M.
            const uint32_t bits = group << (6 * (4 - values));
            for (int b = 0; b < values - 1; ++b)
            {
                if (out)
                    out[written] = static_cast<uint8_t>(bits >> (16 - 8 * b));
                ++written;
            }
        }
        // A lone value is discarded here, since its six bits can't fill a byte.
        group = 0;
        values = 0;
    };
    for (size_t i = 0; i < textLength; ++i)
    {
        const char c = text[i];
        if (c == '\0' || IsSpace(c))
            continue;
        if (c == '=')
        {
            // Padding closes the group but not the input: decoding goes on with a fresh group.
            flush();
            continue;
        }
        const int v = Base64Value(c);
        if (v < 0)
            return false;
        group = (group << 6) | static_cast<uint32_t>(v);
        if (++values == 4)
        {
            for (int b = 0; b < 3; ++b)
            {
                if (out)
                    out[written] = static_cast<uint8_t>(group >> (16 - 8 * b));
                ++written;
            }
            group = 0;
            values = 0;
        }
    }
    // Input without padding still has its last partial group decoded.
    flush();
    return true;
}
}

size_t Base64Decode(const char* text, size_t textLength, uint8_t* out, size_t outCapacity)
{
    // Enough for any text of this length, as four characters yield at most three bytes. A null
    // text asks for this number.
    const size_t bound = textLength * 3 / 4 + 3;
    if (text == nullptr)
        return bound;
    size_t exact = 0;
    if (out == nullptr || outCapacity == 0)
        return Base64Run(text, textLength, nullptr, exact) ? exact : 0;
    if (outCapacity < bound)
    {
        // With less room than the bound, a counting pass runs first, so nothing is written unless
        // the whole result fits.
        if (!Base64Run(text, textLength, nullptr, exact) || exact > outCapacity)
            return 0;
    }
    size_t written = 0;
    return Base64Run(text, textLength, out, written) ? written : 0;
}

// --- UTF-16 text ---------------------------------------------------------------

int32_t ConvertUTF8ToUTF16(const char* utf8, size_t utf8Length, uint16_t* out)
{
    // The output needs room for utf8Length units: no sequence produces more units than it has
    // bytes, a four-byte one giving two.
    const uint8_t* s = reinterpret_cast<const uint8_t*>(utf8);
    int32_t n = 0;
    size_t i = 0;
    while (i < utf8Length)
    {
        const uint8_t c = s[i];
        uint32_t cp;
        size_t extra;
        uint32_t minimum;
        if (c < 0x80)
        {
            out[n++] = c;
            ++i;
            continue;
        }
        // The lead byte gives the sequence length; minimum is the smallest code point that needs
        // that length and serves to reject overlong forms.
        if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; minimum = 0x80; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; minimum = 0x800; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; minimum = 0x10000; }
        else
        {
            out[n++] = 0xFFFD;
            ++i;
            continue;
        }
        size_t k = 1;
        for (; k <= extra && i + k < utf8Length && (s[i + k] & 0xC0) == 0x80; ++k)
            cp = (cp << 6) | (s[i + k] & 0x3F);
        // Replaces a sequence that is cut short, overlong, above 0x10FFFF or in the surrogate
        // range. Only the k bytes examined are skipped, so a byte that broke the sequence is
        // decoded afresh.
        if (k <= extra || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        {
            out[n++] = 0xFFFD;
            i += k;
            continue;
        }
        i += k;
        if (cp >= 0x10000)
        {
            // U+1F600 leaves 0xF600 here; its upper bits, 0x3D, give 0xD83D and its lower ten,
            // 0x200, give 0xDE00.
            cp -= 0x10000;
            out[n++] = static_cast<uint16_t>(0xD800 | (cp >> 10));
            out[n++] = static_cast<uint16_t>(0xDC00 | (cp & 0x3FF));
        }
        else
        {
            out[n++] = static_cast<uint16_t>(cp);
        }
    }
    return n;
}

UTF16String::UTF16String(MemLabelId label_) : text(nullptr), length(0), owns(false), label(label_) {}

// The fields must be set before CopyString, which releases the old text and would otherwise act on
// random values.
UTF16String::UTF16String(const char* utf8, MemLabelId label_) : text(nullptr), length(0), owns(false), label(label_)
{
    if (utf8)
        CopyString(utf8, static_cast<int32_t>(std::strlen(utf8)));
}

UTF16String::UTF16String(const UTF16String& other, MemLabelId label_) : text(nullptr), length(0), owns(false), label(label_)
{
    *this = other;
}

UTF16String::UTF16String(const UTF16String& other) : UTF16String(other, other.label) {}

UTF16String& UTF16String::operator=(const UTF16String& other)
{
    // Besides saving a copy, this keeps a borrowed string borrowed; going on would turn it into an
    // owned one.
    if (&other == this)
        return *this;
    uint16_t* copy = nullptr;
    if (other.length > 0 && other.text != nullptr)
    {
        // Allocated under this string's label, not the other's, because Release frees with it. The
        // source may be borrowed; the copy is owned.
        copy = static_cast<uint16_t*>(SEDGE_MALLOC_ALIGNED(label, static_cast<size_t>(other.length) * sizeof(uint16_t), 16));
        std::memcpy(copy, other.text, static_cast<size_t>(other.length) * sizeof(uint16_t));
    }
    const int32_t newLength = copy ? other.length : 0;
    Release();
    text = copy;
    length = newLength;
    owns = copy != nullptr;
    return *this;
}

UTF16String::~UTF16String()
{
    Release();
}

void UTF16String::Release()
{
    // Borrowed text is merely forgotten. The reset makes a second call harmless.
    if (owns && text != nullptr)
        SEDGE_FREE(label, text);
    text = nullptr;
    length = 0;
    owns = false;
}

void UTF16String::CopyString(const char* utf8, int32_t utf8Length)
{
    uint16_t* buffer = nullptr;
    int32_t units = 0;
    if (utf8 != nullptr && utf8Length > 0)
    {
        // One unit for each input byte is the upper limit; length later holds the units really
        // written, and no terminator is added.
        buffer = static_cast<uint16_t*>(SEDGE_MALLOC_ALIGNED(label, static_cast<size_t>(utf8Length) * 2, 16));
        units = ConvertUTF8ToUTF16(utf8, static_cast<size_t>(utf8Length), buffer);
    }
    Release();
    text = buffer;
    length = units;
    owns = buffer != nullptr;
}

void UTF16String::BorrowString(const uint16_t* characters, int32_t characterCount)
{
    // Old text is freed first, so characters must not point into a buffer this string owns. The
    // new text stays the caller's and must live as long as it is used here.
    Release();
    text = const_cast<uint16_t*>(characters);
    length = characters ? characterCount : 0;
    owns = false;
}
