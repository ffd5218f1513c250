/*
 * Implements string searching, slicing, case mapping, padding and joining, the composite
 * formatter, a growable character buffer and UTF-8 conversion, then publishes a selection of them
 * to scripts by name. String operations leave their input unchanged; some return the same object
 * when there is nothing to do, others build a new one. Numbers, objects and formatted text
 * appended to a builder become a string first and end in the string overload of Append, which
 * takes its space from Reserve. String::Format converts its format to UTF-8 and shares one parser,
 * FormatComposite, with native callers. Bad arguments raise script exceptions, and the code after
 * each check relies on Raise not returning.
 */
#include "Platform/ScriptRuntime/System/Text.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Platform/ScriptRuntime/Runtime.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"

namespace
{
// Decides what Trim strips and what IsNullOrWhiteSpace accepts. The 0x2000 range stops at 0x200A,
// so the zero-width space 0x200B counts as text.
bool IsWhiteSpace(char16_t c)
{
    return c == u' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x85 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Invariant case mapping for Latin-1, Latin Extended-A, Greek and Cyrillic.
char16_t ToUpperChar(char16_t c)
{
    // In these blocks the capital sits 32 below the small letter: 0x44F becomes 0x42F. 0xF7 is the
    // division sign, which would turn into the multiplication sign 0xD7, and final sigma 0x3C2
    // would land on the unassigned 0x3A2, so both are left out.
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) || (c >= 0x430 && c <= 0x44F))
        return static_cast<char16_t>(c - 32);
    // The second row of small Cyrillic letters lies 80 above its capitals: 0x451 becomes 0x401.
    if (c >= 0x450 && c <= 0x45F)
        return static_cast<char16_t>(c - 80);
    // The capital of this Latin-1 letter lies outside Latin-1, so no fixed offset reaches it.
    if (c == 0xFF)
        return 0x178;
    if (c >= 0x100 && c <= 0x17F && (c & 1) && c != 0x131 && c != 0x138 && c != 0x149 && !(c >= 0x139 && c <= 0x148) && !(c >= 0x179 && c <= 0x17E))
        return static_cast<char16_t>(c - 1);
    // In these two runs the capital is the odd code and the small letter the even one, the reverse
    // of their neighbours: 0x13A becomes 0x139, while 0x101 becomes 0x100 above.
    if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && !(c & 1))
        return static_cast<char16_t>(c - 1);
    return c;
}

// Works block by block like ToUpperChar with the offsets added instead of subtracted. One unit
// maps to one unit, so callers can convert in place without the length changing.
char16_t ToLowerChar(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return static_cast<char16_t>(c + 32);
    if (c >= 0x400 && c <= 0x40F)
        return static_cast<char16_t>(c + 80);
    if (c == 0x178)
        return 0xFF;
    // Here capitals are even, so 0x100 becomes 0x101. The dotted capital I, 0x130, is skipped
    // because adding one would give the dotless small i, a different letter.
    if (c >= 0x100 && c <= 0x17F && !(c & 1) && c != 0x130 && c != 0x138 && !(c >= 0x139 && c <= 0x148) && !(c >= 0x179 && c <= 0x17E))
        return static_cast<char16_t>(c + 1);
    if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && (c & 1))
        return static_cast<char16_t>(c + 1);
    return c;
}

// Checks that start and length describe a slice of total elements; an empty slice at the very end
// passes. Subtracting length from total, rather than adding it to start, keeps large arguments
// from overflowing. With total 5, start 3 and length 4 the test is 3 > 1, and since start itself
// fits, the exception names "length".
void CheckRange(int32_t start, int32_t length, int32_t total)
{
    if (start < 0 || length < 0 || start > total - length)
        sr::Raise(sr::New<System::ArgumentOutOfRangeException>(sr::Str(start < 0 || start > total ? "startIndex" : "length")));
}

// Returns its argument so that a check can sit inside an expression, as GetBytes does; name is the
// parameter the script exception reports.
System::String* NotNull(System::String* s, const char* name)
{
    if (s == nullptr)
        sr::Raise<System::ArgumentNullException>(name);
    return s;
}
}

namespace System
{
// A start past the end makes the computed length negative; CheckRange then still blames
// "startIndex", because it tests start against the total first.
String* String::Substring(int32_t start)
{
    return Substring(start, m_Length - start);
}

String* String::Substring(int32_t start, int32_t length)
{
    CheckRange(start, length, m_Length);
    // The whole string needs no copy. Trim relies on this to return the same object when there is
    // nothing to strip.
    if (start == 0 && length == m_Length)
        return this;
    return sr::NewString(m_FirstChar + start, length);
}

int32_t String::IndexOf(char16_t c, int32_t start)
{
    // start may equal the length, which searches nothing and gives -1.
    if (start < 0 || start > m_Length)
        sr::Raise(sr::New<ArgumentOutOfRangeException>(sr::Str("startIndex")));
    for (int32_t i = start; i < m_Length; ++i)
        if (m_FirstChar[i] == c)
            return i;
    return -1;
}

// Finds the first ordinal match at or after start. An empty value matches at start itself, even at
// the end of the string, and a value longer than the text leaves last negative, so neither loop
// runs and the result is -1.
int32_t String::IndexOf(String* value, int32_t start)
{
    NotNull(value, "value");
    if (start < 0 || start > m_Length)
        sr::Raise(sr::New<ArgumentOutOfRangeException>(sr::Str("startIndex")));
    const int32_t length = value->m_Length;
    if (length == 0)
        return start;
    // Scan for the first character, eight at a time where SSE2 is there,
    // then compare the rest.
    const char16_t first = value->m_FirstChar[0];
    // The first character is matched separately, so only the remainder is compared. The empty
    // value must have returned already, or length - 1 would wrap to a huge size here.
    const size_t restBytes = sizeof(char16_t) * static_cast<size_t>(length - 1);
    // The last position where value still fits. Keeping candidates at or below it is what keeps
    // every memcmp inside the string.
    const int32_t last = m_Length - length;
    int32_t i = start;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(first));
    // Requiring i + 7 <= last means all eight lanes are valid starting positions, so neither the
    // load nor the comparisons read past the text. Positions left over go to the plain loop below,
    // which continues from the same i.
    for (; i + 7 <= last; i += 8)
    {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_FirstChar + i));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(chars, wanted)));
        while (mask != 0)
        {
            // The byte mask holds two bits per character, hence the halving: a match in lane 3
            // sets bits 6 and 7, the lowest set bit is 6, and 6 / 2 gives 3. Taking the lowest bit
            // first yields the earliest match.
            const int32_t at = i + __builtin_ctz(mask) / 2;
            if (std::memcmp(m_FirstChar + at + 1, value->m_FirstChar + 1, restBytes) == 0)
                return at;
            mask &= mask - 1;
            mask &= mask - 1; // both bytes of the character
        }
    }
#endif
    for (; i <= last; ++i)
        if (m_FirstChar[i] == first && std::memcmp(m_FirstChar + i + 1, value->m_FirstChar + 1, restBytes) == 0)
            return i;
    return -1;
}

int32_t String::LastIndexOf(char16_t c)
{
    for (int32_t i = m_Length - 1; i >= 0; --i)
        if (m_FirstChar[i] == c)
            return i;
    return -1;
}

bool String::Contains(String* value)
{
    return IndexOf(value) >= 0;
}

// The length test must come first, since std::equal reads as many characters from this string as
// value has. An empty value matches.
bool String::StartsWith(String* value)
{
    NotNull(value, "value");
    return value->m_Length <= m_Length && std::equal(value->m_FirstChar, value->m_FirstChar + value->m_Length, m_FirstChar);
}

bool String::EndsWith(String* value)
{
    NotNull(value, "value");
    return value->m_Length <= m_Length &&
           std::equal(value->m_FirstChar, value->m_FirstChar + value->m_Length, m_FirstChar + m_Length - value->m_Length);
}

// Maps the characters inside the new string, so the original keeps its case.
String* String::ToUpperInvariant()
{
    String* s = sr::NewString(m_FirstChar, m_Length);
    for (int32_t i = 0; i < m_Length; ++i)
        s->m_FirstChar[i] = ToUpperChar(s->m_FirstChar[i]);
    return s;
}

String* String::ToLowerInvariant()
{
    String* s = sr::NewString(m_FirstChar, m_Length);
    for (int32_t i = 0; i < m_Length; ++i)
        s->m_FirstChar[i] = ToLowerChar(s->m_FirstChar[i]);
    return s;
}

String* String::Trim()
{
    // The start < end guards make a string of nothing but white space end with both indexes at its
    // length, which gives an empty slice.
    int32_t start = 0, end = m_Length;
    while (start < end && IsWhiteSpace(m_FirstChar[start]))
        ++start;
    while (end > start && IsWhiteSpace(m_FirstChar[end - 1]))
        --end;
    return Substring(start, end - start);
}

// Replaces matches from left to right without overlap; inserted text is not searched again.
// Replacing "aa" in "aaa" with "b" gives "ba". A null newValue deletes the matches.
String* String::Replace(String* oldValue, String* newValue)
{
    NotNull(oldValue, "oldValue");
    // An empty oldValue would match at every position without moving i forward, and the loop would
    // not end.
    if (oldValue->m_Length == 0)
        sr::Raise<ArgumentException>("String cannot be of zero length.", "oldValue");
    std::u16string out;
    int32_t i = 0;
    for (int32_t found; (found = IndexOf(oldValue, i)) >= 0; i = found + oldValue->m_Length)
    {
        out.append(m_FirstChar + i, m_FirstChar + found);
        if (newValue != nullptr)
            out.append(newValue->m_FirstChar, newValue->m_FirstChar + newValue->m_Length);
    }
    // After any match i is at least the length of oldValue, which is not zero, so i == 0 means
    // nothing was found.
    if (i == 0)
        return this;
    out.append(m_FirstChar + i, m_FirstChar + m_Length);
    return sr::NewString(out.data(), static_cast<int32_t>(out.size()));
}

String* String::Replace(char16_t oldChar, char16_t newChar)
{
    String* s = sr::NewString(m_FirstChar, m_Length);
    std::replace(s->m_FirstChar, s->m_FirstChar + m_Length, oldChar, newChar);
    return s;
}

// Keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty string gives one empty piece.
sr::Array<String*>* String::Split(char16_t separator)
{
    // One piece more than there are separators. The loop must store exactly this many, so both
    // passes have to use the same test.
    int32_t parts = 1 + static_cast<int32_t>(std::count(m_FirstChar, m_FirstChar + m_Length, separator));
    auto* result = sr::Array<String*>::New(parts);
    int32_t start = 0, k = 0;
    // Runs one step past the last character so that the end of the string closes the final piece;
    // the i == m_Length test comes first to avoid reading a character there.
    for (int32_t i = 0; i <= m_Length; ++i)
        if (i == m_Length || m_FirstChar[i] == separator)
        {
            result->data()[k++] = sr::NewString(m_FirstChar + start, i - start);
            start = i + 1;
        }
    return result;
}

// Right-aligns the text within width and does not truncate: a width at or below the current length
// returns this same string.
String* String::PadLeft(int32_t width, char16_t padding)
{
    if (width < 0)
        sr::Raise(sr::New<ArgumentOutOfRangeException>(sr::Str("totalWidth")));
    if (width <= m_Length)
        return this;
    // The new string's characters are not set yet; the fill and the copy together must cover
    // exactly width of them.
    String* s = sr::NewStringUninitialized(width);
    std::fill(s->m_FirstChar, s->m_FirstChar + width - m_Length, padding);
    std::copy(m_FirstChar, m_FirstChar + m_Length, s->m_FirstChar + width - m_Length);
    return s;
}

String* String::PadRight(int32_t width, char16_t padding)
{
    if (width < 0)
        sr::Raise(sr::New<ArgumentOutOfRangeException>(sr::Str("totalWidth")));
    if (width <= m_Length)
        return this;
    String* s = sr::NewStringUninitialized(width);
    std::copy(m_FirstChar, m_FirstChar + m_Length, s->m_FirstChar);
    std::fill(s->m_FirstChar + m_Length, s->m_FirstChar + width, padding);
    return s;
}

int32_t String::CompareTo(String* other)
{
    // The sr:: prefix picks the runtime's function over the member of the same name. In
    // String::CompareOrdinal below, leaving it out would make the method call itself.
    return sr::CompareOrdinal(this, other);
}

bool String::IsNullOrWhiteSpace(String* s)
{
    return s == nullptr || std::all_of(s->m_FirstChar, s->m_FirstChar + s->m_Length, IsWhiteSpace);
}

bool String::Equals(String* a, String* b)
{
    // The identity test also covers two nulls; a null on the left alone gives false without a call
    // through it.
    return a == b || (a != nullptr && a->Equals(b));
}

int32_t String::CompareOrdinal(String* a, String* b)
{
    return sr::CompareOrdinal(a, b);
}

String* String::Concat(String* a, String* b)
{
    return Concat(a, b, nullptr);
}

String* String::Concat(String* a, String* b, String* c)
{
    // Null operands count as empty, which also lets the two-operand form pass null as its third.
    int32_t la = a ? a->m_Length : 0, lb = b ? b->m_Length : 0, lc = c ? c->m_Length : 0;
    String* s = sr::NewStringUninitialized(la + lb + lc);
    if (la)
        std::copy(a->m_FirstChar, a->m_FirstChar + la, s->m_FirstChar);
    if (lb)
        std::copy(b->m_FirstChar, b->m_FirstChar + lb, s->m_FirstChar + la);
    if (lc)
        std::copy(c->m_FirstChar, c->m_FirstChar + lc, s->m_FirstChar + la + lb);
    return s;
}

String* String::Join(String* separator, sr::Array<String*>* values)
{
    // The cast only lets the array go through the null check; nothing is read through the String
    // pointer.
    NotNull(reinterpret_cast<String*>(values), "value");
    std::u16string out;
    for (int32_t i = 0; i < values->get_Length(); ++i)
    {
        // Separators depend on the position, not on the element, so a null entry still takes its
        // place: "a", null, "b" joined with "," gives "a,,b".
        if (i != 0 && separator != nullptr)
            out.append(separator->m_FirstChar, separator->m_FirstChar + separator->m_Length);
        if (String* v = values->data()[i])
            out.append(v->m_FirstChar, v->m_FirstChar + v->m_Length);
    }
    return sr::NewString(out.data(), static_cast<int32_t>(out.size()));
}

String* String::Format(String* format, sr::Array<Object*>* args)
{
    NotNull(format, "format");
    return sr::FormatComposite(sr::ToUtf8(format).c_str(), args ? args->data() : nullptr, args ? args->get_Length() : 0);
}
}

namespace sr
{
// Copies literal bytes and expands items of the form {index,alignment:format}. For "{0,6:F2}" the
// index is 0, the alignment 6 and the item format "F2", so 3.14159 becomes "3.14" with two spaces
// before it. Scanning bytes works for UTF-8 because bytes of a multi-byte character are 0x80 or
// above and cannot look like a brace.
String* FormatComposite(const char* format, Object** args, int count)
{
    if (format == nullptr)
        Raise<System::ArgumentNullException>("format");
    auto bad = [] { Raise<System::FormatException>("Input string was not in a correct format."); };
    std::string out;
    for (const char* p = format; *p != 0;)
    {
        char c = *p++;
        // A closing brace outside an item is only valid doubled, and "}}" produces one.
        if (c == '}')
        {
            if (*p != '}')
                bad();
            ++p;
            out += '}';
            continue;
        }
        if (c != '{')
        {
            out += c;
            continue;
        }
        if (*p == '{')
        {
            ++p;
            out += '{';
            continue;
        }
        if (*p < '0' || *p > '9')
            bad();
        int index = 0;
        while (*p >= '0' && *p <= '9')
        {
            // The limit is tested after every digit, so the multiplication cannot overflow however
            // many digits the format holds.
            index = index * 10 + (*p++ - '0');
            if (index > 1000000)
                bad();
        }
        while (*p == ' ')
            ++p;
        int alignment = 0;
        if (*p == ',')
        {
            ++p;
            while (*p == ' ')
                ++p;
            // A minus sign asks for left alignment; the sign is put back on the number after the
            // digits are read, and the padding step tests it.
            bool left = *p == '-';
            if (left)
                ++p;
            if (*p < '0' || *p > '9')
                bad();
            while (*p >= '0' && *p <= '9')
            {
                alignment = alignment * 10 + (*p++ - '0');
                if (alignment > 100000)
                    bad();
            }
            if (left)
                alignment = -alignment;
            while (*p == ' ')
                ++p;
        }
        std::string itemFormat;
        // Kept apart from the text because "{0:}" passes an empty format while "{0}" passes null.
        bool hasFormat = false;
        if (*p == ':')
        {
            ++p;
            hasFormat = true;
            while (*p != 0 && *p != '}')
            {
                if (*p == '{')
                    bad();
                itemFormat += *p++;
            }
        }
        // Also catches a format that ends inside an item, since each loop above stops at the
        // terminating zero.
        if (*p != '}')
            bad();
        ++p;
        // Tested after the whole item has parsed, so a malformed item reports the format error
        // before the index error.
        if (index >= count)
            Raise<System::FormatException>("Index (zero based) must be greater than or equal to zero and less than the size of the argument list.");
        std::string text = FormatObjectUtf8(args[index], hasFormat ? itemFormat.c_str() : nullptr);
        // Pads by UTF-16 length, as the class library does.
        int32_t units = NewStringFromUtf8(text.data(), text.size())->m_Length;
        int32_t width = alignment < 0 ? -alignment : alignment;
        if (units < width)
        {
            std::string padding(static_cast<size_t>(width - units), ' ');
            text = alignment > 0 ? padding + text : text + padding;
        }
        out += text;
    }
    return NewStringFromUtf8(out.data(), out.size());
}
}

namespace System::Text
{
// Makes room for extra characters at the end, counts them in m_Length at once and returns where
// they start. The caller must write them before anything reads the builder, and must not keep the
// pointer across another call, which may replace the buffer.
char16_t* StringBuilder::Reserve(int32_t extra)
{
    // Written as a subtraction so that the check itself cannot overflow.
    if (extra < 0 || m_Length > INT32_MAX - extra)
        sr::Raise(sr::New<ArgumentOutOfRangeException>(sr::Str("length")));
    int32_t needed = m_Length + extra;
    int32_t capacity = m_Chars ? m_Chars->get_Length() : 0;
    if (needed > capacity)
    {
        // At least doubles, so repeated small appends do not copy each time: a full buffer of 16
        // that needs one more grows to 32, but one that needs 100 more goes straight to 116.
        int32_t grown = std::max(needed, std::max(16, capacity * 2));
        auto* chars = sr::Array<char16_t>::New(grown);
        if (m_Length)
            std::copy(m_Chars->data(), m_Chars->data() + m_Length, chars->data());
        m_Chars = chars;
    }
    char16_t* at = m_Chars->data() + m_Length;
    m_Length = needed;
    return at;
}

void StringBuilder::set_Length(int32_t length)
{
    if (length < 0)
        sr::Raise(sr::New<ArgumentOutOfRangeException>(sr::Str("value")));
    if (length > m_Length)
        std::fill_n(Reserve(length - m_Length), 0, u'\0');
    else
        m_Length = length;
    if (m_Chars)
        std::fill(m_Chars->data() + length, m_Chars->data() + std::min(m_Chars->get_Length(), length), u'\0');
}

char16_t StringBuilder::get_Chars(int32_t index)
{
    // The unsigned comparison rejects negative indexes too, since they turn into very large
    // values. It tests the length rather than the capacity, so leftovers beyond the text stay
    // unreachable.
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(m_Length))
        sr::Raise(sr::New<IndexOutOfRangeException>(sr::Str("Index was outside the bounds of the array.")));
    return m_Chars->data()[index];
}

void StringBuilder::set_Chars(int32_t index, char16_t c)
{
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(m_Length))
        sr::Raise(sr::New<ArgumentOutOfRangeException>(sr::Str("index")));
    m_Chars->data()[index] = c;
}

StringBuilder* StringBuilder::Append(String* value)
{
    if (value != nullptr && value->m_Length != 0)
    {
        int32_t n = value->m_Length;
        std::copy(value->m_FirstChar, value->m_FirstChar + n, Reserve(n));
    }
    return this;
}

StringBuilder* StringBuilder::Append(char16_t c)
{
    *Reserve(1) = c;
    return this;
}

StringBuilder* StringBuilder::Append(char16_t c, int32_t repeatCount)
{
    // Checked here so that the exception names repeatCount; Reserve would report "length".
    if (repeatCount < 0)
        sr::Raise(sr::New<ArgumentOutOfRangeException>(sr::Str("repeatCount")));
    std::fill_n(Reserve(repeatCount), repeatCount, c);
    return this;
}

StringBuilder* StringBuilder::Append(int32_t value)
{
    return Append(std::to_string(value).c_str());
}

StringBuilder* StringBuilder::Append(int64_t value)
{
    return Append(std::to_string(value).c_str());
}

StringBuilder* StringBuilder::Append(double value)
{
    return Append(sr::FormatNumber(value, nullptr, false).c_str());
}

StringBuilder* StringBuilder::Append(bool value)
{
    // Both literals decay to const char*, which picks the UTF-8 overload. Without that overload
    // the pointer would convert to bool and this method would call itself.
    return Append(value ? "True" : "False");
}

StringBuilder* StringBuilder::Append(Object* value)
{
    return value == nullptr ? this : Append(sr::FormatObject(value, nullptr));
}

StringBuilder* StringBuilder::AppendLine()
{
    // A single line feed on every platform.
    return Append(u'\n');
}

StringBuilder* StringBuilder::AppendLine(String* value)
{
    return Append(value)->Append(u'\n');
}

StringBuilder* StringBuilder::AppendFormat(String* format, sr::Array<Object*>* args)
{
    return Append(String::Format(format, args));
}

StringBuilder* StringBuilder::Insert(int32_t index, String* value)
{
    if (index < 0 || index > m_Length)
        sr::Raise(sr::New<ArgumentOutOfRangeException>(sr::Str("index")));
    if (value == nullptr || value->m_Length == 0)
        return this;
    // The old length is saved because Reserve advances m_Length.
    int32_t n = value->m_Length, oldLength = m_Length;
    Reserve(n);
    // Must be read after Reserve, which may have moved the text to a new array.
    char16_t* data = m_Chars->data();
    // Source and destination overlap with the destination further right, so the copy runs from the
    // end. Inserting "XY" at 1 in "abcd" moves "bcd" to 3, then writes "XY" at 1 and 2.
    std::move_backward(data + index, data + oldLength, data + oldLength + n);
    std::copy(value->m_FirstChar, value->m_FirstChar + n, data + index);
    return this;
}

StringBuilder* StringBuilder::Remove(int32_t start, int32_t length)
{
    CheckRange(start, length, m_Length);
    char16_t* data = m_Chars ? m_Chars->data() : nullptr;
    // A builder without a buffer has length 0, so after CheckRange only a zero length gets here
    // with a null pointer, and this test skips it.
    if (length > 0)
        std::move(data + start + length, data + m_Length, data + start);
    m_Length -= length;
    return this;
}

// Works on a string made from the text, so the buffer can be overwritten by the result. A null or
// empty oldValue raises before m_Length is reset, leaving the builder as it was.
StringBuilder* StringBuilder::Replace(String* oldValue, String* newValue)
{
    String* replaced = ToString()->Replace(oldValue, newValue);
    m_Length = 0;
    return Append(replaced);
}

StringBuilder* StringBuilder::Clear()
{
    // The buffer stays, so refilling the builder needs no new allocation until the old capacity is
    // exceeded.
    m_Length = 0;
    return this;
}

String* StringBuilder::ToString()
{
    // The zero case also covers a builder that has no buffer yet.
    return m_Length == 0 ? sr::EmptyString() : sr::NewString(m_Chars->data(), m_Length);
}

Encoding* Encoding::get_UTF8()
{
    static Encoding* utf8 = nullptr; // program data: a collector root
    if (utf8 == nullptr)
        utf8 = sr::New<Encoding>();
    return utf8;
}

sr::Array<uint8_t>* Encoding::GetBytes(String* s)
{
    std::string bytes = sr::ToUtf8(NotNull(s, "s"));
    auto* array = sr::Array<uint8_t>::New(static_cast<intptr_t>(bytes.size()));
    std::memcpy(array->data(), bytes.data(), bytes.size());
    return array;
}

int32_t Encoding::GetByteCount(String* s)
{
    // Performs the full conversion just to measure it, so calling this before GetBytes does the
    // work twice.
    return static_cast<int32_t>(sr::ToUtf8(NotNull(s, "chars")).size());
}

String* Encoding::GetString(sr::Array<uint8_t>* bytes)
{
    if (bytes == nullptr)
        sr::Raise<ArgumentNullException>("bytes");
    return GetString(bytes, 0, bytes->get_Length());
}

String* Encoding::GetString(sr::Array<uint8_t>* bytes, int32_t index, int32_t count)
{
    if (bytes == nullptr)
        sr::Raise<ArgumentNullException>("bytes");
    // A bad index or count is reported under CheckRange's names, "startIndex" and "length".
    CheckRange(index, count, bytes->get_Length());
    return sr::NewStringFromUtf8(reinterpret_cast<const char*>(bytes->data() + index), static_cast<size_t>(count));
}
}

namespace sr
{
// Makes these methods reachable by name. The casts choose one overload where a name has several,
// so scripts looking up "IndexOf" get the string search, not the character one. String already has
// a class to extend, whereas the other two are defined here.
void RegisterTextLibrary()
{
    using System::String;
    ClassBuilder<String>(ClassOf<String>())
        .Method<static_cast<String* (String::*)(int32_t, int32_t)>(&String::Substring)>("Substring", {"startIndex", "length"})
        .Method<static_cast<int32_t (String::*)(String*, int32_t)>(&String::IndexOf)>("IndexOf", {"value", "startIndex"})
        .Method<&String::Contains>("Contains", {"value"})
        .Method<&String::StartsWith>("StartsWith", {"value"})
        .Method<&String::EndsWith>("EndsWith", {"value"})
        .Method<&String::ToUpperInvariant>("ToUpperInvariant")
        .Method<&String::ToLowerInvariant>("ToLowerInvariant")
        .Method<&String::Trim>("Trim")
        .Method<&String::IsNullOrEmpty>("IsNullOrEmpty", {"value"})
        .Method<static_cast<String* (*)(String*, String*)>(&String::Concat)>("Concat", {"str0", "str1"})
        .Method<&String::Join>("Join", {"separator", "value"})
        .Method<&String::Format>("Format", {"format", "args"});
    using System::Text::StringBuilder;
    DefineClass<StringBuilder, System::Object>(CoreImage(), "System.Text", "StringBuilder")
        .Method<&StringBuilder::get_Length>("get_Length")
        .Method<static_cast<StringBuilder* (StringBuilder::*)(String*)>(&StringBuilder::Append)>("Append", {"value"})
        .Method<static_cast<StringBuilder* (StringBuilder::*)()>(&StringBuilder::AppendLine)>("AppendLine")
        .Method<&StringBuilder::Clear>("Clear")
        .VirtualMethod<&StringBuilder::ToString>("ToString");
    using System::Text::Encoding;
    DefineClass<Encoding, System::Object>(CoreImage(), "System.Text", "Encoding")
        .Method<&Encoding::get_UTF8>("get_UTF8")
        .Method<&Encoding::GetBytes>("GetBytes", {"s"})
        .Method<static_cast<String* (Encoding::*)(Array<uint8_t>*)>(&Encoding::GetString)>("GetString", {"bytes"});
}
}
